#include "platform/ui/window_front.h"
#include "app/clock.h"
#include "app/effector.h"
#include "app/main_menu.h"
#include "app/menu_windows.h"
#include "app/program_start.h"
#include "core/global_databases.h"
#include "core/global_object_database.h"
#include "platform/commands/shell_hooks.h"
#include "platform/db/database.h"
#include "polling/object_rows.h"
#include "core/settings_file.h"
#include "reports/inventory_windows.h"
#include "platform/help/help_system.h"
#include "platform/ui/test_answers.h"
#include "tests/app/app_test_support.h"
#include "tests/support/window_keys.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeySequence>
#include <QList>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <utility>

#include <gtest/gtest.h>

using kwa::ui::TestAnswers;
namespace hooks = kwa::hooks;
namespace names = kwa::hooks::names;

namespace {

class MainMenuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root.makeCurrent();
        dataFolder = ConfigureDataAlias(root);
    }
    void TearDown() override
    {
        objects = TProgramObjects();
        CloseObjectDatabase();
        FreeProgDatabase();
    }

    void start()
    {
        objects = CreateProgramObjects(TestService());
        main = objects.MainMenu.get();
        main->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    }

    // Triggers the menu action of that name.
    void trigger(const QString &name)
    {
        QAction *action = main->findChild<QAction *>(name);
        ASSERT_NE(action, nullptr) << name.toStdString();
        action->trigger();
    }

    TempRoot root;
    QString dataFolder;
    TestAnswers answers;
    HookScope scope;
    TProgramObjects objects;
    TfrmMainMenu *main = nullptr;
};

TEST_F(MainMenuTest, StartUpRunsTheFirstActivationStepsOnceAndInOrder)
{
    QStringList steps;
    scope.add<hooks::OpenMachineFile>(names::OpenMachineFile, [&] { steps << QStringLiteral("open"); });
    scope.add<hooks::CreatePendingQueue>(names::CreatePendingQueue, [&] { steps << QStringLiteral("queue"); });
    scope.add<hooks::PendingEventCount>(names::PendingEventCount, [&] {
        steps << QStringLiteral("count");
        return 2;
    });
    scope.add<hooks::FailPendingEvents>(names::FailPendingEvents, [&] { steps << QStringLiteral("fail"); });
    start();

    EXPECT_EQ(steps, QStringList({"open", "queue", "count", "fail"}));
    EXPECT_FALSE(main->FirstActivation);
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Vantill Systems"));
    EXPECT_EQ(main->DataDir, dataFolder + u'/');
    EXPECT_TRUE(main->DdeError().isEmpty()) << main->DdeError().toStdString();
    EXPECT_EQ(main->centralWidget()->size(), QSize(419, 277));
    const int announced = main->ParlanOpenCount();
    EXPECT_GE(announced, 1);

    const QStringList buttons {"bbtnComm", "bbtnData", "bbtnMaint", "bbtnSetup", "bbtnHelp", "BBtnClose"};
    const QStringList captions {"Co&mmunicate", "&Data", "Maintai&n", "&Setup", "&Help", "E&xit"};
    for (int i = 0; i < buttons.size(); ++i) {
        auto *button = main->findChild<QPushButton *>(buttons[i]);
        ASSERT_NE(button, nullptr) << buttons[i].toStdString();
        EXPECT_EQ(button->text(), captions[i]);
    }
    EXPECT_EQ(main->findChild<QPushButton *>("bbtnComm")->toolTip(), QStringLiteral("Send and Save Information "));
    EXPECT_NE(main->findChild<QMenuBar *>("mnuMain"), nullptr);
    EXPECT_NE(main->findChild<QTimer *>("theTimer"), nullptr);

    // Closing the Setup Menu runs the activation once more, without the
    // first-activation steps.
    OnNextModal([](QDialog &dialog) { dialog.close(); });
    main->findChild<QPushButton *>("bbtnSetup")->click();
    EXPECT_EQ(steps.size(), 4);
    EXPECT_GT(main->ParlanOpenCount(), announced);
}

