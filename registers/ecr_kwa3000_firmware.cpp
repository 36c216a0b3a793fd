#include "registers/ecr_kwa3000_firmware.h"

#include "core/object_record.h"
#include "registers/kwa3000_program_classes.h"
#include "registers/kwa3000_report_classes.h"

#include <memory>

namespace {

using TClassList = QList<const TClassRef *>;

// The memory allocation classes are found by name in the registry.
const TClassRef *memAlloc(const char *className)
{
    return &StreamableClassByName(QString::fromLatin1(className));
}

// The program lists. Within a version the tables come in one fixed order; the
// memory allocation table comes first, except on V0077 to V0220, where it
// follows "Groups".

// V0061: 17 programs.
TClassList programsV0061()
{
    return {
        memAlloc("tEcrPrgKwa3000MemAllocV221"),
        &tEcrPrgKwa3000CondChains::StaticClass(),
        &tEcrPrgKwa3000CondTables::StaticClass(),
        &tEcrPrgKwa3000Coupon::StaticClass(),
        &tEcrPrgKwa3000DateTime::StaticClass(),
        &tEcrPrgKwa3000Employee::StaticClass(),
        &tEcrPrgKwa3000FnctKys::StaticClass(),
        &tEcrPrgKwa3000Groups::StaticClass(),
        &tEcrPrgKwa3000Messages::StaticClass(),
        &tEcrPrgKwa3000PLU::StaticClass(),
        &tEcrPrgKwa3000PLUReplace::StaticClass(),
        &tEcrPrgKwa3000PLUSale::StaticClass(),
        &tEcrPrgKwa3000ProductMix::StaticClass(),
        &tEcrPrgKwa3000SystemOptions::StaticClass(),
        &tEcrPrgKwa3000TaxTable::StaticClass(),
        &tEcrPrgKwa3000TimeActivate::StaticClass(),
        &tEcrPrgKwa3000TimeRange::StaticClass(),
    };
}

// V0077 to V0220: 17 programs.
TClassList programsV0077()
{
    return {
        &tEcrPrgKwa3000CondChains::StaticClass(),
        &tEcrPrgKwa3000CondTables::StaticClass(),
        &tEcrPrgKwa3000DateTime::StaticClass(),
        &tEcrPrgKwa3000Employee::StaticClass(),
        &tEcrPrgKwa3000FnctKys::StaticClass(),
        &tEcrPrgKwa3000Groups::StaticClass(),
        memAlloc("tEcrPrgKwa3000MemAllocV225"),
        &tEcrPrgKwa3000Messages::StaticClass(),
        &tEcrPrgKwa3000PLU::StaticClass(),
        &tEcrPrgKwa3000PLUReplace::StaticClass(),
        &tEcrPrgKwa3000PLUSale::StaticClass(),
        &tEcrPrgKwa3000ProductMix::StaticClass(),
        &tEcrPrgKwa3000RS232Config::StaticClass(),
        &tEcrPrgKwa3000SystemOptions::StaticClass(),
        &tEcrPrgKwa3000TaxTable::StaticClass(),
        &tEcrPrgKwa3000TimeActivate::StaticClass(),
        &tEcrPrgKwa3000TimeRange::StaticClass(),
    };
}

// V0221: 44 programs.
TClassList programsV0221()
{
    return {
        memAlloc("tEcrPrgKwa3000MemAllocV221"),
        &tEcrPrgKwa3000AprvlMsg221::StaticClass(),
        &tEcrPrgKwa3000AuthLvls::StaticClass(),
        &tEcrPrgKwa3000CondChains::StaticClass(),
        &tEcrPrgKwa3000CondTables::StaticClass(),
        &tEcrPrgKwa3000Coupon224::StaticClass(),
        &tEcrPrgKwa3000DateTime::StaticClass(),
        &tEcrPrgKwa3000DrwrAssign::StaticClass(),
        &tEcrPrgKwa3000Employee::StaticClass(),
        &tEcrPrgKwa3000ErrMsg221::StaticClass(),
        &tEcrPrgKwa3000FnctKys::StaticClass(),
        &tEcrPrgKwa3000Groups::StaticClass(),
        &tEcrPrgKwa3000JobCodes::StaticClass(),
        &tEcrPrgKwa3000Kbrd::StaticClass(),
        &tEcrPrgKwa3000LogoMsgs221::StaticClass(),
        &tEcrPrgKwa3000Lkup::StaticClass(),
        &tEcrPrgKwa3000Macro::StaticClass(),
        &tEcrPrgKwa3000MajGrp::StaticClass(),
        &tEcrPrgKwa3000Messages221::StaticClass(),
        &tEcrPrgKwa3000MnthDesc221::StaticClass(),
        &tEcrPrgKwa3000PayRates::StaticClass(),
        &tEcrPrgKwa3000PLU::StaticClass(),
        &tEcrPrgKwa3000PLUReplace::StaticClass(),
        &tEcrPrgKwa3000PLUSale::StaticClass(),
        &tEcrPrgKwa3000Polling::StaticClass(),
        &tEcrPrgKwa3000PriceSchedule::StaticClass(),
        &tEcrPrgKwa3000PriceTable::StaticClass(),
        &tEcrPrgKwa3000PrntCtrl221::StaticClass(),
        &tEcrPrgKwa3000PrntrTbl221::StaticClass(),
        &tEcrPrgKwa3000ProductMix::StaticClass(),
        &tEcrPrgKwa3000RptDesc221::StaticClass(),
        &tEcrPrgKwa3000RS232Config221::StaticClass(),
        &tEcrPrgKwa3000SubGrp::StaticClass(),
        &tEcrPrgKwa3000SysDesc221::StaticClass(),
        &tEcrPrgKwa3000SystemOptions221::StaticClass(),
        &tEcrPrgKwa3000TaFls::StaticClass(),
        &tEcrPrgKwa3000TareTable::StaticClass(),
        &tEcrPrgKwa3000TaxCtrl221::StaticClass(),
        &tEcrPrgKwa3000TaxDesc221::StaticClass(),
        &tEcrPrgKwa3000TaxTable::StaticClass(),
        &tEcrPrgKwa3000TimeActivate::StaticClass(),
        &tEcrPrgKwa3000TimeRange::StaticClass(),
        &tEcrPrgKwa3000TrnsCtrl221::StaticClass(),
        &tEcrPrgKwa3000XMode::StaticClass(),
    };
}

// V0222: 45 programs.
TClassList programsV0222()
{
    return {
        memAlloc("tEcrPrgKwa3000MemAllocV221"),
        &tEcrPrgKwa3000AgrmntMsg::StaticClass(),
        &tEcrPrgKwa3000AprvlMsg::StaticClass(),
        &tEcrPrgKwa3000AuthLvls::StaticClass(),
        &tEcrPrgKwa3000CrdRdr::StaticClass(),
        &tEcrPrgKwa3000CondChains::StaticClass(),
        &tEcrPrgKwa3000CondTables::StaticClass(),
        &tEcrPrgKwa3000DateTime::StaticClass(),
        &tEcrPrgKwa3000DrwrAssign::StaticClass(),
        &tEcrPrgKwa3000Employee::StaticClass(),
        &tEcrPrgKwa3000ErrMsg::StaticClass(),
        &tEcrPrgKwa3000FnctKys::StaticClass(),
        &tEcrPrgKwa3000Groups::StaticClass(),
        &tEcrPrgKwa3000JobCodes::StaticClass(),
        &tEcrPrgKwa3000Kbrd::StaticClass(),
        &tEcrPrgKwa3000LogoMsgs::StaticClass(),
        &tEcrPrgKwa3000Lkup::StaticClass(),
        &tEcrPrgKwa3000Macro::StaticClass(),
        &tEcrPrgKwa3000MajGrp::StaticClass(),
        &tEcrPrgKwa3000Messages::StaticClass(),
        &tEcrPrgKwa3000MnthDesc::StaticClass(),
        &tEcrPrgKwa3000PayRates::StaticClass(),
        &tEcrPrgKwa3000PLU::StaticClass(),
        &tEcrPrgKwa3000PLUReplace::StaticClass(),
        &tEcrPrgKwa3000PLUSale::StaticClass(),
        &tEcrPrgKwa3000Polling::StaticClass(),
        &tEcrPrgKwa3000PriceSchedule::StaticClass(),
        &tEcrPrgKwa3000PriceTable::StaticClass(),
        &tEcrPrgKwa3000PrntCtrl::StaticClass(),
        &tEcrPrgKwa3000PrntrTbl221::StaticClass(),
        &tEcrPrgKwa3000ProductMix::StaticClass(),
        &tEcrPrgKwa3000RptDesc::StaticClass(),
        &tEcrPrgKwa3000RS232Config221::StaticClass(),
        &tEcrPrgKwa3000SubGrp::StaticClass(),
        &tEcrPrgKwa3000SysDesc::StaticClass(),
        &tEcrPrgKwa3000SystemOptions221::StaticClass(),
        &tEcrPrgKwa3000TaFls::StaticClass(),
        &tEcrPrgKwa3000TareTable::StaticClass(),
        &tEcrPrgKwa3000TaxCtrl::StaticClass(),
        &tEcrPrgKwa3000TaxDesc::StaticClass(),
        &tEcrPrgKwa3000TaxTable::StaticClass(),
        &tEcrPrgKwa3000TimeActivate::StaticClass(),
        &tEcrPrgKwa3000TimeRange::StaticClass(),
        &tEcrPrgKwa3000TrnsCtrl::StaticClass(),
        &tEcrPrgKwa3000XMode::StaticClass(),
    };
}

// V0223: 47 programs.
TClassList programsV0223()
{
    return {
        memAlloc("tEcrPrgKwa3000MemAllocV221"),
        &tEcrPrgKwa3000AgrmntMsg::StaticClass(),
        &tEcrPrgKwa3000AprvlMsg::StaticClass(),
        &tEcrPrgKwa3000AuthLvls::StaticClass(),
        &tEcrPrgKwa3000CrdRdr::StaticClass(),
        &tEcrPrgKwa3000CondChains::StaticClass(),
        &tEcrPrgKwa3000CondTables::StaticClass(),
        &tEcrPrgKwa3000Coupon224::StaticClass(),
        &tEcrPrgKwa3000DateTime::StaticClass(),
        &tEcrPrgKwa3000DrwrAssign::StaticClass(),
        &tEcrPrgKwa3000Employee::StaticClass(),
        &tEcrPrgKwa3000ErrMsg::StaticClass(),
        &tEcrPrgKwa3000FnctKys::StaticClass(),
        &tEcrPrgKwa3000Groups::StaticClass(),
        &tEcrPrgKwa3000JobCodes::StaticClass(),
        &tEcrPrgKwa3000Kbrd::StaticClass(),
        &tEcrPrgKwa3000LogoMsgs::StaticClass(),
        &tEcrPrgKwa3000Lkup::StaticClass(),
        &tEcrPrgKwa3000Macro::StaticClass(),
        &tEcrPrgKwa3000MajGrp::StaticClass(),
        &tEcrPrgKwa3000Messages::StaticClass(),
        &tEcrPrgKwa3000MiscCtrl::StaticClass(),
        &tEcrPrgKwa3000MnthDesc::StaticClass(),
        &tEcrPrgKwa3000PayRates::StaticClass(),
        &tEcrPrgKwa3000PLU::StaticClass(),
        &tEcrPrgKwa3000PLUReplace::StaticClass(),
        &tEcrPrgKwa3000PLUSale::StaticClass(),
        &tEcrPrgKwa3000Polling::StaticClass(),
        &tEcrPrgKwa3000PriceSchedule::StaticClass(),
        &tEcrPrgKwa3000PriceTable::StaticClass(),
        &tEcrPrgKwa3000PrntCtrl::StaticClass(),
        &tEcrPrgKwa3000PrntrTbl221::StaticClass(),
        &tEcrPrgKwa3000ProductMix::StaticClass(),
        &tEcrPrgKwa3000RptDesc::StaticClass(),
        &tEcrPrgKwa3000RS232Config221::StaticClass(),
        &tEcrPrgKwa3000SubGrp::StaticClass(),
        &tEcrPrgKwa3000SysDesc::StaticClass(),
        &tEcrPrgKwa3000SystemOptions::StaticClass(),
        &tEcrPrgKwa3000TaFls::StaticClass(),
        &tEcrPrgKwa3000TareTable::StaticClass(),
        &tEcrPrgKwa3000TaxCtrl::StaticClass(),
        &tEcrPrgKwa3000TaxDesc::StaticClass(),
        &tEcrPrgKwa3000TaxTable::StaticClass(),
        &tEcrPrgKwa3000TimeActivate::StaticClass(),
        &tEcrPrgKwa3000TimeRange::StaticClass(),
        &tEcrPrgKwa3000TrnsCtrl::StaticClass(),
        &tEcrPrgKwa3000XMode::StaticClass(),
    };
}

// V0224: 49 programs.
TClassList programsV0224()
{
    return {
        memAlloc("tEcrPrgKwa3000MemAllocV221"),
        &tEcrPrgKwa3000AgrmntMsg::StaticClass(),
        &tEcrPrgKwa3000AprvlMsg::StaticClass(),
        &tEcrPrgKwa3000AuthLvls::StaticClass(),
        &tEcrPrgKwa3000CrdRdrV224::StaticClass(),
        &tEcrPrgKwa3000CondChains::StaticClass(),
        &tEcrPrgKwa3000CondTables::StaticClass(),
        &tEcrPrgKwa3000Coupon224::StaticClass(),
        &tEcrPrgKwa3000DateTime::StaticClass(),
        &tEcrPrgKwa3000DrwrAssign::StaticClass(),
        &tEcrPrgKwa3000Employee::StaticClass(),
        &tEcrPrgKwa3000ErrMsg::StaticClass(),
        &tEcrPrgKwa3000FnctKys::StaticClass(),
        &tEcrPrgKwa3000Groups::StaticClass(),
        &tEcrPrgKwa3000InvtItm::StaticClass(),
        &tEcrPrgKwa3000JobCodes::StaticClass(),
        &tEcrPrgKwa3000Kbrd::StaticClass(),
        &tEcrPrgKwa3000LogoMsgs::StaticClass(),
        &tEcrPrgKwa3000Lkup::StaticClass(),
        &tEcrPrgKwa3000Macro::StaticClass(),
        &tEcrPrgKwa3000MajGrp::StaticClass(),
        &tEcrPrgKwa3000Messages::StaticClass(),
        &tEcrPrgKwa3000MiscCtrl::StaticClass(),
        &tEcrPrgKwa3000MnthDesc::StaticClass(),
        &tEcrPrgKwa3000PayRates::StaticClass(),
        &tEcrPrgKwa3000PLU::StaticClass(),
        &tEcrPrgKwa3000PLUReplace::StaticClass(),
        &tEcrPrgKwa3000PLUSale::StaticClass(),
        &tEcrPrgKwa3000Polling::StaticClass(),
        &tEcrPrgKwa3000PriceSchedule::StaticClass(),
        &tEcrPrgKwa3000PriceTable::StaticClass(),
        &tEcrPrgKwa3000PrntCtrl::StaticClass(),
        &tEcrPrgKwa3000PrntrTbl::StaticClass(),
        &tEcrPrgKwa3000ProductMix::StaticClass(),
        &tEcrPrgKwa3000Recipes::StaticClass(),
        &tEcrPrgKwa3000RptDesc::StaticClass(),
        &tEcrPrgKwa3000RS232Config::StaticClass(),
        &tEcrPrgKwa3000SubGrp::StaticClass(),
        &tEcrPrgKwa3000SysDesc::StaticClass(),
        &tEcrPrgKwa3000SystemOptions::StaticClass(),
        &tEcrPrgKwa3000TaFls::StaticClass(),
        &tEcrPrgKwa3000TareTable::StaticClass(),
        &tEcrPrgKwa3000TaxCtrl::StaticClass(),
        &tEcrPrgKwa3000TaxDesc::StaticClass(),
        &tEcrPrgKwa3000TaxTable::StaticClass(),
        &tEcrPrgKwa3000TimeActivate::StaticClass(),
        &tEcrPrgKwa3000TimeRange::StaticClass(),
        &tEcrPrgKwa3000TrnsCtrl::StaticClass(),
        &tEcrPrgKwa3000XMode::StaticClass(),
    };
}

// V0225: 49 programs.
TClassList programsV0225()
{
    return {
        memAlloc("tEcrPrgKwa3000MemAllocV221"),
        &tEcrPrgKwa3000AgrmntMsg::StaticClass(),
        &tEcrPrgKwa3000AprvlMsg::StaticClass(),
        &tEcrPrgKwa3000AuthLvls::StaticClass(),
        &tEcrPrgKwa3000CrdRdrV224::StaticClass(),
        &tEcrPrgKwa3000CondChains::StaticClass(),
        &tEcrPrgKwa3000CondTables::StaticClass(),
        &tEcrPrgKwa3000DateTime::StaticClass(),
        &tEcrPrgKwa3000DiscCat::StaticClass(),
        &tEcrPrgKwa3000DrwrAssign::StaticClass(),
        &tEcrPrgKwa3000Employee::StaticClass(),
        &tEcrPrgKwa3000ErrMsg::StaticClass(),
        &tEcrPrgKwa3000FnctKys::StaticClass(),
        &tEcrPrgKwa3000Groups::StaticClass(),
        &tEcrPrgKwa3000InvtItm::StaticClass(),
        &tEcrPrgKwa3000JobCodes::StaticClass(),
        &tEcrPrgKwa3000Kbrd::StaticClass(),
        &tEcrPrgKwa3000LogoMsgs::StaticClass(),
        &tEcrPrgKwa3000Lkup::StaticClass(),
        &tEcrPrgKwa3000Macro::StaticClass(),
        &tEcrPrgKwa3000MajGrp::StaticClass(),
        &tEcrPrgKwa3000Messages::StaticClass(),
        &tEcrPrgKwa3000MiscCtrl::StaticClass(),
        &tEcrPrgKwa3000MnthDesc::StaticClass(),
        &tEcrPrgKwa3000PayRates::StaticClass(),
        &tEcrPrgKwa3000PLU::StaticClass(),
        &tEcrPrgKwa3000PLUReplace::StaticClass(),
        &tEcrPrgKwa3000PLUSale::StaticClass(),
        &tEcrPrgKwa3000Polling::StaticClass(),
        &tEcrPrgKwa3000PriceSchedule::StaticClass(),
        &tEcrPrgKwa3000PriceTable::StaticClass(),
        &tEcrPrgKwa3000PrntCtrl::StaticClass(),
        &tEcrPrgKwa3000PrntrTbl::StaticClass(),
        &tEcrPrgKwa3000ProductMix::StaticClass(),
        &tEcrPrgKwa3000Recipes::StaticClass(),
        &tEcrPrgKwa3000RptDesc::StaticClass(),
        &tEcrPrgKwa3000RS232Config::StaticClass(),
        &tEcrPrgKwa3000SubGrp::StaticClass(),
        &tEcrPrgKwa3000SysDesc::StaticClass(),
        &tEcrPrgKwa3000SystemOptions::StaticClass(),
        &tEcrPrgKwa3000TaFls::StaticClass(),
        &tEcrPrgKwa3000TareTable::StaticClass(),
        &tEcrPrgKwa3000TaxCtrl::StaticClass(),
        &tEcrPrgKwa3000TaxDesc::StaticClass(),
        &tEcrPrgKwa3000TaxTable::StaticClass(),
        &tEcrPrgKwa3000TimeActivate::StaticClass(),
        &tEcrPrgKwa3000TimeRange::StaticClass(),
        &tEcrPrgKwa3000TrnsCtrl::StaticClass(),
        &tEcrPrgKwa3000XMode::StaticClass(),
    };
}

// V0226: 50 programs.
TClassList programsV0226()
{
    return {
        memAlloc("tEcrPrgKwa3000MemAllocV221"),
        &tEcrPrgKwa3000AgrmntMsg::StaticClass(),
        &tEcrPrgKwa3000AprvlMsg::StaticClass(),
        &tEcrPrgKwa3000AuthLvls::StaticClass(),
        &tEcrPrgKwa3000CrdRdrV224::StaticClass(),
        &tEcrPrgKwa3000CondChains::StaticClass(),
        &tEcrPrgKwa3000CondTables::StaticClass(),
        &tEcrPrgKwa3000Coupon::StaticClass(),
        &tEcrPrgKwa3000DateTime::StaticClass(),
        &tEcrPrgKwa3000DiscCat::StaticClass(),
        &tEcrPrgKwa3000DrwrAssign::StaticClass(),
        &tEcrPrgKwa3000Employee::StaticClass(),
        &tEcrPrgKwa3000ErrMsg::StaticClass(),
        &tEcrPrgKwa3000FnctKys::StaticClass(),
        &tEcrPrgKwa3000Groups::StaticClass(),
        &tEcrPrgKwa3000InvtItm::StaticClass(),
        &tEcrPrgKwa3000JobCodes::StaticClass(),
        &tEcrPrgKwa3000Kbrd::StaticClass(),
        &tEcrPrgKwa3000LogoMsgs::StaticClass(),
        &tEcrPrgKwa3000Lkup::StaticClass(),
        &tEcrPrgKwa3000Macro::StaticClass(),
        &tEcrPrgKwa3000MajGrp::StaticClass(),
        &tEcrPrgKwa3000Messages::StaticClass(),
        &tEcrPrgKwa3000MiscCtrl::StaticClass(),
        &tEcrPrgKwa3000MnthDesc::StaticClass(),
        &tEcrPrgKwa3000PayRates::StaticClass(),
        &tEcrPrgKwa3000PLU::StaticClass(),
        &tEcrPrgKwa3000PLUReplace::StaticClass(),
        &tEcrPrgKwa3000PLUSale::StaticClass(),
        &tEcrPrgKwa3000Polling::StaticClass(),
        &tEcrPrgKwa3000PriceSchedule::StaticClass(),
        &tEcrPrgKwa3000PriceTable::StaticClass(),
        &tEcrPrgKwa3000PrntCtrl::StaticClass(),
        &tEcrPrgKwa3000PrntrTbl::StaticClass(),
        &tEcrPrgKwa3000ProductMix::StaticClass(),
        &tEcrPrgKwa3000Recipes::StaticClass(),
        &tEcrPrgKwa3000RptDesc::StaticClass(),
        &tEcrPrgKwa3000RS232Config::StaticClass(),
        &tEcrPrgKwa3000SubGrp::StaticClass(),
        &tEcrPrgKwa3000SysDesc::StaticClass(),
        &tEcrPrgKwa3000SystemOptions::StaticClass(),
        &tEcrPrgKwa3000TaFls::StaticClass(),
        &tEcrPrgKwa3000TareTable::StaticClass(),
        &tEcrPrgKwa3000TaxCtrl::StaticClass(),
        &tEcrPrgKwa3000TaxDesc::StaticClass(),
        &tEcrPrgKwa3000TaxTable::StaticClass(),
        &tEcrPrgKwa3000TimeActivate::StaticClass(),
        &tEcrPrgKwa3000TimeRange::StaticClass(),
        &tEcrPrgKwa3000TrnsCtrl::StaticClass(),
        &tEcrPrgKwa3000XMode::StaticClass(),
    };
}

// V0302: 52 programs.
TClassList programsV0302()
{
    return {
        memAlloc("tEcrPrgKwa3000MemAllocV302"),
        &tEcrPrgKwa3000AgrmntMsg::StaticClass(),
        &tEcrPrgKwa3000AprvlMsg::StaticClass(),
        &tEcrPrgKwa3000AuthLvls::StaticClass(),
        &tEcrPrgKwa3000CrdRdrV224::StaticClass(),
        &tEcrPrgKwa3000CondChains::StaticClass(),
        &tEcrPrgKwa3000CondTables::StaticClass(),
        &tEcrPrgKwa3000Coupon::StaticClass(),
        &tEcrPrgKwa3000DateTime::StaticClass(),
        &tEcrPrgKwa3000DiscCat::StaticClass(),
        &tEcrPrgKwa3000DrwrAssign::StaticClass(),
        &tEcrPrgKwa3000Employee::StaticClass(),
        &tEcrPrgKwa3000ErrMsg::StaticClass(),
        &tEcrPrgKwa3000FnctKys::StaticClass(),
        &tEcrPrgKwa3000Groups::StaticClass(),
        &tEcrPrgKwa3000InvtItm::StaticClass(),
        &tEcrPrgKwa3000JobCodes::StaticClass(),
        &tEcrPrgKwa3000Kbrd::StaticClass(),
        &tEcrPrgKwa3000Logo::StaticClass(),
        &tEcrPrgKwa3000LogoMsgs::StaticClass(),
        &tEcrPrgKwa3000Lkup::StaticClass(),
        &tEcrPrgKwa3000Macro::StaticClass(),
        &tEcrPrgKwa3000MajGrp::StaticClass(),
        &tEcrPrgKwa3000Messages::StaticClass(),
        &tEcrPrgKwa3000MiscCtrl::StaticClass(),
        &tEcrPrgKwa3000MnthDesc::StaticClass(),
        &tEcrPrgKwa3000PayRates::StaticClass(),
        &tEcrPrgKwa3000PLU::StaticClass(),
        &tEcrPrgKwa3000PLUReplace::StaticClass(),
        &tEcrPrgKwa3000PLUSale::StaticClass(),
        &tEcrPrgKwa3000Polling::StaticClass(),
        &tEcrPrgKwa3000PriceSchedule::StaticClass(),
        &tEcrPrgKwa3000PriceTable::StaticClass(),
        &tEcrPrgKwa3000PrntCtrl::StaticClass(),
        &tEcrPrgKwa3000PrntrTbl::StaticClass(),
        &tEcrPrgKwa3000ProductMix::StaticClass(),
        &tEcrPrgKwa3000Recipes::StaticClass(),
        &tEcrPrgKwa3000RptDesc::StaticClass(),
        &tEcrPrgKwa3000RS232Config::StaticClass(),
        &tEcrPrgKwa3000SpItmStk::StaticClass(),
        &tEcrPrgKwa3000SubGrp::StaticClass(),
        &tEcrPrgKwa3000SysDesc::StaticClass(),
        &tEcrPrgKwa3000SystemOptions::StaticClass(),
        &tEcrPrgKwa3000TaFls::StaticClass(),
        &tEcrPrgKwa3000TareTable::StaticClass(),
        &tEcrPrgKwa3000TaxCtrl::StaticClass(),
        &tEcrPrgKwa3000TaxDesc::StaticClass(),
        &tEcrPrgKwa3000TaxTable::StaticClass(),
        &tEcrPrgKwa3000TimeActivate::StaticClass(),
        &tEcrPrgKwa3000TimeRange::StaticClass(),
        &tEcrPrgKwa3000TrnsCtrl::StaticClass(),
        &tEcrPrgKwa3000XMode::StaticClass(),
    };
}

// V0303: 52 programs.
TClassList programsV0303()
{
    return {
        memAlloc("tEcrPrgKwa3000MemAllocV302"),
        &tEcrPrgKwa3000AgrmntMsg::StaticClass(),
        &tEcrPrgKwa3000AprvlMsg::StaticClass(),
        &tEcrPrgKwa3000AuthLvls::StaticClass(),
        &tEcrPrgKwa3000CrdRdrV224::StaticClass(),
        &tEcrPrgKwa3000CondChains::StaticClass(),
        &tEcrPrgKwa3000CondTables::StaticClass(),
        &tEcrPrgKwa3000Coupon::StaticClass(),
        &tEcrPrgKwa3000DateTime::StaticClass(),
        &tEcrPrgKwa3000DiscCat::StaticClass(),
        &tEcrPrgKwa3000DrwrAssign::StaticClass(),
        &tEcrPrgKwa3000Employee::StaticClass(),
        &tEcrPrgKwa3000ErrMsg::StaticClass(),
        &tEcrPrgKwa3000FnctKys::StaticClass(),
        &tEcrPrgKwa3000Groups::StaticClass(),
        &tEcrPrgKwa3000InvtItm::StaticClass(),
        &tEcrPrgKwa3000JobCodes::StaticClass(),
        &tEcrPrgKwa3000Kbrd::StaticClass(),
        &tEcrPrgKwa3000Logo::StaticClass(),
        &tEcrPrgKwa3000LogoMsgs::StaticClass(),
        &tEcrPrgKwa3000Lkup::StaticClass(),
        &tEcrPrgKwa3000Macro::StaticClass(),
        &tEcrPrgKwa3000MajGrp::StaticClass(),
        &tEcrPrgKwa3000Messages::StaticClass(),
        &tEcrPrgKwa3000MiscCtrl::StaticClass(),
        &tEcrPrgKwa3000MnthDesc::StaticClass(),
        &tEcrPrgKwa3000PayRates::StaticClass(),
        &tEcrPrgKwa3000PLU::StaticClass(),
        &tEcrPrgKwa3000PLUReplace::StaticClass(),
        &tEcrPrgKwa3000PLUSale::StaticClass(),
        &tEcrPrgKwa3000Polling::StaticClass(),
        &tEcrPrgKwa3000PriceSchedule::StaticClass(),
        &tEcrPrgKwa3000PriceTable::StaticClass(),
        &tEcrPrgKwa3000PrntCtrl::StaticClass(),
        &tEcrPrgKwa3000PrntrTbl303::StaticClass(),
        &tEcrPrgKwa3000ProductMix::StaticClass(),
        &tEcrPrgKwa3000Recipes::StaticClass(),
        &tEcrPrgKwa3000RptDesc::StaticClass(),
        &tEcrPrgKwa3000RS232Config303::StaticClass(),
        &tEcrPrgKwa3000SpItmStk::StaticClass(),
        &tEcrPrgKwa3000SubGrp::StaticClass(),
        &tEcrPrgKwa3000SysDesc::StaticClass(),
        &tEcrPrgKwa3000SystemOptions::StaticClass(),
        &tEcrPrgKwa3000TaFls::StaticClass(),
        &tEcrPrgKwa3000TareTable::StaticClass(),
        &tEcrPrgKwa3000TaxCtrl::StaticClass(),
        &tEcrPrgKwa3000TaxDesc::StaticClass(),
        &tEcrPrgKwa3000TaxTable::StaticClass(),
        &tEcrPrgKwa3000TimeActivate::StaticClass(),
        &tEcrPrgKwa3000TimeRange::StaticClass(),
        &tEcrPrgKwa3000TrnsCtrl::StaticClass(),
        &tEcrPrgKwa3000XMode::StaticClass(),
    };
}

// V0304 and V0305: 52 programs.
TClassList programsV0304()
{
    return {
        memAlloc("tEcrPrgKwa3000MemAllocV302"),
        &tEcrPrgKwa3000AgrmntMsg::StaticClass(),
        &tEcrPrgKwa3000AprvlMsg::StaticClass(),
        &tEcrPrgKwa3000AuthLvls304::StaticClass(),
        &tEcrPrgKwa3000CrdRdrV224::StaticClass(),
        &tEcrPrgKwa3000CondChains::StaticClass(),
        &tEcrPrgKwa3000CondTables::StaticClass(),
        &tEcrPrgKwa3000Coupon::StaticClass(),
        &tEcrPrgKwa3000DateTime::StaticClass(),
        &tEcrPrgKwa3000DiscCat::StaticClass(),
        &tEcrPrgKwa3000DrwrAssign::StaticClass(),
        &tEcrPrgKwa3000Employee::StaticClass(),
        &tEcrPrgKwa3000ErrMsg::StaticClass(),
        &tEcrPrgKwa3000FnctKys::StaticClass(),
        &tEcrPrgKwa3000Groups::StaticClass(),
        &tEcrPrgKwa3000InvtItm::StaticClass(),
        &tEcrPrgKwa3000JobCodes304::StaticClass(),
        &tEcrPrgKwa3000Kbrd::StaticClass(),
        &tEcrPrgKwa3000Logo::StaticClass(),
        &tEcrPrgKwa3000LogoMsgs::StaticClass(),
        &tEcrPrgKwa3000Lkup::StaticClass(),
        &tEcrPrgKwa3000Macro::StaticClass(),
        &tEcrPrgKwa3000MajGrp::StaticClass(),
        &tEcrPrgKwa3000Messages::StaticClass(),
        &tEcrPrgKwa3000MiscCtrl304::StaticClass(),
        &tEcrPrgKwa3000MnthDesc::StaticClass(),
        &tEcrPrgKwa3000PayRates304::StaticClass(),
        &tEcrPrgKwa3000PLU::StaticClass(),
        &tEcrPrgKwa3000PLUReplace::StaticClass(),
        &tEcrPrgKwa3000PLUSale::StaticClass(),
        &tEcrPrgKwa3000Polling::StaticClass(),
        &tEcrPrgKwa3000PriceSchedule::StaticClass(),
        &tEcrPrgKwa3000PriceTable::StaticClass(),
        &tEcrPrgKwa3000PrntCtrl304::StaticClass(),
        &tEcrPrgKwa3000PrntrTbl303::StaticClass(),
        &tEcrPrgKwa3000ProductMix::StaticClass(),
        &tEcrPrgKwa3000Recipes::StaticClass(),
        &tEcrPrgKwa3000RptDesc::StaticClass(),
        &tEcrPrgKwa3000RS232Config305::StaticClass(),
        &tEcrPrgKwa3000SpItmStk::StaticClass(),
        &tEcrPrgKwa3000SubGrp::StaticClass(),
        &tEcrPrgKwa3000SysDesc::StaticClass(),
        &tEcrPrgKwa3000SystemOptions304::StaticClass(),
        &tEcrPrgKwa3000TaFls304::StaticClass(),
        &tEcrPrgKwa3000TareTable::StaticClass(),
        &tEcrPrgKwa3000TaxCtrl304::StaticClass(),
        &tEcrPrgKwa3000TaxDesc::StaticClass(),
        &tEcrPrgKwa3000TaxTable::StaticClass(),
        &tEcrPrgKwa3000TimeActivate::StaticClass(),
        &tEcrPrgKwa3000TimeRange::StaticClass(),
        &tEcrPrgKwa3000TrnsCtrl304::StaticClass(),
        &tEcrPrgKwa3000XMode::StaticClass(),
    };
}

// V0402 and V0403: 48 programs.
TClassList programsV0402()
{
    return {
        memAlloc("tEcrPrgKwa3000MemAllocV402"),
        &tEcrPrgKwa3000AgrmntMsg::StaticClass(),
        &tEcrPrgKwa3000AprvlMsg::StaticClass(),
        &tEcrPrgKwa3000AuthLvls::StaticClass(),
        &tEcrPrgKwa3000CrdRdr::StaticClass(),
        &tEcrPrgKwa3000CondChains::StaticClass(),
        &tEcrPrgKwa3000CondTables::StaticClass(),
        &tEcrPrgKwa3000DateTime::StaticClass(),
        &tEcrPrgKwa3000DrwrAssign::StaticClass(),
        &tEcrPrgKwa3000Employee::StaticClass(),
        &tEcrPrgKwa3000ErrMsg::StaticClass(),
        &tEcrPrgKwa3000FnctKys::StaticClass(),
        &tEcrPrgKwa3000Groups::StaticClass(),
        &tEcrPrgKwa3000JobCodes::StaticClass(),
        &tEcrPrgKwa3000Kbrd::StaticClass(),
        &tEcrPrgKwa3000KpgDesc::StaticClass(),
        &tEcrPrgKwa3000Logo::StaticClass(),
        &tEcrPrgKwa3000LogoMsgs::StaticClass(),
        &tEcrPrgKwa3000Lkup::StaticClass(),
        &tEcrPrgKwa3000Macro::StaticClass(),
        &tEcrPrgKwa3000MajGrp::StaticClass(),
        &tEcrPrgKwa3000Messages::StaticClass(),
        &tEcrPrgKwa3000MiscCtrl::StaticClass(),
        &tEcrPrgKwa3000MnthDesc::StaticClass(),
        &tEcrPrgKwa3000PayRates::StaticClass(),
        &tEcrPrgKwa3000PLU::StaticClass(),
        &tEcrPrgKwa3000PLUReplace::StaticClass(),
        &tEcrPrgKwa3000PLUSale::StaticClass(),
        &tEcrPrgKwa3000Polling::StaticClass(),
        &tEcrPrgKwa3000PriceSchedule::StaticClass(),
        &tEcrPrgKwa3000PriceTable::StaticClass(),
        &tEcrPrgKwa3000PrntCtrl402::StaticClass(),
        &tEcrPrgKwa3000PrntrTbl221::StaticClass(),
        &tEcrPrgKwa3000ProductMix::StaticClass(),
        &tEcrPrgKwa3000RptDesc::StaticClass(),
        &tEcrPrgKwa3000RS232Config221::StaticClass(),
        &tEcrPrgKwa3000SubGrp::StaticClass(),
        &tEcrPrgKwa3000SysDesc::StaticClass(),
        &tEcrPrgKwa3000SystemOptions402::StaticClass(),
        &tEcrPrgKwa3000TaFls::StaticClass(),
        &tEcrPrgKwa3000TareTable::StaticClass(),
        &tEcrPrgKwa3000TaxCtrl402::StaticClass(),
        &tEcrPrgKwa3000TaxDesc::StaticClass(),
        &tEcrPrgKwa3000TaxTable::StaticClass(),
        &tEcrPrgKwa3000TimeActivate::StaticClass(),
        &tEcrPrgKwa3000TimeRange::StaticClass(),
        &tEcrPrgKwa3000TrnsCtrl402::StaticClass(),
        &tEcrPrgKwa3000XMode::StaticClass(),
    };
}

// V0061 to V0220: 23 reports.
TClassList reportsV0061()
{
    return {
        &tEcrRptKwa3000Cashier::StaticClass(),
        &tEcrRptKwa3000Coupon::StaticClass(),
        &tEcrRptKwa3000DayShift::StaticClass(),
        &tEcrRptKwa3000Fncl224::StaticClass(),
        &tEcrRptKwa3000Invt::StaticClass(),
        &tEcrRptKwa3000MajorGroup::StaticClass(),
        &tEcrRptKwa3000OpnOrdTrk1::StaticClass(),
        &tEcrRptKwa3000OpnOrdTrk2::StaticClass(),
        &tEcrRptKwa3000OpnOrdTrk3::StaticClass(),
        &tEcrRptKwa3000PLU::StaticClass(),
        &tEcrRptKwa3000PLUBySubGroup::StaticClass(),
        &tEcrRptKwa3000ProductMix::StaticClass(),
        &tEcrRptKwa3000PrdPrjSun::StaticClass(),
        &tEcrRptKwa3000PrdPrjMon::StaticClass(),
        &tEcrRptKwa3000PrdPrjTue::StaticClass(),
        &tEcrRptKwa3000PrdPrjWed::StaticClass(),
        &tEcrRptKwa3000PrdPrjThu::StaticClass(),
        &tEcrRptKwa3000PrdPrjFri::StaticClass(),
        &tEcrRptKwa3000PrdPrjSat::StaticClass(),
        &tEcrRptKwa3000SalesLabor::StaticClass(),
        &tEcrRptKwa3000SubGroup::StaticClass(),
        &tEcrRptKwa3000TimeKeeping::StaticClass(),
        &tEcrRptKwa3000TimePeriod::StaticClass(),
    };
}

// V0221: 25 reports.
TClassList reportsV0221()
{
    return {
        &tEcrRptKwa3000Cashier::StaticClass(),
        &tEcrRptKwa3000Coupon::StaticClass(),
        &tEcrRptKwa3000DayShift::StaticClass(),
        &tEcrRptKwa3000Fncl224::StaticClass(),
        &tEcrRptKwa3000Invt::StaticClass(),
        &tEcrRptKwa3000MajorGroup::StaticClass(),
        &tEcrRptKwa3000OpnOrdTrk1::StaticClass(),
        &tEcrRptKwa3000OpnOrdTrk2::StaticClass(),
        &tEcrRptKwa3000OpnOrdTrk3::StaticClass(),
        &tEcrRptKwa3000PLU::StaticClass(),
        &tEcrRptKwa3000PLUBySubGroup::StaticClass(),
        &tEcrRptKwa3000ProductMix::StaticClass(),
        &tEcrRptKwa3000PrdPrjSun::StaticClass(),
        &tEcrRptKwa3000PrdPrjMon::StaticClass(),
        &tEcrRptKwa3000PrdPrjTue::StaticClass(),
        &tEcrRptKwa3000PrdPrjWed::StaticClass(),
        &tEcrRptKwa3000PrdPrjThu::StaticClass(),
        &tEcrRptKwa3000PrdPrjFri::StaticClass(),
        &tEcrRptKwa3000PrdPrjSat::StaticClass(),
        &tEcrRptKwa3000SalesLabor::StaticClass(),
        &tEcrRptKwa3000SubGroup::StaticClass(),
        &tEcrRptKwa3000TimeKeeping::StaticClass(),
        &tEcrRptKwa3000TimeKeepingZ2::StaticClass(),
        &tEcrRptKwa3000TimeKeepingZ3::StaticClass(),
        &tEcrRptKwa3000TimePeriod::StaticClass(),
    };
}

// V0222 to V0225: 26 reports.
TClassList reportsV0222()
{
    return {
        &tEcrRptKwa3000Cashier::StaticClass(),
        &tEcrRptKwa3000Coupon::StaticClass(),
        &tEcrRptKwa3000DayShift::StaticClass(),
        &tEcrRptKwa3000Ej::StaticClass(),
        &tEcrRptKwa3000Fncl224::StaticClass(),
        &tEcrRptKwa3000Invt::StaticClass(),
        &tEcrRptKwa3000MajorGroup::StaticClass(),
        &tEcrRptKwa3000OpnOrdTrk1::StaticClass(),
        &tEcrRptKwa3000OpnOrdTrk2::StaticClass(),
        &tEcrRptKwa3000OpnOrdTrk3::StaticClass(),
        &tEcrRptKwa3000PLU::StaticClass(),
        &tEcrRptKwa3000PLUBySubGroup::StaticClass(),
        &tEcrRptKwa3000ProductMix::StaticClass(),
        &tEcrRptKwa3000PrdPrjSun::StaticClass(),
        &tEcrRptKwa3000PrdPrjMon::StaticClass(),
        &tEcrRptKwa3000PrdPrjTue::StaticClass(),
        &tEcrRptKwa3000PrdPrjWed::StaticClass(),
        &tEcrRptKwa3000PrdPrjThu::StaticClass(),
        &tEcrRptKwa3000PrdPrjFri::StaticClass(),
        &tEcrRptKwa3000PrdPrjSat::StaticClass(),
        &tEcrRptKwa3000SalesLabor::StaticClass(),
        &tEcrRptKwa3000SubGroup::StaticClass(),
        &tEcrRptKwa3000TimeKeeping::StaticClass(),
        &tEcrRptKwa3000TimeKeepingZ2::StaticClass(),
        &tEcrRptKwa3000TimeKeepingZ3::StaticClass(),
        &tEcrRptKwa3000TimePeriod::StaticClass(),
    };
}

// V0226: 26 reports.
TClassList reportsV0226()
{
    return {
        &tEcrRptKwa3000Cashier::StaticClass(),
        &tEcrRptKwa3000Coupon::StaticClass(),
        &tEcrRptKwa3000DayShift::StaticClass(),
        &tEcrRptKwa3000Ej::StaticClass(),
        &tEcrRptKwa3000Financial::StaticClass(),
        &tEcrRptKwa3000Invt::StaticClass(),
        &tEcrRptKwa3000MajorGroup::StaticClass(),
        &tEcrRptKwa3000OpnOrdTrk1::StaticClass(),
        &tEcrRptKwa3000OpnOrdTrk2::StaticClass(),
        &tEcrRptKwa3000OpnOrdTrk3::StaticClass(),
        &tEcrRptKwa3000PLU::StaticClass(),
        &tEcrRptKwa3000PLUBySubGroup::StaticClass(),
        &tEcrRptKwa3000ProductMix::StaticClass(),
        &tEcrRptKwa3000PrdPrjSun::StaticClass(),
        &tEcrRptKwa3000PrdPrjMon::StaticClass(),
        &tEcrRptKwa3000PrdPrjTue::StaticClass(),
        &tEcrRptKwa3000PrdPrjWed::StaticClass(),
        &tEcrRptKwa3000PrdPrjThu::StaticClass(),
        &tEcrRptKwa3000PrdPrjFri::StaticClass(),
        &tEcrRptKwa3000PrdPrjSat::StaticClass(),
        &tEcrRptKwa3000SalesLabor::StaticClass(),
        &tEcrRptKwa3000SubGroup::StaticClass(),
        &tEcrRptKwa3000TimeKeeping::StaticClass(),
        &tEcrRptKwa3000TimeKeepingZ2::StaticClass(),
        &tEcrRptKwa3000TimeKeepingZ3::StaticClass(),
        &tEcrRptKwa3000TimePeriod::StaticClass(),
    };
}

// V0302: 27 reports.
TClassList reportsV0302()
{
    return {
        &tEcrRptKwa3000Cashier::StaticClass(),
        &tEcrRptKwa3000Coupon::StaticClass(),
        &tEcrRptKwa3000DayShift::StaticClass(),
        &tEcrRptKwa3000Ej::StaticClass(),
        &tEcrRptKwa3000Financial::StaticClass(),
        &tEcrRptKwa3000Invt::StaticClass(),
        &tEcrRptKwa3000MajorGroup::StaticClass(),
        &tEcrRptKwa3000OpnOrdTrk1::StaticClass(),
        &tEcrRptKwa3000OpnOrdTrk2::StaticClass(),
        &tEcrRptKwa3000OpnOrdTrk3::StaticClass(),
        &tEcrRptKwa3000PLU::StaticClass(),
        &tEcrRptKwa3000PLUBySubGroup::StaticClass(),
        &tEcrRptKwa3000ProductMix::StaticClass(),
        &tEcrRptKwa3000PrdPrjSun::StaticClass(),
        &tEcrRptKwa3000PrdPrjMon::StaticClass(),
        &tEcrRptKwa3000PrdPrjTue::StaticClass(),
        &tEcrRptKwa3000PrdPrjWed::StaticClass(),
        &tEcrRptKwa3000PrdPrjThu::StaticClass(),
        &tEcrRptKwa3000PrdPrjFri::StaticClass(),
        &tEcrRptKwa3000PrdPrjSat::StaticClass(),
        &tEcrRptKwa3000SalesLabor::StaticClass(),
        &tEcrRptKwa3000SpcItmStk::StaticClass(),
        &tEcrRptKwa3000SubGroup::StaticClass(),
        &tEcrRptKwa3000TimeKeeping::StaticClass(),
        &tEcrRptKwa3000TimeKeepingZ2::StaticClass(),
        &tEcrRptKwa3000TimeKeepingZ3::StaticClass(),
        &tEcrRptKwa3000TimePeriod::StaticClass(),
    };
}

// V0303 to V0305: 27 reports.
TClassList reportsV0303()
{
    return {
        &tEcrRptKwa3000Cshr303::StaticClass(),
        &tEcrRptKwa3000Coupon::StaticClass(),
        &tEcrRptKwa3000DayShift303::StaticClass(),
        &tEcrRptKwa3000Ej::StaticClass(),
        &tEcrRptKwa3000Fncl303::StaticClass(),
        &tEcrRptKwa3000Invt::StaticClass(),
        &tEcrRptKwa3000MajorGroup::StaticClass(),
        &tEcrRptKwa3000OpnOrdTrk1::StaticClass(),
        &tEcrRptKwa3000OpnOrdTrk2::StaticClass(),
        &tEcrRptKwa3000OpnOrdTrk3::StaticClass(),
        &tEcrRptKwa3000PLU::StaticClass(),
        &tEcrRptKwa3000PLUBySubGroup::StaticClass(),
        &tEcrRptKwa3000ProductMix::StaticClass(),
        &tEcrRptKwa3000PrdPrjSun::StaticClass(),
        &tEcrRptKwa3000PrdPrjMon::StaticClass(),
        &tEcrRptKwa3000PrdPrjTue::StaticClass(),
        &tEcrRptKwa3000PrdPrjWed::StaticClass(),
        &tEcrRptKwa3000PrdPrjThu::StaticClass(),
        &tEcrRptKwa3000PrdPrjFri::StaticClass(),
        &tEcrRptKwa3000PrdPrjSat::StaticClass(),
        &tEcrRptKwa3000SalesLabor::StaticClass(),
        &tEcrRptKwa3000SpcItmStk::StaticClass(),
        &tEcrRptKwa3000SubGroup::StaticClass(),
        &tEcrRptKwa3000TimeKeeping::StaticClass(),
        &tEcrRptKwa3000TimeKeepingZ2::StaticClass(),
        &tEcrRptKwa3000TimeKeepingZ3::StaticClass(),
        &tEcrRptKwa3000TimePeriod::StaticClass(),
    };
}

// V0402 and V0403: 26 reports.
TClassList reportsV0402()
{
    return {
        &tEcrRptKwa3000Cashier::StaticClass(),
        &tEcrRptKwa3000Coupon::StaticClass(),
        &tEcrRptKwa3000DayShift::StaticClass(),
        &tEcrRptKwa3000Ej::StaticClass(),
        &tEcrRptKwa3000Fncl224::StaticClass(),
        &tEcrRptKwa3000Invt::StaticClass(),
        &tEcrRptKwa3000MajorGroup::StaticClass(),
        &tEcrRptKwa3000OpnOrdTrk1V4::StaticClass(),
        &tEcrRptKwa3000OpnOrdTrk2V4::StaticClass(),
        &tEcrRptKwa3000OpnOrdTrk3::StaticClass(),
        &tEcrRptKwa3000PLU::StaticClass(),
        &tEcrRptKwa3000PLUBySubGroup::StaticClass(),
        &tEcrRptKwa3000ProductMix::StaticClass(),
        &tEcrRptKwa3000PrdPrjSun::StaticClass(),
        &tEcrRptKwa3000PrdPrjMon::StaticClass(),
        &tEcrRptKwa3000PrdPrjTue::StaticClass(),
        &tEcrRptKwa3000PrdPrjWed::StaticClass(),
        &tEcrRptKwa3000PrdPrjThu::StaticClass(),
        &tEcrRptKwa3000PrdPrjFri::StaticClass(),
        &tEcrRptKwa3000PrdPrjSat::StaticClass(),
        &tEcrRptKwa3000SalesLabor::StaticClass(),
        &tEcrRptKwa3000SubGroup::StaticClass(),
        &tEcrRptKwa3000TimeKeeping::StaticClass(),
        &tEcrRptKwa3000TimeKeepingZ2::StaticClass(),
        &tEcrRptKwa3000TimeKeepingZ3::StaticClass(),
        &tEcrRptKwa3000TimePeriod::StaticClass(),
    };
}

// A new object of the class, which must be a T.
template<class T> std::unique_ptr<T> makeObject(const TClassRef &cls)
{
    std::unique_ptr<TObject> object = cls.CreateBlank();
    if (!object || !object->Is<T>())
        TObjectReader::InvalidValue();
    return std::unique_ptr<T>(static_cast<T *>(object.release()));
}

// Adds an object of every class, in order, owned by the driver.
void addObjects(tEcr &ecr, const TClassList &programs, const TClassList &reports)
{
    for (const TClassRef *cls : programs)
        ecr.AddPrg(makeObject<tEcrPrg>(*cls));
    for (const TClassRef *cls : reports)
        ecr.AddRpt(makeObject<tEcrRpt>(*cls));
}

} // namespace

