/*
 * Gives the register's programming tables their identity and decides which class stands for each
 * table. The answers of PrgCode, PrgName and LinkedPrgClass come from macro rows, and following
 * LinkedPrgClass from a head table until it returns null walks the whole chain of one transfer.
 * The system options tables also answer a size and an offset, because they share one block. At
 * start-up, replacement classes go into a map keyed by class name, and registration then passes
 * every listed class through that map. Replacements therefore have to be set before
 * RegisterKwa3000ProgramClasses runs, which freezes the map.
 */
#include "registers/kwa3000_program_classes.h"

#include "core/object_record.h"
#include "registers/ecr_kwa3000_firmware.h"

#include <QHash>

// One table's identity: tEcrPrgKwa3000<Short>'s code, name and linked table.
#define KWA3000_PROGRAM(Short, Code, Name, Linked)                                                           \
    uint8_t tEcrPrgKwa3000##Short::PrgCode() const                                                           \
    {                                                                                                        \
        return Code;                                                                                         \
    }                                                                                                        \
    QString tEcrPrgKwa3000##Short::PrgName() const                                                           \
    {                                                                                                        \
        return QStringLiteral(Name);                                                                         \
    }                                                                                                        \
    const TClassRef *tEcrPrgKwa3000##Short::LinkedPrgClass() const                                           \
    {                                                                                                        \
        return Linked;                                                                                       \
    }
// Yields a pointer to the class as declared here, even when a replacement has been set for it.
// Kwa3000ProgramClass does the mapping from this class to its replacement.
#define LINK(Short) &tEcrPrgKwa3000##Short::StaticClass()
// Ends a chain: LinkedPrgClass then returns a null pointer, so code that follows a link has to
// test it first.
#define NONE nullptr