// The calendar's first tick takes up the runs owed from the last run only
// after the start's steps have failed the events that run left queued:
// when the tick comes before the window's first activation (the program
// started minimized, or activated late), the steps run first, and the
// activation that follows runs them no more; a tick that comes while the
// activation's steps run (a wait inside them) ticks nothing, and the next
// one ticks.
TEST_F(MainMenuTest, TheCalendarTicksOnlyAfterTheStartsStepsWhateverTheActivation)
{
    QStringList steps;
    std::function<void()> duringSteps;
    scope.add<hooks::OpenMachineFile>(names::OpenMachineFile, [&] { steps << QStringLiteral("open"); });
    scope.add<hooks::CreatePendingQueue>(names::CreatePendingQueue, [&] {
        steps << QStringLiteral("queue");
        if (duringSteps)
            duringSteps();
    });
    scope.add<hooks::PendingEventCount>(names::PendingEventCount, [&] {
        steps << QStringLiteral("count");
        return 1;
    });
    scope.add<hooks::FailPendingEvents>(names::FailPendingEvents, [&] { steps << QStringLiteral("fail"); });
    scope.add<hooks::CalendarTick>(names::CalendarTick, [&](double) { steps << QStringLiteral("tick"); });
    const QStringList started {"open", "queue", "count", "fail"};

    // The first tick before the window system's activation is handled.
    objects = CreateProgramObjects(TestService());
    main = objects.MainMenu.get();
    main->theTimer->stop();
    main->theTimerTimer();
    EXPECT_EQ(steps, started + QStringList {"tick"});
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    EXPECT_EQ(steps, started + QStringList {"tick"});
    objects = TProgramObjects();

    // A tick inside the activation's steps.
    steps.clear();
    objects = CreateProgramObjects(TestService());
    main = objects.MainMenu.get();
    main->theTimer->stop();
    duringSteps = [&] { main->theTimerTimer(); };
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    duringSteps = nullptr;
    EXPECT_EQ(steps, started);
    main->theTimerTimer();
    EXPECT_EQ(steps, started + QStringList {"tick"});
}

TEST_F(MainMenuTest, WithoutThePollingModelTheObjectDatabaseIsOpenedAndNothingFails)
{
    start();
    EXPECT_NE(ObjectDatabase(), nullptr);
    EXPECT_TRUE(answers.messages().isEmpty()) << answers.messages().join(u'|').toStdString();
}

// A data server that cannot be reached stops the start-up with one message,
// the one that names the alias and the server, not a second one about the
// object database on top of it.
TEST_F(MainMenuTest, AnUnreachableDataServerIsOneMessageNamingAliasAndServer)
{
    kwa::db::ServerLogin login;
    login.alias = QStringLiteral("SHOPDATA");
    login.server = root.makeDir(QStringLiteral("no server here"));
    login.database = QStringLiteral("kwa");
    login.user = QStringLiteral("shop");
    kwa::db::Database::mapServerRoot(dataFolder, login);
    scope.add<hooks::OpenMachineFile>(names::OpenMachineFile, [] { RequireObjectDatabase(); });
    objects = CreateProgramObjects(TestService());
    main = objects.MainMenu.get();
    main->activateWindow();
    QTest::qWait(50);
    kwa::db::Database::unmapServerRoot(dataFolder);
    ASSERT_EQ(answers.messages().size(), 1) << answers.messages().join(u'|').toStdString();
    EXPECT_TRUE(answers.messages().first().contains(QStringLiteral("SHOPDATA")));
    EXPECT_TRUE(answers.messages().first().contains(login.server));
}

