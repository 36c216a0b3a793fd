#pragma once

#include "programming/kwa3000_data_modules.h"
#include "programming/prg_table_layout.h"
#include "registers/kwa3000_program_classes.h"

#include <memory>

// The register's texts, program 8 ("Messages"): a head that carries the
// program code and writes no block, then one member per kind of text, each
// naming the next. Block 1 is shared by the logo lines (data offset 0), the
// tax names (192), the month names (224) and the system descriptors (260);
// the report descriptors fill block 2, the error messages blocks 3 to 5 (2.21:
// 3 and 4), the approval messages block 6 (2.21: 5) and the agreement message
// block 7 (none in 2.21). The 2.21 classes differ in the next member and, for
// the error and approval messages, in their blocks.
//
// Sending refuses a member table whose rows do not fit its blocks (the
// block-1 tables must hold exactly their one row) with ETableRowCount naming
// the table and the count, before anything is written.
namespace kwa::prg {

// The head: a table of one field that stays empty.
class tEcrPrgKwa3000Messages : public TLayoutPrg<::tEcrPrgKwa3000Messages>
{
    KWA_OBJECT(tEcrPrgKwa3000Messages, TLayoutPrg<::tEcrPrgKwa3000Messages>)

public:
    explicit tEcrPrgKwa3000Messages(TObject *owner = nullptr)
        : TLayoutPrg(owner)
    { }
    const TableLayout &Layout() const override;
    // Writes no block.
    void EncodeBlock(TRecBuffer &buffer, int32_t &blkNo, kwa::db::Table &table, int32_t &blkLen) override;
};

// A 2.21 class: its parent with another next member.
#define KWA_PRG_221(Class, Parent)                                                                           \
    class Class : public Parent                                                                              \
    {                                                                                                        \
        KWA_OBJECT(Class, Parent)                                                                            \
                                                                                                             \
    public:                                                                                                  \
        explicit Class(TObject *owner = nullptr)                                                             \
            : Parent(owner)                                                                                  \
        { }                                                                                                  \
        const TClassRef *LinkedPrgClass() const override;                                                    \
    };

KWA_PRG_221(tEcrPrgKwa3000Messages221, tEcrPrgKwa3000Messages)

KWA_PRG_LAYOUT_CLASS(tEcrPrgKwa3000LogoMsgs, TLayoutPrg<::tEcrPrgKwa3000LogoMsgs>)
KWA_PRG_221(tEcrPrgKwa3000LogoMsgs221, tEcrPrgKwa3000LogoMsgs)
KWA_PRG_LAYOUT_CLASS(tEcrPrgKwa3000TaxDesc, TLayoutPrg<::tEcrPrgKwa3000TaxDesc>)
KWA_PRG_221(tEcrPrgKwa3000TaxDesc221, tEcrPrgKwa3000TaxDesc)
KWA_PRG_LAYOUT_CLASS(tEcrPrgKwa3000MnthDesc, TLayoutPrg<::tEcrPrgKwa3000MnthDesc>)
KWA_PRG_221(tEcrPrgKwa3000MnthDesc221, tEcrPrgKwa3000MnthDesc)
KWA_PRG_LAYOUT_CLASS(tEcrPrgKwa3000SysDesc, TLayoutPrg<::tEcrPrgKwa3000SysDesc>)
KWA_PRG_221(tEcrPrgKwa3000SysDesc221, tEcrPrgKwa3000SysDesc)
// The table object is the table component tblEcrPrgKwa3000RptDesc of a data
// module of the program's own (TdmEcrPrgKwa3000).
KWA_PRG_LAYOUT_CLASS(tEcrPrgKwa3000RptDesc, TLayoutPrg<::tEcrPrgKwa3000RptDesc>,
    ~tEcrPrgKwa3000RptDesc() override;
    void CreateTableObject() override;
    TdmEcrPrgKwa3000 *DataModule() const { return m_dataModule.get(); }

    private:
    std::unique_ptr<TdmEcrPrgKwa3000> m_dataModule;)
KWA_PRG_221(tEcrPrgKwa3000RptDesc221, tEcrPrgKwa3000RptDesc)
KWA_PRG_LAYOUT_CLASS(tEcrPrgKwa3000ErrMsg, TLayoutPrg<::tEcrPrgKwa3000ErrMsg>)
KWA_PRG_LAYOUT_CLASS(
    tEcrPrgKwa3000ErrMsg221, tEcrPrgKwa3000ErrMsg, const TClassRef *LinkedPrgClass() const override;)
KWA_PRG_LAYOUT_CLASS(tEcrPrgKwa3000AprvlMsg, TLayoutPrg<::tEcrPrgKwa3000AprvlMsg>)
KWA_PRG_LAYOUT_CLASS(
    tEcrPrgKwa3000AprvlMsg221, tEcrPrgKwa3000AprvlMsg, const TClassRef *LinkedPrgClass() const override;)

// Sixteen lines of 40 plain characters (no character mapped), and the
// record's raw bytes in four Bytes fields written on receiving.
KWA_PRG_LAYOUT_CLASS(
    tEcrPrgKwa3000AgrmntMsg, TLayoutPrg<::tEcrPrgKwa3000AgrmntMsg>,
    void DecodeRecord(kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position)
        override;
    void EncodeRecord(TRecBuffer &buffer, kwa::db::Table &table, int recordIndex, int &position) override;)

void RegisterKwa3000Messages();

} // namespace kwa::prg
