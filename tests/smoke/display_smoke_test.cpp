// The program's windows on a real X server (the suite runs this program under
// xvfb-run, with no window manager; the focus walks run a second time with
// openbox as the window manager): every window and dialog that the program
// opens from its main window, its menus and the registries of windows and
// choosers is opened as a user would open it, and each one must paint (its
// pixels on the screen are not one flat colour) and answer the keyboard: a
// dialog with a default button presses it on Enter, every dialog closes on
// Escape, and the model chooser takes the selected entry on Enter.
//
// Every window checked holds each key once: no shortcut is also another
// control's mnemonic, which the shortcut map would only take for a focus move.
//
// The offscreen platform paints into memory whatever the window system does,
// so a window that never paints on a real display passes every other test.
//
// The program is started as its own main starts it: the application object of
// the program, its real message boxes, its start-up and its message loop; each
// walk runs from that loop and ends the program with its Exit button.
#include "app/effector.h"
#include "app/exception_handler.h"
#include "app/main_menu.h"
#include "app/program_start.h"
#include "app/schedule.h"
#include "app/schedule_windows.h"
#include "core/global_databases.h"
#include "core/global_object_database.h"
#include "platform/commands/command_registry.h"
#include "platform/commands/shell_hooks.h"
#include "platform/dde/dde_channel.h"
#include "platform/help/help_system.h"
#include "platform/ui/message_dialogs.h"
#include "platform/ui/window_front.h"
#include "polling/machine.h"
#include "polling/polling_hooks.h"
#include "polling/polling_startup.h"
#include "registers/ecr.h"
#include "registers/ecr_kwa3000_firmware.h"
#include "registers/ecr_prg.h"
#include "registers/ecr_windows.h"
#include "polling/history.h"
#include "programming_ui/pep_class.h"
#include "programming_ui/frm_ecr_prg_mnt_grd.h"
#include "programming_ui/pep_designer.h"
#include "tests/app/app_test_support.h"
#include "tests/app/keyboard_walk.h"
#include "tests/support/simulator_paths.h"
#include "tests/support/simulator_process.h"
#include "tests/support/window_keys.h"
#include "tests/smoke/program_on_x.h"
#include "tests/smoke/x_display.h"

#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocalSocket>
#include <QMessageBox>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSet>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <QtEndian>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>

namespace names = kwa::hooks::names;
using namespace xdisplay;

namespace {

// Why the window's pixels on the screen show nothing painted; empty when they
// do. A window that was mapped but never painted is one flat colour.
QString Unpainted(QWidget &window)
{
    QWindow *handle = window.windowHandle();
    if (!handle || !QTest::qWaitForWindowExposed(handle, 5000))
        return QStringLiteral("never exposed");
    // The paints that the exposure asked for.
    QTest::qWait(50);
    const QImage image = window.screen()->grabWindow(window.winId()).toImage();
    if (image.isNull() || image.width() < 2 || image.height() < 2)
        return QStringLiteral("nothing to grab");
    const QRgb first = image.pixel(0, 0);
    qint64 same = 0;
    qint64 black = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            same += pixel == first;
            black += qRed(pixel) + qGreen(pixel) + qBlue(pixel) == 0;
        }
    }
    const qint64 all = qint64(image.width()) * image.height();
    if (same == all)
        return QStringLiteral("one flat colour");
    if (black * 100 >= all * 98)
        return QStringLiteral("black");
    return QString();
}

QPushButton *DefaultButton(QWidget &window)
{
    for (QPushButton *button : window.findChildren<QPushButton *>()) {
        if (button->isDefault() && button->isVisible() && button->isEnabled() && button->window() == &window)
            return button;
    }
    return nullptr;
}

// A key typed on the window as the window system delivers it: to the widget
// with the focus, then up to the window.
void Type(QWidget &window, Qt::Key key)
{
    QTest::keyClick(window.windowHandle(), key);
}

// Watches for windows as they come up, from inside every nested event loop:
// each new visible top-level window is checked (it paints) and then handled
// by the step given for its title, or else by the keyboard: Enter where it has
// a default button (which must be pressed by it), then Escape while it is
// still up (which must close it). Modeless windows are closed. A step runs
// from the event loop, so that a step that opens the next window lets the
// walk go on there.
class WindowWalker : public QObject
{
public:
    using Step = std::function<void(QWidget &)>;

    WindowWalker()
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, &WindowWalker::poll);
        m_timer.start();
    }

    // The step for the windows of that title (replacing the keyboard).
    std::map<QString, Step> steps;
    // Classes of windows left to the walk (not handled, not checked).
    QStringList leave;
    // Classes among those left to the walk whose keys are checked all the
    // same when they show (CheckKeys: nothing is pressed in them); the
    // controls they hide hold no key.
    QStringList checkKeysOf;
    // Titles of the windows checked, in order.
    QStringList seen;
    // What went wrong, one line per window.
    QStringList faults;

    void Check(QWidget &window)
    {
        const QString why = Unpainted(window);
        if (!why.isEmpty())
            faults << QStringLiteral("%1 (%2): %3").arg(window.windowTitle(), window.metaObject()->className(), why);
        CheckKeys(window);
        // The Alt key of every label that captions a field, pressed as the
        // user presses it, puts the focus there.
        CheckCaptionKeys(window);
        if (!window.testAttribute(Qt::WA_KeyboardFocusChange))
            faults << QStringLiteral("%1 (%2): the focus is not drawn")
                          .arg(window.windowTitle(), window.metaObject()->className());
    }

    // No key of the window does two things; every button, check box,
    // radio button and labelled field has an Alt key where a letter of its
    // caption is free; every label that captions a field is its buddy.
    void CheckKeys(QWidget &window, bool hidesForGood = false)
    {
        faults << kwa::test::KeyClashes(window);
        faults << kwa::test::WithoutAltKeyWhereFree(window, !hidesForGood);
        faults << kwa::test::CaptionsWithoutBuddy(window);
    }

    // Enter presses the default button; Escape closes what is still up.
    void UseKeyboard(QWidget &window)
    {
        QPointer<QWidget> guard(&window);
        const QString title = window.windowTitle();
        if (QPushButton *button = DefaultButton(window)) {
            bool pressed = false;
            const QMetaObject::Connection connection
                = connect(button, &QPushButton::clicked, this, [&pressed] { pressed = true; });
            Type(window, Qt::Key_Enter);
            disconnect(connection);
            if (!pressed)
                faults << title + QStringLiteral(": Enter does not press the default button");
        }
        if (guard && guard->isVisible()) {
            Type(*guard, Qt::Key_Escape);
            QCoreApplication::processEvents();
        }
        if (guard && guard->isVisible()) {
            if (qobject_cast<QDialog *>(guard) && guard->isModal())
                faults << title + QStringLiteral(": Escape does not close it");
            guard->close();
        }
    }

