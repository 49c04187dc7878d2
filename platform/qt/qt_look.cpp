// The Windows 3.0 look: white faces, black text and frames, light grey buttons with raised
// edges, round radio buttons, dotted focus rectangles.
#include "qt_look.h"

#include "qt_backend.h"
#include "resource_objects.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleFactory>
#include <QStyleOptionSlider>

#include <algorithm>
#include <cmath>

namespace qtwin {

namespace {

const QColor kButtonFace(0xC0, 0xC0, 0xC0);
const QColor kShadow(0x80, 0x80, 0x80);

constexpr int kMessageTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

int unitsX(int units) { return dialogUnitsToPixelsX(units, screenScale()); }
int unitsY(int units) { return dialogUnitsToPixelsY(units, screenScale()); }

// Pictures grow by whole factors only, so each pixel stays an exact block.
int pictureScale() { return std::max(1, int(std::lround(screenScale()))); }

// A dotted rectangle around a label while its control has the focus.
void drawFocusRect(QPainter& p, const QRect& r) {
    p.setPen(QPen(Qt::black, 1, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);
}

// A raised light grey box in a black frame: a scroll bar's arrow buttons and its thumb.
void drawScrollBox(QPainter& p, const QRect& r, bool down) {
    if (r.width() < 2 || r.height() < 2)
        return;
    p.fillRect(r, Qt::black);
    QRect inside = r.adjusted(1, 1, -1, -1);
    p.fillRect(inside, kButtonFace);
    if (down || inside.width() < 2 || inside.height() < 2)
        return;
    p.fillRect(QRect(inside.left(), inside.top(), inside.width(), 1), Qt::white);
    p.fillRect(QRect(inside.left(), inside.top(), 1, inside.height()), Qt::white);
    p.fillRect(QRect(inside.left(), inside.bottom(), inside.width(), 1), kShadow);
    p.fillRect(QRect(inside.right(), inside.top(), 1, inside.height()), kShadow);
}

// A solid black arrow in the middle of `r`, pointing the way `direction` (-1: up or left).
void drawScrollArrow(QPainter& p, const QRect& r, Qt::Orientation orientation, int direction) {
    const int half = std::max(2, std::min(r.width(), r.height()) / 3);
    const QPoint c = r.center();
    for (int i = 0; i < half; ++i) {
        // Row i of the arrow from its point: 2i + 1 pixels wide.
        int at = direction < 0 ? -half / 2 + i : half / 2 - i;
        if (orientation == Qt::Vertical)
            p.fillRect(QRect(c.x() - i, c.y() + at, 2 * i + 1, 1), Qt::black);
        else
            p.fillRect(QRect(c.x() + at, c.y() - i, 1, 2 * i + 1), Qt::black);
    }
}

// Fusion for what Qt still draws itself (the menu), and Windows 3.0's scroll bars: flat fills,
// where Fusion's gradients would send every repaint of a list's bar to Qt's thread pool.
class Windows30Style : public QProxyStyle {
public:
    Windows30Style() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* p,
                            const QWidget* widget) const override {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (control != CC_ScrollBar || !bar) {
            QProxyStyle::drawComplexControl(control, option, p, widget);
            return;
        }
        p->fillRect(bar->rect, kButtonFace);
        auto part = [&](SubControl sub) { return subControlRect(control, bar, sub, widget); };
        auto held = [&](SubControl sub) { return (bar->activeSubControls & sub) && (bar->state & State_Sunken); };
        for (SubControl arrow : {SC_ScrollBarSubLine, SC_ScrollBarAddLine}) {
            QRect r = part(arrow);
            drawScrollBox(*p, r, held(arrow));
            drawScrollArrow(*p, r.translated(held(arrow) ? 1 : 0, held(arrow) ? 1 : 0), bar->orientation,
                            arrow == SC_ScrollBarSubLine ? -1 : 1);
        }
        if (bar->maximum > bar->minimum)
            drawScrollBox(*p, part(SC_ScrollBarSlider), false);
    }
};

} // namespace

void useWindows30Look() {
    QApplication::setStyle(new Windows30Style);
    // Every widget is given the dialog font; as the application's too, a widget never lays out
    // its text in the desktop's font first, and that font is never loaded.
    QApplication::setFont(dialogFont());
    // Loaded now, while the session bus may still be connecting (the program's start): the first
    // control waits for both.
    QFontMetrics(dialogFont()).height();
}

const QColor& faceColor() {
    static const QColor white(Qt::white);
    return white;
}

const QPalette& windows30Palette() {
    static const QPalette palette = [] {
        QPalette p;
        p.setColor(QPalette::Window, Qt::white);
        p.setColor(QPalette::Base, Qt::white);
        p.setColor(QPalette::WindowText, Qt::black);
        p.setColor(QPalette::Text, Qt::black);
        p.setColor(QPalette::ButtonText, Qt::black);
        p.setColor(QPalette::Button, kButtonFace);
        p.setColor(QPalette::Highlight, QColor(0x00, 0x00, 0x80));
        p.setColor(QPalette::HighlightedText, Qt::white);
        return p;
    }();
    return palette;
}

// 8-point Helv's height on a 96-dpi VGA screen, and the diameter of its radio buttons' circle.
constexpr int kDialogFontPixels = 11;
constexpr int kRadioDiameter = 12;

const QFont& dialogFont() {
    // Stands in for 8-point Helv: a Helvetica-like sans serif that fits every template's texts.
    static const QFont font = [] {
        QFont f(QStringLiteral("Liberation Sans"));
        // Laid out glyph by glyph, without kerning, as Windows 3.0 drew text: shaping costs every
        // change of a list or an edit, and no text of the program needs it.
        f.setStyleHint(QFont::SansSerif, QFont::PreferNoShaping);
        f.setPixelSize(int(kDialogFontPixels * screenScale() + 0.5));
        return f;
    }();
    return font;
}

// Qt scales the screen by whole factors (useWholeScaleFactors): dialog units then need a factor of
// their own only where Qt leaves a high DPI to the program, and a whole one too, so that faces
// and one-pixel lines stay exact.
double screenScale() {
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? std::max(1.0, std::round(s->logicalDotsPerInch() / 96.0)) : 1.0;
}

namespace {

// "1.5" as "2", "DP-1=1.25;HDMI-1=2" as "DP-1=1;HDMI-1=2": every factor the nearest whole one.
QByteArray roundedFactors(const QByteArray& factors) {
    QList<QByteArray> parts = factors.split(';');
    for (QByteArray& part : parts) {
        qsizetype at = part.lastIndexOf('=') + 1;
        bool ok = false;
        double factor = part.mid(at).toDouble(&ok);
        if (ok && factor > 0)
            part = part.left(at) + QByteArray::number(std::max(1.0, std::round(factor)));
    }
    return parts.join(';');
}

} // namespace

void useWholeScaleFactors() {
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Round);
    // The policy rounds the screen's own DPI, not the factors a user or a desktop set for Qt.
    for (const char* name : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS"})
        if (qEnvironmentVariableIsSet(name))
            qputenv(name, roundedFactors(qgetenv(name)));
}

void drawLabel(QPainter& painter, const QRect& area, const std::string& text, bool centred) {
    int position = -1;
    QString shown = fromAnsi(user::labelText(text, nullptr, &position));
    painter.setFont(dialogFont());
    painter.setPen(Qt::black);
    QFontMetrics fm(dialogFont());
    int width = fm.horizontalAdvance(shown);
    int x = centred ? area.left() + (area.width() - width) / 2 : area.left();
    int baseline = area.top() + fm.ascent();
    painter.drawText(x, baseline, shown);
    if (position >= 0) {
        QString before = fromAnsi(user::labelText(text).substr(0, std::size_t(position)));
        int left = x + fm.horizontalAdvance(before);
        int right = left + fm.horizontalAdvance(shown.mid(before.size(), 1));
        painter.drawLine(left, baseline + 1, right - 1, baseline + 1);
    }
}

void paintPushButtonFace(QPainter& p, const QRect& area, const std::string& label, bool down, bool isDefault,
                         bool focused) {
    QRect r = area.adjusted(0, 0, -1, -1);
    p.fillRect(area, faceColor());
    p.fillRect(r.adjusted(1, 1, 0, 0), kButtonFace);
    // Raised edge, or sunk while held down.
    QColor light = down ? kShadow : QColor(Qt::white);
    QColor dark = down ? kButtonFace : kShadow;
    int border = isDefault ? 2 : 1;
    p.setPen(light);
    p.drawLine(border, border, r.right() - border, border);
    p.drawLine(border, border, border, r.bottom() - border);
    p.setPen(dark);
    p.drawLine(r.right() - border, border, r.right() - border, r.bottom() - border);
    p.drawLine(border, r.bottom() - border, r.right() - border, r.bottom() - border);
    p.setPen(Qt::black);
    for (int i = 0; i < border; ++i)
        p.drawRoundedRect(r.adjusted(i, i, -i, -i), 2, 2);
    QRect labelArea = area.adjusted(0, down ? 1 : 0, down ? 2 : 0, 0);
    QFontMetrics fm(dialogFont());
    QRect textArea(labelArea.left(), labelArea.top() + (labelArea.height() - fm.height()) / 2, labelArea.width(), fm.height());
    drawLabel(p, textArea, label, true);
    if (focused) {
        int w = fm.horizontalAdvance(fromAnsi(user::labelText(label))) + 4;
        drawFocusRect(p, QRect(labelArea.left() + (labelArea.width() - w) / 2, textArea.top(), w - 1, fm.height() - 1));
    }
}

void paintPushButton(QPainter& p, const QRect& area, const Window& button, bool focused) {
    paintPushButtonFace(p, area, button.text, button.pressed, button.kind == ControlKind::DefPushButton, focused);
}

void paintFocusMark(QPainter& p, const QRect& area) {
    // Inside the faces' bevel (3 pixels at the top and left, 4 at the right and bottom), a pixel
    // clear of it and of the label.
    const int s = pictureScale();
    QRect r = area.adjusted(5 * s, 4 * s, -6 * s, -4 * s);
    QPen dots(Qt::black, s);
    dots.setDashPattern({1, 1}); // every other pixel, as Windows dots it
    p.save();
    p.setPen(dots);
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(0, 0, -s, -s));
    p.restore();
}

