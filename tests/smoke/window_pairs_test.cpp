// Every kind of window of the program over every other kind, on a real X
// server (xvfb-run), without a window manager and with openbox or icewm
// (KWA_WINDOW_MANAGER): the program started as its main starts it, each pair
// opened by the program's own
// commands (the main window's buttons and menu bar, the Setup Menu's buttons,
// the registry of windows, the register layer's choosers, boxes, posted
// boxes, schedule runs, a programming grid and its record window, the
// keyboard designer), the upper one over the lower one, then closed: the
// upper one first, and where the user can (the upper one blocks not), the
// lower one first too. After each close, while a window of the program is
// shown, one of them has the X input focus and a key sent to it (as the X
// server routes the keyboard) reaches a control of it; a box the program
// shows is mapped and stands over every other window of the program.
//
// The kinds come from the program's lists (the main window's buttons and
// its menu bar, the Setup Menu's buttons, the registered windows) and the
// windows no list names. Each kind belongs to a family (grid, record window,
// chooser, box, posted box, schedule window, designer, poll browser,
// Preferences, window, command); every family is walked over every other,
// each family's kinds taken in turn, and every kind is walked at least once
// below and once above another. The pairs are dealt into shards that CTest
// runs as tests of their own.
#include "app/effector.h"
#include "app/exception_handler.h"
#include "app/main_menu.h"
#include "app/menu_windows.h"
#include "app/program_start.h"
#include "app/schedule.h"
#include "app/schedule_windows.h"
#include "core/global_object_database.h"
#include "core/settings_file.h"
#include "platform/commands/command_registry.h"
#include "platform/help/help_system.h"
#include "platform/ui/message_dialogs.h"
#include "platform/ui/window_front.h"
#include "polling/machine.h"
#include "polling/action.h"
#include "polling/history.h"
#include "polling/history_event.h"
#include "polling/polling_hooks.h"
#include "polling_ui/communicate_form.h"
#include "programming_ui/pep_class.h"
#include "registers/ecr.h"
#include "registers/ecr_kwa3000_firmware.h"
#include "registers/ecr_prg.h"
#include "registers/ecr_windows.h"
#include "reports/inventory_update.h"
#include "tests/app/app_test_support.h"
#include "tests/app/keyboard_walk.h"
#include "tests/smoke/program_on_x.h"
#include "tests/smoke/x_display.h"
#include "tests/support/temp_root.h"

#include <QAction>
#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QList>
#include <QLineEdit>
#include <QLocalSocket>
#include <QRect>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPoint>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

using namespace xdisplay;

namespace {

// One kind of window: how the program opens it, and the family it belongs to.
struct Kind
{
    QString name;
    QString family;
    // Opens it by the program's own command; returns once the command has
    // (a modal window: once it has closed).
    std::function<void()> open;
    // From the first window it showed to the next one of the kind (a record
    // window from its grid), when it shows more than one.
    std::function<void(QWidget &first)> then;
};

bool IsWindowOfItsOwn(const QWidget *widget)
{
    const Qt::WindowType type = widget->windowType();
    return widget->isWindow() && (type == Qt::Window || type == Qt::Dialog || type == Qt::Tool);
}

bool IsShown(const QWidget *window)
{
    return window && window->isVisible() && !window->isMinimized();
}

QList<QWidget *> ShownWindows()
{
    QList<QWidget *> shown;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (IsShown(window) && IsWindowOfItsOwn(window))
            shown << window;
    return shown;
}

QString Describe(const QWidget *window)
{
    if (!window)
        return QStringLiteral("none");
    return QStringLiteral("\"%1\" (%2)").arg(window->windowTitle(), window->metaObject()->className());
}

// Counts the key presses that reach a control of each window.
class KeySpy : public QObject
{
public:
    KeySpy() { qApp->installEventFilter(this); }
    ~KeySpy() override { qApp->removeEventFilter(this); }
    QPointer<QWidget> reached;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && watched->isWidgetType())
            reached = static_cast<QWidget *>(watched)->window();
        return false;
    }
};

void RunDesigner()
{
    TButtonList buttons(120);
    for (int i = 0; i < buttons.size(); ++i) {
        buttons[i].Title = QStringLiteral("Unused");
        buttons[i].Position = i + 1;
    }
    const TPepItemList items;
    TPEP pep;
    pep.Execute(false, 10, 12, 0, 0, 0.75, 0.625, 0.03, 0.03, 0, false, buttons, items, false, false);
}

// The window the user works on: the top of the shown windows (the one
// with the X focus, else the last shown).
QWidget *TopWindow()
{
    if (QWidget *focused = XFocusWindow())
        return focused;
    const QList<QWidget *> shown = ShownWindows();
    return shown.isEmpty() ? nullptr : shown.constLast();
}

// Every kind of window, from the program's lists and beside them.
std::vector<Kind> Kinds(TfrmMainMenu &main)
{
    std::vector<Kind> kinds;
    // The main window's buttons (but Exit).
    for (QPushButton *button : {main.bbtnComm, main.bbtnData, main.bbtnMaint, main.bbtnSetup, main.bbtnHelp}) {
        QPointer<QPushButton> guard(button);
        const QString name = QStringLiteral("main window: ") + button->text().remove(u'&');
        const QString family = button == main.bbtnData ? QStringLiteral("poll browser")
            : button == main.bbtnHelp                 ? QStringLiteral("box")
                                                      : QStringLiteral("menu");
        kinds.push_back({name, family, [guard] {
                             if (guard)
                                 guard->click();
                         },
            {}});
    }
    // The menu bar's commands (but the program's end).
    std::function<void(QMenu *, const QString &)> walkMenu = [&](QMenu *menu, const QString &path) {
        for (QAction *action : menu->actions()) {
            if (action->isSeparator())
                continue;
            const QString caption = path + action->text().remove(u'&');
            if (action->menu()) {
                walkMenu(action->menu(), caption + u'/');
                continue;
            }
            if (action->objectName().startsWith(QLatin1String("mniExit")) || action->objectName() == QLatin1String("mniPort"))
                continue;
            QPointer<QAction> guard(action);
            const QString family = action->objectName() == QLatin1String("mniPolledData") ? QStringLiteral("poll browser")
                                                                                         : QStringLiteral("command");
            kinds.push_back({QStringLiteral("menu: ") + caption, family, [guard] {
                                 if (guard)
                                     guard->trigger();
                             },
                {}});
        }
    };
    for (QAction *action : main.menuBar()->actions())
        if (action->menu())
            walkMenu(action->menu(), action->text().remove(u'&') + u'/');
    // The Setup Menu's buttons, each pressed as the menu the main window
    // opens presses it.
    {
        TfmSetup probe(*dmEffector());
        for (QPushButton *button : probe.findChildren<QPushButton *>()) {
            const QString objectName = button->objectName();
            const QString family = objectName == QLatin1String("btnPreferences") ? QStringLiteral("Preferences")
                                                                                  : QStringLiteral("command");
            kinds.push_back({QStringLiteral("Setup Menu: ") + button->text().remove(u'&'), family,
                [objectName, main = QPointer<QWidget>(&main)] {
                                 // The menu goes once its command returned;
                                 // a window it opened without waiting stays.
                                 QPointer<TfmSetup> menu = new TfmSetup(*dmEffector(), main);
                                 if (auto *pressed = menu->findChild<QPushButton *>(objectName))
                                     pressed->click();
                                 delete menu.data();
                             },
                {}});
        }
    }
    // The registered windows (but the hidden session controller), on the
    // main window as the program's commands show them without waiting.
    for (const QString &name : kwa::commands::registeredWindows()) {
        if (name == QLatin1String("TfmComCtrl"))
            continue;
        kinds.push_back({QStringLiteral("window: ") + name,
            name == QLatin1String("TfrmAllPolls") ? QStringLiteral("poll browser") : QStringLiteral("window"),
            [name, main = QPointer<QWidget>(&main)] {
                if (QWidget *window = kwa::commands::createWindow(name, main)) {
                    window->setAttribute(Qt::WA_DeleteOnClose);
                    window->show();
                }
            },
            {}});
    }
    // The register layer's choosers.
    kinds.push_back({QStringLiteral("program chooser"), QStringLiteral("chooser"), [] {
                         (void)EcrWindows(QStringLiteral("pairs")).ChoosePrograms(
                             {QStringLiteral("PLU"), QStringLiteral("Tax Table")}, true, QString(), TopWindow());
                     },
        {}});
    kinds.push_back({QStringLiteral("report chooser"), QStringLiteral("chooser"), [] {
                         (void)EcrWindows(QStringLiteral("pairs")).ChooseReport(
                             {QStringLiteral("Financial"), QStringLiteral("PLU")}, TopWindow());
                     },
        {}});
    kinds.push_back({QStringLiteral("port chooser"), QStringLiteral("chooser"), [] { (void)PollingUi().CommPortChooser(); }, {}});
    // Boxes: asked, and posted by the program by itself.
    kinds.push_back({QStringLiteral("box"), QStringLiteral("box"), [] { kwa::ui::showMessage(QStringLiteral("A box")); }, {}});
    kinds.push_back({QStringLiteral("posted box"), QStringLiteral("posted box"), [] {
                         static int posted = 0;
                         kwa::ui::postMessage(QStringLiteral("Posted box %1").arg(++posted));
                     },
        {}});
    // Schedule runs: one the user starts, one the calendar starts.
    static int scheduleRuns = 0;
    const auto [machineId, pluProgram] = MachineWithPluGrid(QStringLiteral("Pairs"));
    kinds.push_back({QStringLiteral("schedule run"), QStringLiteral("schedule window"),
        [machineId] { RunWaitingSchedule(QStringLiteral("Pairs %1").arg(++scheduleRuns), machineId, false); }, {}});
    kinds.push_back({QStringLiteral("calendar's schedule run"), QStringLiteral("schedule window"),
        [machineId] { RunWaitingSchedule(QStringLiteral("Pairs %1").arg(++scheduleRuns), machineId, true); }, {}});
    // The PLU grid, and its record window by Alt+D.
    const auto maintain = [machineId, pluProgram] {
        std::unique_ptr<tMachine> machine = FindMachine(machineId);
        std::unique_ptr<tEcrPrg> prg = machine && machine->Ecr() ? machine->Ecr()->FindPrgByName(pluProgram) : nullptr;
        if (prg)
            prg->Maintain();
    };
    kinds.push_back({QStringLiteral("PLU grid"), QStringLiteral("grid"), maintain, {}});
    kinds.push_back({QStringLiteral("PLU record window"), QStringLiteral("record window"), maintain,
        [](QWidget &grid) { QTest::keyClick(grid.windowHandle(), Qt::Key_D, Qt::AltModifier); }});
    kinds.push_back({QStringLiteral("keyboard designer"), QStringLiteral("designer"), RunDesigner, {}});
    return kinds;
}

// The pairs of kinds: every family over every family, each family's kinds
// taken in turn; then each kind not yet walked below or above another, over
// or under the next family's kinds.
std::vector<std::pair<int, int>> Pairs(const std::vector<Kind> &kinds)
{
    std::map<QString, std::vector<int>> families;
    for (int i = 0; i < int(kinds.size()); ++i)
        families[kinds[i].family].push_back(i);
    std::map<QString, int> turn;
    const auto next = [&](const QString &family) {
        const std::vector<int> &members = families[family];
        return members[turn[family]++ % members.size()];
    };
    const auto onGrid = [](const QString &family) {
        return family == QLatin1String("grid") || family == QLatin1String("record window");
    };
    std::vector<std::pair<int, int>> pairs;
    QSet<int> below;
    QSet<int> above;
    for (const auto &[lowerFamily, lowerMembers] : families) {
        for (const auto &[upperFamily, upperMembers] : families) {
            // One program's table is maintained in one grid at a time: the
            // grid is modal, the user opens no second one over it.
            if (onGrid(lowerFamily) && onGrid(upperFamily))
                continue;
            const int lower = next(lowerFamily);
            const int upper = next(upperFamily);
            pairs.emplace_back(lower, upper);
            below.insert(lower);
            above.insert(upper);
        }
    }
    QStringList names;
    for (const auto &[family, members] : families)
        names << family;
    for (int i = 0; i < int(kinds.size()); ++i) {
        const QString other = names[(names.indexOf(kinds[i].family) + 1) % names.size()];
        if (!below.contains(i))
            pairs.emplace_back(i, next(other));
        if (!above.contains(i))
            pairs.emplace_back(next(other), i);
    }
    return pairs;
}

// Walks pairs of kinds on the running program.
class PairWalk
{
public:
    QStringList faults;
    QStringList walked;
    // Windows a command showed after the walk closed the one it showed
    // first.
    QStringList swept;

    // Opens the kind and runs `then` with the windows it showed, from the
    // event loop of the first (a modal one runs its own); returns once the
    // kind's command has returned.
    void Open(const Kind &kind, const std::function<void(const QList<QPointer<QWidget>> &)> &then)
    {
        const QList<QWidget *> before = ShownWindows();
        bool started = false;
        bool done = false;
        // Once a window of the kind shows: a command may pump events before
        // it shows its window, so the walk goes on from the event loop only
        // then.
        QTimer watch;
        QElapsedTimer since;
        bool unblocked = false;
        QSet<QWidget *> sweeping;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, qApp, [&] {
            // A window the command shows after the walk has closed its
            // first one (the command goes on with another) is closed too.
            if (done) {
                for (QWidget *window : ShownWindows())
                    if (!before.contains(window) && window != main && !sweeping.contains(window)) {
                        sweeping.insert(window);
                        swept << Describe(window);
                        QMetaObject::invokeMethod(
                            qApp, [this, guard = QPointer<QWidget>(window)] {
                                if (guard)
                                    Close(*guard);
                            },
                            Qt::QueuedConnection);
                    }
                return;
            }
            if (started)
                return;
            // No new window found a while after the command began, and the
            // command has not returned: what it waits on is told and goes.
            if (since.elapsed() > 10000 && !unblocked) {
                unblocked = true;
                QStringList shown;
                for (QWidget *window : QApplication::topLevelWidgets())
                    if (window->isVisible())
                        shown << Describe(window) + (before.contains(window) ? QStringLiteral(" (before)") : QString())
                                + (window->isMinimized() ? QStringLiteral(" (minimized)") : QString());
                faults << kind.name + QStringLiteral(": no new window found among ") + shown.join(u'|');
                if (QPointer<QDialog> modal = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                    QMetaObject::invokeMethod(
                        qApp, [modal] {
                            if (modal)
                                modal->reject();
                        },
                        Qt::QueuedConnection);
                return;
            }
            bool any = false;
            for (QWidget *window : ShownWindows())
                any = any || (!before.contains(window) && window != main);
            if (!any)
                return;
            started = true;
            // From the event loop, not from the timer: a timer's own event
            // lets no timer fire in the loops the walk runs from it (the
            // modal windows it opens, the focus keeper's settling).
            QMetaObject::invokeMethod(
                qApp,
                [&] {
                    QList<QPointer<QWidget>> shown = NewWindows(before);
                    if (!shown.isEmpty() && kind.then) {
                        const QList<QWidget *> first = ShownWindows();
                        kind.then(*shown.constLast());
                        shown << NewWindows(first);
                    }
                    for (const QPointer<QWidget> &window : shown)
                        if (window)
                            CheckBoxSeen(*window, kind.name);
                    then(shown);
                    done = true;
                },
                Qt::QueuedConnection);
        });
        watch.start();
        since.start();
        kind.open();
        since.start();
        (void)QTest::qWaitFor([&] { return done || (!started && since.elapsed() > 5000); }, 300000);
        watch.stop();
        if (!started)
            faults << kind.name + QStringLiteral(": shows no window");
        else if (!done)
            faults << kind.name + QStringLiteral(": the walk did not come back");
    }

    void Walk(const Kind &lower, const Kind &upper, bool lowerFirst)
    {
        const QString pair = upper.name + QStringLiteral(" over ") + lower.name
            + (lowerFirst ? QStringLiteral(", the lower one closed first") : QString());
        walked << pair;
        if (qEnvironmentVariableIsSet("KWA_PAIRS_TRACE"))
            std::cerr << "pair: " << pair.toStdString() << std::endl;
        // The upper one is closed from its own event loop; the lower one
        // once the upper one's command has returned, as the user meets it.
        Open(lower, [&](const QList<QPointer<QWidget>> &lowers) {
            Open(upper, [&](const QList<QPointer<QWidget>> &uppers) {
                if (lowerFirst)
                    CloseAll(lowers, pair);
                CloseAll(uppers, pair);
            });
            CloseAll(lowers, pair);
        });
        // What the pair left open (a window a command showed after another
        // closed, such as the inventory window after the file name it asks
        // for first) goes too, the focus checked after it as well.
        CloseLeftOver(pair);
    }

    // Whether the user can close the lower kind while the upper one is up:
    // an upper window that blocks nothing.
    static bool LowerClosable(const Kind &upper)
    {
        return upper.family == QLatin1String("posted box") || upper.family == QLatin1String("schedule window")
            || upper.family == QLatin1String("window");
    }

    QPointer<TfrmMainMenu> main;

private:
    // The windows shown since `before`, once they have settled.
    QList<QPointer<QWidget>> NewWindows(const QList<QWidget *> &before)
    {
        QList<QPointer<QWidget>> shown;
        const auto collect = [&] {
            shown.clear();
            for (QWidget *window : ShownWindows())
                if (!before.contains(window) && window != main)
                    shown << window;
            return !shown.isEmpty();
        };
        if (QTest::qWaitFor(collect, 5000)) {
            for (const QPointer<QWidget> &window : shown)
                (void)QTest::qWaitForWindowExposed(window->windowHandle(), 5000);
            (void)XSettled();
            collect();
        }
        return shown;
    }

    // A box the program shows is seen: mapped, over every other shown
    // window of the program.
    void CheckBoxSeen(QWidget &window, const QString &what)
    {
        if (!qobject_cast<QMessageBox *>(&window))
            return;
        QPointer<QWidget> box(&window);
        if (!QTest::qWaitFor([&] { return !box || XViewable(box); }, 5000) && box) {
            faults << what + QStringLiteral(": the box is not mapped");
            return;
        }
        (void)XSettled(); // what the window manager makes of it
        if (!box)
            return;
        for (QWidget *other : ShownWindows())
            if (other != box && !qobject_cast<QMessageBox *>(other) && StackPlace(other) > StackPlace(box))
                faults << what + QStringLiteral(": the box stands behind ") + Describe(other);
    }

