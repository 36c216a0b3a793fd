// Modal questions on the offscreen platform: the window that the program
// waits on stays on top of the program's windows, active and with the
// focus, whatever other windows of the program show or raise themselves
// meanwhile.
#include "platform/ui/window_front.h"

#include "platform/ui/message_boxes.h"
#include "platform/ui/message_dialogs.h"
#include "tests/support/keyboard_typing.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <functional>

#include <gtest/gtest.h>

namespace {

// The program's window on top: the one shown or raised last, as a window
// system stacks them (the offscreen platform keeps no stacking of its own).
class TopWindow : public QObject
{
public:
    TopWindow() { qApp->installEventFilter(this); }
    ~TopWindow() override { qApp->removeEventFilter(this); }
    QWidget *top = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if ((event->type() == QEvent::Show || event->type() == QEvent::ZOrderChange) && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->isWindow())
            top = static_cast<QWidget *>(watched);
        return false;
    }
};

// True once the window is on top and active.
bool InFront(const TopWindow &stack, QWidget &window)
{
    return QTest::qWaitFor(
        [&] { return stack.top == &window && QApplication::activeWindow() == &window; }, 1000);
}

} // namespace

TEST(QuestionsInFront, AModalQuestionStaysInFrontOfWindowsThatShowOrRaiseThemselves)
{
    kwa::ui::keepQuestionsInFront();
    TopWindow stack;
    QWidget main;
    main.setWindowTitle(QStringLiteral("main"));
    main.show();
    main.activateWindow();
    ASSERT_TRUE(InFront(stack, main));

    QWidget session; // a session's window, which shows and focuses itself
    session.setWindowTitle(QStringLiteral("session"));
    QDialog question;
    question.setWindowTitle(QStringLiteral("question"));
    auto *answer = new QLineEdit(&question);
    (new QVBoxLayout(&question))->addWidget(answer);

    struct
    {
        bool shown = false, afterShow = false, afterRaise = false, hasFocus = false, ownOnTop = false,
             afterNested = false;
    } seen;
    QTimer::singleShot(0, &question, [&] {
        seen.shown = InFront(stack, question);
        session.show();
        seen.afterShow = InFront(stack, question);
        session.raise();
        session.activateWindow();
        seen.afterRaise = InFront(stack, question);
        seen.hasFocus = QApplication::focusWidget() == answer;
        // A window that the question opens itself may go on top of it.
        QTest::qWait(50);
        auto *own = new QWidget(&question, Qt::Window);
        own->setWindowTitle(QStringLiteral("own"));
        own->show();
        own->activateWindow();
        seen.ownOnTop = InFront(stack, *own);
        delete own;
        // A question asked on top of it, once answered, gives it the front
        // back.
        QDialog nested;
        nested.setWindowTitle(QStringLiteral("nested"));
        QTimer::singleShot(0, &nested, [&] {
            (void)InFront(stack, nested);
            nested.accept();
        });
        nested.exec();
        seen.afterNested = InFront(stack, question);
        question.accept();
    });
    question.exec();
    EXPECT_TRUE(seen.shown);
    EXPECT_TRUE(seen.afterShow) << "a window that shows went on top of it";
    EXPECT_TRUE(seen.afterRaise) << "a window that raises itself went on top of it";
    EXPECT_TRUE(seen.hasFocus);
    EXPECT_TRUE(seen.ownOnTop);
    EXPECT_TRUE(seen.afterNested) << "the question lost the front to the one answered on top of it";

    // Once answered, the other windows are free to come to the front.
    session.raise();
    session.activateWindow();
    EXPECT_TRUE(InFront(stack, session));
}

// A window narrower than its title needs is widened when it shows and when
// its title grows; a wide one keeps its width.
TEST(TitlesWhole, AWindowIsAtLeastAsWideAsItsTitleNeeds)
{
    kwa::ui::keepTitlesWhole();
    QDialog narrow;
    narrow.setWindowTitle(QStringLiteral("Device Selection"));
    narrow.resize(140, 100);
    narrow.show();
    ASSERT_GT(kwa::ui::titleWidth(&narrow), 140);
    EXPECT_GE(narrow.width(), kwa::ui::titleWidth(&narrow));
    narrow.setWindowTitle(QStringLiteral("Communications Menu of the shop's second till"));
    EXPECT_GE(narrow.width(), kwa::ui::titleWidth(&narrow));

    // Fixed to a size: widened all the same.
    QDialog fixed;
    fixed.setWindowTitle(QStringLiteral("Communications Menu"));
    fixed.setFixedSize(140, 80);
    fixed.show();
    EXPECT_GE(fixed.width(), kwa::ui::titleWidth(&fixed));

    QDialog wide;
    wide.setWindowTitle(QStringLiteral("All"));
    wide.resize(900, 100);
    wide.show();
    EXPECT_EQ(wide.width(), 900);
}

