#pragma once

#include "platform/base/exception.h"

#include <QByteArray>

#include <cstdint>

// The frame layer of the Kwa register link: control sequences, data frames
// with their DLE transparency and CRC-16, command payloads, and the check and
// unwrapping of a received frame. Pure functions without port or state; the
// link module strings them into its exchanges.
//
// A data frame on the line:
//   DLE STX, payload with every DLE sent twice, DLE ETX, CRC low, CRC high.
// The CRC is CRC-16/ARC over the plain payload followed by ETX; the CRC bytes
// themselves are never doubled.
//
// Any thread; nothing here is shared.
namespace kwa::link {

// A value that a frame field cannot carry (a store number of more than four
// digits, a register number above 99), or a malformed argument.
KWA_DECLARE_EXCEPTION(ELinkFrameError, Exception)

constexpr uint8_t DLE = 0x10;
constexpr uint8_t STX = 0x02;
constexpr uint8_t ETX = 0x03;
constexpr uint8_t EOT = 0x04;
constexpr uint8_t ACK = 0x06;
constexpr uint8_t NAK = 0x15;

// A received block as the programs and reports decode it: DLE STX, blocks
// still to come, record count, the data area from this byte on, then DLE ETX
// and the two CRC bytes, so a block of L bytes carries L - 8 data bytes.
constexpr int ReceivedDataStart = 4;
constexpr int ReceivedFramingBytes = 8;

// The receive buffer holds this many bytes (indices 0 to 6000); a longer frame
// is never taken in.
constexpr int MaxFrameLength = 6001;

// Command bytes.
constexpr uint8_t CmdSendProgram = 0xF0;
constexpr uint8_t CmdGetProgram = 0xE0;
constexpr uint8_t CmdReadReport = 0xD0;
constexpr uint8_t CmdConsolidateReset = 0xC0;
constexpr uint8_t CmdConsolidateRead = 0xC1;
constexpr uint8_t CmdClearFlag = 0xB0;
constexpr uint8_t CmdStatus = 0xA0;

// Length of the consolidation code field of C0 and C1.
constexpr int ConsolidationFieldLength = 15;

// The two-byte control sequences: 10 06, 10 15, 10 04.
QByteArray AckSequence();
QByteArray NakSequence();
QByteArray EotSequence();

// Adds one byte to a running CRC-16/ARC: the low byte is XORed with the data
// byte, the CRC shifted right by 8, and for each set bit of that XOR value, bit
// 7 down to bit 0, one of the words A001 F001 D801 CC01 C601 C301 C181 C0C1 is
// XORed in.
void UpdateCrc(uint8_t byte, uint16_t &crc);

// CRC of `length` bytes, starting from 0. With skipDoubling the first DLE of
// each pair of DLEs, and any single DLE, is passed over: the CRC of a doubled
// payload followed by DLE ETX equals the CRC of the plain payload and ETX.
uint16_t FrameCrc(const char *bytes, qsizetype length, bool skipDoubling);
inline uint16_t FrameCrc(const QByteArray &bytes, bool skipDoubling)
{
    return FrameCrc(bytes.constData(), bytes.size(), skipDoubling);
}

// The payload with every DLE byte doubled.
QByteArray DoubleDle(const QByteArray &payload);

// The whole data frame for a plain payload: DLE STX, doubled payload, DLE ETX,
// CRC low, CRC high.
QByteArray FramePayload(const QByteArray &payload);

// A register number 0..99 as two-digit packed BCD (24 -> 0x24). Raises
// ELinkFrameError outside that range.
uint8_t PackedRegister(int number);

// The store field: the store number in four ASCII digits with leading zeros
// (12 -> "0012"). Raises ELinkFrameError for a number outside 0..9999, which
// the field cannot hold.
QByteArray StoreField(int storeNumber);

// The 15-byte code field of the consolidation commands: all zero except the
// byte of the report code (0x21 Financial in byte 1, 0x23 in 2, 0x22 in 3,
// 0x26 in 4, 0x29 in 5, 0x2A in 6, 0x2B in 7, 0x2C in 8, 0x2D in 9, 0x3C in
// 10), which holds 1 + 2 x area + 4 x print (the low byte of that sum) with
// the options as they are stored: area 0 daily, 1 periodic; print 1 asks the
// register to print. Any other report code gives 15 zero bytes.
QByteArray ConsolidationField(uint8_t reportCode, int area, int print);

// The byte of the consolidation field (1-based) that a report code sets, or 0
// when the code is not consolidated.
int ConsolidationFieldByte(uint8_t reportCode);

// The command payload: command byte, code field (one byte, or the 15-byte
// consolidation field for C0 and C1), the four-character store field, first and
// last register (packed BCD). Raises ELinkFrameError when the code field is
// empty or not of the command's length, or the store field not four bytes.
QByteArray CommandPayload(uint8_t command, const QByteArray &codeField, const QByteArray &store,
    uint8_t firstRegister, uint8_t lastRegister);
// The command payload framed for the line.
QByteArray CommandFrame(uint8_t command, const QByteArray &codeField, const QByteArray &store,
    uint8_t firstRegister, uint8_t lastRegister);

// What a received frame is.
enum class FrameCheck
{
    Block, // good CRC: a data block (or status reply)
    ErrorReply, // good CRC, byte 4 0xFF and fewer than 12 bytes: the register's error reply
    BadCrc, // the CRC does not match (or the frame is too short to carry one)
    TooLong, // longer than MaxFrameLength: not to be taken in
};

// Checks a frame as received (still doubled): the CRC over bytes 2 to L - 3
// with skipDoubling against byte L - 1 x 256 + byte L - 2; then the error
// reply test on bytes 4 and 5 as received.
FrameCheck CheckFrame(const char *frame, qsizetype length);
inline FrameCheck CheckFrame(const QByteArray &frame)
{
    return CheckFrame(frame.constData(), frame.size());
}

// The register's error code of an error reply (byte 5); 0 when the frame is
// shorter than that.
uint8_t ErrorReplyCode(const QByteArray &frame);

// Removes the doubling of DLE bytes between the leading DLE STX and the closing
// DLE ETX of a received frame of `length` bytes, in place; returns the new
// length. The DLE STX, the DLE ETX and the two CRC bytes stay as they are.
int RemoveDoubledDle(char *frame, int length);
QByteArray RemoveDoubledDle(const QByteArray &frame);

// Frames a block of the work file for sending: byte 0, the block number the
// program object wrote, becomes blockCount minus that number (the blocks still
// to come after this one; 0 when the count falls short of the number), and the
// block is framed like a command payload. Raises ELinkFrameError for an empty
// block or one longer than MaxFrameLength.
QByteArray BlockFrame(const QByteArray &block, int blockCount);

} // namespace kwa::link
