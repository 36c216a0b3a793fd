#include "platform/ui/alt_keys.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QGroupBox>
#include <QHash>
#include <QKeySequence>
#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QMenuBar>
#include <QPointer>
#include <QSet>
#include <QShortcut>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>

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

// The places of a caption's letters and digits that may carry its Alt key,
// in the order they are preferred: the first letters of its words, then the
// others. None for a caption with a literal '&' ("&&"), which is left alone.
QList<qsizetype> keyPlaces(const QString &text)
{
    QList<qsizetype> order;
    if (text.contains(QLatin1Char('&')))
        return order;
    const auto usable = [&text](qsizetype i) { return text[i].isLetterOrNumber() && text[i].unicode() < 128; };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (usable(i) && (i == 0 || !text[i - 1].isLetterOrNumber()))
            order.append(i);
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (usable(i) && !order.contains(i))
            order.append(i);
    }
    return order;
}

// A control that needs an Alt key: its caption and how to set it.
struct Keyless
{
    QString text;
    std::function<void(const QString &)> setText;
    QList<qsizetype> places;
    QChar letter; // the key given, null while none
};

// Gives `control` a letter of its caption that is free, or that another
// control may leave for one of its own other letters (an augmenting path of
// the matching of controls to letters): so every control gets a key when
// the captions' letters allow it, earlier controls and word starts first.
bool match(qsizetype control, QList<Keyless> &controls, QHash<QChar, qsizetype> &owner, QSet<QChar> &visited,
    const QSet<QChar> &taken)
{
    Keyless &wanting = controls[control];
    const auto give = [&](QChar letter) {
        owner.insert(letter, control);
        wanting.letter = letter;
        return true;
    };
    // A free letter first; only then one that its holder can leave.
    for (const qsizetype place : std::as_const(wanting.places)) {
        const QChar letter = wanting.text[place].toUpper();
        if (!taken.contains(letter) && !owner.contains(letter))
            return give(letter);
    }
    for (const qsizetype place : std::as_const(wanting.places)) {
        const QChar letter = wanting.text[place].toUpper();
        if (taken.contains(letter) || visited.contains(letter))
            continue;
        visited.insert(letter);
        if (match(owner.value(letter), controls, owner, visited, taken))
            return give(letter);
    }
    return false;
}

constexpr char FocusDrawnProperty[] = "kwaFocusDrawn";

// Draws the focus of the window it watches each time the window shows.
class FocusDrawn : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched == parent())
            static_cast<QWidget *>(watched)->setAttribute(Qt::WA_KeyboardFocusChange);
        return false;
    }
};

// Gives each window of the program its Alt keys and draws its focus when it
// shows (keepAltKeys).
class AltKeysKeeper : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto *window = static_cast<QWidget *>(watched);
        const Qt::WindowType type = window->windowType();
        if (!window->isWindow() || (type != Qt::Window && type != Qt::Dialog && type != Qt::Tool))
            return false;
        giveAltKeys(window);
        window->setAttribute(Qt::WA_KeyboardFocusChange);
        return false;
    }
};

bool ownControl(const QWidget *widget, const QWidget *window)
{
    return widget->window() == window;
}

constexpr char AltKeyPageProperty[] = "kwaAltKeyPage";

// The page of the window that holds the widget (the nearest one), or null
// for a widget outside every page.
QWidget *pageOf(QWidget *widget, const QWidget *window)
{
    for (QWidget *w = widget; w && w != window; w = w->parentWidget()) {
        if (w->property(AltKeyPageProperty).toBool())
            return w;
    }
    return nullptr;
}

void takeKey(QSet<QChar> &taken, const QKeySequence &key)
{
    if (const QChar letter = altLetter(key); !letter.isNull())
        taken.insert(letter);
}

