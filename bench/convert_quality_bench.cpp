// How close a 16-colour 32 x 32 icon comes to the picture it was made of: real pictures from
// Debian's icon themes and backgrounds (48 and 256 px, SVG, a photo), each made an icon by
// glyphwell --convert, by ImageMagick (-resize 32x32! -remap) and by Pillow (LANCZOS, quantize),
// nearest colour and Floyd-Steinberg. The error is the mean RGB distance of each pixel to the
// picture averaged over the area the pixel covers (over white); a dithered icon is compared
// after a 1 px blur of both, as the eye sees it.
#include <QImage>
#include <QImageReader>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "figures.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSide = 32;
using Pixels = std::vector<std::array<double, 3>>; // 32 x 32, top row first

// The order matters: iconPixels takes an icon's 4-bit values as indices into this table. The
// colours carry no alpha; main adds it for the palette picture.
const QRgb kPalette[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
                           0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

// The picture over white, each of 32 x 32 cells the mean of the source area it covers: the
// plain definition, written here apart from the converter's own.
Pixels areaAverage(const QImage& source) {
    // This format keeps colour and alpha apart, as the blend over white below needs.
    QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width(), h = image.height();
    Pixels out(kSide * kSide);
    // Source pixels to a cell, often a fraction: 48 / 32 = 1.5. Width and height are scaled apart,
    // so a wide picture is squeezed into the square.
    const double sx = double(w) / kSide, sy = double(h) / kSide;
    for (int cy = 0; cy < kSide; ++cy)
        for (int cx = 0; cx < kSide; ++cx) {
            double x0 = cx * sx, x1 = (cx + 1) * sx, y0 = cy * sy, y1 = (cy + 1) * sy, area = 0;
            std::array<double, 3> sum{};
            // Visits every source pixel the cell touches, even in part. The min with the picture's
            // size guards against an edge that rounding puts just past the end.
            for (int y = int(y0); y < std::min(h, int(std::ceil(y1))); ++y)
                for (int x = int(x0); x < std::min(w, int(std::ceil(x1))); ++x) {
                    // The overlap's width times its height. With sx = 1.5, cell 1 spans 1.5 to 3,
                    // so it takes half of column 1 and the whole of column 2.
                    double cover = (std::min(x1, x + 1.0) - std::max(x0, double(x))) *
                                   (std::min(y1, y + 1.0) - std::max(y0, double(y)));
                    QRgb p = image.pixel(x, y);
                    double a = qAlpha(p) / 255.0;
                    // What alpha leaves uncovered shows white: red 100 at alpha 51 has a = 0.2 and
                    // counts as 100 * 0.2 + 255 * 0.8 = 224.
                    sum[0] += cover * (qRed(p) * a + 255 * (1 - a));
                    sum[1] += cover * (qGreen(p) * a + 255 * (1 - a));
                    sum[2] += cover * (qBlue(p) * a + 255 * (1 - a));
                    area += cover;
                }
            // Dividing by the area summed, not by sx * sy, keeps the weights adding up to one.
            for (int k = 0; k < 3; ++k)
                out[std::size_t(cy * kSide + cx)][std::size_t(k)] = sum[std::size_t(k)] / area;
        }
    return out;
}

Pixels pixelsOf(const QImage& image) {
    Pixels out(kSide * kSide);
    // A picture that could not be read has width 0 and ends here too. The empty result differs in
    // size from any reference.
    if (image.width() != kSide || image.height() != kSide)
        return {};
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            QRgb p = image.pixel(x, y);
            out[std::size_t(y * kSide + x)] = {double(qRed(p)), double(qGreen(p)), double(qBlue(p))};
        }
    return out;
}

