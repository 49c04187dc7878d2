// Reading a picture of any format Qt reads, SVG included, into straight ARGB pixels at the size
// it takes in an icon: the module the picture reader loads for what is not a PNG.
#include "picture_module.h"

#include "picture_geometry.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <bit>
#include <tuple>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <utility>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

PictureRead failure(std::string reason) {
    PictureRead r;
    r.error = std::move(reason);
    return r;
}

std::string sizeText(QSize s) { return std::to_string(s.width()) + " x " + std::to_string(s.height()); }

// What Qt and its decoders say while a picture is read, for that picture's report; anything said
// outside a read (the environment of the offscreen platform) is nobody's business.
struct DecoderMessages {
    bool listening = false;
    std::string text;
} messages;

void keepMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (!messages.listening)
        return;
    if (!messages.text.empty())
        messages.text += '\n';
    messages.text += message.toStdString();
}

// libpng and libjpeg print some of what they say to standard error themselves: while a picture
// is decoded, that goes to a file of its own and joins the picture's messages.
class StandardErrorCapture {
public:
    // The file and the real standard error are made once a process: a picture costs two dup2s.
    StandardErrorCapture() {
        static const int file = ::memfd_create("glyphwell-decoder", MFD_CLOEXEC);
        static const int saved = file >= 0 ? ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0) : -1;
        if (saved < 0)
            return;
        std::fflush(stderr);
        if (::dup2(file, STDERR_FILENO) >= 0) {
            file_ = file;
            saved_ = saved;
        }
    }
    ~StandardErrorCapture() { collect(); }
    void collect() {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        saved_ = -1;
        char text[2048];
        ssize_t n = ::pread(file_, text, sizeof text, 0);
        if (n > 0) { // emptied for the next picture, its offset (shared with standard error's) too
            (void)!::ftruncate(file_, 0);
            ::lseek(file_, 0, SEEK_SET);
        }
        for (std::string line : splitLines(std::string(text, std::size_t(std::max<ssize_t>(n, 0))))) {
            if (!messages.text.empty())
                messages.text += '\n';
            messages.text += line;
        }
    }

private:
    static std::vector<std::string> splitLines(const std::string& text) {
        std::vector<std::string> lines;
        for (std::size_t from = 0, end; from < text.size(); from = end + 1) {
            end = std::min(text.find('\n', from), text.size());
            if (end > from)
                lines.push_back(text.substr(from, end - from));
        }
        return lines;
    }
    int file_ = -1, saved_ = -1;
};

StandardErrorCapture* capture = nullptr; // while a picture is decoded

bool said(const char* what) {
    if (capture)
        capture->collect();
    return messages.text.find(what) != std::string::npos;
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
    bool listening = std::exchange(messages.listening, false); // its words are of the environment
    new QGuiApplication(argc, argv);
    messages.listening = listening;
}

// `image` averaged down (or up) to `width` x `height`. A picture in another format than ARGB32 is
// read a pixel at a time, never converted whole, nor by Qt's conversions, which hand a large
// image to a thread pool: under an address space limit a pool thread that cannot start leaves
// the conversion waiting forever.
Picture averaged(const QImage& image, int width, int height) {
    AreaAverage average(image.width(), image.height(), width, height);
    const bool direct = image.format() == QImage::Format_ARGB32 || image.format() == QImage::Format_RGB32;
    const bool premultiplied = image.pixelFormat().premultiplied() == QPixelFormat::Premultiplied; // a drawing's
    std::vector<std::uint32_t> row(direct ? 0 : std::size_t(image.width()));
    for (int y = 0; y < image.height(); ++y) {
        if (direct) {
            average.addRow(reinterpret_cast<const std::uint32_t*>(image.constScanLine(y)));
            continue;
        }
        for (int x = 0; x < image.width(); ++x)
            row[std::size_t(x)] = premultiplied ? qUnpremultiply(image.pixel(x, y)) : image.pixel(x, y);
        average.addRow(row.data());
    }
    Picture p;
    p.width = width;
    p.height = height;
    p.argb = average.result();
    if (image.format() == QImage::Format_RGB32) // its high byte is undefined: opaque
        for (std::uint32_t& v : p.argb)
            v |= 0xFF000000u;
    return p;
}

// Of an icon or cursor file, the image nearest 32 x 32, at or above it first, then the deepest:
// the one its artist drew for the size.
int bestIconImage(QIODevice& device) {
    QByteArray head = device.peek(6);
    if (head.size() < 6)
        return 0;
    auto u16 = [](const QByteArray& b, int at) { return int(quint8(b[at])) | int(quint8(b[at + 1])) << 8; };
    int count = u16(head, 4);
    QByteArray dir = device.peek(6 + 16 * qint64(count));
    int best = 0;
    auto rank = [](int w, int h, int depth) {
        bool under = w < 32 || h < 32;
        qint64 area = qint64(w) * h;
        return std::tuple(under, under ? -area : area, -depth);
    };
    std::tuple<bool, qint64, int> bestRank{true, 1, 0};
    for (int i = 0; i < count && 6 + 16 * (i + 1) <= dir.size(); ++i) {
        const int at = 6 + 16 * i;
        int w = quint8(dir[at]) ? quint8(dir[at]) : 256, h = quint8(dir[at + 1]) ? quint8(dir[at + 1]) : 256;
        int colours = quint8(dir[at + 2]), bits = u16(dir, at + 6);
        int depth = bits ? bits : colours ? int(std::bit_width(unsigned(colours - 1))) : 8;
        auto r = rank(w, h, depth);
        if (i == 0 || r < bestRank) {
            bestRank = r;
            best = i;
        }
    }
    return best;
}

