#include "platform/db/database.h"
#include "platform/db/database_internal.h"
#include "platform/db/memory_copy.h"
#include "platform/db/query.h"
#include "platform/db/table.h"
#include "platform/db/table_model.h"
#include "tests/platform/db/engines.h"
#include "platform/eventloop/event_loop.h"
#include "tests/platform/db/table_defs.h"
#include "tests/support/qt_printers.h"
#include "tests/support/read_file.h"
#include "tests/support/ext4_disk.h"
#include "tests/support/temp_root.h"
#include "tests/support/tiny_disk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace kwa::db;

namespace {

// The poll index as the reports define it: blanks in field names, a composite
// primary key and case-insensitive secondary indexes.
TableDef allPolls()
{
    TableDef def;
    def.name = QStringLiteral("AllPolls");
    def.fields = {fd("Poll Id", FieldKind::AutoInc), fd("EcrRptClass", FieldKind::Alpha, 32),
        fd("Report Name", FieldKind::Alpha, 24), fd("EcrClass", FieldKind::Alpha, 24),
        fd("Poll Date", FieldKind::Timestamp), fd("Ecr Date", FieldKind::Timestamp),
        fd("From Date", FieldKind::Timestamp), fd("To Date", FieldKind::Timestamp),
        fd("Poll Type", FieldKind::Alpha, 16), fd("Polled Area", FieldKind::Alpha, 16),
        fd("Machine Id", FieldKind::Alpha, 24), fd("Store Number", FieldKind::Long),
        fd("Machine Number", FieldKind::Long), fd("Z Counter", FieldKind::Long),
        fd("Data Type", FieldKind::Alpha, 24), fd("ROM", FieldKind::Long)};
    for (int i = 1; i <= 5; ++i)
        def.fields.append(fd(QStringLiteral("Misc Info %1").arg(i), FieldKind::Long));
    for (int i = 1; i <= 3; ++i)
        def.fields.append(fd(QStringLiteral("Misc Data %1").arg(i), FieldKind::Alpha, 32));
    def.indexes = {IndexDef {"", {"Poll Id", "EcrRptClass"}, ixPrimary | ixUnique},
        IndexDef {"Report Name", {"Report Name"}, ixCaseInsensitive},
        IndexDef {"Poll Date", {"Poll Date"}, 0}, IndexDef {"Ecr Date", {"Ecr Date"}, 0},
        IndexDef {"Machine Id", {"Machine Id", "Poll Date"}, ixCaseInsensitive}};
    return def;
}

TableDef small(const QString &name = QStringLiteral("Items"))
{
    TableDef def;
    def.name = name;
    def.fields = {fd("Id", FieldKind::AutoInc), fd("Item Name", FieldKind::Alpha, 20),
        fd("Picture", FieldKind::Blob), fd("Price", FieldKind::Money)};
    def.indexes = {IndexDef {"", {"Id"}, ixPrimary}};
    return def;
}

int engineCode(const std::function<void()> &action)
{
    try {
        action();
    } catch (const EDBEngineError &e) {
        return e.code();
    }
    return 0;
}

QString engineMessage(const std::function<void()> &action)
{
    try {
        action();
    } catch (const EDBEngineError &e) {
        return e.message();
    }
    return QString();
}

qint64 scalar(Database &db, const QString &sql)
{
    Query q(db.shared_from_this(), sql);
    q.open();
    return q.isEmpty() ? -1 : q.field(0).asInt64();
}

// The rows of a table in rowid order, "rowid:value:..." joined by "|"; an
// empty value is "-", bytes are upper-case hex.
QString rowsText(Database &db, const QString &table, const QStringList &fields)
{
    QStringList columns {QStringLiteral("rowid")};
    for (const QString &field : fields)
        columns.append(Query::quoteIdentifier(field));
    Query q(db.shared_from_this(),
        QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid")
            .arg(columns.join(QLatin1String(", ")), Query::quoteIdentifier(table)));
    q.open();
    QStringList rows;
    for (bool more = q.first(); more; more = q.next()) {
        QStringList values;
        for (int i = 0; i < q.fieldCount(); ++i) {
            const QVariant value = q.field(i).value();
            if (!value.isValid() || value.isNull())
                values.append(QStringLiteral("-"));
            else if (value.typeId() == QMetaType::QByteArray)
                values.append(QString::fromLatin1(value.toByteArray().toHex().toUpper()));
            else
                values.append(value.toString());
        }
        rows.append(values.join(QLatin1Char(':')));
    }
    return rows.join(QLatin1Char('|'));
}

// The tables and indexes the engine holds for the database's tables (its
// catalogue's own left out).
QStringList engineObjects(Database &db)
{
    Query q(db.shared_from_this());
    if (db.engineName() == QLatin1String("SQLite"))
        q.setSql(QStringLiteral("SELECT name FROM sqlite_schema ORDER BY name"));
    else
        q.setSql(QStringLiteral("SELECT relname FROM pg_class WHERE relkind IN ('r', 'i') AND relnamespace = "
                                "(SELECT oid FROM pg_namespace WHERE nspname = current_schema()) ORDER BY relname"));
    q.open();
    QStringList names;
    for (bool more = q.first(); more; more = q.next()) {
        const QString name = q.field(0).asString();
        if (!name.startsWith(QLatin1String("_kwa_")) && !name.startsWith(QLatin1String("sqlite_")))
            names.append(name);
    }
    return names;
}

QStringList objectsOf(Database &db, const QString &table)
{
    QStringList names;
    for (const QString &name : engineObjects(db)) {
        if (name == table || name.startsWith(table + QLatin1Char('$')) || name.startsWith(table + QLatin1Char('_')))
            names.append(name);
    }
    return names;
}

// The parts of the database that are no matter of SQLite's own file.
class DatabaseTest : public ::testing::Test
{
protected:
    TempRoot root;
    QString data = root.makeDir(QStringLiteral("Data"));
};

// The same on both engines: SQLite's file, or a schema of a server database.
class DatabaseEngineTest : public ::testing::TestWithParam<EngineKind>
{
protected:
    void SetUp() override { KWA_USE_ENGINE(scope, GetParam(), root.path()); }

