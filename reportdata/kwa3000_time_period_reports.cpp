/*
 * Turns the byte blocks of the time period polls into table rows and opens their report forms.
 * Each decoding states its record size, the records of a block and its table, and its DecodeRecord
 * fills one row from the buffer at the given position. The plain decoding also lists the fields
 * that a consolidation groups and sums. The group decoding takes its size, its columns and its
 * reading order from one shared layout, so the three stay in step.
 */
#include "reportdata/kwa3000_time_period_reports.h"

#include "platform/db/table.h"

using kwa::db::FieldKind;

namespace {

const QString PollIdField = QStringLiteral("Poll Id");
const QString MemoryNumberField = QStringLiteral("Memory Number");
const QString CustomerField = QStringLiteral("Customer");
const QString TotalField = QStringLiteral("Total");
const QString TimeRangeProgram = QStringLiteral("tEcrPrgKwa3000TimeRange");

} // namespace

// ---------------------------------------------------------------------------
// Time period

int16_t tKwa3000TimePeriodDecoding::PrgRecSize() const
{
    // DecodeRecord steps on by the same 9 bytes (3 of customers, 6 of total), so 48 records fill
    // 432 bytes of a block.
    return 9;
}

int16_t tKwa3000TimePeriodDecoding::RecsPerBlock() const
{
    return 48;
}

kwa::db::TableDef tKwa3000TimePeriodDecoding::DescribeTable() const
{
    return ReportTableDescription(Report().TableName(),
        {{PollIdField, FieldKind::Long, 0}, {MemoryNumberField, FieldKind::Long, 0},
            {CustomerField, FieldKind::Long, 0}, {TotalField, FieldKind::Money, 0}},
        {PollIdField, MemoryNumberField, CustomerField});
}

void tKwa3000TimePeriodDecoding::DecodeRecord(
    kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position)
{
    tEcrRptKwa3000 &report = Report();
    StoreRecordField(table, PollIdField, report.CurPollId);
    StoreRecordField(table, MemoryNumberField, MemoryNumber(report, recordIndex));
    StoreBcd(report, table, buffer, position, 3, CustomerField);
    // The total starts behind the 3 customer bytes. The divisor 100 turns the stored digits 12345
    // into 123.45.
    StoreBcd(report, table, buffer, position + 3, 6, TotalField, 100);
    // The reads above leave the position where it was, so it is moved here by one whole record for
    // the next call.
    position += 9;
}

void tKwa3000TimePeriodDecoding::Present(bool print, int32_t pollId)
{
    tEcrRptKwa3000 &report = Report();
    TPresentOptions options;
    options.Title = report.RptName();
    PresentPoll(report, print, pollId, TReportFormClass(QStringLiteral("TQrEcrRptKwa3000TimePrd")),
        [&report](TReportForm &form) { BindProgramTable(report, form, QStringLiteral("tblDesc"), TimeRangeProgram); },
        options);
}

QStringList tKwa3000TimePeriodDecoding::SQLGroupList() const
{
    return {MemoryNumberField};
}

QStringList tKwa3000TimePeriodDecoding::SQLSumFieldsList() const
{
    return {CustomerField, TotalField};
}

QStringList tKwa3000TimePeriodDecoding::SQLFieldsList() const
{
    // The group field followed by the summed fields: a field added to one of those two lists
    // belongs in this one as well.
    return {MemoryNumberField, CustomerField, TotalField};
}

// ---------------------------------------------------------------------------
// Group totals by period

const TCountTotalLayout &TimePeriodGroupLayout()
{
    // Built once, on the first call; later calls get the same list by reference.
    static const TCountTotalLayout layout = [] {
        TCountTotalLayout l;
        // Twenty groups and the closing "All Groups" make 21 items of 11 bytes (a 6-byte total and
        // a 5-byte count), which gives the 231 bytes of the record.
        for (int n = 1; n <= 20; ++n)
            l.append(TotalCount(NumberedName(QStringLiteral("Group"), n, 2), 5));
        l.append(TotalCount(QStringLiteral("All Groups"), 5));
        return l;
    }();
    return layout;
}

int16_t tKwa3000TimePeriodGroupDecoding::PrgRecSize() const
{
    return int16_t(LayoutBytes(TimePeriodGroupLayout()));
}

int16_t tKwa3000TimePeriodGroupDecoding::RecsPerBlock() const
{
    return 6;
}

kwa::db::TableDef tKwa3000TimePeriodGroupDecoding::DescribeTable() const
{
    QList<kwa::db::FieldDef> fields {{PollIdField, FieldKind::Long, 0}, {MemoryNumberField, FieldKind::Short, 0}};
    // The layout's columns follow the two key fields, which are not in the record's bytes: one is
    // the current poll, the other comes from the record's index.
    fields += LayoutFields(TimePeriodGroupLayout());
    return ReportTableDescription(Report().TableName(), fields, {PollIdField, MemoryNumberField});
}

void tKwa3000TimePeriodGroupDecoding::DecodeRecord(
    kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position)
{
    tEcrRptKwa3000 &report = Report();
    StoreRecordField(table, PollIdField, report.CurPollId);
    StoreRecordField(table, MemoryNumberField, MemoryNumber(report, recordIndex));
    // The items are read in the layout's order, so that order has to be the one in which the
    // record holds them.
    ReadLayout(report, table, buffer, position, TimePeriodGroupLayout());
}

void tKwa3000TimePeriodGroupDecoding::Present(bool print, int32_t pollId)
{
    tEcrRptKwa3000 &report = Report();
    PresentPoll(report, print, pollId, TReportFormClass(QStringLiteral("TQrEcrRptKwa3000TimePrdGrp")),
        [&report](TReportForm &form) {
            BindProgramTable(report, form, QStringLiteral("tblDesc"), TimeRangeProgram);
            BindProgramTable(report, form, QStringLiteral("tblGroup"), QStringLiteral("tEcrPrgKwa3000MajGrp"));
        });
}

void RegisterTimePeriodDecodings()
{
    // The eat-in, take-out and track reports inherit the time period's.
    RegisterKwa3000RptDecoding(QStringLiteral("tEcrRptKwa3000TimePeriod"),
        [](tEcrRptKwa3000 &report) { return std::make_unique<tKwa3000TimePeriodDecoding>(report); });
    RegisterKwa3000RptDecoding(QStringLiteral("tEcrRptKwa3000TpGrp"),
        [](tEcrRptKwa3000 &report) { return std::make_unique<tKwa3000TimePeriodGroupDecoding>(report); });
}
