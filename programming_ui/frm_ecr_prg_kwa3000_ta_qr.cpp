/*
 * Lays out four printed reports from bands, labels and data texts. Job codes and pay rates hand a
 * two-column spec to the list base class and then restyle the bands it made, while authority
 * levels and employees build their own bands by walking fixed tables of captions and fields. The
 * field names in those tables bind the data texts, so they must match the table's fields exactly.
 * The employee layout also replaces one bound text with a label that it fills itself before each
 * band prints.
 */
#include "programming_ui/frm_ecr_prg_kwa3000_ta_qr.h"

#include "platform/report/page_heading.h"
#include "programming/secret_fields.h"

using kwa::report::Band;
using kwa::report::BandType;
using kwa::report::SysData;

namespace {

// Height of one text line in the report's units; the row offsets and the detail bands' heights are
// multiples of it.
constexpr double Line = 5.0;

TableLayoutSpec ColumnSpec(const char *title, const char *field)
{
    // Number comes first, then the given field, whose name serves for both halves of its pair.
    TableLayoutSpec spec;
    spec.title = QLatin1String(title);
    spec.fields = {{QStringLiteral("Number"), QStringLiteral("Number")}, {QLatin1String(field), QLatin1String(field)}};
    return spec;
}

// The framed page header with the title in 20-point Arial, and the framed
// column header, of the column layouts.
void FrameColumnLayout(kwa::report::Report &report)
{
    // The base class must have made both header bands already, so this is called from the
    // constructor bodies and not earlier.
    Band *header = report.band(BandType::PageHeader);
    header->frame.setAll(true);
    header->height = 10;
    if (auto *title = report.find<kwa::report::Label>(QStringLiteral("qrTitle"))) {
        title->font = QFont(QStringLiteral("Arial"), 20);
        title->rect.setHeight(9);
    }
    report.band(BandType::ColumnHeader)->frame.setAll(true);
}

// A caption in bold and the field's value beside it.
void AddPair(Band &band, const QString &name, const QString &caption, const QString &field, double x, double y,
    double captionWidth, double valueWidth)
{
    // Both widths lose 1 to keep a gap to the next text. The "lbl" and "fld" prefixes make the
    // names by which a layout can find the items again.
    QFont bold(QStringLiteral("Arial"), 10);
    bold.setBold(true);
    band.AddLabel(QStringLiteral("lbl") + name, caption, QRectF(x, y, captionWidth - 1, Line)).font = bold;
    band.AddDataText(QStringLiteral("fld") + name, QString(), field, QRectF(x + captionWidth, y, valueWidth - 1, Line));
}

} // namespace

TFrmEcrPrgKwa3000JobCodesQr::TFrmEcrPrgKwa3000JobCodesQr(QObject *owner)
    : TFrmEcrPrgMntGrdQrList(ColumnSpec("Job Codes", "Descriptor"), owner)
{
    FrameColumnLayout(QuickRep);
}

TFrmEcrPrgKwa3000PayRatesQr::TFrmEcrPrgKwa3000PayRatesQr(QObject *owner)
    : TFrmEcrPrgMntGrdQrList(ColumnSpec("Pay Rates", "Rate"), owner)
{
    FrameColumnLayout(QuickRep);
}

TFrmEcrPrgKwa3000AuthLvlsQr::TFrmEcrPrgKwa3000AuthLvlsQr(QObject *owner)
    : TFrmEcrPrgMntGrdQr(owner)
{
    QuickRep.title = QStringLiteral("Authority Levels");
    QuickRep.page.orientation = kwa::report::Orientation::Landscape;
    // Read after the orientation is set, so that the columns share the landscape width.
    const double width = QuickRep.page.usableWidth();

    Band &title = QuickRep.AddBand(BandType::Title, QStringLiteral("TitleBand1"), 12);
    kwa::report::PageHeading heading;
    heading.fixedTitle = QuickRep.title;
    heading.titleFont = QFont(QStringLiteral("Arial"), 20);
    heading.titleHeight = 10;
    kwa::report::AddPageHeading(title, heading);

    // Five columns of eleven fields; the captions are the field names.
    static const char *const Columns[5][11] = {
        {"Number", "Descriptor", "ClockInOutOnly", "ClockInManditory", "ClockOutIfOpnChks", "SftChkOnly", "DfltKbLvl",
            "GuestNoEntry", "VoidSrvcdItms", "ClclAftrRcl", "SgnOnViaEmpCrd"},
        {"ClockViaEmpCrd", "PymntOfOwnSftChks", "PymntOfAnySftChks", "TrnsfrChks", "EdtAnySftChks", "AdjClsdChkTndr",
            "DestChng", "CmbnOwnSftChks", "CmbnAnySftChks", "PluPrcOvrd", "Mgr"},
        {"X1", "X2", "XMode", "TblNoTrnsfrInRMode", "SetDate", "CashDec", "KbPrcLvl", "TimClk", "DrawrA", "DrawrAsgn",
            "PrePoll"},
        {"EJrnl", "PluEdt", "Z1", "Z2", "FnctKy", "EmpFl", "JobCodet", "PayRate", "EmpOptn", "InvtEdtRX", "InvtEdtP"},
        {"AuthLvl", "ForceAuth", "PrcSchOvrd", "SeatEntry", "NoSale", "OprIntrupt", "Training", "ClearCC", "MnulCC",
            "PpClear", "PrcEdtOnly"}};
    const double column = width / 5;
    // Eleven rows in a band of twelve lines leave one blank line between two levels.
    Band &detail = QuickRep.AddBand(BandType::Detail, QStringLiteral("DetailBand1"), 12 * Line);
    for (int c = 0; c < 5; ++c) {
        for (int r = 0; r < 11; ++r) {
            const QString field = QLatin1String(Columns[c][r]);
            // This one caption differs from its field name; the field keeps its own spelling
            // because the data text is bound by it.
            const QString caption
                = field == QLatin1String("TblNoTrnsfrInRMode") ? QStringLiteral("TblNoTransfrInRMode") : field;
            // Number and Descriptor take the wider value.
            const double captionWidth = c == 0 && r < 2 ? column * 0.4 : column * 0.7;
            // The two widths add up to one column. In a column 50 wide, Number gets 20 for the
            // caption and 30 for the value, ClockInOutOnly 35 and 15.
            AddPair(detail, field, caption, field, c * column, r * Line, captionWidth, column - captionWidth);
        }
    }
}