private:
    // The caption keys are pressed in the window only when it can be the
    // active one: the walker checks a window from whatever loop runs when it
    // shows, at times under a modal window the walk's own steps opened, and
    // a window under it takes no keys (the program windows' caption keys are
    // pressed in their own tests as well).
    void CheckCaptionKeys(QWidget &window)
    {
        QWidget *modal = QApplication::activeModalWidget();
        bool blocked = modal != nullptr;
        for (const QWidget *w = &window; w && blocked; w = w->parentWidget())
            blocked = w != modal;
        if (!blocked)
            faults << kwa::test::CaptionKeysMissTheirField(window);
    }

    void poll()
    {
        // A modal window that stays up long after it was handled would hang
        // the walk: it is a fault, and it goes.
        if (auto *modal = QApplication::activeModalWidget(); modal && m_known.contains(modal)) {
            if (++m_idle > 500) {
                m_idle = 0;
                faults << modal->windowTitle() + QStringLiteral(": stays up");
                if (auto *dialog = qobject_cast<QDialog *>(modal))
                    dialog->reject();
                else
                    modal->close();
            }
        } else {
            m_idle = 0;
        }
        const QList<QWidget *> windows = QApplication::topLevelWidgets();
        for (QWidget *window : windows) {
            if (!window->isVisible() || m_known.contains(window) || m_skip.contains(window))
                continue;
            // The main window is the walk's own business.
            if (qobject_cast<TfrmMainMenu *>(window)) {
                m_skip.insert(window);
                continue;
            }
            // Pop-up menus and tool tips are no windows of their own.
            if (window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip)
                continue;
            if (std::any_of(leave.cbegin(), leave.cend(),
                    [window](const QString &name) { return window->inherits(name.toLatin1().constData()); })) {
                m_skip.insert(window);
                connect(window, &QObject::destroyed, this, [this, window] { m_skip.remove(window); });
                if (std::any_of(checkKeysOf.cbegin(), checkKeysOf.cend(),
                        [window](const QString &name) { return window->inherits(name.toLatin1().constData()); }))
                    CheckKeys(*window, true);
                continue;
            }
            // A window made later may get the address of one gone.
            m_known.insert(window);
            connect(window, &QObject::destroyed, this, [this, window] { m_known.remove(window); });
            seen << window->windowTitle();
            QPointer<QWidget> guard(window);
            QTimer::singleShot(0, this, [this, guard] {
                if (!guard || !guard->isVisible())
                    return;
                Check(*guard);
                const auto step = steps.find(guard->windowTitle());
                if (step != steps.end())
                    step->second(*guard);
                else
                    UseKeyboard(*guard);
            });
            return;
        }
    }

    QTimer m_timer;
    int m_idle = 0;
    QSet<QWidget *> m_known;
    QSet<QWidget *> m_skip;
};

QListWidget *ListOf(QWidget &window)
{
    return window.findChild<QListWidget *>();
}


class DisplaySmokeTest : public ProgramOnX
{
protected:
    void Expect(const WindowWalker &walker)
    {
        EXPECT_TRUE(walker.faults.isEmpty()) << walker.faults.join(QLatin1Char('\n')).toStdString();
    }

    // The first hour of a new user by keyboard alone, the register
    // simulator on that COM port.
    void KeyboardAloneWalk(const QString &com);
};

TEST_F(DisplaySmokeTest, MainWindowAndSetupMenuWithEveryWindowItOpens)
{
    WindowWalker walker;
    // The choosers of a new machine take their entry on Enter: the
    // manufacturer, the model, the firmware; the maintenance window that
    // follows is left with Escape.
    int chosen = 0;
    const auto choose = [&](QWidget &window) {
        QListWidget *list = ListOf(window);
        if (!list || list->count() == 0) {
            walker.faults << window.windowTitle() + QStringLiteral(": no list to choose from");
            window.close();
            return;
        }
        list->setCurrentRow(0);
        QPointer<QWidget> guard(&window);
        Type(window, Qt::Key_Enter);
        ++chosen;
        if (guard && guard->isVisible()) {
            walker.faults << guard->windowTitle() + QStringLiteral(": Enter does not take the selected entry");
            Type(*guard, Qt::Key_Escape);
        }
    };
    walker.steps[QStringLiteral("Select Manufacturer")] = choose;
    walker.steps[QStringLiteral("Select Model")] = choose;
    walker.steps[QStringLiteral("Select ROM Version")] = choose;
    // The machine list: "Add Machine" first, then the keyboard.
    walker.steps[QStringLiteral("Machine List")] = [&](QWidget &window) {
        if (QPushButton *add = window.findChild<QPushButton *>(QStringLiteral("btnAddMachine")))
            add->click();
        walker.UseKeyboard(window);
    };
    // The Setup Menu: every button once, then Escape.
    walker.steps[QStringLiteral("Setup Menu")] = [&](QWidget &window) {
        for (QPushButton *button : window.findChildren<QPushButton *>())
            button->click();
        walker.UseKeyboard(window);
    };
    bool communicateFocused = false;
    EXPECT_EQ(RunProgramWith([&](TfrmMainMenu &main) {
        // At start the focus is on Communicate, drawn (as after a Tab).
        communicateFocused = QTest::qWaitFor([&main] { return main.bbtnComm->hasFocus(); }, 5000);
        walker.Check(main);
        main.bbtnSetup->click();
    }),
        0);
    EXPECT_TRUE(walker.seen.contains(QStringLiteral("Setup Menu"))) << walker.seen.join(u'|').toStdString();
    EXPECT_TRUE(walker.seen.contains(QStringLiteral("Machine List"))) << walker.seen.join(u'|').toStdString();
    EXPECT_GE(chosen, 2) << walker.seen.join(u'|').toStdString();
    EXPECT_TRUE(communicateFocused) << "the main window's focus is not on Communicate at start";
    Expect(walker);
}

TEST_F(DisplaySmokeTest, CommunicationsMenuDataAndMaintenance)
{
    WindowWalker walker;
    walker.steps[QStringLiteral("Communications Menu")] = [&](QWidget &window) {
        for (QPushButton *button : window.findChildren<QPushButton *>())
            button->click();
        walker.UseKeyboard(window);
    };
    EXPECT_EQ(RunProgramWith([&](TfrmMainMenu &main) {
        main.bbtnComm->click();
        main.bbtnData->click();
        main.bbtnMaint->click();
        // Every command of the menu bar but the program's end.
        for (QAction *action : main.menuBar()->findChildren<QAction *>()) {
            if (action->menu() || action->isSeparator() || action->objectName().contains(QStringLiteral("Exit"))
                || action->objectName().contains(QStringLiteral("Close")))
                continue;
            action->trigger();
        }
        QTest::qWait(100);
    }),
        0);
    EXPECT_TRUE(walker.seen.contains(QStringLiteral("Communications Menu"))) << walker.seen.join(u'|').toStdString();
    Expect(walker);
}

TEST_F(DisplaySmokeTest, RegisteredWindowsAndTheRegisterLayersChoosers)
{
    WindowWalker walker;
    EXPECT_EQ(RunProgramWith([&](TfrmMainMenu &) {
        for (const QString &name : kwa::commands::registeredWindows()) {
            QPointer<QWidget> window = kwa::commands::createWindow(name, nullptr);
            if (!window) {
                ADD_FAILURE() << name.toStdString();
                continue;
            }
            // The session controller is a hidden window.
            if (name != QStringLiteral("TfmComCtrl")) {
                window->show();
                QTest::qWait(100);
            }
            delete window.data();
        }
        TEcrWindows &windows = EcrWindows(QStringLiteral("smoke test"));
        windows.ChoosePrograms({QStringLiteral("PLU"), QStringLiteral("Tax Table")}, false, QString(), nullptr);
        windows.ChoosePrograms({QStringLiteral("PLU"), QStringLiteral("Tax Table")}, true, QString(), nullptr);
        windows.ChooseReport({QStringLiteral("Financial"), QStringLiteral("PLU")}, nullptr);
        {
            const auto wait = ShowPollWait(QStringLiteral("Loading Machines..."));
            QTest::qWait(100);
            const auto progress = ShowPollProgress(QStringLiteral("Polling"));
            QTest::qWait(100);
        }
        PollingUi().CommPortChooser();
        QPointer<QObject> history = PollingUi().HistoryWindow(QStringLiteral("History"));
        QTest::qWait(100);
        delete history.data();
    }),
        0);
    EXPECT_GE(walker.seen.size(), 5) << walker.seen.join(u'|').toStdString();
    Expect(walker);
}

