#pragma once

#include "reports/ecr_rpt3000_form.h"
#include "reports/kwa3000_financial_lines.h"

#include <array>
#include <vector>

// The report forms of the financial report and of its five parts, built from
// the line tables of kwa3000_financial_lines.h.
//
// Every line is one band holding its caption and its values: a label for the
// count (the average time on the two track lines: lblTime1, lblTime2), one
// for the amount and, in columns, one for the average; the band's
// before-print handler decides from the line's fields whether it prints and
// fills the values from the part's current row. Captions are looked up at the
// start of every preview or print: report descriptor n is the "Descriptor"
// of record n ("Number") of tblDesc, function key n that of key n
// ("KeyNumber") of tblFunc; a missing record keeps the design caption.
class TQrEcrRptKwa3000FinancialLines : public TQrEcrRpt3000
{
    Q_OBJECT

public:
    enum TLineLayout
    {
        // Description, Count, Amount and Average side by side; averages in
        // the system's currency format.
        llColumns,
        // A block of up to four rows a line, headings in every block, no
        // averages but the average times.
        llRoll,
        // Columns of a single part: its own zero-skip fields, the caption of
        // every line looked up, averages through the amount mask.
        llPart
    };

    // A line as placed in its band.
    struct TLineBand
    {
        kwa::report::Band *band = nullptr;
        TFinancialPart part = fpSales;
        const TFinancialLine *line = nullptr;
        kwa::report::Label *caption = nullptr;
        kwa::report::Label *count = nullptr;
        kwa::report::Label *amount = nullptr;
        kwa::report::Label *average = nullptr;
    };
    const std::vector<TLineBand> &LineBands() const { return m_lines; }

    // Looks the captions of the lines up (their design captions where a
    // part's captions are not looked up or a record is missing).
    void LookUpCaptions();

protected:
    TQrEcrRptKwa3000FinancialLines(tEcrRpt &owner, TLineLayout layout, QObject *parent);

    TLineLayout LineLayout() const { return m_layout; }
    // The bold column titles over the columns.
    void AddColumnTitles(bool boxed);
    // Places a line in `band` (its height set to the line's).
    void AddLine(kwa::report::Band &band, TFinancialPart part, const TFinancialLine &line, int number);
    // The table a part's lines read now; null while the part has no row.
    virtual kwa::db::Table *PartTable(TFinancialPart part) const = 0;
    // Whether the part's captions are looked up.
    virtual bool CaptionsLookedUp(TFinancialPart part) const = 0;
    // The zero-skip test of the part's table.
    bool PrintItOn(TFinancialPart part, const QString &countField, const QString &totalField) const;

    bool ReportBeforePrint() override;

private:
    void PrepareLine(TLineBand &line, bool &print);

    TLineLayout m_layout;
    std::vector<TLineBand> m_lines;
};

// "Financial": the five parts of a financial poll as five sections of one
// report ("Sales" in DetailBand1, "Receipts", "Memo", "Sys Bal" and "Table
// Service" in title bands of their own), line n of the chain in ChildBand<n>
// (1 to 157). The n-th part of the poll is the row of its table (tblSales,
// tblReceipts, tblMemo, tblSysBal, tblTblSrvc) whose "Poll Id" is the
// financial poll's plus n; a part without that row prints its lines blank,
// under a note (band Note<part>), never another poll's values. Only the
// Sales captions are looked up.
class TQrEcrRptKwa3000Financial : public TQrEcrRptKwa3000FinancialLines
{
    Q_OBJECT

public:
    explicit TQrEcrRptKwa3000Financial(tEcrRpt &owner, QObject *parent = nullptr);

    // The zero-skip tests of the parts' tables.
    bool PrintItSales(const QString &countField, const QString &totalField) const;
    bool PrintItReceipts(const QString &countField, const QString &totalField) const;
    bool PrintItMemo(const QString &countField, const QString &totalField) const;
    bool PrintItSysBal(const QString &countField, const QString &totalField) const;
    bool PrintItTblSrvc(const QString &countField, const QString &totalField) const;