TfrmEcrPrgKwa3000EmployeeQr::TfrmEcrPrgKwa3000EmployeeQr(QObject *owner)
    : TFrmEcrPrgMntGrdQr(owner)
{
    QuickRep.title = QStringLiteral("Employee");
    const double width = QuickRep.page.usableWidth();

    Band &header = QuickRep.AddBand(BandType::PageHeader, QStringLiteral("PageHeaderBand1"), 2 * Line);
    kwa::report::PageHeading heading;
    QFont bold(QStringLiteral("Arial"), 10);
    bold.setBold(true);
    heading.titleFont = bold;
    kwa::report::AddPageHeading(header, heading);

    struct Pair
    {
        const char *caption;
        const char *field;
    };
    // The first index is the printed line and the second the column, the reverse of the authority
    // levels' table. Captions and fields may differ, as "CSHR/SRVR Num" does from "Cashier Code".
    static const Pair Lines[4][4] = {
        {{"Number", "Number"}, {"Job Code 1", "Job Code1"}, {"Job Code 3", "Job Code3"},
            {"Authority Level", "Authority Level"}},
        {{"Name", "Name"}, {"Pay Rate 1", "Pay Rate1"}, {"Pay Rate 3", "Pay Rate3"}, {"CSHR/SRVR Num", "Cashier Code"}},
        {{"SS Number", "SS Num"}, {"Job Code 2", "Job Code2"}, {"Job Code 4", "Job Code4"}, {"Job Entry", "Job Entry"}},
        {{"Key", "Key"}, {"Pay Rate 2", "Pay Rate2"}, {"Pay Rate 4", "Pay Rate4"}, {"Tip Entry", "Tips Entry"}}};
    const double column = width / 4;
    Band &detail = QuickRep.AddBand(BandType::Detail, QStringLiteral("DetailBand1"), 5 * Line);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            const QString field = QLatin1String(Lines[r][c].field);
            AddPair(detail, field, QLatin1String(Lines[r][c].caption), field, c * column, r * Line, column * 0.55,
                column * 0.45);
        }

    // The social security number is printed masked: its value is a label
    // that each band fills from the row.
    const QString ssNum = QStringLiteral("SS Num");
    // Works only after the loop above, which added the bound text under this name; the masked
    // label takes over its rectangle.
    const QRectF at = detail.find(QStringLiteral("fld") + ssNum)->rect;
    auto masked = std::make_unique<kwa::report::Label>();
    masked->name = QStringLiteral("fldSSNumMasked");
    masked->rect = at;
    // The pointer is taken before the label is moved into the band, because the print handler
    // still needs it afterwards.
    kwa::report::Label *label = masked.get();
    detail.find(QStringLiteral("fld") + ssNum)->enabled = false;
    detail.Add(std::move(masked));
    // The table is looked up at each band, so the layout can be built before a table is there. A
    // closed table, a missing field or a null value gives an empty caption; otherwise the previous
    // employee's masked number would stay in the label.
    detail.beforePrint = [this, label, ssNum](Band &, bool &) {
        kwa::db::Table *table = tblToUse();
        const kwa::db::Field f = table && table->isOpen() ? table->findField(ssNum) : kwa::db::Field();
        label->caption = f.isValid() && !f.isNull() ? kwa::prg::MaskSecret(f.asString()) : QString();
    };
}