    TempRoot root;
    EngineScope scope;
    QString data = root.makeDir(QStringLiteral("Data"));
};

INSTANTIATE_TEST_SUITE_P(Engines, DatabaseEngineTest,
    ::testing::Values(EngineKind::SQLite, EngineKind::PostgreSQL), engineLabel);

TEST_F(DatabaseTest, AllPollsDefinitionSurvivesReopenAndNamesMatchWithoutCase)
{
    {
        auto db = Database::open(data);
        db->createTable(allPolls());
        EXPECT_EQ(db->tableDef(QStringLiteral("AllPolls")), allPolls());
    }
    auto db = Database::open(data);
    EXPECT_EQ(db->filePath(), QFileInfo(data).canonicalFilePath() + QStringLiteral("/tables.kwadb"));
    EXPECT_EQ(db->tableNames(), QStringList {QStringLiteral("AllPolls")});
    EXPECT_TRUE(db->tableExists(QStringLiteral("allpolls.db")));
    EXPECT_EQ(db->storedName(QStringLiteral("ALLPOLLS.DB")), QStringLiteral("AllPolls"));
    const TableDef def = db->tableDef(QStringLiteral("AllPolls.DB"));
    EXPECT_EQ(def, allPolls());
    ASSERT_EQ(def.fields.size(), 24);
    EXPECT_EQ(def.index(QString())->fields, (QStringList {"Poll Id", "EcrRptClass"}));
    EXPECT_EQ(def.index(QStringLiteral("machine id"))->fields, (QStringList {"Machine Id", "Poll Date"}));
    EXPECT_EQ(def.fieldIndex(QStringLiteral("misc data 3")), 23);

    // The stored indexes are the engine's: unique primary, case-insensitive
    // secondaries.
    db->execute(
        QStringLiteral("INSERT INTO \"AllPolls\" (\"Poll Id\", \"EcrRptClass\") VALUES (1, 'tEcrRptX')"));
    EXPECT_EQ(engineCode([&] {
        db->execute(QStringLiteral("INSERT INTO \"AllPolls\" (\"Poll Id\", \"EcrRptClass\") "
                                   "VALUES (1, 'tEcrRptX')"));
    }),
        ErrKeyViolation);
    Query index(db, QStringLiteral("SELECT sql FROM sqlite_schema WHERE name = 'AllPolls$Machine Id'"));
    index.open();
    EXPECT_TRUE(index.field(0).asString().contains(QStringLiteral("COLLATE NOCASE")));
}

TEST_F(DatabaseTest, OneSharedDatabasePerFolderWhileOpen)
{
    auto a = Database::open(data);
    auto b = Database::open(data + QStringLiteral("/../Data/"));
    EXPECT_EQ(a.get(), b.get());
    const QString fresh = root.makeDir(QStringLiteral("New/Folder"));
    auto c = Database::open(fresh);
    EXPECT_NE(a.get(), c.get());
    EXPECT_TRUE(QFile::exists(fresh + QStringLiteral("/tables.kwadb")));

    // A link to a folder opens that folder while it leads there (one
    // connection for both paths); led elsewhere, or its folder removed, it
    // is opened afresh.
    const QString link = root.file(QStringLiteral("Link"));
    // A database stands on the folder a path leads to now.
    EXPECT_TRUE(a->isOnFolder(data + QStringLiteral("/../Data/")));
    EXPECT_FALSE(a->isOnFolder(link));
    EXPECT_FALSE(Database::openInMemory()->isOnFolder(data));
    ASSERT_TRUE(QFile::link(data, link));
    EXPECT_TRUE(a->isOnFolder(link));
    EXPECT_FALSE(c->isOnFolder(link));
    EXPECT_EQ(&Database::open(link)->connection(), &a->connection());
    EXPECT_EQ(Database::open(link).get(), Database::open(link).get());
    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(QFile::link(fresh, link));
    EXPECT_FALSE(a->isOnFolder(link));
    EXPECT_TRUE(c->isOnFolder(link));
    EXPECT_EQ(&Database::open(link)->connection(), &c->connection());
    ASSERT_TRUE(QFile::remove(link));
    EXPECT_FALSE(QFileInfo::exists(link));
    EXPECT_FALSE(c->isOnFolder(link));
    // A folder opened before that is gone is not made again: it is to be
    // put back. One put back (made again here) is opened afresh.
    try {
        Database::open(link);
        ADD_FAILURE() << "a folder that is gone was opened";
    } catch (const EDBEngineError &error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("Put the data folder back"))) << error.message().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(link));
    ASSERT_TRUE(QDir().mkdir(link));
    auto d = Database::open(link);
    EXPECT_NE(d.get(), a.get());
    EXPECT_NE(d.get(), c.get());
    EXPECT_TRUE(QFileInfo(link).isDir());
    EXPECT_TRUE(QFile::exists(link + QStringLiteral("/tables.kwadb")));
}

// A folder opened before and gone now is not made again under its name in
// another case either: the user's folder put back would stand beside it.
TEST_F(DatabaseTest, AFolderGoneIsNotMadeAgainUnderItsNameInAnotherCase)
{
    const QString data = root.makeDir(QStringLiteral("Cased/Data"));
    auto db = Database::open(data);
    ASSERT_TRUE(QDir().rename(data, root.file(QStringLiteral("Cased/Data.away"))));
    for (const QString &name : {QStringLiteral("Cased/DATA"), QStringLiteral("Cased/data")}) {
        const QString other = root.file(name);
        EXPECT_THROW(Database::open(other), EDBEngineError) << name.toStdString();
        EXPECT_FALSE(QFileInfo::exists(other)) << name.toStdString();
    }
}

// A folder this process never had open is not made by opening it either,
// nor the folders above it: the open is refused, naming the outermost folder
// missing (the data folder of a folder in it) and asking for it back.
TEST_F(DatabaseTest, AFolderNeverOpenedIsNotMadeByOpeningIt)
{
    struct Case
    {
        QString opened;
        QString named;
    };
    const Case cases[] = {
        {QStringLiteral("Never"), QStringLiteral("Never")},
        {QStringLiteral("Gone/Program Data"), QStringLiteral("Gone")},
    };
    for (const Case &c : cases) {
        const QString folder = root.file(c.opened);
        try {
            Database::open(folder);
            ADD_FAILURE() << "a missing folder was opened: " << c.opened.toStdString();
        } catch (const EDBEngineError &error) {
            EXPECT_EQ(error.message(),
                QStringLiteral("The data folder %1 is not there: nothing was written. Put the data folder back to go "
                               "on.")
                    .arg(QDir::toNativeSeparators(root.file(c.named))));
        }
        EXPECT_FALSE(QFileInfo::exists(root.file(c.named))) << c.opened.toStdString();
    }
}

// Two aliases name one folder, one of them through a link: while both lead
// there they share one connection and its transaction. The link retargeted,
// each alias's tables write where its own path leads, whichever alias opened
// the folder first.
TEST_F(DatabaseTest, TwoAliasesOnOneFolderEachFollowTheirOwnPath)
{
    for (const bool linkFirst : {true, false}) {
        SCOPED_TRACE(linkFirst ? "the link's alias opens first" : "the folder's own alias opens first");
        const QString base = root.makeDir(linkFirst ? QStringLiteral("LinkFirst") : QStringLiteral("PlainFirst"));
        const QString folderA = base + QStringLiteral("/A");
        const QString folderB = base + QStringLiteral("/B");
        const QString link = base + QStringLiteral("/Link");
        for (const QString &folder : {folderA, folderB}) {
            ASSERT_TRUE(QDir().mkpath(folder));
            Database::open(folder)->createTable(small());
        }
        ASSERT_TRUE(QFile::link(folderA, link));
        std::shared_ptr<Database> linked;
        std::shared_ptr<Database> plain;
        if (linkFirst) {
            linked = Database::open(link);
            plain = Database::open(folderA);
        } else {
            plain = Database::open(folderA);
            linked = Database::open(link);
        }
        plain->startTransaction();
        EXPECT_TRUE(linked->inTransaction());
        plain->rollback();
        Table throughLink(linked, QStringLiteral("Items"));
        Table direct(plain, QStringLiteral("Items"));
        throughLink.open();
        direct.open();

        ASSERT_TRUE(QFile::remove(link));
        ASSERT_TRUE(QFile::link(folderB, link));
        for (Table *t : {&direct, &throughLink}) {
            t->append();
            t->fieldByName(QStringLiteral("Item Name")).setAsString(t == &direct ? QStringLiteral("direct") : QStringLiteral("linked"));
            t->post();
        }
        const auto names = [](const QString &folder) {
            Query q(Database::open(folder), QStringLiteral("SELECT \"Item Name\" FROM \"Items\" ORDER BY \"Id\""));
            q.open();
            QStringList all;
            for (bool more = q.first(); more; more = q.next())
                all.append(q.field(0).asString());
            return all.join(QLatin1Char(','));
        };
        EXPECT_EQ(names(folderA), QStringLiteral("direct"));
        EXPECT_EQ(names(folderB), QStringLiteral("linked"));
    }
}

