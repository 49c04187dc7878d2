// The clipboard's side of the backend: the desktop clipboard's image, offered to other programs
// in Qt's image formats and read back from whatever image format another program offers.
#include "qt_backend.h"

#include "bmp_layout.h"
#include "display_palette.h"
#include "gdi_surface.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QThread>

#include <png.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <vector>

namespace {

// 16384 x 16384: a picture of that many pixels or fewer pastes; a larger one is no bitmap.
constexpr qint64 kMaxPicturePixels = qint64(1) << 28;
// The most of another program's picture a paste or a drop reads, announced or received. Paste
// takes a picture of up to 2^28 pixels; as PNG such a picture is a small part of this unless it is
// noise, and a screen-sized picture of any kind is far less.
constexpr qint64 kMaxPictureBytes = qint64(256) << 20;

// A picture of more pixels than this is kept averaged down to about this many, in its proportions
// (16 MiB of pixels): Paste squeezes the whole picture into the icon anyway.
constexpr qint64 kKeptPixels = qint64(2048) * 2048;
// What Qt's readers may hold of a picture they decode whole: a large PNG is read a row at a time
// instead, a large JPEG decoded scaled; Qt counts four bytes a pixel against it.
constexpr int kClipboardAllocationLimitMiB = 256;
constexpr int kRowsPerChunk = 64;

const QMimeData* ourOffer = nullptr; // our last offer; Qt deletes it when the clipboard changes

QClipboard* desktopClipboard() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

// Turns decoded pixels into COLORREF where they lie; a transparent pixel shows the white page
// under it, since a bitmap keeps no alpha.
void toColorRefs(COLORREF* pixels, std::size_t count, QImage::Format f) {
    const bool bytesRgba = f == QImage::Format_RGBX8888 || f == QImage::Format_RGBA8888 ||
                           f == QImage::Format_RGBA8888_Premultiplied;
    const bool opaque = f == QImage::Format_RGB32 || f == QImage::Format_RGBX8888;
    const bool premultiplied = f == QImage::Format_ARGB32_Premultiplied || f == QImage::Format_RGBA8888_Premultiplied;
    for (std::size_t i = 0; i < count; ++i) {
        COLORREF v = pixels[i]; // bytes B, G, R, A (0xAARRGGBB), or R, G, B, A (0xAABBGGRR)
        unsigned a = opaque ? 255 : v >> 24;
        unsigned r = (v >> (bytesRgba ? 0 : 16)) & 0xFF;
        unsigned g = (v >> 8) & 0xFF;
        unsigned b = (v >> (bytesRgba ? 16 : 0)) & 0xFF;
        if (a != 255) {
            r = overWhitePage(r, a, premultiplied);
            g = overWhitePage(g, a, premultiplied);
            b = overWhitePage(b, a, premultiplied);
        }
        pixels[i] = (b << 16) | (g << 8) | r;
    }
}

using Pixels = std::vector<COLORREF, UninitialisedAllocator<COLORREF>>;

// A picture decoded where the GUI thread does not wait for it, before it becomes a bitmap.
struct Decoded {
    int width = 0, height = 0;
    Pixels pixels; // COLORREF, top row first
};

// Any format, a few rows at a time so that no second full-size copy is made.
Decoded convertedPixels(const QImage& image) {
    Decoded d{image.width(), image.height(), Pixels(std::size_t(image.width()) * std::size_t(image.height()))};
    for (int y = 0; y < d.height; y += kRowsPerChunk) {
        int rows = std::min(kRowsPerChunk, d.height - y);
        QImage part = image.copy(0, y, d.width, rows).convertToFormat(QImage::Format_ARGB32);
        for (int j = 0; j < rows; ++j) {
            COLORREF* out = d.pixels.data() + std::size_t(y + j) * std::size_t(d.width);
            std::copy_n(reinterpret_cast<const COLORREF*>(part.constScanLine(j)), d.width, out);
            toColorRefs(out, std::size_t(d.width), QImage::Format_ARGB32);
        }
    }
    return d;
}

// The size a picture is kept at: its own, or about kKeptPixels in its proportions, each side made
// smaller a whole multiple of 32. StretchBlt gives each icon pixel the first source pixel of its
// share, and a kept picture sampled the same way then gives the icon exactly the pixels the whole
// picture would.
QSize keptSize(QSize size) {
    const double area = double(size.width()) * size.height();
    if (area <= double(kKeptPixels))
        return size;
    const double factor = std::sqrt(area / double(kKeptPixels));
    auto side = [&](int length) {
        const int kept = std::max(32, int(length / factor) / 32 * 32);
        return std::min(length, kept);
    };
    return QSize(side(size.width()), side(size.height()));
}

// Keeps, of each source row, the first pixel of each kept pixel's share, and of the rows the first
// of each kept row's share: the sampling StretchBlt does, a row at a time.
class KeptSamples {
public:
    KeptSamples(int width, int height, QSize kept)
        : width_(width), height_(height), kept_(kept), pixels_(std::size_t(kept.width()) * std::size_t(kept.height())) {}
    void addRow(const std::uint32_t* row) {
        for (; next_ < kept_.height() && std::int64_t(next_) * height_ / kept_.height() == y_; ++next_) {
            std::uint32_t* out = pixels_.data() + std::size_t(next_) * std::size_t(kept_.width());
            for (int x = 0; x < kept_.width(); ++x)
                out[x] = row[std::int64_t(x) * width_ / kept_.width()];
        }
        ++y_;
    }
    std::vector<std::uint32_t>& result() { return pixels_; }

private:
    int width_, height_;
    QSize kept_;
    std::vector<std::uint32_t> pixels_;
    int y_ = 0, next_ = 0;
};

// A large PNG read a row at a time through libpng into the samples of its kept size, so that it
// is never held whole. libpng's errors return through setjmp here, where no C++ object is made.
class PngRows {
public:
    explicit PngRows(QIODevice& from) : device(from) {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, [](png_structp, png_const_charp) {});
        info = png ? png_create_info_struct(png) : nullptr;
        if (info)
            png_set_read_fn(png, &device, [](png_structp p, png_bytep out, png_size_t n) {
                if (static_cast<QIODevice*>(png_get_io_ptr(p))->read(reinterpret_cast<char*>(out), qint64(n)) != qint64(n))
                    png_error(p, "picture data ends early");
            });
    }
    ~PngRows() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
    PngRows(const PngRows&) = delete;
    PngRows& operator=(const PngRows&) = delete;

