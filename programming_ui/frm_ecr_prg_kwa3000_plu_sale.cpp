/*
 * Edits one sale list: its number and name, the begin and end of the sale, and its items with
 * their sale prices. The right grid browses the item table through a cursor of its own, m_items.
 * The left grid is the working copy of the list, and its cell texts are the only place where
 * unsaved changes live. FormActivate fills the controls from the current record, Add, Remove and
 * Price Change alter the left grid and mark it touched, and btnOKClick writes the touched parts
 * back before the base class takes over. Searching and title clicks move or reorder m_items and
 * leave the sale list alone.
 */
#include "programming_ui/frm_ecr_prg_kwa3000_plu_sale.h"

#include "platform/dataui/user_touch.h"
#include "platform/ui/date_time_typing.h"
#include "platform/ui/item_keys.h"
#include "platform/ui/message_dialogs.h"
#include "programming/prg_table_layout.h"
#include "programming_ui/item_lookup.h"

#include <cmath>

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QRegularExpression>
#include <QVBoxLayout>

using kwa::db::Field;
using kwa::db::Table;
using kwa::prg::SaleListItem;

namespace {

// Serves as field name, grid column and radio button caption at once, since searchField returns
// the caption as the field to read.
const QString Code = QStringLiteral("PluCode");
const QString Price = QStringLiteral("PriceHalo");

// The order must match the header labels set in the constructor. Loops over a row run from ColCode
// to ColSale, so a new column belongs between these two, and the grid's column count has to grow
// with it.
enum Column
{
    ColCode,
    ColDescriptor,
    ColRegular,
    ColSale,
};

// Two decimals, so 1.5 gives "1.50". ListItems parses the cells back from this text, so what is
// shown in a cell is also what gets stored.
QString PriceText(double value)
{
    return QString::number(value, 'f', 2);
}

// A typed sale price: the whole text (blanks around it aside) is a number,
// with an optional sign and decimal point; anything else is no price.
std::optional<double> TypedPrice(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)$"));
    const QString t = text.trimmed();
    if (!number.match(t).hasMatch())
        return std::nullopt;
    bool ok = false;
    // The C locale keeps the point as decimal separator whatever the user's locale is. The ok flag
    // still matters after the pattern, because a very long run of digits can exceed the range of a
    // double.
    const double value = QLocale::c().toDouble(t, &ok);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

TfrmEcrPrgKwa3000PLUSale::TfrmEcrPrgKwa3000PLUSale(
    QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgMntCtrlDtl(owner, prg, table, source)
{
    setObjectName(QStringLiteral("frmEcrPrgKwa3000PLUSale"));
    if (!prg)
        setWindowTitle(QStringLiteral("PLU Sale List"));
    edtListNum = AddEdit(QStringLiteral("edtListNum"), QStringLiteral("List Number"), QStringLiteral("List Num"));
    edtListName = AddEdit(QStringLiteral("edtListName"), QStringLiteral("List Name"), QStringLiteral("List Name"), 20);
    // Builds one row with a date and a time picker and hands both back through the reference
    // parameters. Touches are tracked for each picker separately; btnOKClick joins them again, as
    // both halves go into one field.
    const auto pickers = [this](const char *dateName, const char *timeName, const QString &caption, QDateEdit *&date,
                             QTimeEdit *&time) {
        auto *row = new QWidget(BodyWidget());
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        date = new QDateEdit(row);
        date->setObjectName(QLatin1String(dateName));
        time = new QTimeEdit(row);
        time->setObjectName(QLatin1String(timeName));
        kwa::ui::typeDateTimeAsWritten(date);
        kwa::ui::typeDateTimeAsWritten(time);
        kwa::dataui::trackTouch(date);
        kwa::dataui::trackTouch(time);
        layout->addWidget(date);
        layout->addWidget(time);
        Body()->addRow(caption, row);
        // The form layout makes the container the label's buddy, and the container takes no input
        // itself, so the label is pointed at the date picker instead.
        if (auto *label = qobject_cast<QLabel *>(Body()->labelForField(row)))
            label->setBuddy(date);
    };
    pickers("dtpBegin", "dtpBeginTime", QStringLiteral("Begin Date/Time"), dtpBegin, dtpBeginTime);
    pickers("dtpEnd", "dtpEndTime", QStringLiteral("End Date/Time"), dtpEnd, dtpEndTime);

    auto *lists = new QWidget(BodyWidget());
    auto *grid = new QGridLayout(lists);
    grid->setContentsMargins(0, 0, 0, 0);
    // Starts with one row because an empty list is kept as a single row of blank cells, never as
    // no rows at all. The code that reads cell (0, ColCode) relies on this.
    grdItems = new QTableWidget(1, 4, lists);
    grdItems->setObjectName(QStringLiteral("grdItems"));
    grdItems->setHorizontalHeaderLabels(
        {QStringLiteral("PLU Number"), QStringLiteral("Descriptor"), QStringLiteral("Reg Price"), QStringLiteral("Sale Price")});
    grdItems->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdItems->setSelectionMode(QAbstractItemView::SingleSelection);
    grdItems->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdItems->verticalHeader()->hide();
    kwa::ui::passTabOn(grdItems);
    grid->addWidget(grdItems, 0, 0, 4, 1);

    btnAdd = new QPushButton(QStringLiteral("---->"), lists);
    btnAdd->setObjectName(QStringLiteral("btnAdd"));
    btnRemove = new QPushButton(QStringLiteral("<----"), lists);
    btnRemove->setObjectName(QStringLiteral("btnRemove"));
    btnPriceChange = new QPushButton(QStringLiteral("Price Change"), lists);
    btnPriceChange->setObjectName(QStringLiteral("btnPriceChange"));
    btnPriceChange->setToolTip(QStringLiteral("Edits the price of the item selected in the right grid"));
    edtSalePrice = new QLineEdit(lists);
    edtSalePrice->setObjectName(QStringLiteral("edtSalePrice"));
    edtRegPrice = new QLineEdit(lists);
    edtRegPrice->setObjectName(QStringLiteral("edtRegPrice"));
    edtRegPrice->setReadOnly(true);
    auto *prices = new QFormLayout;
    prices->addRow(QStringLiteral("Sales Price"), edtSalePrice);
    prices->addRow(QStringLiteral("Regular Price"), edtRegPrice);
    grid->addWidget(btnAdd, 0, 1);
    grid->addWidget(btnRemove, 1, 1);
    grid->addWidget(btnPriceChange, 2, 1);
    grid->addLayout(prices, 3, 1);

    grdPLU = new kwa::dataui::DBGrid(lists);
    grdPLU->setObjectName(QStringLiteral("grdPLU"));
    // The right grid is for choosing items only; changes to the item table itself are not made
    // from this window.
    grdPLU->gridModel()->setReadOnly(true);
    grdPLU->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->addWidget(grdPLU, 0, 2, 4, 1);
    Body()->addRow(lists);

    auto *search = new QWidget(BodyWidget());
    auto *searchRow = new QHBoxLayout(search);
    searchRow->setContentsMargins(0, 0, 0, 0);
    rgpSearchBy = new QGroupBox(QStringLiteral("Search By"), search);
    rgpSearchBy->setObjectName(QStringLiteral("rgpSearchBy"));
    auto *choices = new QVBoxLayout(rgpSearchBy);
    // Each caption must be the exact name of a field of the item table, because searchField passes
    // it on to fieldByName.
    for (const QString &field : {QStringLiteral("Memory Number"), QStringLiteral("Descriptor"), Code}) {
        auto *choice = new QRadioButton(field, rgpSearchBy);
        choices->addWidget(choice);
        rbSearchBy.append(choice);
    }
    // One choice is checked from the start, and radio buttons in the same group box exclude each
    // other, so a search has exactly one field.
    rbSearchBy.first()->setChecked(true);
    edtSearchValue = new QLineEdit(search);
    edtSearchValue->setObjectName(QStringLiteral("edtSearchValue"));
    btnSearch = new QPushButton(QStringLiteral("Find First"), search);
    btnSearch->setObjectName(QStringLiteral("btnSearch"));
    btnSearchNext = new QPushButton(QStringLiteral("Find Next"), search);
    btnSearchNext->setObjectName(QStringLiteral("btnSearchNext"));
    searchRow->addWidget(rgpSearchBy);
    searchRow->addWidget(edtSearchValue, 1);
    searchRow->addWidget(btnSearch);
    searchRow->addWidget(btnSearchNext);
    Body()->addRow(search);

    connect(btnAdd, &QPushButton::clicked, this, [this]() { btnAddClick(); });
    connect(btnRemove, &QPushButton::clicked, this, [this]() { btnDeleteClick(); });
    connect(btnPriceChange, &QPushButton::clicked, this, [this]() { btnPriceChangeClick(); });
    connect(btnSearch, &QPushButton::clicked, this, [this]() { btnSearchClick(); });
    connect(btnSearchNext, &QPushButton::clicked, this, [this]() { btnSearchNextClick(); });
    connect(grdPLU, &QTableView::clicked, this, [this]() { grdPLUCellClick(); });
    connect(grdPLU, &kwa::dataui::DBGrid::titleClicked, this,
        [this](int, const QString &field) { grdPLUTitleClick(field); });
    // Clicks alone would miss moves made with the keyboard. The filter acts on the release of a
    // key, when the grid has already handled the press and the cursor stands on the new row.
    grdPLU->installEventFilter(this);
}

// The order matters: the grid lets go of the source first, then the source is deleted while
// m_items, which it points to, still exists. Left to its parent, the source would be deleted only
// after the window's members are gone.
TfrmEcrPrgKwa3000PLUSale::~TfrmEcrPrgKwa3000PLUSale()
{
    grdPLU->setDataSource(nullptr);
    delete dtsPLU;
}

// Only refreshes the regular price; the event goes on to the base class, so the grid's own key
// handling is unchanged.
bool TfrmEcrPrgKwa3000PLUSale::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == grdPLU && event->type() == QEvent::KeyRelease)
        grdPLUCellClick();
    return TFrmEcrPrgMntCtrlDtl::eventFilter(watched, event);
}

