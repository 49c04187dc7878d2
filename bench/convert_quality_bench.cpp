// How close a 16-colour 32 x 32 icon comes to the picture it was made of: real pictures from
// Debian's icon themes and backgrounds (48, 128 and 256 px, SVG, photos), each made an icon by
// glyphwell --convert, by ImageMagick (-resize 32x32! -remap) and by Pillow (LANCZOS, quantize),
// nearest colour and Floyd-Steinberg. Two yardsticks, a dithered icon and its yardstick both
// blurred 1 px, as the eye sees the dots:
// - the mean RGB distance of each pixel to the picture averaged over the area the pixel covers
//   (over white), beside the least any 16-colour icon can have (each pixel's nearest colour).
//   The converter scales by that same area average, so this one it cannot lose without dithering;
// - SSIM to ImageMagick's Lanczos reduction of the picture in full colour, which nobody here chose.
#include <QImage>
#include <QImageReader>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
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

// Each cell its nearest of the 16 colours: no icon of them has a smaller meanError to `reference`.
Pixels nearestColours(const Pixels& reference) {
    Pixels out(reference.size());
    for (std::size_t i = 0; i < reference.size(); ++i) {
        double best = INFINITY;
        for (QRgb c : kPalette) {
            std::array<double, 3> p = {double(qRed(c)), double(qGreen(c)), double(qBlue(c))};
            double d = std::hypot(p[0] - reference[i][0], p[1] - reference[i][1], p[2] - reference[i][2]);
            if (d < best)
                best = d, out[i] = p;
        }
    }
    return out;
}

// Mean SSIM (Wang, Bovik, Sheikh, Simoncelli, "Image quality assessment: from error visibility
// to structural similarity", IEEE Trans. Image Processing 13(4), 2004) of each of R, G and B,
// averaged over the three. Their window: 11 x 11 Gaussian weights w, sigma 1.5, summing to 1,
// at every place it fits whole (22 x 22 of them); at each,
//   mu_x = sum w x,  sigma_x^2 = sum w (x - mu_x)^2,  sigma_xy = sum w (x - mu_x)(y - mu_y),
//   SSIM = (2 mu_x mu_y + C1)(2 sigma_xy + C2) / ((mu_x^2 + mu_y^2 + C1)(sigma_x^2 + sigma_y^2 + C2)),
//   C1 = (0.01 L)^2, C2 = (0.03 L)^2, L = 255.
double ssim(const Pixels& a, const Pixels& b) {
    if (a.size() != b.size() || a.empty())
        return NAN;
    constexpr int kWindow = 11;
    double weight[kWindow], total = 0;
    for (int i = 0; i < kWindow; ++i)
        total += weight[i] = std::exp(-(i - kWindow / 2) * (i - kWindow / 2) / (2 * 1.5 * 1.5));
    for (double& w : weight)
        w /= total;
    const double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);
    double sum = 0;
    int count = 0;
    for (std::size_t k = 0; k < 3; ++k)
        for (int y = 0; y + kWindow <= kSide; ++y)
            for (int x = 0; x + kWindow <= kSide; ++x, ++count) {
                double mx = 0, my = 0, xx = 0, yy = 0, xy = 0;
                for (int dy = 0; dy < kWindow; ++dy)
                    for (int dx = 0; dx < kWindow; ++dx) {
                        std::size_t at = std::size_t((y + dy) * kSide + x + dx);
                        double w = weight[dy] * weight[dx], p = a[at][k], q = b[at][k];
                        mx += w * p, my += w * q, xx += w * p * p, yy += w * q * q, xy += w * p * q;
                    }
                double vx = xx - mx * mx, vy = yy - my * my, cxy = xy - mx * my;
                sum += (2 * mx * my + c1) * (2 * cxy + c2) / ((mx * mx + my * my + c1) * (vx + vy + c2));
            }
    return sum / count;
}

// The callers ignore the exit status; a tool that fails shows by the file it did not write.
int shell(const std::string& command) { return std::system(command.c_str()); }

