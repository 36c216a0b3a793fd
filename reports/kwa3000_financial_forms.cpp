/*
 * Builds the financial report, in columns and on a roll, and the reports of its five parts from
 * line tables, then fills them while they print. The constructors give a line one band with labels
 * and a before-print handler that supplies the values later. A run starts by looking up the
 * captions; the combined report also fetches its poll id then. As the combined report prints,
 * after-print handlers at the section ends move to the next part and note in m_found whether its
 * row exists. PartTable turns that note into a table or null, so a part's row must be sought
 * before its bands print. The single-part forms have no such steps and read the form's own table.
 */
#include "reports/kwa3000_financial_forms.h"

#include "platform/db/table.h"
#include "platform/report/band_rules.h"
#include "platform/report/mask_format.h"
#include "reports/form_columns.h"

using namespace kwa::report;

namespace {

const QString PollIdField = QStringLiteral("Poll Id");
const QString DescriptorField = QStringLiteral("Descriptor");

// Short names of the parts in band names ("NoteSysBal").
const char *const PartNames[FinancialPartCount] = {"Sales", "Receipts", "Memo", "SysBal", "TblSrvc"};

// Columns as fractions of the usable width: left edge and width.
struct TColumn
{
    double left;
    double width;
};
// The columns must not overlap: Count ends at 0.58 before Amount starts at 0.60, Amount ends at
// 0.79 before Average starts at 0.80, and Average ends at 0.995, just inside the right edge.
constexpr TColumn DescriptionColumn {0, 0.44};
constexpr TColumn CountColumn {0.44, 0.14};
constexpr TColumn AmountColumn {0.60, 0.19};
constexpr TColumn AverageColumn {0.80, 0.195};

// Heights are in the same unit as the page measures. LineHeight is one line in columns; RollRow is
// one of the two or four rows stacked in a roll block.
constexpr double LineHeight = 4.5;
constexpr double RollRow = 4.2;

// Scales a column to the usable width. With a width of 200, AmountColumn gives a left edge of 120
// and a width of 38.
QRectF ColumnRect(const TColumn &column, double width, double top, double height = LineHeight)
{
    return {column.left * width, top, column.width * width, height};
}

Label &RightLabel(Band &band, const QString &name, const QRectF &rect)
{
    // The caption starts empty because values are known only at print time; PrepareLine writes
    // them through the pointer that AddLine keeps to this label.
    Label &label = band.AddLabel(name, QString(), rect);
    label.alignment = Qt::AlignRight | Qt::AlignTop;
    return label;
}

QFont SectionFont()
{
    QFont font = BoldFont(12);
    font.setUnderline(true);
    return font;
}

} // namespace

// ---------------------------------------------------------------------------
// Lines

TQrEcrRptKwa3000FinancialLines::TQrEcrRptKwa3000FinancialLines(tEcrRpt &owner, TLineLayout layout, QObject *parent)
    : TQrEcrRpt3000(owner, parent)
    , m_layout(layout)
{
    // Declared here for all layouts, since LookUpCaptions asks for both tables by these names.
    DeclareTable(QStringLiteral("tblDesc"));
    DeclareTable(QStringLiteral("tblFunc"));
}

// Reads the usable width once, so the page margins must be final before this is called. The titles
// use the same column fractions as the lines and would stand off them if either side changed
// alone.
void TQrEcrRptKwa3000FinancialLines::AddColumnTitles(bool boxed)
{
    Band &header = *ColumnHeaderBand1;
    const double width = Report().page.usableWidth();
    header.height = 6.5;
    // The left edge moves in by 1 and the width shrinks by 1, as for the line captions in AddLine,
    // so title and captions start at the same place.
    AddCaption(header, QStringLiteral("lblDescription"), QStringLiteral("Description"),
        ColumnRect(DescriptionColumn, width, 0.8).adjusted(1, 0, 0, 0));
    AddCaption(header, QStringLiteral("lblCount"), QStringLiteral("Count"), ColumnRect(CountColumn, width, 0.8), true);
    AddCaption(header, QStringLiteral("lblAmount"), QStringLiteral("Amount"), ColumnRect(AmountColumn, width, 0.8), true);
    AddCaption(header, QStringLiteral("lblAverage"), QStringLiteral("Average"), ColumnRect(AverageColumn, width, 0.8), true);
    // Sets three sides and leaves the top side of the frame as it was.
    if (boxed) {
        header.frame.left = true;
        header.frame.right = true;
        header.frame.bottom = true;
    }
}

