#include "programming_ui/frm_ecr_prg_kwa3000_plu_fm.h"

#include "platform/ui/message_dialogs.h"
#include "programming/field_rules.h"
#include "programming/kwa3000_plu_fill.h"
#include "programming/prg_table_layout.h"
#include "registers/ecr.h"
#include "registers/ecr_prg.h"

#include <QGridLayout>
#include <QLabel>

using kwa::db::Table;

int TFrmEcrPrgKwa3000PLU::DiscountCategories = 0;

namespace {

struct ItemControl
{
    const char *field;
    const char *caption;
    bool check;
    int maxLength = 0;
};

const ItemControl ItemControls[] = {{"PriceHalo", "Price", false, 7}, {"ShftTyp", "Shift Type", false, 1},
    {"Preset", "Preset", true}, {"PrintRed", "Print Red", true}, {"Inactive", "Inactive", true},
    {"Negative", "Negative", true}, {"Tax1", "Tax 1", true}, {"Tax2", "Tax 2", true}, {"Tax3", "Tax 3", true},
    {"Tax4", "Tax 4", true}, {"NonAdd", "Non Add", true}, {"Receipt", "Print Receipt", true},
    {"Journal", "Print Journal", true}, {"Kitchen", "Kitchen Printer", true}, {"Disp", "Display", true},
    {"Disc", "Discount", true}, {"Promo", "Promotion", true}, {"ShftTyp1", "Shift Type 1", true},
    {"ShftTyp2", "Shift Type 2", true}, {"ShftTyp3", "Shift Type 3", true}, {"Cndmnt", "Condiment", true},
    {"Memo", "Memo", true}, {"AutoGrill", "Auto Grill", true}, {"SpItmStk", "Sp. Item", true},
    {"NegInvt", "-INV", true}, {"Deposit", "Deposit", true}, {"Scale", "Scale", true},
    {"Coupon1", "Coupon", false, 2}, {"Coupon2", "Coupon", false, 2}, {"Coupon3", "Coupon", false, 2},
    {"KpGroup", "Printer Group", false, 2}, {"KvColor", "Video Color", false, 1},
    {"CndmntTblChain", "Condiment Table", false, 3}, {"PieceCnt", "Piece Count", false, 3},
    {"RecipeNum", "Recipe", false, 3}, {"PrdMxGrp1", "Product Mix Group", false, 2},
    {"PrdMxGrp2", "Product Mix Group", false, 2}, {"SubGrp", "Sub Group", false, 2},
    {"KggNum", "Kitchen Grill Group", false, 2}, {"LinkPlu", "Linked PLU", false, 6},
    {"KvGroup", "Video Group", false, 2}, {"TareWgtTbl", "Tare Table", false, 2},
    {"DisCat", "Discount Catagory", false, 4}, {"MenuLkup", "Menu Lookup #", false, 3},
    {"Gift", "Non. Prod. Sales # (Gift)", false, 1}};

const QString PluCode = QStringLiteral("PluCode");
const QString MemoryNumber = QStringLiteral("Memory Number");

// Whether a stored item has the code: read through a cursor of its own
// (primary order), so that the row being inserted stays as it is.
bool ItemStored(const Table &items, qint64 code)
{
    Table cursor(items.database(), items.tableName());
    cursor.open();
    return cursor.locate(PluCode, code);
}

// The Memory Number of a new item: the one above the highest stored one
// (read through a cursor of its own, primary order), or, when that is no
// place of the register, the first free place, as the grid's Insert gives it
// (raises ETableRowCount when none is free).
qint64 NewMemoryNumber(const tEcrPrg &prg, Table &items)
{
    Table cursor(items.database(), items.tableName());
    cursor.open();
    const qint64 next = cursor.last() ? cursor.fieldByName(MemoryNumber).asInt64() + 1 : 1;
    const kwa::prg::TableLayout *layout = kwa::prg::LayoutOf(&prg);
    if (layout && layout->numberField && next > kwa::prg::RegisterPlaces(*layout, &prg).count)
        return kwa::prg::NewRecordNumber(prg, *layout, items);
    return next;
}

} // namespace

