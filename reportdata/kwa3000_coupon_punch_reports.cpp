/*
 * Decodes coupon totals and employee clock punches from fixed-size records into table rows. Each
 * decoding states its record size and records per block, describes its table and fills one row per
 * DecodeRecord call, moving position on by the record size itself. Coupon and employee numbers are
 * not read from the bytes but follow from the record's place in the poll, and names are looked up
 * in program tables held in Names and Jobs between records.
 */
#include "reportdata/kwa3000_coupon_punch_reports.h"

#include "platform/db/table.h"

using kwa::db::FieldKind;

namespace {

const QString PollIdField = QStringLiteral("Poll Id");
const QString NumberField = QStringLiteral("Number");

// The 320 records of a block make 80 employees, so one employee's slots do not straddle two
// blocks.
constexpr int PunchesPerEmployee = 4;

} // namespace

// ---------------------------------------------------------------------------
// Coupon

int16_t tKwa3000CouponDecoding::PrgRecSize() const
{
    return 11;
}

int16_t tKwa3000CouponDecoding::RecsPerBlock() const
{
    return 180;
}

kwa::db::TableDef tKwa3000CouponDecoding::DescribeTable() const
{
    return ReportTableDescription(Report().TableName(),
        {{PollIdField, FieldKind::Long, 0}, {QStringLiteral("Memory Number"), FieldKind::Long, 0},
            {QStringLiteral("Name"), FieldKind::Alpha, 12}, {QStringLiteral("Total"), FieldKind::Money, 0},
            {QStringLiteral("Count"), FieldKind::Long, 0}},
        {PollIdField, QStringLiteral("Memory Number")});
}

void tKwa3000CouponDecoding::DecodeRecord(
    kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position)
{
    tEcrRptKwa3000 &report = Report();
    // Once a program has been found it is reused for later records, and the firmware is not asked
    // for again.
    if (!Names.Program) {
        const QString rom = DriverRomName(report);
        const bool v224 = rom == QLatin1String("2.21 Not Recommended") || rom == QLatin1String("2.23")
            || rom == QLatin1String("2.24");
        Names.Find(report, v224 ? QStringLiteral("tEcrPrgKwa3000Coupon224") : QStringLiteral("tEcrPrgKwa3000Coupon"));
    }
    const int number = MemoryNumber(report, recordIndex);
    StoreRecordField(table, PollIdField, report.CurPollId);
    StoreRecordField(table, QStringLiteral("Memory Number"), number);
    StoreRecordField(table, QStringLiteral("Name"),
        Names.Text(QStringLiteral("CLU"), number, QStringLiteral("Descriptor")));
    // Six BCD bytes divided by 100, then five bytes of count: the digits 12345 give a total of
    // 123.45.
    StoreBcd(report, table, buffer, position, 6, QStringLiteral("Total"), 100);
    StoreBcd(report, table, buffer, position + 6, 5, QStringLiteral("Count"));
    // StoreBcd leaves position alone, so the 6 + 5 bytes are passed here in one step.
    position += 11;
}

// ---------------------------------------------------------------------------
// Clock punches

int16_t tKwa3000ClockPunchDecoding::PrgRecSize() const
{
    return 6;
}

int16_t tKwa3000ClockPunchDecoding::RecsPerBlock() const
{
    return 320;
}

// A job code may repeat within an employee's four slots; "Sequence" keeps their keys apart.
kwa::db::TableDef tKwa3000ClockPunchDecoding::DescribeTable() const
{
    return ReportTableDescription(Report().TableName(),
        {{PollIdField, FieldKind::Long, 0}, {QStringLiteral("Employee No"), FieldKind::Short, 0},
            {QStringLiteral("Job Code"), FieldKind::Short, 0}, {QStringLiteral("Sequence"), FieldKind::Short, 0},
            {QStringLiteral("Name"), FieldKind::Alpha, 12}, {QStringLiteral("Job Name"), FieldKind::Alpha, 12},
            {QStringLiteral("Start Time"), FieldKind::Time, 0}, {QStringLiteral("Stop Time"), FieldKind::Time, 0},
            {QStringLiteral("Break"), FieldKind::Logical, 0}},
        {PollIdField, QStringLiteral("Employee No"), QStringLiteral("Job Code"), QStringLiteral("Sequence")});
}

void tKwa3000ClockPunchDecoding::DecodeRecord(
    kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position)
{
    tEcrRptKwa3000 &report = Report();
    Names.Find(report, QStringLiteral("tEcrPrgKwa3000Employee"));
    // Firmware 3.04 and 3.05 are told apart by driver class here, not by ROM name as for the
    // coupons.
    if (!Jobs.Program) {
        const QString driver = DriverClassName(report);
        Jobs.Find(report,
            driver == QLatin1String("tEcrKwa3000V0305") || driver == QLatin1String("tEcrKwa3000V0304")
                ? QStringLiteral("tEcrPrgKwa3000JobCodes304")
                : QStringLiteral("tEcrPrgKwa3000JobCodes"));
    }

    // Block 1 is the header, so data starts at block 2. Record 5 of block 3 gives 80 * 1 + 5 / 4 +
    // 1 = 82, and its slot is 5 % 4 + 1 = 2; the integer division gives records 4 to 7 the same
    // employee.
    const int employee = (report.RecsPerBlock() / PunchesPerEmployee) * (report.BlkNo - 2)
        + recordIndex / PunchesPerEmployee + 1;
    StoreRecordField(table, PollIdField, report.CurPollId);
    StoreRecordField(table, QStringLiteral("Employee No"), employee);
    StoreRecordField(table, QStringLiteral("Name"), Names.Text(NumberField, employee, QStringLiteral("Name")));
    StoreRecordField(table, QStringLiteral("Sequence"), recordIndex % PunchesPerEmployee + 1);

    // Turns a conversion failure into ERecMismatch with the field's name, so a bad time fails the
    // read as a record mismatch.
    auto time = [&](int at, const QString &field) {
        try {
            StoreRecordField(table, field, report.DecodeBcdTime(buffer, at, 2));
        } catch (const EConvertError &e) {
            throw ERecMismatch(
                QStringLiteral("Cannot store the field %1 of record: %2").arg(field, e.message()));
        }
    };
    // Bytes 0 and 1 hold the start, 2 and 3 the stop, bit 0 of byte 4 the break, and byte 5 the
    // job code as BCD.
    time(position, QStringLiteral("Start Time"));
    time(position + 2, QStringLiteral("Stop Time"));
    StoreRecordField(table, QStringLiteral("Break"), report.TestBit(buffer, position + 4, 0));
    const int64_t job = report.DecodeBcd(buffer, position + 5, 1, false);
    StoreRecordField(table, QStringLiteral("Job Code"), QVariant::fromValue<qint64>(job));
    StoreRecordField(table, QStringLiteral("Job Name"), Jobs.Text(NumberField, QVariant::fromValue<qint64>(job),
        QStringLiteral("Descriptor")));
    position += 6;
}

void RegisterCouponPunchDecodings()
{
    RegisterKwa3000RptDecoding(QStringLiteral("tEcrRptKwa3000Coupon"),
        [](tEcrRptKwa3000 &report) { return std::make_unique<tKwa3000CouponDecoding>(report); });
    RegisterKwa3000RptDecoding(QStringLiteral("tEcrRptKwa3000ClkPnchs"),
        [](tEcrRptKwa3000 &report) { return std::make_unique<tKwa3000ClockPunchDecoding>(report); });
}
