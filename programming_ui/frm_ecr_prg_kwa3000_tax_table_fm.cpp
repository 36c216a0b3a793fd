/*
 * Edits one tax table record, either as a percentage or as two lists of breaks, and lays out the
 * printed report of the tables. The number decides which types the list offers, and the type
 * decides which panels show. The type list and the break grids are not bound: activation fills
 * them from the record, and storeRow writes them back. Before a post, CheckFields or acceptRow
 * runs the base check and then, if the lists are to be written, storeLists. The flag m_listsEdited
 * records a change to the type or a grid, and m_mark keeps the last button for closeEvent.
 */
#include "programming_ui/frm_ecr_prg_kwa3000_tax_table_fm.h"

#include "platform/report/page_heading.h"
#include "platform/ui/item_keys.h"
#include "platform/ui/message_dialogs.h"
#include "programming/field_rules.h"
#include "programming/kwa3000_tax_table.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QScopeGuard>

using kwa::db::Table;
using namespace kwa::prg;

namespace {

// Compared with the type list's current text to decide whether the break lists apply, so it must
// equal the text TaxTypeChoices delivers.
const QString ByTable = QStringLiteral("Tax By Table");
// A first break with this value leaves both grids at zero on activation.
constexpr int64_t NoBreak = 65535;

// True for the panel itself and for anything inside it, such as the open cell editor of a grid.
bool Within(const QWidget *widget, const QWidget *panel)
{
    return widget && (widget == panel || panel->isAncestorOf(widget));
}

// Writes the text of an open cell editor into its cell.
void CommitCell(QTableWidget *grid)
{
    // Moving the current cell away commits the editor of the one left.
    const QModelIndex current = grid->currentIndex();
    if (!current.isValid())
        return;
    grid->setCurrentIndex(QModelIndex());
    // The old cell becomes current again, so committing does not move the user's place.
    grid->setCurrentIndex(current);
}

// Compares the text exactly, so "01" and "+1" are refused although both would convert to 1.
bool ValidNumberText(const QString &text)
{
    return text == QLatin1String("1") || text == QLatin1String("2") || text == QLatin1String("3")
        || text == QLatin1String("4");
}

} // namespace