namespace {

// Makes the window the one with the focus, asked again until the window
// system has done it (an activation asked for earlier may come after the
// first ask).
bool Activate(QWidget &window)
{
    return QTest::qWaitFor(
        [&window] {
            const bool active
                = QApplication::activeWindow() == &window && QGuiApplication::focusWindow() == window.windowHandle();
            if (!active)
                window.activateWindow();
            return active;
        },
        1000);
}

// A window of the program with two fields, the second one focused: the
// control the user was on. A dialog, as the program's record windows are: one
// opened from a modal window is not blocked by it.
struct FieldsWindow
{
    explicit FieldsWindow(const QString &title, QWidget *parent = nullptr)
        : window(parent)
    {
        window.setWindowTitle(title);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(first);
        layout->addWidget(second);
    }
    QDialog window;
    QLineEdit *first = new QLineEdit;
    QLineEdit *second = new QLineEdit;

    void ShowWithFocusOnSecond()
    {
        window.show();
        second->setFocus();
        (void)Activate(window);
    }
};

// A key typed as the window system delivers it: press and release, to the
// window that has the focus.
void TypeToFocus(Qt::Key key, const QString &text = QString())
{
    QWindow *focused = QGuiApplication::focusWindow();
    ASSERT_TRUE(focused) << "no window has the focus";
    kwa::test::PressAndRelease(focused, key, text);
}

// Runs `act` once a modal window other than `except` is shown.
void WhenModalShows(std::function<void(QWidget *)> act, QWidget *except = nullptr)
{
    auto *poll = new QTimer(QCoreApplication::instance());
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act, except] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal != except && QApplication::activeWindow() == modal) {
            poll->stop();
            poll->deleteLater();
            QTest::qWait(10); // what its showing asked for, done
            act(modal);
        }
    });
    poll->start();
}

} // namespace

// When a box or dialog closes, the window it stood on gets the focus back, on
// the control that had it, and the next key typed lands there: a message
// box, a modal dialog and a window of its own, each standing on a record
// window that a modal grid window opened (the keeper of modal questions
// must not give the grid the front). The offscreen platform, as a bare X server, gives the focus to no
// window when one goes. A dialog answered by a key typed ahead, before the
// window system activated it, gets that activation late, once it is hidden:
// the window it stood on takes the focus back all the same.
TEST(FocusBack, AClosedBoxOrDialogGivesTheFocusBackToTheWindowItStoodOn)
{
    kwa::ui::installMessageBoxes();
    enum class Kind
    {
        MessageBox,
        ModalDialog,
        OwnWindow,
        AnsweredBeforeActivated,
        OwnerlessAnsweredBeforeActivated
    };
    const struct
    {
        Kind kind;
        const char *what;
    } cases[] = {
        {Kind::MessageBox, "message box"},
        {Kind::ModalDialog, "modal dialog"},
        {Kind::OwnWindow, "window of its own"},
        {Kind::AnsweredBeforeActivated, "dialog answered before it was activated"},
        {Kind::OwnerlessAnsweredBeforeActivated, "box of no window answered before it was activated"},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.what);
        QDialog grid;
        grid.setWindowTitle(QStringLiteral("grid"));
        auto *cell = new QLineEdit(&grid);
        (new QVBoxLayout(&grid))->addWidget(cell);
        QString typedInRecord;
        QString typedInGrid;
        QString activeAfter;
        WhenModalShows([&](QWidget *) {
            FieldsWindow record(QStringLiteral("record"), &grid);
            record.ShowWithFocusOnSecond();
            EXPECT_EQ(QApplication::activeWindow(), &record.window) << (QApplication::activeWindow() ? QApplication::activeWindow()->windowTitle().toStdString() : "none");
            switch (each.kind) {
            case Kind::MessageBox:
                WhenModalShows([](QWidget *) { TypeToFocus(Qt::Key_Return); }, &grid);
                kwa::ui::showMessage(QStringLiteral("PLU Table Verified"));
                break;
            case Kind::ModalDialog: {
                QDialog dialog(&record.window);
                dialog.setWindowTitle(QStringLiteral("Print"));
                WhenModalShows([](QWidget *) { TypeToFocus(Qt::Key_Escape); }, &grid);
                dialog.exec();
                break;
            }
            case Kind::OwnWindow: {
                QDialog own(&record.window);
                own.setWindowTitle(QStringLiteral("Used Keys"));
                own.show();
                EXPECT_TRUE(Activate(own));
                TypeToFocus(Qt::Key_Escape);
                break;
            }
            case Kind::AnsweredBeforeActivated: {
                QDialog change(&record.window);
                change.setWindowTitle(QStringLiteral("Change File Name"));
                // Typed ahead: Escape reaches it before its activation.
                QTimer::singleShot(0, &change, [&change] {
                    kwa::test::PressAndRelease(change.windowHandle(), Qt::Key_Escape);
                });
                change.exec();
                break;
            }
            case Kind::OwnerlessAnsweredBeforeActivated: {
                QDialog box;
                box.setWindowTitle(QStringLiteral("Schedule Overdue"));
                QTimer::singleShot(0, &box, [&box] {
                    kwa::test::PressAndRelease(box.windowHandle(), Qt::Key_Escape);
                });
                box.exec();
                break;
            }
            }
            (void)QTest::qWaitFor([&] { return QApplication::activeWindow() == &record.window; }, 1000);
            activeAfter = QApplication::activeWindow() ? QApplication::activeWindow()->windowTitle() : QString();
            TypeToFocus(Qt::Key_7, QStringLiteral("7"));
            typedInRecord = record.second->text();
            typedInGrid = cell->text();
            record.window.close();
            grid.reject();
        });
        grid.exec();
        EXPECT_EQ(activeAfter, QStringLiteral("record"));
        EXPECT_EQ(typedInRecord, QStringLiteral("7"));
        EXPECT_EQ(typedInGrid, QString());
    }
}

