/*
 * Exercises the helpers that write numbers into a slice of a byte buffer and read them back, and
 * those that change single bits of a byte. Numbers are compared byte for byte and then read again;
 * a refused number must leave the buffer as it was.
 */
#include "platform/base/field_utils.h"

#include <gtest/gtest.h>

// Packed BCD slices and flag bits of a parameter block.

namespace {

using namespace kwa;

QByteArray Hex(const char *hex)
{
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}

struct BcdCase
{
    int length;
    bool isSigned;
    qint64 value;
    const char *bytes;
};

TEST(FieldUtils, NumbersBothWays)
{
    // A signed slice gives its last nibble to the sign, C for plus and D for minus, so 5 bytes
    // hold 9 digits. 65535 in two unsigned bytes is the one value here not written as digits: it
    // becomes FF FF.
    const BcdCase cases[] = {
        {5, true, 15000, "00 00 15 00 0C"}, // 150.00 in hundredths
        {5, true, 12345, "00 00 12 34 5C"}, // 1.2345 in ten-thousandths
        {5, true, -500, "00 00 00 50 0D"}, // -5.00
        {4, true, 150000, "01 50 00 0C"}, // 15% in ten-thousandths
        {3, false, 123456, "12 34 56"},
        {2, false, 65535, "FF FF"},
        {2, false, 12, "00 12"},
        {1, false, 99, "99"},
        {5, true, 999999999, "99 99 99 99 9C"},
    };
    for (const BcdCase &c : cases) {
        // The slice starts at offset 1, so the 0x5A on either side shows a write that runs over.
        QByteArray buffer(8, '\x5A');
        NumberToBcd(buffer, 1, c.length, c.isSigned, c.value, QStringLiteral("Field"));
        EXPECT_EQ(buffer.mid(1, c.length).toHex(), Hex(c.bytes).toHex()) << c.value;
        EXPECT_EQ(buffer[0], '\x5A');
        EXPECT_EQ(buffer[1 + c.length], '\x5A');
        EXPECT_EQ(BcdToNumber(buffer, 1, c.length, c.isSigned), c.value) << c.bytes;
    }
    // Any sign nibble but 0xD reads as positive.
    EXPECT_EQ(BcdToNumber(Hex("00 50 0F"), 0, 3, true), 500);
}

TEST(FieldUtils, TooManyDigitsAreRefusedNamingTheField)
{
    const struct
    {
        int length;
        bool isSigned;
        qint64 value;
    } refused[] = {{5, true, 1000000000}, {5, true, -1000000000}, {1, false, 100}, {3, false, 1000000},
        {2, false, -1}, {2, false, 10000}};
    for (const auto &r : refused) {
        QByteArray buffer = Hex("11 22 33 44 55");
        try {
            NumberToBcd(buffer, 0, r.length, r.isSigned, r.value, QStringLiteral("Fixed Percent:"));
            ADD_FAILURE() << r.value << " was written";
        } catch (const EBcdOverflow &e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("Fixed Percent:"))) << e.message().toStdString();
        }
        EXPECT_EQ(buffer, Hex("11 22 33 44 55")) << r.value;
    }
    // Two bytes from offset 1 would end one past this two-byte buffer.
    QByteArray small(2, '\0');
    EXPECT_THROW(NumberToBcd(small, 1, 2, false, 1, QStringLiteral("x")), Exception);
    EXPECT_THROW(BcdToNumber(small, 1, 2, false), Exception);
}

TEST(FieldUtils, FlagBitsKeepTheOthers)
{
    uint8_t byte = 0xA0;
    // The second number is the complement of the first: 0xA0 | 8 = 0xA8, then 0xA8 & 127 = 0x28.
    SetFlagBits(byte, 8, 247, true);
    EXPECT_EQ(byte, 0xA8);
    SetFlagBits(byte, 128, 127, false);
    EXPECT_EQ(byte, 0x28);
    SetBit(byte, 0, true);
    SetBit(byte, 5, false);
    EXPECT_EQ(byte, 0x09);
}

} // namespace