// Runs the base class first, because that binds the grids to the lists table, and the item grid is
// then bound anew. The dates and the list are reloaded at each activation, while the item cursor
// is opened once and kept.
void TfrmEcrPrgKwa3000PLUSale::FormActivate()
{
    TFrmEcrPrgMntCtrlDtl::FormActivate();
    // A record being inserted has no stored row yet but can already hold field values, so the
    // Insert state counts as being on a row.
    const bool onRow = tblToUse && tblToUse->isOpen() && (tblToUse->hasCurrentRow() || tblToUse->state() == Table::Insert);
    // Read once for both pairs, so that an empty begin and an empty end show the same moment.
    const QDateTime now = kwa::prg::Now();
    for (const auto &[field, date, time] :
        {std::tuple {QStringLiteral("List Begin Date"), dtpBegin, dtpBeginTime},
            std::tuple {QStringLiteral("List End Date"), dtpEnd, dtpEndTime}}) {
        // Off a row the field stays invalid, and an invalid or null field falls back to the
        // current time. The validity test has to come before isNull and asDateTime.
        const Field f = onRow ? tblToUse->findField(field) : Field();
        const QDateTime value = f.isValid() && !f.isNull() ? f.asDateTime() : now;
        date->setDate(value.date());
        time->setTime(value.time());
        // A null date shows as now: the field is written on a new record and
        // once the user acted on a picker of the pair.
        kwa::dataui::showUntouched(date);
        kwa::dataui::showUntouched(time);
    }
    try {
        if (!m_items) {
            // The grid shows the items only (the window bound it to the
            // lists with its other controls).
            grdPLU->setDataSource(nullptr);
            // May come back null, and then the grid stays without a source and the next activation
            // tries again. For this reason the handlers below test m_items before using it.
            m_items = OpenItemCursor(Prg);
            if (m_items) {
                dtsPLU = new kwa::dataui::DataSource(m_items.get(), this);
                dtsPLU->setObjectName(QStringLiteral("dtsPLU"));
                grdPLU->setDataSource(dtsPLU);
                grdPLU->setColumns({Code, QStringLiteral("Descriptor"), Price});
            }
        }
        showItems(onRow ? kwa::prg::ReadSaleListItems(tblToUse->fieldByName(QStringLiteral("List Items")).asBytes())
                        : QList<SaleListItem>());
        // The list is written on a new record and once the user changed it
        // (Add, Remove, Price Change).
        kwa::dataui::showUntouched(grdItems);
        // Shows the regular price of the item the cursor already stands on, before any click or
        // key.
        grdPLUCellClick();
    } catch (const Exception &e) {
        ShowActivationMessage(e.message());
    }
}

