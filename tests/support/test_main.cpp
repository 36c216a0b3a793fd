// Shared main of every test executable: a QApplication on the offscreen
// platform (unless the caller chose another) and GoogleTest.
#include "platform/eventloop/event_loop.h"
#include "platform/ui/message_boxes.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// A test that makes the program ask to end (a data alias that is gone, the
// object database not found) leaves the quit pending: Qt then ends every
// event loop started afterwards at once, so the next test's modal windows
// would close as soon as they open. The program's main loop ends there; so
// the quit a test leaves is ended here by running the main loop once.
class PendingQuitEnder : public ::testing::EmptyTestEventListener
{
    void OnTestEnd(const ::testing::TestInfo &) override
    {
        if (!kwa::eventloop::quitRequested())
            return;
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    kwa::ui::installMessageBoxes();
    ::testing::UnitTest::GetInstance()->listeners().Append(new PendingQuitEnder);
    return RUN_ALL_TESTS();
}
