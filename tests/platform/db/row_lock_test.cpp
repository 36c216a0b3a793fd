#include "platform/db/table.h"
#include "tests/support/temp_root.h"

#include <QProcess>

#include <gtest/gtest.h>
#include <memory>

using namespace kwa::db;

namespace {

// Another copy of the program: the lock holder, run as its own process.
class Holder
{
public:
    Holder(const QString &folder, const QString &table, const QStringList &mode)
    {
        m_process.setProgram(QStringLiteral(KWA_DB_LOCK_HOLDER));
        m_process.setArguments(QStringList {folder, table} + mode);
        m_process.start();
    }
    ~Holder() { kill(); }

    // True once the holder printed "locked".
    bool waitLocked()
    {
        QByteArray out;
        while (!out.contains("locked")) {
            if (!m_process.waitForReadyRead(10000))
                return false;
            out += m_process.readAllStandardOutput();
        }
        return true;
    }

    // SIGKILL: the process gets no chance to release anything itself.
    void kill()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    QString errors() { return QString::fromLocal8Bit(m_process.readAllStandardError()); }

private:
    QProcess m_process;
};

class RowLockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = root.makeDir("data");
        db = Database::open(folder);
        TableDef def;
        def.name = "Machines";
        FieldDef id;
        id.name = "Id";
        id.kind = FieldKind::Long;
        FieldDef name;
        name.name = "Name";
        name.kind = FieldKind::Alpha;
        name.size = 20;
        def.fields = {id, name};
        IndexDef primary;
        primary.fields = {"Id"};
        primary.options = ixPrimary;
        def.indexes = {primary};
        db->createTable(def);
        Table t(db, "Machines");
        t.open();
        for (int i = 1; i <= 3; ++i) {
            t.append();
            t.fieldByName("Id").setAsInteger(i);
            t.fieldByName("Name").setAsString(QStringLiteral("Machine %1").arg(i));
            t.post();
        }
    }

    TempRoot root;
    QString folder;
    std::shared_ptr<Database> db;
};

} // namespace

TEST_F(RowLockTest, AnotherProcessHoldsARowUntilItDies)
{
    Holder holder(folder, "machines.db", {"row", "2"});
    ASSERT_TRUE(holder.waitLocked()) << holder.errors().toStdString();

    Table t(db, "Machines");
    t.open();
    EXPECT_TRUE(t.lockRow()); // row 1 is free
    t.unlockRow();
    ASSERT_TRUE(t.findKey({2}));
    EXPECT_FALSE(t.lockRow());
    t.unlockRow(); // harmless without the lock
    try {
        t.edit();
        FAIL() << "edited a locked row";
    } catch (const EDBEngineError &e) {
        EXPECT_EQ(e.code(), ErrRecordLocked);
        EXPECT_TRUE(e.message().contains("Record locked by another user"));
    }
    EXPECT_EQ(t.state(), Table::Browse);

    holder.kill();
    EXPECT_TRUE(t.lockRow());
    t.edit();
    t.fieldByName("Name").setAsString("Mine");
    t.post();
}

TEST_F(RowLockTest, ExclusiveOpenRefusedWhileAnotherProcessHasTheTable)
{
    {
        Holder holder(folder, "Machines", {"open"});
        ASSERT_TRUE(holder.waitLocked()) << holder.errors().toStdString();
        Table t(db, "Machines");
        try {
            t.open(true);
            FAIL() << "opened exclusively";
        } catch (const EDBEngineError &e) {
            EXPECT_EQ(e.code(), ErrTableLocked);
        }
        t.open(); // shared is fine
    }
    {
        Holder holder(folder, "Machines", {"exclusive"});
        ASSERT_TRUE(holder.waitLocked()) << holder.errors().toStdString();
        Table t(db, "Machines");
        EXPECT_THROW(t.open(), EDBEngineError);
        holder.kill();
        t.open(true);
    }
}
