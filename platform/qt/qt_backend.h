// The dialog manager's backend on Qt Widgets: what a window handle's native side is, and the
// conversions between the stand-in's texts and pixels and Qt's.
#pragma once

#include "dialog_input.h"
#include "window_backend.h"

#include <QImage>
#include <QString>

#include <string>
#include <string_view>

class QMimeData;
class QWidget;

struct NativeWindow {
    QWidget* widget = nullptr;
    unsigned shownItems = ~0u; // a list's itemsVersion that its model shows
};

namespace qtwin {

// Installs the Qt backend; once, after the QApplication is made.
void installBackend();

QWidget* widgetOf(HWND window);
Window* windowOf(QWidget* widget); // the window of a widget or of the control holding it

// Texts cross as UTF-8, the ANSI code page of the stand-in; a byte that is not UTF-8 shows as
// "\xHH". An edit's new text becomes bytes with the bytes of `before` kept where it is unchanged.
QString fromAnsi(std::string_view text);
std::string toAnsi(const QString& text);
std::string editedAnsi(const std::string& before, const QString& now);

// COLORREF is 0x00BBGGRR, QRgb 0xAARRGGBB.
constexpr QRgb toQRgb(COLORREF c) { return 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
constexpr COLORREF fromQRgb(QRgb c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
QImage imageOf(const Surface& surface);

// The beep: the desktop's bell, or where it has none a flash of the window (qt_bell.cpp).
void ringBell();

// The capture's side of the backend (qt_capture.cpp).
bool freezeScreen(Surface& frozen, POINT& origin);
void showFrozenScreen(Surface* frozen, POINT origin);
void hideFrozenScreen();
// While the capture windows show, they draw `cursor` themselves (true); otherwise false.
bool drawCaptureCursor(const CursorResource* cursor);
// The pointer as the mouse or the keys put it, where the capture windows draw the cursor.
void capturePointerMoved(POINT to);

// The clipboard's side of the backend (qt_clipboard.cpp).
bool clipboardAvailable();
void clipboardClear();
void clipboardOffer(HBITMAP bitmap, std::function<void()> released);
bool clipboardOfferIsCurrent();
HBITMAP clipboardRead();
// The same reading for a picture dropped on a window: one that another program offers, or a file.
HBITMAP pictureFromOffer(const QMimeData* data);
HBITMAP pictureFromFile(const QString& path);
bool offersPicture(const QMimeData* data); // in a format that the reading takes

} // namespace qtwin
