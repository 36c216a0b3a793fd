#pragma once

#include "registers/ecr_prg_kwa3000.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>

class tEcrPrgKwa3000MemAlloc;

namespace kwa::db {
class Table;
struct TableDef;
} // namespace kwa::db

// The record layouts of the memory allocation, one per firmware generation.
// Offsets from the record's first byte; numbers are unsigned packed BCD.
//
//   0  5  Rom Version (program text)      13 1|2 Coupon (one or two bytes)
//   5  2  PLU                             then, one byte later with the
//   7  2  Price Schedule                  two-byte coupon:
//   9  2  Condiment Table                 14 2 Employee, 16 2 Cashier,
//  11  2  Condiment Chain                 18 1 Shift in Day, 19 1 Time Period,
//                                         20 1 Prod Mix Group, 21 bit 0
//                                         Product Projections, 22 1 Item Trans,
//                                         23 2 Order Track, 25 2 Electronic
//                                         Journal, 27 2 Inventory Recipe,
//                                         29 2 Inventory Items
// From 31 (plus the coupon shift):
//   OneByteCoupon, TwoByteCoupon: 31 2 Credit Tracking, 33 2 Discount Catagory
//   TwoByteCouponTail: as above, then 35 bit 0 Protected Pre-Poll, 36 bit 0
//       Logo, 37 2 Spec Itm Stock
//   FourX (no shift): 31 bit 0 Logo, 32 1 KPG Desc, 33 2 Two Byte Codes,
//       35 KP Language and 36 RCPT Language as plain bytes
// Fields a layout lacks are 0 or false. The one-byte-coupon record is 36 bytes
// of which 35 are used; the last is written as zero.
enum class TMemAllocLayout
{
    OneByteCoupon, // tEcrPrgKwa3000MemAlloc, ...V221: 36 bytes
    TwoByteCoupon, // ...V225: 36 bytes
    TwoByteCouponTail, // ...V302: 40 bytes
    FourX, // ...V402: 37 bytes
};

// The layout of a memory allocation class: a class shares its parent's layout
// unless it is one of the classes that bring their own (V225 the two-byte
// coupon, V302 the tail, V402 the 4.x fields). A class outside the family has
// the one-byte-coupon layout.
TMemAllocLayout MemAllocLayoutOf(const TClassRef &cls);
// Bytes of one record of a layout (36, 36, 40, 37).
int MemAllocRecordSize(TMemAllocLayout layout);
// Whether a received record of `length` bytes holds the table field `field`
// in its own bytes, at the same place in every layout a record of that length
// may be read in: the 37-byte record (4.x layout) its fields, the 40-byte
// record (the tail layout) fields 1 to 22, the 36-byte record (either coupon
// generation) the fields before the coupon. A record of any other length
// holds none so.
bool MemAllocRecordHolds(int length, const QString &field);

// The table's data module: the table component `tblEcrPrgKwa3000MemAlloc` on
// the programming database and the text handlers of the two language fields,
// which show 1 as "Chinese", 2 as "Korean" and anything else (0, empty) as
// "English", and store a typed text containing "ENGLISH", "CHINESE" or
// "KOREAN" (any case, blanks around ignored) as 0, 1 or 2, anything else as 0.
// The handlers are put on the table each time it opens.
//
// Made by the program's CreateTableObject; the program owns it and frees it
// with itself. One thread.
class TdmEcrPrgKwa3000MemAlloc : public QObject
{
    Q_OBJECT

public:
    TdmEcrPrgKwa3000MemAlloc(tEcrPrgKwa3000MemAlloc &program, QObject *parent = nullptr);
    ~TdmEcrPrgKwa3000MemAlloc() override;

    // The program that made the module.
    tEcrPrgKwa3000MemAlloc &Prg() const { return m_program; }
    kwa::db::Table *tblEcrPrgKwa3000MemAlloc() const { return m_table; }

    // The language handlers, also for tests and the windows.
    static QString LanguageText(int code);
    static int LanguageCode(const QString &text);

private:
    void installFieldHandlers();

    tEcrPrgKwa3000MemAlloc &m_program;
    kwa::db::Table *m_table;
};

// The data module made last, or null (the module's global reference; it goes
// back to null when that module is freed).
TdmEcrPrgKwa3000MemAlloc *dmEcrPrgKwa3000MemAlloc();

// The register's memory allocation (program code 14, "Memory Allocation"): one
// row holding how much room the firmware gives each kind of data and which
// optional features are on. The link reads it at every logon through an object
// of this class and copies it into the driver (CopyToEcr); the user can also
// receive, edit and send it. The five classes differ only in their record
// layout (TMemAllocLayout); all keep their rows in the table
// "tEcrPrgKwa3000MemAlloc" (fields below, no index).
//
// Receiving chooses the layout by the length of the received record (37 the
// 4.x layout, 40 the tail layout, 36 the layout of the firmware that sent it,
// anything else the object's own), so the logon's object of this base class
// reads every generation. A 36-byte record is either generation's: it is read
// with the layout of the object's class when that is a firmware variant, else
// with that of the memory allocation program of the owning driver (the
// firmware's own), else with the one-byte coupon. Sending writes the object's
// own layout.
//
// Table fields, in this order (CopyToEcr relies on it):
//   1 "Rom Version" alpha 5, 2 "PLU", 3 "Price Schedule", 4 "Condiment
//   Table", 5 "Condiment Chain", 6 "Coupon", 7 "Employee", 8 "Cashier",
//   9 "Shift in Day", 10 "Time Period", 11 "Prod Mix Group", 12 "Product
//   Projections" logical, 13 "Item Trans", 14 "Order Track", 15 "Electronic
//   Journal", 16 "Inventory Recipe", 17 "Inventory Items", 18 "Credit
//   Tracking", 19 "Discount Catagory", 20 "Protected Pre-Poll" logical,
//   21 "Logo" logical, 22 "Spec Itm Stock", 23 "KPG Desc", 24 "Two Byte
//   Codes", 25 "KP Language", 26 "RCPT Language"; short integers where no
//   type is named.
//
// One thread.
class tEcrPrgKwa3000MemAlloc : public tEcrPrgKwa3000
{
    KWA_OBJECT(tEcrPrgKwa3000MemAlloc, tEcrPrgKwa3000)

public:
    explicit tEcrPrgKwa3000MemAlloc(TObject *owner = nullptr);
    // Frees the data module after the base has let go of its table.
    ~tEcrPrgKwa3000MemAlloc() override;

