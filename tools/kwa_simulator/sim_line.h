#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

// What the simulated register sees and puts on the line: the CRC, data frames,
// control sequences, and the block files it serves and stores. Written apart
// from the program's own link code on purpose, so that the two check each
// other in the tests.
namespace sim {

// CRC-16/ARC (reflected 0x8005, start 0) by a 256-word table.
uint16_t crc16(const QByteArray &bytes);

// DLE STX, payload with DLEs doubled, DLE ETX, CRC low, CRC high; the CRC
// covers the plain payload and ETX. `crcXor` spoils the CRC on purpose.
QByteArray frame(const QByteArray &payload, uint16_t crcXor = 0);

// The two-byte control sequences.
QByteArray control(char code);
constexpr char Ack = 0x06;
constexpr char Nak = 0x15;
constexpr char Eot = 0x04;

// One thing read off the line.
struct Unit
{
    enum Kind
    {
        Control, // 10 xx: code holds xx
        Frame, // a data frame: payload undoubled, crcOk its check
        Dropped, // a frame given up: too long, or broken inside
    } kind;
    QByteArray raw; // the bytes as they came
    QByteArray payload;
    char code = 0;
    bool crcOk = false;
};

// Cuts the incoming byte stream into control sequences and data frames.
class LineReader
{
public:
    // Frames past this many bytes are dropped.
    static constexpr int Limit = 6001;

    // Takes one byte; returns a unit when one is complete.
    std::optional<Unit> take(char byte);

private:
    enum class At
    {
        Hunt,
        Dle,
        Data,
        DataDle,
        Crc1,
        Crc2
    } m_at
        = At::Hunt;
    QByteArray m_raw;
    QByteArray m_payload;
};

// A block file: a 4-byte little-endian count, then for each block a 4-byte
// length and its bytes. Reading raises std::runtime_error with the reason
// when the file is missing, short or damaged.
QList<QByteArray> readBlockFile(const QString &path);
void writeBlockFile(const QString &path, const QList<QByteArray> &blocks);

QString hex(const QByteArray &bytes);

} // namespace sim
