#pragma once

#include "reports/ecr_rpt3000_form.h"
#include "reports/form_lines.h"

#include <memory>

// The cashier and day shift report forms: per row of the report table a
// header (DetailBand1) and after it the chain of line bands (form_lines.h,
// the tables of kwa3000_cashier_lines.h), captioned from the program tables
// that the report object binds to tblDesc, tblFunc and tblGrp.
//
// DetailBand1BeforePrint is the whole-record test: with Zero Skip on, a row
// none of whose line fields is non-zero prints neither its header nor any of
// its lines (every line's rule tests some of those fields).
class TQrEcrRptKwa3000CshrLines : public TQrEcrRpt3000
{
    Q_OBJECT

public:
    TFormLines &Lines() { return *m_lines; }
    const TFormLines &Lines() const { return *m_lines; }

    void DetailBand1BeforePrint(kwa::report::Band &band, bool &print);

protected:
    TQrEcrRptKwa3000CshrLines(
        tEcrRpt &owner, const QList<TFormLine> &lines, const QString &optionsTable, QObject *parent);

    // A bold, underlined column title in DetailBand1.
    kwa::report::Label &AddTitle(
        const QString &name, const QString &caption, const QRectF &rect, bool right = false);
    // The titles of the Count, Amount and Average columns.
    void AddValueTitles(double top);

    static const TLineColumns &Columns();

private:
    std::unique_ptr<TFormLines> m_lines;
    QStringList m_recordFields;
};

// "Cashier Report": per cashier its number and name, lines 1 to 88 and the
// averages per item and per customer. The title band starts a new page. The
// major group lines follow the flags of the print control (tblOpts) first.
class TQrEcrRptKwa3000Cshr : public TQrEcrRptKwa3000CshrLines
{
    Q_OBJECT

public:
    explicit TQrEcrRptKwa3000Cshr(tEcrRpt &owner, QObject *parent = nullptr);

    // Sets the line captions from the program tables; every start.
    bool frmEcrRptKwa3000CshrQrBeforePrint();

protected:
    bool ReportBeforePrint() override;
};

// "Day Shift": per day shift its number between two rules and lines 1 to 88
// of the day shift table.
class TQrEcrRptKwa3000DayShift : public TQrEcrRptKwa3000CshrLines
{
    Q_OBJECT

public:
    explicit TQrEcrRptKwa3000DayShift(tEcrRpt &owner, QObject *parent = nullptr);

    // Sets the line captions from the program tables; every start.
    bool QrEcrRptKwa3000DayShiftBeforePrint();

protected:
    bool ReportBeforePrint() override;
};
