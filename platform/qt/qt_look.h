// The Windows 3.0 look on Qt: the style, palette and font, and the faces of buttons, radio
// buttons, statics, group boxes and frames as the dialog manager's state describes them.
#pragma once

#include "window.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QRect>
#include <QSize>
#include <QString>

class QPainter;
struct IconResource;

namespace qtwin {

void useWindows30Look(); // once, before the first dialog: not the desktop theme
const QColor& faceColor();
const QPalette& windows30Palette();
const QFont& dialogFont();
double screenScale(); // the whole factor dialog units take beyond Qt's own scaling
// Before the QApplication is made: Qt scales by whole factors only, a fractional one (1.5)
// rounded, so that each pixel of a picture is a whole block of device pixels.
void useWholeScaleFactors();

// A label with its mnemonic underlined, left or centred in `area`.
void drawLabel(QPainter& painter, const QRect& area, const std::string& text, bool centred);

void paintPushButton(QPainter& p, const QRect& area, const Window& button, bool focused);
// A push button's face with `label` in `area` (from 0, 0): raised, or sunk while `down`.
void paintPushButtonFace(QPainter& p, const QRect& area, const std::string& label, bool down, bool isDefault,
                         bool focused);
// The focus of a button whose face the program draws: a dotted rectangle inside the face, where
// Windows 3.0 draws it on its own push buttons.
void paintFocusMark(QPainter& p, const QRect& area);
void paintRadioButton(QPainter& p, const QRect& area, const Window& radio, bool focused);
void paintStatic(QPainter& p, const QRect& area, const Window& control);
void paintGroupBox(QPainter& p, const QRect& area, const Window& box);
void paintFrame(QPainter& p, const QRect& area); // the one-pixel black frame of WS_BORDER

// A message box's client area: the picture at the left, the text beside it, the OK button (or
// Yes and No, side by side) centred under both.
struct MessageBoxLayout {
    QSize size;
    QRect picture, text, button;
    QRect no; // empty unless the box asks yes or no; `button` is then Yes
};
MessageBoxLayout layOutMessageBox(const QString& text, bool hasPicture, bool yesNo = false);
// White face in a black frame; the picture's transparent pixels show the face. OK (or Yes) is the
// default button and has the focus, as in Windows.
void paintMessageBox(QPainter& p, const MessageBoxLayout& layout, const QString& text, const IconResource* picture,
                     bool okDown, bool noDown = false);

} // namespace qtwin
