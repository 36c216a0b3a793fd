/*
 * Builds the driver of each firmware version from two constant tables instead of separate creation
 * code. A row pairs a way to get a class with an inclusive range of versions. Create of a leaf
 * class runs the base's Create, then walks the program rows and the report rows, makes an object
 * for each row whose range holds its version and hands it to the driver. Row order thus becomes
 * the order of adding, and the order of the version enumeration decides which rows match. The
 * memory allocation classes are looked up by name, so they must be registered before a driver is
 * created.
 */
#include "registers/ecr_kwa3000_firmware.h"

#include "core/object_record.h"
#include "registers/kwa3000_program_classes.h"
#include "registers/kwa3000_report_classes.h"

#include <memory>

namespace {

// The firmware versions, oldest first.
enum Firmware
{
    // The range tests compare these enumerators as numbers, V0061 = 0 to V0403 = 17, so their
    // order carries the meaning, not their names. A version inserted between two others falls at
    // once into every row that spans it: one placed between V0305 and V0402 would get the rows
    // V0061 to V0403 but not those ending at V0305. One added after V0403 gets no object until
    // rows are extended, since no range reaches past V0403.
    V0061,
    V0077,
    V0101,
    V0218,
    V0219,
    V0220,
    V0221,
    V0222,
    V0223,
    V0224,
    V0225,
    V0226,
    V0302,
    V0303,
    V0304,
    V0305,
    V0402,
    V0403,
};

// One class of a list and the versions first..last that create it; a class
// that a version range skips has a row per range.
struct ClassRow
{
    // A function rather than a reference keeps the tables compile-time constants. The class is
    // asked for only when a matching row is reached, so a lookup by name can wait until the
    // registry is filled.
    const TClassRef &(*cls)();
    // Both ends are included. A row for a single version names it twice, as V0221, V0221; a first
    // that came after last would match no version.
    Firmware first;
    Firmware last;
};

// A row for the class T.
template<class T> constexpr ClassRow row(Firmware first, Firmware last)
{
    // Only the address of StaticClass is taken here; nothing is called until addObjects reaches a
    // matching row.
    return {&T::StaticClass, first, last};
}

// The memory allocation classes are found by name in the registry.
template<const char *Name> const TClassRef &memAlloc()
{
    // Each name gives a function of its own without parameters, the same form as StaticClass, so
    // both kinds of class fit one row type.
    return StreamableClassByName(QString::fromLatin1(Name));
}
// These are named arrays because a string literal cannot be a template argument. The number in a
// name does not tell which versions use the class: V225 serves V0077 to V0220, while V0225 itself
// takes V221. The ranges in ProgramRows give each version exactly one of the four classes.
constexpr char MemAllocV221[] = "tEcrPrgKwa3000MemAllocV221";
constexpr char MemAllocV225[] = "tEcrPrgKwa3000MemAllocV225";
constexpr char MemAllocV302[] = "tEcrPrgKwa3000MemAllocV302";
constexpr char MemAllocV402[] = "tEcrPrgKwa3000MemAllocV402";

// The program tables in creation order. The memory allocation table comes
// first, except on V0077 to V0220, where it follows "Groups".
constexpr ClassRow ProgramRows[] = {
    {&memAlloc<MemAllocV221>, V0061, V0061},
    {&memAlloc<MemAllocV221>, V0221, V0226},
    {&memAlloc<MemAllocV302>, V0302, V0305},
    {&memAlloc<MemAllocV402>, V0402, V0403},
    row<tEcrPrgKwa3000AgrmntMsg>(V0222, V0403),
    row<tEcrPrgKwa3000AprvlMsg221>(V0221, V0221),
    row<tEcrPrgKwa3000AprvlMsg>(V0222, V0403),
    row<tEcrPrgKwa3000AuthLvls>(V0221, V0303),
    row<tEcrPrgKwa3000AuthLvls>(V0402, V0403),
    row<tEcrPrgKwa3000AuthLvls304>(V0304, V0305),
    row<tEcrPrgKwa3000CrdRdr>(V0222, V0223),
    row<tEcrPrgKwa3000CrdRdr>(V0402, V0403),
    row<tEcrPrgKwa3000CrdRdrV224>(V0224, V0305),
    row<tEcrPrgKwa3000CondChains>(V0061, V0403),
    row<tEcrPrgKwa3000CondTables>(V0061, V0403),
    row<tEcrPrgKwa3000Coupon>(V0061, V0061),
    row<tEcrPrgKwa3000Coupon>(V0226, V0305),
    row<tEcrPrgKwa3000Coupon224>(V0221, V0221),
    row<tEcrPrgKwa3000Coupon224>(V0223, V0224),
    row<tEcrPrgKwa3000DateTime>(V0061, V0403),
    row<tEcrPrgKwa3000DiscCat>(V0225, V0305),
    row<tEcrPrgKwa3000DrwrAssign>(V0221, V0403),
    row<tEcrPrgKwa3000Employee>(V0061, V0403),
    row<tEcrPrgKwa3000ErrMsg221>(V0221, V0221),
    row<tEcrPrgKwa3000ErrMsg>(V0222, V0403),
    row<tEcrPrgKwa3000FnctKys>(V0061, V0403),
    row<tEcrPrgKwa3000Groups>(V0061, V0403),
    {&memAlloc<MemAllocV225>, V0077, V0220},
    row<tEcrPrgKwa3000InvtItm>(V0224, V0305),
    row<tEcrPrgKwa3000JobCodes>(V0221, V0303),
    row<tEcrPrgKwa3000JobCodes>(V0402, V0403),
    row<tEcrPrgKwa3000JobCodes304>(V0304, V0305),
    row<tEcrPrgKwa3000Kbrd>(V0221, V0403),
    row<tEcrPrgKwa3000KpgDesc>(V0402, V0403),
    row<tEcrPrgKwa3000Logo>(V0302, V0403),
    row<tEcrPrgKwa3000LogoMsgs221>(V0221, V0221),
    row<tEcrPrgKwa3000LogoMsgs>(V0222, V0403),
    row<tEcrPrgKwa3000Lkup>(V0221, V0403),
    row<tEcrPrgKwa3000Macro>(V0221, V0403),
    row<tEcrPrgKwa3000MajGrp>(V0221, V0403),
    row<tEcrPrgKwa3000Messages>(V0061, V0220),
    row<tEcrPrgKwa3000Messages221>(V0221, V0221),
    row<tEcrPrgKwa3000Messages>(V0222, V0403),
    row<tEcrPrgKwa3000MiscCtrl>(V0223, V0303),
    row<tEcrPrgKwa3000MiscCtrl>(V0402, V0403),
    row<tEcrPrgKwa3000MiscCtrl304>(V0304, V0305),
    row<tEcrPrgKwa3000MnthDesc221>(V0221, V0221),
    row<tEcrPrgKwa3000MnthDesc>(V0222, V0403),
    row<tEcrPrgKwa3000PayRates>(V0221, V0303),
    row<tEcrPrgKwa3000PayRates>(V0402, V0403),
    row<tEcrPrgKwa3000PayRates304>(V0304, V0305),
    row<tEcrPrgKwa3000PLU>(V0061, V0403),
    row<tEcrPrgKwa3000PLUReplace>(V0061, V0403),
    row<tEcrPrgKwa3000PLUSale>(V0061, V0403),
    row<tEcrPrgKwa3000Polling>(V0221, V0403),
    row<tEcrPrgKwa3000PriceSchedule>(V0221, V0403),
    row<tEcrPrgKwa3000PriceTable>(V0221, V0403),
    row<tEcrPrgKwa3000PrntCtrl221>(V0221, V0221),
    row<tEcrPrgKwa3000PrntCtrl>(V0222, V0303),
    row<tEcrPrgKwa3000PrntCtrl304>(V0304, V0305),
    row<tEcrPrgKwa3000PrntCtrl402>(V0402, V0403),
    row<tEcrPrgKwa3000PrntrTbl221>(V0221, V0223),
    row<tEcrPrgKwa3000PrntrTbl>(V0224, V0302),
    row<tEcrPrgKwa3000PrntrTbl303>(V0303, V0305),
    row<tEcrPrgKwa3000PrntrTbl221>(V0402, V0403),
    row<tEcrPrgKwa3000ProductMix>(V0061, V0403),
    row<tEcrPrgKwa3000Recipes>(V0224, V0305),
    row<tEcrPrgKwa3000RptDesc221>(V0221, V0221),
    row<tEcrPrgKwa3000RptDesc>(V0222, V0403),
    row<tEcrPrgKwa3000RS232Config>(V0077, V0220),
    row<tEcrPrgKwa3000RS232Config221>(V0221, V0223),
    row<tEcrPrgKwa3000RS232Config>(V0224, V0302),
    row<tEcrPrgKwa3000RS232Config303>(V0303, V0303),
    row<tEcrPrgKwa3000RS232Config305>(V0304, V0305),
    row<tEcrPrgKwa3000RS232Config221>(V0402, V0403),
    row<tEcrPrgKwa3000SpItmStk>(V0302, V0305),
    row<tEcrPrgKwa3000SubGrp>(V0221, V0403),
    row<tEcrPrgKwa3000SysDesc221>(V0221, V0221),
    row<tEcrPrgKwa3000SysDesc>(V0222, V0403),
    row<tEcrPrgKwa3000SystemOptions>(V0061, V0220),
    row<tEcrPrgKwa3000SystemOptions221>(V0221, V0222),
    row<tEcrPrgKwa3000SystemOptions>(V0223, V0303),
    row<tEcrPrgKwa3000SystemOptions304>(V0304, V0305),
    row<tEcrPrgKwa3000SystemOptions402>(V0402, V0403),
    row<tEcrPrgKwa3000TaFls>(V0221, V0303),
    row<tEcrPrgKwa3000TaFls>(V0402, V0403),
    row<tEcrPrgKwa3000TaFls304>(V0304, V0305),
    row<tEcrPrgKwa3000TareTable>(V0221, V0403),
    row<tEcrPrgKwa3000TaxCtrl221>(V0221, V0221),
    row<tEcrPrgKwa3000TaxCtrl>(V0222, V0303),
    row<tEcrPrgKwa3000TaxCtrl304>(V0304, V0305),
    row<tEcrPrgKwa3000TaxCtrl402>(V0402, V0403),
    row<tEcrPrgKwa3000TaxDesc221>(V0221, V0221),
    row<tEcrPrgKwa3000TaxDesc>(V0222, V0403),
    row<tEcrPrgKwa3000TaxTable>(V0061, V0403),
    row<tEcrPrgKwa3000TimeActivate>(V0061, V0403),
    row<tEcrPrgKwa3000TimeRange>(V0061, V0403),
    row<tEcrPrgKwa3000TrnsCtrl221>(V0221, V0221),
    row<tEcrPrgKwa3000TrnsCtrl>(V0222, V0303),
    row<tEcrPrgKwa3000TrnsCtrl304>(V0304, V0305),
    row<tEcrPrgKwa3000TrnsCtrl402>(V0402, V0403),
    row<tEcrPrgKwa3000XMode>(V0221, V0403),
};

// The reports in creation order (the same in every version).
constexpr ClassRow ReportRows[] = {
    row<tEcrRptKwa3000Cashier>(V0061, V0302),
    row<tEcrRptKwa3000Cshr303>(V0303, V0305),
    row<tEcrRptKwa3000Cashier>(V0402, V0403),
    row<tEcrRptKwa3000Coupon>(V0061, V0403),
    row<tEcrRptKwa3000DayShift>(V0061, V0302),
    row<tEcrRptKwa3000DayShift303>(V0303, V0305),
    row<tEcrRptKwa3000DayShift>(V0402, V0403),
    row<tEcrRptKwa3000Ej>(V0222, V0403),
    row<tEcrRptKwa3000Fncl224>(V0061, V0225),
    row<tEcrRptKwa3000Financial>(V0226, V0302),
    row<tEcrRptKwa3000Fncl303>(V0303, V0305),
    row<tEcrRptKwa3000Fncl224>(V0402, V0403),
    row<tEcrRptKwa3000Invt>(V0061, V0403),
    row<tEcrRptKwa3000MajorGroup>(V0061, V0403),
    row<tEcrRptKwa3000OpnOrdTrk1>(V0061, V0305),
    row<tEcrRptKwa3000OpnOrdTrk1V4>(V0402, V0403),
    row<tEcrRptKwa3000OpnOrdTrk2>(V0061, V0305),
    row<tEcrRptKwa3000OpnOrdTrk2V4>(V0402, V0403),
    row<tEcrRptKwa3000OpnOrdTrk3>(V0061, V0403),
    row<tEcrRptKwa3000PLU>(V0061, V0403),
    row<tEcrRptKwa3000PLUBySubGroup>(V0061, V0403),
    row<tEcrRptKwa3000ProductMix>(V0061, V0403),
    row<tEcrRptKwa3000PrdPrjSun>(V0061, V0403),
    row<tEcrRptKwa3000PrdPrjMon>(V0061, V0403),
    row<tEcrRptKwa3000PrdPrjTue>(V0061, V0403),
    row<tEcrRptKwa3000PrdPrjWed>(V0061, V0403),
    row<tEcrRptKwa3000PrdPrjThu>(V0061, V0403),
    row<tEcrRptKwa3000PrdPrjFri>(V0061, V0403),
    row<tEcrRptKwa3000PrdPrjSat>(V0061, V0403),
    row<tEcrRptKwa3000SalesLabor>(V0061, V0403),
    row<tEcrRptKwa3000SpcItmStk>(V0302, V0305),
    row<tEcrRptKwa3000SubGroup>(V0061, V0403),
    row<tEcrRptKwa3000TimeKeeping>(V0061, V0403),
    row<tEcrRptKwa3000TimeKeepingZ2>(V0221, V0403),
    row<tEcrRptKwa3000TimeKeepingZ3>(V0221, V0403),
    row<tEcrRptKwa3000TimePeriod>(V0061, V0403),
};

// A new object of the class, which must be a T.
// A program class made is its replacement by the programming layer, if any
// (Kwa3000ProgramClass).
template<class T> std::unique_ptr<T> makeObject(const TClassRef &cls)
{
    // Report classes pass through this call too. The type test that follows looks at the object
    // actually made, so it covers a replacement class as well as the one named in the row.
    std::unique_ptr<TObject> object = Kwa3000ProgramClass(cls).CreateBlank();
    if (!object || !object->Is<T>())
        TObjectReader::InvalidValue();
    // The test above makes this downcast valid. It relies on InvalidValue not returning, since a
    // null or an object of another type would otherwise be cast and handed on.
    return std::unique_ptr<T>(static_cast<T *>(object.release()));
}

// Adds an object of every class the version creates, in the rows' order,
// owned by the driver.
template<class T, std::size_t N>
void addObjects(tEcr &ecr, const ClassRow (&rows)[N], Firmware version, void (tEcr::*add)(std::unique_ptr<T>))
{
    // The loop does not stop at a match, because rows of different classes match the same version.
    // For V0304 (number 14) the two AuthLvls rows, 6 to 13 and 16 to 17, fail and AuthLvls304, 14
    // to 15, is added. Variants of one table need ranges that do not overlap: two matching rows
    // would add two objects.
    for (const ClassRow &entry : rows)
        if (version >= entry.first && version <= entry.last)
            (ecr.*add)(makeObject<T>(entry.cls()));
}

} // namespace