TFrmEcrPrgKwa3000TaxTableFm::TFrmEcrPrgKwa3000TaxTableFm(
    QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgMntCtrlDtl(owner, prg, table, source)
{
    setObjectName(QStringLiteral("FrmEcrPrgKwa3000TaxTableFm"));
    if (!prg)
        setWindowTitle(QStringLiteral("Tax Table"));
    // The panel must come from addPanel, which gives it the form layout this cast relies on.
    const auto edit = [](QWidget *panel, const char *name, const char *caption, const char *field, int length) {
        auto *e = new kwa::dataui::DBEdit(QLatin1String(field), panel);
        e->setObjectName(QLatin1String(name));
        e->setMaxLength(length);
        static_cast<QFormLayout *>(panel->layout())->addRow(QLatin1String(caption), e);
        return e;
    };

    pnlTaxTable1 = addPanel(QStringLiteral("pnlTaxTable1"));
    edtNumber = edit(pnlTaxTable1, "edtNumber", "Table Number", "Number", 1);
    // A plain list without a field: showTypeOfRow shows the stored type in it, and
    // SetTypeFieldsOnChange and storeRow write it.
    cbxTaxType = new QComboBox(pnlTaxTable1);
    cbxTaxType->setObjectName(QStringLiteral("cbxTaxType"));
    static_cast<QFormLayout *>(pnlTaxTable1->layout())->addRow(QStringLiteral("Tax Type"), cbxTaxType);

    pnlTax1 = addPanel(QStringLiteral("pnlTax1"));
    edtNonTaxableAmount = edit(pnlTax1, "edtNonTaxableAmount", "Max. Non Tax Amount", "Max Non-Tax Amt", 5);
    edtTaxPercent = edit(pnlTax1, "edtTaxPercent", "Tax Percent", "Tax Percent", 6);

    pnltax = addPanel(QStringLiteral("pnltax"));
    edtTaxCalc1stNo = edit(pnltax, "edtTaxCalc1stNo", "Tax Calc. 1st No.", "Tax Calc First Num", 4);
    edtTaxCalc2ndNo = edit(pnltax, "edtTaxCalc2ndNo", "Tax Calc. 2nd No.", "Tax Calc Second Num", 2);
    edtNonTax = edit(pnltax, "edtNonTax", "Max. Non Tax", "Max Non Tax", 5);
    edtFirstData = edit(pnltax, "edtFirstData", "1st Tax Amount", "First Tax", 5);

    pnlBreaks = new QWidget(BodyWidget());
    pnlBreaks->setObjectName(QStringLiteral("pnlBreaks"));
    auto *breaks = new QHBoxLayout(pnlBreaks);
    breaks->setContentsMargins(0, 0, 0, 0);
    strgrdNonRepeat = addGrid(pnlBreaks, QStringLiteral("strgrdNonRepeat"), QStringLiteral("Non Repeat Breaks"));
    strgrdRepeat = addGrid(pnlBreaks, QStringLiteral("strgrdRepeat"), QStringLiteral("Repeat Breaks"));
    Body()->addRow(pnlBreaks);

    // Leave-field checks: run when the user leaves the control and before
    // every post of the record (OK, Next, Prev, Save, First, Last, and the
    // grid window's navigator and row moves).
    for (kwa::dataui::DBEdit *amount : {edtNonTaxableAmount, edtTaxPercent, edtNonTax, edtFirstData})
        kwa::dataui::AddExitCheck(amount, [this]() { return Validate(); });
    // With another type chosen the grids do not count, so a bad cell in them cannot hold back a
    // post.
    kwa::dataui::AddExitCheck(strgrdNonRepeat, [this]() { return !BreaksShown() || strgrdNonRepeatExit(); });
    kwa::dataui::AddExitCheck(strgrdRepeat, [this]() { return !BreaksShown() || strgrdRepeatExit(); });
    // Both signals come from user actions only, so filling the controls from a record neither
    // rebuilds the type list nor writes the type.
    connect(edtNumber, &QLineEdit::textEdited, this, [this]() { SetTaxType(); });
    connect(cbxTaxType, &QComboBox::activated, this, [this]() { SetTypeFieldsOnChange(); });
    // This signal also comes when code changes a cell, so loading a record sets the flag too and
    // FormActivate has to clear it at the end. The connection is made after addGrid has put in the
    // first zeros.
    for (QTableWidget *grid : {strgrdNonRepeat, strgrdRepeat})
        connect(grid, &QTableWidget::itemChanged, this, [this]() { m_listsEdited = true; });
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this,
        [this](QWidget *old, QWidget *now) { focusChanged(old, now); });
    showTypePanels(true, false);
}

TFrmEcrPrgKwa3000TaxTableFm::~TFrmEcrPrgKwa3000TaxTableFm()
{
    // Cut before the child widgets are destroyed: the loss of focus at that point could still
    // raise the signal, and the handler reads the grids.
    disconnect(m_focusWatch);
}

QWidget *TFrmEcrPrgKwa3000TaxTableFm::addPanel(const QString &name)
{
    auto *panel = new QWidget(BodyWidget());
    panel->setObjectName(name);
    auto *form = new QFormLayout(panel);
    form->setContentsMargins(0, 0, 0, 0);
    // A panel is one row of the body form, so a whole group of fields is shown or hidden at once.
    Body()->addRow(panel);
    return panel;
}

