/*
 * Gives the report decoders their common base and helpers. DecodeBlock puts a duplicate-key check
 * and error translation around a block and hands it to DecodeOneBlock, which a report may
 * override; the check runs whenever a new row is posted. The store helpers write fields by name,
 * layouts describe amount and count pairs once for both the table and the reading, and
 * TProgramNameTable looks up names without failing the poll. The keys seen are kept from block to
 * block until a header block clears them. PresentPoll shows a stored poll on a form.
 */
#include "reportdata/kwa3000_report_decoding.h"

#include "core/settings_file.h"
#include "platform/db/table.h"
#include "registers/ecr.h"
#include "registers/ecr_prg.h"
#include "registers/stored_polls.h"

#include <QHash>

#include <memory>

using kwa::db::FieldDef;
using kwa::db::FieldKind;
using kwa::db::Table;

namespace {

const QString PollIdField = QStringLiteral("Poll Id");

} // namespace

// ---------------------------------------------------------------------------
// Layouts of amount/count pairs

uint8_t TCountTotalItem::Flags() const
{
    // A width of 0 sets the matching flag by itself, so the makers below need to set only the
    // widths.
    uint8_t flags = ExtraFlags;
    if (CountWidth == 0)
        flags |= ctNoCount;
    if (TotalWidth == 0)
        flags |= ctNoTotal;
    return flags;
}

int TCountTotalItem::Bytes() const
{
    // An item without a name stands for bytes to step over, and its widths are then ignored.
    return Name.isEmpty() ? SkipBytes : TotalWidth + CountWidth;
}

TCountTotalItem TotalCount(const QString &name, int countWidth, const QString &secondName)
{
    TCountTotalItem item;
    item.Name = name;
    item.SecondName = secondName;
    item.TotalWidth = 6;
    item.CountWidth = countWidth;
    return item;
}

TCountTotalItem TotalOnly(const QString &name, const QString &secondName)
{
    // The count width of 0 makes Flags add ctNoCount.
    return TotalCount(name, 0, secondName);
}

TCountTotalItem CountOnly(const QString &name, int countWidth, const QString &secondName)
{
    TCountTotalItem item = TotalCount(name, countWidth, secondName);
    item.TotalWidth = 0;
    return item;
}

TCountTotalItem SkipBytes(int bytes)
{
    TCountTotalItem item;
    item.SkipBytes = bytes;
    return item;
}

int LayoutBytes(const TCountTotalLayout &layout)
{
    // Skipped bytes count as well, so this is the size in the record and not that of the stored
    // fields. A total of 6 bytes with a count of 5, followed by 3 bytes skipped, gives 14.
    int bytes = 0;
    for (const TCountTotalItem &item : layout)
        bytes += item.Bytes();
    return bytes;
}

QList<FieldDef> LayoutFields(const TCountTotalLayout &layout)
{
    QList<FieldDef> fields;
    auto described = [](const TCountTotalItem &item, const QString &suffix) {
        // With a second name the result is a pair such as "A Count;B Count", the suffix going on
        // both halves.
        QString name = item.Name + suffix;
        if (!item.SecondName.isEmpty())
            name += QLatin1Char(';') + item.SecondName + suffix;
        return name;
    };
    for (const TCountTotalItem &item : layout) {
        if (item.Name.isEmpty())
            continue;
        const uint8_t flags = item.Flags();
        const bool bare = flags & ctBareName;
        // The skip flags drop the field while its bytes still count in Bytes. With ctBareName and
        // both parts an item would get two fields of one name, so that flag fits items with a
        // single part.
        if (!(flags & (ctSkipCount | ctNoCount)))
            fields.append({described(item, bare ? QString() : QStringLiteral(" Count")), FieldKind::Long, 0});
        if (!(flags & (ctSkipTotal | ctNoTotal)))
            fields.append({described(item, bare ? QString() : QStringLiteral(" Total")), FieldKind::Money, 0});
    }
    return fields;
}

void ReadLayout(tEcrRptKwa3000 &report, Table &table, const TRecBuffer &buffer, int &offset,
    const TCountTotalLayout &layout)
{
    for (const TCountTotalItem &item : layout) {
        if (item.Name.isEmpty()) {
            // The loop itself moves the offset only for unnamed items and hands it to
            // ReadCountTotal for the others. The layout must therefore list its items in record
            // order.
            offset += item.SkipBytes;
            continue;
        }
        report.ReadCountTotal(table, buffer, offset, item.Name, item.Flags(), item.CountWidth, item.TotalWidth,
            1, item.TotalDivisor);
    }
}