    // The caption lookups at the start of every run.
    void frmEcrRptKwa3000SalesQrBeforePrint();

    // The steps through the parts: after the "Sales" title to the Sales row,
    // after the last line of a section to the next part's row; after the last
    // line the chain is done.
    void DetailBand1AfterPrint();
    void ChildBand48AfterPrint();
    void ChildBand96AfterPrint();
    void ChildBand120AfterPrint();
    void ChildBand135AfterPrint();
    void ChildBand157AfterPrint();

    // The title bands of the sections after the first, and the note bands.
    std::array<kwa::report::Band *, FinancialPartCount> SectionBands {};
    std::array<kwa::report::Band *, FinancialPartCount> NoteBands {};

protected:
    TQrEcrRptKwa3000Financial(tEcrRpt &owner, TLineLayout layout, QObject *parent);
    kwa::db::Table *PartTable(TFinancialPart part) const override;
    bool CaptionsLookedUp(TFinancialPart part) const override;
    bool ReportBeforePrint() override;
    // Finds the part's row of the poll; false when it has none.
    bool MoveToPart(TFinancialPart part);

private:
    void Build();
    // The financial poll's id, read when the run starts.
    int m_pollId = 0;
    std::array<bool, FinancialPartCount> m_found {};
};

// "Financial" on a continuous roll 97.9 mm wide: the title band in one
// column, every line a stacked block with its own headings, no averages but
// the average times. The "Sales" title prints only when the "Item Sales"
// line does.
class TQrEcrRptKwa3000Financial2 : public TQrEcrRptKwa3000Financial
{
    Q_OBJECT

public:
    explicit TQrEcrRptKwa3000Financial2(tEcrRpt &owner, QObject *parent = nullptr);

    // Rules of 37 underscores above and below the header.
    kwa::report::Label *lblRuleTop;
    kwa::report::Label *lblRuleBottom;

protected:
    void TitleBand1BeforePrint(kwa::report::Band &band, bool &print) override;

private:
    void LayTitleBand();
};

// The forms of the single parts: one line a band (DetailBand1, then
// ChildBand1 ...) over the rows of TheTable, every caption looked up.
class TQrEcrRptKwa3000FinancialPart : public TQrEcrRptKwa3000FinancialLines
{
    Q_OBJECT

public:
    TFinancialPart Part() const { return m_part; }
    // The zero-skip test on TheTable's current row.
    bool PrintIt(const QString &countField, const QString &totalField) const;

protected:
    TQrEcrRptKwa3000FinancialPart(tEcrRpt &owner, TFinancialPart part, QObject *parent);
    kwa::db::Table *PartTable(TFinancialPart part) const override;
    bool CaptionsLookedUp(TFinancialPart part) const override;

private:
    TFinancialPart m_part;
};

class TQrEcrRptKwa3000Sales : public TQrEcrRptKwa3000FinancialPart
{
    Q_OBJECT

public:
    explicit TQrEcrRptKwa3000Sales(tEcrRpt &owner, QObject *parent = nullptr);
};

class TQrEcrRptKwa3000Receipts : public TQrEcrRptKwa3000FinancialPart
{
    Q_OBJECT

public:
    explicit TQrEcrRptKwa3000Receipts(tEcrRpt &owner, QObject *parent = nullptr);
};

class TQrEcrRptKwa3000Memo : public TQrEcrRptKwa3000FinancialPart
{
    Q_OBJECT

public:
    explicit TQrEcrRptKwa3000Memo(tEcrRpt &owner, QObject *parent = nullptr);
};

class TQrEcrRptKwa3000SysBal : public TQrEcrRptKwa3000FinancialPart
{
    Q_OBJECT

public:
    explicit TQrEcrRptKwa3000SysBal(tEcrRpt &owner, QObject *parent = nullptr);
};

class TQrEcrRptKwa3000TblSrvc : public TQrEcrRptKwa3000FinancialPart
{
    Q_OBJECT

public:
    explicit TQrEcrRptKwa3000TblSrvc(tEcrRpt &owner, QObject *parent = nullptr);
};
