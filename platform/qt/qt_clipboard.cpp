// The clipboard's side of the backend: the desktop clipboard's image, offered to other programs
// in Qt's image formats and read back from whatever image format another program offers.
#include "qt_backend.h"

#include "display_palette.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QThread>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <vector>

namespace {

// 16384 x 16384: a picture of that many pixels or fewer pastes; a larger one is no bitmap.
constexpr qint64 kMaxPicturePixels = qint64(1) << 28;
// Qt refuses images above 128 MiB by default; a picture read here may need up to 8 bytes a pixel
// while it is decoded.
constexpr int kClipboardAllocationLimitMiB = 2048;
constexpr int kRowsPerChunk = 64;

const QMimeData* ourOffer = nullptr; // our last offer; Qt deletes it when the clipboard changes

QClipboard* desktopClipboard() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

bool isFourByteFormat(QImage::Format f) {
    switch (f) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
        return true;
    default:
        return false;
    }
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

// Any other format, a few rows at a time so that no second full-size copy is made.
void copyConverted(const QImage& image, Surface& s) {
    for (int y = 0; y < s.height; y += kRowsPerChunk) {
        int rows = std::min(kRowsPerChunk, s.height - y);
        QImage part = image.copy(0, y, s.width, rows).convertToFormat(QImage::Format_ARGB32);
        for (int j = 0; j < rows; ++j) {
            COLORREF* out = s.data() + std::size_t(y + j) * std::size_t(s.width);
            std::copy_n(reinterpret_cast<const COLORREF*>(part.constScanLine(j)), s.width, out);
            toColorRefs(out, std::size_t(s.width), QImage::Format_ARGB32);
        }
    }
}

// Another program's picture is true colour, as the screen it came from; Paste maps it to the
// display's colours when it draws it.
HBITMAP trueColorBitmap(int width, int height) {
    BITMAP description{0, width, height, 0, 1, 32, nullptr};
    return CreateBitmapIndirect(&description);
}

HBITMAP bitmapFromImage(const QImage& image) {
    if (image.isNull() || qint64(image.width()) * image.height() > kMaxPicturePixels)
        return nullptr;
    HBITMAP bitmap = trueColorBitmap(image.width(), image.height());
    if (bitmap)
        copyConverted(image, *SurfaceOf(bitmap));
    return bitmap;
}

// Decodes straight into the bitmap's pixels when the decoder's format has their size, so the
// picture is held once, however large it is.
HBITMAP bitmapFromDevice(QIODevice* device) {
    QImageReader reader(device);
    QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || qint64(size.width()) * size.height() > kMaxPicturePixels)
        return nullptr;
    HBITMAP bitmap = trueColorBitmap(size.width(), size.height());
    if (!bitmap)
        return nullptr;
    Surface& s = *SurfaceOf(bitmap);
    auto* pixels = reinterpret_cast<uchar*>(s.data());
    QImage::Format format = reader.imageFormat();
    QImage image;
    if (isFourByteFormat(format))
        image = QImage(pixels, s.width, s.height, qsizetype(s.width) * 4, format);
    if (!reader.read(&image) || image.isNull()) {
        DeleteObject(bitmap);
        return nullptr;
    }
    if (image.constBits() == pixels && image.size() == size && isFourByteFormat(image.format())) {
        toColorRefs(s.data(), s.area(), image.format());
        return bitmap;
    }
    if (image.size() != size) {
        DeleteObject(bitmap);
        return bitmapFromImage(image);
    }
    copyConverted(image, s);
    return bitmap;
}

HBITMAP bitmapFromEncoded(QByteArray bytes) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return bitmapFromDevice(&buffer);
}

// Qt's limit lifted for the length of one reading.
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

// Lossless formats first, then any other image format Qt reads; a broken one is passed over.
HBITMAP bitmapFromOffer(const QMimeData* data) {
    LiftedAllocationLimit lifted;
    QStringList offered = data->formats();
    QStringList order;
    for (const char* preferred : {"image/png", "image/bmp"})
        if (offered.contains(QLatin1String(preferred)))
            order << QLatin1String(preferred);
    const QList<QByteArray> readable = QImageReader::supportedMimeTypes();
    for (const QString& f : offered)
        if (!order.contains(f) && readable.contains(f.toLatin1()))
            order << f;
    HBITMAP bitmap = nullptr;
    for (const QString& f : order) {
        QByteArray bytes = data->data(f);
        if (!bytes.isEmpty() && (bitmap = bitmapFromEncoded(std::move(bytes))))
            break;
    }
    // A picture that this process put there as an image, with no encoded form.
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

// A property's whole value, deleted as it is read (which is how INCR asks for the next part).
std::string takeProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t& type) {
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4),
                               nullptr),
        &std::free);
    type = reply ? reply->type : xcb_atom_t(XCB_ATOM_NONE);
    if (!reply)
        return {};
    const char* value = static_cast<const char*>(xcb_get_property_value(reply.get()));
    return std::string(value, std::size_t(xcb_get_property_value_length(reply.get())));
}

