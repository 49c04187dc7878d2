// The accessibility interfaces of the dialog manager's windows: a dialog with its controls
// (without the bars and frames that only decorate), push buttons and bitmap buttons with a Press
// action that clicks them as the mouse does, radio buttons with their checked state, group boxes,
// pictures, and the message box as an alert with its text and a focused OK. Edits, lists and
// statics keep Qt's own interfaces: a static is a QLabel whose buddy is the control it names.
#include "qt_accessible.h"

#include "qt_backend.h"
#include "qt_message_box.h"
#include "qt_widgets.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QWindow>

#include <deque>
#include <vector>

namespace qtwin {

namespace {

// The text, state, actions and notifications below all branch on this test, so a kind added here
// gains the Press action, a key binding and the pressed state together. Group boxes and pictures
// fail it.
bool isButton(const Window* w) {
    return w->kind == ControlKind::PushButton || w->kind == ControlKind::DefPushButton ||
           w->kind == ControlKind::OwnerDrawButton || w->kind == ControlKind::RadioButton;
}

QString shownText(const std::string& text) { return fromAnsi(user::labelText(text)); }

// "Alt+E" for "&Edit", as the dialog manager takes it.
QString mnemonicKey(const Window* w) {
    // Zero stands for no mnemonic. The result is then an empty string, which keyBindingsForAction
    // takes as no binding at all.
    char letter = 0;
    user::labelText(w->text, &letter);
    return letter ? QStringLiteral("Alt+") + QChar(letter).toUpper() : QString();
}

// What the preview shows: the file of the icon shown, and the caption's part after the program's
// name (colours and size); "no icon" until the caption says.
QString pictureDescription(const Window* picture) {
    const Window* dialog = picture->dialog;
    std::string::size_type dash = dialog->text.find(" - ");
    if (dash == std::string::npos)
        return QStringLiteral("no icon");
    QString shown = fromAnsi(dialog->text.substr(dash + 3));
    return dialog->shownFile.empty() ? shown : fromAnsi(dialog->shownFile) + QStringLiteral(", ") + shown;
}

// A picture the template names by a resource is the program's icon; the other one, the preview.
bool showsResource(const Window* picture) {
    // The lookup goes back to the template by id, since that is where the resource name is kept.
    // The first icon entry with this id decides: a name that LoadIcon finds means the program's
    // icon, and a null from it, like no entry at all, means the preview.
    for (const ControlTemplate& t : picture->dialog->source.controls)
        if (t.id == picture->id && t.kind == ControlKind::Icon)
            return LoadIcon(nullptr, t.text.c_str()) != nullptr;
    return false;
}

// The windows a dialog or a group box holds in the tree, in template order: a dialog's controls
// outside every group, without the decorations; a group's controls inside it.
std::vector<QWidget*> heldBy(const Window* holder) {
    std::vector<QWidget*> out;
    const Window* dialog = holder->dialog;
    for (const auto& c : dialog->controls) {
        Window* group = user::enclosingGroup(c.get());
        if (QWidget* w = widgetOf(c.get()); w && !user::isDecoration(c.get()) && !w->isHidden() &&
                                            (holder->isDialog ? group == nullptr : group == holder))
            out.push_back(w);
    }
    return out;
}

// A window with the controls it holds as its children.
class HolderAccessible : public QAccessibleWidget {
public:
    HolderAccessible(QWidget* widget, Window* w, QAccessible::Role role) : QAccessibleWidget(widget, role), window(w) {}

