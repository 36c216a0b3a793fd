/*
 * Describes five groups of register settings that travel as consecutive slices of one block, and
 * which group follows which. A builder function per group lists its columns and their bytes and
 * bits, with a flag or kind for the firmware variants. The layout and link macros then tie each
 * class to its builder and to the next group, from System Options through Transaction, Print and
 * Tax Control to Misc. Control. The groups of a chain must agree on the block's length and must
 * not overlap. Misc. Control alone decides at run time, from the driver that owns it, which of its
 * columns travel.
 */
#include "programming/kwa3000_system_options.h"

#include "registers/ecr_kwa3000_firmware.h"

namespace kwa::prg {

namespace {

// The data area of the block: all five members, or the first four (2.21).
constexpr int BlockBytes = 213;
// The slices add up to this: 17 + 16 + 15 + 15 = 63, and the 150 bytes of Misc. Control make it
// 213.
constexpr int BlockBytes221 = 63;

// One member's slice of the block.
TableLayout Member(const char *table, int recSize, int at, const char *form, int blockBytes = BlockBytes)
{
    TableLayout l;
    l.tableName = QLatin1String(table);
    l.recSize = int16_t(recSize);
    l.recordOffset = at;
    // The part of the block that belongs to the other groups. For Transaction Control this is 213
    // - 16 = 197.
    l.extraBytes = blockBytes - recSize;
    l.defaultRows = 1;
    // A second row would go out as a block of its own after the shared one.
    l.exactRows = 1;
    // Maintenance only by default; SystemOptionsLayout widens this for the group that heads the
    // chain.
    l.caps = EcrPrgMaint;
    l.maintForm = QLatin1String(form);
    return l;
}

// A layout of the 2.21 block: the same record in 63 bytes.
TableLayout In221Block(TableLayout l)
{
    // Only the remainder changes, for Print Control to 63 - 15 = 48. The offset stays, because the
    // first four slices lie at the same place in both blocks.
    l.extraBytes = BlockBytes221 - l.recSize;
    return l;
}

// The byte counts from the start of the group's own slice: byte 9 of Print Control is byte 33 + 9
// = 42 of the block. The field pointer goes into the record, so callers pass literals or names
// kept in a static list.
void AddBit(TableLayout &l, const char *field, int byte, int bit)
{
    l.fields.append(Logical(QLatin1String(field)));
    l.record.push_back({field, byte, 1, Codec::Bit, bit});
}

// Switches bit 0 up of one byte, in table order.
void AddBits(TableLayout &l, int byte, std::initializer_list<const char *> fields)
{
    // A name's place in the list is its bit number. A name put in the middle would shift all the
    // bits after it, and a byte has room for eight.
    int bit = 0;
    for (const char *field : fields)
        AddBit(l, field, byte, bit++);
}

// The width is in bytes, so a field of width 2 at byte 11 also takes byte 12.
void AddBcd(TableLayout &l, const char *field, int byte, int width)
{
    l.fields.append(Short(QLatin1String(field)));
    l.record.push_back({field, byte, width, Codec::BcdU});
}

// --- System Options ------------------------------------------------------

TableLayout SystemOptionsLayout(bool v402)
{
    TableLayout l = Member(v402 ? "tEcrPrgKwa3000SystemOptions402" : "tEcrPrgKwa3000SystemOptions", 17, 0,
        v402 ? "TfrmEcrPrgKwa3000SysOptns402" : "TfrmEcrPrgKwa3000SysOptns");
    // This group starts the transfer, so it can be sent and received as well as maintained; the
    // others keep the setting from Member.
    l.caps = tEcrPrgCapSet(EcrPrgSend) | EcrPrgReceive | EcrPrgMaint;
    // Seven single bytes, from "Reg Num" at 0 to "Decimal Point" at 6; the currency mark follows
    // at 7 to 9.
    int byte = 0;
    for (const char *field : {"Reg Num", "From Reg", "To Reg", "IRC Retries", "Master Reg Num",
             "Back up Reg Num", "Decimal Point"})
        AddBcd(l, field, byte++, 1);
    l.fields.append(Alpha(QStringLiteral("Currency Mark"), 3));
    // The register reads the mark's digits as the bytes 0 to 9.
    l.record.push_back({"Currency Mark", 7, 3, Codec::TextDigits});
    AddBits(l, 10,
        {"Error Tone On", "Cnsldt Like Itms", "Z1 if Opn Ords", "Rst Trns after Z", "Updt Cntrs if Zero",
            "Use Time Kpg", "Ord Num at 0001", "Reset Drwr Assign"});
    // Takes bytes 11 and 12. Further on, byte 14 belongs to no field, and the two tracking methods
    // end the 17 bytes.
    AddBcd(l, "Screen Saver Num of Sec", 11, 2);
    AddBits(l, 13, {"Open Drwr After X", "Open Drwr After Z"});
    AddBcd(l, "Tracking Method Lane 1", 15, 1);
    AddBcd(l, "Tracking Method Lane 2", 16, 1);
    // These bits continue byte 13 after its first two switches. They are added last, so their
    // columns stand at the end of the table.
    if (v402) {
        AddBit(l, "Open Drwr After Z1", 13, 2);
        AddBit(l, "Open Drwr After Z2", 13, 3);
    }
    return l;
}

// --- Transaction Control -------------------------------------------------

enum class TrnsKind
{
    Base,
    V304,
    V402
};

// The 3.04 kind shares the base kind's table name and differs in its form and one more switch;
// 4.02 has a table of its own.
TableLayout TrnsCtrlLayout(TrnsKind kind)
{
    const char *form = kind == TrnsKind::V304 ? "TfrmEcrPrgKwa3000TrnsCtrl304"
        : kind == TrnsKind::V402              ? "TfrmEcrPrgKwa3000TrnsCtrl402"
                                              : "TfrmEcrPrgKwa3000TrnsCtrl";
    TableLayout l = Member(
        kind == TrnsKind::V402 ? "tEcrPrgKwa3000TrnsCtrl402" : "tEcrPrgKwa3000TrnsCtrl", 16, 17, form);
    AddBits(l, 0,
        {"Cshr Stay Down", "Dsbl Trns if Drwr Opn", "Enfrc Amt Tndr", "Mandtry Cash Dec", "Allow Undr Tndr",
            "Kb Lvl Stay Down"});
    l.fields.append(Money(QStringLiteral("Csh in Drwr Lmt")));
    // The amount takes bytes 1 to 4, which is why the next field is at 5.
    l.record.push_back({"Csh in Drwr Lmt", 1, 4, Codec::BcdS, 0, 100.0});
    AddBcd(l, "Opn Drwr Tm Lmt", 5, 1);
    AddBits(l, 6, {"Mgr Neg Sls", "Mgr Zero Sls", "Chrg Tip Auto Dedct"});
    AddBits(l, 7, {"Enfrc Ord Dest", "At BOT", "Auto Rnd Ttl on Csh"});
    AddBcd(l, "Dflt Dest", 8, 1);
    AddBits(l, 9,
        {"Enfrc No Key Entry", "Enfrc No Gst Entry", "Enfrc Tent Entry", "Enfrc Store Trckng",
            "Enfrc Srv Entry", "Matching Cshr Trck"});
    AddBits(l, 10,
        {"Cnsldt Like Itms", "Updt after srvc", "Dsply after sft Chk", "Auto Quit", "Alow Subtl",
            "Price Lvl Stay Dwn"});
    const bool v402 = kind == TrnsKind::V402;
    // The order number reset and the inventory switches change places in 4.02.
    AddBcd(l, "Rst Ord Num", v402 ? 13 : 11, 2);
    // Both arrangements fill bytes 11 to 14. Before 4.02 the order number reset has 11 and 12, the
    // inventory switches 13 and the training byte 14; in 4.02 the inventory switches have 11, the
    // training byte is 12 and the reset has 13 and 14.
    const int inventory = v402 ? 11 : 13;
    const int training = v402 ? 12 : 14;
    AddBits(l, inventory,
        {"Enfrc Invtry", "Retain Invtry", "Rset Plu at invt Z", "Auto Trns Chk", "Alow Mult Tbl",
            "Opn Drwr In Tm"});
    AddBit(l, "Rear Dsply in Tm", training, 0);
    if (v402) {
        // Kept in the table, not in the record.
        l.fields.append(Logical(QStringLiteral("Alow Edt aftr Auth")));
        // The literal 12 is the training byte of this kind. Its bit 1 means "Alow Edt aftr Auth"
        // in the other kinds, so a record read with the wrong layout would set the wrong switch.
        AddBit(l, "Ovr Tndr on Charge", 12, 1);
        AddBit(l, "Amt Tndr on Chrg", 12, 2);
        AddBit(l, "Opn Drwr On Zero Bal", 12, 3);
        AddBit(l, "Trans WO Drwr Asgn", 12, 4);
        AddBit(l, "Deci Prnt", 12, 5);
    } else {
        // Byte 14 is the training byte here, whose bit 0 is already taken by "Rear Dsply in Tm".
        AddBit(l, "Alow Edt aftr Auth", 14, 1);
        if (kind == TrnsKind::V304)
            AddBit(l, "NRGT Calc Station", 14, 2);
    }
    return l;
}

// --- Print Control -------------------------------------------------------

TableLayout PrntCtrlLayout(bool v402)
{
    // The slice starts at 17 + 16 = 33, behind System Options and Transaction Control.
    TableLayout l = Member(v402 ? "tEcrPrgKwa3000PrntCtrl402" : "tEcrPrgKwa3000PrntCtrl", 15, 33,
        v402 ? "TfrmEcrPrgKwa3000PrntCtrl402" : "TfrmEcrPrgKwa3000PrntCtrl");
    AddBits(l, 0,
        {"X Rpts on Jrnl", "Z Rpts on Jrnl", "Inactv Ttls on Rpts", "Non Reset GT on X", "Non Reset GT on Z",
            "Rpt Cust No as Guest No"});
    AddBits(l, 1,
        {"Prnt Rcpt", "Mult Rcpt", "Prnt Ord No", "Ord No Bold", "Cshr Name on Rcpt", "Mrch Subtl",
            "Kp in Tm", "Time on Rcpt"});
    AddBits(l, 2,
        {"Rcpt after Store", "Ttl On Kp", "Preamble Logo on Jrnl", "Postamble Logo on Jrnl", "Trns No",
            "Reg No", "Separate KP by KP Group", "T1234"});
    // Static, so that the constData() pointers stored in the record outlive this call.
    static const QByteArrayList groups = [] {
        QByteArrayList names;
        for (int n = 1; n <= 20; ++n)
            names.append(QByteArrayLiteral("Prnt MGrp ") + QByteArray::number(n).rightJustified(2, '0'));
        return names;
    }();
    // Twenty groups run on over three bytes: group 1 is byte 3 bit 0, group 9 is byte 4 bit 0 and
    // group 20 is byte 5 bit 3. The upper four bits of byte 5 belong to no field.
    for (int n = 1; n <= 20; ++n)
        AddBit(l, groups[n - 1].constData(), 3 + (n - 1) / 8, (n - 1) % 8);
    AddBits(l, 6, {"Prnt MPrg on Rcpt", "Prnt Only Neg", "Tm Clk Edt to Jrnl", "TPMH Vs SPMH"});
    AddBits(l, 7,
        {"Only Ttl on PMG", "Seat No on Kp", "Qty 1 on Kp", "Only Ingrd WAct", "Order to Kp at Intrpt",
            "TGT on X"});
    AddBits(l, 8,
        {"TGT on Z", "Tm on Jrnl", "Jrnl in Ky Seq", "All Kp at All Kp", "Rcpt aftr Intrpt",
            "Srvc no Prnt to Jrnl"});
    // The split receipt moves from bit 0 to bit 2 of byte 9 in 4.02.
    AddBit(l, "Prnt Splt Rcpt", 9, v402 ? 2 : 0);
    AddBcd(l, "Num of KP Line Feed", 14, 1);
    // Bits 0, 1, 3, 4 and 5 fill in around the split receipt at bit 2. Bit 0, which was the split
    // receipt before 4.02, is "Prnt Opn Prc PLU" here.
    if (v402) {
        AddBit(l, "Prnt Opn Prc PLU", 9, 0);
        AddBit(l, "Prnt Chk No", 9, 1);
        AddBit(l, "Prnt Jrnl Aftr Intrupt", 9, 3);
        AddBit(l, "Prnt Rcpt Aftr Paid", 9, 4);
        AddBit(l, "Prnt Plu No to Jrnl", 9, 5);
        AddBits(l, 10, {"KP Prnts Qty", "KP Sngl Tckt", "Bold only on own KP"});
    }
    return l;
}

// --- Tax Control ---------------------------------------------------------

TableLayout TaxCtrlLayout(bool v402)
{
    // The slice starts at 17 + 16 + 15 = 48. Fields lie only in byte 0 and in the last byte, 14.
    TableLayout l = Member(v402 ? "tEcrPrgKwa3000TaxCtrl402" : "tEcrPrgKwa3000TaxCtrl", 15, 48,
        v402 ? "TfrmEcrPrgKwa3000TaxCtrl402" : "TfrmEcrPrgKwa3000TaxCtrl");
    AddBits(l, 0, {"GST Taxed By Rate 1", "GST Taxed By Rate 2", "If GST is VAT, Print", "Sum All Taxes"});
    AddBcd(l, "Tax Rounding Factor", 14, 1);
    if (v402)
        AddBit(l, "GST Taxed By Rate 1and2", 0, 4);
    return l;
}

// --- Misc. Control -------------------------------------------------------

const char *const MiscSwitches[] = {"Auto Re-Clock", "KDS Line by Line", "Accept Debit Pymt"};

// `switches`: how many of the switches of byte 8 travel (0, 3 or 4); the
// table has the three, and the fourth with the 3.04 class.
TableLayout MiscCtrlLayout(bool v304, int switches)
{
    // The slice starts at 63, right where the 2.21 block ends. Of its 150 bytes only 0 to 8 have
    // fields.
    TableLayout l = Member("tEcrPrgKwa3000MiscCtrl", 150, 63,
        v304 ? "TfrmEcrPrgKwa3000MiscCtrl304" : "TfrmEcrPrgKwa3000MiscCtrl");
    AddBcd(l, "Auto Interrupt Open", 0, 2);
    AddBcd(l, "Training Cashier", 2, 2);
    l.fields.append(Money(QStringLiteral("Tax Sales Halo")));
    l.record.push_back({"Tax Sales Halo", 4, 4, Codec::BcdS, 0, 100.0});
    // The column is made in any case, while the bit enters the record only below the limit: with 0
    // no switch travels, with 3 all of these do.
    for (int bit = 0; bit < 3; ++bit) {
        l.fields.append(Logical(QLatin1String(MiscSwitches[bit])));
        if (bit < switches)
            l.record.push_back({MiscSwitches[bit], 8, 1, Codec::Bit, bit});
    }
    if (v304) {
        l.fields.append(Logical(QStringLiteral("Coded Output in EJ")));
        if (switches > 3)
            l.record.push_back({"Coded Output in EJ", 8, 1, Codec::Bit, 3});
    }
    return l;
}

// Whether the owning driver's base Misc. Control carries its switches.
bool CarriesMiscSwitches(const TObject *owner)
{
    // The same class serves several drivers, so the owner has to be asked. Drivers derived from
    // these two count as well; a program without an owner carries no switches.
    return owner
        && (owner->InheritsFrom(tEcrKwa3000V0302::StaticClass())
            || owner->InheritsFrom(tEcrKwa3000V0303::StaticClass()));
}

} // namespace

// LINK(TrnsCtrl221) becomes &::tEcrPrgKwa3000TrnsCtrl221::StaticClass(). The leading colons pick
// the class of the global namespace, not the one of the same name in kwa::prg.
#define LINK(Short) &::tEcrPrgKwa3000##Short::StaticClass()

// The base, 2.21 and 3.04 classes share one set of System Options columns; what sets them apart is
// the block length and the link. Each link stays within its own firmware line, since a step into
// another would mix block lengths or byte positions.
KWA_PRG_LAYOUT(tEcrPrgKwa3000SystemOptions, SystemOptionsLayout(false))
KWA_PRG_LAYOUT(tEcrPrgKwa3000SystemOptions221, In221Block(SystemOptionsLayout(false)))
KWA_PRG_LAYOUT(tEcrPrgKwa3000SystemOptions304, SystemOptionsLayout(false))
KWA_PRG_LAYOUT(tEcrPrgKwa3000SystemOptions402, SystemOptionsLayout(true))
KWA_PRG_LINK(tEcrPrgKwa3000SystemOptions221, LINK(TrnsCtrl221))
KWA_PRG_LINK(tEcrPrgKwa3000SystemOptions304, LINK(TrnsCtrl304))
KWA_PRG_LINK(tEcrPrgKwa3000SystemOptions402, LINK(TrnsCtrl402))

KWA_PRG_LAYOUT(tEcrPrgKwa3000TrnsCtrl, TrnsCtrlLayout(TrnsKind::Base))
KWA_PRG_LAYOUT(tEcrPrgKwa3000TrnsCtrl221, In221Block(TrnsCtrlLayout(TrnsKind::Base)))
KWA_PRG_LAYOUT(tEcrPrgKwa3000TrnsCtrl304, TrnsCtrlLayout(TrnsKind::V304))
KWA_PRG_LAYOUT(tEcrPrgKwa3000TrnsCtrl402, TrnsCtrlLayout(TrnsKind::V402))
KWA_PRG_LINK(tEcrPrgKwa3000TrnsCtrl221, LINK(PrntCtrl221))
KWA_PRG_LINK(tEcrPrgKwa3000TrnsCtrl304, LINK(PrntCtrl304))
KWA_PRG_LINK(tEcrPrgKwa3000TrnsCtrl402, LINK(PrntCtrl402))

void tEcrPrgKwa3000TrnsCtrl402::DecodeRecord(
    kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position)
{
    tEcrPrgKwa3000TrnsCtrl::DecodeRecord(table, buffer, recordIndex, position);
    // The column has no bit in this record, so each decoded row gets a definite false.
    table.fieldByName(QStringLiteral("Alow Edt aftr Auth")).setAsBool(false);
}

// The 3.04 class has the base layout and exists to carry its own link on to the 3.04 Tax Control.
KWA_PRG_LAYOUT(tEcrPrgKwa3000PrntCtrl, PrntCtrlLayout(false))
KWA_PRG_LAYOUT(tEcrPrgKwa3000PrntCtrl221, In221Block(PrntCtrlLayout(false)))
KWA_PRG_LAYOUT(tEcrPrgKwa3000PrntCtrl304, PrntCtrlLayout(false))
KWA_PRG_LAYOUT(tEcrPrgKwa3000PrntCtrl402, PrntCtrlLayout(true))
KWA_PRG_LINK(tEcrPrgKwa3000PrntCtrl221, LINK(TaxCtrl221))
KWA_PRG_LINK(tEcrPrgKwa3000PrntCtrl304, LINK(TaxCtrl304))
KWA_PRG_LINK(tEcrPrgKwa3000PrntCtrl402, LINK(TaxCtrl402))

KWA_PRG_LAYOUT(tEcrPrgKwa3000TaxCtrl, TaxCtrlLayout(false))
KWA_PRG_LAYOUT(tEcrPrgKwa3000TaxCtrl221, In221Block(TaxCtrlLayout(false)))
KWA_PRG_LAYOUT(tEcrPrgKwa3000TaxCtrl304, TaxCtrlLayout(false))
KWA_PRG_LAYOUT(tEcrPrgKwa3000TaxCtrl402, TaxCtrlLayout(true))
// The 2.21 block has no Misc. Control.
KWA_PRG_LINK(tEcrPrgKwa3000TaxCtrl221, nullptr)
KWA_PRG_LINK(tEcrPrgKwa3000TaxCtrl304, LINK(MiscCtrl304))
KWA_PRG_LINK(tEcrPrgKwa3000TaxCtrl402, LINK(MiscCtrl))

KWA_PRG_LAYOUT(tEcrPrgKwa3000MiscCtrl, MiscCtrlLayout(false, 3))
KWA_PRG_LAYOUT(tEcrPrgKwa3000MiscCtrl304, MiscCtrlLayout(true, 4))

const TableLayout &tEcrPrgKwa3000MiscCtrl::RecordLayout() const
{
    // Numbers only: the two counts and the amount travel, the switches of byte 8 do not. Layout()
    // still names every column, so the table looks the same for all drivers.
    static const TableLayout numbersOnly = MiscCtrlLayout(false, 0);
    // Both results are long-lived objects returned by reference, which lets DecodeRecord compare
    // their addresses.
    return CarriesMiscSwitches(Owner()) ? Layout() : numbersOnly;
}

const TableLayout &tEcrPrgKwa3000MiscCtrl304::RecordLayout() const
{
    // This class carries its switches whoever the owner is, so the owner is not asked.
    return Layout();
}

void tEcrPrgKwa3000MiscCtrl::DecodeRecord(
    kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position)
{
    const TableLayout &record = RecordLayout();
    DecodeLayoutRecord(*this, record, table, buffer, recordIndex, position);
    // A different address means that the switches did not travel. They are then set to false, so
    // that the row holds no undefined values.
    if (&record != &Layout())
        for (const char *field : MiscSwitches)
            table.fieldByName(QLatin1String(field)).setAsBool(false);
    // Has to come before position moves on, because it is given the start of this record.
    NoteRecordNotSentBack(*this, Layout(), table, buffer, recordIndex, position, PrgRecSize());
    // Steps over the whole record, well past the last byte that has a field.
    position += PrgRecSize();
}

void tEcrPrgKwa3000MiscCtrl::EncodeRecord(TRecBuffer &buffer, kwa::db::Table &table, int, int &position)
{
    // Uses the same choice of layout as DecodeRecord, so a driver is sent exactly the fields that
    // are read back from it.
    EncodeLayoutRecord(*this, RecordLayout(), buffer, table, position);
    position += PrgRecSize();
}

void RegisterKwa3000SystemOptions()
{
    // Every class given a layout above is listed here; a new variant needs its own entry.
    for (const TClassRef *cls :
        {&tEcrPrgKwa3000SystemOptions::StaticClass(), &tEcrPrgKwa3000SystemOptions221::StaticClass(),
            &tEcrPrgKwa3000SystemOptions304::StaticClass(), &tEcrPrgKwa3000SystemOptions402::StaticClass(),
            &tEcrPrgKwa3000TrnsCtrl::StaticClass(), &tEcrPrgKwa3000TrnsCtrl221::StaticClass(),
            &tEcrPrgKwa3000TrnsCtrl304::StaticClass(), &tEcrPrgKwa3000TrnsCtrl402::StaticClass(),
            &tEcrPrgKwa3000PrntCtrl::StaticClass(), &tEcrPrgKwa3000PrntCtrl221::StaticClass(),
            &tEcrPrgKwa3000PrntCtrl304::StaticClass(), &tEcrPrgKwa3000PrntCtrl402::StaticClass(),
            &tEcrPrgKwa3000TaxCtrl::StaticClass(), &tEcrPrgKwa3000TaxCtrl221::StaticClass(),
            &tEcrPrgKwa3000TaxCtrl304::StaticClass(), &tEcrPrgKwa3000TaxCtrl402::StaticClass(),
            &tEcrPrgKwa3000MiscCtrl::StaticClass(), &tEcrPrgKwa3000MiscCtrl304::StaticClass()})
        SetKwa3000ProgramClass(*cls);
}

} // namespace kwa::prg
