#pragma once

#include "programming/prg_table_layout.h"
#include "registers/kwa3000_program_classes.h"

#include <QByteArray>
#include <QHash>

class TWorkFile;

// The keyboard (program 2): 5 levels of 120 keys, one 3-byte record each, in
// one block whose record-count byte is 5. A function key is 0xFF and its code
// in two BCD bytes, an item key its item number in three.
//
// The table also keeps the look of each key for the layout designer. A
// receive gives each key the colour of its kind and function code and the
// standard font, and keeps the title and picture the designer stored for that
// level and key.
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
    void ReadTransferFile(TWorkFile &file) override;

    // The colour a received key gets: by its kind and function code.
    static qint64 KeyColor(bool function, qint64 value);

private:
    struct Look
    {
        QString title;
        QByteArray picture;
    };
    // Titles and pictures by level x 1000 + key, while a receive runs.
    QHash<int, Look> m_looks;
};

void RegisterKwa3000Keyboard();

} // namespace kwa::prg
