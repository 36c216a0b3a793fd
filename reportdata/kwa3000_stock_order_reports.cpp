/*
 * Turns the blocks of the sub group, special item stock, open orders and open checks reports into
 * table rows. Each decoding states its record size, its records per block and its table, and its
 * DecodeRecord fills the current row from the bytes at `position`, then moves `position` on by one
 * whole record. The first two also look names up in the register's program tables, while the other
 * two take their text from the record itself. RegisterStockOrderDecodings ties the report class
 * names to factories that make a decoding for a given report.
 */
#include "reportdata/kwa3000_stock_order_reports.h"

#include "platform/db/table.h"

using kwa::db::FieldKind;

namespace {

// The table descriptions and the store calls share these names, so a field is described and filled
// under the same spelling.
const QString PollIdField = QStringLiteral("Poll Id");
const QString MemoryNumberField = QStringLiteral("Memory Number");
const QString NumberField = QStringLiteral("Number");

// A time of day HHMM into a time field; one that is no time of day fails the
// record, naming the field.
void StoreTime(tEcrRptKwa3000 &report, kwa::db::Table &table, const TRecBuffer &buffer, int position,
    const QString &field)
{
    // Caught here, where the field is still known; left to the decoding base, the conversion
    // failure would name only the block.
    try {
        StoreRecordField(table, field, report.DecodeBcdTime(buffer, position, 2));
    } catch (const EConvertError &e) {
        throw ERecMismatch(QStringLiteral("Cannot store the field %1 of record: %2").arg(field, e.message()));
    }
}

// Text that spells a whole number (blanks and zero bytes around it allowed)
// into a number field; any other text fails the record, naming the field.
void StoreTextNumber(tEcrRptKwa3000 &report, kwa::db::Table &table, const TRecBuffer &buffer, int position,
    int length, const QString &field)
{
    QString text = report.DecodeText(buffer, position, length);
    // trimmed() strips blanks but not zero bytes, so these become blanks first: "12" followed by
    // five zero bytes reads as 12. A zero byte between digits turns into an inner blank, and the
    // text is then refused, as is a field of nothing but blanks.
    text.replace(QChar(0), QLatin1Char(' '));
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok);
    if (!ok)
        throw ERecMismatch(
            QStringLiteral("Cannot store the field %1 of record: '%2' is not a whole number").arg(field, text.trimmed()));
    // Parsed as 64 bits, so a number too large for the field reaches StoreRecordField whole and is
    // refused there under the field's name.
    StoreRecordField(table, field, QVariant::fromValue<qint64>(value));
}

} // namespace

// ---------------------------------------------------------------------------
// Sub group

int16_t tKwa3000SubGroupDecoding::PrgRecSize() const
{
    // 6 bytes of total, 5 of count and 6 of weight; it has to agree with the step DecodeRecord
    // takes at its end.
    return 17;
}

int16_t tKwa3000SubGroupDecoding::RecsPerBlock() const
{
    return 99;
}

kwa::db::TableDef tKwa3000SubGroupDecoding::DescribeTable() const
{
    return ReportTableDescription(Report().TableName(),
        {{PollIdField, FieldKind::Long, 0}, {MemoryNumberField, FieldKind::Long, 0},
            {QStringLiteral("Name"), FieldKind::Alpha, 12}, {QStringLiteral("Total"), FieldKind::Money, 0},
            {QStringLiteral("Count"), FieldKind::Long, 0}, {QStringLiteral("Weight"), FieldKind::Long, 0}},
        {PollIdField, MemoryNumberField});
}

// The memory number does two jobs here: it is part of the row's key, and it picks the program row
// the name comes from. It follows from the record's place in the poll, as the record carries no
// number of its own.
void tKwa3000SubGroupDecoding::DecodeRecord(
    kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position)
{
    tEcrRptKwa3000 &report = Report();
    Names.Find(report, QStringLiteral("tEcrPrgKwa3000SubGrp"));
    const int number = MemoryNumber(report, recordIndex);
    StoreRecordField(table, PollIdField, report.CurPollId);
    StoreRecordField(table, MemoryNumberField, number);
    StoreRecordField(table, QStringLiteral("Name"), Names.Text(NumberField, number, QStringLiteral("Descriptor")));
    // The amount is sent in hundredths: the digits 12345 are stored as 123.45.
    StoreBcd(report, table, buffer, position, 6, QStringLiteral("Total"), 100);
    StoreBcd(report, table, buffer, position + 6, 5, QStringLiteral("Count"));
    StoreBcdOrStandIn(report, table, buffer, position + 11, 6, QStringLiteral("Weight"));
    position += 17;
}

// ---------------------------------------------------------------------------
// Special item stock

