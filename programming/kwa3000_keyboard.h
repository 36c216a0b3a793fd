#pragma once

#include "programming/prg_table_layout.h"
#include "registers/kwa3000_program_classes.h"

#include <QHash>
#include <QString>

// The keyboard (program 2): 5 levels of 120 keys, one 3-byte record each, in
// one block whose record-count byte is 5. A function key is 0xFF and its code
// in two BCD bytes, an item key its item number in three.
//
// The table also keeps the look of each key for the layout designer. A
// receive empties the table and decodes the register's keys: each key is a
// single cap in the colour of its kind and function code and the standard
// font, with no title (the designer shows its item's name) and no picture.
namespace kwa::prg {

class tEcrPrgKwa3000Kbrd : public TLayoutPrg<::tEcrPrgKwa3000Kbrd>
{
    KWA_OBJECT(tEcrPrgKwa3000Kbrd, TLayoutPrg<::tEcrPrgKwa3000Kbrd>)

public:
    static constexpr int Levels = 5;
    static constexpr int KeysPerLevel = 120;

    explicit tEcrPrgKwa3000Kbrd(TObject *owner = nullptr)
        : TLayoutPrg(owner)
    { }
    const TableLayout &Layout() const override;
    void DecodeRecord(
        kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position) override;
    void EncodeRecord(TRecBuffer &buffer, kwa::db::Table &table, int recordIndex, int &position) override;
    void FillDefaultRecords(kwa::db::Table &table) override;

    // The colour a received key gets: by its kind and function code.
    static qint64 KeyColor(bool function, qint64 value);

    // The "Title" of a cap whose title was cleared in the designer: the one
    // character 0x01 (a null title shows the name of the key's item). Titles
    // stay in the table: the key record the register gets has none.
    static inline const QString EmptyTitle = QStringLiteral("\x01");

};

void RegisterKwa3000Keyboard();

} // namespace kwa::prg
