/*
 * Decodes two reports that spread an item's figures over 48 periods in one wide row. Product mix
 * records vary in size: DecodeOneBlock first stores the block's record count, and Periods,
 * PrgRecSize, RecsPerBlock and DecodeRecord derive the layout from it and the current block
 * length. Projection records are fixed, so that class leaves the block loop to its base and gets
 * its day at registration. Both look up item names through Names and show a form with the time
 * range table bound to it.
 */
#include "reportdata/kwa3000_product_reports.h"

#include "platform/db/table.h"
#include "registers/link_frames.h"

using kwa::db::FieldKind;

namespace {

const QString PollIdField = QStringLiteral("Poll Id");
const QString MemoryNumberField = QStringLiteral("Memory Number");
const QString NameField = QStringLiteral("Name");
const QString MixProgram = QStringLiteral("tEcrPrgKwa3000ProductMix");

constexpr int MostPeriods = 48;
constexpr int PiecesBytes = 3;
constexpr int PeriodBytes = 12;
// Records of any layout a block holds at most: 144 periods' figures.
constexpr int PeriodsPerBlock = 144;
// The record count byte of a stored block.
constexpr int RecordCountAt = 3;

constexpr int ProjectionBytes = 392;
constexpr int Weeks = 4;

QString PeriodField(int period, const char *what)
{
    // Gives for example "Time Period 07 Total". DescribeTable and DecodeRecord both build the
    // column names here, so they match.
    return NumberedName(QStringLiteral("Time Period"), period, 2) + QLatin1Char(' ') + QLatin1String(what);
}

QString ProjectionField(int period, int week)
{
    return NumberedName(QStringLiteral("Period"), period, 2) + QLatin1Char(' ') + NumberedName(QStringLiteral("Week"), week);
}

void BindTimeRange(const tEcrRptKwa3000 &report, TReportForm &form)
{
    BindProgramTable(report, form, QStringLiteral("tblDesc"), QStringLiteral("tEcrPrgKwa3000TimeRange"));
}

} // namespace

// ---------------------------------------------------------------------------
// Product mix

int16_t tKwa3000ProductMixDecoding::Periods() const
{
    // Without a record count there is no divisor for the size below, so the answer is that no
    // layout fits.
    if (BlockRecCount <= 0)
        return 0;
    // Twelve records of 12 periods take 1764 bytes, and 1764 / 12 = 147 = 3 + 12 * 12. A block
    // with only 5 such records has 735 bytes and still gives 147.
    const int size = (Report().BlkLen - kwa::link::ReceivedFramingBytes) / BlockRecCount;
    for (int periods = 12; periods <= MostPeriods; periods += 12)
        if (size == PiecesBytes + PeriodBytes * periods)
            return int16_t(periods);
    return 0;
}

int16_t tKwa3000ProductMixDecoding::PrgRecSize() const
{
    const int periods = Periods();
    return periods == 0 ? 0 : int16_t(PiecesBytes + PeriodBytes * periods);
}

int16_t tKwa3000ProductMixDecoding::RecsPerBlock() const
{
    const int periods = Periods();
    // This follows from the layout and not from the count of the current block, so a short last
    // block keeps the right factor for MemoryNumber. With 24 periods it is 144 / 24 = 6.
    return periods == 0 ? 0 : int16_t(PeriodsPerBlock / periods);
}

kwa::db::TableDef tKwa3000ProductMixDecoding::DescribeTable() const
{
    QList<kwa::db::FieldDef> fields {{PollIdField, FieldKind::Long, 0}, {MemoryNumberField, FieldKind::Short, 0},
        {NameField, FieldKind::Alpha, 12}, {QStringLiteral("Pieces"), FieldKind::Number, 0}};
    for (int p = 1; p <= MostPeriods; ++p) {
        fields.append({PeriodField(p, "Count"), FieldKind::Number, 0});
        fields.append({PeriodField(p, "Total"), FieldKind::Money, 0});
    }
    return ReportTableDescription(Report().TableName(), fields, {PollIdField, MemoryNumberField});
}

void tKwa3000ProductMixDecoding::DecodeOneBlock(kwa::db::Table &table, const TRecBuffer &buffer)
{
    tEcrRptKwa3000 &report = Report();
    if (report.BlkNo == 1) {
        tKwa3000ReportDecoding::DecodeOneBlock(table, buffer);
        return;
    }
    // This must be set before PrgRecSize and RecsPerBlock are asked, as both work from it. A block
    // too short to hold the count byte is treated as having a count of 0.
    BlockRecCount = report.BlkLen > RecordCountAt ? buffer[RecordCountAt] : 0;
    // Without a record count the block gives no record size.
    if (BlockRecCount == 0)
        throw ERecMismatch(QStringLiteral("Block %1: a product mix block with a record count of 0").arg(report.BlkNo));
    const int recordSize = PrgRecSize();
    const int count = report.CheckBlockSize(report.BlkLen, recordSize, RecsPerBlock());
    const int first = kwa::link::ReceivedDataStart;
    int offset = first;
    for (int i = 0; i < count; ++i) {
        // The start is computed afresh for each record, so the check after the loop measures the
        // last one: of 12 records of 147 bytes it starts at 1617 and must end at 1764.
        offset = first + i * recordSize;
        DecodeAsNewRow(report, table, buffer, i, offset);
    }
    if (count >= 1 && offset - first != count * recordSize)
        throw RecordSizeMismatch(offset - first, count * recordSize);
}

