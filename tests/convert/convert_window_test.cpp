// The converter writes what Paste and Save write in the browser for the same picture, but for the
// palette, which names each index by the colour stored there.
#include "../exchange/exchange_fixture.h"

#include "convert_command.h"
#include "icon_writer.h"
#include "control_ids.h"

namespace {

struct SameBytesCase {
    const char* name;
    const char* icon; // shown before the paste: it sets the colour count and size
    std::vector<std::string> options;
    std::vector<int> colours; // the table indices the picture is made of
    int height;               // of the icon
};

void PrintTo(const SameBytesCase& c, std::ostream* out) { *out << c.name; }

class ConvertLikePaste : public ExchangeTest, public testing::WithParamInterface<SameBytesCase> {};

TEST_P(ConvertLikePaste, WritesTheBytesOfPasteAndSave) {
    const SameBytesCase& c = GetParam();
    // One colour for each icon pixel's area, so averaging and Paste's one pixel a cell agree.
    QImage picture(64, 64, QImage::Format_RGB32);
    const int rows = 64 / c.height;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            picture.setPixel(x, y, rgbOf(ColorTable[c.colours[std::size_t(x / 2 + 3 * (y / rows)) % c.colours.size()]]));
    std::string in = folder.write("picture.png", {});
    picture.save(QString::fromStdString(in), "PNG");

    run([&](HWND d) {
        show(d, c.icon);
        offerOnClipboard(encoded(picture, "PNG"), "image/png");
        drive::click(d, kPasteButtonId);
        EXPECT_EQ(SaveIconFile(d, folder.dos("pasted.ico").c_str(), iconWorkspace.iconEntry), 1);
        drive::click(d, kCancelId);
    });
    std::vector<std::string> args = {"glyphwell", "--convert"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {in, "-o", folder.host + "/converted.ico"});
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    ASSERT_EQ(runConvert(int(argv.size()), argv.data()), 0);
    Bytes pasted = folder.read("pasted.ico");
    ASSERT_FALSE(pasted.empty());
    if (c.colours.size() > 2) // the template's dark and light grey (index 7 and 8) the right way round
        for (int k = 0; k < 3; ++k)
            std::swap(pasted[62 + 4 * 7 + std::size_t(k)], pasted[62 + 4 * 8 + std::size_t(k)]);
    EXPECT_EQ(folder.read("converted.ico"), pasted);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ConvertLikePaste,
    testing::Values(SameBytesCase{"Colours16", "c16.ico", {}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 32},
                    SameBytesCase{"Colours8", "c8.ico", {"--colors", "8"}, {0, 9, 10, 11, 12, 13, 14, 15}, 32},
                    SameBytesCase{"Colours2_32x16", "m2.icn", {"--colors", "2", "--size", "32x16"}, {0, 15}, 16}),
    [](const auto& test) { return std::string(test.param.name); });

} // namespace