// A data folder replaced at its path while the program runs (removed and
// made again, or renamed away and a new one made), on the test's own file
// system, on a tmpfs and on an ext4 that gives the removed folder's inode to
// the new one: no write goes into the folder the path no longer names. A
// database file's writes are refused, naming the folder, from the open
// transaction's commit on; the folder there now is opened afresh. A server's
// tables are not in the folder: its writes go on, and the database follows
// the new folder.
TEST_P(DatabaseEngineTest, ADataFolderReplacedAtItsPathTakesNoMoreWritesOfTheOldOne)
{
    TinyDisk tmpfs("16m", root.file(QStringLiteral("tmpfs")));
    Ext4Disk ext4(root.file(QStringLiteral("ext4")));
    struct Place
    {
        const char *what;
        QString base;
    };
    std::vector<Place> places {{"the test's file system", root.path()}};
    if (tmpfs.mounted())
        places.push_back({"a tmpfs", tmpfs.path()});
    else
        std::printf("not on a tmpfs: %s\n", qPrintable(tmpfs.reason()));
    if (ext4.mounted())
        places.push_back({"an ext4", ext4.path()});
    else
        std::printf("not on an ext4: %s\n", qPrintable(ext4.reason()));
    const bool server = GetParam() == EngineKind::PostgreSQL;

    for (const Place &place : places) {
        for (const bool renamed : {false, true}) {
            SCOPED_TRACE(std::string(place.what) + (renamed ? ", renamed away" : ", removed"));
            const QString folder = QDir(place.base).filePath(QStringLiteral("Data%1").arg(renamed));
            const QString away = folder + QStringLiteral(".old");
            ASSERT_TRUE(QDir().mkpath(folder));
            {
                std::shared_ptr<Database> db = Database::open(folder);
                db->createTable(small());
                Table t(db, QStringLiteral("Items"));
                t.open();
                t.append();
                t.post();
                Transaction transaction(*db);
                t.append();
                t.post();

                if (renamed)
                    ASSERT_TRUE(QDir().rename(folder, away));
                else
                    ASSERT_TRUE(QDir(folder).removeRecursively());
                ASSERT_TRUE(QDir().mkpath(folder));
                EXPECT_FALSE(db->isOnFolder(folder));

                if (server) {
                    transaction.commit();
                    t.append();
                    t.post();
                    // The server's tables, whatever became of the folder.
                    EXPECT_EQ(Database::open(folder).get(), db.get());
                    EXPECT_TRUE(db->isOnFolder(folder));
                    EXPECT_EQ(scalar(*db, QStringLiteral("SELECT count(*) FROM \"Items\"")), 3);
                    db->execute(QStringLiteral("DROP TABLE \"Items\""));
                    continue;
                }
                const QString message = engineMessage([&] { transaction.commit(); });
                EXPECT_TRUE(message.startsWith(QStringLiteral("The data folder %1 was removed or replaced")
                                                   .arg(QFileInfo(folder).absoluteFilePath())))
                    << message.toStdString();
                EXPECT_EQ(engineCode([&] { db->execute(QStringLiteral("DELETE FROM \"Items\"")); }), ErrIo);
                EXPECT_EQ(engineCode([&] { Transaction another(*db); }), ErrIo);

                // The folder there now is a database of its own; the table
                // open goes on there, made as it was.
                const std::shared_ptr<Database> now = Database::open(folder);
                EXPECT_NE(now.get(), db.get());
                EXPECT_EQ(db->now().get(), now.get());
                EXPECT_TRUE(now->isOnFolder(folder));
                EXPECT_FALSE(now->tableExists(QStringLiteral("Items")));
                t.append();
                t.post();
                EXPECT_EQ(t.database().get(), now.get());
                EXPECT_EQ(now->tableDef(QStringLiteral("Items")), small());
                EXPECT_EQ(scalar(*now, QStringLiteral("SELECT count(*) FROM \"Items\"")), 1);
            }
            // The folder renamed away holds what was written before, and no more.
            if (renamed) {
                EXPECT_EQ(scalar(*Database::open(away), QStringLiteral("SELECT count(*) FROM \"Items\"")), 1);
            }
        }
    }
}

// A table held open while its data folder's path comes to lead to another
// folder (a link retargeted, the folder renamed away and another put in its
// place, the folder removed and made again): each cursor goes on in the
// folder there now at its next step, and nothing more is written into the
// first folder. A change under way when the folder went is refused once,
// kept in the cursor, and made again there; a grid on a second cursor shows
// the folder there now once a change is tried. A server's tables are not in
// the folder: they take their writes as before.
TEST_P(DatabaseEngineTest, ATableHeldOpenFollowsItsDataFolder)
{
    const bool server = GetParam() == EngineKind::PostgreSQL;
    enum class How
    {
        LinkRetargeted,
        Renamed,
        MadeAgain,
    };
    const struct
    {
        How how;
        const char *what;
    } cases[] = {
        {How::LinkRetargeted, "a link retargeted"},
        {How::Renamed, "renamed away, another put in its place"},
        {How::MadeAgain, "removed and made again"},
    };
    const auto itemNames = [](Database &db) {
        Query q(db.shared_from_this(),
            QStringLiteral("SELECT \"Item Name\" FROM \"Items\" ORDER BY \"Id\""));
        q.open();
        QStringList names;
        for (bool more = q.first(); more; more = q.next())
            names.append(q.field(0).asString());
        return names.join(QLatin1Char(','));
    };
    // A folder of its own with the table and the rows named.
    const auto makeFolder = [&](const QString &folder, const QStringList &names) {
        QDir().mkpath(folder);
        std::shared_ptr<Database> db = Database::open(folder);
        db->createTable(small());
        Table t(db, QStringLiteral("Items"));
        t.open();
        for (const QString &name : names) {
            t.append();
            t.fieldByName(QStringLiteral("Item Name")).setAsString(name);
            t.post();
        }
    };
    int round = 0;
    for (const auto &c : cases) {
        if (server && c.how != How::LinkRetargeted)
            continue;
        SCOPED_TRACE(c.what);
        const QString base = root.makeDir(QStringLiteral("Case%1").arg(++round));
        const QString path = base + QStringLiteral("/Data");
        const QString first = c.how == How::LinkRetargeted ? base + QStringLiteral("/First") : path;
        const QString other = base + QStringLiteral("/Other");
        const QString away = base + QStringLiteral("/Data.old");
        makeFolder(first, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        if (c.how != How::MadeAgain)
            makeFolder(other, {QStringLiteral("b"), QStringLiteral("x")});
        if (c.how == How::LinkRetargeted) {
            ASSERT_TRUE(QFile::link(first, path));
        }

        std::shared_ptr<Database> db = Database::open(path);
        Table t(db, QStringLiteral("Items"));
        t.open();
        Table grid(db, QStringLiteral("Items"));
        grid.open();
        ASSERT_TRUE(grid.locate(QStringLiteral("Item Name"), QStringLiteral("b")));
        TableModel model(&grid);
        EXPECT_EQ(model.rowCount(), 3);
        Table editing(db, QStringLiteral("Items"));
        editing.open();
        ASSERT_TRUE(editing.locate(QStringLiteral("Item Name"), QStringLiteral("c")));
        editing.edit();
        editing.fieldByName(QStringLiteral("Item Name")).setAsString(QStringLiteral("c edited"));

        switch (c.how) {
        case How::LinkRetargeted:
            ASSERT_TRUE(QFile::remove(path));
            ASSERT_TRUE(QFile::link(other, path));
            break;
        case How::Renamed:
            ASSERT_TRUE(QDir().rename(path, away));
            ASSERT_TRUE(QDir().rename(other, path));
            break;
        case How::MadeAgain:
            ASSERT_TRUE(QDir(path).removeRecursively());
            ASSERT_TRUE(QDir().mkpath(path));
            break;
        }

        if (server) {
            editing.post();
            t.append();
            t.fieldByName(QStringLiteral("Item Name")).setAsString(QStringLiteral("new"));
            t.post();
            EXPECT_EQ(t.database().get(), db.get());
            EXPECT_EQ(db->now().get(), db.get());
            EXPECT_EQ(itemNames(*db), QStringLiteral("a,b,c edited,new"));
            continue;
        }

        // The change under way is refused once, and kept.
        const QString refused = engineMessage([&] { editing.post(); });
        EXPECT_EQ(refused,
            QStringLiteral("The data folder %1 was removed or replaced while the program was running: nothing was "
                           "written. The tables go on in the folder there now: make the change again.")
                .arg(QFileInfo(path).absoluteFilePath()));
        EXPECT_EQ(editing.state(), Table::Edit);
        EXPECT_EQ(editing.fieldByName(QStringLiteral("Item Name")).asString(), QStringLiteral("c edited"));
        editing.cancel();
        EXPECT_NE(editing.database().get(), db.get());

        // A new row goes into the folder there now.
        t.append();
        t.fieldByName(QStringLiteral("Item Name")).setAsString(QStringLiteral("new"));
        t.post();
        std::shared_ptr<Database> now = Database::open(path);
        EXPECT_NE(now.get(), db.get());
        EXPECT_EQ(t.database().get(), now.get());
        EXPECT_EQ(editing.database().get(), now.get());
        EXPECT_EQ(itemNames(*now), c.how == How::MadeAgain ? QStringLiteral("new") : QStringLiteral("b,x,new"));

        // The edit made again goes there too.
        ASSERT_TRUE(editing.locate(QStringLiteral("Item Name"), QStringLiteral("new")));
        editing.edit();
        editing.fieldByName(QStringLiteral("Item Name")).setAsString(QStringLiteral("new edited"));
        editing.post();

        // The grid's cursor stood on the first folder's "b" (key 2): the
        // change begun there is refused once, and the grid shows the folder
        // there now, on the row of that key where there is one.
        const QString shown = engineMessage([&] { grid.edit(); });
        EXPECT_TRUE(shown.startsWith(QStringLiteral("The data folder %1 was removed or replaced while the program "
                                                    "was running: nothing was changed.")
                                         .arg(QFileInfo(path).absoluteFilePath())))
            << shown.toStdString();
        EXPECT_EQ(grid.state(), Table::Browse);
        EXPECT_EQ(grid.database().get(), now.get());
        EXPECT_EQ(model.rowCount(), c.how == How::MadeAgain ? 1 : 3);
        EXPECT_EQ(grid.fieldByName(QStringLiteral("Item Name")).asString(),
            c.how == How::MadeAgain ? QStringLiteral("new edited") : QStringLiteral("x"));
        grid.edit();
        grid.fieldByName(QStringLiteral("Item Name")).setAsString(QStringLiteral("edited there"));
        grid.post();
        EXPECT_EQ(itemNames(*now),
            c.how == How::MadeAgain ? QStringLiteral("edited there") : QStringLiteral("b,edited there,new edited"));

        // Nothing more went into the first folder.
        t.close();
        grid.close();
        editing.close();
        now.reset();
        db.reset();
        if (c.how == How::MadeAgain)
            continue;
        EXPECT_EQ(itemNames(*Database::open(c.how == How::Renamed ? away : first)), QStringLiteral("a,b,c"));
    }
}

TEST_P(DatabaseEngineTest, TableNamesKeepPointsAndFieldNamesDropSecondNames)
{
    auto db = Database::open(data);
    TableDef log;
    log.name = QStringLiteral("Default.TEcrItem.db");
    log.fields = {fd("ID", FieldKind::AutoInc), fd("CommType;Comm Type", FieldKind::Alpha, 30),
        fd("Say \"hi\"", FieldKind::Memo)};
    log.indexes = {IndexDef {"", {"ID"}, ixPrimary}, IndexDef {"By Type", {"CommType;Comm Type"}, 0}};
    db->createTable(log);

    EXPECT_EQ(db->storedName(QStringLiteral("default.tecritem")), QStringLiteral("Default.TEcrItem"));
    const TableDef def = db->tableDef(QStringLiteral("DEFAULT.TECRITEM.DB"));
    EXPECT_EQ(def.fields[1].name, QStringLiteral("CommType"));
    EXPECT_EQ(def.index(QStringLiteral("by type"))->fields, QStringList {QStringLiteral("CommType")});
    ASSERT_NE(def.field(QStringLiteral("commtype;whatever")), nullptr);
    db->execute(QStringLiteral(
        "INSERT INTO \"Default.TEcrItem\" (\"CommType\", \"Say \"\"hi\"\"\") VALUES ('a', 'b')"));
    EXPECT_EQ(db->nextAutoIncrement(QStringLiteral("default.tecritem.db"), QStringLiteral("id")), 1);
}

TEST_P(DatabaseEngineTest, InvalidDefinitionsAreRefusedAndCreateNothing)
{
    struct Case
    {
        const char *problem;
        std::function<void(TableDef &)> spoil;
        const char *message;
    };
    const Case cases[] = {
        {"empty field name", [](TableDef &d) { d.fields[1].name.clear(); }, "field 2 has no name"},
        {"second name only", [](TableDef &d) { d.fields[1].name = ";Shown"; }, "field 2 has no name"},
        {"duplicate field", [](TableDef &d) { d.fields[2].name = "item name"; },
            "\"item name\" is defined twice"},
        {"alpha size 0", [](TableDef &d) { d.fields[1].size = 0; }, "Alpha size 0"},
        {"alpha size 256", [](TableDef &d) { d.fields[1].size = 256; }, "Alpha size 256"},
        {"bytes without size", [](TableDef &d) { d.fields.append(fd("Raw", FieldKind::Bytes)); },
            "Bytes needs a size"},
        {"two primaries",
            [](TableDef &d) {
                d.indexes.append(IndexDef {"Other", {"Price"}, ixPrimary});
            },
            "more than one primary index"},
        {"index on missing field",
            [](TableDef &d) {
                d.indexes.append(IndexDef {"ByCost", {"Cost"}, 0});
            },
            "index \"ByCost\" names the missing field \"Cost\""},
        {"unnamed secondary",
            [](TableDef &d) {
                d.indexes.append(IndexDef {"", {"Price"}, 0});
            },
            "has no name"},
        {"duplicate index",
            [](TableDef &d) {
                d.indexes << IndexDef {"P", {"Price"}, 0} << IndexDef {"p", {"Id"}, 0};
            },
            "index \"p\" is defined twice"},
        {"rowid field", [](TableDef &d) { d.fields[3].name = "ROWID"; }, "reserved"},
        {"catalogue name", [](TableDef &d) { d.name = "_kwa_tables"; }, "reserved"},
    };
    auto db = Database::open(data);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.problem);
        TableDef def = small();
        c.spoil(def);
        bool caught = false;
        try {
            db->createTable(def);
        } catch (const EDBEngineError &e) {
            caught = true;
            EXPECT_EQ(e.code(), ErrInvalidDefinition);
            EXPECT_TRUE(e.message().contains(QLatin1String(c.message))) << e.message().toStdString();
        }
        EXPECT_TRUE(caught);
        EXPECT_TRUE(db->tableNames().isEmpty());
        EXPECT_EQ(engineObjects(*db), QStringList());
    }
}