// Replaces the whole left grid with the given items. No items still gives one blank row, three
// items give three rows.
void TfrmEcrPrgKwa3000PLUSale::showItems(const QList<SaleListItem> &items)
{
    grdItems->clearContents();
    grdItems->setRowCount(std::max<int>(1, int(items.size())));
    // clearContents deletes the cell items, so each cell gets a new one. The other methods call
    // item(row, column) without a null check and depend on every cell being filled.
    for (int row = 0; row < grdItems->rowCount(); ++row)
        for (int column = ColCode; column <= ColSale; ++column)
            grdItems->setItem(row, column, new QTableWidgetItem);
    for (int row = 0; row < items.size(); ++row) {
        grdItems->item(row, ColCode)->setText(QString::number(items[row].code));
        grdItems->item(row, ColDescriptor)->setText(items[row].descriptor);
        grdItems->item(row, ColRegular)->setText(PriceText(items[row].regularPrice));
        grdItems->item(row, ColSale)->setText(PriceText(items[row].salePrice));
    }
}

// The reverse of showItems: turns the cell texts back into the items that btnOKClick stores.
QList<SaleListItem> TfrmEcrPrgKwa3000PLUSale::ListItems() const
{
    QList<SaleListItem> items;
    // A blank code in the first row means an empty list. Add fills that row before it appends
    // others, and Remove blanks a row only when it is the last one left, so no blank row stands
    // among filled ones.
    if (grdItems->item(0, ColCode)->text().isEmpty())
        return items;
    for (int row = 0; row < grdItems->rowCount(); ++row) {
        SaleListItem item;
        item.code = grdItems->item(row, ColCode)->text().toLongLong();
        item.descriptor = grdItems->item(row, ColDescriptor)->text();
        // A price text that can't be parsed counts as 0, and the item stays in the list.
        item.regularPrice = kwa::prg::ParsePriceText(grdItems->item(row, ColRegular)->text()).value_or(0.0);
        item.salePrice = kwa::prg::ParsePriceText(grdItems->item(row, ColSale)->text()).value_or(0.0);
        items.append(item);
    }
    return items;
}

