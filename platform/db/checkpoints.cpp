#include "platform/db/checkpoints.h"

#include "platform/db/backend.h"
#include "platform/db/row_locks.h"
#include "platform/eventloop/deadline_timer.h"

#include <QCoreApplication>
#include <QThread>

namespace kwa::db {

namespace {

CheckpointSettings &settings()
{
    static CheckpointSettings current;
    return current;
}

CheckpointTimerFactory &factory()
{
    static CheckpointTimerFactory current;
    return current;
}

// A timer of the thread's event loop. Started at every commit, it keeps the
// loop's own timer running rather than restarting it each time.
class LoopTimer : public CheckpointTimer
{
public:
    explicit LoopTimer(std::function<void()> due)
    {
        QObject::connect(&m_timer, &kwa::eventloop::DeadlineTimer::expired, std::move(due));
    }
    void start(int ms) override { m_timer.startFromNow(ms); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    kwa::eventloop::DeadlineTimer m_timer;
};

} // namespace

CheckpointTimer::~CheckpointTimer() = default;

CheckpointSettings checkpointSettings()
{
    return settings();
}

void setCheckpointSettings(const CheckpointSettings &given)
{
    settings() = given;
}

void setCheckpointTimerFactory(CheckpointTimerFactory given)
{
    factory() = std::move(given);
}

namespace backend {

std::unique_ptr<CheckpointTimer> newCheckpointTimer(std::function<void()> due)
{
    if (factory())
        return factory()(std::move(due));
    // Only a thread whose loop runs timers can wait for the pause.
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || app->thread() != QThread::currentThread())
        return nullptr;
    return std::make_unique<LoopTimer>(std::move(due));
}

} // namespace backend

} // namespace kwa::db
