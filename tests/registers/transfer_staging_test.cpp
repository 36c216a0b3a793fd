// The staging of a decode: its database in memory, kept emptied for the next
// staging; stagings alive at once never share one; a staging that ends
// without its commit leaves nothing for the next; the commit's wait for a
// busy data folder.
#include "platform/db/database.h"
#include "platform/db/table.h"
#include "registers/transfer_staging.h"
#include "tests/support/qt_printers.h"
#include "tests/support/temp_root.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include <gtest/gtest.h>
#include <sqlite3.h>

using kwa::db::Database;
using kwa::db::FieldDef;
using kwa::db::FieldKind;
using kwa::db::Table;
using kwa::db::TableDef;

namespace {

// A poll index as the reports stage it: a counter and a name.
TableDef pollsDef(const QString &name = QStringLiteral("AllPolls.DB"))
{
    TableDef def;
    def.name = name;
    def.fields = {{QStringLiteral("Poll Id"), FieldKind::AutoInc}, {QStringLiteral("Report"), FieldKind::Alpha, 20}};
    def.indexes = {{QString(), {QStringLiteral("Poll Id")}, kwa::db::ixPrimary}};
    return def;
}

void appendPoll(Table &table, const QString &report)
{
    table.append();
    table.fieldByName(QStringLiteral("Report")).setAsString(report);
    table.post();
}

// The reports of a table, in order.
QStringList reportsIn(Table &table)
{
    QStringList reports;
    for (bool more = table.first(); more && !table.eof(); more = table.next())
        reports.append(table.fieldByName(QStringLiteral("Report")).asString());
    return reports;
}

} // namespace

TEST(TransferStaging, StagingsAliveAtOnceStayApartAndAnEndedOneLeavesNothing)
{
    auto first = std::make_unique<TTransferStaging>();
    std::unique_ptr<Table> firstPolls = first->StageTable(pollsDef());
    appendPoll(*firstPolls, QStringLiteral("first"));
    appendPoll(*firstPolls, QStringLiteral("first again"));
    // Two members of one chain with tables of one name.
    std::unique_ptr<Table> memberPolls = first->StageTable(pollsDef(QStringLiteral("allpolls")));
    EXPECT_NE(memberPolls->tableName(), firstPolls->tableName());
    EXPECT_EQ(memberPolls->recordCount(), 0);

    TTransferStaging second;
    EXPECT_NE(second.Database(), first->Database());
    std::unique_ptr<Table> secondPolls = second.StageTable(pollsDef());
    EXPECT_EQ(secondPolls->recordCount(), 0);
    appendPoll(*secondPolls, QStringLiteral("second"));

    // The first ends without a commit (its decode failed): its rows and its
    // counters are gone for whoever stages next.
    const std::weak_ptr<Database> firstDb = first->Database();
    first->Keep(std::move(firstPolls));
    first->Keep(std::move(memberPolls));
    first.reset();
    {
        TTransferStaging third;
        EXPECT_EQ(third.Database(), firstDb.lock());
        std::unique_ptr<Table> thirdPolls = third.StageTable(pollsDef());
        std::unique_ptr<Table> thirdMember = third.StageTable(pollsDef());
        EXPECT_EQ(thirdPolls->recordCount(), 0);
        EXPECT_EQ(thirdMember->recordCount(), 0);
        appendPoll(*thirdPolls, QStringLiteral("third"));
        EXPECT_EQ(thirdPolls->fieldByName(QStringLiteral("Poll Id")).asInteger(), 1);
        // What the second staged is untouched.
        EXPECT_EQ(reportsIn(*secondPolls), QStringList {QStringLiteral("second")});
    }
    EXPECT_EQ(reportsIn(*secondPolls), QStringList {QStringLiteral("second")});
}

TEST(TransferStaging, ATableOfAChangedDefinitionIsMadeAgain)
{
    {
        TTransferStaging staging;
        appendPoll(*staging.StageTable(pollsDef()), QStringLiteral("old"));
    }
    // A table check has added a field to the real table since.
    TableDef wider = pollsDef();
    wider.fields.append(FieldDef {QStringLiteral("Register"), FieldKind::Long});
    TTransferStaging staging;
    std::unique_ptr<Table> polls = staging.StageTable(wider);
    EXPECT_TRUE(polls->findField(QStringLiteral("Register")).isValid());
    EXPECT_EQ(polls->recordCount(), 0);
    EXPECT_EQ(polls->tableDef().fields.size(), wider.fields.size());
}