void tKwa3000ProductMixDecoding::DecodeRecord(
    kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position)
{
    tEcrRptKwa3000 &report = Report();
    Names.Find(report, MixProgram);
    const int number = MemoryNumber(report, recordIndex);
    StoreRecordField(table, PollIdField, report.CurPollId);
    StoreRecordField(table, MemoryNumberField, number);
    // An item without a row in the mix table gets the undefined name, and its record is stored all
    // the same.
    StoreRecordField(table, NameField, Names.Text(QStringLiteral("Number"), number, QStringLiteral("Descriptor")));
    StoreBcd(report, table, buffer, position, PiecesBytes, QStringLiteral("Pieces"));
    position += PiecesBytes;
    const int periods = Periods();
    for (int p = 1; p <= MostPeriods; ++p) {
        if (p > periods) {
            StoreRecordField(table, PeriodField(p, "Total"), 0.0);
            StoreRecordField(table, PeriodField(p, "Count"), 0.0);
            continue;
        }
        // In the record the total comes before the count, while DescribeTable lists the count
        // first. Storing by name makes the column order immaterial.
        StoreBcd(report, table, buffer, position, 6, PeriodField(p, "Total"), 100);
        StoreBcd(report, table, buffer, position + 6, 6, PeriodField(p, "Count"));
        position += PeriodBytes;
    }
}

void tKwa3000ProductMixDecoding::Present(bool print, int32_t pollId)
{
    tEcrRptKwa3000 &report = Report();
    PresentPoll(report, print, pollId, TReportFormClass(QStringLiteral("TQrEcrRptKwa3000PMix")),
        [&report](TReportForm &form) { BindTimeRange(report, form); });
}

// ---------------------------------------------------------------------------
// Product projection

tKwa3000ProductProjectionDecoding::tKwa3000ProductProjectionDecoding(tEcrRptKwa3000 &report, int projectionDay)
    : tKwa3000ReportDecoding(report)
    , m_projectionDay(projectionDay)
{ }

int16_t tKwa3000ProductProjectionDecoding::PrgRecSize() const
{
    return ProjectionBytes;
}

int16_t tKwa3000ProductProjectionDecoding::RecsPerBlock() const
{
    return 5;
}

kwa::db::TableDef tKwa3000ProductProjectionDecoding::DescribeTable() const
{
    QList<kwa::db::FieldDef> fields {{PollIdField, FieldKind::Long, 0}, {QStringLiteral("Day"), FieldKind::Short, 0},
        {MemoryNumberField, FieldKind::Short, 0}, {NameField, FieldKind::Alpha, 12}};
    for (int p = 1; p <= MostPeriods; ++p)
        for (int w = 1; w <= Weeks; ++w)
            fields.append({ProjectionField(p, w), FieldKind::Long, 0});
    // With the day in the key, the same item can stand once for each day under one poll id.
    return ReportTableDescription(
        Report().TableName(), fields, {PollIdField, QStringLiteral("Day"), MemoryNumberField});
}

void tKwa3000ProductProjectionDecoding::DecodeRecord(
    kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position)
{
    tEcrRptKwa3000 &report = Report();
    Names.Find(report, MixProgram);
    const int number = MemoryNumber(report, recordIndex);
    StoreRecordField(table, PollIdField, report.CurPollId);
    StoreRecordField(table, QStringLiteral("Day"), m_projectionDay);
    StoreRecordField(table, MemoryNumberField, number);
    StoreRecordField(table, NameField, Names.Text(QStringLiteral("Number"), number, QStringLiteral("Descriptor")));
    for (int p = 1; p <= MostPeriods; ++p)
        for (int w = 1; w <= Weeks; ++w)
            StoreBcd(report, table, buffer, position + 8 * (p - 1) + 2 * (w - 1), 2, ProjectionField(p, w));
    // The last figure, period 48 week 4, starts at 8 * 47 + 2 * 3 = 382 and ends at 384. The step
    // also covers the 8 bytes behind it, so the next record starts in the right place.
    position += ProjectionBytes;
}

void tKwa3000ProductProjectionDecoding::Present(bool print, int32_t pollId)
{
    tEcrRptKwa3000 &report = Report();
    TPresentOptions options;
    // The eight projection reports share one form class, so the title tells which of them is
    // shown.
    options.Title = report.RptName();
    PresentPoll(report, print, pollId, TReportFormClass(QStringLiteral("TQrEcrRptKwa3000PProj")),
        [&report](TReportForm &form) { BindTimeRange(report, form); }, options);
}

void RegisterProductDecodings()
{
    RegisterKwa3000RptDecoding(QStringLiteral("tEcrRptKwa3000ProductMix"),
        [](tEcrRptKwa3000 &report) { return std::make_unique<tKwa3000ProductMixDecoding>(report); });
    const char *const days[] {"tEcrRptKwa3000ProductProjection", "tEcrRptKwa3000PrdPrjSun", "tEcrRptKwa3000PrdPrjMon",
        "tEcrRptKwa3000PrdPrjTue", "tEcrRptKwa3000PrdPrjWed", "tEcrRptKwa3000PrdPrjThu", "tEcrRptKwa3000PrdPrjFri",
        "tEcrRptKwa3000PrdPrjSat"};
    // The index in days is the day number handed to the decoder, so the order of the names
    // matters. The lambda captures day by value because it can be called after the loop has ended.
    for (int day = 0; day <= 7; ++day)
        RegisterKwa3000RptDecoding(QString::fromLatin1(days[day]), [day](tEcrRptKwa3000 &report) {
            return std::make_unique<tKwa3000ProductProjectionDecoding>(report, day);
        });
}