// A start with no folder at the data path (moved away, a disk not mounted)
// makes none there: the user is told to put the data folder back, and the
// folder put back is used as it is, not as a folder inside an empty one.
TEST_F(MainMenuTest, AStartWithNoDataFolderMakesNoneAndTheFolderPutBackIsUsedAsItIs)
{
    const QString away = root.file(QStringLiteral("Data.away"));
    QFile mark(dataFolder + QStringLiteral("/mark.txt"));
    ASSERT_TRUE(mark.open(QIODevice::WriteOnly));
    mark.close();
    ASSERT_TRUE(QDir().rename(dataFolder, away));
    scope.add<hooks::OpenMachineFile>(names::OpenMachineFile, [] { RequireObjectDatabase(); });
    objects = CreateProgramObjects(TestService());
    main = objects.MainMenu.get();
    main->activateWindow();
    QTest::qWait(50);
    ASSERT_FALSE(answers.messages().isEmpty());
    for (const QString &message : answers.messages()) {
        EXPECT_TRUE(message.contains(QStringLiteral("The data folder %1 is not there")
                                         .arg(QDir::toNativeSeparators(dataFolder))))
            << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("Put the data folder back"))) << message.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(dataFolder));

    objects = TProgramObjects();
    CloseObjectDatabase();
    FreeProgDatabase();
    ASSERT_TRUE(QDir().rename(away, dataFolder));
    const qsizetype told = answers.messages().size();
    start();
    EXPECT_NE(ObjectDatabase(), nullptr);
    EXPECT_EQ(answers.messages().size(), told) << answers.messages().join(u'|').toStdString();
    EXPECT_TRUE(QFileInfo::exists(dataFolder + QStringLiteral("/mark.txt")));
    EXPECT_TRUE(QFileInfo::exists(dataFolder + QLatin1Char('/') + kwa::db::Database::FileName));
}

TEST_F(MainMenuTest, EveryMenuCommandReachesItsDispatcherEntry)
{
    start();
    const struct
    {
        const char *action;
        QString command;
    } table[] = {
        {"mniPrompted", names::QueuePromptedPoll},
        {"mniScripted", names::PollAScript},
        {"mniScheduled", names::PollASchedule},
        {"mniSaveAPrg", names::QueueSaveAPrg},
        {"mniSaveSelectedPrgs", names::QueueSaveSelectedPrgs},
        {"mniSaveAllPrg", names::QueueSaveAllPrg},
        {"mniSendAPrg", names::QueueSendAPrg},
        {"mniSendSelectedPrgs", names::QueueSendSelectedPrgs},
        {"mniSendAllPrg", names::QueueSendAllPrg},
        {"mniSchedules", names::DoSchedMaint},
        {"mniScripts", names::ScriptMaint},
        {"mniMachines", names::DoMachineMaint},
    };
    // Unregistered: each says plainly that it is not available.
    for (const auto &row : table) {
        trigger(QString::fromLatin1(row.action));
        ASSERT_FALSE(answers.messages().isEmpty()) << row.action;
        EXPECT_TRUE(answers.messages().last().endsWith(QStringLiteral(" is not available in this version.")))
            << row.action;
    }
    QStringList ran;
    for (const auto &row : table)
        scope.command(row.command, [&ran, name = row.command] { ran << name; });
    for (const auto &row : table) {
        trigger(QString::fromLatin1(row.action));
        ASSERT_FALSE(ran.isEmpty()) << row.action;
        EXPECT_EQ(ran.last(), row.command) << row.action;
    }
    EXPECT_EQ(ran.size(), int(std::size(table)));

    // The windows made by name.
    int browsers = 0;
    kwa::commands::registerWindow(names::TfrmAllPolls, [&](QWidget *parent) {
        ++browsers;
        auto *dialog = new QDialog(parent);
        QTimer::singleShot(0, dialog, &QDialog::accept);
        return dialog;
    });
    trigger(QStringLiteral("mniPolledData"));
    main->findChild<QPushButton *>("bbtnData")->click();
    EXPECT_EQ(browsers, 2);
    kwa::commands::unregister(names::TfrmAllPolls);

    // Errors of a command reach the exception handler; the window stays.
    scope.command(names::DoMachineMaint, [] { throw Exception(QStringLiteral("broken")); });
    trigger(QStringLiteral("mniMachines"));
    EXPECT_EQ(answers.messages().last(), QStringLiteral("This program has generated an error - broken"));
    EXPECT_TRUE(main->isVisible());
}

