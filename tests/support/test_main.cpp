// Shared main of every test executable: a QApplication on the offscreen
// platform (unless the caller chose another) and GoogleTest.
#include "platform/eventloop/event_loop.h"
#include "platform/ui/message_boxes.h"

#include "tests/support/own_state.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Whether Qt has been asked to quit outside its main loop: it then ends every
// event loop started afterwards at once (answers -1) until the main loop has
// run. A quit asked for while no event loop runs is kept that way too.
bool QtQuitPending()
{
    QEventLoop probe;
    QTimer end;
    end.setSingleShot(true);
    QObject::connect(&end, &QTimer::timeout, &probe, [&probe] { probe.exit(0); });
    end.start(0);
    return probe.exec() == -1;
}

// A test that makes the program ask to end (a data alias that is gone, the
// object database not found), or runs the main loop until the main window
// closes (the last window closed posts a second quit, delivered once the loop
// has ended), leaves a quit pending: the next test's modal windows would then
// close as soon as they open. The program ends there; the process goes on
// with the next test, so the quit is ended as the program's main loop ends
// it, by running that loop once.
class PendingQuitEnder : public ::testing::EmptyTestEventListener
{
    void OnTestEnd(const ::testing::TestInfo &) override
    {
        QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
        if (!kwa::eventloop::quitRequested() && !QtQuitPending())
            return;
        QTimer end;
        end.setSingleShot(true);
        QObject::connect(&end, &QTimer::timeout, [] { QCoreApplication::exit(0); });
        end.start(0);
        QCoreApplication::exec();
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    own_state::take();
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    kwa::ui::installMessageBoxes();
    ::testing::UnitTest::GetInstance()->listeners().Append(new PendingQuitEnder);
    return RUN_ALL_TESTS();
}
