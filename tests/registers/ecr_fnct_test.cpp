/*
 * Exercises the codec that turns values into fixed fields of a register's record buffer and back:
 * packed decimal numbers, dates, times, bit runs and text, and also block sizes, option slots and
 * the table and database names of an object. Most encoding tests start from a buffer full of one
 * marker byte, run a single operation and compare the field together with its neighbours, so a
 * stray write shows up. Failing calls go through one helper that turns the expected exception into
 * its message, and the buffer must then be unchanged. The last test also opens the global object
 * database and has to close it again.
 */
#include "core/global_databases.h"
#include "core/global_object_database.h"
#include "platform/dbconfig/engine_config.h"
#include "platform/ui/test_answers.h"
#include "registers/ecr_fnct.h"
#include "tests/support/temp_root.h"

#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A buffer filled with a marker byte, so that a test sees every byte an
// operation wrote, and none it should have left alone.
constexpr uint8_t Marker = 0xAA;
// Far enough from both ends of the buffer that the neighbours at Pos - 1 and behind the field
// exist.
constexpr int Pos = 100;

// Also serves as the expected value after a refused write, since two such buffers compare equal.
TRecBuffer MarkedBuffer()
{
    TRecBuffer buffer;
    buffer.fill(Marker);
    return buffer;
}

// The bytes behind the given ones keep the marker, so a decoder that reads past its field gets a
// wrong value instead of a harmless zero.
TRecBuffer BufferWith(const Bytes &bytes, int position = Pos)
{
    TRecBuffer buffer = MarkedBuffer();
    for (size_t i = 0; i < bytes.size(); ++i)
        buffer[size_t(position) + i] = bytes[i];
    return buffer;
}

// The field's bytes, plus one byte on either side that must keep the marker.
Bytes FieldWithNeighbours(const TRecBuffer &buffer, int length, int position = Pos)
{
    return Bytes(buffer.begin() + position - 1, buffer.begin() + position + length + 1);
}

// Builds the expected side for FieldWithNeighbours: the field 12 34 becomes AA 12 34 AA.
Bytes Framed(Bytes field)
{
    field.insert(field.begin(), Marker);
    field.push_back(Marker);
    return field;
}

// Catches only E, so an exception of an unrelated type escapes and fails the test. A call that
// raises nothing yields a text that matches no expected message, which keeps the failure readable.
template<class E> QString MessageOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const E &e) {
        return e.message();
    }
    return QStringLiteral("<nothing raised>");
}

// Adds nothing but its class identity, so the table name seen in the last test can come only from
// the class name.
class tEcrFnctTestTable : public tEcrFnct
{
    KWA_OBJECT(tEcrFnctTestTable, tEcrFnct)
};

} // namespace

// A signed field gives its last nibble to the sign, so 12 34 5C is 12345 and 00 12 3D is -123. Two
// bytes of FF are the mark for "none" and read as 65535 with or without sign. Nibbles above 9 are
// not refused but weighted like digits: 1A is 1 * 10 + 10 = 20.
TEST(EcrFnctBcd, DecodesPackedDigitsSignsAndTheNoneMark)
{
    struct Case
    {
        Bytes bytes;
        bool isSigned;
        int64_t expected;
    };
    const std::vector<Case> cases = {
        {{0x12, 0x34}, false, 1234},
        {{0x12, 0x34, 0x5C}, true, 12345},
        {{0x00, 0x12, 0x3D}, true, -123},
        {{0x12, 0x3A}, true, 123}, // any sign nibble but D is positive
        {{0xFF, 0xFF}, false, 65535},
        {{0xFF, 0xFF}, true, 65535},
        {{0xFF, 0xFF, 0xFF}, false, 1666665}, // no mark in 3 bytes: nibbles add 15 each
        {{0x1A}, false, 20},
        {{0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99}, false, 999999999999999999},
        {{}, false, 0},
        {{}, true, 0},
        {{0x5D}, true, -5},
        // Past 18 digits the number wraps around 2^64, as it always has.
        {Bytes(11, 0x99), false, 1864712049423024127},
        {[] {
             // Parentheses matter here: braces would make a vector of the two bytes 10 and 0x99.
             // Ten bytes give 20 nines and the last byte a 21st nine with the sign D.
             Bytes b(10, 0x99);
             b.push_back(0x9D);
             return b;
         }(),
            true, -3875820019684212735},
    };
    tEcrFnct codec;
    for (const Case &c : cases) {
        const TRecBuffer buffer = BufferWith(c.bytes);
        // The pointer difference is the index of the case in the table, counted from 0.
        EXPECT_EQ(codec.DecodeBcd(buffer, Pos, int(c.bytes.size()), c.isSigned), c.expected)
            << "case " << (&c - cases.data());
    }
}

