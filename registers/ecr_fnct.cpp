/*
 * Converts between the raw bytes of a register record and program values: packed decimal (BCD)
 * numbers, dates, times, bit groups and texts. Each converter first checks its position and length
 * against the fixed buffer size. Dates and times are built on the BCD number routines, so they
 * share their overflow refusal. A value the field cannot hold raises an exception carrying the
 * details for a readable message. DecodeRecordAsNewRow wraps the decoding of one record in a table
 * append and post, and drops the row when either fails.
 */
#include "registers/ecr_fnct.h"

#include "core/code_page.h"
#include "core/global_databases.h"
#include "core/global_object_database.h"
#include "platform/base/field_utils.h"
#include "platform/db/table.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>

namespace {

constexpr uint8_t TildeByte = 0xFD;
constexpr int EmptyDateYear = 1899;

[[noreturn]] void RangeError()
{
    throw ERangeError();
}

[[noreturn]] void InvalidDate()
{
    throw EConvertError(QStringLiteral("Invalid argument to date encode"));
}

void CheckIndex(int index)
{
    if (index < 0 || index > 9)
        RangeError();
}

void CheckBitNumber(int bit)
{
    if (bit < 0 || bit > 7)
        RangeError();
}

} // namespace

ERangeError::ERangeError()
    : Exception(QStringLiteral("Range check error"))
{ }

namespace {

// Digits a BCD field of `length` bytes holds.
int FieldDigits(int length, bool isSigned)
{
    // A signed field gives up one digit to the sign: 3 bytes hold 6 digits unsigned but 5 signed.
    // The lower bound of 0 covers a signed field of length 0, which would otherwise come out as
    // -1.
    return std::max(0, isSigned ? 2 * length - 1 : 2 * length);
}

// Every 64-bit magnitude has at most 19 digits.
constexpr int AllDigits = 19;

// The result fits 64 bits up to 19 digits; one more wraps. Callers therefore compare with
// AllDigits first or keep the count small.
uint64_t PowerOfTen(int digits)
{
    uint64_t power = 1;
    for (int i = 0; i < digits; ++i)
        power *= 10;
    return power;
}

QString CodecOverflowText(int64_t value, int length, bool isSigned)
{
    return QStringLiteral("%1 does not fit a register field of %2 digits%3")
        .arg(value)
        .arg(FieldDigits(length, isSigned))
        .arg(isSigned ? QString() : QStringLiteral(" without sign"));
}

} // namespace

EFieldOverflow::EFieldOverflow(int64_t value, int length, bool isSigned)
    : Exception(CodecOverflowText(value, length, isSigned))
    , Value(value)
    , Digits(FieldDigits(length, isSigned))
    , Signed(isSigned)
{ }

// The message is handed to the base class at construction, so details filled in later do not reach
// it. Code that sets Field, Shown, Range or Most builds a second exception through this
// constructor, with the text from Describe.
EFieldOverflow::EFieldOverflow(const EFieldOverflow &cause, const QString &message)
    : Exception(message)
    , Value(cause.Value)
    , Digits(cause.Digits)
    , Signed(cause.Signed)
    , Field(cause.Field)
    , Scale(cause.Scale)
    , Shown(cause.Shown)
    , Most(cause.Most)
    , Range(cause.Range)
{ }

// EncodeText knows no field name, so its refusals take the first wording; the second needs the
// field passed in.
ETextCharacter::ETextCharacter(char32_t character, const QString &field)
    : Exception(field.isEmpty()
              ? QStringLiteral("A text holds the character %1, which the register's text fields cannot hold.")
                    .arg(kwa::CharacterName(character))
              : kwa::CharacterRefusal(field, character))
    , Character(character)
    , Field(field)
{ }

