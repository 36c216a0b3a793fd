/*
 * Builds the printed lists of the program tables and registers each under a class name.
 * RegisterProgramTableLayouts describes most lists as a TableLayoutSpec, from which
 * TFrmEcrPrgMntGrdQrList lays out the bands; the time ranges have a class of their own. The bands
 * are built when a layout is made, before any table is known, so they name fields only as text.
 * The caller then gives the layout a table with SetTable, if it has none open, and calls Preview.
 */
#include "programming_ui/frm_ecr_prg_mnt_grd_qr.h"

#include "platform/report/page_heading.h"
#include "platform/report/report_preview.h"
#include "programming_ui/frm_ecr_prg_mnt.h"

using kwa::report::Band;
using kwa::report::BandType;
using kwa::report::SysData;

namespace {

constexpr double Margin = 12.7;
// The height of one text line; the heading and the bands of the spec-driven lists are multiples of
// it.
constexpr double Line = 5.0;

// Each name serves as both caption and field. A list whose captions differ from its field names
// has to add its pairs itself, as the chains do.
QList<QPair<QString, QString>> Fields(const QStringList &names)
{
    QList<QPair<QString, QString>> fields;
    for (const QString &name : names)
        fields.append({name, name});
    return fields;
}

// Both ends are included, and nothing is put between name and number, so a space has to be part of
// the name: "Price Level " with 1 to 8 and no padding gives "Price Level 1" to "Price Level 8",
// while "Macro" with 1 to 27 gives "Macro01" to "Macro27".
QStringList Numbered(const QString &name, int first, int last, bool twoDigits = true)
{
    QStringList names;
    for (int k = first; k <= last; ++k)
        names.append(name + (twoDigits ? QStringLiteral("%1").arg(k, 2, 10, QLatin1Char('0')) : QString::number(k)));
    return names;
}

QStringList Days()
{
    return {QStringLiteral("Sunday"), QStringLiteral("Monday"), QStringLiteral("Tuesday"), QStringLiteral("Wednesday"),
        QStringLiteral("Thursday"), QStringLiteral("Friday"), QStringLiteral("Saturday")};
}

void Register(const QString &className, const TableLayoutSpec &spec)
{
    // The lambda keeps its own copy of the spec, because the caller's is a local that is gone by
    // the time a layout is made.
    RegisterPrintLayout(className, [spec](QWidget *owner) {
        return std::make_unique<TFrmEcrPrgMntGrdQrList>(spec, owner);
    });
}

TableLayoutSpec Columns(const char *title, const QStringList &fields, bool landscape = false)
{
    TableLayoutSpec s;
    s.title = QLatin1String(title);
    s.landscape = landscape;
    s.fields = Fields(fields);
    return s;
}

// The same spec as Columns, but printed as "caption: value" pairs over several lines for each
// record, for tables with too many or too wide fields for one row.
TableLayoutSpec Pairs(const char *title, const QStringList &fields, bool landscape = false)
{
    TableLayoutSpec s = Columns(title, fields, landscape);
    s.labelPairs = true;
    return s;
}

} // namespace

// Sets the defaults for all layouts. A derived constructor runs after this one and may still
// change orientation, title and printIfEmpty.
TFrmEcrPrgMntGrdQr::TFrmEcrPrgMntGrdQr(QObject *owner)
    : QObject(owner)
{
    QuickRep.page = kwa::report::PageSetup::Letter();
    QuickRep.page.leftMargin = QuickRep.page.rightMargin = Margin;
    QuickRep.page.topMargin = QuickRep.page.bottomMargin = Margin;
    QuickRep.font = QFont(QStringLiteral("Arial"), 10);
    QuickRep.firstPageHeader = true;
    QuickRep.printIfEmpty = false;
}

TFrmEcrPrgMntGrdQr::~TFrmEcrPrgMntGrdQr() = default;

