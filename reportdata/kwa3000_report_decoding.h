#pragma once

#include "platform/db/definitions.h"
#include "registers/form_factories.h"
#include "registers/kwa3000_report_classes.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <optional>

class tEcrPrg;
class TReportForm;

namespace kwa::db {
class Table;
}

// What the decodings of the Kwa 3000 reports share: record layouts of
// amount/count pairs, table descriptions, the names a report copies from the
// register's program tables, storing values, and presenting a stored poll with
// program tables bound to the form.
//
// Everything runs on the program's one thread.

// One item of a record of signed packed BCD amount/count pairs (the total
// first, then the count), or a run of bytes that is read past.
struct TCountTotalItem
{
    // Stem of the field names ("Item Sales" gives "Item Sales Count" and
    // "Item Sales Total"); empty for bytes read past.
    QString Name;
    // Stem of the item's second names in the table description; empty: none.
    QString SecondName;
    // Bytes of the total and of the count; 0: the record has none.
    int TotalWidth = 0;
    int CountWidth = 0;
    // tCountTotalFlags beyond the ones that follow from a width of 0
    // (ctSkipCount, ctBareName).
    uint8_t ExtraFlags = 0;
    int TotalDivisor = 100;
    // Bytes read past (Name empty).
    int SkipBytes = 0;

    uint8_t Flags() const;
    int Bytes() const;
};

// A total and a count: 6 bytes, then `countWidth` bytes.
TCountTotalItem TotalCount(const QString &name, int countWidth, const QString &secondName = QString());
// A total of 6 bytes alone.
TCountTotalItem TotalOnly(const QString &name, const QString &secondName = QString());
// A count alone.
TCountTotalItem CountOnly(const QString &name, int countWidth, const QString &secondName = QString());
// Bytes read past.
TCountTotalItem SkipBytes(int bytes);

using TCountTotalLayout = QList<TCountTotalItem>;

// Bytes of a whole layout.
int LayoutBytes(const TCountTotalLayout &layout);
// The table fields of a layout in record order, an item's count field (long
// integer) before its total field (money); a field with a second name is
// described as "name;second name".
QList<kwa::db::FieldDef> LayoutFields(const TCountTotalLayout &layout);
// Reads the items of a layout at `offset` into the table's current row
// (tEcrRptKwa3000::ReadCountTotal) and moves `offset` past them.
void ReadLayout(tEcrRptKwa3000 &report, kwa::db::Table &table, const TRecBuffer &buffer, int &offset,
    const TCountTotalLayout &layout);

// The description of a report table: TableName + ".DB", the fields, and the
// primary key over `keyFields`.
kwa::db::TableDef ReportTableDescription(
    const QString &tableName, const QList<kwa::db::FieldDef> &fields, const QStringList &keyFields);

// Memory number of record `recordIndex` of the block being decoded: the
// records of block 2 count from 1.
int MemoryNumber(const tEcrRptKwa3000 &report, int recordIndex);

// "Stem 1" or, with `digits` 2, "Stem 01".
QString NumberedName(const QString &stem, int number, int digits = 1);

// Appends a row to the table, lets the report decode record `recordIndex`
// at `position` into it and posts it; a failure cancels the row and passes
// on. For decodings that cut their blocks themselves.
void DecodeAsNewRow(tEcrRptKwa3000 &report, kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex,
    int &position);
// The failure of a block whose records did not decode to the bytes they
// take: "Record Size Mismatch, got: <decoded>", CR, "  expecting: <expected>".
ERecMismatch RecordSizeMismatch(int decoded, int expected);

// Stores a value into a field of the table's current row; a value the field
// cannot hold raises ERecMismatch naming the field.
void StoreRecordField(kwa::db::Table &table, const QString &fieldName, const QVariant &value);
// Signed or unsigned packed BCD at `position`, stored as a whole number or,
// with a divisor, as a fraction.
void StoreBcd(tEcrRptKwa3000 &report, kwa::db::Table &table, const TRecBuffer &buffer, int position,
    int width, const QString &fieldName, int divisor = 1, bool isSigned = true);