    int childCount() const override { return int(heldBy(window).size()); }
    QAccessibleInterface* child(int index) const override {
        std::vector<QWidget*> all = heldBy(window);
        return index >= 0 && index < int(all.size()) ? QAccessible::queryAccessibleInterface(all[std::size_t(index)])
                                                     : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        std::vector<QWidget*> all = heldBy(window);
        for (std::size_t i = 0; child && i < all.size(); ++i)
            if (all[i] == child->object())
                return int(i);
        return -1;
    }
    // A control inside a group box is the group's child.
    QAccessibleInterface* parent() const override {
        if (Window* group = user::enclosingGroup(window); group && widgetOf(group))
            return QAccessible::queryAccessibleInterface(widgetOf(group));
        return QAccessibleWidget::parent();
    }

protected:
    Window* window;
};

class ControlAccessible : public HolderAccessible {
public:
    using HolderAccessible::HolderAccessible;

    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name:
            // An icon's text in the template is a resource name, of no use to a listener, so its
            // spoken name is made up here.
            if (window->kind == ControlKind::Icon)
                return showsResource(window) ? QApplication::applicationName() + QStringLiteral(" icon")
                                             : QStringLiteral("Preview");
            return shownText(window->text);
        case QAccessible::Description:
            return window->kind == ControlKind::Icon && !showsResource(window) ? pictureDescription(window) : QString();
        case QAccessible::Accelerator:
            return isButton(window) ? mnemonicKey(window) : QString();
        default:
            return QAccessibleWidget::text(t);
        }
    }
    QAccessible::State state() const override {
        // Qt's own answer for the widget comes first, and the dialog manager's fields then
        // overwrite the parts that Qt cannot know, such as which button is the default one.
        QAccessible::State s = QAccessibleWidget::state();
        if (isButton(window)) {
            s.pressed = window->pressed;
            s.defaultButton = window->kind == ControlKind::DefPushButton;
            s.checkable = window->kind == ControlKind::RadioButton;
            // The kind is tested as well as the flag, so that a push button is never reported as
            // checked.
            s.checked = window->kind == ControlKind::RadioButton && window->checked;
        } else {
            // Group boxes and pictures end up here, as ownWindow makes no interface of this class
            // for the other kinds that fail isButton.
            s.focusable = false;
        }
        return s;
    }
    QStringList actionNames() const override {
        return isButton(window) ? QStringList{pressAction()} + QAccessibleWidget::actionNames()
                                : QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        // Press goes to the dialog manager and not to a click on the widget. Other names, and
        // Press on a group box or a picture, are left to Qt.
        if (name == pressAction() && isButton(window))
            user::press(window);
        else
            QAccessibleWidget::doAction(name);
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        QString key = mnemonicKey(window);
        // The key belongs to Press alone; Qt's further actions, listed by actionNames, are given
        // no binding.
        return name == pressAction() && isButton(window) && !key.isEmpty() ? QStringList{key} : QStringList{};
    }
};

// A part of a window that Qt has no object for: no children, its parent the window's interface.
class ChildlessPart : public QAccessibleInterface {
public:
    explicit ChildlessPart(QAccessibleInterface* parent) : owner(parent) {}
    QObject* object() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return owner; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

protected:
    QAccessibleInterface* owner;
};

// What one input of the user did, said as a notification: a screen reader reads one when it
// shows. It has no pixels of its own, and keeps its text: a screen reader behind with its events
// still reads each result, not the last.
class Announcement : public ChildlessPart {
public:
    Announcement(QWidget* dialog, QAccessibleInterface* parent, const QString& text)
        : ChildlessPart(parent), shownOn(dialog), said(text) {}

    bool isValid() const override { return !shownOn.isNull(); }
    QWindow* window() const override { return shownOn ? shownOn->windowHandle() : nullptr; }
    QString text(QAccessible::Text t) const override { return t == QAccessible::Name ? said : QString(); }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return {}; }
    QAccessible::Role role() const override { return QAccessible::Notification; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.readOnly = true;
        s.invisible = said.isEmpty();
        return s;
    }

private:
    QPointer<QWidget> shownOn;
    QString said;
};

// A dialog: its caption, its controls in template order, and the notification of its last result.
class DialogAccessible : public HolderAccessible {
public:
    DialogAccessible(QWidget* widget, Window* w) : HolderAccessible(widget, w, QAccessible::Dialog) { keep({}); }
    ~DialogAccessible() override {
        for (Announcement* a : said)
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(a));
    }

    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? fromAnsi(window->text) : QAccessibleWidget::text(t);
    }
    int childCount() const override { return HolderAccessible::childCount() + 1; }
    QAccessibleInterface* child(int index) const override {
        return index == HolderAccessible::childCount() ? said.back() : HolderAccessible::child(index);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child == said.back() ? HolderAccessible::childCount() : HolderAccessible::indexOfChild(child);
    }
    void announce(const QString& text) {
        keep(text);
        QAccessibleEvent shown(said.back(), QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&shown);
    }

private:
    // The last few results stay readable for a screen reader that reads its events late.
    void keep(const QString& text) {
        constexpr std::size_t kKept = 8;
        said.push_back(new Announcement(widget(), this, text));
        QAccessible::registerAccessibleInterface(said.back());
        if (said.size() > kKept) {
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(said.front()));
            said.pop_front();
        }
    }
    std::deque<Announcement*> said;
};

