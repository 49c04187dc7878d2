// Reading a picture file of any format Qt reads, SVG included, into straight ARGB pixels.
#include "picture_reader.h"

#include "picture_geometry.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

// A larger picture is refused rather than risk a worker's memory; 16384 x 16384, as Paste takes.
constexpr qint64 kMaxPicturePixels = qint64(1) << 28;
constexpr int kAllocationLimitMiB = 2048;

PictureRead failure(std::string reason) {
    PictureRead r;
    r.error = std::move(reason);
    return r;
}

PictureRead fromImage(const QImage& decoded) {
    QImage image = decoded.convertToFormat(QImage::Format_ARGB32);
    PictureRead r;
    r.ok = true;
    r.picture.width = image.width();
    r.picture.height = image.height();
    r.picture.argb.resize(std::size_t(image.width()) * std::size_t(image.height()));
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(r.picture.argb.data() + std::size_t(y) * std::size_t(image.width()), image.constScanLine(y),
                    std::size_t(image.width()) * 4);
    return r;
}

// Text in an SVG needs fonts, which Qt has only with a GUI application; offscreen, it needs no
// display. It lives as long as the process.
void ensureFonts() {
    if (QCoreApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "glyphwell";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}

// Through Qt's SVG image plugin, which loads Qt's SVG module only when a drawing is read: the
// browser never holds it.
PictureRead readSvg(QImageReader& reader, int iconWidth, int iconHeight, bool fit) {
    ensureFonts();
    QSize natural = reader.size();
    if (natural.isEmpty())
        natural = QSize(iconWidth, iconHeight);
    Placement p = placePicture(natural.width(), natural.height(), iconWidth, iconHeight, fit);
    reader.setScaledSize(QSize(p.width, p.height));
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return failure("not a drawing Qt's SVG module reads");
    return fromImage(image);
}

// Of an icon or cursor file, its largest image.
void jumpToLargest(QImageReader& reader) {
    int best = -1;
    qint64 bestArea = -1;
    for (int i = 0; i < reader.imageCount(); ++i) {
        if (!reader.jumpToImage(i))
            break;
        QSize s = reader.size();
        if (qint64(s.width()) * s.height() > bestArea) {
            bestArea = qint64(s.width()) * s.height();
            best = i;
        }
    }
    reader.jumpToImage(best < 0 ? 0 : best);
}

} // namespace

PictureRead readPicture(const std::string& path, int iconWidth, int iconHeight, bool fit) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return failure(std::strerror(errno));
    if (S_ISDIR(st.st_mode))
        return failure("is a folder");
    QString name = QFile::decodeName(QByteArray::fromStdString(path));
    QImageReader::setAllocationLimit(kAllocationLimitMiB);
    QImageReader reader(name);
    QByteArray format = reader.format();
    if (format == "svg" || format == "svgz")
        return readSvg(reader, iconWidth, iconHeight, fit);
    if (format.isEmpty())
        return failure("not a picture Qt reads");
    if (format == "ico" || format == "cur")
        jumpToLargest(reader);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > kMaxPicturePixels)
        return failure("larger than 16384 x 16384 pixels");
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return failure("cannot be decoded (" + reader.errorString().toStdString() + ")");
    return fromImage(image);
}