    void Close(QWidget &window)
    {
        if (auto *schedule = qobject_cast<TfmSchedule *>(&window)) {
            schedule->CloseAtProgramEnd();
            return;
        }
        window.close();
    }

    void CloseAll(const QList<QPointer<QWidget>> &windows, const QString &pair)
    {
        for (auto it = windows.crbegin(); it != windows.crend(); ++it) {
            QPointer<QWidget> window = *it;
            if (!window || !window->isVisible())
                continue;
            const QString what = Describe(window);
            Close(*window);
            if (window && window->isVisible() && !QTest::qWaitFor([&] { return !window || !window->isVisible(); }, 2000)) {
                faults << pair + QStringLiteral(": ") + what + QStringLiteral(" does not close");
                if (auto *dialog = qobject_cast<QDialog *>(window.data()))
                    dialog->reject();
                else if (window)
                    window->hide();
            }
            CheckFocus(pair + QStringLiteral(", after ") + what + QStringLiteral(" closed"));
        }
    }

    void CloseLeftOver(const QString &pair)
    {
        for (int round = 0; round < 5; ++round) {
            QList<QPointer<QWidget>> left;
            for (QWidget *window : ShownWindows())
                if (window != main)
                    left << window;
            if (left.isEmpty())
                return;
            swept << Describe(left.constLast());
            CloseAll({left.constLast()}, pair);
        }
    }

    // While a window of the program is shown, one of them has the X focus,
    // and a key sent to it reaches a control of it.
    // A fault, told at once too when the walk is traced.
    void Fault(const QString &what)
    {
        faults << what;
        if (qEnvironmentVariableIsSet("KWA_PAIRS_TRACE"))
            std::cerr << "fault: " << what.toStdString() << std::endl;
    }

    void CheckFocus(const QString &when)
    {
        if (ShownWindows().isEmpty())
            return;
        // Once the window system has settled: a window manager may give a
        // box that moved onto another window the focus a moment later.
        bool settled = XFocusOnTheProgram(KeyboardWalk::FocusWaitMs);
        if (settled) {
            (void)XSettled();
            settled = XFocusOnTheProgram(KeyboardWalk::FocusWaitMs);
        }
        if (!settled) {
            Fault(when + QStringLiteral(": the focus is on ") + XFocusName());
            return;
        }
        KeySpy spy;
        QWidget *focused = XFocusWindow();
        XPress(Qt::Key_Shift);
        if (spy.reached != focused)
            Fault(when + QStringLiteral(": a key sent to ") + Describe(focused) + QStringLiteral(" reached ")
                + Describe(spy.reached));
    }
};

int Shards()
{
    return 3;
}

class WindowPairsTest
    : public ProgramOnX
    , public ::testing::WithParamInterface<int>
{
protected:
    // Walks this shard's pairs.
    void WalkShard(int shard)
    {
        PairWalk walk;
        EXPECT_EQ(RunProgramWith([&](TfrmMainMenu &main) {
            walk.main = &main;
            if (!XFocusOn(&main, KeyboardWalk::FocusWaitMs))
                walk.faults << QStringLiteral("at start: the focus is on ") + XFocusName();
            const std::vector<Kind> kinds = Kinds(main);
            const std::vector<std::pair<int, int>> pairs = Pairs(kinds);
            for (int i = shard; i < int(pairs.size()); i += Shards()) {
                const Kind &lower = kinds[pairs[i].first];
                const Kind &upper = kinds[pairs[i].second];
                walk.Walk(lower, upper, false);
                if (PairWalk::LowerClosable(upper))
                    walk.Walk(lower, upper, true);
            }
        }),
            0);
        EXPECT_TRUE(walk.faults.isEmpty()) << walk.faults.join(u'\n').toStdString() << "\npairs walked:\n"
                                           << walk.walked.join(u'\n').toStdString() << "\nwindows swept: "
                                           << walk.swept.join(u'|').toStdString();
    }
};

TEST_P(WindowPairsTest, WithoutAWindowManager)
{
    WalkShard(GetParam());
}

TEST_P(WindowPairsTest, WithAWindowManager)
{
    WindowManager manager;
    if (!manager.why.isEmpty())
        GTEST_SKIP() << manager.why.toStdString();
    WalkShard(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Shard, WindowPairsTest, ::testing::Range(0, Shards()));

} // namespace


namespace {

// A DDE conversation minimizes the program, and the windows standing on the
// main window go with it under a window manager; a box posted then (a
// request for a machine the program does not know) is seen all the same:
// mapped, over every other window of the program. Closed, it leaves the
// program as the conversation left it.
QStringList PostedWhileMinimized(TfrmMainMenu &main, QWidget *history)
{
    QStringList faults;
    // The user works in the window once the window system has settled (a
    // window manager may act on the program's fronting of a window that
    // just showed only a while after it gave the window the focus).
    (void)XFocusOn(history, KeyboardWalk::FocusWaitMs);
    (void)XSettled();
    (void)XFocusOn(history, KeyboardWalk::FocusWaitMs);
    // The request comes once the program has minimized itself.
    bool minimized = false;
    auto request = SendDdeRequest(
        QStringLiteral("PollList\tNo Such Machine\tunknown.txt\t0"), [&] { minimized = main.isMinimized(); }, false);
    if (!request)
        return {QStringLiteral("no DDE conversation")};
    if (!minimized)
        faults << QStringLiteral("the DDE conversation did not minimize the program");
    QPointer<QWidget> box = ShownBox(QStringLiteral("Machine not found"));
    if (!box)
        return faults << QStringLiteral("a DDE request for no machine shows no \"Machine not found\"");
    if (!QTest::qWaitFor([&] { return !box || XViewable(box); }, 5000))
        faults << QStringLiteral("\"Machine not found\" is not mapped while the program is minimized");
    (void)XSettled(); // what the window manager makes of it
    if (box && !XViewable(box))
        faults << QStringLiteral("\"Machine not found\" was unmapped while the program is minimized");
    for (QWidget *other : ShownWindows())
        if (box && other != box && XViewable(other) && StackPlace(other) > StackPlace(box))
            faults << QStringLiteral("\"Machine not found\" stands behind ") + Describe(other);
    if (box)
        box->close();
    request.reset();
    main.showNormal();
    return faults;
}

// Presses the main window's Setup button and runs `work` on the Setup Menu
// once it shows, inside the menu's own loop; false, after the button has
// returned, when the menu did not show.
bool InSetupMenu(TfrmMainMenu &main, const std::function<void(QPointer<QWidget>)> &work)
{
    bool shown = false;
    QMetaObject::invokeMethod(
        qApp,
        [&] {
            QPointer<QWidget> menu;
            (void)QTest::qWaitFor([&] { return (menu = ShownOf("TfmSetup")) != nullptr; }, 5000);
            if (!menu)
                return;
            shown = true;
            work(menu);
        },
        Qt::QueuedConnection);
    main.bbtnSetup->click();
    return shown;
}

// Runs `walk` with the user working in a window standing on the main window
// (the history), then in a modal one over it (the Setup Menu); answers the
// faults of both, those over the menu marked so.
QStringList OverHistoryAndSetupMenu(TfrmMainMenu &main, const std::function<QStringList(QWidget *)> &walk)
{
    main.findChild<QAction *>(QStringLiteral("mniHistory"))->trigger();
    QPointer<QWidget> history;
    (void)QTest::qWaitFor([&] { return (history = ShownOf("TfmHistoryMaint")) != nullptr; }, 5000);
    if (!history)
        return {QStringLiteral("History shows no window")};
    QStringList faults = walk(history);
    if (history)
        (void)XComeBackTo(history);
    const bool menuShown = InSetupMenu(main, [&](QPointer<QWidget> menu) {
        for (const QString &fault : walk(menu))
            faults << QStringLiteral("over the Setup Menu: ") + fault;
        if (menu && menu->isVisible())
            menu->close();
    });
    if (!menuShown)
        faults << QStringLiteral("the Setup Menu did not show");
    if (history)
        history->close();
    return faults;
}

// Tells whether the X server unmapped a window while it was watched: the
// server's notes about the window, on a connection of its own.
class XUnmapWatch
{
public:
    explicit XUnmapWatch(const QWidget &window)
        : m_connection(xcb_connect(nullptr, nullptr))
        , m_id(xcb_window_t(window.internalWinId()))
    {
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_id, XCB_CW_EVENT_MASK, &mask);
        Sync(m_connection);
    }
    ~XUnmapWatch() { xcb_disconnect(m_connection); }
    XUnmapWatch(const XUnmapWatch &) = delete;
    XUnmapWatch &operator=(const XUnmapWatch &) = delete;

    bool Unmapped()
    {
        // What the program asked of the server is done, and what the
        // server told of it has come.
        Sync(XConnection());
        Sync(m_connection);
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            if ((event->response_type & 0x7f) == XCB_UNMAP_NOTIFY
                && reinterpret_cast<xcb_unmap_notify_event_t *>(event)->window == m_id)
                m_unmapped = true;
            free(event);
        }
        return m_unmapped || xcb_connection_has_error(m_connection);
    }

private:
    static void Sync(xcb_connection_t *connection)
    {
        free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_id;
    bool m_unmapped = false;
};

// A box the program posts over a modal window the user works in (the Setup
// Menu) leaves the keys with that window, and stays on the screen when the
// user closes that window by Escape: the X server never unmaps it, it stands
// over the main window (also once the main window is brought forward) and
// takes the keys there once the user goes to it; Return on it gives the main
// window the focus back.
QStringList PostedBoxOutlivesItsWindow(TfrmMainMenu &main)
{
    QStringList faults;
    const auto fault = [&faults](const QString &what) { faults << what + QStringLiteral(": the focus is on ") + XFocusName(); };
    const bool menuShown = InSetupMenu(main, [&](QPointer<QWidget> menu) {
        if (!XFocusOn(menu, KeyboardWalk::FocusWaitMs))
            fault(QStringLiteral("the Setup Menu when shown"));
        const QString text = QStringLiteral("Posted over the Setup Menu");
        kwa::ui::postMessage(text);
        QPointer<QWidget> box = ShownBox(text);
        if (!box || !QTest::qWaitFor([&] { return !box || XViewable(box); }, 5000) || !box) {
            faults << QStringLiteral("the posted box is not mapped");
            if (menu)
                menu->close();
            return;
        }
        // Shown by the program, it leaves the keys with the menu.
        (void)XSettled(); // what the window manager makes of it
        if (XFocusWindow() != menu)
            fault(QStringLiteral("with the posted box over the Setup Menu"));
        XUnmapWatch watch(*box);
        if (!XComeBackTo(menu))
            fault(QStringLiteral("the Setup Menu brought back"));
        XPress(Qt::Key_Escape);
        if (!QTest::qWaitFor([&] { return !menu || !menu->isVisible(); }, 2000)) {
            faults << QStringLiteral("Escape does not close the Setup Menu under a box");
            menu->close();
        }
        if (!XFocusOnTheProgram(KeyboardWalk::FocusWaitMs))
            fault(QStringLiteral("after Escape on the Setup Menu"));
        if (!box || !box->isVisible()) {
            faults << QStringLiteral("the posted box went with the Setup Menu");
            return;
        }
        if (watch.Unmapped())
            faults << QStringLiteral("the posted box was unmapped when the Setup Menu closed");
        if (!XViewable(box))
            faults << QStringLiteral("the posted box is not mapped after the Setup Menu closed");
    });
    if (!menuShown)
        faults << QStringLiteral("the Setup Menu did not show");
    QPointer<QWidget> box = ShownBox(QStringLiteral("Posted over the Setup Menu"), 0);
    if (!box)
        return faults;
    // The user brings the main window forward: the box stays over it.
    if (!XComeBackTo(&main))
        fault(QStringLiteral("the main window brought forward"));
    (void)XSettled(); // what the window manager makes of it
    if (box && StackPlace(box) < StackPlace(&main))
        faults << QStringLiteral("the posted box stands behind the main window brought forward");
    if (!box || !XComeBackTo(box))
        fault(QStringLiteral("the posted box brought forward"));
    XPress(Qt::Key_Return);
    if (!QTest::qWaitFor([&] { return !box || !box->isVisible(); }, 2000)) {
        faults << QStringLiteral("Return does not close the posted box");
        if (box)
            box->close();
    }
    if (!XFocusOn(&main, KeyboardWalk::FocusWaitMs))
        fault(QStringLiteral("after Return on the posted box"));
    return faults;
}

// Where the window stands on the screen, as the X server says: its top left
// corner in the root window's coordinates; none when unknown.
std::optional<QPoint> XScreenPlace(const QWidget *window)
{
    xcb_connection_t *connection = XConnection();
    if (!connection || !window->internalWinId())
        return std::nullopt;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_translate_coordinates_reply_t *reply = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, xcb_window_t(window->internalWinId()), root, 0, 0), nullptr);
    if (!reply)
        return std::nullopt;
    const QPoint at(reply->dst_x, reply->dst_y);
    free(reply);
    return at;
}

// The window the X server is told the window stands on (WM_TRANSIENT_FOR);
// none when it is told of none.
xcb_window_t XTransientFor(const QWidget *window)
{
    xcb_connection_t *connection = XConnection();
    if (!connection || !window->internalWinId())
        return XCB_NONE;
    xcb_get_property_reply_t *reply = xcb_get_property_reply(connection,
        xcb_get_property(connection, 0, xcb_window_t(window->internalWinId()), XCB_ATOM_WM_TRANSIENT_FOR,
            XCB_ATOM_WINDOW, 0, 1),
        nullptr);
    xcb_window_t owner = XCB_NONE;
    if (reply && xcb_get_property_value_length(reply) == int(sizeof(xcb_window_t)))
        owner = *static_cast<const xcb_window_t *>(xcb_get_property_value(reply));
    free(reply);
    return owner;
}

xcb_atom_t XAtom(const char *name)
{
    xcb_connection_t *connection = XConnection();
    xcb_intern_atom_reply_t *reply
        = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    free(reply);
    return atom;
}

// The user clicks the window's close button: the window manager asks the
// program to close the window (WM_DELETE_WINDOW), as it is asked here
// without one.
void XClickCloseButton(const QWidget *window)
{
    xcb_connection_t *connection = XConnection();
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = xcb_window_t(window->internalWinId());
    message.type = XAtom("WM_PROTOCOLS");
    message.data.data32[0] = XAtom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, message.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
    xcb_flush(connection);
}

enum class MenuClosing { Escape, AltX, CloseButton };

// The user comes back to a window of the program (XComeBackTo). Under
// icewm by its own way, a switch to the window: the toolkit sets the focus
// itself on a window that one with the focus stands on (the Setup Menu under
// the export window it opened), and icewm does not always hear of it; it then
// keeps the other one as its active window, gives the focus to no window
// once the menu closes, and no request for that window changes it.
bool XUserComesBackTo(QWidget *window)
{
    if (!window || !WindowManager::running || WindowManagerName() != QLatin1String("icewm"))
        return XComeBackTo(window);
    XKeyboard::Run(XKeyboard::GoTo(xcb_window_t(window->internalWinId()), true));
    return QTest::qWaitFor([] { return XKeyboard::Done(); }, 20000) && XFocusOn(window, KeyboardWalk::FocusWaitMs);
}

// A key the user types reaches the window: Tab, sent to the window that has
// the X focus, moves the focus to another control of the window.
bool TabMovesIn(const QWidget *window)
{
    QWidget *before = QApplication::focusWidget();
    if (!XPress(Qt::Key_Tab))
        return false;
    return QTest::qWaitFor(
        [&] {
            QWidget *now = QApplication::focusWidget();
            return now && now != before && now->window() == window;
        },
        2000);
}

// The user opens the inventory export window from the Setup Menu by the
// Exports button's Alt key, types in it while the menu is up (the modal menu
// blocks it not), goes back to the menu and closes it (`how`). The export
// window stays: the X server never unmaps it, it stands where it stood, on
// the main window (the window manager keeps it over the main window and
// minimizes it with it), and the user's keys reach it; closed by Escape, it
// is freed and gives the main window the focus. With `leaveOpen` it is left
// open, for the program to end on Exit all the same.
QStringList MenuWindowOutlivesTheMenu(TfrmMainMenu &main, MenuClosing how, bool leaveOpen)
{
    QStringList faults;
    const QString closing = how == MenuClosing::Escape ? QStringLiteral("Escape")
        : how == MenuClosing::AltX                     ? QStringLiteral("Alt+X")
                                                       : QStringLiteral("the close button");
    const auto fail = [&](const QString &what) { faults << QStringLiteral("the menu closed by %1: %2").arg(closing, what); };
    const auto fault = [&](const QString &what) { fail(what + QStringLiteral(": the focus is on ") + XFocusName()); };
    QPointer<QWidget> opened;
    std::optional<QPoint> placed;
    std::unique_ptr<XUnmapWatch> watch;
    const bool menuShown = InSetupMenu(main, [&](QPointer<QWidget> menu) {
        if (!XFocusOn(menu, KeyboardWalk::FocusWaitMs))
            fault(QStringLiteral("the Setup Menu when shown"));
        XPress(Qt::Key_E, Qt::AltModifier);
        (void)QTest::qWaitFor([&] { return (opened = ShownOf("TfrmInvtUpdt")) != nullptr; }, 5000);
        if (!opened || !QTest::qWaitFor([&] { return !opened || XViewable(opened); }, 5000) || !opened) {
            fail(QStringLiteral("Alt+E on the Setup Menu shows no mapped export window"));
            if (menu)
                menu->close();
            return;
        }
        if (!XFocusOn(opened, KeyboardWalk::FocusWaitMs))
            fault(QStringLiteral("the export window opened from the Setup Menu"));
        else if (!TabMovesIn(opened))
            fault(QStringLiteral("Tab does not reach the export window while the Setup Menu is up"));
        (void)XSettled(); // what the window manager makes of it
        placed = XScreenPlace(opened);
        watch = std::make_unique<XUnmapWatch>(*opened);
        if (!XUserComesBackTo(menu))
            fault(QStringLiteral("the Setup Menu brought back"));
        switch (how) {
        case MenuClosing::Escape:
            XPress(Qt::Key_Escape);
            break;
        case MenuClosing::AltX:
            XPress(Qt::Key_X, Qt::AltModifier);
            break;
        case MenuClosing::CloseButton:
            XClickCloseButton(menu);
            break;
        }
        if (!QTest::qWaitFor([&] { return !menu || !menu->isVisible(); }, 2000)) {
            fail(QStringLiteral("the Setup Menu stays open"));
            if (menu)
                menu->close();
        }
    });
    if (!menuShown)
        fail(QStringLiteral("the Setup Menu did not show"));
    if (!opened || !watch)
        return faults;
    if (!opened->isVisible())
        return faults << QStringLiteral("the export window went with the Setup Menu");
    (void)XSettled(); // what the window manager makes of it
    if (!opened)
        return faults << QStringLiteral("the export window went with the Setup Menu");
    if (watch->Unmapped())
        fail(QStringLiteral("the export window was unmapped"));
    if (!XViewable(opened))
        fail(QStringLiteral("the export window is not mapped"));
    if (const std::optional<QPoint> now = XScreenPlace(opened); now != placed)
        fail(QStringLiteral("the export window moved from %1,%2 to %3,%4")
                .arg(placed ? placed->x() : -1)
                .arg(placed ? placed->y() : -1)
                .arg(now ? now->x() : -1)
                .arg(now ? now->y() : -1));
    if (XTransientFor(opened) != xcb_window_t(main.internalWinId()))
        fail(QStringLiteral("the export window does not stand on the main window"));
    if (!XUserComesBackTo(opened))
        fault(QStringLiteral("the export window brought back"));
    else if (!TabMovesIn(opened))
        fault(QStringLiteral("Tab does not reach the export window"));
    if (leaveOpen)
        return faults;
    XPress(Qt::Key_Escape);
    if (!QTest::qWaitFor([&] { return !opened || !opened->isVisible(); }, 2000)) {
        fail(QStringLiteral("Escape does not close the export window"));
        if (opened)
            opened->close();
    }
    if (!XFocusOn(&main, KeyboardWalk::FocusWaitMs))
        fault(QStringLiteral("after Escape on the export window"));
    if (!QTest::qWaitFor([&] { return !opened; }, 2000))
        fail(QStringLiteral("the export window was not freed when closed"));
    return faults;
}