QTableWidget *TFrmEcrPrgKwa3000TaxTableFm::addGrid(QWidget *panel, const QString &name, const QString &heading)
{
    auto *grid = new QTableWidget(BreakRows, 1, panel);
    grid->setObjectName(name);
    grid->setHorizontalHeaderLabels({heading});
    grid->setColumnWidth(0, 100);
    grid->horizontalHeader()->setStretchLastSection(true);
    kwa::ui::passTabOn(grid);
    // The cells take the breaks' rule; the cell check reads it from here.
    NumberRule rule = FieldNumberRule(RuleSource(), TaxBreakField(1));
    // If the window's own rule source has no valid rule for the first break, the rule under the
    // fixed name is used. That one rule holds for all rows of the grid.
    if (!rule.isValid())
        rule = FieldNumberRule({QStringLiteral("EcrPrgKwa3000TaxTable"), nullptr}, TaxBreakField(1));
    SetControlLimits(grid, {TaxBreakField(1), RuleFormat(rule)});
    // Every row gets an item here, because setAllCells and checkGrid count on finding one.
    for (int row = 0; row < BreakRows; ++row)
        grid->setItem(row, 0, new QTableWidgetItem(QStringLiteral("0")));
    panel->layout()->addWidget(grid);
    return grid;
}

void TFrmEcrPrgKwa3000TaxTableFm::focusChanged(QWidget *old, QWidget *now)
{
    // Only entering from outside goes to the first cell. A move from the grid to its own cell
    // editor stays within it, so opening an editor in row 5 does not jump back to the top.
    for (QTableWidget *grid : {strgrdNonRepeat, strgrdRepeat})
        if (Within(now, grid) && !Within(old, grid))
            grid->setCurrentCell(0, 0);
}

QStringList TFrmEcrPrgKwa3000TaxTableFm::Cells(const QTableWidget *grid)
{
    // A row without an item gives an empty text, so entry i always belongs to row i.
    QStringList cells;
    for (int row = 0; row < grid->rowCount(); ++row) {
        const QTableWidgetItem *item = grid->item(row, 0);
        cells.append(item ? item->text() : QString());
    }
    return cells;
}

void TFrmEcrPrgKwa3000TaxTableFm::setAllCells(const QString &text)
{
    // A changed text raises itemChanged and so sets m_listsEdited; FormActivate's guard and
    // storeLists clear it after their calls.
    for (QTableWidget *grid : {strgrdNonRepeat, strgrdRepeat})
        for (int row = 0; row < grid->rowCount(); ++row)
            grid->item(row, 0)->setText(text);
}

void TFrmEcrPrgKwa3000TaxTableFm::showTypePanels(bool percentage, bool breakTable)
{
    // The two break table panels switch together, while pnlTaxTable1 with the number and the type
    // is left as it is.
    pnlTax1->setVisible(percentage);
    pnltax->setVisible(breakTable);
    pnlBreaks->setVisible(breakTable);
}

void TFrmEcrPrgKwa3000TaxTableFm::fillTypeList(const QString &numberText)
{
    // Blocked so that the refill is not announced as a change of type. A number other than 1 to 4
    // leaves the list empty.
    const QSignalBlocker block(cbxTaxType);
    cbxTaxType->clear();
    if (ValidNumberText(numberText))
        cbxTaxType->addItems(TaxTypeChoices(numberText.toInt()));
}

void TFrmEcrPrgKwa3000TaxTableFm::showTypeOfRow()
{
    const int number = tblToUse->fieldByName(QStringLiteral("Number")).asInteger();
    const int type = tblToUse->fieldByName(QStringLiteral("Type")).asInteger();
    fillTypeList(QString::number(number));
    const QString text = TaxTypeText(type, number);
    const QSignalBlocker block(cbxTaxType);
    // Filling an empty list selects its first item, so -1 has to be set when the stored type has
    // no text; otherwise the window would show a type the record does not hold.
    cbxTaxType->setCurrentIndex(text.isEmpty() ? -1 : cbxTaxType->findText(text));
    // Other types leave the panels alone, which is why both callers show the percentage panel
    // first.
    if (cbxTaxType->currentText() == ByTable)
        showTypePanels(false, true);
    else if (cbxTaxType->currentIndex() < 0)
        pnlTax1->hide();
}

