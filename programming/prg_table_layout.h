#pragma once

#include "platform/db/definitions.h"
#include "platform/db/table.h"
#include "registers/ecr_prg_kwa3000.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

// The shape shared by the programming tables of the Kwa 3000: a table class
// is a set of constants, a record layout (where each table field sits in the
// register's record and how it is coded) and a table definition. The layout
// drives the record codec pair and the table definition pair; a class with a
// record of its own kind overrides the codec and keeps the rest.
//
// Everything runs on the program's one thread.
namespace kwa::prg {

// A member table holds more rows than its blocks take, or (for the tables of a
// shared block) not exactly the rows the block needs: the send is refused.
KWA_DECLARE_EXCEPTION(ETableRowCount, Exception)

// How a field sits in the record.
enum class Codec : uint8_t
{
    Text, // the Kwa 3000 program text: blank-filled, digits and "<", ">" mapped
    TextFF, // text ended by one 0xFF byte
    TextDigits, // the program text, its digits sent as the bytes 0 to 9
    BcdU, // unsigned packed BCD; the field holds record value / scale
    BcdS, // signed packed BCD (sign in the last nibble); value / scale
    Bit, // one bit of the byte at the offset
    Byte, // the byte itself, 0 to 255
    Time, // BCD HHMM
    TimeOrOff, // BCD HHMM, or 9999 when the Logical field `flag` is set
};

struct RecordField
{
    const char *field;
    int offset;
    int width;
    Codec codec;
    int bit = 0;
    double scale = 1.0;
    const char *flag = nullptr;
};

// The last block of a table whose blocks run on to the end of the transfer.
constexpr int NoLastBlock = 32767;

struct TableLayout
{
    QString tableName;
    int16_t recSize = 0;
    int16_t perBlock = 1;
    int firstBlock = 1;
    int lastBlock = NoLastBlock;
    int recordOffset = 0;
    int extraBytes = 0;
    int defaultRows = 0;
    tEcrPrgCapSet caps = tEcrPrgCapSet(EcrPrgSend) | EcrPrgReceive | EcrPrgMaint;
    // The field the decoder numbers the records in, or none.
    const char *numberField = nullptr;
    // 0: the record's place in its block + 1; b: perBlock x (block - b) +
    // place + 1 (1 counts across every block of the transfer).
    int numberFromBlock = 0;
    QList<kwa::db::FieldDef> fields;
    QList<kwa::db::IndexDef> indexes;
    std::vector<RecordField> record;
    QString maintForm;
    QString detailForm;
    QString printForm;
    // Sending refuses more rows than this (0: what MostRows finds) ...
    int mostRows = 0;
    // ... or any other count than this (0: any count).
    int exactRows = 0;
    // The table's records are one slice of a block that the tables of its
    // chain share: the block built is as long as the whole shared block.
    bool sharesBlock = false;
    // The record-count byte of a block built (-1: the records it holds).
    int countByte = -1;
    // A table numbered by place whose places the register's memory
    // allocation counts: the name of the allocation table's field
    // ("Employee"). The tables numbered by place without one hold places
    // the allocation does not count: a fixed set (the sub and major groups,
    // macros, tare, polling, time activation, tax, printer, message and time
    // and attendance tables, the eight price schedules) or one it has no
    // field for (the price tables, the drawer assignments).
    const char *allocation = nullptr;
};

// The clock of the programming tables (the computer's local time unless a
// test replaced it); an empty function puts the computer's clock back.
using Clock = std::function<QDateTime()>;
QDateTime Now();
void SetClock(Clock clock);

// Field definitions, in the kinds of the engine.
kwa::db::FieldDef Alpha(const QString &name, int size);
kwa::db::FieldDef Short(const QString &name);
kwa::db::FieldDef Long(const QString &name);
kwa::db::FieldDef Number(const QString &name);
kwa::db::FieldDef Money(const QString &name);
kwa::db::FieldDef Logical(const QString &name);
kwa::db::FieldDef TimeField(const QString &name);
kwa::db::FieldDef DateField(const QString &name);
kwa::db::FieldDef Timestamp(const QString &name);
kwa::db::FieldDef Blob(const QString &name);
kwa::db::FieldDef Bytes(const QString &name, int size);
// The unique primary index on the fields.
kwa::db::IndexDef Primary(const QStringList &fields);
// A secondary index on one field of the same name, case-insensitive.
kwa::db::IndexDef SecondaryNoCase(const QString &field);

// Stores a decoded integer into a field of the row being decoded. A value
// outside the field's range (Short, Long, Logical) raises ERecMismatch naming
// the field and the table; nothing is stored then.
void StoreInteger(kwa::db::Table &table, const QString &field, qint64 value);
void StoreInteger(kwa::db::Field field, qint64 value);

// The record codec of a layout: the fields at `position` (the record's start)
// and, when the layout numbers its records, the number of the record at
// place `recordIndex` of block `codec.BlkNo`.
void DecodeLayoutRecord(tEcrPrgKwa3000 &codec, const TableLayout &layout, kwa::db::Table &table,
    const TRecBuffer &buffer, int recordIndex, int position);
void EncodeLayoutRecord(tEcrPrgKwa3000 &codec, const TableLayout &layout, TRecBuffer &buffer,
    kwa::db::Table &table, int position);
// While a receive decodes (tEcrPrg::NotesNotSentBack): tells the receive of
// each number or time of the record just decoded that a send would write
// back as other bytes than those received, or refuse. A record of a table
// numbered by place that reads as its empty place
// (tEcrPrgKwa3000::ReadsAsEmptyPlace) goes out as the blank record: told by
// the first field whose bytes differ from the blank's.
//
// A text field (Codec::Text) of a table numbered by place that holds the
// value the blank record reads as there goes out as the blank's bytes
// (tEcrPrgKwa3000::FieldHoldsEmptyPlaceValue), in EncodeLayoutRecord and
// here alike.
//
// Bytes of the record that no field of the layout holds are written by no
// send (zero bytes; the blank's where the record goes out as the empty
// place): those that came otherwise are told too. `fieldBytes`, where given,
// is where the layout's fields end; the codec writes the bytes after it by
// itself (and tells them).
void NoteLayoutBytesNotSentBack(tEcrPrgKwa3000 &codec, const TableLayout &layout, kwa::db::Table &table,
    const TRecBuffer &buffer, int recordIndex, int position, int fieldBytes = -1);
// While a receive decodes: tells each run of the `size` bytes at `position`
// that came other than zero bytes, where no table of the register holds
// them and a send writes zero bytes; `place` says where they lie ("block 1,
// before the record"), the offsets counted from `position`.
void NoteBytesNoTableHolds(
    tEcrPrgKwa3000 &codec, const TRecBuffer &buffer, int position, int size, const QString &place);
// While a receive decodes: tells each run of the bytes `got` that a send
// writes otherwise (`sent`, as long), by their offsets in `place`, as bytes
// the table's own decoder reads and does not keep as they came.
void NoteBytesNotSentBack(
    tEcrPrgKwa3000 &codec, const QString &place, const QByteArray &got, const QByteArray &sent);
// While a receive decodes, in a table whose own decoder reads its records
// (not, or not only, by the layout's fields): tells each run of the `size`
// bytes of the record at `position` that a send of the row just decoded
// writes otherwise than they came (the row as the table's EncodeRecord
// writes it, or the blank record where it reads as the register's empty
// place). A row the send refuses is named by the send.
void NoteRecordNotSentBack(tEcrPrgKwa3000 &codec, const TableLayout &layout, kwa::db::Table &table,
    const TRecBuffer &buffer, int recordIndex, int position, int size);
// While a receive decodes: false for a record that reads as the table's
// empty place (tEcrPrgKwa3000::RecordReadsAsEmptyPlace: by the values the
// table reads, whatever bytes it came as) at a place the register's memory
// allocation does not give the table (RegisterPlaces), which is then told in
// the receive's log and not stored: the register has no such place, and a
// row there could not go out again. A record that holds anything else is
// kept (a send names it).
bool KeepReceivedRecord(tEcrPrgKwa3000 &codec, const TableLayout &layout, kwa::db::Table &table,
    const TRecBuffer &buffer, int recordIndex, int position);
// The most rows a table of the layout can send and get back: `mostRows` when
// given; else one block's when the decoder numbers the records by their place
// in their block; else those of its blocks when its last block is given; else
// 0 (no limit).
int MostRows(const TableLayout &layout);
// The places of the register a table numbered by place holds: 1 to `count`.
struct Places
{
    qint64 count = 0;
    // The memory allocation's field that gives the register fewer places
    // than its blocks hold ("Employee"), with its value; empty when the
    // table's own places count.
    QString allocation;
    // The layout's allocation field when no allocation of the register is
    // known (count is then the table's own places); else empty.
    QString unknown;
    // "the register numbers its records 1 to 99", "the register's memory
    // allocation gives "Employee" 3 places, numbered 1 to 3", "... gives
    // "Coupon" no places".
    QString Describe() const;
    // Empty unless the allocation is unknown; then what a window that takes
    // numbers of the table `prgName` tells: the numbers it takes, and that a
    // send holds them to the register's allocation.
    QString UnknownNote(const QString &prgName) const;
};
// The places of the register for a table of the layout (PlaceCount), fewer
// when the memory allocation the program holds for its register gives the
// layout's allocation field less: the driver's copy once a logon of the
// register delivered it, else the register's memory allocation table (the
// row a receive of the driver's "Memory Allocation" stored under its program
// ID). No allocation known (no driver; a copy no logon filled and nothing
// stored, or a stored row that reads as the table's empty row; a copy that
// lacks the field; a count of 0, which a layout without the field, or a
// record read in the other layout of its length, delivers, unless the
// copy's record holds the field in every layout it may be read in): the
// table's own places, with `unknown` set. A count of 0 known gives no places.
Places RegisterPlaces(const TableLayout &layout, const tEcrPrg *prg);
// Raises ETableRowCount when the table's row count breaks the layout's limits
// (exactRows, MostRows); in a table numbered by place the places it sends
// count (its highest number), a number no place of the register holds
// (RegisterPlaces) is refused, and a table the register takes whole names
// every place it leaves free ("holds no records 6, 19 to 20").
void CheckRowCount(const tEcrPrg &prg, const TableLayout &layout, kwa::db::Table &table);

// Records numbered by their place (a layout's numberField): the register
// numbers the records of a block by their place, so each row goes out at
// the place its number names, and a place no row holds (left free by a
// delete or a renumbering) goes out as the register's blank record; the
// rows come back at their numbers. The places a table of the layout holds:
// 1 to PlaceCount (MostRows, else as many as the register's blocks hold).
qint64 PlaceCount(const TableLayout &layout);
// The places a send of the table fills: its highest number (0 for an empty
// table or a layout that numbers no records). Read through a cursor of its
// own, so the table's cursor and the row it edits stay as they are.
qint64 PlacesToSend(const TableLayout &layout, kwa::db::Table &table);
// The number a new row takes: the first number no stored row holds (the
// first gap in 1, 2, 3, ...; else the one after the last row; 1 for an empty
// table). Raises ETableRowCount when no place of the register (RegisterPlaces)
// is free.
qint64 NewRecordNumber(const tEcrPrg &prg, const TableLayout &layout, kwa::db::Table &table);
// Empty when the table's row in hand (a new one, or a stored one being
// edited) may be stored under `number`: a place of the register
// (RegisterPlaces), or the number the stored row has already, that no other
// stored row holds; else why not, naming the number it can take.
QString PlaceNumberRefusal(const tEcrPrg &prg, const TableLayout &layout, kwa::db::Table &table, qint64 number);
// Empty unless no allocation of the register is known (RegisterPlaces) and
// the row in hand takes `number` anew (a new row, or a stored one given
// another number); then Places::UnknownNote: what the window tells where
// the number is typed.
QString UnknownAllocationNote(const tEcrPrg &prg, const TableLayout &layout, kwa::db::Table &table, qint64 number);
// Empty unless the register's memory allocation bounds the table's places
// (RegisterPlaces) and an imported row's `number` names none of them; then
// why not, naming the allocation.
QString ImportedPlaceRefusal(const tEcrPrg &prg, const TableLayout &layout, qint64 number);
// Empty when no other stored row holds the values the row in hand (a new
// one, or a stored one being edited) gives the fields of a unique index of
// the table; else why not: 'PluCode 4 is taken by a stored record; the next
// free PluCode is 7.' (a key of one whole-number field names the first
// number no row holds).
QString UniqueKeyRefusal(kwa::db::Table &table);

// Raises EFieldOverflow naming the first field of the table's current row
// whose value its rule refuses (programming/field_rules.h).
void CheckRecordRules(const TableLayout &layout, kwa::db::Table &table);

// What a program of a layout shows of it to those that hold it as a tEcrPrg
// (the windows that edit its table): LayoutOf.
class TLayoutOwner
{
public:
    virtual ~TLayoutOwner() = default;
    virtual const TableLayout &Layout() const = 0;
};

// The common shape over a class of the register layer: every framework value,
// the codec pair and the definition pair come from Layout().
template<class Base> class TLayoutPrg : public Base, public TLayoutOwner
{
public:
    explicit TLayoutPrg(TObject *owner = nullptr)
        : Base(owner)
    { }

    const TableLayout &Layout() const override = 0;

    int16_t PrgRecSize() const override { return Layout().recSize; }
    QString TableName() const override { return Layout().tableName; }
    int16_t MaxRecsInBlk() const override { return Layout().perBlock; }
    int FirstBlock() const override { return Layout().firstBlock; }
    int LastBlock() const override { return Layout().lastBlock; }
    int RecordOffset() const override { return Layout().recordOffset; }
    int BlockExtraBytes() const override { return Layout().extraBytes; }
    int DefaultRecCount() const override { return Layout().defaultRows; }
    tEcrPrgCapSet PrgCapSet() const override { return Layout().caps; }
    TMaintFormClass MaintFormClass() const override { return TMaintFormClass(Layout().maintForm); }
    TDetailFormClass DetailFormClass() const override { return TDetailFormClass(Layout().detailForm); }
    TPrintFormClass PrintFormClass() const override { return TPrintFormClass(Layout().printForm); }

    void DecodeRecord(
        kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position) override
    {
        DecodeLayoutRecord(*this, Layout(), table, buffer, recordIndex, position);
        NoteLayoutBytesNotSentBack(*this, Layout(), table, buffer, recordIndex, position);
        position += PrgRecSize();
    }
    bool KeepsReceivedRecord(
        kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int position) override
    {
        return KeepReceivedRecord(*this, Layout(), table, buffer, recordIndex, position);
    }
    void EncodeRecord(TRecBuffer &buffer, kwa::db::Table &table, int, int &position) override
    {
        EncodeLayoutRecord(*this, Layout(), buffer, table, position);
        position += PrgRecSize();
    }
    // Nothing goes out that the table's windows would refuse.
    void CheckRecord(kwa::db::Table &table) override { CheckRecordRules(Layout(), table); }
    // A table numbered by place sends each row at the place its number
    // names, free places as the register's blank record.
    int64_t PlacesToSend(kwa::db::Table &table) override
    {
        return Layout().numberField ? kwa::prg::PlacesToSend(Layout(), table) : 0;
    }
    int64_t RowPlace(kwa::db::Table &table) override
    {
        return table.fieldByName(QLatin1String(Layout().numberField)).asInt64();
    }
    // The layout's row limits are checked before the first block is built.
    void EncodeBlock(TRecBuffer &buffer, int32_t &blkNo, kwa::db::Table &table, int32_t &blkLen) override
    {
        const TableLayout &layout = Layout();
        const bool builds = blkNo >= this->FirstBlock() - 1;
        if (blkNo == this->FirstBlock() - 1)
            CheckRowCount(*this, layout, table);
        Base::EncodeBlock(buffer, blkNo, table, blkLen);
        if (!builds || blkLen <= 0)
            return;
        if (layout.sharesBlock)
            blkLen += layout.extraBytes - layout.recordOffset;
        if (layout.countByte >= 0)
            buffer[1] = uint8_t(layout.countByte);
    }
    void DefineTable(kwa::db::TableDef &table) override
    {
        table.fields = Layout().fields;
        table.indexes = Layout().indexes;
    }
    kwa::db::TableDef DescribeTable() override
    {
        kwa::db::TableDef description = Base::DescribeTable();
        DefineTable(description);
        return description;
    }
};

// The layout of a program built on one; null for any other program.
inline const TableLayout *LayoutOf(const tEcrPrg *prg)
{
    const auto *owner = dynamic_cast<const TLayoutOwner *>(prg);
    return owner ? &owner->Layout() : nullptr;
}

} // namespace kwa::prg