// The message box's text and its OK button, which it draws itself.
class BoxPart : public ChildlessPart, public QAccessibleActionInterface {
public:
    BoxPart(MessageBoxDialog* shownBy, QAccessibleInterface* parent, bool isOk)
        : ChildlessPart(parent), box(shownBy), ok(isOk) {}

    bool isValid() const override { return !box.isNull(); }
    QWindow* window() const override { return box ? box->windowHandle() : nullptr; }
    QString text(QAccessible::Text t) const override {
        if (!box || t != QAccessible::Name)
            return t == QAccessible::Accelerator && ok ? QStringLiteral("Enter") : QString();
        return ok ? (box->yesNo() ? QStringLiteral("Yes") : QStringLiteral("OK")) : box->text();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!box)
            return {};
        QRect r = ok ? box->shape().button : box->shape().text;
        return QRect(box->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return ok ? QAccessible::PushButton : QAccessible::StaticText; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (ok) {
            s.focusable = true;
            s.focused = box && box->isActiveWindow();
            s.defaultButton = true;
        } else {
            s.readOnly = true;
        }
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        return ok && t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (box && name == pressAction())
            box->answer();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {QStringLiteral("Enter")}; }

private:
    QPointer<MessageBoxDialog> box;
    bool ok;
};

// The message box as an alert: its caption, its message as its first child (once: a screen
// reader would read a description too), and OK, which has the focus.
class MessageBoxAccessible : public QAccessibleWidget {
public:
    explicit MessageBoxAccessible(MessageBoxDialog* box) : QAccessibleWidget(box, QAccessible::AlertMessage) {
        for (bool ok : {false, true}) {
            parts.push_back(new BoxPart(box, this, ok));
            QAccessible::registerAccessibleInterface(parts.back());
        }
    }
    ~MessageBoxAccessible() override {
        for (QAccessibleInterface* part : parts)
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(part));
    }
    int childCount() const override { return int(parts.size()); }
    QAccessibleInterface* child(int index) const override {
        return index >= 0 && index < int(parts.size()) ? parts[std::size_t(index)] : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (std::size_t i = 0; i < parts.size(); ++i)
            if (parts[i] == child)
                return int(i);
        return -1;
    }
    QAccessibleInterface* focusChild() const override { return parts.back(); }
    QAccessibleInterface* childAt(int x, int y) const override {
        for (QAccessibleInterface* part : parts)
            if (part->rect().contains(x, y))
                return part;
        return nullptr;
    }

private:
    std::vector<QAccessibleInterface*> parts;
};

// The window `widget` shows, where an interface of ours describes it; null where Qt's own does
// (edits, lists and statics) or the widget is not one of the dialog manager's.
Window* ownWindow(QWidget* widget, QAccessible::Role* role = nullptr) {
    // windowOf climbs to the parents, so a widget inside a control, or one not yet attached, finds
    // the window of something above it. Comparing with widgetOf lets through just the widget that
    // stands for the window itself.
    Window* w = windowOf(widget);
    if (!w || widgetOf(w) != widget)
        return nullptr;
    QAccessible::Role r = QAccessible::NoRole;
    // A radio button also passes isButton, so it has to be tested before the general case or it
    // would be announced as a push button.
    if (w->isDialog)
        r = QAccessible::Dialog;
    else if (w->kind == ControlKind::RadioButton)
        r = QAccessible::RadioButton;
    else if (isButton(w))
        r = QAccessible::PushButton;
    else if (w->kind == ControlKind::GroupBox)
        r = QAccessible::Grouping;
    else if (w->kind == ControlKind::Icon)
        r = QAccessible::Graphic;
    // The role is stored even when null is returned, as NoRole then, unless the early return above
    // was taken.
    if (role)
        *role = r;
    return r == QAccessible::NoRole ? nullptr : w;
}

// The factory Qt calls when it needs an interface for an object. Null means that the object is not
// ours, and Qt goes on to its other factories.
QAccessibleInterface* accessibleFor(const QString&, QObject* object) {
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    // The message box is known by its class, so this test stands before the lookup of a dialog
    // manager's window.
    if (auto* box = dynamic_cast<MessageBoxDialog*>(widget))
        return new MessageBoxAccessible(box);
    // Left unset on purpose: it is read only after ownWindow has returned a window, and by then it
    // has been written.
    QAccessible::Role role;
    Window* w = ownWindow(widget, &role);
    if (!w)
        return nullptr;
    if (w->isDialog)
        return new DialogAccessible(widget, w);
    return new ControlAccessible(widget, w, role);
}

