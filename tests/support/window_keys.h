#pragma once

// The keys a window answers and who answers each: the shortcuts of its
// actions (a window's own, its controls', its menus'), its QShortcut objects
// and the mnemonics of its controls (buttons, check boxes, labels with a
// buddy, group boxes, tabs, menu-bar titles), as the window system's shortcut
// map holds them: only what is enabled and shown takes a key. A key held by
// two of them is ambiguous, and then the shortcut map runs neither: it only
// moves the focus to one of them.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QStringList>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QWidget>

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
// labelled fields (labels with a buddy) without one, one line each.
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
        } else if (auto *label = qobject_cast<QLabel *>(widget); label && label->buddy()) {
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
inline QStringList WithoutAltKeyWhereFree(QWidget &window)
{
    QMap<QString, QStringList> keys = WindowKeys(window);
    for (QWidget *widget : window.findChildren<QWidget *>()) {
        if (widget->window() != &window)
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
        else if (auto *label = qobject_cast<QLabel *>(widget); label && label->buddy())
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