// Version is used in two ways: pasted into the class name and, alone, as the enumerator that
// addObjects compares, so the class suffix must be spelled like the enumerator. The base Create
// runs before anything is added, and programs are added before reports. The explicit tEcrPrg and
// tEcrRpt set the type makeObject tests for and must agree with the parameter of AddPrg and
// AddRpt. GetModel ends the descent through the choosers: the leaf answers itself where the model
// class would call SelectModel.
#define KWA3000_FIRMWARE(Version, Rom)                                                                       \
    void tEcrKwa3000##Version::Create(TObject *owner)                                                        \
    {                                                                                                        \
        tEcrKwa3000::Create(owner);                                                                          \
        addObjects<tEcrPrg>(*this, ProgramRows, Version, &tEcr::AddPrg);                                     \
        addObjects<tEcrRpt>(*this, ReportRows, Version, &tEcr::AddRpt);                                      \
    }                                                                                                        \
    QString tEcrKwa3000##Version::RomName() const                                                            \
    {                                                                                                        \
        return QStringLiteral(Rom);                                                                          \
    }                                                                                                        \
    void tEcrKwa3000##Version::GetModel(tEcr *&chosen)                                                       \
    {                                                                                                        \
        chosen = this;                                                                                       \
    }

// The leading four characters are the number, so V0101 reads as 0.78, the low end of its range,
// not as 1.01, and still ranks above 0.77. The words after the number belong to the text RomName
// returns, so rewording them changes what a whole-text comparison sees.
KWA3000_FIRMWARE(V0061, "0.61 Not Supported")
KWA3000_FIRMWARE(V0077, "0.77 Not Supported")
KWA3000_FIRMWARE(V0101, "0.78 through 1.01 Not Supported")
KWA3000_FIRMWARE(V0218, "2.18 Not Supported")
KWA3000_FIRMWARE(V0219, "2.19 Not Supported")
KWA3000_FIRMWARE(V0220, "2.20 Not Supported")
KWA3000_FIRMWARE(V0221, "2.21 Not Recommended")
KWA3000_FIRMWARE(V0222, "2.22 Not Recommended")
KWA3000_FIRMWARE(V0223, "2.23")
KWA3000_FIRMWARE(V0224, "2.24")
KWA3000_FIRMWARE(V0225, "2.25")
KWA3000_FIRMWARE(V0226, "2.26")
KWA3000_FIRMWARE(V0302, "3.02")
KWA3000_FIRMWARE(V0303, "3.03")
KWA3000_FIRMWARE(V0304, "3.04")
KWA3000_FIRMWARE(V0305, "3.05")
KWA3000_FIRMWARE(V0402, "4.02")
KWA3000_FIRMWARE(V0403, "4.03")

QList<const TClassRef *> Kwa3000FirmwareClasses()
{
    // A class left out here would still compile, but the function below would not register it and
    // GetModelClasses would not list it. A new version also needs its enumerator, its class in the
    // header and its KWA3000_FIRMWARE line.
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
    // This flag is separate from the one in RegisterEcrKwa3000Classes, so a direct call before or
    // after that function does not register the drivers twice. Only the drivers are registered
    // here; the classes that Create finds by name must be registered apart.
    static bool done = false;
    if (done)
        return;
    done = true;
    for (const TClassRef *cls : Kwa3000FirmwareClasses())
        RegisterEcrStreamable(*cls);
}