TEST_P(DatabaseEngineTest, MissingAndExistingTablesAreEngineErrors)
{
    auto db = Database::open(data);
    db->createTable(small());
    EXPECT_EQ(engineCode([&] { db->createTable(small(QStringLiteral("ITEMS.DB"))); }), ErrTableExists);
    EXPECT_EQ(engineCode([&] { db->tableDef(QStringLiteral("Nothing")); }), ErrNoSuchTable);
    EXPECT_EQ(engineCode([&] { db->dropTable(QStringLiteral("Nothing")); }), ErrNoSuchTable);
    EXPECT_EQ(
        engineCode([&] { db->dropIndex(QStringLiteral("Items"), QStringLiteral("None")); }), ErrNoSuchIndex);
    EXPECT_EQ(engineCode([&] { db->nextAutoIncrement(QStringLiteral("Items"), QStringLiteral("None")); }),
        ErrNoSuchField);
}

TEST_F(DatabaseTest, TextsRunAgainStartCleanAndSeeAnotherProgramsChanges)
{
    auto db = Database::open(data);
    db->createTable(small());
    Table t(db, QStringLiteral("Items"));
    t.open();
    for (const char *name : {"A", "B"}) {
        t.append();
        t.fieldByName(QStringLiteral("Item Name")).setAsString(QString::fromLatin1(name));
        t.post();
    }
    const QString byName = QStringLiteral("SELECT count(*) FROM \"Items\" WHERE \"Item Name\" = ?1 OR ?2 IS NULL");
    const auto count = [&](const QVariant &name, const QVariant &any) {
        Query q(db, byName);
        q.bindValue(0, name);
        q.bindValue(1, any);
        q.open();
        return q.field(0).asInteger();
    };
    // The same text again: the values bound last time are gone, and a query
    // left in the middle of its rows starts from the first.
    EXPECT_EQ(count(QStringLiteral("A"), 1), 1);
    EXPECT_EQ(count(QStringLiteral("Z"), QVariant()), 2);
    EXPECT_EQ(count(QStringLiteral("B"), 0), 1);
    const QString all = QStringLiteral("SELECT \"Item Name\" FROM \"Items\" ORDER BY \"Id\"");
    {
        Query q(db, all);
        q.open();
        ASSERT_TRUE(q.first());
        EXPECT_EQ(q.field(0).asString(), QStringLiteral("A"));
    }
    {
        Query q(db, all);
        q.open();
        EXPECT_EQ(q.recordCount(), 2);
        ASSERT_TRUE(q.first());
        EXPECT_EQ(q.field(0).asString(), QStringLiteral("A"));
    }
    // Two users of one text at once each have their own statement.
    {
        Query first(db, all);
        Query second(db, all);
        first.open();
        second.open();
        ASSERT_TRUE(first.first() && first.next());
        ASSERT_TRUE(second.first());
        EXPECT_EQ(first.field(0).asString(), QStringLiteral("B"));
        EXPECT_EQ(second.field(0).asString(), QStringLiteral("A"));
    }

    // Another program adds a column and a row: a text run before sees both.
    const QString everything = QStringLiteral("SELECT * FROM \"Items\" ORDER BY \"Id\"");
    {
        Query q(db, everything);
        q.open();
        EXPECT_EQ(q.fieldCount(), 4);
    }
    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(db->filePath()).constData(), &raw), SQLITE_OK);
    sqlite3_busy_timeout(raw, 5000);
    EXPECT_EQ(sqlite3_exec(raw,
                  "ALTER TABLE \"Items\" ADD COLUMN \"Extra\" TEXT; "
                  "INSERT INTO \"Items\"(\"Item Name\", \"Extra\") VALUES ('C', 'x')",
                  nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(raw);
    {
        Query q(db, everything);
        q.open();
        EXPECT_EQ(q.fieldCount(), 5);
        EXPECT_TRUE(q.fieldNames().contains(QStringLiteral("Extra")));
        EXPECT_EQ(q.recordCount(), 3);
    }
    EXPECT_EQ(count(QStringLiteral("C"), 0), 1);
}

TEST_F(DatabaseTest, DamagedOrForeignFilesAreRefusedAndLeftUntouched)
{
    // A real database of several pages, cut short afterwards.
    QByteArray real;
    {
        TempRoot other;
        const QString folder = other.makeDir(QStringLiteral("Real"));
        {
            auto db = Database::open(folder);
            db->createTable(small());
            Transaction t(*db);
            for (int i = 0; i < 200; ++i)
                db->execute(QStringLiteral("INSERT INTO \"Items\" (\"Item Name\", \"Picture\") "
                                           "VALUES ('item %1', randomblob(200))")
                                .arg(i));
            t.commit();
        }
        real = readFile(folder + QStringLiteral("/tables.kwadb"));
    }
    ASSERT_GT(real.size(), 4 * 4096);

    QByteArray noise(8192, '\0');
    QRandomGenerator generator(7);
    for (char &c : noise)
        c = char(generator.bounded(256));

    QByteArray foreign;
    {
        TempRoot other;
        const QString path = other.file(QStringLiteral("other.sqlite"));
        sqlite3 *raw = nullptr;
        sqlite3_open(QFile::encodeName(path).constData(), &raw);
        sqlite3_exec(raw,
            "CREATE TABLE accounts(id INTEGER, owner TEXT); INSERT INTO accounts VALUES (1, 'x')", nullptr,
            nullptr, nullptr);
        sqlite3_close(raw);
        foreign = readFile(path);
    }

    const struct
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"random bytes", noise},
        {"text file", QByteArray("[Reports]\r\nZero Skip=1\r\n")},
        {"truncated on a page boundary", real.left(real.size() / 2 / 4096 * 4096)},
        {"truncated within a page", real.left(real.size() - 1000)},
        {"header only", real.left(100)},
        {"database of another program", foreign},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = root.makeDir(QStringLiteral("Bad/%1").arg(QString::fromLatin1(c.name)));
        const QString path = folder + QStringLiteral("/tables.kwadb");
        root.writeFile(QStringLiteral("Bad/%1/tables.kwadb").arg(QString::fromLatin1(c.name)), c.bytes);

        const QString message = engineMessage([&] { Database::open(folder); });
        EXPECT_EQ(engineCode([&] { Database::open(folder); }), ErrCorrupt);
        EXPECT_TRUE(message.contains(path)) << message.toStdString();
        EXPECT_EQ(readFile(path), c.bytes);
        EXPECT_FALSE(QFile::exists(path + QStringLiteral("-wal")));
    }
}

