#pragma once

// The whole program on a real X server (xvfb-run), started as its main
// starts it, with a walk run from its message loop.
#include "app/main_menu.h"
#include "app/program_start.h"
#include "core/global_object_database.h"
#include "platform/help/help_system.h"
#include "tests/app/app_test_support.h"
#include "tests/registers/register_test_support.h"
#include "tests/smoke/x_display.h"
#include "tests/support/temp_root.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>

namespace xdisplay {

inline TfrmMainMenu *MainWindow()
{
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *main = qobject_cast<TfrmMainMenu *>(window))
            return main;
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

    static inline TempRoot *root = nullptr;
};

} // namespace xdisplay