// Digits are right-aligned and filled with zeros on the left, and the encoder writes C for zero
// and positive values and D for negative ones. The smallest 64-bit value needs 19 digits and a
// sign, exactly ten bytes; its magnitude has no positive int64_t, so the encoder cannot just
// negate it.
TEST(EcrFnctBcd, EncodesExactlyTheField)
{
    struct Case
    {
        int64_t value;
        bool isSigned;
        Bytes expected;
    };
    const std::vector<Case> cases = {
        {1234, false, {0x12, 0x34}},
        {-1234, true, {0x01, 0x23, 0x4D}},
        {0, true, {0x00, 0x0C}},
        {65535, true, {0xFF, 0xFF}},
        {65535, false, {0xFF, 0xFF}},
        {65535, false, {0x06, 0x55, 0x35}}, // the mark is for 2-byte fields only
        {7, true, {0x7C}},
        {999999, false, {0x99, 0x99, 0x99}},
        {-99999, true, {0x99, 0x99, 0x9D}},
        {std::numeric_limits<int64_t>::min(), true,
            {0x92, 0x23, 0x37, 0x20, 0x36, 0x85, 0x47, 0x75, 0x80, 0x8D}},
    };
    tEcrFnct codec;
    for (const Case &c : cases) {
        TRecBuffer buffer = MarkedBuffer();
        // The expected bytes also set the field length, which is why 65535 gives the mark in two
        // bytes but the digits 06 55 35 in three.
        const int length = int(c.expected.size());
        codec.EncodeBcd(buffer, Pos, length, c.isSigned, c.value);
        EXPECT_EQ(FieldWithNeighbours(buffer, length), Framed(c.expected)) << "case " << (&c - cases.data());
    }
}

// A number the field cannot hold is refused whole: no digit is cut, no byte
// written, and the message tells the value and the field's digits.
TEST(EcrFnctBcd, RefusesWhatDoesNotFitAndWritesNothing)
{
    struct Case
    {
        int64_t value;
        int length;
        bool isSigned;
        const char *message;
    };
    // A field of n bytes holds 2n digits without sign and 2n - 1 with one, so 1234 fits two
    // unsigned bytes but not two signed ones. A negative value is refused in an unsigned field
    // even when its digits would fit. 65536 shows that only the exact value 65535 gets past the
    // four digits of a two-byte field.
    const std::vector<Case> cases = {
        {1234, 2, true, "1234 does not fit a register field of 3 digits"},
        {123456, 2, false, "123456 does not fit a register field of 4 digits without sign"},
        {1234567, 3, false, "1234567 does not fit a register field of 6 digits without sign"},
        {-100000, 3, true, "-100000 does not fit a register field of 5 digits"},
        {100, 1, false, "100 does not fit a register field of 2 digits without sign"},
        {-1, 1, false, "-1 does not fit a register field of 2 digits without sign"},
        {65536, 2, false, "65536 does not fit a register field of 4 digits without sign"},
        {65535, 1, false, "65535 does not fit a register field of 2 digits without sign"},
        {std::numeric_limits<int64_t>::max(), 9, false, "does not fit a register field of 18 digits"},
    };
    tEcrFnct codec;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        TRecBuffer buffer = MarkedBuffer();
        const QString message
            = MessageOf<EFieldOverflow>([&] { codec.EncodeBcd(buffer, Pos, c.length, c.isSigned, c.value); });
        // Looks for a part of the message because the last case leaves out the number at its
        // start.
        EXPECT_TRUE(message.contains(QLatin1String(c.message))) << message.toStdString();
        EXPECT_EQ(buffer, MarkedBuffer());
    }
}