// For limits that are not a full row of nines. The loop finds the smallest byte count whose digits
// can hold the limit: for 500, one byte (99) is too small, so the length is 2 and Digits becomes
// 4. Describe shows a positive limit itself rather than the digit range.
EFieldOverflow EFieldOverflow::Beyond(int64_t value, int64_t most, const QString &field)
{
    int length = 1;
    while (length < 9 && PowerOfTen(2 * length) <= uint64_t(std::max<int64_t>(most, 0)))
        ++length;
    EFieldOverflow overflow(value, length, false);
    overflow.Most = most;
    overflow.Field = field;
    return EFieldOverflow(overflow, overflow.Describe());
}

QString EFieldOverflow::Describe() const
{
    // Values shown in the table's unit: 2 decimals for a scale of 100.
    const int decimals = Scale > 1.0 ? std::clamp(int(std::lround(std::log10(Scale))), 0, 6) : 0;
    // With Scale 100, the value 12345678 refused by a 3-byte unsigned field is shown as 123456.78,
    // against a range of 0 to 9999.99.
    const auto shown = [&](double v) {
        return decimals > 0 ? QString::number(v / Scale, 'f', decimals) : QString::number(v, 'f', 0);
    };
    const QString value = !Shown.isEmpty() ? Shown
        : decimals > 0                     ? shown(double(Value))
                                           : QString::number(Value);
    // An explicit limit wins over the digit count. From 19 digits on, the 64-bit value is the real
    // bound, so its rounded maximum is shown instead of a power of ten.
    const double most = Most > 0 ? double(Most) : Digits >= AllDigits ? 9.2e18 : double(PowerOfTen(Digits) - 1);
    const QString range = !Range.isEmpty() ? Range
        : Signed                          ? QStringLiteral("%1 to %2").arg(shown(-most), shown(most))
                                          : QStringLiteral("0 to %1").arg(shown(most));
    const QString where = Field.isEmpty() ? QString() : QStringLiteral("field \"%1\": ").arg(Field);
    return QStringLiteral("%1%2 does not fit the register's field (%3)").arg(where, value, range);
}

tEcrFnct::tEcrFnct(TObject *owner)
    : m_owner(owner)
{ }

tEcrFnct::~tEcrFnct() = default;

// Both ends must lie inside the buffer. A length of 0 passes, but only at a position within the
// buffer. The first test also bounds both numbers, so the sum in the second cannot overflow.
void tEcrFnct::CheckField(int position, int length)
{
    if (position < 0 || position >= RecBufferSize || length < 0 || length > 255)
        RangeError();
    if (length > 0 && position + length - 1 >= RecBufferSize)
        RangeError();
}

int32_t tEcrFnct::GetOption(int index) const
{
    CheckIndex(index);
    return IntOptions[size_t(index)];
}

void tEcrFnct::SetOption(int index, int32_t value)
{
    CheckIndex(index);
    if (IntOptions[size_t(index)] != value)
        IntOptions[size_t(index)] = value;
}

int64_t tEcrFnct::GetWideOption(int index) const
{
    CheckIndex(index);
    return WideOptions[size_t(index)];
}

void tEcrFnct::SetWideOption(int index, int64_t value)
{
    CheckIndex(index);
    if (WideOptions[size_t(index)] != value)
        WideOptions[size_t(index)] = value;
}

// Returns how many whole records a block holds. With 20-byte records and at most 5, a length of 60
// gives 3, while 65 is refused because 3 * 20 is not 65. The multiplication also catches a count
// that wrapped at 16 bits. A record size of 0 accepts only an empty block.
int tEcrFnct::CheckBlockSize(int length, int recordSize, int mostRecords)
{
    if (length < 0)
        length = 9999;
    // The count is an unsigned 16-bit number, as the register's block header holds it.
    const int count = recordSize == 0 ? 0 : int(uint16_t(length / recordSize));
    if (count <= mostRecords && int64_t(count) * recordSize == length)
        return count;
    throw ERecMismatch(QStringLiteral("Block Size Mismatch, got: %1\r  expecting: %2")
                           .arg(length)
                           .arg(int64_t(recordSize) * mostRecords));
}

