/*
 * Turns the fixed-size records of two register reports into database rows, one row per record. For
 * both reports DescribeTable lays out the columns and DecodeRecord fills them by name, so a column
 * renamed in one must be renamed in the other. DecodeRecord writes the key first, then copies
 * descriptive values from the stored program table through Names, and last reads the packed
 * numbers from the buffer. It moves the shared position on by one whole record, which has to agree
 * with PrgRecSize. RegisterGroupDecodings ties each report class name to its decoding.
 */
#include "reportdata/kwa3000_group_reports.h"

#include "platform/db/table.h"

using kwa::db::FieldKind;

namespace {

const QString PollIdField = QStringLiteral("Poll Id");
const QString MemoryNumberField = QStringLiteral("Memory Number");
const QString NumberField = QStringLiteral("Number");

constexpr int QuantityBytes = 5;
// The order is that of the bytes in the record as well as of the table columns, so reordering the
// list would store values under the wrong names.
const char *const Quantities[] = {"Begin", "Actual", "Receipt", "Trans In", "Trans Out", "Waste", "Total"};

} // namespace

// ---------------------------------------------------------------------------
// Inventory

int16_t tKwa3000InventoryDecoding::PrgRecSize() const
{
    // Seven quantities of QuantityBytes each; a quantity added to the list changes this size too.
    return 35;
}

int16_t tKwa3000InventoryDecoding::RecsPerBlock() const
{
    return 50;
}

kwa::db::TableDef tKwa3000InventoryDecoding::DescribeTable() const
{
    QList<kwa::db::FieldDef> fields {{PollIdField, FieldKind::Long, 0}, {MemoryNumberField, FieldKind::Long, 0},
        {QStringLiteral("Descriptor"), FieldKind::Alpha, 12}};
    for (const char *name : Quantities)
        fields.append({QString::fromLatin1(name), FieldKind::Long, 0});
    fields += {{QStringLiteral("FCTR"), FieldKind::Long, 0}, {QStringLiteral("Unit Desc"), FieldKind::Alpha, 4},
        {QStringLiteral("Cost"), FieldKind::Money, 0}, {QStringLiteral("Recipe Unit"), FieldKind::Alpha, 4}};
    return ReportTableDescription(Report().TableName(), fields, {PollIdField, MemoryNumberField});
}

void tKwa3000InventoryDecoding::DecodeRecord(
    kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position)
{
    tEcrRptKwa3000 &report = Report();
    Names.Find(report, QStringLiteral("tEcrPrgKwa3000InvtItm"));
    // The quantities fill all 35 bytes, so the record carries no number of its own and its index
    // has to supply it.
    const int number = MemoryNumber(report, recordIndex);
    StoreRecordField(table, PollIdField, report.CurPollId);
    StoreRecordField(table, MemoryNumberField, number);

    struct Copied
    {
        const char *field;
        QVariant undefined;
    };
    // The second value is stored both when the item is not found and when its row yields no value
    // for that field.
    const Copied copied[] {{"Descriptor", UndefinedName()}, {"FCTR", 1}, {"Unit Desc", QStringLiteral("UNDF")},
        {"Cost", 0.0}, {"Recipe Unit", QStringLiteral("UNDF")}};
    const bool found = Names.Locate(NumberField, number);
    for (const Copied &c : copied) {
        const QString field = QString::fromLatin1(c.field);
        std::optional<QVariant> value = found ? Names.Field(field) : std::nullopt;
        StoreRecordField(table, field, value ? *value : c.undefined);
    }

    // For a record starting at 35, "Begin" is read at 35, "Actual" at 40 and "Total" at 65,
    // leaving position at 70, where the next record starts.
    for (const char *name : Quantities) {
        StoreBcd(report, table, buffer, position, QuantityBytes, QString::fromLatin1(name));
        position += QuantityBytes;
    }
}

// ---------------------------------------------------------------------------
// Major group

int16_t tKwa3000MajorGroupDecoding::PrgRecSize() const
{
    return 17;
}

int16_t tKwa3000MajorGroupDecoding::RecsPerBlock() const
{
    return 20;
}

kwa::db::TableDef tKwa3000MajorGroupDecoding::DescribeTable() const
{
    QList<kwa::db::FieldDef> fields {{PollIdField, FieldKind::Long, 0}, {MemoryNumberField, FieldKind::Long, 0},
        {QStringLiteral("Name"), FieldKind::Alpha, 12}, {QStringLiteral("Total"), FieldKind::Money, 0},
        {QStringLiteral("Count"), FieldKind::Long, 0}, {QStringLiteral("Weight"), FieldKind::Long, 0}};
    // The column exists only while the setting is on, so DecodeRecord looks for it in the table
    // before storing.
    if (SettingsValue(QStringLiteral("Quorvel")))
        fields.append({QStringLiteral("Percent"), FieldKind::Number, 0});
    return ReportTableDescription(Report().TableName(), fields, {PollIdField, MemoryNumberField});
}

void tKwa3000MajorGroupDecoding::DecodeRecord(
    kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position)
{
    tEcrRptKwa3000 &report = Report();
    const bool percent = SettingsValue(QStringLiteral("Quorvel"));
    Names.Find(report, QStringLiteral("tEcrPrgKwa3000MajGrp"));
    const int number = MemoryNumber(report, recordIndex);
    StoreRecordField(table, PollIdField, report.CurPollId);
    StoreRecordField(table, MemoryNumberField, number);

    const bool found = Names.Locate(NumberField, number);
    // A table described before the setting changed may lack the field.
    if (percent && table.findField(QStringLiteral("Percent")).isValid()) {
        const std::optional<QVariant> value = found ? Names.Field(QStringLiteral("Percent")) : std::nullopt;
        StoreRecordField(table, QStringLiteral("Percent"), value ? value->toDouble() : 0.0);
    }
    // The program table calls this field "Descriptor", while the report's own column is "Name".
    const std::optional<QVariant> name = found ? Names.Field(QStringLiteral("Descriptor")) : std::nullopt;
    StoreRecordField(table, QStringLiteral("Name"), name ? name->toString() : UndefinedName());

    // The three numbers lie at offsets 0, 6 and 11 from an unmoved position, which then advances
    // once by 17. The divisor 100 turns a raw total of 12345 into 123.45.
    StoreBcd(report, table, buffer, position, 6, QStringLiteral("Total"), 100);
    StoreBcd(report, table, buffer, position + 6, 5, QStringLiteral("Count"));
    StoreBcdOrStandIn(report, table, buffer, position + 11, 6, QStringLiteral("Weight"));
    position += 17;
}

void RegisterGroupDecodings()
{
    // Each call of the factory makes a new decoding, so Names is not shared between reports.
    RegisterKwa3000RptDecoding(QStringLiteral("tEcrRptKwa3000Invt"),
        [](tEcrRptKwa3000 &report) { return std::make_unique<tKwa3000InventoryDecoding>(report); });
    RegisterKwa3000RptDecoding(QStringLiteral("tEcrRptKwa3000MajorGroup"),
        [](tEcrRptKwa3000 &report) { return std::make_unique<tKwa3000MajorGroupDecoding>(report); });
}
