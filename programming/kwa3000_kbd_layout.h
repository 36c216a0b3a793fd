#pragma once

#include "programming/kwa3000_keyboard.h"

// The keyboard layout data: program 2 kept in a table of its own
// ("tEcrPrgKwa3000KbdLayout"), with the keyboard's record, block and table.
// No firmware creates it; a stored program object of this class (in a stored
// action, say) sends and receives the keyboard like the keyboard table. A
// receive empties the table and gives each key the colour of its kind and
// function code, white 10-point Arial, a single cap and neither title nor
// picture (the designer's are lost); a new table holds the register's standard keyboard on every level
// in grey keys with black 10-point Arial.
namespace kwa::prg {

class tEcrPrgKwa3000KbdLayout : public tEcrPrgKwa3000Kbrd
{
    KWA_OBJECT(tEcrPrgKwa3000KbdLayout, tEcrPrgKwa3000Kbrd)

public:
    explicit tEcrPrgKwa3000KbdLayout(TObject *owner = nullptr)
        : tEcrPrgKwa3000Kbrd(owner)
    { }
    QString PrgName() const override;
    const TableLayout &Layout() const override;
    void DecodeRecord(
        kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position) override;
    void FillDefaultRecords(kwa::db::Table &table) override;
};

void RegisterKwa3000KbdLayout();

} // namespace kwa::prg