// Checks the typed sale price for Add and Price Change. On bad input it tells the user and returns
// nothing, leaving the text as typed for correction.
std::optional<double> TfrmEcrPrgKwa3000PLUSale::readSalePrice()
{
    const std::optional<double> price = TypedPrice(edtSalePrice->text());
    if (!price) {
        kwa::ui::showMessage(QStringLiteral("You have not entered a valid sale price."));
        return std::nullopt;
    }
    const double rounded = std::round(*price * 10000.0) / 10000.0;
    // Both callers copy this field's text into the cell, not the returned number, so it must be in
    // the grid's price form by now: " 2.5 " becomes "2.50".
    edtSalePrice->setText(PriceText(rounded));
    return rounded;
}

// Puts the item under the cursor of the right grid at the end of the sale list, with the typed
// sale price.
void TfrmEcrPrgKwa3000PLUSale::btnAddClick()
{
    if (!m_items || !m_items->hasCurrentRow())
        return;
    const QString code = m_items->fieldByName(Code).asString();
    // An item may stand in the list once. Codes are compared as text, and the test comes before
    // the price is read, so a duplicate leaves the typed price as it is.
    for (int row = 0; row < grdItems->rowCount(); ++row)
        if (grdItems->item(row, ColCode)->text() == code) {
            kwa::ui::showMessage(QStringLiteral("This PLU is already in the sale list."));
            return;
        }
    if (!readSalePrice())
        return;
    // A filled first row means the list has items and needs a new row; otherwise the blank row is
    // used. With two items, row 2 is inserted and filled; with none, row 0 is filled.
    if (!grdItems->item(0, ColCode)->text().isEmpty()) {
        const int row = grdItems->rowCount();
        grdItems->insertRow(row);
        for (int column = ColCode; column <= ColSale; ++column)
            grdItems->setItem(row, column, new QTableWidgetItem);
    }
    const int last = grdItems->rowCount() - 1;
    grdItems->item(last, ColCode)->setText(code);
    grdItems->item(last, ColDescriptor)->setText(m_items->fieldByName(QStringLiteral("Descriptor")).asString());
    grdItems->item(last, ColRegular)->setText(PriceText(m_items->fieldByName(Price).asFloat()));
    grdItems->item(last, ColSale)->setText(edtSalePrice->text());
    edtSalePrice->clear();
    // Without this mark btnOKClick would not write the changed list of an existing record.
    kwa::dataui::markTouched(grdItems);
}

