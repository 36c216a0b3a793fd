#pragma once

#include "programming/prg_table_layout.h"
#include "registers/kwa3000_program_classes.h"

#include <QObject>

#include <memory>

// The register's inventory items (program code 23): the ingredients that
// recipes draw on, each with its unit, the quantity of that unit and its
// cost.
//
// Record, 29 bytes: Descriptor (12, program text), "FCTR" (3, signed BCD),
// "Unit Desc" (4, text), "Cost" (5, signed BCD in thousandths), "Recipe Unit"
// (4, text), and the flags "Scale" (bit 0) and "Actual Invt" (bit 1) of byte
// 28. The record carries no number: a received item's "Number" is its place,
// 65 to a block, counted from 1. A new table starts empty.
//
// Everything runs on the program's one thread.
namespace kwa::prg {

// The table of the inventory items: "Scale" shows and takes "Scale" and
// "Manual Entry", "Actual Invt" "Entered" and "Calculated".
class TdmEcrPrgKwa3000InvtItm : public QObject
{
    Q_OBJECT

public:
    explicit TdmEcrPrgKwa3000InvtItm(tEcrPrg &program, QObject *parent = nullptr);

    tEcrPrg &Prg() const { return m_program; }
    kwa::db::Table *tblEcrPrgKwa3000InvtItm() const { return m_table; }

    static void InstallFieldTexts(kwa::db::Table &table);

private:
    tEcrPrg &m_program;
    kwa::db::Table *m_table;
};

class tEcrPrgKwa3000InvtItm : public TLayoutPrg<::tEcrPrgKwa3000InvtItm>
{
    KWA_OBJECT(tEcrPrgKwa3000InvtItm, TLayoutPrg<::tEcrPrgKwa3000InvtItm>)

public:
    explicit tEcrPrgKwa3000InvtItm(TObject *owner = nullptr)
        : TLayoutPrg(owner)
    { }
    ~tEcrPrgKwa3000InvtItm() override;
    const TableLayout &Layout() const override;
    void CreateTableObject() override;

private:
    std::unique_ptr<TdmEcrPrgKwa3000InvtItm> m_dataModule;
};

void RegisterKwa3000InvtItm();

} // namespace kwa::prg
