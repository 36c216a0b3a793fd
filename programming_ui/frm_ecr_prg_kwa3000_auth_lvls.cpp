/*
 * Builds the record window of an authority level from a table of permissions: one data-bound check
 * box for each entry, sorted into three group boxes. A permission is added by adding a row to that
 * table, since its field name also gives the control its name. The default keyboard level has a
 * check of its own, which corrects the field through the table and not through the edit. The
 * derived window reuses the whole layout, appends one more check box to the Allow box and switches
 * the check off by overriding it.
 */
#include "programming_ui/frm_ecr_prg_kwa3000_auth_lvls.h"

#include "platform/ui/message_dialogs.h"
#include "programming/field_rules.h"
#include "programming/kwa3000_time_attendance.h"

#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>

using kwa::dataui::DBCheckBox;
using kwa::dataui::DBEdit;
using kwa::db::Table;

namespace {

// The values double as indexes into the constructor's array of three counters, so they must run
// from 0 without gaps, and a new group needs a larger array and a box of its own.
enum class Group
{
    Allow,
    Enable,
    Enforce
};

// One row of the permission table. The field name goes to the check box as its data field and,
// after "chk", as its object name, so it must match the record's field.
struct Permission
{
    const char *field;
    const char *caption;
    Group group;
};

// The permissions in the record's order, with their captions (a doubled "&"
// shows as one).
const Permission Permissions[] = {{"ClockInOutOnly", "Clock In/Out Entry Only", Group::Allow},
    {"ClockInManditory", "Clock-In Before Sales Entry", Group::Enforce},
    {"ClockOutIfOpnChks", "Clock-Out if Open Checks", Group::Allow},
    {"SftChkOnly", "Soft Check Entry Only", Group::Allow},
    {"GuestNoEntry", "Guest # Entry For New Checks", Group::Enforce},
    {"VoidSrvcdItms", "Voids of Serviced Items", Group::Allow}, {"ClclAftrRcl", "Cancel After Recall", Group::Allow},
    {"SgnOnViaEmpCrd", "Sign On Via Employee Card", Group::Enforce},
    {"ClockViaEmpCrd", "Time Clock Via Employee Card", Group::Enforce},
    {"PymntOfOwnSftChks", "Payment of Own Soft Checks", Group::Allow},
    {"PymntOfAnySftChks", "Payment of Any Soft Checks", Group::Allow},
    {"TrnsfrChks", "Transfer Checks", Group::Allow}, {"EdtAnySftChks", "Edit Any Soft Checks", Group::Allow},
    {"AdjClsdChkTndr", "Adjust Closed Check Tender", Group::Allow},
    {"DestChng", "Destination Change", Group::Allow},
    {"CmbnOwnSftChks", "Combine Own Soft Checks", Group::Allow},
    {"CmbnAnySftChks", "Combine Any Soft Checks", Group::Allow},
    {"TblNoTrnsfrInRMode", "Table # Transfer In R-Mode", Group::Allow},
    {"PluPrcOvrd", "PLU Price Over-ride", Group::Allow}, {"Mgr", "Manager Required Function", Group::Allow},
    {"X1", "X1 Reports", Group::Allow}, {"X2", "X2 Reports", Group::Allow},
    {"XMode", "Post Transactions in X-Mode", Group::Allow}, {"SetDate", "Set Date && Time", Group::Allow},
    {"CashDec", "Cash Declaration", Group::Allow}, {"KbPrcLvl", "Keyboard && Price Set Level", Group::Allow},
    {"TimClk", "Time Clock Edit", Group::Allow}, {"DrawrA", "Always Open Drawer-A", Group::Enable},
    {"DrawrAsgn", "Drawer Assign", Group::Allow}, {"Z1", "Z1 Reports", Group::Allow},
    {"Z2", "Z2 Reports", Group::Allow}, {"PrePoll", "Pre-Poll", Group::Allow},
    {"EJrnl", "Print && Reset E. Journal", Group::Allow}, {"PluEdt", "PLU, CND/CHN Table, TLU Edit", Group::Allow},
    {"FnctKy", "Function Key Edit", Group::Allow}, {"EmpFl", "Employee File Edit", Group::Allow},
    {"JobCodet", "Job Code Edit", Group::Allow}, {"PayRate", "Pay Rate Edit", Group::Allow},
    {"EmpOptn", "Employee Option Edit", Group::Allow}, {"InvtEdtRX", "Inventory Edit In R&&X Mode", Group::Allow},
    {"InvtEdtP", "Inventory Edit In P-Mode", Group::Allow}, {"AuthLvl", "Authority Level Edit", Group::Allow},
    {"PModeAll", "All Other P-Mode Edits", Group::Allow}, {"ForceAuth", "Force Authority", Group::Allow},
    {"PrcSchOvrd", "Price Schedule Over-Ride", Group::Allow}, {"SeatEntry", "Seat # Entry", Group::Enforce},
    {"NoSale", "No Sale R/A && P/0", Group::Allow}, {"OprIntrupt", "Operator Interrupt", Group::Enable},
    {"Training", "Training", Group::Enable}, {"ClearCC", "Clear CC Batch", Group::Allow},
    {"MnulCC", "Manual CC Entry", Group::Allow}, {"PpClear", "Prepolled Area Clearing", Group::Allow},
    {"PrcEdtOnly", "PLU Price Edit Only", Group::Allow}};

// The Allow box lays its many check boxes out in columns.
constexpr int AllowRows = 12;

} // namespace