// Keeps the address of `line`, not a copy, so the line tables must outlive the form. `number`
// makes the label names unique within the report. Labels that a line or layout does not need stay
// null in the TLineBand, and PrepareLine tests for that.
void TQrEcrRptKwa3000FinancialLines::AddLine(Band &band, TFinancialPart part, const TFinancialLine &line, int number)
{
    // Value pointers start as null and are set below only where a label is really made.
    TLineBand placed;
    placed.band = &band;
    placed.part = part;
    placed.line = &line;
    const double width = Report().page.usableWidth();
    const QString n = QString::number(number);
    // The two average times keep their own names wherever they stand.
    const QString countName = line.kind == TLineKind::AverageTime
        ? (line.count.startsWith(QLatin1String("Tr1")) ? QStringLiteral("lblTime1") : QStringLiteral("lblTime2"))
        : QStringLiteral("lblCount") + n;
    const bool hasCount = !line.count.isEmpty();
    const bool hasAmount = !line.amount.isEmpty();

    if (m_layout == llRoll) {
        // Headings, then the caption and count; the amount heading and the
        // amount below them.
        const bool countHeading = hasCount || line.roll == TRollHeadings::AlsoCount;
        // A line can carry an amount heading without an amount: the heading then prints over an
        // empty fourth row, and the block keeps its full height.
        const bool amountHeading = hasAmount || line.roll == TRollHeadings::AlsoAmount;
        const double split = width * 0.64;
        AddCaption(band, QStringLiteral("lblDescTitle") + n, QStringLiteral("Description"), {0, 0, split, RollRow});
        if (countHeading)
            AddCaption(band, QStringLiteral("lblCountTitle") + n, QStringLiteral("Count"),
                {split, 0, width - split, RollRow}, true);
        // The caption and count share the second row, split at 64% of the width. The amount goes
        // two rows lower and starts at 30%, which leaves long amounts more room than the count
        // has.
        placed.caption = &band.AddLabel(QStringLiteral("lblLine") + n, line.caption, {0, RollRow, split, RollRow});
        if (hasCount)
            placed.count = &RightLabel(band, countName, {split, RollRow, width - split, RollRow});
        if (amountHeading)
            AddCaption(band, QStringLiteral("lblAmountTitle") + n, QStringLiteral("Amount"),
                {split, 2 * RollRow, width - split, RollRow}, true);
        if (hasAmount)
            placed.amount = &RightLabel(band, QStringLiteral("lblAmount") + n, {width * 0.3, 3 * RollRow, width * 0.7, RollRow});
        // With RollRow at 4.2, a block with an amount heading is 4 * 4.2 + 1.5 = 18.3 high and one
        // without is 2 * 4.2 + 1.5 = 9.9. The 1.5 is the gap to the next block.
        band.height = (amountHeading ? 4 : 2) * RollRow + 1.5;
    } else {
        band.height = LineHeight;
        placed.caption = &band.AddLabel(QStringLiteral("lblLine") + n, line.caption,
            ColumnRect(DescriptionColumn, width, 0).adjusted(1, 0, 0, 0));
        if (hasCount)
            placed.count = &RightLabel(band, countName, ColumnRect(CountColumn, width, 0));
        if (hasAmount)
            placed.amount = &RightLabel(band, QStringLiteral("lblAmount") + n, ColumnRect(AmountColumn, width, 0));
        // A per-customer line shows nothing but an average, so it gets this label whatever
        // hasAverage() says.
        if (line.hasAverage() || line.kind == TLineKind::PerCustomer)
            placed.average = &RightLabel(band, QStringLiteral("lblAverage") + n, ColumnRect(AverageColumn, width, 0));
    }
    m_lines.push_back(placed);
    const std::size_t index = m_lines.size() - 1;
    // The handler captures an index because push_back may move the vector's elements; a pointer to
    // the element could dangle once later lines are added. It also captures `this`, so the bands
    // must not print after the form is gone.
    band.beforePrint = [this, index](Band &, bool &print) { PrepareLine(m_lines[index], print); };
}

