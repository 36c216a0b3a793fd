#pragma once

#include "reports/ecr_rpt3000_form.h"

#include <QHash>

#include <optional>

// "Time Keeping" (and its Z2 and Z3 reports): per employee (QRGroup1) the
// job lines with tips and hours, and a footer (QRBand1) with the employee's
// tips, hours and their cost: the hours at the rate of the line's job (the
// employee's pay rate for that job, from tblEmp and tblDesc), overtime at
// that rate times the overtime factor of tblAtt. With Zero Skip on, an
// employee whose lines are all zero prints nothing at all.
class TQrEcrRptKwa3000TimeKpng : public TQrEcrRpt3000
{
    Q_OBJECT

public:
    explicit TQrEcrRptKwa3000TimeKpng(tEcrRpt &owner, QObject *parent = nullptr);

    // The pay rate of a job for an employee: the rate of the first of the
    // employee's four jobs that is this job; none when no job is.
    std::optional<double> PayRate(const QVariant &employee, const QVariant &jobCode) const;

    kwa::report::Band *QRGroup1;
    kwa::report::Band *QRBand1;
    kwa::report::Label *lblTips;
    kwa::report::Label *lblReg;
    kwa::report::Label *lblOT;
    kwa::report::Label *lblCost;
    kwa::report::Label *lblRegCost;
    kwa::report::Label *lblOTCost;

protected:
    bool ReportBeforePrint() override;

private:
    struct Values
    {
        double tips = 0;
        double regular = 0;
        double overtime = 0;
        double regularCost = 0;
        double overtimeCost = 0;
    };
    // Whether the employee's band prints under Zero Skip (any non-zero line).
    bool EmployeePrints(const kwa::report::Report &report) const;

    Values m_group;
    // With Zero Skip on: employee number -> whether any line is non-zero.
    QHash<qint64, bool> m_employees;
};

// "Track Report 1" / "Track Report 2": the open orders of a track.
class TQrEcrRptKwa3000Trk12 : public TQrEcrRpt3000
{
    Q_OBJECT

public:
    explicit TQrEcrRptKwa3000Trk12(tEcrRpt &owner, QObject *parent = nullptr);

protected:
    bool ReportBeforePrint() override;
};

// "Track Report 3": the open checks.
class TQrEcrRptKwa3000OpnOrd3 : public TQrEcrRpt3000
{
    Q_OBJECT

public:
    explicit TQrEcrRptKwa3000OpnOrd3(tEcrRpt &owner, QObject *parent = nullptr);
};
