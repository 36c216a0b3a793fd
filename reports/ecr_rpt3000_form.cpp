/*
 * Lays out a register report's title band and, on request, builds print columns from whatever
 * fields the bound table has. The title labels are created once in the constructor and get their
 * poll-dependent texts just before the band prints. Columns need both a call to ShowTableColumns
 * and an open table; these can come in either order, and m_columnsBuilt keeps the bands from being
 * filled twice.
 */
#include "reports/ecr_rpt3000_form.h"

#include "platform/db/table.h"
#include "registers/ecr_rpt.h"

#include <tuple>

using namespace kwa::report;

namespace {

// The pitch must be fixed: RegisterRows pads with spaces, and the numbers of the three rows line
// up only if a space is as wide as a digit.
const QFont RegisterRowFont()
{
    QFont font(QStringLiteral("Courier New"), 8);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    return font;
}

// Most columns side by side before the rows become blocks of pairs.
constexpr int MostColumns = 8;

// An empty mask leaves the other kinds unformatted, so Short and Long values are right-aligned but
// printed without a mask.
QString MaskOf(kwa::db::FieldKind kind)
{
    switch (kind) {
    case kwa::db::FieldKind::Money:
        return EcrRptMasks::Amount;
    case kwa::db::FieldKind::Number:
        return EcrRptMasks::Quantity;
    default:
        return {};
    }
}

bool IsNumeric(kwa::db::FieldKind kind)
{
    using kwa::db::FieldKind;
    return kind == FieldKind::Money || kind == FieldKind::Number || kind == FieldKind::Short
        || kind == FieldKind::Long || kind == FieldKind::AutoInc;
}

} // namespace

TQrEcrRpt3000::TQrEcrRpt3000(tEcrRpt &owner, QObject *parent)
    : TQrEcrRpt(owner, BandType::Title, parent)
{
    setObjectName(QStringLiteral("QrEcrRpt3000"));
    Band &t = *TitleBand1;
    t.frame.setAll(true);
    // The last row below starts at 51 and is 4 high, so it ends at 55, just inside the band.
    t.height = 56;
    lblTransNum1 = &t.AddLabel(QStringLiteral("lblTransNum1"), QStringLiteral("Transaction Num:"), {0, 35, 30, 5});
    dbTransNum = &t.AddDataText(
        QStringLiteral("dbTransNum"), QStringLiteral("tblAllPolls"), QStringLiteral("Misc Info 1"), {30, 35, 37, 5});
    lblPrePoll1 = &t.AddLabel(QStringLiteral("lblPrePoll1"), QStringLiteral("Pre-Polled:"), {68, 35, 30, 5});
    lblPrePoll2 = &t.AddLabel(QStringLiteral("lblPrePoll2"), QString(), {98, 35, 37, 5});
    lblPoldRegTtl = &t.AddLabel(QStringLiteral("lblPoldRegTtl"), QStringLiteral("Polled Reg."), {136, 35, 30, 5});
    lblPolledReg = &t.AddLabel(QStringLiteral("lblPolledReg"), QString(), {166, 35, 29, 5});

    const QFont rows = RegisterRowFont();
    // Makes a caption and an empty row label side by side and hands back both pointers;
    // TitleBand1BeforePrint fills the row label later.
    auto row = [&](const char *captionName, const char *caption, const char *rowName, double top) {
        Label &c = t.AddLabel(QLatin1String(captionName), QLatin1String(caption), {0, top, 30, 4});
        Label &r = t.AddLabel(QLatin1String(rowName), QString(), {30, top, 160, 4});
        r.font = rows;
        return std::pair(&c, &r);
    };
    std::tie(lblInReange, lblInIRC2) = row("lblInReange", "In Range", "lblInIRC2", 42);
    std::tie(lblPrePolledTerms, lblInIRC3) = row("lblPrePolledTerms", "Pre-Polled", "lblInIRC3", 46.5);
    std::tie(lblPrevZ, lblInIRC4) = row("lblPrevZ", "Prev Z", "lblInIRC4", 51);
}

TQrEcrRpt3000::~TQrEcrRpt3000() = default;

// Each byte stands for one register, 1 to 24, and its bits 0, 1 and 2 decide whether the number
// appears in row 0, 1 or 2. Bytes 5 and 2 put 1 in rows 0 and 2, and 2 in row 1 only. A clear bit
// or a missing byte gives three spaces, so each row is 72 characters long.
QStringList TQrEcrRpt3000::RegisterRows(const QByteArray &flags)
{
    QStringList rows(3);
    for (int n = 1; n <= 24; ++n) {
        const auto byte = n - 1 < flags.size() ? uint8_t(flags[n - 1]) : uint8_t(0);
        for (int bit = 0; bit < 3; ++bit)
            rows[bit] += (byte >> bit) & 1 ? QStringLiteral("%1").arg(n, 3) : QStringLiteral("   ");
    }
    return rows;
}