TEST_P(DatabaseEngineTest, TransactionsNestAndRollBackCompletely)
{
    auto db = Database::open(data);
    {
        Transaction t(*db);
        db->createTable(small());
        db->execute(QStringLiteral("INSERT INTO \"Items\" (\"Item Name\") VALUES ('lost')"));
        EXPECT_TRUE(db->tableExists(QStringLiteral("Items")));
    }
    EXPECT_FALSE(db->inTransaction());
    EXPECT_FALSE(db->tableExists(QStringLiteral("Items")));
    EXPECT_EQ(objectsOf(*db, QStringLiteral("Items")), QStringList());

    db->createTable(small());
    const auto insert = [&](const char *name) {
        db->execute(
            QStringLiteral("INSERT INTO \"Items\" (\"Item Name\") VALUES ('%1')").arg(QLatin1String(name)));
    };
    {
        Transaction outer(*db);
        insert("kept");
        {
            Transaction inner(*db);
            insert("inner rolled back");
        }
        {
            Transaction inner(*db);
            insert("inner committed");
            inner.commit();
        }
        outer.commit();
    }
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM \"Items\""), 2);
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM \"Items\" WHERE \"Item Name\" LIKE 'inner rolled%'"), 0);

    {
        Transaction outer(*db);
        {
            Transaction inner(*db);
            insert("committed inside a rolled back outer");
            inner.commit();
        }
    }
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM \"Items\""), 2);
    EXPECT_FALSE(db->inTransaction());
}

// Code that runs inside a wait of the holder of an open transaction (another
// session's step) may not nest its transaction in it: its commit would only be a
// savepoint, undone by the holder's rollback. It is refused; once the holder has
// ended, the same write goes through on its own.
TEST_P(DatabaseEngineTest, ATransactionOfAnotherOwnerIsRefusedNotNested)
{
    auto db = Database::open(data);
    db->createTable(small());
    const auto insert = [&](const char *name) {
        db->execute(
            QStringLiteral("INSERT INTO \"Items\" (\"Item Name\") VALUES ('%1')").arg(QLatin1String(name)));
    };
    const auto otherSession = [&] {
        Transaction mine(*db);
        insert("other session");
        mine.commit();
    };

    int refused = -1;
    {
        Transaction holder(*db);
        insert("holder");
        QObject receiver;
        QMetaObject::invokeMethod(
            &receiver, [&] { refused = engineCode(otherSession); }, Qt::QueuedConnection);
        kwa::eventloop::processMessages();
        // The holder's own nesting is still allowed.
        Transaction inner(*db);
        insert("holder inner");
        inner.commit();
    } // rolled back
    EXPECT_EQ(refused, ErrTableLocked);
    EXPECT_FALSE(db->inTransaction());
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM \"Items\""), 0);

    otherSession();
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM \"Items\""), 1);
}

TEST_P(DatabaseEngineTest, AutoIncrementCountsUpAndStartsAgainWhenEmptied)
{
    auto db = Database::open(data);
    db->createTable(small());
    EXPECT_EQ(db->nextAutoIncrement(QStringLiteral("Items"), QStringLiteral("Id")), 1);
    EXPECT_EQ(db->nextAutoIncrement(QStringLiteral("items.db"), QStringLiteral("ID")), 2);
    db->execute(QStringLiteral("INSERT INTO \"Items\" (\"Id\") VALUES (2)"));
    // A committed number is never given again. A rolled back post gives its
    // number back on a file; on a server it leaves a gap, since the server's
    // counter holds no other PC off until the transaction ends.
    {
        Transaction t(*db);
        EXPECT_EQ(db->nextAutoIncrement(QStringLiteral("Items"), QStringLiteral("Id")), 3);
    }
    EXPECT_EQ(db->nextAutoIncrement(QStringLiteral("Items"), QStringLiteral("Id")),
        GetParam() == EngineKind::SQLite ? 3 : 4);

    db->emptyTable(QStringLiteral("Items"));
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM \"Items\""), 0);
    EXPECT_EQ(db->nextAutoIncrement(QStringLiteral("Items"), QStringLiteral("Id")), 1);

    // Rows written without the counter (an import) are not numbered twice.
    db->emptyTable(QStringLiteral("Items"));
    db->execute(QStringLiteral("INSERT INTO \"Items\" (\"Id\") VALUES (41)"));
    EXPECT_EQ(db->nextAutoIncrement(QStringLiteral("Items"), QStringLiteral("Id")), 42);

    db->dropTable(QStringLiteral("Items"));
    EXPECT_EQ(objectsOf(*db, QStringLiteral("Items")), QStringList());
    db->createTable(small());
    EXPECT_EQ(db->nextAutoIncrement(QStringLiteral("Items"), QStringLiteral("Id")), 1);
}

