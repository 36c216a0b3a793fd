// One copy of the program for the tests of several copies on one data folder:
// the real session controller runs one schedule against the registers its
// machines' ports lead to, on a clock the driving test sets. The root comes
// through KWA_ROOT; the arguments are the schedule's identifier and the
// clock's start (days since 30 December 1899). It prints "ready", then
// answers each line it reads on its standard input:
//   tick <days>  the clocks set, the schedule window's timer run and the
//                sessions it started waited for: "ticked <runs started>
//                <events still queued>"
//   quit         ends, printing first each message it was shown or posted as
//                "message: <text>" and "done".
#include "app/clock.h"
#include "app/schedule.h"
#include "app/schedule_windows.h"
#include "core/value_formats.h"
#include "platform/ui/test_answers.h"
#include "polling/history.h"
#include "polling/machine.h"
#include "polling/poll_clock.h"
#include "polling/poll_session.h"
#include "polling/polling_startup.h"
#include "polling_ui/comm_ctrl_form.h"
#include "reportdata/reportdata_startup.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

namespace {

class TSetClock : public IClock
{
public:
    double now = 0;
    double Now() const override { return now; }
};

void Say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Dispatches events until `done` holds or a generous bound passes.
bool PumpUntil(const std::function<bool()> &done)
{
    const QDeadlineTimer deadline(120000);
    QTimer wake;
    wake.start(5);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <schedule> <start>\n", argv[0]);
        return 2;
    }
    RegisterPollingClasses();
    RegisterReportDataClasses();
    RegisterScheduleClasses();
    TSetClock programClock;
    TManualPollClock pollClock;
    programClock.now = QString::fromLocal8Bit(argv[2]).toDouble();
    pollClock.Set(programClock.now);
    SetProgramClock(&programClock);
    SetPollClock(&pollClock);
    SetShortDateFormat(QStringLiteral("M/d/yyyy"));
    SetTimeFormat(QStringLiteral("HH:mm:ss"));
    TPollSession::PauseScale = 0.0;
    int status = 0;
    {
        kwa::ui::TestAnswers answers;
        OpenMachineFile();
        auto ctrl = std::make_unique<TfmComCtrl>();
        std::unique_ptr<tSchedule> run;
        TScheduleRunOptions options;
        TScheduleUi ui;
        ui.RunWindow = [&](std::unique_ptr<tSchedule> schedule, const TScheduleRunOptions &given) {
            run = std::move(schedule);
            options = given;
        };
        SetScheduleUi(std::move(ui));
        tSchedule::Run(FindSchedule(QString::fromLocal8Bit(argv[1])), true);
        if (!run) {
            std::fprintf(stderr, "no run of schedule %s\n", argv[1]);
            return 3;
        }
        auto window = std::make_unique<TfmSchedule>();
        window->SetSchedule(std::move(run), options);
        Say(QStringLiteral("ready"));
        std::string line;
        while (std::getline(std::cin, line)) {
            const QStringList words = QString::fromStdString(line).split(QLatin1Char(' '));
            if (words[0] == QLatin1String("tick")) {
                programClock.now = words.value(1).toDouble();
                pollClock.Set(programClock.now);
                window->PollTimerTimer();
                if (!PumpUntil([&] { return ctrl->RunningCount() == 0 && HistoryQueue().GetPendingList().isEmpty(); }))
                    status = 1;
                Say(QStringLiteral("ticked %1 %2")
                        .arg(window->StartedCount())
                        .arg(HistoryQueue().GetPendingList().size()));
            } else if (words[0] == QLatin1String("quit")) {
                break;
            }
        }
        for (const QString &message : answers.messages())
            Say(QStringLiteral("message: ") + QString(message).replace(QLatin1Char('\n'), QLatin1Char(' ')));
        window.reset();
        ctrl.reset();
        CloseSchedFile();
        ClosePollingFiles();
    }
    SetPollClock(nullptr);
    SetProgramClock(nullptr);
    Say(QStringLiteral("done"));
    return status;
}
