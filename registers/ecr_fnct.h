#pragma once

#include "core/bde_odb_driver.h"
#include "core/object.h"
#include "core/value_formats.h"
#include "platform/base/exception.h"

#include <QDate>
#include <QString>
#include <QTime>

#include <array>
#include <cstdint>

namespace kwa::db {
class Table;
}

// The run-time range error: "Range check error". Raised for an index into the
// record buffer outside 0..6000, a bit number above 7, a shifted bit value above
// 255, a length outside 0..255 and an option index outside 0..9, always before
// anything is read or written.
class ERangeError : public Exception
{
public:
    ERangeError();
};

// The run-time conversion error ("Invalid argument to date encode", "Invalid
// argument to time encode").
KWA_DECLARE_EXCEPTION(EConvertError, Exception)

// A received block is not a whole number of records, or a record's decoder did
// not consume exactly one record.
KWA_DECLARE_EXCEPTION(ERecMismatch, Exception)

// A number that does not fit its packed BCD field: more digits than the field
// holds, or a negative number for an unsigned field. The codec refuses it
// rather than cut digits; a record encoder that knows the field adds its name
// and the scale of the table's value, the block encoder the table and the
// record (see tEcrPrgKwa3000::EncodeBlock).
class EFieldOverflow : public Exception
{
public:
    EFieldOverflow(int64_t value, int length, bool isSigned);
    // The same overflow under another message.
    EFieldOverflow(const EFieldOverflow &cause, const QString &message);
    // A value of the table field `field` outside 0..most, which the register's
    // field takes (a byte, a number in part of a field).
    static EFieldOverflow Beyond(int64_t value, int64_t most, const QString &field);

    // The value the codec was given (the table's value x Scale).
    int64_t Value = 0;
    // Digits the field holds: 2 x length, one less when signed.
    int Digits = 0;
    bool Signed = false;
    // The table field, when known.
    QString Field;
    // The table holds Value / Scale.
    double Scale = 1.0;
    // The table's value as text, when it could not be given to the codec
    // whole (empty: Value / Scale).
    QString Shown;
    // The largest value the field takes when it is not its digits' largest
    // (0: the digits').
    int64_t Most = 0;
    // The values the field takes, shown, when the table's rule is narrower
    // than the field's digits or the value is no number ("1 to 24"; empty:
    // from the digits and Most).
    QString Range;

    // "field "CLU": 1234567 does not fit the register's field (0 to 999999)";
    // without "field ..." when the field is not known.
    QString Describe() const;
};

// A text holding a character that the register's text fields cannot hold
// (no printable character of code page 1252): the codec refuses it rather
// than send another character. A record encoder that knows the field names
// it.
class ETextCharacter : public Exception
{
public:
    ETextCharacter(char32_t character, const QString &field = QString());
    char32_t Character = 0;
    QString Field;
};

// Runs `encode`, the encoding of the table field `field`: an overflow or a
// refused character it raises names that field.
template<class F> void EncodeNamed(const QString &field, F &&encode)
{
    try {
        encode();
    } catch (EFieldOverflow &overflow) {
        if (overflow.Field.isEmpty())
            overflow.Field = field;
        throw;
    } catch (const ETextCharacter &refused) {
        if (!refused.Field.isEmpty())
            throw;
        throw ETextCharacter(refused.Character, field);
    }
}

// One block of a transfer: 6001 bytes, positions 0 to 6000.
constexpr int RecBufferSize = 6001;

// The years a BCD date of two year digits reads back as (below 90: 20yy, else
// 19yy): a date outside them cannot be sent.
constexpr int FirstTwoDigitYear = 1990;
constexpr int LastTwoDigitYear = 2089;
using TRecBuffer = std::array<uint8_t, RecBufferSize>;

// The common base of the register program objects (tEcrPrg) and report objects
// (tEcrRpt): the codec of register record fields, the block counters shared by
// the block encoders and decoders, the object's options, and the identity of
// its table.
//
// Values of the codec:
//  - Dates are QDate. A null QDate is the empty date (a BCD date field of all
//    zero digits); table fields take it as an empty value. EncodeBcdDate writes
//    the empty date, and 30 December 1899 (the date value 0 of stored
//    date-times), as all zero bytes, so that it reads back as the empty date.
//  - Times of day are QTime with zero seconds; a null QTime encodes as 00:00.
//  - BCD numbers are 64-bit signed integers.
//  - Texts are single-byte strings of code page 1252.
//
// Positions are 0-based byte indexes into the record buffer; the position and
// every index a field covers must lie in 0..6000, else ERangeError is raised
// before the buffer is touched. Lengths are bytes (0..255), bits are numbered 0
// (least significant) to 7 within the byte at the position.
//
// The owner is the register driver (tEcr) that lists the object. It does not
// own the object: the driver's lists do. Objects read from an object record
// start without owner; the reader sets it.
//
// Everything here runs on the program's one thread.
class tEcrFnct : public TObject
{
    KWA_OBJECT(tEcrFnct, TObject)

public:
    explicit tEcrFnct(TObject *owner = nullptr);
    ~tEcrFnct() override;

    TObject *Owner() const { return m_owner; }
    void SetOwner(TObject *owner) { m_owner = owner; }

