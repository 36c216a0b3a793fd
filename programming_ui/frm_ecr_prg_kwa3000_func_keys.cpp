/*
 * Runs the pick list of function keys and the editors it opens, which work on one shared table.
 * The pick list hands table, data source and program to its key module, and the opener installed
 * by RegisterFunctionKeyWindows() creates the editor for the key's pattern, gives it the key
 * number as Tag and shows it. On its first activation the editor finds or makes the key's row and
 * puts it in edit mode; its controls then write slices of Flag1 and Params. OK runs the field
 * checks and StoreKey() before the frame's handler, while Cancel drops the open edit.
 */
#include "programming_ui/frm_ecr_prg_kwa3000_func_keys.h"

#include "platform/dataui/user_touch.h"
#include "platform/ui/item_keys.h"
#include "platform/ui/message_dialogs.h"
#include "programming/field_rules.h"
#include "registers/ecr.h"
#include "registers/ecr_prg.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

using kwa::dataui::DBBcdEdit;
using kwa::dataui::FieldSlice;
using kwa::db::Table;
using kwa::prg::TdmEcrPrgKwa3000FnctKys;
using kwa::prg::TFunctionKey;
using Kind = FunctionKeyControl::Kind;

namespace {

const QString Flag1 = QStringLiteral("Flag1");
const QString Params = QStringLiteral("Params");
// Picks where in its field a parameter lies. A number, or a choice with a parameter byte, is
// packed BCD of at least one byte, so a choice whose length is 0 still gets one; the rest is a
// single bit.
FieldSlice SliceOf(const FunctionKeyControl &c)
{
    if (c.kind == Kind::Number || (c.kind == Kind::Choice && c.byte >= 0))
        return FieldSlice::bcd(c.byte, std::max(c.length, 1), c.isSigned);
    return FieldSlice::bitOf(c.bit, c.byte);
}

// A negative byte means the parameter lives in Flag1. Number edits are bound to Params without
// asking here, so a Number needs a byte of 0 or more.
const QString &FieldOf(const FunctionKeyControl &c)
{
    return c.byte >= 0 ? Params : Flag1;
}

// Each slot takes three bytes of Params, so slot i starts at byte 3 * i and the seventh ends at
// byte 20. The edit and label arrays in the class are declared with the same 7.
constexpr int Slots = 7;

} // namespace

QString FunctionKeyEditorClass(int pattern)
{
    return QStringLiteral("TfrmEcrPrgKwa3000FuncKeysPattern%1").arg(pattern);
}

// --- The editors --------------------------------------------------------------

const QList<FunctionKeyControl> &TfrmEcrPrgKwa3000FuncKeysPattern::Controls(int pattern)
{
    return kwa::prg::FunctionKeyParams(pattern);
}

