#pragma once

#include "platform/base/exception.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// Bits and packed BCD numbers inside a byte buffer: the parameter blocks of
// the register's records and the controls bound to slices of them.
//
// Packed BCD: two decimal digits a byte, tens in the high nibble, the last
// digit in the last byte. A signed field gives the last byte's low nibble to
// the sign (0xD negative, 0xC otherwise; only 0xD reads as negative), so it
// holds 2 x length - 1 digits. A two-byte field holding 0xFF 0xFF stands for
// 65535 ("none"), and 65535 is written into a two-byte field that way.
namespace kwa {

// A value with more digits than its field holds; the message names the field.
KWA_DECLARE_EXCEPTION(EBcdOverflow, Exception)

// The byte or-ed with orMask when `set`, else and-ed with andMask.
void SetFlagBits(uint8_t &byte, uint8_t orMask, uint8_t andMask, bool set);
// Bit `bit` (0 the lowest) of the byte set or cleared; the other bits kept.
void SetBit(uint8_t &byte, int bit, bool set);

// The number in `length` bytes from `position`. Raises Exception when the
// field lies outside the buffer.
qint64 BcdToNumber(const QByteArray &buffer, int position, int length, bool isSigned);

// The most a field holds (its digits all nines).
qint64 BcdFieldMaximum(int length, bool isSigned);

// Writes the value into `length` bytes from `position`. A value with more
// digits than the field holds raises EBcdOverflow naming `fieldName` and
// leaves the buffer as it was; so does a negative value in an unsigned field.
void NumberToBcd(QByteArray &buffer, int position, int length, bool isSigned, qint64 value, const QString &fieldName);

// A character as a message names it: the character in quotes and its code
// ("\u00e9" (U+00E9)), the code alone for a control character (U+0009).
QString CharacterName(char32_t c);
// The refusal of a text field's value that holds a character the field
// cannot take: "The field "Descriptor" cannot hold the character ...".
QString CharacterRefusal(const QString &fieldName, char32_t c);
// The first character of `text` (a surrogate pair is one) that `takes`
// refuses and that `kept`, the value the text replaces, does not hold as
// often: a character the value held before (a control character the register
// sent, say) was not typed and passes. None when every character passes.
std::optional<char32_t> FirstTypedRefused(
    const QString &text, const QString &kept, const std::function<bool(char32_t)> &takes);

} // namespace kwa