// The icon's shown colours from its XOR bits (after the 126-byte header, bottom row first).
Pixels iconPixels(const fs::path& icon) {
    std::ifstream in(icon, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 126 bytes of header and palette, 512 of colour (32 rows of 16) and 128 of mask. Any other
    // size, or no file, gives an empty result.
    if (bytes.size() != 766)
        return {};
    Pixels out(kSide * kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            // Two pixels to a byte, the left one in the high half. Pixel x = 5 of the top row is
            // in byte 126 + 31 * 16 + 2 = 624, in the low half as 5 is odd.
            unsigned char b = bytes[126 + std::size_t(31 - y) * 16 + std::size_t(x / 2)];
            QRgb c = kPalette[x % 2 ? b & 0x0F : b >> 4];
            out[std::size_t(y * kSide + x)] = {double(qRed(c)), double(qGreen(c)), double(qBlue(c))};
        }
    return out;
}

Pixels blurred(const Pixels& p) {
    Pixels out(p.size());
    // Used across and down, so the centre weighs 4, its side neighbours 2 and the corners 1.
    const double weight[3] = {1, 2, 1};
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            std::array<double, 3> sum{};
            double total = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    int sx = x + dx, sy = y + dy;
                    // Neighbours outside the icon are left out, and `total` shrinks with them: 16
                    // inside, 12 on an edge, 9 in a corner. The border is therefore not darkened.
                    if (sx < 0 || sy < 0 || sx >= kSide || sy >= kSide)
                        continue;
                    double w = weight[dx + 1] * weight[dy + 1];
                    for (int k = 0; k < 3; ++k)
                        sum[std::size_t(k)] += w * p[std::size_t(sy * kSide + sx)][std::size_t(k)];
                    total += w;
                }
            for (int k = 0; k < 3; ++k)
                out[std::size_t(y * kSide + x)][std::size_t(k)] = sum[std::size_t(k)] / total;
        }
    return out;
}

double meanError(const Pixels& result, const Pixels& reference) {
    // Without a result of the right size there is no error to give. NAN carries on through the
    // sums it is added to, so a missing icon cannot pass for a perfect one.
    if (result.size() != reference.size())
        return NAN;
    double sum = 0;
    // The straight-line distance in RGB: differences of 3, 4 and 12 give 13, and black against
    // white about 442.
    for (std::size_t i = 0; i < result.size(); ++i)
        sum += std::hypot(result[i][0] - reference[i][0], result[i][1] - reference[i][1], result[i][2] - reference[i][2]);
    return sum / double(result.size());
}

// The callers ignore the exit status; a tool that fails shows by the file it did not write.
int shell(const std::string& command) { return std::system(command.c_str()); }

// Holds for text without a single quote of its own, which would end the quoting early.
std::string quoted(const std::string& s) { return "'" + s + "'"; }

} // namespace