QStringList MenuWindowsOutliveTheMenu(TfrmMainMenu &main)
{
    QStringList faults;
    for (MenuClosing how : {MenuClosing::Escape, MenuClosing::AltX, MenuClosing::CloseButton})
        faults << MenuWindowOutlivesTheMenu(main, how, false);
    faults << MenuWindowOutlivesTheMenu(main, MenuClosing::Escape, true);
    return faults;
}

// An export window left open goes with the program: none is left once the
// program has ended.
void ExpectNoExportWindowLeft()
{
    for (QWidget *window : QApplication::topLevelWidgets())
        EXPECT_FALSE(window->inherits("TfrmInvtUpdt")) << "an export window outlived the program";
}

// The user minimizes the program with the window manager's button (the
// window manager is asked as ICCCM says a client asks it): the program stays
// minimized until the user shows it again; with the history standing on the main window, and with the Setup
// Menu (modal) over it. Answers what went wrong.
QStringList MinimizedByTheUser(TfrmMainMenu &main, QWidget *working)
{
    QStringList faults;
    (void)XFocusOn(working, KeyboardWalk::FocusWaitMs);
    (void)XSettled(); // the window system settles
    xcb_connection_t *connection = XConnection();
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, 15, "WM_CHANGE_STATE"), nullptr);
    if (!atom)
        return {QStringLiteral("no WM_CHANGE_STATE atom")};
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = xcb_window_t(main.internalWinId());
    message.type = atom->atom;
    message.data.data32[0] = 3; // IconicState
    free(atom);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_send_event(connection, 0, root,
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char *>(&message));
    xcb_flush(connection);
    if (!QTest::qWaitFor([&] { return main.isMinimized(); }, 5000))
        return {QStringLiteral("the window manager did not minimize the program")};
    // Once the program and the window manager have done all they made of
    // it, it is still minimized.
    (void)XSettled();
    if (!main.isMinimized())
        return {QStringLiteral("the program showed itself again after the user minimized it")};
    if (!XComeBackTo(working))
        faults << QStringLiteral("the user cannot show the program again: the focus is on ") + XFocusName();
    return faults;
}

TEST_F(ProgramOnX, TheProgramTheUserMinimizedStaysMinimizedWithAWindowManager)
{
    ExpectWalkWithoutFaults(
        [&](TfrmMainMenu &main) {
            return OverHistoryAndSetupMenu(main, [&](QWidget *working) { return MinimizedByTheUser(main, working); });
        },
        true);
}

TEST_F(ProgramOnX, APostedBoxOutlivesTheWindowItStoodOnWithoutAWindowManager)
{
    ExpectWalkWithoutFaults([&](TfrmMainMenu &main) { return PostedBoxOutlivesItsWindow(main); }, false);
}

TEST_F(ProgramOnX, APostedBoxOutlivesTheWindowItStoodOnWithAWindowManager)
{
    ExpectWalkWithoutFaults([&](TfrmMainMenu &main) { return PostedBoxOutlivesItsWindow(main); }, true);
}

class PostedWhileMinimizedTest : public ProgramOnX
{
protected:
    void Walk(bool withWindowManager)
    {
        ExpectWalkWithoutFaults(
            [&](TfrmMainMenu &main) {
                return OverHistoryAndSetupMenu(
                    main, [&](QWidget *working) { return PostedWhileMinimized(main, working); });
            },
            withWindowManager);
    }
};

TEST_F(PostedWhileMinimizedTest, APostedBoxIsSeenWhileADdeConversationMinimizedTheProgramWithoutAWindowManager)
{
    Walk(false);
}

TEST_F(PostedWhileMinimizedTest, APostedBoxIsSeenWhileADdeConversationMinimizedTheProgramWithAWindowManager)
{
    Walk(true);
}

class MenuWindowStaysTest : public ProgramOnX
{
protected:
    void Walk(bool withWindowManager)
    {
        OpenSettingsFile(QStringLiteral("Qd4InvtUpdate"))
            ->writeString(QStringLiteral("File Name"), root->file(QStringLiteral("inventory.txt")));
        ExpectWalkWithoutFaults([&](TfrmMainMenu &main) { return MenuWindowsOutliveTheMenu(main); }, withWindowManager);
        ExpectNoExportWindowLeft();
    }
};

TEST_F(MenuWindowStaysTest, AWindowOpenedFromTheSetupMenuStaysWhenTheMenuClosesWithoutAWindowManager)
{
    Walk(false);
}

TEST_F(MenuWindowStaysTest, AWindowOpenedFromTheSetupMenuStaysWhenTheMenuClosesWithAWindowManager)
{
    Walk(true);
}

// ---------------------------------------------------------------------------
// Keys typed as the user types them: X key events through the X server, to
// the window that has the X focus when each comes, typed at once after the
// window closes that the user answered.

// The keys that reached a control of the program, one entry per key: the
// window of the control that had the focus and the key.
class XKeysSeen : public QObject
{
public:
    XKeysSeen() { qApp->installEventFilter(this); }
    ~XKeysSeen() override { qApp->removeEventFilter(this); }
    XKeysSeen(const XKeysSeen &) = delete;
    XKeysSeen &operator=(const XKeysSeen &) = delete;

    int Count(const QWidget *window, Qt::Key key) const
    {
        int count = 0;
        for (const auto &[w, k] : m_seen)
            count += w == window && k == key ? 1 : 0;
        return count;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && event->spontaneous() && watched->isWidgetType()
            && watched == QApplication::focusWidget())
            m_seen.append({static_cast<QWidget *>(watched)->window(), Qt::Key(static_cast<QKeyEvent *>(event)->key())});
        return false;
    }

private:
    QList<std::pair<QPointer<QWidget>, Qt::Key>> m_seen;
};

// The frame of the window (the window manager's, where it framed it) on
// the root window, as the X server says; empty when unknown.
QRect XFrameRect(const QWidget *window)
{
    xcb_connection_t *connection = XConnection();
    if (!connection || !window->internalWinId())
        return {};
    xcb_window_t top = xcb_window_t(window->internalWinId());
    for (;;) {
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, top), nullptr);
        if (!tree)
            return {};
        const xcb_window_t root = tree->root;
        const xcb_window_t parent = tree->parent;
        free(tree);
        if (parent == root || parent == XCB_NONE)
            break;
        top = parent;
    }
    xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, top), nullptr);
    if (!geometry)
        return {};
    const QRect frame(geometry->x, geometry->y, geometry->width + 2 * geometry->border_width,
        geometry->height + 2 * geometry->border_width);
    free(geometry);
    return frame;
}

// A modal window the walk's keys should have closed is closed after a
// while all the same, so that a walk whose keys went astray ends (its
// faults tell what went wrong).
void CloseWhenLeft(QWidget &window, const QString &what, QStringList &faults)
{
    QTimer::singleShot(10000, &window, [&window, what, &faults] {
        if (!window.isVisible())
            return;
        faults << what + QStringLiteral(" is still up 10 s after the keys that close it: the focus is on ") + XFocusName();
        window.close();
    });
}

QList<QWidget *> ShownAll(const char *className)
{
    QList<QWidget *> found;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->inherits(className))
            found.append(window);
    return found;
}

// From the Setup Menu (Ctrl+S), the export window is opened by Alt+E: the
// first time, with no file named yet, "Change File Name" asks for one over
// the menu (Escape leaves it unnamed, and the export window goes at once);
// then, a file named, three times, the user going back to the menu each
// time. The three stand apart. Escape on the menu, and Tab typed at once:
// the export window the user worked in last is over the main window with
// the focus, and takes the keys; Escape on each closes the three, each
// giving the next the focus, and the main window has it last. With
// `windowManagerLate`, the window manager is paused while the newest of
// them closes, and hears of the close only once the program has dealt with
// it.
QStringList MenuKeptWindowsAreTheUsers(TfrmMainMenu &main, const QString &fileName, bool windowManagerLate = false)
{
    QStringList faults;
    const auto fault = [&faults](const QString &what) { faults << what + QStringLiteral(": the focus is on ") + XFocusName(); };
    OpenSettingsFile(QStringLiteral("Qd4InvtUpdate"))->writeString(QStringLiteral("File Name"), NoInventoryFile);
    if (!XFocusOn(&main, KeyboardWalk::FocusWaitMs))
        fault(QStringLiteral("the main window at start"));
    QList<QPointer<QWidget>> opened;
    WhenShown asked("TfrmChangeFile", [&](QWidget &dialog) {
        QWidget *menu = ShownOf("TfmSetup");
        (void)QTest::qWaitFor([&] { return XViewable(&dialog); }, 5000);
        (void)XSettled(); // what the window manager makes of it
        const QRect frame = XFrameRect(&dialog);
        const QRect menuFrame = menu ? XFrameRect(menu) : QRect();
        if (!XFocusOn(&dialog, KeyboardWalk::FocusWaitMs))
            fault(QStringLiteral("\"Change File Name\" when shown"));
        if (!menuFrame.contains(frame.center()))
            faults << QStringLiteral("\"Change File Name\" at %1,%2 (%3x%4) stands not over the Setup Menu at %5,%6")
                          .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())
                          .arg(menuFrame.x()).arg(menuFrame.y());
        CloseWhenLeft(dialog, QStringLiteral("\"Change File Name\""), faults);
        XKeyboard::Start({QStringLiteral("Escape")});
    });
    WhenShown inMenu("TfmSetup", [&](QWidget &window) {
        QPointer<QWidget> menu(&window);
        if (!XFocusOn(menu, KeyboardWalk::FocusWaitMs))
            fault(QStringLiteral("the Setup Menu when shown"));
        XKeyboard::Type({QStringLiteral("alt+e")});
        if (!QTest::qWaitFor([&] { return asked.ran; }, 5000))
            faults << QStringLiteral("Alt+E with no file named asks for none");
        (void)QTest::qWaitFor([] { return ShownOf("TfrmInvtUpdt") == nullptr; }, 2000);
        OpenSettingsFile(QStringLiteral("Qd4InvtUpdate"))->writeString(QStringLiteral("File Name"), fileName);
        for (int i = 0; i < 3 && menu; ++i) {
            if (!XUserComesBackTo(menu))
                fault(QStringLiteral("the Setup Menu brought back"));
            XKeyboard::Type({QStringLiteral("alt+e")});
            QWidget *shown = nullptr;
            (void)QTest::qWaitFor(
                [&] {
                    for (QWidget *w : ShownAll("TfrmInvtUpdt"))
                        if (!opened.contains(w))
                            shown = w;
                    return shown != nullptr;
                },
                KeyboardWalk::FocusWaitMs);
            if (!shown) {
                faults << QStringLiteral("Alt+E on the Setup Menu shows no export window");
                break;
            }
            opened.append(shown);
            if (!XFocusOn(shown, KeyboardWalk::FocusWaitMs))
                fault(QStringLiteral("export window %1 when shown").arg(i + 1));
            // The user sees it, and what the program and the window manager
            // made of its showing is done, before going back to the menu.
            (void)XSettled();
        }
        (void)XSettled(); // what the window manager makes of it
        for (qsizetype i = 0; i < opened.size(); ++i)
            for (qsizetype j = 0; j < i; ++j)
                if (opened[i] && opened[j] && (XFrameRect(opened[i]).topLeft() - XFrameRect(opened[j]).topLeft()).manhattanLength() < 16)
                    faults << QStringLiteral("export windows %1 and %2 stand on one spot").arg(j + 1).arg(i + 1);
        if (menu && !XUserComesBackTo(menu))
            fault(QStringLiteral("the Setup Menu brought back"));
        // Escape, and Tab at once: the menu closes, the Tab goes on.
        if (menu)
            CloseWhenLeft(*menu, QStringLiteral("the Setup Menu"), faults);
        XKeyboard::Start({QStringLiteral("Escape"), QStringLiteral("Tab")}, 150);
    });
    XKeysSeen keys;
    XKeyboard::Type({QStringLiteral("ctrl+s")});
    if (!QTest::qWaitFor([&] { return inMenu.ran; }, 5000))
        return faults << QStringLiteral("Ctrl+S shows no Setup Menu");
    if (ShownOf("TfmSetup"))
        faults << QStringLiteral("Escape does not close the Setup Menu");
    if (opened.isEmpty() || !opened.constLast())
        return faults << QStringLiteral("no export window left open");
    QWidget *last = opened.constLast();
    if (!XFocusOn(last, KeyboardWalk::FocusWaitMs))
        fault(QStringLiteral("after Escape on the Setup Menu, the export window the user worked in last has it not"));
    if (keys.Count(last, Qt::Key_Tab) != 1)
        faults << QStringLiteral("Tab typed after Escape on the Setup Menu did not reach the export window");
    for (const QPointer<QWidget> &window : std::as_const(opened))
        if (window && StackPlace(window) < StackPlace(&main))
            faults << QStringLiteral("an export window the Setup Menu kept stands behind the main window");
    // One after the other, each once the one before has given the next the
    // focus (keys typed before the program answered a close go where the
    // window system put the focus meanwhile).
    for (qsizetype i = opened.size() - 1; i >= 0; --i) {
        WindowManager *manager = WindowManager::running;
        if (windowManagerLate && manager && i == opened.size() - 1) {
            // The window manager answers the close of the newest, and the
            // program's hand-back, only once the program has dealt with all
            // it heard from the X server of them itself.
            manager->Pause();
            XKeyboard::Start({QStringLiteral("Escape")});
            (void)QTest::qWaitFor([] { return XKeyboard::Done(); }, 20000);
            (void)QTest::qWaitFor([&] { return !opened[i] || !opened[i]->isVisible(); }, KeyboardWalk::FocusWaitMs);
            (void)XTakenIn();
            manager->Resume();
        } else {
            XKeyboard::Type({QStringLiteral("Escape")});
        }
        QWidget *next = i > 0 ? opened[i - 1].data() : &main;
        if (!XFocusOn(next, KeyboardWalk::FocusWaitMs))
            fault(QStringLiteral("after Escape on export window %1").arg(i + 1));
    }
    if (!QTest::qWaitFor([] { return ShownOf("TfrmInvtUpdt") == nullptr; }, 2000))
        faults << QStringLiteral("Escape on each leaves %1 export window(s)").arg(ShownAll("TfrmInvtUpdt").size());
    if (!XFocusOn(&main, KeyboardWalk::FocusWaitMs))
        fault(QStringLiteral("after the export windows closed"));
    for (const QPointer<QWidget> &window : std::as_const(opened))
        if (window && window->isVisible())
            window->close();
    return faults;
}

// A DDE conversation minimizes the program; without a window manager its
// main window stays on the screen, and the user goes on there (with one, the
// user shows it again). Once the conversation has ended: Ctrl+S, then
// Escape on the Setup Menu and Ctrl+M typed at once; the Communications
// Menu shows, and Escape on it gives the main window the focus back.
QStringList KeysAfterADdeConversation(TfrmMainMenu &main, bool withWindowManager)
{
    QStringList faults;
    const auto fault = [&faults](const QString &what) { faults << what + QStringLiteral(": the focus is on ") + XFocusName(); };
    if (!XFocusOn(&main, KeyboardWalk::FocusWaitMs))
        fault(QStringLiteral("the main window at start"));
    {
        QLocalSocket conversation;
        conversation.connectToServer(kwa::dde::socketPath(ddeService, QStringLiteral("ddeQBServer")));
        if (!conversation.waitForConnected(5000))
            return {QStringLiteral("no DDE conversation")};
        if (!QTest::qWaitFor([&] { return main.isMinimized(); }, 2000))
            faults << QStringLiteral("the DDE conversation did not minimize the program");
        (void)XSettled(); // what the window manager makes of it
        if (withWindowManager) {
            main.showNormal();
            if (!XComeBackTo(&main))
                fault(QStringLiteral("the main window shown again"));
        }
        conversation.disconnectFromServer();
    }
    (void)XSettled();
    if (!XFocusOn(&main, KeyboardWalk::FocusWaitMs))
        fault(QStringLiteral("after the DDE conversation"));
    WhenShown comm("TfrmCommMenu", [&](QWidget &menu) {
        if (!XFocusOn(&menu, KeyboardWalk::FocusWaitMs))
            fault(QStringLiteral("the Communications Menu when shown"));
        CloseWhenLeft(menu, QStringLiteral("the Communications Menu"), faults);
        XKeyboard::Start({QStringLiteral("Escape")});
    });
    WhenShown setup("TfmSetup", [&](QWidget &menu) {
        if (!XFocusOn(&menu, KeyboardWalk::FocusWaitMs))
            fault(QStringLiteral("the Setup Menu when shown"));
        CloseWhenLeft(menu, QStringLiteral("the Setup Menu"), faults);
        XKeyboard::Start({QStringLiteral("Escape"), QStringLiteral("ctrl+m")}, 300);
    });
    XKeyboard::Type({QStringLiteral("ctrl+s")});
    if (!QTest::qWaitFor([&] { return setup.ran; }, 5000))
        return faults << QStringLiteral("Ctrl+S after the DDE conversation shows no Setup Menu");
    (void)QTest::qWaitFor([&] { return comm.ran; }, 3000);
    (void)QTest::qWaitFor([] { return XKeyboard::Done(); }, 5000);
    if (!comm.ran)
        fault(QStringLiteral("Ctrl+M typed 0.3 s after Escape on the Setup Menu shows no Communications Menu"));
    if (!XFocusOn(&main, KeyboardWalk::FocusWaitMs))
        fault(QStringLiteral("after the menus closed"));
    return faults;
}

