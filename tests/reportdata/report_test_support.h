#pragma once

#include "core/global_databases.h"
#include "core/global_object_database.h"
#include "platform/db/database.h"
#include "platform/db/table.h"
#include "platform/dbconfig/engine_config.h"
#include "platform/paths/paths.h"
#include "registers/ecr.h"
#include "registers/ecr_prg.h"
#include "registers/form_factories.h"
#include "registers/kwa3000_report_classes.h"
#include "registers/registers_startup.h"
#include "registers/work_file.h"
#include "reportdata/reportdata_startup.h"
#include "tests/support/simulator_paths.h"
#include "tests/support/temp_root.h"

#include <QDir>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

#include <gtest/gtest.h>

#include <memory>

// Shared set-up of the report decoding tests: a root with the data alias
// pointed at "Data", the register classes and their decodings registered, and
// readers of the stored rows.

// A row of a table: column name to value.
using TRow = QMap<QString, QVariant>;

// The values the fixtures give the amount/count fields (see
// tests/fixtures/reportdata/make_fixtures.py): the total of field f of record
// r, divided into currency, and the count.
inline double FixtureTotal(int field, int record = 0)
{
    const double value = (field * 101 + record * 100000) / 100.0;
    return field % 7 == 0 ? -value : value;
}
inline qint64 FixtureCount(int field, int record = 0)
{
    return field * 11 + 1 + record * 3000;
}

// The folder of a fixture family ("base", "v224", "v303").
inline QString FixtureFolder(const QString &family)
{
    return QDir(simulatorFixtures()).filePath(family);
}

// A record block as the link stores it: DLE STX, blocks to come, the record
// count, the data, DLE ETX and two CRC bytes (not checked by the decoding).
inline QByteArray StoredBlock(const QByteArray &data, int recordCount = 1)
{
    return QByteArray("\x10\x02\x00", 3) + char(recordCount) + data + QByteArray("\x10\x03\x00\x00", 4);
}

// The header block of the hand-made polls: "X", area 1, 15 June 2024.
inline QByteArray StoredHeader()
{
    QByteArray data = QByteArray::fromHex("00" "58" "01" "061524" "123C" "4567" "01" "05" "070103");
    return StoredBlock(data + QByteArray(36 - data.size(), '\0'));
}

class ReportDataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root.makeCurrent();
        root.makeDir(QStringLiteral("Program Files/Borland/Common Files/BDE"));
        auto config = kwa::dbconfig::EngineConfig::load(root.file(QStringLiteral("engine/IDAPI32.CFG")));
        config.addAlias(GetDataAliasName(), QStringLiteral("PARADOX"), QStringLiteral("PATH:C:\\Data"));
        config.save();
        root.makeDir(QStringLiteral("Data"));
        data = kwa::db::Database::open(root.file(QStringLiteral("Data")));
        RegisterRegisterClasses();
        RegisterReportDataClasses();
    }

    void TearDown() override
    {
        parts.clear();
        drivers.clear();
        FreeDmAllPolls();
        CloseObjectDatabase();
    }

    // A register driver of that firmware class (with its program and report
    // objects), kept to the end of the test.
    tEcr &driver(const TClassRef &firmware)
    {
        drivers.push_back(tEcr::CreateOfClass(firmware));
        return *drivers.back();
    }
    // The driver's report object of that class.
    template<class T = tEcrRptKwa3000> T &report(tEcr &ecr, const QString &className)
    {
        tEcrRpt *found = ecr.FindRptByClassName(className);
        EXPECT_NE(found, nullptr) << className.toStdString();
        return *static_cast<T *>(found);
    }

    // Writes a work file of the header and these stored record blocks and
    // lets the report decode it, as the link's store step does; the message
    // of the ERecMismatch that failed it (after removing what the failed read
    // left, as the link does), or empty.
    QString decodeBlocks(tEcrRpt &rpt, const QList<QByteArray> &recordBlocks)
    {
        TWorkFile file(root.file(QStringLiteral("work.ecr")));
        file.Create();
        file.WriteCount(int32_t(recordBlocks.size() + 1));
        file.WriteBlock(StoredHeader());
        for (const QByteArray &block : recordBlocks)
            file.WriteBlock(block);
        file.Close();
        try {
            rpt.ReadTransferFile(file);
        } catch (const ERecMismatch &e) {
            if (rpt.CurPollId != 0)
                rpt.DeletePollRow();
            return e.message().isEmpty() ? QStringLiteral("ERecMismatch") : e.message();
        }
        return QString();
    }
    // A report object of that class owned by the driver but not in its list
    // (the parts of chains), kept to the end of the test.
    template<class T = tEcrRptKwa3000> T &chainPart(tEcr &ecr, const QString &className)
    {
        parts.push_back(StreamableClassByName(className).CreateBlank());
        auto &rpt = static_cast<T &>(*parts.back());
        rpt.SetOwner(&ecr);
        return rpt;
    }

    // The rows of a table of the data folder that belong to a poll, in key
    // order.
    QList<TRow> rows(const QString &tableName, int pollId)
    {
        QList<TRow> result;
        if (!data->tableExists(tableName))
            return result;
        kwa::db::Table table(data, tableName);
        table.open();
        for (bool more = table.first(); more; more = table.next()) {
            if (table.fieldByName(QStringLiteral("Poll Id")).asInteger() != pollId)
                continue;
            TRow row;
            for (int i = 0; i < table.fieldCount(); ++i)
                row.insert(table.field(i).name(), table.field(i).value());
            result.append(row);
        }
        return result;
    }
    // Every row of the poll index, by poll id.
    QList<TRow> polls() { return allRows(QStringLiteral("AllPolls")); }
    QList<TRow> allRows(const QString &tableName)
    {
        QList<TRow> result;
        if (!data->tableExists(tableName))
            return result;
        kwa::db::Table table(data, tableName);
        table.open();
        for (bool more = table.first(); more; more = table.next()) {
            TRow row;
            for (int i = 0; i < table.fieldCount(); ++i)
                row.insert(table.field(i).name(), table.field(i).value());
            result.append(row);
        }
        return result;
    }
    // The column names of a stored table in field order.
    QStringList columns(const QString &tableName)
    {
        QStringList names;
        for (const kwa::db::FieldDef &field : data->tableDef(tableName).fields)
            names.append(field.name);
        return names;
    }
    QList<kwa::db::FieldDef> fields(const QString &tableName) { return data->tableDef(tableName).fields; }

    // Makes a program table of the driver's program object of that class in
    // the programming database, with these fields and rows, so that a report
    // finds its names there.
    void makeProgramTable(tEcr &ecr, const QString &programClass, const QList<kwa::db::FieldDef> &tableFields,
        const QList<QVariantList> &tableRows)
    {
        tEcrPrg *program = ecr.FindPrgByClassName(programClass);
        ASSERT_NE(program, nullptr) << programClass.toStdString();
        auto db = OpenEngineDatabase(program->DataBaseName());
        kwa::db::TableDef def;
        def.name = program->PrgTableName();
        def.fields = tableFields;
        def.indexes = {{QString(), {tableFields.first().name}, kwa::db::ixPrimary | kwa::db::ixUnique}};
        db->createTable(def);
        kwa::db::Table table(db, def.name);
        table.open();
        for (const QVariantList &values : tableRows) {
            table.append();
            for (int i = 0; i < values.size(); ++i)
                table.field(i).setValue(values[i]);
            table.post();
        }
    }

    TempRoot root;
    std::shared_ptr<kwa::db::Database> data;
    std::vector<std::unique_ptr<tEcr>> drivers;
    std::vector<std::unique_ptr<TObject>> parts;
};

// Checks the amount/count fields of a row against the fixture's values: every
// long integer field is a count, every money field a total, each of its field
// number (1-based position in the table) and record; `special` gives the
// fields whose value differs (QVariant() for an empty field).
inline void ExpectFixtureFields(const QList<kwa::db::FieldDef> &tableFields, const TRow &row, int firstField,
    int record = 0, const QMap<QString, QVariant> &special = {})
{
    for (int i = firstField - 1; i < tableFields.size(); ++i) {
        const kwa::db::FieldDef &field = tableFields[i];
        const QVariant value = row.value(field.name);
        SCOPED_TRACE(QStringLiteral("field %1 \"%2\"").arg(i + 1).arg(field.name).toStdString());
        if (special.contains(field.name)) {
            const QVariant expected = special.value(field.name);
            if (expected.isNull())
                EXPECT_TRUE(value.isNull()) << value.toString().toStdString();
            else
                EXPECT_DOUBLE_EQ(value.toDouble(), expected.toDouble());
        } else if (field.kind == kwa::db::FieldKind::Money) {
            EXPECT_DOUBLE_EQ(value.toDouble(), FixtureTotal(i + 1, record));
        } else if (field.kind == kwa::db::FieldKind::Long) {
            EXPECT_EQ(value.toLongLong(), FixtureCount(i + 1, record));
        } else {
            ADD_FAILURE() << "unexpected field kind";
        }
    }
}