// Each row can be read as one step of a chain. TaFls with code 21 leads to JobCodes, PayRates and
// AuthLvls, where NONE stops it; the three followers have code 0. A variant row has to link to the
// variants of its own firmware, as TaFls304 does with JobCodes304, or the chain slips back to the
// plain tables. Codes are not unique: Groups, SubGrp and MajGrp all answer 17, so a code alone
// does not identify a class.
KWA3000_PROGRAM(FnctKys, 4, "Function Keys", NONE)
KWA3000_PROGRAM(InvtItm, 23, "Inventory Item", NONE)
KWA3000_PROGRAM(PLU, 11, "PLU", LINK(Lkup))
KWA3000_PROGRAM(PLUReplace, 10, "PLU Replace", LINK(Lkup))
KWA3000_PROGRAM(PLUSale, 0, "PLU Sale", NONE)
KWA3000_PROGRAM(AgrmntMsg, 0, "Agreement Message", NONE)
KWA3000_PROGRAM(AprvlMsg, 0, "Approval Messages", LINK(AgrmntMsg))
KWA3000_PROGRAM(AprvlMsg221, 0, "Approval Messages", NONE)
KWA3000_PROGRAM(AuthLvls, 0, "Authority Levels", NONE)
KWA3000_PROGRAM(AuthLvls304, 0, "Authority Levels", NONE)
KWA3000_PROGRAM(CondChains, 28, "Condiment Chains", NONE)
KWA3000_PROGRAM(Coupon, 19, "Coupon", NONE)
KWA3000_PROGRAM(Coupon224, 19, "Coupon", NONE)
KWA3000_PROGRAM(DateTime, 13, "Date And Time", NONE)
KWA3000_PROGRAM(DiscCat, 34, "Discount Category", NONE)
KWA3000_PROGRAM(DrwrAssign, 49, "Drawer Assignments", NONE)
KWA3000_PROGRAM(Employee, 20, "Employee", NONE)
KWA3000_PROGRAM(ErrMsg, 0, "Error Messages", LINK(AprvlMsg))
KWA3000_PROGRAM(ErrMsg221, 0, "Error Messages", LINK(AprvlMsg221))
KWA3000_PROGRAM(Groups, 17, "Groups", LINK(MajGrp))
KWA3000_PROGRAM(JobCodes, 0, "Job Codes", LINK(PayRates))
KWA3000_PROGRAM(JobCodes304, 0, "Job Codes", LINK(PayRates304))
KWA3000_PROGRAM(Kbrd, 2, "Keyboard", NONE)
KWA3000_PROGRAM(KpgDesc, 65, "KPG Descriptors", NONE)
KWA3000_PROGRAM(Logo, 64, "Logo", NONE)
KWA3000_PROGRAM(LogoMsgs, 0, "Logo Messages", LINK(TaxDesc))
KWA3000_PROGRAM(LogoMsgs221, 0, "Logo Messages", LINK(TaxDesc221))
KWA3000_PROGRAM(Macro, 3, "Macro", NONE)
KWA3000_PROGRAM(MajGrp, 17, "Major Group", NONE)
KWA3000_PROGRAM(Messages, 8, "Messages", LINK(LogoMsgs))
KWA3000_PROGRAM(Messages221, 8, "Messages", LINK(LogoMsgs221))
KWA3000_PROGRAM(MnthDesc, 0, "Month Names", LINK(SysDesc))
KWA3000_PROGRAM(MnthDesc221, 0, "Month Names", LINK(SysDesc221))
KWA3000_PROGRAM(PayRates, 0, "Pay Rates", LINK(AuthLvls))
KWA3000_PROGRAM(PayRates304, 0, "Pay Rates", LINK(AuthLvls304))
KWA3000_PROGRAM(Polling, 25, "Polling", NONE)
KWA3000_PROGRAM(PriceSchedule, 31, "Price Schedule", LINK(PriceTable))
KWA3000_PROGRAM(PriceTable, 0, "Price Table", NONE)
KWA3000_PROGRAM(ProductMix, 18, "Product Mix", NONE)
KWA3000_PROGRAM(Recipes, 22, "Recipes", NONE)
KWA3000_PROGRAM(RptDesc, 0, "Report Descriptors", LINK(ErrMsg))
KWA3000_PROGRAM(RptDesc221, 0, "Report Descriptors", LINK(ErrMsg221))
KWA3000_PROGRAM(SpItmStk, 35, "Special Item Stock", NONE)
KWA3000_PROGRAM(SubGrp, 17, "Sub Group", LINK(MajGrp))
KWA3000_PROGRAM(SysDesc, 0, "System Descriptors", LINK(RptDesc))
KWA3000_PROGRAM(SysDesc221, 0, "System Descriptors", LINK(RptDesc221))
KWA3000_PROGRAM(TaFls, 21, "Time and Attendance Files", LINK(JobCodes))
KWA3000_PROGRAM(TaFls304, 21, "Time and Attendance Files", LINK(JobCodes304))
KWA3000_PROGRAM(TareTable, 32, "Tare Table", NONE)
KWA3000_PROGRAM(TaxDesc, 0, "Tax Descriptors", LINK(MnthDesc))
KWA3000_PROGRAM(TaxDesc221, 0, "Tax Descriptors", LINK(MnthDesc221))
KWA3000_PROGRAM(TimeActivate, 30, "Time Activate", NONE)
KWA3000_PROGRAM(TimeRange, 6, "Time Range", NONE)
KWA3000_PROGRAM(XMode, 48, "X Mode", NONE)
KWA3000_PROGRAM(CondTables, 26, "Condiment Tables", NONE)
KWA3000_PROGRAM(CrdRdr, 33, "Card Reader", NONE)
KWA3000_PROGRAM(CrdRdrV224, 33, "Card Reader", NONE)
KWA3000_PROGRAM(RS232Config, 29, "RS232 Config", LINK(PrntrTbl))
KWA3000_PROGRAM(RS232Config221, 29, "RS232 Config", LINK(PrntrTbl221))
KWA3000_PROGRAM(RS232Config303, 29, "RS232 Config", LINK(PrntrTbl303))
KWA3000_PROGRAM(RS232Config305, 29, "RS232 Config", LINK(PrntrTbl303))
KWA3000_PROGRAM(PrntrTbl, 29, "Printer Tables", NONE)
KWA3000_PROGRAM(PrntrTbl221, 29, "Printer Tables", NONE)
KWA3000_PROGRAM(PrntrTbl303, 29, "Printer Tables", NONE)
KWA3000_PROGRAM(TaxTable, 15, "Tax Tables", NONE)

// ---------------------------------------------------------------------------
// Look-ups

tEcrPrgKwa3000Lkup::tEcrPrgKwa3000Lkup(TObject *owner)
    : tEcrPrgKwa3000PLU(owner)
{
    // Set in the body, after the base constructor has run, so it replaces whatever value the base
    // left and holds before the first write.
    ContinueBlock = true;
}