bool TQrEcrRptKwa3000FinancialLines::PrintItOn(
    TFinancialPart part, const QString &countField, const QString &totalField) const
{
    // Passes on whatever PartTable gives at this moment, which is null for a part of the combined
    // report whose row was not found or not yet sought.
    return PrintIt(ZeroSkip, PartTable(part), countField, totalField);
}

// Runs just before a line's band prints: decides whether it prints and writes its values. When
// `print` stays true but there is no table, the line appears with its caption and blank values.
void TQrEcrRptKwa3000FinancialLines::PrepareLine(TLineBand &placed, bool &print)
{
    const TFinancialLine &line = *placed.line;
    kwa::db::Table *table = PartTable(placed.part);
    // Cleared first, because the early returns below would otherwise leave the values of an
    // earlier row or run in the labels.
    for (Label *value : {placed.count, placed.amount, placed.average})
        if (value)
            value->caption.clear();
    auto averageText = [this](double average) {
        // The roll layout never makes an average label, so in practice the mask branch serves the
        // single-part forms.
        return m_layout == llColumns ? AverageText(average) : FormatFloat(EcrRptMasks::Amount, average);
    };

    switch (line.kind) {
    case TLineKind::Plain: {
        QString countField = line.count;
        QString totalField = line.amount;
        // A single-part form may test one field alone: for a line tested by count the amount's
        // name is emptied, and the reverse. This affects the zero-skip test only; both values are
        // still read and shown below. The other layouts pass both names.
        if (m_layout == llPart && line.test == TSkipTest::Count)
            totalField.clear();
        else if (m_layout == llPart && line.test == TSkipTest::Amount)
            countField.clear();
        print = PrintItOn(placed.part, countField, totalField);
        if (!print || !table)
            return;
        const QVariant count = LineField(table, line.count);
        const QVariant amount = LineField(table, line.amount);
        if (placed.count)
            placed.count->caption = CountText(count);
        if (placed.amount)
            placed.amount->caption = AmountText(amount, FinancialSection(placed.part).amountMask);
        if (placed.average)
            placed.average->caption = averageText(LineAverage(amount, count));
        return;
    }
    case TLineKind::AverageTime:
        // The zero-skip test looks at the time field alone; the divisor is used just for the text.
        print = PrintItOn(placed.part, line.count, QString());
        if (print && table && placed.count)
            placed.count->caption = AverageTimeText(LineField(table, line.count), LineField(table, line.divisor));
        return;
    case TLineKind::PerCustomer: {
        // The divisor stands in for the count and the dividend for the amount in the zero-skip
        // test, as this line has no count or amount label of its own.
        print = PrintItOn(placed.part, line.divisor, line.dividend);
        if (!print || !table)
            return;
        const double average = LineAverage(LineField(table, line.dividend), LineField(table, line.divisor));
        // In columns of the whole report a zero average is no line.
        if (m_layout == llColumns && ZeroSkip && average == 0) {
            // Takes back the earlier decision: the fields may pass the test while their average is
            // still zero. The single-part forms print such a line.
            print = false;
            return;
        }
        if (placed.average)
            placed.average->caption = averageText(average);
        return;
    }
    }
}

void TQrEcrRptKwa3000FinancialLines::LookUpCaptions()
{
    kwa::db::Table *descriptors = Table(QStringLiteral("tblDesc"));
    kwa::db::Table *keys = Table(QStringLiteral("tblFunc"));
    for (TLineBand &placed : m_lines) {
        const TFinancialLine &line = *placed.line;
        // Back to the design caption first, so that a record missing in this run does not leave
        // the caption found in an earlier one.
        placed.caption->caption = line.caption;
        if (line.source == TCaptionSource::Fixed || !CaptionsLookedUp(placed.part))
            continue;
        const std::optional<QVariant> found = line.source == TCaptionSource::Descriptor
            ? LookUp(descriptors, QStringLiteral("Number"), line.number, DescriptorField)
            : LookUp(keys, QStringLiteral("KeyNumber"), line.number, DescriptorField);
        // The suffix is added to looked-up text only; a design caption is shown exactly as the
        // line table has it.
        if (found)
            placed.caption->caption = found->toString() + line.suffix;
    }
}

// Used by the single-part forms. The combined report overrides it without calling it and does the
// caption lookup itself.
bool TQrEcrRptKwa3000FinancialLines::ReportBeforePrint()
{
    LookUpCaptions();
    return true;
}

