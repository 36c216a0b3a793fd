#pragma once

#include "registers/link_interfaces.h"
#include "registers/poll_session_events.h"

#include <QEvent>
#include <QList>
#include <QObject>

#include <utility>

class tEcr;

// The session side of a link module, for the link tests and benchmarks.

// Receives the poll-session events a link module posts, as the session
// controller would: slot and message of each, in order.
class SessionController : public QObject
{
public:
    QList<std::pair<int, tMpMessage>> received;

    // The messages alone.
    QList<tMpMessage> messages() const
    {
        QList<tMpMessage> list;
        for (const auto &[slot, message] : received)
            list.append(message);
        return list;
    }

    bool event(QEvent *e) override
    {
        if (e->type() == WM_POLLSESSION) {
            auto *pe = static_cast<TPollSessionEvent *>(e);
            received.append({pe->Slot(), pe->Message()});
            return true;
        }
        return QObject::event(e);
    }
};

// The machine a link module works for: store 12, with the driver given.
class StandInMachine : public ILinkMachine
{
public:
    explicit StandInMachine(tEcr *ecr = nullptr, int32_t baudRate = 9600)
        : m_ecr(ecr)
        , m_baudRate(baudRate)
    { }
    QString MachineId() const override { return QStringLiteral("M1"); }
    int32_t StoreNumber() const override { return 12; }
    int32_t BaudRate() const override { return m_baudRate; }
    tEcr *Ecr() const override { return m_ecr; }

private:
    tEcr *m_ecr;
    int32_t m_baudRate;
};