kwa::db::TableDef ReportTableDescription(
    const QString &tableName, const QList<FieldDef> &fields, const QStringList &keyFields)
{
    kwa::db::TableDef def;
    def.name = tableName + QStringLiteral(".DB");
    def.fields = fields;
    // DecodeBlock finds the key fields by the ixPrimary option set here. With an empty list the
    // duplicate check is left out.
    def.indexes = {{QString(), keyFields, kwa::db::ixPrimary | kwa::db::ixUnique}};
    return def;
}

int MemoryNumber(const tEcrRptKwa3000 &report, int recordIndex)
{
    // Block 1 is the header, so the records start in block 2, whose record 0 is number 1. With 6
    // records a block, record 2 of block 4 is 6 * 2 + 2 + 1 = 15. The count holds only if the
    // blocks before this one are full.
    return report.RecsPerBlock() * (report.BlkNo - 2) + recordIndex + 1;
}

QString NumberedName(const QString &stem, int number, int digits)
{
    // The number is filled up with zeros to the given digits, so 7 with 2 digits gives "Week 07".
    // A longer number is not cut.
    return stem + QLatin1Char(' ') + QStringLiteral("%1").arg(number, digits, 10, QLatin1Char('0'));
}

void DecodeAsNewRow(tEcrRptKwa3000 &report, Table &table, const TRecBuffer &buffer, int recordIndex, int &position)
{
    table.append();
    try {
        report.DecodeRecord(table, buffer, recordIndex, position);
        table.post();
    } catch (...) {
        // A row refused by CheckKey also ends up here, because that check runs inside post. The
        // row is dropped before the error moves on.
        if (table.state() == Table::Insert)
            table.cancel();
        throw;
    }
}

ERecMismatch RecordSizeMismatch(int decoded, int expected)
{
    return ERecMismatch(
        QStringLiteral("Record Size Mismatch, got: %1\r  expecting: %2").arg(decoded).arg(expected));
}

namespace {

// The fields found by name lately, so that the fields of every record are not
// looked up by name again. An entry is found by the name's text (decoders
// often build the names afresh for every record) and answers for a table
// whose field at the index still has that very column name: the entry holds
// a copy of the column name, so while held its text cannot change or be
// freed, and the same text pointer means the same column.
struct FoundField
{
    const Table *table = nullptr;
    QString name;
    QString column;
    int index = -1;
};

kwa::db::Field FieldNamed(Table &table, const QString &fieldName)
{
    static FoundField found[64];
    // The 64 slots serve all tables. Two names that fall into one slot push each other out, which
    // costs a new lookup but gives no wrong field, as the entry is compared in full.
    FoundField &entry = found[qHash(fieldName) % 64];
    // The order of the tests matters: an unused entry has no table and fails at once, and the
    // index is held against the field count before fieldDef uses it.
    if (entry.table == &table && entry.name == fieldName && table.isOpen() && entry.index < table.fieldCount()
        && table.fieldDef(entry.index).name.constData() == entry.column.constData())
        return table.field(entry.index);
    kwa::db::Field field = table.fieldByName(fieldName);
    entry.table = &table;
    entry.name = fieldName;
    entry.column = table.fieldDef(field.index()).name;
    entry.index = field.index();
    return field;
}

// Sets a field of the current row through `set`, a failure raised as the
// record's mismatch naming the field.
template<class Set> void StoreField(Table &table, const QString &fieldName, Set set)
{
    try {
        set(FieldNamed(table, fieldName));
    } catch (const Exception &e) {
        throw ERecMismatch(QStringLiteral("Cannot store the field %1 of record: %2").arg(fieldName, e.message()));
    }
}

} // namespace

void StoreRecordField(Table &table, const QString &fieldName, const QVariant &value)
{
    StoreField(table, fieldName, [&value](kwa::db::Field field) {
        // The typed setters spare the conversion through the stored form.
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
            field.setAsInt64(value.toLongLong());
            break;
        case QMetaType::Double:
            field.setAsFloat(value.toDouble());
            break;
        case QMetaType::QString:
            field.setAsString(value.toString());
            break;
        case QMetaType::Bool:
            field.setAsBool(value.toBool());
            break;
        default:
            // A null value clears the field only when its type has no setter above.
            if (value.isNull())
                field.clear();
            else
                field.setValue(value);
        }
    });
}

void StoreBcd(tEcrRptKwa3000 &report, Table &table, const TRecBuffer &buffer, int position, int width,
    const QString &fieldName, int divisor, bool isSigned)
{
    // Decoding happens outside StoreField, so an error of DecodeBcd goes out as raised and without
    // the field's name.
    const int64_t value = report.DecodeBcd(buffer, position, width, isSigned);
    // With a divisor of 100 the value 123456 is stored as 1234.56. With 1 it stays a whole number
    // and does not pass through a double.
    if (divisor == 1)
        StoreField(table, fieldName, [value](kwa::db::Field field) { field.setAsInt64(value); });
    else
        StoreField(table, fieldName, [value, divisor](kwa::db::Field field) { field.setAsFloat(double(value) / divisor); });
}