// Opens a second table object on the same data, so that printing does not move the current row of
// the window that asked for it. m_table owns that object and QuickRep gets a plain pointer, so the
// layout has to live as long as the report is in use.
void TFrmEcrPrgMntGrdQr::SetTable(std::shared_ptr<kwa::db::Database> database, const QString &tableName)
{
    m_table = std::make_unique<kwa::db::Table>(std::move(database), tableName);
    m_table->open();
    QuickRep.setDetailTable(m_table.get());
    QuickRep.setDataSet(QStringLiteral("tblToUse"), m_table.get());
}

void TFrmEcrPrgMntGrdQr::Preview()
{
    kwa::report::ShowPreview(QuickRep.Layout());
}

TFrmEcrPrgMntGrdQrList::TFrmEcrPrgMntGrdQrList(const TableLayoutSpec &spec, QObject *owner)
    : TFrmEcrPrgMntGrdQr(owner)
{
    QuickRep.title = spec.title;
    QuickRep.printIfEmpty = spec.printIfEmpty;
    // The orientation has to be set before usableWidth() is read, since every column position
    // below is worked out from that width.
    QuickRep.page.orientation
        = spec.landscape ? kwa::report::Orientation::Landscape : kwa::report::Orientation::Portrait;
    const double width = QuickRep.page.usableWidth();

    AddHeading(spec.heading, spec.title);

    // A printed value: the field, or the expression given for it.
    auto addValue = [&spec](Band &band, int i, const QRectF &rect) {
        const QString &field = spec.fields[i].second;
        // Expressions are looked up by the field name, not the caption, so a key in
        // spec.expressions must be spelled as in spec.fields.
        const auto expression = spec.expressions.constFind(field);
        if (expression != spec.expressions.constEnd())
            band.AddExprText(QStringLiteral("fld%1").arg(i), *expression, rect);
        else
            band.AddDataText(QStringLiteral("fld%1").arg(i), QString(), field, rect);
    };
    const int count = int(spec.fields.size());
    if (!spec.labelPairs) {
        // The width is shared equally, and the test avoids a division by zero for an empty list.
        // With 3 fields on a width of 180 the columns start at 0, 60 and 120, each 59 wide; the 1
        // left over keeps neighbouring texts apart.
        const double column = count > 0 ? width / count : width;
        Band &columns = QuickRep.AddBand(BandType::ColumnHeader, QStringLiteral("ColumnHeader"), Line);
        Band &detail = QuickRep.AddBand(BandType::Detail, QStringLiteral("Detail"), Line);
        for (int i = 0; i < count; ++i) {
            const QRectF rect(i * column, 0, column - 1, Line);
            columns.AddLabel(QStringLiteral("lbl%1").arg(i), spec.fields[i].first, rect);
            addValue(detail, i, rect);
        }
        // The rest of the constructor lays out label pairs only.
        return;
    }
    const int perLine = spec.landscape ? 5 : 4;
    // Rounds up, so a part-filled last line still counts: 13 fields at 4 a line give (13 + 3) / 4
    // = 4 lines, where plain division would give 3.
    const int lines = (count + perLine - 1) / perLine;
    const double pair = width / perLine;
    // One line more than the fields need, as a gap between records: 4 lines of fields make a band
    // 25 high.
    Band &detail = QuickRep.AddBand(BandType::Detail, QStringLiteral("Detail"), (lines + 1) * Line);
    for (int i = 0; i < count; ++i) {
        // Fields fill a line from left to right before the next begins. At 5 a line, field 7
        // (counted from 0) goes to the third place, 7 % 5 = 2, of the second line, 7 / 5 = 1. The
        // caption takes the left half of its place and the value the right half.
        const double x = (i % perLine) * pair;
        const double y = (i / perLine) * Line;
        detail.AddLabel(QStringLiteral("lbl%1").arg(i), spec.fields[i].first + QLatin1Char(':'),
            QRectF(x, y, pair * 0.5 - 1, Line));
        addValue(detail, i, QRectF(x + pair * 0.5, y, pair * 0.5 - 1, Line));
    }
}

