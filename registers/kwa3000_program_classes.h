#pragma once

#include "registers/ecr_prg_kwa3000.h"

#include <QString>

#include <cstdint>

// The programming tables of the Kwa 3000 line: one class per table and
// firmware variant, as the firmware classes create them (ecr_kwa3000_firmware.h)
// and as stored records name them. The memory allocation tables live in
// ecr_prg_kwa3000_memalloc.h.
//
// Each class answers its identity: PrgName, PrgCode (the program code the link
// sends when the table heads a transfer; 0 for a table reached only through a
// chain) and LinkedPrgClass (the table written and read after it in the same
// transfer file; none ends the chain). A variant that names no linked table
// ends its chain even where its parent names one. Record layouts, table
// definitions and windows of the tables are added to the classes themselves.
//
// Everything runs on the program's one thread.

// A table class that answers only its identity.
#define KWA3000_PROGRAM_CLASS(Class, Parent)                                                                 \
    KWA_ECR_FNCT_CLASS(Class, Parent, uint8_t PrgCode() const override; QString PrgName() const override;    \
                       const TClassRef *LinkedPrgClass() const override;)

// --- Items, function keys, inventory --------------------------------------

KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000FnctKys, tEcrPrgKwa3000)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000InvtItm, tEcrPrgKwa3000)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000PLU, tEcrPrgKwa3000)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000PLUReplace, tEcrPrgKwa3000PLU)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000PLUSale, tEcrPrgKwa3000)

// The look-up keys: their records follow the items' records in the items'
// blocks, so the table always continues the block the items left.
class tEcrPrgKwa3000Lkup : public tEcrPrgKwa3000PLU
{
    KWA_OBJECT(tEcrPrgKwa3000Lkup, tEcrPrgKwa3000PLU)

public:
    // Sets ContinueBlock.
    explicit tEcrPrgKwa3000Lkup(TObject *owner = nullptr);
    uint8_t PrgCode() const override;
    QString PrgName() const override;
    const TClassRef *LinkedPrgClass() const override;
    // Sets ContinueBlock again before every write: the framework clears it on
    // the first block it builds, and a look-up table written without it would
    // overwrite the items at the start of their last block.
    void WriteTransferFile(TWorkFile &file, bool newFile) override;
    // Sets ContinueBlock for the write it looks at, as every write does.
    QList<QByteArray> BlocksOfAWrite(
        kwa::db::Table &table, int32_t blocksInFile, const QByteArray &lastBlock) override;
};

// --- Register program tables -----------------------------------------------

KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000AgrmntMsg, tEcrPrgKwa3000)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000AprvlMsg, tEcrPrgKwa3000)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000AprvlMsg221, tEcrPrgKwa3000AprvlMsg)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000AuthLvls, tEcrPrgKwa3000)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000AuthLvls304, tEcrPrgKwa3000AuthLvls)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000CondChains, tEcrPrgKwa3000)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000Coupon, tEcrPrgKwa3000)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000Coupon224, tEcrPrgKwa3000Coupon)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000DateTime, tEcrPrgKwa3000)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000DiscCat, tEcrPrgKwa3000)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000DrwrAssign, tEcrPrgKwa3000)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000Employee, tEcrPrgKwa3000)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000ErrMsg, tEcrPrgKwa3000)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000ErrMsg221, tEcrPrgKwa3000ErrMsg)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000Groups, tEcrPrgKwa3000)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000JobCodes, tEcrPrgKwa3000)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000JobCodes304, tEcrPrgKwa3000JobCodes)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000Kbrd, tEcrPrgKwa3000)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000KpgDesc, tEcrPrgKwa3000)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000Logo, tEcrPrgKwa3000)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000LogoMsgs, tEcrPrgKwa3000)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000LogoMsgs221, tEcrPrgKwa3000LogoMsgs)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000Macro, tEcrPrgKwa3000)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000MajGrp, tEcrPrgKwa3000Groups)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000Messages, tEcrPrgKwa3000)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000Messages221, tEcrPrgKwa3000Messages)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000MnthDesc, tEcrPrgKwa3000)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000MnthDesc221, tEcrPrgKwa3000MnthDesc)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000PayRates, tEcrPrgKwa3000)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000PayRates304, tEcrPrgKwa3000PayRates)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000Polling, tEcrPrgKwa3000)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000PriceSchedule, tEcrPrgKwa3000)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000PriceTable, tEcrPrgKwa3000)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000ProductMix, tEcrPrgKwa3000)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000Recipes, tEcrPrgKwa3000)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000RptDesc, tEcrPrgKwa3000)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000RptDesc221, tEcrPrgKwa3000RptDesc)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000SpItmStk, tEcrPrgKwa3000)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000SubGrp, tEcrPrgKwa3000Groups)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000SysDesc, tEcrPrgKwa3000)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000SysDesc221, tEcrPrgKwa3000SysDesc)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000TaFls, tEcrPrgKwa3000)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000TaFls304, tEcrPrgKwa3000TaFls)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000TareTable, tEcrPrgKwa3000)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000TaxDesc, tEcrPrgKwa3000)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000TaxDesc221, tEcrPrgKwa3000TaxDesc)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000TimeActivate, tEcrPrgKwa3000)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000TimeRange, tEcrPrgKwa3000)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000XMode, tEcrPrgKwa3000)