TEST_F(MainMenuTest, CommunicationsMenuButtonsReachTheDispatcher)
{
    start();
    QStringList ran;
    const QStringList commands {names::QueuePromptedPoll, names::PollAScript, names::PollASchedule,
        names::QueueSaveAPrg, names::QueueSaveSelectedPrgs, names::QueueSaveAllPrg, names::QueueSendAPrg,
        names::QueueSendSelectedPrgs, names::QueueSendAllPrg};
    for (const QString &name : commands)
        scope.command(name, [&ran, name] { ran << name; });
    TfrmCommMenu menu(*objects.Effector);
    const QStringList buttons {"btnPrompted", "btnScript", "btnSchedule", "btnSaveAPrg", "btnSavePrgs",
        "btnSaveAllPrgs", "btnSendAPrg", "btnSendPrgs", "btnSendAllPrgs"};
    for (const QString &button : buttons)
        menu.findChild<QPushButton *>(button)->click();
    EXPECT_EQ(ran, commands);

    // A narrow menu window still shows its title whole.
    menu.show();
    EXPECT_GE(menu.width(), kwa::ui::titleWidth(&menu));
    // Alt+X closes the menu windows.
    QTest::keyRelease(&menu, Qt::Key_X, Qt::AltModifier);
    EXPECT_FALSE(menu.isVisible());
}

TEST_F(MainMenuTest, SchedulesButtonIsDisabledWhileTheScheduleListIsOpen)
{
    start();
    TfmSetup menu(*objects.Effector);
    bool enabledMeanwhile = true;
    scope.command(names::DoSchedMaint, [&] {
        enabledMeanwhile = menu.btnSchedules->isEnabled();
        throw Exception(QStringLiteral("failed"));
    });
    menu.btnSchedules->click();
    EXPECT_FALSE(enabledMeanwhile);
    EXPECT_TRUE(menu.btnSchedules->isEnabled());
}

