/*
 * Checks the framing of the register link, from the CRC and DLE doubling up to whole commands,
 * blocks and control sequences. A frame is DLE STX, the payload with each DLE doubled, DLE ETX,
 * and two CRC bytes, low byte first and never doubled. The CRC runs over the plain payload and the
 * ETX. Expected bytes are written out by hand or built with a separate bitwise CRC, so a mistake
 * in the tested code cannot confirm itself.
 */
#include "registers/link_frames.h"

#include <gtest/gtest.h>
#include <optional>

using namespace kwa::link;

namespace {

// fromHex skips the blanks, so the bytes can be written in groups.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// CRC-16/ARC computed bit by bit, the textbook way, to hold the word-table
// update against.
uint16_t bitwiseCrc(const QByteArray &bytes)
{
    uint16_t crc = 0;
    for (char c : bytes) {
        // Without the cast, a negative char such as FF would be sign-extended and flip the high
        // byte of the CRC as well.
        crc ^= uint8_t(c);
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

// The first three-byte payload starting with a DLE whose frame CRC satisfies
// `wanted`.
std::optional<QByteArray> findPayload(const std::function<bool(uint16_t)> &wanted)
{
    // Tries up to 65,536 payloads. The leading DLE makes doubling and the wanted CRC meet in one
    // frame.
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            QByteArray payload = hex("10");
            payload.append(char(a));
            payload.append(char(b));
            QByteArray plain = payload;
            // The ETX is part of what the CRC covers, so it is added before the match is judged.
            plain.append(char(ETX));
            if (wanted(bitwiseCrc(plain)))
                return payload;
        }
    }
    return std::nullopt;
}

TEST(LinkFrames, CrcIsArcWithItsCheckValue)
{
    EXPECT_EQ(FrameCrc(QByteArray("123456789"), false), 0xBB3D);
    // Every byte value from a spread of running CRCs: a wrong word or word
    // order shows here even where the check value happens to agree.
    for (uint16_t start : {0x0000, 0x0001, 0x8000, 0x1234, 0xFFFF}) {
        for (int b = 0; b < 256; ++b) {
            uint16_t crc = start;
            UpdateCrc(uint8_t(b), crc);
            // The same step as in bitwiseCrc for a single byte, but from a running CRC instead of
            // 0.
            uint16_t expected = start ^ uint8_t(b);
            for (int i = 0; i < 8; ++i)
                expected = (expected & 1) ? uint16_t((expected >> 1) ^ 0xA001) : uint16_t(expected >> 1);
            // ASSERT stops at the first mismatch; a wrong table could otherwise report up to 1280
            // of them.
            ASSERT_EQ(crc, expected) << "start " << start << " byte " << b;
        }
    }
}

TEST(LinkFrames, SkipDoublingGivesTheCrcOfThePlainPayload)
{
    // Four DLEs, at the start, side by side and at the end, so 7 bytes become 11. The last one is
    // hardest: with the frame's end it gives 10 10 10 03, which must be read from the left as a
    // pair and then DLE ETX.
    const QByteArray plain = hex("10 00 10 10 03 ff 10");
    QByteArray withEtx = plain;
    withEtx.append(char(ETX));
    QByteArray doubled = DoubleDle(plain);
    EXPECT_EQ(doubled, hex("10 10 00 10 10 10 10 03 ff 10 10"));
    doubled.append(char(DLE));
    doubled.append(char(ETX));
    // With skipping on, each pair counts once and the DLE before the ETX not at all, so both sums
    // run over the same 8 bytes.
    EXPECT_EQ(FrameCrc(doubled, true), FrameCrc(withEtx, false));
    EXPECT_EQ(FrameCrc(withEtx, false), bitwiseCrc(withEtx));
}

TEST(LinkFrames, StatusCommandForStore12OnTheLine)
{
    // Store 12 goes out as the text "0012" (30 30 31 32), registers 1 and 24 as packed BCD 01 and
    // 24. No payload byte is a DLE, so the frame is 2 + 8 + 2 + 2 = 14 bytes.
    const QByteArray frame
        = CommandFrame(CmdStatus, hex("00"), StoreField(12), PackedRegister(1), PackedRegister(24));
    EXPECT_EQ(frame.toHex(' '), hex("10 02 A0 00 30 30 31 32 01 24 10 03 B4 49").toHex(' '));
}

TEST(LinkFrames, PayloadDleIsDoubledButCrcDleIsNot)
{
    const auto payload = findPayload([](uint16_t crc) { return (crc & 0xFF) == DLE || (crc >> 8) == DLE; });
    ASSERT_TRUE(payload);
    const QByteArray frame = FramePayload(*payload);
    QByteArray plain = *payload;
    plain.append(char(ETX));
    const uint16_t crc = bitwiseCrc(plain);
    // Only the leading DLE is written doubled here, so the found payload must hold no other.
    QByteArray expected = hex("10 02 10 10");
    expected.append(payload->mid(1));
    expected.append(hex("10 03"));
    expected.append(char(crc & 0xFF));
    expected.append(char(crc >> 8));
    EXPECT_EQ(frame.toHex(' '), expected.toHex(' '));
    EXPECT_EQ(CheckFrame(frame), FrameCheck::Block);
}

TEST(LinkFrames, BlockWithDleEtxInItsDataIsTakenWhole)
{
    // blocks to come 0, one record, data 41 10 03 42
    const QByteArray payload = hex("00 01 41 10 03 42");
    const QByteArray frame = FramePayload(payload);
    // The doubled DLE keeps the 03 after it from being taken for the end of the frame.
    EXPECT_TRUE(frame.contains(hex("41 10 10 03 42")));
    ASSERT_EQ(CheckFrame(frame), FrameCheck::Block);
    const QByteArray plain = RemoveDoubledDle(frame);
    // The payload of 6 bytes travels in 13 and comes back in 12, with the start, end and CRC still
    // in place.
    EXPECT_EQ(plain.size(), frame.size() - 1);
    EXPECT_EQ(plain.mid(2, payload.size()), payload);
    EXPECT_EQ(plain.left(2), hex("10 02"));
    EXPECT_EQ(plain.mid(plain.size() - 4, 2), hex("10 03"));
    EXPECT_EQ(plain.right(2), frame.right(2));
}

TEST(LinkFrames, CrcBytesOfDleSurviveTheUndoubling)
{
    // Two free bytes map one to one onto the 16-bit CRCs, so exactly one payload fits. Its frame
    // ends in 10 03 10 10, and undoubling that ran on into the CRC would lose a byte.
    const auto payload = findPayload([](uint16_t crc) { return crc == 0x1010; });
    ASSERT_TRUE(payload);
    const QByteArray frame = FramePayload(*payload);
    EXPECT_EQ(frame.right(2), hex("10 10"));
    ASSERT_EQ(CheckFrame(frame), FrameCheck::Block);

    QByteArray buffer = frame;
    const int length = RemoveDoubledDle(buffer.data(), int(buffer.size()));
    // Only the payload's doubled DLE is gone.
    EXPECT_EQ(length, frame.size() - 1);
    // The undoubling works in place and returns the new length; bytes beyond it are leftovers.
    buffer.truncate(length);
    EXPECT_EQ(buffer.right(4), hex("10 03 10 10"));
    EXPECT_EQ(buffer.mid(2, payload->size()), *payload);
}

TEST(LinkFrames, CheckTellsBlocksErrorRepliesAndDamage)
{
    struct Case
    {
        const char *name;
        QByteArray frame;
        FrameCheck expected;
    };
    QByteArray damaged = FramePayload(hex("00 01 20 21 22"));
    // Index 4 is the third payload byte, 20, after the two bytes of DLE STX.
    damaged[4] = char(0x7F);
    QByteArray wrongCrc = FramePayload(hex("00 01 20 21 22"));
    wrongCrc[wrongCrc.size() - 1] = char(wrongCrc.back() ^ 0x01);
    // Framing adds six bytes when nothing is doubled, so 5 payload bytes make 11 and 5996 make
    // 6002. FF at index 4 marks an error reply only in a short frame: 11 bytes are one, 12 are a
    // block. The index counts in the frame as received; after undoubling, the third case would
    // have its FF at 3.
    const Case cases[] = {
        {"11 bytes with FF at 4", FramePayload(hex("00 00 ff 05 00")), FrameCheck::ErrorReply},
        {"12 bytes with FF at 4", FramePayload(hex("00 00 ff 05 00 00")), FrameCheck::Block},
        {"FF at 4 only as received, doubled DLE before it", FramePayload(hex("10 ff 00")),
            FrameCheck::ErrorReply},
        {"status reply", FramePayload(hex("00 01 20")), FrameCheck::Block},
        {"error reply with bad CRC",
            [] {
                QByteArray f = FramePayload(hex("00 00 ff 05 00"));
                // Changes the low CRC byte only. The CRC is judged before the FF, so a damaged
                // error reply is not believed.
                f[f.size() - 2] = char(f[f.size() - 2] ^ 0x40);
                return f;
            }(),
            FrameCheck::BadCrc},
        {"data byte changed", damaged, FrameCheck::BadCrc},
        {"CRC byte changed", wrongCrc, FrameCheck::BadCrc},
        {"too short for a CRC", hex("10 02 10 03 00"), FrameCheck::BadCrc},
        {"6002 bytes", FramePayload(QByteArray(5996, '\x20')), FrameCheck::TooLong},
        {"6001 bytes", FramePayload(QByteArray(5995, '\x20')), FrameCheck::Block},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CheckFrame(c.frame), c.expected)
            << c.name << ": " << c.frame.left(16).toHex(' ').constData();
    // The code is the payload byte right after the FF.
    EXPECT_EQ(ErrorReplyCode(FramePayload(hex("00 00 ff 05 00"))), 5);
}

TEST(LinkFrames, ConsolidationFieldByReportCode)
{
    struct Case
    {
        uint8_t code;
        int area, print;
        int byte; // 1-based, 0 for none
        uint8_t value;
    };
    // In each row with a byte, the value is 1 + 2 * area + 4 * print: area 1 and print 3 give 1 +
    // 2 + 12 = 15. The code picks the byte; codes without one leave the whole field zero, whatever
    // the options.
    const Case cases[] = {
        {0x21, 0, 0, 1, 1},
        {0x23, 1, 0, 2, 3},
        {0x22, 0, 1, 3, 5},
        {0x26, 1, 1, 4, 7},
        {0x29, 0, 0, 5, 1},
        {0x2A, 0, 0, 6, 1},
        {0x2B, 0, 0, 7, 1},
        {0x2C, 0, 0, 8, 1},
        {0x2D, 0, 0, 9, 1},
        {0x3C, 1, 1, 10, 7},
        // Options as they are stored, not folded to 0 or 1.
        {0x21, 2, 0, 1, 5},
        {0x26, 1, 3, 4, 15},
        {0x2A, 0, 2, 6, 9},
        {0x2F, 1, 1, 0, 0},
        {0x24, 0, 0, 0, 0},
        {0x60, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        QByteArray expected(ConsolidationFieldLength, '\0');
        if (c.byte > 0)
            expected[c.byte - 1] = char(c.value);
        EXPECT_EQ(ConsolidationField(c.code, c.area, c.print).toHex(' '), expected.toHex(' '))
            << "code " << int(c.code);
    }
}

TEST(LinkFrames, CommandPayloads)
{
    const QByteArray field = ConsolidationField(0x21, 0, 0);
    const QByteArray c1
        = CommandPayload(CmdConsolidateRead, field, StoreField(345), PackedRegister(3), PackedRegister(17));
    // One command byte, 15 of field, 4 of store number and 2 registers.
    ASSERT_EQ(c1.size(), 22);
    EXPECT_EQ(uint8_t(c1[0]), 0xC1);
    EXPECT_EQ(c1.mid(1, 15), field);
    EXPECT_EQ(c1.mid(16), QByteArray("0345\x03\x17"));

    EXPECT_EQ(
        CommandPayload(CmdReadReport, hex("2f"), StoreField(0), 0x01, 0x24), hex("d0 2f 30 30 30 30 01 24"));
    EXPECT_EQ(StoreField(9999), "9999");
    EXPECT_EQ(PackedRegister(0), 0x00);
    EXPECT_EQ(PackedRegister(99), 0x99);

    // A store number has to fit four digits and a register two; values outside are refused, not
    // cut.
    EXPECT_THROW(StoreField(10000), ELinkFrameError);
    EXPECT_THROW(StoreField(-1), ELinkFrameError);
    EXPECT_THROW(PackedRegister(100), ELinkFrameError);
    EXPECT_THROW(PackedRegister(-1), ELinkFrameError);
    // Each command has its own field length: the status command refuses an empty field, the
    // consolidation reset a single byte, and a store field of two characters is refused as well.
    EXPECT_THROW(CommandPayload(CmdStatus, {}, "0012", 1, 0x24), ELinkFrameError);
    EXPECT_THROW(CommandPayload(CmdConsolidateReset, hex("21"), "0012", 1, 0x24), ELinkFrameError);
    EXPECT_THROW(CommandPayload(CmdStatus, hex("00"), "12", 1, 0x24), ELinkFrameError);
}

TEST(LinkFrames, BlockToSendCarriesTheBlocksStillToCome)
{
    // Three blocks as a program object writes them: number, record count, data.
    const QByteArray blocks[] = {hex("01 02 aa 10"), hex("02 01 bb"), hex("03 01 cc")};
    // The frame's first payload byte is the count less the block's number, 3 - 1 = 2 for the first
    // block; the rest of the block goes out unchanged.
    const uint8_t toCome[] = {2, 1, 0};
    for (int i = 0; i < 3; ++i) {
        const QByteArray frame = BlockFrame(blocks[i], 3);
        ASSERT_EQ(CheckFrame(frame), FrameCheck::Block);
        // The first block ends in a DLE, which is doubled on the line, so the bytes are compared
        // after undoubling.
        const QByteArray plain = RemoveDoubledDle(frame);
        EXPECT_EQ(uint8_t(plain[2]), toCome[i]);
        EXPECT_EQ(plain.mid(3, blocks[i].size() - 1), blocks[i].mid(1));
    }
    // A count short of the block number never wraps round to 255 blocks to come.
    EXPECT_EQ(uint8_t(RemoveDoubledDle(BlockFrame(hex("04 01 dd"), 3))[2]), 0);
    // An empty block has no number to replace, and one longer than a frame may be cannot be sent.
    EXPECT_THROW(BlockFrame(QByteArray(), 1), ELinkFrameError);
    EXPECT_THROW(BlockFrame(QByteArray(MaxFrameLength + 1, '\x01'), 1), ELinkFrameError);
}

TEST(LinkFrames, ControlSequences)
{
    // The control sequences are a DLE and one code, without a payload or CRC.
    EXPECT_EQ(AckSequence(), hex("10 06"));
    EXPECT_EQ(NakSequence(), hex("10 15"));
    EXPECT_EQ(EotSequence(), hex("10 04"));
}

} // namespace