// Three signed bytes hold five digits, so -99999 is the largest magnitude that can make the round
// trip.
TEST(EcrFnctBcd, SignedValuesThatFitReadBackUnchanged)
{
    tEcrFnct codec;
    // The casts give the braced list a single element type; a mix of int and int64_t would not
    // compile in this loop.
    for (int64_t value :
        {int64_t(0), int64_t(-1), int64_t(9), int64_t(-99999), int64_t(12345), int64_t(65534)}) {
        TRecBuffer buffer = MarkedBuffer();
        codec.EncodeBcd(buffer, Pos, 3, true, value);
        EXPECT_EQ(codec.DecodeBcd(buffer, Pos, 3, true), value);
    }
}

// Format 0 is year, month, day; 1 is month, day, year; 2 is day, month, year. Two-digit years from
// 90 on belong to the 1900s and the rest to the 2000s, so 90 is 1990 and 89 is 2089. Three zero
// bytes are recognised before the format is looked at, so even format 7 gives the null date.
TEST(EcrFnctDate, DecodesThreeOrdersWithThe90Pivot)
{
    struct Case
    {
        Bytes bytes;
        int format;
        QDate expected;
    };
    const std::vector<Case> cases = {
        {{0x03, 0x12, 0x25}, 0, QDate(2003, 12, 25)}, {{0x12, 0x25, 0x03}, 1, QDate(2003, 12, 25)},
        {{0x25, 0x12, 0x03}, 2, QDate(2003, 12, 25)}, {{0x99, 0x12, 0x31}, 0, QDate(1999, 12, 31)},
        {{0x90, 0x01, 0x01}, 0, QDate(1990, 1, 1)}, {{0x89, 0x01, 0x01}, 0, QDate(2089, 1, 1)},
        {{0x00, 0x02, 0x29}, 0, QDate(2000, 2, 29)}, {{0x00, 0x00, 0x00}, 0, QDate()},
        {{0x00, 0x00, 0x00}, 7, QDate()}, // the empty date, whatever the format
    };
    tEcrFnct codec;
    for (const Case &c : cases) {
        const TRecBuffer buffer = BufferWith(c.bytes);
        EXPECT_EQ(codec.DecodeBcdDate(buffer, Pos, 3, c.format), c.expected)
            << "case " << (&c - cases.data());
    }
}

// Only three zero bytes mean "no date". A zero day beside a real month is an error, and so is an
// unknown format once the bytes are not all zero.
TEST(EcrFnctDate, NoCalendarDateRaisesTheConversionError)
{
    struct Case
    {
        Bytes bytes;
        int format;
    };
    const std::vector<Case> cases = {
        {{0x03, 0x13, 0x01}, 0}, // month 13
        {{0x03, 0x02, 0x30}, 0}, // 30 February
        {{0x01, 0x02, 0x29}, 0}, // 29 February 2001
        {{0x03, 0x12, 0x00}, 0}, // day 0
        {{0x03, 0x12, 0x25}, 3}, // no such format
    };
    tEcrFnct codec;
    for (const Case &c : cases) {
        const TRecBuffer buffer = BufferWith(c.bytes);
        EXPECT_EQ(MessageOf<EConvertError>([&] { codec.DecodeBcdDate(buffer, Pos, 3, c.format); }),
            QStringLiteral("Invalid argument to date encode"))
            << "case " << (&c - cases.data());
    }
}