TEST_P(DatabaseEngineTest, CopyTableToBackupFolderCarriesRowsAndCounterAndReplaces)
{
    auto db = Database::open(data);
    db->createTable(small());
    for (int i = 0; i < 3; ++i) {
        db->nextAutoIncrement(QStringLiteral("Items"), QStringLiteral("Id"));
        Query insert(db, QStringLiteral("INSERT INTO \"Items\" VALUES (?, ?, ?, ?)"));
        insert.addBindValue(i + 1);
        insert.addBindValue(QStringLiteral("item %1").arg(i + 1));
        insert.addBindValue(QByteArray::fromHex("00ff10"));
        insert.addBindValue(i + 1.25);
        insert.exec();
    }
    db->execute(QStringLiteral("INSERT INTO \"Items\" (\"Item Name\") VALUES (NULL)"));
    db->execute(QStringLiteral("DELETE FROM \"Items\" WHERE \"Id\" = 1"));

    ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("/Backup")));
    auto backup = Database::open(data + QStringLiteral("/Backup"));
    backup->createTable(small());
    backup->execute(QStringLiteral("INSERT INTO \"Items\" (\"Item Name\") VALUES ('old copy')"));
    for (int round = 0; round < 2; ++round)
        db->copyTable(QStringLiteral("items.db"), *backup);

    EXPECT_EQ(backup->tableDef(QStringLiteral("Items")), db->tableDef(QStringLiteral("Items")));
    const QStringList fields {"Id", "Item Name", "Picture", "Price"};
    EXPECT_EQ(rowsText(*backup, "Items", fields), rowsText(*db, "Items", fields));
    EXPECT_EQ(rowsText(*backup, "Items", fields), QStringLiteral("2:2:item 2:00FF10:2.25|3:3:item 3:00FF10:3.25|4:-:-:-:-"));
    EXPECT_EQ(backup->nextAutoIncrement(QStringLiteral("Items"), QStringLiteral("Id")), 4);

    // A copy under a new name in the same database.
    db->copyTable(QStringLiteral("Items"), *db, QStringLiteral("ItemsCopy.DB"));
    EXPECT_EQ(db->tableDef(QStringLiteral("itemscopy")).indexes, small().indexes);
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM \"ItemsCopy\""), 3);
    EXPECT_EQ(db->nextAutoIncrement(QStringLiteral("ItemsCopy"), QStringLiteral("Id")), 4);
    EXPECT_EQ(engineCode([&] { db->copyTable(QStringLiteral("Items"), *db); }), ErrGeneral);
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM \"Items\""), 3);
}

// The copy keeps each row's rowid and values whatever the table holds:
// indexes or none, a field added after the rows, rows deleted before it.
TEST_P(DatabaseEngineTest, ACopyKeepsRowidsAndValuesOfEveryKindOfTable)
{
    struct Case
    {
        const char *name;
        std::function<TableDef()> def;
        bool addField;
    };
    const std::vector<Case> cases {
        {"one index", [] { return small(QStringLiteral("Indexed")); }, false},
        {"no index",
            [] {
                TableDef def = small(QStringLiteral("Plain"));
                def.indexes.clear();
                return def;
            },
            false},
        {"field added later", [] { return small(QStringLiteral("Grown")); }, true},
        {"several indexes", [] { return allPolls(); }, false},
    };
    auto db = Database::open(data);
    ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("/Backup")));
    auto backup = Database::open(data + QStringLiteral("/Backup"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TableDef def = c.def();
        db->createTable(def);
        const QString table = Query::quoteIdentifier(def.name);
        const QString first = Query::quoteIdentifier(def.fields[0].name);
        const QString second = Query::quoteIdentifier(def.fields[1].name);
        for (int i = 1; i <= 6; ++i)
            db->execute(QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (%4, 'Row %4')").arg(table, first, second).arg(i));
        db->execute(QStringLiteral("INSERT INTO %1 (%2) VALUES (7)").arg(table, first));
        db->execute(QStringLiteral("DELETE FROM %1 WHERE %2 IN (1, 4)").arg(table, first));
        if (c.addField) {
            db->addField(def.name, fd("Shelf", FieldKind::Short));
            db->execute(QStringLiteral("UPDATE %1 SET \"Shelf\" = %2 * 10").arg(table, first));
        }
        QStringList fields;
        for (const FieldDef &field : db->tableDef(def.name).fields)
            fields.append(field.name);
        // The second copy replaces the first.
        for (int round = 0; round < 2; ++round)
            db->copyTable(def.name, *backup);
        EXPECT_EQ(backup->tableDef(def.name), db->tableDef(def.name));
        EXPECT_EQ(objectsOf(*backup, def.name), objectsOf(*db, def.name));
        EXPECT_EQ(rowsText(*backup, def.name, fields), rowsText(*db, def.name, fields));
        EXPECT_TRUE(rowsText(*backup, def.name, fields).startsWith(QStringLiteral("2:2:Row 2")));
        EXPECT_EQ(scalar(*backup, QStringLiteral("SELECT count(*) FROM %1").arg(table)), 5);
    }
}

// Rows the source's own open transaction holds, which no other connection
// sees yet, go into the copy made inside that transaction.
TEST_P(DatabaseEngineTest, ACopyTakesTheRowsOfTheSourcesOpenTransaction)
{
    auto db = Database::open(data);
    db->createTable(small());
    db->execute(QStringLiteral("INSERT INTO \"Items\" (\"Id\", \"Item Name\") VALUES (1, 'stored')"));
    ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("/Backup")));
    auto backup = Database::open(data + QStringLiteral("/Backup"));
    Transaction open(*db);
    db->execute(QStringLiteral("INSERT INTO \"Items\" (\"Id\", \"Item Name\") VALUES (2, 'not yet committed')"));
    db->copyTable(QStringLiteral("Items"), *backup);
    EXPECT_EQ(rowsText(*backup, "Items", {"Item Name"}), QStringLiteral("1:stored|2:not yet committed"));
}

// The names of the database files the connection of `db` has open.
QStringList openFiles(Database &db)
{
    QStringList names;
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db.handle(), "PRAGMA database_list", -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        names.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1))));
    sqlite3_finalize(stmt);
    return names;
}

// A copy made inside the caller's transaction on the backup database reads
// the source's file from there; the file is let go of when that transaction
// ends, committed or rolled back, and the next copy reads the source as it
// stands then.
TEST_F(DatabaseTest, ACopyInsideTheCallersTransactionLetsGoOfTheSourceWhenItEnds)
{
    auto db = Database::open(data);
    db->createTable(small());
    db->execute(QStringLiteral("INSERT INTO \"Items\" (\"Id\", \"Item Name\") VALUES (1, 'first')"));
    ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("/Backup")));
    auto backup = Database::open(data + QStringLiteral("/Backup"));
    {
        Transaction day(*backup);
        db->copyTable(QStringLiteral("Items"), *backup);
        day.commit();
    }
    EXPECT_EQ(openFiles(*backup), QStringList {QStringLiteral("main")});
    EXPECT_EQ(rowsText(*backup, "Items", {"Item Name"}), QStringLiteral("1:first"));

    db->execute(QStringLiteral("INSERT INTO \"Items\" (\"Id\", \"Item Name\") VALUES (2, 'second')"));
    {
        Transaction undone(*backup);
        db->copyTable(QStringLiteral("Items"), *backup);
    }
    EXPECT_EQ(openFiles(*backup), QStringList {QStringLiteral("main")});
    EXPECT_EQ(rowsText(*backup, "Items", {"Item Name"}), QStringLiteral("1:first"));

    db->copyTable(QStringLiteral("Items"), *backup);
    EXPECT_EQ(openFiles(*backup), QStringList {QStringLiteral("main")});
    EXPECT_EQ(rowsText(*backup, "Items", {"Item Name"}), QStringLiteral("1:first|2:second"));
}

