/*
 * Checks how the register layer reaches windows and modules through registration: option windows
 * made by class name, the one all-polls data module, and the export hook. The fixture registers a
 * factory for a fake window; ExecuteOptionsForm has it made, captioned and run, and the fake
 * writes its value back to the owner only when the answer is OK. What gets registered outlives a
 * single call, so these tests take out their factories, module and hook again before the objects
 * those refer to go away.
 */
#include "platform/db/database.h"
#include "platform/db/table.h"
#include "registers/ecr_fnct.h"
#include "registers/form_factories.h"
#include "tests/support/temp_root.h"

#include <QCoreApplication>

#include <functional>
#include <gtest/gtest.h>

namespace {

// An option window as the register layer sees it: loads option 1 when made;
// when "shown", the test's answer may change the value and closes it with OK
// (storing the value back) or not.
class FakeOptionsWindow : public TModalWindow
{
public:
    using Answer = std::function<bool(int &value)>;

    // The caption goes through a reference into the fixture, so a test can read it without holding
    // the window.
    FakeOptionsWindow(tEcrFnct &owner, Answer answer, QString &caption)
        : m_owner(owner)
        , m_value(owner.GetOption(1))
        , m_answer(std::move(answer))
        , m_caption(caption)
    { }
    void SetCaption(const QString &text) override { m_caption = text; }
    bool Exec() override
    {
        // The answer works on m_value in place, so a cancelled window may hold a changed value;
        // returning here keeps that change from reaching the owner.
        if (!m_answer(m_value))
            return false;
        m_owner.SetOption(1, m_value);
        return true;
    }

private:
    tEcrFnct &m_owner;
    int m_value;
    Answer m_answer;
    QString &m_caption;
};

const QString TestOptionsClass = QStringLiteral("TfmEcrRptOptTest");

class OptionsFormRegistry : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The lambda captures the fixture and copies `answer` when a window is made, so a test
        // sets its answer before it executes the form.
        RegisterOptionsForm(TestOptionsClass, [this](tEcrFnct &owner) {
            ++made;
            return std::make_unique<FakeOptionsWindow>(owner, answer, caption);
        });
    }
    void TearDown() override
    {
        // The factory holds a pointer to this fixture and must be gone before the fixture is
        // destroyed.
        UnregisterOptionsForm(TestOptionsClass);
        UnregisterOptionsForm(QStringLiteral("TfmEcrRptOptNone"));
    }

    tEcrFnct owner;
    FakeOptionsWindow::Answer answer;
    QString caption;
    int made = 0;
};

} // namespace

TEST_F(OptionsFormRegistry, RegisteredWindowIsShownWithTheCaptionAndOkStoresTheOptions)
{
    answer = [](int &value) {
        value = 1;
        return true;
    };
    EXPECT_TRUE(ExecuteOptionsForm(TOptionsFormClass(TestOptionsClass), owner, QStringLiteral("Cashier")));
    EXPECT_EQ(caption, QStringLiteral("Cashier"));
    EXPECT_EQ(owner.GetOption(1), 1);

    // The value is changed and then cancelled, so option 1 must still be the 1 stored by the first
    // run.
    answer = [](int &value) {
        value = 0;
        return false;
    };
    EXPECT_FALSE(ExecuteOptionsForm(TOptionsFormClass(TestOptionsClass), owner, QStringLiteral("Cashier")));
    EXPECT_EQ(owner.GetOption(1), 1);
    // A cancelled run counts too: each call makes a fresh window.
    EXPECT_EQ(made, 2);
}