    // The header, with every kind of pixel made 8-bit BGRA (0xAARRGGBB words); false when broken,
    // or interlaced, whose rows come in passes.
    bool begin(int& width, int& height) {
        if (!info || setjmp(png_jmpbuf(png)))
            return false;
        png_read_info(png, info);
        if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE)
            return false;
        png_set_expand(png);
        png_set_scale_16(png);
        png_set_gray_to_rgb(png);
        png_set_bgr(png);
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        png_read_update_info(png, info);
        width = int(png_get_image_width(png, info));
        height = int(png_get_image_height(png, info));
        return png_get_rowbytes(png, info) == png_size_t(width) * 4;
    }
    // Every row into `samples`, through `row` (a row's pixels); false when the data is broken or ends early.
    bool rows(KeptSamples& samples, std::uint32_t* row, int height) {
        if (setjmp(png_jmpbuf(png)))
            return false;
        for (int y = 0; y < height; ++y) {
            png_read_row(png, reinterpret_cast<png_bytep>(row), nullptr);
            samples.addRow(row);
        }
        return true;
    }

private:
    QIODevice& device;
    png_structp png = nullptr;
    png_infop info = nullptr;
};

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "BGRA rows are read as 0xAARRGGBB words");

enum class Streamed { Done, Failed, NotStreamed };

