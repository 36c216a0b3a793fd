#pragma once

#include <QBasicTimer>
#include <QDeadlineTimer>
#include <QObject>

namespace kwa::eventloop {

// A timer for a deadline that is set anew often (for every packet, block or
// commit): setting it does not restart the event loop's timer each time. That
// timer runs on while it is due no later than the deadline; when it fires
// before the deadline (the deadline has moved on, or the loop's coarse timer
// came early) it is set again for what is left. `expired` never comes before
// the deadline. A stopped timer emits nothing; its event loop timer stops when
// it next fires.
class DeadlineTimer : public QObject
{
    Q_OBJECT

public:
    explicit DeadlineTimer(QObject *parent = nullptr);

    // Sets the deadline `ms` milliseconds from now, and starts the timer when
    // it is stopped.
    void startFromNow(qint64 ms);
    void stop();
    bool isActive() const { return m_active; }

signals:
    // The deadline has passed; the timer is stopped.
    void expired();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void arm(qint64 ms);

    bool m_active = false;
    QDeadlineTimer m_due;
    // The event loop's timer, and when it fires next.
    QBasicTimer m_timer;
    QDeadlineTimer m_timerDue;
};

} // namespace kwa::eventloop
