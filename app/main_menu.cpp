/*
 * Builds the main window and binds its buttons, menus, shortcuts, timer and DDE server to
 * commands, most of them methods of the dispatcher run through RunGuarded. The first activation,
 * or a timer tick that comes before it, runs the start steps once: open the machine file, create
 * the pending queue and fail the events left in it. FirstActivation, m_inStartSteps and
 * m_activating keep these steps from running twice or overlapping with a tick. After them the
 * timer hands the time to the calendar. Services of other layers are looked up by name at the
 * moment of use, and closing the window ends the program.
 */
#include "app/main_menu.h"

#include "app/about_box.h"
#include "app/clock.h"
#include "app/dde_macros.h"
#include "app/effector.h"
#include "app/exception_handler.h"
#include "app/menu_windows.h"
#include "app/schedule_windows.h"
#include "core/global_databases.h"
#include "core/global_object_database.h"
#include "platform/commands/shell_hooks.h"
#include "platform/dde/dde_channel.h"
#include "platform/eventloop/event_loop.h"
#include "platform/help/help_system.h"
#include "platform/ui/message_dialogs.h"
#include "platform/ui/alt_keys.h"
#include "platform/ui/window_front.h"
#include "registers/wait_feedback.h"
#include "registers_ui/wait_windows.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTimer>
#include <QUrl>

using namespace kwa::commands;
namespace hooks = kwa::hooks;
namespace names = kwa::hooks::names;