// A box the program posts over the main window, and one a DDE request for
// no machine posts while the conversation has minimized the program: each
// is on the screen, frame and all, and in front of the main window (once
// the user shows the program again); Return on the main window reaches it
// and Return again answers it, typed at once, and the main window has the
// focus back.
QStringList PostedBoxesAnsweredFromTheMainWindow(TfrmMainMenu &main)
{
    QStringList faults;
    const auto fault = [&faults](const QString &what) { faults << what + QStringLiteral(": the focus is on ") + XFocusName(); };
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const auto answer = [&](const QString &text, QPointer<QWidget> box) {
        if (!box)
            return;
        (void)XSettled(); // what the window manager makes of it
        if (!XViewable(box) || !screen.contains(XFrameRect(box)))
            faults << QStringLiteral("\"%1\" is not wholly on the screen: its frame is at %2,%3")
                          .arg(text).arg(XFrameRect(box).x()).arg(XFrameRect(box).y());
        if (StackPlace(box) < StackPlace(&main))
            faults << QStringLiteral("\"%1\" stands behind the main window").arg(text);
        if (!XComeBackTo(&main))
            fault(QStringLiteral("the main window with \"%1\" over it").arg(text));
        XKeyboard::Type({QStringLiteral("Return")});
        if (!box || !XFocusOn(box, KeyboardWalk::FocusWaitMs))
            fault(QStringLiteral("Return on the main window does not bring \"%1\" forward").arg(text));
        XKeyboard::Type({QStringLiteral("Return")});
        if (!QTest::qWaitFor([&] { return !box || !box->isVisible(); }, 2000)) {
            faults << QStringLiteral("Return twice on the main window does not answer \"%1\"").arg(text);
            if (box)
                box->close();
        }
        if (!XFocusOn(&main, KeyboardWalk::FocusWaitMs))
            fault(QStringLiteral("after \"%1\" was answered").arg(text));
    };
    if (!XFocusOn(&main, KeyboardWalk::FocusWaitMs))
        fault(QStringLiteral("the main window at start"));
    const QString posted = QStringLiteral("Posted over the main window");
    kwa::ui::postMessage(posted);
    answer(posted, ShownBox(posted));

    auto request = SendDdeRequest(QStringLiteral("PollList\tNo Such Machine\tunknown.txt\t0"), [] {}, false);
    if (!request)
        return faults << QStringLiteral("no DDE conversation");
    QPointer<QWidget> box = ShownBox(QStringLiteral("Machine not found"));
    if (!box)
        return faults << QStringLiteral("a DDE request for no machine shows no \"Machine not found\"");
    (void)XSettled();
    // The user shows the program again.
    main.showNormal();
    (void)QTest::qWaitFor([&] { return XViewable(&main) && !main.isMinimized(); }, 5000);
    answer(QStringLiteral("Machine not found"), box);
    request.reset();
    return faults;
}

// The key presses that reach the program, each counted once, on the window
// of the control that had the focus (the window itself when none had it).
class KeysReaching : public QObject
{
public:
    KeysReaching() { qApp->installEventFilter(this); }
    ~KeysReaching() override { qApp->removeEventFilter(this); }
    KeysReaching(const KeysReaching &) = delete;
    KeysReaching &operator=(const KeysReaching &) = delete;

