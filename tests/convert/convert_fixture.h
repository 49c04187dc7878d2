// Pictures written for the converter's tests, and the reading of the icons it writes.
#pragma once

#include "display_palette.h"
#include "icon_fixtures.h"

#include <QImage>

#include <string>

inline QRgb rgbOfColor(COLORREF c) { return qRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }
inline COLORREF colorOfRgb(QRgb c) { return RGB(BYTE(qRed(c)), BYTE(qGreen(c)), BYTE(qBlue(c))); }

inline std::string savePicture(const TempFolder& folder, const std::string& name, const QImage& image,
                               const char* format = "PNG") {
    std::string path = folder.host + "/" + name;
    image.save(QString::fromStdString(path), format);
    return path;
}

// The table index of pixel (x, y) of a 16- or 8-colour 32 x 32 icon file (XOR bits after a
// 126-byte template, bottom row first, two pixels a byte).
inline int iconIndexAt(const Bytes& icon, int x, int y) {
    BYTE b = icon.at(126 + std::size_t(31 - y) * 16 + std::size_t(x / 2));
    return x % 2 ? b & 0x0F : b >> 4;
}

// Whether pixel (x, y) of a 32-pixel-wide icon is transparent in its AND mask, which follows
// `xorBytes` of XOR bits after a `header`-byte template.
inline bool iconMaskAt(const Bytes& icon, std::size_t header, std::size_t xorBytes, int height, int x, int y) {
    return icon.at(header + xorBytes + std::size_t(height - 1 - y) * 4 + std::size_t(x / 8)) & (0x80 >> (x % 8));
}