// Takes the selected row out of the sale list; the item table is not touched.
void TfrmEcrPrgKwa3000PLUSale::btnDeleteClick()
{
    const int row = grdItems->currentRow();
    if (row < 0)
        return;
    kwa::dataui::markTouched(grdItems);
    if (grdItems->rowCount() > 1) {
        grdItems->removeRow(row);
        return;
    }
    // The only row is blanked instead of removed, which keeps the one-row form of an empty list.
    for (int column = ColCode; column <= ColSale; ++column)
        grdItems->item(0, column)->setText(QString());
}

void TfrmEcrPrgKwa3000PLUSale::btnPriceChangeClick()
{
    const std::optional<double> price = readSalePrice();
    if (!price)
        return;
    const int row = grdItems->currentRow();
    // The blank row of an empty list can be selected too, so a current row alone is not enough and
    // its code is tested as well.
    if (row >= 0 && !grdItems->item(row, ColCode)->text().isEmpty()) {
        grdItems->item(row, ColSale)->setText(edtSalePrice->text());
        edtSalePrice->clear();
        kwa::dataui::markTouched(grdItems);
        return;
    }
    kwa::ui::showMessage(QStringLiteral("There are no PLUs in your sale to edit"));
    edtSalePrice->setText(QString::number(*price));
}

// Shared by mouse, keyboard, activation and both searches. With no current row the price shown
// before stays.
void TfrmEcrPrgKwa3000PLUSale::grdPLUCellClick()
{
    if (m_items && m_items->hasCurrentRow())
        edtRegPrice->setText(PriceText(m_items->fieldByName(Price).asFloat()));
}