TfrmEcrPrgKwa3000FuncKeysPattern::TfrmEcrPrgKwa3000FuncKeysPattern(
    int pattern, QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgMntCtrl(owner, prg, table, source)
    , m_pattern(pattern)
{
    setObjectName(FunctionKeyEditorClass(pattern).mid(1));
    // Pointers of controls a pattern skips stay null, so code that uses lblKeyNumber,
    // edtDescriptor or chkManager has to allow for that.
    if (pattern != 4 && pattern != 10) {
        lblKeyNumber = AddText(QStringLiteral("lblKeyNumber"), QStringLiteral("Function Code:"),
            QStringLiteral("KeyNumber"));
        lblKeyType = AddText(QStringLiteral("lblKeyType"), QStringLiteral("Pattern:"), QStringLiteral("KeyType"));
        if (pattern != 11)
            edtDescriptor = AddEdit(QStringLiteral("edtDescriptor"), QStringLiteral("Descriptor:"),
                QStringLiteral("Descriptor"), 12);
        if (pattern != 1)
            chkManager = AddCheck(QStringLiteral("chkManager"), QStringLiteral("Manager"), QStringLiteral("Mgr"));
    }
    for (const FunctionKeyControl &c : Controls(pattern)) {
        const QString caption = QLatin1String(c.caption);
        switch (c.kind) {
        case Kind::Bit: {
            auto *check = new kwa::dataui::DBBitCheckBox(caption, FieldOf(c), SliceOf(c), BodyWidget());
            check->setObjectName(QLatin1String(c.name));
            Body()->addRow(QString(), check);
            break;
        }
        case Kind::Number: {
            auto *edit = new DBBcdEdit(Params, SliceOf(c), c.decimals, BodyWidget());
            edit->setObjectName(QLatin1String(c.name));
            edit->sliceName = caption;
            Body()->addRow(caption, edit);
            SetControlLimits(edit, {c.FieldName(), RuleFormat(kwa::prg::FunctionKeyParamRule(c))});
            if (c.most > 0)
                kwa::dataui::AddExitCheck(edit, [this, edit, c]() { return CheckMost(edit, c); });
            break;
        }
        case Kind::Choice: {
            auto *group = new kwa::dataui::DBRadioGroup(caption, FieldOf(c), BodyWidget());
            group->setObjectName(QLatin1String(c.name));
            group->setItems(c.items);
            group->setIndexSlice(SliceOf(c));
            Body()->addRow(group);
            break;
        }
        }
    }
}

bool TfrmEcrPrgKwa3000FuncKeysPattern::openRow()
{
    if (!tblToUse)
        return false;
    try {
        if (!tblToUse->isOpen())
            tblToUse->open();
        // The table is shared with the pick list, so an edit left open is dropped before locate()
        // and append() move to another row.
        CancelIfEditing();
        const int key = Tag(this);
        const QString number = QStringLiteral("KeyNumber");
        if (!tblToUse->locate(number, key)) {
            tblToUse->append();
            tblToUse->fieldByName(number).setAsInteger(key);
            // Posted at once, so that a made row and a found one both go on to edit() below as
            // stored rows. m_madeRow is set after the post, so a failed insert does not count.
            tblToUse->post();
            m_madeRow = true;
        }
        tblToUse->edit();
        // Written into the open edit, so the new type is stored on OK and dropped on Cancel.
        tblToUse->fieldByName(QStringLiteral("KeyType")).setAsInteger(m_pattern);
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
        return false;
    }
    return true;
}

void TfrmEcrPrgKwa3000FuncKeysPattern::FormActivate()
{
    // A window can be activated again, for instance after a message box closes. A second openRow()
    // would cancel the edit in progress and lose the user's input, so it runs once; the frame's
    // activation runs each time, after the row is in place.
    if (!m_opened) {
        m_opened = true;
        openRow();
    }
    TFrmEcrPrgMntCtrl::FormActivate();
}

bool TfrmEcrPrgKwa3000FuncKeysPattern::CheckMost(DBBcdEdit *edit, const FunctionKeyControl &control)
{
    const bool editing = tblToUse && (tblToUse->state() == Table::Edit || tblToUse->state() == Table::Insert);
    const kwa::prg::NumberRule rule = kwa::prg::FunctionKeyParamRule(control);
    if (!editing || !rule.narrowed || rule.refusal(edit->value()).isEmpty())
        return true;
    // With a highest value of 50 and two decimals this reads "Max Value is 50.00".
    kwa::ui::showMessage(QStringLiteral("Max Value is ") + QString::number(rule.high, 'f', rule.decimals));
    edit->setText(QStringLiteral("0"));
    try {
        kwa::db::Field params = tblToUse->fieldByName(Params);
        edit->slice().write(params, 0, edit->sliceName);
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
    }
    // False even though the number is now 0: OK stops here, and the user sees the replaced value
    // before storing.
    return false;
}

void TfrmEcrPrgKwa3000FuncKeysPattern::btnOKClick(QObject *sender)
{
    // The key is stored from controls whose input and checks have passed.
    if (!CheckFields() || !StoreKey())
        return;
    TFrmEcrPrgMntCtrl::btnOKClick(sender);
}

void TfrmEcrPrgKwa3000FuncKeysPattern::btnCancelClick()
{
    TFrmEcrPrgMntCtrl::btnCancelClick();
    CancelIfEditing();
}

// --- Table Look Up ------------------------------------------------------------

TfrmEcrPrgKwa3000FuncKeysPattern11::TfrmEcrPrgKwa3000FuncKeysPattern11(
    QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : TfrmEcrPrgKwa3000FuncKeysPattern(11, owner, prg, table, source)
    , m_keys(std::make_unique<TdmEcrPrgKwa3000FnctKys>())
{
    cbxPLU = new kwa::dataui::DBBitCheckBox(QStringLiteral("PLU Key"), Flag1, FieldSlice::bitOf(7), BodyWidget());
    cbxPLU->setObjectName(QStringLiteral("cbxPLU"));
    Body()->addRow(QString(), cbxPLU);

    pnlPLU = new QGroupBox(QStringLiteral("PLU Number:"), BodyWidget());
    pnlPLU->setObjectName(QStringLiteral("pnlPLU"));
    auto *plus = new QGridLayout(pnlPLU);
    pnlFunction = new QGroupBox(QStringLiteral("Function:"), BodyWidget());
    pnlFunction->setObjectName(QStringLiteral("pnlFunction"));
    auto *functions = new QGridLayout(pnlFunction);
    for (int i = 0; i < Slots; ++i) {
        // Both edits of a slot work on the same three bytes. For i = 2 the item code fills bytes 6
        // to 8, six digits, while the function number takes bytes 7 and 8 and leaves byte 6 for
        // the marker StoreKey() sets.
        edtPLU[i] = new DBBcdEdit(Params, FieldSlice::bcd(3 * i, 3), 0, pnlPLU);
        edtPLU[i]->setObjectName(QStringLiteral("edtPLU%1").arg(i + 1));
        edtPLU[i]->setMaxLength(6);
        edtPLU[i]->sliceName = QStringLiteral("PLU Number:");
        // An item code or a function number takes what its bytes hold.
        SetControlLimits(edtPLU[i], {QStringLiteral("PLU Number"), edtPLU[i]->numberFormat()});
        lblPLU[i] = new QLabel(pnlPLU);
        lblPLU[i]->setObjectName(QStringLiteral("lblPLU%1").arg(i + 1));
        plus->addWidget(edtPLU[i], i, 0);
        plus->addWidget(lblPLU[i], i, 1);
        connect(edtPLU[i], &QLineEdit::textChanged, this, [this]() { PLU1Change(); });
        kwa::dataui::AddExitCheck(edtPLU[i], [this]() { return CheckPLUs(); });

        edtFunction[i] = new DBBcdEdit(Params, FieldSlice::bcd(3 * i + 1, 2), 0, pnlFunction);
        edtFunction[i]->setObjectName(QStringLiteral("edtFunction%1").arg(i + 1));
        edtFunction[i]->setMaxLength(3);
        edtFunction[i]->sliceName = QStringLiteral("Function:");
        SetControlLimits(edtFunction[i], {QStringLiteral("Function"), edtFunction[i]->numberFormat()});
        functions->addWidget(edtFunction[i], i, 0);
        // StoreKey() asks later whether this edit was touched, which helps decide if the stored
        // bytes may change. The PLU edits need no tracking, as PLU mode does not ask.
        kwa::dataui::trackTouch(edtFunction[i]);
    }
    kwa::dataui::trackTouch(cbxPLU);
    grdFunctions = new QTableWidget(0, 2, pnlFunction);
    grdFunctions->setObjectName(QStringLiteral("grdFunctions"));
    grdFunctions->setHorizontalHeaderLabels({QStringLiteral("Function Finder"), QString()});
    grdFunctions->verticalHeader()->hide();
    grdFunctions->setColumnWidth(0, 105);
    grdFunctions->setColumnWidth(1, 28);
    grdFunctions->setEditTriggers(QAbstractItemView::NoEditTriggers);
    kwa::ui::passTabOn(grdFunctions);
    functions->addWidget(grdFunctions, 0, 1, Slots, 1);
    Body()->addRow(pnlPLU);
    Body()->addRow(pnlFunction);
    // clicked() comes from the user's action and not from setChecked(), so showing a record does
    // not switch panels; FormActivate() calls cbxPLUClick() itself for that.
    connect(cbxPLU, &QCheckBox::clicked, this, [this]() { cbxPLUClick(); });
}

TfrmEcrPrgKwa3000FuncKeysPattern11::~TfrmEcrPrgKwa3000FuncKeysPattern11()
{
    if (m_itemTable)
        m_itemTable->close();
}

void TfrmEcrPrgKwa3000FuncKeysPattern11::FormActivate()
{
    // The row must be open and shown before cbxPLUClick() reads the box. The untouched marks come
    // last, so they follow the state the editor first shows.
    TfrmEcrPrgKwa3000FuncKeysPattern::FormActivate();
    cbxPLUClick();
    kwa::dataui::showUntouched(cbxPLU);
    for (DBBcdEdit *edit : edtFunction)
        kwa::dataui::showUntouched(edit);
}

bool TfrmEcrPrgKwa3000FuncKeysPattern11::PluMode() const
{
    return cbxPLU->isChecked();
}

void TfrmEcrPrgKwa3000FuncKeysPattern11::cbxPLUClick()
{
    const bool plu = PluMode();
    pnlPLU->setVisible(plu);
    pnlFunction->setVisible(!plu);
    if (plu) {
        PLU1Change();
        CheckPLUs();
        return;
    }
    FillFunctionFinder(grdFunctions, *m_keys);
}

std::optional<QString> TfrmEcrPrgKwa3000FuncKeysPattern11::itemDescriptor(qint64 code)
{
    // Looked up on first use and kept. Without a program or an item program the pointer stays
    // null, nullopt is returned and the next call tries again. An item with an empty descriptor
    // still gives a value, which is how CheckPLUs() tells it from a missing one.
    if (!m_itemTable) {
        m_items = Prg ? tEcr::FindPrgByClassName(Prg->Owner(), QStringLiteral("tEcrPrgKwa3000PLU")) : nullptr;
        if (!m_items)
            return std::nullopt;
        m_items->OpenTable(m_itemTable);
    }
    if (!m_itemTable->isOpen())
        m_itemTable->open();
    if (!m_itemTable->locate(QStringLiteral("PluCode"), code))
        return std::nullopt;
    return m_itemTable->fieldByName(QStringLiteral("Descriptor")).asString();
}

void TfrmEcrPrgKwa3000FuncKeysPattern11::PLU1Change()
{
    // The edits share their bytes with the function numbers, so in function mode their texts are
    // no item codes and are not looked up.
    if (!PluMode())
        return;
    try {
        for (int i = 0; i < Slots; ++i)
            lblPLU[i]->setText(itemDescriptor(edtPLU[i]->text().toLongLong()).value_or(QString()));
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
    }
}

bool TfrmEcrPrgKwa3000FuncKeysPattern11::CheckPLUs()
{
    if (!PluMode())
        return true;
    // Every code that is no item is reset and named in one message (a key
    // switched from function mode holds seven such codes).
    QStringList missing;
    try {
        for (int i = 0; i < Slots; ++i) {
            const QString text = edtPLU[i]->text().trimmed();
            if (text == QLatin1String("0") || itemDescriptor(text.toLongLong()))
                continue;
            missing.append(text);
            kwa::db::Field params = tblToUse->fieldByName(Params);
            // The 0 goes into the row as well as the edit, so the refused code is not left there
            // to be posted.
            edtPLU[i]->slice().write(params, 0, edtPLU[i]->sliceName);
            edtPLU[i]->setText(QStringLiteral("0"));
            lblPLU[i]->clear();
        }
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
        return false;
    }
    if (missing.isEmpty())
        return true;
    QString message = QStringLiteral("Not in PLU File");
    if (missing.size() > 1)
        message += QStringLiteral(": ") + missing.join(QStringLiteral(", "));
    kwa::ui::showMessage(message);
    return false;
}

bool TfrmEcrPrgKwa3000FuncKeysPattern11::StoreKey()
{
    if (PluMode())
        return CheckPLUs();
    // Function mode: every slot's first byte marks a function, written with
    // the function numbers the editor shows; a stored key left alone keeps
    // its bytes as stored.
    const bool shown = MadeRow() || WritesShown(cbxPLU)
        || std::any_of(std::begin(edtFunction), std::end(edtFunction),
            [this](const DBBcdEdit *edit) { return WritesShown(edit); });
    if (!shown)
        return true;
    try {
        kwa::db::Field params = tblToUse->fieldByName(Params);
        QByteArray bytes = params.isNull() ? QByteArray() : params.asBytes();
        // A null or short field is padded with zero bytes so that the marker of the last slot has
        // a byte to go to; a longer value keeps its length.
        bytes = bytes.leftJustified(kwa::prg::FunctionKeyParamBytes, '\0');
        // Marks bytes 0, 3, 6 and so on to 18. The two bytes after each marker hold the function
        // number and are left as they are.
        for (int i = 0; i < Slots; ++i)
            bytes[3 * i] = char(0xFF);
        params.setAsBytes(bytes);
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
        return false;
    }
    return true;
}

// --- The pick list ------------------------------------------------------------

TfrmEcrPrgKwa3000FuncKeysPickList::TfrmEcrPrgKwa3000FuncKeysPickList(
    QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgMntCtrl(owner, prg, table, source)
    , m_keys(new TdmEcrPrgKwa3000FnctKys(this))
{
    setObjectName(QStringLiteral("frmEcrPrgKwa3000FuncKeysPickList"));
    lbxKeys = new QListWidget(BodyWidget());
    lbxKeys->setObjectName(QStringLiteral("lbxKeys"));
    for (const TFunctionKey *key : FunctionKeysByTitle(*m_keys)) {
        auto *item = new QListWidgetItem(key->Title);
        // The list is sorted by title, so the row does not match the position in Keys(); the item
        // carries that position for btnOKClick().
        item->setData(Qt::UserRole, int(m_keys->Keys().indexOf(key)));
        lbxKeys->addItem(item);
    }
    Body()->addRow(lbxKeys);
    connect(lbxKeys, &QListWidget::itemDoubleClicked, this, [this]() { lbxKeysDblClick(); });
    kwa::ui::answerEnter(lbxKeys, [this]() { lbxKeysDblClick(); });
}

TfrmEcrPrgKwa3000FuncKeysPickList::~TfrmEcrPrgKwa3000FuncKeysPickList() = default;

void TfrmEcrPrgKwa3000FuncKeysPickList::btnOKClick(QObject *)
{
    // The opener reads table, source and program from the module, so they must be set before
    // Maintain(). The frame's btnOKClick() is not called, which leaves the list open for the next
    // key.
    m_keys->KeyTable = tblToUse;
    m_keys->KeySource = dtsToUse;
    m_keys->OwnerPrg = Prg;
    dtsToUse->setEnabled(true);
    try {
        if (tblToUse && !tblToUse->isOpen())
            tblToUse->open();
        // The pick list edits nothing itself.
        CancelIfEditing();
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
        return;
    }
    const QListWidgetItem *item = lbxKeys->currentItem();
    // A list can have a current item that is not selected, so both are asked for; without a
    // selected one OK opens nothing.
    if (!item || !item->isSelected())
        return;
    m_keys->Keys()[item->data(Qt::UserRole).toInt()]->Maintain();
}

void TfrmEcrPrgKwa3000FuncKeysPickList::lbxKeysDblClick()
{
    btnOKClick(btnOK);
}

// --- Key definitions by title ---------------------------------------------------

QList<const TFunctionKey *> FunctionKeysByTitle(const TdmEcrPrgKwa3000FnctKys &keys)
{
    // The pointers are copied and the module's own order stays as it was, which the positions kept
    // by the pick list rely on. The list is good as long as the module lives.
    QList<const TFunctionKey *> sorted(keys.Keys().cbegin(), keys.Keys().cend());
    std::stable_sort(sorted.begin(), sorted.end(), [](const TFunctionKey *a, const TFunctionKey *b) {
        return a->Title.compare(b->Title, Qt::CaseInsensitive) < 0;
    });
    return sorted;
}

void FillFunctionFinder(QTableWidget *grid, const TdmEcrPrgKwa3000FnctKys &keys)
{
    const QList<const TFunctionKey *> sorted = FunctionKeysByTitle(keys);
    // setItem() replaces and deletes the item a cell held, so filling again at each switch to
    // function mode leaves no old rows behind.
    grid->setRowCount(int(sorted.size()));
    for (int row = 0; row < sorted.size(); ++row) {
        grid->setItem(row, 0, new QTableWidgetItem(sorted[row]->Title));
        grid->setItem(row, 1, new QTableWidgetItem(QString::number(sorted[row]->KeyNumber)));
    }
}

// --- Registration -------------------------------------------------------------

void RegisterFunctionKeyWindows()
{
    RegisterPrgWindow<TfrmEcrPrgKwa3000FuncKeysPickList>(QStringLiteral("TfrmEcrPrgKwa3000FuncKeysPickList"));
    for (int pattern = 1; pattern <= 14; ++pattern) {
        if (pattern == 11) {
            RegisterPrgWindow<TfrmEcrPrgKwa3000FuncKeysPattern11>(FunctionKeyEditorClass(11));
            continue;
        }
        RegisterPrgWindow(FunctionKeyEditorClass(pattern),
            [pattern](QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
                -> std::unique_ptr<TFrmEcrPrgMnt> {
                auto window = std::make_unique<TfrmEcrPrgKwa3000FuncKeysPattern>(pattern, owner, prg, table, source);
                // Called after the constructor, so that the controls made there exist to be bound.
                window->BindControls();
                return window;
            });
    }
    kwa::prg::SetFunctionKeyEditorOpener([](TdmEcrPrgKwa3000FnctKys &module, TFunctionKey &key) {
        // Only the Table Look Up editor reaches the register's items, through
        // the program.
        std::unique_ptr<TFrmEcrPrgMnt> editor = CreatePrgWindow(FunctionKeyEditorClass(key.Pattern), nullptr,
            key.Pattern == 11 ? module.OwnerPrg : nullptr, module.KeyTable,
            qobject_cast<kwa::dataui::DataSource *>(module.KeySource.data()));
        if (!editor)
            return;
        editor->setWindowTitle(key.Title);
        // The Tag must be set before exec(), because the first activation reads it as the key
        // number to locate. exec() returns when the window closes, and the editor is destroyed
        // then.
        TFrmEcrPrgMnt::SetTag(editor.get(), key.KeyNumber);
        editor->exec();
    });
}