// Without a window manager nothing gives a window the keyboard focus but
// the program: the main window takes it when the program starts, and gets it
// back when the last dialog has gone (the Setup Menu, opened and closed by
// its keys), instead of leaving it with no window.
TEST_F(DisplaySmokeTest, TheMainWindowHasTheFocusAtStartAndAfterTheLastDialog)
{
    WindowWalker walker;
    walker.steps[QStringLiteral("Setup Menu")] = [&](QWidget &window) { Type(window, Qt::Key_Escape); };
    auto focused = [](QWidget &main) {
        return QTest::qWaitFor(
            [&] {
                return QApplication::activeWindow() == &main && QApplication::focusWidget()
                    && QApplication::focusWidget()->window() == &main;
            },
            KeyboardWalk::FocusWaitMs);
    };
    bool atStart = false;
    bool afterDialog = false;
    EXPECT_EQ(RunProgramWith([&](TfrmMainMenu &main) {
        atStart = focused(main);
        if (!atStart) {
            // The rest of the check still runs: the program activates the
            // window itself.
            main.activateWindow();
            (void)focused(main);
        }
        QTest::keyClick(main.windowHandle(), Qt::Key_S, Qt::ControlModifier);
        (void)QTest::qWaitFor(
            [&] {
                if (!walker.seen.contains(QStringLiteral("Setup Menu")))
                    return false;
                for (QWidget *window : QApplication::topLevelWidgets())
                    if (window != &main && window->isVisible() && window->windowType() != Qt::ToolTip)
                        return false;
                return true;
            },
            KeyboardWalk::FocusWaitMs);
        afterDialog = focused(main);
    }),
        0);
    EXPECT_TRUE(walker.seen.contains(QStringLiteral("Setup Menu"))) << walker.seen.join(u'|').toStdString();
    EXPECT_TRUE(atStart) << "no focus at start";
    EXPECT_TRUE(afterDialog) << "no focus after the Setup Menu";
    Expect(walker);
}

QString FocusedTitle()
{
    QWidget *active = QApplication::activeWindow();
    return active && QGuiApplication::focusWindow() ? active->windowTitle() : QStringLiteral("no window");
}

// The focus after boxes and dialogs, walked by keys sent to the window that
// has the focus: the Setup Menu by Ctrl+S, the inventory window by its Alt
// key, whose "Change File Name" asks for a file first; the name typed and
// Return; "Change File" by its Alt key and Return again: each time the
// inventory window has the focus back, in front of the Setup Menu, and a
// message box closed over it gives it back too. A box is as wide as its
// title needs also with the window manager's frame, and windows placed
// apart stand apart frame to frame. Escape then closes the windows in turn,
// and the main window has the focus at the end.
QStringList FocusWalk(TempRoot &root)
{
    QStringList faults;
    const auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        if (QWindow *focused = QGuiApplication::focusWindow())
            QTest::keyClick(focused, key, modifiers);
    };
    const auto focusOn = [](QWidget *window) {
        return QTest::qWaitFor(
            [window] {
                return window && QApplication::activeWindow() == window
                    && QGuiApplication::focusWindow() == window->windowHandle();
            },
            KeyboardWalk::FocusWaitMs);
    };
    const auto shown = [](const char *className) -> QWidget * {
        for (QWidget *window : QApplication::topLevelWidgets())
            if (window->isVisible() && window->inherits(className))
                return window;
        return nullptr;
    };
    const QString file = root.file(QStringLiteral("INVT.DTA"));
    int asked = 0;
    {
    WindowWalker walker;
    // The inventory window is the walk's own business.
    walker.steps[QStringLiteral("Parlan Interface To Ostrum Inventory")] = [](QWidget &) {};
    walker.steps[QStringLiteral("Change File Name")] = [&](QWidget &dialog) {
        ++asked;
        if (!focusOn(&dialog))
            faults << QStringLiteral("Change File Name has no focus: ") + FocusedTitle();
        if (auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("edtFileName")); edit && edit->text().isEmpty())
            QTest::keyClicks(edit, file);
        press(Qt::Key_Return);
        if (dialog.isVisible()) {
            faults << QStringLiteral("Change File Name: Return does not take the name");
            static_cast<QDialog &>(dialog).reject();
        }
    };
    walker.steps[QStringLiteral("Setup Menu")] = [&](QWidget &menu) {
        if (!focusOn(&menu))
            faults << QStringLiteral("the Setup Menu has no focus: ") + FocusedTitle();
        press(Qt::Key_E, Qt::AltModifier); // &Exports
        QWidget *inventory = nullptr;
        (void)QTest::qWaitFor([&] { return (inventory = shown("TfrmInvtUpdt")) != nullptr; }, 5000);
        if (!inventory) {
            faults << QStringLiteral("Alt+E shows no inventory window");
        } else {
            if (!focusOn(inventory))
                faults << QStringLiteral("the inventory window has no focus when shown: ") + FocusedTitle();
            auto *change = inventory->findChild<QPushButton *>(QStringLiteral("btnChangeFile"));
            const QKeySequence key = change ? QKeySequence::mnemonic(change->text()) : QKeySequence();
            if (key.isEmpty())
                faults << QStringLiteral("Change File has no Alt key");
            else
                press(key[0].key(), Qt::AltModifier);
            if (!focusOn(inventory))
                faults << QStringLiteral("after Change File Name the focus is on ") + FocusedTitle();
            // A message box over it gives it the focus back as well (the
            // walker's step below answers it).
            kwa::ui::showMessage(QStringLiteral("No help is installed."));
            if (!focusOn(inventory))
                faults << QStringLiteral("after a message box the focus is on ") + FocusedTitle();
            // Closed by Escape, it is freed.
            QPointer<QWidget> guard(inventory);
            press(Qt::Key_Escape);
            if (guard && guard->isVisible()) {
                faults << QStringLiteral("Escape does not close the inventory window");
                guard->close();
            }
        }
        if (!focusOn(&menu))
            faults << QStringLiteral("the Setup Menu has no focus back: ") + FocusedTitle();
        press(Qt::Key_Escape);
    };
    // A narrow box under the program's title, measured once it settled.
    walker.steps[kwa::ui::applicationTitle()] = [&](QWidget &box) {
        if (!focusOn(&box))
            faults << QStringLiteral("the message box has no focus: ") + FocusedTitle();
        QTest::qWait(300);
        if (box.width() < kwa::ui::titleWidth(&box))
            faults << QStringLiteral("\"%1\" is %2 wide, its title needs %3")
                          .arg(box.windowTitle())
                          .arg(box.width())
                          .arg(kwa::ui::titleWidth(&box));
        press(Qt::Key_Return);
    };
    TfrmMainMenu *main = MainWindow();
    if (!focusOn(main))
        faults << QStringLiteral("no focus at start: ") + FocusedTitle();
    press(Qt::Key_S, Qt::ControlModifier);
    (void)QTest::qWaitFor([&] { return walker.seen.contains(QStringLiteral("Setup Menu")) && !shown("TfmSetup"); },
        KeyboardWalk::FocusWaitMs);
    if (asked < 1)
        faults << QStringLiteral("Change File Name was not asked");
    if (!focusOn(main))
        faults << QStringLiteral("no focus on the main window at the end: ") + FocusedTitle();
    faults << walker.faults;
    }

    // Two windows of a kind placed apart, shown at once: their frames stand
    // apart.
    QWidget first;
    QWidget second;
    for (QWidget *window : {&first, &second}) {
        window->setWindowTitle(QStringLiteral("Schedule"));
        window->resize(300, 200);
        kwa::ui::placeApart(window);
        window->show();
    }
    (void)QTest::qWaitForWindowExposed(&second);
    QTest::qWait(300);
    if (first.frameGeometry().topLeft() == second.frameGeometry().topLeft())
        faults << QStringLiteral("two windows placed apart stand at the same place");
    return faults;
}