QDate tEcrFnct::DecodeBcdDate(const TRecBuffer &buffer, int position, int length, int format)
{
    const int64_t v = DecodeBcd(buffer, position, length, false);
    // Zero digits mean no date, and this is decided before the format is looked at.
    if (v == 0)
        return QDate();
    int64_t yy = 0;
    int64_t month = 0;
    int64_t day = 0;
    // The same six digits are split by format: 0 is year, month, day; 1 is month, day, year; 2 is
    // day, month, year.
    switch (format) {
    case 0:
        yy = v / 10000;
        month = (v % 10000) / 100;
        day = v % 100;
        break;
    case 1:
        yy = v % 100;
        month = v / 10000;
        day = (v % 10000) / 100;
        break;
    case 2:
        yy = v % 100;
        month = (v % 10000) / 100;
        day = v / 10000;
        break;
    default:
        InvalidDate();
    }
    if (yy < 0 || month < 1 || month > 12 || day < 1 || day > 31)
        InvalidDate();
    // The last two digits of FirstTwoDigitYear are the pivot. Were it 80, then 79 would read as
    // 2079 and 80 as 1980. EncodeBcdDate must use the same window, or dates would change century
    // on the way back.
    const int64_t year = yy < FirstTwoDigitYear % 100 ? 2000 + yy : 1900 + yy;
    if (year > 9999)
        InvalidDate();
    const QDate date(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day));
    // The day test above allows 31 in every month; this one refuses dates such as 31 April.
    if (!date.isValid())
        InvalidDate();
    return date;
}

void tEcrFnct::EncodeBcdDate(TRecBuffer &buffer, int position, int length, int format, const QDate &date)
{
    if (format < 0 || format > 2)
        return;
    // The empty date, and the date value 0 it stands for, are written as zero
    // digits: the register has no year 1899, and zeros read back as the empty date.
    int64_t value = 0;
    if (date.isValid() && date != QDate(EmptyDateYear, 12, 30)) {
        // Only two year digits are stored, so a year outside the window would read back in another
        // century. The message gets the full date and the allowed span in place of the digit
        // range.
        if (date.year() < FirstTwoDigitYear || date.year() > LastTwoDigitYear) {
            EFieldOverflow overflow(date.year(), 1, false);
            overflow.Shown = date.toString(Qt::ISODate);
            overflow.Range = QStringLiteral("%1-01-01 to %2-12-31").arg(FirstTwoDigitYear).arg(LastTwoDigitYear);
            throw EFieldOverflow(overflow, overflow.Describe());
        }
        const int64_t yy = ((date.year() % 100) + 100) % 100;
        const int64_t month = date.month();
        const int64_t day = date.day();
        // 5 March of a year ending in 24 becomes 240305, 30524 or 50324 for formats 0, 1 and 2;
        // EncodeBcd adds the leading zero.
        switch (format) {
        case 0:
            value = yy * 10000 + month * 100 + day;
            break;
        case 1:
            value = month * 10000 + day * 100 + yy;
            break;
        default:
            value = day * 10000 + month * 100 + yy;
            break;
        }
    }
    EncodeBcd(buffer, position, length, false, value);
}

int64_t tEcrFnct::DecodeBcd(const TRecBuffer &buffer, int position, int length, bool isSigned)
{
    CheckField(position, length);
    const uint8_t *bytes = buffer.data() + position;
    // Two FF bytes are a special value that EncodeBcd writes for 65535. Summed as digits they
    // would give 16665.
    if (length == 2 && bytes[0] == 0xFF && bytes[1] == 0xFF)
        return 65535;
    // Unsigned arithmetic: fields longer than 18 digits wrap instead of
    // overflowing. Two digits a byte; a signed field's last byte holds its
    // last digit and the sign.
    uint64_t value = 0;
    const int whole = isSigned && length > 0 ? length - 1 : length;
    for (int i = 0; i < whole; ++i)
        value = value * 100 + uint64_t(bytes[i] >> 4) * 10 + (bytes[i] & 0x0F);
    if (whole == length)
        return int64_t(value);
    const uint8_t last = bytes[whole];
    value = value * 10 + (last >> 4);
    // Only the sign nibble D makes the number negative; any other reads as positive. The bytes 12
    // 3D give -123.
    return (last & 0x0F) == 0x0D ? int64_t(0 - value) : int64_t(value);
}