#define KWA3000_FIRMWARE(Version, Rom, Programs, Reports)                                                    \
    void tEcrKwa3000##Version::Create(TObject *owner)                                                        \
    {                                                                                                        \
        tEcrKwa3000::Create(owner);                                                                          \
        addObjects(*this, Programs(), Reports());                                                            \
    }                                                                                                        \
    QString tEcrKwa3000##Version::RomName() const                                                            \
    {                                                                                                        \
        return QStringLiteral(Rom);                                                                          \
    }                                                                                                        \
    void tEcrKwa3000##Version::GetModel(tEcr *&chosen)                                                       \
    {                                                                                                        \
        chosen = this;                                                                                       \
    }

KWA3000_FIRMWARE(V0061, "0.61 Not Supported", programsV0061, reportsV0061)
KWA3000_FIRMWARE(V0077, "0.77 Not Supported", programsV0077, reportsV0061)
KWA3000_FIRMWARE(V0101, "0.78 through 1.01 Not Supported", programsV0077, reportsV0061)
KWA3000_FIRMWARE(V0218, "2.18 Not Supported", programsV0077, reportsV0061)
KWA3000_FIRMWARE(V0219, "2.19 Not Supported", programsV0077, reportsV0061)
KWA3000_FIRMWARE(V0220, "2.20 Not Supported", programsV0077, reportsV0061)
KWA3000_FIRMWARE(V0221, "2.21 Not Recommended", programsV0221, reportsV0221)
KWA3000_FIRMWARE(V0222, "2.22 Not Recommended", programsV0222, reportsV0222)
KWA3000_FIRMWARE(V0223, "2.23", programsV0223, reportsV0222)
KWA3000_FIRMWARE(V0224, "2.24", programsV0224, reportsV0222)
KWA3000_FIRMWARE(V0225, "2.25", programsV0225, reportsV0222)
KWA3000_FIRMWARE(V0226, "2.26", programsV0226, reportsV0226)
KWA3000_FIRMWARE(V0302, "3.02", programsV0302, reportsV0302)
KWA3000_FIRMWARE(V0303, "3.03", programsV0303, reportsV0303)
KWA3000_FIRMWARE(V0304, "3.04", programsV0304, reportsV0303)
KWA3000_FIRMWARE(V0305, "3.05", programsV0304, reportsV0303)
KWA3000_FIRMWARE(V0402, "4.02", programsV0402, reportsV0402)
KWA3000_FIRMWARE(V0403, "4.03", programsV0402, reportsV0402)