// --- Peripherals --------------------------------------------------------------

KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000CondTables, tEcrPrgKwa3000)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000CrdRdr, tEcrPrgKwa3000)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000CrdRdrV224, tEcrPrgKwa3000CrdRdr)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000RS232Config, tEcrPrgKwa3000)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000RS232Config221, tEcrPrgKwa3000RS232Config)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000RS232Config303, tEcrPrgKwa3000RS232Config)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000RS232Config305, tEcrPrgKwa3000RS232Config303)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000PrntrTbl, tEcrPrgKwa3000RS232Config)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000PrntrTbl221, tEcrPrgKwa3000PrntrTbl)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000PrntrTbl303, tEcrPrgKwa3000PrntrTbl)
KWA3000_PROGRAM_CLASS(tEcrPrgKwa3000TaxTable, tEcrPrgKwa3000)

// --- The system options block (program 1) ------------------------------------
//
// The register exchanges its system options as one block of 213 data bytes
// (63 for firmware 2.21, which has no Misc. Control) that five tables share,
// each at a fixed offset:
//
//   System Options 0-16, Transaction Control 17-32, Print Control 33-47,
//   Tax Control 48-62, Misc. Control 63-212.
//
// System Options heads the chain and is the only member that is sent or
// received on its own; the others are maintained and travel behind it.
// BlockExtraBytes of a member is the data area less its own record.

class tEcrPrgKwa3000SystemOptions : public tEcrPrgKwa3000
{
    KWA_OBJECT(tEcrPrgKwa3000SystemOptions, tEcrPrgKwa3000)

public:
    explicit tEcrPrgKwa3000SystemOptions(TObject *owner = nullptr);
    int16_t PrgRecSize() const override;
    QString TableName() const override;
    int RecordOffset() const override;
    int BlockExtraBytes() const override;
    uint8_t PrgCode() const override;
    QString PrgName() const override;
    const TClassRef *LinkedPrgClass() const override;
};

// Variants of a system options member: the 2.21 classes change the block
// size (BlockExtraBytes) and the chain, the 3.04 classes only the chain, the
// 4.02 classes the chain and their table.
#define KWA3000_SYSTEM_OPTIONS_VARIANT(Class, Parent, ...)                                                   \
    KWA_ECR_FNCT_CLASS(Class, Parent, const TClassRef *LinkedPrgClass() const override; __VA_ARGS__)
#define KWA3000_VARIANT_221(Class, Parent)                                                                   \
    KWA3000_SYSTEM_OPTIONS_VARIANT(Class, Parent, int BlockExtraBytes() const override;)
#define KWA3000_VARIANT_304(Class, Parent) KWA3000_SYSTEM_OPTIONS_VARIANT(Class, Parent)
#define KWA3000_VARIANT_402(Class, Parent)                                                                   \
    KWA3000_SYSTEM_OPTIONS_VARIANT(Class, Parent, QString TableName() const override;)