Streamed streamedPng(QIODevice& device, Decoded& out) {
    if (device.peek(8) != QByteArray("\x89PNG\r\n\x1a\n", 8))
        return Streamed::NotStreamed;
    const qint64 start = device.pos();
    PngRows rows(device);
    int width = 0, height = 0;
    if (!rows.begin(width, height)) {
        device.seek(start);
        return Streamed::NotStreamed; // Qt's reader says what it makes of it
    }
    if (qint64(width) * height > kMaxPicturePixels)
        return Streamed::Failed;
    const QSize kept = keptSize(QSize(width, height));
    KeptSamples samples(width, height, kept);
    auto row = std::vector<std::uint32_t>(std::size_t(width));
    if (!rows.rows(samples, row.data(), height))
        return Streamed::Failed;
    std::vector<std::uint32_t>& argb = samples.result();
    out = Decoded{kept.width(), kept.height(), Pixels(argb.begin(), argb.end())};
    toColorRefs(out.pixels.data(), out.pixels.size(), QImage::Format_ARGB32);
    return Streamed::Done;
}

// Decodes a picture of any format Qt reads, at its kept size; no GDI object is made, so that it
// runs off the GUI thread. Empty when it is no picture, or too large.
Decoded decodePicture(QIODevice& device) {
    if (device.size() > kMaxPictureBytes)
        return {};
    const QByteArray head = device.peek(64);
    const BmpLayout bmp = bmpLayout(ByteView{std::span(reinterpret_cast<const std::uint8_t*>(head.constData()),
                                                       std::size_t(head.size()))},
                                    std::uint64_t(device.size()));
    if (bmp.isBmp && !bmp.pixelsFit)
        return {};
    const qint64 start = device.pos();
    const bool large = [&] {
        QImageReader probe(&device);
        const QSize size = probe.size();
        return size.isValid() && qint64(size.width()) * std::abs(size.height()) > kKeptPixels;
    }();
    device.seek(start);
    Decoded decoded;
    if (large && streamedPng(device, decoded) != Streamed::NotStreamed)
        return decoded;
    QImageReader reader(&device);
    // Qt gives a top-down BMP's height as it is stored, negative.
    QSize size = bmp.isBmp ? QSize(bmp.width, bmp.height) : reader.size();
    if (!size.isValid() || size.isEmpty() || qint64(size.width()) * size.height() > kMaxPicturePixels)
        return {};
    const QSize kept = keptSize(size);
    if (kept != size && reader.format() == "jpeg")
        reader.setScaledSize(kept); // libjpeg's DCT does the most of it
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return {};
    if (image.size() != kept) {
        image.convertTo(QImage::Format_ARGB32);
        KeptSamples samples(image.width(), image.height(), kept);
        for (int y = 0; y < image.height(); ++y)
            samples.addRow(reinterpret_cast<const std::uint32_t*>(image.constScanLine(y)));
        image = QImage(reinterpret_cast<const uchar*>(samples.result().data()), kept.width(), kept.height(),
                       QImage::Format_ARGB32).copy();
    }
    return convertedPixels(image);
}

// Another program's picture is true colour, as the screen it came from; Paste maps it to the
// display's colours when it draws it.
HBITMAP bitmapOf(Decoded decoded) {
    if (decoded.pixels.empty())
        return nullptr;
    BITMAP description{0, decoded.width, decoded.height, 0, 1, 32, nullptr};
    HBITMAP bitmap = CreateBitmapIndirect(&description);
    if (bitmap)
        SurfaceOf(bitmap)->pixels = std::move(decoded.pixels);
    return bitmap;
}

// Runs `work` in a thread of its own while this one keeps painting and answering the desktop;
// the user's input waits, as for any paste.
void offTheGuiThread(std::function<void()> work) {
    std::unique_ptr<QThread> working(QThread::create(std::move(work)));
    QEventLoop waiting;
    QObject::connect(working.get(), &QThread::finished, &waiting, &QEventLoop::quit);
    working->start();
    waiting.exec(QEventLoop::ExcludeUserInputEvents);
    working->wait();
}

