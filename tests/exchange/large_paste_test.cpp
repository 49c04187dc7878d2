// A 16,000 x 16,000 picture from another program pastes a row at a time into the size it is kept
// at, never held whole, and the window keeps answering meanwhile: in colour, and in grey. How long
// it takes is printed, not asserted: a busy machine is no fault of the program's.
#include "exchange_fixture.h"
#include "control_ids.h"

#include <QElapsedTimer>
#include <QTimer>

#include <fstream>
#include <string>
#include <zlib.h>

namespace {

constexpr int kSide = 16000;

struct LargePicture {
    const char* name;
    bool grey;
};

// What a paste of any size may hold above the program's start: the kept 2048 x 2048 pixels, their
// average's sums (16 bytes a pixel) and a row; the picture whole would be 976 MiB.
constexpr long kPasteBoundKiB = 160 * 1024;

void PrintTo(const LargePicture& p, std::ostream* out) { *out << p.name; }

// The colour of the picture at (x, y): table colours (greys only) in squares of 1000 pixels.
COLORREF squareColour(int x, int y, bool grey) {
    int square = x / 1000 + (y / 1000) * 5;
    static constexpr int kGreys[4] = {0, 8, 7, 15};
    return ColorTable[grey ? kGreys[square % 4] : square % 16];
}

void putChunk(QByteArray& png, const char* type, const QByteArray& data) {
    auto be32 = [&](quint32 v) {
        for (int i = 3; i >= 0; --i)
            png.append(char(v >> (8 * i)));
    };
    be32(quint32(data.size()));
    QByteArray body = QByteArray(type, 4) + data;
    png.append(body);
    be32(quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))));
}

// An RGB or grey PNG written a row at a time, so that the test never holds the picture itself: rows
// repeat within a square, so all but the first of them are "same as above" and compress to little.
QByteArray squaresPng(bool grey) {
    const int channels = grey ? 1 : 3;
    QByteArray header;
    for (quint32 v : {quint32(kSide), quint32(kSide)})
        for (int i = 3; i >= 0; --i)
            header.append(char(v >> (8 * i)));
    header.append(char(8));              // bits a channel
    header.append(char(grey ? 0 : 2));    // grey or RGB
    header.append("\x00\x00\x00", 3);    // deflate, adaptive filters, no interlace

    z_stream z{};
    deflateInit(&z, 1);
    QByteArray compressed, row(1 + channels * kSide, '\0');
    std::vector<Bytef> out(1 << 16);
    auto feed = [&](const QByteArray& in, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
        z.avail_in = uInt(in.size());
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            deflate(&z, flush);
            compressed.append(reinterpret_cast<const char*>(out.data()), qsizetype(out.size() - z.avail_out));
        } while (z.avail_out == 0);
    };
    QByteArray sameAsAbove(1 + channels * kSide, '\0');
    sameAsAbove[0] = 2;
    for (int y = 0; y < kSide; ++y) {
        if (y % 1000 != 0) {
            feed(sameAsAbove, Z_NO_FLUSH);
            continue;
        }
        for (int x = 0; x < kSide; ++x) {
            COLORREF c = squareColour(x, y, grey);
            for (int k = 0; k < channels; ++k)
                row[1 + channels * x + k] = char((c >> (8 * k)) & 0xFF);
        }
        feed(row, Z_NO_FLUSH);
    }
    feed(QByteArray(), Z_FINISH);
    deflateEnd(&z);

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", compressed);
    putChunk(png, "IEND", QByteArray());
    return png;
}

long statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::strlen(field)));
    return -1;
}

// Makes the peak resident size start again from the present one.
bool resetPeakResident() { return bool(std::ofstream("/proc/self/clear_refs") << "5"); }

class LargePaste : public ExchangeTest, public testing::WithParamInterface<LargePicture> {};

TEST_P(LargePaste, A16000By16000PicturePastesWithinItsOwnMemory) {
    const LargePicture& picture = GetParam();
    QByteArray png = squaresPng(picture.grey);
    offerOnClipboard(png, "image/png");
    png = QByteArray();
    run([&](HWND d) {
        show(d, "c16.ico");
        ASSERT_TRUE(resetPeakResident());
        long before = statusKiB("VmRSS:");
        int ticks = 0; // the GUI thread's timers while the paste decodes
        QTimer ticking;
        QObject::connect(&ticking, &QTimer::timeout, [&] { ++ticks; });
        ticking.start(50);
        QElapsedTimer timer;
        timer.start();
        drive::click(d, kPasteButtonId);
        qint64 ms = timer.elapsed();
        ticking.stop();
        long peak = statusKiB("VmHWM:");
        long extraKiB = peak - before;
        const long pictureKiB = long(kSide) * kSide * 4 / 1024;
        std::cout << "16000 x 16000 " << picture.name << " paste: " << ms << " ms, " << ticks
                  << " timer ticks meanwhile, peak resident " << extraKiB / 1024 << " MiB above the start for a picture of "
                  << pictureKiB / 1024 << " MiB" << std::endl;
        RecordProperty("milliseconds", int(ms));
        RecordProperty("peakMiB", int(extraKiB / 1024));

        QImage shown = preview(d, 32, 32);
        int wrong = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                wrong += colorRefOf(shown.pixel(x, y)) != squareColour(x * kSide / 32, y * kSide / 32, picture.grey);
        EXPECT_EQ(wrong, 0) << "the picture is pasted, scaled to the icon";
        EXPECT_LT(extraKiB, kPasteBoundKiB) << "the picture was held whole";
        // A tick every 50 ms: a GUI thread busy decoding would give none until the paste returned.
        EXPECT_GE(ticks, int(ms / 50 / 3)) << "the window did not answer during the " << ms << " ms of the paste";
        drive::click(d, kCancelId);
    });
}

INSTANTIATE_TEST_SUITE_P(Pictures, LargePaste,
                         testing::Values(LargePicture{"Colour", false}, LargePicture{"Grey", true}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
