#pragma once

#include "programming/kwa3000_ta_data_modules.h"
#include "programming/prg_table_layout.h"
#include "registers/kwa3000_program_classes.h"

#include <memory>
#include <optional>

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
// The authority levels keep their table in a data module
// (TdmEcrPrgKwa3000TaFls), made when the program first needs its table and
// kept until the program goes; the 3.04 class takes the module's other table.
KWA_PRG_LAYOUT_CLASS(tEcrPrgKwa3000AuthLvls, TLayoutPrg<::tEcrPrgKwa3000AuthLvls>,
    ~tEcrPrgKwa3000AuthLvls() override;
    void CreateTableObject() override;
    // The module, or null before the first OpenTable.
    TdmEcrPrgKwa3000TaFls *DataModule() const { return m_dataModule.get(); }

    protected:
    TdmEcrPrgKwa3000TaFls &MakeDataModule();

    private:
    std::unique_ptr<TdmEcrPrgKwa3000TaFls> m_dataModule;)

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
KWA_PRG_304(tEcrPrgKwa3000AuthLvls304, tEcrPrgKwa3000AuthLvls, const TableLayout &Layout() const override;
            void CreateTableObject() override;)

// The employee file: 34-byte records, 50 to a block, numbered across the
// transfer. A key of more than the 32 bits of its field fails the receive.
// Its table is the one of its data module (TdmEcrPrgKwa3000Employee), made
// when the program first needs its table and kept until the program goes.
KWA_PRG_LAYOUT_CLASS(tEcrPrgKwa3000Employee, TLayoutPrg<::tEcrPrgKwa3000Employee>,
    ~tEcrPrgKwa3000Employee() override;
    void CreateTableObject() override;
    // The module, or null before the first OpenTable.
    TdmEcrPrgKwa3000Employee *DataModule() const { return m_dataModule.get(); }

    private:
    std::unique_ptr<TdmEcrPrgKwa3000Employee> m_dataModule;)

// The check of the time-and-attendance options run when the user leaves
// "Overtime Factor", "Overtime Start" or "Tip Reporting %": the first of
// "Over Time Factor" (10 or more: 9.99), "Over Time Start" (100 or more:
// 99.99) and "Tip Rptng Prcnt Sales" (100 or more: 99.999) that is too large,
// with the value the field takes and the message "Max Value is <limit>"; or
// nothing when all three stand.
struct TaOptionCheck
{
    QString field;
    double value = 0;
    QString message;
};
std::optional<TaOptionCheck> CheckTaOptions(double overTimeFactor, double overTimeStart, double tipPercent);

// The check of an authority level's default keyboard level in the base
// window: above MostDefaultKbLevel (5, programming/field_rules.h) it becomes
// 5 with "Max Value is 5".

void RegisterKwa3000TimeAttendance();

} // namespace kwa::prg
