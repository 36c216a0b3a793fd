#pragma once

// The keys a window answers and who answers each: the shortcuts of its
// actions (a window's own, its controls', its menus'), its QShortcut objects
// and the mnemonics of its controls (buttons, check boxes, labels with a
// buddy, group boxes, tabs, menu-bar titles), as the window system's shortcut
// map holds them: only what is enabled and shown takes a key. A key held by
// two of them is ambiguous, and then the shortcut map runs neither: it only
// moves the focus to one of them.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QShortcut>
#include <QStringList>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

namespace kwa::test {

inline QString WhoIs(const QObject *object)
{
    const QString name = object->objectName();
    return QString::fromLatin1(object->metaObject()->className())
        + (name.isEmpty() ? QString() : QLatin1Char(' ') + name);
}

// True when the action's shortcut is live in the window: the action is
// enabled and stands on a shown control of the window, or on a menu of the
// window whose own entry does.
inline bool ActionLiveIn(const QAction *action, const QWidget &window, int depth = 0)
{
    if (!action->isEnabled() || depth > 8)
        return false;
    for (QObject *object : action->associatedObjects()) {
        auto *widget = qobject_cast<QWidget *>(object);
        if (!widget || widget->window() != &window)
            continue;
        if (auto *menu = qobject_cast<QMenu *>(widget)) {
            // A menu's entries answer while the menu's own entry does (a
            // menu-bar menu); a menu of no bar holds keys of its own only
            // when its actions are added to the window too.
            if (ActionLiveIn(menu->menuAction(), window, depth + 1))
                return true;
            continue;
        }
        if (widget->isVisible())
            return true;
    }
    return false;
}

// Every key the window answers, with who answers it ("action OK",
// "mnemonic QPushButton btnOK").
inline QMap<QString, QStringList> WindowKeys(QWidget &window)
{
    QMap<QString, QStringList> keys;
    auto add = [&](const QKeySequence &key, const QString &who) {
        if (!key.isEmpty())
            keys[key.toString(QKeySequence::PortableText)].append(who);
    };
    QList<QWidget *> widgets = window.findChildren<QWidget *>();
    widgets.prepend(&window);
    QList<const QAction *> actions;
    for (QWidget *widget : std::as_const(widgets)) {
        if (widget->window() != &window)
            continue;
        for (const QAction *action : widget->actions())
            if (!actions.contains(action))
                actions.append(action);
        if (!widget->isVisible() || !widget->isEnabled())
            continue;
        if (auto *button = qobject_cast<QAbstractButton *>(widget))
            add(button->shortcut(), QStringLiteral("button ") + WhoIs(button));
        else if (auto *label = qobject_cast<QLabel *>(widget); label && label->buddy())
            add(QKeySequence::mnemonic(label->text()), QStringLiteral("label ") + WhoIs(label));
        else if (auto *group = qobject_cast<QGroupBox *>(widget))
            add(QKeySequence::mnemonic(group->title()), QStringLiteral("group ") + WhoIs(group));
        else if (auto *tabs = qobject_cast<QTabBar *>(widget)) {
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->isTabEnabled(i) && tabs->isTabVisible(i))
                    add(QKeySequence::mnemonic(tabs->tabText(i)), QStringLiteral("tab ") + tabs->tabText(i));
        } else if (auto *bar = qobject_cast<QMenuBar *>(widget)) {
            for (const QAction *action : bar->actions())
                if (action->isVisible() && action->isEnabled())
                    add(QKeySequence::mnemonic(action->text()), QStringLiteral("menu ") + action->text());
        }
    }
    for (const QAction *action : window.findChildren<QAction *>())
        if (!actions.contains(action))
            actions.append(action);
    for (const QAction *action : std::as_const(actions)) {
        if (action->shortcutContext() == Qt::WidgetShortcut || !ActionLiveIn(action, window))
            continue;
        for (const QKeySequence &key : action->shortcuts())
            add(key, QStringLiteral("action ") + action->text());
    }
    for (const QShortcut *shortcut : window.findChildren<QShortcut *>()) {
        auto *owner = qobject_cast<QWidget *>(shortcut->parent());
        if (!shortcut->isEnabled() || !owner || owner->window() != &window || !owner->isVisible()
            || shortcut->context() == Qt::WidgetShortcut)
            continue;
        for (const QKeySequence &key : shortcut->keys())
            add(key, QStringLiteral("shortcut ") + WhoIs(shortcut));
    }
    return keys;
}

