// The clipboard's side of the backend: the desktop clipboard's image, offered to other programs
// in Qt's image formats and read back from whatever image format another program offers.
#include "qt_backend.h"

#include "display_palette.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QEventLoop>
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
HBITMAP bitmapFromEncoded(QByteArray bytes) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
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

// Lossless formats first, then any other image format Qt reads; a broken one is passed over.
HBITMAP bitmapFromOffer(const QMimeData* data) {
    int savedLimit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(kClipboardAllocationLimitMiB);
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
    QImageReader::setAllocationLimit(savedLimit);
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

// Asks the X clipboard's owner for its TARGETS on a connection of its own, as Qt would before
// reading; false only when an owner is there and has not answered by `deadline`.
bool x11OwnerAnswers(std::chrono::steady_clock::time_point deadline) {
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> c(xcb_connect(nullptr, nullptr), xcb_disconnect);
    if (xcb_connection_has_error(c.get()))
        return true; // no way to ask: Qt's own reading decides
    xcb_atom_t clipboard = atomNamed(c.get(), "CLIPBOARD"), targets = atomNamed(c.get(), "TARGETS"),
               property = atomNamed(c.get(), "GLYPHWELL_PROBE");
    xcb_get_selection_owner_reply_t* ownerReply =
        xcb_get_selection_owner_reply(c.get(), xcb_get_selection_owner(c.get(), clipboard), nullptr);
    xcb_window_t owner = ownerReply ? ownerReply->owner : xcb_window_t(XCB_NONE);
    std::free(ownerReply);
    if (owner == XCB_NONE)
        return true; // nothing to wait for

    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data;
    xcb_window_t requestor = xcb_generate_id(c.get());
    xcb_create_window(c.get(), XCB_COPY_FROM_PARENT, requestor, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_convert_selection(c.get(), requestor, clipboard, targets, property, XCB_CURRENT_TIME);
    xcb_flush(c.get());
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c.get())) {
            bool answered = (event->response_type & 0x7F) == XCB_SELECTION_NOTIFY;
            std::free(event);
            if (answered)
                return true;
        }
        if (xcb_connection_has_error(c.get()))
            return true;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{xcb_get_file_descriptor(c.get()), POLLIN, 0};
        ::poll(&p, 1, int(left.count()));
    }
}

// Whether another program's clipboard can be read without waiting longer than kOwnerDeadline.
// The question is asked in a thread while this one keeps painting; the user's input waits.
// Wayland and the other platforms keep Qt's own waiting.
bool ownerAnswersInTime() {
    if (QGuiApplication::platformName() != QLatin1String("xcb") || desktopClipboard()->ownsClipboard())
        return true;
    const auto deadline = std::chrono::steady_clock::now() + kOwnerDeadline;
    bool answers = true;
    std::unique_ptr<QThread> asking(QThread::create([&answers, deadline] { answers = x11OwnerAnswers(deadline); }));
    QEventLoop waiting;
    QObject::connect(asking.get(), &QThread::finished, &waiting, &QEventLoop::quit);
    asking->start();
    waiting.exec(QEventLoop::ExcludeUserInputEvents);
    asking->wait();
    return answers;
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

// A program that holds the clipboard and does not answer gets a beep, and no picture.
HBITMAP clipboardRead() {
    if (!ownerAnswersInTime()) {
        QApplication::beep();
        return nullptr;
    }
    const QMimeData* data = desktopClipboard()->mimeData();
    return data ? bitmapFromOffer(data) : nullptr;
}

} // namespace qtwin
