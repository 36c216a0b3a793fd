/*
 * Builds the option windows of a register program: system, transaction, print, tax and
 * miscellaneous control. Most controls are tied to a table field by name and are made from the
 * switch tables and small helpers below, so a constructor is little more than a list of fields in
 * display order. The combo boxes have no such tie: FormActivate fills them from the record through
 * FieldValue and ShowIndex, and btnOKClick writes them back through StoreField before the base
 * handler runs. Edits with a limited range get an exit check that calls Validate, which goes
 * through CheckEdit. RegisterSystemOptionWindows makes the windows available under their class
 * names.
 */
#include "programming_ui/frm_ecr_prg_kwa3000_sys_optns.h"

#include "platform/base/exception.h"
#include "platform/dataui/user_touch.h"
#include "platform/ui/message_dialogs.h"
#include "programming/system_option_checks.h"
#include "registers/ecr_prg.h"

#include <QFocusEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

#include <functional>

using kwa::dataui::DBCheckBox;
using kwa::dataui::DBEdit;
using kwa::db::Table;
using kwa::prg::OptionCheck;

namespace {

// A switch of a record: its field and the caption of its check box.
struct Switch
{
    // Must be spelled exactly as in the table, since it ties the check box to its field;
    // ControlName also derives the object name from it.
    const char *field;
    // Read as UTF-8 by CheckPanel. It may differ from the field name freely, as nothing looks a
    // control up by its caption.
    const char *caption;
};

// A component name from a field name: the prefix and the field's letters and
// digits ("Z1 if Opn Ords" -> "chkZ1ifOpnOrds").
QString ControlName(const char *prefix, const QString &field)
{
    // Code that looks a control up with findChild depends on this rule: "Tax Sales Halo" becomes
    // "edtTaxSalesHalo". Renaming a field in a table below therefore also changes the name to
    // search for. Two fields that differ only in blanks or punctuation would get the same name.
    QString name = QLatin1String(prefix);
    for (const QChar c : field)
        if (c.isLetterOrNumber())
            name.append(c);
    return name;
}

// Check boxes on the switches, filled column by column.
QWidget *CheckPanel(QWidget *parent, const QList<Switch> &switches, int columns)
{
    auto *panel = new QWidget(parent);
    auto *grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    // Rounds up so that a partly filled last column still fits: 5 switches in 3 columns give (5 +
    // 2) / 3 = 2 rows. An empty list would give 0 rows, but then the loop that divides by it does
    // not run.
    const int rows = (int(switches.size()) + columns - 1) / columns;
    for (int i = 0; i < switches.size(); ++i) {
        const QString field = QLatin1String(switches[i].field);
        auto *check = new DBCheckBox(QString::fromUtf8(switches[i].caption), field, panel);
        check->setObjectName(ControlName("chk", field));
        // The remainder is the row and the quotient the column. With 2 rows, switch 4 (the fifth)
        // lands in row 0 of column 2, and the cell below it stays empty.
        grid->addWidget(check, i % rows, i / rows);
    }
    return panel;
}

QWidget *AddChecks(TFrmEcrPrgMntCtrl &window, const QList<Switch> &switches, int columns)
{
    QWidget *panel = CheckPanel(window.BodyWidget(), switches, columns);
    // A row without a label spans both columns of the form, which gives the panel the full width.
    window.Body()->addRow(panel);
    return panel;
}

// Makes a plain combo box that is not tied to a field, so a window that uses it must fill it in
// FormActivate and store it in btnOKClick. Without `form` the row goes to the end of the window's
// body.
QComboBox *AddList(TFrmEcrPrgMntCtrl &window, const char *name, const QString &caption,
    const QStringList &items, bool editable, QFormLayout *form = nullptr)
{
    auto *combo = new QComboBox(window.BodyWidget());
    combo->setObjectName(QLatin1String(name));
    combo->addItems(items);
    combo->setEditable(editable);
    // A typed text is a value, never a new item.
    combo->setInsertPolicy(QComboBox::NoInsert);
    // Tracking starts when the list is made, before ShowIndex first fills it, so that WritesShown
    // can later tell a choice of the user from a value that was merely shown.
    kwa::dataui::trackTouch(combo);
    (form ? form : window.Body())->addRow(caption, combo);
    return combo;
}

// The caption of the window description, shown only by a window made
// without a program (with one the caption is the program's name).
void DescriptionCaption(QWidget &window, const tEcrPrg *prg, const QString &caption)
{
    if (!prg)
        window.setWindowTitle(caption);
}

bool Editing(const Table *table)
{
    // A missing table counts as not editing, so CheckEdit lets the user leave an edit without a
    // check in that case.
    return table && (table->state() == Table::Edit || table->state() == Table::Insert);
}

// The item a list shows: for an editable list, the item whose text is typed
// (-1 for any other text).
int SelectedIndex(const QComboBox *combo)
{
    // The index of an editable list can still name the item chosen last after other text was
    // typed, so it is trusted only where typing is impossible.
    if (!combo->isEditable())
        return combo->currentIndex();
    // The text has to match an item in full and in case; a different case or an added blank gives
    // -1, like any unknown text.
    return combo->findText(combo->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
}

// A list shows a stored value it has no item for (a decimal point of 99) as
// the item it maps it to, or as none. It stores what it shows on a new record
// and once the user acted on it (TFrmEcrPrgMnt::WritesShown), also an item
// equal to the one it first showed; a stored record whose list is left alone
// is stored and sent as it was.
void ShowIndex(QComboBox *combo, int index)
{
    // An index of -1 is allowed and leaves the list without a current item.
    combo->setCurrentIndex(index);
    // SelectedIndex reads the text of an editable list, not its index, so both must agree. For -1
    // the text becomes empty.
    if (combo->isEditable())
        combo->setEditText(index >= 0 ? combo->itemText(index) : QString());
    // Must follow the lines above: they change the list themselves, and that change must not pass
    // for one made by the user.
    kwa::dataui::showUntouched(combo);
}

QVariant FieldValue(TFrmEcrPrgMnt &window, const QString &name)
{
    // No table, a closed table and a missing field all give an invalid QVariant instead of an
    // error, so the index functions that receive the result have to cope with one.
    if (!window.tblToUse || !window.tblToUse->isOpen())
        return {};
    const kwa::db::Field f = window.tblToUse->findField(name);
    return f.isValid() ? f.value() : QVariant();
}

// Stores a value that a list stands for into the record.
void StoreField(TFrmEcrPrgMnt &window, const QString &name, const QVariant &value)
{
    // The test for an open table comes before edit(), which may start editing the record. If
    // edit() returns false, the value is dropped without a message.
    if (!window.tblToUse || !window.tblToUse->isOpen() || !window.dtsToUse->edit())
        return;
    kwa::db::Field f = window.tblToUse->findField(name);
    // An equal value is not assigned again, though the record has by then already been put into
    // edit state. A field the table lacks is skipped.
    if (f.isValid() && f.value() != value)
        f.setValue(value);
}

// Runs a range check on what an edit holds while the record is being
// edited: its pending text is written first (a text the field refuses was
// reported and is not checked); a value out of range is replaced with the
// message. False when the value was refused or replaced.
bool CheckEdit(TFrmEcrPrgMnt &window, DBEdit *edit, OptionCheck (*check)(const QVariant &))
{
    // Leaving an edit on a record that is only being viewed neither checks nor changes anything,
    // even if the stored value is out of range.
    if (!Editing(window.tblToUse))
        return true;
    // The check below reads the field and not the text on screen, so it would judge the previous
    // value without this step.
    if (!edit->updateRecord())
        return false;
    kwa::db::Field f = edit->field();
    if (!f.isValid())
        return true;
    // The result carries both answers: an empty message means the value is accepted, otherwise
    // `value` holds the replacement.
    const OptionCheck result = check(f.value());
    if (result.message.isEmpty())
        return true;
    kwa::ui::showMessage(result.message);
    try {
        // Setting the replacement can itself throw; the message is then shown here, so the
        // exception does not leave the exit check. If edit() returns false, the refused value
        // stays in the field.
        if (window.dtsToUse->edit())
            edit->field().setValue(result.value);
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
    }
    // False even when the replacement was stored, because the value the user typed was not
    // accepted.
    return false;
}

// --- Control lists -----------------------------------------------------------

const QList<Switch> SysOptnsSwitches = {{"Error Tone On", "Error Tone On"},
    {"Cnsldt Like Itms", "Cnsldt Like Itms"}, {"Z1 if Opn Ords", "Z if Opn Ords"},
    {"Rst Trns after Z", "Rst Trns after Z"}, {"Updt Cntrs if Zero", "Updt Cntrs if Zero"},
    {"Use Time Kpg", "Use Time Kpg"}, {"Ord Num at 0001", "Ord Num at 0001"},
    {"Reset Drwr Assign", "Reset Drwr Assign"}};

// Shared by the three Transaction Control windows. The order decides the place on screen: 32
// switches in 3 columns make 11 rows. The last entry sits at the end of the third column, so
// hiding it in the 402 window leaves no hole between other boxes; a new entry after it would
// change that.
const QList<Switch> TrnsCtrlSwitches = {{"Cshr Stay Down", "Cashier Stay Down"},
    {"Dsbl Trns if Drwr Opn", "Disable Transaction If Drawer Open"},
    {"Enfrc Amt Tndr", "Enforce Amount Tender"}, {"Mandtry Cash Dec", "Require Cash Declare"},
    {"Allow Undr Tndr", "Allow Under Tender"}, {"Kb Lvl Stay Down", "Keyboard Level Stay Down"},
    {"Mgr Neg Sls", "Manager Negative Sales"}, {"Mgr Zero Sls", "Manager Zero Sales"},
    {"Chrg Tip Auto Dedct", "Charge Tip Auto Deduct"}, {"Enfrc Ord Dest", "Enforce Order Destination"},
    {"At BOT", "At Beginning Of Transaction"}, {"Auto Rnd Ttl on Csh", "Auto Round Total On Cash"},
    {"Enfrc No Key Entry", "Enforce # Key Entry"}, {"Enfrc No Gst Entry", "Enforce # Guest Entry"},
    {"Enfrc Tent Entry", "Enforce Tent # Entry"}, {"Enfrc Store Trckng", "Enforce Store Tracking"},
    {"Enfrc Srv Entry", "Enforce Serve/Park Entry"}, {"Matching Cshr Trck", "Matching Cashier Tracking"},
    {"Cnsldt Like Itms", "Consolidate Like Items"}, {"Updt after srvc", "Update After Service"},
    {"Dsply after sft Chk", "Display After Soft Check"}, {"Auto Quit", "Auto Quit"},
    {"Alow Subtl", "Allow Subtotal"}, {"Price Lvl Stay Dwn", "Price Level Stay Down"},
    {"Enfrc Invtry", "Enforce Inventory"}, {"Retain Invtry", "Retain Inventory"},
    {"Rset Plu at invt Z", "Reset PLU At Inventory Z"}, {"Auto Trns Chk", "Auto Transfer Check"},
    {"Alow Mult Tbl", "Allow Multiple Tables"}, {"Opn Drwr In Tm", "Open Drawer In Training Mode"},
    {"Rear Dsply in Tm", "Rear Display In Training Mode"},
    {"Alow Edt aftr Auth", "Allow Edit After Authorization"}};

// Shown as a panel of its own, since the base constructor has already built the panel with the
// common switches when the 402 window adds these.
const QList<Switch> TrnsCtrl402Switches = {{"Ovr Tndr on Charge", "Over Tndr On Charge"},
    {"Amt Tndr on Chrg", "Amt Tndr on Charge"}, {"Opn Drwr On Zero Bal", "Opn Drwr on Zero Bal"},
    {"Trans WO Drwr Asgn", "Trans W/O Drwr Asgn"}, {"Deci Prnt", "Deci-Prnt if > 100%"}};

// The base list of both Print Control windows: 39 switches, which fill 2 columns with 20 and 19
// boxes.
const QList<Switch> PrntCtrlSwitches = {{"X Rpts on Jrnl", "X Rpts on Jrnl"},
    {"Z Rpts on Jrnl", "Z Rpts on Jrnl"}, {"Inactv Ttls on Rpts", "Inactv Ttls on Rpts"},
    {"Non Reset GT on X", "Non Reset GT/Gross Ttl on X"}, {"Non Reset GT on Z", "Non Reset GT/Gross Ttl on Z"},
    {"Rpt Cust No as Guest No", "Rpt Cust # as Guest #"}, {"Prnt Rcpt", "Print Rcpt"},
    {"Mult Rcpt", "Mult Rcpt"}, {"Prnt Ord No", "Print Ord #"}, {"Ord No Bold", "Ord # in Bold"},
    {"Cshr Name on Rcpt", "Cshr Name on Rcpt"}, {"Mrch Subtl", "Mrch Subtl "},
    {"Kp in Tm", "Kp in Training Mode"}, {"Time on Rcpt", "Time on Rcpt"},
    {"Rcpt after Store", "Rcpt after Store"}, {"Ttl On Kp", "Ttl Amt On Line KP"},
    {"Preamble Logo on Jrnl", "Preamble Logo on Jrnl"}, {"Postamble Logo on Jrnl", "Postamble Logo on Jrnl"},
    {"Trns No", "Print Trns #"}, {"Reg No", "Print Reg #"},
    {"Separate KP by KP Group", "Separate KP by KP Group"}, {"T1234", "T1234"},
    {"Prnt MPrg on Rcpt", "Prnt Major Grp on Rcpt"}, {"Prnt Only Neg", "Prnt Only Sale with Neg. Item"},
    {"Tm Clk Edt to Jrnl", "Time Clk Edit to Jrnl"}, {"TPMH Vs SPMH", "TPMH Vs SPMH"},
    {"Only Ttl on PMG", "Only Ttl on PMG Rpt"}, {"Seat No on Kp", "Print Seat # on KP"},
    {"Qty 1 on Kp", "KP Prints Qty of 1"}, {"Only Ingrd WAct", "Print Only Ingrd W/ Act Inv"},
    {"Order to Kp at Intrpt", "Send Order to KP at Intrpt"}, {"TGT on X", "Print Training GT on X"},
    {"TGT on Z", "Print Training GT on Z"}, {"Tm on Jrnl", "Print Training on Jrnl"},
    {"Jrnl in Ky Seq", "Print Jrnl in Key Seq"}, {"All Kp at All Kp", "All KP at All KP Printer"},
    {"Rcpt aftr Intrpt", "Rcpt after Auto/Clerk Intrpt"}, {"Srvc no Prnt to Jrnl", "Srvc no Print to Jrnl"},
    {"Prnt Splt Rcpt", "Print Split Rcpt"}};

// Joined to PrntCtrlSwitches before the panel is built, so the columns are filled anew: 47
// switches make 24 rows, and the first of these, at index 39, lands in column 1, row 15.
const QList<Switch> PrntCtrl402Switches = {{"Prnt Opn Prc PLU", "Open Price PLU"},
    {"Prnt Chk No", "Check # on KP"}, {"Prnt Jrnl Aftr Intrupt", "Jrnl Aftr Intrupt"},
    {"Prnt Rcpt Aftr Paid", "Receipt After Paid"}, {"Prnt Plu No to Jrnl", "PLU FNC# to Jrnl"},
    {"KP Prnts Qty", "Qty on KP"}, {"KP Sngl Tckt", "KP Single Ticket"},
    {"Bold only on own KP", "Bold only on own KP"}};

// The commas and blanks belong to the field names. ControlName leaves them out, so "If GST is VAT,
// Print" gives "chkIfGSTisVATPrint".
const QList<Switch> TaxCtrlSwitches = {{"GST Taxed By Rate 1", "GST Taxed By Rate 1"},
    {"GST Taxed By Rate 2", "GST Taxed By Rate 2"}, {"If GST is VAT, Print", "If GST is VAT, Print"},
    {"Sum All Taxes", "Sum All Taxes"}};

// Common to both Misc. Control windows; AddMiscCtrlControls appends one more switch for the 304
// window.
const QList<Switch> MiscCtrlSwitches = {{"Auto Re-Clock", "Auto Re-Clock-In at TK Z1"},
    {"KDS Line by Line", "Refresh KDS in Line by Line"},
    {"Accept Debit Pymt", "Accept Debit and Other Payment"}};

// A `maxLength` of 0 is what the callers pass for an edit without a length limit. Unlike the
// captions of the check boxes, this caption is read as Latin-1, so other characters would come out
// wrong.
DBEdit *AddFieldEdit(TFrmEcrPrgMntCtrl &window, const char *field, const char *caption, int maxLength)
{
    const QString name = QLatin1String(field);
    return window.AddEdit(ControlName("edt", name), QLatin1String(caption), name, maxLength);
}

// The controls of the Transaction Control windows but the default
// destination; `limits` gives the edits their length limits.
struct TrnsCtrlEdits
{
    // Returned so that the window can attach its range check to it.
    DBEdit *cashLimit;
    // Returned so that the 402 window can find the label of its row and change the caption.
    DBEdit *drawerTime;
};

// The rows appear in the order of the calls. The 304 window passes false for `limits` and ignores
// the returned edits, as it attaches no checks.
TrnsCtrlEdits AddTrnsCtrlControls(TFrmEcrPrgMntCtrl &window, bool limits, const QList<Switch> &switches)
{
    TrnsCtrlEdits edits {};
    edits.cashLimit = AddFieldEdit(window, "Csh in Drwr Lmt", "Cash In Drawer Limit", 0);
    edits.drawerTime = AddFieldEdit(window, "Opn Drwr Tm Lmt", "Open Drawer Time Limit", limits ? 2 : 0);
    AddFieldEdit(window, "Rst Ord Num", "Reset Order Number", limits ? 4 : 0);
    AddChecks(window, switches, 3);
    return edits;
}

// The controls of both Print Control windows.
QGroupBox *AddPrntCtrlControls(TFrmEcrPrgMntCtrl &window, bool v402)
{
    // Works on a copy, because the shared list is constant and the other Print Control window
    // needs it without the additions.
    QList<Switch> switches = PrntCtrlSwitches;
    if (v402)
        switches += PrntCtrl402Switches;
    AddChecks(window, switches, 2);
    auto *groups = new QGroupBox(QStringLiteral("Print Major Groups"), window.BodyWidget());
    groups->setObjectName(QStringLiteral("grpPrintMajorGroups"));
    auto *grid = new QGridLayout(groups);
    for (int n = 1; n <= 20; ++n) {
        // The field names carry two digits: 7 becomes "07", giving the field "Prnt MGrp 07" and
        // the control "chkPrntMGrp07". Without the padding the first nine boxes would name
        // different fields.
        const QString number = QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
        auto *check = new DBCheckBox(number, QStringLiteral("Prnt MGrp ") + number, groups);
        check->setObjectName(QStringLiteral("chkPrntMGrp") + number);
        // Two rows of ten, filled row by row unlike CheckPanel: 10 goes to row 0, column 9, and 11
        // to row 1, column 0.
        grid->addWidget(check, (n - 1) / 10, (n - 1) % 10);
    }
    window.Body()->addRow(groups);
    AddFieldEdit(window, "Num of KP Line Feed", "Num of KP Line Feed", 2);
    return groups;
}

// `limits` also tells the two windows apart: false drops the length limits and adds the "Coded
// Output in EJ" switch.
void AddMiscCtrlControls(TFrmEcrPrgMntCtrl &window, bool limits)
{
    AddFieldEdit(window, "Auto Interrupt Open", "Auto Interrupt Open", limits ? 3 : 0);
    AddFieldEdit(window, "Training Cashier", "Training Cashier", limits ? 2 : 0);
    // The caption says "Total" but the field says "Tax", and the control is named after the field;
    // the 402-independent Misc. Control window searches for it as "edtTaxSalesHalo".
    AddFieldEdit(window, "Tax Sales Halo", "Total Sales Halo", 0);
    QList<Switch> switches = MiscCtrlSwitches;
    if (!limits)
        switches.append(Switch {"Coded Output in EJ", "Coded Output in EJ"});
    AddChecks(window, switches, 1);
}

} // namespace

// --- System Options ----------------------------------------------------------

TfrmEcrPrgKwa3000SysOptns::TfrmEcrPrgKwa3000SysOptns(
    QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgMntCtrl(owner, prg, table, source)
{
    setObjectName(QStringLiteral("frmEcrPrgKwa3000SysOptns"));
    DescriptionCaption(*this, prg, QStringLiteral("System Options"));
    edtRegNum = AddFieldEdit(*this, "Reg Num", "Reg Num", 2);
    // For these five the field name serves as the caption too, so changing the text of one also
    // changes the field it is tied to.
    for (const char *field : {"From Reg", "To Reg", "IRC Retries", "Master Reg Num", "Back up Reg Num"})
        AddFieldEdit(*this, field, field, 2);
    // Editable, so the user can type a text that matches no item; SelectedIndex then hands -1 to
    // DecimalPointFromList.
    cmbDecimalPoint = AddList(*this, "cmbDecimalPoint", QStringLiteral("Decimal Point"),
        kwa::prg::DecimalPointItems(), true);
    AddFieldEdit(*this, "Currency Mark", "Currency Mark", 3);
    AddFieldEdit(*this, "Screen Saver Num of Sec", "Screen Saver Num of Sec", 3);
    AddChecks(*this, SysOptnsSwitches, 2);

    grpOpenDrawer = new QGroupBox(QStringLiteral("Open Drawer"), BodyWidget());
    grpOpenDrawer->setObjectName(QStringLiteral("grpOpenDrawer"));
    auto *drawer = new QHBoxLayout(grpOpenDrawer);
    // CheckPanel is called directly because AddChecks would put the panel into the window's body
    // instead of this group box.
    drawer->addWidget(CheckPanel(grpOpenDrawer,
        {{"Open Drwr After X", "After X"}, {"Open Drwr After Z", "After Z"}}, 2));
    Body()->addRow(grpOpenDrawer);

    grpTrackingMethod = new QGroupBox(QStringLiteral("Tracking Method"), BodyWidget());
    grpTrackingMethod->setObjectName(QStringLiteral("grpTrackingMethod"));
    auto *lanes = new QFormLayout(grpTrackingMethod);
    Body()->addRow(grpTrackingMethod);
    // Passing `lanes` puts the row into the group box. AddList creates the combo box under the
    // body widget, and the layout moves it under the group when the row is added.
    cmbLane1 = AddList(*this, "cmbLane1", QStringLiteral("Lane 1"), kwa::prg::TrackingMethodItems(), false, lanes);
    cmbLane2 = AddList(*this, "cmbLane2", QStringLiteral("Lane 2"), kwa::prg::TrackingMethodItems(), false, lanes);

    // The check is attached to the register number alone; the other edits of this window rely on
    // their length limit.
    kwa::dataui::AddExitCheck(edtRegNum, [this]() { return Validate(); });
}

void TfrmEcrPrgKwa3000SysOptns::FormActivate()
{
    // The base activation comes first, and the lists are then filled from the record as it leaves
    // it. A further activation fills them again, replacing a choice that was not stored yet.
    TFrmEcrPrgMntCtrl::FormActivate();
    ShowIndex(cmbDecimalPoint, kwa::prg::DecimalPointIndex(FieldValue(*this, QStringLiteral("Decimal Point"))));
    ShowIndex(cmbLane1, kwa::prg::TrackingMethodIndex(FieldValue(*this, QStringLiteral("Tracking Method Lane 1"))));
    ShowIndex(cmbLane2, kwa::prg::TrackingMethodIndex(FieldValue(*this, QStringLiteral("Tracking Method Lane 2"))));
}

void TfrmEcrPrgKwa3000SysOptns::btnOKClick(QObject *sender)
{
    try {
        // Each list is judged by itself: changing Lane 1 on a stored record writes that field and
        // leaves an untouched decimal point and Lane 2 as they were.
        if (WritesShown(cmbDecimalPoint))
            StoreField(*this, QStringLiteral("Decimal Point"),
                kwa::prg::DecimalPointFromList(SelectedIndex(cmbDecimalPoint)));
        if (WritesShown(cmbLane1))
            StoreField(*this, QStringLiteral("Tracking Method Lane 1"),
                kwa::prg::TrackingMethodFromList(SelectedIndex(cmbLane1)));
        if (WritesShown(cmbLane2))
            StoreField(*this, QStringLiteral("Tracking Method Lane 2"),
                kwa::prg::TrackingMethodFromList(SelectedIndex(cmbLane2)));
    } catch (const Exception &e) {
        // The base handler is skipped after a failure, so OK does not go through. Values stored
        // before the one that failed stay in the record being edited.
        kwa::ui::showMessage(e.message());
        return;
    }
    // Has to come last, as the base handler knows nothing of these three lists and would otherwise
    // run before their values are in the record.
    TFrmEcrPrgMntCtrl::btnOKClick(sender);
}

bool TfrmEcrPrgKwa3000SysOptns::Validate()
{
    // Returns false both when the text was refused and when the number was replaced, as CheckEdit
    // does.
    return CheckEdit(*this, edtRegNum, kwa::prg::CheckRegNum);
}

TfrmEcrPrgKwa3000SysOptns402::TfrmEcrPrgKwa3000SysOptns402(
    QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : TfrmEcrPrgKwa3000SysOptns(owner, prg, table, source)
{
    // Runs after the base constructor and so replaces the object name and, without a program, the
    // caption it set. Controls, activation, storing and the check are inherited unchanged.
    setObjectName(QStringLiteral("frmEcrPrgKwa3000SysOptns402"));
    DescriptionCaption(*this, prg, QStringLiteral("System Options 402"));
}

// --- Transaction Control -----------------------------------------------------

TfrmEcrPrgKwa3000TrnsCtrl::TfrmEcrPrgKwa3000TrnsCtrl(
    QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgMntCtrl(owner, prg, table, source)
{
    setObjectName(QStringLiteral("frmEcrPrgKwa3000TrnsCtrl"));
    DescriptionCaption(*this, prg, QStringLiteral("Transaction Control"));
    // Makes the rows above the default destination; passing true gives the drawer time 2 and the
    // order number 4 characters.
    const TrnsCtrlEdits edits = AddTrnsCtrlControls(*this, true, TrnsCtrlSwitches);
    edtCshInDrwrLmt = edits.cashLimit;
    edtOpnDrwrTmLmt = edits.drawerTime;
    cmbDfltDest = AddList(*this, "cmbDfltDest", QStringLiteral("Default Destination"),
        kwa::prg::DefaultDestinationItems(), true);
    kwa::dataui::AddExitCheck(edtCshInDrwrLmt, [this]() { return Validate(); });
}

void TfrmEcrPrgKwa3000TrnsCtrl::FormActivate()
{
    TFrmEcrPrgMntCtrl::FormActivate();
    // The list is not tied to the field, so without this line it would not show the destination
    // the record holds.
    ShowIndex(cmbDfltDest, kwa::prg::DefaultDestinationIndex(FieldValue(*this, QStringLiteral("Dflt Dest"))));
}

void TfrmEcrPrgKwa3000TrnsCtrl::btnOKClick(QObject *sender)
{
    try {
        const QString field = QStringLiteral("Dflt Dest");
        // The conversion also receives the value now in the record, unlike those of the system
        // options. It is read before StoreField starts, so it is still the old value.
        if (WritesShown(cmbDfltDest))
            StoreField(*this, field,
                kwa::prg::DefaultDestinationFromList(SelectedIndex(cmbDfltDest), FieldValue(*this, field)));
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
        return;
    }
    // Reached only when the destination was stored or did not need storing; after an exception the
    // window keeps its record unsaved by this handler.
    TFrmEcrPrgMntCtrl::btnOKClick(sender);
}

bool TfrmEcrPrgKwa3000TrnsCtrl::Validate()
{
    // Uses the same range check as the sales limit of the Misc. Control window, so a change to
    // CheckOptionAmount affects both.
    return CheckEdit(*this, edtCshInDrwrLmt, kwa::prg::CheckOptionAmount);
}

TfrmEcrPrgKwa3000TrnsCtrl402::TfrmEcrPrgKwa3000TrnsCtrl402(
    QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : TfrmEcrPrgKwa3000TrnsCtrl(owner, prg, table, source)
{
    setObjectName(QStringLiteral("frmEcrPrgKwa3000TrnsCtrl402"));
    DescriptionCaption(*this, prg, QStringLiteral("Transaction Control 402"));
    // The edit was made by the base constructor, so the label of its row is looked up and changed
    // here. If the row has no QLabel, the caption simply stays.
    if (auto *label = qobject_cast<QLabel *>(Body()->labelForField(edtOpnDrwrTmLmt)))
        label->setText(QStringLiteral("Open Drwr Trng Mode Lmt"));
    // The 4.02 record has no place for it.
    if (auto *check = findChild<DBCheckBox *>(QStringLiteral("chkAlowEdtaftrAuth")))
        check->hide();
    // Goes below the default destination, which the base constructor added last.
    AddChecks(*this, TrnsCtrl402Switches, 3);
}

TfrmEcrPrgKwa3000TrnsCtrl304::TfrmEcrPrgKwa3000TrnsCtrl304(
    QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgMntCtrl(owner, prg, table, source)
{
    // This class derives from the general window and not from TfrmEcrPrgKwa3000TrnsCtrl, so it has
    // neither the range check on the cash limit nor the storing step for a list.
    setObjectName(QStringLiteral("frmEcrPrgKwa3000TrnsCtrl304"));
    DescriptionCaption(*this, prg, QStringLiteral("Transaction Control"));
    QList<Switch> switches = TrnsCtrlSwitches;
    // Appended to a copy of the common list; the 33 switches then fill the 3 columns of 11 rows
    // exactly.
    switches.append(Switch {"NRGT Calc Station", "NRGT Calc By Station"});
    AddTrnsCtrlControls(*this, false, switches);
    // A plain edit tied to the field takes the place of the list used by the other two windows, so
    // it shows and stores the raw value without conversion.
    AddFieldEdit(*this, "Dflt Dest", "Default Destination", 0);
}

// --- Print Control -----------------------------------------------------------

TfrmEcrPrgKwa3000PrntCtrl::TfrmEcrPrgKwa3000PrntCtrl(
    QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgMntCtrl(owner, prg, table, source)
{
    setObjectName(QStringLiteral("frmEcrPrgKwa3000PrntCtrl"));
    DescriptionCaption(*this, prg, QStringLiteral("Print Control"));
    grpPrintMajorGroups = AddPrntCtrlControls(*this, false);
}

TfrmEcrPrgKwa3000PrntCtrl402::TfrmEcrPrgKwa3000PrntCtrl402(
    QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgMntCtrl(owner, prg, table, source)
{
    setObjectName(QStringLiteral("frmEcrPrgKwa3000PrntCtrl402"));
    DescriptionCaption(*this, prg, QStringLiteral("Print Control"));
    // The flag adds the 4.02 switches inside the common panel. They have to be known when the
    // panel is built, which is why this window calls the helper itself instead of extending the
    // other Print Control window.
    grpPrintMajorGroups = AddPrntCtrlControls(*this, true);
}

// --- Tax Control -------------------------------------------------------------

TfrmEcrPrgKwa3000TaxCtrl::TfrmEcrPrgKwa3000TaxCtrl(
    QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgMntCtrl(owner, prg, table, source)
{
    setObjectName(QStringLiteral("frmEcrPrgKwa3000TaxCtrl"));
    DescriptionCaption(*this, prg, QStringLiteral("Tax Control"));
    // One column, so the boxes appear from top to bottom in the order of the list.
    AddChecks(*this, TaxCtrlSwitches, 1);
    AddFieldEdit(*this, "Tax Rounding Factor", "Tax Rounding Factor", 2);
}

TfrmEcrPrgKwa3000TaxCtrl402::TfrmEcrPrgKwa3000TaxCtrl402(
    QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : TfrmEcrPrgKwa3000TaxCtrl(owner, prg, table, source)
{
    // Differs from its base class in object name and caption only.
    setObjectName(QStringLiteral("frmEcrPrgKwa3000TaxCtrl402"));
    DescriptionCaption(*this, prg, QStringLiteral("Tax Control 402"));
}

// --- Misc. Control -----------------------------------------------------------

TfrmEcrPrgKwa3000MiscCtrl::TfrmEcrPrgKwa3000MiscCtrl(
    QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgMntCtrl(owner, prg, table, source)
{
    setObjectName(QStringLiteral("frmEcrPrgKwa3000MiscCtrl"));
    DescriptionCaption(*this, prg, QStringLiteral("Misc. Control"));
    AddMiscCtrlControls(*this, true);
    // AddMiscCtrlControls returns nothing, so the edit is found by the name ControlName made from
    // its field. If the field were renamed there, this would yield null and the next line would
    // have no edit to attach the check to.
    edtTaxSalesHalo = findChild<DBEdit *>(QStringLiteral("edtTaxSalesHalo"));
    kwa::dataui::AddExitCheck(edtTaxSalesHalo, [this]() { return Validate(); });
}

bool TfrmEcrPrgKwa3000MiscCtrl::Validate()
{
    return CheckEdit(*this, edtTaxSalesHalo, kwa::prg::CheckOptionAmount);
}

TfrmEcrPrgKwa3000MiscCtrl304::TfrmEcrPrgKwa3000MiscCtrl304(
    QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgMntCtrl(owner, prg, table, source)
{
    setObjectName(QStringLiteral("frmEcrPrgKwa3000MiscCtrl304"));
    DescriptionCaption(*this, prg, QStringLiteral("Misc. Control"));
    // No exit check follows, so the sales limit is not checked for range in this window as it is
    // in the other.
    AddMiscCtrlControls(*this, false);
}

void RegisterSystemOptionWindows()
{
    // The text must repeat the class name exactly. The compiler does not compare the two, so a
    // misspelled name would build and then not be found under the class name. A new window class
    // needs its own line here.
    RegisterPrgWindow<TfrmEcrPrgKwa3000SysOptns>(QStringLiteral("TfrmEcrPrgKwa3000SysOptns"));
    RegisterPrgWindow<TfrmEcrPrgKwa3000SysOptns402>(QStringLiteral("TfrmEcrPrgKwa3000SysOptns402"));
    RegisterPrgWindow<TfrmEcrPrgKwa3000TrnsCtrl>(QStringLiteral("TfrmEcrPrgKwa3000TrnsCtrl"));
    RegisterPrgWindow<TfrmEcrPrgKwa3000TrnsCtrl304>(QStringLiteral("TfrmEcrPrgKwa3000TrnsCtrl304"));
    RegisterPrgWindow<TfrmEcrPrgKwa3000TrnsCtrl402>(QStringLiteral("TfrmEcrPrgKwa3000TrnsCtrl402"));
    RegisterPrgWindow<TfrmEcrPrgKwa3000PrntCtrl>(QStringLiteral("TfrmEcrPrgKwa3000PrntCtrl"));
    RegisterPrgWindow<TfrmEcrPrgKwa3000PrntCtrl402>(QStringLiteral("TfrmEcrPrgKwa3000PrntCtrl402"));
    RegisterPrgWindow<TfrmEcrPrgKwa3000TaxCtrl>(QStringLiteral("TfrmEcrPrgKwa3000TaxCtrl"));
    RegisterPrgWindow<TfrmEcrPrgKwa3000TaxCtrl402>(QStringLiteral("TfrmEcrPrgKwa3000TaxCtrl402"));
    RegisterPrgWindow<TfrmEcrPrgKwa3000MiscCtrl>(QStringLiteral("TfrmEcrPrgKwa3000MiscCtrl"));
    RegisterPrgWindow<TfrmEcrPrgKwa3000MiscCtrl304>(QStringLiteral("TfrmEcrPrgKwa3000MiscCtrl304"));
}
