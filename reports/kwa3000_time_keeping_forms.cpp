/*
 * Lays out an employee hours report with costs, and the track reports that list open orders and
 * checks. The constructors place captions, fields and print handlers on the bands; where one form
 * serves several reports, ReportBeforePrint picks the title from the owner's class name. For the
 * hours report that call must come before any band prints, since it also clears the totals and,
 * with Zero Skip on, records which employees have a non-zero line. While printing, the group
 * header empties m_group, the detail lines add to it and the footer shows it. The track forms keep
 * no state of their own.
 */
#include "reports/kwa3000_time_keeping_forms.h"

#include "platform/db/table.h"
#include "platform/report/band_rules.h"
#include "registers/ecr_rpt.h"
#include "reports/form_columns.h"

using namespace kwa::report;

namespace {

const QString Hours = QStringLiteral("###.00");
const QString EmployeeNo = QStringLiteral("TheTable.Employee No");
// The detail handler reads these by position: 0 is tips, 1 regular hours, 2 overtime hours. A new
// order here would put hours into the tips total. The whole list also decides whether a line
// counts as zero.
const QStringList LineValues {
    QStringLiteral("TheTable.Tips"), QStringLiteral("TheTable.Regular Hrs"), QStringLiteral("TheTable.Over Time Hrs")};

} // namespace

// ---------------------------------------------------------------------------
// Time Keeping

TQrEcrRptKwa3000TimeKpng::TQrEcrRptKwa3000TimeKpng(tEcrRpt &owner, QObject *parent)
    : TQrEcrRpt3000(owner, parent)
{
    setObjectName(QStringLiteral("QrEcrRptKwa3000TimeKpng"));
    SetTitle(QStringLiteral("Time Keeping"));
    // PayRate and the detail handler fetch these tables by the same names: tblEmp gives an
    // employee's jobs, tblDesc the rates and tblAtt the overtime factor.
    DeclareTable(QStringLiteral("tblDesc"));
    DeclareTable(QStringLiteral("tblEmp"));
    DeclareTable(QStringLiteral("tblAtt"));

    // The employee column's title stands over the group header.
    AddCaption(*ColumnHeaderBand1, QStringLiteral("QRLabel13"), QStringLiteral("Employee"), {0, 0.5, 40, 5});
    // The three value columns start at 90, 124 and 158 and are 32 wide. The footer labels below
    // use the same numbers, so a column moved here has to be moved there too.
    AddColumns(ColumnHeaderBand1, *DetailBand1,
        {{QStringLiteral("Job Code"), QStringLiteral("QRDBText10"), TFormColumn::Field, QStringLiteral("Job Code"),
                QStringLiteral("##"), 42, 10, false},
            {{}, QStringLiteral("QRDBText11"), TFormColumn::Field, QStringLiteral("Job Name"), {}, 54, 34, false},
            {QStringLiteral("Tips"), QStringLiteral("QRDBText12"), TFormColumn::Field, QStringLiteral("Tips"), {}, 90, 32,
                true},
            {QStringLiteral("Regular"), QStringLiteral("QRDBText13"), TFormColumn::Field, QStringLiteral("Regular Hrs"),
                Hours, 124, 32, true},
            {QStringLiteral("Over Time"), QStringLiteral("QRDBText14"), TFormColumn::Field,
                QStringLiteral("Over Time Hrs"), Hours, 158, 32, true}});

    // The group field is also the key of m_employees, so header, lines and footer of one group all
    // ask about the same employee.
    QRGroup1 = &Report().AddGroup(QStringLiteral("QRGroup1"), EmployeeNo, 6);
    QRGroup1->AddDataText(QStringLiteral("QRDBText15"), QStringLiteral("TheTable"), QStringLiteral("Employee No"),
        {0, 0.5, 12, 5});
    QRGroup1->AddDataText(QStringLiteral("QRDBText16"), QStringLiteral("TheTable"), QStringLiteral("Name"),
        {13, 0.5, 40, 5});

    QRBand1 = &Report().AddGroupFooter(*QRGroup1, QStringLiteral("QRBand1"), 12);
    Band &f = *QRBand1;
    f.AddShape(QStringLiteral("shpEmployee"), Shape::HorizontalLine, {90, 0.5, 100, 0});
    // Makes an empty right-aligned label whose text the footer handler fills in. It holds the band
    // by reference and is used only while this constructor runs.
    auto value = [&f](const char *name, double left, double top) {
        Label &label = f.AddLabel(QLatin1String(name), QString(), {left, top, 32, 5});
        label.alignment = Qt::AlignRight | Qt::AlignTop;
        return &label;
    };
    lblTips = value("lblTips", 90, 1);
    lblReg = value("lblReg", 124, 1);
    lblOT = value("lblOT", 158, 1);
    lblCost = &AddCaption(f, QStringLiteral("lblCost"), QStringLiteral("Cost"), {90, 6.5, 32, 5}, true);
    lblRegCost = value("lblRegCost", 124, 6.5);
    lblOTCost = value("lblOTCost", 158, 6.5);

    // The totals are emptied before the employee's first line adds to them, even when the header
    // itself is not printed. The handlers only ever set print to false, so they never switch a
    // band back on.
    QRGroup1->beforePrint = [this](Band &band, bool &print) {
        m_group = Values();
        if (!EmployeePrints(band.report()))
            print = false;
    };
    DetailBand1->beforePrint = [this](Band &band, bool &print) {
        const kwa::report::Report &r = band.report();
        if (!EmployeePrints(r) || SkipAsZero(ZeroSkip, r, LineValues))
            print = false;
        // Every line counts, printed or not.
        const double regular = ToNumber(r.fieldValue(LineValues[1]));
        const double overtime = ToNumber(r.fieldValue(LineValues[2]));
        m_group.tips += ToNumber(r.fieldValue(LineValues[0]));
        m_group.regular += regular;
        m_group.overtime += overtime;
        // A job that is none of the employee's has no rate: its hours cost
        // nothing here, rather than the rate of another line.
        const std::optional<double> rate
            = PayRate(r.fieldValue(EmployeeNo), r.fieldValue(QStringLiteral("TheTable.Job Code")));
        // With 8 regular and 2 overtime hours, a rate of 10 and a factor of 1.5, the line adds 80
        // to the regular cost and 2 * 10 * 1.5 = 30 to the overtime cost.
        if (rate) {
            // The factor comes from the first row of tblAtt. Without an open table, or with no row
            // in it, it stays 0, and overtime then adds hours but no cost.
            double factor = 0;
            if (kwa::db::Table *att = Table(QStringLiteral("tblAtt")); att && att->isOpen() && att->first())
                factor = att->fieldByName(QStringLiteral("Over Time Factor")).asFloat();
            m_group.regularCost += regular * *rate;
            m_group.overtimeCost += overtime * *rate * factor;
        }
    };
    // By now the employee's lines have been added, so m_group is complete. The costs are built up
    // line by line in the detail handler, which is why the footer shows captions and not fields.
    QRBand1->beforePrint = [this](Band &band, bool &print) {
        lblTips->caption = Fixed2(m_group.tips);
        lblReg->caption = Fixed2(m_group.regular);
        lblOT->caption = Fixed2(m_group.overtime);
        lblRegCost->caption = Fixed2(m_group.regularCost);
        lblOTCost->caption = Fixed2(m_group.overtimeCost);
        if (!EmployeePrints(band.report()))
            print = false;
    };
}