TEST_F(OptionsFormRegistry, NoOptionsAnswersOkWithoutAWindowAndUnknownNamesMakeNothing)
{
    int madeForNone = 0;
    // A factory is registered for this name on purpose: the count of 0 then shows that the class
    // itself means no options, not that the name was not found.
    RegisterOptionsForm(QStringLiteral("TfmEcrRptOptNone"), [&](tEcrFnct &owner) {
        ++madeForNone;
        return std::make_unique<FakeOptionsWindow>(owner, answer, caption);
    });
    EXPECT_TRUE(ExecuteOptionsForm(TfmEcrRptOptNone(), owner, QStringLiteral("x")));
    EXPECT_TRUE(ExecuteOptionsForm(TOptionsFormClass(), owner, QStringLiteral("x")));
    EXPECT_EQ(CreateOptionsForm(TfmEcrRptOptNone(), owner), nullptr);
    EXPECT_EQ(madeForNone, 0);

    // Unlike the no-options class, an unknown name answers false, so a caller can tell the two
    // apart.
    const TOptionsFormClass unknown(QStringLiteral("TfmEcrRptOptNobody"));
    EXPECT_EQ(CreateOptionsForm(unknown, owner), nullptr);
    EXPECT_FALSE(ExecuteOptionsForm(unknown, owner, QStringLiteral("x")));

    EXPECT_NE(CreateOptionsForm(TOptionsFormClass(TestOptionsClass), owner), nullptr);
    UnregisterOptionsForm(TestOptionsClass);
    EXPECT_EQ(CreateOptionsForm(TOptionsFormClass(TestOptionsClass), owner), nullptr);
}

TEST(AllPollsModule, OneModuleOwnedByTheApplicationGivesItsTableTheBrowsersDeleteHandler)
{
    TempRoot root;
    auto database = kwa::db::Database::open(root.makeDir(QStringLiteral("Data")));
    kwa::db::TableDef def;
    def.name = QStringLiteral("AllPolls");
    def.fields = {{QStringLiteral("Poll Id"), kwa::db::FieldKind::AutoInc},
        {QStringLiteral("Report Name"), kwa::db::FieldKind::Alpha, 24}};
    def.indexes = {{QString(), {QStringLiteral("Poll Id")}, kwa::db::ixPrimary | kwa::db::ixUnique}};
    database->createTable(def);

    ASSERT_EQ(dmAllPolls(), nullptr);
    TdmAllPolls &module = CreateDmAllPolls();
    EXPECT_EQ(&CreateDmAllPolls(), &module);
    EXPECT_EQ(dmAllPolls(), &module);
    EXPECT_EQ(module.parent(), QCoreApplication::instance());
    EXPECT_EQ(module.tblAllPolls(), nullptr);

    // The handler is given before the report object has made the table.
    QList<int> deleted;
    // The module keeps the handler until SetTblAllPolls brings a table. The handler reads the key
    // of the record being deleted, so it must run while that record is still current.
    module.SetBeforeDelete([&](kwa::db::Table &table) {
        deleted.append(table.fieldByName(QStringLiteral("Poll Id")).asInteger());
    });
    module.SetTblAllPolls(std::make_unique<kwa::db::Table>(database, QStringLiteral("AllPolls")));
    kwa::db::Table &table = *module.tblAllPolls();
    table.open();
    for (const char *name : {"Financial", "Cashier"}) {
        table.append();
        table.fieldByName(QStringLiteral("Report Name")).setAsString(QString::fromLatin1(name));
        table.post();
    }
    // The appended records get Poll Id 1 and 2, so this places the cursor on "Cashier", the record
    // deleteRecord then removes.
    ASSERT_TRUE(table.findKey({2}));
    table.deleteRecord();
    EXPECT_EQ(deleted, QList<int>({2}));
    EXPECT_EQ(table.recordCount(), 1);
    table.close();

    FreeDmAllPolls();
    EXPECT_EQ(dmAllPolls(), nullptr);
}

TEST(AllPollsExport, RunsTheRegisteredBrowserExportWithItsSender)
{
    EXPECT_FALSE(RunAllPollsExport(nullptr));

    tEcrFnct report;
    TObject *sender = nullptr;
    QString file;
    SetAllPollsExportHook([&](TObject *s) {
        sender = s;
        // The file name is copied inside the hook to show what the global held at the moment of
        // the call.
        file = AllPollsExportFile;
    });
    AllPollsExportFile = QStringLiteral("C:\\Exports\\poll.txt");
    EXPECT_TRUE(RunAllPollsExport(&report));
    EXPECT_EQ(sender, &report);
    EXPECT_EQ(file, QStringLiteral("C:\\Exports\\poll.txt"));

    // The hook refers to locals of this test, so it is removed before they go out of scope.
    SetAllPollsExportHook(nullptr);
    AllPollsExportFile.clear();
    EXPECT_FALSE(RunAllPollsExport(&report));
}
