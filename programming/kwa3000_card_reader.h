#pragma once

#include "programming/prg_table_layout.h"
#include "registers/kwa3000_program_classes.h"

// The magnetic card reader (program 33): one record in one block. The
// 100-byte record holds the reader's switches, where the employee card and
// the two universal card formats carry their identifier, number and date, and
// the macros of the fifty universal card tables; from firmware 2.24 the
// 350-byte record adds twenty-five media type ranges. Both classes keep their
// row in one table ("Macro Table 01" to "Macro Table 50" are kept there but
// never sent; the base class leaves the media fields null).
namespace kwa::prg {

// The table shows its switches as words (InstallCardReaderTexts) each time
// it opens.
KWA_PRG_LAYOUT_CLASS(
    tEcrPrgKwa3000CrdRdr, TLayoutPrg<::tEcrPrgKwa3000CrdRdr>, void CreateTableObject() override;)
KWA_PRG_LAYOUT_CLASS(tEcrPrgKwa3000CrdRdrV224, tEcrPrgKwa3000CrdRdr)

// The words of the switches of an open card reader table (true;false):
// "Enabled", "UCSwipe", "UC2Frmt" "Enabled;Disabled", "CCSwipe"
// "Enabled:;Disabled", "SignOn" "Enter Code;Swipe Card", the tracks
// "Track1;Track2", the checks and "Uc2PassNumber" "Yes;No" (BooleanTexts).
void InstallCardReaderTexts(kwa::db::Table &table);

void RegisterKwa3000CardReader();

} // namespace kwa::prg