// ---------------------------------------------------------------------------
// Financial

TQrEcrRptKwa3000Financial::TQrEcrRptKwa3000Financial(tEcrRpt &owner, QObject *parent)
    : TQrEcrRptKwa3000Financial(owner, llColumns, parent)
{
    // Set after the delegated constructor has built everything. The roll form calls that
    // constructor directly and gives itself another name.
    setObjectName(QStringLiteral("QrEcrRptKwa3000Financial"));
}

TQrEcrRptKwa3000Financial::TQrEcrRptKwa3000Financial(tEcrRpt &owner, TLineLayout layout, QObject *parent)
    : TQrEcrRptKwa3000FinancialLines(owner, layout, parent)
{
    SetTitle(QStringLiteral("Financial"));
    for (const char *table : {"tblSales", "tblReceipts", "tblMemo", "tblSysBal", "tblTblSrvc"})
        DeclareTable(QLatin1String(table));
    PageSetup &page = Report().page;
    // The roll is one very long page of 6350, so the lines run on without page breaks up to that
    // length. Its margins leave 97.9 - 10 - 3.81 = 84.09 across.
    if (layout == llRoll) {
        page.paper = QSizeF(97.9, 6350);
        page.leftMargin = 10;
        page.rightMargin = 3.81;
        page.topMargin = 10;
        page.bottomMargin = 10;
    } else {
        page.leftMargin = page.rightMargin = page.topMargin = page.bottomMargin = 9.906;
    }
    // Must follow the page setup: Build computes all positions from the usable width, and later
    // margin changes would not move them.
    Build();
}

// Makes one chain of child bands under DetailBand1: for each part a title, a note and its lines.
// Each band is added to the one before it, so the order of creation is the print order.
void TQrEcrRptKwa3000Financial::Build()
{
    const double width = Report().page.usableWidth();
    if (LineLayout() == llColumns)
        AddColumnTitles(true);
    else
        ColumnHeaderBand1->height = 1.85;

    auto addTitle = [&](Band &band, TFinancialPart part) {
        band.height = 7;
        Label &title = band.AddLabel(QStringLiteral("lblSection%1").arg(QLatin1String(PartNames[part])),
            FinancialSection(part).heading, {0, 1, width, 5.5});
        title.font = SectionFont();
    };
    auto addNote = [&](Band &after, TFinancialPart part) -> Band & {
        Band &note = after.AddChild(QStringLiteral("Note%1").arg(QLatin1String(PartNames[part])), LineHeight + 1);
        Label &text = note.AddLabel(QStringLiteral("lblNote%1").arg(QLatin1String(PartNames[part])), QString(),
            {0, 0.5, width, LineHeight});
        text.font = QFont(QStringLiteral("Arial"), 9, -1, true);
        text.stretch = true;
        // Decides at print time from m_found, so the step to this part must have run by then. The
        // label is captured by reference and has to live as long as the band.
        note.beforePrint = [this, part, &text](Band &, bool &print) {
            print = !m_found[part];
            text.caption = QStringLiteral("No %1 part of this poll was found (poll id %2): its lines are left blank.")
                               .arg(FinancialSection(part).title)
                               .arg(m_pollId + 1 + int(part));
        };
        NoteBands[part] = &note;
        return note;
    };

    // "Sales" heads the detail band; each section's lines follow as a chain.
    DetailBand1->height = 7;
    addTitle(*DetailBand1, fpSales);
    Band *last = DetailBand1;
    // Counts on through all parts and is never reset, since the band names in `steps` below depend
    // on it.
    int number = 0;
    for (int p = 0; p < FinancialPartCount; ++p) {
        const auto part = TFinancialPart(p);
        if (part != fpSales) {
            Band &section = last->AddChild(QStringLiteral("Section%1").arg(QLatin1String(PartNames[part])), 7);
            addTitle(section, part);
            SectionBands[part] = &section;
            // The note is hung on the section title, not on the previous line, so it prints under
            // its own heading.
            last = &section;
        }
        last = &addNote(*last, part);
        for (const TFinancialLine &line : FinancialSection(part).lines) {
            ++number;
            Band &band = last->AddChild(QStringLiteral("ChildBand%1").arg(number), LineHeight);
            AddLine(band, part, line, number);
            last = &band;
        }
    }

    // The steps through the parts.
    DetailBand1->afterPrint = [this](Band &, bool) { DetailBand1AfterPrint(); };
    // These names mark the last line of each section, so the line tables must keep 48, 48, 24, 15
    // and 22 lines. Adding a line to Receipts, for example, would shift its end to ChildBand97 and
    // the step to Memo would come one line early.
    const std::pair<const char *, void (TQrEcrRptKwa3000Financial::*)()> steps[] {
        {"ChildBand48", &TQrEcrRptKwa3000Financial::ChildBand48AfterPrint},
        {"ChildBand96", &TQrEcrRptKwa3000Financial::ChildBand96AfterPrint},
        {"ChildBand120", &TQrEcrRptKwa3000Financial::ChildBand120AfterPrint},
        {"ChildBand135", &TQrEcrRptKwa3000Financial::ChildBand135AfterPrint},
        {"ChildBand157", &TQrEcrRptKwa3000Financial::ChildBand157AfterPrint}};
    for (const auto &entry : steps) {
        const auto step = entry.second;
        // The looked-up band is used at once, so each name in `steps` must exist in the chain.
        // Both handler arguments are ignored.
        Report().findBand(QLatin1String(entry.first))->afterPrint = [this, step](Band &, bool) { (this->*step)(); };
    }
}