// The focus walk without a window manager (as the suite's X server runs)
// and with one.
TEST_F(DisplaySmokeTest, TheFocusGoesBackWhereTheUserWasWithoutAWindowManager)
{
    ExpectWalkWithoutFaults([&](TfrmMainMenu &) { return FocusWalk(*root); }, false);
}

TEST_F(DisplaySmokeTest, TheFocusGoesBackWhereTheUserWasWithAWindowManager)
{
    ExpectWalkWithoutFaults([&](TfrmMainMenu &) { return FocusWalk(*root); }, true);
}

// The Program Selector closed by Escape while a box a DDE request posted
// stands over it, then Return on the box: after each a window of the
// program has the focus, and the box outlives the window it stood on.
void CloseUnderAPostedBox(QWidget &selector, QStringList &faults)
{
    const auto fault = [&faults](const QString &what) { faults << what + QStringLiteral(": the focus is on ") + XFocusName(); };
    auto request = SendDdeRequest(QStringLiteral("PollList\tNo Such Machine\tunknown.txt\t0"), [&] {
        if (!XComeBackTo(&selector))
            fault(QStringLiteral("the Program Selector after the DDE conversation opened"));
    });
    QPointer<QWidget> box = request ? ShownBox(QStringLiteral("Machine not found")) : nullptr;
    if (!box) {
        faults << QStringLiteral("a DDE request for no machine shows no \"Machine not found\"");
        return;
    }
    QPointer<QWidget> guard(&selector);
    if (!XComeBackTo(&selector))
        fault(QStringLiteral("the Program Selector under a box"));
    XPress(Qt::Key_Escape);
    if (!QTest::qWaitFor([&] { return !guard || !guard->isVisible(); }, 2000)) {
        faults << QStringLiteral("Escape does not close the Program Selector under a box");
        return;
    }
    if (!XFocusOnTheProgram(KeyboardWalk::FocusWaitMs))
        fault(QStringLiteral("after Escape on the Program Selector under a box"));
    if (!box || !box->isVisible()) {
        faults << QStringLiteral("\"Machine not found\" went with the Program Selector");
        return;
    }
    if (!XComeBackTo(box))
        fault(QStringLiteral("\"Machine not found\" brought forward"));
    XPress(Qt::Key_Return);
    if (!QTest::qWaitFor([&] { return !box || !box->isVisible(); }, 2000))
        faults << QStringLiteral("Return does not close \"Machine not found\"");
    if (!XFocusOnTheProgram(KeyboardWalk::FocusWaitMs))
        fault(QStringLiteral("after Return on \"Machine not found\""));
    if (box)
        box->close();
}