void TFrmEcrPrgKwa3000TaxTableFm::FormActivate()
{
    // The lists shown are the record's own.
    const auto shown = qScopeGuard([this]() { m_listsEdited = false; });
    // The guard above runs on every way out, after the cell changes below have set the flag.
    TFrmEcrPrgMntCtrlDtl::FormActivate();
    showTypePanels(true, false);
    if (!tblToUse || !tblToUse->isOpen() || (tblToUse->state() != Table::Edit && tblToUse->state() != Table::Insert))
        return;
    try {
        // A Number or Type outside 1 to 4 shows no type and is kept as
        // stored: an untouched record is stored and sent as it was.
        setAllCells(QStringLiteral("0"));
        showTypeOfRow();
        TaxBreaks row;
        // Entry k - 1 holds break field k, rounded to a whole number.
        for (int k = 1; k <= MostTaxBreaks; ++k)
            row.breaks.append(int(qRound64(tblToUse->fieldByName(TaxBreakField(k)).asFloat())));
        row.flag = tblToUse->fieldByName(QStringLiteral("Flag")).asInteger();
        // isHidden tells whether showTypePanels hid the panel. isVisible would not do, since it is
        // also false while the window itself is not shown.
        if (row.breaks[0] == NoBreak || (pnlBreaks->isHidden() && row.breaks[0] == 0))
            return;
        QStringList nonRepeat, repeat;
        ListsFromBreaks(row, nonRepeat, repeat);
        // Rows without a break keep the zeros set above, so nothing of an earlier record remains;
        // entries past BreakRows are not shown.
        for (int i = 0; i < nonRepeat.size() && i < BreakRows; ++i)
            strgrdNonRepeat->item(i, 0)->setText(nonRepeat[i]);
        for (int j = 0; j < repeat.size() && j < BreakRows; ++j)
            strgrdRepeat->item(j, 0)->setText(repeat[j]);
    } catch (const Exception &e) {
        ShowActivationMessage(e.message());
    }
}

void TFrmEcrPrgKwa3000TaxTableFm::SetTaxType()
{
    const QString text = edtNumber->text().trimmed();
    fillTypeList(text);
    // The new number may offer other types, so the panels stay hidden until the user picks one
    // from the list.
    pnlTax1->hide();
    pnltax->hide();
    pnlBreaks->hide();
    // An emptied field gives no message, so the old digit can be deleted before the new one is
    // typed.
    if (!text.isEmpty() && !ValidNumberText(text))
        kwa::ui::showMessage(QStringLiteral("Table Number must be between 1 and 4"));
}

QString TFrmEcrPrgKwa3000TaxTableFm::PlaceNumberMessage(qint64 number, const QString &refusal) const
{
    // For 7 the range message replaces the refusal; for 3 the refusal comes back unchanged.
    return ValidNumberText(QString::number(number)) ? refusal : QStringLiteral("Table Number must be between 1 and 4");
}

void TFrmEcrPrgKwa3000TaxTableFm::SetTypeFieldsOnChange()
{
    // Choosing a type counts as an edit even if no cell changes, so that the next OK stores the
    // lists.
    m_listsEdited = true;
    const QString text = cbxTaxType->currentText();
    const QString number = edtNumber->text().trimmed();
    // The break panels need number 1 or 2 here; with another number the same text shows the
    // percentage panel.
    const bool breakTable = text == ByTable && (number == QLatin1String("1") || number == QLatin1String("2"));
    showTypePanels(!breakTable, breakTable);
    if (text.isEmpty() || text == QLatin1String("0")) {
        pnlTax1->hide();
        kwa::ui::showMessage(QStringLiteral("Tax Type must have a value."));
    }
    try {
        EnterEditMode();
        // List positions start at 0 and types at 1, so the second item stores 2. storeRow sets the
        // field again if the text stands for a type.
        tblToUse->fieldByName(QStringLiteral("Type")).setAsInteger(cbxTaxType->currentIndex() + 1);
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
    }
}

bool TFrmEcrPrgKwa3000TaxTableFm::BreaksShown() const
{
    return cbxTaxType->currentText() == ByTable;
}

