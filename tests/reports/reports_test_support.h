#pragma once

// Shared set-up of the report window tests: a root with the data alias, the
// report windows registered, a test report class whose form is the base
// form over its table's columns, and helpers that store polls.

#include "core/global_databases.h"
#include "core/global_object_database.h"
#include "core/object_record.h"
#include "platform/db/database.h"
#include "platform/db/table.h"
#include "platform/report/report_output.h"
#include "platform/report/report_preview.h"
#include "platform/ui/test_answers.h"
#include "registers/ecr_rpt.h"
#include "registers/form_factories.h"
#include "registers/kwa3000_report_classes.h"
#include "reports/all_polls_browser.h"
#include "tests/platform/db/engines.h"
#include "tests/registers/register_test_support.h"
#include "tests/support/through_commit_proxy.h"
#include "tests/support/qt_printers.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

// A report whose form nobody registered: Present shows the base form.
class tEcrRptTestItems : public tEcrRpt
{
    KWA_OBJECT(tEcrRptTestItems, tEcrRpt)

public:
    explicit tEcrRptTestItems(TObject *owner = nullptr)
        : tEcrRpt(owner)
    { }
    QString RptName() const override { return QStringLiteral("Test Items"); }
    QString TableName() const override { return QStringLiteral("TestItems"); }
    TReportFormClass ReportFormClass() const override
    {
        return TReportFormClass(QStringLiteral("TQrEcrRptTestItems"));
    }
    kwa::db::TableDef DescribeTable() const override
    {
        using kwa::db::FieldKind;
        kwa::db::TableDef def = tEcrRpt::DescribeTable();
        def.fields = {{QStringLiteral("Poll Id"), FieldKind::Long}, {QStringLiteral("Memory Number"), FieldKind::Long},
            {QStringLiteral("Name"), FieldKind::Alpha, 12}, {QStringLiteral("Count"), FieldKind::Long},
            {QStringLiteral("Total"), FieldKind::Money}};
        def.indexes = {{QString(), {QStringLiteral("Poll Id"), QStringLiteral("Memory Number")},
            kwa::db::ixPrimary | kwa::db::ixUnique}};
        return def;
    }
};

inline void RegisterTestReportClasses()
{
    RegisterKwa3000ReportClasses();
    try {
        RegisterRptStreamable(tEcrRptTestItems::StaticClass());
    } catch (const EDuplicateRegisteredClass &) { }
}

class ReportsTest : public ::testing::Test
{
protected:
    // The engine of the data folders: SQLite unless a suite that runs its
    // SQL on both engines says otherwise.
    virtual EngineKind Engine() const { return EngineKind::SQLite; }

    void SetUp() override
    {
        KWA_USE_ENGINE(scope, Engine(), root.path());
        ConfigureDataAlias(root);
        data = kwa::db::Database::open(root.file(QStringLiteral("Data")));
        RegisterTestReportClasses();
        RegisterReportWindows();
        tEcrRpt().OpenAllPolls();
    }
    void TearDown() override
    {
        FreeDmAllPolls();
        CloseObjectDatabase();
    }

    kwa::db::Table &Polls() { return *dmAllPolls()->tblAllPolls(); }

    // Appends a poll-index row; answers its poll id.
    int AddPoll(const QString &cls, const QString &reportName, const QString &machine = QStringLiteral("M1"),
        const QDateTime &pollDate = QDateTime(QDate(2026, 5, 1), QTime(9, 30)))
    {
        kwa::db::Table &polls = Polls();
        polls.append();
        polls.fieldByName(QStringLiteral("EcrRptClass")).setAsString(cls);
        polls.fieldByName(QStringLiteral("Report Name")).setAsString(reportName);
        polls.fieldByName(QStringLiteral("Machine Id")).setAsString(machine);
        polls.fieldByName(QStringLiteral("Poll Date")).setAsDateTime(pollDate);
        polls.fieldByName(QStringLiteral("Store Number")).setAsInteger(12);
        polls.fieldByName(QStringLiteral("Machine Number")).setAsInteger(3);
        polls.fieldByName(QStringLiteral("Misc Info 3")).setAsInteger(3);
        polls.post();
        return polls.fieldByName(QStringLiteral("Poll Id")).asInteger();
    }

    // Rows of the test items report for a poll: (name, count, total) each.
    void AddItems(int pollId, const QList<std::tuple<QString, int, double>> &items)
    {
        tEcrRptTestItems report;
        std::unique_ptr<kwa::db::Table> table = report.OpenRptTable();
        int memory = 0;
        for (const auto &[name, count, total] : items) {
            table->append();
            table->fieldByName(QStringLiteral("Poll Id")).setAsInteger(pollId);
            table->fieldByName(QStringLiteral("Memory Number")).setAsInteger(++memory);
            table->fieldByName(QStringLiteral("Name")).setAsString(name);
            table->fieldByName(QStringLiteral("Count")).setAsInteger(count);
            table->fieldByName(QStringLiteral("Total")).setAsFloat(total);
            table->post();
        }
    }

    // Rows of a table (0 when it does not exist).
    int Rows(const QString &table, int pollId = -1)
    {
        if (!data->tableExists(table))
            return 0;
        kwa::db::Table t(data, table);
        t.open();
        int n = 0;
        for (bool more = t.first(); more; more = t.next()) {
            if (pollId < 0 || t.fieldByName(QStringLiteral("Poll Id")).asInteger() == pollId)
                ++n;
            if (t.eof())
                break;
        }
        return n;
    }

    TempRoot root;
    EngineScope scope;
    kwa::ui::TestAnswers answers;
    std::shared_ptr<kwa::db::Database> data;
};
