// The clipboard's side of the backend: the desktop clipboard's image, offered to other programs
// in Qt's image formats and read back from whatever image format another program offers.
#include "qt_backend.h"

#include "display_palette.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>

#include <algorithm>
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
            COLORREF* out = s.pixels.data() + std::size_t(y + j) * std::size_t(s.width);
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
    auto* pixels = reinterpret_cast<uchar*>(s.pixels.data());
    QImage::Format format = reader.imageFormat();
    QImage image;
    if (isFourByteFormat(format))
        image = QImage(pixels, s.width, s.height, qsizetype(s.width) * 4, format);
    if (!reader.read(&image) || image.isNull()) {
        DeleteObject(bitmap);
        return nullptr;
    }
    if (image.constBits() == pixels && image.size() == size && isFourByteFormat(image.format())) {
        toColorRefs(s.pixels.data(), s.pixels.size(), image.format());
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

HBITMAP clipboardRead() {
    const QMimeData* data = desktopClipboard()->mimeData();
    return data ? bitmapFromOffer(data) : nullptr;
}

} // namespace qtwin
