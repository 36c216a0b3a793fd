// Two copies of the program on one data folder, each a process of its own
// (tests/app/schedule_program.cpp) with the real session controller polling
// its own register simulator on a pseudo-terminal, each running its own
// schedule through a day on a clock this test sets.
#include "schedule_test_support.h"

#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/registry/registry.h"
#include "polling/comm_log.h"
#include "registers/ecr_kwa3000_firmware.h"
#include "reportdata/reportdata_startup.h"
#include "tests/support/simulator_paths.h"
#include "tests/support/simulator_process.h"

#include <QProcess>

#include <map>
#include <memory>

namespace {

QString ScheduleProgram()
{
#ifdef KWA_SCHEDULE_PROGRAM
    return QStringLiteral(KWA_SCHEDULE_PROGRAM);
#else
    return QString();
#endif
}

// A copy of the program running one schedule, driven line by line.
class TProgram
{
public:
    TProgram(const QString &schedule, double now)
    {
        m_process.setProgram(ScheduleProgram());
        m_process.setArguments({schedule, QString::number(now, 'f', 10)});
        m_process.start();
    }
    ~TProgram()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    TProgram(const TProgram &) = delete;
    TProgram &operator=(const TProgram &) = delete;

    void Send(const QString &line)
    {
        m_process.write((line + QLatin1Char('\n')).toUtf8());
        m_process.waitForBytesWritten(10000);
    }

    // The next line that starts with `answer`; the lines starting with
    // "message: " met on the way are kept. Empty when the program ends or
    // stays silent for long before that.
    QString Answer(const QString &answer)
    {
        for (;;) {
            while (m_process.canReadLine()) {
                const QString read = QString::fromUtf8(m_process.readLine()).trimmed();
                if (read.startsWith(QLatin1String("message: ")))
                    messages << read;
                if (read.startsWith(answer))
                    return read;
            }
            if (!m_process.waitForReadyRead(180000))
                return QString();
        }
    }

    bool Quit()
    {
        Send(QStringLiteral("quit"));
        const bool done = Answer(QStringLiteral("done")) == QLatin1String("done");
        m_process.closeWriteChannel();
        return done && m_process.waitForFinished(60000) && m_process.exitCode() == 0;
    }

    std::string Errors() { return m_process.readAllStandardError().toStdString(); }

    QStringList messages;

private:
    QProcess m_process;
};

class TwoProgramsTest : public ScheduleTest
{
protected:
    void SetUp() override
    {
        ScheduleTest::SetUp();
        RegisterReportDataClasses();
    }
    void TearDown() override
    {
        for (auto &sim : sims)
            EXPECT_TRUE(sim->stop());
        sims.clear();
        ScheduleTest::TearDown();
    }

    // "Direct to COM<n>" leading to a register simulator of its own.
    QString SimulatedPort(int number)
    {
        auto sim = std::make_unique<SimulatorProcess>();
        const QString name = QStringLiteral("sim%1").arg(number);
        sim->process.start(simulatorProgram(),
            {QStringLiteral("--log"), root->file(name + QStringLiteral(".log")), QStringLiteral("--state"),
                root->makeDir(name + QStringLiteral("-state")), QStringLiteral("--stdin"), QStringLiteral("--data"),
                simulatorFixtures()});
        EXPECT_TRUE(sim->process.waitForStarted(SimulatorProcess::Wait));
        const QByteArray line = sim->readLine();
        EXPECT_TRUE(line.startsWith("PTY ")) << line.constData();
        sims.push_back(std::move(sim));
        auto key = kwa::registry::Key::open(
            kwa::registry::Root::LocalMachine, QStringLiteral("Software\\KwaParlan\\Ports"), true);
        key->writeString(QStringLiteral("COM%1").arg(number), QString::fromLocal8Bit(line.mid(4)));
        return QStringLiteral("Direct to COM%1").arg(number);
    }

