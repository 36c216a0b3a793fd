/*
 * Lays out one condiment chain as a read-only number and sixteen edits of up to three characters.
 */
#include "programming_ui/frm_ecr_prg_kwa3000_cond_chains_fm.h"

TFrmEcrPrgKwa3000CondChainsFm::TFrmEcrPrgKwa3000CondChainsFm(
    QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgMntCtrlDtl(owner, prg, table, source)
{
    setObjectName(QStringLiteral("FrmEcrPrgKwa3000CondChainsFm"));
    setWindowTitle(QStringLiteral("Maintain Condiment Chains"));
    AddText(QStringLiteral("DBText1"), QStringLiteral("Condiment Table Number "), QStringLiteral("Chain"));
    // Caption and field name differ for one-digit numbers: "Table 1" is shown for the field "Table
    // 01".
    for (int k = 1; k <= 16; ++k)
        AddEdit(QStringLiteral("DBEdit%1").arg(k), QStringLiteral("Table %1").arg(k),
            QStringLiteral("Table %1").arg(k, 2, 10, QLatin1Char('0')), 3);
}
