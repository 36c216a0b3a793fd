/*
 * Packs payloads into link frames with a CRC, cuts a received byte stream back into frames and
 * control sequences, and loads and saves block files. frame() and LineReader::take() must agree on
 * layout, DLE doubling and CRC range, and both use the same crc16(). The reader keeps its state
 * between single bytes, so one reader belongs to one stream. The block file functions report
 * failure by throwing.
 */
#include "sim_line.h"

#include <QFile>
#include <QSaveFile>

#include <array>
#include <stdexcept>
#include <utility>

namespace sim {

namespace {

constexpr char DLE = 0x10, STX = 0x02, ETX = 0x03;

constexpr std::array<uint16_t, 256> makeTable()
{
    std::array<uint16_t, 256> table {};
    for (unsigned n = 0; n < 256; ++n) {
        unsigned value = n;
        // One shift per bit, lowest bit first: entry 1 becomes 0xA001, then 0xF001, and ends as
        // 0xC0C1.
        for (int k = 0; k < 8; ++k)
            value = (value >> 1) ^ ((value & 1) ? 0xA001u : 0u);
        table[n] = uint16_t(value);
    }
    return table;
}

constexpr auto Table = makeTable();

QByteArray pair(char a, char b)
{
    QByteArray out(2, a);
    out[1] = b;
    return out;
}

void putInt(QByteArray &out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

uint32_t getInt(const QByteArray &in, qsizetype at)
{
    // The uint8_t cast matters where char is signed: a plain 0xFF would sign-extend over the
    // higher bytes. The caller must make sure four bytes exist from `at`.
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | uint8_t(in[at + i]);
    return value;
}

} // namespace

uint16_t crc16(const QByteArray &bytes)
{
    uint16_t crc = 0;
    for (char c : bytes)
        crc = uint16_t((crc >> 8) ^ Table[(crc ^ uint8_t(c)) & 0xFF]);
    return crc;
}

QByteArray frame(const QByteArray &payload, uint16_t crcXor)
{
    const uint16_t crc = crc16(payload + QByteArray(1, ETX)) ^ crcXor;
    QByteArray out = pair(DLE, STX);
    // Only the payload is doubled, after the CRC is taken: 41 10 travels as 10 02 41 10 10 10 03
    // and two CRC bytes, which are not doubled even when one is 10.
    out += QByteArray(payload).replace(QByteArray(1, DLE), QByteArray(2, DLE));
    out += pair(DLE, ETX);
    out += char(crc & 0xFF);
    out += char(crc >> 8);
    return out;
}

QByteArray control(char code)
{
    return pair(DLE, code);
}

std::optional<Unit> LineReader::take(char byte)
{
    switch (m_at) {
    case At::Hunt:
        if (byte == DLE)
            m_at = At::Dle;
        return std::nullopt;
    case At::Dle:
        if (byte == STX) {
            m_raw = pair(DLE, STX);
            m_payload.clear();
            m_at = At::Data;
            return std::nullopt;
        }
        // The second DLE may itself start a sequence, so the state stays and 10 10 02 still opens
        // a frame.
        if (byte == DLE)
            return std::nullopt;
        m_at = At::Hunt;
        return Unit {Unit::Control, pair(DLE, byte), {}, byte, false};
    default:
        break;
    }

    m_raw += byte;
    // The limit counts raw bytes, markers and doubled DLEs included: byte 6001 is accepted, byte
    // 6002 gives the frame up.
    if (m_raw.size() > Limit) {
        m_at = At::Hunt;
        return Unit {Unit::Dropped, std::exchange(m_raw, {}), {}, 0, false};
    }
    switch (m_at) {
    case At::Data:
        if (byte == DLE)
            m_at = At::DataDle;
        else
            m_payload += byte;
        break;
    case At::DataDle:
        if (byte == DLE) {
            m_payload += DLE;
            m_at = At::Data;
        } else if (byte == ETX) {
            m_at = At::Crc1;
        } else {
            // DLE and anything else cannot stand inside a frame.
            m_at = At::Hunt;
            return Unit {Unit::Dropped, std::exchange(m_raw, {}), {}, 0, false};
        }
        break;
    case At::Crc1:
        m_at = At::Crc2;
        break;
    case At::Crc2: {
        m_at = At::Hunt;
        // The low CRC byte sits in m_raw just before the one now appended: B8 then 01 give 0x01B8.
        const uint16_t got = uint16_t(uint8_t(m_raw[m_raw.size() - 2]) | uint8_t(byte) << 8);
        const bool ok = crc16(m_payload + QByteArray(1, ETX)) == got;
        return Unit {Unit::Frame, std::exchange(m_raw, {}), std::exchange(m_payload, {}), 0, ok};
    }
    default:
        break;
    }
    return std::nullopt;
}

QList<QByteArray> readBlockFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            QStringLiteral("cannot open %1: %2").arg(path, file.errorString()).toStdString());
    const QByteArray all = file.readAll();
    auto fail = [&](const QString &why) {
        return std::runtime_error(QStringLiteral("%1: %2").arg(path, why).toStdString());
    };
    if (all.size() < 4)
        throw fail(QStringLiteral("no block count"));
    const uint32_t count = getInt(all, 0);
    QList<QByteArray> blocks;
    qsizetype at = 4;
    for (uint32_t n = 0; n < count; ++n) {
        if (at + 4 > all.size())
            throw fail(QStringLiteral("block %1 of %2 is missing").arg(n + 1).arg(count));
        const uint32_t length = getInt(all, at);
        at += 4;
        // The limit is tested before the cast, so a huge length cannot turn negative where
        // qsizetype has 32 bits. Length 0 gives an empty block.
        if (length > uint32_t(LineReader::Limit) || at + qsizetype(length) > all.size())
            throw fail(QStringLiteral("block %1 has a bad length %2").arg(n + 1).arg(length));
        blocks.append(all.mid(at, length));
        at += length;
    }
    return blocks;
}

void writeBlockFile(const QString &path, const QList<QByteArray> &blocks)
{
    QByteArray out;
    putInt(out, uint32_t(blocks.size()));
    for (const QByteArray &block : blocks) {
        putInt(out, uint32_t(block.size()));
        out += block;
    }
    QSaveFile file(path);
    // QSaveFile replaces the target only in commit(), so a failed write leaves an earlier file as
    // it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.commit())
        throw std::runtime_error(
            QStringLiteral("cannot write %1: %2").arg(path, file.errorString()).toStdString());
}

QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

} // namespace sim
