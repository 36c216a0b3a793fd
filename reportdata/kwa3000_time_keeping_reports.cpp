/*
 * Decodes the time keeping and the sales and labour reports and presents their stored polls. A
 * time keeping entry covers one employee and becomes four rows, one per job, so that decoding
 * replaces the base's cutting for blocks after the first and works out where each row starts.
 * Sales and labour gives one row per record and keeps the base's cutting. Both present through
 * PresentPoll, with a callback that binds program tables to the form; time keeping picks some of
 * these tables by firmware.
 */
#include "reportdata/kwa3000_time_keeping_reports.h"

#include "platform/db/table.h"
#include "registers/link_frames.h"

using kwa::db::FieldKind;

namespace {

const QString PollIdField = QStringLiteral("Poll Id");
const QString EmployeeField = QStringLiteral("Employee No");
const QString JobCodeField = QStringLiteral("Job Code");
const QString SequenceField = QStringLiteral("Sequence");
const QString NumberField = QStringLiteral("Number");

// The sizes depend on each other: an entry is the tips once and four jobs, 5 + 4 * 11 = 49 bytes.
// A change to one of them must keep this sum, or the size check in DecodeOneBlock fails.
constexpr int EntryBytes = 49;
constexpr int EmployeesPerBlock = 40;
constexpr int JobsPerEmployee = 4;
constexpr int TipsBytes = 5;
constexpr int JobBytes = 11;

// Covers 3.05 as well as 3.04. A report without a driver has an empty firmware name and so counts
// as neither.
bool Firmware304(const tEcrRptKwa3000 &report)
{
    const QString rom = DriverRomName(report);
    return rom == QLatin1String("3.04") || rom == QLatin1String("3.05");
}

} // namespace

// ---------------------------------------------------------------------------
// Time keeping

int16_t tKwa3000TimeKeepingDecoding::PrgRecSize() const
{
    // The size of a whole employee entry, not of a table row; four rows come out of it.
    return EntryBytes;
}

int16_t tKwa3000TimeKeepingDecoding::RecsPerBlock() const
{
    return EmployeesPerBlock;
}

// The sequence belongs in the key because one employee may have the same job code in two of the
// four places. Hours are stored as fractions, hence the money fields.
kwa::db::TableDef tKwa3000TimeKeepingDecoding::DescribeTable() const
{
    return ReportTableDescription(Report().TableName(),
        {{PollIdField, FieldKind::Long, 0}, {EmployeeField, FieldKind::Short, 0}, {JobCodeField, FieldKind::Short, 0},
            {SequenceField, FieldKind::Short, 0}, {QStringLiteral("Name"), FieldKind::Alpha, 12},
            {QStringLiteral("Job Name"), FieldKind::Alpha, 12}, {QStringLiteral("Tips"), FieldKind::Money, 0},
            {QStringLiteral("Regular Hrs"), FieldKind::Money, 0}, {QStringLiteral("Over Time Hrs"), FieldKind::Money, 0}},
        {PollIdField, EmployeeField, JobCodeField, SequenceField});
}

void tKwa3000TimeKeepingDecoding::DecodeOneBlock(kwa::db::Table &table, const TRecBuffer &buffer)
{
    tEcrRptKwa3000 &report = Report();
    // The first block holds no employee entries to cut here; employee numbering starts with block
    // 2.
    if (report.BlkNo == 1) {
        tKwa3000ReportDecoding::DecodeOneBlock(table, buffer);
        return;
    }
    const int employees = report.CheckBlockSize(report.BlkLen, EntryBytes, EmployeesPerBlock);
    const int first = kwa::link::ReceivedDataStart;
    int offset = first;
    // Row i starts at 11 * i plus 5 bytes for each tips field already passed. Rows 0, 1 and 3
    // start at 0, 16 and 38, and row 4 at 49, the start of the next entry. Row 0 starts on its own
    // tips, which DecodeRecord reads.
    for (int i = 0; i < JobsPerEmployee * employees; ++i) {
        // Every employee's first row also holds the tips.
        offset = first + JobBytes * i + TipsBytes * ((i + JobsPerEmployee - 1) / JobsPerEmployee);
        DecodeAsNewRow(report, table, buffer, i, offset);
    }
    // The loop sets `offset` afresh for every row, so what is left here is the end of the last
    // row. With two employees row 7 starts at 87 and ends at 98, which is 2 * 49.
    if (employees >= 1 && offset - first != EntryBytes * employees)
        throw RecordSizeMismatch(offset - first, EntryBytes * employees);
}