int16_t tKwa3000SpecialStockDecoding::PrgRecSize() const
{
    return 3;
}

int16_t tKwa3000SpecialStockDecoding::RecsPerBlock() const
{
    return 255;
}

kwa::db::TableDef tKwa3000SpecialStockDecoding::DescribeTable() const
{
    return ReportTableDescription(Report().TableName(),
        {{PollIdField, FieldKind::Long, 0}, {MemoryNumberField, FieldKind::Long, 0},
            {QStringLiteral("PLU Number"), FieldKind::Long, 0}, {QStringLiteral("Descriptor"), FieldKind::Alpha, 12},
            {QStringLiteral("Stock"), FieldKind::Long, 0}},
        {PollIdField, MemoryNumberField});
}

// The name takes two lookups: the memory number finds the stock row, whose PLU code then finds the
// PLU row. For example, record 5 reads the stock row with "Number" 5; if its code is 1234, the
// descriptor comes from the PLU row with "Memory Number" 1234.
void tKwa3000SpecialStockDecoding::DecodeRecord(
    kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position)
{
    tEcrRptKwa3000 &report = Report();
    Stock.Find(report, QStringLiteral("tEcrPrgKwa3000SpItmStk"));
    Plus.Find(report, QStringLiteral("tEcrPrgKwa3000PLU"));
    const int number = MemoryNumber(report, recordIndex);
    StoreRecordField(table, PollIdField, report.CurPollId);
    StoreRecordField(table, MemoryNumberField, number);
    const std::optional<QVariant> code = Stock.Value(NumberField, number, QStringLiteral("PLU Code"));
    // A missing table, row or field gives 0, and so does a code that does not convert to a number,
    // so the test for 0 below covers all of these cases.
    const qint64 plu = code ? code->toLongLong() : 0;
    StoreRecordField(table, QStringLiteral("PLU Number"), QVariant::fromValue<qint64>(plu));
    // PLU code 0 names no item.
    StoreRecordField(table, QStringLiteral("Descriptor"),
        plu == 0 ? UndefinedName()
                 : Plus.Text(MemoryNumberField, QVariant::fromValue<qint64>(plu), QStringLiteral("Descriptor")));
    // Read as signed and without a divisor, so a stock below zero keeps its sign.
    StoreBcd(report, table, buffer, position, 3, QStringLiteral("Stock"));
    position += 3;
}

// ---------------------------------------------------------------------------
// Open orders of tracks 1 and 2

tKwa3000OpenOrdersDecoding::tKwa3000OpenOrdersDecoding(
    tEcrRptKwa3000 &report, int trackNumber, bool longTrackingNumber)
    : tKwa3000ReportDecoding(report)
    , m_trackNumber(trackNumber)
    , m_longTrackingNumber(longTrackingNumber)
{ }

// The fields take 7 + 2 + 12 + 2 + 6 = 29 bytes; the long tracking number adds one.
int16_t tKwa3000OpenOrdersDecoding::PrgRecSize() const
{
    return m_longTrackingNumber ? 30 : 29;
}

int16_t tKwa3000OpenOrdersDecoding::RecsPerBlock() const
{
    return 60;
}

// The width of 8 holds both forms of the tracking number, so short and long records share one
// description. The memory number is an ordinary column here and does not help to tell two orders
// apart.
kwa::db::TableDef tKwa3000OpenOrdersDecoding::DescribeTable() const
{
    return ReportTableDescription(Report().TableName(),
        {{PollIdField, FieldKind::Long, 0}, {QStringLiteral("Tracking Number"), FieldKind::Alpha, 8},
            {QStringLiteral("Track"), FieldKind::Long, 0}, {MemoryNumberField, FieldKind::Long, 0},
            {QStringLiteral("Order"), FieldKind::Long, 0}, {QStringLiteral("Cashier"), FieldKind::Alpha, 12},
            {QStringLiteral("Time"), FieldKind::Time, 0}, {QStringLiteral("Balance"), FieldKind::Money, 0}},
        {PollIdField, QStringLiteral("Tracking Number")});
}

