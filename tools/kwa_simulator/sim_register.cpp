/*
 * Plays the register's side of the link: it takes units cut from the line, answers commands, sends
 * out report and program blocks one per ACK, and collects programs sent to it until EOT. m_mode
 * decides what an ACK, NAK, EOT or data frame means, so it is set before the reply goes out.
 * Replies pass through send(), which remembers the last one for a later NAK. Faults are mixed in
 * along the way, with block numbers counted from 1 while m_next counts from 0.
 */
#include "sim_register.h"

#include <QDir>
#include <QFile>

#include <stdexcept>

namespace sim {

namespace {

QString codeName(int code)
{
    return QStringLiteral("%1").arg(code, 2, 16, QLatin1Char('0')).toUpper();
}

// Report codes by their byte (1-based) in the consolidation field.
constexpr int ConsolidatedCodes[] = {0x21, 0x23, 0x22, 0x26, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x3C};

} // namespace

Register::Register(Settings settings, Faults faults, Io io)
    : m_settings(std::move(settings))
    , m_faults(std::move(faults))
    , m_io(std::move(io))
{ }

void Register::send(const QByteArray &bytes)
{
    m_last = bytes;
    // Only writes that got out are counted: with silentAfter 3, three go out and later ones are
    // just logged. A negative value turns the fault off.
    if (m_faults.silentAfter >= 0 && m_writes >= m_faults.silentAfter) {
        m_io.note(QStringLiteral("silent, not sent: %1").arg(hex(bytes.left(16))));
        return;
    }
    ++m_writes;
    m_io.write(bytes);
}

void Register::handle(const Unit &unit)
{
    switch (unit.kind) {
    case Unit::Dropped:
        m_io.note(QStringLiteral("dropped a broken or overlong frame of %1 bytes").arg(unit.raw.size()));
        return;
    case Unit::Control:
        if (unit.code == Ack) {
            if (m_mode == Mode::Serving)
                advance();
            else
                m_io.note(QStringLiteral("ACK ignored"));
        } else if (unit.code == Nak) {
            // A block is built anew instead of repeating m_last, so faults that count sendings,
            // such as a bad CRC, are worked out again for the repeat.
            if (m_mode == Mode::Serving)
                sendBlock();
            else if (!m_last.isEmpty())
                send(m_last);
        } else if (unit.code == Eot) {
            if (m_mode == Mode::Receiving) {
                // A program replaces the stored one only here, at EOT; a transfer broken off
                // earlier leaves the old one in place.
                m_programs[m_programCode] = m_received;
                if (!m_settings.stateDir.isEmpty()) {
                    const QString path
                        = QDir(m_settings.stateDir)
                              .filePath(QStringLiteral("prg_%1.blocks").arg(codeName(m_programCode)));
                    try {
                        writeBlockFile(path, m_received);
                    } catch (const std::exception &e) {
                        // A failed write is only logged. The program stays in m_programs and can
                        // still be read back during this run.
                        m_io.note(QString::fromLocal8Bit(e.what()));
                    }
                }
                m_io.note(QStringLiteral("stored program %1: %2 blocks")
                              .arg(codeName(m_programCode))
                              .arg(m_received.size()));
                m_status = 0x00;
            } else if (m_mode == Mode::Serving) {
                m_io.note(QStringLiteral("transfer ended by the other side"));
            }
            m_mode = Mode::Idle;
        } else {
            m_io.note(QStringLiteral("unknown control sequence"));
        }
        return;
    case Unit::Frame:
        if (!unit.crcOk) {
            m_io.note(QStringLiteral("bad CRC"));
            // The mode is left alone, so a transfer goes on when the frame is sent again.
            send(control(Nak));
            return;
        }
        // A program's blocks, unless the command itself comes again (its ACK
        // was lost) before any block.
        if (m_mode == Mode::Receiving
            && !(m_received.isEmpty() && unit.payload.size() == 8 && uint8_t(unit.payload[0]) == 0xF0)) {
            programBlock(unit.payload);
            return;
        }
        command(unit.payload);
        return;
    }
}

void Register::programBlock(const QByteArray &payload)
{
    // This check also guarantees that stored blocks have the byte 0 that the repeat test below
    // reads.
    if (payload.size() < 2) {
        send(control(Nak));
        return;
    }
    // The same blocks-to-come value again is a repeat of a block whose ACK was lost.
    const bool repeat = !m_received.isEmpty() && m_received.last()[0] == payload[0];
    // With two blocks stored, a repeat is still block 2 and a new one is block 3.
    const int number = int(m_received.size()) + (repeat ? 0 : 1);
    // The refusal comes before the block is stored, so its next sending gets the same number. With
    // nakTimes 2 the third try is accepted.
    if (number == m_faults.nakBlock && m_naks < m_faults.nakTimes) {
        ++m_naks;
        m_io.note(QStringLiteral("fault: NAK for block %1").arg(number));
        send(control(Nak));
        return;
    }
    if (repeat) {
        m_io.note(QStringLiteral("block repeated"));
        m_received.last() = payload;
    } else {
        m_received.append(payload);
    }
    send(control(Ack));
}

void Register::command(const QByteArray &payload)
{
    const int cmd = payload.isEmpty() ? -1 : uint8_t(payload[0]);
    const bool consolidation = cmd == 0xC0 || cmd == 0xC1;
    // An empty payload has cmd -1 and fails here as well. Past this point the command byte and the
    // code byte exist, and so do the ten consolidation bytes.
    if (payload.size() != (consolidation ? 22 : 8)) {
        m_io.note(QStringLiteral("not a command (%1 bytes)").arg(payload.size()));
        send(control(Nak));
        return;
    }
    // A payload of the right size ends a transfer still under way, even if the command is then
    // refused; one of the wrong size leaves the mode as it was.
    m_mode = Mode::Idle;

    if (auto it = m_faults.nakCommand.find(cmd); it != m_faults.nakCommand.end()) {
        // A positive count is used up by one per NAK, 0 means used up, and a negative one refuses
        // every time. Once it is used up, an error reply set for the same command gets its turn.
        if (*it != 0) {
            if (*it > 0)
                --*it;
            m_io.note(QStringLiteral("fault: NAK for command %1").arg(codeName(cmd)));
            send(control(Nak));
            return;
        }
    }
    if (auto it = m_faults.errorReply.constFind(cmd); it != m_faults.errorReply.constEnd()) {
        m_io.note(QStringLiteral("fault: error reply %1 for command %2").arg(*it).arg(codeName(cmd)));
        QByteArray reply(4, '\0');
        reply[2] = char(0xFF);
        reply[3] = char(*it);
        send(frame(reply));
        return;
    }

    const int code = uint8_t(payload[1]);
    switch (cmd) {
    case 0xA0: {
        QByteArray reply(3, '\0');
        reply[1] = 1;
        // A fixed status of 0 or more hides m_status, which otherwise follows the last B0, C0 or
        // C1 command or stored program.
        reply[2] = char(m_settings.fixedStatus >= 0 ? m_settings.fixedStatus : m_status);
        send(frame(reply));
        return;
    }
    case 0xB0:
        m_status = 0x60;
        send(control(Eot));
        return;
    case 0xC0:
    case 0xC1:
        for (int i = 0; i < 10; ++i) {
            // Byte 0 leaves the area as it was; otherwise bit 1 selects it. 0x02 in payload byte 2
            // gives code 0x23 area 1, and 0x01 gives area 0.
            const int value = uint8_t(payload[1 + i]);
            if (value != 0)
                m_area[ConsolidatedCodes[i]] = (value >> 1) & 1;
        }
        m_status = 0x20;
        send(control(Eot));
        return;
    case 0xD0:
        serve(reportBlocks(code));
        return;
    case 0xE0:
        serve(programBlocks(code));
        return;
    case 0xF0:
        m_mode = Mode::Receiving;
        m_programCode = code;
        // A repeated F0 starts the transfer afresh, with the NAK fault counted from zero again.
        m_received.clear();
        m_naks = 0;
        send(control(Ack));
        return;
    default:
        m_io.note(QStringLiteral("unknown command %1").arg(codeName(cmd)));
        send(control(Nak));
        return;
    }
}

void Register::serve(const QList<QByteArray> &blocks)
{
    m_blocks = blocks;
    m_next = 0;
    // The fault counters start over with each transfer, so a report asked for twice shows the same
    // faults twice.
    m_sendings.clear();
    m_lost = false;
    m_repeats = 0;
    if (blocks.isEmpty()) {
        m_io.note(QStringLiteral("no data"));
        send(control(Eot));
        return;
    }
    m_mode = Mode::Serving;
    sendBlock();
}

void Register::advance()
{
    // The ACK just received is for block m_next + 1. With repeatTimes 1 that block goes out twice,
    // and the second ACK moves on.
    if (m_next + 1 == m_faults.repeatBlock && m_repeats < m_faults.repeatTimes) {
        ++m_repeats;
        m_io.note(QStringLiteral("fault: block %1 sent again").arg(m_next + 1));
        sendBlock();
        return;
    }
    ++m_next;
    sendBlock();
}

void Register::sendBlock()
{
    // This skip must come before the end test, since losing the last block leads straight to EOT.
    // Losing block 2 of 4 makes the blocks-to-come bytes run 3, 1, 0.
    if (!m_lost && m_next + 1 == m_faults.loseBlock) {
        m_lost = true;
        m_io.note(QStringLiteral("fault: block %1 lost").arg(m_next + 1));
        ++m_next;
    }
    if (m_next >= m_blocks.size()) {
        // Back to Idle before the EOT, so that a NAK for it repeats the EOT from m_last.
        m_mode = Mode::Idle;
        send(control(Eot));
        return;
    }
    const int number = m_next + 1;
    QByteArray payload = m_blocks[m_next];
    // Byte 0 is written next, so an empty block needs some bytes first.
    if (payload.isEmpty())
        payload = QByteArray(2, '\0');
    // The first byte from the file is replaced by the number of blocks still to come: 2, 1, 0 for
    // three blocks. This changes a copy, so m_blocks stays as loaded.
    payload[0] = char(m_blocks.size() - number);
    // 6100 bytes are past LineReader::Limit even before framing, so a reader with that limit drops
    // the frame.
    if (number == m_faults.oversizeBlock && payload.size() < 6100) {
        m_io.note(QStringLiteral("fault: block %1 oversized").arg(number));
        payload.append(QByteArray(6100 - payload.size(), '\0'));
    }
    const int sent = m_sendings[m_next]++;
    uint16_t crcXor = 0;
    // `sent` counts the earlier sendings of this block: with badCrcTimes 2, sendings 0 and 1 are
    // spoiled and the third is good. 0 spoils every one.
    if (number == m_faults.badCrcBlock && (m_faults.badCrcTimes == 0 || sent < m_faults.badCrcTimes)) {
        m_io.note(QStringLiteral("fault: bad CRC on block %1").arg(number));
        crcXor = 0x5A5A;
    }
    if (number == m_faults.lateBlock && m_faults.lateMs > 0) {
        m_io.note(QStringLiteral("fault: block %1 late by %2 ms").arg(number).arg(m_faults.lateMs));
        m_io.pause(m_faults.lateMs);
    }
    send(frame(payload, crcXor));
}

QString Register::dataPath(const QString &name) const
{
    return m_settings.dataDir.isEmpty() ? QString() : QDir(m_settings.dataDir).filePath(name);
}

QList<QByteArray> Register::load(const QString &path)
{
    // Errors stop here: a damaged file gives an empty list, which serve() answers with EOT as "no
    // data".
    try {
        return readBlockFile(path);
    } catch (const std::exception &e) {
        m_io.note(QStringLiteral("bad block file: %1").arg(QString::fromLocal8Bit(e.what())));
        return {};
    }
}

QList<QByteArray> Register::reportBlocks(int code)
{
    const int area = m_area.value(code, 0);
    // The file for the chosen area goes before the general one: code 0x21 in area 1 tries
    // rpt_21_1.blocks, then rpt_21.blocks. The first that exists decides, even if it cannot be
    // read.
    for (const QString &name : {QStringLiteral("rpt_%1_%2.blocks").arg(codeName(code)).arg(area),
             QStringLiteral("rpt_%1.blocks").arg(codeName(code))}) {
        const QString path = dataPath(name);
        if (!path.isEmpty() && QFile::exists(path)) {
            m_io.note(QStringLiteral("report %1 area %2 from %3").arg(codeName(code)).arg(area).arg(name));
            return load(path);
        }
    }
    return {};
}

QList<QByteArray> Register::programBlocks(int code)
{
    // A program received in this run wins over files, even one stored with no blocks.
    if (m_programs.contains(code))
        return m_programs.value(code);
    const QString name = QStringLiteral("prg_%1.blocks").arg(codeName(code));
    // The state directory comes first, so a program saved by an earlier run hides the supplied
    // one. The name must match the one written at EOT.
    for (const QString &dir : {m_settings.stateDir, m_settings.dataDir}) {
        if (!dir.isEmpty() && QFile::exists(QDir(dir).filePath(name)))
            return load(QDir(dir).filePath(name));
    }
    if (code == 0x0E) {
        // Byte 0 is only a place for the blocks-to-come value that sendBlock() fills in.
        QByteArray block(2, '\0');
        block[1] = 1;
        return {block + memoryAllocationRecord(m_settings.memAllocLength)};
    }
    return {};
}

QByteArray Register::memoryAllocationRecord(int length)
{
    const bool twoByteCoupon = length == 36 || length == 40;
    QByteArray r;
    // Two decimal digits per byte, highest first: 1000 in two bytes gives 10 00, and 24 in one
    // byte gives 24. Digits that do not fit are cut off at the top.
    auto bcd = [&r](int value, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) {
            int pair = value;
            for (int k = 0; k < i; ++k)
                pair /= 100;
            pair %= 100;
            r.append(char((pair / 10) << 4 | pair % 10));
        }
    };
    const char *rom = length == 35 ? "V0221" : length == 36 ? "V0225" : length == 37 ? "V0402" : "V0302";
    r.append(rom);
    bcd(1000, 2); // items
    bcd(10, 2); // price schedules
    bcd(50, 2); // condiment tables
    bcd(20, 2); // condiment chains
    bcd(25, twoByteCoupon ? 2 : 1); // coupons
    bcd(100, 2); // employees
    bcd(20, 2); // cashiers
    bcd(4, 1); // shifts in a day
    bcd(24, 1); // time periods
    bcd(10, 1); // product mix groups
    r.append(char(1)); // product projections on
    bcd(50, 1); // item transfers
    bcd(3, 2); // order tracks
    bcd(2000, 2); // electronic journal
    bcd(100, 2); // inventory recipes
    bcd(200, 2); // inventory items
    // The shared fields take 31 bytes with a one-byte coupon count; these six bring the record to
    // exactly 37.
    if (length == 37) {
        r.append(char(1)); // logo
        bcd(8, 1); // kitchen printer group descriptors
        bcd(0, 2); // two-byte codes
        r.append(char(0)); // kitchen printer language: English
        r.append(char(2)); // receipt language: Korean
        return r;
    }
    bcd(30, 2); // credit tracking
    bcd(5, 2); // discount categories
    if (length == 40) {
        r.append(char(1)); // protected pre-poll
        r.append(char(0)); // logo
        bcd(40, 2); // special item stock
    }
    // Lengths 35, 36 and 40 are already filled exactly here. Others are padded or cut: 45 adds ten
    // zero bytes to the 35, and 30 loses the last five.
    r.append(QByteArray(qMax(0, length - int(r.size())), '\0'));
    return r.left(length);
}

} // namespace sim