// A program table has one definition under every program ID: the staged
// table one ID's receive left serves the next ID's, emptied; a table of the
// same name and another definition replaces it.
TEST(TransferStaging, ATableOfTheSameDefinitionServesEveryProgramId)
{
    // A program table under a program ID, with a field of its own.
    const auto programDef = [](const QString &id) {
        TableDef def = pollsDef(id + QStringLiteral(".tEcrPrgKwa3000MemAlloc"));
        def.fields.append(FieldDef {QStringLiteral("Rom Version"), FieldKind::Alpha, 5});
        return def;
    };
    QString stagedName;
    {
        TTransferStaging staging;
        std::unique_ptr<Table> logon1 = staging.StageTable(programDef(QStringLiteral("Logon1")));
        appendPoll(*logon1, QStringLiteral("logon 1"));
        stagedName = logon1->tableName();
    }
    std::weak_ptr<Database> stagingDb;
    {
        TTransferStaging staging;
        stagingDb = staging.Database();
        std::unique_ptr<Table> logon2 = staging.StageTable(programDef(QStringLiteral("Logon2")));
        EXPECT_EQ(logon2->tableName(), stagedName);
        EXPECT_EQ(logon2->recordCount(), 0);
        // A second member of the chain of that definition gets a table of its
        // own.
        std::unique_ptr<Table> member = staging.StageTable(programDef(QStringLiteral("Logon3")));
        EXPECT_NE(member->tableName(), stagedName);
    }
    TableDef wider = programDef(QStringLiteral("Logon4"));
    wider.fields.append(FieldDef {QStringLiteral("Register"), FieldKind::Long});
    {
        TTransferStaging staging;
        ASSERT_EQ(staging.Database(), stagingDb.lock());
        std::unique_ptr<Table> logon4 = staging.StageTable(wider);
        EXPECT_NE(logon4->tableName(), stagedName);
        EXPECT_TRUE(logon4->findField(QStringLiteral("Register")).isValid());
        EXPECT_FALSE(staging.Database()->tableExists(stagedName));
    }
}

// Many decodes alive at once (one for each session) each need a staging
// database of their own: one made anew comes with an empty table of every
// definition staged before, and follows a definition that changed.
TEST(TransferStaging, AStagingMadeWhileOthersLiveStartsWithTheTablesStagedBefore)
{
    const auto reportDef = [](bool wider) {
        TableDef def = pollsDef(QStringLiteral("ModelReport.DB"));
        def.fields.append(FieldDef {QStringLiteral("Amount"), FieldKind::Money});
        if (wider)
            def.fields.append(FieldDef {QStringLiteral("Register"), FieldKind::Long});
        return def;
    };
    // More stagings than are ever kept idle: the last ones are made anew.
    std::vector<std::unique_ptr<TTransferStaging>> live;
    std::vector<std::unique_ptr<Table>> tables;
    QString firstName;
    for (int i = 0; i < 7; ++i) {
        live.push_back(std::make_unique<TTransferStaging>());
        std::unique_ptr<Table> table = live.back()->StageTable(reportDef(false));
        EXPECT_EQ(table->recordCount(), 0) << i;
        appendPoll(*table, QStringLiteral("staging %1").arg(i));
        if (i == 0)
            firstName = table->tableName();
        tables.push_back(std::move(table));
    }
    {
        TTransferStaging fresh;
        const QStringList before = fresh.Database()->tableNames();
        const auto held = std::count_if(before.begin(), before.end(),
            [](const QString &name) { return name.startsWith(QLatin1String("ModelReport_")); });
        EXPECT_EQ(held, 1) << before.join(QLatin1Char(',')).toStdString();
        std::unique_ptr<Table> table = fresh.StageTable(reportDef(false));
        EXPECT_TRUE(before.contains(table->tableName()));
        EXPECT_EQ(table->recordCount(), 0);
        appendPoll(*table, QStringLiteral("fresh"));
        EXPECT_EQ(table->fieldByName(QStringLiteral("Poll Id")).asInteger(), 1);
        fresh.Keep(std::move(table));
    }
    // The real table gained a field: stagings made from now on follow it.
    std::unique_ptr<Table> wider = live.back()->StageTable(reportDef(true));
    EXPECT_TRUE(wider->findField(QStringLiteral("Register")).isValid());
    for (int i = 0; i < 5; ++i) {
        live.push_back(std::make_unique<TTransferStaging>());
        live.back()->Database();
    }
    {
        const QStringList before = live.back()->Database()->tableNames();
        std::unique_ptr<Table> table = live.back()->StageTable(reportDef(true));
        EXPECT_TRUE(before.contains(table->tableName())) << before.join(QLatin1Char(',')).toStdString();
        EXPECT_EQ(table->tableDef().fields.size(), reportDef(true).fields.size());
        EXPECT_EQ(table->recordCount(), 0);
        // The narrower definition went from the model.
        const auto held = std::count_if(before.begin(), before.end(),
            [](const QString &name) { return name.startsWith(QLatin1String("ModelReport_")); });
        EXPECT_EQ(held, 1) << before.join(QLatin1Char(',')).toStdString();
        live.back()->Keep(std::move(table));
    }
    // What the stagings alive hold is untouched by the others.
    for (size_t i = 0; i < tables.size(); ++i)
        EXPECT_EQ(reportsIn(*tables[i]), QStringList {QStringLiteral("staging %1").arg(i)});
    live.front()->Keep(std::move(wider));
    for (size_t i = 0; i < tables.size(); ++i)
        live[i]->Keep(std::move(tables[i]));
    live.clear();
}