TFrmEcrPrgKwa3000PLU::TFrmEcrPrgKwa3000PLU(QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgMntCtrlDtl(owner, prg, table, source)
{
    setObjectName(QStringLiteral("FrmEcrPrgKwa3000PLU"));
    if (!prg)
        setWindowTitle(QStringLiteral("PLUs"));
    edtPluCode = new TVantillEdit(BodyWidget());
    edtPluCode->setObjectName(QStringLiteral("edtPluCode"));
    edtPluCode->SetDataType(TVantillEdit::DTInteger);
    edtPluCode->SetEditMask(QStringLiteral("000000"));
    edtPluCode->SetRangeLow(QStringLiteral("0"));
    edtPluCode->SetRangeHigh(QStringLiteral("999999"));
    edtPluCode->SetPopulateZeros(false);
    Body()->addRow(QStringLiteral("PLU Code"), edtPluCode);
    edtDescriptor = AddEdit(QStringLiteral("edtDescriptor"), QStringLiteral("Descriptor"), QStringLiteral("Descriptor"), 12);

    auto *panel = new QWidget(BodyWidget());
    panel->setObjectName(QStringLiteral("pnlItem"));
    auto *grid = new QGridLayout(panel);
    int checks = 0;
    int edits = 0;
    for (const ItemControl &c : ItemControls) {
        const QString field = QLatin1String(c.field);
        if (c.check) {
            auto *check = new kwa::dataui::DBCheckBox(QLatin1String(c.caption), field, panel);
            check->setObjectName(QStringLiteral("chk") + field);
            check->valueChecked = QStringLiteral("Yes");
            check->valueUnchecked = QStringLiteral("No");
            grid->addWidget(check, checks % 9, checks / 9);
            ++checks;
            continue;
        }
        auto *edit = new kwa::dataui::DBEdit(field, panel);
        edit->setObjectName(QStringLiteral("edt") + field);
        edit->setMaxLength(c.maxLength);
        auto *caption = new QLabel(QLatin1String(c.caption), panel);
        caption->setBuddy(edit);
        grid->addWidget(caption, edits % 10, 3 + 2 * (edits / 10));
        grid->addWidget(edit, edits % 10, 4 + 2 * (edits / 10));
        ++edits;
        if (field == QLatin1String("DisCat"))
            edtDiscountCatagory = edit;
    }
    Body()->addRow(panel);
    AddCombo(QStringLiteral("cbxCondimentType"), QStringLiteral("Condiment Type"), QStringLiteral("CndmntTyp"),
        {QStringLiteral("Chain"), QStringLiteral("Table")});

    connect(edtPluCode, &QLineEdit::textEdited, this, [this]() { m_codeChanged = true; });
    connect(edtPluCode, &QLineEdit::returnPressed, this, [this]() { edtPluCodeExit(); });
    // The typed code is applied when the user leaves the box and before
    // every post of the record, as a bound field's text is written. A text
    // the box refused on leaving (it takes the focus back) is no exit.
    kwa::dataui::ExitWatch::of(edtPluCode)->gate = [this]() {
        const QString text = edtPluCode->text().trimmed();
        bool number = false;
        const qint64 code = text.toLongLong(&number);
        return !m_codeChanged || text.isEmpty()
            || (number && code >= edtPluCode->RangeLow().toLongLong()
                && code <= edtPluCode->RangeHigh().toLongLong());
    };
    kwa::dataui::AddExitCheck(edtPluCode, [this]() { return edtPluCodeExit(); });
    // Until the user types a code the box shows the code of the record,
    // wherever the record moves (the grid's navigator and rows included).
    connect(dtsToUse, &kwa::dataui::DataSource::recordChanged, this, [this]() {
        if (!m_codeChanged)
            showCode();
    });
    kwa::dataui::AddExitCheck(edtDiscountCatagory, [this]() { return edtDiscountCatagoryExit(); });
}

void TFrmEcrPrgKwa3000PLU::FormActivate()
{
    TFrmEcrPrgMntCtrlDtl::FormActivate();
    try {
        // The register's count is this window's limit for what is typed
        // (a stored category goes back as it came).
        const int categories = kwa::prg::DiscountCategoryCount(Prg);
        if (categories >= 0) {
            DiscountCategories = categories;
            edtDiscountCatagory->setNumberFormat(RuleFormat(kwa::prg::FieldNumberRule(RuleSource(), QStringLiteral("DisCat"))));
        } else {
            // The count another item window left is this window's limit
            // only: the register's table gives none to judge by elsewhere.
            SetControlLimits(edtDiscountCatagory,
                {QStringLiteral("DisCat"), kwa::dataui::NumberFormat {4, 0, 0, double(DiscountCategories)}, true});
        }
    } catch (const Exception &e) {
        ShowActivationMessage(e.message());
    }
    showCode();
    if (tblToUse) {
        tblToUse->events().newRecord = [this](Table &table) { tblToUseNewRecord(table); };
        tblToUse->events().beforePost = [this](Table &table) { tblToUseBeforePost(table); };
    }
}

void TFrmEcrPrgKwa3000PLU::showCode()
{
    // A stored row, or the new row the window (or its grid) inserted.
    const bool row = tblToUse && tblToUse->isOpen()
        && (tblToUse->hasCurrentRow() || tblToUse->state() == Table::Insert);
    edtPluCode->setText(row ? QString::number(tblToUse->fieldByName(PluCode).asInt64()) : QString());
    m_codeChanged = false;
}

bool TFrmEcrPrgKwa3000PLU::edtDiscountCatagoryExit()
{
    try {
        kwa::db::Field category = tblToUse->fieldByName(QStringLiteral("DisCat"));
        if (category.asInteger() <= DiscountCategories)
            return true;
        if (DiscountCategories == 0)
            kwa::ui::showMessage(QStringLiteral("You don't have any Discount Categories set up"));
        else
            kwa::ui::showMessage(QStringLiteral("Max Value for Discount Category is %1").arg(DiscountCategories));
        EnterEditMode();
        category.setAsInteger(DiscountCategories);
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
    }
    return false;
}

bool TFrmEcrPrgKwa3000PLU::edtPluCodeExit()
{
    if (!m_codeChanged || !tblToUse || !tblToUse->isOpen())
        return true;
    // The box's own leaving step (its range) comes first, also for a post
    // that did not move the focus; a refused code is dropped for the
    // record's own, as a bound field shows its value again.
    if (!edtPluCode->LeaveField()) {
        showCode();
        return false;
    }
    bool ok = false;
    const qint64 code = edtPluCode->text().trimmed().toLongLong(&ok);
    if (!ok) {
        kwa::ui::showMessage(QStringLiteral("'%1' is not a valid integer value").arg(edtPluCode->text()));
        showCode();
        return false;
    }
    m_codeChanged = false;
    bool applied = true;
    {
        // The record shows what the table holds while the cursor moves.
        const QSignalBlocker quiet(dtsToUse);
        try {
            const bool newRowTakesCode = tblToUse->state() == Table::Insert && !ItemStored(*tblToUse, code);
            if (newRowTakesCode) {
                // The code box is the code of the new row: the row takes the
                // typed code (and the descriptor of that code while it still
                // has the one of its old code, and a Memory Number when it
                // has none) instead of being posted beside a second new item.
                kwa::dataui::UpdateDataControls(this);
                kwa::db::Field descriptor = tblToUse->fieldByName(QStringLiteral("Descriptor"));
                kwa::db::Field plu = tblToUse->fieldByName(PluCode);
                if (descriptor.asString().trimmed() == kwa::prg::NewItemDescriptor(plu.asInt64()))
                    descriptor.setAsString(kwa::prg::NewItemDescriptor(code));
                plu.setAsInt64(code);
                kwa::db::Field memory = tblToUse->fieldByName(MemoryNumber);
                if (memory.asInt64() < 1)
                    memory.setAsInt64(NewMemoryNumber(*Prg, *tblToUse));
            } else {
                if (tblToUse->state() == Table::Edit || tblToUse->state() == Table::Insert) {
                    kwa::dataui::UpdateDataControls(this);
                    // The row in hand is posted as OK posts it: its rules
                    // and keys checked first, a refusal told in the
                    // window's own words and the row left in hand.
                    if (tblToUse->fieldByName(PluCode).asInt64() <= 0)
                        tblToUse->cancel();
                    else if (!CheckRecordRules() || !CheckRecordKeys())
                        applied = false;
                    else
                        tblToUse->post();
                }
            }
            if (applied && !newRowTakesCode) {
                const QString order = tblToUse->indexName();
                tblToUse->setIndexName(QStringLiteral("PluCode"));
                const bool found = tblToUse->findKey({code});
                if (found) {
                    tblToUse->setIndexName(order);
                    tblToUse->edit();
                } else {
                    // The first free place of the register, as the grid's
                    // Insert gives it.
                    const qint64 memory = NewMemoryNumber(*Prg, *tblToUse);
                    tblToUse->setIndexName(order);
                    tblToUse->append();
                    tblToUse->fieldByName(MemoryNumber).setAsInt64(memory);
                    tblToUse->fieldByName(PluCode).setAsInt64(code);
                }
            }
        } catch (const Exception &e) {
            kwa::ui::showMessage(e.message());
            applied = false;
        }
    }
    emit dtsToUse->recordChanged();
    // The box shows the code of the record it now edits.
    if (applied)
        edtPluCode->setText(QString::number(code));
    else
        showCode();
    edtDescriptor->setFocus();
    return applied;
}

void TFrmEcrPrgKwa3000PLU::tblToUseNewRecord(Table &table)
{
    TFrmEcrPrgMnt::tblToUseNewRecord(table);
    for (const char *flag : {"Preset", "Disp", "Kitchen", "Receipt", "Journal"})
        table.fieldByName(QLatin1String(flag)).setAsBool(true);
    table.fieldByName(QStringLiteral("Descriptor"))
        .setAsString(kwa::prg::NewItemDescriptor(edtPluCode->text().trimmed().toLongLong()));
    table.fieldByName(QStringLiteral("DtAdded")).setAsDateTime(kwa::prg::Now());
    table.fieldByName(QStringLiteral("DtDeleted")).setAsFloat(0.0);
}

void TFrmEcrPrgKwa3000PLU::tblToUseBeforePost(Table &table)
{
    table.fieldByName(QStringLiteral("DtModified")).setAsDateTime(kwa::prg::Now());
}

void RegisterItemDetailWindow()
{
    RegisterPrgWindow<TFrmEcrPrgKwa3000PLU>(QStringLiteral("TFrmEcrPrgKwa3000PLU"));
}