// A table class of the programming layer: the class of the register layer of
// the same name (the global one), given its layout.
#define KWA_PRG_LAYOUT_CLASS(Class, Parent, ...)                                                             \
    class Class : public Parent                                                                              \
    {                                                                                                        \
        KWA_OBJECT(Class, Parent)                                                                            \
                                                                                                             \
    public:                                                                                                  \
        explicit Class(TObject *owner = nullptr)                                                             \
            : Parent(owner)                                                                                  \
        { }                                                                                                  \
        const TableLayout &Layout() const override;                                                          \
        __VA_ARGS__                                                                                          \
    };

// The definitions that go with KWA_PRG_LAYOUT_CLASS, in the source file of
// the table, inside namespace kwa::prg: the class's layout, made once by
// `Maker`, and the class of the table that follows it in its chain (or
// nullptr).
#define KWA_PRG_LAYOUT(Class, Maker)                                                                         \
    const TableLayout &Class::Layout() const                                                                 \
    {                                                                                                        \
        static const TableLayout layout = Maker;                                                             \
        return layout;                                                                                       \
    }
#define KWA_PRG_LINK(Class, Linked)                                                                          \
    const TClassRef *Class::LinkedPrgClass() const                                                           \
    {                                                                                                        \
        return Linked;                                                                                       \
    }