// Qt's limit set for the length of one reading.
class LiftedAllocationLimit {
public:
    LiftedAllocationLimit() : saved(QImageReader::allocationLimit()) {
        QImageReader::setAllocationLimit(kClipboardAllocationLimitMiB);
    }
    ~LiftedAllocationLimit() { QImageReader::setAllocationLimit(saved); }
    LiftedAllocationLimit(const LiftedAllocationLimit&) = delete;
    LiftedAllocationLimit& operator=(const LiftedAllocationLimit&) = delete;

private:
    int saved;
};

HBITMAP bitmapFromEncoded(QByteArray bytes) {
    LiftedAllocationLimit lifted;
    Decoded decoded;
    offTheGuiThread([&] {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        decoded = decodePicture(buffer);
    });
    return bitmapOf(std::move(decoded));
}

// A picture this process put there as an image, with no encoded form.
HBITMAP bitmapFromImage(const QImage& image) {
    if (image.isNull() || qint64(image.width()) * image.height() > kMaxPicturePixels)
        return nullptr;
    const QSize kept = keptSize(image.size());
    return bitmapOf(convertedPixels(kept == image.size() ? image : image.scaled(kept, Qt::IgnoreAspectRatio,
                                                                                Qt::SmoothTransformation)));
}

// The types of an offer a paste reads, best first: lossless formats, then any other Qt reads.
QStringList readableTypes(const QMimeData* data) {
    QStringList offered = data->formats();
    QStringList order;
    for (const char* preferred : {"image/png", "image/bmp"})
        if (offered.contains(QLatin1String(preferred)))
            order << QLatin1String(preferred);
    const QList<QByteArray> readable = QImageReader::supportedMimeTypes();
    for (const QString& f : offered)
        if (!order.contains(f) && readable.contains(f.toLatin1()))
            order << f;
    return order;
}

// Qt's own reading of an offer, in its formats in turn; a broken one is passed over.
HBITMAP bitmapFromOffer(const QMimeData* data) {
    const QStringList order = readableTypes(data);
    HBITMAP bitmap = nullptr;
    for (const QString& f : order) {
        QByteArray bytes = data->data(f);
        if (!bytes.isEmpty() && bytes.size() <= kMaxPictureBytes && (bitmap = bitmapFromEncoded(std::move(bytes))))
            break;
    }
    if (!bitmap && order.isEmpty() && data->hasImage())
        bitmap = bitmapFromImage(qvariant_cast<QImage>(data->imageData()));
    return bitmap;
}

// How long a paste waits for another program's answer, in all. Qt's xcb clipboard waits about
// 5 s for each of its requests and cannot be told otherwise.
constexpr std::chrono::milliseconds kOwnerDeadline{2000};

xcb_atom_t atomNamed(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

using XConnection = std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)>;

// The next event that `wanted` takes, or null once `deadline` passes or the connection breaks.
template <class Wanted>
xcb_generic_event_t* nextEvent(xcb_connection_t* c, std::chrono::steady_clock::time_point deadline, Wanted wanted) {
    for (;;) {
        if (std::chrono::steady_clock::now() >= deadline) // an owner that never stops sending is late too
            return nullptr;
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            if (wanted(event))
                return event;
            std::free(event);
        }
        if (xcb_connection_has_error(c))
            return nullptr;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return nullptr;
        pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&p, 1, int(left.count()));
    }
}

// A property's value, deleted as it is read (which is how INCR asks for the next part); false when
// it holds more than `most` bytes, and then nothing of it is kept.
bool takeProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, qint64 most, xcb_atom_t& type,
                  QByteArray& value) {
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(
            c, xcb_get_property(c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, uint32_t(most / 4 + 1)), nullptr),
        &std::free);
    type = reply ? reply->type : xcb_atom_t(XCB_ATOM_NONE);
    value.clear();
    if (!reply)
        return true;
    const qint64 length = xcb_get_property_value_length(reply.get());
    if (reply->bytes_after > 0 || length > most)
        return false;
    value = QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())), qsizetype(length));
    return true;
}

enum class Fetch { Got, NoPicture, Late, TooLarge, NoReader };