// The Setup Menu is modal. The inventory export window it opens without
// waiting takes the user's clicks while the menu is open, and stays open and
// usable once the menu has closed.
TEST_F(MainMenuTest, AWindowOpenedFromTheSetupMenuCanBeUsed)
{
    OpenSettingsFile(QStringLiteral("Qd4InvtUpdate"))
        ->writeString(QStringLiteral("File Name"), root.file(QStringLiteral("inventory.txt")));
    kwa::commands::registerWindow(names::TfrmInvtUpdt, [](QWidget *parent) { return new TfrmInvtUpdt(parent); });
    start();
    // A click as the window system hands it over: refused while a modal
    // window blocks the button's window.
    const auto click = [](QPushButton *button) {
        QWidget *window = button->window();
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, button->mapTo(window, button->rect().center()));
    };
    const auto exportWindow = []() -> TfrmInvtUpdt * {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *window = qobject_cast<TfrmInvtUpdt *>(widget); window && window->isVisible())
                return window;
        }
        return nullptr;
    };
    // The window has the keyboard focus, in Qt and in the window system.
    const auto hasFocus = [](QWidget *window) {
        return QTest::qWaitFor(
            [window] {
                return QApplication::activeWindow() == window
                    && QGuiApplication::focusWindow() == window->windowHandle();
            },
            2000);
    };
    bool closedWhileMenuOpen = false;
    bool menuFocusDrawn = false;
    bool focusBack = false;
    QPointer<QWidget> had;
    QString focusAfter;
    QPointer<TfrmInvtUpdt> second;
    OnNextModal([&](QDialog &menu) {
        menuFocusDrawn = menu.testAttribute(Qt::WA_KeyboardFocusChange);
        auto *exports = menu.findChild<QPushButton *>(QStringLiteral("btnExports"));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&menu));
        click(exports);
        QPointer<TfrmInvtUpdt> first = exportWindow();
        if (!first || !QTest::qWaitForWindowExposed(first)) {
            ADD_FAILURE() << "no export window";
            menu.reject();
            return;
        }
        click(first->btnClose);
        closedWhileMenuOpen = !first || !first->isVisible();
        if (first)
            first->close();
        click(exports);
        second = exportWindow();
        // Its "Change File Name", opened by the button's Alt key, closes by
        // Return (OK is its default button); then the inventory window has
        // the focus back, on the control that had it. Keys go as press and
        // release to the window with the focus, once the window meant has
        // it; every wait is bounded.
        if (second && hasFocus(second)) {
            had = QApplication::focusWidget();
            bool answered = false;
            QPointer<QTimer> poll = OnNextModal([&](QDialog &change) {
                answered = true;
                if (hasFocus(&change))
                    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Return);
                else
                    ADD_FAILURE() << "\"Change File Name\" has no focus";
                if (change.isVisible()) {
                    ADD_FAILURE() << "Return left \"Change File Name\" open";
                    change.reject();
                }
            });
            const QKeySequence key = QKeySequence::mnemonic(second->btnChangeFile->text());
            EXPECT_FALSE(key.isEmpty());
            if (!key.isEmpty())
                QTest::keyClick(QGuiApplication::focusWindow(), key[0].key(), Qt::AltModifier);
            // The button's click comes once its press has shown.
            EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, 5000)) << "Change File opened no dialog";
            delete poll;
            focusBack = second && hasFocus(second) && QApplication::focusWidget() == had;
            QWidget *focus = QApplication::focusWidget();
            focusAfter = focus ? focus->window()->windowTitle() + u'/' + focus->objectName() : QStringLiteral("nothing");
        }
        menu.reject();
    });
    click(main->findChild<QPushButton *>(QStringLiteral("bbtnSetup")));
    EXPECT_TRUE(closedWhileMenuOpen);
    EXPECT_TRUE(menuFocusDrawn);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->isVisible());
    EXPECT_TRUE(had);
    EXPECT_TRUE(focusBack) << "the focus is on " << focusAfter.toStdString();
    click(second->btnClose);
    EXPECT_TRUE(!second || !second->isVisible());
    kwa::commands::unregister(names::TfrmInvtUpdt);
}

// Once the Setup Menu has closed, a window opened from it stands on the main
// window, and one left open is freed with the main window (the program's
// objects freed as at its end), hidden or shown.
TEST_F(MainMenuTest, AWindowOpenedFromTheSetupMenuIsFreedWithTheMainWindow)
{
    OpenSettingsFile(QStringLiteral("Qd4InvtUpdate"))
        ->writeString(QStringLiteral("File Name"), root.file(QStringLiteral("inventory.txt")));
    kwa::commands::registerWindow(names::TfrmInvtUpdt, [](QWidget *parent) { return new TfrmInvtUpdt(parent); });
    start();
    QList<QPointer<QWidget>> opened;
    OnNextModal([&](QDialog &menu) {
        auto *exports = menu.findChild<QPushButton *>(QStringLiteral("btnExports"));
        for (int i = 0; i < 2; ++i) {
            exports->click();
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (qobject_cast<TfrmInvtUpdt *>(widget) && widget->isVisible() && !opened.contains(widget))
                    opened << widget;
        }
        menu.reject();
    });
    main->findChild<QPushButton *>(QStringLiteral("bbtnSetup"))->click();
    ASSERT_EQ(opened.size(), 2);
    opened[1]->hide();
    for (const QPointer<QWidget> &window : std::as_const(opened)) {
        ASSERT_TRUE(window);
        EXPECT_EQ(kwa::ui::ownerWindow(window), main);
    }
    EXPECT_TRUE(opened[0]->isVisible());
    objects = TProgramObjects();
    for (const QPointer<QWidget> &window : std::as_const(opened))
        EXPECT_FALSE(window) << "a window opened from the Setup Menu outlived the main window";
    kwa::commands::unregister(names::TfrmInvtUpdt);
}