// The keys held by more than one, one line each: "Alt+O: action OK | button
// QPushButton btnOK"; empty when every key does one thing.
inline QStringList KeyClashes(QWidget &window)
{
    QStringList clashes;
    const QMap<QString, QStringList> keys = WindowKeys(window);
    for (auto it = keys.cbegin(); it != keys.cend(); ++it)
        if (it.value().size() > 1)
            clashes << window.windowTitle() + QStringLiteral(": ") + it.key() + QStringLiteral(": ")
                    + it.value().join(QStringLiteral(" | "));
    return clashes;
}

// The controls of the window that the user can reach by no Alt key: shown
// and enabled buttons (push buttons, check boxes, radio buttons) and
// labelled fields (labels with a buddy that takes the focus) without one,
// one line each.
inline QStringList WithoutAltKey(QWidget &window)
{
    QStringList missing;
    for (QWidget *widget : window.findChildren<QWidget *>()) {
        if (widget->window() != &window || !widget->isVisible() || !widget->isEnabled())
            continue;
        QString text;
        if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            if (button->text().isEmpty() || !button->shortcut().isEmpty())
                continue;
            text = button->text();
        } else if (auto *label = qobject_cast<QLabel *>(widget);
                   label && label->buddy() && label->buddy()->focusPolicy() != Qt::NoFocus) {
            text = label->text();
        } else {
            continue;
        }
        if (QKeySequence::mnemonic(text).isEmpty())
            missing << window.windowTitle() + QStringLiteral(": ") + WhoIs(widget) + QStringLiteral(" \"")
                    + text + QLatin1Char('"');
    }
    return missing;
}

// WithoutAltKey, but only the controls a letter or digit of whose caption
// no other key of the window holds (its live keys, and the Alt keys of its
// controls shown or not, as on another page): those that could have one.
// With `hiddenHold` false, a control the window hides itself (not one on a
// page not shown) holds none: for a window that hides controls for good
// (a record window the buttons of the window it is made from), whose keys
// do nothing.
inline QStringList WithoutAltKeyWhereFree(QWidget &window, bool hiddenHold = true)
{
    QMap<QString, QStringList> keys = WindowKeys(window);
    for (QWidget *widget : window.findChildren<QWidget *>()) {
        if (widget->window() != &window
            || (!hiddenHold && widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide)))
            continue;
        QString text;
        if (auto *button = qobject_cast<QAbstractButton *>(widget))
            text = button->text();
        else if (auto *label = qobject_cast<QLabel *>(widget); label && label->buddy())
            text = label->text();
        else if (auto *group = qobject_cast<QGroupBox *>(widget))
            text = group->title();
        if (const QKeySequence key = QKeySequence::mnemonic(text); !key.isEmpty())
            keys[key.toString(QKeySequence::PortableText)].append(WhoIs(widget));
    }
    QStringList missing;
    for (QWidget *widget : window.findChildren<QWidget *>()) {
        if (widget->window() != &window || !widget->isVisible() || !widget->isEnabled())
            continue;
        QString text;
        if (auto *button = qobject_cast<QAbstractButton *>(widget); button && button->shortcut().isEmpty())
            text = button->text();
        else if (auto *label = qobject_cast<QLabel *>(widget);
                 label && label->buddy() && label->buddy()->focusPolicy() != Qt::NoFocus)
            text = label->text();
        if (text.isEmpty() || !QKeySequence::mnemonic(text).isEmpty() || text.contains(QLatin1Char('&')))
            continue;
        for (const QChar c : text) {
            if (!c.isLetterOrNumber() || c.unicode() >= 128)
                continue;
            const QString key = QKeySequence(QKeyCombination(Qt::AltModifier, Qt::Key(c.toUpper().unicode())))
                                    .toString(QKeySequence::PortableText);
            if (!keys.contains(key)) {
                missing << window.windowTitle() + QStringLiteral(": ") + WhoIs(widget) + QStringLiteral(" \"")
                        + text + QStringLiteral("\" (Alt+") + c.toUpper() + QLatin1Char(')');
                break;
            }
        }
    }
    return missing;
}

