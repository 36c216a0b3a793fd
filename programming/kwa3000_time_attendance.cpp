/*
 * Builds the table layouts for time and attendance and the employee file, and binds each to its
 * program class. Four layouts are slices of one shared block, cut by a common helper from fixed
 * offsets; the employee layout stands alone with its own blocks. The layouts only describe fields,
 * indexes and record bytes, and the generic layout code reads them to decode, encode and check
 * rows. The authority level and employee classes also borrow their table from a data module they
 * own, which must be detached before that module is freed. The option limits and the class
 * registration complete the unit.
 */
#include "programming/kwa3000_time_attendance.h"

#include "programming/field_rules.h"

namespace kwa::prg {

namespace {

const QString Num = QStringLiteral("Number");
const QString Grid = QStringLiteral("TFrmEcrPrgMntGrd");

// The data area of the shared block and the slices of its tables.
constexpr int BlockBytes = 861;
// The slices adjoin without gaps: 0 + 20 x 10 = 200, 200 + 50 x 3 = 350, 350 + 20 x 25 = 850, 850
// + 11 = 861. A change to one record size or count shifts every later offset and BlockBytes.
constexpr int JobCodesAt = 0;
constexpr int PayRatesAt = 200;
constexpr int AuthLvlsAt = 350;
constexpr int OptionsAt = 850;
// The record count of the whole block: 20 + 50 + 20 + 1.
constexpr int BlockRecords = 91;

// Common part of the four slices. The extra bytes are what the block holds besides this slice, so
// the pay rates (50 x 3 = 150) leave 711. Setting exactRows makes CheckRowCount refuse a send
// unless the table is complete.
TableLayout Slice(const char *table, int recSize, int records, int at)
{
    TableLayout l;
    l.tableName = QLatin1String(table);
    l.recSize = int16_t(recSize);
    l.perBlock = int16_t(records);
    l.recordOffset = at;
    l.extraBytes = BlockBytes - recSize * records;
    l.defaultRows = records;
    l.exactRows = records;
    l.caps = EcrPrgMaint;
    return l;
}

// The single options record. It has no number field, and it replaces the maintenance-only
// capabilities from Slice with send and receive as well, since the chain starts here.
TableLayout OptionsLayout()
{
    TableLayout l = Slice("tEcrPrgKwa3000TaFls", 11, 1, OptionsAt);
    l.caps = tEcrPrgCapSet(EcrPrgSend) | EcrPrgReceive | EcrPrgMaint;
    const char *flags[] = {"OutForBrk", "MgrClkIn", "PaidBrks", "OvrTimeDay", "MrgJobCdChng", "MgfTrng"};
    // Array position is the bit number in byte 0, so reordering the names would move the flags on
    // the register.
    for (int bit = 0; bit < 6; ++bit) {
        l.fields.append(Logical(QLatin1String(flags[bit])));
        l.record.push_back({flags[bit], 0, 1, Codec::Bit, bit});
    }
    l.fields += {Number(QStringLiteral("Over Time Factor")), Number(QStringLiteral("Over Time Start")),
        Short(QStringLiteral("Num Last Digs Key Clk")), Number(QStringLiteral("Tip Rptng Prcnt Sales"))};
    // The scale is applied both ways: a factor of 1.5 is sent as 150 and a received 150 reads as
    // 1.5. The tip percentage below keeps four decimals, so 12.5 travels as 125000.
    l.record.push_back({"Over Time Factor", 1, 2, Codec::BcdS, 0, 100.0});
    l.record.push_back({"Over Time Start", 3, 3, Codec::BcdS, 0, 100.0});
    l.record.push_back({"Num Last Digs Key Clk", 6, 1, Codec::BcdU});
    l.record.push_back({"Tip Rptng Prcnt Sales", 7, 4, Codec::BcdS, 0, 10000.0});
    l.maintForm = QStringLiteral("TFrmEcrPrgKwa3000TaFiles");
    return l;
}

TableLayout JobCodesLayout()
{
    TableLayout l = Slice("EcrPrgKwa3000JobCodes", 10, 20, JobCodesAt);
    l.sharesBlock = true;
    // The number is not part of the record bytes. DecodeLayoutRecord fills this field from the
    // record's place, so the name must match the one in Num.
    l.numberField = "Number";
    l.fields = {Short(Num), Alpha(QStringLiteral("Descriptor"), 10)};
    l.indexes = {Primary({Num})};
    l.record = {{"Descriptor", 0, 10, Codec::Text}};
    l.maintForm = Grid;
    l.printForm = QStringLiteral("TFrmEcrPrgKwa3000JobCodesQr");
    return l;
}

TableLayout PayRatesLayout()
{
    TableLayout l = Slice("EcrPrgKwa3000PayRates", 3, 50, PayRatesAt);
    l.sharesBlock = true;
    l.numberField = "Number";
    l.fields = {Short(Num), Money(QStringLiteral("Rate"))};
    l.indexes = {Primary({Num})};
    l.record = {{"Rate", 0, 3, Codec::BcdS, 0, 100.0}};
    l.maintForm = Grid;
    l.printForm = QStringLiteral("TFrmEcrPrgKwa3000PayRatesQr");
    return l;
}

// Where one permission lies in the 25-byte level record: the byte offset and the bit within it.
struct Permission
{
    const char *field;
    int offset;
    int bit;
};

// The flags of a level in table order, after "Descriptor".
const Permission Leading[] = {{"ClockInOutOnly", 12, 0}, {"ClockInManditory", 12, 1},
    {"ClockOutIfOpnChks", 12, 2}, {"SftChkOnly", 12, 3}};
const Permission Flags[] = {{"GuestNoEntry", 14, 0}, {"VoidSrvcdItms", 14, 1}, {"ClclAftrRcl", 14, 2},
    {"SgnOnViaEmpCrd", 14, 3}, {"ClockViaEmpCrd", 14, 4}, {"PymntOfOwnSftChks", 15, 0},
    {"PymntOfAnySftChks", 15, 1}, {"TrnsfrChks", 15, 2}, {"EdtAnySftChks", 15, 3}, {"AdjClsdChkTndr", 15, 4},
    {"DestChng", 16, 0}, {"CmbnOwnSftChks", 16, 1}, {"CmbnAnySftChks", 16, 2}, {"TblNoTrnsfrInRMode", 16, 3},
    {"PluPrcOvrd", 16, 4}, {"Mgr", 17, 0}, {"X1", 17, 1}, {"X2", 17, 2}, {"XMode", 17, 3}, {"SetDate", 17, 4},
    {"CashDec", 18, 0}, {"KbPrcLvl", 18, 1}, {"TimClk", 18, 2}, {"DrawrA", 18, 3}, {"DrawrAsgn", 18, 4},
    {"Z1", 19, 0}, {"Z2", 19, 1}, {"PrePoll", 19, 2}, {"EJrnl", 19, 3}, {"PluEdt", 19, 4}, {"FnctKy", 20, 0},
    {"EmpFl", 20, 1}, {"JobCodet", 20, 2}, {"PayRate", 20, 3}, {"EmpOptn", 20, 4}, {"InvtEdtRX", 21, 0},
    {"InvtEdtP", 21, 1}, {"AuthLvl", 21, 2}, {"PModeAll", 21, 3}, {"ForceAuth", 21, 4}, {"PrcSchOvrd", 22, 0},
    {"SeatEntry", 22, 1}, {"NoSale", 22, 2}, {"OprIntrupt", 22, 3}, {"Training", 22, 4}, {"ClearCC", 23, 0},
    {"MnulCC", 23, 1}, {"PpClear", 23, 2}, {"PrcEdtOnly", 23, 3}};

// Builds both variants of the authority levels. Without messageEdit, bit 4 of byte 23 belongs to
// no field, and NoteNoFieldBytes counts it among the bits a send does not write back.
TableLayout AuthLvlsLayout(bool messageEdit)
{
    TableLayout l = Slice("EcrPrgKwa3000AuthLvls", 25, 20, AuthLvlsAt);
    l.sharesBlock = true;
    l.countByte = BlockRecords;
    l.numberField = "Number";
    const QString descriptor = QStringLiteral("Descriptor");
    l.fields = {Short(Num), Alpha(descriptor, 12)};
    l.record = {{"Descriptor", 0, 12, Codec::Text}};
    // Adds the table field and its record entry together, since decoding and encoding look up each
    // record entry's field by name.
    const auto add = [&l](const Permission &p) {
        l.fields.append(Logical(QLatin1String(p.field)));
        l.record.push_back({p.field, p.offset, 1, Codec::Bit, p.bit});
    };
    for (const Permission &p : Leading)
        add(p);
    // Byte 13 lies between the two groups of flags, which is why they are kept in separate arrays:
    // the table's fields then follow the record's order.
    l.fields.append(Short(QStringLiteral("DfltKbLvl")));
    l.record.push_back({"DfltKbLvl", 13, 1, Codec::BcdU});
    for (const Permission &p : Flags)
        add(p);
    if (messageEdit)
        add({"MessageEdit", 23, 4});
    l.indexes = {Primary({Num}), SecondaryNoCase(descriptor)};
    l.maintForm = Grid;
    l.detailForm = messageEdit ? QStringLiteral("TFrmEcrPrgKwa3000AuthLvls304")
                               : QStringLiteral("TFrmEcrPrgKwa3000AuthLvls");
    l.printForm = QStringLiteral("TFrmEcrPrgKwa3000AuthLvlsQr");
    return l;
}

TableLayout EmployeeLayout()
{
    TableLayout l;
    l.tableName = QStringLiteral("EcrPrgKwa3000Employee");
    l.recSize = 34;
    l.perBlock = 50;
    l.numberField = "Number";
    l.allocation = "Employee";
    // Numbers run on across blocks, counted from block 1: the fifth record of block 3 gets 50 x (3
    // - 1) + 4 + 1 = 105. The allocation name above lets RegisterPlaces lower the highest number
    // to what the register's memory allocation gives.
    l.numberFromBlock = 1;
    // "SS Num" is a Number because its five BCD bytes can hold ten digits, more than a Long takes.
    // "Key" is equally wide but a Long, so StoreInteger throws ERecMismatch for a value above
    // 2147483647.
    l.fields = {Long(Num), Alpha(QStringLiteral("Name"), 12), Number(QStringLiteral("SS Num")),
        Long(QStringLiteral("Key"))};
    l.record = {{"Name", 0, 12, Codec::Text}, {"Key", 12, 5, Codec::BcdU}};
    static const char *const jobs[4][2] = {{"Job Code1", "Pay Rate1"}, {"Job Code2", "Pay Rate2"},
        {"Job Code3", "Pay Rate3"}, {"Job Code4", "Pay Rate4"}};
    // Job code and pay rate alternate in single bytes: pair 1 at 17 and 18, pair 4 at 23 and 24,
    // just before the flags in byte 25.
    for (int i = 0; i < 4; ++i) {
        l.fields += {Long(QLatin1String(jobs[i][0])), Long(QLatin1String(jobs[i][1]))};
        l.record.push_back({jobs[i][0], 17 + 2 * i, 1, Codec::BcdU});
        l.record.push_back({jobs[i][1], 18 + 2 * i, 1, Codec::BcdU});
    }
    l.fields += {Short(QStringLiteral("Authority Level")), Short(QStringLiteral("Cashier Code")),
        Logical(QStringLiteral("Job Entry")), Logical(QStringLiteral("Tips Entry"))};
    // From here the entries follow the record, not the table: "Tips Entry" is bit 0 although its
    // field comes after "Job Entry".
    l.record.push_back({"Tips Entry", 25, 1, Codec::Bit, 0});
    l.record.push_back({"Job Entry", 25, 1, Codec::Bit, 1});
    l.record.push_back({"SS Num", 26, 5, Codec::BcdU});
    l.record.push_back({"Cashier Code", 31, 2, Codec::BcdU});
    l.record.push_back({"Authority Level", 33, 1, Codec::BcdU});
    // The cashier code index has no unique option, so UniqueKeyRefusal passes it over and several
    // employees may hold the same code.
    l.indexes = {Primary({Num}),
        kwa::db::IndexDef {QStringLiteral("Cashier Code"), {QStringLiteral("Cashier Code")}, 0},
        SecondaryNoCase(QStringLiteral("Name"))};
    l.maintForm = Grid;
    l.detailForm = QStringLiteral("TfrmEcrPrgKwa3000Employee");
    l.printForm = QStringLiteral("TfrmEcrPrgKwa3000EmployeeQr");
    return l;
}

} // namespace

// The 3.04 authority levels have a layout of their own; the other 3.04 classes inherit their
// parent's and change only the next member, linked below. The null link ends that chain.
KWA_PRG_LAYOUT(tEcrPrgKwa3000TaFls, OptionsLayout())
KWA_PRG_LAYOUT(tEcrPrgKwa3000JobCodes, JobCodesLayout())
KWA_PRG_LAYOUT(tEcrPrgKwa3000PayRates, PayRatesLayout())
KWA_PRG_LAYOUT(tEcrPrgKwa3000AuthLvls, AuthLvlsLayout(false))
KWA_PRG_LAYOUT(tEcrPrgKwa3000AuthLvls304, AuthLvlsLayout(true))
KWA_PRG_LAYOUT(tEcrPrgKwa3000Employee, EmployeeLayout())

KWA_PRG_LINK(tEcrPrgKwa3000TaFls304, &::tEcrPrgKwa3000JobCodes304::StaticClass())
KWA_PRG_LINK(tEcrPrgKwa3000JobCodes304, &::tEcrPrgKwa3000PayRates304::StaticClass())
KWA_PRG_LINK(tEcrPrgKwa3000PayRates304, &::tEcrPrgKwa3000AuthLvls304::StaticClass())
KWA_PRG_LINK(tEcrPrgKwa3000AuthLvls304, nullptr)

tEcrPrgKwa3000AuthLvls::~tEcrPrgKwa3000AuthLvls()
{
    // The base closes its table when it goes: the module's table is let go
    // before the module is freed.
    SetPrgTable(nullptr);
    m_dataModule.reset();
}

// Makes the module on the first call and returns the same one afterwards, so both versions of
// CreateTableObject can rely on it.
TdmEcrPrgKwa3000TaFls &tEcrPrgKwa3000AuthLvls::MakeDataModule()
{
    if (!m_dataModule)
        m_dataModule = std::make_unique<TdmEcrPrgKwa3000TaFls>(*this);
    return *m_dataModule;
}

void tEcrPrgKwa3000AuthLvls::CreateTableObject()
{
    SetPrgTable(MakeDataModule().tblEcrPrgKwa3000AuthLvls());
}

// Replaces the parent's choice of table, so the table in use carries the "MessageEdit" field this
// class's layout expects.
void tEcrPrgKwa3000AuthLvls304::CreateTableObject()
{
    SetPrgTable(MakeDataModule().tblEcrPrgKwa3000AuthLvls304());
}

tEcrPrgKwa3000Employee::~tEcrPrgKwa3000Employee()
{
    // C++ destroys m_dataModule before the base destructor runs, so without this step the base
    // would close a table that is already gone.
    SetPrgTable(nullptr);
    m_dataModule.reset();
}

void tEcrPrgKwa3000Employee::CreateTableObject()
{
    if (!m_dataModule)
        m_dataModule = std::make_unique<TdmEcrPrgKwa3000Employee>(*this);
    SetPrgTable(m_dataModule->tblEcrPrgKwa3000Employee());
}

// Reports one field at a time, in the order of the limits array. With a factor of 12 and a start
// of 150 it returns only the factor, with "Max Value is 9.99"; the start is reported by a later
// call, once the factor is corrected. A value equal to its limit stands.
std::optional<TaOptionCheck> CheckTaOptions(double overTimeFactor, double overTimeStart, double tipPercent)
{
    struct Limit
    {
        const char *field;
        double value;
        double limit;
        const char *text;
    };
    // The limits are the fields' rules (programming/field_rules.h).
    const Limit limits[] = {{"Over Time Factor", overTimeFactor, MostOverTimeFactor, "9.99"},
        {"Over Time Start", overTimeStart, MostOverTimeStart, "99.99"},
        {"Tip Rptng Prcnt Sales", tipPercent, MostTipPercent, "99.999"}};
    for (const Limit &l : limits)
        if (l.value > l.limit)
            return TaOptionCheck {
                QLatin1String(l.field), l.limit, QStringLiteral("Max Value is ") + QLatin1String(l.text)};
    return std::nullopt;
}

// Each class is listed by itself, the 3.04 ones beside their parents; a new class reaches
// SetKwa3000ProgramClass only if it is added here.
void RegisterKwa3000TimeAttendance()
{
    for (const TClassRef *cls : {&tEcrPrgKwa3000TaFls::StaticClass(), &tEcrPrgKwa3000TaFls304::StaticClass(),
             &tEcrPrgKwa3000JobCodes::StaticClass(), &tEcrPrgKwa3000JobCodes304::StaticClass(),
             &tEcrPrgKwa3000PayRates::StaticClass(), &tEcrPrgKwa3000PayRates304::StaticClass(),
             &tEcrPrgKwa3000AuthLvls::StaticClass(), &tEcrPrgKwa3000AuthLvls304::StaticClass(),
             &tEcrPrgKwa3000Employee::StaticClass()})
        SetKwa3000ProgramClass(*cls);
}

} // namespace kwa::prg