TEST_F(DatabaseTest, ACopyInMemoryCarriesTablesRowsAndCountersAndGoesItsOwnWay)
{
    auto source = Database::openInMemory();
    source->createTable(allPolls());
    source->createTable(small());
    EXPECT_EQ(source->nextAutoIncrement(QStringLiteral("Items"), QStringLiteral("Id")), 1);
    source->execute(QStringLiteral("INSERT INTO \"Items\" (\"Id\", \"Item Name\") VALUES (1, 'one')"));

    auto copy = copyInMemory(*source);
    EXPECT_NE(copy, source);
    EXPECT_EQ(copy->tableNames(), source->tableNames());
    EXPECT_EQ(copy->tableDef(QStringLiteral("allpolls.db")), source->tableDef(QStringLiteral("AllPolls")));
    EXPECT_EQ(objectsOf(*copy, QStringLiteral("AllPolls")), objectsOf(*source, QStringLiteral("AllPolls")));
    EXPECT_EQ(rowsText(*copy, "Items", {"Id", "Item Name"}), QStringLiteral("1:1:one"));

    // Each changes alone from now on.
    EXPECT_EQ(copy->nextAutoIncrement(QStringLiteral("Items"), QStringLiteral("Id")), 2);
    copy->execute(QStringLiteral("INSERT INTO \"Items\" (\"Id\", \"Item Name\") VALUES (2, 'two')"));
    copy->dropTable(QStringLiteral("AllPolls"));
    source->emptyTable(QStringLiteral("Items"));
    EXPECT_EQ(rowsText(*copy, "Items", {"Item Name"}), QStringLiteral("1:one|2:two"));
    EXPECT_TRUE(source->tableExists(QStringLiteral("AllPolls")));
    EXPECT_FALSE(copy->tableExists(QStringLiteral("AllPolls")));
    EXPECT_EQ(scalar(*source, "SELECT count(*) FROM \"Items\""), 0);
    EXPECT_EQ(source->nextAutoIncrement(QStringLiteral("Items"), QStringLiteral("Id")), 1);
    EXPECT_EQ(copy->nextAutoIncrement(QStringLiteral("Items"), QStringLiteral("Id")), 3);

    // A copy of a copy, and a table made in it, work as in any database.
    auto again = copyInMemory(*copy);
    again->createTable(allPolls());
    EXPECT_EQ(again->tableNames(), (QStringList {"AllPolls", "Items"}));
}

// A staging's table emptied for its next use: the rows go, and whatever
// the counter stood at, the next value is 1, as after emptyTable, whether
// the table held rows, held none with its counter moved on, or never had a
// counter; inside the caller's transaction a rollback brings the rows back.
TEST_F(DatabaseTest, APrivateTableEmptiedForReuseStartsItsCounterAgain)
{
    auto db = Database::openInMemory();
    db->createTable(allPolls());
    db->createTable(small());
    const auto post = [&](const QString &table, int rows) {
        Table cursor(db, table);
        cursor.open();
        for (int i = 0; i < rows; ++i) {
            cursor.append();
            cursor.post();
        }
        return cursor.fieldByName(cursor.fieldDef(0).name).asInteger();
    };
    ASSERT_EQ(post(QStringLiteral("Items"), 3), 3);
    ASSERT_EQ(post(QStringLiteral("AllPolls"), 2), 2);
    // Items: rows and a counter; AllPolls: no rows, the counter at 2.
    db->execute(QStringLiteral("DELETE FROM \"AllPolls\""));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        db->emptyPrivateTable(QStringLiteral("items.db"));
        db->emptyPrivateTable(QStringLiteral("AllPolls"));
        EXPECT_EQ(scalar(*db, "SELECT count(*) FROM \"Items\""), 0);
        EXPECT_EQ(post(QStringLiteral("Items"), 2), 2);
        EXPECT_EQ(post(QStringLiteral("AllPolls"), 1), 1);
    }
    // A table that never had a counter.
    db->execute(QStringLiteral("DELETE FROM _kwa_autoinc"));
    db->emptyPrivateTable(QStringLiteral("Items"));
    EXPECT_EQ(post(QStringLiteral("Items"), 1), 1);

    {
        Transaction transaction(*db);
        db->emptyPrivateTable(QStringLiteral("Items"));
        EXPECT_EQ(scalar(*db, "SELECT count(*) FROM \"Items\""), 0);
    }
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM \"Items\""), 1);
    EXPECT_EQ(post(QStringLiteral("Items"), 1), 2);

    // A table emptied before can be dropped (nothing of its emptying still
    // reads it) and made again under its name with other fields; that one
    // is emptied as well.
    db->emptyPrivateTable(QStringLiteral("Items"));
    db->dropTable(QStringLiteral("Items"));
    TableDef wider = small();
    wider.fields.append(fd("Shelf", FieldKind::Long));
    db->createTable(wider);
    ASSERT_EQ(post(QStringLiteral("Items"), 2), 2);
    db->emptyPrivateTable(QStringLiteral("Items"));
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM \"Items\""), 0);
    EXPECT_EQ(post(QStringLiteral("Items"), 1), 1);
}