PictureRead decode(QIODevice& device, const std::string& path, int iconWidth, int iconHeight, bool fit) {
    StandardErrorCapture stderrCapture;
    capture = &stderrCapture;
    struct Done {
        ~Done() { capture = nullptr; }
    } done;
    QImageReader::setAllocationLimit(kAllocationLimitMiB);
    QImageReader reader(&device);
    if (reader.format().isEmpty()) {
        // Formats Qt knows only by their name (TGA): the suffix of the name's bytes.
        std::size_t dot = path.rfind('.');
        if (dot != std::string::npos && path.find('/', dot) == std::string::npos)
            reader.setFormat(QByteArray::fromStdString(path.substr(dot + 1)).toLower());
        if (!reader.canRead())
            return failure("not a picture Qt reads");
    }
    QByteArray format = reader.format();
    const bool drawing = format == "svg" || format == "svgz";
    if (drawing)
        ensureFonts();
    else if (format == "ico" || format == "cur")
        reader.jumpToImage(bestIconImage(device));
    reader.setAutoTransform(!drawing);

    QSize stored = reader.size();
    QSize shown = stored;
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        shown.transpose();
    if (drawing && shown.isEmpty())
        shown = QSize(iconWidth, iconHeight);
    Placement p = placePicture(shown.width(), shown.height(), iconWidth, iconHeight, fit);
    if (drawing) {
        reader.setScaledSize(QSize(p.width, p.height));
    } else if (stored.isValid()) {
        // Qt's readers of the formats that come here (JPEG and PNG do not) decode whole.
        const QSize decoded = stored;
        // The format Qt decodes into (a palette or grey picture: a byte a pixel).
        const QImage::Format into = reader.imageFormat();
        const qint64 bytesPerPixel =
            into == QImage::Format_Invalid ? 4 : std::max(1, QImage::toPixelFormat(into).bitsPerPixel() / 8);
        const qint64 held = bytesPerPixel * decoded.width() * decoded.height();
        if (held > qint64(kAllocationLimitMiB) << 20)
            return failure("too large to convert (" + sizeText(shown) + ")");
        // Qt counts four bytes a pixel of any format against its limit.
        QImageReader::setAllocationLimit(int(std::max<qint64>(1, kAllocationLimitMiB * 4 / bytesPerPixel)));
    }

    QImage image;
    bool read = reader.read(&image);
    if (said("exceeds the current allocation limit"))
        return failure("too large to convert (" + sizeText(shown) + ")");
    if (said("out of memory"))
        throw std::bad_alloc();
    // libjpeg warns and fills the rest grey; Qt's PNG reader keeps the rows it had.
    if (said("remature end") || said("Read Error") || said("Not enough image data") ||
        (!read && reader.error() == QImageReader::InvalidDataError && said("IDAT")))
        return failure("picture data ends early");
    if (!read || image.isNull()) {
        // Qt's readers fail silently when the image's memory cannot be had: ask for it again.
        if (!drawing && stored.isValid() && QImage(reader.scaledSize().isValid() ? reader.scaledSize() : stored,
                                                   QImage::Format_ARGB32).isNull())
            throw std::bad_alloc();
        if (drawing)
            return failure("not a drawing Qt's SVG module reads");
        std::string why = reader.errorString().toStdString();
        said("");
        return failure("cannot be decoded (" + (messages.text.empty() ? why : messages.text) + ")");
    }
    if (!stored.isValid()) {
        shown = image.size();
        p = placePicture(shown.width(), shown.height(), iconWidth, iconHeight, fit);
    }
    PictureRead r;
    r.picture = averaged(image, p.width, p.height);
    r.ok = true;
    said("");
    r.warnings = messages.text;
    return r;
}

} // namespace

extern "C" void glyphwellReadPictureWithQt(const PictureSource* source, int iconWidth, int iconHeight, bool fit,
                                           PictureRead* out) {
    static const bool handlerInstalled = (qInstallMessageHandler(keepMessage), true);
    (void)handlerInstalled;
    messages = {true, {}};
    struct StopListening {
        ~StopListening() { messages.listening = false; }
    } stop;
    try {
        if (source->fd < 0) {
            QByteArray bytes = QByteArray::fromRawData(source->bytes->data(), qsizetype(source->bytes->size()));
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            *out = decode(buffer, *source->path, iconWidth, iconHeight, fit);
            return;
        }
        QFile file;
        if (!file.open(source->fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(source->fd);
            *out = failure(file.errorString().toStdString());
            return;
        }
        *out = decode(file, *source->path, iconWidth, iconHeight, fit);
    } catch (const std::bad_alloc&) {
        *out = failure("not enough memory");
    }
}
