/*
 * Decodes fixed-size item records into rows for two reports that differ in a flag set at
 * registration: with it, the row and its key also carry a group number. The Figures table drives
 * the table description, the decoding and the list of summed fields, so these three stay in step.
 * DecodeRecord takes the item number from the record's place in the poll and looks up code, name
 * and group through Plus.
 */
#include "reportdata/kwa3000_plu_reports.h"

#include "platform/db/table.h"

using kwa::db::FieldKind;

namespace {

const QString PollIdField = QStringLiteral("Poll Id");
const QString GroupNumberField = QStringLiteral("Group Number");
const QString MemoryNumberField = QStringLiteral("Memory Number");
const QString PluCodeField = QStringLiteral("PluCode");
const QString NameField = QStringLiteral("Name");
const QString PluProgramClass = QStringLiteral("tEcrPrgKwa3000PLU");
const QString DescriptorField = QStringLiteral("Descriptor");
const QString SubGroupField = QStringLiteral("SubGrp");

// The widths in Figures add up to this: the last figure starts at 33 and takes 6 bytes. A change
// there must be made here too, as position moves on by this amount.
constexpr int RecordBytes = 39;

// The figures of a record in record order: field, offset, width, divisor.
struct Figure
{
    QString field;
    int offset;
    int width;
    int divisor;
};
const Figure Figures[] {{QStringLiteral("Total"), 0, 6, 100}, {QStringLiteral("Count"), 6, 5, 1},
    {QStringLiteral("Promotion"), 11, 5, 1}, {QStringLiteral("Waste"), 16, 5, 1},
    {QStringLiteral("Weight"), 21, 6, 1}, {QStringLiteral("Promotion Weight"), 27, 6, 1},
    {QStringLiteral("Waste Weight"), 33, 6, 1}};

} // namespace

tKwa3000PluDecoding::tKwa3000PluDecoding(tEcrRptKwa3000 &report, bool bySubGroup)
    : tKwa3000ReportDecoding(report)
    , m_bySubGroup(bySubGroup)
{ }

int16_t tKwa3000PluDecoding::PrgRecSize() const
{
    return RecordBytes;
}

int16_t tKwa3000PluDecoding::RecsPerBlock() const
{
    return 50;
}

kwa::db::TableDef tKwa3000PluDecoding::DescribeTable() const
{
    QList<kwa::db::FieldDef> fields {{PollIdField, FieldKind::Long, 0}};
    QStringList key {PollIdField};
    if (m_bySubGroup) {
        fields.append({GroupNumberField, FieldKind::Long, 0});
        // The key runs poll, group, memory number. The base class reads it back from this
        // description to find rows that appear twice.
        key.append(GroupNumberField);
    }
    fields += {{MemoryNumberField, FieldKind::Long, 0}, {PluCodeField, FieldKind::Long, 0},
        {NameField, FieldKind::Alpha, 12}};
    key.append(MemoryNumberField);
    // The divisor picks the column type here and the way of storing in DecodeRecord, so the two
    // tests must stay alike.
    for (const Figure &figure : Figures)
        fields.append({figure.field, figure.divisor == 1 ? FieldKind::Long : FieldKind::Money, 0});
    return ReportTableDescription(Report().TableName(), fields, key);
}

void tKwa3000PluDecoding::DecodeRecord(kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position)
{
    tEcrRptKwa3000 &report = Report();
    Plus.Find(report, PluProgramClass);
    // With 50 records a block, the fifth record of block 3 is number 50 * (3 - 2) + 4 + 1 = 55.
    const int number = MemoryNumber(report, recordIndex);
    StoreRecordField(table, PollIdField, report.CurPollId);
    StoreRecordField(table, MemoryNumberField, number);

    std::optional<QVariant> code;
    std::optional<QVariant> name;
    std::optional<QVariant> group;
    // The fields are read while the table stands on the row just located. A row or field not found
    // leaves its value empty, and the stores below fall back to 0 or the undefined name.
    if (Plus.Locate(MemoryNumberField, number)) {
        code = Plus.Field(PluCodeField);
        name = Plus.Field(DescriptorField);
        if (m_bySubGroup)
            group = Plus.Field(SubGroupField);
    }
    StoreRecordField(table, PluCodeField, QVariant::fromValue<qint64>(code ? code->toLongLong() : 0));
    StoreRecordField(table, NameField, name ? name->toString() : UndefinedName());
    if (m_bySubGroup)
        StoreRecordField(table, GroupNumberField, QVariant::fromValue<qint64>(group ? group->toLongLong() : 0));

    // The whole numbers (the weights of 6 bytes reach beyond a long integer)
    // take the stand-in when their field cannot hold them.
    for (const Figure &figure : Figures) {
        if (figure.divisor == 1)
            StoreBcdOrStandIn(report, table, buffer, position + figure.offset, figure.width, figure.field);
        else
            StoreBcd(report, table, buffer, position + figure.offset, figure.width, figure.field, figure.divisor);
    }
    // The figures above are read relative to the start of the record, so position may move only
    // after the last of them.
    position += RecordBytes;
}

void tKwa3000PluDecoding::Present(bool print, int32_t pollId)
{
    if (!m_bySubGroup) {
        tKwa3000ReportDecoding::Present(print, pollId);
        return;
    }
    tEcrRptKwa3000 &report = Report();
    TPresentOptions options;
    // With this set, PresentPoll passes on the error of a form that cannot be made instead of
    // returning quietly.
    options.FormErrorsPass = true;
    PresentPoll(report, print, pollId, TReportFormClass(QStringLiteral("TQrEcrRptKwa3000PluBySubGroup")),
        [&report](TReportForm &form) {
            BindProgramTable(report, form, QStringLiteral("GroupTbl"), QStringLiteral("tEcrPrgKwa3000Groups"));
        },
        options);
}

QStringList tKwa3000PluDecoding::SQLGroupList() const
{
    QStringList list {MemoryNumberField, PluCodeField, NameField};
    if (m_bySubGroup)
        list.prepend(GroupNumberField);
    return list;
}

QStringList tKwa3000PluDecoding::SQLSumFieldsList() const
{
    QStringList list;
    for (const Figure &figure : Figures)
        list.append(figure.field);
    return list;
}

QStringList tKwa3000PluDecoding::SQLFieldsList() const
{
    // Three grouping fields and seven sums give ten names, or eleven by sub group.
    return SQLGroupList() + SQLSumFieldsList();
}

void RegisterPluDecodings()
{
    // Both names make the same class and read the same record layout; the flag alone decides
    // whether the group is added.
    RegisterKwa3000RptDecoding(QStringLiteral("tEcrRptKwa3000PLU"),
        [](tEcrRptKwa3000 &report) { return std::make_unique<tKwa3000PluDecoding>(report, false); });
    RegisterKwa3000RptDecoding(QStringLiteral("tEcrRptKwa3000PLUBySubGroup"),
        [](tEcrRptKwa3000 &report) { return std::make_unique<tKwa3000PluDecoding>(report, true); });
}