// Another program's bytes as they come, up to `most`, joined once they are all there: a QByteArray
// grown by large appends copies itself again and again (Qt 6.4), which took seconds and twice the
// memory for a read of a few hundred MiB.
class Gathered {
public:
    explicit Gathered(qint64 most) : most_(most) {}
    // False, and the part not kept, when it would take the bytes past `most`.
    bool add(QByteArray part) {
        if (part.size() > most_ - total_)
            return false;
        total_ += part.size();
        parts_.push_back(std::move(part));
        return true;
    }
    qint64 size() const { return total_; }
    // Every part in one, each let go once it is copied.
    QByteArray joined() {
        QByteArray all(qsizetype(total_), Qt::Uninitialized);
        char* at = all.data();
        for (QByteArray& part : parts_) {
            at = std::copy(part.cbegin(), part.cend(), at);
            part = QByteArray();
        }
        parts_.clear();
        total_ = 0;
        return all;
    }

private:
    qint64 most_, total_ = 0;
    std::vector<QByteArray> parts_;
};

// Reads the X owner of `selection` for its picture on a connection of its own, in the first of
// `preferred` (MIME types) that it offers, INCR transfers included; Late when the owner has not
// given all of it by `deadline` (it stopped, or died half-way), TooLarge past kMaxPictureBytes.
Fetch fetchX11Picture(std::chrono::steady_clock::time_point deadline, const char* selectionName,
                      const std::vector<std::string>& preferred, QByteArray& bytes) {
    XConnection c(xcb_connect(nullptr, nullptr), xcb_disconnect);
    if (xcb_connection_has_error(c.get()))
        return Fetch::NoPicture;
    xcb_atom_t selection = atomNamed(c.get(), selectionName), targets = atomNamed(c.get(), "TARGETS"),
               incr = atomNamed(c.get(), "INCR"), property = atomNamed(c.get(), "GLYPHWELL_PASTE");
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(c.get(), xcb_get_selection_owner(c.get(), selection), nullptr), &std::free);
    if (!owner || owner->owner == XCB_NONE)
        return Fetch::NoPicture;
    // The atoms of the types read, asked for at once (one round trip) and only if some client made
    // them: a type no one made, no owner offers. The owner's list is compared against these, never
    // named atom by atom, however long it is.
    std::vector<xcb_intern_atom_cookie_t> asked;
    for (const std::string& type : preferred)
        asked.push_back(xcb_intern_atom(c.get(), 1, uint16_t(type.size()), type.c_str()));
    std::vector<xcb_atom_t> readable;
    for (xcb_intern_atom_cookie_t cookie : asked) {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(xcb_intern_atom_reply(c.get(), cookie, nullptr),
                                                                             &std::free);
        readable.push_back(reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE));
    }

    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data;
    xcb_window_t requestor = xcb_generate_id(c.get());
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c.get(), XCB_COPY_FROM_PARENT, requestor, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    // The owner's answer to one conversion: the property it wrote, or NONE for a refusal; false when late.
    auto convert = [&](xcb_atom_t target, xcb_atom_t& written) {
        xcb_convert_selection(c.get(), requestor, selection, target, property, XCB_CURRENT_TIME);
        xcb_flush(c.get());
        xcb_generic_event_t* event = nextEvent(c.get(), deadline, [&](xcb_generic_event_t* e) {
            return (e->response_type & 0x7F) == XCB_SELECTION_NOTIFY &&
                   reinterpret_cast<xcb_selection_notify_event_t*>(e)->requestor == requestor;
        });
        if (!event)
            return false;
        written = reinterpret_cast<xcb_selection_notify_event_t*>(event)->property;
        std::free(event);
        return true;
    };

    xcb_atom_t written = XCB_ATOM_NONE, type = XCB_ATOM_NONE;
    if (!convert(targets, written))
        return Fetch::Late;
    if (written == XCB_ATOM_NONE)
        return Fetch::NoPicture;
    QByteArray list;
    if (!takeProperty(c.get(), requestor, property, kMaxPictureBytes, type, list))
        return Fetch::TooLarge;
    std::vector<bool> offered(readable.size());
    for (qsizetype at = 0; at + 4 <= list.size(); at += 4) {
        xcb_atom_t atom;
        std::memcpy(&atom, list.constData() + at, 4);
        for (std::size_t i = 0; i < readable.size(); ++i)
            if (atom == readable[i] && atom != XCB_ATOM_NONE)
                offered[i] = true;
    }
    list = QByteArray();
    if (std::chrono::steady_clock::now() >= deadline)
        return Fetch::Late;
    for (std::size_t i = 0; i < readable.size(); ++i) {
        if (!offered[i])
            continue;
        if (!convert(readable[i], written))
            return Fetch::Late;
        if (written == XCB_ATOM_NONE)
            continue;
        if (!takeProperty(c.get(), requestor, property, kMaxPictureBytes, type, bytes))
            return Fetch::TooLarge;
        if (type == incr) { // the parts follow, each a new value of the property; an empty one ends
            quint32 announced = 0;
            if (bytes.size() >= 4)
                std::memcpy(&announced, bytes.constData(), 4);
            if (announced > kMaxPictureBytes)
                return Fetch::TooLarge;
            bytes = QByteArray();
            Gathered parts(kMaxPictureBytes);
            QByteArray part;
            for (;;) {
                xcb_generic_event_t* event = nextEvent(c.get(), deadline, [&](xcb_generic_event_t* e) {
                    auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
                    return (e->response_type & 0x7F) == XCB_PROPERTY_NOTIFY && p->window == requestor &&
                           p->atom == property && p->state == XCB_PROPERTY_NEW_VALUE;
                });
                if (!event)
                    return Fetch::Late;
                std::free(event);
                if (!takeProperty(c.get(), requestor, property, kMaxPictureBytes - parts.size(), type, part))
                    return Fetch::TooLarge;
                if (part.isEmpty())
                    break;
                parts.add(std::move(part)); // within the bound, which the property's reading kept
            }
            bytes = parts.joined();
        }
        if (!bytes.isEmpty())
            return Fetch::Got;
    }
    return Fetch::NoPicture;
}