void notify(QWidget* widget, QAccessible::Event what) {
    QAccessibleEvent e(widget, what);
    QAccessible::updateAccessibility(&e);
}

} // namespace

// Qt asks the factory installed last first, so this one comes before Qt's own for widgets.
void installAccessibility() { QAccessible::installFactory(accessibleFor); }

void renewAccessible(QWidget* widget) {
    if (!QAccessible::isActive())
        return; // nothing is made until something asks
    if (!ownWindow(widget))
        return;
    // Asking makes an interface if there is none yet, and otherwise returns the one Qt has kept.
    // One of our two classes stays; any other was made before the widget was tied to its window,
    // and is dropped so that the next question goes through accessibleFor again.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    if (iface && !dynamic_cast<ControlAccessible*>(iface) && !dynamic_cast<DialogAccessible*>(iface))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}

// Two passes, in this order: the first gives controls their listing names, and the second ties the
// labels and may replace the name of a list box with its label's text.
void tieLabels(Window* dialog) {
    for (const auto& c : dialog->controls)
        if (std::string name = user::listingName(c.get()); !name.empty() && widgetOf(c.get()))
            widgetOf(c.get())->setAccessibleName(fromAnsi(name));
    for (const auto& c : dialog->controls) {
        Window* named = user::labelledControl(c.get());
        auto* label = qobject_cast<QLabel*>(widgetOf(c.get()));
        // A control that names no other, is not a QLabel, or names one without a widget has
        // nothing to tie.
        if (!named || !label || !widgetOf(named))
            continue;
        label->setBuddy(widgetOf(named));
        // Qt's list interface takes its name from the view alone.
        if (named->kind == ControlKind::ListBox)
            widgetOf(named)->setAccessibleName(fromAnsi(user::labelText(c->text)));
    }
}

void accessibleTextChanged(Window* w) {
    QWidget* widget = widgetOf(w);
    if (!widget || !QAccessible::isActive())
        return;
    if (w->isDialog || isButton(w))
        notify(widget, QAccessible::NameChanged); // a static's label says so itself
    // pictureDescription is built from the dialog's caption, so a new caption changes what the
    // pictures say as well.
    if (w->isDialog)
        for (const auto& c : w->controls)
            if (c->kind == ControlKind::Icon && widgetOf(c.get()))
                notify(widgetOf(c.get()), QAccessible::DescriptionChanged);
}

void accessibleFocusOnOk(MessageBoxDialog* box) {
    if (!QAccessible::isActive())
        return;
    QAccessibleInterface* boxInterface = QAccessible::queryAccessibleInterface(box);
    // The event is sent for the OK part and not for the box, so that the reader announces the
    // button. The query above makes the box's interface, with its parts, if it does not exist yet.
    if (QAccessibleInterface* ok = boxInterface ? boxInterface->focusChild() : nullptr) {
        QAccessibleEvent e(ok, QAccessible::Focus);
        QAccessible::updateAccessibility(&e);
    }
}

void accessibleAnnounce(Window* dialog, const QString& text) {
    QWidget* widget = widgetOf(dialog);
    if (!widget || !QAccessible::isActive())
        return;
    if (auto* shown = dynamic_cast<DialogAccessible*>(QAccessible::queryAccessibleInterface(widget)))
        shown->announce(text);
}

void accessibleFocusOnEntry(QAbstractItemView* list) {
    if (!QAccessible::isActive() || !list->hasFocus() || !list->currentIndex().isValid())
        return;
    QAccessibleEvent e(list, QAccessible::Focus);
    e.setChild(list->currentIndex().row());
    QAccessible::updateAccessibility(&e);
}

void accessibleStateChanged(Window* w) {
    QWidget* widget = widgetOf(w);
    if (!widget || !QAccessible::isActive() || !isButton(w))
        return;
    // In this event a set flag means that the state changed, not that it is now on; the new value
    // is read from state(). Pressed is named for all buttons, checked for radio buttons alone.
    QAccessible::State changed;
    changed.pressed = true;
    changed.checked = w->kind == ControlKind::RadioButton;
    QAccessibleStateChangeEvent e(widget, changed);
    QAccessible::updateAccessibility(&e);
}

} // namespace qtwin