// A black circle on white, a black dot when checked, the label with its mnemonic.
void paintRadioButton(QPainter& p, const QRect& area, const Window& radio, bool focused) {
    p.fillRect(area, faceColor());
    p.setRenderHint(QPainter::Antialiasing);
    QFontMetrics fm(dialogFont());
    int diameter = std::min(kRadioDiameter, area.height() - 1);
    QRectF circle(0.5, (area.height() - diameter) / 2 + 0.5, diameter - 1, diameter - 1);
    p.setPen(QPen(radio.pressed ? kShadow : QColor(Qt::black), 1));
    p.setBrush(Qt::white);
    p.drawEllipse(circle);
    if (radio.checked) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawEllipse(circle.adjusted(3, 3, -3, -3));
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    QRect label(diameter + 4, (area.height() - fm.height()) / 2, area.width() - diameter - 4, fm.height());
    drawLabel(p, label, radio.text, false);
    if (focused) {
        int w = fm.horizontalAdvance(fromAnsi(user::labelText(radio.text))) + 2;
        drawFocusRect(p, QRect(label.left() - 1, label.top(), w, fm.height() - 1));
    }
}

void paintStatic(QPainter& p, const QRect& area, const Window& control) {
    switch (control.kind) {
    case ControlKind::BlackRect:
        p.fillRect(area, Qt::black);
        break;
    case ControlKind::BlackFrame:
        p.fillRect(area, faceColor());
        paintFrame(p, area);
        break;
    case ControlKind::Icon:
        p.drawImage(0, 0, imageOf(control.surface));
        break;
    default:
        p.fillRect(area, faceColor());
        p.setClipRect(area);
        drawLabel(p, area, control.text, (control.style & 0xF) == SS_CENTER);
        break;
    }
}