// A database in memory whose counters are kept in the process (a staging):
// a counter's first step starts above the table's rows and the catalogue's
// counter, a value is never given twice (not after a rollback either), the
// names match as the catalogue's do, and every way of emptying, dropping,
// making or copying a table over starts its counter as the catalogue's
// counters start.
TEST_F(DatabaseTest, CountersKeptInTheProcessGoOnAsTheCataloguesDo)
{
    auto db = Database::openInMemory();
    db->createTable(small());
    db->createTable(allPolls());
    // Items: rows up to 7, its catalogue counter at 3; AllPolls: no row,
    // its catalogue counter at 5.
    db->execute(QStringLiteral("INSERT INTO \"Items\" (\"Id\") VALUES (2), (7)"));
    db->execute(QStringLiteral("INSERT INTO _kwa_autoinc(tbl, field, last) VALUES ('Items', 'Id', 3), "
                               "('AllPolls', 'Poll Id', 5)"));
    db->keepCountersInProcess();
    const auto post = [&](const QString &table) {
        Table cursor(db, table);
        cursor.open();
        cursor.append();
        cursor.post();
        return cursor.fieldByName(cursor.fieldDef(0).name).asInteger();
    };
    EXPECT_EQ(post(QStringLiteral("Items")), 8);
    EXPECT_EQ(post(QStringLiteral("AllPolls")), 6);
    EXPECT_EQ(db->nextAutoIncrement(QStringLiteral("items.db"), QStringLiteral("ID")), 9);
    // Without a statement: the catalogue's counter stays where it was.
    EXPECT_EQ(scalar(*db, "SELECT last FROM _kwa_autoinc WHERE tbl = 'Items'"), 3);
    {
        Transaction transaction(*db);
        EXPECT_EQ(post(QStringLiteral("Items")), 10);
        db->reserveAutoIncrement(QStringLiteral("Items"), QStringLiteral("Id"), 2);
        EXPECT_EQ(post(QStringLiteral("Items")), 11);
    }
    EXPECT_EQ(post(QStringLiteral("Items")), 13);
    EXPECT_EQ(engineMessage([&] { db->nextAutoIncrement(QStringLiteral("Items"), QStringLiteral("None")); }),
        QStringLiteral("Table Items: field \"None\" does not exist"));

    struct Case
    {
        const char *how;
        std::function<void()> run;
        qint64 next;
    };
    auto other = Database::openInMemory();
    other->createTable(small());
    other->execute(QStringLiteral("INSERT INTO \"Items\" (\"Id\") VALUES (4)"));
    const Case cases[] = {
        {"emptied for reuse", [&] { db->emptyPrivateTable(QStringLiteral("Items")); }, 1},
        {"emptied", [&] { db->emptyTable(QStringLiteral("ITEMS")); }, 1},
        {"dropped and made again",
            [&] {
                db->dropTable(QStringLiteral("Items"));
                db->createTable(small());
            },
            1},
        {"copied over from a table with rows up to 4",
            [&] { other->copyTable(QStringLiteral("Items"), *db); }, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        post(QStringLiteral("Items"));
        post(QStringLiteral("Items"));
        c.run();
        EXPECT_EQ(post(QStringLiteral("Items")), c.next);
        EXPECT_EQ(post(QStringLiteral("Items")), c.next + 1);
    }
    // A table emptied for reuse before its counter was ever stepped starts
    // at 1 whatever the catalogue's counter says.
    db->emptyPrivateTable(QStringLiteral("AllPolls"));
    db->dropTable(QStringLiteral("AllPolls"));
    db->createTable(allPolls());
    db->execute(
        QStringLiteral("INSERT INTO _kwa_autoinc(tbl, field, last) VALUES ('AllPolls', 'Poll Id', 5)"));
    db->emptyPrivateTable(QStringLiteral("AllPolls"));
    EXPECT_EQ(post(QStringLiteral("AllPolls")), 1);
}

// The catalogue's keys: the lower-case form QString::toLower gives, whatever
// the name holds and wherever its capitals and other letters stand.
TEST(LowerName, GivesWhatToLowerGives)
{
    const char16_t *const names[] = {u"", u"allpolls", u"AllPolls", u"ALLPOLLS.DB", u"Misc Info 1", u"P1.tEcrPrgKwa3000PLU",
        u"\u00c4rger", u"STRA\u00dfE", u"\u0130stanbul", u"\u03a3\u038a\u03a3\u03a5\u03a6\u039f\u03a3",
        u"Abc\u00c9", u"abc\u00e9", u"ABC\u00e9D", u"[Z@`a{]"};
    for (const char16_t *text : names) {
        const QString name = QString::fromUtf16(text);
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(kwa::db::lowerName(name), name.toLower());
    }
}

// A staging database leaves out the indexes that only speed reads: its
// tables read in every index's order as the same table with them does, rows
// of equal keys by rowid, and refuse a second row of a unique key alike.
TEST_F(DatabaseTest, ATableWithoutItsPlainIndexesReadsAndRefusesAsOneWithThem)
{
    auto full = Database::openInMemory();
    auto lean = Database::openInMemory();
    lean->leaveOutPlainIndexes();
    struct Row
    {
        const char *report;
        int day;
        const char *machine;
    };
    // Equal, differently cased and descending keys, out of rowid order.
    const Row rows[] = {{"b", 3, "M2"}, {"A", 1, "m1"}, {"a", 3, "M1"}, {"B", 1, "m2"}, {"a", 2, "m1"},
        {"b", 2, "M1"}};
    TableDef def = allPolls();
    def.indexes.append(IndexDef {"Date Down", {"Poll Date", "Report Name"}, ixDescending});
    for (Database *db : {full.get(), lean.get()}) {
        db->createTable(def);
        Table t(db == full.get() ? full : lean, QStringLiteral("AllPolls"));
        t.open();
        for (const Row &row : rows) {
            t.append();
            t.fieldByName(QStringLiteral("EcrRptClass")).setAsString(QStringLiteral("x"));
            t.fieldByName(QStringLiteral("Report Name")).setAsString(QString::fromLatin1(row.report));
            t.fieldByName(QStringLiteral("Poll Date"))
                .setAsDateTime(QDateTime(QDate(2026, 1, row.day), QTime(8, 0)));
            t.fieldByName(QStringLiteral("Machine Id")).setAsString(QString::fromLatin1(row.machine));
            t.post();
        }
    }
    EXPECT_EQ(scalar(*lean, "SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND tbl_name = 'AllPolls'"), 1);
    EXPECT_EQ(scalar(*full, "SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND tbl_name = 'AllPolls'"), 6);
    EXPECT_EQ(lean->tableDef(QStringLiteral("AllPolls")).indexes, def.indexes);
    const auto order = [](const std::shared_ptr<Database> &db, const QString &index) {
        Table t(db, QStringLiteral("AllPolls"));
        t.setIndexName(index);
        t.open();
        QList<qint64> ids;
        for (t.first(); !t.eof(); t.next())
            ids.append(t.fieldByName(QStringLiteral("Poll Id")).asInteger());
        return ids;
    };
    for (const QString &index : {QString(), QStringLiteral("Report Name"), QStringLiteral("Poll Date"),
             QStringLiteral("Machine Id"), QStringLiteral("Date Down")}) {
        SCOPED_TRACE(index.toStdString());
        EXPECT_EQ(order(lean, index), order(full, index));
    }
    // The unique key is the engine's still; a plain index goes without a
    // word of the engine when dropped.
    const auto twice = [](const std::shared_ptr<Database> &db) {
        return engineMessage([&] {
            db->execute(QStringLiteral("INSERT INTO \"AllPolls\" (\"Poll Id\", \"EcrRptClass\") VALUES (1, 'x')"));
        });
    };
    EXPECT_FALSE(twice(full).isEmpty());
    EXPECT_EQ(twice(lean), twice(full));
    lean->dropIndex(QStringLiteral("AllPolls"), QStringLiteral("Poll Date"));
    EXPECT_EQ(lean->tableDef(QStringLiteral("AllPolls")).indexes.size(), def.indexes.size() - 1);
}

TEST_P(DatabaseEngineTest, AddedFieldsAndIndexesKeepRows)
{
    auto db = Database::open(data);
    db->createTable(small());
    db->execute(QStringLiteral("INSERT INTO \"Items\" (\"Id\", \"Item Name\") VALUES (1, 'A'), (2, 'a')"));

    db->addField(QStringLiteral("Items"), fd("Shelf Code", FieldKind::Short));
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM \"Items\" WHERE \"Shelf Code\" IS NULL"), 2);
    EXPECT_EQ(db->tableDef(QStringLiteral("Items")).fields.last(), fd("Shelf Code", FieldKind::Short));

    FieldDef required = fd("Must", FieldKind::Long);
    required.required = true;
    EXPECT_EQ(engineCode([&] { db->addField(QStringLiteral("Items"), required); }), ErrRequiredField);
    EXPECT_EQ(db->tableDef(QStringLiteral("Items")).field(QStringLiteral("Must")), nullptr);

    // A case-insensitive unique index sees "A" and "a" as one key.
    EXPECT_EQ(engineCode([&] {
        db->addIndex(
            QStringLiteral("Items"), IndexDef {"By Name", {"Item Name"}, ixUnique | ixCaseInsensitive});
    }),
        ErrKeyViolation);
    EXPECT_EQ(db->tableDef(QStringLiteral("Items")).index(QStringLiteral("By Name")), nullptr);
    db->addIndex(
        QStringLiteral("Items"), IndexDef {"By Name", {"item name"}, ixCaseInsensitive | ixDescending});
    EXPECT_EQ(db->tableDef(QStringLiteral("Items")).index(QStringLiteral("by name"))->fields,
        QStringList {QStringLiteral("Item Name")});
    db->dropIndex(QStringLiteral("Items"), QStringLiteral("BY NAME"));
    EXPECT_EQ(db->tableDef(QStringLiteral("Items")).indexes, small().indexes);
    EXPECT_FALSE(engineObjects(*db).contains(QStringLiteral("Items$By Name")));

    // A required field goes into a table without rows.
    db->emptyTable(QStringLiteral("Items"));
    db->addField(QStringLiteral("Items"), required);
    EXPECT_EQ(engineCode([&] { db->execute(QStringLiteral("INSERT INTO \"Items\" (\"Id\") VALUES (1)")); }),
        ErrRequiredField);
    EXPECT_EQ(db->tableDef(QStringLiteral("Items")).indexes, small().indexes);
    EXPECT_TRUE(engineObjects(*db).contains(QStringLiteral("Items$PRIMARY")));
}

TEST_P(DatabaseEngineTest, CatalogueChangesOfAnotherConnectionAreSeen)
{
    auto db = Database::open(data);
    db->createTable(small());
    ASSERT_TRUE(db->tableExists(QStringLiteral("Items")));
    ASSERT_EQ(db->storedName(QStringLiteral("items")), QStringLiteral("Items"));

    // Another program on the same folder (another PC sharing the server's
    // schema) drops the table.
    if (GetParam() == EngineKind::SQLite) {
        sqlite3 *raw = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(db->filePath()).constData(), &raw), SQLITE_OK);
        sqlite3_busy_timeout(raw, 5000);
        EXPECT_EQ(sqlite3_exec(raw, "DROP TABLE \"Items\"; DELETE FROM _kwa_tables WHERE name = 'Items'", nullptr,
                      nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(raw);
    } else {
        TempRoot otherPc;
        Database::mapServerRoot(otherPc.path(), scope.login);
        Database::open(otherPc.makeDir(QStringLiteral("Data")))->dropTable(QStringLiteral("Items"));
        Database::unmapServerRoot(otherPc.path());
    }

    EXPECT_FALSE(db->tableExists(QStringLiteral("Items")));
    EXPECT_EQ(engineCode([&] { db->storedName(QStringLiteral("items")); }), ErrNoSuchTable);
}

} // namespace