std::string shellQuoted(const std::string& s) { return "'" + s + "'"; }

// The yardstick nobody here chose: ImageMagick's reduction by its Lanczos filter, in full colour.
const char* const kReferenceWay = "-background white -alpha remove -filter Lanczos -resize '32x32!' -depth 8 -type TrueColor";

// ImageMagick's own way to 16 colours, as its manual gives it: its default resize, then -remap.
std::string magickWay(bool dithered, const std::string& colours) {
    return std::string("-background white -alpha remove -resize '32x32!' -dither ") +
           (dithered ? "FloydSteinberg" : "None") + " -remap " + colours + " -type TrueColor";
}

// `options` of ImageMagick on `picture`, written to `out` and read back; none if it failed.
Pixels magick(const std::string& picture, const std::string& options, const fs::path& out) {
    if (shell("MAGICK_THREAD_LIMIT=1 /usr/bin/convert " + shellQuoted(picture) + " " + options + " " +
              shellQuoted(out.string()) + " 2>/dev/null"))
        return {};
    return pixelsOf(QImage(QString::fromStdString(out.string())));
}

constexpr int kMethods = 3; // glyphwell, ImageMagick, Pillow

// A table's row, in columns 12 wide: `first` (blank if none), then the figures of the three
// methods, nearest colour, then dithered.
void printRow(const std::string& name, const double (&figures)[2][kMethods], const char* format, double first = NAN) {
    std::printf("  %-30s", name.substr(0, 30).c_str());
    if (std::isnan(first))
        std::printf("%12s", "");
    else
        std::printf(format, first);
    for (int dithered = 0; dithered < 2; ++dithered) {
        std::printf(dithered ? " |" : "");
        for (double f : figures[dithered])
            std::printf(format, f);
    }
    std::printf("\n");
}

} // namespace