    int On(const QWidget *window) const { return int(m_windows.count(window)); }
    QString Where() const
    {
        QStringList where;
        for (const QPointer<QWidget> &window : m_windows)
            where << Describe(window);
        return where.isEmpty() ? QStringLiteral("none") : where.join(u',');
    }
    void Clear() { m_windows.clear(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress || !event->spontaneous() || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        QWidget *focus = QApplication::focusWidget();
        if (widget == focus || (!focus && widget->isWindow()))
            m_windows.append(widget->window());
        return false;
    }

private:
    QList<QPointer<QWidget>> m_windows;
};

// The user makes the X window the focused one (GoTo), and it has the focus
// once the user is done (it may have had it before).
bool UserGoesTo(xcb_window_t window, bool withWindowManager)
{
    XKeyboard::Run(XKeyboard::GoTo(window, withWindowManager));
    return QTest::qWaitFor([window] { return XKeyboard::Done() && XFocus() == window; }, KeyboardWalk::FocusWaitMs);
}

// How the program closes a window the user answers: a box, answered by
// Return, or the Setup Menu, closed by Escape.
enum class Closing { Box, SetupMenu };

// Shows the window, and closes it by the user's key once it has the focus;
// returns once it has closed.
void ShowAndClose(TfrmMainMenu &main, Closing closing, QStringList &faults)
{
    const char *className = closing == Closing::Box ? "QMessageBox" : "TfmSetup";
    WhenShown shown(className, [&](QWidget &window) {
        if (!XFocusOn(&window, KeyboardWalk::FocusWaitMs))
            faults << QStringLiteral("%1 when shown: the focus is on %2").arg(QLatin1String(className), XFocusName());
        CloseWhenLeft(window, QLatin1String(className), faults);
        XKeyboard::Start({closing == Closing::Box ? QStringLiteral("Return") : QStringLiteral("Escape")});
    });
    if (closing == Closing::Box)
        kwa::ui::showMessage(QStringLiteral("A box the user answers"));
    else
        main.bbtnSetup->click();
    if (!shown.ran)
        faults << QStringLiteral("%1 did not show").arg(QLatin1String(className));
}

// A box (or the Setup Menu) over the main window closes; at once, or a
// while after it, the user goes to another window of the program (the
// history) or to another application, and types there at once: every key
// reaches the window the user went to, and it keeps the focus.
QStringList KeysGoWhereTheUserWent(TfrmMainMenu &main, bool withWindowManager)
{
    QStringList faults;
    OtherApplication other;
    if (!other.why.isEmpty())
        return {other.why};
    main.findChild<QAction *>(QStringLiteral("mniHistory"))->trigger();
    QPointer<QWidget> history;
    (void)QTest::qWaitFor([&] { return (history = ShownOf("TfmHistoryMaint")) != nullptr && XViewable(history); }, 5000);
    if (!history)
        return {QStringLiteral("History shows no window")};
    // The user acts once History has the focus it was opened with and the
    // window manager and the program are done with its showing.
    if (!XFocusOn(history, KeyboardWalk::FocusWaitMs))
        return {QStringLiteral("History opened without the focus: it is on ") + XFocusName()};
    (void)XSettled();
    const xcb_window_t mainId = xcb_window_t(main.internalWinId());
    const QStringList keys {QStringLiteral("shift"), QStringLiteral("ctrl"), QStringLiteral("shift"), QStringLiteral("ctrl")};
    struct Case
    {
        Closing closing;
        int delayMs;
        int round;
    };
    // Each case once; KWA_FOCUS_WALK_ROUNDS=20 walks them twenty times.
    const int rounds = std::max(1, qEnvironmentVariableIntValue("KWA_FOCUS_WALK_ROUNDS"));
    std::vector<Case> cases;
    for (int round = 1; round <= rounds; ++round) {
        for (int delay : {0, 100, 300, 900, 1500, 3000})
            cases.push_back({Closing::Box, delay, round});
        for (int delay : {0, 300})
            cases.push_back({Closing::SetupMenu, delay, round});
    }
    KeysReaching reaching;
    for (const Case &row : cases) {
        for (bool toOther : {false, true}) {
            if (!history)
                return faults << QStringLiteral("the history window went");
            const QString what = (rounds > 1 ? QStringLiteral("round %1: ").arg(row.round) : QString())
                + QStringLiteral("%1 s after %2 closed, the user went to %3")
                                     .arg(row.delayMs / 1000.0)
                                     .arg(row.closing == Closing::Box ? QStringLiteral("a box") : QStringLiteral("the Setup Menu"),
                                         toOther ? QStringLiteral("another application") : QStringLiteral("the history window"));
            if (!UserGoesTo(mainId, withWindowManager) || !XFocusOn(&main, KeyboardWalk::FocusWaitMs)) {
                faults << what + QStringLiteral(": the main window cannot be brought back: the focus is on ") + XFocusName();
                continue;
            }
            ShowAndClose(main, row.closing, faults);
            (void)QTest::qWaitFor([] { return XKeyboard::Done(); }, 5000);
            const xcb_window_t target = toOther ? other.id : xcb_window_t(history->internalWinId());
            (void)other.Keys();
            reaching.Clear();
            // The user's act comes at its time after the close; the keys
            // follow it at once, one every 100 ms.
            // (xdotool waits until the window has the focus before it types,
            // as the window manager focuses the window before the keys the
            // user types after Alt+Tab reach it.)
            bool started = false;
            QTimer::singleShot(row.delayMs, qApp, [&] {
                XKeyboard::Run(XKeyboard::GoTo(target, withWindowManager, true)
                    + QStringList {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100")} + keys);
                started = true;
            });
            (void)QTest::qWaitFor([&] { return started; }, row.delayMs + 10000);
            if (!QTest::qWaitFor([] { return XKeyboard::Done(); }, 20000)) {
                faults << what + QStringLiteral(": the window never got the focus: it is on ") + XFocusName();
                XKeyboard::Stop();
                continue;
            }
            const int arrived = toOther ? other.Keys() : reaching.On(history);
            if (arrived != int(keys.size()))
                faults << what + QStringLiteral(": %1 of %2 keys arrived there; the program got keys on: %3; the focus is on %4")
                                     .arg(arrived)
                                     .arg(keys.size())
                                     .arg(reaching.Where(), XFocusName());
            else if (XFocus() != target)
                faults << what + QStringLiteral(": the focus left it for ") + XFocusName();
        }
    }
    if (history)
        history->close();
    return faults;
}

// Waits, with the program's loop held (nothing the X server tells the
// program is taken in meanwhile), until the X server has the focus on the
// window: false when it has not within the bound.
bool XFocusBecomesHeld(xcb_window_t window, int waitMs)
{
    xcb_connection_t *own = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(own)) {
        xcb_disconnect(own);
        return false;
    }
    const uint32_t mask = XCB_EVENT_MASK_FOCUS_CHANGE;
    xcb_change_window_attributes(own, window, XCB_CW_EVENT_MASK, &mask);
    free(xcb_get_input_focus_reply(own, xcb_get_input_focus(own), nullptr));
    QDeadlineTimer deadline(waitMs);
    bool focused = XFocus() == window;
    while (!focused && !deadline.hasExpired()) {
        pollfd fd {xcb_get_file_descriptor(own), POLLIN, 0};
        (void)::poll(&fd, 1, int(std::max<qint64>(1, deadline.remainingTime())));
        while (xcb_generic_event_t *event = xcb_poll_for_event(own))
            free(event);
        focused = XFocus() == window;
    }
    xcb_disconnect(own);
    return focused;
}

// The user does what the xdotool commands do while the program is busy (its
// loop blocked, as while it polls or stores): the program hears of it only
// once the user is done. Answers whether it was all done.
bool WhileTheProgramIsBusy(const QStringList &commands)
{
    // What the program asked of the X server so far is on its way first.
    xcb_flush(XConnection());
    QProcess xdotool;
    xdotool.setProcessChannelMode(QProcess::ForwardedChannels);
    xdotool.start(QStringLiteral("xdotool"), commands);
    // Blocks the program's loop until the user is done (or gives up).
    const bool done = xdotool.waitForFinished(15000) && xdotool.exitCode() == 0;
    if (!done) {
        xdotool.kill();
        xdotool.waitForFinished(5000);
    }
    return done;
}

// The window manager gives a window the user opened (History) the focus
// as it maps it, and the user goes straight back to the main window (a
// task bar's switch), both before the program has taken in what the X
// server told it meanwhile: the main window keeps the focus.
QStringList UserGoesBackBeforeTheProgramHeard(TfrmMainMenu &main)
{
    const xcb_window_t mainId = xcb_window_t(main.internalWinId());
    if (!UserGoesTo(mainId, true) || !XFocusOn(&main, KeyboardWalk::FocusWaitMs))
        return {QStringLiteral("the main window has not the focus: it is on ") + XFocusName()};
    (void)XSettled();
    const QList<QWidget *> before = QApplication::topLevelWidgets();
    main.findChild<QAction *>(QStringLiteral("mniHistory"))->trigger();
    QPointer<QWidget> history;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (!before.contains(window) && window->inherits("TfmHistoryMaint"))
            history = window;
    if (!history)
        return {QStringLiteral("History shows no window")};
    const auto historyId = xcb_window_t(history->internalWinId());
    QStringList faults;
    // The program's loop is held from here until the user is back.
    if (!XFocusBecomesHeld(historyId, KeyboardWalk::FocusWaitMs)) {
        faults << QStringLiteral("the window manager gave History no focus as it mapped it");
    } else {
        // As a pager asks for it; xdotool returns once the window manager
        // names the main window the active one.
        (void)WhileTheProgramIsBusy(XKeyboard::GoTo(mainId, true, true));
        if (!XFocusBecomesHeld(mainId, KeyboardWalk::FocusWaitMs))
            faults << QStringLiteral("the user's switch did not reach the main window");
        // The program takes in what it was told, and what it asks then is
        // answered.
        for (int i = 0; i < 3; ++i)
            (void)XSettled();
        if (XFocus() != mainId || QApplication::activeWindow() != &main)
            faults << QStringLiteral("the user went back to the main window; the focus is on ") + XFocusName();
    }
    if (history)
        history->close();
    return faults;
}

// With a box posted over a window (a DDE request for no machine while the
// user types), Return in a control that acts on it does what it did without
// the box, and the box stays where it is, unanswered: the grid's search
// field searches, the record window's Descriptor takes its value; typed
// "12", Return, "3", the field holds "123". Return in a window whose focused
// control does nothing with it brings the box forward, and a second Return
// answers it.
QStringList ReturnInControlsWhileABoxIsPosted(TfrmMainMenu &main)
{
    QStringList faults;
    const auto [machineId, pluProgram] = MachineWithPluGrid(QStringLiteral("Return"));
    if (machineId.isEmpty())
        return {QStringLiteral("no machine with a PLU grid")};
    int posted = 0;
    // Types "12", Return, "3" into the field with a box posted over its
    // window; the field holds "123", the box is unanswered and has not taken
    // the focus.
    const auto typeThrough = [&](QWidget &window, QLineEdit *field, const QString &what) {
        if (!field) {
            faults << what + QStringLiteral(": no such field");
            return;
        }
        if (!XFocusOn(&window, KeyboardWalk::FocusWaitMs))
            faults << what + QStringLiteral(": the window has not the focus: it is on ") + XFocusName();
        field->setFocus();
        field->clear();
        const QString text = QStringLiteral("Posted over %1 (%2)").arg(what).arg(++posted);
        kwa::ui::postMessage(text);
        QPointer<QWidget> box = ShownBox(text);
        if (!box || !QTest::qWaitFor([&] { return !box || XViewable(box); }, 5000)) {
            faults << what + QStringLiteral(": the posted box is not mapped");
            return;
        }
        XKeyboard::Type({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("Return"), QStringLiteral("3")}, 150);
        if (!QTest::qWaitFor([&] { return field->text() == QStringLiteral("123"); }, 2000))
            faults << what + QStringLiteral(": \"12\" Return \"3\" left \"%1\"; the focus is on %2").arg(field->text(), XFocusName());
        if (!box || !box->isVisible())
            faults << what + QStringLiteral(": Return answered the posted box");
        else if (XFocusWindow() == box)
            faults << what + QStringLiteral(": Return brought the posted box forward");
        if (box)
            box->close();
        (void)XFocusOn(&window, KeyboardWalk::FocusWaitMs);
    };
    WhenShown record("TFrmEcrPrgKwa3000PLU", [&](QWidget &window) {
        QPointer<QWidget> guard(&window);
        typeThrough(window, window.findChild<QLineEdit *>(QStringLiteral("edtDescriptor")), QStringLiteral("the record window's Descriptor"));
        if (guard)
            guard->close();
    });
    WhenShown grid("TFrmEcrPrgMntGrd", [&](QWidget &window) {
        QPointer<QWidget> guard(&window);
        typeThrough(window, window.findChild<QLineEdit *>(QStringLiteral("edtSearchValue")), QStringLiteral("the grid's search field"));
        if (guard && XFocusOn(guard, KeyboardWalk::FocusWaitMs))
            XKeyboard::Type({QStringLiteral("alt+d")});
        if (!QTest::qWaitFor([&] { return record.ran; }, 5000))
            faults << QStringLiteral("Alt+D on the grid shows no record window");
        if (guard) {
            (void)XFocusOn(guard, KeyboardWalk::FocusWaitMs);
            guard->close();
        }
    });
    {
        std::unique_ptr<tMachine> machine = FindMachine(machineId);
        std::unique_ptr<tEcrPrg> prg = machine && machine->Ecr() ? machine->Ecr()->FindPrgByName(pluProgram) : nullptr;
        if (prg)
            prg->Maintain();
    }
    if (!grid.ran)
        return faults << QStringLiteral("the PLU grid did not show");
    // The main window's focused button does nothing with Return: the box
    // comes forward, and Return again answers it.
    if (!XFocusOn(&main, KeyboardWalk::FocusWaitMs))
        faults << QStringLiteral("the main window after the grid closed: the focus is on ") + XFocusName();
    const QString text = QStringLiteral("Posted over the main window");
    kwa::ui::postMessage(text);
    QPointer<QWidget> box = ShownBox(text);
    XKeyboard::Type({QStringLiteral("Return")});
    if (!box || !XFocusOn(box, KeyboardWalk::FocusWaitMs))
        faults << QStringLiteral("Return on the main window does not bring the posted box forward: the focus is on ") + XFocusName();
    XKeyboard::Type({QStringLiteral("Return")});
    if (!QTest::qWaitFor([&] { return !box || !box->isVisible(); }, 2000)) {
        faults << QStringLiteral("Return on the posted box does not answer it");
        if (box)
            box->close();
    }
    if (!XFocusOn(&main, KeyboardWalk::FocusWaitMs))
        faults << QStringLiteral("after the posted box was answered: the focus is on ") + XFocusName();
    return faults;
}

// Boxes the program posts one after another over the main window, the
// first while the user works in another application: each stands over the
// main window, the newest highest, once the user comes back; Return on the
// main window brings the newest forward, Return answers it, and so on for
// each, the main window getting the focus back after each.
QStringList BoxesPostedOneAfterAnother(TfrmMainMenu &main, bool withWindowManager)
{
    QStringList faults;
    OtherApplication other;
    if (!other.why.isEmpty())
        return {other.why};
    if (!UserGoesTo(other.id, withWindowManager))
        return {QStringLiteral("the other application cannot be focused: the focus is on ") + XFocusName()};
    // Qt's view follows the server's.
    (void)QTest::qWaitFor([] { return QApplication::activeWindow() == nullptr; }, KeyboardWalk::FocusWaitMs);
    QList<QPointer<QWidget>> boxes;
    const QStringList texts {QStringLiteral("A bad calendar line"), QStringLiteral("An unreadable calendar"),
        QStringLiteral("A third message")};
    kwa::ui::postMessage(texts[0]);
    boxes << ShownBox(texts[0]);
    if (!UserGoesTo(xcb_window_t(main.internalWinId()), withWindowManager) || !XFocusOn(&main, KeyboardWalk::FocusWaitMs))
        faults << QStringLiteral("the user cannot come back to the main window: the focus is on ") + XFocusName();
    for (int i = 1; i < texts.size(); ++i) {
        kwa::ui::postMessage(texts[i]);
        boxes << ShownBox(texts[i]);
    }
    for (const QPointer<QWidget> &box : std::as_const(boxes))
        if (!box || !QTest::qWaitFor([&] { return !box || XViewable(box); }, 5000))
            return faults << QStringLiteral("a posted box is not mapped");
    // Stacked as the window manager (or the program without one) stacks
    // them, once the main window has the focus: wait for it.
    const auto stacked = [&] {
        for (int i = 0; i < boxes.size(); ++i) {
            if (!boxes[i] || StackPlace(boxes[i]) < StackPlace(&main))
                return false;
            if (i > 0 && StackPlace(boxes[i]) < StackPlace(boxes[i - 1]))
                return false;
        }
        return true;
    };
    if (!QTest::qWaitFor(stacked, 5000)) {
        QStringList places;
        for (int i = 0; i < boxes.size(); ++i)
            places << QStringLiteral("\"%1\" %2").arg(texts[i]).arg(boxes[i] ? StackPlace(boxes[i]) : -1);
        faults << QStringLiteral("the posted boxes do not stand over the main window, newest highest: main window %1, %2")
                      .arg(StackPlace(&main))
                      .arg(places.join(QStringLiteral(", ")));
    }
    for (qsizetype i = boxes.size() - 1; i >= 0; --i) {
        QPointer<QWidget> box = boxes[i];
        if (!XFocusOn(&main, KeyboardWalk::FocusWaitMs))
            faults << QStringLiteral("before \"%1\": the focus is on %2").arg(texts[i], XFocusName());
        XKeyboard::Type({QStringLiteral("Return")});
        if (!box || !XFocusOn(box, KeyboardWalk::FocusWaitMs)) {
            faults << QStringLiteral("Return on the main window does not reach \"%1\": the focus is on %2").arg(texts[i], XFocusName());
            if (box)
                box->close();
            continue;
        }
        XKeyboard::Type({QStringLiteral("Return")});
        if (!QTest::qWaitFor([&] { return !box || !box->isVisible(); }, 2000)) {
            faults << QStringLiteral("Return does not answer \"%1\"").arg(texts[i]);
            if (box)
                box->close();
        }
    }
    if (!XFocusOn(&main, KeyboardWalk::FocusWaitMs))
        faults << QStringLiteral("after the posted boxes were answered: the focus is on ") + XFocusName();
    return faults;
}

// A box the program posts over a modal window (the Communications Menu)
// stands over it, and still does after the user clicks the main window the
// menu blocks (the menu gets the focus back, and a window manager raises it
// with the window it stands on); brought forward, Return answers it and the
// menu has the focus again.
QStringList APostedBoxStaysOverAModalWindow(TfrmMainMenu &main)
{
    QStringList faults;
    QTimer::singleShot(0, &main, [&] {
        QPointer<QWidget> menu;
        (void)QTest::qWaitFor(
            [&] {
                menu = QApplication::activeModalWidget();
                return menu && menu->isVisible();
            },
            KeyboardWalk::FocusWaitMs);
        if (!menu) {
            faults << QStringLiteral("no Communications Menu");
            return;
        }
        const auto stacked = [&](const QPointer<QWidget> &box) {
            return QTest::qWaitFor([&] { return !box || !menu || StackPlace(box) > StackPlace(menu); }, 5000);
        };
        if (!XFocusOn(menu, KeyboardWalk::FocusWaitMs))
            faults << QStringLiteral("the menu at start: the focus is on ") + XFocusName();
        const QString text = QStringLiteral("Posted over the menu");
        kwa::ui::postMessage(text);
        QPointer<QWidget> box = ShownBox(text);
        if (!box || !QTest::qWaitFor([&] { return !box || XViewable(box); }, 5000)) {
            faults << QStringLiteral("the posted box is not mapped");
            menu->close();
            return;
        }
        (void)XSettled();
        if (!stacked(box))
            faults << QStringLiteral("the posted box stands behind the menu");
        // The user clicks the main window beside the menu and the box (the
        // menu blocks what the click would do there).
        const QRect inMain = main.geometry();
        QPoint at;
        for (int x = inMain.left() + 5; x < inMain.right() && at.isNull(); x += 10)
            for (int y = inMain.top() + 5; y < inMain.bottom() && at.isNull(); y += 10)
                if (!XFrameRect(menu).contains(x, y) && !XFrameRect(box).contains(x, y))
                    at = QPoint(x, y);
        if (at.isNull()) {
            faults << QStringLiteral("no place of the main window beside the menu to click");
        } else {
            XKeyboard::Run({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                QStringLiteral("click"), QStringLiteral("1")});
            (void)QTest::qWaitFor([] { return XKeyboard::Done(); }, 20000);
            (void)XSettled();
            if (!XFocusOn(menu, KeyboardWalk::FocusWaitMs))
                faults << QStringLiteral("the menu after a click on the main window: the focus is on ") + XFocusName();
            (void)XSettled();
            if (!stacked(box))
                faults << QStringLiteral("after a click on the main window, the posted box stands behind the menu: menu %1, box %2")
                              .arg(StackPlace(menu))
                              .arg(box ? StackPlace(box) : -1);
        }
        if (!box || !XComeBackTo(box))
            faults << QStringLiteral("the posted box brought forward: the focus is on ") + XFocusName();
        XKeyboard::Type({QStringLiteral("Return")});
        if (!QTest::qWaitFor([&] { return !box || !box->isVisible(); }, 2000)) {
            faults << QStringLiteral("Return on the posted box does not answer it");
            if (box)
                box->close();
        }
        if (menu && !XFocusOn(menu, KeyboardWalk::FocusWaitMs))
            faults << QStringLiteral("after the posted box was answered: the focus is on ") + XFocusName();
        if (menu)
            menu->close();
    });
    main.bbtnComm->click();
    return faults;
}

// A box the user answered closes at the moment the window manager holds
// the focus on the window of its own it parks it on (as openbox does for a
// moment while it moves the focus between windows): no other application
// has it, so the main window gets it back and takes the keys typed next.
QStringList AFocusTheWindowManagerHoldsIsNoOtherApplications(TfrmMainMenu &main)
{
    QStringList faults;
    const xcb_window_t held = WindowManager::running ? WindowManager::running->parking : XCB_NONE;
    if (held == XCB_NONE)
        return {QStringLiteral("the window manager parks the focus on no window of its own")};
    if (!XFocusOn(&main, KeyboardWalk::FocusWaitMs))
        faults << QStringLiteral("the main window at start: the focus is on ") + XFocusName();
    WhenShown shown("QMessageBox", [&](QWidget &box) {
        if (!XFocusOn(&box, KeyboardWalk::FocusWaitMs))
            faults << QStringLiteral("the box when shown: the focus is on ") + XFocusName();
        // The window manager takes the focus, and the box closes before the
        // program has heard of it.
        xcb_connection_t *connection = XConnection();
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, held, XCB_CURRENT_TIME);
        free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        if (XFocus() != held)
            faults << QStringLiteral("the window manager's window cannot take the focus");
        box.close();
    });
    kwa::ui::showMessage(QStringLiteral("A box the user answers"));
    if (!shown.ran)
        return faults << QStringLiteral("the box did not show");
    if (!XFocusOn(&main, KeyboardWalk::FocusWaitMs))
        faults << QStringLiteral("after the box closed: the focus is on ") + XFocusName();
    XKeysSeen keys;
    XKeyboard::Type({QStringLiteral("shift")});
    if (keys.Count(&main, Qt::Key_Shift) != 1)
        faults << QStringLiteral("a key typed after the box closed did not reach the main window");
    return faults;
}

// The program asks the focus for a window it has just shown, which the X
// server does not show yet, and then for the main window: the later request
// holds, and the window that shows afterwards does not take the focus
// (without a window manager nobody else gives it).
QStringList ALaterRequestForTheFocusHolds(TfrmMainMenu &main)
{
    QStringList faults;
    if (!XFocusOn(&main, KeyboardWalk::FocusWaitMs))
        faults << QStringLiteral("the main window at start: the focus is on ") + XFocusName();
    QPointer<QWidget> first = new QWidget(nullptr, Qt::Window);
    first->setAttribute(Qt::WA_DeleteOnClose);
    first->setWindowTitle(QStringLiteral("Shown first"));
    first->resize(300, 200);
    first->show();
    kwa::ui::bringToFront(first);
    kwa::ui::bringToFront(&main);
    if (!QTest::qWaitFor([&] { return first && XViewable(first); }, 5000))
        faults << QStringLiteral("the window shown first is not mapped");
    (void)XSettled();
    if (XFocusWindow() != &main || QApplication::activeWindow() != &main)
        faults << QStringLiteral("the window shown first took the focus the program asked for the main window after it: the focus is on ")
                + XFocusName();
    if (first)
        first->close();
    (void)XFocusOn(&main, KeyboardWalk::FocusWaitMs);
    return faults;
}

// The program brings a window forward as soon as its main window is on the
// screen (before the main window's own start has run its course): the
// window keeps the focus, and the keys typed next reach it.
QStringList AWindowBroughtForwardAtTheStartKeepsTheFocus(TfrmMainMenu &)
{
    QStringList faults;
    QPointer<QWidget> opened = new QWidget(nullptr, Qt::Window);
    opened->setAttribute(Qt::WA_DeleteOnClose);
    opened->setWindowTitle(QStringLiteral("Brought forward at the start"));
    opened->resize(300, 200);
    opened->show();
    kwa::ui::bringToFront(opened);
    if (!XFocusOn(opened, KeyboardWalk::FocusWaitMs))
        faults << QStringLiteral("the window brought forward at the start has not the focus: it is on ") + XFocusName();
    (void)XSettled();
    KeysReaching reaching;
    XKeyboard::Type({QStringLiteral("shift")});
    if (!opened || reaching.On(opened) != 1)
        faults << QStringLiteral("a key typed then did not reach it; the program got keys on: %1; the focus is on %2")
                      .arg(reaching.Where(), XFocusName());
    if (opened)
        opened->close();
    return faults;
}

// The user clicks the middle of the window, as the X server routes the
// pointer.
void XClickOn(const QWidget *window)
{
    const QRect frame = XFrameRect(window);
    const std::optional<QPoint> at = XScreenPlace(window);
    const QPoint middle = at ? *at + QPoint(window->width() / 2, window->height() / 2) : frame.center();
    XKeyboard::Run({QStringLiteral("mousemove"), QString::number(middle.x()), QString::number(middle.y()),
        QStringLiteral("click"), QStringLiteral("1")});
    (void)QTest::qWaitFor([] { return XKeyboard::Done(); }, 20000);
}

// The user clicks the window's title bar, the window manager's own: the
// program hears nothing of it.
void XClickTitleBar(const QWidget *window)
{
    const QRect frame = XFrameRect(window);
    const std::optional<QPoint> at = XScreenPlace(window);
    const int y = at ? (frame.top() + at->y()) / 2 : frame.top() + 8;
    XKeyboard::Run({QStringLiteral("mousemove"), QString::number(frame.center().x()), QString::number(y),
        QStringLiteral("click"), QStringLiteral("1")});
    (void)QTest::qWaitFor([] { return XKeyboard::Done(); }, 20000);
}

// The user switches to the window with a pager while the program is busy:
// the window takes no input until the program hears of the switch, and has
// the focus once the program is back. Answers whether the user's switch was
// made.
bool SwitchedToWhileBusy(const QWidget *window)
{
    return WhileTheProgramIsBusy(XKeyboard::GoTo(xcb_window_t(window->internalWinId()), true)
        + QStringList {QStringLiteral("sleep"), QStringLiteral("0.5")});
}

// A poll of the calendar on a machine whose modem another session dials:
// its communication window, once made (it shows at the next idle moment and
// waits there, "Device Busy"); none when it makes none. The modem stays
// taken until the walk frees `port`.
QWidget *CalendarPollWindow(const QString &machineId, const QString &port)
{
    auto machine = std::make_unique<tMachine>(nullptr);
    machine->SetMachineId(machineId);
    machine->SetCommPort(port);
    machine->SetBaudRate(9600);
    machine->SetProgramID(QStringLiteral("FCS"));
    machine->SetEcr(tEcr::CreateOfClass(*Kwa3000FirmwareClasses().front()));
    InsertMachine(*machine);
    std::unique_ptr<tActn> action = tActn::CreateFor(tActnRpt::StaticClass(), machine.get(), *machine->GetEcr());
    std::unique_ptr<tEcrRpt> report = machine->GetEcr()->FindRptByName(QStringLiteral("Financial"));
    if (!report)
        return nullptr;
    action->SetItem(*report);
    std::unique_ptr<tHistoryEvent> event = tHistoryEvent::Create(
        nullptr, TEventCallback(), *action, port, machineId, QStringLiteral("Night"), QStringLiteral("Calendar"), true);
    HistoryQueue().AddPending(*event);
    TfrmCommunicate::DevicesInUse().append(port);
    const QList<QWidget *> before = QApplication::topLevelWidgets();
    HistoryQueue().StartPort(port);
    QWidget *found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (QWidget *window : QApplication::topLevelWidgets())
                if (!before.contains(window) && window->inherits("TfrmCommunicate"))
                    found = window;
            return found != nullptr;
        },
        5000);
    return found;
}

