#pragma once

#include "platform/report/band_rules.h"
#include "reports/ecr_rpt3000_form.h"

#include <array>

// The report forms of the reports kept per time period. Period n is captioned
// from the time-range program table that the report object binds to tblDesc:
// "Start Time nn" and "End Time nn" of its current (first) row, each as the
// field shows itself, joined by "-".

// "Time Period" (and its eat-in, take-out and track reports): one line per
// period with customers, amount and the amount per customer.
class TQrEcrRptKwa3000TimePrd : public TQrEcrRpt3000
{
    Q_OBJECT

public:
    explicit TQrEcrRptKwa3000TimePrd(tEcrRpt &owner, QObject *parent = nullptr);

    kwa::report::Band *SummaryBand1;
    kwa::report::Label *lblName;

protected:
    bool ReportBeforePrint() override;
};

// "Time Period Group": per period a line, then a child band per major group
// (ChildBand1 .. ChildBand20, tag = group) captioned from tblGroup and printed
// only for groups whose "Time Period Print" is set, and the all-groups band
// ChildBand21.
class TQrEcrRptKwa3000TimePrdGrp : public TQrEcrRpt3000
{
    Q_OBJECT

public:
    explicit TQrEcrRptKwa3000TimePrdGrp(tEcrRpt &owner, QObject *parent = nullptr);

    kwa::report::Band *SummaryBand1;
    kwa::report::Label *lblName;
    std::array<kwa::report::Band *, 22> ChildBand {}; // ChildBand1 .. ChildBand21 at their numbers
    std::array<kwa::report::Label *, 21> Group {}; // Group1 .. Group20 at their numbers

protected:
    bool ReportBeforePrint() override;
};

// "Product Mix": per product its pieces (ChildBand1) and a band per time
// period (ChildBand2 .. ChildBand49, tags 1 .. 48) with count, amount and
// average. Periods 13 to 48 that start and end at midnight are not in use
// and never print.
class TQrEcrRptKwa3000PMix : public TQrEcrRpt3000
{
    Q_OBJECT

public:
    explicit TQrEcrRptKwa3000PMix(tEcrRpt &owner, QObject *parent = nullptr);

    std::array<kwa::report::Band *, 50> ChildBand {}; // ChildBand1 .. ChildBand49 at their numbers
    std::array<kwa::report::Label *, 49> Prd {}; // Prd1 .. Prd48 at their numbers

protected:
    bool ReportBeforePrint() override;

private:
    std::array<kwa::report::TimeRange, 49> m_ranges;
};

// "Product Projection": per product a band per period (ChildBand1 ..
// ChildBand48, tags 1 .. 48) with the four weeks and their average.
class TQrEcrRptKwa3000PProj : public TQrEcrRpt3000
{
    Q_OBJECT

public:
    explicit TQrEcrRptKwa3000PProj(tEcrRpt &owner, QObject *parent = nullptr);

    std::array<kwa::report::Band *, 49> ChildBand {}; // ChildBand1 .. ChildBand48 at their numbers
    std::array<kwa::report::Label *, 49> Prd {}; // Prd1 .. Prd48 at their numbers
    kwa::report::Label *lblAvg;

protected:
    bool ReportBeforePrint() override;
};

// "Sales And Labor": three lines per period (sales, labour, per customer and
// per labour hour) and the same three over the sums.
class TQrEcrRptKwa3000SlsLbr : public TQrEcrRpt3000
{
    Q_OBJECT

public:
    explicit TQrEcrRptKwa3000SlsLbr(tEcrRpt &owner, QObject *parent = nullptr);

    kwa::report::Band *SummaryBand1;
    kwa::report::Label *lblName;

protected:
    bool ReportBeforePrint() override;
};