void tEcrFnct::EncodeBcd(TRecBuffer &buffer, int position, int length, bool isSigned, int64_t value)
{
    CheckField(position, length);
    // Must come before the digit check, since 65535 has five digits and a two-byte field holds at
    // most four.
    if (value == 65535 && length == 2) {
        buffer[size_t(position)] = 0xFF;
        buffer[size_t(position) + 1] = 0xFF;
        return;
    }
    const bool negative = value < 0;
    // Negating in unsigned arithmetic keeps the lowest 64-bit value well defined.
    uint64_t magnitude = negative ? 0 - uint64_t(value) : uint64_t(value);
    // Refused, never cut: the register would read another number.
    const int digits = FieldDigits(length, isSigned);
    // The check runs before the first byte is written, so a refusal leaves the buffer as it was.
    // Fields of 19 or more digits hold any magnitude and skip PowerOfTen, which could wrap there.
    if ((negative && !isSigned) || (digits < AllDigits && magnitude >= PowerOfTen(digits)))
        throw EFieldOverflow(value, length, isSigned);
    // From the last byte backwards.
    int index = position + length - 1;
    // The last byte pairs the lowest digit with the sign: -123 in two bytes gives 3D here, then 12
    // from the loop.
    if (isSigned && length > 0) {
        buffer[size_t(index)] = uint8_t(((magnitude % 10) << 4) | (negative ? 0x0D : 0x0C));
        magnitude /= 10;
        --index;
    }
    for (; index >= position; --index) {
        const uint8_t low = uint8_t(magnitude % 10);
        magnitude /= 10;
        const uint8_t high = uint8_t(magnitude % 10);
        magnitude /= 10;
        buffer[size_t(index)] = uint8_t((high << 4) | low);
    }
}

// Bits count from the lowest, and a group may not cross into the next byte. From B4, three bits
// starting at bit 2 give 5.
uint32_t tEcrFnct::DecodeBits(const TRecBuffer &buffer, int position, int firstBit, int bitCount)
{
    CheckField(position, 1);
    if (firstBit < 0 || bitCount < 0)
        RangeError();
    if (bitCount == 0)
        return 0;
    if (firstBit + bitCount > 8)
        RangeError();
    const uint32_t mask = (1u << bitCount) - 1;
    return (uint32_t(buffer[size_t(position)]) >> firstBit) & mask;
}

void tEcrFnct::EncodeBits(TRecBuffer &buffer, int position, int firstBit, int bitCount, uint32_t value)
{
    CheckField(position, 1);
    if (firstBit < 0 || bitCount < 0)
        RangeError();
    uint64_t shifted = 0;
    // Shifting in 64 bits loses nothing of the value, so the test against 255 sees every bit
    // beyond the byte. The bound of 32 keeps the shift itself defined.
    if (firstBit < 32)
        shifted = uint64_t(value) << firstBit;
    else if (value != 0)
        RangeError();
    if (shifted > 255)
        RangeError();
    if (bitCount == 0)
        return;
    if (firstBit + bitCount > 8)
        RangeError();
    // Only the bits of the group change; its neighbours in the byte keep their values.
    const uint32_t mask = ((1u << bitCount) - 1) << firstBit;
    uint8_t &byte = buffer[size_t(position)];
    byte = uint8_t((byte & ~mask) | (uint32_t(shifted) & mask));
}