void TFrmEcrPrgMntGrdQr::AddHeading(LayoutHeading heading, const QString &title)
{
    // PageHeader goes into a page header band; both other headings use a title band and differ
    // only in what is put into it.
    const bool page = heading == LayoutHeading::PageHeader;
    Band &band = QuickRep.AddBand(page ? BandType::PageHeader : BandType::Title,
        page ? QStringLiteral("PageHeader") : QStringLiteral("TitleBand"), 2 * Line);
    if (heading == LayoutHeading::TitleBand) {
        const double width = QuickRep.page.usableWidth();
        // A bare title, centred in the middle third of the page, without the page heading that the
        // other two kinds get.
        band.AddLabel(QStringLiteral("qrTitle"), title, QRectF(width / 3, 0, width / 3, Line)).alignment
            = Qt::AlignHCenter | Qt::AlignTop;
        return;
    }
    kwa::report::PageHeading layout;
    layout.fixedTitle = title;
    kwa::report::AddPageHeading(band, layout);
}

namespace {

// The time ranges: one row holding 48 ranges, printed one range a line
// under the column header "Number", "Start Time", "End Time".
class TFrmEcrPrgKwa3000TimeRangeQr : public TFrmEcrPrgMntGrdQr
{
public:
    explicit TFrmEcrPrgKwa3000TimeRangeQr(QObject *owner)
        : TFrmEcrPrgMntGrdQr(owner)
    {
        // Lower than Line: 48 lines take 216 at this height, against 240 with Line.
        constexpr double RangeLine = 4.5;
        const double width = QuickRep.page.usableWidth();
        QuickRep.title = QStringLiteral("Time Range");
        AddHeading(LayoutHeading::PageHeader, QuickRep.title);
        const double column = width / 3;
        Band &columns = QuickRep.AddBand(BandType::ColumnHeader, QStringLiteral("ColumnHeader"), Line);
        const char *const titles[] = {"Number", "Start Time", "End Time"};
        for (int c = 0; c < 3; ++c)
            columns.AddLabel(QStringLiteral("lbl%1").arg(c), QLatin1String(titles[c]),
                QRectF(c * column, 0, column - 1, Line));
        // All 48 ranges come from one row, so a single detail band has to hold them all; a band of
        // one line would print only one range for that row.
        Band &detail = QuickRep.AddBand(BandType::Detail, QStringLiteral("Detail"), 48 * RangeLine);
        for (int k = 1; k <= 48; ++k) {
            const double y = (k - 1) * RangeLine;
            // The field names carry two digits, as in "Start Time 01", while the printed number is
            // the plain 1.
            const QString nn = QStringLiteral("%1").arg(k, 2, 10, QLatin1Char('0'));
            detail.AddLabel(QStringLiteral("lblSlot") + nn, QString::number(k), QRectF(0, y, column - 1, RangeLine));
            detail.AddDataText(QStringLiteral("fldStart") + nn, QString(), QStringLiteral("Start Time ") + nn,
                QRectF(column, y, column - 1, RangeLine));
            detail.AddDataText(QStringLiteral("fldEnd") + nn, QString(), QStringLiteral("End Time ") + nn,
                QRectF(2 * column, y, column - 1, RangeLine));
        }
    }
};

// A date kept as month, day and two-digit year fields, as MM/DD/YY; empty
// while the month is 0.
QString DateExpression(const QString &month, const QString &day, const QString &year)
{
    // Puts a zero before numbers under 10: 7 prints as 07 and 12 stays 12. The field is put into
    // both places marked %1.
    auto twoDigits = [](const QString &field) {
        return QStringLiteral("IF(%1 < 10, '0', '') + STR(%1)").arg(field);
    };
    // The month goes in twice, bare for the test against 0 and padded for the text. Month 3, day 7
    // and year 5 print as 03/07/05.
    return QStringLiteral("IF(%1 = 0, '', %2 + '/' + %3 + '/' + %4)")
        .arg(month, twoDigits(month), twoDigits(day), twoDigits(year));
}

} // namespace

