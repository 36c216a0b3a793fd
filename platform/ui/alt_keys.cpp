#include "platform/ui/alt_keys.h"

#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QMenuBar>
#include <QSet>
#include <QShortcut>
#include <QString>
#include <QWidget>

namespace kwa::ui {

namespace {

// The letter of an Alt key (upper case), or a null character.
QChar altLetter(const QKeySequence &key)
{
    if (key.count() != 1)
        return {};
    const QKeyCombination combination = key[0];
    if (combination.keyboardModifiers() != Qt::AltModifier)
        return {};
    const int code = int(combination.key());
    if ((code >= Qt::Key_A && code <= Qt::Key_Z) || (code >= Qt::Key_0 && code <= Qt::Key_9))
        return QChar(code);
    return {};
}

bool hasMnemonic(const QString &text)
{
    return !QKeySequence::mnemonic(text).isEmpty();
}

// The caption with '&' before its first free letter (word starts first);
// the caption as it is when none is free.
QString withAltKey(const QString &text, QSet<QChar> &taken)
{
    if (text.contains(QLatin1Char('&')))
        return text; // a literal '&' ("&&"): left alone
    QList<qsizetype> order;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isLetterOrNumber() && text[i].unicode() < 128 && (i == 0 || !text[i - 1].isLetterOrNumber()))
            order.append(i);
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isLetterOrNumber() && text[i].unicode() < 128 && !order.contains(i))
            order.append(i);
    }
    for (const qsizetype i : std::as_const(order)) {
        const QChar letter = text[i].toUpper();
        if (taken.contains(letter))
            continue;
        taken.insert(letter);
        QString keyed = text;
        keyed.insert(i, QLatin1Char('&'));
        return keyed;
    }
    return text;
}

bool ownControl(const QWidget *widget, const QWidget *window)
{
    return widget->window() == window;
}

} // namespace

void giveAltKeys(QWidget *window)
{
    if (!window)
        return;
    QSet<QChar> taken;
    const auto take = [&taken](const QKeySequence &key) {
        if (const QChar letter = altLetter(key); !letter.isNull())
            taken.insert(letter);
    };
    QList<QWidget *> widgets = window->findChildren<QWidget *>();
    widgets.prepend(window);
    // What the window holds already: its controls' Alt keys, its actions'
    // and shortcuts' keys, its menu bar's titles.
    for (QWidget *widget : std::as_const(widgets)) {
        if (!ownControl(widget, window))
            continue;
        for (const QAction *action : widget->actions()) {
            for (const QKeySequence &key : action->shortcuts())
                take(key);
        }
        if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            take(QKeySequence::mnemonic(button->text()));
            take(button->shortcut());
        } else if (auto *label = qobject_cast<QLabel *>(widget); label && label->buddy()) {
            take(QKeySequence::mnemonic(label->text()));
        } else if (auto *group = qobject_cast<QGroupBox *>(widget)) {
            take(QKeySequence::mnemonic(group->title()));
        } else if (auto *bar = qobject_cast<QMenuBar *>(widget)) {
            for (const QAction *action : bar->actions())
                take(QKeySequence::mnemonic(action->text()));
        }
    }
    for (const QShortcut *shortcut : window->findChildren<QShortcut *>()) {
        for (const QKeySequence &key : shortcut->keys())
            take(key);
    }
    // Then the controls without one: the push buttons first (OK, Cancel,
    // Help keep their first letters), then the other buttons, then the
    // labelled fields, each in the order they were made.
    for (int pass = 0; pass < 3; ++pass) {
        for (QWidget *widget : std::as_const(widgets)) {
            if (!ownControl(widget, window) || widget == window)
                continue;
            if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
                if ((pass == 0) != bool(qobject_cast<QPushButton *>(button)) || pass == 2)
                    continue;
                // A button that carries a key of its own (a shortcut, not
                // its caption's letter) is left as it is.
                if (button->text().isEmpty() || hasMnemonic(button->text()) || !button->shortcut().isEmpty())
                    continue;
                button->setText(withAltKey(button->text(), taken));
            } else if (auto *label = qobject_cast<QLabel *>(widget); label && label->buddy() && pass == 2) {
                if (label->textFormat() == Qt::RichText || hasMnemonic(label->text()))
                    continue;
                label->setText(withAltKey(label->text(), taken));
            }
        }
    }
}

void settleDialogKeys(QDialog *dialog)
{
    giveAltKeys(dialog);
    dialog->setAttribute(Qt::WA_KeyboardFocusChange);
}

} // namespace kwa::ui