bool TQrEcrRptKwa3000Financial::ReportBeforePrint()
{
    // Forgets the parts of the last run, which may have stopped before ChildBand157 cleared them.
    // Until a part's step runs, PartTable now gives null for it.
    m_found.fill(false);
    m_pollId = 0;
    if (kwa::db::Table *table = TheTable(); table && table->isOpen() && table->hasCurrentRow())
        m_pollId = table->fieldByName(PollIdField).asInteger();
    // Zero means no poll id yet, so the poll field serves as a second source. If that gives zero
    // too, MoveToPart finds no part and all the notes print.
    if (m_pollId == 0)
        m_pollId = PollField(PollIdField).toInt();
    frmEcrRptKwa3000SalesQrBeforePrint();
    return true;
}

void TQrEcrRptKwa3000Financial::frmEcrRptKwa3000SalesQrBeforePrint()
{
    LookUpCaptions();
}

bool TQrEcrRptKwa3000Financial::MoveToPart(TFinancialPart part)
{
    kwa::db::Table *table = Table(FinancialSection(part).table);
    // The checks run left to right, so locate is reached only with a poll id and an open table
    // that has the field. For poll 500, Sales is sought at 501 and Table Service at 505. On
    // failure the table may stand on some other poll's row; m_found is what keeps that row from
    // being printed.
    m_found[part] = m_pollId != 0 && table && table->isOpen() && table->findField(PollIdField).isValid()
        && table->locate(PollIdField, m_pollId + 1 + int(part));
    return m_found[part];
}

void TQrEcrRptKwa3000Financial::DetailBand1AfterPrint()
{
    // The result can be dropped here and in the steps below, because the notes and lines read it
    // from m_found.
    MoveToPart(fpSales);
}
void TQrEcrRptKwa3000Financial::ChildBand48AfterPrint()
{
    MoveToPart(fpReceipts);
}
void TQrEcrRptKwa3000Financial::ChildBand96AfterPrint()
{
    MoveToPart(fpMemo);
}
void TQrEcrRptKwa3000Financial::ChildBand120AfterPrint()
{
    MoveToPart(fpSysBal);
}
void TQrEcrRptKwa3000Financial::ChildBand135AfterPrint()
{
    MoveToPart(fpTblSrvc);
}
void TQrEcrRptKwa3000Financial::ChildBand157AfterPrint()
{
    // The poll index never left the financial row: a further run starts
    // where this one did.
    m_found.fill(false);
}

kwa::db::Table *TQrEcrRptKwa3000Financial::PartTable(TFinancialPart part) const
{
    // The table is handed out only after its row was found, so callers can read the current row
    // without checking the poll id again.
    return m_found[part] ? Table(FinancialSection(part).table) : nullptr;
}

bool TQrEcrRptKwa3000Financial::CaptionsLookedUp(TFinancialPart part) const
{
    return FinancialSection(part).captionsInFinancial;
}