enum class Fetch { Got, NoPicture, Late };

// Reads the X clipboard owner's picture on a connection of its own, in the first of `preferred`
// (MIME types) that it offers, INCR transfers included; Late when the owner has not given all of
// it by `deadline` (it stopped, or died half-way).
Fetch fetchX11Picture(std::chrono::steady_clock::time_point deadline, const std::vector<std::string>& preferred,
                      std::string& bytes) {
    XConnection c(xcb_connect(nullptr, nullptr), xcb_disconnect);
    if (xcb_connection_has_error(c.get()))
        return Fetch::NoPicture;
    xcb_atom_t clipboard = atomNamed(c.get(), "CLIPBOARD"), targets = atomNamed(c.get(), "TARGETS"),
               incr = atomNamed(c.get(), "INCR"), property = atomNamed(c.get(), "GLYPHWELL_PASTE");
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(c.get(), xcb_get_selection_owner(c.get(), clipboard), nullptr), &std::free);
    if (!owner || owner->owner == XCB_NONE)
        return Fetch::NoPicture;

    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data;
    xcb_window_t requestor = xcb_generate_id(c.get());
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c.get(), XCB_COPY_FROM_PARENT, requestor, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    // The owner's answer to one conversion: the property it wrote, or NONE for a refusal; false when late.
    auto convert = [&](xcb_atom_t target, xcb_atom_t& written) {
        xcb_convert_selection(c.get(), requestor, clipboard, target, property, XCB_CURRENT_TIME);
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
    std::string list = takeProperty(c.get(), requestor, property, type);
    std::vector<std::string> offered;
    for (std::size_t at = 0; at + 4 <= list.size(); at += 4) {
        xcb_atom_t atom;
        std::memcpy(&atom, list.data() + at, 4);
        std::unique_ptr<xcb_get_atom_name_reply_t, decltype(&std::free)> name(
            xcb_get_atom_name_reply(c.get(), xcb_get_atom_name(c.get(), atom), nullptr), &std::free);
        if (name)
            offered.emplace_back(xcb_get_atom_name_name(name.get()), std::size_t(xcb_get_atom_name_name_length(name.get())));
    }
    for (const std::string& format : preferred) {
        if (std::find(offered.begin(), offered.end(), format) == offered.end())
            continue;
        if (!convert(atomNamed(c.get(), format.c_str()), written))
            return Fetch::Late;
        if (written == XCB_ATOM_NONE)
            continue;
        bytes = takeProperty(c.get(), requestor, property, type);
        if (type == incr) { // the parts follow, each a new value of the property; an empty one ends
            bytes.clear();
            for (;;) {
                xcb_generic_event_t* event = nextEvent(c.get(), deadline, [&](xcb_generic_event_t* e) {
                    auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
                    return (e->response_type & 0x7F) == XCB_PROPERTY_NOTIFY && p->window == requestor &&
                           p->atom == property && p->state == XCB_PROPERTY_NEW_VALUE;
                });
                if (!event)
                    return Fetch::Late;
                std::free(event);
                std::string part = takeProperty(c.get(), requestor, property, type);
                if (part.empty())
                    break;
                bytes += part;
            }
        }
        if (!bytes.empty())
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

// Another program's picture on X11, read without Qt's reading, which waits about 5 s for each
// of its requests: in a thread, with kOwnerDeadline for all of it, while this one keeps painting
// (the user's input waits, as for any paste).
Fetch fetchOthersPicture(std::string& bytes) {
    const auto deadline = std::chrono::steady_clock::now() + kOwnerDeadline;
    const std::vector<std::string> preferred = readablePictureTypes();
    Fetch fetched = Fetch::NoPicture;
    std::unique_ptr<QThread> asking(
        QThread::create([&fetched, &bytes, &preferred, deadline] { fetched = fetchX11Picture(deadline, preferred, bytes); }));
    QEventLoop waiting;
    QObject::connect(asking.get(), &QThread::finished, &waiting, &QEventLoop::quit);
    asking->start();
    waiting.exec(QEventLoop::ExcludeUserInputEvents);
    asking->wait();
    return fetched;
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
// picture. Wayland and the other platforms keep Qt's own reading.
HBITMAP clipboardRead() {
    if (QGuiApplication::platformName() == QLatin1String("xcb") && !desktopClipboard()->ownsClipboard()) {
        std::string bytes;
        Fetch fetched = fetchOthersPicture(bytes);
        if (fetched == Fetch::Late)
            ringBell();
        if (fetched != Fetch::Got)
            return nullptr;
        LiftedAllocationLimit lifted;
        return bitmapFromEncoded(QByteArray(bytes.data(), qsizetype(bytes.size())));
    }
    const QMimeData* data = desktopClipboard()->mimeData();
    return data ? bitmapFromOffer(data) : nullptr;
}

HBITMAP pictureFromOffer(const QMimeData* data) { return data ? bitmapFromOffer(data) : nullptr; }

HBITMAP pictureFromFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    LiftedAllocationLimit lifted;
    return bitmapFromDevice(&file);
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
