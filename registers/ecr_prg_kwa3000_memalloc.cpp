/*
 * Converts the register's memory allocation record to and from a table row, and hands the stored
 * values to the owning Kwa 3000 driver. A record comes in four layouts that differ in the coupon's
 * width and in the bytes after the inventory fields. Sending takes the layout from the object's
 * own class. Receiving derives it from the block: DecodeBlock sets RecordLength and LayoutClass,
 * and DecodeRecord then reads by them, so the two must run in that order. All layouts share one
 * table structure, whose columns, names and numeric field positions must stay in step. CopyToEcr
 * later reads the stored row and, for a single row, passes on RecordLength with it.
 */
#include "registers/ecr_prg_kwa3000_memalloc.h"

#include "core/global_databases.h"
#include "platform/db/definitions.h"
#include "platform/db/table.h"
#include "platform/ui/message_dialogs.h"
#include "registers/ecr.h"
#include "registers/ecr_kwa3000.h"
#include "registers/link_frames.h"

#include <QStringList>

#include <algorithm>

using kwa::db::FieldDef;
using kwa::db::FieldKind;
using kwa::db::Table;
using kwa::db::TableDef;

namespace {

// Field positions of the table (0-based).
enum MemAllocField
{
    // The order here is the column order: DefineTable creates the columns by counting through it,
    // FieldNames is indexed by it, and MemAllocRecordHolds compares positions in it. A field added
    // or moved here must be added or moved in FieldNames too.
    fRomVersion,
    fPLU,
    fPriceSchedule,
    fCondimentTable,
    fCondimentChain,
    fCoupon,
    fEmployee,
    fCashier,
    fShiftInDay,
    fTimePeriod,
    fProdMixGroup,
    fProductProjections,
    fItemTrans,
    fOrderTrack,
    fElectronicJournal,
    fInventoryRecipe,
    fInventoryItems,
    fCreditTracking,
    fDiscountCatagory,
    fProtectedPrePoll,
    fLogo,
    fSpecItmStock,
    fKPGDesc,
    fTwoByteCodes,
    fKPLanguage,
    fRCPTLanguage,
    FieldCount
};

constexpr uint8_t MemAllocPrgCode = 14;
// Serves both as the byte width in the record (bytes 0 to 4) and as the size of the text column.
// The offsets in EncodeRecord and DecodeRecord start at 5 because of it.
constexpr int RomVersionWidth = 5;
// Bytes before the data area of an outgoing block.
constexpr int OutgoingHeaderBytes = 2;

// Everything not listed is a number. The largest value a two-byte BCD field can bring is 9999 and
// the largest from a plain byte is 255, so a 16-bit count holds them.
FieldKind KindOf(int field)
{
    switch (field) {
    case fRomVersion:
        return FieldKind::Alpha;
    case fProductProjections:
    case fProtectedPrePoll:
    case fLogo:
        return FieldKind::Logical;
    default:
        return FieldKind::Short;
    }
}

// Closes the program's table on leaving the scope.
class TableCloser
{
public:
    explicit TableCloser(Table *table)
        : m_table(table)
    { }
    ~TableCloser()
    {
        // A null table is accepted and nothing is closed. Exceptions from close are swallowed
        // because one leaving a destructor would end the program, possibly while another exception
        // is already on its way.
        if (m_table) {
            try {
                m_table->close();
            } catch (...) { }
        }
    }
    // Not copyable, since two closers would close the same table twice.
    TableCloser(const TableCloser &) = delete;
    TableCloser &operator=(const TableCloser &) = delete;

private:
    Table *m_table;
};

// Holds the module constructed last. The QPointer turns null by itself when that module is
// destroyed, even if an older one still exists, so callers of dmEcrPrgKwa3000MemAlloc must be
// ready for null.
QPointer<TdmEcrPrgKwa3000MemAlloc> &GlobalDataModule()
{
    static QPointer<TdmEcrPrgKwa3000MemAlloc> module;
    return module;
}

} // namespace

// ---------------------------------------------------------------------------
// Layouts

