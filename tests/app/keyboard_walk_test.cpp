// The program's first hour by keyboard alone, on the offscreen platform: a
// new machine, a prompted poll of the register simulator and its preview.
#include "app/effector.h"
#include "app/main_menu.h"
#include "app/program_start.h"
#include "core/global_databases.h"
#include "core/global_object_database.h"
#include "platform/commands/shell_hooks.h"
#include "platform/help/help_system.h"
#include "registers/ecr_kwa3000.h"
#include "tests/app/app_test_support.h"
#include "tests/app/keyboard_walk.h"
#include "tests/support/simulator_paths.h"
#include "tests/support/simulator_process.h"

#include <QComboBox>
#include <QScrollArea>

#include <gtest/gtest.h>

// Runs the whole program against a simulated register: a child process serves COM5, the program is
// built on a temporary root, and a KeyboardWalk answers its windows according to a plan. The walk
// advances while the test waits in the event loop, and it gathers what it saw and any faults. The
// checks afterwards compare those records with the poll history and with measurements that the
// plan's callback took from the preview.
TEST(KeyboardWalk, FromTheMainWindowToAPreviewedPollWithoutTheMouse)
{
    TempRoot root;
    root.makeCurrent();
    ConfigureDataAlias(root);
    // The opener is shared by the whole process, so it is replaced before any window exists and
    // reset at the end.
    kwa::help::setOpener([](const QUrl &) { return false; });

    SimulatorProcess simulator;
    simulator.process.start(simulatorProgram(),
        {QStringLiteral("--data"), simulatorFixtures(), QStringLiteral("--stdin"), QStringLiteral("--com"),
            QStringLiteral("5")});
    ASSERT_TRUE(simulator.process.waitForStarted(SimulatorProcess::Wait));
    // Each read consumes a line, so the PTY line has to be taken before the one announcing COM5.
    ASSERT_TRUE(simulator.readLine().startsWith("PTY "));
    ASSERT_TRUE(simulator.readLine().startsWith("COM5 "));

    RegisterProgramParts();
    TProgramObjects objects = CreateProgramObjects(TestService());
    // Borrowed from objects, so it is valid only until objects is reset below.
    TfrmMainMenu *main = objects.MainMenu.get();
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));

    QString zoom;
    int pageWidth = -1;
    int roomWidth = -1;
    KeyboardWalk::Plan plan = KeyboardWalk::InventoryPoll(QStringLiteral("Direct to COM5"));
    // Measures while the preview is still open; the locals captured by reference outlive the walk.
    plan.previewed = [&](QDialog &preview) {
        auto *box = preview.findChild<QComboBox *>(QStringLiteral("cbxZoom"));
        auto *view = preview.findChild<QWidget *>(QStringLiteral("pnlPageView"));
        auto *scroll = preview.findChild<QScrollArea *>(QStringLiteral("scrPage"));
        if (box && view && scroll) {
            zoom = box->currentText();
            pageWidth = view->width();
            roomWidth = scroll->viewport()->width();
        }
    };
    KeyboardWalk walk(plan);
    walk.Start(*main);
    // Processes events for up to four minutes, but returns as soon as the walk finishes.
    EXPECT_TRUE(QTest::qWaitFor([&] { return walk.Finished(); }, 240000)) << walk.seen.join(u'|').toStdString();

    EXPECT_TRUE(walk.faults.isEmpty()) << walk.faults.join(u'\n').toStdString()
                                       << "\nwindows answered: " << walk.seen.join(u'|').toStdString();
    for (const char *title : {"Setup Menu", "Select ROM Version", "Machine Maintenance", "Device Selection",
             "Select Action", "Report Selection", "All Polls"})
        EXPECT_TRUE(walk.seen.contains(QLatin1String(title))) << title << ": " << walk.seen.join(u'|').toStdString();
    // The second report's option window: it was chosen when the session
    // offered another.
    EXPECT_TRUE(walk.seen.contains(plan.secondReport)) << walk.seen.join(u'|').toStdString();
    std::vector<int> statuses;
    HistoryQueue().WalkHistory([&](const tHistoryEvent &event, int, int) {
        statuses.push_back(event.Status);
        return true;
    });
    // Exact equality: a missing, failed or third event breaks it.
    EXPECT_EQ(statuses, (std::vector<int> {HsSuccessful, HsSuccessful})) << walk.seen.join(u'|').toStdString();
    // The browser opened on the later poll; the keys took the highlight to
    // the earlier one, and that is the poll previewed.
    EXPECT_FALSE(walk.highlighted.isEmpty());
    EXPECT_NE(walk.highlighted, walk.openedOn);
    EXPECT_EQ(walk.previewedPolls, QStringList {walk.highlighted});
    // Asserted because the next check indexes the first title.
    ASSERT_EQ(walk.previewTitles.size(), 1);
    EXPECT_TRUE(walk.previewTitles[0].contains(plan.report)) << walk.previewTitles[0].toStdString();
    EXPECT_EQ(zoom, QStringLiteral("Page Width"));
    // With 1000 pixels of room, widths from 900 to 1000 pass. If the preview was never measured,
    // both stay -1 and the lower bound is -9 / 10 = 0, so the check fails.
    EXPECT_TRUE(pageWidth <= roomWidth && pageWidth >= roomWidth * 9 / 10) << pageWidth << " in " << roomWidth;

    // The program's objects go before the databases they were built over.
    objects = TProgramObjects();
    CloseObjectDatabase();
    FreeProgDatabase();
    kwa::help::setOpener(nullptr);
    EXPECT_TRUE(simulator.stop());
}