// The windows commands show, by keys sent to the window that has the X
// focus: each is activated when it shows, whatever window opened it, and
// while a window of the program is shown one of them has the focus. The
// history window, the polling log and Communications Setup; two schedule
// runs started while the Communications Menu is up, Escape on the menu,
// after which Ctrl+S opens the Setup Menu, and a run started from the main
// window; the record window a programming grid shows by Alt+D (with its
// first field focused, so that what is typed lands there, not in the grid;
// a box over it gives it back the focus and leaves the grid behind it; a
// second Alt+D brings it in front of the grid).
QStringList CommandWindowsWalk(TfrmMainMenu &main, const QString &machineId, const QString &pluProgram)
{
    QStringList faults;
    const auto fault = [&faults](const QString &what) { faults << what + QStringLiteral(": the focus is on ") + XFocusName(); };
    WindowWalker walker;
    walker.leave = {QStringLiteral("TfmSchedule"), QStringLiteral("TfmHistoryMaint"),
        QStringLiteral("TfrmViewComLog"), QStringLiteral("TfmCommSetup"), QStringLiteral("TFrmEcrPrgMntCtrlDtl")};
    walker.checkKeysOf = {QStringLiteral("TFrmEcrPrgMntCtrlDtl")};
    // Message boxes are answered by Return on the window that has the focus.
    walker.steps[kwa::ui::applicationTitle()] = [&](QWidget &box) {
        // What a DDE request posts is the walk's own business.
        if (auto *shown = qobject_cast<QMessageBox *>(&box); shown && shown->text() == QLatin1String("Machine not found"))
            return;
        if (!XFocusOn(&box))
            fault(QStringLiteral("a message box \"") + box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))->text()
                + QStringLiteral("\" has none"));
        QPointer<QWidget> guard(&box);
        XPress(Qt::Key_Return);
        if (guard && guard->isVisible())
            guard->close();
    };
    if (!XFocusOn(&main, KeyboardWalk::FocusWaitMs))
        fault(QStringLiteral("at start"));

    // Windows from the menus and other commands.
    TdmEffector effector;
    const std::vector<std::pair<QString, std::pair<const char *, std::function<void()>>>> commands {
        {QStringLiteral("History"), {"TfmHistoryMaint",
                                         [&main] {
                                             main.findChild<QAction *>(QStringLiteral("mniHistory"))->trigger();
                                         }}},
        {QStringLiteral("Polling Logs"), {"TfrmViewComLog",
                                              [&main] {
                                                  main.findChild<QAction *>(QStringLiteral("mniPollingLogs"))->trigger();
                                              }}},
        {QStringLiteral("Communications Setup"), {"TfmCommSetup", [&effector] { effector.SetupCommPort(); }}},
    };
    for (const auto &[what, command] : commands) {
        command.second();
        QWidget *window = nullptr;
        (void)QTest::qWaitFor([&] { return (window = ShownOf(command.first)) != nullptr; }, 5000);
        if (!window) {
            faults << what + QStringLiteral(" shows no window");
            continue;
        }
        if (!XFocusOn(window))
            fault(what + QStringLiteral(" when shown"));
        QPointer<QWidget> guard(window);
        guard->close();
        if (!XFocusOn(&main))
            fault(QStringLiteral("after ") + what + QStringLiteral(" closed"));
    }

    // Schedule runs, as "Poll a Schedule" starts them once its schedule is
    // chosen: two from the Communications Menu (which keeps the keys while
    // it is up), Escape on the menu, then Ctrl+S on the main window; one
    // more from the main window, which has the focus when it shows.
    int runs = 0;
    const auto runSchedule = [&runs, &machineId]() -> QWidget * {
        return RunWaitingSchedule(QStringLiteral("Smoke %1").arg(++runs), machineId, false);
    };
    bool menuSeen = false;
    bool setupSeen = false;
    walker.steps[QStringLiteral("Communications Menu")] = [&](QWidget &menu) {
        menuSeen = true;
        if (!XFocusOn(&menu))
            fault(QStringLiteral("the Communications Menu"));
        QList<QWidget *> together;
        for (int i = 0; i < 2; ++i) {
            if (QWidget *run = runSchedule())
                together << run;
            else
                faults << QStringLiteral("a schedule run shows no window");
        }
        if (!XFocusOn(&menu))
            fault(QStringLiteral("the Communications Menu over two schedule windows"));
        // Shown together, they stand apart: the one below is seen too.
        QTest::qWait(300);
        if (together.size() == 2) {
            const QPoint apart = together[0]->frameGeometry().topLeft() - together[1]->frameGeometry().topLeft();
            if (apart.manhattanLength() < 16)
                faults << QStringLiteral("two schedule runs stand on the same spot: %1,%2 and %3,%4")
                              .arg(together[0]->frameGeometry().x())
                              .arg(together[0]->frameGeometry().y())
                              .arg(together[1]->frameGeometry().x())
                              .arg(together[1]->frameGeometry().y());
        }
        XPress(Qt::Key_Escape);
    };
    walker.steps[QStringLiteral("Setup Menu")] = [&](QWidget &menu) {
        setupSeen = true;
        if (!XFocusOn(&menu))
            fault(QStringLiteral("the Setup Menu"));
        XPress(Qt::Key_Escape);
    };
    XPress(Qt::Key_M, Qt::ControlModifier);
    (void)QTest::qWaitFor([&] { return menuSeen && !ShownOf("TfrmCommMenu"); }, 5000);
    if (!menuSeen)
        fault(QStringLiteral("Ctrl+M shows no Communications Menu"));
    if (!XFocusOn(&main))
        fault(QStringLiteral("after Escape on the Communications Menu with two schedule windows"));
    XPress(Qt::Key_S, Qt::ControlModifier);
    (void)QTest::qWaitFor([&] { return setupSeen && !ShownOf("TfmSetup"); }, 5000);
    if (!setupSeen)
        fault(QStringLiteral("Ctrl+S after the Communications Menu shows no Setup Menu"));
    if (QWidget *third = runSchedule(); !third)
        faults << QStringLiteral("a schedule run shows no window");
    else if (!XFocusOn(third))
        fault(QStringLiteral("a schedule run's window shown from the main window"));
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *schedule = qobject_cast<TfmSchedule *>(window); schedule && schedule->isVisible())
            schedule->CloseAtProgramEnd();
    if (!XFocusOn(&main))
        fault(QStringLiteral("after the schedule windows closed"));

    // The record window of the PLU grid, by Alt+D.
    bool gridSeen = false;
    bool closedUnderABox = false;
    walker.steps[QStringLiteral("Machine List")] = [&](QWidget &window) {
        auto *list = window.findChild<QListWidget *>(QStringLiteral("lstMachines"));
        const QList<QListWidgetItem *> found
            = list ? list->findItems(machineId, Qt::MatchExactly) : QList<QListWidgetItem *>();
        if (found.isEmpty() || gridSeen) {
            if (!gridSeen)
                faults << machineId + QStringLiteral(": not in the machine list");
            walker.UseKeyboard(window);
            return;
        }
        list->setCurrentItem(found.first());
        window.findChild<QPushButton *>(QStringLiteral("btnSelect"))->click();
    };
    walker.steps[QStringLiteral("Program Selector")] = [&](QWidget &window) {
        auto *list = window.findChild<QListWidget *>(QStringLiteral("lbPrgs"));
        const QList<QListWidgetItem *> found
            = list && !gridSeen ? list->findItems(pluProgram, Qt::MatchExactly) : QList<QListWidgetItem *>();
        if (found.isEmpty()) {
            if (!gridSeen)
                faults << pluProgram + QStringLiteral(": not in the program list");
            if (gridSeen && !closedUnderABox) {
                closedUnderABox = true;
                CloseUnderAPostedBox(window, faults);
            }
            if (window.isVisible())
                window.findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
            return;
        }
        list->scrollToItem(found.first());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found.first()).center());
    };
    walker.steps[pluProgram] = [&](QWidget &window) {
        gridSeen = true;
        auto *grid = qobject_cast<TFrmEcrPrgMntGrd *>(&window);
        if (!grid) {
            faults << pluProgram + QStringLiteral(" is no grid window");
            window.close();
            return;
        }
        if (!XFocusOn(grid))
            fault(QStringLiteral("the PLU grid when shown"));
        const auto records = [grid] {
            QList<QWidget *> found;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w != grid && w->isVisible() && w->inherits("TFrmEcrPrgMnt") && w->parentWidget() == grid)
                    found << w;
            return found;
        };
        const QString cellBefore = grid->DBGrid1->currentIndex().data().toString();
        XPress(Qt::Key_D, Qt::AltModifier);
        QWidget *record = nullptr;
        (void)QTest::qWaitFor([&] { return (record = records().value(0)) != nullptr; }, 5000);
        if (!record) {
            faults << QStringLiteral("Alt+D in the PLU grid shows no record window");
        } else {
            if (!XFocusOn(record))
                fault(QStringLiteral("the record window shown by Alt+D"));
            QWidget *first = FirstField(*record);
            if (!first || QApplication::focusWidget() != first)
                faults << QStringLiteral("the record window's first field (%1) has not the focus, %2 has")
                              .arg(first ? first->objectName() : QStringLiteral("none"),
                                  QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                              : QStringLiteral("nothing"));
            auto *field = qobject_cast<QLineEdit *>(QApplication::focusWidget());
            const QString fieldBefore = field ? field->text() : QString();
            XType("1.5");
            if (!field || field->window() != record || field->text() == fieldBefore
                || !field->text().contains(u'1') || !field->text().contains(u'5'))
                faults << QStringLiteral("\"1.5\" typed after Alt+D did not land in the record window's field: %1")
                              .arg(field ? field->text() : QStringLiteral("no field"));
            const QList<QLineEdit *> editors = grid->DBGrid1->viewport()->findChildren<QLineEdit *>();
            if (grid->DBGrid1->currentIndex().data().toString() != cellBefore
                || std::any_of(editors.cbegin(), editors.cend(),
                    [](const QLineEdit *editor) { return editor->text().contains(QStringLiteral("1.5")); }))
                faults << QStringLiteral("\"1.5\" typed after Alt+D reached the grid");
            XPress(Qt::Key_Escape); // the typing undone
            // A box over the record window gives it the focus back; without a
            // window manager the grid stays behind it.
            kwa::ui::showMessage(QStringLiteral("PLU Table Verified"));
            if (!XFocusOn(record))
                fault(QStringLiteral("the record window after a box closed over it"));
            if (StackPlace(grid) > StackPlace(record))
                faults << QStringLiteral("the grid stands over the record window after a box closed over it");
            // The user goes back to the grid, and Alt+D brings the record
            // window forward again.
            if (!XComeBackTo(grid))
                fault(QStringLiteral("the PLU grid brought back"));
            XPress(Qt::Key_D, Qt::AltModifier);
            if (!XFocusOn(record))
                fault(QStringLiteral("the record window shown by a second Alt+D"));
            if (StackPlace(grid) > StackPlace(record))
                faults << QStringLiteral("a second Alt+D leaves the record window behind the grid");
            // What the program raises by itself while the user types in the
            // record window (a DDE request for a machine it does not know, a
            // schedule the calendar runs) leaves the grid behind the record
            // window and the keys with the record window or what came; a box
            // that came is seen.
            const auto byItself = [&](const QString &what, bool box, const std::function<QWidget *(QLineEdit *)> &raise) {
                if (!XComeBackTo(record))
                    fault(what + QStringLiteral(": the record window before"));
                QWidget *first = FirstField(*record);
                if (first)
                    first->setFocus();
                auto *field = qobject_cast<QLineEdit *>(first);
                XType("1");
                QWidget *came = raise(field);
                if (!came) {
                    faults << what + QStringLiteral(": nothing came");
                    return;
                }
                QTest::qWait(1000); // what the window system makes of it
                QWidget *focused = XFocusWindow();
                if (focused != record && focused != came)
                    fault(what);
                if (StackPlace(grid) > StackPlace(record))
                    faults << what + QStringLiteral(": the grid stands over the record window");
                if (box && (StackPlace(came) < StackPlace(grid) || StackPlace(came) < StackPlace(record)))
                    faults << what + QStringLiteral(": it stands behind the grid or the record window");
                const QString cell = grid->DBGrid1->currentIndex().data().toString();
                const QString before = field ? field->text() : QString();
                XType("7cdefghijk");
                const QList<QLineEdit *> editors = grid->DBGrid1->viewport()->findChildren<QLineEdit *>();
                if (grid->DBGrid1->currentIndex().data().toString() != cell
                    || std::any_of(editors.cbegin(), editors.cend(),
                        [](const QLineEdit *editor) {
                            return editor->isVisible() && (editor->text().contains(u'c') || editor->text().contains(u'7'));
                        }))
                    faults << what + QStringLiteral(": the keys typed reached the grid");
                if (focused == record && field && field->text() == before)
                    faults << what + QStringLiteral(": the keys typed did not reach the record window's field");
                if (field)
                    field->undo();
            };
            std::unique_ptr<QLocalSocket> request;
            QPointer<QWidget> notFound;
            byItself(QStringLiteral("\"Machine not found\""), true, [&](QLineEdit *field) -> QWidget * {
                // The user goes back to the field once the program has
                // minimized itself for the conversation.
                request = SendDdeRequest(QStringLiteral("PollList\tNo Such Machine\tunknown.txt\t0"), [&] {
                    if (!XComeBackTo(record))
                        fault(QStringLiteral("the record window after the DDE conversation opened"));
                    if (field)
                        field->setFocus();
                });
                if (!request)
                    return nullptr;
                return notFound = ShownBox(QStringLiteral("Machine not found"));
            });
            // Return on the box: the record window has the focus back.
            if (notFound && XComeBackTo(notFound)) {
                XPress(Qt::Key_Return);
                if (!QTest::qWaitFor([&] { return !notFound || !notFound->isVisible(); }, 2000))
                    faults << QStringLiteral("Return does not close \"Machine not found\"");
                if (!XFocusOn(record))
                    fault(QStringLiteral("the record window after \"Machine not found\""));
            }
            if (notFound)
                notFound->close();
            request.reset();
            byItself(QStringLiteral("a schedule the calendar runs"), false, [&](QLineEdit *) -> QWidget * {
                return RunWaitingSchedule(QStringLiteral("Calendar %1").arg(++runs), machineId, true);
            });
            for (QWidget *window : QApplication::topLevelWidgets())
                if (auto *schedule = qobject_cast<TfmSchedule *>(window); schedule && schedule->isVisible())
                    schedule->CloseAtProgramEnd();
            if (!XFocusOn(record))
                fault(QStringLiteral("the record window after the calendar's schedule window closed"));
            QPointer<QWidget> guard(record);
            record->close();
            if (!XFocusOn(grid))
                fault(QStringLiteral("the PLU grid after its record window closed"));
        }
        QPointer<QWidget> guard(grid);
        XPress(Qt::Key_Escape);
        if (guard && guard->isVisible())
            guard->close();
    };
    main.bbtnMaint->click();
    if (!gridSeen)
        faults << QStringLiteral("the PLU grid was not shown");
    if (!closedUnderABox)
        faults << QStringLiteral("the Program Selector was not closed under a box");
    // A DDE conversation minimizes the main window; the user brings it back.
    if (main.isMinimized() && !XComeBackTo(&main))
        fault(QStringLiteral("the main window brought back"));
    if (!XFocusOn(&main))
        fault(QStringLiteral("after the PLU grid"));
    faults << walker.faults;
    return faults;
}

