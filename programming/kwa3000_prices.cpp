/*
 * Converts price schedules, price levels and time ranges between the register's blocks and table
 * rows. Each program has a layout, built once, that describes its table; the price levels are
 * coded through the layout alone, while the dates and times are coded by the record methods here.
 * The memory allocation of the owning register, reached through MemAllocOf, decides whether
 * schedules and price levels are sent and how long a time range record is. For time ranges,
 * DecodeBlock has to set RangeCount before DecodeRecord runs.
 */
#include "programming/kwa3000_prices.h"

#include "platform/eventloop/event_loop.h"
#include "registers/ecr_kwa3000.h"
#include "registers/link_frames.h"

using kwa::db::Table;

namespace kwa::prg {

namespace {

const QString Num = QStringLiteral("Number");
// The place in this array is also the day's bit number in the schedule record, so reordering the
// names would change what is sent and read.
const char *const Days[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Two digits go in a byte, so these nines fill a three-byte date and a two-byte time; neither is a
// real date or time.
constexpr int64_t DisabledDate = 999999;
constexpr int64_t DisabledTime = 9999;

QString PeriodField(const char *name, int k)
{
    return QLatin1String(name) + QStringLiteral("%1").arg(k, 2, 10, QLatin1Char('0'));
}

const char *Keep(const QString &name)
{
    // The layout keeps bare char pointers, so the bytes must outlive it. The static list owns
    // them, and its growth moves the QByteArray handles but not the characters they point to.
    static QList<QByteArray> names;
    names.append(name.toLatin1());
    return names.last().constData();
}

TableLayout PriceScheduleLayout()
{
    TableLayout l;
    l.tableName = QStringLiteral("EcrPrgKwa3000PriceSchedule");
    // Dates lie at bytes 0 and 3, the weekday bits at 6 and the times at 7 and 9. Only the
    // weekdays are in the layout's record list; DecodeRecord and EncodeRecord handle the rest.
    l.recSize = 11;
    l.perBlock = 8;
    l.firstBlock = 1;
    l.lastBlock = 1;
    l.defaultRows = 8;
    l.numberField = "Number";
    l.fields = {Short(Num), DateField(QStringLiteral("Start")), DateField(QStringLiteral("Stop")),
        Logical(QStringLiteral("Disabled")), TimeField(QStringLiteral("Start Time")),
        TimeField(QStringLiteral("Stop Time"))};
    for (int d = 0; d < 7; ++d) {
        l.fields.append(Logical(QLatin1String(Days[d])));
        // A schedule for Sunday and Saturday sets bits 0 and 6, which makes the byte 65.
        l.record.push_back({Days[d], 6, 1, Codec::Bit, d});
    }
    l.indexes = {Primary({Num})};
    l.maintForm = QStringLiteral("TFrmEcrPrgMntGrd");
    l.detailForm = QStringLiteral("TFrmEcrPrgKwa3000PriceScheduleFm");
    l.printForm = QStringLiteral("TFrmEcrPrgKwa3000PriceScheduleQr");
    return l;
}

TableLayout PriceTableLayout()
{
    TableLayout l;
    l.tableName = QStringLiteral("EcrPrgKwa3000PriceTable");
    l.recSize = 32;
    l.perBlock = 60;
    l.firstBlock = 2;
    l.caps = EcrPrgMaint;
    l.numberField = "Number";
    l.numberFromBlock = 2;
    l.fields = {Short(Num)};
    for (int k = 1; k <= 8; ++k) {
        const QString name = QStringLiteral("Price Level %1").arg(k);
        l.fields.append(Money(name));
        // Level 3 starts at byte 8 and level 8 at byte 28, ending at 32, the record size set
        // above.
        l.record.push_back({Keep(name), 4 * (k - 1), 4, Codec::BcdS, 0, 100.0});
    }
    l.indexes = {Primary({Num})};
    l.maintForm = QStringLiteral("TFrmEcrPrgMntGrd");
    l.detailForm = QStringLiteral("TFrmEcrPrgKwa3000PriceTableFm");
    l.printForm = QStringLiteral("TFrmEcrPrgKwa3000PriceTableQr");
    return l;
}

TableLayout TimeRangeLayout()
{
    TableLayout l;
    l.tableName = QStringLiteral("tEcrPrgKwa3000TimeRange");
    // No record size is set here because it depends on the register; PrgRecSize works it out. The
    // fields are fixed at Periods pairs, whatever the register has.
    l.perBlock = 1;
    l.defaultRows = 1;
    for (int k = 1; k <= tEcrPrgKwa3000TimeRange::Periods; ++k)
        l.fields += {TimeField(PeriodField("Start Time ", k)), TimeField(PeriodField("End Time ", k))};
    l.maintForm = QStringLiteral("TFrmEcrPrgMntGrd");
    l.printForm = QStringLiteral("TFrmEcrPrgKwa3000TimeRangeQr");
    return l;
}

// The empty date (a zero field) leaves the field empty.
void SetDate(kwa::db::Field field, const QDate &date)
{
    if (date.isValid())
        field.setAsDate(date);
    else
        field.clear();
}

bool HasPriceSchedules(const tEcrFnct &program)
{
    const TMemAllocCopy *alloc = MemAllocOf(program);
    return alloc && alloc->PriceSchedule > 0;
}

int TimePeriods(const tEcrFnct &program)
{
    const TMemAllocCopy *alloc = MemAllocOf(program);
    return alloc ? alloc->TimePeriod : 0;
}

} // namespace

// Returns null without an owner or when the owner is another kind of register, so callers must
// test it. The pointer leads into the owner and is good only while the owner lives.
const TMemAllocCopy *MemAllocOf(const tEcrFnct &program)
{
    TObject *owner = program.Owner();
    if (!owner || !owner->Is<tEcrKwa3000>())
        return nullptr;
    return &static_cast<tEcrKwa3000 *>(owner)->MemAllocCopy;
}

const TableLayout &tEcrPrgKwa3000PriceSchedule::Layout() const
{
    static const TableLayout layout = PriceScheduleLayout();
    return layout;
}

const TableLayout &tEcrPrgKwa3000PriceTable::Layout() const
{
    static const TableLayout layout = PriceTableLayout();
    return layout;
}

const TableLayout &tEcrPrgKwa3000TimeRange::Layout() const
{
    static const TableLayout layout = TimeRangeLayout();
    return layout;
}

void tEcrPrgKwa3000PriceSchedule::DecodeRecord(
    Table &table, const TRecBuffer &buffer, int recordIndex, int &position)
{
    DecodeLayoutRecord(*this, Layout(), table, buffer, recordIndex, position);
    const int64_t start = DecodeBcd(buffer, position, 3, false);
    const int64_t stop = DecodeBcd(buffer, position + 3, 3, false);
    // Either date can switch the schedule off. Both date fields then take today's date, as 999999
    // is no calendar date.
    const bool disabled = start == DisabledDate || stop == DisabledDate;
    table.fieldByName(QStringLiteral("Disabled")).setAsBool(disabled);
    const QDate today = Now().date();
    SetDate(
        table.fieldByName(QStringLiteral("Start")), disabled ? today : DecodeBcdDate(buffer, position, 3, 0));
    SetDate(table.fieldByName(QStringLiteral("Stop")),
        disabled ? today : DecodeBcdDate(buffer, position + 3, 3, 0));
    // One disabled time clears both: a start of 0800 with a stop of 9999 is stored as 00:00 and
    // 00:00.
    const bool timesOff = DecodeBcd(buffer, position + 7, 2, false) == DisabledTime
        || DecodeBcd(buffer, position + 9, 2, false) == DisabledTime;
    table.fieldByName(QStringLiteral("Start Time"))
        .setAsTime(timesOff ? QTime(0, 0) : DecodeBcdTime(buffer, position + 7, 2));
    table.fieldByName(QStringLiteral("Stop Time"))
        .setAsTime(timesOff ? QTime(0, 0) : DecodeBcdTime(buffer, position + 9, 2));
    // Comes after the fields are set and before position moves on, since it is given both the
    // finished row and the start of the record.
    NoteRecordNotSentBack(*this, Layout(), table, buffer, recordIndex, position, PrgRecSize());
    position += PrgRecSize();
}

void tEcrPrgKwa3000PriceSchedule::EncodeRecord(TRecBuffer &buffer, Table &table, int, int &position)
{
    EncodeLayoutRecord(*this, Layout(), buffer, table, position);
    if (table.fieldByName(QStringLiteral("Disabled")).asBool()) {
        // The mark goes in the start date alone and the stop date is zeroed. Decoding tests both
        // dates, so the row still comes back as disabled; the dates held in the row are not sent.
        EncodeBcd(buffer, position, 3, false, DisabledDate);
        EncodeBcd(buffer, position + 3, 3, false, 0);
    } else {
        EncodeBcdDate(buffer, position, 3, 0, table.fieldByName(QStringLiteral("Start")).asDate());
        EncodeBcdDate(buffer, position + 3, 3, 0, table.fieldByName(QStringLiteral("Stop")).asDate());
    }
    EncodeBcdTime(buffer, position + 7, 2, table.fieldByName(QStringLiteral("Start Time")).asTime());
    EncodeBcdTime(buffer, position + 9, 2, table.fieldByName(QStringLiteral("Stop Time")).asTime());
    position += PrgRecSize();
}

void tEcrPrgKwa3000PriceSchedule::EncodeBlock(
    TRecBuffer &buffer, int32_t &blkNo, Table &table, int32_t &blkLen)
{
    if (!HasPriceSchedules(*this)) {
        blkLen = 0;
        return;
    }
    TLayoutPrg::EncodeBlock(buffer, blkNo, table, blkLen);
}

void tEcrPrgKwa3000PriceTable::EncodeBlock(TRecBuffer &buffer, int32_t &blkNo, Table &table, int32_t &blkLen)
{
    // Price levels have no test of their own: they depend on the same PriceSchedule allocation as
    // the schedules.
    if (!HasPriceSchedules(*this)) {
        blkLen = 0;
        return;
    }
    TLayoutPrg::EncodeBlock(buffer, blkNo, table, blkLen);
}

int16_t tEcrPrgKwa3000TimeRange::PrgRecSize() const
{
    // A period takes two times of two bytes: 12 periods make 48 bytes, and an unknown allocation
    // makes 0.
    return int16_t(4 * TimePeriods(*this));
}

void tEcrPrgKwa3000TimeRange::DecodeRecord(
    Table &table, const TRecBuffer &buffer, int recordIndex, int &position)
{
    // Runs over all the fields, not just the periods received, so those beyond RangeCount get
    // 00:00 instead of staying empty.
    for (int k = 1; k <= Periods; ++k) {
        const bool sent = k <= RangeCount;
        const int at = position + 4 * (k - 1);
        table.fieldByName(PeriodField("Start Time ", k))
            .setAsTime(sent ? DecodeBcdTime(buffer, at, 2) : QTime(0, 0));
        table.fieldByName(PeriodField("End Time ", k))
            .setAsTime(sent ? DecodeBcdTime(buffer, at + 2, 2) : QTime(0, 0));
    }
    NoteRecordNotSentBack(*this, Layout(), table, buffer, recordIndex, position, 4 * RangeCount);
    position += 4 * RangeCount;
}

void tEcrPrgKwa3000TimeRange::EncodeRecord(TRecBuffer &buffer, Table &table, int, int &position)
{
    const int n = TimePeriods(*this);
    for (int k = 1; k <= n; ++k) {
        const int at = position + 4 * (k - 1);
        // Period 49 and on have no field: the field lookup fails the send.
        EncodeBcdTime(buffer, at, 2, table.fieldByName(PeriodField("Start Time ", k)).asTime());
        EncodeBcdTime(buffer, at + 2, 2, table.fieldByName(PeriodField("End Time ", k)).asTime());
    }
    // A negative count skips the loop, and the max keeps position from moving backwards.
    position += 4 * std::max(n, 0);
}

void tEcrPrgKwa3000TimeRange::EncodeBlock(TRecBuffer &buffer, int32_t &blkNo, Table &table, int32_t &blkLen)
{
    // Worked out before the inherited call, which takes blkNo by reference and may change it. The
    // period count goes into byte 1 only when a block was really built.
    const bool builds = blkNo >= FirstBlock() - 1;
    TLayoutPrg::EncodeBlock(buffer, blkNo, table, blkLen);
    if (builds && blkLen > 0)
        buffer[1] = uint8_t(TimePeriods(*this));
}

void tEcrPrgKwa3000TimeRange::DecodeBlock(Table &table, const TRecBuffer &buffer)
{
    RangeCount = int16_t(TimePeriods(*this));
    // The size is checked with the register's full count, before the cut to Periods. With 60
    // periods a record is 240 bytes long, though only the first 48 periods are read.
    const int count = CheckBlockSize(BlkLen, 4 * RangeCount, MaxRecsInBlk());
    if (RangeCount > Periods)
        RangeCount = Periods;
    for (int i = 0; i < count; ++i) {
        kwa::eventloop::processMessages();
        // Recomputed for each record from the uncut record size, because DecodeRecord advances its
        // position only by the periods it read.
        int offset = kwa::link::ReceivedDataStart + i * PrgRecSize();
        DecodeRecordAsNewRow(table, buffer, i, offset);
    }
}

void tEcrPrgKwa3000TimeRange::FillDefaultRecords(Table &table)
{
    table.append();
    try {
        // The layout has nothing but time fields, so they can be set by index without looking at
        // their names.
        for (int i = 0; i < table.fieldCount(); ++i)
            table.field(i).setAsTime(QTime(0, 0));
        table.post();
    } catch (...) {
        // The row is dropped only while it is still being inserted; the error goes on to the
        // caller either way.
        if (table.state() == Table::Insert)
            table.cancel();
        throw;
    }
}

void RegisterKwa3000Prices()
{
    SetKwa3000ProgramClass(tEcrPrgKwa3000PriceSchedule::StaticClass());
    SetKwa3000ProgramClass(tEcrPrgKwa3000PriceTable::StaticClass());
    SetKwa3000ProgramClass(tEcrPrgKwa3000TimeRange::StaticClass());
}

} // namespace kwa::prg