// Here `recordIndex` counts job rows, not employees, and the bytes taken vary: 16 for an
// employee's first row, 11 for the others.
void tKwa3000TimeKeepingDecoding::DecodeRecord(
    kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position)
{
    tEcrRptKwa3000 &report = Report();
    Employees.Find(report, QStringLiteral("tEcrPrgKwa3000Employee"));
    // The class name is worked out only until the program is found, since Find then keeps it. The
    // choice goes by the driver's class, while Present goes by its firmware name.
    if (!Jobs.Program) {
        const QString driver = DriverClassName(report);
        Jobs.Find(report,
            driver == QLatin1String("tEcrKwa3000V0304") || driver == QLatin1String("tEcrKwa3000V0305")
                ? QStringLiteral("tEcrPrgKwa3000JobCodes304")
                : QStringLiteral("tEcrPrgKwa3000JobCodes"));
    }
    // In block 3, row 6 gives 40 * 1 + 6 / 4 + 1 = employee 42, and 6 % 4 + 1 = sequence 3.
    const int employee = EmployeesPerBlock * (report.BlkNo - 2) + recordIndex / JobsPerEmployee + 1;
    const int sequence = recordIndex % JobsPerEmployee + 1;
    StoreRecordField(table, PollIdField, report.CurPollId);
    StoreRecordField(table, EmployeeField, employee);
    StoreRecordField(table, QStringLiteral("Name"), Employees.Text(NumberField, employee, QStringLiteral("Name")));
    StoreRecordField(table, SequenceField, sequence);
    // Tips are sent once per employee. Storing 0 in the other three rows keeps a sum over the rows
    // right, and moving past the tips lets the job fields below use the same offsets for every
    // row.
    if (sequence == 1) {
        StoreBcd(report, table, buffer, position, TipsBytes, QStringLiteral("Tips"), 100);
        position += TipsBytes;
    } else {
        StoreRecordField(table, QStringLiteral("Tips"), 0.0);
    }
    // One unsigned BCD byte, so codes run from 0 to 99; the value is kept to look up the job's
    // name too.
    const int64_t job = report.DecodeBcd(buffer, position, 1, false);
    StoreRecordField(table, JobCodeField, QVariant::fromValue<qint64>(job));
    StoreRecordField(table, QStringLiteral("Job Name"),
        Jobs.Text(NumberField, QVariant::fromValue<qint64>(job), QStringLiteral("Descriptor")));
    StoreBcd(report, table, buffer, position + 1, 5, QStringLiteral("Regular Hrs"), 100);
    StoreBcd(report, table, buffer, position + 6, 5, QStringLiteral("Over Time Hrs"), 100);
    position += JobBytes;
}

void tKwa3000TimeKeepingDecoding::Present(bool print, int32_t pollId)
{
    tEcrRptKwa3000 &report = Report();
    PresentPoll(report, print, pollId, TReportFormClass(QStringLiteral("TQrEcrRptKwa3000TimeKpng")),
        [&report](TReportForm &form) {
            // Decided once so that the pay rate and "tblAtt" tables come from the same firmware
            // family; the employee table has one class for all.
            const bool v304 = Firmware304(report);
            BindProgramTable(report, form, QStringLiteral("tblDesc"),
                v304 ? QStringLiteral("tEcrPrgKwa3000PayRates304") : QStringLiteral("tEcrPrgKwa3000PayRates"));
            BindProgramTable(report, form, QStringLiteral("tblEmp"), QStringLiteral("tEcrPrgKwa3000Employee"));
            BindProgramTable(report, form, QStringLiteral("tblAtt"),
                v304 ? QStringLiteral("tEcrPrgKwa3000TaFls304") : QStringLiteral("tEcrPrgKwa3000TaFls"));
        });
}

// ---------------------------------------------------------------------------
// Sales and labour

int16_t tKwa3000SalesLaborDecoding::PrgRecSize() const
{
    // 3 bytes of customers, 6 of total, 5 of hours and 6 of labour cost.
    return 20;
}

int16_t tKwa3000SalesLaborDecoding::RecsPerBlock() const
{
    return 48;
}

kwa::db::TableDef tKwa3000SalesLaborDecoding::DescribeTable() const
{
    return ReportTableDescription(Report().TableName(),
        {{PollIdField, FieldKind::Long, 0}, {QStringLiteral("Memory Number"), FieldKind::Long, 0},
            {QStringLiteral("Customers"), FieldKind::Long, 0}, {QStringLiteral("Total"), FieldKind::Money, 0},
            {QStringLiteral("Labor Hours"), FieldKind::Money, 0}, {QStringLiteral("Labor Cost"), FieldKind::Money, 0}},
        {PollIdField, QStringLiteral("Memory Number")});
}

void tKwa3000SalesLaborDecoding::DecodeRecord(
    kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position)
{
    tEcrRptKwa3000 &report = Report();
    StoreRecordField(table, PollIdField, report.CurPollId);
    StoreRecordField(table, QStringLiteral("Memory Number"), MemoryNumber(report, recordIndex));
    StoreBcd(report, table, buffer, position, 3, QStringLiteral("Customers"));
    StoreBcd(report, table, buffer, position + 3, 6, QStringLiteral("Total"), 100);
    // The register sends the hours over an offset of 100 (the rule the
    // stored polls follow).
    double hours = double(report.DecodeBcd(buffer, position + 9, 5, false)) / 1000;
    // The digits 108500 give 108.5 and are stored as 8.5, and 99000 becomes -1. A plain 0 is left
    // alone, as it would otherwise turn into -100 hours.
    if (hours > 0)
        hours -= 100;
    StoreRecordField(table, QStringLiteral("Labor Hours"), hours);
    StoreBcd(report, table, buffer, position + 14, 6, QStringLiteral("Labor Cost"), 100);
    position += 20;
}

// Only one table is bound, and its class is the same for every firmware.
void tKwa3000SalesLaborDecoding::Present(bool print, int32_t pollId)
{
    tEcrRptKwa3000 &report = Report();
    PresentPoll(report, print, pollId, TReportFormClass(QStringLiteral("TQrEcrRptKwa3000SlsLbr")),
        [&report](TReportForm &form) {
            BindProgramTable(report, form, QStringLiteral("tblDesc"), QStringLiteral("tEcrPrgKwa3000TimeRange"));
        });
}

void RegisterTimeKeepingDecodings()
{
    // The Z2 and Z3 reports inherit the time keeping's.
    RegisterKwa3000RptDecoding(QStringLiteral("tEcrRptKwa3000TimeKeeping"),
        [](tEcrRptKwa3000 &report) { return std::make_unique<tKwa3000TimeKeepingDecoding>(report); });
    RegisterKwa3000RptDecoding(QStringLiteral("tEcrRptKwa3000SalesLabor"),
        [](tEcrRptKwa3000 &report) { return std::make_unique<tKwa3000SalesLaborDecoding>(report); });
}