bool TQrEcrRptKwa3000Financial::PrintItSales(const QString &countField, const QString &totalField) const
{
    // Needs MoveToPart(fpSales) to have run, as do the sister tests below for their own parts;
    // before that the test gets a null table.
    return PrintItOn(fpSales, countField, totalField);
}
bool TQrEcrRptKwa3000Financial::PrintItReceipts(const QString &countField, const QString &totalField) const
{
    return PrintItOn(fpReceipts, countField, totalField);
}
bool TQrEcrRptKwa3000Financial::PrintItMemo(const QString &countField, const QString &totalField) const
{
    return PrintItOn(fpMemo, countField, totalField);
}
bool TQrEcrRptKwa3000Financial::PrintItSysBal(const QString &countField, const QString &totalField) const
{
    return PrintItOn(fpSysBal, countField, totalField);
}
bool TQrEcrRptKwa3000Financial::PrintItTblSrvc(const QString &countField, const QString &totalField) const
{
    return PrintItOn(fpTblSrvc, countField, totalField);
}

// ---------------------------------------------------------------------------
// Financial on roll paper

TQrEcrRptKwa3000Financial2::TQrEcrRptKwa3000Financial2(tEcrRpt &owner, QObject *parent)
    : TQrEcrRptKwa3000Financial(owner, llRoll, parent)
{
    setObjectName(QStringLiteral("QrEcrRptKwa3000Financial2"));
    // The title band's controls come from the base form, and the base constructor has finished by
    // now, so they can be moved here.
    LayTitleBand();
    // The "Sales" title prints with the "Item Sales" line: the Sales row is
    // found before the title decides.
    DetailBand1->beforePrint = [this](Band &, bool &print) {
        // Without this the test below would get a null table, since the regular step to Sales
        // comes after this band. DetailBand1AfterPrint repeats the search later and lands on the
        // same row.
        MoveToPart(fpSales);
        print = PrintItSales(QStringLiteral("Item Sales Count"), QStringLiteral("Item Sales Total"));
    };
}

// Restacks the header controls in one column. `top` is the running offset, so the order of the
// statements is the order on paper, and a row can be added or taken out without renumbering the
// rest.
void TQrEcrRptKwa3000Financial2::LayTitleBand()
{
    Band &t = *TitleBand1;
    t.frame.setAll(false);
    const double width = Report().page.usableWidth();
    const QString rule(37, QLatin1Char('_'));
    constexpr double row = 4.5;
    constexpr double captionWidth = 30;
    double top = 0;
    lblRuleTop = &t.AddLabel(QStringLiteral("lblRuleTop"), rule, {0, top, width, row});
    top += row + 1;
    QRSysData1->rect = {0, top, width, 8};
    top += 9;
    QRLabel[10]->rect = {0, top, width / 2, row};
    QRLabel[12]->rect = {width / 2, top, width / 2, row};
    QRLabel[12]->alignment = Qt::AlignRight | Qt::AlignTop;
    top += row;
    QRSysData2->rect = {0, top, width * 0.7, row};
    QRSysData4->rect = {width * 0.7, top, width * 0.3, row};
    QRSysData4->alignment = Qt::AlignRight | Qt::AlignTop;
    top += row + 1;

    // Places a caption and its value side by side and moves `top` down one row. It works on `top`
    // by reference, so each call depends on the ones before it.
    auto item = [&](Element *caption, Element *value) {
        caption->rect = {0, top, captionWidth, row};
        value->rect = {captionWidth, top, width - captionWidth, row};
        top += row;
    };
    item(QRLabel[1], QRDBText[1]);
    item(QRLabel[4], QRDBText[4]);
    item(QRLabel[7], QRDBText[7]);
    item(lblTransNum1, dbTransNum);
    item(lblPrePoll1, lblPrePoll2);
    item(lblPoldRegTtl, lblPolledReg);
    item(QRLabel[2], QRDBText[2]);
    item(QRLabel[5], QRDBText[5]);
    item(QRLabel[8], QRDBText[8]);
    // The register rows, 72 characters of fixed pitch, beside their captions
    // in a size that fits the roll.
    QFont rows(QStringLiteral("Courier New"));
    rows.setStyleHint(QFont::TypeWriter);
    rows.setFixedPitch(true);
    rows.setPointSizeF(4.5);
    for (auto [caption, value] : {std::pair(lblInReange, lblInIRC2), std::pair(lblPrePolledTerms, lblInIRC3),
             std::pair(lblPrevZ, lblInIRC4)}) {
        // These captions get 18 instead of captionWidth's 30, which leaves the long register rows
        // 12 more. The value sits 0.8 lower and is 0.8 shorter, so it ends level with its caption.
        caption->rect = {0, top, 18, row};
        value->rect = {18, top + 0.8, width - 18, row - 0.8};
        value->font = rows;
        top += row;
    }
    item(QRLabel[3], QRDBText[3]);
    item(QRLabel[6], QRDBText[6]);
    item(QRLabel[9], QRDBText[9]);
    lblRuleBottom = &t.AddLabel(QStringLiteral("lblRuleBottom"), rule, {0, top, width, row});
    // `top` has reached 92 here: 24.5 for the first rows, 9 items, 3 register rows and 3 more
    // items at 4.5 each. With the rule and a gap of 1 the band is 97.5 high.
    t.height = top + row + 1;
}