int main() {
    // Each picture beside the Debian package it comes from, which names it when it is missing.
    const std::string oxygen = "/usr/share/icons/oxygen/base/", papirus = "/usr/share/icons/Papirus/48x48/apps/";
    const std::vector<std::pair<std::string, std::string>> candidates = {
        {"oxygen-icon-theme", oxygen + "48x48/apps/accessories-calculator.png"},
        {"oxygen-icon-theme", oxygen + "48x48/places/user-trash.png"},
        {"oxygen-icon-theme", oxygen + "48x48/apps/kmail.png"},
        {"oxygen-icon-theme", oxygen + "48x48/apps/preferences-desktop-color.png"},
        {"oxygen-icon-theme", oxygen + "128x128/apps/internet-web-browser.png"},
        {"oxygen-icon-theme", oxygen + "128x128/apps/kaddressbook.png"},
        {"oxygen-icon-theme", oxygen + "256x256/apps/accessories-calculator.png"},
        {"oxygen-icon-theme", oxygen + "256x256/places/user-trash.png"},
        {"oxygen-icon-theme", oxygen + "256x256/devices/computer.png"},
        {"adwaita-icon-theme", "/usr/share/icons/Adwaita/256x256/places/user-trash.png"},
        {"papirus-icon-theme", papirus + "firefox.svg"},
        {"papirus-icon-theme", papirus + "libreoffice-calc.svg"},
        {"papirus-icon-theme", papirus + "vlc.svg"},
        {"desktop-base", "/usr/share/desktop-base/emerald-theme/wallpaper/contents/images/1920x1080.svg"},
        {"desktop-base", "/usr/share/desktop-base/softwaves-theme/grub/grub-4x3.png"},
        {"desktop-base", "/usr/share/desktop-base/joy-theme/login/sddm-preview.jpg"},
        {"mate-backgrounds", "/usr/share/backgrounds/mate/desktop/Float-into-MATE.png"},
        {"mate-backgrounds", "/usr/share/backgrounds/mate/nature/LadyBird.jpg"},
        {"mate-backgrounds", "/usr/share/backgrounds/mate/nature/YellowFlower.jpg"},
    };
    fs::path work = fs::temp_directory_path() / ("glyphwell-quality-bench-" + std::to_string(::getpid()));
    fs::create_directories(work / "pillow");
    QImage palette(16, 1, QImage::Format_RGB32);
    for (int i = 0; i < 16; ++i)
        palette.setPixel(i, 0, kPalette[i] | 0xFF000000u);
    const std::string paletteFile = (work / "palette.png").string();
    palette.save(QString::fromStdString(paletteFile));
    // A step that made nothing ends the run: a figure without it would be another method's.
    auto fail = [&](const std::string& what) {
        std::printf("%s (its files are in %s)\n", what.c_str(), work.c_str());
        std::exit(1);
    };
    std::printf("Each picture made a 16-colour 32 x 32 icon by:\n"
                "  glyphwell:   glyphwell --convert [--dither] PICTURE -o ICON\n"
                "  ImageMagick: convert PICTURE %s PNG\n"
                "               (-dither FloydSteinberg dithered)\n"
                "  Pillow:      bench/pillow_peer.py pixels, in a pool; each picture by:\n",
                magickWay(false, "PALETTE").c_str());
    std::fflush(stdout);
    if (shell("/usr/bin/python3 -c 'import inspect, sys; sys.path.insert(0, sys.argv[1]); import pillow_peer; "
              "print(inspect.getsource(pillow_peer.reduced), end=\"\")' " +
              shellQuoted(fs::path(PILLOW_PEER).parent_path().string()) + " | sed 's/^/               /'"))
        fail("The Pillow peer could not be read");
    std::printf("  yardstick:   convert PICTURE %s PNG\n"
                "An SVG is PICTURE to the peers and the yardstick as Qt draws it at 256 x 256; glyphwell reads the SVG.\n",
                kReferenceWay);

    struct Item {
        std::string name, original, raster; // raster: what the peers read (an SVG drawn by Qt at 256 px)
        Pixels areaAveraged, lanczos;
    };
    std::vector<Item> items;
    std::map<std::string, std::pair<int, int>> missing; // package: pictures missing, of how many
    std::ofstream list(work / "list.txt");
    for (const auto& [package, path] : candidates) {
        ++missing[package].second;
        if (!fs::exists(path)) {
            ++missing[package].first;
            continue;
        }
        // Under a name of its own: two themes name their pictures alike.
        Item item{std::to_string(items.size()) + "-" + fs::path(path).stem().string(), path, {}, {}, {}};
        item.raster = (work / (item.name + fs::path(path).extension().string())).string();
        fs::create_symlink(path, item.raster);
        QImageReader reader(QString::fromStdString(path));
        if (fs::path(path).extension() == ".svg") {
            reader.setScaledSize(QSize(256, 256));
            item.raster = (work / (item.name + ".png")).string();
            reader.read().save(QString::fromStdString(item.raster));
        }
        QImage source = QImageReader(QString::fromStdString(item.raster)).read();
        if (source.isNull())
            fail("Qt could not read " + path);
        item.areaAveraged = areaAverage(source);
        item.lanczos = magick(item.raster, kReferenceWay, work / (item.name + ".lanczos.png"));
        if (item.lanczos.empty())
            fail("ImageMagick's Lanczos reduction of " + path + " failed");
        list << item.raster << '\n';
        items.push_back(item);
    }
    list.close();
    for (const auto& [package, count] : missing)
        if (count.first)
            std::printf("  %s: %d of its %d pictures missing, not measured (is it installed?)\n", package.c_str(),
                        count.first, count.second);
    if (items.empty())
        fail("No picture to measure");
    if (shell("/usr/bin/python3 " + shellQuoted(PILLOW_PEER) + " pixels " + shellQuoted((work / "pillow").string()) +
              " " + shellQuoted((work / "list.txt").string())))
        fail("The Pillow peer failed");

    // Per picture and its mean: [dithered][method].
    struct Figures {
        double error[2][kMethods], similarity[2][kMethods], bound;
    };
    std::vector<Figures> figures(items.size());
    Figures mean{};
    const char* methods[kMethods] = {"glyphwell", "ImageMagick", "Pillow"};
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        Figures& f = figures[i];
        f.bound = meanError(nearestColours(item.areaAveraged), item.areaAveraged);
        mean.bound += f.bound / double(items.size());
        for (int dithered = 0; dithered < 2; ++dithered) {
            fs::path ours = work / (item.name + (dithered ? ".d.ico" : ".ico"));
            if (shell(shellQuoted(GLYPHWELL_CONVERT) + (dithered ? " --dither " : " ") + shellQuoted(item.original) +
                      " -o " + shellQuoted(ours.string()) + " 2>/dev/null"))
                fail("glyphwell --convert failed on " + item.original);
            Pixels magickIcon = magick(item.raster, magickWay(dithered, shellQuoted(paletteFile)),
                                      work / (item.name + (dithered ? ".im.d.png" : ".im.png")));
            if (magickIcon.empty())
                fail("ImageMagick failed on " + item.original);
            fs::path pillow = work / "pillow" / (fs::path(item.raster).stem().string() + (dithered ? ".dithered.png" : ".png"));
            Pixels results[kMethods] = {iconPixels(ours), magickIcon, pixelsOf(QImage(QString::fromStdString(pillow.string())))};
            const Pixels area = dithered ? blurred(item.areaAveraged) : item.areaAveraged;
            const Pixels lanczos = dithered ? blurred(item.lanczos) : item.lanczos;
            for (int m = 0; m < kMethods; ++m) {
                if (results[m].empty())
                    fail(std::string(methods[m]) + " made no 32 x 32 icon of " + item.original);
                const Pixels shown = dithered ? blurred(results[m]) : results[m];
                f.error[dithered][m] = meanError(shown, area);
                f.similarity[dithered][m] = ssim(shown, lanczos);
                mean.error[dithered][m] += f.error[dithered][m] / double(items.size());
                mean.similarity[dithered][m] += f.similarity[dithered][m] / double(items.size());
            }
        }
    }

    const char* head = "  %-30s%12s%12s%12s%12s |%12s%12s%12s\n";
    std::printf("Mean RGB distance to the picture averaged over each pixel's area (nearest colour | dithered: icon\n"
                "and picture both blurred 1 px), beside the least any 16-colour icon can have (each pixel its nearest colour).\n"
                "glyphwell scales by this same average, so without dithering it sits on that least:\n");
    std::printf(head, "picture", "least", methods[0], methods[1], methods[2], methods[0], methods[1], methods[2]);
    for (std::size_t i = 0; i < items.size(); ++i)
        printRow(items[i].name, figures[i].error, "%12.2f", figures[i].bound);
    printRow("mean", mean.error, "%12.2f", mean.bound);
    std::printf("SSIM to the yardstick, ImageMagick's Lanczos reduction in full colour (1: the same;\n"
                "nearest colour | dithered: icon and yardstick both blurred 1 px):\n");
    std::printf(head, "picture", "", methods[0], methods[1], methods[2], methods[0], methods[1], methods[2]);
    for (std::size_t i = 0; i < items.size(); ++i)
        printRow(items[i].name, figures[i].similarity, "%12.3f");
    printRow("mean", mean.similarity, "%12.3f");

    for (int dithered = 0; dithered < 2; ++dithered) {
        const double(&error)[kMethods] = mean.error[dithered];
        const double(&similarity)[kMethods] = mean.similarity[dithered];
        const std::string what = dithered ? "glyphwell --convert --dither" : "glyphwell --convert";
        reportGoal((what + ", times the better peer's error to the area average").c_str(),
                   error[0] / std::min(error[1], error[2]), Goal::AtMost, 1);
        // The unlikeness (1 - SSIM) against the peer's, which shows a difference of a few thousandths.
        reportGoal((what + ", times the better peer's 1 - SSIM to the Lanczos reduction").c_str(),
                   (1 - similarity[0]) / (1 - std::max(similarity[1], similarity[2])), Goal::AtMost, 1);
    }
    fs::remove_all(work);
    return 0;
}