// A member after System Options: maintained only.
#define KWA3000_SYSTEM_OPTIONS_MEMBER(Class)                                                                 \
    KWA_ECR_FNCT_CLASS(Class, tEcrPrgKwa3000SystemOptions, tEcrPrgCapSet PrgCapSet() const override;         \
                       int16_t PrgRecSize() const override; QString TableName() const override;              \
                       int RecordOffset() const override; int BlockExtraBytes() const override;              \
                       QString PrgName() const override; const TClassRef *LinkedPrgClass() const override;)

KWA3000_VARIANT_221(tEcrPrgKwa3000SystemOptions221, tEcrPrgKwa3000SystemOptions)
KWA3000_VARIANT_304(tEcrPrgKwa3000SystemOptions304, tEcrPrgKwa3000SystemOptions)
KWA3000_VARIANT_402(tEcrPrgKwa3000SystemOptions402, tEcrPrgKwa3000SystemOptions)

KWA3000_SYSTEM_OPTIONS_MEMBER(tEcrPrgKwa3000TrnsCtrl)
KWA3000_VARIANT_221(tEcrPrgKwa3000TrnsCtrl221, tEcrPrgKwa3000TrnsCtrl)
KWA3000_VARIANT_304(tEcrPrgKwa3000TrnsCtrl304, tEcrPrgKwa3000TrnsCtrl)
KWA3000_VARIANT_402(tEcrPrgKwa3000TrnsCtrl402, tEcrPrgKwa3000TrnsCtrl)

KWA3000_SYSTEM_OPTIONS_MEMBER(tEcrPrgKwa3000PrntCtrl)
KWA3000_VARIANT_221(tEcrPrgKwa3000PrntCtrl221, tEcrPrgKwa3000PrntCtrl)
KWA3000_VARIANT_304(tEcrPrgKwa3000PrntCtrl304, tEcrPrgKwa3000PrntCtrl)
KWA3000_VARIANT_402(tEcrPrgKwa3000PrntCtrl402, tEcrPrgKwa3000PrntCtrl)

// Tax Control names Misc. Control as the next member; which class depends on
// the owning driver (LinkedPrgClass).
KWA3000_SYSTEM_OPTIONS_MEMBER(tEcrPrgKwa3000TaxCtrl)
KWA3000_VARIANT_221(tEcrPrgKwa3000TaxCtrl221, tEcrPrgKwa3000TaxCtrl)
KWA3000_VARIANT_304(tEcrPrgKwa3000TaxCtrl304, tEcrPrgKwa3000TaxCtrl)
KWA3000_VARIANT_402(tEcrPrgKwa3000TaxCtrl402, tEcrPrgKwa3000TaxCtrl)

// The last member: after the framework has built the block it marks it with
// the record count 5 (all five members).
class tEcrPrgKwa3000MiscCtrl : public tEcrPrgKwa3000SystemOptions
{
    KWA_OBJECT(tEcrPrgKwa3000MiscCtrl, tEcrPrgKwa3000SystemOptions)

public:
    explicit tEcrPrgKwa3000MiscCtrl(TObject *owner = nullptr);
    tEcrPrgCapSet PrgCapSet() const override;
    int16_t PrgRecSize() const override;
    QString TableName() const override;
    int RecordOffset() const override;
    int BlockExtraBytes() const override;
    QString PrgName() const override;
    const TClassRef *LinkedPrgClass() const override;
    void EncodeBlock(TRecBuffer &buffer, int32_t &blkNo, kwa::db::Table &table, int32_t &blkLen) override;
};

KWA_ECR_FNCT_CLASS(tEcrPrgKwa3000MiscCtrl304, tEcrPrgKwa3000MiscCtrl)

// Registers every class of this file with the program body procedures
// (and the program bases first); later calls do nothing. A class that the
// programming layer has replaced (SetKwa3000ProgramClass) is registered as
// its replacement.
void RegisterKwa3000ProgramClasses();

// The programming layer gives the table classes of this file their record
// layouts and tables: at start-up, before RegisterKwa3000ProgramClasses runs,
// it names a creatable tEcrPrgKwa3000 descendant that bears the class name of
// a class here. The firmware classes, the chains and stored records then make
// that class. Raises Exception for another class or when the classes are
// registered already.
void SetKwa3000ProgramClass(const TClassRef &cls);
// The class that stands for `cls`: its replacement, else `cls` itself.
const TClassRef &Kwa3000ProgramClass(const TClassRef &cls);