int main() {
    const std::string oxygen = "/usr/share/icons/oxygen/base/", papirus = "/usr/share/icons/Papirus/48x48/apps/";
    const std::vector<std::string> candidates = {
        oxygen + "48x48/apps/accessories-calculator.png",
        oxygen + "48x48/places/user-trash.png",
        oxygen + "48x48/apps/kmail.png",
        oxygen + "48x48/apps/preferences-desktop-color.png",
        oxygen + "256x256/apps/accessories-calculator.png",
        oxygen + "256x256/places/user-trash.png",
        oxygen + "256x256/devices/computer.png",
        "/usr/share/icons/Adwaita/256x256/places/folder.png",
        papirus + "firefox.svg",
        papirus + "libreoffice-calc.svg",
        papirus + "vlc.svg",
        "/usr/share/desktop-base/emerald-theme/wallpaper/contents/images/1920x1080.svg",
        "/usr/share/backgrounds/mate/desktop/Float-into-MATE.png",
        "/usr/share/backgrounds/mate/nature/LadyBird.jpg",
    };
    // The process id keeps two runs at once out of each other's files.
    fs::path work = fs::temp_directory_path() / ("glyphwell-quality-bench-" + std::to_string(::getpid()));
    fs::create_directories(work / "pillow");
    QImage palette(16, 1, QImage::Format_RGB32);
    // The table's colours have alpha 0; the top byte makes them opaque.
    for (int i = 0; i < 16; ++i)
        palette.setPixel(i, 0, kPalette[i] | 0xFF000000u);
    const std::string paletteFile = (work / "palette.png").string();
    palette.save(QString::fromStdString(paletteFile));

    struct Item {
        std::string name, original, raster; // raster: what the peers read (an SVG drawn by Qt at 256 px)
        Pixels reference;
    };
    std::vector<Item> items;
    std::ofstream list(work / "list.txt");
    for (const std::string& path : candidates) {
        if (!fs::exists(path)) {
            std::printf("  (missing, skipped: %s)\n", path.c_str());
            continue;
        }
        // Under a name of its own: two themes name their pictures alike.
        Item item{std::to_string(items.size()) + "-" + fs::path(path).stem().string(), path, {}, {}};
        // The link keeps the extension, as 0-accessories-calculator.png, and spares a copy of the
        // picture.
        item.raster = (work / (item.name + fs::path(path).extension().string())).string();
        fs::create_symlink(path, item.raster);
        QImageReader reader(QString::fromStdString(path));
        // The size is set before reading, so the SVG is drawn at 256 x 256, whatever its
        // proportions. The peers get this PNG in place of the link, while glyphwell is given the
        // original.
        if (fs::path(path).extension() == ".svg") {
            reader.setScaledSize(QSize(256, 256));
            item.raster = (work / (item.name + ".png")).string();
            reader.read().save(QString::fromStdString(item.raster));
        }
        // Read back from the raster, so the reference is made from the very pixels the peers are
        // given.
        QImage source = QImageReader(QString::fromStdString(item.raster)).read();
        if (source.isNull())
            continue;
        item.reference = areaAverage(source);
        list << item.raster << '\n';
        items.push_back(item);
    }
    // Closed before Python starts, or lines still in the buffer would be missing from the list.
    list.close();
    // One call does all the pictures, both nearest and dithered; the loop below only picks up the
    // files.
    shell("/usr/bin/python3 " + quoted(PILLOW_PEER) + " pixels " + quoted((work / "pillow").string()) + " " +
          quoted((work / "list.txt").string()));

    const char* methods[] = {"glyphwell", "ImageMagick", "Pillow"};
    // First index 0 for nearest and 1 for dithered, second the method in the order of `methods`.
    double totals[2][3] = {};
    std::printf("Mean RGB distance to the area-averaged picture, 16 colours (nearest | dithered, blurred 1 px):\n");
    std::printf("  %-34s %10s %12s %8s | %10s %12s %8s\n", "picture", methods[0], methods[1], methods[2], methods[0],
                methods[1], methods[2]);
    for (const Item& item : items) {
        double errors[2][3];
        for (int dithered = 0; dithered < 2; ++dithered) {
            fs::path ours = work / (item.name + (dithered ? ".d.ico" : ".ico"));
            fs::path magick = work / (item.name + (dithered ? ".im.d.png" : ".im.png"));
            shell(quoted(GLYPHWELL_CONVERT) + (dithered ? " --dither " : " ") + quoted(item.original) + " -o " +
                  quoted(ours.string()) + " 2>/dev/null");
            // The '!' gives up the picture's proportions, as areaAverage does, so the cells of
            // both cover the same parts of the picture.
            shell("MAGICK_THREAD_LIMIT=1 /usr/bin/convert " + quoted(item.raster) +
                  " -background white -alpha remove -resize '32x32!' -dither " + (dithered ? "FloydSteinberg" : "None") +
                  " -remap " + quoted(paletteFile) + " -type TrueColor " + quoted(magick.string()) + " 2>/dev/null");
            // Found by the raster's stem, which is the item's name.
            fs::path pillow = work / "pillow" / (fs::path(item.raster).stem().string() + (dithered ? ".dithered.png" : ".png"));
            Pixels results[3] = {iconPixels(ours), pixelsOf(QImage(QString::fromStdString(magick.string()))),
                                 pixelsOf(QImage(QString::fromStdString(pillow.string())))};
            for (int m = 0; m < 3; ++m) {
                // The reference is blurred as well: blurring the icon alone would count the lost
                // sharpness as error.
                errors[dithered][m] = dithered ? meanError(blurred(results[m]), blurred(item.reference))
                                               : meanError(results[m], item.reference);
                // Each picture adds its share, so the sums end as means in which all pictures
                // weigh the same.
                totals[dithered][m] += errors[dithered][m] / double(items.size());
            }
        }
        std::printf("  %-34s %10.1f %12.1f %8.1f | %10.1f %12.1f %8.1f\n", item.name.substr(0, 34).c_str(), errors[0][0],
                    errors[0][1], errors[0][2], errors[1][0], errors[1][1], errors[1][2]);
    }
    std::printf("  %-34s %10.1f %12.1f %8.1f | %10.1f %12.1f %8.1f\n", "mean", totals[0][0], totals[0][1], totals[0][2],
                totals[1][0], totals[1][1], totals[1][2]);
    for (int dithered = 0; dithered < 2; ++dithered) {
        // The better peer is chosen by its mean over all pictures, for nearest and dithered apart.
        // With 18 against peers at 24 and 20, the figure is 18 / 20 = 0.9, within the goal of 1.
        double peer = std::min(totals[dithered][1], totals[dithered][2]);
        reportGoal(dithered ? "glyphwell --convert --dither, times the better peer's error"
                            : "glyphwell --convert, times the better peer's error",
                   totals[dithered][0] / peer, Goal::AtMost, 1);
    }
    // Removes the links themselves, not the theme pictures they point to.
    fs::remove_all(work);
    return 0;
}