// A field the user types in or picks from: an edit (one line or more), a
// spin box or date/time picker, a combo box, a list or a grid.
inline bool IsField(const QWidget *widget)
{
    return qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget)
        || qobject_cast<const QComboBox *>(widget) || qobject_cast<const QAbstractItemView *>(widget)
        || qobject_cast<const QTextEdit *>(widget) || qobject_cast<const QPlainTextEdit *>(widget);
}

// The layout that holds the widget as one of its own items, and the item's
// index there; null when no layout of its parent holds it.
inline QLayout *HoldingLayout(QLayout *layout, const QWidget *widget, int &index)
{
    if (!layout)
        return nullptr;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (item->widget() == widget) {
            index = i;
            return layout;
        }
        if (QLayout *found = HoldingLayout(item->layout(), widget, index))
            return found;
    }
    return nullptr;
}

// The field a layout item stands for: a field itself, or the first field
// of a row or block of its own (a field with its "Browse" button), or of a
// container widget that holds one; null when it holds none first.
inline QWidget *FieldOf(QLayoutItem *item, int depth = 0)
{
    if (!item || depth > 4)
        return nullptr;
    if (QWidget *widget = item->widget()) {
        if (IsField(widget))
            return widget;
        if (qobject_cast<QLabel *>(widget) || qobject_cast<QAbstractButton *>(widget) || widget->isWindow())
            return nullptr;
        return widget->layout() ? FieldOf(widget->layout(), depth + 1) : nullptr;
    }
    if (QLayout *layout = item->layout()) {
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem *inner = layout->itemAt(i);
            if (inner->spacerItem())
                continue;
            return FieldOf(inner, depth + 1);
        }
    }
    return nullptr;
}

// The field a label captions, as the user reads the window: the label
// stands right before the field in its layout, at its left in a row or
// above it in a column (in a grid: the cell at its right, or else the cell
// below it). Spacing between them does not count. Null for a label that
// captions nothing there (a value shown, a text beside a button or after
// its field), for a message (a sentence: its text ends in '.', '!' or '?')
// and for a label without a letter (a picture, a row's number).
inline QWidget *CaptionedField(const QLabel &label)
{
    const QString text = label.text().trimmed();
    if (label.textFormat() == Qt::RichText || !label.pixmap().isNull()
        || std::none_of(text.cbegin(), text.cend(), [](QChar c) { return c.isLetter(); })
        || text.endsWith(u'.') || text.endsWith(u'!') || text.endsWith(u'?'))
        return nullptr;
    QWidget *parent = label.parentWidget();
    int index = -1;
    QLayout *layout = parent ? HoldingLayout(parent->layout(), &label, index) : nullptr;
    if (!layout)
        return nullptr;
    if (auto *grid = qobject_cast<QGridLayout *>(layout)) {
        int row = 0, column = 0, rows = 1, columns = 1;
        grid->getItemPosition(index, &row, &column, &rows, &columns);
        if (QWidget *field = FieldOf(grid->itemAtPosition(row, column + columns)))
            return field;
        return FieldOf(grid->itemAtPosition(row + rows, column));
    }
    if (auto *form = qobject_cast<QFormLayout *>(layout)) {
        // Beside its field, or on a row of its own above it.
        int row = 0;
        QFormLayout::ItemRole role = QFormLayout::LabelRole;
        form->getItemPosition(index, &row, &role);
        if (role == QFormLayout::LabelRole)
            return FieldOf(form->itemAt(row, QFormLayout::FieldRole));
        if (role == QFormLayout::SpanningRole && row + 1 < form->rowCount()
            && !form->itemAt(row + 1, QFormLayout::LabelRole)) {
            if (QLayoutItem *below = form->itemAt(row + 1, QFormLayout::SpanningRole))
                return FieldOf(below);
            return FieldOf(form->itemAt(row + 1, QFormLayout::FieldRole));
        }
        return nullptr;
    }
    if (qobject_cast<QBoxLayout *>(layout)) {
        for (int i = index + 1; i < layout->count(); ++i) {
            QLayoutItem *item = layout->itemAt(i);
            if (item->spacerItem())
                continue;
            return FieldOf(item);
        }
    }
    return nullptr;
}