// The Alt keys the widgets hold already: their Alt keys (group boxes'
// too), their actions' and shortcuts' keys, their menu bars' titles.
QSet<QChar> keysHeld(const QList<QWidget *> &widgets)
{
    QSet<QChar> taken;
    const auto take = [&taken](const QKeySequence &key) { takeKey(taken, key); };
    for (QWidget *widget : widgets) {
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
    return taken;
}

// Gives the controls among the widgets that have no Alt key one, none of
// the letters taken: the push buttons first (OK, Cancel, Help keep their
// first letters), then the other buttons, then the labelled fields, each in
// the order they were made. With `earlier`, a control prefers the letter a
// control of the same caption got before, and records its own.
void giveKeysAmong(const QList<QWidget *> &widgets, const QWidget *window, const QSet<QChar> &taken,
    QHash<QString, QChar> *earlier)
{
    QList<Keyless> controls;
    for (int pass = 0; pass < 3; ++pass) {
        for (QWidget *widget : widgets) {
            // A control the window hides itself (not one on a page not
            // shown, nor one made on a shown window, not shown yet) takes no
            // key: the key would do nothing.
            if (widget == window || (widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide)))
                continue;
            if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
                if ((pass == 0) != bool(qobject_cast<QPushButton *>(button)) || pass == 2)
                    continue;
                // A button that carries a key of its own (a shortcut, not
                // its caption's letter) is left as it is.
                if (button->text().isEmpty() || hasMnemonic(button->text()) || !button->shortcut().isEmpty())
                    continue;
                controls.append({button->text(), [button](const QString &text) { button->setText(text); },
                    keyPlaces(button->text()), QChar()});
            } else if (auto *label = qobject_cast<QLabel *>(widget); label && label->buddy() && pass == 2) {
                // A caption of a value shown (its buddy takes no focus) has
                // no field to go to: a key would do nothing.
                if (label->textFormat() == Qt::RichText || hasMnemonic(label->text())
                    || label->buddy()->focusPolicy() == Qt::NoFocus)
                    continue;
                controls.append({label->text(), [label](const QString &text) { label->setText(text); },
                    keyPlaces(label->text()), QChar()});
            }
        }
    }
    if (earlier) {
        for (Keyless &control : controls) {
            const QChar before = earlier->value(control.text);
            for (qsizetype i = 0; !before.isNull() && i < control.places.size(); ++i) {
                if (control.text[control.places[i]].toUpper() == before) {
                    control.places.move(i, 0);
                    break;
                }
            }
        }
    }
    QHash<QChar, qsizetype> owner;
    for (qsizetype control = 0; control < controls.size(); ++control) {
        QSet<QChar> visited;
        match(control, controls, owner, visited, taken);
    }
    for (const Keyless &control : std::as_const(controls)) {
        if (control.letter.isNull())
            continue;
        if (earlier && !earlier->contains(control.text))
            earlier->insert(control.text, control.letter);
        for (const qsizetype place : control.places) {
            if (control.text[place].toUpper() == control.letter) {
                QString keyed = control.text;
                keyed.insert(place, QLatin1Char('&'));
                control.setText(keyed);
                break;
            }
        }
    }
}

} // namespace

void giveAltKeys(QWidget *window)
{
    if (!window)
        return;
    QList<QWidget *> widgets = window->findChildren<QWidget *>();
    widgets.prepend(window);
    // The window's own controls, those outside every page apart from each
    // page's, pages in the order they were made.
    QList<QWidget *> outside;
    QList<QWidget *> pages;
    QHash<QWidget *, QList<QWidget *>> onPage;
    for (QWidget *widget : std::as_const(widgets)) {
        if (!ownControl(widget, window))
            continue;
        QWidget *page = pageOf(widget, window);
        if (!page) {
            outside.append(widget);
            continue;
        }
        if (!onPage.contains(page))
            pages.append(page);
        onPage[page].append(widget);
    }
    QSet<QChar> shortcuts;
    for (const QShortcut *shortcut : window->findChildren<QShortcut *>()) {
        for (const QKeySequence &key : shortcut->keys())
            takeKey(shortcuts, key);
    }
    // The controls outside the pages are seen with every page: their keys
    // are held on each, and they take none that a page holds already.
    QSet<QChar> taken = shortcuts + keysHeld(outside);
    for (QWidget *page : std::as_const(pages))
        taken += keysHeld(onPage.value(page));
    giveKeysAmong(outside, window, taken, nullptr);
    const QSet<QChar> seenOnEveryPage = shortcuts + keysHeld(outside);
    QHash<QString, QChar> earlier;
    for (QWidget *page : std::as_const(pages)) {
        const QList<QWidget *> controls = onPage.value(page);
        giveKeysAmong(controls, window, seenOnEveryPage + keysHeld(controls), &earlier);
    }
}

void markAltKeyPage(QWidget *page)
{
    if (page)
        page->setProperty(AltKeyPageProperty, true);
}

void drawFocusFromTheStart(QWidget *window)
{
    if (!window || window->property(FocusDrawnProperty).toBool())
        return;
    window->setProperty(FocusDrawnProperty, true);
    window->installEventFilter(new FocusDrawn(window));
    window->setAttribute(Qt::WA_KeyboardFocusChange);
}

void keepAltKeys()
{
    static QPointer<AltKeysKeeper> keeper;
    if (keeper || !qApp)
        return;
    keeper = new AltKeysKeeper(qApp);
    qApp->installEventFilter(keeper);
}

void settleDialogKeys(QDialog *dialog)
{
    giveAltKeys(dialog);
    drawFocusFromTheStart(dialog);
}

} // namespace kwa::ui