// While any window of the program is shown one of them has the focus: a menu
// closed by Escape over the main window while two windows of their own stand
// beside it gives the main window the focus back, and so does a posted box;
// a window of its own closed gives it to the one that had it before; and the
// last one gone, to home.
TEST(FocusBack, WhileAWindowIsShownOneOfThemHasTheFocus)
{
    kwa::ui::installMessageBoxes();
    FieldsWindow main(QStringLiteral("main"));
    kwa::ui::keepFocusHome(&main.window);
    main.ShowWithFocusOnSecond();
    FieldsWindow first(QStringLiteral("Schedule 1"));
    FieldsWindow second(QStringLiteral("Schedule 2"));
    first.ShowWithFocusOnSecond();
    second.ShowWithFocusOnSecond();
    main.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main.window, 1000));

    QDialog menu(&main.window);
    menu.setWindowTitle(QStringLiteral("Communications Menu"));
    WhenModalShows([](QWidget *) { TypeToFocus(Qt::Key_Escape); });
    menu.exec();
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &main.window; }, 1000));
    EXPECT_EQ(QApplication::focusWidget(), main.second);

    // A posted box stands on no window: closed by Return, it gives the
    // focus back to the window that had it before.
    kwa::ui::postMessage(QStringLiteral("Schedule Overdue"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() != &main.window; }, 1000));
    TypeToFocus(Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &main.window; }, 1000));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The second schedule window, then the first, had the focus; the first
    // one closed gives it back to the second.
    second.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&second.window, 1000));
    first.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&first.window, 1000));
    first.window.close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &second.window; }, 1000));
    TypeToFocus(Qt::Key_1, QStringLiteral("1"));
    EXPECT_EQ(second.second->text(), QStringLiteral("1"));
    second.window.close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &main.window; }, 1000));
    kwa::ui::keepFocusHome(nullptr);
}

namespace {
// The box the program posted: shown, under the application's title.
QWidget *PostedBox()
{
    QWidget *box = nullptr;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->windowTitle() == kwa::ui::applicationTitle())
            box = window;
    return box;
}
} // namespace