// True when the buddy is the field or stands for it: a part of it that
// takes the focus, or a container of it that hands its focus on (a buddy
// that takes no focus is no buddy: its label's Alt key does nothing).
inline bool BuddyOf(const QWidget *buddy, const QWidget *field)
{
    return buddy && field && buddy->focusPolicy() != Qt::NoFocus
        && (buddy == field || field->isAncestorOf(buddy) || buddy->isAncestorOf(field));
}

// The shown labels of the window that caption a field (CaptionedField)
// without being its buddy: the user cannot reach that field by the label's
// Alt key. One line each.
inline QStringList CaptionsWithoutBuddy(QWidget &window)
{
    QStringList faults;
    for (QLabel *label : window.findChildren<QLabel *>()) {
        if (label->window() != &window || !label->isVisible())
            continue;
        QWidget *field = CaptionedField(*label);
        if (field && !BuddyOf(label->buddy(), field))
            faults << window.windowTitle() + QStringLiteral(": ") + WhoIs(label) + QStringLiteral(" \"")
                    + label->text() + QStringLiteral("\" captions ") + WhoIs(field)
                    + (label->buddy() ? QStringLiteral(" but its buddy is ") + WhoIs(label->buddy())
                                      : QStringLiteral(" and is no one's buddy"));
    }
    return faults;
}

// The key pressed with Alt on the window as the user presses it, once the
// window was the active one when the key was handed out. On a real X server
// the program learns of its activation from the server's events, which may
// still be on their way when a test hands a key straight to the window
// (activation may even go and come back as the server's events arrive); a
// key the window got while not active reaches no shortcut, as no key of the
// user's can (the server sends the keyboard to the focused window only), so
// such a key is pressed again. False when the window never was active.
inline bool PressWhileActive(QWidget &window, int key, const std::function<bool()> &activate)
{
    class Handout : public QObject
    {
    public:
        Handout(QWidget &window, int key) : m_window(window), m_key(key) {}
        // Whether the window was active when the key came to its first
        // receiver (shortcuts are matched from there on).
        std::optional<bool> active;

    protected:
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (!active && event->type() == QEvent::ShortcutOverride
                && static_cast<QKeyEvent *>(event)->key() == m_key)
                active = QApplication::activeWindow() == &m_window;
            return false;
        }

    private:
        QWidget &m_window;
        int m_key;
    };
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (!activate())
            return false;
        Handout handout(window, key);
        qApp->installEventFilter(&handout);
        QTest::keyClick(window.windowHandle(), Qt::Key(key), Qt::AltModifier);
        qApp->removeEventFilter(&handout);
        if (handout.active.value_or(true))
            return true;
    }
    return false;
}