// The MIME types a paste reads, best first: the lossless ones, then every other Qt decodes.
std::vector<std::string> readablePictureTypes() {
    std::vector<std::string> types{"image/png", "image/bmp"};
    for (const QByteArray& type : QImageReader::supportedMimeTypes())
        if (std::find(types.begin(), types.end(), type.toStdString()) == types.end())
            types.push_back(type.toStdString());
    return types;
}

// A command's standard output, read with `deadline` and at most `most` bytes; the command is ended
// when either passes. NoReader when it cannot be started.
Fetch commandOutput(const std::vector<std::string>& command, std::chrono::steady_clock::time_point deadline, qint64 most,
                    QByteArray& out) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return Fetch::NoReader;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const bool started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (!started) {
        ::close(pipeFds[0]);
        return Fetch::NoReader;
    }
    Fetch result = Fetch::Got;
    out.clear();
    Gathered parts(most);
    char chunk[65536];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{pipeFds[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) == 0) {
            result = Fetch::Late;
            break;
        }
        ssize_t n = ::read(pipeFds[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (!parts.add(QByteArray(chunk, qsizetype(n)))) {
            result = Fetch::TooLarge;
            break;
        }
    }
    ::close(pipeFds[0]);
    if (result != Fetch::Got)
        ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (result == Fetch::Got && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        result = Fetch::NoPicture;
    if (result == Fetch::Got)
        out = parts.joined();
    return result;
}

// The Wayland clipboard's picture, read by wl-clipboard's wl-paste, which asks the compositor for
// it without a window of its own: Qt's reading has no deadline and no bound on what it reads.
Fetch fetchWaylandPicture(std::chrono::steady_clock::time_point deadline, const std::vector<std::string>& preferred,
                          QByteArray& bytes) {
    QByteArray listed;
    Fetch fetched = commandOutput({"wl-paste", "--list-types"}, deadline, 1 << 20, listed);
    if (fetched != Fetch::Got)
        return fetched == Fetch::TooLarge ? Fetch::NoPicture : fetched;
    const QList<QByteArray> offered = listed.split('\n');
    for (const std::string& type : preferred) {
        if (!offered.contains(QByteArray::fromStdString(type)))
            continue;
        fetched = commandOutput({"wl-paste", "--no-newline", "--type", type}, deadline, kMaxPictureBytes, bytes);
        if (fetched != Fetch::NoPicture || !bytes.isEmpty())
            return fetched;
    }
    return Fetch::NoPicture;
}

// Another program's picture read and decoded in a thread, with kOwnerDeadline for all of its
// reading, while this one keeps painting: on X11 without Qt's reading, which waits about 5 s for
// each of its requests, on Wayland by wl-paste. A reading that is late or too large beeps.
HBITMAP othersPicture(const char* x11Selection, Fetch& fetched) {
    const auto deadline = std::chrono::steady_clock::now() + kOwnerDeadline;
    const std::vector<std::string> preferred = readablePictureTypes();
    const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    LiftedAllocationLimit lifted;
    Decoded decoded;
    offTheGuiThread([&] {
        QByteArray bytes;
        fetched = x11 ? fetchX11Picture(deadline, x11Selection, preferred, bytes)
                      : fetchWaylandPicture(deadline, preferred, bytes);
        if (fetched != Fetch::Got)
            return;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        decoded = decodePicture(buffer);
    });
    if (fetched == Fetch::Late || fetched == Fetch::TooLarge)
        qtwin::ringBell();
    return bitmapOf(std::move(decoded));
}

} // namespace