// What the program shows by itself while the user types in another
// application (a posted box, a run of the calendar, the run of an overdue
// prompt whose time is up): every key, Return among them, reaches the other
// application, before the window maps and after it; the window is mapped
// so that no window manager gives it the focus, and is still up. The user
// then turns to it (a pager's switch to it, a click on it, a pager's switch
// while the program is busy; with a window manager its own ways, a click on
// the title bar or Alt+Tab, first) and it takes the keys: Return answers a
// box, a key reaches a run window.
QStringList ShownByItselfLeavesTheKeys(TfrmMainMenu &main, bool withWindowManager)
{
    QStringList faults;
    OtherApplication other;
    if (!other.why.isEmpty())
        return {other.why};
    const QString machineId = MachineWithPluGrid(QStringLiteral("ByItself")).first;
    if (machineId.isEmpty())
        return {QStringLiteral("no machine with a PLU grid")};
    static int shown = 0;
    QPointer<QWidget> prompt;
    const auto newRunWindow = [](const QList<QWidget *> &before) -> QWidget * {
        QWidget *found = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                for (QWidget *window : ShownAll("TfmSchedule"))
                    if (!before.contains(window))
                        found = window;
                return found != nullptr;
            },
            5000);
        return found;
    };
    // How the user turns to the window.
    enum class Turn { Switch, Click, TitleBar, AltTab, SwitchWhileBusy, ReturnInMain };
    struct Case
    {
        QString what;
        // Run while the user works in the main window.
        std::function<void()> before;
        // Shows the window while the user types elsewhere.
        std::function<QWidget *()> show;
        Turn turn;
    };
    std::vector<Case> cases;
    const auto postBox = [] {
        const QString text = QStringLiteral("Posted while the user types elsewhere (%1)").arg(++shown);
        kwa::ui::postMessage(text);
        return ShownBox(text);
    };
    const auto calendarRun = [machineId] {
        return RunWaitingSchedule(QStringLiteral("By itself %1").arg(++shown), machineId, true);
    };
    QList<Turn> turns {Turn::Click, Turn::ReturnInMain};
    if (withWindowManager)
        turns = {Turn::Switch, Turn::Click, Turn::TitleBar, Turn::AltTab, Turn::SwitchWhileBusy, Turn::ReturnInMain};
    for (Turn turn : turns) {
        cases.push_back({QStringLiteral("a posted box"), {}, postBox, turn});
        cases.push_back({QStringLiteral("a run window of the calendar"), {}, calendarRun, turn});
    }
    for (Turn turn : {withWindowManager ? Turn::Switch : Turn::Click, Turn::ReturnInMain}) {
        cases.push_back({QStringLiteral("the run window of an overdue prompt"),
            [&] {
                ScheduleUi().OverduePrompt(WaitingSchedule(QStringLiteral("By itself %1").arg(++shown), machineId));
                prompt = ShownOf("TfrmOvedueSched");
                if (!prompt || !XFocusOn(prompt, KeyboardWalk::FocusWaitMs))
                    faults << QStringLiteral("the overdue prompt when shown: the focus is on ") + XFocusName();
            },
            [&]() -> QWidget * {
                const QList<QWidget *> before = ShownAll("TfmSchedule");
                // Its time is up: it runs the schedule and goes.
                if (auto *run = prompt ? prompt->findChild<QPushButton *>(QStringLiteral("btnRun")) : nullptr)
                    run->click();
                return newRunWindow(before);
            },
            turn});
    }
    // The communication window of a calendar poll, which asks for the focus
    // again as its steps start, while the user still types elsewhere.
    QStringList busyPorts;
    const auto calendarPoll = [&busyPorts] {
        const QString port = QStringLiteral("Night modem %1").arg(++shown);
        busyPorts << port;
        QPointer<QWidget> window = CalendarPollWindow(QStringLiteral("Night poll %1").arg(shown), port);
        for (int ms : {200, 600, 1000})
            QTimer::singleShot(ms, window, [window] {
                if (auto *comm = qobject_cast<TfrmCommunicate *>(window.data()))
                    comm->FocusWindow();
            });
        return window.data();
    };
    cases.push_back({QStringLiteral("the communication window of a calendar poll"), {}, calendarPoll,
        withWindowManager ? Turn::TitleBar : Turn::Click});
    const QStringList keys {QStringLiteral("shift"), QStringLiteral("Return"), QStringLiteral("a"), QStringLiteral("ctrl"),
        QStringLiteral("Return")};
    QStringList typed;
    for (int i = 0; i < 4; ++i)
        typed << keys;
    KeysReaching reaching;
    const xcb_window_t mainId = xcb_window_t(main.internalWinId());
    for (const Case &row : cases) {
        static const char *const how[] = {", switched to", ", clicked", ", its title bar clicked", ", reached by Alt+Tab",
            ", switched to while the program is busy", ", reached by Return in the main window"};
        const QString what = row.what + QLatin1String(how[int(row.turn)]);
        if (!UserGoesTo(mainId, withWindowManager) || !XFocusOn(&main, KeyboardWalk::FocusWaitMs)) {
            faults << what + QStringLiteral(": the main window cannot be brought back: the focus is on ") + XFocusName();
            continue;
        }
        if (row.before)
            row.before();
        if (!UserGoesTo(other.id, withWindowManager)) {
            faults << what + QStringLiteral(": the other application cannot be focused: the focus is on ") + XFocusName();
            continue;
        }
        (void)QTest::qWaitFor([] { return QApplication::activeWindow() == nullptr; }, KeyboardWalk::FocusWaitMs);
        (void)XSettled();
        (void)other.Keys();
        reaching.Clear();
        // The program shows the window once the first keys have reached the
        // other application, while the user goes on typing.
        XKeyboard::Start(typed, 100);
        int arrived = 0;
        (void)QTest::qWaitFor([&] { return (arrived += other.Keys()) >= 3; }, 20000);
        QPointer<QWidget> window = row.show();
        if (!window || !QTest::qWaitFor([&] { return !window || XViewable(window); }, 5000) || !window) {
            faults << what + QStringLiteral(": shows no mapped window");
            XKeyboard::Stop();
            continue;
        }
        (void)QTest::qWaitFor([] { return XKeyboard::Done(); }, 30000);
        (void)XSettled(); // what the window manager made of it
        arrived += other.Keys();
        if (arrived != int(typed.size()))
            faults << what + QStringLiteral(": %1 of %2 keys reached the other application; the program got keys on: %3; the focus is on %4")
                                 .arg(arrived)
                                 .arg(typed.size())
                                 .arg(reaching.Where(), XFocusName());
        if (!window || !window->isVisible()) {
            faults << what + QStringLiteral(": the window went while the user typed elsewhere");
            continue;
        }
        // The user turns to it.
        reaching.Clear();
        bool turned = true;
        switch (row.turn) {
        case Turn::Switch:
            XKeyboard::Run(XKeyboard::GoTo(xcb_window_t(window->internalWinId()), true));
            break;
        case Turn::Click:
            XClickOn(window);
            break;
        // A window manager's own ways give a window that takes no input
        // nothing, and tell the program nothing: the user clicks it then,
        // or switches to it.
        case Turn::TitleBar:
            XClickTitleBar(window);
            (void)XSettled();
            XClickOn(window);
            break;
        case Turn::AltTab:
            XKeyboard::Type({QStringLiteral("alt+Tab")});
            XKeyboard::Run(XKeyboard::GoTo(xcb_window_t(window->internalWinId()), true));
            break;
        case Turn::SwitchWhileBusy:
            turned = SwitchedToWhileBusy(window);
            break;
        // Return in the main window, which does nothing there, brings it
        // forward.
        case Turn::ReturnInMain:
            turned = UserGoesTo(mainId, withWindowManager) && XFocusOn(&main, KeyboardWalk::FocusWaitMs);
            if (turned)
                XKeyboard::Type({QStringLiteral("Return")});
            break;
        }
        if (!turned || !window || !XFocusOn(window, KeyboardWalk::FocusWaitMs)) {
            faults << what + QStringLiteral(": the user turned to it and it has not the focus: it is on ") + XFocusName();
        } else if (qobject_cast<QMessageBox *>(window.data())) {
            XKeyboard::Type({QStringLiteral("Return")});
            if (!QTest::qWaitFor([&] { return !window || !window->isVisible(); }, 2000))
                faults << what + QStringLiteral(": Return does not answer it once the user turned to it");
        } else {
            reaching.Clear();
            XKeyboard::Type({QStringLiteral("shift")});
            if (reaching.On(window) != 1)
                faults << what + QStringLiteral(": a key typed once the user turned to it reached: ") + reaching.Where();
        }
        if (auto *run = qobject_cast<TfmSchedule *>(window.data()))
            run->CloseAtProgramEnd();
        else if (window)
            window->close();
        if (qobject_cast<TfrmCommunicate *>(window.data())
            && !QTest::qWaitFor([&] { return !window || !window->isVisible(); }, 20000))
            faults << what + QStringLiteral(": closed, the communication window stays");
    }
    for (const QString &port : std::as_const(busyPorts))
        TfrmCommunicate::DevicesInUse().removeAll(port);
    return faults;
}

// A box the program posts by itself takes no focus the user did not give
// it, whatever the window manager does meanwhile: in each case Return typed
// by the user leaves it up (it may bring it forward):
// - the other application the user types in goes: the window manager's
//   focus falls back to a window of the program, never to the box;
// - the user closes the window the box stands on by Escape while the
//   program is busy as it closes, and types on at once;
// - with a window manager, the user switches to the box (a pager's switch)
//   while the program is busy before it heard the box was shown: the box
//   has the focus once the program is back;
// - the same, the user switching back to the main window before the
//   program is back: the box takes nothing once it is; the same, the user
//   in another application clicking back into it: the keys go on there;
// - the box appears under the pointer and the user turns the wheel one
//   notch: no click, the keys stay where they were.
QStringList ShownByItselfTakesNoFocusUnasked(TfrmMainMenu &main, bool withWindowManager)
{
    QStringList faults;
    static int posted = 0;
    const xcb_window_t mainId = xcb_window_t(main.internalWinId());
    // The pointer out of the way: without a window manager the keys go to
    // the window under it while no window has the focus.
    XKeyboard::Run({QStringLiteral("mousemove"), QStringLiteral("1279"), QStringLiteral("1023")});
    (void)QTest::qWaitFor([] { return XKeyboard::Done(); }, 20000);
    const auto postBox = [] {
        const QString text = QStringLiteral("Posted by itself (%1)").arg(++posted);
        kwa::ui::postMessage(text);
        return QPointer<QWidget>(ShownBox(text, 0));
    };
    // The box is still up once the user typed the keys (Return among
    // them): none answered it.
    const auto keptUnanswered = [&faults](const QString &what, const QPointer<QWidget> &box, const QStringList &keys) {
        XKeyboard::Start(keys, 150);
        (void)QTest::qWaitFor([] { return XKeyboard::Done(); }, 20000);
        (void)XSettled();
        if (!box || !box->isVisible())
            faults << what + QStringLiteral(": the box was answered unread");
    };
    const auto userInMain = [&](const QString &what) {
        if (UserGoesTo(mainId, withWindowManager) && XFocusOn(&main, KeyboardWalk::FocusWaitMs))
            return true;
        faults << what + QStringLiteral(": the main window cannot be brought back: the focus is on ") + XFocusName();
        return false;
    };

    QString what = QStringLiteral("the other application goes");
    if (userInMain(what)) {
        auto other = std::make_unique<OtherApplication>();
        if (!other->why.isEmpty() || !UserGoesTo(other->id, withWindowManager)) {
            faults << what + QStringLiteral(": the other application cannot be focused");
        } else {
            QPointer<QWidget> box = postBox();
            (void)QTest::qWaitFor([&] { return !box || XViewable(box); }, 5000);
            (void)XSettled();
            other.reset();
            keptUnanswered(what, box, {QStringLiteral("x"), QStringLiteral("Return")});
            if (box)
                box->close();
        }
    }

    what = QStringLiteral("the window it stands on closes while the program is busy");
    if (userInMain(what)) {
        auto *dialog = new QDialog(&main);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowTitle(QStringLiteral("Stood on"));
        auto *edit = new QLineEdit(dialog);
        (void)edit;
        QPointer<QDialog> guard(dialog);
        // Busy as it closes (as a save is).
        QObject::connect(dialog, &QDialog::finished, dialog, [] { QThread::msleep(1500); });
        dialog->show();
        kwa::ui::bringToFront(dialog);
        if (!XFocusOn(dialog, KeyboardWalk::FocusWaitMs)) {
            faults << what + QStringLiteral(": the dialog has not the focus: it is on ") + XFocusName();
        } else {
            QPointer<QWidget> box = postBox();
            (void)QTest::qWaitFor([&] { return !box || XViewable(box); }, 5000);
            (void)XSettled();
            keptUnanswered(what, box, {QStringLiteral("Escape"), QStringLiteral("x"), QStringLiteral("Return")});
            if (box)
                box->close();
        }
        if (guard)
            guard->close();
    }

    what = QStringLiteral("switched to while the program is busy before it heard the box was shown");
    if (withWindowManager && userInMain(what)) {
        QPointer<QWidget> box = postBox();
        if (!box) {
            faults << what + QStringLiteral(": no box");
        } else {
            // The program's loop blocked before it heard of the box; the
            // user switches to it once the window manager has mapped it.
            (void)WhileTheProgramIsBusy(QStringList {QStringLiteral("sleep"), QStringLiteral("0.5")}
                + XKeyboard::GoTo(xcb_window_t(box->internalWinId()), true)
                + QStringList {QStringLiteral("sleep"), QStringLiteral("0.5")});
            if (!box || !XFocusOn(box, KeyboardWalk::FocusWaitMs))
                faults << what + QStringLiteral(": the box has not the focus once the program is back: it is on ") + XFocusName();
            else if (XKeyboard::Type({QStringLiteral("Return")}); box && box->isVisible())
                faults << what + QStringLiteral(": Return does not answer it");
            if (box)
                box->close();
        }
    }

    what = QStringLiteral("switched to while the program is busy, and back before it is back");
    if (withWindowManager && userInMain(what)) {
        QPointer<QWidget> box = postBox();
        if (!box) {
            faults << what + QStringLiteral(": no box");
        } else {
            (void)WhileTheProgramIsBusy(QStringList {QStringLiteral("sleep"), QStringLiteral("0.5")}
                + XKeyboard::GoTo(xcb_window_t(box->internalWinId()), true)
                + QStringList {QStringLiteral("sleep"), QStringLiteral("0.3")} + XKeyboard::GoTo(mainId, true)
                + QStringList {QStringLiteral("sleep"), QStringLiteral("0.5")});
            (void)XSettled();
            if (box && XFocusOn(box, 1000))
                faults << what + QStringLiteral(": the box took the focus once the program was back");
            keptUnanswered(what, box, {QStringLiteral("x"), QStringLiteral("Return")});
            if (box)
                box->close();
        }
    }

    what = QStringLiteral("switched to while the program is busy, and a click back into the other application before it is back");
    if (withWindowManager && userInMain(what)) {
        auto other = std::make_unique<OtherApplication>();
        QPointer<QWidget> box;
        if (!other->why.isEmpty() || !UserGoesTo(other->id, withWindowManager) || !(box = postBox())) {
            faults << what + QStringLiteral(": the other application cannot be focused, or no box");
        } else {
            (void)QTest::qWaitFor([&] { return !box || XViewable(box); }, 5000);
            (void)XSettled();
            // The other application is the active window already: the
            // click changes nothing the window manager shows.
            (void)WhileTheProgramIsBusy(QStringList {QStringLiteral("sleep"), QStringLiteral("0.3")}
                + XKeyboard::GoTo(xcb_window_t(box->internalWinId()), true)
                + QStringList {QStringLiteral("sleep"), QStringLiteral("0.3"), QStringLiteral("mousemove"),
                    QStringLiteral("--window"), QString::number(other->id), QStringLiteral("150"),
                    QStringLiteral("100"), QStringLiteral("click"), QStringLiteral("1"), QStringLiteral("sleep"),
                    QStringLiteral("0.5")});
            (void)XSettled();
            if (box && XFocusOn(box, 1000))
                faults << what + QStringLiteral(": the box took the focus once the program was back");
            (void)other->Keys();
            keptUnanswered(what, box, {QStringLiteral("x"), QStringLiteral("Return")});
            if (other->Keys() != 2)
                faults << what + QStringLiteral(": the keys did not reach the other application; the focus is on ")
                        + XFocusName();
        }
        if (box)
            box->close();
        XKeyboard::Run({QStringLiteral("mousemove"), QStringLiteral("1279"), QStringLiteral("1023")});
        (void)QTest::qWaitFor([] { return XKeyboard::Done(); }, 20000);
    }

    what = QStringLiteral("a wheel notch over it");
    if (userInMain(what)) {
        QPointer<QWidget> box = postBox();
        (void)QTest::qWaitFor([&] { return !box || XViewable(box); }, 5000);
        (void)XSettled();
        if (box) {
            const QPoint middle = box->mapToGlobal(box->rect().center());
            XKeyboard::Run({QStringLiteral("mousemove"), QString::number(middle.x()), QString::number(middle.y()),
                QStringLiteral("click"), QStringLiteral("4")});
            (void)QTest::qWaitFor([] { return XKeyboard::Done(); }, 20000);
            (void)XSettled();
            keptUnanswered(what, box, {QStringLiteral("x"), QStringLiteral("Return")});
            if (box)
                box->close();
        }
        XKeyboard::Run({QStringLiteral("mousemove"), QStringLiteral("1279"), QStringLiteral("1023")});
        (void)QTest::qWaitFor([] { return XKeyboard::Done(); }, 20000);
    }
    return faults;
}

// A window manager that starts while a posted box is up, the user typing in
// another application, gives the box no focus: Return typed then does not
// answer it.
QStringList AWindowManagerStartingGivesAPostedBoxNoFocus(TfrmMainMenu &main)
{
    QStringList faults;
    OtherApplication other;
    if (!other.why.isEmpty())
        return {other.why};
    if (!UserGoesTo(xcb_window_t(main.internalWinId()), false) || !UserGoesTo(other.id, false))
        return {QStringLiteral("the other application cannot be focused: the focus is on ") + XFocusName()};
    const QString text = QStringLiteral("Posted before the window manager started");
    kwa::ui::postMessage(text);
    QPointer<QWidget> box = ShownBox(text);
    (void)QTest::qWaitFor([&] { return !box || XViewable(box); }, 5000);
    (void)XSettled();
    WindowManager manager;
    if (!manager.why.isEmpty())
        return {manager.why};
    (void)XSettled();
    if (!box || !box->isVisible())
        return {QStringLiteral("the box went")};
    if (XFocus() == xcb_window_t(box->internalWinId()))
        faults << QStringLiteral("the window manager gave the box the focus");
    XKeyboard::Type({QStringLiteral("Return")});
    if (!box || !box->isVisible())
        faults << QStringLiteral("Return answered the box unread");
    if (box)
        box->close();
    return faults;
}

// Without a window manager, a box the program posts over a dialog whose
// default button is disabled (the Schedule List the Setup Menu opens, with
// no schedule chosen) is reached by Return on the dialog, which does nothing
// else there; Return answers it and the dialog has the focus again.
QStringList ReturnReachesABoxOverADialogWithADisabledDefault(TfrmMainMenu &main)
{
    QStringList faults;
    const auto fault = [&faults](const QString &what) { faults << what + QStringLiteral(": the focus is on ") + XFocusName(); };
    bool listShown = false;
    WhenShown list("TfmSchedSelct", [&](QWidget &window) {
        listShown = true;
        QPointer<QWidget> dialog(&window);
        CloseWhenLeft(window, QStringLiteral("the Schedule List"), faults);
        if (!XFocusOn(dialog, KeyboardWalk::FocusWaitMs))
            fault(QStringLiteral("the Schedule List when shown"));
        const QString text = QStringLiteral("Posted over the Schedule List");
        kwa::ui::postMessage(text);
        QPointer<QWidget> box = ShownBox(text);
        if (!box || !QTest::qWaitFor([&] { return !box || XViewable(box); }, 5000) || !box) {
            faults << QStringLiteral("the posted box is not mapped");
            return;
        }
        (void)XSettled();
        XKeyboard::Type({QStringLiteral("Return")});
        if (!box || !XFocusOn(box, KeyboardWalk::FocusWaitMs))
            fault(QStringLiteral("Return on the Schedule List does not bring the posted box forward"));
        XKeyboard::Type({QStringLiteral("Return")});
        if (!QTest::qWaitFor([&] { return !box || !box->isVisible(); }, 2000)) {
            faults << QStringLiteral("Return does not answer the posted box");
            if (box)
                box->close();
        }
        if (dialog && !XFocusOn(dialog, KeyboardWalk::FocusWaitMs))
            fault(QStringLiteral("after the posted box was answered"));
        XKeyboard::Start({QStringLiteral("Escape")});
    });
    WhenShown menu("TfmSetup", [&](QWidget &window) {
        QPointer<QWidget> setup(&window);
        if (!XFocusOn(setup, KeyboardWalk::FocusWaitMs))
            fault(QStringLiteral("the Setup Menu when shown"));
        XKeyboard::Type({QStringLiteral("alt+s")});
        (void)QTest::qWaitFor([&] { return listShown && !ShownOf("TfmSchedSelct"); }, 20000);
        if (setup)
            setup->close();
    });
    main.bbtnSetup->click();
    if (!listShown)
        faults << QStringLiteral("Alt+S on the Setup Menu shows no Schedule List");
    return faults;
}

