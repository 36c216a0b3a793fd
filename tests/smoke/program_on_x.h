#pragma once

// The whole program on a real X server (xvfb-run), started as its main
// starts it, with a walk run from its message loop.
#include "app/main_menu.h"
#include "app/program_start.h"
#include "app/schedule.h"
#include "core/global_object_database.h"
#include "platform/help/help_system.h"
#include "polling/machine.h"
#include "registers/ecr.h"
#include "registers/ecr_kwa3000_firmware.h"
#include "registers/ecr_prg.h"
#include "tests/app/app_test_support.h"
#include "tests/registers/register_test_support.h"
#include "tests/smoke/x_display.h"
#include "tests/support/temp_root.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace xdisplay {

inline TfrmMainMenu *MainWindow()
{
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *main = qobject_cast<TfrmMainMenu *>(window))
            return main;
    return nullptr;
}

// A machine of the first firmware with a program table whose window is of
// the window class, made under an id of its own that starts with `prefix`
// (the suite keeps its databases from one walk to the next): its id and the
// program's name; empty when none.
inline std::pair<QString, QString> MachineWithProgramWindow(const QString &prefix, const QString &formClass)
{
    static int made = 0;
    for (const TClassRef *firmware : Kwa3000FirmwareClasses()) {
        const std::unique_ptr<tEcr> ecr = tEcr::CreateOfClass(*firmware);
        QStringList names;
        ecr->PrgsToMaint(names);
        for (const QString &name : names) {
            const std::unique_ptr<tEcrPrg> prg = ecr->FindPrgByName(name);
            if (!prg || prg->MaintFormClass().Name() != formClass)
                continue;
            auto machine = std::make_unique<tMachine>(nullptr);
            machine->SetMachineId(QStringLiteral("%1%2 %3").arg(prefix).arg(++made).arg(ecr->RomName()));
            machine->SetCommPort(QStringLiteral("Direct to COM1"));
            machine->SetBaudRate(9600);
            machine->SetProgramID(QStringLiteral("FCS"));
            machine->SetEcr(tEcr::CreateOfClass(*firmware));
            InsertMachine(*machine);
            return {machine->MachineId(), name};
        }
    }
    return {};
}

// A machine whose PLU table opens in a grid with a record window
// (MachineWithProgramWindow).
inline std::pair<QString, QString> MachineWithPluGrid(const QString &prefix)
{
    return MachineWithProgramWindow(prefix, QStringLiteral("TfrmEcrPrgKwa3000PluGrd"));
}

// A schedule of one event for `machineId` that, run, waits a day for its
// time.
inline std::unique_ptr<tSchedule> WaitingSchedule(const QString &scheduleId, const QString &machineId)
{
    auto schedule = std::make_unique<tSchedule>(nullptr);
    schedule->ScheduleId = scheduleId;
    schedule->RunMode = RmListAfterOffset;
    schedule->RunOffset = 1;
    auto event = std::make_unique<tSchEvent>(nullptr);
    event->MachineId = machineId;
    event->ScriptId = QStringLiteral("None");
    schedule->AddEvent(std::move(event));
    return schedule;
}

// A schedule run of one event for `machineId` that waits a day for its time
// (WaitingSchedule), started by the user or by the calendar: its window,
// once on the screen (none when it shows none).
inline QWidget *RunWaitingSchedule(const QString &scheduleId, const QString &machineId, bool byCalendar)
{
    std::unique_ptr<tSchedule> schedule = WaitingSchedule(scheduleId, machineId);
    schedule->StartedByCalendar = byCalendar;
    const QList<QWidget *> before = QApplication::topLevelWidgets();
    tSchedule::Run(std::move(schedule), byCalendar);
    for (QWidget *window : QApplication::topLevelWidgets())
        if (!before.contains(window) && window->inherits("TfmSchedule")) {
            (void)QTest::qWaitForWindowExposed(window->windowHandle(), 5000);
            return window;
        }
    return nullptr;
}

class ProgramOnX : public ::testing::Test
{
protected:
    // One root for the suite: the program keeps some databases open from one
    // start to the next, as it keeps them for its whole run.
    static void SetUpTestSuite()
    {
        root = new TempRoot;
        root->makeCurrent();
        ConfigureDataAlias(*root);
        // No file manager or help viewer is started: the program is told
        // that none could be, and says so in its own message.
        kwa::help::setOpener([](const QUrl &) { return false; });
    }
    static void TearDownTestSuite()
    {
        kwa::help::setOpener(nullptr);
        delete root;
        root = nullptr;
    }

    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
            << "this test needs a real X server: run it under xvfb-run";
    }

    void TearDown() override { CloseObjectDatabase(); }

    // Starts the program as its main does and runs the walk from its message
    // loop once the main window is on the screen; the walk ends with the Exit
    // button (the main window restored first if the walk left it minimized),
    // which must end the program. Answers the program's exit code.
    int RunProgramWith(const std::function<void(TfrmMainMenu &)> &walk)
    {
        bool exited = true;
        QTimer::singleShot(0, qApp, [&] {
            TfrmMainMenu *main = MainWindow();
            if (!main || !QTest::qWaitForWindowExposed(main)) {
                ADD_FAILURE() << "the main window did not come up";
                QCoreApplication::exit(2);
                return;
            }
            walk(*main);
            if (main->isMinimized())
                main->showNormal();
            // A program that does not end on Exit is ended here, so that the
            // suite goes on; the timer goes with the main window.
            QTimer::singleShot(5000, main, [&exited] {
                exited = false;
                QCoreApplication::exit(3);
            });
            main->BBtnClose->click();
        });
        ddeService = TestService();
        const int code = RunProgramOn(*static_cast<TApplication *>(qApp), ddeService);
        EXPECT_TRUE(exited) << "the program did not end on Exit";
        return code;
    }

    // Runs the program with the walk (RunProgramWith), with a window manager
    // on the X server when asked (the test is skipped where none is
    // installed): the program ends well on Exit and the walk finds no fault.
    void ExpectWalkWithoutFaults(const std::function<QStringList(TfrmMainMenu &)> &walk, bool withWindowManager)
    {
        std::optional<WindowManager> manager;
        if (withWindowManager) {
            manager.emplace();
            if (!manager->why.isEmpty())
                GTEST_SKIP() << manager->why.toStdString();
        }
        QStringList faults;
        EXPECT_EQ(RunProgramWith([&](TfrmMainMenu &main) { faults = walk(main); }), 0);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
    }

    static inline TempRoot *root = nullptr;
};

// The program on a real X server with keys typed as X key events
// (XKeyboard): fails at once, saying why, where they cannot be typed.
class XKeysTest : public ProgramOnX
{
protected:
    void SetUp() override
    {
        ProgramOnX::SetUp();
        if (const QString why = XKeyboard::Why(); !why.isEmpty())
            FAIL() << why.toStdString();
    }
};

} // namespace xdisplay
