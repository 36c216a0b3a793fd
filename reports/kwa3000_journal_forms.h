#pragma once

#include "reports/ecr_rpt3000_form.h"

// "Coupon": one line per coupon memory with its count, amount and average,
// and a total line that prints only when a coupon line printed.
class TQrEcrRptKwa3000Cpn : public TQrEcrRpt3000
{
    Q_OBJECT

public:
    explicit TQrEcrRptKwa3000Cpn(tEcrRpt &owner, QObject *parent = nullptr);

    kwa::report::Band *SummaryBand1;

protected:
    bool ReportBeforePrint() override;

private:
    bool m_printed = false;
};

// "Clock Punches": per employee (QRGroup1) the punches with the hours of each
// (lblTime), and the employee's total hours (lblTotalTime in QRBand1).
class TQrEcrRptKwa3000ClrkPnchs : public TQrEcrRpt3000
{
    Q_OBJECT

public:
    explicit TQrEcrRptKwa3000ClrkPnchs(tEcrRpt &owner, QObject *parent = nullptr);

    // The days from a start to a stop time of day (days as fractions); a
    // stop before the start is on the next day.
    static double Elapsed(double startDays, double stopDays);
    // Days as hours and minutes, seconds dropped, in hours with two
    // decimals: 7.50 for 7 hours 30 minutes, 26.00 for 26 hours.
    static QString Hours(double days);

    kwa::report::Band *QRGroup1;
    kwa::report::Band *QRBand1;
    kwa::report::Label *lblTime;
    kwa::report::Label *lblTotalTime;

protected:
    bool ReportBeforePrint() override;

private:
    double m_accumulated = 0;
};

// "Electronic Journal": the journal lines in their order, the entries in a
// fixed-pitch font so that the register's columns stay aligned.
class TQrEcrRptKwa3000Ej : public TQrEcrRpt3000
{
    Q_OBJECT

public:
    explicit TQrEcrRptKwa3000Ej(tEcrRpt &owner, QObject *parent = nullptr);
};