bool TFrmEcrPrgKwa3000TaxTableFm::Validate()
{
    if (!tblToUse || !tblToUse->isOpen()
        || (tblToUse->state() != Table::Edit && tblToUse->state() != Table::Insert))
        return true;
    try {
        // Has to come before the fields are read, as the check works on the record and not on the
        // edits' text.
        kwa::dataui::UpdateDataControls(this);
        const auto value = [this](const char *name) { return tblToUse->fieldByName(QLatin1String(name)).asFloat(); };
        const std::optional<TaxCheck> check = CheckTaxAmounts(
            value("Max Non-Tax Amt"), value("Tax Percent"), value("Max Non Tax"), value("First Tax"));
        if (!check)
            return true;
        kwa::ui::showMessage(check->message);
        EnterEditMode();
        // Only one amount is replaced per run; a second wrong one is reported when the check runs
        // again.
        tblToUse->fieldByName(check->field).setAsFloat(check->value);
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
    }
    return false;
}

void TFrmEcrPrgKwa3000TaxTableFm::ColorOnEnter()
{
    strgrdNonRepeat->setCurrentCell(0, 0);
}

void TFrmEcrPrgKwa3000TaxTableFm::Color2OnEnter()
{
    strgrdRepeat->setCurrentCell(0, 0);
}

bool TFrmEcrPrgKwa3000TaxTableFm::checkGrid(QTableWidget *grid)
{
    // An open editor's text is not in its cell yet, so without this the check would judge the old
    // value.
    CommitCell(grid);
    const std::optional<TControlLimits> limits = ControlLimitsOf(grid);
    // The limits are those addGrid attached to the grid; the constants serve only if there are
    // none.
    const int least = limits ? int(limits->format.low) : LeastTaxBreak;
    const int most = limits ? int(limits->format.high) : MostTaxBreak;
    bool fine = true;
    for (int row = 0; row < grid->rowCount(); ++row) {
        QTableWidgetItem *item = grid->item(row, 0);
        const BreakCellCheck check = CheckBreakCell(item->text(), least, most);
        if (check.message.isEmpty())
            continue;
        // The loop goes on after a bad cell, so one pass corrects them all, each with its own
        // message, and the answer is false if there was any.
        fine = false;
        kwa::ui::showMessage(check.message);
        item->setText(check.text);
    }
    return fine;
}

bool TFrmEcrPrgKwa3000TaxTableFm::strgrdNonRepeatExit()
{
    return checkGrid(strgrdNonRepeat);
}

bool TFrmEcrPrgKwa3000TaxTableFm::strgrdRepeatExit()
{
    return checkGrid(strgrdRepeat);
}

bool TFrmEcrPrgKwa3000TaxTableFm::CheckFields()
{
    // The base check comes first, so the lists are not written into a record it has refused.
    if (!TFrmEcrPrgMntCtrlDtl::CheckFields())
        return false;
    return !listsWritten() || storeLists();
}

bool TFrmEcrPrgKwa3000TaxTableFm::listsWritten() const
{
    // A new record stores the lists as shown; a stored one once the user
    // changed the type or a grid (the list itself is not tracked: a user's
    // choice sets m_listsEdited).
    return m_listsEdited || WritesShown(cbxTaxType);
}

bool TFrmEcrPrgKwa3000TaxTableFm::acceptRow()
{
    // OK writes the lists on a new record and when the user changed the type
    // or a grid; lists left as shown keep the stored type, amounts and breaks
    // (a type the list has no item for, amounts of another type, breaks the
    // grids show corrected), so that an untouched record is stored and sent
    // as it was.
    return TFrmEcrPrgMntCtrlDtl::CheckFields() && (!listsWritten() || storeLists());
}

bool TFrmEcrPrgKwa3000TaxTableFm::storeLists()
{
    if (!tblToUse || !tblToUse->isOpen()
        || (tblToUse->state() != Table::Edit && tblToUse->state() != Table::Insert))
        return true;
    if (BreaksShown()) {
        // The total is checked before storeRow, so a refusal leaves the record's fields as they
        // were.
        const QString total = CheckBreakTotal(Cells(strgrdNonRepeat), Cells(strgrdRepeat));
        if (!total.isEmpty()) {
            kwa::ui::showMessage(total);
            return false;
        }
    }
    try {
        storeRow();
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
        return false;
    }
    // Cleared only after a successful store, so a refused or failed one is tried again on the next
    // OK. It comes after storeRow, whose zeroing of the grids can set the flag.
    m_listsEdited = false;
    return true;
}

