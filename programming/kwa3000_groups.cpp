/*
 * Describes the sub group and major group tables and, when a setting asks for it, keeps a Percent
 * for each major group across a receive, as the register's record has no place for it.
 * ReadTransferFile saves the rows before the base class reads the file; DecodeRecord then gives
 * each received group its Percent back, and DecodeBlock appends the saved rows that did not
 * arrive. These steps share m_kept and m_keeping, which are set only while ReadTransferFile runs,
 * so decoding at other times restores nothing.
 */
#include "programming/kwa3000_groups.h"

#include "core/settings_file.h"
#include "registers/work_file.h"

#include <utility>

using kwa::db::Table;

namespace kwa::prg {

namespace {

const QString Num = QStringLiteral("Number");
const QString Descriptor = QStringLiteral("Descriptor");
const QString TimePeriodPrint = QStringLiteral("Time Period Print");
const QString Percent = QStringLiteral("Percent");

// Both sub group layouts use the same table and record: 12 text bytes and three single BCD bytes,
// 15 in all. The flag only chooses between send and receive, and maintenance with its forms, so a
// field changed here changes in both.
TableLayout SubGroupLayout(bool maintained)
{
    TableLayout l;
    l.tableName = QStringLiteral("tEcrPrgKwa3000SubGrp");
    l.recSize = 15;
    l.perBlock = 99;
    l.firstBlock = 1;
    l.lastBlock = 1;
    l.defaultRows = 99;
    l.numberField = "Number";
    l.caps = maintained ? tEcrPrgCapSet(EcrPrgMaint) : tEcrPrgCapSet(EcrPrgSend) | EcrPrgReceive;
    l.fields = {Short(Num), Alpha(Descriptor, 12), Short(QStringLiteral("Major Group 1")),
        Short(QStringLiteral("Major Group 2")), Short(QStringLiteral("Major Group 3"))};
    l.indexes = {Primary({Num})};
    l.record = {{"Descriptor", 0, 12, Codec::Text}, {"Major Group 1", 12, 1, Codec::BcdU},
        {"Major Group 2", 13, 1, Codec::BcdU}, {"Major Group 3", 14, 1, Codec::BcdU}};
    if (maintained) {
        l.maintForm = QStringLiteral("TFrmEcrPrgMntGrd");
        l.detailForm = QStringLiteral("TFrmEcrPrgKwa3000SubGrpFm");
        l.printForm = QStringLiteral("TFrmEcrPrgKwa3000SubGrpQr");
    }
    return l;
}

TableLayout MajorGroupLayout()
{
    TableLayout l;
    l.tableName = QStringLiteral("tEcrPrgKwa3000MajGrp");
    l.recSize = 13;
    l.perBlock = 20;
    // Block 1 holds the sub groups, so the major groups start at 2.
    l.firstBlock = 2;
    l.defaultRows = 20;
    l.numberField = "Number";
    l.caps = EcrPrgMaint;
    l.fields = {Short(Num), Alpha(Descriptor, 12), Logical(TimePeriodPrint)};
    l.indexes = {Primary({Num})};
    l.record = {{"Descriptor", 0, 12, Codec::Text}, {"Time Period Print", 12, 1, Codec::Bit, 0}};
    l.maintForm = QStringLiteral("TFrmEcrPrgMntGrd");
    l.printForm = QStringLiteral("TFrmEcrPrgKwa3000MajGrpQr");
    return l;
}

} // namespace

const TableLayout &tEcrPrgKwa3000Groups::Layout() const
{
    static const TableLayout layout = SubGroupLayout(false);
    return layout;
}

const TableLayout &tEcrPrgKwa3000SubGrp::Layout() const
{
    static const TableLayout layout = SubGroupLayout(true);
    return layout;
}

QString tEcrPrgKwa3000SubGrp::PrgName() const
{
    return QStringLiteral("Sub Group");
}

const TableLayout &tEcrPrgKwa3000MajGrp::Layout() const
{
    static const TableLayout layout = MajorGroupLayout();
    return layout;
}

QString tEcrPrgKwa3000MajGrp::PrgName() const
{
    return QStringLiteral("Major Group");
}

const TClassRef *tEcrPrgKwa3000MajGrp::LinkedPrgClass() const
{
    return nullptr;
}

// Read from the settings on each call, and false when the entry is absent. ReadTransferFile takes
// it once into m_keeping, so a change during a receive does not switch the restoring on or off.
bool tEcrPrgKwa3000MajGrp::KeepsPercent()
{
    return OpenSettingsFile(QStringLiteral("Quorvel"))->readBool(QStringLiteral("Value"), false);
}

TDetailFormClass tEcrPrgKwa3000MajGrp::DetailFormClass() const
{
    return TDetailFormClass(KeepsPercent() ? QStringLiteral("TFrmEcrPrgKwa3000MajorGrp2Fm")
                                           : QStringLiteral("TFrmEcrPrgKwa3000MajorGrpFm"));
}

// Percent comes after the layout's own columns and has no entry in the layout's record mapping, so
// it exists in the table only.
void tEcrPrgKwa3000MajGrp::DefineTable(kwa::db::TableDef &table)
{
    tEcrPrgKwa3000Groups::DefineTable(table);
    if (KeepsPercent())
        table.fields.append(Number(Percent));
}

void tEcrPrgKwa3000MajGrp::DecodeRecord(
    Table &table, const TRecBuffer &buffer, int recordIndex, int &position)
{
    // The base call comes first because the Number it stores is the key by which the saved row is
    // found.
    tEcrPrgKwa3000Groups::DecodeRecord(table, buffer, recordIndex, position);
    if (!m_keeping)
        return;
    const int number = table.fieldByName(Num).asInteger();
    const auto kept = m_kept.constFind(number);
    if (kept != m_kept.constEnd()) {
        table.fieldByName(Percent).setValue(kept->percent);
        // What is left in m_kept after the block counts as not sent; without this erase
        // DecodeBlock would append the same group a second time.
        m_kept.erase(kept);
    }
}

void tEcrPrgKwa3000MajGrp::ReadTransferFile(TWorkFile &file)
{
    m_kept.clear();
    m_keeping = KeepsPercent();
    if (m_keeping) {
        Table *table = nullptr;
        OpenTable(table);
        // A table created while the setting was off has no Percent column; then nothing is saved
        // and nothing restored.
        if (table->findField(Percent).isValid()) {
            for (bool more = table->first(); more; more = table->next())
                m_kept.insert(table->fieldByName(Num).asInteger(),
                    {table->fieldByName(Descriptor).asString(), table->fieldByName(TimePeriodPrint).asBool(),
                        table->fieldByName(Percent).value()});
        }
        table->close();
    }
    // Both ways out reset the state, so a failed read leaves no old rows for a later decode to
    // restore.
    try {
        tEcrPrgKwa3000Groups::ReadTransferFile(file);
    } catch (...) {
        m_keeping = false;
        m_kept.clear();
        throw;
    }
    m_keeping = false;
    m_kept.clear();
}

void tEcrPrgKwa3000MajGrp::DecodeBlock(Table &table, const TRecBuffer &buffer)
{
    tEcrPrgKwa3000Groups::DecodeBlock(table, buffer);
    // Only a block in this program's own range may append. In an earlier one, the saved rows would
    // be taken as not sent before their block was decoded.
    if (!m_keeping || m_kept.isEmpty() || BlkNo < FirstBlock() || BlkNo > LastBlock())
        return;
    // Rows the register did not send this time stay as they were.
    const QHash<int, Kept> rest = std::exchange(m_kept, {});
    // m_kept is already empty here, so a further block cannot append these rows again. If groups 1
    // to 20 were saved and 1 to 15 arrived, 16 to 20 are added, in no set order, as a QHash has
    // none.
    for (auto it = rest.constBegin(); it != rest.constEnd(); ++it) {
        table.append();
        try {
            table.fieldByName(Num).setAsInteger(it.key());
            table.fieldByName(Descriptor).setAsString(it->descriptor);
            table.fieldByName(TimePeriodPrint).setAsBool(it->timePeriodPrint);
            table.fieldByName(Percent).setValue(it->percent);
            table.post();
        } catch (...) {
            // A failure can leave the new row pending; it is dropped before the error goes on.
            if (table.state() == Table::Insert)
                table.cancel();
            throw;
        }
    }
}

void RegisterKwa3000Groups()
{
    SetKwa3000ProgramClass(tEcrPrgKwa3000Groups::StaticClass());
    SetKwa3000ProgramClass(tEcrPrgKwa3000SubGrp::StaticClass());
    SetKwa3000ProgramClass(tEcrPrgKwa3000MajGrp::StaticClass());
}

} // namespace kwa::prg