// Finds the job among the employee's numbered slots, then follows that slot's pay rate number into
// tblDesc. With Job Code2 = 5 and Pay Rate2 = 3, job 5 gets the Rate of the tblDesc row whose
// Number is 3.
std::optional<double> TQrEcrRptKwa3000TimeKpng::PayRate(const QVariant &employee, const QVariant &jobCode) const
{
    kwa::db::Table *employees = Table(QStringLiteral("tblEmp"));
    // Only the success of this lookup is used here; the fields read further down rely on it having
    // left tblEmp on the employee's row.
    if (!LookUp(employees, QStringLiteral("Number"), employee, QStringLiteral("Job Code1")))
        return std::nullopt;
    const qint64 job = qint64(ToNumber(jobCode));
    for (int i = 1; i <= 4; ++i) {
        kwa::db::Field code = employees->findField(QStringLiteral("Job Code%1").arg(i));
        // A missing or null slot is passed over before its number is compared, so an empty slot
        // cannot be taken for job 0.
        if (!code.isValid() || code.isNull() || code.asInteger() != job)
            continue;
        const QVariant payRate = employees->fieldByName(QStringLiteral("Pay Rate%1").arg(i)).value();
        const std::optional<QVariant> rate
            = LookUp(Table(QStringLiteral("tblDesc")), QStringLiteral("Number"), payRate, QStringLiteral("Rate"));
        // The first matching slot decides: if its rate row is not found the result is none, and
        // later slots are not tried.
        return rate ? std::optional<double>(ToNumber(*rate)) : std::nullopt;
    }
    return std::nullopt;
}

bool TQrEcrRptKwa3000TimeKpng::EmployeePrints(const kwa::report::Report &report) const
{
    if (!ZeroSkip)
        return true;
    // An employee the map does not hold prints, by the default of true. That covers a run in which
    // TheTable was not open and the map stayed empty.
    return m_employees.value(qint64(ToNumber(report.fieldValue(EmployeeNo))), true);
}