// A box the program posts by itself while the user types in a record window
// that a modal grid opened stands on the record window: the grid is not
// brought over it, the keys typed go to the record window or the box, never
// to the grid; and when the record window closes first, the box stays up
// on the grid, to be read.
TEST(FocusBack, APostedBoxStandsOnTheWindowTheUserTypesIn)
{
    kwa::ui::installMessageBoxes();
    TopWindow stack;
    QDialog grid;
    grid.setWindowTitle(QStringLiteral("grid"));
    auto *cell = new QLineEdit(&grid);
    (new QVBoxLayout(&grid))->addWidget(cell);
    QStringList faults;
    WhenModalShows([&](QWidget *) {
        FieldsWindow record(QStringLiteral("record"), &grid);
        record.ShowWithFocusOnSecond();
        kwa::ui::postMessage(QStringLiteral("Machine not found"));
        QTest::qWait(100);
        QWidget *box = PostedBox();
        if (!box) {
            faults << QStringLiteral("no box");
        } else {
            if (stack.top != box && stack.top != &record.window)
                faults << QStringLiteral("on top: ") + (stack.top ? stack.top->windowTitle() : QStringLiteral("none"));
            QWidget *active = QApplication::activeWindow();
            if (active != box && active != &record.window)
                faults << QStringLiteral("active: ") + (active ? active->windowTitle() : QStringLiteral("none"));
            TypeToFocus(Qt::Key_C, QStringLiteral("c"));
            if (!cell->text().isEmpty())
                faults << QStringLiteral("typed into the grid");
            QPointer<QWidget> guard(box);
            record.window.close();
            QTest::qWait(50);
            if (!guard || !guard->isVisible())
                faults << QStringLiteral("the box went with the record window");
            else
                guard->close();
        }
        grid.reject();
    });
    grid.exec();
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
}

// A box the program posts while a modal window is up stands on the modal
// window even when the application still counts a window the modal one
// blocks as its active window (for a moment after the modal window took the
// focus): standing on the blocked window, the box would be blocked with it,
// under the modal window, never answered.
TEST(FocusBack, APostedBoxNeverStandsOnAWindowTheModalOneBlocks)
{
    kwa::ui::installMessageBoxes();
    QWidget main;
    main.setWindowTitle(QStringLiteral("main"));
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    QDialog menu(&main);
    menu.setWindowTitle(QStringLiteral("menu"));
    menu.setWindowModality(Qt::ApplicationModal);
    QStringList faults;
    WhenModalShows([&](QWidget *) {
        QApplication::setActiveWindow(&main);
        if (QApplication::activeWindow() != &main)
            faults << QStringLiteral("the blocked window could not be made the active one");
        kwa::ui::postMessage(QStringLiteral("Posted over the menu"));
        QWidget *box = PostedBox();
        if (!box) {
            faults << QStringLiteral("no box");
        } else {
            if (kwa::ui::ownerWindow(box) != &menu)
                faults << QStringLiteral("the box stands on ")
                        + (kwa::ui::ownerWindow(box) ? kwa::ui::ownerWindow(box)->windowTitle() : QStringLiteral("nothing"));
            box->close();
        }
        menu.reject();
    });
    menu.exec();
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
}

// The program moves the focus only at the close of a window it closes: the
// user going to another window of the program at once after a box closed
// keeps the focus there, and the keys typed there land there.
TEST(FocusBack, TheWindowTheUserGoesToAfterABoxClosedKeepsTheFocus)
{
    kwa::ui::installMessageBoxes();
    FieldsWindow main(QStringLiteral("main"));
    FieldsWindow other(QStringLiteral("History"));
    other.ShowWithFocusOnSecond();
    main.ShowWithFocusOnSecond();
    ASSERT_TRUE(Activate(main.window));
    WhenModalShows([](QWidget *) { TypeToFocus(Qt::Key_Return); });
    kwa::ui::showMessage(QStringLiteral("Answered"));
    // The close has run its course (the window system's events after it
    // come in a later turn of the loop).
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::activeWindow(), &main.window);
    // The user goes to the other window (a click, Alt+Tab) at once.
    other.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &other.window; }, 1000));
    TypeToFocus(Qt::Key_1, QStringLiteral("1"));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    TypeToFocus(Qt::Key_2, QStringLiteral("2"));
    EXPECT_EQ(other.second->text(), QStringLiteral("12"));
    EXPECT_EQ(main.second->text(), QString());
    EXPECT_EQ(QApplication::activeWindow(), &other.window);
}

// With a box posted over a window, Return in a control that acts on it (a
// line edit that searches or stores its value on Return) does that alone:
// the box neither comes forward nor is answered, and the next key lands in
// the control. Return where the focused control does nothing with it brings
// the box forward, and a second Return answers it.
// A window of two fields, the second searching on Return, with a box posted
// over it while the user types there.
struct BoxOverFields
{
    FieldsWindow window{QStringLiteral("grid")};
    int searched = 0;
    QPointer<QWidget> box;