TFrmEcrPrgKwa3000AuthLvls::TFrmEcrPrgKwa3000AuthLvls(
    QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgMntCtrlDtl(owner, prg, table, source)
{
    setObjectName(QStringLiteral("FrmEcrPrgKwa3000AuthLvls"));
    if (!prg)
        setWindowTitle(QStringLiteral("Authority Levels"));

    pnlAuthLvl = new QWidget(BodyWidget());
    pnlAuthLvl->setObjectName(QStringLiteral("pnlAuthLvl"));
    auto *top = new QFormLayout(pnlAuthLvl);
    // Adds a captioned edit to the top panel's form; the last argument is the field it is bound
    // to, which may differ from the control's name, as "DfltKbLvl" does from "edtDfltKbLvl".
    const auto edit = [this, top](const char *name, const char *caption, const char *field) {
        auto *e = new DBEdit(QLatin1String(field), pnlAuthLvl);
        e->setObjectName(QLatin1String(name));
        top->addRow(QLatin1String(caption), e);
        return e;
    };
    edtNumber = edit("edtNumber", "Number", "Number");
    edtDescriptor = edit("edtDescriptor", "Descriptor", "Descriptor");
    edtDfltKbLvl = edit("edtDfltKbLvl", "Default Keyboard Level", "DfltKbLvl");
    edtDfltKbLvl->setMaxLength(1);
    // The lambda makes a virtual call when the check runs, not now, so the override of a derived
    // window takes effect although it is this constructor that registers the check.
    kwa::dataui::AddExitCheck(edtDfltKbLvl, [this]() { return edtDfltKbLvlExit(); });
    Body()->addRow(pnlAuthLvl);

    auto *boxes = new QWidget(BodyWidget());
    boxes->setObjectName(QStringLiteral("pnlPermissions"));
    auto *row = new QHBoxLayout(boxes);
    // The new grid installs itself as the layout of its box. The loop below and the derived
    // constructor cast box->layout() to QGridLayout without a test, so each box must get this kind
    // of layout here.
    const auto group = [boxes, row](const char *name, const char *caption) {
        auto *g = new QGroupBox(QLatin1String(caption), boxes);
        g->setObjectName(QLatin1String(name));
        new QGridLayout(g);
        row->addWidget(g, 0, Qt::AlignTop);
        return g;
    };
    grpAllow = group("grpAllow", "Allow");
    grpEnable = group("grpEnable", "Enable");
    grpEnforce = group("grpEnforce", "Enforce");
    // The number of check boxes placed so far in each group, indexed by the value of Group. Each
    // group counts for itself, so the permissions of the three groups can stand mixed in the
    // table.
    int placed[3] = {0, 0, 0};
    for (const Permission &p : Permissions) {
        QGroupBox *box = p.group == Group::Allow ? grpAllow : p.group == Group::Enable ? grpEnable : grpEnforce;
        auto *check = new DBCheckBox(QLatin1String(p.caption), QLatin1String(p.field), box);
        check->setObjectName(QStringLiteral("chk") + QLatin1String(p.field));
        int &n = placed[int(p.group)];
        auto *layout = static_cast<QGridLayout *>(box->layout());
        // Fills the Allow box downwards, then to the right. The thirteenth Allow permission,
        // "CmbnAnySftChks", has n = 12 and so goes to row 0 of column 1. The other two groups stay
        // in a single column.
        if (p.group == Group::Allow)
            layout->addWidget(check, n % AllowRows, n / AllowRows);
        else
            layout->addWidget(check, n, 0);
        ++n;
    }
    Body()->addRow(boxes);
}

// Reads the level from the field, not from the edit's text. A level of 7, for example, brings the
// message "Max Value is 5", is replaced by 5 and gives false, so the caller learns that the value
// did not stand as entered.
bool TFrmEcrPrgKwa3000AuthLvls::edtDfltKbLvlExit()
{
    // Without a record there is nothing to check, and the user may leave the edit. A record being
    // inserted counts as one, although the table has no current row for it yet.
    if (!tblToUse || !tblToUse->isOpen()
        || (!tblToUse->hasCurrentRow() && tblToUse->state() != Table::Insert))
        return true;
    try {
        kwa::db::Field level = tblToUse->fieldByName(QStringLiteral("DfltKbLvl"));
        if (level.asInteger() <= kwa::prg::MostDefaultKbLevel)
            return true;
        kwa::ui::showMessage(QStringLiteral("Max Value is %1").arg(kwa::prg::MostDefaultKbLevel));
        // The table goes into edit mode before the field is written, as the check can also run
        // while the record is merely being looked at.
        EnterEditMode();
        level.setAsInteger(kwa::prg::MostDefaultKbLevel);
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
    }
    // Reached after a correction and also after an exception, so a level that could not be read or
    // written is not passed as valid either.
    return false;
}

TFrmEcrPrgKwa3000AuthLvls304::TFrmEcrPrgKwa3000AuthLvls304(
    QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgKwa3000AuthLvls(owner, prg, table, source)
{
    // Replaces the object name that the base constructor has just set.
    setObjectName(QStringLiteral("FrmEcrPrgKwa3000AuthLvls304"));
    // The record holds the level in one BCD byte: two digits.
    edtDfltKbLvl->setMaxLength(2);
    auto *layout = static_cast<QGridLayout *>(grpAllow->layout());
    // The grid holds one item for each check box, so its count is the next free position. The base
    // constructor has placed 45 Allow permissions, so this box goes to row 9 of column 3.
    const int n = layout->count();
    chkMessageEdit = new DBCheckBox(QStringLiteral("Message Edit"), QStringLiteral("MessageEdit"), grpAllow);
    chkMessageEdit->setObjectName(QStringLiteral("chkMessageEdit"));
    layout->addWidget(chkMessageEdit, n % AllowRows, n / AllowRows);
}
