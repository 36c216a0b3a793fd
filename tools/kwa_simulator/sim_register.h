#pragma once

#include "sim_line.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>

namespace sim {

// Misbehaviour on request. Block numbers count the blocks of one transfer
// (a report read or a program get) from 1; 0 switches a fault off.
struct Faults
{
    int badCrcBlock = 0;
    int badCrcTimes = 1; // sendings of that block with a wrong CRC; 0: every one
    QHash<int, int> nakCommand; // command byte -> NAKs still to give; -1: always
    QHash<int, int> errorReply; // command byte -> error code
    int loseBlock = 0;
    int lateBlock = 0;
    int lateMs = 0;
    int silentAfter = -1; // writes allowed before the line goes silent; -1: never
    int oversizeBlock = 0;
    int repeatBlock = 0; // sent again after its ACK, as if the ACK was missed
    int repeatTimes = 1;
    int nakBlock = 0; // a received program block answered by NAK before its ACK
    int nakTimes = 1;
};

struct Settings
{
    QString dataDir; // fixtures: rpt_CC_A.blocks, rpt_CC.blocks, prg_CC.blocks
    QString stateDir; // received programs; read back before the fixtures
    int memAllocLength = 36; // record length of the built-in memory allocation
    int fixedStatus = -1; // status byte of every status reply; -1: by what happened last
};

// The register's side of the link. It is fed what arrives and answers through
// the callbacks; it never touches the line itself.
class Register
{
public:
    struct Io
    {
        std::function<void(const QByteArray &)> write; // bytes onto the line
        std::function<void(int ms)> pause;
        std::function<void(const QString &)> note; // a line of the log
    };

    Register(Settings settings, Faults faults, Io io);

    Settings &settings() { return m_settings; }
    Faults &faults() { return m_faults; }

    void handle(const Unit &unit);

    // The memory allocation record of a length: 35 (one-byte coupon), 36
    // (two-byte coupon), 37 (4.x layout) or 40 (two-byte coupon and tail).
    static QByteArray memoryAllocationRecord(int length);

private:
    enum class Mode
    {
        Idle,
        Serving, // sending the blocks of a report or program
        Receiving, // taking the blocks of a program
    };

    void command(const QByteArray &payload);
    void programBlock(const QByteArray &payload);
    void serve(const QList<QByteArray> &blocks);
    void sendBlock();
    void advance();
    void send(const QByteArray &bytes);
    QList<QByteArray> reportBlocks(int code);
    QList<QByteArray> programBlocks(int code);
    QList<QByteArray> load(const QString &path);
    QString dataPath(const QString &name) const;

    Settings m_settings;
    Faults m_faults;
    Io m_io;

    Mode m_mode = Mode::Idle;
    QList<QByteArray> m_blocks; // being served
    int m_next = 0; // index of the block being served
    QHash<int, int> m_sendings; // block index -> times sent in this transfer
    bool m_lost = false;
    int m_repeats = 0; // repeats of the repeat-block fault sent in this transfer
    int m_naks = 0; // NAKs of the nak-block fault given in this transfer
    int m_programCode = 0; // being received
    QList<QByteArray> m_received;
    QHash<int, QList<QByteArray>> m_programs; // received in this run
    QHash<int, int> m_area; // report code -> area of its last consolidation
    int m_status = 0x00;
    QByteArray m_last; // last unit written, for a repeat
    int m_writes = 0;
};

} // namespace sim