bool tEcrFnct::TestBit(const TRecBuffer &buffer, int position, int bit)
{
    CheckField(position, 1);
    CheckBitNumber(bit);
    return (buffer[size_t(position)] >> bit) & 1;
}

void tEcrFnct::PutBit(TRecBuffer &buffer, int position, int bit, bool set)
{
    CheckField(position, 1);
    CheckBitNumber(bit);
    uint8_t &byte = buffer[size_t(position)];
    if (set)
        byte = uint8_t(byte | (1u << bit));
    else
        byte = uint8_t(byte & ~(1u << bit));
}

QString tEcrFnct::DecodeText(const TRecBuffer &buffer, int position, int length)
{
    CheckField(position, length);
    QByteArray bytes;
    bytes.reserve(length);
    for (int i = 0; i < length; ++i) {
        const uint8_t byte = buffer[size_t(position + i)];
        // A zero byte ends the text early; a text filling the whole field has no terminator.
        if (byte == 0)
            break;
        bytes.append(byte == TildeByte ? '~' : char(byte));
    }
    return FromCp1252(bytes);
}

void tEcrFnct::EncodeText(TRecBuffer &buffer, int position, int length, const QString &text)
{
    CheckField(position, length);
    // Only the characters that can reach the field are checked, because the rest is cut off below.
    // The check precedes the writing, so a refused text changes nothing in the buffer.
    if (const std::optional<char32_t> refused = FirstUnprintableCp1252(text.left(length)))
        throw ETextCharacter(*refused);
    QByteArray bytes = ToCp1252(text);
    bytes.replace('~', char(TildeByte));
    // Shorter texts are padded with zeros, which overwrites what an earlier, longer text left and
    // gives DecodeText its end mark.
    for (int i = 0; i < length; ++i)
        buffer[size_t(position + i)] = i < bytes.size() ? uint8_t(bytes[i]) : 0;
}

// The digits are hours times 100 plus minutes: 930 is 09:30. Zero is midnight. Two FF bytes decode
// as 65535, so they are refused as hour 655.
QTime tEcrFnct::DecodeBcdTime(const TRecBuffer &buffer, int position, int length)
{
    const int64_t v = DecodeBcd(buffer, position, length, false);
    const int64_t hours = v / 100;
    const int64_t minutes = v % 100;
    if (v < 0 || hours > 23 || minutes > 59)
        throw EConvertError(QStringLiteral("Invalid argument to time encode"));
    return QTime(int(hours), int(minutes), 0);
}

void tEcrFnct::EncodeBcdTime(TRecBuffer &buffer, int position, int length, const QTime &time)
{
    // Seconds are dropped. An invalid time is written as 0 and so reads back as midnight.
    const int64_t value = time.isValid() ? time.hour() * 100 + time.minute() : 0;
    EncodeBcd(buffer, position, length, false, value);
}

QString tEcrFnct::DataBaseName() const
{
    // The object database is opened before the alias name is asked for.
    OpenObjectDatabase();
    return GetDataAliasName();
}

int16_t tEcrFnct::PrgRecSize() const
{
    return 0;
}

TBdeTableType tEcrFnct::TableType() const
{
    return ttParadox;
}

QString tEcrFnct::TableName() const
{
    return ClassName();
}

void tEcrFnct::DecodeRecord(kwa::db::Table &, const TRecBuffer &, int, int &) { }

// The row is posted only after the whole record has been decoded. On failure the exception goes on
// to the caller, and position stays wherever DecodeRecord left it.
void tEcrFnct::DecodeRecordAsNewRow(
    kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position)
{
    table.append();
    try {
        DecodeRecord(table, buffer, recordIndex, position);
        table.post();
    } catch (...) {
        // Cancels only a row that is still being inserted, so no half-filled row stays pending in
        // the table.
        if (table.state() == kwa::db::Table::Insert)
            table.cancel();
        throw;
    }
}