TfrmMainMenu::TfrmMainMenu(TdmEffector &effector, QWidget *parent, const QString &ddeService)
    : QMainWindow(parent)
    , m_effector(effector)
{
    setObjectName(QStringLiteral("frmMainMenu"));
    setWindowTitle(QStringLiteral("Vantill Systems"));
    // Set before any control exists, so no command can run without an owner for its modal windows.
    m_effector.SetParentWindow(this);

    // The data folder, learned once.
    DataDir = AliasPath(GetDataAliasName()) + u'/';

    auto *central = new QWidget(this);
    auto *grid = new QGridLayout(central);
    bbtnComm = AddButton(QStringLiteral("bbtnComm"), QStringLiteral("Co&mmunicate"),
        QStringLiteral("Send and Save Information "));
    bbtnData = AddButton(
        QStringLiteral("bbtnData"), QStringLiteral("&Data"), QStringLiteral("Display and Print Polled Reports"));
    bbtnMaint
        = AddButton(QStringLiteral("bbtnMaint"), QStringLiteral("Maintai&n"), QStringLiteral("Maintain ECR Programs"));
    bbtnSetup = AddButton(QStringLiteral("bbtnSetup"), QStringLiteral("&Setup"), QString());
    bbtnHelp = AddButton(QStringLiteral("bbtnHelp"), QStringLiteral("&Help"), QString());
    BBtnClose = AddButton(QStringLiteral("BBtnClose"), QStringLiteral("E&xit"), QString());
    // The order here is the order on screen, three to a row: index 4, bbtnHelp, lands in row 1,
    // column 1, both counted from 0.
    const QList<QPushButton *> buttons {bbtnComm, bbtnData, bbtnMaint, bbtnSetup, bbtnHelp, BBtnClose};
    for (int i = 0; i < buttons.size(); ++i) {
        buttons[i]->setParent(central);
        grid->addWidget(buttons[i], i / 3, i % 3);
    }
    setCentralWidget(central);

    // The lambdas below copy this pointer, so the dispatcher must live as long as the controls can
    // fire.
    TdmEffector *e = &m_effector;
    connect(bbtnComm, &QPushButton::clicked, this, [this] { bbtnCommClick(); });
    connect(bbtnData, &QPushButton::clicked, this, [e] { RunGuarded([e] { e->DoReports(); }); });
    connect(bbtnMaint, &QPushButton::clicked, this, [e] { RunGuarded([e] { e->TestFm(); }); });
    connect(bbtnSetup, &QPushButton::clicked, this, [this] { bbtnSetupClick(); });
    connect(bbtnHelp, &QPushButton::clicked, this, [this] { HelpContents(); });
    connect(BBtnClose, &QPushButton::clicked, this, &QWidget::close);

    // The main menu.
    mnuMain = menuBar();
    mnuMain->setObjectName(QStringLiteral("mnuMain"));
    QMenu *comm = mnuMain->addMenu(QStringLiteral("Co&mmunicate"));
    comm->setObjectName(QStringLiteral("mniCommunicate"));
    AddItem(comm, QStringLiteral("mniPrompted"), QStringLiteral("Prompted"), [e] { e->PromptedPoll(); });
    AddItem(comm, QStringLiteral("mniScripted"), QStringLiteral("Scripted"), [e] { e->PollAScript(); });
    AddItem(comm, QStringLiteral("mniScheduled"), QStringLiteral("Scheduled"), [e] { e->PollASchedule(); });
    QMenu *save = comm->addMenu(QStringLiteral("Save Programs"));
    save->setObjectName(QStringLiteral("mniSavePrograms"));
    AddItem(save, QStringLiteral("mniSaveAPrg"), QStringLiteral("A Program"), [e] { e->SaveAPrg(); });
    AddItem(save, QStringLiteral("mniSaveSelectedPrgs"), QStringLiteral("Programs"), [e] { e->SaveSelectedPrgs(); });
    AddItem(save, QStringLiteral("mniSaveAllPrg"), QStringLiteral("All Programs"), [e] { e->SaveAllPrg(); });
    QMenu *send = comm->addMenu(QStringLiteral("Send Programs"));
    send->setObjectName(QStringLiteral("mniSendPrograms"));
    AddItem(send, QStringLiteral("mniSendAPrg"), QStringLiteral("A Program"), [e] { e->SendAPrg(); });
    AddItem(send, QStringLiteral("mniSendSelectedPrgs"), QStringLiteral("Programs"), [e] { e->SendSelectedPrgs(); });
    AddItem(send, QStringLiteral("mniSendAllPrg"), QStringLiteral("All Programs"), [e] { e->SendAllPrg(); });

    m_mniData = mnuMain->addMenu(QStringLiteral("&Data"));
    m_mniData->setObjectName(QStringLiteral("mniData"));
    // mniDataClick takes the first four entries of this menu as fixed and removes all that follow.
    // An entry added or dropped here needs its start index changed too.
    AddItem(m_mniData, QStringLiteral("mniPolledData"), QStringLiteral("Polled Data"), [e] { e->DoReports(); });
    AddItem(m_mniData, QStringLiteral("mniPollingLogs"), QStringLiteral("Polling Logs"), [e] { e->ShowLog(); });
    AddItem(m_mniData, QStringLiteral("mniOpenDataDirectory"), QStringLiteral("Open Data Directory"),
        [this] { OpenDataDirectory(); });
    AddItem(m_mniData, QStringLiteral("mniHistory"), QStringLiteral("History"), [] {
        // Looked up at each click, so a provider registered after the window was built is found as
        // well.
        const auto show = hook<hooks::ShowPortHistory>(names::ShowPortHistory);
        if (show)
            show(QStringLiteral("History"));
        else
            kwa::ui::showMessage(notAvailableText(QStringLiteral("The history")));
    });
    // The port entries are rebuilt each time the menu is about to open, so they follow the ports
    // pending at that moment.
    connect(m_mniData, &QMenu::aboutToShow, this, [this] { RunGuarded([this] { mniDataClick(); }); });

    QMenu *maint = mnuMain->addMenu(QStringLiteral("Maintai&n"));
    maint->setObjectName(QStringLiteral("mniMaintain"));
    AddItem(maint, QStringLiteral("mniMaintainPrograms"), QStringLiteral("Maintain Programs"), [e] { e->TestFm(); });

    QMenu *setup = mnuMain->addMenu(QStringLiteral("&Setup"));
    setup->setObjectName(QStringLiteral("mniSetup"));
    AddItem(setup, QStringLiteral("mniSchedules"), QStringLiteral("Schedules"), [e] { e->DoSchedMaint(); });
    AddItem(setup, QStringLiteral("mniScripts"), QStringLiteral("Scripts"), [e] { e->ScriptMaint(); });
    AddItem(setup, QStringLiteral("mniMachines"), QStringLiteral("Machines"), [e] { e->DoMachineMaint(); });

    QMenu *exitMenu = mnuMain->addMenu(QStringLiteral("E&xit"));
    exitMenu->setObjectName(QStringLiteral("mniExit"));
    // Goes through closeEvent like the Exit button, so both shut down in the same way.
    AddItem(exitMenu, QStringLiteral("mniExitVantill"), QStringLiteral("Exit Vantill"), [this] { close(); });

    QMenu *help = mnuMain->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("mniHelp"));
    AddItem(help, QStringLiteral("mniContents"), QStringLiteral("Contents"), [this] { HelpContents(); });
    AddItem(help, QStringLiteral("mniAbout"), QStringLiteral("About"), [] { ShowAboutBox(); });

    // The hidden "ShortCuts" menu: the buttons' shortcuts.
    auto *shortCuts = new QMenu(QStringLiteral("ShortCuts"), this);
    shortCuts->setObjectName(QStringLiteral("ShortCuts"));
    const struct
    {
        const char *name;
        const char *caption;
        QKeySequence keys;
        QPushButton *button;
    } cuts[] = {
        {"mniCutCommunicate", "Communicate", QKeySequence(Qt::CTRL | Qt::Key_M), bbtnComm},
        {"mniCutData", "Data", QKeySequence(Qt::CTRL | Qt::Key_D), bbtnData},
        {"mniCutMaintain", "Maintain", QKeySequence(Qt::CTRL | Qt::Key_N), bbtnMaint},
        {"mniCutSetup", "Setup", QKeySequence(Qt::CTRL | Qt::Key_S), bbtnSetup},
        {"mniCutHelp", "Help", QKeySequence(Qt::CTRL | Qt::Key_H), bbtnHelp},
        {"mniCutExit", "Exit", QKeySequence(Qt::CTRL | Qt::Key_X), BBtnClose},
    };
    for (const auto &cut : cuts) {
        QAction *action = shortCuts->addAction(QString::fromLatin1(cut.caption));
        action->setObjectName(QString::fromLatin1(cut.name));
        action->setShortcut(cut.keys);
        action->setShortcutContext(Qt::WindowShortcut);
        // A copy of the pointer for the lambda, since the table is gone when the constructor
        // returns.
        QPushButton *button = cut.button;
        connect(action, &QAction::triggered, button, [button] { button->click(); });
        // The menu is never shown, so the action is added to the window itself; that makes its
        // shortcut work wherever the focus is in this window.
        addAction(action);
        // The menu bar's title of the same name holds the underlined letter's
        // Alt key (both holding it, the key would only move the focus); the
        // button's key is its Ctrl shortcut.
        button->setShortcut(QKeySequence());
    }

    // The calendar scheduler's timer: first after 1 s, then every 60 s.
    theTimer = new QTimer(this);
    theTimer->setObjectName(QStringLiteral("theTimer"));
    theTimer->setInterval(1000);
    connect(theTimer, &QTimer::timeout, this, [this] { RunGuarded([this] { theTimerTimer(); }); });
    theTimer->start();

    // The DDE server, served from creation on.
    m_macros = new TDdeMacros(this);
    ddeQBServer = new kwa::dde::Server(ddeService, QStringLiteral("ddeQBServer"), this);
    ddeQBServer->setObjectName(QStringLiteral("ddeQBServer"));
    ddeQBServer->setHandler([this](const QString &macro) { return m_macros->Execute(macro); });
    connect(ddeQBServer, &kwa::dde::Server::opened, this, [this] { showMinimized(); });
    // A server that cannot listen does not stop the window: the reason is only kept in m_ddeError.
    if (!ddeQBServer->listen())
        m_ddeError = ddeQBServer->errorString();

    // The keyboard's window from the start, and again once the last dialog
    // has gone (without a window manager nobody else gives it the focus).
    kwa::ui::keepFocusHome(this);
    // The focus on the Communicate button is shown from the start.
    kwa::ui::drawFocusFromTheStart(this);

    // 419 x 277 client pixels, centred on the screen.
    central->setFixedSize(419, 277);
    // The fixed size is that of the central widget; adjustSize adds the menu bar. The position is
    // worked out afterwards because it needs the final size. Example: a 419 x 300 window on a free
    // area of 1920 x 1080 at the origin goes to 959 - 209 = 750 and 539 - 149 = 390.
    adjustSize();
    if (const QScreen *screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TfrmMainMenu::~TfrmMainMenu() = default;

QPushButton *TfrmMainMenu::AddButton(const QString &objectName, const QString &caption, const QString &hint)
{
    auto *button = new QPushButton(caption, this);
    button->setObjectName(objectName);
    button->setMinimumSize(120, 100);
    button->setAutoDefault(false);
    if (!hint.isEmpty())
        button->setToolTip(hint);
    return button;
}

// The command is moved into the connection and runs guarded, so callers pass it bare and its
// errors are shown instead of reaching the event loop.
QAction *TfrmMainMenu::AddItem(
    QMenu *menu, const QString &objectName, const QString &caption, std::function<void()> command)
{
    QAction *action = menu->addAction(caption);
    action->setObjectName(objectName);
    connect(action, &QAction::triggered, this, [command = std::move(command)] { RunGuarded(command); });
    return action;
}

bool TfrmMainMenu::event(QEvent *event)
{
    // Guarded here so that an error in the start steps is shown and the base class still gets the
    // activation event.
    if (event->type() == QEvent::WindowActivate)
        RunGuarded([this] { FormActivate(); });
    return QMainWindow::event(event);
}

void TfrmMainMenu::FormActivate()
{
    // The start steps open a wait window, which can move the activation away and back while this
    // method is still running; the nested call must do nothing.
    if (QCoreApplication::closingDown() || m_activating)
        return;
    m_activating = true;
    try {
        if (FirstActivation) {
            RunStartSteps();
            // The wait window may have taken the activation with it; the
            // window system tells that only once this handler has returned.
            kwa::ui::activateLater(this);
        }
    } catch (...) {
        // Without this reset an exception would leave the flag set, and every later activation
        // would be ignored.
        m_activating = false;
        throw;
    }
    m_activating = false;
    // Reached on each activation, not just the first, and also after the setup window has closed.
    // An exception in the start steps skips it for that activation.
    ++m_parlanOpen;
    emit ParlanOpen();
}

// The order matters: the machine file is opened first, then the queue is created, and only then
// can its events be counted and failed. The wait message stays up until the method returns, also
// on an early return or an exception.
void TfrmMainMenu::FirstActivationSteps()
{
    TWaitMessageScope wait(QStringLiteral("Initializing Variables... Please Wait"));
    // A registered provider takes the place of OpenObjectDatabase, which is called only when there
    // is none.
    if (const auto open = hook<hooks::OpenMachineFile>(names::OpenMachineFile)) {
        open();
    } else if (!OpenObjectDatabase()) {
        // The message is shown and the program asked to end.
        return;
    }
    if (const auto create = hook<hooks::CreatePendingQueue>(names::CreatePendingQueue))
        create();
    const auto count = hook<hooks::PendingEventCount>(names::PendingEventCount);
    const auto fail = hook<hooks::FailPendingEvents>(names::FailPendingEvents);
    // Needs both hooks; if either is missing, the queued events are left as they are.
    if (count && fail && count() > 0)
        fail();
}

void TfrmMainMenu::RunStartSteps()
{
    // Cleared before the steps run, so steps that fail or let events through are not started a
    // second time.
    FirstActivation = false;
    m_inStartSteps = true;
    // Resets the flag on an exception too; otherwise each later tick would return early and the
    // calendar would never run.
    const auto done = qScopeGuard([this] { m_inStartSteps = false; });
    FirstActivationSteps();
}

void TfrmMainMenu::theTimerTimer()
{
    // The calendar takes up the runs it owes only after the start's steps,
    // which fail the events the program's last run left queued: a tick
    // that comes while they run waits for the next one (still a second
    // away), and a window not activated yet (started minimized, or
    // activated late) has them run here first.
    if (m_inStartSteps)
        return;
    if (FirstActivation) {
        RunStartSteps();
        // The steps may have asked the program to end, as when the database did not open; the
        // calendar must not start runs then.
        if (kwa::eventloop::quitRequested())
            return;
    }
    // Set before the calendar is called, so an exception there cannot leave the timer at one
    // second. Setting it on a running timer starts the wait anew.
    theTimer->setInterval(60000);
    if (const auto tick = hook<hooks::CalendarTick>(names::CalendarTick))
        tick(ProgramClock().Now());
}

void TfrmMainMenu::mniDataClick()
{
    // A copy of the menu's list, so removing entries does not shift the indexes. With two ports
    // shown, entries 4 and 5 go.
    const QList<QAction *> actions = m_mniData->actions();
    for (int i = 4; i < actions.size(); ++i) {
        m_mniData->removeAction(actions[i]);
        // The menu lets go of the entry at once, but it is destroyed later by the event loop, so
        // one whose signal is still being delivered stays valid.
        actions[i]->deleteLater();
    }
    const auto ports = hook<hooks::GetPendingPorts>(names::GetPendingPorts);
    const auto show = hook<hooks::ShowPortHistory>(names::ShowPortHistory);
    // The old port entries are gone by now; without both hooks the menu keeps just its fixed
    // entries.
    if (!ports || !show)
        return;
    for (const QString &port : ports()) {
        QAction *action = m_mniData->addAction(port);
        action->setObjectName(QStringLiteral("mniPort"));
        // The hook and the port name are copied because the click comes long after this loop. The
        // inner lambda may use references, since RunGuarded runs it at once.
        connect(action, &QAction::triggered, this, [show, port] { RunGuarded([&] { show(port); }); });
    }
}

void TfrmMainMenu::bbtnCommClick()
{
    RunGuarded([this] {
        TfrmCommMenu menu(m_effector, this);
        menu.exec();
    });
}

void TfrmMainMenu::bbtnSetupClick()
{
    RunGuarded([this] {
        {
            // The inner block destroys the setup window before FormActivate runs, which then emits
            // ParlanOpen again. If the window throws, FormActivate is skipped.
            TfmSetup menu(m_effector, this);
            menu.exec();
        }
        FormActivate();
    });
}

void TfrmMainMenu::HelpContents()
{
    // Guarded here because the Help button calls this method directly; from the menu it is guarded
    // twice, which changes nothing.
    RunGuarded([] { kwa::help::showTopic(QStringLiteral("Contents")); });
}

void TfrmMainMenu::OpenDataDirectory()
{
    const QString folder = AliasPath(GetDataAliasName());
    if (!kwa::help::openExternal(QUrl::fromLocalFile(folder)))
        kwa::ui::showMessage(QStringLiteral("The folder %1 could not be opened.").arg(folder));
}

void TfrmMainMenu::closeEvent(QCloseEvent *event)
{
    // The sources of new work are shut first: no tick can start a calendar run and no DDE macro
    // can arrive while the windows are closing. The close is never refused here, so nothing has to
    // be started again.
    theTimer->stop();
    RunTimes.clear();
    ddeQBServer->close();
    QMainWindow::closeEvent(event);
    // Closing the main window ends the program, also while schedule windows
    // are open (a window manager's close as much as Exit): they close as at
    // the end of the program, their runs owed to the next start.
    CloseScheduleWindowsAtProgramEnd();
    // Asks the event loop to end once this handler has returned; other windows still open do not
    // keep the program running.
    QCoreApplication::quit();
}