void TQrEcrRpt3000::TitleBand1BeforePrint(Band &band, bool &print)
{
    TQrEcrRpt::TitleBand1BeforePrint(band, print);
    lblPrePoll2->caption = PollField(QStringLiteral("Misc Info 2")).toInt() != 0 ? QStringLiteral("Pre-Polled Report")
                                                                                 : QStringLiteral("Only PC/Modem Reg.");
    // TPollConsolidation::Build writes -1 here to mark its poll; other values are printed as a
    // number.
    const int polled = PollField(QStringLiteral("Misc Info 3")).toInt();
    lblPolledReg->caption = polled == -1 ? QStringLiteral("CONSOLIDATION") : QString::number(polled);
    const QVariant flags = PollField(QStringLiteral("Misc Data 1"));
    // toLatin1 turns each character up to code 255 back into one byte. A value that is not a
    // string gives no bytes and so three blank rows.
    const QByteArray bytes = flags.typeId() == QMetaType::QString ? flags.toString().toLatin1() : QByteArray();
    const QStringList rows = RegisterRows(bytes.left(24));
    lblInIRC2->caption = rows[0];
    lblInIRC3->caption = rows[1];
    lblInIRC4->caption = rows[2];
}

// If the table is already bound, its columns are built now; otherwise TheTableBound does it once
// an open table arrives.
void TQrEcrRpt3000::ShowTableColumns()
{
    m_showColumns = true;
    SetTitle(Owner().RptName());
    if (TheTable())
        TheTableBound(TheTable());
}

void TQrEcrRpt3000::TheTableBound(kwa::db::Table *table)
{
    if (m_showColumns && !m_columnsBuilt && table && table->isOpen())
        BuildColumns(*table);
}

void TQrEcrRpt3000::BuildColumns(kwa::db::Table &table)
{
    // Set before the fields are looked at, so a table with nothing to show is not tried again.
    m_columnsBuilt = true;
    QList<kwa::db::FieldDef> fields;
    for (const kwa::db::FieldDef &def : table.tableDef().fields)
        if (kwa::db::fieldColumnName(def.name).compare(QLatin1String("Poll Id"), Qt::CaseInsensitive) != 0)
            fields.append(def);
    // Also keeps the column width below from being divided by zero.
    if (fields.isEmpty())
        return;
    const double width = Report().page.usableWidth();

    if (fields.size() <= MostColumns) {
        // Equal shares of the width, each less 1 as a gap: a width of 190 and 8 fields give
        // columns 23.75 apart and 22.75 wide.
        const double column = width / double(fields.size());
        ColumnHeaderBand1->height = 6;
        DetailBand1->height = 5;
        for (int i = 0; i < fields.size(); ++i) {
            const QString name = kwa::db::fieldColumnName(fields[i].name);
            const Qt::Alignment align = (IsNumeric(fields[i].kind) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop;
            Label &title = ColumnHeaderBand1->AddLabel(
                QStringLiteral("lblColumn%1").arg(i + 1), name, {i * column, 0.5, column - 1, 5});
            title.alignment = align;
            title.font = QFont(QStringLiteral("Arial"), 10, QFont::Bold);
            DataText &text = DetailBand1->AddDataText(QStringLiteral("dbColumn%1").arg(i + 1),
                QStringLiteral("TheTable"), name, {i * column, 0, column - 1, 5}, MaskOf(fields[i].kind));
            text.alignment = align;
        }
        ColumnHeaderBand1->AddShape(QStringLiteral("shpColumns"), Shape::HorizontalLine, {0, 5.8, width, 0});
        return;
    }

    // Wide tables: three pairs to a line, a rule between rows.
    constexpr int PerLine = 3;
    const double pair = width / PerLine;
    const double lineHeight = 4.5;
    // Rounds up: 10 fields need (10 + 2) / 3 = 4 lines, which makes the band 4 * 4.5 + 2 = 20 high
    // with the rule at 19.
    const int lines = int((fields.size() + PerLine - 1) / PerLine);
    DetailBand1->height = lines * lineHeight + 2;
    for (int i = 0; i < fields.size(); ++i) {
        const QString name = kwa::db::fieldColumnName(fields[i].name);
        // Fields run left to right, then down: index 7 is the second pair (7 % 3 = 1) on the third
        // line (7 / 3 = 2), at a top of 9. The caption takes 55 percent of the pair and the value
        // the rest less 2.
        const double left = (i % PerLine) * pair;
        const double top = (i / PerLine) * lineHeight;
        Label &caption = DetailBand1->AddLabel(
            QStringLiteral("lblField%1").arg(i + 1), name + QLatin1Char(':'), {left, top, pair * 0.55, lineHeight});
        caption.font = QFont(QStringLiteral("Arial"), 8);
        DataText &text = DetailBand1->AddDataText(QStringLiteral("dbField%1").arg(i + 1), QStringLiteral("TheTable"),
            name, {left + pair * 0.55, top, pair * 0.45 - 2, lineHeight}, MaskOf(fields[i].kind));
        text.font = QFont(QStringLiteral("Arial"), 8);
        text.alignment = (IsNumeric(fields[i].kind) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop;
    }
    DetailBand1->AddShape(QStringLiteral("shpRow"), Shape::HorizontalLine, {0, lines * lineHeight + 1, width, 0});
}
