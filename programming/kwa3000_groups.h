#pragma once

#include "programming/prg_table_layout.h"
#include "registers/kwa3000_program_classes.h"

#include <QHash>

class TWorkFile;

// The groups of the Kwa 3000 (program 17): block 1 carries the sub groups,
// block 2 the major groups. "Groups" is sent and received and keeps the sub
// groups; "Sub Group" maintains the same table; "Major Group" follows in the
// same transfer with a table of its own.
//
// The switch "Value" of the settings section "Quorvel" (read afresh each time)
// gives the major groups a back-office field "Percent" that a receive keeps:
// with it on, a received major group replaces "Descriptor" and "Time Period
// Print" of the row with its number, and rows the register no longer sends
// stay.
namespace kwa::prg {

KWA_PRG_LAYOUT_CLASS(tEcrPrgKwa3000Groups, TLayoutPrg<::tEcrPrgKwa3000Groups>)

KWA_PRG_LAYOUT_CLASS(tEcrPrgKwa3000SubGrp, tEcrPrgKwa3000Groups, QString PrgName() const override;)

class tEcrPrgKwa3000MajGrp : public tEcrPrgKwa3000Groups
{
    KWA_OBJECT(tEcrPrgKwa3000MajGrp, tEcrPrgKwa3000Groups)

public:
    explicit tEcrPrgKwa3000MajGrp(TObject *owner = nullptr)
        : tEcrPrgKwa3000Groups(owner)
    { }
    const TableLayout &Layout() const override;
    QString PrgName() const override;
    const TClassRef *LinkedPrgClass() const override;
    TDetailFormClass DetailFormClass() const override;
    void DefineTable(kwa::db::TableDef &table) override;
    void DecodeRecord(
        kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position) override;
    void ReadTransferFile(TWorkFile &file) override;
    // With the switch on, the rows the register did not send follow the
    // decoded ones.
    void DecodeBlock(kwa::db::Table &table, const TRecBuffer &buffer) override;

    // The settings switch.
    static bool KeepsPercent();

private:
    struct Kept
    {
        QString descriptor;
        bool timePeriodPrint = false;
        QVariant percent;
    };
    bool m_keeping = false;
    QHash<int, Kept> m_kept;
};

void RegisterKwa3000Groups();

} // namespace kwa::prg