void TFrmEcrPrgKwa3000TaxTableFm::storeRow()
{
    EnterEditMode();
    const QString text = cbxTaxType->currentText();
    // A text that stands for no type leaves the stored type alone.
    if (const std::optional<int> type = TaxTypeFromText(text))
        tblToUse->fieldByName(QStringLiteral("Type")).setAsInteger(*type);
    const auto set = [this](const QString &name, double value) { tblToUse->fieldByName(name).setAsFloat(value); };
    // A record keeps the values of one kind only: this branch clears the break table's fields, the
    // code after it clears the percentage's, so nothing of a former type is left over.
    if (text != ByTable) {
        for (const char *name : {"Tax Calc First Num", "Tax Calc Second Num", "Max Non Tax", "First Tax", "Flag"})
            set(QLatin1String(name), 0);
        for (int k = 1; k <= kwa::prg::tEcrPrgKwa3000TaxTable::Positions; ++k)
            set(TaxBreakField(k), 0);
        setAllCells(QStringLiteral("0"));
        return;
    }
    set(QStringLiteral("Max Non-Tax Amt"), 0);
    set(QStringLiteral("Tax Percent"), 0);
    // The breaks and the flag must come from the same call, since ListsFromBreaks needs both to
    // rebuild the two lists.
    const TaxBreaks row = BreaksFromLists(Cells(strgrdNonRepeat), Cells(strgrdRepeat));
    // Every position is written, those past the end with 0. With 10 breaks, positions 11 and up
    // are cleared, so a longer earlier list leaves no tail.
    for (int k = 1; k <= kwa::prg::tEcrPrgKwa3000TaxTable::Positions; ++k)
        set(TaxBreakField(k), k <= row.breaks.size() ? row.breaks[k - 1] : 0);
    set(QStringLiteral("Flag"), row.flag);
}

void TFrmEcrPrgKwa3000TaxTableFm::btnOKClick(QObject *sender)
{
    // Set before the check, so the mark stands even if the record is refused, and closing the
    // window then checks it again.
    m_mark = QStringLiteral("Ok");
    EnterEditMode();
    if (!acceptRow())
        return; // the window stays, a Next or Prev does not move
    TFrmEcrPrgMntCtrlDtl::btnOKClick(sender);
}

void TFrmEcrPrgKwa3000TaxTableFm::btnCancelClick()
{
    m_mark = QStringLiteral("Cancel");
    TFrmEcrPrgMntCtrlDtl::btnCancelClick();
    // The type list and the panels are not bound, so they are set again from the row. The row test
    // comes first because a cancelled new record can leave the table without one.
    showTypePanels(true, false);
    if (tblToUse && tblToUse->isOpen() && tblToUse->hasCurrentRow())
        showTypeOfRow();
}

void TFrmEcrPrgKwa3000TaxTableFm::closeEvent(QCloseEvent *event)
{
    // After an OK (one pressed for Next or Prev) the record shown is stored
    // as OK stores it; a refused check keeps the window open.
    if (m_mark == QLatin1String("Ok") && isVisible() && tblToUse && tblToUse->isOpen()
        && (tblToUse->state() == Table::Edit || tblToUse->state() == Table::Insert)) {
        // Reached only if OK was the last button, so closing after Cancel stores nothing here.
        if (!acceptRow()) {
            event->ignore();
            return;
        }
        try {
            // A refused post and an exception both ignore the event; the base handler runs only
            // once the record is posted or none had to be stored.
            if (!PostIfEditing()) {
                event->ignore();
                return;
            }
        } catch (const Exception &e) {
            kwa::ui::showMessage(e.message());
            event->ignore();
            return;
        }
    }
    TFrmEcrPrgMntCtrlDtl::closeEvent(event);
}

// --- Print layout -------------------------------------------------------------

namespace {

// Line height of the print layout, from which its row offsets and the detail band's height follow.
constexpr double Line = 5.0;

} // namespace