TEST(TransferStaging, ACursorOutlivingItsStagingKeepsItsDatabase)
{
    std::shared_ptr<Database> kept;
    std::unique_ptr<Table> outliving;
    {
        TTransferStaging staging;
        kept = staging.Database();
        outliving = staging.StageTable(pollsDef());
        appendPoll(*outliving, QStringLiteral("kept"));
    }
    kept.reset();
    TTransferStaging next;
    std::unique_ptr<Table> polls = next.StageTable(pollsDef());
    EXPECT_NE(polls->database(), outliving->database());
    EXPECT_EQ(polls->recordCount(), 0);
    EXPECT_EQ(reportsIn(*outliving), QStringList {QStringLiteral("kept")});
}

// The data folder is busy (another program's long write) when a staging
// commits: the commit waits with messages running, and a second decode that
// runs meanwhile stages, commits and ends without touching what the first
// has staged.
TEST(TransferStaging, AStagingRunningWhileACommitWaitsStaysApart)
{
    TempRoot root;
    const std::shared_ptr<Database> data = Database::open(root.makeDir(QStringLiteral("Data")));
    data->createTable(pollsDef());
    Table target(data, QStringLiteral("AllPolls"));
    target.open();

    const int oldLimit = TTransferStaging::BusyRetryLimitMs;
    const int oldPause = TTransferStaging::BusyRetryPauseMs;
    TTransferStaging::BusyRetryPauseMs = 20;
    sqlite3_busy_timeout(data->handle(), 20);
    sqlite3 *holder = nullptr;
    const QByteArray path = QDir(data->folder()).filePath(Database::FileName).toUtf8();
    ASSERT_EQ(sqlite3_open_v2(path.constData(), &holder, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    const auto stageAndCommit = [&target, &data](TTransferStaging &staging, const QStringList &reports) {
        std::unique_ptr<Table> polls = staging.StageTable(pollsDef());
        for (const QString &report : reports)
            appendPoll(*polls, report);
        Table *staged = polls.get();
        staging.Keep(std::move(polls));
        staging.AddWrite(data, [staged, &target] { CopyStagedRows(*staged, target); });
        staging.Commit();
    };
    bool otherRan = false;
    QTimer::singleShot(60, [&] {
        // Stages while the first waits; its commit waits too, for the same
        // lock, in a wait of its own.
        TTransferStaging other;
        stageAndCommit(other, {QStringLiteral("other")});
        otherRan = true;
    });
    QTimer::singleShot(200, [holder] { sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr); });

    {
        TTransferStaging first;
        EXPECT_NO_THROW(stageAndCommit(first, {QStringLiteral("first 1"), QStringLiteral("first 2")}));
    }
    EXPECT_TRUE(otherRan);
    sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    sqlite3_busy_timeout(data->handle(), 5000);
    TTransferStaging::BusyRetryLimitMs = oldLimit;
    TTransferStaging::BusyRetryPauseMs = oldPause;

    // The waiting commit's own rows, whole and in order, beside the other's.
    QStringList stored = reportsIn(target);
    stored.sort();
    EXPECT_EQ(stored, (QStringList {QStringLiteral("first 1"), QStringLiteral("first 2"), QStringLiteral("other")}));
}