    void Post(const QString &text)
    {
        kwa::ui::installMessageBoxes();
        QObject::connect(window.second, &QLineEdit::returnPressed, [this] { ++searched; });
        window.ShowWithFocusOnSecond();
        ASSERT_TRUE(Activate(window.window));
        kwa::ui::postMessage(text);
        box = PostedBox();
        ASSERT_TRUE(box);
        // The offscreen platform activates every window it shows: the user
        // goes back to the window once it has.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
        QCoreApplication::processEvents();
        ASSERT_TRUE(Activate(window.window));
    }
};

TEST(FocusBack, ReturnReachesAPostedBoxOnlyFromAControlThatDoesNothingWithIt)
{
    BoxOverFields posted;
    ASSERT_NO_FATAL_FAILURE(posted.Post(QStringLiteral("Machine not found")));
    posted.window.second->setFocus();
    TypeToFocus(Qt::Key_1, QStringLiteral("1"));
    TypeToFocus(Qt::Key_Return);
    QCoreApplication::processEvents();
    TypeToFocus(Qt::Key_2, QStringLiteral("2"));
    EXPECT_EQ(posted.searched, 1);
    EXPECT_EQ(posted.window.second->text(), QStringLiteral("12"));
    EXPECT_EQ(QApplication::activeWindow(), &posted.window.window);
    ASSERT_TRUE(posted.box && posted.box->isVisible());
    // The first field acts not on Return: the box comes forward.
    posted.window.first->setFocus();
    TypeToFocus(Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == posted.box; }, 1000));
    TypeToFocus(Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !posted.box || !posted.box->isVisible(); }, 1000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &posted.window.window; }, 1000));
    EXPECT_EQ(posted.window.first->text(), QString());
}

// Two Returns the window system gives the same time (typed within one tick
// of its clock), each delivered as the last was: each is judged by the
// control it reaches, the second not taken for the first.
TEST(FocusBack, EachReturnIsJudgedByTheControlItReaches)
{
    BoxOverFields posted;
    ASSERT_NO_FATAL_FAILURE(posted.Post(QStringLiteral("Machine not found at the same time")));
    const auto returnIn = [&posted](QLineEdit *control) {
        control->setFocus();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        press.setTimestamp(1000);
        QCoreApplication::sendEvent(posted.window.window.windowHandle(), &press);
    };
    returnIn(posted.window.second);
    EXPECT_EQ(posted.searched, 1);
    EXPECT_EQ(QApplication::activeWindow(), &posted.window.window);
    // The first field acts not on Return: the box comes forward.
    returnIn(posted.window.first);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == posted.box; }, 1000));
    if (posted.box)
        posted.box->close();
}

// Boxes posted one after another over a window: each is reached by Return
// from it, the newest first, and each stands over the window, the newest
// highest.
TEST(FocusBack, BoxesPostedOneAfterAnotherAreEachReachedNewestFirst)
{
    kwa::ui::installMessageBoxes();
    TopWindow stack;
    FieldsWindow window(QStringLiteral("main"));
    window.ShowWithFocusOnSecond();
    ASSERT_TRUE(Activate(window.window));
    QList<QPointer<QWidget>> boxes;
    for (const QString &text : {QStringLiteral("First"), QStringLiteral("Second"), QStringLiteral("Third")}) {
        kwa::ui::postMessage(text);
        QWidget *newest = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible() && box->text() == text)
                newest = box;
        ASSERT_TRUE(newest);
        EXPECT_EQ(kwa::ui::ownerWindow(newest), &window.window);
        boxes << newest;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(newest));
        QCoreApplication::processEvents();
        ASSERT_TRUE(Activate(window.window));
    }
    // Brought to the front, the window keeps them over it in their order.
    kwa::ui::bringToFront(&window.window);
    EXPECT_TRUE(QTest::qWaitFor([&] { return stack.top == boxes.constLast(); }, 1000));
    for (qsizetype i = boxes.size() - 1; i >= 0; --i) {
        ASSERT_TRUE(Activate(window.window)) << i;
        TypeToFocus(Qt::Key_Return);
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == boxes[i]; }, 1000)) << i;
        TypeToFocus(Qt::Key_Return);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !boxes[i] || !boxes[i]->isVisible(); }, 1000)) << i;
    }
}