TFrmEcrPrgKwa3000TaxTableQr::TFrmEcrPrgKwa3000TaxTableQr(QObject *owner)
    : TFrmEcrPrgMntGrdQr(owner)
{
    using kwa::report::Band;
    using kwa::report::BandType;
    using kwa::report::SysData;
    QuickRep.title = QStringLiteral("Tax Tables");
    QuickRep.page.orientation = kwa::report::Orientation::Landscape;
    const double width = QuickRep.page.usableWidth();

    Band &title = QuickRep.AddBand(BandType::Title, QStringLiteral("TitleBand"), 12);
    kwa::report::PageHeading heading;
    heading.fixedTitle = QuickRep.title;
    heading.titleFont = QFont(QStringLiteral("Arial"), 20);
    heading.titleHeight = 10;
    kwa::report::AddPageHeading(title, heading);

    // The values at the left in two columns of captioned pairs, the breaks
    // at the right.
    constexpr double breaksAt = 110;
    constexpr int breakColumns = 8;
    // Eight columns of nine lines have room for 72 breaks; a 73rd would start at the right edge of
    // the page.
    constexpr int breakLines = 9;
    const double breakColumn = (width - breaksAt) / breakColumns;
    Band &columns = QuickRep.AddBand(BandType::ColumnHeader, QStringLiteral("ColumnHeader"), Line);
    columns.AddLabel(QStringLiteral("lblBreakNumber"), QStringLiteral("Break Number"),
               QRectF(breaksAt, 0, width - breaksAt, Line))
        .alignment
        = Qt::AlignHCenter | Qt::AlignTop;

    Band &detail = QuickRep.AddBand(BandType::Detail, QStringLiteral("Detail"), (breakLines + 1) * Line);
    struct Pair
    {
        const char *caption;
        const char *field;
    };
    // "Max Non Tax" and "Max Non-Tax Amt" are two fields despite their similar captions: the
    // window edits the first with the break table and the second with the percentage.
    const QList<QList<Pair>> pairs = {
        {{"Number", "Number"}, {"Type", "Type"}, {"First Tax", "First Tax"}, {"Tax Percent", "Tax Percent"},
            {"Max Non-Tax ", "Max Non Tax"}, {"Flag", "Flag"}},
        {{"Tax Calc Second Num", "Tax Calc Second Num"}, {"Tax Calc First Num", "Tax Calc First Num"},
            {"Max Non-Tax Amt", "Max Non-Tax Amt"}}};
    // Each column of pairs is 55 wide: the caption takes 33 and the value 22, each less a gap of
    // 1.
    const double pairColumn = breaksAt / 2;
    for (int c = 0; c < pairs.size(); ++c) {
        for (int i = 0; i < pairs[c].size(); ++i) {
            const QString field = QLatin1String(pairs[c][i].field);
            const double x = c * pairColumn;
            const double y = i * Line;
            detail.AddLabel(QStringLiteral("lbl") + field, QLatin1String(pairs[c][i].caption),
                QRectF(x, y, pairColumn * 0.6 - 1, Line));
            detail.AddDataText(QStringLiteral("fld") + field, QString(), field,
                QRectF(x + pairColumn * 0.6, y, pairColumn * 0.4 - 1, Line));
        }
    }
    for (int n = 1; n <= kwa::prg::tEcrPrgKwa3000TaxTable::Positions; ++n) {
        // The integer division fills the columns downwards: break 11 gives 10 / 9 = 1 and 10 % 9 =
        // 1, so it stands in the second column on the second line.
        const double x = breaksAt + ((n - 1) / breakLines) * breakColumn;
        const double y = ((n - 1) % breakLines) * Line;
        detail.AddLabel(QStringLiteral("lblBreak%1").arg(n), QString::number(n), QRectF(x, y, breakColumn * 0.35, Line))
            .alignment
            = Qt::AlignRight | Qt::AlignTop;
        detail.AddDataText(QStringLiteral("fldBreak%1").arg(n), QString(), TaxBreakField(n),
            QRectF(x + breakColumn * 0.4, y, breakColumn * 0.6 - 1, Line));
    }
}
