#pragma once

#include "programming/kwa3000_data_modules.h"
#include "programming/prg_table_layout.h"
#include "registers/kwa3000_program_classes.h"

#include <memory>

// The magnetic card reader (program 33): one record in one block. The
// 100-byte record holds the reader's switches, where the employee card and
// the two universal card formats carry their identifier, number and date, and
// the macros of the fifty universal card tables; from firmware 2.24 the
// 350-byte record adds twenty-five media type ranges. Both classes keep their
// row in one table ("Macro Table 01" to "Macro Table 50" are kept there but
// never sent; the base class leaves the media fields null).
namespace kwa::prg {

// The table object is the table component of a data module of the program's
// own (TdmEcrPrgKwa3000CrdRdr), which shows the switches as words
// (InstallCardReaderTexts) each time the table opens.
KWA_PRG_LAYOUT_CLASS(tEcrPrgKwa3000CrdRdr, TLayoutPrg<::tEcrPrgKwa3000CrdRdr>,
    ~tEcrPrgKwa3000CrdRdr() override;
    void CreateTableObject() override;
    TdmEcrPrgKwa3000CrdRdr *DataModule() const { return m_dataModule.get(); }

    private:
    std::unique_ptr<TdmEcrPrgKwa3000CrdRdr> m_dataModule;)
KWA_PRG_LAYOUT_CLASS(tEcrPrgKwa3000CrdRdrV224, tEcrPrgKwa3000CrdRdr)

// The words of the switches of an open card reader table (true;false):
// "Enabled", "UCSwipe", "UC2Frmt" "Enabled;Disabled", "CCSwipe"
// "Enabled:;Disabled", "SignOn" "Enter Code;Swipe Card", the tracks
// "Track1;Track2", the checks and "Uc2PassNumber" "Yes;No" (BooleanTexts).
void InstallCardReaderTexts(kwa::db::Table &table);

void RegisterKwa3000CardReader();

} // namespace kwa::prg
