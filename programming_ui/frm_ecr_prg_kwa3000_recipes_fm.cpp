/*
 * Edits inventory items, as a grid and as a record window, and recipes of ten lines, and registers
 * these windows by name. On activation the recipe window opens the item table, fills the two find
 * lists, copies each line's type and number into plain controls and marks them as untouched.
 * Typing a number or choosing a type looks the line's name up again through showName. OK copies
 * the controls that count as changed into tblToUse, and the base OK runs after that has succeeded.
 * The item cursor m_ingredients is shared by the find lists and the name lookups, so no code may
 * rely on its position.
 */
#include "programming_ui/frm_ecr_prg_kwa3000_recipes_fm.h"

#include "platform/dataui/user_touch.h"
#include "platform/ui/message_dialogs.h"
#include "programming_ui/frm_ecr_prg_mnt_grd_qr.h"
#include "registers/ecr.h"
#include "registers/ecr_prg.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QList>

using kwa::db::Field;
using kwa::db::FieldKind;
using kwa::db::Table;

namespace {

// The two type texts are added to each type list in this order, and code tests the position: index
// 1 means another recipe. Number and Descriptor name fields of both the item table and the recipe
// table.
const QString InvtItem = QStringLiteral("Invt. Item");
const QString AnotherRecipe = QStringLiteral("Another Recipe");
const QString Number = QStringLiteral("Number");
const QString Descriptor = QStringLiteral("Descriptor");

} // namespace

// --- Inventory items ------------------------------------------------------------

