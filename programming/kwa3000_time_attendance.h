#pragma once

#include "programming/prg_table_layout.h"
#include "registers/kwa3000_program_classes.h"

// Time and attendance (program 21): one block of 861 data bytes shared by the
// job codes (offset 0, 20 x 10 bytes), the pay rates (200, 50 x 3), the
// authority levels (350, 20 x 25) and the options record (850, 11 bytes). The
// options head the chain; each member re-encodes the block with its slice and
// writes it back whole; the authority levels, last, mark it with the record
// count 91. The 3.04 classes differ in the chain and in one more permission of
// the authority levels ("MessageEdit").
//
// The block needs exactly one options row, 20 job codes, 50 pay rates and 20
// levels: sending refuses any other count (ETableRowCount).
//
// The employees (program 20) point into the job codes and pay rates.
namespace kwa::prg {

KWA_PRG_LAYOUT_CLASS(tEcrPrgKwa3000TaFls, TLayoutPrg<::tEcrPrgKwa3000TaFls>)
KWA_PRG_LAYOUT_CLASS(tEcrPrgKwa3000JobCodes, TLayoutPrg<::tEcrPrgKwa3000JobCodes>)
KWA_PRG_LAYOUT_CLASS(tEcrPrgKwa3000PayRates, TLayoutPrg<::tEcrPrgKwa3000PayRates>)
KWA_PRG_LAYOUT_CLASS(tEcrPrgKwa3000AuthLvls, TLayoutPrg<::tEcrPrgKwa3000AuthLvls>)

// A 3.04 class: its parent with another next member.
#define KWA_PRG_304(Class, Parent, ...)                                                                      \
    class Class : public Parent                                                                              \
    {                                                                                                        \
        KWA_OBJECT(Class, Parent)                                                                            \
                                                                                                             \
    public:                                                                                                  \
        explicit Class(TObject *owner = nullptr)                                                             \
            : Parent(owner)                                                                                  \
        { }                                                                                                  \
        const TClassRef *LinkedPrgClass() const override;                                                    \
        __VA_ARGS__                                                                                          \
    };

KWA_PRG_304(tEcrPrgKwa3000TaFls304, tEcrPrgKwa3000TaFls)
KWA_PRG_304(tEcrPrgKwa3000JobCodes304, tEcrPrgKwa3000JobCodes)
KWA_PRG_304(tEcrPrgKwa3000PayRates304, tEcrPrgKwa3000PayRates)
KWA_PRG_304(tEcrPrgKwa3000AuthLvls304, tEcrPrgKwa3000AuthLvls, const TableLayout &Layout() const override;)

// The employee file: 34-byte records, 50 to a block, numbered across the
// transfer. A key of more than the 32 bits of its field fails the receive.
KWA_PRG_LAYOUT_CLASS(tEcrPrgKwa3000Employee, TLayoutPrg<::tEcrPrgKwa3000Employee>)

void RegisterKwa3000TimeAttendance();

} // namespace kwa::prg
