#pragma once

#include "programming/kwa3000_data_modules.h"
#include "programming/prg_table_layout.h"
#include "registers/kwa3000_program_classes.h"

#include <memory>

// The condiment tables (program 26): 41-byte records, 40 to a block, each the
// number of choices, two switches and thirteen item numbers. The table
// number is the record's place in the transfer; rows are sent in "Table"
// order, so numbers with gaps close up on the next receive. A new table is
// empty. The program's table shows "Done" as "Done " or "Not Done" and
// "Mult" as "Yes" or "No" (and takes those texts, or True and False, typed).
namespace kwa::prg {

// The table object is the table component of a data module of the program's
// own (TdmEcrPrgKwa3000CondTables).
KWA_PRG_LAYOUT_CLASS(tEcrPrgKwa3000CondTables, TLayoutPrg<::tEcrPrgKwa3000CondTables>,
    ~tEcrPrgKwa3000CondTables() override;
    void CreateTableObject() override;
    TdmEcrPrgKwa3000CondTables *DataModule() const { return m_dataModule.get(); }

    private:
    std::unique_ptr<TdmEcrPrgKwa3000CondTables> m_dataModule;)

// "Done" as "Done " or "Not Done", "Mult" as "Yes" or "No", on an open
// condiment table.
void InstallCondimentTableTexts(kwa::db::Table &table);

void RegisterKwa3000CondimentTables();

} // namespace kwa::prg