void tKwa3000OpenOrdersDecoding::DecodeRecord(
    kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position)
{
    tEcrRptKwa3000 &report = Report();
    StoreRecordField(table, PollIdField, report.CurPollId);
    StoreRecordField(table, MemoryNumberField, MemoryNumber(report, recordIndex));
    StoreRecordField(table, QStringLiteral("Track"), m_trackNumber);
    // The tracking number keys the order: the decoding base refuses a second
    // order under it.
    const QString tracking = report.DecodeText(buffer, position, m_longTrackingNumber ? 8 : 7);
    StoreRecordField(table, QStringLiteral("Tracking Number"), tracking);
    // Steps over the eighth tracking byte so that the offsets below serve both layouts. For a
    // record at 100 the order number is read at 107, or at 108 with the long number, and the next
    // record starts at 129 or 130. This must come after the tracking number is read, which needs
    // the record's true start.
    if (m_longTrackingNumber)
        ++position;
    // Read unsigned, so the two bytes give order numbers from 0 to 9999.
    StoreBcd(report, table, buffer, position + 7, 2, QStringLiteral("Order"), 1, false);
    StoreRecordField(table, QStringLiteral("Cashier"), report.DecodeText(buffer, position + 9, 12));
    StoreTime(report, table, buffer, position + 21, QStringLiteral("Time"));
    StoreBcd(report, table, buffer, position + 23, 6, QStringLiteral("Balance"), 100);
    position += 29;
}

// ---------------------------------------------------------------------------
// Open checks of track 3

int16_t tKwa3000OpenChecksDecoding::PrgRecSize() const
{
    // 7 bytes of check, 4 of table, 12 of cashier, 2 of time and 6 of balance.
    return 31;
}

int16_t tKwa3000OpenChecksDecoding::RecsPerBlock() const
{
    return 60;
}

kwa::db::TableDef tKwa3000OpenChecksDecoding::DescribeTable() const
{
    return ReportTableDescription(Report().TableName(),
        {{PollIdField, FieldKind::Long, 0}, {MemoryNumberField, FieldKind::Short, 0},
            {QStringLiteral("Check"), FieldKind::Short, 0}, {QStringLiteral("Table"), FieldKind::Short, 0},
            {QStringLiteral("Cashier"), FieldKind::Alpha, 12}, {QStringLiteral("Time"), FieldKind::Time, 0},
            {QStringLiteral("Balance"), FieldKind::Money, 0}},
        {PollIdField, MemoryNumberField});
}

// Check and table numbers arrive as text, not as packed BCD like the balance, and so go through
// StoreTextNumber. The offsets 0, 7, 11, 23 and 25 are the running sums of the field widths;
// changing one width shifts those after it, the final step and PrgRecSize.
void tKwa3000OpenChecksDecoding::DecodeRecord(
    kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position)
{
    tEcrRptKwa3000 &report = Report();
    StoreRecordField(table, PollIdField, report.CurPollId);
    StoreRecordField(table, MemoryNumberField, MemoryNumber(report, recordIndex));
    StoreTextNumber(report, table, buffer, position, 7, QStringLiteral("Check"));
    StoreTextNumber(report, table, buffer, position + 7, 4, QStringLiteral("Table"));
    StoreRecordField(table, QStringLiteral("Cashier"), report.DecodeText(buffer, position + 11, 12));
    StoreTime(report, table, buffer, position + 23, QStringLiteral("Time"));
    StoreBcd(report, table, buffer, position + 25, 6, QStringLiteral("Balance"), 100);
    position += 31;
}

void RegisterStockOrderDecodings()
{
    RegisterKwa3000RptDecoding(QStringLiteral("tEcrRptKwa3000SubGroup"),
        [](tEcrRptKwa3000 &report) { return std::make_unique<tKwa3000SubGroupDecoding>(report); });
    RegisterKwa3000RptDecoding(QStringLiteral("tEcrRptKwa3000SpcItmStk"),
        [](tEcrRptKwa3000 &report) { return std::make_unique<tKwa3000SpecialStockDecoding>(report); });
    // One decoding type serves five report classes, which differ only in the track number stored
    // and in the width of the tracking number.
    struct Track
    {
        const char *className;
        int track;
        bool longTrackingNumber;
    };
    const Track tracks[] {{"tEcrRptKwa3000Lane12", 0, false}, {"tEcrRptKwa3000OpnOrdTrk1", 1, false},
        {"tEcrRptKwa3000OpnOrdTrk1V4", 1, true}, {"tEcrRptKwa3000OpnOrdTrk2", 2, false},
        {"tEcrRptKwa3000OpnOrdTrk2V4", 2, true}};
    for (const Track &t : tracks) {
        // Copied so that the factory captures plain values: `tracks` ends with this function, and
        // a reference to its entry would not outlive it.
        const int track = t.track;
        const bool longNumber = t.longTrackingNumber;
        RegisterKwa3000RptDecoding(QString::fromLatin1(t.className), [track, longNumber](tEcrRptKwa3000 &report) {
            return std::make_unique<tKwa3000OpenOrdersDecoding>(report, track, longNumber);
        });
    }
    RegisterKwa3000RptDecoding(QStringLiteral("tEcrRptKwa3000OpnOrdTrk3"),
        [](tEcrRptKwa3000 &report) { return std::make_unique<tKwa3000OpenChecksDecoding>(report); });
}