// The Alt key of every shown caption with a buddy, pressed as the user
// presses it (a key event with the Alt modifier to the window, which must be
// the active one): the focus must land on the buddy. One line for each key
// that leaves it elsewhere. The focus is put back where it was after each.
inline QStringList CaptionKeysMissTheirField(QWidget &window)
{
    QStringList faults;
    const QList<QLabel *> labels = window.findChildren<QLabel *>();
    if (std::none_of(labels.cbegin(), labels.cend(), [&window](const QLabel *label) {
            return label->window() == &window && label->isVisible() && label->buddy()
                && !QKeySequence::mnemonic(label->text()).isEmpty();
        }))
        return faults;
    // The window itself, not a window it shares its activation with.
    const auto active = [&window] { return QApplication::activeWindow() == &window; };
    const auto activate = [&window, &active] {
        if (!active())
            window.activateWindow();
        return QTest::qWaitFor(active, 2000);
    };
    if (!activate())
        return {window.windowTitle() + QStringLiteral(": not active, its Alt keys are not tried")};
    QPointer<QWidget> before = QApplication::focusWidget();
    for (QLabel *label : labels) {
        QPointer<QWidget> buddy = label->buddy();
        if (label->window() != &window || !label->isVisible() || !label->isEnabled() || !buddy
            || !buddy->isVisible() || !buddy->isEnabled())
            continue;
        const QKeySequence key = QKeySequence::mnemonic(label->text());
        if (key.isEmpty())
            continue;
        // From another field where there is one, so that the key must move
        // the focus (a button is left alone: its focus makes it the
        // dialog's default for a while).
        for (QWidget *w = buddy->nextInFocusChain(); w && w != buddy; w = w->nextInFocusChain()) {
            if (w->window() == &window && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)
                && !buddy->isAncestorOf(w) && !w->isAncestorOf(buddy) && !qobject_cast<QAbstractButton *>(w)) {
                w->setFocus(Qt::TabFocusReason);
                break;
            }
        }
        if (!buddy)
            continue;
        if (!PressWhileActive(window, key[0].key(), activate))
            return faults << window.windowTitle() + QStringLiteral(": not active, its Alt keys are not tried");
        QWidget *focus = QApplication::focusWidget();
        if (!buddy || buddy->focusPolicy() == Qt::NoFocus || !focus || !(focus == buddy || buddy->isAncestorOf(focus)))
            faults << window.windowTitle() + QStringLiteral(": Alt+") + QChar(key[0].key())
                    + QStringLiteral(" (") + WhoIs(label) + QStringLiteral(" \"") + label->text()
                    + QStringLiteral("\") puts the focus on ") + (focus ? WhoIs(focus) : QStringLiteral("nothing"));
        if (before && before->isVisible())
            before->setFocus(Qt::OtherFocusReason);
    }
    return faults;
}

// The grids of the window that keep Tab: for each shown grid with cells, Tab
// sent to it with its current cell in the last shown column must move the
// focus out of it, and Shift+Tab at the first shown column likewise. One
// line per grid that keeps it; the focus and current cells are left moved.
inline QStringList TabTraps(QWidget &window)
{
    QStringList traps;
    for (QTableView *grid : window.findChildren<QTableView *>()) {
        QAbstractItemModel *model = grid->model();
        if (grid->window() != &window || !grid->isVisible() || !grid->isEnabled() || !model
            || model->rowCount() == 0 || !(grid->focusPolicy() & Qt::TabFocus))
            continue;
        const QHeaderView *header = grid->horizontalHeader();
        for (const bool back : {false, true}) {
            int column = -1;
            for (int i = 0; i < header->count() && column < 0; ++i) {
                const int logical = header->logicalIndex(back ? i : header->count() - 1 - i);
                if (!header->isSectionHidden(logical))
                    column = logical;
            }
            if (column < 0)
                continue;
            grid->setFocus(Qt::OtherFocusReason);
            grid->setCurrentIndex(model->index(0, column));
            QTest::keyClick(grid, back ? Qt::Key_Backtab : Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
            QWidget *focus = QApplication::focusWidget();
            if (focus == grid || (focus && grid->isAncestorOf(focus)))
                traps << window.windowTitle() + QStringLiteral(": ") + WhoIs(grid)
                        + (back ? QStringLiteral(" keeps Shift+Tab at its first column")
                                : QStringLiteral(" keeps Tab at its last column"));
        }
    }
    return traps;
}

} // namespace kwa::test