// Without a window manager a DDE conversation's minimizing leaves the main
// window on the screen; a box a request posts while the user works in
// another application stands on it: once the user comes back to the main
// window, Return there brings the box forward and Return answers it.
QStringList ABoxPostedWhileAwayIsReachedFromTheMainWindow(TfrmMainMenu &main)
{
    QStringList faults;
    const auto fault = [&faults](const QString &what) { faults << what + QStringLiteral(": the focus is on ") + XFocusName(); };
    OtherApplication other;
    if (!other.why.isEmpty())
        return {other.why};
    if (!XFocusOn(&main, KeyboardWalk::FocusWaitMs))
        fault(QStringLiteral("the main window at start"));
    auto request = SendDdeRequest(
        QStringLiteral("PollList\tNo Such Machine\tunknown.txt\t0"),
        [&] {
            if (!UserGoesTo(other.id, false))
                fault(QStringLiteral("the other application cannot be focused"));
            (void)QTest::qWaitFor([] { return QApplication::activeWindow() == nullptr; }, KeyboardWalk::FocusWaitMs);
        },
        false);
    if (!request)
        return faults << QStringLiteral("no DDE conversation");
    QPointer<QWidget> box = ShownBox(QStringLiteral("Machine not found"));
    if (!box || !QTest::qWaitFor([&] { return !box || XViewable(box); }, 5000) || !box)
        return faults << QStringLiteral("a DDE request for no machine shows no mapped \"Machine not found\"");
    (void)XSettled();
    if (!UserGoesTo(xcb_window_t(main.internalWinId()), false) || !XFocusOn(&main, KeyboardWalk::FocusWaitMs))
        fault(QStringLiteral("the user cannot come back to the main window"));
    XKeyboard::Type({QStringLiteral("Return")});
    if (!box || !XFocusOn(box, KeyboardWalk::FocusWaitMs))
        fault(QStringLiteral("Return on the main window does not bring \"Machine not found\" forward"));
    XKeyboard::Type({QStringLiteral("Return")});
    if (!QTest::qWaitFor([&] { return !box || !box->isVisible(); }, 2000)) {
        faults << QStringLiteral("Return does not answer \"Machine not found\"");
        if (box)
            box->close();
    }
    if (!XFocusOn(&main, KeyboardWalk::FocusWaitMs))
        fault(QStringLiteral("after \"Machine not found\" was answered"));
    request.reset();
    return faults;
}

// A box the program posted by itself, that the user turned to (a click on
// it), keeps its input when the user minimizes the program and restores it
// (the window manager hides the box with the main window and shows it
// again): its X hints say it takes input; under icewm the user, back in the
// main window, clicks the box's title bar, the window manager's own way to
// it, and the box has the focus; Return answers it.
QStringList ABoxTheUserTurnedToKeepsItsInputWhenRestored(TfrmMainMenu &main)
{
    QStringList faults;
    const xcb_window_t mainId = xcb_window_t(main.internalWinId());
    if (!UserGoesTo(mainId, true) || !XFocusOn(&main, KeyboardWalk::FocusWaitMs))
        return {QStringLiteral("the main window cannot be brought back: the focus is on ") + XFocusName()};
    const QString text = QStringLiteral("Posted, then turned to");
    kwa::ui::postMessage(text);
    QPointer<QWidget> box = ShownBox(text);
    if (!box || !QTest::qWaitFor([&] { return !box || XViewable(box); }, 5000) || !box)
        return {QStringLiteral("no mapped box")};
    (void)XSettled();
    XClickOn(box);
    if (!box || !XFocusOn(box, KeyboardWalk::FocusWaitMs))
        return {QStringLiteral("the box has not the focus once clicked: it is on ") + XFocusName()};
    if (!UserGoesTo(mainId, true) || !XFocusOn(&main, KeyboardWalk::FocusWaitMs))
        faults << QStringLiteral("the user cannot go back to the main window: the focus is on ") + XFocusName();
    // Minimized by the user, the box with it; restored as a task bar does.
    XKeyboard::Run({QStringLiteral("windowminimize"), QStringLiteral("--sync"), QString::number(mainId)});
    if (!QTest::qWaitFor([&] { return XKeyboard::Done() && (!box || !XViewable(box)); }, 10000))
        faults << QStringLiteral("minimizing the program leaves the box on the screen");
    (void)XSettled();
    if (!UserGoesTo(mainId, true) || !XFocusOn(&main, KeyboardWalk::FocusWaitMs)
        || !QTest::qWaitFor([&] { return !box || XViewable(box); }, 5000))
        faults << QStringLiteral("the program cannot be restored: the focus is on ") + XFocusName();
    (void)XSettled();
    if (!box)
        return faults << QStringLiteral("the box went");
    // Its X hints say it takes input, as every window manager reads them.
    xcb_get_property_reply_t *hints = xcb_get_property_reply(XConnection(),
        xcb_get_property(XConnection(), 0, xcb_window_t(box->internalWinId()), XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, 9),
        nullptr);
    const bool input = hints && xcb_get_property_value_length(hints) >= 8
        && static_cast<const uint32_t *>(xcb_get_property_value(hints))[1] != 0;
    free(hints);
    if (!input)
        faults << QStringLiteral("restored, the box takes no input");
    // Under icewm a click on its title bar gives it the focus. (Under
    // openbox that click leaves the focus on a window of openbox's own in
    // this walk, the box taking input or not.)
    if (WindowManagerName() == QLatin1String("icewm")) {
        XClickTitleBar(box);
        if (!XFocusOn(box, KeyboardWalk::FocusWaitMs)) {
            faults << QStringLiteral("restored, the box its title bar was clicked on has not the focus: it is on ")
                    + XFocusName();
        } else {
            XKeyboard::Type({QStringLiteral("Return")});
            if (box && box->isVisible())
                faults << QStringLiteral("Return does not answer the restored box");
        }
    }
    if (box)
        box->close();
    return faults;
}

// The buttons on icewm's own task bar (the children of its window named
// "TaskPane"), each with its place on the screen; none without icewm.
QList<std::pair<xcb_window_t, QRect>> XTaskButtons()
{
    xcb_connection_t *connection = XConnection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const auto children = [connection](xcb_window_t window) {
        QList<xcb_window_t> found;
        if (xcb_query_tree_reply_t *tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr)) {
            const xcb_window_t *ids = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
                found.append(ids[i]);
            free(tree);
        }
        return found;
    };
    const auto named = [connection](xcb_window_t window) {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 16), nullptr);
        const QByteArray name = reply ? QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                                            xcb_get_property_value_length(reply))
                                      : QByteArray();
        free(reply);
        return name;
    };
    QList<std::pair<xcb_window_t, QRect>> buttons;
    QList<std::pair<xcb_window_t, int>> open {{root, 0}};
    while (!open.isEmpty()) {
        const auto [window, depth] = open.takeLast();
        if (depth > 0 && named(window) == "TaskPane") {
            for (xcb_window_t button : children(window)) {
                xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
                    connection, xcb_get_window_attributes(connection, button), nullptr);
                const bool shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
                free(attributes);
                xcb_get_geometry_reply_t *geometry
                    = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, button), nullptr);
                xcb_translate_coordinates_reply_t *at = xcb_translate_coordinates_reply(
                    connection, xcb_translate_coordinates(connection, button, root, 0, 0), nullptr);
                if (shown && geometry && at)
                    buttons.append({button, QRect(at->dst_x, at->dst_y, geometry->width, geometry->height)});
                free(geometry);
                free(at);
            }
            return buttons;
        }
        if (depth < 6)
            for (xcb_window_t child : children(window))
                open.append({child, depth + 1});
    }
    return buttons;
}

// The user clicks the middle of the place on the screen.
void XClickAt(const QPoint &at)
{
    XKeyboard::Run({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
        QStringLiteral("click"), QStringLiteral("1")});
    (void)QTest::qWaitFor([] { return XKeyboard::Done(); }, 20000);
}

// Under icewm, whose own task bar sends no request to activate a window:
// - a calendar run window shown while the user types in another
//   application, that the user covered by a click in that application, is
//   reached by a click on its button on the task bar (icewm raises it):
//   it has the focus and a key typed reaches it;
// - a box posted over the main window, the user in another application:
//   a click on the main window's button raises the box with the main
//   window, and the main window has the focus (the box takes nothing);
// - a press on the task bar where it has no button, then a box posted:
//   the box takes nothing, the keys stay in the other application.
QStringList ATaskBarClickReachesAWithheldWindow(TfrmMainMenu &main)
{
    QStringList faults;
    // The main window's button, the only one before the other application.
    const QList<std::pair<xcb_window_t, QRect>> mainButtons = XTaskButtons();
    OtherApplication other;
    if (!other.why.isEmpty())
        return {other.why};
    const QString machineId = MachineWithPluGrid(QStringLiteral("TaskBar")).first;
    if (machineId.isEmpty())
        return {QStringLiteral("no machine with a PLU grid")};
    const xcb_window_t mainId = xcb_window_t(main.internalWinId());
    static int shown = 0;
    KeysReaching reaching;
    // The user in the other application, its window over the program's.
    const auto userInOther = [&](const QString &what) {
        if (UserGoesTo(mainId, true) && UserGoesTo(other.id, true)) {
            (void)QTest::qWaitFor([] { return QApplication::activeWindow() == nullptr; }, KeyboardWalk::FocusWaitMs);
            (void)XSettled();
            return true;
        }
        faults << what + QStringLiteral(": the other application cannot be focused: the focus is on ") + XFocusName();
        return false;
    };
    QString what = QStringLiteral("a calendar run window, its task bar button clicked");
    if (userInOther(what)) {
        // Its button: the one that is new on the task bar.
        const QList<std::pair<xcb_window_t, QRect>> before = XTaskButtons();
        QPointer<QWidget> run = RunWaitingSchedule(QStringLiteral("Task bar %1").arg(++shown), machineId, true);
        std::optional<QRect> button;
        (void)QTest::qWaitFor(
            [&] {
                for (const auto &[id, place] : XTaskButtons())
                    if (std::none_of(before.cbegin(), before.cend(), [id = id](const auto &b) { return b.first == id; }))
                        button = place;
                return button.has_value();
            },
            5000);
        if (!run || !button) {
            faults << what + QStringLiteral(": no run window with a button on the task bar");
        } else {
            (void)XSettled();
            // A click in the other application, which icewm raises over it.
            XKeyboard::Run({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(other.id),
                QStringLiteral("150"), QStringLiteral("100"), QStringLiteral("click"), QStringLiteral("1")});
            (void)QTest::qWaitFor([] { return XKeyboard::Done(); }, 20000);
            (void)XSettled();
            XClickAt(button->center());
            if (!run || !XFocusOn(run, KeyboardWalk::FocusWaitMs)) {
                faults << what + QStringLiteral(": the run window has not the focus: it is on ") + XFocusName();
            } else {
                reaching.Clear();
                XKeyboard::Type({QStringLiteral("shift")});
                if (reaching.On(run) != 1)
                    faults << what + QStringLiteral(": a key typed reached: ") + reaching.Where();
            }
        }
        if (auto *window = qobject_cast<TfmSchedule *>(run.data()))
            window->CloseAtProgramEnd();
    }

    what = QStringLiteral("a box posted over the main window, the main window's task bar button clicked");
    if (mainButtons.size() != 1) {
        faults << what + QStringLiteral(": %1 buttons on the task bar before the walk").arg(mainButtons.size());
    } else if (userInOther(what)) {
        const QString text = QStringLiteral("Posted over the main window (%1)").arg(++shown);
        kwa::ui::postMessage(text);
        QPointer<QWidget> box = ShownBox(text);
        (void)QTest::qWaitFor([&] { return !box || XViewable(box); }, 5000);
        (void)XSettled();
        XClickAt(mainButtons.front().second.center());
        (void)XSettled();
        if (!box || !box->isVisible()) {
            faults << what + QStringLiteral(": the box was answered or went");
        } else if (!XFocusOn(&main, KeyboardWalk::FocusWaitMs)) {
            faults << what + QStringLiteral(": the main window has not the focus: it is on ") + XFocusName();
        } else {
            reaching.Clear();
            XKeyboard::Type({QStringLiteral("shift")});
            if (reaching.On(&main) != 1)
                faults << what + QStringLiteral(": a key typed reached: ") + reaching.Where();
        }
        if (box)
            box->close();
    }

    what = QStringLiteral("a press on the task bar where it has no button, then a box posted");
    if (userInOther(what)) {
        QRect last;
        for (const auto &[id, place] : XTaskButtons())
            if (place.right() > last.right())
                last = place;
        if (last.isNull()) {
            faults << what + QStringLiteral(": no button on the task bar");
        } else {
            XClickAt(QPoint(last.right() + 20, last.center().y()));
            const QString text = QStringLiteral("Posted after a press on the task bar (%1)").arg(++shown);
            kwa::ui::postMessage(text);
            QPointer<QWidget> box = ShownBox(text);
            (void)QTest::qWaitFor([&] { return !box || XViewable(box); }, 5000);
            (void)XSettled();
            (void)other.Keys();
            XKeyboard::Type({QStringLiteral("x"), QStringLiteral("Return")});
            if (!box || !box->isVisible())
                faults << what + QStringLiteral(": the box was answered unread");
            if (other.Keys() != 2)
                faults << what + QStringLiteral(": the keys did not reach the other application; the focus is on ")
                        + XFocusName();
            if (box)
                box->close();
        }
    }
    return faults;
}

// A copy of this test program that runs the program on the display it is
// given by `-display`, its $DISPLAY naming another one (no X server
// answers there): it posts a box, says "box <its X window>" on its output
// line by line, and "answered" once the user answered it.
constexpr char ProgramOnANamedDisplayVariable[] = "KWA_TEST_PROGRAM_ON_A_NAMED_DISPLAY";

QStringList PostsABoxAndWaitsForTheUser(TfrmMainMenu &)
{
    const QString text = QStringLiteral("Posted on the display named for the program");
    kwa::ui::postMessage(text);
    QPointer<QWidget> box = ShownBox(text);
    if (!box)
        return {QStringLiteral("no box")};
    (void)QTest::qWaitFor([&] { return !box || XViewable(box); }, 5000);
    (void)XSettled();
    std::cout << "box " << (box ? box->internalWinId() : 0) << std::endl;
    (void)QTest::qWaitFor([&] { return !box || !box->isVisible(); }, 60000);
    if (box && box->isVisible())
        return {QStringLiteral("the box was not answered: the focus is on ") + XFocusName()};
    std::cout << "answered" << std::endl;
    return {};
}

// The program started with `-display`, its $DISPLAY naming another display:
// a pager's switch to a box it posted by itself reaches the box (the
// program hears it on the display it runs on), and Return answers it.
QStringList ASwitchReachesABoxOnTheDisplayNamedForTheProgram()
{
    const QByteArray display = qgetenv("DISPLAY");
    bool numbered = false;
    const int number = display.mid(display.indexOf(':') + 1).split('.').value(0).toInt(&numbered);
    if (!numbered)
        return {QStringLiteral("the test's display has no number: ") + QString::fromLocal8Bit(display)};
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(number + 1000));
    environment.insert(QLatin1String(ProgramOnANamedDisplayVariable), QStringLiteral("1"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=ProgramOnANamedDisplay.*"), QStringLiteral("-display"),
            QString::fromLocal8Bit(display)});
    QStringList faults;
    QByteArray said;
    // The first line the program says from here that starts with `start`;
    // empty once it ended, or said none for a minute.
    const auto lineStarting = [&](const QByteArray &start) -> QByteArray {
        QDeadlineTimer deadline(60000);
        for (;;) {
            while (program.canReadLine()) {
                const QByteArray line = program.readLine();
                said += line;
                if (line.startsWith(start))
                    return line.trimmed();
            }
            if (program.state() == QProcess::NotRunning || deadline.hasExpired())
                return {};
            (void)program.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        }
    };
    const auto box = xcb_window_t(lineStarting("box ").mid(4).toULongLong());
    if (box == XCB_NONE) {
        faults << QStringLiteral("the program posted no box");
    } else if (!UserGoesTo(box, true)) {
        faults << QStringLiteral("the user's switch did not reach the box: the focus is on ") + XFocusName();
    } else {
        XKeyboard::Type({QStringLiteral("Return")});
        if (lineStarting("answered").isEmpty())
            faults << QStringLiteral("Return did not answer the box");
    }
    if (!program.waitForFinished(30000)) {
        faults << QStringLiteral("the program did not end");
        program.kill();
        program.waitForFinished(5000);
    } else if (program.exitStatus() != QProcess::NormalExit || program.exitCode() != 0) {
        faults << QStringLiteral("the program ended with %1").arg(program.exitCode());
    }
    if (!faults.isEmpty())
        faults << QStringLiteral("the program said:\n") + QString::fromLocal8Bit(said + program.readAllStandardOutput());
    return faults;
}

// The requests to activate a window that reach the root window (as a
// window manager hears them), counted on a connection of its own.
class XActivationRequests
{
public:
    XActivationRequests()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, root, XCB_CW_EVENT_MASK, &mask);
        m_atom = XAtomOf(m_connection, "_NET_ACTIVE_WINDOW");
    }
    ~XActivationRequests() { xcb_disconnect(m_connection); }
    XActivationRequests(const XActivationRequests &) = delete;
    XActivationRequests &operator=(const XActivationRequests &) = delete;

    // The requests for the window heard up to now.
    int For(const QWidget *window)
    {
        free(xcb_get_input_focus_reply(XConnection(), xcb_get_input_focus(XConnection()), nullptr));
        free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE && message->type == m_atom)
                m_for.append({message->window, QStringLiteral("source %1 at %2, active %3")
                                                   .arg(message->data.data32[0])
                                                   .arg(message->data.data32[1])
                                                   .arg(message->data.data32[2], 0, 16)});
            free(event);
        }
        int count = 0;
        m_told.clear();
        for (const auto &[id, what] : std::as_const(m_for))
            if (id == xcb_window_t(window->internalWinId())) {
                ++count;
                m_told << what;
            }
        return count;
    }

    // The requests For() counted last, each as it came.
    QString Told() const { return m_told.join(QStringLiteral("; ")); }

