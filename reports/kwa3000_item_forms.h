#pragma once

#include "reports/ecr_rpt3000_form.h"

// The report forms of the item and group reports: one detail line per row
// of the report table under the column titles, running totals, and a summary
// line that prints only when the report's running count and total are both
// non-zero. The running values are reset at the start of every preview or
// print.

// "PLU": code, memory number, name, count, amount, average, the item's share
// of the grand total (lblPrcnt), promotion, waste and weight.
class TQrEcrRptKwa3000Plu : public TQrEcrRpt3000
{
    Q_OBJECT

public:
    explicit TQrEcrRptKwa3000Plu(tEcrRpt &owner, QObject *parent = nullptr);

    // The share of an item's total in the grand total, both in whole cents,
    // as the form prints it: cut exactly after the second decimal, no
    // trailing zeros, "0%" for nothing.
    static QString Percentage(qint64 totalCents, qint64 grandTotalCents);

    kwa::report::Band *SummaryBand1;
    kwa::report::Label *lblPrcnt;

protected:
    bool ReportBeforePrint() override;

private:
    // Running values: the count, and amounts in whole cents (amounts that
    // cancel sum to nothing).
    qint64 m_count = 0;
    qint64 m_total = 0;
    qint64 m_grandTotal = 0;
};

// "PLU By Subgroup": the PLU lines without the share, grouped by sub group
// (QRGroup1 headed by the group's descriptor from GroupTbl, qrGroupFooter with
// the group's sums).
class TQrEcrRptKwa3000PluBySubGroup : public TQrEcrRpt3000
{
    Q_OBJECT

public:
    explicit TQrEcrRptKwa3000PluBySubGroup(tEcrRpt &owner, QObject *parent = nullptr);

    kwa::report::Band *QRGroup1;
    kwa::report::Band *qrGroupFooter;
    kwa::report::Band *SummaryBand1;
    kwa::report::Label *lblGroupName;
    kwa::report::Label *qlblSubQty;
    kwa::report::Label *qlblSubAmt;
    kwa::report::Label *lblGroupAverage;
    kwa::report::Label *lblGroupPromo;
    kwa::report::Label *lblGroupWaste;
    kwa::report::Label *lblGroupWeight;

protected:
    bool ReportBeforePrint() override;

private:
    // Counts and quantities whole, the totals in whole cents.
    struct Values
    {
        qint64 count = 0;
        qint64 total = 0;
        qint64 promo = 0;
        qint64 waste = 0;
        qint64 weight = 0;
    };
    Values m_group;
    qint64 m_count = 0;
    qint64 m_total = 0;
};

// "Major Group" and "Sub Group": number, name, count, amount, average and
// weight; Sub Group sums the weight too.
class TQrEcrRptKwa3000MjrGrp : public TQrEcrRpt3000
{
    Q_OBJECT

public:
    explicit TQrEcrRptKwa3000MjrGrp(tEcrRpt &owner, QObject *parent = nullptr);

    kwa::report::Band *SummaryBand1;

protected:
    TQrEcrRptKwa3000MjrGrp(tEcrRpt &owner, const QString &numberTitle, bool weightSum, QObject *parent);
    bool ReportBeforePrint() override;

private:
    // The count, and the total in whole cents.
    qint64 m_count = 0;
    qint64 m_total = 0;
};

class TQrEcrRptKwa3000SubGrp : public TQrEcrRptKwa3000MjrGrp
{
    Q_OBJECT

public:
    explicit TQrEcrRptKwa3000SubGrp(tEcrRpt &owner, QObject *parent = nullptr);
};

// "Major Group" with commissions (the layout of the "Quorvel" setting): two
// lines per group, the commission of each, and a summary with the tax on the
// commissions.
class TQrEcrRptKwa3000MjrGrp2 : public TQrEcrRpt3000
{
    Q_OBJECT

public:
    explicit TQrEcrRptKwa3000MjrGrp2(tEcrRpt &owner, QObject *parent = nullptr);

    // An amount times a percentage in whole cents, halves to the even cent
    // (the commission of a line and the tax on the commissions).
    static double Commission(double amount, double percent);

    kwa::report::Band *SummaryBand1;
    kwa::report::Label *lblCommission;
    kwa::report::Label *lblTotCommission;
    kwa::report::Label *lblTax;
    kwa::report::Label *lblTaxAmount;
    kwa::report::Label *lblTotal;

protected:
    bool ReportBeforePrint() override;

private:
    // The count, and the total and the commissions in whole cents.
    qint64 m_count = 0;
    qint64 m_total = 0;
    qint64 m_commission = 0;
    double m_taxPercent = 0;
};

// "Special Item Stock": memory number, item number, name and stock.
class TQrEcrRptKwa3000SplItmStk : public TQrEcrRpt3000
{
    Q_OBJECT

public:
    explicit TQrEcrRptKwa3000SplItmStk(tEcrRpt &owner, QObject *parent = nullptr);
};

// "Inventory": a block of five lines per item, its seven quantities in cases
// and singles of the item's pack factor.
class TQrEcrRptKwa3000Invt : public TQrEcrRpt3000
{
    Q_OBJECT

public:
    explicit TQrEcrRptKwa3000Invt(tEcrRpt &owner, QObject *parent = nullptr);

    // Case labels (lblActualCase ..) and single labels (lblActualSngl ..) in
    // the order Actual, Begin, Receipt, Total, Trans In, Trans Out, Waste.
    kwa::report::Label *CaseLabels[7] {};
    kwa::report::Label *SingleLabels[7] {};
};
