#pragma once

// Registers the windows and print layouts of the condiment tables
// (TFrmEcrPrgKwa3000CondTablesFm, TFrmEcrPrgKwa3000CondTablesQr) and of the
// tax tables (TFrmEcrPrgKwa3000TaxTableFm, TFrmEcrPrgKwa3000TaxTableQr).
void RegisterCondimentTaxWindows();
