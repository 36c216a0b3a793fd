#include "platform/db/database.h"
#include "platform/db/table.h"
#include "registers/ecr_fnct.h"
#include "registers/form_factories.h"
#include "tests/support/temp_root.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// An option window as the report layer builds them: loads option 1 when made,
// stores it back on Accept.
class FakeOptionsForm : public QDialog
{
public:
    explicit FakeOptionsForm(tEcrFnct &owner)
    {
        auto *area = new QSpinBox(this);
        area->setObjectName(QStringLiteral("rgpArea"));
        area->setValue(owner.GetOption(1));
        auto *btnAccept = new QPushButton(QStringLiteral("Accept"), this);
        btnAccept->setObjectName(QStringLiteral("btnAccept"));
        connect(btnAccept, &QPushButton::clicked, this, [this, &owner, area] {
            owner.SetOption(1, area->value());
            accept();
        });
    }
};

// Answers the next modal dialog once it is up.
void AnswerModal(std::function<void(QDialog &)> answer)
{
    QTimer::singleShot(0, [answer] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            answer(*dialog);
        else
            AnswerModal(answer);
    });
}

const QString TestOptionsClass = QStringLiteral("TfmEcrRptOptTest");

class OptionsFormRegistry : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterOptionsForm(
            TestOptionsClass, [](tEcrFnct &owner) { return std::make_unique<FakeOptionsForm>(owner); });
    }
    void TearDown() override
    {
        UnregisterOptionsForm(TestOptionsClass);
        UnregisterOptionsForm(QStringLiteral("TfmEcrRptOptNone"));
    }

    tEcrFnct owner;
};

} // namespace

TEST_F(OptionsFormRegistry, RegisteredWindowIsShownModallyAndAcceptStoresTheOptions)
{
    QString caption;
    AnswerModal([&](QDialog &dialog) {
        caption = dialog.windowTitle();
        dialog.findChild<QSpinBox *>(QStringLiteral("rgpArea"))->setValue(1);
        dialog.findChild<QPushButton *>(QStringLiteral("btnAccept"))->click();
    });
    EXPECT_TRUE(ExecuteOptionsForm(TOptionsFormClass(TestOptionsClass), owner, QStringLiteral("Cashier")));
    EXPECT_EQ(caption, QStringLiteral("Cashier"));
    EXPECT_EQ(owner.GetOption(1), 1);

    AnswerModal([](QDialog &dialog) {
        dialog.findChild<QSpinBox *>(QStringLiteral("rgpArea"))->setValue(0);
        dialog.reject();
    });
    EXPECT_FALSE(ExecuteOptionsForm(TOptionsFormClass(TestOptionsClass), owner, QStringLiteral("Cashier")));
    EXPECT_EQ(owner.GetOption(1), 1);
}

TEST_F(OptionsFormRegistry, NoOptionsAnswersOkWithoutAWindowAndUnknownNamesMakeNothing)
{
    int made = 0;
    RegisterOptionsForm(QStringLiteral("TfmEcrRptOptNone"), [&](tEcrFnct &) {
        ++made;
        return std::make_unique<QDialog>();
    });
    EXPECT_TRUE(ExecuteOptionsForm(TfmEcrRptOptNone(), owner, QStringLiteral("x")));
    EXPECT_TRUE(ExecuteOptionsForm(TOptionsFormClass(), owner, QStringLiteral("x")));
    EXPECT_EQ(CreateOptionsForm(TfmEcrRptOptNone(), owner), nullptr);
    EXPECT_EQ(made, 0);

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
        file = AllPollsExportFile;
    });
    AllPollsExportFile = QStringLiteral("C:\\Exports\\poll.txt");
    EXPECT_TRUE(RunAllPollsExport(&report));
    EXPECT_EQ(sender, &report);
    EXPECT_EQ(file, QStringLiteral("C:\\Exports\\poll.txt"));

    SetAllPollsExportHook(nullptr);
    AllPollsExportFile.clear();
    EXPECT_FALSE(RunAllPollsExport(&report));
}
