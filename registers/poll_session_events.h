#pragma once

#include <QEvent>
#include <QString>

#include <cstdint>

class QObject;

// The states and events shared by the polling session and the register link,
// and the event that reports what happened to the session controller.
//
// Everything here runs on the program's one thread.

// State of a polling session.
enum tMpState : uint8_t
{
    MpsInitial = 0,
    MpsLogon = 1,
    MpsLoggingOn = 2,
    MpsLoggedOn = 3,
    MpsPolling = 4,
    MpsDone = 5,
    MpsClosed = 6,
    MpsAbort = 7,
};

// What happened to a polling session (the value carried by a poll-session event).
enum tMpMessage : uint8_t
{
    MpmInitial = 0,
    MpmFailed = 1,
    MpmPollStart = 2,
    MpmSuccessfull = 3,
    MpmDone = 4,
    MpmCancelled = 5,
    MpmUserCancel = 6,
    MpmUserCancelAll = 7,
    MpmBusyTimeOut = 8,
    MpmTapiBusy = 9,
    MpmTapiClosed = 10,
};

// State of the running link exchange.
enum PollState : uint8_t
{
    PollInit = 0,
    PollSntSelct = 1,
    PollSntIdEnq = 2,
    PollSendCmnd = 3,
    PollSntCmnd = 4,
    PollNextBlk = 5,
    PollSndFrstBlk = 6,
    PollSndNxtBlk = 7,
    PollGetStatus = 8,
    PollClearing = 9,
    PollCnsldt = 10,
    PollGood = 11,
    PollDone = 12,
    PollCanceled = 13,
    PollFailed = 14,
};

// The event that runs a link exchange's step.
enum PollMsg : uint8_t
{
    InitMsg = 0,
    GotBlock = 1,
    GotStat = 2,
    GotErr = 3,
    GotEnq = 4,
    GotEot = 5,
    BadCrc = 6,
    CommErr = 7,
    GotAck = 8,
    GotAck0 = 9,
    GotAck1 = 10,
    GotNak = 11,
    TimeOut = 12,
    SentNak = 13,
    DoneMsg = 14,
};

// The names as written in trace and progress lines ("PollSntCmnd", "GotBlock");
// "?" followed by the number for a value outside the enumeration.
QString PollStateName(PollState state);
QString PollMsgName(PollMsg msg);

// The poll-session message: posted to the session controller with the
// session's slot (1 to 128) and what happened.
class TPollSessionEvent : public QEvent
{
public:
    // The event type: QEvent::User + 400.
    static constexpr QEvent::Type EventType = QEvent::Type(QEvent::User + 400);

    TPollSessionEvent(uint8_t slot, tMpMessage message);
    ~TPollSessionEvent() override;

    uint8_t Slot() const { return m_slot; }
    tMpMessage Message() const { return m_message; }

private:
    uint8_t m_slot;
    tMpMessage m_message;
};

// The poll-session message's event type under its message name.
constexpr QEvent::Type WM_POLLSESSION = TPollSessionEvent::EventType;

// Posts a poll-session event to the controller (QCoreApplication::postEvent);
// nothing when there is no controller.
void PostPollSession(QObject *controller, uint8_t slot, tMpMessage message);
