/*
 * Lays out the header of the cashier and day shift reports and hangs the chain of line bands under
 * it. The shared base class declares the tables, builds the lines and puts the whole-record test
 * on the header band; each derived form then adds its titles and number fields and supplies its
 * own line table. At a report's start ReportBeforePrint refreshes the lines, and after that the
 * header's handler is asked as the rows print.
 */
#include "reports/kwa3000_cashier_forms.h"

#include "platform/report/band_rules.h"
#include "reports/form_columns.h"
#include "reports/kwa3000_cashier_lines.h"

using namespace kwa::report;

// ---------------------------------------------------------------------------
// The header and lines of both forms

TQrEcrRptKwa3000CshrLines::TQrEcrRptKwa3000CshrLines(
    tEcrRpt &owner, const QList<TFormLine> &lines, const QString &optionsTable, QObject *parent)
    : TQrEcrRpt3000(owner, parent)
{
    for (const char *table : {"tblDesc", "tblFunc", "tblGrp"})
        DeclareTable(QLatin1String(table));
    // The day shift form passes an empty name: its lines carry no print control flags, so it has
    // no options table to declare.
    if (!optionsTable.isEmpty())
        DeclareTable(optionsTable);
    // The lines get a way to look tables up by component name, not the tables themselves, so each
    // call finds what the name stands for at that time.
    m_lines = std::make_unique<TFormLines>(
        *DetailBand1, lines, Columns(), ZeroSkip,
        [this](const QString &component) { return Table(component); }, optionsTable);
    // Needs m_lines, so it comes after it. The test wants names qualified by table: "Number of
    // Guest Count" becomes "TheTable.Number of Guest Count".
    for (const QString &field : m_lines->RuleFields())
        m_recordFields.append(QStringLiteral("TheTable.") + field);
    DetailBand1->beforePrint = [this](Band &band, bool &print) { DetailBand1BeforePrint(band, print); };
}

const TLineColumns &TQrEcrRptKwa3000CshrLines::Columns()
{
    static const TLineColumns columns;
    return columns;
}

void TQrEcrRptKwa3000CshrLines::DetailBand1BeforePrint(Band &band, bool &print)
{
    // Can only turn printing off; a row that passes keeps the value print came in with.
    if (SkipAsZero(ZeroSkip, band.report(), m_recordFields))
        print = false;
}

Label &TQrEcrRptKwa3000CshrLines::AddTitle(
    const QString &name, const QString &caption, const QRectF &rect, bool right)
{
    Label &title = AddCaption(*DetailBand1, name, caption, rect, right);
    // The font is copied, underlined and put back, which keeps the other traits AddCaption gave
    // it. It relies on AddCaption having set a font.
    QFont font = *title.font;
    font.setUnderline(true);
    title.font = font;
    return title;
}

void TQrEcrRptKwa3000CshrLines::AddValueTitles(double top)
{
    // Uses the same columns the line bands were built with, so the titles stay above their figures
    // when the columns change.
    const TLineColumns &c = Columns();
    AddTitle(QStringLiteral("lblCount"), QStringLiteral("Count"), {c.countLeft, top, c.countWidth, 5}, true);
    AddTitle(
        QStringLiteral("lblAmount"), QStringLiteral("Amount"), {c.amountLeft, top, c.amountWidth, 5}, true);
    AddTitle(QStringLiteral("lblAverage"), QStringLiteral("Average"), {c.averageLeft, top, c.averageWidth, 5},
        true);
}

// ---------------------------------------------------------------------------
// Cashier

TQrEcrRptKwa3000Cshr::TQrEcrRptKwa3000Cshr(tEcrRpt &owner, QObject *parent)
    : TQrEcrRptKwa3000CshrLines(owner, CashierLines(), QStringLiteral("tblOpts"), parent)
{
    setObjectName(QStringLiteral("frmEcrRptKwa3000CshrQr"));
    SetTitle(QStringLiteral("Cashier Report"));
    TitleBand1->forceNewPage = true;

    Band &d = *DetailBand1;
    // Holds two rows: titles from 0.5 to 5.5 and values from 6 to 11. Moving either row down means
    // raising this height too.
    d.height = 12;
    AddTitle(QStringLiteral("lblCashierNum"), QStringLiteral("Cashier Num"), {0, 0.5, 25, 5});
    AddTitle(QStringLiteral("lblCashierName"), QStringLiteral("Cashier Name"), {27, 0.5, 45, 5});
    AddValueTitles(0.5);
    DataText &number = d.AddDataText(QStringLiteral("dbMemoryNumber"), QStringLiteral("TheTable"),
        QStringLiteral("Memory Number"), {0, 6, 25, 5});
    number.font = BoldFont();
    number.alignment = Qt::AlignRight | Qt::AlignTop;
    d.AddDataText(
         QStringLiteral("dbName"), QStringLiteral("TheTable"), QStringLiteral("Name"), {27, 6, 45, 5})
        .font
        = BoldFont();
}

bool TQrEcrRptKwa3000Cshr::frmEcrRptKwa3000CshrQrBeforePrint()
{
    // Done at the start and not in the constructor, where the program tables have only been
    // declared by name.
    Lines().Refresh();
    return true;
}

bool TQrEcrRptKwa3000Cshr::ReportBeforePrint()
{
    return frmEcrRptKwa3000CshrQrBeforePrint();
}

// ---------------------------------------------------------------------------
// Day Shift

TQrEcrRptKwa3000DayShift::TQrEcrRptKwa3000DayShift(tEcrRpt &owner, QObject *parent)
    : TQrEcrRptKwa3000CshrLines(owner, DayShiftLines(), QString(), parent)
{
    setObjectName(QStringLiteral("QrEcrRptKwa3000DayShift"));
    SetTitle(QStringLiteral("Day Shift"));

    Band &d = *DetailBand1;
    // The same two rows as in the cashier header, here between the frame lines at top and bottom.
    d.height = 12;
    d.frame.top = true;
    d.frame.bottom = true;
    AddTitle(QStringLiteral("lblDayShiftNum"), QStringLiteral("Day Shift Num"), {0, 0.5, 30, 5});
    AddValueTitles(0.5);
    d.AddDataText(QStringLiteral("dbDayShiftId"), QStringLiteral("TheTable"), QStringLiteral("Day Shift Id"),
         {0, 6, 30, 5})
        .font
        = BoldFont();
}

bool TQrEcrRptKwa3000DayShift::QrEcrRptKwa3000DayShiftBeforePrint()
{
    // Refreshes the day shift's own copy of the lines; the answer is true whatever the tables
    // hold.
    Lines().Refresh();
    return true;
}

bool TQrEcrRptKwa3000DayShift::ReportBeforePrint()
{
    return QrEcrRptKwa3000DayShiftBeforePrint();
}