// NONE matters here because this class derives from the PLU table, whose link names this very
// class. Without its own answer it would inherit that link and the chain would lead from the
// look-ups to the look-ups without end. The code 11 is the same as that of the items it follows.
KWA3000_PROGRAM(Lkup, 11, "Lookups", NONE)

void tEcrPrgKwa3000Lkup::WriteTransferFile(TWorkFile &file, bool newFile)
{
    // Has to come before the base call, which does the writing. The constructor's value alone
    // would not be enough for a second write by the same object, as the flag is cleared while
    // blocks are built.
    ContinueBlock = true;
    tEcrPrgKwa3000PLU::WriteTransferFile(file, newFile);
}

// Works out the blocks with the base class's method, under the same flag that WriteTransferFile
// uses, so that the preview and the real write start from the same state. It changes the object:
// ContinueBlock is set by the call, whatever it was before.
QList<QByteArray> tEcrPrgKwa3000Lkup::BlocksOfAWrite(
    kwa::db::Table &table, int32_t blocksInFile, const QByteArray &lastBlock)
{
    // An earlier write may have left the flag cleared; without this line the result would then
    // describe a table that starts its own block.
    ContinueBlock = true;
    return tEcrPrgKwa3000PLU::BlocksOfAWrite(table, blocksInFile, lastBlock);
}

// ---------------------------------------------------------------------------
// The system options block

namespace {

// Bytes of the shared data area: all five members, or the first four (2.21).
constexpr int SystemOptionsBlockBytes = 213;
// The sum of the first four record sizes: 17 + 16 + 15 + 15 = 63.
constexpr int SystemOptionsBlockBytes221 = 63;

// The five record sizes below feed both the offsets and the PrgRecSize and BlockExtraBytes
// answers. Together they make 17 + 16 + 15 + 15 + 150 = 213, so a change to one of them has to be
// balanced elsewhere or the assertions stop the build.
constexpr int SystemOptionsRecordBytes = 17;
constexpr int TrnsCtrlRecordBytes = 16;
constexpr int PrntCtrlRecordBytes = 15;
constexpr int TaxCtrlRecordBytes = 15;
constexpr int MiscCtrlRecordBytes = 150;

// Each offset is the previous offset plus the previous record's size, which gives 0, 17, 33, 48
// and 63. The records therefore touch without gaps or overlap, and a changed size moves every
// record after it.
constexpr int SystemOptionsOffset = 0;
constexpr int TrnsCtrlOffset = SystemOptionsOffset + SystemOptionsRecordBytes;
constexpr int PrntCtrlOffset = TrnsCtrlOffset + TrnsCtrlRecordBytes;
constexpr int TaxCtrlOffset = PrntCtrlOffset + PrntCtrlRecordBytes;
constexpr int MiscCtrlOffset = TaxCtrlOffset + TaxCtrlRecordBytes;
// The last record has to end exactly at the end of the block: 63 + 150 = 213.
static_assert(MiscCtrlOffset + MiscCtrlRecordBytes == SystemOptionsBlockBytes);
// The short block has to end where the fifth record would begin. This lets the 2.21 classes
// inherit RecordOffset unchanged, because their four records lie at the same places in both
// blocks.
static_assert(MiscCtrlOffset == SystemOptionsBlockBytes221);

// The record-count byte of a block that carries all five members.
constexpr uint8_t FullChainRecordCount = 5;

} // namespace

// The owner is more than a matter of lifetime for this family: Tax Control looks at it to choose
// the next table in the chain.
tEcrPrgKwa3000SystemOptions::tEcrPrgKwa3000SystemOptions(TObject *owner)
    : tEcrPrgKwa3000(owner)
{ }

// The 2.21, 3.04 and 4.02 variants inherit this size, as they override only the link and, for
// some, the block size or the table name.
int16_t tEcrPrgKwa3000SystemOptions::PrgRecSize() const
{
    return SystemOptionsRecordBytes;
}

// The 2.21 and 3.04 variants inherit this name and so answer the same table as this class; the
// 4.02 variant overrides it with a name of its own.
QString tEcrPrgKwa3000SystemOptions::TableName() const
{
    return QStringLiteral("tEcrPrgKwa3000SystemOptions");
}

