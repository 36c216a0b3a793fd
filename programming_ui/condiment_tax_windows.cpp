/*
 * Registers two record windows and two print layouts, each under its class name as a string, which
 * must stay in step with the class; a layout's factory hands its new object over in a unique_ptr,
 * so the receiver owns it.
 */
#include "programming_ui/condiment_tax_windows.h"

#include "programming_ui/frm_ecr_prg_kwa3000_cond_tables_fm.h"
#include "programming_ui/frm_ecr_prg_kwa3000_tax_table_fm.h"

void RegisterCondimentTaxWindows()
{
    RegisterPrgWindow<TFrmEcrPrgKwa3000CondTablesFm>(QStringLiteral("TFrmEcrPrgKwa3000CondTablesFm"));
    RegisterPrintLayout(QStringLiteral("TFrmEcrPrgKwa3000CondTablesQr"),
        [](QWidget *owner) { return std::make_unique<TFrmEcrPrgKwa3000CondTablesQr>(owner); });
    RegisterPrgWindow<TFrmEcrPrgKwa3000TaxTableFm>(QStringLiteral("TFrmEcrPrgKwa3000TaxTableFm"));
    RegisterPrintLayout(QStringLiteral("TFrmEcrPrgKwa3000TaxTableQr"),
        [](QWidget *owner) { return std::make_unique<TFrmEcrPrgKwa3000TaxTableQr>(owner); });
}