// Unlike decoding, encoding with an unknown format raises nothing: format 3 leaves the three bytes
// as they were.
TEST(EcrFnctDate, EncodesEachOrderAndNothingForAnUnknownFormat)
{
    struct Case
    {
        int format;
        Bytes expected;
    };
    const std::vector<Case> cases = {
        {0, {0x03, 0x12, 0x25}},
        {1, {0x12, 0x25, 0x03}},
        {2, {0x25, 0x12, 0x03}},
        {3, {Marker, Marker, Marker}},
    };
    tEcrFnct codec;
    for (const Case &c : cases) {
        TRecBuffer buffer = MarkedBuffer();
        codec.EncodeBcdDate(buffer, Pos, 3, c.format, QDate(2003, 12, 25));
        EXPECT_EQ(FieldWithNeighbours(buffer, 3), Framed(c.expected)) << "format " << c.format;
    }
}

TEST(EcrFnctDate, TheEmptyDateIsWrittenAsZerosAndReadsBackEmpty)
{
    tEcrFnct codec;
    // The null date and the date value 0 (30 December 1899) both stand for "no date".
    for (const QDate &empty : {QDate(), QDate(1899, 12, 30)}) {
        for (int format = 0; format <= 2; ++format) {
            TRecBuffer buffer = MarkedBuffer();
            codec.EncodeBcdDate(buffer, Pos, 3, format, empty);
            // Zeros look the same in each byte order, so the result must not depend on the format.
            EXPECT_EQ(FieldWithNeighbours(buffer, 3), Framed({0, 0, 0}));
            EXPECT_EQ(codec.DecodeBcdDate(buffer, Pos, 3, format), QDate());
        }
    }
}

// Hours come first, one byte each for hours and minutes. Two zero bytes are midnight, a real time,
// whereas a date of zeros is empty; and FF FF is an error here, not a mark for "none".
TEST(EcrFnctTime, DecodesAndEncodesHoursAndMinutes)
{
    tEcrFnct codec;
    EXPECT_EQ(codec.DecodeBcdTime(BufferWith({0x13, 0x45}), Pos, 2), QTime(13, 45));
    EXPECT_EQ(codec.DecodeBcdTime(BufferWith({0x00, 0x00}), Pos, 2), QTime(0, 0));
    EXPECT_EQ(codec.DecodeBcdTime(BufferWith({0x23, 0x59}), Pos, 2), QTime(23, 59));
    for (const Bytes &bad : {Bytes {0x24, 0x00}, Bytes {0x12, 0x60}, Bytes {0xFF, 0xFF}}) {
        const TRecBuffer buffer = BufferWith(bad);
        EXPECT_EQ(MessageOf<EConvertError>([&] { codec.DecodeBcdTime(buffer, Pos, 2); }),
            QStringLiteral("Invalid argument to time encode"));
    }

    TRecBuffer buffer = MarkedBuffer();
    // Seconds are dropped, not rounded: 09:05:59.999 is stored as 09 05.
    codec.EncodeBcdTime(buffer, Pos, 2, QTime(9, 5, 59, 999));
    EXPECT_EQ(FieldWithNeighbours(buffer, 2), Framed({0x09, 0x05}));
}

// Bit 0 is the lowest. B4 is 1011 0100, so three bits from bit 2 are 101, which is 5. Writing 5
// there into FF clears bits 2 to 4, leaving E3, and adds 5 << 2 = 14, giving F7.
TEST(EcrFnctBits, ReadsAndWritesRunsLeavingTheOtherBits)
{
    tEcrFnct codec;
    const TRecBuffer b4 = BufferWith({0xB4});
    EXPECT_EQ(codec.DecodeBits(b4, Pos, 2, 3), 5u);
    EXPECT_EQ(codec.DecodeBits(b4, Pos, 0, 8), 0xB4u);
    EXPECT_EQ(codec.DecodeBits(b4, Pos, 7, 1), 1u);
    EXPECT_EQ(codec.DecodeBits(b4, Pos, 5, 0), 0u);

    struct Case
    {
        uint8_t before;
        int firstBit;
        int bitCount;
        uint32_t value;
        uint8_t after;
    };
    const std::vector<Case> cases = {
        {0x00, 2, 3, 5, 0x14}, {0xFF, 2, 3, 5, 0xF7}, {0x00, 0, 2, 0x3F, 0x03}, // only the run is copied
        {0x5A, 7, 0, 1, 0x5A}, // a count of 0 writes nothing
    };
    for (const Case &c : cases) {
        TRecBuffer buffer = BufferWith({c.before});
        codec.EncodeBits(buffer, Pos, c.firstBit, c.bitCount, c.value);
        EXPECT_EQ(buffer[Pos], c.after) << "case " << (&c - cases.data());
    }

    TRecBuffer buffer = BufferWith({0xB4});
    EXPECT_TRUE(codec.TestBit(buffer, Pos, 2));
    EXPECT_FALSE(codec.TestBit(buffer, Pos, 0));
    // Step by step B4 becomes B5, then B1 once bit 2 is cleared; setting bit 7, which is already
    // set, changes nothing.
    codec.PutBit(buffer, Pos, 0, true);
    codec.PutBit(buffer, Pos, 2, false);
    codec.PutBit(buffer, Pos, 7, true);
    EXPECT_EQ(buffer[Pos], 0xB1);
}