int tEcrPrgKwa3000SystemOptions::RecordOffset() const
{
    return SystemOptionsOffset;
}

// The bytes of the block that belong to the other members: 213 - 17 = 196. The 2.21 variant has to
// override this, since its shorter block leaves only 63 - 17 = 46.
int tEcrPrgKwa3000SystemOptions::BlockExtraBytes() const
{
    return SystemOptionsBlockBytes - SystemOptionsRecordBytes;
}

// The other four members define no code of their own, so they inherit 1 from here although they
// travel behind this table.
uint8_t tEcrPrgKwa3000SystemOptions::PrgCode() const
{
    return 1;
}

QString tEcrPrgKwa3000SystemOptions::PrgName() const
{
    return QStringLiteral("System Options");
}

// The first step of the plain chain, which goes on through Print Control and Tax Control to Misc.
// Control. Since the members derive from this class, each has to override the link; one that did
// not would lead back to Transaction Control.
const TClassRef *tEcrPrgKwa3000SystemOptions::LinkedPrgClass() const
{
    return LINK(TrnsCtrl);
}

// A member's constants.
#define KWA3000_MEMBER(Short, Name, RecordBytes, Offset)                                                     \
    tEcrPrgCapSet tEcrPrgKwa3000##Short::PrgCapSet() const                                                   \
    {                                                                                                        \
        return EcrPrgMaint;                                                                                  \
    }                                                                                                        \
    int16_t tEcrPrgKwa3000##Short::PrgRecSize() const                                                        \
    {                                                                                                        \
        return RecordBytes;                                                                                  \
    }                                                                                                        \
    QString tEcrPrgKwa3000##Short::TableName() const                                                         \
    {                                                                                                        \
        return QStringLiteral("tEcrPrgKwa3000" #Short);                                                      \
    }                                                                                                        \
    int tEcrPrgKwa3000##Short::RecordOffset() const                                                          \
    {                                                                                                        \
        return Offset;                                                                                       \
    }                                                                                                        \
    int tEcrPrgKwa3000##Short::BlockExtraBytes() const                                                       \
    {                                                                                                        \
        return SystemOptionsBlockBytes - RecordBytes;                                                        \
    }                                                                                                        \
    QString tEcrPrgKwa3000##Short::PrgName() const                                                           \
    {                                                                                                        \
        return QStringLiteral(Name);                                                                         \
    }

// Takes the complete class name, unlike the macros that paste a short one, so it serves plain
// members and variants alike. KWA3000_MEMBER leaves LinkedPrgClass out, so a member needs this
// macro beside it or a definition written by hand, as Tax Control has.
#define KWA3000_LINKED(Class, Linked)                                                                        \
    const TClassRef *Class::LinkedPrgClass() const                                                           \
    {                                                                                                        \
        return Linked;                                                                                       \
    }
// A 2.21 member: its record within the 63-byte block.
#define KWA3000_MEMBER_221(Short, RecordBytes, Linked)                                                       \
    int tEcrPrgKwa3000##Short##221 ::BlockExtraBytes() const                                                 \
    {                                                                                                        \
        return SystemOptionsBlockBytes221 - RecordBytes;                                                     \
    }                                                                                                        \
    KWA3000_LINKED(tEcrPrgKwa3000##Short##221, Linked)
// A 4.02 member: its own table.
#define KWA3000_MEMBER_402(Short, Linked)                                                                    \
    QString tEcrPrgKwa3000##Short##402 ::TableName() const                                                   \
    {                                                                                                        \
        return QStringLiteral("tEcrPrgKwa3000" #Short "402");                                                \
    }                                                                                                        \
    KWA3000_LINKED(tEcrPrgKwa3000##Short##402, Linked)

// The three rows show what a variant changes. For 2.21 the rest of the block shrinks to 63 - 17 =
// 46 bytes; 3.04 and 4.02 keep the inherited 196. The 4.02 table name is built from the short
// name, here tEcrPrgKwa3000SystemOptions402. All three link to Transaction Control of their own
// firmware, which keeps a chain within one variant.
KWA3000_MEMBER_221(SystemOptions, SystemOptionsRecordBytes, LINK(TrnsCtrl221))
KWA3000_LINKED(tEcrPrgKwa3000SystemOptions304, LINK(TrnsCtrl304))
KWA3000_MEMBER_402(SystemOptions, LINK(TrnsCtrl402))

KWA3000_MEMBER(TrnsCtrl, "Transaction Control", TrnsCtrlRecordBytes, TrnsCtrlOffset)
KWA3000_LINKED(tEcrPrgKwa3000TrnsCtrl, LINK(PrntCtrl))
KWA3000_MEMBER_221(TrnsCtrl, TrnsCtrlRecordBytes, LINK(PrntCtrl221))
KWA3000_LINKED(tEcrPrgKwa3000TrnsCtrl304, LINK(PrntCtrl304))
KWA3000_MEMBER_402(TrnsCtrl, LINK(PrntCtrl402))

KWA3000_MEMBER(PrntCtrl, "Print Control", PrntCtrlRecordBytes, PrntCtrlOffset)
KWA3000_LINKED(tEcrPrgKwa3000PrntCtrl, LINK(TaxCtrl))
KWA3000_MEMBER_221(PrntCtrl, PrntCtrlRecordBytes, LINK(TaxCtrl221))
KWA3000_LINKED(tEcrPrgKwa3000PrntCtrl304, LINK(TaxCtrl304))
KWA3000_MEMBER_402(PrntCtrl, LINK(TaxCtrl402))

KWA3000_MEMBER(TaxCtrl, "Tax Control", TaxCtrlRecordBytes, TaxCtrlOffset)
// On a 3.04 driver the 3.04 Misc. Control follows (the drivers that create
// this class have no 3.04 members, so the chain then ends here).
const TClassRef *tEcrPrgKwa3000TaxCtrl::LinkedPrgClass() const
{
    // The owner is tested for null first because a table can be created without one. Such a table
    // takes the plain link below.
    if (Owner() && Owner()->InheritsFrom(tEcrKwa3000V0304::StaticClass()))
        return LINK(MiscCtrl304);
    // Serves a table without an owner and one whose driver does not descend from the 3.04 class.
    // The 4.02 Tax Control names the same plain class in its own row.
    return LINK(MiscCtrl);
}
// The 2.21 block has no Misc. Control: the chain ends with Tax Control.
KWA3000_MEMBER_221(TaxCtrl, TaxCtrlRecordBytes, NONE)
KWA3000_LINKED(tEcrPrgKwa3000TaxCtrl304, LINK(MiscCtrl304))
KWA3000_MEMBER_402(TaxCtrl, LINK(MiscCtrl))

tEcrPrgKwa3000MiscCtrl::tEcrPrgKwa3000MiscCtrl(TObject *owner)
    : tEcrPrgKwa3000SystemOptions(owner)
{ }

// The record fills the end of the block, so its 213 - 150 = 63 extra bytes are exactly the four
// records before it. The link is NONE on the next row because the inherited one names Transaction
// Control and would start the chain over. The 3.04 variant adds no overrides and ends its chain
// the same way.
KWA3000_MEMBER(MiscCtrl, "Misc. Control", MiscCtrlRecordBytes, MiscCtrlOffset)
KWA3000_LINKED(tEcrPrgKwa3000MiscCtrl, NONE)

void tEcrPrgKwa3000MiscCtrl::EncodeBlock(
    TRecBuffer &buffer, int32_t &blkNo, kwa::db::Table &table, int32_t &blkLen)
{
    // The base call has to come first: it fills the buffer and sets blkLen, which the next step
    // tests. A count written earlier could be overwritten by it.
    tEcrPrgKwa3000SystemOptions::EncodeBlock(buffer, blkNo, table, blkLen);
    // With a length of zero or less there is no block to mark, and the buffer is left as the base
    // call left it. Otherwise byte 1 gets the count 5 in place of the value the base call gave it.
    if (blkLen > 0)
        buffer[1] = FullChainRecordCount;
}

// ---------------------------------------------------------------------------
// Registration

namespace {

// Replacements by class name; frozen once the classes are registered.
QHash<QString, const TClassRef *> &Replacements()
{
    // Being local to the function, the map is built on the first call, so a replacement can be set
    // even from another file's static initialisation. It holds plain pointers and does not own the
    // classes.
    static QHash<QString, const TClassRef *> replacements;
    return replacements;
}
// Goes from false to true once, in RegisterKwa3000ProgramClasses, and nothing sets it back. Only
// SetKwa3000ProgramClass reads it; looking up a class works before and after.
bool ProgramClassesRegistered = false;

} // namespace

// Files the class under its own name, which is how a replacement finds the table it stands for: a
// class named tEcrPrgKwa3000PLU takes the place of the PLU table here. Both checks come before the
// map is touched, so a refused class leaves it unchanged.
void SetKwa3000ProgramClass(const TClassRef &cls)
{
    // By now the classes have been handed over for registration, and a new entry would make
    // Kwa3000ProgramClass answer a different class from the one registered. This test comes first,
    // so a late call gets this message even if the class is unsuitable too.
    if (ProgramClassesRegistered)
        throw Exception(QStringLiteral("Program class %1 replaced after registration").arg(cls.Name()));
    // The class must descend from the common table base, because it is used wherever the table it
    // replaces was, and it must be creatable, because objects are made from it.
    if (!cls.InheritsFrom(tEcrPrgKwa3000::StaticClass()) || !cls.CanCreate())
        throw Exception(QStringLiteral("Program class %1 is no Kwa 3000 table class").arg(cls.Name()));
    // Inserting under a name already present overwrites the entry, so the last replacement set for
    // a table wins. Only the address is kept, so the class reference has to outlive the map's use.
    Replacements().insert(cls.Name(), &cls);
}

// Looks up by name only. Since a replacement bears the name of the class it replaces, passing in a
// replacement gives that same replacement back, and mapping twice does no harm.
const TClassRef &Kwa3000ProgramClass(const TClassRef &cls)
{
    // The second argument is the answer when no entry exists, so the dereferenced pointer is not
    // null. A lookup with value adds nothing to the map. In the default case the result refers to
    // the caller's own argument and lives only as long as that does.
    return *Replacements().value(cls.Name(), &cls);
}

// Freezes the replacements, registers the bases and then the tables. The order is essential: the
// map is read while the loop runs, so every replacement has to be in it by then.
void RegisterKwa3000ProgramClasses()
{
    static bool done = false;
    if (done)
        return;
    // Set before the work starts, so a call that arrives while registration is still running
    // returns at once instead of registering the classes twice.
    done = true;
    // Closed before the loop, so no replacement can slip in when some of the classes have already
    // been registered.
    ProgramClassesRegistered = true;
    RegisterEcrPrgKwa3000Classes();
    // Registration covers just the classes named in this list, so a new table class needs an entry
    // here as well as its declaration and its macro row. The entries name the classes declared
    // here; the mapping in the loop body swaps in a replacement where one is set.
    for (const TClassRef *cls : {
             &tEcrPrgKwa3000FnctKys::StaticClass(),
             &tEcrPrgKwa3000InvtItm::StaticClass(),
             &tEcrPrgKwa3000PLU::StaticClass(),
             &tEcrPrgKwa3000PLUReplace::StaticClass(),
             &tEcrPrgKwa3000PLUSale::StaticClass(),
             &tEcrPrgKwa3000Lkup::StaticClass(),
             &tEcrPrgKwa3000AgrmntMsg::StaticClass(),
             &tEcrPrgKwa3000AprvlMsg::StaticClass(),
             &tEcrPrgKwa3000AprvlMsg221::StaticClass(),
             &tEcrPrgKwa3000AuthLvls::StaticClass(),
             &tEcrPrgKwa3000AuthLvls304::StaticClass(),
             &tEcrPrgKwa3000CondChains::StaticClass(),
             &tEcrPrgKwa3000Coupon::StaticClass(),
             &tEcrPrgKwa3000Coupon224::StaticClass(),
             &tEcrPrgKwa3000DateTime::StaticClass(),
             &tEcrPrgKwa3000DiscCat::StaticClass(),
             &tEcrPrgKwa3000DrwrAssign::StaticClass(),
             &tEcrPrgKwa3000Employee::StaticClass(),
             &tEcrPrgKwa3000ErrMsg::StaticClass(),
             &tEcrPrgKwa3000ErrMsg221::StaticClass(),
             &tEcrPrgKwa3000Groups::StaticClass(),
             &tEcrPrgKwa3000JobCodes::StaticClass(),
             &tEcrPrgKwa3000JobCodes304::StaticClass(),
             &tEcrPrgKwa3000Kbrd::StaticClass(),
             &tEcrPrgKwa3000KpgDesc::StaticClass(),
             &tEcrPrgKwa3000Logo::StaticClass(),
             &tEcrPrgKwa3000LogoMsgs::StaticClass(),
             &tEcrPrgKwa3000LogoMsgs221::StaticClass(),
             &tEcrPrgKwa3000Macro::StaticClass(),
             &tEcrPrgKwa3000MajGrp::StaticClass(),
             &tEcrPrgKwa3000Messages::StaticClass(),
             &tEcrPrgKwa3000Messages221::StaticClass(),
             &tEcrPrgKwa3000MnthDesc::StaticClass(),
             &tEcrPrgKwa3000MnthDesc221::StaticClass(),
             &tEcrPrgKwa3000PayRates::StaticClass(),
             &tEcrPrgKwa3000PayRates304::StaticClass(),
             &tEcrPrgKwa3000Polling::StaticClass(),
             &tEcrPrgKwa3000PriceSchedule::StaticClass(),
             &tEcrPrgKwa3000PriceTable::StaticClass(),
             &tEcrPrgKwa3000ProductMix::StaticClass(),
             &tEcrPrgKwa3000Recipes::StaticClass(),
             &tEcrPrgKwa3000RptDesc::StaticClass(),
             &tEcrPrgKwa3000RptDesc221::StaticClass(),
             &tEcrPrgKwa3000SpItmStk::StaticClass(),
             &tEcrPrgKwa3000SubGrp::StaticClass(),
             &tEcrPrgKwa3000SysDesc::StaticClass(),
             &tEcrPrgKwa3000SysDesc221::StaticClass(),
             &tEcrPrgKwa3000TaFls::StaticClass(),
             &tEcrPrgKwa3000TaFls304::StaticClass(),
             &tEcrPrgKwa3000TareTable::StaticClass(),
             &tEcrPrgKwa3000TaxDesc::StaticClass(),
             &tEcrPrgKwa3000TaxDesc221::StaticClass(),
             &tEcrPrgKwa3000TimeActivate::StaticClass(),
             &tEcrPrgKwa3000TimeRange::StaticClass(),
             &tEcrPrgKwa3000XMode::StaticClass(),
             &tEcrPrgKwa3000CondTables::StaticClass(),
             &tEcrPrgKwa3000CrdRdr::StaticClass(),
             &tEcrPrgKwa3000CrdRdrV224::StaticClass(),
             &tEcrPrgKwa3000RS232Config::StaticClass(),
             &tEcrPrgKwa3000RS232Config221::StaticClass(),
             &tEcrPrgKwa3000RS232Config303::StaticClass(),
             &tEcrPrgKwa3000RS232Config305::StaticClass(),
             &tEcrPrgKwa3000PrntrTbl::StaticClass(),
             &tEcrPrgKwa3000PrntrTbl221::StaticClass(),
             &tEcrPrgKwa3000PrntrTbl303::StaticClass(),
             &tEcrPrgKwa3000TaxTable::StaticClass(),
             &tEcrPrgKwa3000SystemOptions::StaticClass(),
             &tEcrPrgKwa3000SystemOptions221::StaticClass(),
             &tEcrPrgKwa3000SystemOptions304::StaticClass(),
             &tEcrPrgKwa3000SystemOptions402::StaticClass(),
             &tEcrPrgKwa3000TrnsCtrl::StaticClass(),
             &tEcrPrgKwa3000TrnsCtrl221::StaticClass(),
             &tEcrPrgKwa3000TrnsCtrl304::StaticClass(),
             &tEcrPrgKwa3000TrnsCtrl402::StaticClass(),
             &tEcrPrgKwa3000PrntCtrl::StaticClass(),
             &tEcrPrgKwa3000PrntCtrl221::StaticClass(),
             &tEcrPrgKwa3000PrntCtrl304::StaticClass(),
             &tEcrPrgKwa3000PrntCtrl402::StaticClass(),
             &tEcrPrgKwa3000TaxCtrl::StaticClass(),
             &tEcrPrgKwa3000TaxCtrl221::StaticClass(),
             &tEcrPrgKwa3000TaxCtrl304::StaticClass(),
             &tEcrPrgKwa3000TaxCtrl402::StaticClass(),
             &tEcrPrgKwa3000MiscCtrl::StaticClass(),
             &tEcrPrgKwa3000MiscCtrl304::StaticClass(),
         })
        RegisterPrgStreamable(Kwa3000ProgramClass(*cls));
}
