#include "programming/prg_table_layout.h"

#include "registers/ecr_kwa3000.h"
#include "registers/ecr_prg_kwa3000_memalloc.h"
#include "registers/work_file.h"

#include <QByteArray>
#include <QStringList>
#include <QtMath>

#include <algorithm>

#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

using kwa::db::Field;
using kwa::db::FieldDef;
using kwa::db::FieldKind;
using kwa::db::IndexDef;
using kwa::db::Table;

namespace kwa::prg {

namespace {

constexpr int64_t DisabledTime = 9999;

FieldDef def(const QString &name, FieldKind kind, int size = 0)
{
    return FieldDef {name, kind, size, false};
}

Clock &TheClock()
{
    static Clock clock;
    return clock;
}

} // namespace

QDateTime Now()
{
    return TheClock() ? TheClock()() : QDateTime::currentDateTime();
}

void SetClock(Clock clock)
{
    TheClock() = std::move(clock);
}

FieldDef Alpha(const QString &name, int size)
{
    return def(name, FieldKind::Alpha, size);
}
FieldDef Short(const QString &name)
{
    return def(name, FieldKind::Short);
}
FieldDef Long(const QString &name)
{
    return def(name, FieldKind::Long);
}
FieldDef Number(const QString &name)
{
    return def(name, FieldKind::Number);
}
FieldDef Money(const QString &name)
{
    return def(name, FieldKind::Money);
}
FieldDef Logical(const QString &name)
{
    return def(name, FieldKind::Logical);
}
FieldDef TimeField(const QString &name)
{
    return def(name, FieldKind::Time);
}
FieldDef DateField(const QString &name)
{
    return def(name, FieldKind::Date);
}
FieldDef Timestamp(const QString &name)
{
    return def(name, FieldKind::Timestamp);
}
FieldDef Blob(const QString &name)
{
    return def(name, FieldKind::Blob);
}
FieldDef Bytes(const QString &name, int size)
{
    return def(name, FieldKind::Bytes, size);
}

IndexDef Primary(const QStringList &fields)
{
    return IndexDef {QString(), fields, kwa::db::ixPrimary | kwa::db::ixUnique};
}

IndexDef SecondaryNoCase(const QString &field)
{
    return IndexDef {field, {field}, kwa::db::ixCaseInsensitive};
}

void StoreInteger(Field field, qint64 value)
{
    qint64 low = std::numeric_limits<qint64>::min();
    qint64 high = std::numeric_limits<qint64>::max();
    switch (field.kind()) {
    case FieldKind::Short:
        low = std::numeric_limits<int16_t>::min();
        high = std::numeric_limits<int16_t>::max();
        break;
    case FieldKind::Long:
    case FieldKind::AutoInc:
        low = std::numeric_limits<int32_t>::min();
        high = std::numeric_limits<int32_t>::max();
        break;
    case FieldKind::Logical:
        low = 0;
        high = 1;
        break;
    default:
        break;
    }
    if (value < low || value > high)
        throw ERecMismatch(QStringLiteral("Value %1 does not fit field \"%2\" (%3 to %4)")
                               .arg(value)
                               .arg(field.name())
                               .arg(low)
                               .arg(high));
    if (field.kind() == FieldKind::Number || field.kind() == FieldKind::Money)
        field.setAsFloat(double(value));
    else
        field.setAsInt64(value);
}

void StoreInteger(Table &table, const QString &field, qint64 value)
{
    StoreInteger(table.fieldByName(field), value);
}

namespace {

// The number of record `recordIndex` of the block in hand.
qint64 ReceivedNumber(const tEcrPrgKwa3000 &codec, const TableLayout &layout, int recordIndex)
{
    return layout.numberFromBlock > 0
        ? qint64(layout.perBlock) * (codec.BlkNo - layout.numberFromBlock) + recordIndex + 1
        : recordIndex + 1;
}

} // namespace

void DecodeLayoutRecord(tEcrPrgKwa3000 &codec, const TableLayout &layout, Table &table,
    const TRecBuffer &buffer, int recordIndex, int position)
{
    if (layout.numberField)
        StoreInteger(table, QLatin1String(layout.numberField), ReceivedNumber(codec, layout, recordIndex));
    for (const RecordField &f : layout.record) {
        const int at = position + f.offset;
        Field field = table.fieldByName(QLatin1String(f.field));
        switch (f.codec) {
        case Codec::Text:
        case Codec::TextDigits:
            field.setAsString(codec.DecodeText(buffer, at, f.width));
            break;
        case Codec::TextFF:
            field.setAsString(codec.DecodeTextFF(buffer, at, f.width));
            break;
        case Codec::BcdU:
        case Codec::BcdS: {
            const int64_t value = codec.DecodeBcd(buffer, at, f.width, f.codec == Codec::BcdS);
            if (f.scale != 1.0)
                field.setAsFloat(double(value) / f.scale);
            else
                StoreInteger(field, value);
            break;
        }
        case Codec::Bit:
            field.setAsBool(codec.TestBit(buffer, at, f.bit));
            break;
        case Codec::Byte:
            StoreInteger(field, buffer[size_t(at)]);
            break;
        case Codec::Time:
            field.setAsTime(codec.DecodeBcdTime(buffer, at, f.width));
            break;
        case Codec::TimeOrOff: {
            const bool off = codec.DecodeBcd(buffer, at, f.width, false) == DisabledTime;
            table.fieldByName(QLatin1String(f.flag)).setAsBool(off);
            field.setAsTime(off ? QTime(0, 0) : codec.DecodeBcdTime(buffer, at, f.width));
            break;
        }
        }
    }
}

namespace {

// The register's value of a number field: the table's value x scale, rounded.
// A value beyond every register field is refused here, as the codec refuses
// one beyond its own field.
int64_t RegisterValue(const RecordField &f, const Field &field)
{
    const double value = f.scale != 1.0 ? field.asFloat() * f.scale : field.asFloat();
    // 2^63: the first double beyond the 64-bit integers.
    constexpr double Beyond = 9223372036854775808.0;
    if (!(value > -Beyond && value < Beyond)) {
        EFieldOverflow overflow(
            value < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max(), f.width,
            f.codec == Codec::BcdS);
        overflow.Shown = field.asString();
        throw overflow;
    }
    return qRound64(value);
}

void EncodeLayoutField(tEcrPrgKwa3000 &codec, const RecordField &f, TRecBuffer &buffer, Table &table, int at)
{
    const Field field = table.fieldByName(QLatin1String(f.field));
    switch (f.codec) {
    case Codec::Text:
        codec.EncodeText(buffer, at, f.width, field.asString());
        break;
    case Codec::TextFF:
        codec.EncodeTextFF(buffer, at, f.width, field.asString());
        break;
    case Codec::TextDigits: {
        const QString text = field.asString();
        codec.EncodeText(buffer, at, f.width, text);
        for (int i = 0; i < f.width && i < text.size(); ++i)
            if (text[i] >= u'0' && text[i] <= u'9')
                buffer[size_t(at + i)] = uint8_t(text[i].unicode() - u'0');
        break;
    }
    case Codec::BcdU:
    case Codec::BcdS:
        codec.EncodeBcd(buffer, at, f.width, f.codec == Codec::BcdS, RegisterValue(f, field));
        break;
    case Codec::Bit:
        codec.PutBit(buffer, at, f.bit, field.asBool());
        break;
    case Codec::Byte: {
        const qint64 value = field.asInt64();
        if (value < 0 || value > 255)
            throw EFieldOverflow::Beyond(value, 255, QLatin1String(f.field));
        buffer[size_t(at)] = uint8_t(value);
        break;
    }
    case Codec::Time:
        codec.EncodeBcdTime(buffer, at, f.width, field.asTime());
        break;
    case Codec::TimeOrOff:
        if (table.fieldByName(QLatin1String(f.flag)).asBool())
            codec.EncodeBcd(buffer, at, f.width, false, DisabledTime);
        else
            codec.EncodeBcdTime(buffer, at, f.width, field.asTime());
        break;
    }
}

// The field as a send writes it: a text field that holds the value the
// table's empty place reads as there goes out as the empty place's bytes
// (those the register's own empty field came as), every other as the codec
// writes its value.
void EncodeLayoutFieldAsSent(
    tEcrPrgKwa3000 &codec, const RecordField &f, TRecBuffer &buffer, Table &table, int at)
{
    EncodeLayoutField(codec, f, buffer, table, at);
    if (f.codec != Codec::Text
        || !codec.FieldHoldsEmptyPlaceValue(table, table.fieldByName(QLatin1String(f.field)).index()))
        return;
    const QByteArray blank = codec.EmptyPlaceRecord(table);
    if (f.offset < 0 || f.offset + f.width > blank.size())
        return;
    std::copy_n(blank.constData() + f.offset, f.width, buffer.begin() + at);
}

} // namespace

void EncodeLayoutRecord(
    tEcrPrgKwa3000 &codec, const TableLayout &layout, TRecBuffer &buffer, Table &table, int position)
{
    for (const RecordField &f : layout.record) {
        try {
            EncodeLayoutFieldAsSent(codec, f, buffer, table, position + f.offset);
        } catch (EFieldOverflow &overflow) {
            overflow.Field = QLatin1String(f.field);
            overflow.Scale = f.scale;
            throw;
        } catch (const ETextCharacter &refused) {
            throw ETextCharacter(refused.Character, QLatin1String(f.field));
        }
    }
}

namespace {

// The bits of each of the record's first `size` bytes that a field of the
// layout holds: every bit of a byte a field of any other kind holds, a
// flag's own bit of its byte.
std::vector<uint8_t> HeldBits(const TableLayout &layout, int size)
{
    std::vector<uint8_t> held(size_t(size), 0);
    for (const RecordField &f : layout.record) {
        if (f.codec == Codec::Bit) {
            if (f.offset >= 0 && f.offset < size && f.bit >= 0 && f.bit < 8)
                held[size_t(f.offset)] |= uint8_t(1u << f.bit);
            continue;
        }
        for (int at = std::max(f.offset, 0); at < std::min(f.offset + std::max(f.width, 1), size); ++at)
            held[size_t(at)] = 0xFF;
    }
    return held;
}

QString Offsets(int at, int end)
{
    return at == end ? QStringLiteral("offset %1").arg(at)
                     : QStringLiteral("offsets %1 to %2").arg(at).arg(end);
}

QString SentBytes(const QByteArray &sent)
{
    const bool zero = std::all_of(sent.cbegin(), sent.cend(), [](char byte) { return byte == 0; });
    return zero ? QStringLiteral("zero bytes") : QString::fromLatin1(sent.toHex(' ').toUpper());
}

// Where the record decoded last lies: its number in a table numbered by
// place, else its block and its place there.
QString PlaceOf(const tEcrPrgKwa3000 &codec, const TableLayout &layout, Table &table, int recordIndex)
{
    return layout.numberField
        ? QStringLiteral("record %1").arg(table.fieldByName(QLatin1String(layout.numberField)).asString())
        : QStringLiteral("block %1, record %2").arg(codec.BlkNo).arg(recordIndex + 1);
}

// Tells each run of bytes of the record at `position` that no field of the
// layout holds and that came other than a send writes them: `written`, the
// record a send writes, where it is given (the empty place's), else zero
// bytes (a send writes nothing there). With `flagBytes`, a byte whose flags
// hold some of its bits is told too where its other bits came otherwise: a
// send writes the flags as they came and the written record's bits (zero)
// beside them.
void NoteNoFieldBytes(tEcrPrgKwa3000 &codec, const TableLayout &layout, const TRecBuffer &buffer,
    int position, const QString &place, const QByteArray &written, int fieldBytes, bool flagBytes)
{
    const int size = fieldBytes >= 0 ? std::min<int>(fieldBytes, layout.recSize) : layout.recSize;
    if (size <= 0 || position < 0 || size_t(position) + size_t(size) > buffer.size())
        return;
    const std::vector<uint8_t> held = HeldBits(layout, size);
    for (int at = 0; at < size;) {
        if (held[size_t(at)] != 0) {
            const uint8_t free = uint8_t(~held[size_t(at)]);
            const uint8_t got = buffer[size_t(position + at)];
            const uint8_t blank = written.size() > at ? uint8_t(written[at]) : uint8_t(0);
            const uint8_t sent = uint8_t((got & held[size_t(at)]) | (blank & free));
            if (flagBytes && free != 0 && got != sent)
                codec.NoteNoFieldBytes(Offsets(at, at), place, QByteArray(1, char(got)),
                    QString::fromLatin1(QByteArray(1, char(sent)).toHex().toUpper()),
                    QByteArray(1, char((got ^ sent) & free)));
            ++at;
            continue;
        }
        int end = at;
        while (end + 1 < size && held[size_t(end + 1)] == 0)
            ++end;
        const QByteArray got(reinterpret_cast<const char *>(buffer.data()) + position + at, end - at + 1);
        const QByteArray sent = written.size() >= end + 1 ? written.mid(at, end - at + 1)
                                                          : QByteArray(end - at + 1, '\0');
        if (got != sent)
            codec.NoteNoFieldBytes(Offsets(at, end), place, got, SentBytes(sent));
        at = end + 1;
    }
}

// Tells each run of bytes of `got` that a send writes otherwise (`sent`,
// as long), at their offsets in `place`: as bytes the table's own decoder
// reads (`unread`), else as bytes no field holds.
void NoteRunsNotSentBack(
    tEcrPrgKwa3000 &codec, const QString &place, const QByteArray &got, const QByteArray &sent, bool unread)
{
    const int size = int(std::min(got.size(), sent.size()));
    for (int at = 0; at < size;) {
        if (got[at] == sent[at]) {
            ++at;
            continue;
        }
        int end = at;
        while (end + 1 < size && got[end + 1] != sent[end + 1])
            ++end;
        const QByteArray written = sent.mid(at, end - at + 1);
        const bool zero = std::all_of(written.cbegin(), written.cend(), [](char byte) { return byte == 0; });
        codec.NoteNoFieldBytes(Offsets(at, end), place, got.mid(at, end - at + 1),
            zero ? QStringLiteral("zero bytes") : TWorkFile::RunText(written), QByteArray(), unread);
        at = end + 1;
    }
}

} // namespace

void NoteLayoutBytesNotSentBack(tEcrPrgKwa3000 &codec, const TableLayout &layout, Table &table,
    const TRecBuffer &buffer, int recordIndex, int position, int fieldBytes)
{
    if (!codec.NotesNotSentBack())
        return;
    // Every field is read as a value and written back from it: bytes that
    // are no decimal number (a digit A to F, a sign other than C and D), no
    // time, digits of a text the register sent as the bytes 0 to 9 (a text
    // field sends the characters), a text without its end byte, come back
    // from the value as other bytes. Bits and bytes go back as read.
    const QString place = PlaceOf(codec, layout, table, recordIndex);
    if (layout.numberField && codec.ReadsAsEmptyPlace(table)) {
        // The record reads as the table's empty place, by its values: a
        // send writes the blank record. One that came as its bytes goes
        // back as it came; any other (texts of "0" characters, a signed
        // zero, a bit of a field's byte that no field holds) is told by the
        // first field whose bytes differ from the blank's. Bytes no field
        // holds are written by no send, whatever the record: told apart
        // (a flag's byte by its field, below).
        const QByteArray blank = codec.EmptyPlaceRecord(table);
        NoteNoFieldBytes(codec, layout, buffer, position, place, blank, fieldBytes, false);
        for (const RecordField &f : layout.record) {
            if (qstrcmp(f.field, layout.numberField) == 0 || f.offset < 0 || f.offset + f.width > blank.size())
                continue;
            const QByteArray got(reinterpret_cast<const char *>(buffer.data()) + position + f.offset, f.width);
            const QByteArray sent = blank.mid(f.offset, f.width);
            if (got == sent)
                continue;
            codec.NoteNotSentBack(QLatin1String(f.field), place,
                table.fieldByName(QLatin1String(f.field)).asString(), got,
                SentBytes(sent) + QStringLiteral(": the record reads as the register's empty place"), true);
            return;
        }
        return;
    }
    NoteNoFieldBytes(codec, layout, buffer, position, place, QByteArray(), fieldBytes, true);
    TRecBuffer again = buffer;
    for (const RecordField &f : layout.record) {
        if (f.codec == Codec::Bit || f.codec == Codec::Byte)
            continue;
        const int at = position + f.offset;
        const auto first = buffer.cbegin() + at;
        // Zero bytes are the register's ordinary blank (a zero whose sign
        // nibble is 0): the send's own zero stands for it, and a record all
        // of zero bytes in a table numbered by place goes back as it came.
        // A text field's zero bytes read as "0" characters, which a send
        // writes as characters: told.
        if (f.codec != Codec::Text && std::all_of(first, first + f.width, [](uint8_t byte) { return byte == 0; }))
            continue;
        QString sent;
        try {
            EncodeLayoutFieldAsSent(codec, f, again, table, at);
            if (std::equal(first, first + f.width, again.cbegin() + at))
                continue;
            sent = QString::fromLatin1(
                QByteArray(reinterpret_cast<const char *>(again.data()) + at, f.width).toHex(' ').toUpper());
            std::copy(first, first + f.width, again.begin() + at);
        } catch (const Exception &) {
            sent = QStringLiteral("nothing: the send refuses the value");
        }
        codec.NoteNotSentBack(QLatin1String(f.field), place, table.fieldByName(QLatin1String(f.field)).asString(),
            QByteArray(reinterpret_cast<const char *>(buffer.data()) + at, f.width), sent);
    }
}

void NoteRecordNotSentBack(tEcrPrgKwa3000 &codec, const TableLayout &layout, Table &table,
    const TRecBuffer &buffer, int recordIndex, int position, int size)
{
    if (!codec.NotesNotSentBack() || size <= 0 || position < 0
        || size_t(position) + size_t(size) > buffer.size())
        return;
    const QByteArray got(reinterpret_cast<const char *>(buffer.data()) + position, size);
    QByteArray sent;
    if (layout.numberField && codec.ReadsAsEmptyPlace(table)) {
        sent = codec.EmptyPlaceRecord(table);
    } else {
        // The send builds each block from zero bytes.
        TRecBuffer again = buffer;
        std::fill_n(again.begin() + position, size, uint8_t(0));
        int at = position;
        try {
            codec.EncodeRecord(again, table, recordIndex, at);
        } catch (const Exception &) {
            // The send refuses the row and names it.
            return;
        }
        sent = QByteArray(reinterpret_cast<const char *>(again.data()) + position, size);
    }
    NoteRunsNotSentBack(
        codec, PlaceOf(codec, layout, table, recordIndex), got, sent.leftJustified(size, '\0', true), true);
}

void NoteBytesNoTableHolds(
    tEcrPrgKwa3000 &codec, const TRecBuffer &buffer, int position, int size, const QString &place)
{
    if (!codec.NotesNotSentBack() || size <= 0 || position < 0
        || size_t(position) + size_t(size) > buffer.size())
        return;
    NoteRunsNotSentBack(codec, place,
        QByteArray(reinterpret_cast<const char *>(buffer.data()) + position, size), QByteArray(size, '\0'),
        false);
}

void NoteBytesNotSentBack(
    tEcrPrgKwa3000 &codec, const QString &place, const QByteArray &got, const QByteArray &sent)
{
    if (codec.NotesNotSentBack())
        NoteRunsNotSentBack(codec, place, got, sent, true);
}

int MostRows(const TableLayout &layout)
{
    if (layout.mostRows > 0)
        return layout.mostRows;
    // The decoder numbers each block's records from 1 again: rows beyond one
    // block would come back with the numbers of the first block's.
    if (layout.numberField && layout.numberFromBlock == 0)
        return layout.perBlock;
    // Blocks after the last are not read back.
    if (layout.lastBlock < NoLastBlock)
        return layout.perBlock * std::max(0, layout.lastBlock - std::max(layout.firstBlock, 0) + 1);
    return 0;
}

qint64 PlaceCount(const TableLayout &layout)
{
    const int most = layout.exactRows > 0 ? layout.exactRows : MostRows(layout);
    if (most > 0)
        return most;
    // The blocks from the table's first to the last a transfer numbers.
    constexpr int LastBlock = 255;
    return qint64(layout.perBlock) * std::max(0, LastBlock - std::max(layout.firstBlock, 1) + 1);
}

namespace {

// The table's stored rows in the order of their numbers.
std::unique_ptr<Table> NumberOrder(Table &table)
{
    auto cursor = std::make_unique<Table>(table.database(), table.tableName());
    cursor->open();
    return cursor;
}

// The first number from 1 on that no row of `rows` (in the order of the
// field) holds, with the count of the rows.
qint64 FirstFreeNumber(Table &rows, const QString &field, qint64 &count)
{
    qint64 free = 0;
    qint64 expected = 1;
    count = 0;
    for (bool more = rows.first(); more; more = rows.next()) {
        const qint64 number = rows.fieldByName(field).asInt64();
        if (free == 0 && number > expected)
            free = expected;
        if (number >= expected)
            expected = number + 1;
        ++count;
    }
    return free != 0 ? free : expected;
}

} // namespace

qint64 PlacesToSend(const TableLayout &layout, Table &table)
{
    if (!layout.numberField)
        return 0;
    std::unique_ptr<Table> rows = NumberOrder(table);
    return rows->last() ? rows->fieldByName(QLatin1String(layout.numberField)).asInt64() : 0;
}

namespace {

// The memory allocation's fields that count the places of a table, with
// their place in the driver's copy (none for "KPG Desc": a logon copies only
// the table's first 22 fields).
const std::pair<const char *, int16_t TMemAllocCopy::*> AllocationFields[] = {{"PLU", &TMemAllocCopy::PLU},
    {"Condiment Table", &TMemAllocCopy::CondimentTable},
    {"Condiment Chain", &TMemAllocCopy::CondimentChain}, {"Coupon", &TMemAllocCopy::Coupon},
    {"Employee", &TMemAllocCopy::Employee},
    {"Prod Mix Group", &TMemAllocCopy::ProdMixGroup}, {"Inventory Recipe", &TMemAllocCopy::InventoryRecipe},
    {"Inventory Items", &TMemAllocCopy::InventoryItems}, {"Discount Catagory", &TMemAllocCopy::DiscountCatagory},
    {"Spec Itm Stock", &TMemAllocCopy::SpecItmStock}, {"KPG Desc", nullptr}};

// Whether a copy of the memory allocation reads as the empty one: every count
// 0, every flag off and no firmware text (empty, or the "0" characters of
// zero bytes). A driver's copy stays so until a logon fills it, and a table
// made new holds such a row; neither tells anything of the register.
bool ReadsAsEmpty(const QString &romVersion, const std::vector<qint64> &values)
{
    const QString rom = romVersion.trimmed();
    return std::all_of(rom.cbegin(), rom.cend(), [](QChar c) { return c == u'0'; })
        && std::all_of(values.cbegin(), values.cend(), [](qint64 value) { return value == 0; });
}

// The count the driver's copy of the memory allocation gives the field; none
// when no logon delivered the copy (ReadsAsEmpty) or the copy lacks the field.
// A 0 counts only where the record the copy was read from holds the field
// whatever layout it was read in (MemAllocRecordHolds): there it is the
// register's own "no places"; elsewhere a layout without the field, or a
// record read in the other layout of its length, gives it.
std::optional<qint64> DeliveredCount(const tEcrPrg *prg, const char *allocation)
{
    TObject *owner = prg ? prg->Owner() : nullptr;
    if (!owner || !owner->Is<tEcrKwa3000>())
        return std::nullopt;
    const TMemAllocCopy &copy = static_cast<tEcrKwa3000 *>(owner)->MemAllocCopy;
    std::vector<qint64> values {copy.ProductProjections, copy.ProtectedPrePoll, copy.Logo, copy.PriceSchedule,
        copy.Cashier, copy.ShiftInDay, copy.TimePeriod, copy.ItemTrans, copy.OrderTrack, copy.ElectronicJournal,
        copy.CreditTracking};
    for (const auto &[name, member] : AllocationFields)
        if (member)
            values.push_back(copy.*member);
    if (ReadsAsEmpty(copy.RomVersion, values))
        return std::nullopt;
    for (const auto &[name, member] : AllocationFields) {
        if (qstrcmp(name, allocation) != 0 || !member)
            continue;
        if (copy.*member <= 0 && !MemAllocRecordHolds(copy.RecordLength, QLatin1String(allocation)))
            return std::nullopt;
        return copy.*member;
    }
    return std::nullopt;
}

// The count the register's own memory allocation table gives the field: the
// row a receive of the driver's "Memory Allocation" stored under its program
// ID. None when the driver has no such table, none is stored (it is not made
// here), it holds no row, the row reads as the empty one (ReadsAsEmpty) or
// the field is empty.
std::optional<qint64> StoredCount(const tEcrPrg *prg, const char *allocation)
{
    TObject *owner = prg ? prg->Owner() : nullptr;
    if (!owner || !owner->Is<tEcrKwa3000>())
        return std::nullopt;
    const tEcrPrg *memory = nullptr;
    for (const tEcrPrg *listed : static_cast<tEcr *>(owner)->PrgList())
        if (listed->Is<tEcrPrgKwa3000MemAlloc>()) {
            memory = listed;
            break;
        }
    if (!memory || !tEcrPrg::IsSafeProgramId(memory->Prefix()))
        return std::nullopt;
    try {
        const std::shared_ptr<kwa::db::Database> db = memory->PrgDatabase();
        const QString name = memory->PrgTableName();
        if (!db || !db->tableExists(name))
            return std::nullopt;
        Table stored(db, name);
        stored.open();
        if (!stored.first())
            return std::nullopt;
        QString romVersion;
        std::vector<qint64> values;
        for (int i = 0; i < stored.fieldCount(); ++i) {
            const Field each = stored.field(i);
            if (each.kind() == FieldKind::Alpha)
                romVersion += each.asString();
            else
                values.push_back(each.isNull() ? 0 : each.asInt64());
        }
        if (ReadsAsEmpty(romVersion, values))
            return std::nullopt;
        const Field field = stored.findField(QLatin1String(allocation));
        if (!field.isValid() || field.isNull())
            return std::nullopt;
        return field.asInt64();
    } catch (const Exception &) {
        // A table that cannot be read now (held by another program alone)
        // tells nothing for this call.
        return std::nullopt;
    }
}

// The stored count, where it proves the room the register gives: a count
// above 0. A 0 tells nothing: the stored row does not keep the record it was
// read from, and a layout that lacks the field ("Discount Catagory", "Spec
// Itm Stock", "KPG Desc") delivers it as 0, and so does a record read in the
// other layout of its length (a two-byte coupon read as one byte).
std::optional<qint64> Proven(std::optional<qint64> count)
{
    if (count && *count <= 0)
        return std::nullopt;
    return count;
}

} // namespace

QString Places::Describe() const
{
    if (allocation.isEmpty())
        return QStringLiteral("the register numbers its records 1 to %1").arg(count);
    if (count <= 0)
        return QStringLiteral("the register's memory allocation gives \"%1\" no places").arg(allocation);
    return QStringLiteral("the register's memory allocation gives \"%1\" %2 places, numbered 1 to %2")
        .arg(allocation)
        .arg(count);
}

QString Places::UnknownNote(const QString &prgName) const
{
    if (unknown.isEmpty())
        return {};
    return QStringLiteral("Table \"%1\": the register's memory allocation of \"%2\" is not known here, so "
                          "numbers up to %3 are taken; a "
                          "send refuses those beyond the places the register's memory allocation gives. Receive "
                          "\"Memory Allocation\" to hold the numbers to them.")
        .arg(prgName, unknown)
        .arg(count);
}

Places RegisterPlaces(const TableLayout &layout, const tEcrPrg *prg)
{
    Places places {PlaceCount(layout), QString(), QString()};
    if (!layout.allocation)
        return places;
    // The count is the room the register gives the table (DeliveredCount,
    // Proven). The copy a logon of this machine's register delivered is that
    // register's own; the stored table (under a program ID several machines
    // may share, and perhaps received before the register changed) stands
    // in only where none was delivered. Neither known: the table's own
    // places, and the allocation is named as unknown.
    std::optional<qint64> allocated = DeliveredCount(prg, layout.allocation);
    if (!allocated)
        allocated = Proven(StoredCount(prg, layout.allocation));
    if (!allocated)
        places.unknown = QLatin1String(layout.allocation);
    else if (*allocated < places.count)
        places = Places {std::max<qint64>(*allocated, 0), QLatin1String(layout.allocation), QString()};
    return places;
}

bool KeepReceivedRecord(tEcrPrgKwa3000 &codec, const TableLayout &layout, Table &table,
    const TRecBuffer &buffer, int recordIndex, int position)
{
    if (!layout.numberField || !layout.allocation || !codec.NotesNotSentBack())
        return true;
    if (position < 0 || size_t(position) + size_t(layout.recSize) > buffer.size())
        return true;
    const qint64 number = ReceivedNumber(codec, layout, recordIndex);
    const Places places = RegisterPlaces(layout, &codec);
    if (places.allocation.isEmpty() || number <= places.count)
        return true;
    if (!codec.RecordReadsAsEmptyPlace(table, buffer, recordIndex, position))
        return true;
    codec.NoteLeftOut(number, places.Describe());
    return false;
}

void CheckRowCount(const tEcrPrg &prg, const TableLayout &layout, Table &table)
{
    if (layout.exactRows <= 0 && MostRows(layout) <= 0 && !layout.numberField)
        return;
    const QString prgName = prg.PrgName();
    const int rows = table.recordCount();
    // A table numbered by place sends its places: up to its highest number,
    // each row at its own (a free one as the register's blank record).
    // Too many rows are counted; too few in a table numbered by place are
    // named by the places they leave free (below).
    if (layout.exactRows > 0 && rows != layout.exactRows && (rows > layout.exactRows || !layout.numberField))
        throw ETableRowCount(QStringLiteral("Table \"%1\" holds %2 rows; the register takes exactly %3. "
                                            "Nothing was sent.")
                                 .arg(prgName)
                                 .arg(rows)
                                 .arg(layout.exactRows));
    const int most = MostRows(layout);
    if (most > 0 && rows > most)
        throw ETableRowCount(QStringLiteral("Table \"%1\" holds %2 rows; the register takes at most %3. "
                                            "Nothing was sent.")
                                 .arg(prgName)
                                 .arg(rows)
                                 .arg(most));
    if (!layout.numberField)
        return;
    const Places places = RegisterPlaces(layout, &prg);
    const QString field = QLatin1String(layout.numberField);
    std::unique_ptr<Table> numbered = NumberOrder(table);
    // A table the register takes whole: a free place would leave the
    // register's record there as it was (or blank it), so every free place
    // is named, in the middle as at the end.
    QStringList free;
    qint64 freeCount = 0;
    qint64 expected = 1;
    const auto noteFree = [&](qint64 from, qint64 to) {
        if (to < from)
            return;
        free.append(from == to ? QString::number(from) : QStringLiteral("%1 to %2").arg(from).arg(to));
        freeCount += to - from + 1;
    };
    for (bool more = numbered->first(); more; more = numbered->next()) {
        const qint64 number = numbered->fieldByName(field).asInt64();
        if (number < 1 || number > places.count)
            throw ETableRowCount(QStringLiteral("Table \"%1\": record %2 cannot go out: %3. Nothing was sent.")
                                     .arg(prgName)
                                     .arg(number)
                                     .arg(places.Describe()));
        if (number >= expected) {
            noteFree(expected, number - 1);
            expected = number + 1;
        }
    }
    if (layout.exactRows > 0) {
        noteFree(expected, layout.exactRows);
        if (freeCount > 0)
            throw ETableRowCount(QStringLiteral("Table \"%1\" holds no %2 %3; the register takes records 1 to %4. "
                                                "Nothing was sent.")
                                     .arg(prgName,
                                         freeCount == 1 ? QStringLiteral("record") : QStringLiteral("records"),
                                         free.join(QStringLiteral(", ")))
                                     .arg(layout.exactRows));
    }
}

qint64 NewRecordNumber(const tEcrPrg &prg, const TableLayout &layout, Table &table)
{
    std::unique_ptr<Table> rows = NumberOrder(table);
    qint64 count = 0;
    const qint64 free = FirstFreeNumber(*rows, QLatin1String(layout.numberField), count);
    const Places places = RegisterPlaces(layout, &prg);
    if (free > places.count) {
        if (!places.allocation.isEmpty())
            throw ETableRowCount(QStringLiteral("Table \"%1\" has no free place: %2. No record can be added.")
                                     .arg(prg.PrgName(), places.Describe()));
        throw ETableRowCount(QStringLiteral("Table \"%1\" holds %2 rows; the register takes %3 %4. "
                                            "No record can be added.")
                                 .arg(prg.PrgName())
                                 .arg(count)
                                 .arg(layout.exactRows > 0 ? QStringLiteral("exactly") : QStringLiteral("at most"))
                                 .arg(places.count));
    }
    return free;
}

namespace {

// Whether a row other than the table's row in hand holds the values in the
// fields (read through a cursor of its own).
bool HeldByAnother(Table &table, const QStringList &fields, const QVariantList &values)
{
    Table other(table.database(), table.tableName());
    other.open();
    if (!other.locate(fields, values))
        return false;
    return table.state() == Table::Insert || !table.hasCurrentRow() || other.bookmark() != table.bookmark();
}

// Whether the table's row in hand is a stored one being edited whose stored
// number is `number`.
bool StoredNumberIs(Table &table, const QString &field, qint64 number)
{
    if (table.state() != Table::Edit || !table.hasCurrentRow())
        return false;
    Table stored(table.database(), table.tableName());
    stored.open();
    if (!stored.bookmarkValid(table.bookmark()))
        return false;
    stored.gotoBookmark(table.bookmark());
    return stored.fieldByName(field).asInt64() == number;
}

} // namespace

QString PlaceNumberRefusal(const tEcrPrg &prg, const TableLayout &layout, Table &table, qint64 number)
{
    const QString field = QLatin1String(layout.numberField);
    const Places places = RegisterPlaces(layout, &prg);
    const bool taken = HeldByAnother(table, {field}, {number});
    if (!taken && number >= 1 && number <= places.count)
        return {};
    // A stored row keeps the number it has: only a number typed is judged
    // against the register's places (a send names the rows it cannot take).
    if (!taken && StoredNumberIs(table, field, number))
        return {};
    std::unique_ptr<Table> rows = NumberOrder(table);
    qint64 count = 0;
    const qint64 free = FirstFreeNumber(*rows, field, count);
    const QString next = free <= places.count ? QStringLiteral("the next free number is %1").arg(free)
                                              : QStringLiteral("no number is free");
    if (taken)
        return QStringLiteral("Number %1 is taken by a stored record; %2.").arg(number).arg(next);
    const QString range = places.allocation.isEmpty()
        ? QStringLiteral("it numbers its records 1 to %1").arg(places.count)
        : places.Describe();
    return QStringLiteral("Number %1 is no place of the register: %2; %3.").arg(number).arg(range, next);
}

QString UnknownAllocationNote(const tEcrPrg &prg, const TableLayout &layout, Table &table, qint64 number)
{
    if (!layout.numberField || StoredNumberIs(table, QLatin1String(layout.numberField), number))
        return {};
    // The number a new row is given (the first free one) is the window's,
    // not typed.
    std::unique_ptr<Table> rows = NumberOrder(table);
    qint64 count = 0;
    if (number == FirstFreeNumber(*rows, QLatin1String(layout.numberField), count))
        return {};
    return RegisterPlaces(layout, &prg).UnknownNote(prg.PrgName());
}

QString ImportedPlaceRefusal(const tEcrPrg &prg, const TableLayout &layout, qint64 number)
{
    // The table's own places are the send's to judge, as before: an import
    // takes what the window's number edit takes.
    const Places places = RegisterPlaces(layout, &prg);
    if (places.allocation.isEmpty() || (number >= 1 && number <= places.count))
        return {};
    return QStringLiteral("The field \"%1\" cannot hold %2: it is no place of the register: %3.")
        .arg(QLatin1String(layout.numberField))
        .arg(number)
        .arg(places.Describe());
}

QString UniqueKeyRefusal(Table &table)
{
    for (const kwa::db::IndexDef &index : table.tableDef().indexes) {
        if (!(index.options & kwa::db::ixUnique) || index.fields.isEmpty())
            continue;
        QVariantList values;
        QStringList shown;
        bool blank = false;
        for (const QString &name : index.fields) {
            const Field f = table.fieldByName(name);
            blank = blank || f.isNull();
            values.append(f.value());
            shown.append(f.asString());
        }
        // A blank key holds no value another row could hold.
        if (blank || !HeldByAnother(table, index.fields, values))
            continue;
        const QString name = index.fields.join(QStringLiteral(", "));
        const Field first = table.fieldByName(index.fields.first());
        const bool whole = index.fields.size() == 1
            && (first.kind() == FieldKind::Short || first.kind() == FieldKind::Long
                || first.kind() == FieldKind::AutoInc);
        if (!whole)
            return QStringLiteral("%1 %2 is taken by a stored record.").arg(name, shown.join(QStringLiteral(", ")));
        Table rows(table.database(), table.tableName());
        rows.open();
        if (!index.name.isEmpty() && !index.isPrimary())
            rows.setIndexName(index.name);
        qint64 count = 0;
        const qint64 free = FirstFreeNumber(rows, name, count);
        return QStringLiteral("%1 %2 is taken by a stored record; the next free %1 is %3.")
            .arg(name)
            .arg(shown.first())
            .arg(free);
    }
    return {};
}

} // namespace kwa::prg