void paintGroupBox(QPainter& p, const QRect& area, const Window& box) {
    QFontMetrics fm(dialogFont());
    int half = fm.height() / 2;
    p.setPen(Qt::black);
    p.drawRect(QRect(0, half, area.width() - 1, area.height() - half - 1));
    QString shown = fromAnsi(user::labelText(box.text));
    QRect label(6, 0, fm.horizontalAdvance(shown) + 4, fm.height());
    p.fillRect(label, faceColor());
    drawLabel(p, label.adjusted(2, 0, 0, 0), box.text, false);
}

// Four filled sides rather than a pen: a scaled pen straddles the pixel edge and at scale 2 shows
// one device pixel on the top and left and two on the right and bottom.
void paintFrame(QPainter& p, const QRect& area) {
    p.fillRect(QRect(area.left(), area.top(), area.width(), 1), Qt::black);
    p.fillRect(QRect(area.left(), area.bottom(), area.width(), 1), Qt::black);
    p.fillRect(QRect(area.left(), area.top(), 1, area.height()), Qt::black);
    p.fillRect(QRect(area.right(), area.top(), 1, area.height()), Qt::black);
}

} // namespace qtwin

namespace qtwin {

MessageBoxLayout layOutMessageBox(const QString& text, bool hasPicture, bool yesNo) {
    const int margin = unitsX(8), gap = unitsX(8), pictureSide = 32 * pictureScale();
    QFontMetrics fm(dialogFont());
    QRect textBounds = fm.boundingRect(QRect(0, 0, unitsX(220), 1 << 20), kMessageTextFlags, text);
    MessageBoxLayout l;
    int textLeft = margin;
    if (hasPicture) {
        l.picture = QRect(margin, margin, pictureSide, pictureSide);
        textLeft = l.picture.right() + 1 + gap;
    }
    int contentHeight = std::max(hasPicture ? pictureSide : 0, textBounds.height());
    // One line of text sits beside the middle of the picture.
    int textTop = margin + (contentHeight - textBounds.height()) / 2;
    l.text = QRect(textLeft, textTop, textBounds.width(), textBounds.height());
    QSize button(unitsX(38), unitsY(14));
    const int buttons = yesNo ? 2 * button.width() + gap : button.width();
    int width = std::max(l.text.right() + 1 + margin, buttons + 2 * margin);
    int buttonTop = margin + contentHeight + unitsY(6);
    l.button = QRect(QPoint((width - buttons) / 2, buttonTop), button);
    if (yesNo)
        l.no = l.button.translated(button.width() + gap, 0);
    l.size = QSize(width, buttonTop + button.height() + unitsY(6));
    return l;
}

void paintMessageBox(QPainter& p, const MessageBoxLayout& layout, const QString& text, const IconResource* picture,
                     bool okDown, bool noDown) {
    QRect all(QPoint(0, 0), layout.size);
    p.fillRect(all, faceColor());
    paintFrame(p, all);
    if (picture) {
        const Surface& image = picture->image;
        const int k = pictureScale();
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                if (!picture->transparent[std::size_t(y) * std::size_t(image.width) + std::size_t(x)])
                    p.fillRect(layout.picture.left() + x * k, layout.picture.top() + y * k, k, k,
                               QColor::fromRgb(toQRgb(image.at(x, y))));
    }
    p.setFont(dialogFont());
    p.setPen(Qt::black);
    p.drawText(layout.text, kMessageTextFlags, text);
    const bool yesNo = !layout.no.isEmpty();
    p.save();
    p.translate(layout.button.topLeft());
    paintPushButtonFace(p, QRect(QPoint(0, 0), layout.button.size()), yesNo ? "&Yes" : "OK", okDown, true, true);
    p.restore();
    if (yesNo) {
        p.save();
        p.translate(layout.no.topLeft());
        paintPushButtonFace(p, QRect(QPoint(0, 0), layout.no.size()), "&No", noDown, false, false);
        p.restore();
    }
}

} // namespace qtwin