void StoreBcdOrStandIn(tEcrRptKwa3000 &report, Table &table, const TRecBuffer &buffer, int position, int width,
    const QString &fieldName, int64_t standIn)
{
    const int64_t value = report.DecodeBcd(buffer, position, width, true);
    try {
        FieldNamed(table, fieldName).setAsInt64(value);
        return;
    } catch (const Exception &) {
        // Beyond the field: the stand-in marks it, the rest of the poll is kept.
    }
    StoreField(table, fieldName, [standIn](kwa::db::Field field) { field.setAsInt64(standIn); });
}

// ---------------------------------------------------------------------------
// Names from program tables

QString UndefinedName()
{
    return QStringLiteral("Undefined");
}

void TProgramNameTable::Find(const tEcrRptKwa3000 &report, const QString &className)
{
    // A program once found is kept, and a later call with another class name changes nothing. One
    // that was not found is searched for again at the next call.
    if (Program)
        return;
    Program = tEcr::FindPrgByClassName(report.Owner(), className);
    if (!Program)
        return;
    try {
        kwa::db::Table *table = nullptr;
        Program->OpenTable(table);
        ProgramTable = table;
    } catch (const Exception &) {
        // Program stays set, so the opening is not tried again for each record. Without a table
        // Locate returns false and the names come out undefined.
        ProgramTable = nullptr;
    }
}

bool TProgramNameTable::Locate(const QString &keyField, const QVariant &key) const
{
    if (!ProgramTable)
        return false;
    try {
        // A table that has been closed since Find is opened again before the search.
        if (!ProgramTable->isOpen())
            ProgramTable->open();
        return ProgramTable->locate(keyField, key);
    } catch (const Exception &) {
        // An error in the lookup counts as not found, so a trouble with names does not fail the
        // record being decoded.
        return false;
    }
}

std::optional<QVariant> TProgramNameTable::Field(const QString &field) const
{
    // This reads the row the table stands on, so it belongs after a Locate that returned true.
    if (!ProgramTable || !ProgramTable->isOpen())
        return std::nullopt;
    try {
        const kwa::db::Field found = ProgramTable->findField(field);
        if (!found.isValid())
            return std::nullopt;
        return found.value();
    } catch (const Exception &) {
        return std::nullopt;
    }
}

std::optional<QVariant> TProgramNameTable::Value(const QString &keyField, const QVariant &key, const QString &field) const
{
    if (!Locate(keyField, key))
        return std::nullopt;
    return Field(field);
}

QString TProgramNameTable::Text(const QString &keyField, const QVariant &key, const QString &field) const
{
    const std::optional<QVariant> value = Value(keyField, key, field);
    // A row whose field is empty gives that field's own text; the undefined name stands for having
    // no value at all.
    return value ? value->toString() : UndefinedName();
}

// ---------------------------------------------------------------------------
// The decoding base

void tKwa3000ReportDecoding::DecodeBlock(Table &table, const TRecBuffer &buffer)
{
    // Block 1, the poll header, starts a poll.
    if (Report().BlkNo <= 1)
        m_keys.clear();
    // The key fields are taken from the table description once and kept for the life of the
    // object.
    if (!m_keyFields) {
        m_keyFields = QStringList();
        for (const kwa::db::IndexDef &index : DescribeTable().indexes)
            if (index.options & kwa::db::ixPrimary)
                m_keyFields = index.fields;
    }
    // Every row a block posts passes the key check first.
    struct KeyCheck
    {
        Table &table;
        std::function<void(Table &)> before;
        // The destructor puts the former handler back on every way out, also when decoding throws.
        // The handler set below captures this object and must not stay in the table after the
        // call.
        ~KeyCheck() { table.events().beforePost = std::move(before); }
    } restore {table, table.events().beforePost};
    if (!m_keyFields->isEmpty()) {
        table.events().beforePost = [this, before = restore.before](Table &t) {
            // The former handler runs first, so the check sees the key values as that handler
            // leaves them.
            if (before)
                before(t);
            CheckKey(t);
        };
    }
    try {
        DecodeOneBlock(table, buffer);
    } catch (const EConvertError &e) {
        // Conversion and range errors are turned into the mismatch error and gain the block
        // number. Other errors pass through unchanged.
        throw ERecMismatch(QStringLiteral("Block %1: %2").arg(Report().BlkNo).arg(e.message()));
    } catch (const ERangeError &e) {
        throw ERecMismatch(QStringLiteral("Block %1: %2").arg(Report().BlkNo).arg(e.message()));
    }
}