QList<const TClassRef *> Kwa3000FirmwareClasses()
{
    return {
        &tEcrKwa3000V0061::StaticClass(),
        &tEcrKwa3000V0077::StaticClass(),
        &tEcrKwa3000V0101::StaticClass(),
        &tEcrKwa3000V0218::StaticClass(),
        &tEcrKwa3000V0219::StaticClass(),
        &tEcrKwa3000V0220::StaticClass(),
        &tEcrKwa3000V0221::StaticClass(),
        &tEcrKwa3000V0222::StaticClass(),
        &tEcrKwa3000V0223::StaticClass(),
        &tEcrKwa3000V0224::StaticClass(),
        &tEcrKwa3000V0225::StaticClass(),
        &tEcrKwa3000V0226::StaticClass(),
        &tEcrKwa3000V0302::StaticClass(),
        &tEcrKwa3000V0303::StaticClass(),
        &tEcrKwa3000V0304::StaticClass(),
        &tEcrKwa3000V0305::StaticClass(),
        &tEcrKwa3000V0402::StaticClass(),
        &tEcrKwa3000V0403::StaticClass(),
    };
}

void RegisterKwa3000FirmwareClasses()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    for (const TClassRef *cls : Kwa3000FirmwareClasses())
        RegisterEcrStreamable(*cls);
}
