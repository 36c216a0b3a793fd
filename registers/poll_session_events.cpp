/*
 * Gives link states and messages their names for trace lines and posts session events to the
 * controller's event queue.
 */
#include "registers/poll_session_events.h"

#include <QCoreApplication>
#include <QObject>

namespace {

template<size_t N> QString nameOf(const char *const (&names)[N], unsigned value)
{
    // The value is the index, so each name table must keep the order of its enumeration. With 15
    // names, value 15 gives "?15".
    if (value < N)
        return QString::fromLatin1(names[value]);
    return QStringLiteral("?%1").arg(value);
}

} // namespace

QString PollStateName(PollState state)
{
    static const char *const names[] = {"PollInit", "PollSntSelct", "PollSntIdEnq", "PollSendCmnd",
        "PollSntCmnd", "PollNextBlk", "PollSndFrstBlk", "PollSndNxtBlk", "PollGetStatus", "PollClearing",
        "PollCnsldt", "PollGood", "PollDone", "PollCanceled", "PollFailed"};
    return nameOf(names, state);
}

QString PollMsgName(PollMsg msg)
{
    static const char *const names[] = {"InitMsg", "GotBlock", "GotStat", "GotErr", "GotEnq", "GotEot",
        "BadCrc", "CommErr", "GotAck", "GotAck0", "GotAck1", "GotNak", "TimeOut", "SentNak", "DoneMsg"};
    return nameOf(names, msg);
}

TPollSessionEvent::TPollSessionEvent(uint8_t slot, tMpMessage message)
    : QEvent(EventType)
    , m_slot(slot)
    , m_message(message)
{ }

TPollSessionEvent::~TPollSessionEvent() = default;

void PostPollSession(QObject *controller, uint8_t slot, tMpMessage message)
{
    // The event queue takes ownership and deletes the event after delivery, so it must come from
    // new. The call returns without waiting for the controller.
    if (controller)
        QCoreApplication::postEvent(controller, new TPollSessionEvent(slot, message));
}