TFrmEcrPrgKwa3000InvtItmGrd::TFrmEcrPrgKwa3000InvtItmGrd(
    QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgMntGrd(owner, prg, table, source)
{
    setObjectName(QStringLiteral("FrmEcrPrgKwa3000InvtItmGrd"));
    setWindowTitle(QStringLiteral("Inventory Item"));
}

void TFrmEcrPrgKwa3000InvtItmGrd::FormActivate()
{
    // The base activation comes first, so the loop below works on the columns as that leaves them.
    TFrmEcrPrgMntGrd::FormActivate();
    bool first = true;
    for (int column = 0; column < DBGrid1->gridModel()->columnCount(); ++column) {
        const Field f = tblToUse->findField(DBGrid1->columnField(column));
        if (!f.isValid() || f.kind() != FieldKind::Logical)
            continue;
        // The choice of texts goes by column order alone, not by field name. Were "Actual Invt"
        // placed before "Scale" in the grid, the two columns would get each other's texts.
        DBGrid1->setPickList(column,
            first ? QStringList {QStringLiteral("Manual Entry"), QStringLiteral("Scale")}
                  : QStringList {QStringLiteral("Calculated"), QStringLiteral("Entered")});
        first = false;
    }
}

TfrmEcrPrgKwa3000InvtItmFm::TfrmEcrPrgKwa3000InvtItmFm(
    QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgMntCtrlDtl(owner, prg, table, source)
{
    setObjectName(QStringLiteral("frmEcrPrgKwa3000InvtItmFm"));
    setWindowTitle(QStringLiteral("Inventory Item"));
    AddEdit(QStringLiteral("edtNumber"), QStringLiteral("Number"), Number, 3);
    AddEdit(QStringLiteral("edtDescriptor"), QStringLiteral("Descriptor"), Descriptor, 12);
    AddEdit(QStringLiteral("edtFctr"), QStringLiteral("Quantity of Unit"), QStringLiteral("FCTR"));
    AddEdit(QStringLiteral("edtUnit"), QStringLiteral("Unit"), QStringLiteral("Unit Desc"), 4);
    AddEdit(QStringLiteral("edtCost"), QStringLiteral("Cost"), QStringLiteral("Cost"));
    AddEdit(QStringLiteral("edtRecipeUnit"), QStringLiteral("Recipe Unit"), QStringLiteral("Recipe Unit"), 4);
    // These two lists repeat the texts that the grid window gives its logical columns; a change of
    // wording has to be made in both places.
    AddCombo(QStringLiteral("cbxQuantity"), QStringLiteral("Quantity"), QStringLiteral("Scale"),
        {QStringLiteral("Manual Entry"), QStringLiteral("Scale")});
    AddCombo(QStringLiteral("cbxInventory"), QStringLiteral("Inventory"), QStringLiteral("Actual Invt"),
        {QStringLiteral("Calculated"), QStringLiteral("Entered")});
}

// --- Recipes ------------------------------------------------------------------

QString TFrmEcrPrgKwa3000RecipesFm::LineField(const char *stem, int line)
{
    return QStringLiteral("%1 %2").arg(QLatin1String(stem)).arg(line, 2, 10, QLatin1Char('0'));
}

TFrmEcrPrgKwa3000RecipesFm::TFrmEcrPrgKwa3000RecipesFm(
    QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgMntCtrlDtl(owner, prg, table, source)
{
    setObjectName(QStringLiteral("FrmEcrPrgKwa3000RecipesFm"));
    // With a programming object the title stays as the base constructor left it.
    if (!prg)
        setWindowTitle(QStringLiteral("Recipes"));
    AddText(QStringLiteral("lblNumber"), QStringLiteral("Number"), Number);
    AddEdit(QStringLiteral("edtDescriptor"), QStringLiteral("Descriptor"), Descriptor, 12);

    auto *lines = new QWidget(BodyWidget());
    lines->setObjectName(QStringLiteral("pnlLines"));
    auto *grid = new QGridLayout(lines);
    const QStringList headings {QString(), QStringLiteral("Type"), QStringLiteral("Number"), QString(),
        QStringLiteral("Quantity")};
    QList<QLabel *> headingLabels;
    for (int column = 0; column < headings.size(); ++column) {
        headingLabels.append(new QLabel(headings[column], lines));
        grid->addWidget(headingLabels.last(), 0, column);
    }
    // Arrays count from 0, while grid rows, object names and field names count from 1: i = 0
    // stands on grid row 1 as "cbxType1" with the field "Count 01". Row 0 holds the headings.
    for (int i = 0; i < Lines; ++i) {
        const int line = i + 1;
        auto *item = new QLabel(QStringLiteral("Recipe Item %1").arg(line), lines);
        grid->addWidget(item, line, 0);
        cbxType[i] = new QComboBox(lines);
        item->setBuddy(cbxType[i]);
        cbxType[i]->setObjectName(QStringLiteral("cbxType%1").arg(line));
        cbxType[i]->addItems({InvtItem, AnotherRecipe});
        edtNum[i] = new QLineEdit(lines);
        edtNum[i]->setObjectName(QStringLiteral("edtNum%1").arg(line));
        // The number boxes are plain line edits without a signal for a released key, so the window
        // watches them through eventFilter.
        edtNum[i]->installEventFilter(this);
        lblDesc[i] = new QLabel(lines);
        lblDesc[i]->setObjectName(QStringLiteral("lblDesc%1").arg(line));
        // Of a line's inputs the quantity alone is bound to its field; FormActivate and btnOKClick
        // therefore handle just the type and the number.
        edtQty[i] = new kwa::dataui::DBEdit(LineField("Count", line), lines);
        edtQty[i]->setObjectName(QStringLiteral("edtQty%1").arg(line));
        edtQty[i]->setMaxLength(4);
        grid->addWidget(cbxType[i], line, 1);
        grid->addWidget(edtNum[i], line, 2);
        grid->addWidget(lblDesc[i], line, 3);
        grid->addWidget(edtQty[i], line, 4);
        kwa::dataui::trackTouch(cbxType[i]);
        kwa::dataui::trackTouch(edtNum[i]);
        // The signal activated comes from a user's choice, not from setCurrentIndex, so loading a
        // record does not start a lookup here. The line index is captured by value because the
        // loop variable is gone when the signal arrives.
        connect(cbxType[i], &QComboBox::activated, this, [this, i]() { cbxTypeChange(i); });
    }
    // Headings 0 and 3 are empty and need no buddy; the others lead to the first line's controls.
    headingLabels[1]->setBuddy(cbxType[0]);
    headingLabels[2]->setBuddy(edtNum[0]);
    headingLabels[4]->setBuddy(edtQty[0]);
    Body()->addRow(lines);

    grpFindIng = new QGroupBox(QStringLiteral("Find Ingredients"), BodyWidget());
    grpFindIng->setObjectName(QStringLiteral("grpFindIng"));
    auto *find = new QHBoxLayout(grpFindIng);
    cbxNumList = new QComboBox(grpFindIng);
    cbxNumList->setObjectName(QStringLiteral("cbxNumList"));
    cbxDescList = new QComboBox(grpFindIng);
    cbxDescList->setObjectName(QStringLiteral("cbxDescList"));
    find->addWidget(cbxNumList);
    find->addWidget(cbxDescList);
    Body()->addRow(grpFindIng);
    // Each list sets the other one's index in code, which sends no activated signal, so the two
    // handlers do not call each other in a circle.
    connect(cbxNumList, &QComboBox::activated, this, [this](int index) { cbxNumListChange(index); });
    connect(cbxDescList, &QComboBox::activated, this, [this](int index) { cbxDescListChange(index); });
}

TFrmEcrPrgKwa3000RecipesFm::~TFrmEcrPrgKwa3000RecipesFm() = default;

void TFrmEcrPrgKwa3000RecipesFm::openIngredients()
{
    if (m_ingredients && m_ingredients->isOpen())
        return;
    // The item table belongs to a sibling of this window's programming object, found by class name
    // under the same owner. Without a programming object or that sibling, m_ingredients stays as
    // it was, and item lines show no name while it is null.
    tEcrPrg *items = Prg ? tEcr::FindPrgByClassName(Prg->Owner(), QStringLiteral("tEcrPrgKwa3000InvtItm")) : nullptr;
    if (!items)
        return;
    // This is where m_ingredients gets its value. It is a plain pointer and the destructor is
    // defaulted, so the window does not delete the table.
    items->OpenTable(m_ingredients);
}

void TFrmEcrPrgKwa3000RecipesFm::FormActivate()
{
    TFrmEcrPrgMntCtrlDtl::FormActivate();
    try {
        openIngredients();
        // The lists are emptied first because activation can run more than once. Both start with
        // an entry for "no item" and then get one entry for each item in the same pass, so equal
        // positions mean the same item.
        cbxNumList->clear();
        cbxDescList->clear();
        cbxNumList->addItem(QStringLiteral("0"));
        cbxDescList->addItem(QStringLiteral("Not Assigned"));
        if (m_ingredients) {
            for (bool more = m_ingredients->first(); more; more = m_ingredients->next()) {
                cbxNumList->addItem(m_ingredients->fieldByName(Number).asString());
                cbxDescList->addItem(m_ingredients->fieldByName(Descriptor).asString());
            }
        }
        // A stored row, or the new row of an empty table.
        if (!tblToUse || !tblToUse->isOpen() || (!tblToUse->hasCurrentRow() && tblToUse->state() != Table::Insert))
            return;
        for (int i = 0; i < Lines; ++i) {
            const Field number = tblToUse->fieldByName(LineField("InvtNum", i + 1));
            // A null number is shown as "0", but that "0" reaches the record just when WritesShown
            // lets the box write.
            edtNum[i]->setText(QString::number(number.isNull() ? 0 : number.asInt64()));
            cbxType[i]->setCurrentIndex(tblToUse->fieldByName(LineField("Linked", i + 1)).asBool() ? 1 : 0);
        }
        // Names come in a second pass, once each line shows the number and type of this record,
        // since showName reads the controls and not the fields.
        for (int i = 0; i < Lines; ++i)
            showName(i);
    } catch (const Exception &e) {
        ShowActivationMessage(e.message());
    }
    // Left alone since they showed this record, also when it could not be
    // shown whole: nothing typed or chosen over an earlier record is written
    // into it.
    for (int i = 0; i < Lines; ++i) {
        kwa::dataui::showUntouched(cbxType[i]);
        kwa::dataui::showUntouched(edtNum[i]);
    }
}

// Gives the descriptor of the recipe with this number, or an empty text when there is none. The
// current record is compared first, because its descriptor may have been changed without being
// stored yet.
QString TFrmEcrPrgKwa3000RecipesFm::recipeName(qint64 number)
{
    // The recipe being edited shows what it holds now.
    if (tblToUse->fieldByName(Number).asInt64() == number)
        return tblToUse->fieldByName(Descriptor).asString();
    // A second cursor is opened for this one lookup; locating on tblToUse itself would take the
    // window off the recipe being edited.
    Table recipes(tblToUse->database(), tblToUse->tableName());
    recipes.open();
    return recipes.locate(Number, number) ? recipes.fieldByName(Descriptor).asString() : QString();
}

// Looks up the name for what the line's controls show. A text such as "12a" brings a message and
// an empty name; a number that is not found gives an empty name without a message.
void TFrmEcrPrgKwa3000RecipesFm::showName(int line)
{
    QString name;
    try {
        bool ok = false;
        const qint64 number = edtNum[line]->text().trimmed().toLongLong(&ok);
        if (!ok)
            throw Exception(QStringLiteral("'%1' is not a valid integer value").arg(edtNum[line]->text()));
        if (cbxType[line]->currentIndex() == 1)
            name = recipeName(number);
        else if (m_ingredients && m_ingredients->locate(Number, number))
            name = m_ingredients->fieldByName(Descriptor).asString();
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
    }
    lblDesc[line]->setText(name);
}

void TFrmEcrPrgKwa3000RecipesFm::cbxTypeChange(int line)
{
    try {
        // Another try at opening the item table, which does nothing while it is open. A failure is
        // reported, and the name is refreshed all the same.
        openIngredients();
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
    }
    showName(line);
}

// Goes through all ten lines, whichever box the key was released in, so each release costs a
// lookup for each line.
void TFrmEcrPrgKwa3000RecipesFm::edtNum1KeyUp()
{
    for (int i = 0; i < Lines; ++i) {
        // The comparison is by characters, not by value: an empty text and "-5" sort before "0"
        // and "abc" sorts after "999", so all three are replaced by "0".
        const QString text = edtNum[i]->text();
        if (text < QLatin1String("0") || text > QLatin1String("999"))
            edtNum[i]->setText(QStringLiteral("0"));
        showName(i);
    }
}

bool TFrmEcrPrgKwa3000RecipesFm::eventFilter(QObject *watched, QEvent *event)
{
    // The release comes after the press has changed the text, so the box already holds the new
    // number. The event still goes on to the base filter.
    if (event->type() == QEvent::KeyRelease) {
        for (QLineEdit *box : edtNum)
            if (watched == box)
                edtNum1KeyUp();
    }
    return TFrmEcrPrgMntCtrlDtl::eventFilter(watched, event);
}

void TFrmEcrPrgKwa3000RecipesFm::cbxNumListChange(int index)
{
    cbxDescList->setCurrentIndex(index);
}

void TFrmEcrPrgKwa3000RecipesFm::cbxDescListChange(int index)
{
    cbxNumList->setCurrentIndex(index);
}

void TFrmEcrPrgKwa3000RecipesFm::btnOKClick(QObject *sender)
{
    try {
        EnterEditMode();
        // A box or list left alone on a stored recipe leaves its field as
        // stored (a null as a null).
        for (int i = 0; i < Lines; ++i) {
            if (WritesShown(edtNum[i])) {
                bool ok = false;
                const qint64 number = edtNum[i]->text().trimmed().toLongLong(&ok);
                // The first bad number ends the loop. Lines before it have already been set in the
                // record under edit, but the base OK is not reached.
                if (!ok)
                    throw Exception(QStringLiteral("'%1' is not a valid integer value").arg(edtNum[i]->text()));
                tblToUse->fieldByName(LineField("InvtNum", i + 1)).setAsInt64(number);
            }
            if (WritesShown(cbxType[i]))
                tblToUse->fieldByName(LineField("Linked", i + 1)).setAsBool(cbxType[i]->currentIndex() == 1);
        }
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
        // The result 0 marks the OK as refused, so the window does not go on as if the recipe had
        // been accepted.
        setResult(0);
        return;
    }
    TFrmEcrPrgMntCtrlDtl::btnOKClick(sender);
}

void RegisterRecipeWindows()
{
    // The strings repeat the class names letter for letter, including the lower-case "f" that sets
    // TfrmEcrPrgKwa3000InvtItmFm apart from its neighbours.
    RegisterPrgWindow<TFrmEcrPrgKwa3000InvtItmGrd>(QStringLiteral("TFrmEcrPrgKwa3000InvtItmGrd"));
    RegisterPrgWindow<TfrmEcrPrgKwa3000InvtItmFm>(QStringLiteral("TfrmEcrPrgKwa3000InvtItmFm"));
    RegisterPrgWindow<TFrmEcrPrgKwa3000RecipesFm>(QStringLiteral("TFrmEcrPrgKwa3000RecipesFm"));
    TableLayoutSpec items;
    items.title = QStringLiteral("Inventory Item");
    items.fields = {{QStringLiteral("Number"), Number}, {QStringLiteral("Descriptor"), Descriptor},
        {QStringLiteral("FTCR"), QStringLiteral("FCTR")}, {QStringLiteral("Unit Desc"), QStringLiteral("Unit Desc")},
        {QStringLiteral("Cost"), QStringLiteral("Cost")}, {QStringLiteral("Recipe Unit"), QStringLiteral("Recipe Unit")},
        {QStringLiteral("Scale"), QStringLiteral("Scale")}, {QStringLiteral("Actual Invt"), QStringLiteral("Actual Invt")}};
    // The lambda keeps its own copy of the layout, since the local one ends with this function,
    // and makes a new list for each call.
    RegisterPrintLayout(QStringLiteral("TFrmEcrPrgKwa3000InvtItmQr"),
        [items](QWidget *owner) { return std::make_unique<TFrmEcrPrgMntGrdQrList>(items, owner); });
}