    // Number of the block being encoded or decoded; the first block is 1.
    int32_t BlkNo = 0;
    // Byte length of the current block; 0 means that there is no block.
    int32_t BlkLen = 0;
    // Options 1..6 of a report: area to poll, register printing, first and
    // last register, reset mode, report-specific value; the others carry no
    // meaning. Stored with the object.
    std::array<int32_t, 10> IntOptions {};
    // Copied and stored like the integer options; no operation reads them.
    std::array<int64_t, 10> WideOptions {};

    // Options by index 0..9; ERangeError for any other index. The setters
    // store only a changed value.
    int32_t GetOption(int index) const;
    void SetOption(int index, int32_t value);
    int64_t GetWideOption(int index) const;
    void SetWideOption(int index, int64_t value);

    // The record count of a block of `length` bytes with records of
    // `recordSize` bytes, at most `mostRecords` of them. A negative length is
    // taken as 9999. Raises ERecMismatch "Block Size Mismatch, got: <length>",
    // a carriage return, then "  expecting: <recordSize * mostRecords>" (two
    // blanks before "expecting") unless the length is a whole number of
    // records within the limit.
    virtual int CheckBlockSize(int length, int recordSize, int mostRecords);

    // BCD dates, format 0 YYMMDD, 1 MMDDYY, 2 DDMMYY; two-digit years below 90
    // are in the 2000s, others in the 1900s. Decoding an all-zero field gives
    // the empty (null) date; a field that is no calendar date, or a non-zero
    // field with another format, raises EConvertError "Invalid argument to
    // date encode". Encoding with another format writes nothing; encoding a
    // date outside FirstTwoDigitYear..LastTwoDigitYear raises EFieldOverflow
    // (the year would read back in another century).
    virtual QDate DecodeBcdDate(const TRecBuffer &buffer, int position, int length, int format);
    virtual void EncodeBcdDate(TRecBuffer &buffer, int position, int length, int format, const QDate &date);

    // Packed BCD, most significant digit first. A signed field keeps its sign
    // in the low nibble of its last byte (0xD negative, anything else positive;
    // 0xC written). In a 2-byte field the bytes FF FF stand for 65535, signed
    // or not. Encoding writes exactly `length` bytes; a value with more digits
    // than the field holds (2 x length, or 2 x length - 1 for a signed field),
    // or a negative value for an unsigned field, raises EFieldOverflow before
    // anything is written.
    virtual int64_t DecodeBcd(const TRecBuffer &buffer, int position, int length, bool isSigned);
    virtual void EncodeBcd(TRecBuffer &buffer, int position, int length, bool isSigned, int64_t value);

    // Bits firstBit .. firstBit + bitCount - 1 of the byte at the position. A
    // run past bit 7 raises ERangeError (a count of 0 reads 0 and writes
    // nothing); so does a value that, shifted left by firstBit, exceeds 255.
    // EncodeBits leaves the other bits of the byte as they were.
    virtual uint32_t DecodeBits(const TRecBuffer &buffer, int position, int firstBit, int bitCount);
    virtual void EncodeBits(TRecBuffer &buffer, int position, int firstBit, int bitCount, uint32_t value);
    virtual bool TestBit(const TRecBuffer &buffer, int position, int bit);
    virtual void PutBit(TRecBuffer &buffer, int position, int bit, bool set);

    // Text of at most `length` bytes, ending before the first zero byte; the
    // byte 0xFD reads as "~". Encoding zero-fills the field, writes "~" as
    // 0xFD and copies at most `length` characters.
    virtual QString DecodeText(const TRecBuffer &buffer, int position, int length);
    virtual void EncodeText(TRecBuffer &buffer, int position, int length, const QString &text);

    // BCD times HHMM: hours = value div 100, minutes = value mod 100; an hour
    // above 23 or a minute above 59 raises EConvertError "Invalid argument to
    // time encode". Encoding drops seconds and milliseconds.
    virtual QTime DecodeBcdTime(const TRecBuffer &buffer, int position, int length);
    virtual void EncodeBcdTime(TRecBuffer &buffer, int position, int length, const QTime &time);

    // The database name of the object's table. The base makes sure the object
    // database is open, then answers the data alias ("Qd4_KWA_DATA").
    virtual QString DataBaseName() const;
    // Bytes of one register record of this object (0 in the base).
    virtual int16_t PrgRecSize() const;
    // Always Paradox.
    virtual TBdeTableType TableType() const;
    // The class name in the base.
    virtual QString TableName() const;
    // Decodes the register record that begins at `position` into the table's
    // current row and moves `position` past it. Nothing in the base.
    virtual void DecodeRecord(
        kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position);

protected:
    // Raises ERangeError unless `length` bytes from `position` lie in the
    // buffer and the length is 0..255.
    static void CheckField(int position, int length);
    // Appends a row to the table, DecodeRecord into it and posts it; on any
    // failure the new row is cancelled and the failure raised again.
    void DecodeRecordAsNewRow(
        kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position);

private:
    TObject *m_owner = nullptr;
};

// A register function class Class derived from Parent whose constructor takes
// only the owner; the arguments after Parent are its further member
// declarations (public). Class is also the class's registered name.
#define KWA_ECR_FNCT_CLASS(Class, Parent, ...)                                                               \
    class Class : public Parent                                                                              \
    {                                                                                                        \
        KWA_OBJECT(Class, Parent)                                                                            \
                                                                                                             \
    public:                                                                                                  \
        explicit Class(TObject *owner = nullptr)                                                             \
            : Parent(owner)                                                                                  \
        { }                                                                                                  \
        __VA_ARGS__                                                                                          \
    };