namespace qtwin {

bool clipboardAvailable() { return desktopClipboard() != nullptr; }

void clipboardClear() { desktopClipboard()->clear(); }

void clipboardOffer(HBITMAP bitmap, std::function<void()> released) {
    auto* data = new QMimeData;
    data->setImageData(imageOf(*SurfaceOf(bitmap)));
    QObject::connect(data, &QObject::destroyed, [data, released = std::move(released)] {
        if (ourOffer == data)
            ourOffer = nullptr;
        released();
    });
    desktopClipboard()->setMimeData(data);
    ourOffer = data;
}

bool clipboardOfferIsCurrent() { return ourOffer && desktopClipboard()->mimeData() == ourOffer; }

// A program that holds the clipboard and does not give its picture in time gets a beep, and no
// picture. The other platforms, and Wayland without wl-paste, keep Qt's own reading.
HBITMAP clipboardRead() {
    const QString platform = QGuiApplication::platformName();
    if ((platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"))) &&
        !desktopClipboard()->ownsClipboard()) {
        Fetch fetched = Fetch::NoPicture;
        HBITMAP bitmap = othersPicture("CLIPBOARD", fetched);
        if (fetched != Fetch::NoReader)
            return bitmap;
    }
    const QMimeData* data = desktopClipboard()->mimeData();
    return data ? bitmapFromOffer(data) : nullptr;
}

// On X11 the drop's data is read as the clipboard's is, from the selection that the drag protocol
// holds it in; a source that does not answer there is read by Qt.
HBITMAP pictureFromOffer(const QMimeData* data) {
    if (!data)
        return nullptr;
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        Fetch fetched = Fetch::NoPicture;
        HBITMAP bitmap = othersPicture("XdndSelection", fetched);
        if (fetched != Fetch::NoPicture)
            return bitmap;
    }
    return bitmapFromOffer(data);
}

HBITMAP pictureFromFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    LiftedAllocationLimit lifted;
    Decoded decoded;
    offTheGuiThread([&] { decoded = decodePicture(file); });
    return bitmapOf(std::move(decoded));
}

bool offersPicture(const QMimeData* data) {
    if (!data)
        return false;
    const QList<QByteArray> readable = QImageReader::supportedMimeTypes();
    const QStringList offered = data->formats();
    return data->hasImage() || std::any_of(offered.begin(), offered.end(), [&](const QString& f) {
               return readable.contains(f.toLatin1());
           });
}

} // namespace qtwin