TEST_F(MainMenuTest, DataMenuListsThePortsWithPendingEvents)
{
    start();
    QStringList shown;
    scope.add<hooks::GetPendingPorts>(names::GetPendingPorts, [] { return QStringList {"COM1", "COM3"}; });
    scope.add<hooks::ShowPortHistory>(names::ShowPortHistory, [&](const QString &name) { shown << name; });
    main->mniDataClick();
    main->mniDataClick();
    auto *data = main->findChild<QMenu *>("mniData");
    ASSERT_EQ(data->actions().size(), 6);
    data->actions()[5]->trigger();
    trigger(QStringLiteral("mniHistory"));
    EXPECT_EQ(shown, QStringList({"COM3", "History"}));
}

TEST_F(MainMenuTest, TimerTicksTheCalendarWithTheProgramClock)
{
    struct FixedClock : IClock
    {
        double Now() const override { return 45000.25; }
    } clock;
    SetProgramClock(&clock);
    start();
    QList<double> ticks;
    scope.add<hooks::CalendarTick>(names::CalendarTick, [&](double now) { ticks << now; });
    main->theTimerTimer();
    ASSERT_FALSE(ticks.isEmpty());
    EXPECT_EQ(ticks.last(), 45000.25);
    EXPECT_EQ(main->theTimer->interval(), 60000);
    SetProgramClock(nullptr);
}

TEST_F(MainMenuTest, HelpAndDataFolderGoToTheDesktop)
{
    start();
    QList<QUrl> opened;
    kwa::help::setOpener([&](const QUrl &url) {
        opened << url;
        return true;
    });
    kwa::help::setHelpFile(QStringLiteral("Qd4help.hlp"));
    main->findChild<QPushButton *>("bbtnHelp")->click();
    EXPECT_EQ(answers.messages().last(), QStringLiteral("No help is installed."));
    EXPECT_TRUE(opened.isEmpty());

    root.writeFile(QStringLiteral("Program Files/KwaParlan/qd4help/Contents.html"), "<html></html>");
    trigger(QStringLiteral("mniContents"));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].toLocalFile().endsWith(QStringLiteral("/Contents.html")));

    trigger(QStringLiteral("mniOpenDataDirectory"));
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[1].toLocalFile(), dataFolder);
    kwa::help::setOpener({});
}

TEST_F(MainMenuTest, CtrlXClosesTheProgramLikeExit)
{
    start();
    QTest::keyClick(main, Qt::Key_X, Qt::ControlModifier);
    EXPECT_FALSE(main->isVisible());
}

// Each key of the main window does one thing: the Alt key of a letter the
// buttons and the menu bar's titles both underline opens the menu, sent to
// the control with the focus as the window system sends it; the buttons
// answer their Ctrl keys.
TEST_F(MainMenuTest, EachKeyDoesOneThingAndAltOpensTheMenu)
{
    start();
    EXPECT_TRUE(kwa::test::KeyClashes(*main).isEmpty()) << kwa::test::KeyClashes(*main).join(u'\n').toStdString();
    for (const auto &[key, name] : {std::pair {Qt::Key_S, "mniSetup"}, std::pair {Qt::Key_D, "mniData"}}) {
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        auto *menu = main->findChild<QMenu *>(QLatin1String(name));
        ASSERT_NE(menu, nullptr) << name;
        QTest::keyClick(focus, key, Qt::AltModifier);
        EXPECT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 2000)) << name;
        menu->close();
        main->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    }
}

TEST_F(MainMenuTest, TestFmWithoutAChosenMachineOpensNothing)
{
    start();
    int asked = 0;
    scope.add<hooks::SelectMachineEcr>(names::SelectMachineEcr, [&](int mode, QWidget *) {
        ++asked;
        EXPECT_EQ(mode, 0);
        return std::shared_ptr<tEcr>();
    });
    main->findChild<QPushButton *>("bbtnMaint")->click();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(objects.Effector->Machine, nullptr);
    EXPECT_TRUE(answers.messages().isEmpty());
}

} // namespace
