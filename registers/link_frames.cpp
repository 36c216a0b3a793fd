/*
 * Builds the byte sequences sent to a register and checks and unwraps those that come back. On the
 * way out, CommandPayload or BlockFrame prepares a plain payload, and FramePayload doubles its DLE
 * bytes, computes the CRC and adds the framing. On the way in, CheckFrame needs the frame still
 * doubled, because FrameCrc skips the doubling itself; RemoveDoubledDle comes after it. Values
 * that a field cannot hold raise ELinkFrameError, while a damaged received frame is reported
 * through the FrameCheck result.
 */
#include "registers/link_frames.h"

#include <array>

namespace kwa::link {

namespace {

// CRC-16/ARC table entries of the single bits 0x80 down to 0x01.
constexpr std::array<uint16_t, 8> BitWords = {0xA001, 0xF001, 0xD801, 0xCC01, 0xC601, 0xC301, 0xC181, 0xC0C1};

// Report codes in the order of their byte in the consolidation field.
constexpr std::array<uint8_t, 10> ConsolidatedCodes
    = {0x21, 0x23, 0x22, 0x26, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x3C};

QByteArray bytes(uint8_t a, uint8_t b)
{
    QByteArray result(2, '\0');
    result[0] = char(a);
    result[1] = char(b);
    return result;
}

} // namespace

QByteArray AckSequence()
{
    return bytes(DLE, ACK);
}

QByteArray NakSequence()
{
    return bytes(DLE, NAK);
}

QByteArray EotSequence()
{
    return bytes(DLE, EOT);
}

void UpdateCrc(uint8_t byte, uint16_t &crc)
{
    // The XOR value must be taken before the shift, which discards the low byte it uses. Starting
    // from 0, byte 0x01 sets only bit 0, so i is 7 and the CRC becomes 0xC0C1.
    const uint8_t x = uint8_t(crc ^ byte);
    crc >>= 8;
    for (int bit = 7, i = 0; bit >= 0; --bit, ++i) {
        if (x & (1u << bit))
            crc ^= BitWords[size_t(i)];
    }
}

uint16_t FrameCrc(const char *bytes, qsizetype length, bool skipDoubling)
{
    uint16_t crc = 0;
    for (qsizetype i = 0; i < length; ++i) {
        const uint8_t b = uint8_t(bytes[i]);
        if (skipDoubling && b == DLE) {
            // The first of a pair: count the second as data and move past it.
            if (i + 1 < length && uint8_t(bytes[i + 1]) == DLE) {
                // Pairs are consumed from the left, so a run of three DLEs, a doubled data byte
                // and the one before ETX, counts as a single data byte.
                ++i;
                UpdateCrc(DLE, crc);
            }
            // A single DLE (the one before ETX) does not enter the CRC.
            continue;
        }
        UpdateCrc(b, crc);
    }
    return crc;
}

QByteArray DoubleDle(const QByteArray &payload)
{
    QByteArray result;
    result.reserve(payload.size() + payload.count(char(DLE)));
    for (char c : payload) {
        result.append(c);
        if (uint8_t(c) == DLE)
            result.append(c);
    }
    return result;
}

QByteArray FramePayload(const QByteArray &payload)
{
    QByteArray body = DoubleDle(payload);
    body.append(char(DLE));
    body.append(char(ETX));
    // The CRC is taken before DLE STX goes in front, so STX stays out of it, while ETX is already
    // in the body and counts.
    const uint16_t crc = FrameCrc(body, true);
    QByteArray frame = bytes(DLE, STX);
    frame.append(body);
    frame.append(char(crc & 0xFF));
    frame.append(char(crc >> 8));
    return frame;
}

uint8_t PackedRegister(int number)
{
    if (number < 0 || number > 99)
        throw ELinkFrameError(
            QStringLiteral("Register number %1 does not fit the register field").arg(number));
    // The largest number, 99, gives 9 * 16 + 9 = 153 (0x99), so the result fits a byte. Register
    // 10 becomes 0x10, the value of DLE, which FramePayload later doubles.
    return uint8_t((number / 10) * 16 + number % 10);
}

QByteArray StoreField(int storeNumber)
{
    if (storeNumber < 0 || storeNumber > 9999)
        throw ELinkFrameError(
            QStringLiteral("Store number %1 does not fit the four-digit store field").arg(storeNumber));
    // rightJustified pads but does not shorten, so it is the range check above that keeps the
    // field at four characters.
    return QByteArray::number(storeNumber).rightJustified(4, '0');
}

int ConsolidationFieldByte(uint8_t reportCode)
{
    for (size_t i = 0; i < ConsolidatedCodes.size(); ++i) {
        if (ConsolidatedCodes[i] == reportCode)
            return int(i) + 1;
    }
    return 0;
}

QByteArray ConsolidationField(uint8_t reportCode, int area, int print)
{
    QByteArray field(ConsolidationFieldLength, '\0');
    const int index = ConsolidationFieldByte(reportCode);
    // A periodic report with code 0x22 and no printing puts 1 + 2 = 3 into field[2]. Index 0 must
    // be skipped, since it would address the byte before the field.
    if (index > 0)
        field[index - 1] = char(uint8_t(1 + 2 * area + 4 * print)); // the options as stored
    return field;
}

QByteArray CommandPayload(uint8_t command, const QByteArray &codeField, const QByteArray &store,
    uint8_t firstRegister, uint8_t lastRegister)
{
    const bool consolidation = command == CmdConsolidateReset || command == CmdConsolidateRead;
    const qsizetype codeLength = consolidation ? ConsolidationFieldLength : 1;
    if (codeField.size() != codeLength)
        throw ELinkFrameError(QStringLiteral("Command %1 takes a code field of %2 bytes, not %3")
                                  .arg(command, 2, 16, QLatin1Char('0'))
                                  .arg(codeLength)
                                  .arg(codeField.size()));
    if (store.size() != 4)
        throw ELinkFrameError(
            QStringLiteral("The store field takes four characters, not %1").arg(store.size()));
    QByteArray payload;
    payload.reserve(1 + codeLength + 4 + 2);
    payload.append(char(command));
    payload.append(codeField);
    payload.append(store);
    payload.append(char(firstRegister));
    payload.append(char(lastRegister));
    return payload;
}

QByteArray CommandFrame(uint8_t command, const QByteArray &codeField, const QByteArray &store,
    uint8_t firstRegister, uint8_t lastRegister)
{
    return FramePayload(CommandPayload(command, codeField, store, firstRegister, lastRegister));
}

FrameCheck CheckFrame(const char *frame, qsizetype length)
{
    if (length > MaxFrameLength)
        return FrameCheck::TooLong;
    // DLE STX, DLE ETX and two CRC bytes at the least.
    if (length < 6)
        return FrameCheck::BadCrc;
    const uint16_t crc = FrameCrc(frame + 2, length - 4, true);
    const uint16_t received = uint16_t(uint8_t(frame[length - 1]) << 8 | uint8_t(frame[length - 2]));
    if (crc != received)
        return FrameCheck::BadCrc;
    if (uint8_t(frame[4]) == 0xFF && length < 12)
        return FrameCheck::ErrorReply;
    return FrameCheck::Block;
}

uint8_t ErrorReplyCode(const QByteArray &frame)
{
    return frame.size() > 5 ? uint8_t(frame[5]) : 0;
}

int RemoveDoubledDle(char *frame, int length)
{
    // With 5 bytes, end would be 1 and the tail copy would write one position past the frame, so
    // short input is returned untouched.
    if (length < 6)
        return length;
    // The payload lies between DLE STX (0, 1) and DLE ETX CRC CRC (the last four).
    const int end = length - 4;
    int out = 2;
    for (int in = 2; in < end; ++in) {
        frame[out++] = frame[in];
        // The bound on in + 1 keeps the closing DLE from being taken as the second of a pair.
        if (uint8_t(frame[in]) == DLE && in + 1 < end && uint8_t(frame[in + 1]) == DLE)
            ++in; // drop the second of the pair
    }
    // The tail is moved down without inspection, so CRC bytes that happen to be 0x10 0x10 both
    // survive.
    for (int in = end; in < length; ++in)
        frame[out++] = frame[in];
    return out;
}

QByteArray RemoveDoubledDle(const QByteArray &frame)
{
    QByteArray result = frame;
    const int length = RemoveDoubledDle(result.data(), int(result.size()));
    result.truncate(length);
    return result;
}

QByteArray BlockFrame(const QByteArray &block, int blockCount)
{
    if (block.isEmpty() || block.size() > MaxFrameLength)
        throw ELinkFrameError(QStringLiteral("A block to send holds 1 to %1 bytes, not %2")
                                  .arg(MaxFrameLength)
                                  .arg(block.size()));
    QByteArray payload = block;
    // With a blockCount of 5, block 2 is sent with 3 and block 5 with 0.
    const int toCome = blockCount - uint8_t(block[0]);
    payload[0] = char(toCome > 0 ? toCome : 0);
    return FramePayload(payload);
}

} // namespace kwa::link