// The header prints ahead of the lines that decide whether it should, so the lines are read in a
// separate pass before the first band.
bool TQrEcrRptKwa3000TimeKpng::ReportBeforePrint()
{
    const QString cls = Owner().ClassName();
    SetTitle(cls == QLatin1String("tEcrRptKwa3000TimeKeepingZ2")       ? QStringLiteral("Time Keeping Z2")
            : cls == QLatin1String("tEcrRptKwa3000TimeKeepingZ3") ? QStringLiteral("Time Keeping Z3")
                                                                   : QStringLiteral("Time Keeping"));
    // Results of an earlier run of the same form are dropped first, also when the pass below is
    // not made.
    m_group = Values();
    m_employees.clear();
    kwa::db::Table *table = TheTable();
    if (!ZeroSkip || !table || !table->isOpen())
        return true;
    for (bool more = table->first(); more; more = table->next()) {
        const qint64 employee = table->fieldByName(QStringLiteral("Employee No")).asInteger();
        bool any = false;
        for (const char *field : {"Tips", "Regular Hrs", "Over Time Hrs"})
            any = any || table->fieldByName(QLatin1String(field)).asFloat() != 0;
        // Lines are joined with OR, not summed: tips of 5 on one line and -5 on another still make
        // the employee print.
        m_employees[employee] = m_employees.value(employee, false) || any;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Open orders

TQrEcrRptKwa3000Trk12::TQrEcrRptKwa3000Trk12(tEcrRpt &owner, QObject *parent)
    : TQrEcrRpt3000(owner, parent)
{
    setObjectName(QStringLiteral("QrEcrRptKwa3000Trk12"));
    // This title only stands until ReportBeforePrint sets Track Report 1 or 2.
    SetTitle(QStringLiteral("Track Report"));
    AddColumns(ColumnHeaderBand1, *DetailBand1,
        {{QStringLiteral("Track Number"), QStringLiteral("QRDBText10"), TFormColumn::Field,
             QStringLiteral("Tracking Number"), {}, 0, 32, false},
            {QStringLiteral("Order Number"), QStringLiteral("QRDBText11"), TFormColumn::Field, QStringLiteral("Order"), {},
                34, 30, false},
            {QStringLiteral("Cashier Name"), QStringLiteral("QRDBText12"), TFormColumn::Field, QStringLiteral("Cashier"),
                {}, 66, 40, false},
            {QStringLiteral("Time"), QStringLiteral("QRDBText13"), TFormColumn::Field, QStringLiteral("Time"), {}, 108, 35,
                true},
            {QStringLiteral("Balance"), QStringLiteral("QRDBText14"), TFormColumn::Field, QStringLiteral("Balance"),
                EcrRptMasks::Amount, 145, 45, true}});
}

bool TQrEcrRptKwa3000Trk12::ReportBeforePrint()
{
    const QString cls = Owner().ClassName();
    // Two class names share the first title; any other owner gets Track Report 2.
    const bool track1 = cls == QLatin1String("tEcrRptKwa3000OpnOrdTrk1") || cls == QLatin1String("tEcrRptKwa3000OpnOrdTrk1V4");
    SetTitle(track1 ? QStringLiteral("Track Report 1") : QStringLiteral("Track Report 2"));
    return true;
}

TQrEcrRptKwa3000OpnOrd3::TQrEcrRptKwa3000OpnOrd3(tEcrRpt &owner, QObject *parent)
    : TQrEcrRpt3000(owner, parent)
{
    setObjectName(QStringLiteral("QrEcrRptKwa3000OpnOrd3"));
    SetTitle(QStringLiteral("Track Report 3"));
    // Titles and field names differ in places, such as Table # for the field Table, so rewording a
    // title must leave the field name as it is.
    AddColumns(ColumnHeaderBand1, *DetailBand1,
        {{QStringLiteral("Memory Number"), QStringLiteral("QRDBText10"), TFormColumn::Field,
             QStringLiteral("Memory Number"), {}, 0, 28, false},
            {QStringLiteral("Table #"), QStringLiteral("QRDBText11"), TFormColumn::Field, QStringLiteral("Table"), {}, 30,
                20, false},
            {QStringLiteral("Check #"), QStringLiteral("QRDBText12"), TFormColumn::Field, QStringLiteral("Check"), {}, 52,
                22, false},
            {QStringLiteral("Cashier Name"), QStringLiteral("QRDBText13"), TFormColumn::Field, QStringLiteral("Cashier"),
                {}, 76, 40, false},
            {QStringLiteral("Time"), QStringLiteral("QRDBText14"), TFormColumn::Field, QStringLiteral("Time"), {}, 118, 30,
                true},
            {QStringLiteral("Balance"), QStringLiteral("QRDBText15"), TFormColumn::Field, QStringLiteral("Balance"),
                EcrRptMasks::Amount, 150, 40, true}});
}
