// The converter writes, byte for byte, what Paste and Save write in the browser for the same picture.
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
};

void PrintTo(const SameBytesCase& c, std::ostream* out) { *out << c.name; }

class ConvertLikePaste : public ExchangeTest, public testing::WithParamInterface<SameBytesCase> {};

TEST_P(ConvertLikePaste, WritesTheBytesOfPasteAndSave) {
    const SameBytesCase& c = GetParam();
    QImage picture(100, 50, QImage::Format_RGB32);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
            picture.setPixel(x, y, rgbOf(ColorTable[c.colours[std::size_t(x / 7 + y / 5) % c.colours.size()]]));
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
    EXPECT_EQ(folder.read("converted.ico"), pasted);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ConvertLikePaste,
    testing::Values(SameBytesCase{"Colours16", "c16.ico", {}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
                    SameBytesCase{"Colours8", "c8.ico", {"--colors", "8"}, {0, 9, 10, 11, 12, 13, 14, 15}},
                    SameBytesCase{"Colours2_32x16", "m2.icn", {"--colors", "2", "--size", "32x16"}, {0, 15}}),
    [](const auto& test) { return std::string(test.param.name); });

} // namespace
