#pragma once

#include "platform/report/report.h"
#include "registers/form_factories.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

class tEcrRpt;

namespace kwa::db {
class Table;
}

// The report forms' zero-skip switch (ReportZeroSkip of the register layer):
// when true, the band handlers leave out lines whose values are all zero.
// Set before every preview or print, never reset.
extern bool &ZeroSkip;

// Masks of the report forms.
namespace EcrRptMasks {
inline const QString Amount = QStringLiteral("$###,###,###.00");
inline const QString Weight = QStringLiteral("#,###,###.000");
inline const QString Quantity = QStringLiteral("#,###,###.00");
} // namespace EcrRptMasks

// The base of every report form: Letter, portrait, millimetres, 10 mm
// margins, Arial 10; nothing printed without detail rows.
//
// Components (each a member of the same name):
//  - TheTable: the report's table, bound by the report object (SetTable); a
//    detail of the poll index by "Poll Id". The detail band runs over its
//    rows; data texts and expressions name it "TheTable".
//  - TitleBand1: the poll header (a page header band here; the Kwa 3000
//    base makes it the title band), with QRSysData1 (the title, centred,
//    Arial 18), the header grid QRLabel1..9 / QRDBText1..9 over the poll
//    index row, QRLabel10/QRLabel11/QRSysData2 ("Date Printed:" and the
//    date and time) and QRLabel12/QRSysData4 ("Page:" and the page number).
//  - ColumnHeaderBand1: empty; forms put their column titles in it.
//  - DetailBand1: one line per row of TheTable.
//
// The poll-index fields read the current row of TdmAllPolls.tblAllPolls,
// known to expressions as "tblAllPolls".
//
// A form derived from this one declares its further bands and elements on
// Report() in its constructor, its table components with DeclareTable, and
// its handlers on the bands (beforePrint / afterPrint) and on the report
// (ReportBeforePrint, run at the start of every preview or print: reset the
// running totals there).
class TQrEcrRpt : public QObject, public TReportForm
{
    Q_OBJECT

public:
    explicit TQrEcrRpt(tEcrRpt &owner, QObject *parent = nullptr);
    ~TQrEcrRpt() override;

    tEcrRpt &Owner() const { return m_owner; }
    kwa::report::Report &Report() { return m_report; }

    // TReportForm
    bool SetTable(const QString &componentName, kwa::db::Table *table) override;
    kwa::db::Table *Table(const QString &componentName) const override;
    void SetTitle(const QString &text) override;
    // Prints on the default printer; a printer error is shown, not raised
    // (the poll stays stored whatever the printer does).
    void Print() override;
    void Preview() override;

    // The laid-out report as Print and Preview produce it.
    kwa::report::LaidOutReport Layout();

    kwa::db::Table *TheTable() const { return Table(QStringLiteral("TheTable")); }

    kwa::report::Band *TitleBand1;
    kwa::report::Band *ColumnHeaderBand1;
    kwa::report::Band *DetailBand1;
    kwa::report::SysData *QRSysData1;
    kwa::report::Label *QRLabel[13] {}; // QRLabel1..QRLabel12 at their numbers
    kwa::report::DataText *QRDBText[10] {}; // QRDBText1..QRDBText9
    kwa::report::SysData *QRSysData2;
    kwa::report::SysData *QRSysData4;

protected:
    // The Kwa 3000 base makes TitleBand1 a title band.
    TQrEcrRpt(tEcrRpt &owner, kwa::report::BandType titleBandType, QObject *parent);
    // Declares a table component that the report object may bind.
    void DeclareTable(const QString &componentName);
    // Run at the start of every preview or print; false cancels it.
    virtual bool ReportBeforePrint();
    virtual void TitleBand1BeforePrint(kwa::report::Band &band, bool &print);
    // Called when TheTable is bound.
    virtual void TheTableBound(kwa::db::Table *table);

    // The poll-index row the header reads (null without a poll index).
    kwa::db::Table *PollIndex() const;
    // A field of the poll-index row, or an invalid variant.
    QVariant PollField(const QString &name) const;

private:
    tEcrRpt &m_owner;
    kwa::report::Report m_report;
    QHash<QString, QPointer<kwa::db::Table>> m_tables;
};