// A run must end at bit 7 or below, and the shifted value must fit a byte. Surplus bits of a value
// are dropped only within that limit: 3F at bit 0 is accepted for a run of two bits, while 2 at
// bit 7 is refused.
TEST(EcrFnctBits, BadBitNumbersRaiseTheRangeErrorAndWriteNothing)
{
    tEcrFnct codec;
    const std::vector<std::function<void(TRecBuffer &)>> calls = {
        [&](TRecBuffer &b) { codec.EncodeBits(b, Pos, 7, 1, 2); }, // 2 << 7 is 256
        [&](TRecBuffer &b) { codec.EncodeBits(b, Pos, 6, 3, 1); }, // run past bit 7
        [&](TRecBuffer &b) { codec.DecodeBits(b, Pos, 6, 3); },
        [&](TRecBuffer &b) { codec.TestBit(b, Pos, 8); },
        [&](TRecBuffer &b) { codec.PutBit(b, Pos, 8, true); },
        [&](TRecBuffer &b) { codec.PutBit(b, Pos, -1, false); },
    };
    for (size_t i = 0; i < calls.size(); ++i) {
        TRecBuffer buffer = BufferWith({0x00});
        const TRecBuffer before = buffer;
        EXPECT_EQ(MessageOf<ERangeError>([&] { calls[i](buffer); }), QStringLiteral("Range check error"))
            << "call " << i;
        EXPECT_EQ(buffer, before) << "call " << i;
    }
}

// The tilde travels as byte FD and comes back as a tilde. A text shorter than its field is filled
// with zero bytes, and decoding ends at the first of them, so whatever lies behind it is ignored.
TEST(EcrFnctText, MapsTildeStopsAtZeroAndZeroFills)
{
    tEcrFnct codec;
    TRecBuffer buffer = MarkedBuffer();
    codec.EncodeText(buffer, Pos, 5, QStringLiteral("A~B"));
    EXPECT_EQ(FieldWithNeighbours(buffer, 5), Framed({0x41, 0xFD, 0x42, 0x00, 0x00}));
    EXPECT_EQ(codec.DecodeText(buffer, Pos, 5), QStringLiteral("A~B"));

    EXPECT_EQ(codec.DecodeText(BufferWith({0x41, 0x42, 0x00, 0x43}), Pos, 4), QStringLiteral("AB"));
    // Without a zero byte the field's length ends the text.
    EXPECT_EQ(codec.DecodeText(BufferWith({0x41, 0x42, 0x43}), Pos, 2), QStringLiteral("AB"));
    EXPECT_EQ(codec.DecodeText(BufferWith({0xE9}), Pos, 1), QStringLiteral("\u00E9"));
    // The register's bytes are code page 1252 both ways, its 80 to 9F
    // included; a character it cannot hold, or a control character, is
    // refused before anything is written, never sent as another one.
    EXPECT_EQ(codec.DecodeText(BufferWith({0x80, 0x93, 0x94}), Pos, 3), QStringLiteral("\u20AC\u201C\u201D"));
    buffer = MarkedBuffer();
    // The real question mark must pass as 3F, so an encoder cannot take a "?" in its converted
    // text as the sign of a character that failed.
    codec.EncodeText(buffer, Pos, 4, QStringLiteral("\u20AC\u2019?"));
    EXPECT_EQ(FieldWithNeighbours(buffer, 4), Framed({0x80, 0x92, 0x3F, 0x00}));
    // The first text begins with a character that can be held, which proves that the whole text is
    // examined before its first byte is written. The last one holds a character that takes two
    // UTF-16 units.
    for (const QString &text : {QStringLiteral("\u20AC\u4E2D"), QStringLiteral("A\tB"), QStringLiteral("A\nB"),
             QString::fromUtf16(u"A\U0001F600B")}) {
        buffer = MarkedBuffer();
        EXPECT_THROW(codec.EncodeText(buffer, Pos, 4, text), ETextCharacter) << text.toStdString();
        EXPECT_EQ(buffer, MarkedBuffer());
    }

    // A text of the field's length or longer is cut and leaves no zero byte.
    buffer = MarkedBuffer();
    codec.EncodeText(buffer, Pos, 3, QStringLiteral("ABCDEFG"));
    EXPECT_EQ(FieldWithNeighbours(buffer, 3), Framed({0x41, 0x42, 0x43}));
}