// The designer's "View Used Keys" window, by the designer's Edit menu: it
// has the focus when it shows, and its Alt+C (Close) closes it, not a
// command of the designer; the designer has the focus back.
QStringList UsedKeysByKeys()
{
    QStringList faults;
    const auto fault = [&faults](const QString &what) { faults << what + QStringLiteral(": the focus is on ") + XFocusName(); };
    TButtonList buttons(120);
    for (int i = 0; i < buttons.size(); ++i) {
        buttons[i].Title = QStringLiteral("Unused");
        buttons[i].Position = i + 1;
    }
    const TPepItemList items;
    TPEP pep;
    pep.OnShown = [&](TKeyboard &designer) {
        if (!XFocusOn(&designer, KeyboardWalk::FocusWaitMs))
            fault(QStringLiteral("the designer when shown"));
        XPress(Qt::Key_E, Qt::AltModifier);
        XPress(Qt::Key_V);
        QWidget *used = nullptr;
        (void)QTest::qWaitFor([&] { return (used = ShownOf("TClipboardfrm")) != nullptr; }, 5000);
        if (!used) {
            faults << QStringLiteral("Alt+E, V shows no used keys");
        } else {
            if (!XFocusOn(used))
                fault(QStringLiteral("View Used Keys when shown"));
            XPress(Qt::Key_C, Qt::AltModifier);
            if (!QTest::qWaitFor([used] { return !used->isVisible(); }, 2000))
                faults << QStringLiteral("Alt+C does not close View Used Keys");
            if (!XFocusOn(&designer))
                fault(QStringLiteral("the designer after View Used Keys"));
        }
        XPress(Qt::Key_Escape);
        if (designer.isVisible())
            designer.reject();
    };
    pep.Execute(false, 10, 12, 0, 0, 0.75, 0.625, 0.03, 0.03, 0, false, buttons, items, false, false);
    return faults;
}

QStringList CommandWindowsAndUsedKeys()
{
    QStringList faults;
    const auto [machineId, pluProgram] = MachineWithPluGrid(QStringLiteral("Focus"));
    if (machineId.isEmpty())
        return {QStringLiteral("no firmware has a PLU grid")};
    TfrmMainMenu *main = MainWindow();
    faults << CommandWindowsWalk(*main, machineId, pluProgram);
    faults << UsedKeysByKeys();
    return faults;
}

