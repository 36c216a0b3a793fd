/*
 * Reads and writes packed decimal fields and single bits in byte buffers, and looks for characters
 * that a text field refuses. Both BCD directions pass CheckSlice before they touch a byte, and
 * NumberToBcd takes its range from BcdFieldMaximum. The text helpers stand apart from the buffers:
 * FirstTypedRefused finds a character, and CharacterRefusal words a message with the help of
 * CharacterName.
 */
#include "platform/base/field_utils.h"

#include <QList>

#include <algorithm>

namespace kwa {

namespace {

void CheckSlice(const QByteArray &buffer, int position, int length)
{
    // Nine bytes is the limit because their 18 digits fit a qint64, while the 20 digits of ten
    // bytes could overflow it.
    if (position < 0 || length < 1 || length > 9 || position + length > buffer.size())
        throw Exception(QStringLiteral("Field of %1 bytes at %2 lies outside a buffer of %3 bytes")
                            .arg(length)
                            .arg(position)
                            .arg(buffer.size()));
}

} // namespace

void SetFlagBits(uint8_t &byte, uint8_t orMask, uint8_t andMask, bool set)
{
    byte = set ? uint8_t(byte | orMask) : uint8_t(byte & andMask);
}

void SetBit(uint8_t &byte, int bit, bool set)
{
    // Masking with 7 wraps the bit number, so bit 9 addresses bit 1.
    const auto mask = uint8_t(1u << (bit & 7));
    SetFlagBits(byte, mask, uint8_t(~mask), set);
}

qint64 BcdToNumber(const QByteArray &buffer, int position, int length, bool isSigned)
{
    CheckSlice(buffer, position, length);
    const auto byteAt = [&](int i) { return uint8_t(buffer[position + i]); };
    // Tested before decoding, signed or not: read as unsigned digits, 0xFF 0xFF would come out as
    // 16665.
    if (length == 2 && byteAt(0) == 0xFF && byteAt(1) == 0xFF)
        return 65535;
    qint64 value = 0;
    bool negative = false;
    for (int i = 0; i < length; ++i) {
        const uint8_t byte = byteAt(i);
        value = value * 10 + (byte >> 4);
        // The last low nibble of a signed field is no digit: 0x12 0x3D builds 1, 12, 123 and then
        // becomes -123.
        if (isSigned && i == length - 1)
            negative = (byte & 0x0F) == 0x0D;
        else
            value = value * 10 + (byte & 0x0F);
    }
    return negative ? -value : value;
}

qint64 BcdFieldMaximum(int length, bool isSigned)
{
    qint64 most = 0;
    for (int digit = 0; digit < 2 * length - (isSigned ? 1 : 0); ++digit)
        most = most * 10 + 9;
    return most;
}

void NumberToBcd(QByteArray &buffer, int position, int length, bool isSigned, qint64 value, const QString &fieldName)
{
    CheckSlice(buffer, position, length);
    // Must come before the range check, since 65535 is above the 9999 an unsigned two-byte field
    // holds.
    if (value == 65535 && length == 2) {
        buffer[position] = char(0xFF);
        buffer[position + 1] = char(0xFF);
        return;
    }
    const qint64 most = BcdFieldMaximum(length, isSigned);
    if (value > most || value < (isSigned ? -most : 0))
        throw EBcdOverflow(QStringLiteral("%1 does not fit %2: it holds %3 to %4")
                               .arg(value)
                               .arg(fieldName)
                               .arg(isSigned ? -most : 0)
                               .arg(most));
    const bool negative = value < 0;
    qint64 magnitude = negative ? -value : value;
    // Digits are taken from the lowest up, so bytes fill from the end: -123 in two signed bytes
    // gives 0x3D, then 0x12. Bytes left over become zero.
    int index = position + length - 1;
    if (isSigned) {
        buffer[index] = char(((magnitude % 10) << 4) | (negative ? 0x0D : 0x0C));
        magnitude /= 10;
        --index;
    }
    for (; index >= position; --index) {
        const int low = int(magnitude % 10);
        magnitude /= 10;
        const int high = int(magnitude % 10);
        magnitude /= 10;
        buffer[index] = char((high << 4) | low);
    }
}

QString CharacterName(char32_t c)
{
    const QString code
        = QStringLiteral("U+") + QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0'));
    // Format characters such as U+200B show nothing between quotes, so they too are named by code
    // alone.
    const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0) || QChar::category(c) == QChar::Other_Control
        || QChar::category(c) == QChar::Other_Format || QChar::category(c) == QChar::Other_Surrogate;
    if (control)
        return code;
    return QStringLiteral("\"%1\" (%2)").arg(QString::fromUcs4(&c, 1), code);
}

QString CharacterRefusal(const QString &fieldName, char32_t c)
{
    return QStringLiteral("The field \"%1\" cannot hold the character %2: it takes printable Windows-1252 "
                          "characters only.")
        .arg(fieldName, CharacterName(c));
}

std::optional<char32_t> FirstTypedRefused(
    const QString &text, const QString &kept, const std::function<bool(char32_t)> &takes)
{
    const QList<uint> typed = text.toUcs4();
    const QList<uint> before = kept.toUcs4();
    for (qsizetype i = 0; i < typed.size(); ++i) {
        const char32_t c = typed[i];
        if (takes(c))
            continue;
        // The i-th occurrence of c passes when the value held c that often.
        const qsizetype seen = std::count(typed.begin(), typed.begin() + i + 1, c);
        // If `kept` has one refused tab and `text` has two, the first passes (1 < 1 fails) and the
        // second is returned (1 < 2).
        if (std::count(before.begin(), before.end(), c) < seen)
            return c;
    }
    return std::nullopt;
}

} // namespace kwa