private:
    xcb_connection_t *m_connection;
    xcb_atom_t m_atom = XCB_NONE;
    QList<std::pair<xcb_window_t, QString>> m_for;
    QStringList m_told;
};

// The modal windows the user opens from the main window (the help box, the
// Setup Menu) are each asked the focus for twice, as they always were: the
// toolkit's own request for a modal window, and the program's as it comes
// up; closed, each gives the main window the focus back.
QStringList ModalWindowsAreAskedTheFocusForTwice(TfrmMainMenu &main)
{
    QStringList faults;
    XActivationRequests requests;
    // The walk runs inside an event of the program's loop: what the program
    // deferred to its loop as it started (its main window's request for the
    // focus, once shown) waits until a loop of its own runs, the help box's,
    // and would be asked then (icewm answers it, gives the main window the
    // focus, and the box is asked for again), as it never is in the program's
    // own loop. It is dealt with first, as there.
    QCoreApplication::sendPostedEvents();
    for (const char *className : {"QMessageBox", "TfmSetup"}) {
        if (!XFocusOn(&main, KeyboardWalk::FocusWaitMs))
            faults << QStringLiteral("the main window before %1: the focus is on %2").arg(QLatin1String(className), XFocusName());
        int asked = -1;
        QString told;
        WhenShown shown(className, [&](QWidget &window) {
            QPointer<QWidget> guard(&window);
            if (!XFocusOn(guard, KeyboardWalk::FocusWaitMs))
                faults << QStringLiteral("%1 when shown: the focus is on %2").arg(QLatin1String(className), XFocusName());
            (void)XSettled();
            if (guard) {
                asked = requests.For(guard);
                told = requests.Told();
            }
            CloseWhenLeft(window, QLatin1String(className), faults);
            XKeyboard::Start({qstrcmp(className, "QMessageBox") == 0 ? QStringLiteral("Return") : QStringLiteral("Escape")});
        });
        (qstrcmp(className, "QMessageBox") == 0 ? main.bbtnHelp : main.bbtnSetup)->click();
        if (!shown.ran)
            faults << QStringLiteral("%1 did not show").arg(QLatin1String(className));
        else if (asked != 2)
            faults << QStringLiteral("%1 was asked the focus for %2 times: %3").arg(QLatin1String(className)).arg(asked).arg(told);
    }
    if (!XFocusOn(&main, KeyboardWalk::FocusWaitMs))
        faults << QStringLiteral("after the windows closed: the focus is on ") + XFocusName();
    return faults;
}

// A point of the window's own area that no other shown window of the
// program covers, as the X server places them; none when it has none.
std::optional<QPoint> XUncoveredPlace(const QWidget *window)
{
    const std::optional<QPoint> at = XScreenPlace(window);
    if (!at)
        return std::nullopt;
    QList<QRect> covering;
    for (QWidget *other : QApplication::topLevelWidgets())
        if (other != window && other->isVisible() && other->internalWinId() && XViewable(other))
            covering.append(XFrameRect(other));
    for (int y = window->height() / 3; y < window->height() - 10; y += 20)
        for (int x = window->width() / 4; x < window->width() - 10; x += 20) {
            const QPoint place = *at + QPoint(x, y);
            if (std::none_of(covering.cbegin(), covering.cend(), [&](const QRect &r) { return r.contains(place); }))
                return place;
        }
    return std::nullopt;
}

// The Setup Menu, and from it the export window (Alt+E, a file named in
// "Change File Name"), Tab typed there. The user clicks the main window, which the modal menu
// blocks: the focus ends on the export window or the menu, never on the
// main window (which takes no keys), and a Tab typed then reaches the window
// that has it.
QStringList AClickOnTheBlockedMainWindowLeavesTheKeysOnTheMenu(TfrmMainMenu &main, const QString &fileName)
{
    QStringList faults;
    const auto fault = [&faults](const QString &what) { faults << what + QStringLiteral(": the focus is on ") + XFocusName(); };
    OpenSettingsFile(QStringLiteral("Qd4InvtUpdate"))->writeString(QStringLiteral("File Name"), NoInventoryFile);
    XKeysSeen keys;
    bool menuShown = false;
    WhenShown asked("TfrmChangeFile", [&](QWidget &dialog) {
        if (!XFocusOn(&dialog, KeyboardWalk::FocusWaitMs))
            fault(QStringLiteral("\"Change File Name\" when shown"));
        CloseWhenLeft(dialog, QStringLiteral("\"Change File Name\""), faults);
        if (auto *name = dialog.findChild<QLineEdit *>())
            name->setText(fileName);
        XKeyboard::Start({QStringLiteral("Return")});
    });
    WhenShown inMenu("TfmSetup", [&](QWidget &window) {
        menuShown = true;
        QPointer<QWidget> menu(&window);
        if (!XFocusOn(menu, KeyboardWalk::FocusWaitMs))
            fault(QStringLiteral("the Setup Menu when shown"));
        XKeyboard::Type({QStringLiteral("alt+e")});
        QPointer<QWidget> exports;
        (void)QTest::qWaitFor([&] { return (exports = ShownOf("TfrmInvtUpdt")) != nullptr; }, KeyboardWalk::FocusWaitMs);
        if (!exports || !XFocusOn(exports, KeyboardWalk::FocusWaitMs)) {
            fault(QStringLiteral("Alt+E on the Setup Menu: the export window"));
            if (menu)
                menu->close();
            return;
        }
        // Clicked again and again, the user going back to the export window
        // in between: the window manager's focus and the program's hand-on
        // race, and some clicks lose it.
        for (int round = 0; round < 8 && exports && faults.isEmpty(); ++round) {
            if (round > 0) {
                XClickOn(exports);
                if (!XFocusOn(exports, KeyboardWalk::FocusWaitMs)) {
                    fault(QStringLiteral("a click on the export window"));
                    break;
                }
            }
            XKeyboard::Type({QStringLiteral("Tab")});
            const std::optional<QPoint> place = XUncoveredPlace(&main);
            if (!place) {
                faults << QStringLiteral("the menu and the export window cover the whole main window");
                break;
            }
            XKeyboard::Run({QStringLiteral("mousemove"), QString::number(place->x()), QString::number(place->y()),
                QStringLiteral("click"), QStringLiteral("1")});
            (void)QTest::qWaitFor([] { return XKeyboard::Done(); }, 20000);
            (void)XSettled();
            const auto onMenu = [&] {
                QWidget *focus = XFocusWindow();
                return focus && (focus == menu || focus == exports);
            };
            if (!QTest::qWaitFor(onMenu, KeyboardWalk::FocusWaitMs)) {
                fault(QStringLiteral("click %1 on the blocked main window leaves the keys on no window that takes them").arg(round + 1));
                break;
            }
            QWidget *focus = XFocusWindow();
            const int before = keys.Count(focus, Qt::Key_Tab);
            XKeyboard::Type({QStringLiteral("Tab")});
            if (!QTest::qWaitFor([&] { return keys.Count(focus, Qt::Key_Tab) > before; }, 2000))
                faults << QStringLiteral("Tab after click %1 reached not ").arg(round + 1) + Describe(focus);
        }
        if (exports)
            exports->close();
        if (menu)
            menu->close();
    });
    main.bbtnSetup->click();
    if (!menuShown)
        faults << QStringLiteral("the Setup button shows no Setup Menu");
    return faults;
}

TEST_F(XKeysTest, AClickOnTheBlockedMainWindowLeavesTheKeysOnTheMenuWithoutAWindowManager)
{
    const QString file = root->file(QStringLiteral("blocked.txt"));
    ExpectWalkWithoutFaults([&](TfrmMainMenu &main) { return AClickOnTheBlockedMainWindowLeavesTheKeysOnTheMenu(main, file); }, false);
}

TEST_F(XKeysTest, AClickOnTheBlockedMainWindowLeavesTheKeysOnTheMenuWithAWindowManager)
{
    const QString file = root->file(QStringLiteral("blocked.txt"));
    ExpectWalkWithoutFaults([&](TfrmMainMenu &main) { return AClickOnTheBlockedMainWindowLeavesTheKeysOnTheMenu(main, file); }, true);
}

TEST_F(XKeysTest, AWindowTheSetupMenuKeptIsTheUsersWithoutAWindowManager)
{
    const QString file = root->file(QStringLiteral("kept.txt"));
    ExpectWalkWithoutFaults([&](TfrmMainMenu &main) { return MenuKeptWindowsAreTheUsers(main, file); }, false);
}

TEST_F(XKeysTest, AWindowTheSetupMenuKeptIsTheUsersWithAWindowManager)
{
    const QString file = root->file(QStringLiteral("kept.txt"));
    ExpectWalkWithoutFaults([&](TfrmMainMenu &main) { return MenuKeptWindowsAreTheUsers(main, file); }, true);
}

// The window manager, busy, gives the focus to the main window as a window
// closes only after the program has asked it for the window the user
// worked in before: that focus was the window manager's, not the user's,
// and the next window closed still gives the focus to the one before it.
TEST_F(XKeysTest, AWindowTheSetupMenuKeptIsTheUsersWhenTheWindowManagerAnswersLate)
{
    const QString file = root->file(QStringLiteral("kept.txt"));
    ExpectWalkWithoutFaults([&](TfrmMainMenu &main) { return MenuKeptWindowsAreTheUsers(main, file, true); }, true);
}

TEST_F(XKeysTest, NoKeyIsLostAfterADdeConversationWithoutAWindowManager)
{
    ExpectWalkWithoutFaults([&](TfrmMainMenu &main) { return KeysAfterADdeConversation(main, false); }, false);
}

TEST_F(XKeysTest, NoKeyIsLostAfterADdeConversationWithAWindowManager)
{
    ExpectWalkWithoutFaults([&](TfrmMainMenu &main) { return KeysAfterADdeConversation(main, true); }, true);
}

TEST_F(XKeysTest, APostedBoxIsAnsweredFromTheMainWindowWithoutAWindowManager)
{
    ExpectWalkWithoutFaults([&](TfrmMainMenu &main) { return PostedBoxesAnsweredFromTheMainWindow(main); }, false);
}

TEST_F(XKeysTest, APostedBoxIsAnsweredFromTheMainWindowWithAWindowManager)
{
    ExpectWalkWithoutFaults([&](TfrmMainMenu &main) { return PostedBoxesAnsweredFromTheMainWindow(main); }, true);
}

TEST_F(XKeysTest, KeysGoWhereTheUserWentAfterACloseWithoutAWindowManager)
{
    ExpectWalkWithoutFaults([&](TfrmMainMenu &main) { return KeysGoWhereTheUserWent(main, false); }, false);
}

TEST_F(XKeysTest, KeysGoWhereTheUserWentAfterACloseWithAWindowManager)
{
    ExpectWalkWithoutFaults([&](TfrmMainMenu &main) { return KeysGoWhereTheUserWent(main, true); }, true);
}

TEST_F(XKeysTest, UserGoesBackBeforeTheProgramHeardWithAWindowManager)
{
    ExpectWalkWithoutFaults([&](TfrmMainMenu &main) { return UserGoesBackBeforeTheProgramHeard(main); }, true);
}

TEST_F(XKeysTest, ReturnInControlsWhileABoxIsPostedWithoutAWindowManager)
{
    ExpectWalkWithoutFaults([&](TfrmMainMenu &main) { return ReturnInControlsWhileABoxIsPosted(main); }, false);
}

TEST_F(XKeysTest, ReturnInControlsWhileABoxIsPostedWithAWindowManager)
{
    ExpectWalkWithoutFaults([&](TfrmMainMenu &main) { return ReturnInControlsWhileABoxIsPosted(main); }, true);
}

TEST_F(XKeysTest, BoxesPostedOneAfterAnotherWithoutAWindowManager)
{
    ExpectWalkWithoutFaults([&](TfrmMainMenu &main) { return BoxesPostedOneAfterAnother(main, false); }, false);
}

TEST_F(XKeysTest, BoxesPostedOneAfterAnotherWithAWindowManager)
{
    ExpectWalkWithoutFaults([&](TfrmMainMenu &main) { return BoxesPostedOneAfterAnother(main, true); }, true);
}

TEST_F(XKeysTest, ABoxPostedOverAModalWindowStaysOverItWithoutAWindowManager)
{
    ExpectWalkWithoutFaults([&](TfrmMainMenu &main) { return APostedBoxStaysOverAModalWindow(main); }, false);
}

TEST_F(XKeysTest, ABoxPostedOverAModalWindowStaysOverItWithAWindowManager)
{
    ExpectWalkWithoutFaults([&](TfrmMainMenu &main) { return APostedBoxStaysOverAModalWindow(main); }, true);
}

TEST_F(XKeysTest, AWindowBroughtForwardAtTheStartKeepsTheFocusWithoutAWindowManager)
{
    ExpectWalkWithoutFaults([&](TfrmMainMenu &main) { return AWindowBroughtForwardAtTheStartKeepsTheFocus(main); }, false);
}

TEST_F(XKeysTest, AWindowBroughtForwardAtTheStartKeepsTheFocusWithAWindowManager)
{
    ExpectWalkWithoutFaults([&](TfrmMainMenu &main) { return AWindowBroughtForwardAtTheStartKeepsTheFocus(main); }, true);
}

TEST_F(XKeysTest, ALaterRequestForTheFocusHoldsWithoutAWindowManager)
{
    ExpectWalkWithoutFaults([&](TfrmMainMenu &main) { return ALaterRequestForTheFocusHolds(main); }, false);
}

TEST_F(XKeysTest, WhatTheProgramShowsByItselfLeavesTheKeysWithoutAWindowManager)
{
    ExpectWalkWithoutFaults([&](TfrmMainMenu &main) { return ShownByItselfLeavesTheKeys(main, false); }, false);
}

TEST_F(XKeysTest, WhatTheProgramShowsByItselfLeavesTheKeysWithAWindowManager)
{
    ExpectWalkWithoutFaults([&](TfrmMainMenu &main) { return ShownByItselfLeavesTheKeys(main, true); }, true);
}

TEST_F(XKeysTest, ABoxPostedByItselfTakesNoFocusUnaskedWithoutAWindowManager)
{
    ExpectWalkWithoutFaults([&](TfrmMainMenu &main) { return ShownByItselfTakesNoFocusUnasked(main, false); }, false);
}

TEST_F(XKeysTest, ABoxPostedByItselfTakesNoFocusUnaskedWithAWindowManager)
{
    ExpectWalkWithoutFaults([&](TfrmMainMenu &main) { return ShownByItselfTakesNoFocusUnasked(main, true); }, true);
}

TEST_F(XKeysTest, APostedBoxGetsNoFocusWhenAWindowManagerStarts)
{
    ExpectWalkWithoutFaults([&](TfrmMainMenu &main) { return AWindowManagerStartingGivesAPostedBoxNoFocus(main); }, false);
}

TEST_F(XKeysTest, ReturnReachesABoxOverADialogWithADisabledDefaultWithoutAWindowManager)
{
    ExpectWalkWithoutFaults([&](TfrmMainMenu &main) { return ReturnReachesABoxOverADialogWithADisabledDefault(main); }, false);
}

TEST_F(XKeysTest, ReturnReachesABoxOverADialogWithADisabledDefaultWithAWindowManager)
{
    ExpectWalkWithoutFaults([&](TfrmMainMenu &main) { return ReturnReachesABoxOverADialogWithADisabledDefault(main); }, true);
}

TEST_F(XKeysTest, ABoxPostedWhileAwayIsReachedFromTheMainWindowWithoutAWindowManager)
{
    ExpectWalkWithoutFaults([&](TfrmMainMenu &main) { return ABoxPostedWhileAwayIsReachedFromTheMainWindow(main); }, false);
}

TEST_F(XKeysTest, ABoxTheUserTurnedToKeepsItsInputWhenRestoredWithAWindowManager)
{
    ExpectWalkWithoutFaults([&](TfrmMainMenu &main) { return ABoxTheUserTurnedToKeepsItsInputWhenRestored(main); }, true);
}

TEST_F(XKeysTest, ATaskBarClickReachesAWithheldWindowWithAWindowManager)
{
    if (WindowManagerName() != QLatin1String("icewm"))
        GTEST_SKIP() << "only icewm has a task bar of its own";
    ExpectWalkWithoutFaults([&](TfrmMainMenu &main) { return ATaskBarClickReachesAWithheldWindow(main); }, true);
}

TEST_F(XKeysTest, ModalWindowsAreAskedTheFocusForTwiceWithAWindowManager)
{
    ExpectWalkWithoutFaults([&](TfrmMainMenu &main) { return ModalWindowsAreAskedTheFocusForTwice(main); }, true);
}

TEST_F(XKeysTest, AFocusTheWindowManagerHoldsIsNoOtherApplicationsWithAWindowManager)
{
    ExpectWalkWithoutFaults([&](TfrmMainMenu &main) { return AFocusTheWindowManagerHoldsIsNoOtherApplications(main); }, true);
}

TEST_F(XKeysTest, ASwitchReachesABoxOnTheDisplayNamedForTheProgramWithAWindowManager)
{
    WindowManager manager;
    if (!manager.why.isEmpty())
        GTEST_SKIP() << manager.why.toStdString();
    const QStringList faults = ASwitchReachesABoxOnTheDisplayNamedForTheProgram();
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
}

// The program the test above starts; nothing when run otherwise.
class ProgramOnANamedDisplay : public XKeysTest
{
};

TEST_F(ProgramOnANamedDisplay, PostsABoxAndWaitsForTheUser)
{
    if (qEnvironmentVariableIsEmpty(ProgramOnANamedDisplayVariable))
        GTEST_SKIP() << "started by ASwitchReachesABoxOnTheDisplayNamedForTheProgram only";
    ExpectWalkWithoutFaults(PostsABoxAndWaitsForTheUser, false);
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    TApplication app(argc, argv);
    SetUpApplication();
    return RUN_ALL_TESTS();
}