TMemAllocLayout MemAllocLayoutOf(const TClassRef &cls)
{
    // The first match wins, so the order of these tests matters as soon as one of the classes
    // derives from another. A class that matches none of them, the common base class included,
    // gets the one-byte coupon layout.
    if (cls.InheritsFrom(tEcrPrgKwa3000MemAllocV302::StaticClass()))
        return TMemAllocLayout::TwoByteCouponTail;
    if (cls.InheritsFrom(tEcrPrgKwa3000MemAllocV225::StaticClass()))
        return TMemAllocLayout::TwoByteCoupon;
    if (cls.InheritsFrom(tEcrPrgKwa3000MemAllocV402::StaticClass()))
        return TMemAllocLayout::FourX;
    return TMemAllocLayout::OneByteCoupon;
}

// Sizes follow from the last offset EncodeRecord fills: with the two-byte coupon the tail ends
// with two bytes at 38 and 39, hence 40; FourX ends with one byte at 36, hence 37. Both coupon
// generations come to 36, since the one-byte form has an unused byte at its end where the other
// has shifted fields.
int MemAllocRecordSize(TMemAllocLayout layout)
{
    switch (layout) {
    case TMemAllocLayout::TwoByteCouponTail:
        return 40;
    case TMemAllocLayout::FourX:
        return 37;
    case TMemAllocLayout::OneByteCoupon:
    case TMemAllocLayout::TwoByteCoupon:
        break;
    }
    return 36;
}