// Positions run from 0 to 6000. The whole field must lie inside, not just the bytes the text
// needs: three letters at 5990 are refused because their field of 20 would end at 6009.
TEST(EcrFnctBuffer, FieldsOutsideTheBufferRaiseTheRangeErrorBeforeWriting)
{
    tEcrFnct codec;
    TRecBuffer buffer = MarkedBuffer();
    // The last byte of the buffer is a field of its own.
    codec.EncodeBcd(buffer, 6000, 1, false, 42);
    EXPECT_EQ(codec.DecodeBcd(buffer, 6000, 1, false), 42);
    codec.EncodeText(buffer, 5998, 3, QStringLiteral("xyz"));
    EXPECT_EQ(codec.DecodeText(buffer, 5998, 3), QStringLiteral("xyz"));

    const std::vector<std::function<void(TRecBuffer &)>> calls = {
        [&](TRecBuffer &b) { codec.EncodeBcd(b, 5999, 3, true, 1); },
        [&](TRecBuffer &b) { codec.DecodeBcd(b, 6000, 2, false); },
        [&](TRecBuffer &b) { codec.EncodeText(b, 5990, 20, QStringLiteral("abc")); },
        [&](TRecBuffer &b) { codec.DecodeText(b, -1, 1); },
        [&](TRecBuffer &b) { codec.EncodeBcdDate(b, 5999, 3, 0, QDate(2003, 12, 25)); },
        [&](TRecBuffer &b) { codec.EncodeBcdTime(b, 6000, 2, QTime(1, 2)); },
        [&](TRecBuffer &b) { codec.PutBit(b, 6001, 0, true); },
        [&](TRecBuffer &b) { codec.EncodeBits(b, -5, 0, 1, 1); },
        [&](TRecBuffer &b) { codec.EncodeText(b, 0, 256, QStringLiteral("abc")); }, // lengths are bytes
    };
    for (size_t i = 0; i < calls.size(); ++i) {
        TRecBuffer marked = MarkedBuffer();
        EXPECT_EQ(MessageOf<ERangeError>([&] { calls[i](marked); }), QStringLiteral("Range check error"))
            << "call " << i;
        EXPECT_EQ(marked, MarkedBuffer()) << "call " << i;
    }
}