void TQrEcrRptKwa3000Financial2::TitleBand1BeforePrint(Band &band, bool &print)
{
    // The base handler goes first because it does the moving that is undone below.
    TQrEcrRptKwa3000Financial::TitleBand1BeforePrint(band, print);
    // A consolidated header moves the second column's fields; on the roll
    // they stay beside their captions.
    for (int n : {2, 5, 8})
        QRDBText[n]->rect.moveLeft(30);
}

// ---------------------------------------------------------------------------
// The single parts

TQrEcrRptKwa3000FinancialPart::TQrEcrRptKwa3000FinancialPart(tEcrRpt &owner, TFinancialPart part, QObject *parent)
    : TQrEcrRptKwa3000FinancialLines(owner, llPart, parent)
    , m_part(part)
{
    // The object name is composed from PartNames, for example "frmEcrRptKwa3000SysBalQr", so
    // changing a short name there renames the form as well.
    setObjectName(QStringLiteral("frmEcrRptKwa3000%1Qr").arg(QLatin1String(PartNames[part])));
    const TFinancialSection &section = FinancialSection(part);
    SetTitle(section.title);
    AddColumnTitles(false);
    Band *band = DetailBand1;
    int number = 0;
    for (const TFinancialLine &line : section.lines) {
        if (number > 0)
            band = &band->AddChild(QStringLiteral("ChildBand%1").arg(number), LineHeight);
        AddLine(*band, part, line, number + 1);
        ++number;
    }
}

kwa::db::Table *TQrEcrRptKwa3000FinancialPart::PartTable(TFinancialPart) const
{
    // The part is ignored: the form shows a single part, and the values come from the row TheTable
    // is on, with no search by poll id.
    return TheTable();
}

bool TQrEcrRptKwa3000FinancialPart::CaptionsLookedUp(TFinancialPart) const
{
    return true;
}

bool TQrEcrRptKwa3000FinancialPart::PrintIt(const QString &countField, const QString &totalField) const
{
    // This two-argument PrintIt hides the inherited one that takes the zero-skip flag and the
    // table. PrintItOn belongs to the base class and still calls the inherited one, so there is no
    // recursion.
    return PrintItOn(m_part, countField, totalField);
}

// This class and the four below only fix the part; lines, title and object name follow from it in
// the shared constructor.
TQrEcrRptKwa3000Sales::TQrEcrRptKwa3000Sales(tEcrRpt &owner, QObject *parent)
    : TQrEcrRptKwa3000FinancialPart(owner, fpSales, parent)
{ }

TQrEcrRptKwa3000Receipts::TQrEcrRptKwa3000Receipts(tEcrRpt &owner, QObject *parent)
    : TQrEcrRptKwa3000FinancialPart(owner, fpReceipts, parent)
{ }

TQrEcrRptKwa3000Memo::TQrEcrRptKwa3000Memo(tEcrRpt &owner, QObject *parent)
    : TQrEcrRptKwa3000FinancialPart(owner, fpMemo, parent)
{ }

TQrEcrRptKwa3000SysBal::TQrEcrRptKwa3000SysBal(tEcrRpt &owner, QObject *parent)
    : TQrEcrRptKwa3000FinancialPart(owner, fpSysBal, parent)
{ }

TQrEcrRptKwa3000TblSrvc::TQrEcrRptKwa3000TblSrvc(tEcrRpt &owner, QObject *parent)
    : TQrEcrRptKwa3000FinancialPart(owner, fpTblSrvc, parent)
{ }
