#pragma once

#include "programming/prg_table_layout.h"
#include "registers/kwa3000_program_classes.h"

// The system options (program 1): one block of 213 data bytes (63 for
// firmware 2.21) that five tables share, each keeping one row:
//
//   System Options       bytes 0-16    register numbers, decimal point,
//                                      currency mark, switches, lanes
//   Transaction Control  bytes 17-32   transaction rules and limits
//   Print Control        bytes 33-47   printing switches, printed groups
//   Tax Control          bytes 48-62   GST/VAT switches, rounding factor
//   Misc. Control        bytes 63-212  interrupt, training cashier, halo
//
// System Options heads the chain and alone is sent and received; each member
// after it re-reads the block, writes its record at its own offset and writes
// the block back longer; Misc. Control, last, marks it with the record count
// 5. A receive hands the same block down the chain, each member decoding its
// own slice; it is staged as a whole, so a member that fails leaves every
// table of the chain as it was.
//
// Variants: the 2.21 classes differ in the block size and end the chain after
// Tax Control; the 3.04 classes in the chain, and Transaction Control and
// Misc. Control in one more switch each; the 4.02 classes have tables of their
// own with the later switches (Transaction Control 4.02 moves the order
// number reset and has no "Alow Edt aftr Auth", which it reads as False).
//
// Misc. Control of the base class carries its three switches only on the 3.02
// and 3.03 drivers; on the others they are sent as zero and read as False.
//
// Everything runs on the program's one thread.
namespace kwa::prg {

// A variant of a member: another layout and another next member.
#define KWA_PRG_OPTIONS_VARIANT(Class, Parent, ...)                                                          \
    class Class : public Parent                                                                              \
    {                                                                                                        \
        KWA_OBJECT(Class, Parent)                                                                            \
                                                                                                             \
    public:                                                                                                  \
        explicit Class(TObject *owner = nullptr)                                                             \
            : Parent(owner)                                                                                  \
        { }                                                                                                  \
        const TableLayout &Layout() const override;                                                          \
        const TClassRef *LinkedPrgClass() const override;                                                    \
        __VA_ARGS__                                                                                          \
    };

KWA_PRG_LAYOUT_CLASS(tEcrPrgKwa3000SystemOptions, TLayoutPrg<::tEcrPrgKwa3000SystemOptions>)
KWA_PRG_OPTIONS_VARIANT(tEcrPrgKwa3000SystemOptions221, tEcrPrgKwa3000SystemOptions)
KWA_PRG_OPTIONS_VARIANT(tEcrPrgKwa3000SystemOptions304, tEcrPrgKwa3000SystemOptions)
KWA_PRG_OPTIONS_VARIANT(tEcrPrgKwa3000SystemOptions402, tEcrPrgKwa3000SystemOptions)

KWA_PRG_LAYOUT_CLASS(tEcrPrgKwa3000TrnsCtrl, TLayoutPrg<::tEcrPrgKwa3000TrnsCtrl>)
KWA_PRG_OPTIONS_VARIANT(tEcrPrgKwa3000TrnsCtrl221, tEcrPrgKwa3000TrnsCtrl)
KWA_PRG_OPTIONS_VARIANT(tEcrPrgKwa3000TrnsCtrl304, tEcrPrgKwa3000TrnsCtrl)
// Its record has no place for "Alow Edt aftr Auth": decoded as False.
KWA_PRG_OPTIONS_VARIANT(tEcrPrgKwa3000TrnsCtrl402, tEcrPrgKwa3000TrnsCtrl,
                        void DecodeRecord(kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex,
                            int &position) override;)

KWA_PRG_LAYOUT_CLASS(tEcrPrgKwa3000PrntCtrl, TLayoutPrg<::tEcrPrgKwa3000PrntCtrl>)
KWA_PRG_OPTIONS_VARIANT(tEcrPrgKwa3000PrntCtrl221, tEcrPrgKwa3000PrntCtrl)
KWA_PRG_OPTIONS_VARIANT(tEcrPrgKwa3000PrntCtrl304, tEcrPrgKwa3000PrntCtrl)
KWA_PRG_OPTIONS_VARIANT(tEcrPrgKwa3000PrntCtrl402, tEcrPrgKwa3000PrntCtrl)

// The base class names Misc. Control of the owning driver's kind as the next
// member (the register layer's choice).
KWA_PRG_LAYOUT_CLASS(tEcrPrgKwa3000TaxCtrl, TLayoutPrg<::tEcrPrgKwa3000TaxCtrl>)
KWA_PRG_OPTIONS_VARIANT(tEcrPrgKwa3000TaxCtrl221, tEcrPrgKwa3000TaxCtrl)
KWA_PRG_OPTIONS_VARIANT(tEcrPrgKwa3000TaxCtrl304, tEcrPrgKwa3000TaxCtrl)
// "GST Taxed By Rate 1and2" travels in bit 4 of the record's first byte.
KWA_PRG_OPTIONS_VARIANT(tEcrPrgKwa3000TaxCtrl402, tEcrPrgKwa3000TaxCtrl)

class tEcrPrgKwa3000MiscCtrl : public TLayoutPrg<::tEcrPrgKwa3000MiscCtrl>
{
    KWA_OBJECT(tEcrPrgKwa3000MiscCtrl, TLayoutPrg<::tEcrPrgKwa3000MiscCtrl>)

public:
    explicit tEcrPrgKwa3000MiscCtrl(TObject *owner = nullptr)
        : TLayoutPrg(owner)
    { }
    const TableLayout &Layout() const override;
    // The layout the record travels in: without the switches unless the
    // owning driver carries them.
    virtual const TableLayout &RecordLayout() const;
    void DecodeRecord(
        kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position) override;
    void EncodeRecord(TRecBuffer &buffer, kwa::db::Table &table, int recordIndex, int &position) override;
};

class tEcrPrgKwa3000MiscCtrl304 : public tEcrPrgKwa3000MiscCtrl
{
    KWA_OBJECT(tEcrPrgKwa3000MiscCtrl304, tEcrPrgKwa3000MiscCtrl)

public:
    explicit tEcrPrgKwa3000MiscCtrl304(TObject *owner = nullptr)
        : tEcrPrgKwa3000MiscCtrl(owner)
    { }
    const TableLayout &Layout() const override;
    const TableLayout &RecordLayout() const override;
};

void RegisterKwa3000SystemOptions();

} // namespace kwa::prg