    // A register machine on its own simulated port with a script of one
    // report, and a schedule that runs it at `second` past each hour.
    void MachineAndSchedule(const QString &id, int port, int second, int hours)
    {
        std::unique_ptr<tMachine> machine = AddMachine(id, SimulatedPort(port), tEcrKwa3000V0302::StaticClass());
        auto script = tScrpt::CreateFor(nullptr, machine->GetEcr());
        script->ScrptID = id;
        script->AddAction(*ReportAction(*machine, QStringLiteral("Inventory")));
        InsertScript(*script);
        std::vector<std::unique_ptr<tSchEvent>> events;
        for (int hour = 0; hour < hours; ++hour)
            events.push_back(Event(id, id, TimeFraction(hour, 0, second)));
        InsertSchedule(*Schedule(id, std::move(events)));
    }

    qint64 Count(const QString &sql)
    {
        kwa::db::Query query(kwa::db::Database::open(dataFolder), sql);
        query.open();
        return query.field(0).asInt64();
    }

    std::vector<std::unique_ptr<SimulatorProcess>> sims;
};

// A day of runs every hour of both programs, started together so that their
// sessions poll and store side by side: every run runs once and succeeds,
// with its own log row; nothing stays pending or in process, and neither
// program shows or posts a message.
TEST_F(TwoProgramsTest, EachRunsItsScheduleThroughADayWithTheRealSessionsAndEveryRunRunsOnce)
{
    ASSERT_FALSE(ScheduleProgram().isEmpty());
    const int hours = 24;
    MachineAndSchedule(QStringLiteral("FIRST"), 5, 1, hours);
    MachineAndSchedule(QStringLiteral("SECOND"), 6, 2, hours);
    // The event lists made before either program starts (two programs
    // making a new folder's tables at once is a matter of its own).
    HistoryQueue().HistoryFile();
    CloseHistoryQueue();
    const double day = At(2024, 6, 3);
    TProgram first(QStringLiteral("FIRST"), day - TimeFraction(0, 1));
    TProgram second(QStringLiteral("SECOND"), day - TimeFraction(0, 1));
    ASSERT_FALSE(first.Answer(QStringLiteral("ready")).isEmpty()) << first.Errors();
    ASSERT_FALSE(second.Answer(QStringLiteral("ready")).isEmpty()) << second.Errors();
    for (int hour = 0; hour < hours; ++hour) {
        const QString tick = QStringLiteral("tick %1").arg(day + TimeFraction(hour, 0, 3), 0, 'f', 10);
        first.Send(tick);
        second.Send(tick);
        const QString expected = QStringLiteral("ticked %1 0").arg(hour + 1);
        ASSERT_EQ(first.Answer(QStringLiteral("ticked")), expected) << hour << first.Errors();
        ASSERT_EQ(second.Answer(QStringLiteral("ticked")), expected) << hour << second.Errors();
    }
    EXPECT_TRUE(first.Quit()) << first.Errors();
    EXPECT_TRUE(second.Quit()) << second.Errors();
    EXPECT_TRUE(first.messages.isEmpty()) << first.messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(second.messages.isEmpty()) << second.messages.join(QLatin1Char('\n')).toStdString();

    EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM \"Pending\"")), 0);
    std::map<QString, std::map<int, int>> history;
    HistoryQueue().WalkHistory([&](const tHistoryEvent &event, int, int) {
        ++history[event.MachineId][event.Status];
        return true;
    });
    EXPECT_EQ(history[QStringLiteral("FIRST")], (std::map<int, int> {{HsSuccessful, hours}}));
    EXPECT_EQ(history[QStringLiteral("SECOND")], (std::map<int, int> {{HsSuccessful, hours}}));
    for (const QString &id : {QStringLiteral("FIRST"), QStringLiteral("SECOND")})
        EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM \"CommLog\" WHERE \"MachineID\" = '%1' AND \"Result\" "
                                       "= 'Successful'")
                            .arg(id)),
            hours)
            << id.toStdString();
    EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM \"CommLog\"")), 2 * hours);
}

} // namespace