    // The class whose layout the next record is decoded with; null until a
    // block was received (the object's own class then).
    const TClassRef *LayoutClass = nullptr;
    // Bytes of the record the last block decoded held; 0 until a block was
    // decoded.
    int RecordLength = 0;

    // The table's field names, in table order.
    static const QStringList &FieldNames();

    // The record size of the own layout.
    int16_t PrgRecSize() const override;
    // The most data bytes of the one block of the table (its one record):
    // the longest layout's. The link waits for the block that long at a slow
    // line speed.
    static int BlockDataBytes();
    uint8_t PrgCode() const override;
    QString PrgName() const override;
    QString TableName() const override;
    TMaintFormClass MaintFormClass() const override;

    // The data module's table becomes the program's table.
    void CreateTableObject() override;
    TdmEcrPrgKwa3000MemAlloc *DataModule() const { return m_dataModule.get(); }

    // The layout of the object's class, which it sends with.
    TMemAllocLayout OwnLayout() const { return MemAllocLayoutOf(ClassType()); }
    // The layout a received record of `length` bytes is decoded with (see
    // the class comment).
    const TClassRef &LayoutClassForLength(int length) const;

    // Writes the current row in the own layout. A value that does not fit its
    // field (negative, or more digits than the field holds) raises instead of
    // being cut.
    void EncodeRecord(TRecBuffer &buffer, kwa::db::Table &table, int recordIndex, int &position) override;
    // Block number FirstBlock - 1 starts at the first row; one block of at
    // most MaxRecsInBlk records per call, `blkLen` 0 at the end of the table.
    // A failure shows "Got Exception Converting Data, Aborting", sets `blkLen`
    // to 0 and is raised again, so the transfer fails as a whole.
    void EncodeBlock(TRecBuffer &buffer, int32_t &blkNo, kwa::db::Table &table, int32_t &blkLen) override;
    // Reads the record at `position` in the layout of LayoutClass (the own
    // class while it is null) into the current row; moves `position` past it.
    void DecodeRecord(
        kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position) override;
    // Chooses LayoutClass by the record length BlkLen - 8 and appends one
    // row decoded from offset 4.
    void DecodeBlock(kwa::db::Table &table, const TRecBuffer &buffer) override;
    void DefineTable(kwa::db::TableDef &table) override;
    kwa::db::TableDef DescribeTable() override;

    // Copies the table's current (first) row, fields 1 to 22, into the
    // owning Kwa 3000 driver's MemAllocCopy (all zero when the table has no
    // row), with the length of the record it was decoded from when the table
    // holds that one row alone (RecordLength). Raises Exception when the
    // owner is no Kwa 3000 driver.
    void CopyToEcr();

private:
    std::unique_ptr<TdmEcrPrgKwa3000MemAlloc> m_dataModule;
};

// Firmware 0.61 and 2.21 to 2.26: one-byte coupon.
class tEcrPrgKwa3000MemAllocV221 : public tEcrPrgKwa3000MemAlloc
{
    KWA_OBJECT(tEcrPrgKwa3000MemAllocV221, tEcrPrgKwa3000MemAlloc)

public:
    using tEcrPrgKwa3000MemAlloc::tEcrPrgKwa3000MemAlloc;
};

// Firmware 0.77 to 2.20: two-byte coupon.
class tEcrPrgKwa3000MemAllocV225 : public tEcrPrgKwa3000MemAllocV221
{
    KWA_OBJECT(tEcrPrgKwa3000MemAllocV225, tEcrPrgKwa3000MemAllocV221)

public:
    using tEcrPrgKwa3000MemAllocV221::tEcrPrgKwa3000MemAllocV221;
};

// Firmware 3.02 to 3.05: two-byte coupon and the tail (Protected Pre-Poll,
// Logo, Spec Itm Stock); 40 bytes.
class tEcrPrgKwa3000MemAllocV302 : public tEcrPrgKwa3000MemAllocV225
{
    KWA_OBJECT(tEcrPrgKwa3000MemAllocV302, tEcrPrgKwa3000MemAllocV225)

public:
    using tEcrPrgKwa3000MemAllocV225::tEcrPrgKwa3000MemAllocV225;
};

// Firmware 4.02 and 4.03: one-byte coupon and the 4.x fields; 37 bytes; its
// own maintenance window.
class tEcrPrgKwa3000MemAllocV402 : public tEcrPrgKwa3000MemAllocV221
{
    KWA_OBJECT(tEcrPrgKwa3000MemAllocV402, tEcrPrgKwa3000MemAllocV221)

public:
    using tEcrPrgKwa3000MemAllocV221::tEcrPrgKwa3000MemAllocV221;
    TMaintFormClass MaintFormClass() const override;
};

// Registers the five classes with the program body procedures; later calls
// do nothing.
void RegisterEcrPrgKwa3000MemAllocClasses();
