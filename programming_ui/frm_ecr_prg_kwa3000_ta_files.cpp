/*
 * Builds the one-row window of time-and-attendance options and guards its amounts. The constructor
 * places bound check boxes and edits and hooks one shared check to three of the edits. That check
 * reads its values from the table's open record, not from the edits, and passes them to
 * CheckTaOptions. When a value is refused, the check replaces it in the record and answers false.
 */
#include "programming_ui/frm_ecr_prg_kwa3000_ta_files.h"

#include "platform/ui/message_dialogs.h"
#include "programming/kwa3000_time_attendance.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>

using kwa::dataui::DBCheckBox;
using kwa::db::Table;

TFrmEcrPrgKwa3000TaFiles::TFrmEcrPrgKwa3000TaFiles(
    QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgMntCtrl(owner, prg, table, source)
{
    setObjectName(QStringLiteral("FrmEcrPrgKwa3000TaFiles"));
    if (!prg)
        setWindowTitle(QStringLiteral("Maintain Time and Attendance Options"));

    pnlTaFlsOpn2 = new QWidget(BodyWidget());
    pnlTaFlsOpn2->setObjectName(QStringLiteral("pnlTaFlsOpn2"));
    auto *grid = new QGridLayout(pnlTaFlsOpn2);
    auto *approval = new QLabel(QStringLiteral("Manager Approval Required For:"), pnlTaFlsOpn2);
    approval->setObjectName(QStringLiteral("lblMgrApproval"));
    grid->addWidget(approval, 0, 0);
    // The panel must exist before the first call, as each box is created as its child and Qt
    // deletes the box with it.
    const auto check = [this](const char *name, const char *caption, const char *field) {
        auto *box = new DBCheckBox(QLatin1String(caption), QLatin1String(field), pnlTaFlsOpn2);
        box->setObjectName(QLatin1String(name));
        return box;
    };
    chkMgrClkIn = check("chkMgrClkIn", "Clock In", "MgrClkIn");
    chkMrgJobCdChng = check("chkMrgJobCdChng", "Job Code Change", "MrgJobCdChng");
    chkMgfTrng = check("chkMgfTrng", "Training", "MgfTrng");
    chkOutForBrk = check("chkOutForBrk", "Enforce out for Break", "OutForBrk");
    chkPaidBrks = check("chkPaidBrks", "Paid Breaks", "PaidBrks");
    chkOvrTimeDay = check("chkOvrTimeDay", "Overtime starts at Day", "OvrTimeDay");
    // Row 0 holds the approval heading, so both columns start at row 1.
    grid->addWidget(chkMgrClkIn, 1, 0);
    grid->addWidget(chkMrgJobCdChng, 2, 0);
    grid->addWidget(chkMgfTrng, 3, 0);
    grid->addWidget(chkOutForBrk, 1, 1);
    grid->addWidget(chkPaidBrks, 2, 1);
    grid->addWidget(chkOvrTimeDay, 3, 1);
    Body()->addRow(pnlTaFlsOpn2);

    edtOvertimeFactor
        = AddEdit(QStringLiteral("edtOvertimeFactor"), QStringLiteral("Overtime Factor"), QStringLiteral("Over Time Factor"), 4);
    edtOvertimeStart
        = AddEdit(QStringLiteral("edtOvertimeStart"), QStringLiteral("Overtime Start"), QStringLiteral("Over Time Start"), 5);
    edtDigits = AddEdit(QStringLiteral("edtDigits"), QStringLiteral("Digits"), QStringLiteral("Num Last Digs Key Clk"), 2);
    edtTipRpting = AddEdit(
        QStringLiteral("edtTipRpting"), QStringLiteral("Tip Reporting %"), QStringLiteral("Tip Rptng Prcnt Sales"), 7);
    // The check runs on the value the edit wrote on leaving.
    for (kwa::dataui::DBEdit *edit : {edtOvertimeFactor, edtOvertimeStart, edtTipRpting})
        kwa::dataui::AddExitCheck(edit, [this]() { return OptionFieldExit(); });
}

bool TFrmEcrPrgKwa3000TaFiles::OptionFieldExit()
{
    // Outside edit and insert there is no record to correct, so the check passes; false would
    // report a correction that never took place.
    if (!tblToUse || !tblToUse->isOpen()
        || (tblToUse->state() != Table::Edit && tblToUse->state() != Table::Insert))
        return true;
    try {
        const auto value = [this](const char *field) { return tblToUse->fieldByName(QLatin1String(field)).asFloat(); };
        // All three values are checked whichever edit was left. One correction comes back at a
        // time, so a second wrong value shows up on the next run.
        const std::optional<kwa::prg::TaOptionCheck> check = kwa::prg::CheckTaOptions(
            value("Over Time Factor"), value("Over Time Start"), value("Tip Rptng Prcnt Sales"));
        if (!check)
            return true;
        kwa::ui::showMessage(check->message);
        EnterEditMode();
        tblToUse->fieldByName(check->field).setAsFloat(check->value);
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
    }
    // Reached after a correction and also after an exception, so false does not prove that a value
    // was replaced.
    return false;
}