// A window a command shows is activated, whatever window opened it, and a
// window of the program keeps the focus: without a window manager and with
// one.
TEST_F(DisplaySmokeTest, AWindowACommandShowsHasTheFocusWithoutAWindowManager)
{
    ExpectWalkWithoutFaults([&](TfrmMainMenu &) { return CommandWindowsAndUsedKeys(); }, false);
}

TEST_F(DisplaySmokeTest, AWindowACommandShowsHasTheFocusWithAWindowManager)
{
    ExpectWalkWithoutFaults([&](TfrmMainMenu &) { return CommandWindowsAndUsedKeys(); }, true);
}

// A machine for each firmware that brings a maintenance window no older
// firmware has, with the programs that bring them.
struct ProgramWindowVisit
{
    const TClassRef *firmware;
    QString machineId;
    QStringList programs;
};

std::vector<ProgramWindowVisit> ProgramWindowVisits(QStringList &windowClasses)
{
    std::vector<ProgramWindowVisit> visits;
    for (const TClassRef *firmware : Kwa3000FirmwareClasses()) {
        const std::unique_ptr<tEcr> ecr = tEcr::CreateOfClass(*firmware);
        QStringList names;
        ecr->PrgsToMaint(names);
        QStringList programs;
        for (const QString &name : names) {
            const std::unique_ptr<tEcrPrg> prg = ecr->FindPrgByName(name);
            const QString window = prg ? prg->MaintFormClass().Name() : QString();
            if (window.isEmpty() || windowClasses.contains(window))
                continue;
            windowClasses << window;
            programs << name;
        }
        if (!programs.isEmpty())
            visits.push_back({firmware, QStringLiteral("Smoke ") + ecr->RomName(), programs});
    }
    return visits;
}

// Every maintenance window of a program class, opened as the user opens it:
// Maintain, the machine, then each program from the machine's program list;
// each one paints over its real table and answers Enter and Escape.
TEST_F(DisplaySmokeTest, EveryProgramMaintenanceWindowFromTheMachinesProgramList)
{
    // The visits are listed from the classes the program registers at its
    // start, once it runs.
    QStringList windowClasses;
    std::vector<ProgramWindowVisit> visits;
    WindowWalker walker;
    const ProgramWindowVisit *visit = nullptr;
    QStringList opened;
    walker.steps[QStringLiteral("Machine List")] = [&](QWidget &window) {
        auto *list = window.findChild<QListWidget *>(QStringLiteral("lstMachines"));
        const QList<QListWidgetItem *> found
            = list ? list->findItems(visit->machineId, Qt::MatchExactly) : QList<QListWidgetItem *>();
        if (found.isEmpty()) {
            walker.faults << visit->machineId + QStringLiteral(": not in the machine list");
            walker.UseKeyboard(window);
            return;
        }
        list->setCurrentItem(found.first());
        window.findChild<QPushButton *>(QStringLiteral("btnSelect"))->click();
    };
    // The program list: a click on the next program, Cancel after the last.
    walker.steps[QStringLiteral("Program Selector")] = [&](QWidget &window) {
        auto *list = window.findChild<QListWidget *>(QStringLiteral("lbPrgs"));
        for (const QString &program : visit->programs) {
            const QString key = visit->machineId + u'/' + program;
            if (opened.contains(key))
                continue;
            opened << key;
            const QList<QListWidgetItem *> found = list->findItems(program, Qt::MatchExactly);
            if (found.isEmpty()) {
                walker.faults << key + QStringLiteral(": not in the program list");
                continue;
            }
            list->scrollToItem(found.first());
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found.first()).center());
            return;
        }
        window.findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
    };
    EXPECT_EQ(RunProgramWith([&](TfrmMainMenu &main) {
        visits = ProgramWindowVisits(windowClasses);
        EXPECT_FALSE(visits.empty());
        for (const ProgramWindowVisit &each : visits) {
            visit = &each;
            auto machine = std::make_unique<tMachine>(nullptr);
            machine->SetMachineId(each.machineId);
            machine->SetCommPort(QStringLiteral("Direct to COM1"));
            machine->SetBaudRate(9600);
            machine->SetProgramID(QStringLiteral("SMK"));
            machine->SetEcr(tEcr::CreateOfClass(*each.firmware));
            InsertMachine(*machine);
            main.bbtnMaint->click();
        }
    }),
        0);
    for (const ProgramWindowVisit &each : visits)
        for (const QString &program : each.programs)
            EXPECT_TRUE(walker.seen.contains(program)) << (each.machineId + u'/' + program).toStdString();
    Expect(walker);
}

// The columns of a row of the image whose pixels are the page's paper
// (white): the leftmost and the rightmost, or -1 when none is.
std::pair<int, int> PaperColumns(const QImage &image, int y)
{
    int first = -1;
    int last = -1;
    for (int x = 0; x < image.width(); ++x) {
        if ((image.pixel(x, y) & 0xffffff) == 0xffffff) {
            if (first < 0)
                first = x;
            last = x;
        }
    }
    return {first, last};
}

// A box the program posts by itself over the window: it is seen over it,
// the focus stays with the window or goes to the box, and Return on the box
// gives the window the focus back.
QStringList PostedOver(QWidget &window)
{
    QStringList faults;
    const QString title = window.windowTitle();
    const auto fault = [&](const QString &what) {
        faults << title + QStringLiteral(": ") + what + QStringLiteral(": the focus is on ") + XFocusName();
    };
    if (!XFocusOn(&window, KeyboardWalk::FocusWaitMs))
        fault(QStringLiteral("before the posted box"));
    const QString text = QStringLiteral("Posted over ") + title;
    kwa::ui::postMessage(text);
    QPointer<QWidget> box = ShownBox(text);
    if (!box)
        return {title + QStringLiteral(": no posted box")};
    // On the screen, and what the window manager makes of it done.
    if (!QTest::qWaitFor([&] { return !box || XViewable(box); }, 5000)) {
        if (box)
            box->close();
        return faults << title + QStringLiteral(": the posted box is not mapped");
    }
    (void)XSettled();
    if (XFocusWindow() != &window && XFocusWindow() != box)
        fault(QStringLiteral("with the posted box"));
    if (!QTest::qWaitFor([&] { return !box || StackPlace(box) > StackPlace(&window); }, 5000))
        faults << title + QStringLiteral(": the posted box stands behind it");
    if (!XComeBackTo(box))
        fault(QStringLiteral("the posted box brought forward"));
    XPress(Qt::Key_Return);
    if (!QTest::qWaitFor([&] { return !box || !box->isVisible(); }, 2000)) {
        faults << title + QStringLiteral(": Return does not close the posted box");
        if (box)
            box->close();
    }
    if (!XFocusOn(&window, KeyboardWalk::FocusWaitMs))
        fault(QStringLiteral("after the posted box"));
    return faults;
}