// Tells from the length alone whether a record surely carries a field at a known place. An unknown
// field name or another length gives false.
bool MemAllocRecordHolds(int length, const QString &field)
{
    const qsizetype index = tEcrPrgKwa3000MemAlloc::FieldNames().indexOf(field);
    if (index < 0)
        return false;
    switch (length) {
    // Only the first five fields, bytes 0 to 12, lie at the same offsets in both 36-byte layouts.
    // Employee, for example, starts at byte 14 after a one-byte coupon and at 15 after a two-byte
    // one.
    case 36:
        // Either coupon generation: the coupon's width moves what follows.
        return index <= fCondimentChain;
    case 37:
        // The 37-byte record goes from Inventory Items straight to Logo, so the fields excluded
        // here have no bytes in it.
        return index != fCreditTracking && index != fDiscountCatagory && index != fProtectedPrePoll
            && index != fSpecItmStock;
    // Relies on the enum order: the fields after Spec Itm Stock exist only in the 37-byte record.
    case 40:
        return index <= fSpecItmStock;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------
// TdmEcrPrgKwa3000MemAlloc

TdmEcrPrgKwa3000MemAlloc::TdmEcrPrgKwa3000MemAlloc(tEcrPrgKwa3000MemAlloc &program, QObject *parent)
    : QObject(parent)
    , m_program(program)
    , m_table(new Table(program.PrgDatabase(), program.PrgTableName(), this))
{
    setObjectName(QStringLiteral("dmEcrPrgKwa3000MemAlloc"));
    m_table->setObjectName(QStringLiteral("tblEcrPrgKwa3000MemAlloc"));
    // Connected before the table is first opened through this module, so the language handlers are
    // in place from the first open on.
    connect(m_table, &Table::opened, this, &TdmEcrPrgKwa3000MemAlloc::installFieldHandlers);
    GlobalDataModule() = this;
}

TdmEcrPrgKwa3000MemAlloc::~TdmEcrPrgKwa3000MemAlloc() = default;

// Code 0 and any unknown code read as English, so a stored 7 is displayed as "English", and
// entering that text again stores 0.
QString TdmEcrPrgKwa3000MemAlloc::LanguageText(int code)
{
    switch (code) {
    case 1:
        return QStringLiteral("Chinese");
    case 2:
        return QStringLiteral("Korean");
    default:
        return QStringLiteral("English");
    }
}

// Looks for the language name anywhere in the text, ignoring case, so " korean (2)" gives 2.
// English is tested first and wins if several names occur; unrecognised or empty text gives 0
// rather than an error.
int TdmEcrPrgKwa3000MemAlloc::LanguageCode(const QString &text)
{
    const QString word = text.trimmed().toUpper();
    if (word.contains(QLatin1String("ENGLISH")))
        return 0;
    if (word.contains(QLatin1String("CHINESE")))
        return 1;
    if (word.contains(QLatin1String("KOREAN")))
        return 2;
    return 0;
}

void TdmEcrPrgKwa3000MemAlloc::installFieldHandlers()
{
    // The table drops its text handlers when it closes; they are put back at
    // every open.
    for (const QString &name : {QStringLiteral("KP Language"), QStringLiteral("RCPT Language")}) {
        kwa::db::Field field = m_table->findField(name);
        // A table that lacks the column is left without a handler instead of failing the open.
        if (!field.isValid())
            continue;
        // Neither handler captures anything, so they do not depend on the module still being
        // alive. A null field is shown like code 0.
        field.setOnGetText(
            [](const kwa::db::Field &f, bool) { return LanguageText(f.isNull() ? 0 : int(f.asInt64())); });
        field.setOnSetText(
            [](kwa::db::Field &f, const QString &text) { f.setAsInteger(LanguageCode(text)); });
    }
}

TdmEcrPrgKwa3000MemAlloc *dmEcrPrgKwa3000MemAlloc()
{
    return GlobalDataModule().data();
}

// ---------------------------------------------------------------------------
// tEcrPrgKwa3000MemAlloc

tEcrPrgKwa3000MemAlloc::tEcrPrgKwa3000MemAlloc(TObject *owner)
    : tEcrPrgKwa3000(owner)
{ }

tEcrPrgKwa3000MemAlloc::~tEcrPrgKwa3000MemAlloc()
{
    // The base closes its table when it goes; the module's table must be
    // released before the module is freed.
    SetPrgTable(nullptr);
    m_dataModule.reset();
}

const QStringList &tEcrPrgKwa3000MemAlloc::FieldNames()
{
    // Listed in the order of MemAllocField. These strings are the column names, the names in the
    // "does not fit" messages and the keys MemAllocRecordHolds looks up, so each must be matched
    // exactly as spelled here.
    static const QStringList names {
        QStringLiteral("Rom Version"),
        QStringLiteral("PLU"),
        QStringLiteral("Price Schedule"),
        QStringLiteral("Condiment Table"),
        QStringLiteral("Condiment Chain"),
        QStringLiteral("Coupon"),
        QStringLiteral("Employee"),
        QStringLiteral("Cashier"),
        QStringLiteral("Shift in Day"),
        QStringLiteral("Time Period"),
        QStringLiteral("Prod Mix Group"),
        QStringLiteral("Product Projections"),
        QStringLiteral("Item Trans"),
        QStringLiteral("Order Track"),
        QStringLiteral("Electronic Journal"),
        QStringLiteral("Inventory Recipe"),
        QStringLiteral("Inventory Items"),
        QStringLiteral("Credit Tracking"),
        QStringLiteral("Discount Catagory"),
        QStringLiteral("Protected Pre-Poll"),
        QStringLiteral("Logo"),
        QStringLiteral("Spec Itm Stock"),
        QStringLiteral("KPG Desc"),
        QStringLiteral("Two Byte Codes"),
        QStringLiteral("KP Language"),
        QStringLiteral("RCPT Language"),
    };
    return names;
}

// The room a block needs whichever firmware answers: the longest of the layouts, at present 40
// bytes. A new layout has to be added to this list to be counted.
int tEcrPrgKwa3000MemAlloc::BlockDataBytes()
{
    int longest = 0;
    for (TMemAllocLayout layout : {TMemAllocLayout::OneByteCoupon, TMemAllocLayout::TwoByteCoupon,
             TMemAllocLayout::TwoByteCouponTail, TMemAllocLayout::FourX})
        longest = std::max(longest, MemAllocRecordSize(layout));
    return longest;
}

// Uses the object's own layout, not the one last received. EncodeRecord does the same, so the step
// EncodeBlock takes between records equals the bytes each record fills.
int16_t tEcrPrgKwa3000MemAlloc::PrgRecSize() const
{
    return int16_t(MemAllocRecordSize(OwnLayout()));
}

uint8_t tEcrPrgKwa3000MemAlloc::PrgCode() const
{
    return MemAllocPrgCode;
}

QString tEcrPrgKwa3000MemAlloc::PrgName() const
{
    return QStringLiteral("Memory Allocation");
}

QString tEcrPrgKwa3000MemAlloc::TableName() const
{
    return QStringLiteral("tEcrPrgKwa3000MemAlloc");
}

TMaintFormClass tEcrPrgKwa3000MemAlloc::MaintFormClass() const
{
    return TMaintFormClass(QStringLiteral("TFmEcrPrgKwa3000MemAlloc"));
}

// The module is made at the first call and reused afterwards; it owns the table, and the program
// is only given a pointer to it.
void tEcrPrgKwa3000MemAlloc::CreateTableObject()
{
    if (!m_dataModule)
        m_dataModule = std::make_unique<TdmEcrPrgKwa3000MemAlloc>(*this);
    SetPrgTable(m_dataModule->tblEcrPrgKwa3000MemAlloc());
}

// Lengths 37 and 40 each belong to one layout, so they override the object's own class. For any
// length but these and 36 the object's class is returned, and DecodeBlock then decides whether the
// record is long enough for it.
const TClassRef &tEcrPrgKwa3000MemAlloc::LayoutClassForLength(int length) const
{
    if (length == 37)
        return tEcrPrgKwa3000MemAllocV402::StaticClass();
    if (length == 40)
        return tEcrPrgKwa3000MemAllocV302::StaticClass();
    if (length != 36)
        return ClassType();

    // Both the one-byte and the two-byte coupon generation send 36 bytes: the
    // record is the firmware's own. The object's class tells the firmware,
    // unless it is the line's base class (the logon's object); then the
    // driver's own memory allocation program does.
    const TClassRef *firmware = &ClassType();
    // Compares class objects by address, which means exactly the base class; a test by inheritance
    // would match every firmware variant as well.
    if (firmware == &tEcrPrgKwa3000MemAlloc::StaticClass()) {
        const TObject *owner = Owner();
        if (owner && owner->Is<tEcr>()) {
            // Takes the first memory allocation program of a specific firmware class in the
            // driver's list. Others of the plain base class are passed over, as they say nothing
            // about the firmware. If none is found, the base class stays and the one-byte coupon
            // is assumed.
            for (const tEcrPrg *prg : static_cast<const tEcr *>(owner)->PrgList()) {
                if (prg != this && prg->Is<tEcrPrgKwa3000MemAlloc>()
                    && &prg->ClassType() != &tEcrPrgKwa3000MemAlloc::StaticClass()) {
                    firmware = &prg->ClassType();
                    break;
                }
            }
        }
    }
    // Only the coupon's width is taken from the firmware class, because 36 bytes have no room for
    // the longer tails. An object with the 40-byte layout that receives 36 bytes is therefore read
    // with a two-byte coupon and no tail, and one with the 37-byte layout with a one-byte coupon.
    switch (MemAllocLayoutOf(*firmware)) {
    case TMemAllocLayout::TwoByteCoupon:
    case TMemAllocLayout::TwoByteCouponTail:
        return tEcrPrgKwa3000MemAllocV225::StaticClass();
    case TMemAllocLayout::OneByteCoupon:
    case TMemAllocLayout::FourX:
        break;
    }
    return tEcrPrgKwa3000MemAllocV221::StaticClass();
}

// Writes the current row at `position` and moves `position` past the record. Offsets in the
// helpers are relative to the record's start. Any value that does not fit raises an exception,
// which EncodeBlock reports and passes on.
void tEcrPrgKwa3000MemAlloc::EncodeRecord(TRecBuffer &buffer, Table &table, int, int &position)
{
    const TMemAllocLayout layout = OwnLayout();
    const int start = position;

    const auto number = [&table](int field) { return table.field(field).asInt64(); };
    const auto flag = [&table](int field) { return table.field(field).asBool(); };
    // Unsigned BCD of `length` bytes; a value that does not fit is refused
    // rather than cut to its low digits.
    const auto bcd = [&](int offset, int length, int field) {
        const int64_t value = number(field);
        int64_t limit = 1;
        // Two decimal digits per byte: one byte allows 0 to 99, two bytes 0 to 9999. A PLU count
        // of 12000 is refused with `12000 does not fit in "PLU"`.
        for (int i = 0; i < 2 * length; ++i)
            limit *= 10;
        if (value < 0 || value >= limit)
            throw Exception(
                QStringLiteral("%1 does not fit in \"%2\"").arg(value).arg(FieldNames().at(field)));
        EncodeBcd(buffer, start + offset, length, false, value);
    };
    // For fields sent as a plain binary byte, not BCD, so 0 to 255 is allowed. The buffer is
    // indexed directly here, hence the CheckField call before it.
    const auto byte = [&](int offset, int field) {
        const int64_t value = number(field);
        if (value < 0 || value > 255)
            throw Exception(
                QStringLiteral("%1 does not fit in \"%2\"").arg(value).arg(FieldNames().at(field)));
        CheckField(start + offset, 1);
        buffer[size_t(start + offset)] = uint8_t(value);
    };
    const auto bit = [&](int offset, int field) { PutBit(buffer, start + offset, 0, flag(field)); };

    EncodeText(buffer, start, RomVersionWidth, table.field(fRomVersion).asString());
    bcd(5, 2, fPLU);
    bcd(7, 2, fPriceSchedule);
    bcd(9, 2, fCondimentTable);
    bcd(11, 2, fCondimentChain);
    const bool twoByteCoupon
        = layout == TMemAllocLayout::TwoByteCoupon || layout == TMemAllocLayout::TwoByteCouponTail;
    // A two-byte coupon occupies bytes 13 and 14 and pushes each later field along by one:
    // Employee moves from 14 to 15, Inventory Items from 29 to 30. DecodeRecord uses the same
    // offsets, so a change in one must be made in both.
    const int shift = twoByteCoupon ? 1 : 0;
    bcd(13, twoByteCoupon ? 2 : 1, fCoupon);
    bcd(14 + shift, 2, fEmployee);
    bcd(16 + shift, 2, fCashier);
    bcd(18 + shift, 1, fShiftInDay);
    bcd(19 + shift, 1, fTimePeriod);
    bcd(20 + shift, 1, fProdMixGroup);
    bit(21 + shift, fProductProjections);
    bcd(22 + shift, 1, fItemTrans);
    bcd(23 + shift, 2, fOrderTrack);
    bcd(25 + shift, 2, fElectronicJournal);
    bcd(27 + shift, 2, fInventoryRecipe);
    bcd(29 + shift, 2, fInventoryItems);

    switch (layout) {
    // This layout has a one-byte coupon, so its offsets need no shift. Credit Tracking, Discount
    // Catagory, Protected Pre-Poll and Spec Itm Stock are not sent, whatever the row holds.
    case TMemAllocLayout::FourX:
        bit(31, fLogo);
        bcd(32, 1, fKPGDesc);
        bcd(33, 2, fTwoByteCodes);
        byte(35, fKPLanguage);
        byte(36, fRCPTLanguage);
        break;
    case TMemAllocLayout::TwoByteCouponTail:
        bcd(31 + shift, 2, fCreditTracking);
        bcd(33 + shift, 2, fDiscountCatagory);
        bit(35 + shift, fProtectedPrePoll);
        bit(36 + shift, fLogo);
        bcd(37 + shift, 2, fSpecItmStock);
        break;
    case TMemAllocLayout::OneByteCoupon:
        bcd(31, 2, fCreditTracking);
        bcd(33, 2, fDiscountCatagory);
        // The last byte of the record is unused.
        CheckField(start + 35, 1);
        // Written explicitly so that the byte does not depend on what the buffer held before.
        buffer[size_t(start + 35)] = 0;
        break;
    case TMemAllocLayout::TwoByteCoupon:
        // With the shift these two fields fill bytes 32 to 35, so this 36-byte record has no
        // unused byte.
        bcd(31 + shift, 2, fCreditTracking);
        bcd(33 + shift, 2, fDiscountCatagory);
        break;
    }
    position = start + MemAllocRecordSize(layout);
}

// Builds one block per call from the table's cursor, which carries the progress from call to call;
// the caller must not move it in between. It does not call the base version, so that one's filler
// blocks, ordering by place and blank records play no part here.
void tEcrPrgKwa3000MemAlloc::EncodeBlock(TRecBuffer &buffer, int32_t &blkNo, Table &table, int32_t &blkLen)
{
    try {
        // `blkNo` is the number of the last block written, so this value marks the first call for
        // this table. Later calls must not rewind, or the same rows would go out again.
        if (blkNo == FirstBlock() - 1)
            table.first();
        if (table.eof() || !table.hasCurrentRow()) {
            // A length of 0 tells the caller the table is finished. An empty table ends this way
            // at its first call, with `blkNo` unchanged.
            blkLen = 0;
            return;
        }
        // With a RecordOffset of 0 the first record starts at byte 2. One 37-byte record then
        // gives a block length of 2 + 37 = 39.
        blkLen = RecordOffset() + OutgoingHeaderBytes;
        const int recSize = PrgRecSize();
        const int most = MaxRecsInBlk();
        int records = 0;
        while (!table.eof() && records < most) {
            int position = blkLen + records * recSize;
            EncodeRecord(buffer, table, records, position);
            ++records;
            table.next();
        }
        // The block number travels in one byte, so 255 is the last usable one. The check comes
        // before the increment, and a 256th block is refused instead of being numbered 0.
        if (blkNo >= 255)
            throw ERangeError();
        ++blkNo;
        blkLen += recSize * records;
        buffer[0] = uint8_t(blkNo);
        buffer[1] = uint8_t(records);
    } catch (const Exception &) {
        kwa::ui::showMessage(QStringLiteral("Got Exception Converting Data, Aborting"));
        blkLen = 0;
        // The write fails as a whole, so that no block is sent.
        throw;
    }
}

// Fills the row from the record at `position` and moves `position` past it. The layout is the one
// DecodeBlock chose for the block; while LayoutClass is null the object's own class decides.
void tEcrPrgKwa3000MemAlloc::DecodeRecord(Table &table, const TRecBuffer &buffer, int, int &position)
{
    const TClassRef &layoutClass = LayoutClass ? *LayoutClass : ClassType();
    const TMemAllocLayout layout = MemAllocLayoutOf(layoutClass);
    const int start = position;

    const auto setNumber = [&table](int field, int64_t value) { table.field(field).setAsInt64(value); };
    const auto bcd = [&](int field, int offset, int length) {
        setNumber(field, DecodeBcd(buffer, start + offset, length, false));
    };
    const auto bit
        = [&](int field, int offset) { table.field(field).setAsBool(TestBit(buffer, start + offset, 0)); };
    const auto byte = [&](int field, int offset) {
        CheckField(start + offset, 1);
        setNumber(field, buffer[size_t(start + offset)]);
    };

    table.field(fRomVersion).setAsString(DecodeText(buffer, start, RomVersionWidth));
    bcd(fPLU, 5, 2);
    bcd(fPriceSchedule, 7, 2);
    bcd(fCondimentTable, 9, 2);
    bcd(fCondimentChain, 11, 2);
    const bool twoByteCoupon
        = layout == TMemAllocLayout::TwoByteCoupon || layout == TMemAllocLayout::TwoByteCouponTail;
    const int shift = twoByteCoupon ? 1 : 0;
    bcd(fCoupon, 13, twoByteCoupon ? 2 : 1);
    bcd(fEmployee, 14 + shift, 2);
    bcd(fCashier, 16 + shift, 2);
    bcd(fShiftInDay, 18 + shift, 1);
    bcd(fTimePeriod, 19 + shift, 1);
    bcd(fProdMixGroup, 20 + shift, 1);
    bit(fProductProjections, 21 + shift);
    bcd(fItemTrans, 22 + shift, 1);
    bcd(fOrderTrack, 23 + shift, 2);
    bcd(fElectronicJournal, 25 + shift, 2);
    bcd(fInventoryRecipe, 27 + shift, 2);
    bcd(fInventoryItems, 29 + shift, 2);

    // Fields the layout lacks are 0 or false.
    setNumber(fCreditTracking, 0);
    setNumber(fDiscountCatagory, 0);
    table.field(fProtectedPrePoll).setAsBool(false);
    table.field(fLogo).setAsBool(false);
    setNumber(fSpecItmStock, 0);
    setNumber(fKPGDesc, 0);
    setNumber(fTwoByteCodes, 0);
    setNumber(fKPLanguage, 0);
    setNumber(fRCPTLanguage, 0);

    // Must come after the zeroing above, which would otherwise wipe the values read here. Zeroing
    // first also gives each column a definite value, whichever layout was received.
    if (layout == TMemAllocLayout::FourX) {
        bit(fLogo, 31);
        bcd(fKPGDesc, 32, 1);
        bcd(fTwoByteCodes, 33, 2);
        byte(fKPLanguage, 35);
        byte(fRCPTLanguage, 36);
    } else {
        bcd(fCreditTracking, 31 + shift, 2);
        bcd(fDiscountCatagory, 33 + shift, 2);
        if (layout == TMemAllocLayout::TwoByteCouponTail) {
            bit(fProtectedPrePoll, 35 + shift);
            bit(fLogo, 36 + shift);
            bcd(fSpecItmStock, 37 + shift, 2);
        }
    }
    position = start + MemAllocRecordSize(layout);
}

// Reads the block as exactly one record. The length without framing picks the layout: a 45-byte
// block carries 45 - 8 = 37 bytes and is read as FourX.
void tEcrPrgKwa3000MemAlloc::DecodeBlock(Table &table, const TRecBuffer &buffer)
{
    RecordLength = BlkLen - kwa::link::ReceivedFramingBytes;
    // Keeps a pointer, which is sound because the function returns a reference to a class object
    // and not to a temporary.
    LayoutClass = &LayoutClassForLength(RecordLength);
    // A record that ends before the last field its layout reads: read past
    // its end, the fields there would be the block's framing or bytes of no
    // block at all, taken for the register's counts. (The one-byte-coupon
    // record's last byte is no field's.)
    const TMemAllocLayout layout = MemAllocLayoutOf(*LayoutClass);
    // Lengths of 36, 37 and 40 pass, as their layout was chosen to match. The test matters for
    // other lengths: 38 bytes are refused for an object with the 40-byte layout, while the
    // one-byte coupon layout accepts them and ignores the surplus.
    const int wanted = MemAllocRecordSize(layout) - (layout == TMemAllocLayout::OneByteCoupon ? 1 : 0);
    // Checked before a row is added, so a refused record leaves the table untouched. A block
    // shorter than its framing gives a negative length, which the message shows as 0.
    if (RecordLength < wanted)
        throw Exception(QStringLiteral("\"%1\": the register sent a record of %2 bytes, shorter than the %3 "
                                       "bytes its layout reads; it is not read, and the table was left as it was.")
                            .arg(PrgName())
                            .arg(std::max(RecordLength, 0))
                            .arg(wanted));
    int position = kwa::link::ReceivedDataStart;
    DecodeRecordAsNewRow(table, buffer, 0, position);
}

// Replaces whatever columns and indexes the description had. Columns are appended in enum order,
// which is what lets `table.field(fPLU)` address them by position; only the text column has a
// size.
void tEcrPrgKwa3000MemAlloc::DefineTable(TableDef &table)
{
    table.fields.clear();
    table.indexes.clear();
    for (int i = 0; i < FieldCount; ++i)
        table.fields.append(
            FieldDef {FieldNames().at(i), KindOf(i), i == fRomVersion ? RomVersionWidth : 0, false});
}

// Starts from the base description so that everything in it other than columns and indexes is
// kept.
TableDef tEcrPrgKwa3000MemAlloc::DescribeTable()
{
    TableDef description = tEcrPrgKwa3000::DescribeTable();
    DefineTable(description);
    return description;
}

// Copies the row that is current after opening the table into the driver. The columns found only
// in the 37-byte layout, from KPG Desc on, are not part of the copy. The owner must be a Kwa 3000
// driver, which is checked before the cast below.
void tEcrPrgKwa3000MemAlloc::CopyToEcr()
{
    TObject *owner = Owner();
    if (!owner || !owner->Is<tEcrKwa3000>())
        throw Exception(QStringLiteral("The memory allocation can only be copied into a Kwa 3000 register"));
    auto *ecr = static_cast<tEcrKwa3000 *>(owner);

    Table *table = nullptr;
    OpenTable(table);
    // Closes the table on each way out from here on, exceptions included.
    TableCloser closer(table);

    TMemAllocCopy copy;
    if (table->hasCurrentRow()) {
        // Narrowing to 16 bits loses nothing for received counts, which do not exceed 9999.
        const auto count = [table](int field) { return int16_t(table->field(field).asInteger()); };
        const auto flag = [table](int field) { return table->field(field).asBool(); };
        copy.RomVersion = table->field(fRomVersion).asString();
        copy.PLU = count(fPLU);
        copy.PriceSchedule = count(fPriceSchedule);
        copy.CondimentTable = count(fCondimentTable);
        copy.CondimentChain = count(fCondimentChain);
        copy.Coupon = count(fCoupon);
        copy.Employee = count(fEmployee);
        copy.Cashier = count(fCashier);
        copy.ShiftInDay = count(fShiftInDay);
        copy.TimePeriod = count(fTimePeriod);
        copy.ProdMixGroup = count(fProdMixGroup);
        copy.ProductProjections = flag(fProductProjections);
        copy.ItemTrans = count(fItemTrans);
        copy.OrderTrack = count(fOrderTrack);
        copy.ElectronicJournal = count(fElectronicJournal);
        copy.InventoryRecipe = count(fInventoryRecipe);
        copy.InventoryItems = count(fInventoryItems);
        copy.CreditTracking = count(fCreditTracking);
        copy.DiscountCatagory = count(fDiscountCatagory);
        copy.ProtectedPrePoll = flag(fProtectedPrePoll);
        copy.Logo = flag(fLogo);
        copy.SpecItmStock = count(fSpecItmStock);
        // The row is the record last decoded only when it is the table's
        // one row.
        if (table->recordCount() == 1)
            copy.RecordLength = RecordLength;
    }
    // Assigned as a whole at the end: an exception on the way leaves the driver's earlier copy in
    // place, while an empty table replaces it with a default-constructed one.
    ecr->MemAllocCopy = copy;
}

// ---------------------------------------------------------------------------
// Firmware variants

TMaintFormClass tEcrPrgKwa3000MemAllocV402::MaintFormClass() const
{
    return TMaintFormClass(QStringLiteral("TFmEcrPrgKwa3000MemAllocV402"));
}

void RegisterEcrPrgKwa3000MemAllocClasses()
{
    // Makes repeated calls harmless; only the first one registers the classes.
    static bool done = false;
    if (done)
        return;
    done = true;
    RegisterPrgStreamable(tEcrPrgKwa3000MemAlloc::StaticClass());
    RegisterPrgStreamable(tEcrPrgKwa3000MemAllocV221::StaticClass());
    RegisterPrgStreamable(tEcrPrgKwa3000MemAllocV225::StaticClass());
    RegisterPrgStreamable(tEcrPrgKwa3000MemAllocV302::StaticClass());
    RegisterPrgStreamable(tEcrPrgKwa3000MemAllocV402::StaticClass());
}
