// Writing a program table of 10,000 rows into a work file as register blocks:
// the table walk, the field codec and the block writes together.
#include "core/global_databases.h"
#include "platform/db/database.h"
#include "platform/db/table.h"
#include "platform/dbconfig/engine_config.h"
#include "platform/paths/paths.h"
#include "registers/ecr_prg.h"
#include "registers/work_file.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using kwa::db::FieldDef;
using kwa::db::FieldKind;
using kwa::db::IndexDef;
using kwa::db::Table;
using kwa::db::TableDef;

namespace {

constexpr int Rows = 10000;

// An item-like table: number, name and price, 17 bytes a record, 40 records
// to a block.
class tBenchPrg : public tEcrPrg
{
    KWA_OBJECT(tBenchPrg, tEcrPrg)

public:
    // 2 bytes of number, 12 of name and 3 of price. EncodeRecord writes at offsets 0, 2 and 14, so
    // a change of width there must change this sum too.
    static constexpr int RecSize = 17;

    int16_t PrgRecSize() const override { return RecSize; }
    int16_t MaxRecsInBlk() const override { return 40; }
    int DefaultRecCount() const override { return 0; }

    void DefineTable(TableDef &def) override
    {
        def.fields = {FieldDef {QStringLiteral("Number"), FieldKind::Long, 0, false},
            FieldDef {QStringLiteral("Name"), FieldKind::Alpha, 12, false},
            FieldDef {QStringLiteral("Price"), FieldKind::Long, 0, false}};
        def.indexes
            = {IndexDef {QString(), {QStringLiteral("Number")}, kwa::db::ixPrimary | kwa::db::ixUnique}};
    }
    TableDef DescribeTable() override
    {
        // The base description comes first, as DefineTable replaces only its fields and indexes
        // and leaves the rest as the base set it.
        TableDef def = tEcrPrg::DescribeTable();
        DefineTable(def);
        return def;
    }

    void EncodeRecord(TRecBuffer &buffer, Table &table, int, int &position) override
    {
        // Two BCD bytes hold four digits, so the remainder keeps the number in range: row 9,999 is
        // written as 9999, row 10,000 as 0.
        EncodeBcd(buffer, position, 2, false, table.field(0).asInteger() % 10000);
        EncodeText(buffer, position + 2, 12, table.field(1).asString());
        EncodeBcd(buffer, position + 14, 3, false, table.field(2).asInteger());
        position += RecSize;
    }

    // Writes one block per call and keeps its place between calls in the table's cursor, m_started
    // and m_more. A length of 0 ends the walk and clears m_started, so the next call starts again
    // at the first row.
    void EncodeBlock(TRecBuffer &buffer, int32_t &blkNo, Table &table, int32_t &blkLen) override
    {
        if (!m_started) {
            m_started = true;
            m_more = table.first();
        }
        // Tested before anything is written, so an empty table or a last block that is exactly
        // full yields no empty block: 10,000 rows give 250 blocks of 40, and call 251 returns
        // length 0.
        if (!m_more) {
            m_started = false;
            blkLen = 0;
            return;
        }
        // Bytes 0 and 1 are left for the block number and the record count, known only after the
        // loop. A full block is 2 + 40 * 17 = 682 bytes long.
        int position = 2;
        int i = 0;
        while (m_more && i < MaxRecsInBlk()) {
            EncodeRecord(buffer, table, i, position);
            ++i;
            m_more = table.next();
        }
        ++blkNo;
        buffer[0] = uint8_t(blkNo);
        buffer[1] = uint8_t(i);
        blkLen = position;
    }

private:
    bool m_started = false;
    bool m_more = false;
};

void BM_EncodeProgramTable(benchmark::State &state)
{
    QTemporaryDir root;
    qputenv("KWA_ROOT", root.path().toLocal8Bit());
    const QString data = root.path() + QStringLiteral("/Data");
    QDir().mkpath(data);
    auto config = kwa::dbconfig::EngineConfig::load();
    config.addAlias(
        GetDataAliasName(), QStringLiteral("PARADOX"), QStringLiteral("PATH:") + kwa::paths::toWindows(data));
    config.save();

    {
        tBenchPrg prg;
        Table *table = nullptr;
        prg.OpenTable(table);
        kwa::db::Transaction transaction(*table->database());
        for (int i = 1; i <= Rows; ++i) {
            table->append();
            table->field(0).setAsInteger(i);
            table->field(1).setAsString(QStringLiteral("ITEM %1").arg(i));
            // At most 70,000, for row 10,000, which fits the six digits of the three BCD bytes.
            table->field(2).setAsInteger(i * 7 % 100000);
            table->post();
        }
        transaction.commit();
        table->close();

        TWorkFile file(root.path() + QStringLiteral("/BenchWORKFILE1.ECR"));
        for (auto _ : state)
            prg.WriteTransferFile(file, true);
        state.counters["records/s"]
            = benchmark::Counter(double(Rows) * double(state.iterations()), benchmark::Counter::kIsRate);
    }
    // The program object and the work file went out of scope above, before the database is
    // released; the temporary folder, declared first, goes last.
    FreeProgDatabase();
}
BENCHMARK(BM_EncodeProgramTable)->Unit(benchmark::kMillisecond);

} // namespace