// The keyboard designer as the keyboard layout window runs it, by the keys
// the window system delivers to its focus: it opens with the first cell
// marked, and the arrow keys move the current cell at zoom 1 and at zoom 3,
// where the view follows it. Answers what went wrong.
QStringList DesignerByKeys()
{
    QStringList faults;
    TButtonList buttons(120);
    for (int i = 0; i < buttons.size(); ++i) {
        buttons[i].Title = QStringLiteral("Unused");
        buttons[i].Position = i + 1;
    }
    buttons[0].BtnType = btSingle;
    buttons[0].Title = QStringLiteral("First");
    buttons[0].Color = PepColorBtnFace;
    const TPepItemList items;
    TPEP pep;
    pep.OnShown = [&](TKeyboard &designer) {
        if (!QTest::qWaitForWindowActive(designer.windowHandle(), KeyboardWalk::FocusWaitMs)) {
            designer.activateWindow();
            (void)QTest::qWaitForWindowActive(designer.windowHandle(), KeyboardWalk::FocusWaitMs);
        }
        TPepGrid *grid = designer.Grid(0);
        if (!designer.FocusedCap() || designer.FocusedCap() != grid->CapAt(0, 0))
            faults << QStringLiteral("designer: the first cell is not marked");
        auto type = [&](Qt::Key key, int times) {
            for (int i = 0; i < times; ++i)
                QTest::keyClick(designer.windowHandle(), key);
        };
        auto at = [&](const QPoint &cell, const char *where) {
            if (designer.CurrentCell() != cell) {
                faults << QStringLiteral("designer at %1: the current cell is %2,%3, not %4,%5")
                              .arg(QLatin1String(where))
                              .arg(designer.CurrentCell().x())
                              .arg(designer.CurrentCell().y())
                              .arg(cell.x())
                              .arg(cell.y());
                return;
            }
            QWidget *viewport = designer.ScrollArea()->viewport();
            const QRect shown(grid->mapTo(viewport, grid->CellOrigin(cell.x(), cell.y())),
                QSize(grid->CellWidth(), grid->CellHeight()));
            if (!viewport->rect().contains(shown))
                faults << QStringLiteral("designer at %1: the current cell is out of view").arg(QLatin1String(where));
        };
        type(Qt::Key_Right, 3);
        type(Qt::Key_Down, 2);
        at(QPoint(3, 2), "zoom 1");
        designer.mnuZoomIn->trigger();
        designer.mnuZoomIn->trigger();
        type(Qt::Key_Right, 6);
        type(Qt::Key_Down, 9);
        at(QPoint(9, 11), "zoom 3");
        type(Qt::Key_Left, 9);
        type(Qt::Key_Up, 11);
        at(QPoint(0, 0), "zoom 3, back");
        type(Qt::Key_Escape, 1);
        if (designer.isVisible()) {
            faults << QStringLiteral("designer: Escape does not close it");
            designer.reject();
        }
    };
    pep.Execute(false, 10, 12, 0, 0, 0.75, 0.625, 0.03, 0.03, 0, false, buttons, items, false, false);
    return faults;
}

// The first hour of a new user by keyboard alone, on the real display: a new
// machine from the main window, a prompted poll of the register simulator,
// the poll chosen in the browser by the arrow keys and its preview, which
// opens with the page painted across the width of its view; then the
// keyboard designer by its keys.
void DisplaySmokeTest::KeyboardAloneWalk(const QString &com)
{
    SimulatorProcess simulator;
    simulator.process.start(simulatorProgram(),
        {QStringLiteral("--data"), simulatorFixtures(), QStringLiteral("--stdin"), QStringLiteral("--com"), com});
    ASSERT_TRUE(simulator.process.waitForStarted(SimulatorProcess::Wait));
    ASSERT_TRUE(simulator.readLine().startsWith("PTY "));
    ASSERT_TRUE(simulator.readLine().startsWith("COM" + com.toLatin1() + ' '));

    RegisterProgramParts(); // the driver classes, before the program does it
    KeyboardWalk::Plan plan = KeyboardWalk::InventoryPoll(QStringLiteral("Direct to COM") + com, QStringLiteral("KEYS") + com);
    // After every window the walk answered, a window has the X focus; over
    // each, a box the program posts by itself is seen, leaves the keys with
    // the window or itself, and once answered by Return gives the window the
    // focus back.
    plan.focusKept = [] { return XFocusWindow() != nullptr && QApplication::activeWindow() == XFocusWindow(); };
    QStringList overFaults;
    plan.over = [&overFaults](QDialog &window) { overFaults << PostedOver(window); };
    QString shot;
    int painted = -1;
    int room = -1;
    plan.previewed = [&](QDialog &preview) {
        auto *scroll = preview.findChild<QScrollArea *>(QStringLiteral("scrPage"));
        if (!scroll) {
            shot = QStringLiteral("no page area");
            return;
        }
        QWidget *viewport = scroll->viewport();
        if (!QTest::qWaitForWindowExposed(preview.windowHandle(), 5000)) {
            shot = QStringLiteral("never exposed");
            return;
        }
        QTest::qWait(100); // the paints that the exposure asked for
        const QPoint at = viewport->mapToGlobal(QPoint(0, 0));
        const QImage image
            = preview.screen()->grabWindow(0, at.x(), at.y(), viewport->width(), viewport->height()).toImage();
        if (image.isNull()) {
            shot = QStringLiteral("nothing to grab");
            return;
        }
        // A row through the top of the page, below the paper's edge and above
        // most of its text: the paper's white runs across it.
        const auto [first, last] = PaperColumns(image, std::min(image.height() - 1, 30));
        painted = first < 0 ? 0 : last - first + 1;
        room = viewport->width();
    };
    KeyboardWalk walk(plan);
    QStringList designerFaults;
    EXPECT_EQ(RunProgramWith([&](TfrmMainMenu &main) {
        walk.Start(main);
        EXPECT_TRUE(QTest::qWaitFor([&] { return walk.Finished(); }, 240000))
            << walk.seen.join(u'|').toStdString();
        walk.Stop();
        designerFaults = DesignerByKeys();
    }),
        0);
    EXPECT_TRUE(walk.faults.isEmpty()) << walk.faults.join(u'\n').toStdString()
                                       << "\nwindows answered: " << walk.seen.join(u'|').toStdString();
    EXPECT_TRUE(designerFaults.isEmpty()) << designerFaults.join(u'\n').toStdString();
    EXPECT_TRUE(overFaults.isEmpty()) << overFaults.join(u'\n').toStdString();
    // The browser opened on the later poll; the keys took the highlight to
    // the earlier one, and that is the poll previewed.
    EXPECT_FALSE(walk.highlighted.isEmpty());
    EXPECT_NE(walk.highlighted, walk.openedOn);
    EXPECT_EQ(walk.previewedPolls, QStringList {walk.highlighted});
    EXPECT_EQ(walk.previewTitles.size(), 1);
    EXPECT_TRUE(walk.previewTitles.value(0).contains(plan.report)) << walk.previewTitles.value(0).toStdString();
    EXPECT_TRUE(shot.isEmpty()) << shot.toStdString();
    // Within a few percent of the view's width: the margin left for a
    // scroll bar.
    EXPECT_TRUE(room > 0 && painted <= room && painted >= room * 94 / 100) << painted << " of " << room;
    EXPECT_TRUE(simulator.stop());
}

TEST_F(DisplaySmokeTest, KeyboardAloneFromTheMainWindowToAPreviewedPollAtPageWidth)
{
    KeyboardAloneWalk(QStringLiteral("6"));
}

TEST_F(DisplaySmokeTest, KeyboardAloneFromTheMainWindowToAPreviewedPollWithAWindowManager)
{
    WindowManager manager;
    if (!manager.why.isEmpty())
        GTEST_SKIP() << manager.why.toStdString();
    KeyboardAloneWalk(QStringLiteral("7"));
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The program's own application object and settings.
    TApplication app(argc, argv);
    SetUpApplication();
    return RUN_ALL_TESTS();
}