// Sorts the right grid by the clicked column, if the item table has an index on exactly that one
// field. An index over several fields doesn't count, and without a match the click does nothing.
void TfrmEcrPrgKwa3000PLUSale::grdPLUTitleClick(const QString &field)
{
    if (!m_items)
        return;
    for (const kwa::db::IndexDef &index : m_items->tableDef().indexes)
        if (index.fields == QStringList {field}) {
            try {
                m_items->setIndexName(index.isPrimary() ? QString() : index.name);
            } catch (const Exception &e) {
                kwa::ui::showMessage(e.message());
            }
            return;
        }
}

// Moves the window's own controls into the record, then lets the base class finish. An error on
// the way shows a message and returns before the base handler runs.
void TfrmEcrPrgKwa3000PLUSale::btnOKClick(QObject *sender)
{
    try {
        // Comes before the field assignments, which need the record in edit or insert state, and
        // inside the try, so that a failure here is reported the same way.
        EnterEditMode();
        if (WritesShown(grdItems))
            tblToUse->fieldByName(QStringLiteral("List Items")).setAsBytes(kwa::prg::SaleListItemsText(ListItems()));
        for (const auto &[field, date, time] :
            {std::tuple {QStringLiteral("List Begin Date"), dtpBegin, dtpBeginTime},
                std::tuple {QStringLiteral("List End Date"), dtpEnd, dtpEndTime}}) {
            // Touching one picker of a pair writes both: changing only the time of a begin that
            // was null also stores the date shown beside it.
            if (WritesShown(date) || WritesShown(time))
                tblToUse->fieldByName(field).setAsDateTime(QDateTime(date->date(), time->time()));
        }
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
        setResult(0);
        return;
    }
    TFrmEcrPrgMntCtrlDtl::btnOKClick(sender);
}

QString TfrmEcrPrgKwa3000PLUSale::searchField() const
{
    for (QRadioButton *choice : rbSearchBy)
        if (choice->isChecked())
            return choice->text();
    return rbSearchBy.first()->text();
}

// Searches from the top in the grid's present order and leaves the cursor on the match. Without a
// match the cursor goes back to the first row, not to where it stood before.
void TfrmEcrPrgKwa3000PLUSale::btnSearchClick()
{
    const QString value = edtSearchValue->text();
    if (value.isEmpty()) {
        kwa::ui::showMessage(QStringLiteral("Searching value is blank"));
        return;
    }
    if (!m_items)
        return;
    m_items->first();
    const QString field = searchField();
    const QString wanted = value.trimmed().toUpper();
    // The first item whose field begins with the value (without regard to case).
    for (bool more = m_items->hasCurrentRow(); more; more = m_items->next())
        if (m_items->fieldByName(field).asString().toUpper().startsWith(wanted)) {
            grdPLUCellClick();
            return;
        }
    m_items->first();
    kwa::ui::showMessage(QStringLiteral("Item Not Found"));
}

// Searches on from the row after the current one and does not wrap round to the top. Unlike Find
// First it matches anywhere in the field: "cola" finds "DIET COLA" here, but there only a text
// that begins with it.
void TfrmEcrPrgKwa3000PLUSale::btnSearchNextClick()
{
    const QString value = edtSearchValue->text();
    if (value.isEmpty()) {
        kwa::ui::showMessage(QStringLiteral("Searching value is blank"));
        return;
    }
    if (!m_items || !m_items->hasCurrentRow())
        return;
    const QString field = searchField();
    const QString wanted = value.toUpper();
    // Caps the loop at one pass over the table, in addition to the end that next() reports.
    const int rows = m_items->recordCount();
    for (int read = 0; read < rows && m_items->next(); ++read)
        if (m_items->fieldByName(field).asString().toUpper().contains(wanted)) {
            grdPLUCellClick();
            return;
        }
    kwa::ui::showMessage(QStringLiteral("Item not found"));
}

// Must be called before the window can be found under this name.
void RegisterPluSaleWindow()
{
    RegisterPrgWindow<TfrmEcrPrgKwa3000PLUSale>(QStringLiteral("TfrmEcrPrgKwa3000PLUSale"));
}