void tKwa3000ReportDecoding::DecodeOneBlock(Table &table, const TRecBuffer &buffer)
{
    // The class name in front is needed: a plain DecodeBlock would call this method again without
    // end.
    tKwa3000RptDecoding::DecodeBlock(table, buffer);
}

void tKwa3000ReportDecoding::CheckKey(Table &table)
{
    // Only new rows add keys; a row edited again keeps its own.
    if (table.state() != Table::Insert)
        return;
    QString key;
    QStringList named;
    for (const QString &field : std::as_const(*m_keyFields)) {
        const QString value = table.fieldByName(field).asString();
        // The separator keeps keys apart whose values would join to the same text, such as 1 and
        // 23 against 12 and 3.
        key += value + QChar(0x1f);
        // The poll id is the same for the whole poll and tells the reader nothing, so it stays out
        // of the message. If it is the only key field, named remains empty.
        if (field.compare(PollIdField, Qt::CaseInsensitive) != 0)
            named.append(QStringLiteral("%1 '%2'").arg(field.toLower(), value));
    }
    if (m_keys.contains(key)) {
        if (named.isEmpty())
            throw ERecMismatch(QStringLiteral("Block %1: the poll's one record appears twice").arg(Report().BlkNo));
        // The last part is split off to be joined with "and": group 3 and item 17 read "the group
        // number '3' and memory number '17' appears twice in the poll".
        QString what = named.takeLast();
        if (!named.isEmpty())
            what = named.join(QStringLiteral(", ")) + QStringLiteral(" and ") + what;
        throw ERecMismatch(
            QStringLiteral("Block %1: the %2 appears twice in the poll").arg(Report().BlkNo).arg(what));
    }
    // Keys gather over all blocks of the poll, so a repeat is found even when its first row came
    // in an earlier block.
    m_keys.insert(key);
}

// ---------------------------------------------------------------------------
// Drivers and presenting

QString DriverClassName(const tEcrRptKwa3000 &report)
{
    const TObject *owner = report.Owner();
    // The owner may be null or something other than a register driver; both give an empty name.
    return owner && owner->Is<tEcr>() ? owner->ClassName() : QString();
}

QString DriverRomName(const tEcrRptKwa3000 &report)
{
    const TObject *owner = report.Owner();
    return owner && owner->Is<tEcr>() ? static_cast<const tEcr *>(owner)->RomName() : QString();
}

QString ReportDescriptorClass(const tEcrRptKwa3000 &report)
{
    // An empty driver name falls to the general class too.
    return DriverClassName(report) == QLatin1String("tEcrKwa3000V0221")
        ? QStringLiteral("tEcrPrgKwa3000RptDesc221")
        : QStringLiteral("tEcrPrgKwa3000RptDesc");
}

void BindProgramTable(
    const tEcrRptKwa3000 &report, TReportForm &form, const QString &component, const QString &programClass)
{
    tEcrPrg *program = tEcr::FindPrgByClassName(report.Owner(), programClass);
    if (!program)
        return;
    try {
        Table *table = nullptr;
        program->OpenTable(table);
        if (table)
            form.SetTable(component, table);
    } catch (const Exception &) {
        // A program without a table leaves the form's component as it was.
    }
}

void PresentPoll(tEcrRptKwa3000 &report, bool print, int32_t pollId, const TReportFormClass &formClass,
    const std::function<void(TReportForm &form)> &bind, const TPresentOptions &options)
{
    // The tables outlive the form that reads them.
    std::unique_ptr<Table> table;
    std::unique_ptr<TReportForm> form;
    try {
        // The form is made first, so a failure here returns before a table has been opened.
        form = CreateReportForm(formClass, report);
    } catch (const std::exception &) {
        if (options.FormErrorsPass)
            throw;
        return;
    }
    if (!form)
        return;
    if (!options.Title.isEmpty())
        form->SetTitle(options.Title);

    report.OpenAllPolls();
    Table &polls = *dmAllPolls()->tblAllPolls();
    // The program tables are found through the register driver, so bind runs only when the owner
    // is one.
    if (bind && report.Owner() && report.Owner()->Is<tEcr>())
        bind(*form);
    table = report.OpenRptTable();
    // This ties the report rows to the polls table by poll id. A table that is not open or lacks
    // the field is shown without the link.
    if (table->isOpen() && table->findField(PollIdField).isValid())
        table->setMasterSource(&polls, PollIdField, PollIdField);
    form->SetTable(QStringLiteral("TheTable"), table.get());
    // This comes last because the form needs its tables bound and linked before it is shown or
    // printed.
    ShowPollForm(*form, polls, *table, pollId, print);
}

bool SettingsValue(const QString &section)
{
    // The answer falls back to false when the section has no such value.
    return OpenSettingsFile(section)->readBool(QStringLiteral("Value"), false);
}
