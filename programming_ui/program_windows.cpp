#include "programming_ui/program_windows.h"

#include "programming_ui/condiment_tax_windows.h"
#include "programming_ui/frm_ecr_prg_kwa3000_cond_chains_fm.h"
#include "programming_ui/frm_ecr_prg_kwa3000_coupon.h"
#include "programming_ui/frm_ecr_prg_kwa3000_func_keys.h"
#include "programming_ui/frm_ecr_prg_kwa3000_kbd_layout.h"
#include "programming_ui/frm_ecr_prg_kwa3000_lkup_fm.h"
#include "programming_ui/frm_ecr_prg_kwa3000_macro_fm.h"
#include "programming_ui/frm_ecr_prg_kwa3000_plu_fm.h"
#include "programming_ui/frm_ecr_prg_kwa3000_plu_grd.h"
#include "programming_ui/frm_ecr_prg_kwa3000_plu_sale.h"
#include "programming_ui/frm_ecr_prg_kwa3000_recipes_fm.h"
#include "programming_ui/frm_ecr_prg_kwa3000_register_tables.h"
#include "programming_ui/frm_ecr_prg_kwa3000_rs232_config_fm.h"
#include "programming_ui/frm_ecr_prg_kwa3000_sys_optns.h"
#include "programming_ui/frm_ecr_prg_mnt_grd.h"
#include "programming_ui/frm_ecr_prg_mnt_grd_qr.h"
#include "programming_ui/message_windows.h"
#include "programming_ui/register_table_windows.h"
#include "programming_ui/time_attendance_windows.h"

namespace {

QList<QPair<QString, QString>> Captioned(const QList<QPair<const char *, const char *>> &pairs)
{
    QList<QPair<QString, QString>> fields;
    for (const auto &[caption, field] : pairs)
        fields.append({QLatin1String(caption), QLatin1String(field)});
    return fields;
}

void RegisterItemLayouts()
{
    TableLayoutSpec plu;
    plu.title = QStringLiteral("PLU List");
    plu.landscape = true;
    plu.labelPairs = true;
    plu.fields = Captioned({{"PluCode", "PluCode"}, {"Descriptor", "Descriptor"}, {"Tax 1", "Tax1"},
        {"Coupon 1", "Coupon1"}, {"Shift Type 1", "ShftTyp1"}, {"Shift Type", "ShftTyp"}, {"Negative", "Negative"},
        {"Kgg Num", "KggNum"}, {"Receipt", "Receipt"}, {"Depostit", "Deposit"}, {"Memo", "Memo"},
        {"Price", "PriceHalo"}, {"Tax 2", "Tax2"}, {"Coupon 2", "Coupon2"}, {"Shift Type 2", "ShftTyp2"},
        {"Condiment", "Cndmnt"}, {"Neg Inventory", "NegInvt"}, {"Kitchen", "Kitchen"}, {"Preset", "Preset"},
        {"Inactive", "Inactive"}, {"KV Color", "KvColor"}, {"Linked PLU", "LinkPlu"}, {"Tax 3", "Tax3"},
        {"Coupon 3", "Coupon3"}, {"Shift Type 3", "ShftTyp3"}, {"Cond Chain", "CndmntTblChain"},
        {"Discount", "Disc"}, {"KP Color", "PrintRed"}, {"Piece Count", "PieceCnt"}, {"Display", "Disp"},
        {"KV Group", "KvGroup"}, {"PLU Type", "PluType"}, {"Tax 4", "Tax4"}, {"Prod Mix Group 1", "PrdMxGrp1"},
        {"Journal", "Journal"}, {"KP Group", "KpGroup"}, {"Recipe Num", "RecipeNum"}, {"Cond Type", "CndmntTyp"},
        {"Sub Group", "SubGrp"}, {"Menu Lookup", "MenuLkup"}, {"Scale", "Scale"}, {"Prod Mix Group 2", "PrdMxGrp2"},
        {"NonAdd", "NonAdd"}, {"Auto Grill", "AutoGrill"}, {"Special Stock", "SpItmStk"}, {"Promo", "Promo"},
        {"Tare Weight", "TareWgtTbl"}});
    RegisterPrintLayout(QStringLiteral("TfrmEcrPrgKwa3000PluQr"),
        [plu](QWidget *owner) { return std::make_unique<TFrmEcrPrgMntGrdQrList>(plu, owner); });

    TableLayoutSpec lookup;
    lookup.title = QStringLiteral("Lookup");
    lookup.landscape = true;
    lookup.fields = Captioned({{"PluCode", "PluCode"}, {"Descriptor", "Descriptor"},
        {"Manager Control", "Manager Control"}, {"Lookup Type", "Lookup Type"}});
    for (int slot = 1; slot <= 7; ++slot)
        lookup.fields.append({QStringLiteral("Function/Menu# %1").arg(slot), QStringLiteral("Function/Menu Code%1").arg(slot)});
    RegisterPrintLayout(QStringLiteral("TFrmEcrPrgKwa3000LkupQr"),
        [lookup](QWidget *owner) { return std::make_unique<TFrmEcrPrgMntGrdQrList>(lookup, owner); });
}

} // namespace

void RegisterProgramWindows()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    RegisterPrgWindow<TFrmEcrPrgMntGrd>(QStringLiteral("TFrmEcrPrgMntGrd"));
    RegisterPrgWindow<TfrmEcrPrgKwa3000PluGrd>(QStringLiteral("TfrmEcrPrgKwa3000PluGrd"));
    RegisterPrgWindow<TFrmEcrPrgKwa3000CondChainsFm>(QStringLiteral("TFrmEcrPrgKwa3000CondChainsFm"));
    RegisterProgramTableLayouts();
    RegisterItemLayouts();
    RegisterTableRecordWindows();
    RegisterPluSaleWindow();
    RegisterRs232ConfigWindows();
    RegisterSystemOptionWindows();
    RegisterCondimentTaxWindows();
    RegisterTimeAttendanceWindows();
    RegisterFunctionKeyWindows();
    RegisterLookupWindows();
    RegisterItemDetailWindow();
    RegisterRecipeWindows();
    RegisterCouponWindows();
    RegisterMacroWindows();
    RegisterMessageWindows();
    RegisterRegisterTableWindows();
    RegisterKbdLayoutWindow();
}