// Has to run before a grid window prints: btnPrintClick looks up the class name that the program
// gives and falls back to the base class when it is not registered. The names here are therefore
// keys and must agree with the programs' print classes.
void RegisterProgramTableLayouts()
{
    const QString num = QStringLiteral("Number");
    const QString desc = QStringLiteral("Descriptor");
    Register(QStringLiteral("TfrmEcrPrgKwa3000RptDescQr"), Pairs("Report Descriptor List", {num, desc}));
    TableLayoutSpec approval = Columns("Approval Message", {num, desc});
    // Overrides the default, under which a table without rows is not printed.
    approval.printIfEmpty = true;
    Register(QStringLiteral("TFrmEcrPrgKwa3000AprMsgQr"), approval);
    Register(QStringLiteral("TFrmEcrPrgKwa3000DrwAsnQr"), Columns("Drawer Assignment", {num, QStringLiteral("Drawer")}));
    Register(QStringLiteral("TFrmEcrPrgKwa3000ErrMsgQr"), Columns("Error Messages", {num, desc}));
    Register(QStringLiteral("TFrmEcrPrgKwa3000TareTblQr"), Columns("Tare Table", {num, desc, QStringLiteral("Weight")}));
    Register(QStringLiteral("TFrmEcrPrgKwa3000SpItmStkQr"),
        Columns("Special Item Stock", {num, QStringLiteral("Plu Code"), QStringLiteral("Stock"), QStringLiteral("Out")}));
    Register(QStringLiteral("TFrmEcrPrgKwa3000MajGrpQr"),
        Columns("Major Group", {num, desc, QStringLiteral("Time Period Print")}));
    Register(QStringLiteral("TFrmEcrPrgKwa3000SubGrpQr"),
        Columns("Sub Group", QStringList {num, desc} + Numbered(QStringLiteral("Major Group "), 1, 3, false)));
    Register(QStringLiteral("TFrmEcrPrgKwa3000ProductMixQr"),
        Columns("Product Mix", {num, desc, QStringLiteral("Piece Count/Unit"), QStringLiteral("Unit Descriptor")}));
    // Only the first column comes from Columns. The 16 others are added as pairs because the
    // caption, "Table01", lacks the space of the field name, "Table 01". That makes 17 columns,
    // hence landscape.
    TableLayoutSpec chains = Columns("Condimant Chains", QStringList {QStringLiteral("Chain")}, true);
    for (int k = 1; k <= 16; ++k)
        chains.fields.append({QStringLiteral("Table%1").arg(k, 2, 10, QLatin1Char('0')),
            QStringLiteral("Table %1").arg(k, 2, 10, QLatin1Char('0'))});
    Register(QStringLiteral("TFrmEcrPrgKwa3000CondChainsQr"), chains);
    // The number and eight price levels make 9 equal columns, so this list too is printed in
    // landscape.
    Register(QStringLiteral("TFrmEcrPrgKwa3000PriceTableQr"),
        Columns("Price Table", QStringList {num} + Numbered(QStringLiteral("Price Level "), 1, 8, false), true));
    Register(QStringLiteral("TFrmEcrPrgKwa3000TimeActivateQr"),
        Columns("Time Activate",
            QStringList {num, QStringLiteral("Function Code"), QStringLiteral("Start Time"), QStringLiteral("Stop Time"),
                QStringLiteral("Every")}
                + Days(),
            true));
    // 5 fields, 7 days and the last flag make 13 pairs, which take 4 lines of 4 in portrait.
    Register(QStringLiteral("TFrmEcrPrgKwa3000PriceScheduleQr"),
        Pairs("Price Schedule",
            QStringList {num, QStringLiteral("Start"), QStringLiteral("Stop"), QStringLiteral("Start Time"),
                QStringLiteral("Stop Time")}
                + Days() + QStringList {QStringLiteral("Disabled")}));
    // 15 pairs fill exactly 3 landscape lines of 5, so adding a field here starts a fourth line
    // and makes each record higher.
    Register(QStringLiteral("TFrmEcrPrgKwa3000PollingQr"),
        Pairs("Polling",
            {num, desc, QStringLiteral("Time"), QStringLiteral("Print"), QStringLiteral("Financial"),
                QStringLiteral("Time Period"), QStringLiteral("Cashier"), QStringLiteral("PLU"), QStringLiteral("Sub Group"),
                QStringLiteral("Major Group"), QStringLiteral("Product Mix"), QStringLiteral("Coupon"),
                QStringLiteral("Sales and Labor"), QStringLiteral("Day Shift"), QStringLiteral("Disabled")},
            true));
    Register(QStringLiteral("TFrmEcrPrgKwa3000MacroQr"),
        Pairs("Macro", QStringList {QStringLiteral("Macro")} + Numbered(QStringLiteral("Macro"), 1, 27), true));
    QStringList recipes {num, desc};
    // Each pass adds the three fields of one recipe line, so with number and descriptor there are
    // 2 + 30 = 32 pairs, or 8 portrait lines.
    for (int k = 1; k <= 10; ++k) {
        const QString line = QStringLiteral("%1").arg(k, 2, 10, QLatin1Char('0'));
        recipes += {QStringLiteral("Linked ") + line, QStringLiteral("InvtNum ") + line, QStringLiteral("Count ") + line};
    }
    TableLayoutSpec recipesSpec = Pairs("Recipes", recipes);
    recipesSpec.heading = LayoutHeading::TitleBand;
    Register(QStringLiteral("TFrmEcrPrgKwa3000RecipesQr"), recipesSpec);
    const QString startDate = QStringLiteral("Start Date");
    const QString endDate = QStringLiteral("End Date");
    // The two date entries serve as captions and as keys for the expressions set below. The shared
    // constants keep both spellings the same; if they differed, the value would be read as a plain
    // field of that name.
    QStringList coupon {num, QStringLiteral("CLU"), desc, QStringLiteral("Price/Halo"), startDate, endDate};
    for (const char *f : {"Tax1", "Tax2", "Tax3", "Tax4", "Compulsory CLU", "Preset", "Manager", "Net", "Exclusive",
             "Inactive", "Replace Price", "Display Qty", "Repeat", "AllAny", "Discount"})
        coupon.append(QLatin1String(f));
    // Unlike the recipe fields, these numbers have no leading zero: DC1, ReqQty1, PluDc1 up to 5.
    // With the 6 fields and 15 settings before them that makes 36 pairs, or 8 landscape lines.
    for (int k = 1; k <= 5; ++k)
        coupon += {QStringLiteral("DC%1").arg(k), QStringLiteral("ReqQty%1").arg(k), QStringLiteral("PluDc%1").arg(k)};
    TableLayoutSpec couponSpec = Pairs("Coupon", coupon, true);
    couponSpec.printIfEmpty = true;
    couponSpec.heading = LayoutHeading::TitleBandWithDate;
    // The date is put together from three number fields at print time and takes the place of the
    // field lookup in the list's addValue.
    couponSpec.expressions.insert(startDate,
        DateExpression(QStringLiteral("StartMonth"), QStringLiteral("StartDay"), QStringLiteral("StartYear")));
    couponSpec.expressions.insert(
        endDate, DateExpression(QStringLiteral("EndMonth"), QStringLiteral("EndDay"), QStringLiteral("EndYear")));
    Register(QStringLiteral("TFrmEcrPrgKwa3000CouponQr"), couponSpec);
    // Registered directly rather than through Register, because this layout has a class of its own
    // and no spec.
    RegisterPrintLayout(QStringLiteral("TFrmEcrPrgKwa3000TimeRangeQr"),
        [](QWidget *owner) { return std::make_unique<TFrmEcrPrgKwa3000TimeRangeQr>(owner); });
    Register(QStringLiteral("TFrmEcrPrgKwa3000DiscCatQr"), Columns("Discount Category", {num, QStringLiteral("Description")}));
    Register(QStringLiteral("TFrmEcrPrgKwa3000KPGDescQr"), Columns("KPG Descriptor", {num, QStringLiteral("Description")}));
}
