#pragma once

#include "programming/prg_table_layout.h"
#include "registers/kwa3000_program_classes.h"

// The Kwa 3000 programming tables that are plain lists of records, each sent
// and received on its own under its program code: coupons (both record
// layouts), discount categories, drawer assignments, condiment chains, KPG
// descriptors, the logo, macros, the polling schedule, product mix, recipes,
// special item stock, the tare table, time activation, X mode and the date and
// time. Each class bears the name of the register layer's class it stands for
// (SetKwa3000ProgramClass).
namespace kwa::prg {

KWA_PRG_LAYOUT_CLASS(tEcrPrgKwa3000Coupon, TLayoutPrg<::tEcrPrgKwa3000Coupon>)
KWA_PRG_LAYOUT_CLASS(tEcrPrgKwa3000Coupon224, tEcrPrgKwa3000Coupon)
KWA_PRG_LAYOUT_CLASS(tEcrPrgKwa3000DiscCat, TLayoutPrg<::tEcrPrgKwa3000DiscCat>)
KWA_PRG_LAYOUT_CLASS(tEcrPrgKwa3000DrwrAssign, TLayoutPrg<::tEcrPrgKwa3000DrwrAssign>)
KWA_PRG_LAYOUT_CLASS(tEcrPrgKwa3000CondChains, TLayoutPrg<::tEcrPrgKwa3000CondChains>)
KWA_PRG_LAYOUT_CLASS(tEcrPrgKwa3000KpgDesc, TLayoutPrg<::tEcrPrgKwa3000KpgDesc>)
// Maintained only; it has no record codec and no window.
KWA_PRG_LAYOUT_CLASS(tEcrPrgKwa3000Logo, TLayoutPrg<::tEcrPrgKwa3000Logo>)
// A step outside 0 to 255 stops the send (the framework's encoding message).
KWA_PRG_LAYOUT_CLASS(tEcrPrgKwa3000Macro, TLayoutPrg<::tEcrPrgKwa3000Macro>)
KWA_PRG_LAYOUT_CLASS(tEcrPrgKwa3000Polling, TLayoutPrg<::tEcrPrgKwa3000Polling>)
KWA_PRG_LAYOUT_CLASS(tEcrPrgKwa3000ProductMix, TLayoutPrg<::tEcrPrgKwa3000ProductMix>)
KWA_PRG_LAYOUT_CLASS(tEcrPrgKwa3000Recipes, TLayoutPrg<::tEcrPrgKwa3000Recipes>)
KWA_PRG_LAYOUT_CLASS(tEcrPrgKwa3000SpItmStk, TLayoutPrg<::tEcrPrgKwa3000SpItmStk>)
KWA_PRG_LAYOUT_CLASS(tEcrPrgKwa3000TareTable, TLayoutPrg<::tEcrPrgKwa3000TareTable>)
KWA_PRG_LAYOUT_CLASS(tEcrPrgKwa3000TimeActivate, TLayoutPrg<::tEcrPrgKwa3000TimeActivate>)
// The block sent carries 5 in its record-count byte.
KWA_PRG_LAYOUT_CLASS(tEcrPrgKwa3000XMode, TLayoutPrg<::tEcrPrgKwa3000XMode>)

// Sent only: its one record is the clock's date and time (Now) at the
// moment the block is built, not a row of its table.
KWA_PRG_LAYOUT_CLASS(
    tEcrPrgKwa3000DateTime, TLayoutPrg<::tEcrPrgKwa3000DateTime>,
    void EncodeBlock(TRecBuffer &buffer, int32_t &blkNo, kwa::db::Table &table, int32_t &blkLen) override;)

// Names the classes of this file as the register layer's table classes.
void RegisterKwa3000ListTables();

} // namespace kwa::prg