// What a whole number its long integer field cannot hold is stored as: the
// widest run of nines the field takes, as ReadCountTotal does for totals.
constexpr int64_t LongStandIn = TotalStandIn;
// Signed packed BCD at `position` stored as a whole number; a value the field
// cannot hold (a 6-byte figure beyond a long integer) is stored as `standIn`
// and decoding goes on. Only a field that cannot take the stand-in either
// raises ERecMismatch naming it.
void StoreBcdOrStandIn(tEcrRptKwa3000 &report, kwa::db::Table &table, const TRecBuffer &buffer, int position,
    int width, const QString &fieldName, int64_t standIn = LongStandIn);

// The program table a report copies names from: the program object of that
// exact class on the report's register driver and its open table. Found on
// the first record decoded; while the driver has no such program the next
// record asks again; once found it is kept. A program whose table cannot be
// opened (no table defined for it yet, or a damaged one) gives no table, and
// every name then reads "Undefined".
struct TProgramNameTable
{
    tEcrPrg *Program = nullptr;
    kwa::db::Table *ProgramTable = nullptr;

    void Find(const tEcrRptKwa3000 &report, const QString &className);
    // Moves the program table to the row whose `keyField` equals `key`; false
    // when there is no table or no such row.
    bool Locate(const QString &keyField, const QVariant &key) const;
    // A field of the row Locate found; none when the table has no such field.
    std::optional<QVariant> Field(const QString &field) const;
    // The value of `field` of the row whose `keyField` equals `key`; none when
    // there is no table, no such row or no such field.
    std::optional<QVariant> Value(const QString &keyField, const QVariant &key, const QString &field) const;
    // The text of `field` of that row, or "Undefined".
    QString Text(const QString &keyField, const QVariant &key, const QString &field) const;
};

// The text a missing program, table or row gives.
QString UndefinedName();

// The decoding base of this library's reports: a failure to convert a value
// of a block (a date or time that does not exist, a field outside the block)
// becomes ERecMismatch naming the block, so that a read fails in one way for
// every damaged block. So does a record that repeats the primary key of an
// earlier record of the poll: the rows are written to the report table only
// once the whole poll is read, so the table's own refusal would come late and
// in the engine's words.
class tKwa3000ReportDecoding : public tKwa3000RptDecoding
{
public:
    using tKwa3000RptDecoding::tKwa3000RptDecoding;

    void DecodeBlock(kwa::db::Table &table, const TRecBuffer &buffer) final;

protected:
    // The block itself; the 3000 base's cutting unless replaced.
    virtual void DecodeOneBlock(kwa::db::Table &table, const TRecBuffer &buffer);

private:
    // Refuses the row about to be posted when an earlier row of the poll had
    // its key.
    void CheckKey(kwa::db::Table &table);

    // The primary key's fields (read from the table description once) and
    // the keys of the poll's rows so far.
    std::optional<QStringList> m_keyFields;
    QSet<QString> m_keys;
};

// The class name of the report's register driver, and its firmware name
// (empty when the report has no driver).
QString DriverClassName(const tEcrRptKwa3000 &report);
QString DriverRomName(const tEcrRptKwa3000 &report);
// "tEcrPrgKwa3000RptDesc221" for a 2.21 driver, else "tEcrPrgKwa3000RptDesc".
QString ReportDescriptorClass(const tEcrRptKwa3000 &report);

// Puts the open table of the driver's program of that exact class into the
// form's table component; nothing when the driver lacks the program or its
// table cannot be opened.
void BindProgramTable(const tEcrRptKwa3000 &report, TReportForm &form, const QString &component,
    const QString &programClass);

// How PresentPoll treats a form: its title (QRSysData1; empty: left as the
// form has it), and whether a failure to make it passes to the caller
// (otherwise it ends the presentation silently).
struct TPresentOptions
{
    QString Title;
    bool FormErrorsPass = false;
};

// Presents a stored poll through a form of `formClass` as the report base
// does, after `bind` has bound the form's further tables (only when the
// report belongs to a register driver): a form that cannot be made ends it
// (see TPresentOptions); nothing is shown for a poll the poll index lacks;
// "No Data Available" when the report table holds no row of it; otherwise the
// form is printed or previewed.
void PresentPoll(tEcrRptKwa3000 &report, bool print, int32_t pollId, const TReportFormClass &formClass,
    const std::function<void(TReportForm &form)> &bind, const TPresentOptions &options = {});

// Reads "Value" of a settings section afresh (default false).
bool SettingsValue(const QString &section);