// The length must be a multiple of the record size and at most recordSize * mostRecords, the
// figure the message gives as expected: 105 is no multiple of 10, and 130 is 13 records where 12
// are allowed. A record size of 0 has to end in the same mismatch, not in a division by zero. With
// -7 the length becomes 9999, which 10 does not divide.
TEST(EcrFnctBlock, CountsWholeRecordsOrRaisesTheMismatch)
{
    tEcrFnct codec;
    EXPECT_EQ(codec.CheckBlockSize(100, 10, 12), 10);
    EXPECT_EQ(codec.CheckBlockSize(120, 10, 12), 12);
    EXPECT_EQ(codec.CheckBlockSize(0, 10, 12), 0);
    EXPECT_EQ(codec.CheckBlockSize(-1, 9999, 1), 1); // a negative length is taken as 9999

    struct Case
    {
        int length;
        int recordSize;
        int mostRecords;
        const char *message;
    };
    const std::vector<Case> cases = {
        {105, 10, 12, "Block Size Mismatch, got: 105\r  expecting: 120"},
        {130, 10, 12, "Block Size Mismatch, got: 130\r  expecting: 120"},
        {5, 0, 3, "Block Size Mismatch, got: 5\r  expecting: 0"},
        {-7, 10, 1000, "Block Size Mismatch, got: 9999\r  expecting: 10000"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(
            MessageOf<ERecMismatch>([&] { codec.CheckBlockSize(c.length, c.recordSize, c.mostRecords); }),
            QString::fromLatin1(c.message));
    }
}

// Plain and wide options are separate sets of ten slots, 0 to 9. The wide ones must carry 64 bits,
// which 1 << 40 proves, and IntOptions shows the same values that SetOption stores.
TEST(EcrFnctOptions, StartAtZeroAndCheckTheirIndex)
{
    tEcrFnct object;
    EXPECT_EQ(object.BlkNo, 0);
    EXPECT_EQ(object.BlkLen, 0);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(object.GetOption(i), 0);
        EXPECT_EQ(object.GetWideOption(i), 0);
    }

    object.SetOption(3, 1);
    object.SetOption(3, 1);
    object.SetOption(9, -5);
    object.SetWideOption(0, int64_t(1) << 40);
    EXPECT_EQ(object.GetOption(3), 1);
    EXPECT_EQ(object.GetOption(9), -5);
    EXPECT_EQ(object.IntOptions[9], -5);
    EXPECT_EQ(object.GetWideOption(0), int64_t(1) << 40);

    const std::vector<std::function<void()>> calls = {
        [&] { object.GetOption(10); },
        [&] { object.SetOption(-1, 7); },
        [&] { object.GetWideOption(10); },
        [&] { object.SetWideOption(10, 7); },
    };
    for (const auto &call : calls)
        EXPECT_EQ(MessageOf<ERangeError>(call), QStringLiteral("Range check error"));
    // The refused calls must not have touched a neighbouring slot.
    EXPECT_EQ(object.GetOption(3), 1);
}

TEST(EcrFnctTable, NamesItsTableByClassAndOpensTheObjectDatabaseForItsAlias)
{
    TempRoot root;
    auto config = kwa::dbconfig::EngineConfig::load(root.file(QStringLiteral("engine/IDAPI32.CFG")));
    config.addAlias(GetDataAliasName(), QStringLiteral("PARADOX"), QStringLiteral("PATH:C:\\Data"));
    // The alias has to be on disk before DataBaseName is called below, because that call opens the
    // database.
    config.save();
    root.makeDir(QStringLiteral("Data"));
    kwa::ui::TestAnswers answers;

    tEcrFnctTestTable object;
    EXPECT_EQ(object.TableName(), QStringLiteral("tEcrFnctTestTable"));
    EXPECT_EQ(object.TableType(), ttParadox);
    EXPECT_EQ(object.PrgRecSize(), 0);

    // A database left open by an earlier test would make the check after DataBaseName meaningless,
    // so the test stops here in that case.
    ASSERT_EQ(ObjectDatabase(), nullptr);
    EXPECT_EQ(object.DataBaseName(), QStringLiteral("Qd4_KWA_DATA"));
    EXPECT_NE(ObjectDatabase(), nullptr);
    EXPECT_TRUE(answers.messages().isEmpty());
    // The object database is global; closing it gives later tests the same closed start, and it
    // happens while the folder under root still exists.
    CloseObjectDatabase();
}
