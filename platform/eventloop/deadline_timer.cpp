/*
 * Two clocks work together: the deadline, and the event loop timer, which is restarted only when
 * the deadline moves ahead of it.
 */
#include "platform/eventloop/deadline_timer.h"

#include <QTimerEvent>

#include <algorithm>
#include <limits>

namespace kwa::eventloop {

DeadlineTimer::DeadlineTimer(QObject *parent)
    : QObject(parent)
{ }

void DeadlineTimer::startFromNow(qint64 ms)
{
    // QDeadlineTimer takes a negative time as "forever", so it is raised to 0 here.
    ms = std::max<qint64>(0, ms);
    m_active = true;
    m_due.setRemainingTime(ms);
    if (m_timer.isActive() && m_timerDue.deadlineNSecs() <= m_due.deadlineNSecs())
        return; // it fires first, and is then set for the rest
    arm(ms);
}

void DeadlineTimer::stop()
{
    m_active = false;
}

void DeadlineTimer::arm(qint64 ms)
{
    // QBasicTimer takes an int; a longer wait is cut, and timerEvent arms again for the rest.
    m_timer.start(int(std::min<qint64>(ms, std::numeric_limits<int>::max())), this);
    m_timerDue.setRemainingTime(ms);
}

void DeadlineTimer::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    if (!m_active) {
        m_timer.stop();
        return;
    }
    if (const qint64 left = m_due.remainingTime(); left > 0) {
        arm(left);
        return;
    }
    // Cleared before the signal, so that a slot may call startFromNow and its new deadline stands.
    m_active = false;
    m_timer.stop();
    emit expired();
}

} // namespace kwa::eventloop
