#include "app/dde_macros.h"
#include "app/main_menu.h"
#include "app/program_start.h"
#include "core/global_databases.h"
#include "core/global_object_database.h"
#include "core/settings_file.h"
#include "core/value_formats.h"
#include "platform/commands/shell_hooks.h"
#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/db/table.h"
#include "platform/dbconfig/engine_config.h"
#include "platform/dde/dde_channel.h"
#include "platform/paths/paths.h"
#include "platform/ui/test_answers.h"
#include "registers/ecr_kwa3000_firmware.h"
#include "registers/ecr_prg.h"
#include "registers/ecr_rpt.h"
#include "registers/registers_startup.h"
#include "tests/app/app_test_support.h"
#include "tests/platform/db/engines.h"
#include "tests/platform/dde/dde_client_run.h"
#include "tests/support/own_state.h"
#include "tests/support/tiny_disk.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLocale>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <grp.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

using kwa::db::FieldDef;
using kwa::db::FieldKind;
using kwa::db::Table;
using kwa::db::TableDef;
using kwa::ui::TestAnswers;
namespace hooks = kwa::hooks;
namespace names = kwa::hooks::names;

namespace {

FieldDef F(const char *name, FieldKind kind, int size = 0)
{
    return FieldDef {QString::fromLatin1(name), kind, size, false};
}

// A running main window with its DDE server and two machines: "M1" (a Kwa
// 3000 at firmware 3.02, with an item table, polls in the poll index and
// report rows) and "M2" (a Kwa 2000, without tables).
class DdeMacrosTest : public ::testing::Test
{
protected:
    // The engine of the data folders: SQLite unless a test runs on each.
    virtual EngineKind Engine() const { return EngineKind::SQLite; }

    void SetUp() override
    {
        KWA_USE_ENGINE(engine, Engine(), root.path());
        root.makeCurrent();
        dataFolder = ConfigureDataAlias(root);
        RegisterRegisterClasses();
        m1 = tEcr::New<tEcrKwa3000V0302>();
        m2 = tEcr::New<tEcrKwa2000>();
        scope.add<hooks::ListMachineIds>(names::ListMachineIds, [this] { return machineIds; });
        scope.add<hooks::FindMachineEcr>(names::FindMachineEcr, [this](const QString &id) -> std::shared_ptr<tEcr> {
            if (id == QStringLiteral("M1") || id == injection)
                return m1;
            if (id == QStringLiteral("M2"))
                return m2;
            return nullptr;
        });
        answerFolder = dataFolder + QStringLiteral("/DDE");
        service = TestService();
        objects = CreateProgramObjects(service);
        ASSERT_TRUE(objects.MainMenu->DdeError().isEmpty()) << objects.MainMenu->DdeError().toStdString();
    }
    void TearDown() override
    {
        objects = TProgramObjects();
        m1.reset();
        m2.reset();
        CloseObjectDatabase();
        FreeProgDatabase();
    }

    void makeItems()
    {
        tEcrPrg *plu = m1->FindPrgByClassName(QStringLiteral("tEcrPrgKwa3000PLU"));
        ASSERT_NE(plu, nullptr);
        auto db = OpenEngineDatabase(plu->DataBaseName());
        TableDef def;
        def.name = plu->PrgTableName();
        def.fields = {F("PluCode", FieldKind::Number), F("Descriptor", FieldKind::Alpha, 20),
            F("PriceHalo", FieldKind::Money)};
        db->createTable(def);
        Table table(db, def.name);
        table.open();
        const struct
        {
            double code;
            const char *name;
            double price;
        } rows[] = {{1, "COFFEE", 1.5}, {2, "TEA", 2}};
        for (const auto &row : rows) {
            table.append();
            table.fieldByName(QStringLiteral("PluCode")).setAsFloat(row.code);
            table.fieldByName(QStringLiteral("Descriptor")).setAsString(QString::fromLatin1(row.name));
            table.fieldByName(QStringLiteral("PriceHalo")).setAsFloat(row.price);
            table.post();
        }
    }

    // A poll-index row; its poll id.
    int addPoll(const QString &className, const QString &machine)
    {
        auto db = OpenEngineDatabase(GetDataAliasName());
        if (!db->tableExists(QStringLiteral("AllPolls"))) {
            TableDef def = tEcrRpt::AllPollsDefinition();
            db->createTable(def);
        }
        Table table(db, QStringLiteral("AllPolls"));
        table.open();
        table.append();
        table.fieldByName(QStringLiteral("EcrRptClass")).setAsString(className);
        table.fieldByName(QStringLiteral("Machine Id")).setAsString(machine);
        table.fieldByName(QStringLiteral("Poll Date")).setAsDateTime(QDateTime(QDate(2024, 3, 5), QTime(14, 30)));
        table.fieldByName(QStringLiteral("Poll Type")).setAsString(QStringLiteral("Daily"));
        table.fieldByName(QStringLiteral("Polled Area")).setAsString(QStringLiteral("Area 1"));
        table.post();
        return table.fieldByName(QStringLiteral("Poll Id")).asInteger();
    }

    // Rows of a report table, made when missing.
    void addReportRows(const QString &tableName, const QList<FieldDef> &fields, const QList<QVariantList> &rows)
    {
        auto db = OpenEngineDatabase(GetDataAliasName());
        if (!db->tableExists(tableName)) {
            TableDef def;
            def.name = tableName;
            def.fields = fields;
            db->createTable(def);
        }
        Table table(db, tableName);
        table.open();
        for (const QVariantList &row : rows) {
            table.append();
            for (int i = 0; i < row.size(); ++i)
                table.field(i).setValue(row[i]);
            table.post();
        }
    }

    // Runs a macro through the client process; the answer file's lines (null
    // when there is no file).
    std::optional<QStringList> run(const QString &command, const QString &machine, const QString &argument = {},
        const QString &file = QStringLiteral("answer.txt"))
    {
        const QString path = answerFolder + u'/' + file;
        QFile::remove(path);
        QString macro = command + u'\t' + machine + u'\t' + file;
        if (!argument.isNull())
            macro += u'\t' + argument;
        last = RunDdeClient({QStringLiteral("--service"), service, macro});
        QFile answer(path);
        if (!answer.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray bytes = answer.readAll();
        EXPECT_TRUE(bytes.isEmpty() || bytes.endsWith("\r\n"));
        QStringList lines = QString::fromLatin1(bytes).split(QStringLiteral("\r\n"));
        lines.removeLast();
        return lines;
    }

    // The texts of the posted message boxes that stand, sorted.
    static QStringList StandingBoxes()
    {
        QStringList texts;
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible() && !box->isModal())
                texts << box->text();
        texts.sort();
        return texts;
    }
    static void CloseBoxes()
    {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox *>(widget))
                widget->close();
    }

    // Requests fail over and over while the DDE log cannot be written: each
    // client is answered, the server goes on serving, and one message stands
    // that says the log cannot be written, naming it and the reason.
    void ExpectTheOneMessageNamesTheUnwritableLog(const char *reason)
    {
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(
                run(QStringLiteral("Poll"), QStringLiteral("M1"), QStringLiteral("x\t0")), QStringList());
            EXPECT_EQ(last.exitCode, 1);
            EXPECT_TRUE(last.errors.contains(QStringLiteral("'x' is not a valid integer value")))
                << last.errors.toStdString();
            EXPECT_FALSE(
                run(QStringLiteral("MachineList"), QString(), QString(), QStringLiteral("..\\x.txt")));
            EXPECT_EQ(last.exitCode, 1);
        }
        EXPECT_EQ(run(QStringLiteral("Available"), QStringLiteral("M1"), QStringLiteral("2")),
            QStringList {"tEcrRptKwa3000MajorGroup"});
        EXPECT_EQ(last.exitCode, 0) << last.errors.toStdString();
        const QStringList shown = StandingBoxes();
        ASSERT_EQ(shown.size(), 1) << shown.join(u'|').toStdString();
        EXPECT_TRUE(
            shown[0].contains(QStringLiteral("The DDE log %1 cannot be written (%2)")
                                  .arg(kwa::paths::toWindows(TDdeMacros::LogPath()), QLatin1String(reason))))
            << shown[0].toStdString();
        CloseBoxes();
    }

    TempRoot root;
    EngineScope engine;
    QString dataFolder;
    QString answerFolder;
    QString service;
    // Answers every message box; a test that needs the real boxes drops it.
    std::optional<TestAnswers> answers {std::in_place};
    HookScope scope;
    std::shared_ptr<tEcr> m1;
    std::shared_ptr<tEcr> m2;
    QStringList machineIds {QStringLiteral("M1"), QStringLiteral("M2")};
    QString injection = QStringLiteral("M1' OR '1'='1");
    TProgramObjects objects;
    ClientRun last;
};

TEST_F(DdeMacrosTest, MachineListAndItemLists)
{
    makeItems();
    EXPECT_EQ(run(QStringLiteral("MachineList"), QString()),
        QStringList({QStringLiteral("M1\tKwa\t3000\t") + m1->RomName(),
            QStringLiteral("M2\tKwa\t2000 Not Supported\tROM UNDEFINED")}));
    EXPECT_EQ(last.exitCode, 0) << last.errors.toStdString();
    EXPECT_EQ(run(QStringLiteral("PLUList"), QStringLiteral("M1")),
        QStringList({"2", "1\tCOFFEE\t1.50", "2\tTEA\t2.00"}));
    EXPECT_EQ(run(QStringLiteral("UPCList"), QStringLiteral("M1")), QStringList {"0"});
    EXPECT_EQ(run(QStringLiteral("PLU2AList"), QStringLiteral("M1")), QStringList {"0"});
    EXPECT_EQ(run(QStringLiteral("PLUList"), QStringLiteral("M2")), QStringList {"0"});
    // Case matters; an unknown machine leaves the file empty.
    EXPECT_EQ(run(QStringLiteral("plulist"), QStringLiteral("M1")), QStringList());
    EXPECT_EQ(run(QStringLiteral("PLUList"), QStringLiteral("M9")), QStringList());

    const auto info = run(QStringLiteral("PLUPrg"), QStringLiteral("M1"));
    ASSERT_TRUE(info);
    EXPECT_EQ(*info,
        QStringList({"Qd4_KWA_DATA", "Default.tEcrPrgKwa3000PLU.db", "PluCode", "Descriptor", "PriceHalo", "", "", "",
            "", "", "PluCode", "6", "", "", "Negative", "SubGrp", "Scale", "Boolean"}));
    EXPECT_EQ(run(QStringLiteral("UPCPrg"), QStringLiteral("M1")), QStringList {"0"});

    machineIds.clear();
    EXPECT_EQ(run(QStringLiteral("MachineList"), QString()), QStringList());
}

TEST_F(DdeMacrosTest, FinancialListAndAvailableReports)
{
    const auto list = run(QStringLiteral("FnclList"), QStringLiteral("M1"));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2 + 146 + 4);
    EXPECT_EQ(list->mid(0, 3), QStringList({"146", "0", "Sales-Item Sales Total"}));
    EXPECT_EQ(list->at(2 + 48), QStringLiteral("Rcpts-Cash 1 Total"));
    EXPECT_EQ(list->mid(148), QStringList({"tEcrRptKwa3000Financial", "302", m1->RomName(), m1->RomName().left(4)}));

    EXPECT_EQ(run(QStringLiteral("Available"), QStringLiteral("M1"), QStringLiteral("0")),
        QStringList {"tEcrRptKwa3000PLU"});
    EXPECT_EQ(run(QStringLiteral("Available"), QStringLiteral("M1"), QStringLiteral("2")),
        QStringList {"tEcrRptKwa3000MajorGroup"});
    EXPECT_EQ(run(QStringLiteral("Available"), QStringLiteral("M1"), QStringLiteral("7")), QStringList {""});
}

TEST_F(DdeMacrosTest, PollListAndPollsOfItemsAndGroups)
{
    const int first = addPoll(QStringLiteral("tEcrRptKwa3000PLU"), QStringLiteral("M1"));
    addPoll(QStringLiteral("tEcrRptKwa3000PLU"), QStringLiteral("M2"));
    addPoll(QStringLiteral("tEcrRptKwa3000MajorGroup"), QStringLiteral("M1"));
    addReportRows(m1->FindRptByClassName(QStringLiteral("tEcrRptKwa3000PLU"))->TableName(),
        {F("Poll Id", FieldKind::Long), F("PluCode", FieldKind::Number), F("Count", FieldKind::Number),
            F("Total", FieldKind::Money), F("Waste", FieldKind::Number), F("Promotion", FieldKind::Number)},
        {{first, 1, 3, 4.5, 0, 1}, {first, 2, 1, 2.0, 1, 0}, {first + 1, 9, 9, 9, 9, 9}});

    const auto polls = run(QStringLiteral("PollList"), QStringLiteral("M1"), QStringLiteral("0"));
    ASSERT_TRUE(polls);
    ASSERT_EQ(polls->size(), 5);
    EXPECT_EQ(polls->at(0), QStringLiteral("1"));
    EXPECT_EQ(polls->at(1), QString::number(first));
    EXPECT_TRUE(polls->at(2).startsWith(QStringLiteral("3/5/2024"))) << polls->at(2).toStdString();
    EXPECT_EQ(polls->mid(3), QStringList({"Daily", "Area 1"}));
    EXPECT_EQ(run(QStringLiteral("PollList"), QStringLiteral("M1"), QStringLiteral("3")), QStringList {"0"});

    EXPECT_EQ(run(QStringLiteral("Poll"), QStringLiteral("M1"), QString::number(first) + QStringLiteral("\t0")),
        QStringList({"2", "1", "3", "4.5", "0", "1", "2", "1", "2", "1", "0"}));
    EXPECT_EQ(run(QStringLiteral("Poll"), QStringLiteral("M1"), QStringLiteral("999\t0")), QStringList {"0"});
    EXPECT_EQ(run(QStringLiteral("Poll"), QStringLiteral("M1"), QString::number(first) + QStringLiteral("\t9")),
        QStringList());

    // No machine: a message and an empty file.
    EXPECT_EQ(run(QStringLiteral("PollList"), QStringLiteral("M9"), QStringLiteral("0")), QStringList());
    EXPECT_EQ(answers->messages().last(), QStringLiteral("Machine not found"));
    // A machine id that is SQL text stays a value.
    EXPECT_EQ(run(QStringLiteral("PollList"), injection, QStringLiteral("0")), QStringList {"0"});
}

using DdeMacrosOnEachEngine = OnEachEngine<DdeMacrosTest>;
INSTANTIATE_TEST_SUITE_P(Engines, DdeMacrosOnEachEngine, ::testing::Values(EngineKind::SQLite, EngineKind::PostgreSQL),
    engineLabel);

// The poll list answers in the order the polls were stored, also after a
// poll row was changed (a server keeps a changed row elsewhere than where
// it was first written).
TEST_P(DdeMacrosOnEachEngine, PollListAnswersInTheOrderThePollsWereStored)
{
    const QString plu = QStringLiteral("tEcrRptKwa3000PLU");
    const QList<int> ids {addPoll(plu, QStringLiteral("M1")), addPoll(plu, QStringLiteral("M2")),
        addPoll(plu, QStringLiteral("M1")), addPoll(plu, QStringLiteral("M1"))};
    auto db = OpenEngineDatabase(GetDataAliasName());
    kwa::db::Query change(db,
        QStringLiteral("UPDATE ") + kwa::db::Query::quoteIdentifier(db->storedName(QStringLiteral("AllPolls")))
            + QStringLiteral(" SET \"Poll Type\" = 'Weekly' WHERE \"Poll Id\" = :id"));
    change.bindValue(QStringLiteral("id"), ids[0]);
    ASSERT_EQ(change.exec(), 1);

    const auto polls = run(QStringLiteral("PollList"), QStringLiteral("M1"), QStringLiteral("0"));
    ASSERT_TRUE(polls);
    ASSERT_EQ(polls->size(), 1 + 3 * 4);
    EXPECT_EQ(polls->at(0), QStringLiteral("3"));
    EXPECT_EQ((QList<QString> {polls->at(1), polls->at(5), polls->at(9)}),
        (QList<QString> {QString::number(ids[0]), QString::number(ids[2]), QString::number(ids[3])}));
    EXPECT_EQ(polls->at(3), QStringLiteral("Weekly"));
}

TEST_F(DdeMacrosTest, FinancialPollReadsTheFivePartsAfterTheHead)
{
    const int head = addPoll(QStringLiteral("tEcrRptKwa3000Financial"), QStringLiteral("M1"));
    addReportRows(QStringLiteral("tEcrRptKwa3000Sales"),
        {F("Poll Id", FieldKind::Long), F("Item Sales Total", FieldKind::Money)}, {{head + 1, 12.5}});
    addReportRows(QStringLiteral("tEcrRptKwa3000Receipts"),
        {F("Poll Id", FieldKind::Long), F("Cash 1 Total", FieldKind::Money)}, {{head + 2, 3.25}, {head, 99}});
    for (const char *part : {"tEcrRptKwa3000Memo", "tEcrRptKwa3000SysBal", "tEcrRptKwa3000TblSrvc"})
        addReportRows(QString::fromLatin1(part), {F("Poll Id", FieldKind::Long)}, {{head + 3}, {head + 4}, {head + 5}});

    const auto lines = run(QStringLiteral("Poll"), QStringLiteral("M1"), QString::number(head) + QStringLiteral("\t1"));
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 1 + 2 * 146);
    EXPECT_EQ(lines->mid(0, 5), QStringList({"146", "Sales-Item Sales Total", "12.5", "Sales-Net Coupon Total", "0"}));
    const qsizetype cash = lines->indexOf(QStringLiteral("Rcpts-Cash 1 Total"));
    ASSERT_GT(cash, 0);
    EXPECT_EQ(lines->at(cash + 1), QStringLiteral("3.25"));
}

TEST_F(DdeMacrosTest, TimeKeepingPollTakesMinutesFromTheStoredHundredthsAndSplitsHoursAbove23)
{
    const int poll = addPoll(QStringLiteral("tEcrRptKwa3000TimeKeeping"), QStringLiteral("M1"));
    // The hours as the report stores them: money columns, in hundredths.
    // 1.15 h and 4.10 h are the values whose fractions binary floating
    // point puts just below 9 and 6 minutes.
    addReportRows(m1->FindRptByClassName(QStringLiteral("tEcrRptKwa3000TimeKeeping"))->TableName(),
        {F("Poll Id", FieldKind::Long), F("Employee No", FieldKind::Short), F("Job Code", FieldKind::Short),
            F("Regular Hrs", FieldKind::Money), F("Over Time Hrs", FieldKind::Money)},
        {{poll, 12, 3, 47.17, 23.25}, {poll, 14, 1, 1.15, 4.10}});
    EXPECT_EQ(run(QStringLiteral("Poll"), QStringLiteral("M1"), QString::number(poll) + QStringLiteral("\t3")),
        QStringList({"7", "12, Job 3", "23:10", "12, Job 3", "23:00", "12, Job 3", "01:00", "12, Job 3, OT", "23:15",
            "12, Job 3, OT", "00:00", "14, Job 1", "01:09", "14, Job 1, OT", "04:06"}));
}

TEST_F(DdeMacrosTest, NumbersUseTheSystemDecimalSeparatorAndTheShortestExactForm)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    makeItems();
    const int poll = addPoll(QStringLiteral("tEcrRptKwa3000PLU"), QStringLiteral("M1"));
    addReportRows(m1->FindRptByClassName(QStringLiteral("tEcrRptKwa3000PLU"))->TableName(),
        {F("Poll Id", FieldKind::Long), F("PluCode", FieldKind::Number), F("Count", FieldKind::Number),
            F("Total", FieldKind::Money), F("Waste", FieldKind::Number), F("Promotion", FieldKind::Number)},
        {{poll, 1234567, 1234567.891234567, 4.5, 0.1 + 0.2, 0.000125}});
    const auto items = run(QStringLiteral("PLUList"), QStringLiteral("M1"));
    const auto polled
        = run(QStringLiteral("Poll"), QStringLiteral("M1"), QString::number(poll) + QStringLiteral("\t0"));
    QLocale::setDefault(before);
    EXPECT_EQ(items, QStringList({"2", "1\tCOFFEE\t1,50", "2\tTEA\t2,00"}));
    EXPECT_EQ(polled, QStringList({"1", "1234567", "1234567,891234567", "4,5", "0,30000000000000004", "0,000125"}));
}

// With the real message boxes and nobody to press OK: a failed macro and an
// unknown machine are told to the user in boxes that wait for nobody, the
// clients get their answers at once, and later requests are served while
// the boxes still stand.
TEST_F(DdeMacrosTest, AFailingMacroNeverHoldsTheServerUp)
{
    answers.reset();
    // Nobody at the screen: a modal box that comes up is counted and closed
    // (the server would wait for it forever).
    int modalBoxes = 0;
    QTimer nobody;
    QObject::connect(&nobody, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            ++modalBoxes;
            box->reject();
        }
    });
    nobody.start(10);

    EXPECT_EQ(run(QStringLiteral("Poll"), QStringLiteral("M1"), QStringLiteral("x\t0")), QStringList());
    EXPECT_EQ(last.exitCode, 1);
    EXPECT_TRUE(last.errors.contains(QStringLiteral("'x' is not a valid integer value"))) << last.errors.toStdString();
    EXPECT_EQ(run(QStringLiteral("PollList"), QStringLiteral("M9"), QStringLiteral("0")), QStringList());
    EXPECT_EQ(last.exitCode, 0) << last.errors.toStdString();
    // The same failure again raises its box instead of adding one.
    EXPECT_EQ(run(QStringLiteral("Poll"), QStringLiteral("M1"), QStringLiteral("x\t0")), QStringList());
    const QStringList shown = StandingBoxes();

    // Both boxes still stand; another client is served all the same.
    EXPECT_EQ(run(QStringLiteral("Available"), QStringLiteral("M1"), QStringLiteral("2")),
        QStringList {"tEcrRptKwa3000MajorGroup"});
    EXPECT_EQ(last.exitCode, 0) << last.errors.toStdString();
    EXPECT_EQ(modalBoxes, 0);
    EXPECT_EQ(shown, QStringList({TDdeMacros::FailureMessage().replace(u'\r', u'\n'), "Machine not found"}));
    CloseBoxes();
    // The reasons are in the log, one line a request.
    QFile log(TDdeMacros::LogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QStringList logged = QString::fromUtf8(log.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(logged.size(), 3);
    EXPECT_TRUE(logged[0].endsWith(QStringLiteral("Poll | M1 | answer.txt | x | 0  This program has generated an "
                                                   "error - 'x' is not a valid integer value")))
        << logged[0].toStdString();
    EXPECT_TRUE(logged[1].endsWith(QStringLiteral("PollList | M9  Machine not found"))) << logged[1].toStdString();
}

// Clients that keep sending failing macros, each failing for a reason of its
// own, side by side with good ones: every request is answered, and one
// message stands for all the failures, whose reasons go to the log.
TEST_F(DdeMacrosTest, ManyFailingMacrosLeaveOneMessageStanding)
{
    answers.reset();
    constexpr int Clients = 20;
    constexpr int Macros = 12; // each client's, every other one failing
    struct Client
    {
        std::unique_ptr<QLocalSocket> socket;
        QByteArray received;
        QList<char> statuses;
    };
    std::vector<Client> clients(Clients);
    const auto frame = [](const QString &macro) {
        const QByteArray payload = macro.toUtf8();
        QByteArray bytes(4, '\0');
        qToBigEndian<quint32>(quint32(payload.size()), bytes.data());
        return bytes + payload;
    };
    for (int c = 0; c < Clients; ++c) {
        Client &client = clients[size_t(c)];
        client.socket = std::make_unique<QLocalSocket>();
        client.socket->connectToServer(kwa::dde::socketPath(service, QStringLiteral("ddeQBServer")));
        ASSERT_TRUE(client.socket->waitForConnected(5000)) << client.socket->errorString().toStdString();
        QByteArray requests;
        for (int m = 0; m < Macros; ++m) {
            const QString file = QStringLiteral("answer%1-%2.txt").arg(c).arg(m);
            requests += frame(m % 2 == 0
                    ? QStringLiteral("Available\tM1\t%1\t2").arg(file)
                    : QStringLiteral("Poll\tM1\t%1\tbad%2-%3\t0").arg(file).arg(c).arg(m));
        }
        client.socket->write(requests);
    }
    const auto answered = [&] {
        for (Client &client : clients) {
            client.received += client.socket->readAll();
            while (client.received.size() >= 4) {
                const quint32 length = qFromBigEndian<quint32>(client.received.constData());
                if (quint32(client.received.size()) < 4 + length)
                    break;
                client.statuses.append(client.received.at(4));
                client.received.remove(0, 4 + length);
            }
        }
        return std::all_of(clients.begin(), clients.end(),
            [](const Client &client) { return client.statuses.size() >= Macros; });
    };
    QElapsedTimer clock;
    clock.start();
    while (!answered() && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

    for (int c = 0; c < Clients; ++c) {
        SCOPED_TRACE(c);
        const QList<char> &statuses = clients[size_t(c)].statuses;
        ASSERT_EQ(statuses.size(), Macros);
        for (int m = 0; m < Macros; ++m)
            EXPECT_EQ(statuses[m], m % 2 == 0 ? '\0' : '\1') << m;
    }
    EXPECT_EQ(StandingBoxes(), QStringList {TDdeMacros::FailureMessage().replace(u'\r', u'\n')});
    CloseBoxes();

    QFile log(TDdeMacros::LogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(log.readAll());
    EXPECT_EQ(logged.count(QStringLiteral("\r\n")), Clients * Macros / 2);
    EXPECT_TRUE(logged.contains(QStringLiteral("'bad19-11' is not a valid integer value")));
}

TEST_F(DdeMacrosTest, AnswerFilesOnlyInsideTheAnswerFolder)
{
    const QString outside = root.makeDir(QStringLiteral("elsewhere"));
    const QString outsideWindows = kwa::paths::toWindows(outside);
    const struct
    {
        QString file;
        const char *reason;
    } refused[] = {
        {QStringLiteral("..\\escape.txt"), "\"..\""},
        {QStringLiteral("sub/../../escape.txt"), "\"..\""},
        {outsideWindows + QStringLiteral("\\x.txt"), "only inside"},
        {outside + QStringLiteral("/x.txt"), "only inside"},
    };
    for (const auto &row : refused) {
        SCOPED_TRACE(row.file.toStdString());
        EXPECT_FALSE(run(QStringLiteral("MachineList"), QString(), QString(), row.file));
        EXPECT_EQ(last.exitCode, 1);
        EXPECT_TRUE(last.errors.contains(QString::fromLatin1(row.reason))) << last.errors.toStdString();
    }
    EXPECT_TRUE(QDir(outside).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dataFolder + QStringLiteral("/escape.txt")));

    // A full name inside the folder is taken.
    const QString inside = kwa::paths::toWindows(answerFolder) + QStringLiteral("\\full.txt");
    last = RunDdeClient({QStringLiteral("--service"), service, QStringLiteral("MachineList\t\t") + inside});
    EXPECT_EQ(last.exitCode, 0) << last.errors.toStdString();
    EXPECT_TRUE(QFileInfo::exists(answerFolder + QStringLiteral("/full.txt")));

    // A bad number fails the request after the empty answer was written.
    EXPECT_EQ(run(QStringLiteral("Available"), QStringLiteral("M1"), QStringLiteral("x")), QStringList());
    EXPECT_EQ(last.exitCode, 1);
}

// A set answer folder and an answer name with a folder are names a user
// typed: a relative one lies in the program's folder, wherever the program
// was started from, as every typed file name does.
TEST_F(DdeMacrosTest, ARelativeAnswerFolderLiesInTheProgramsFolder)
{
    OpenSettingsFile(QStringLiteral("DDE"))->writeString(QStringLiteral("AnswerFolder"), QStringLiteral("Answers"));
    const QString folder = kwa::paths::programFolder() + QStringLiteral("/Answers");
    EXPECT_EQ(TDdeMacros::AnswerFolder(), folder);
    for (const QString &name : {QStringLiteral("list.txt"), QStringLiteral("ANSWERS\\full.txt")}) {
        last = RunDdeClient({QStringLiteral("--service"), service, QStringLiteral("MachineList\t\t") + name});
        EXPECT_EQ(last.exitCode, 0) << last.errors.toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/list.txt")));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/full.txt")));
    EXPECT_FALSE(QFileInfo::exists(root.file(QStringLiteral("Answers"))));
}

// Answers go to the data folder's "DDE" unless an answer folder is set: when
// the data alias is gone, a request fails with its reason like any other
// failing request, and a set answer folder does without the alias.
TEST_F(DdeMacrosTest, AnUnknownDataAliasFailsTheRequestWithItsReason)
{
    auto config = kwa::dbconfig::EngineConfig::load();
    ASSERT_TRUE(config.deleteAlias(GetDataAliasName()));
    config.save();

    // The macros answer the failure themselves (the server's own net, which
    // catches what escapes, would not tell the user).
    kwa::dde::Result result;
    EXPECT_NO_THROW(result = TDdeMacros().Execute(QStringLiteral("MachineList\t\tanswer.txt")));
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.message.contains(QStringLiteral("Unknown database alias"))) << result.message.toStdString();
    ASSERT_EQ(answers->messages().size(), 1);
    EXPECT_TRUE(answers->messages()[0].contains(QStringLiteral("DDE log"))) << answers->messages()[0].toStdString();
    QFile log(TDdeMacros::LogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(QStringLiteral("Unknown database alias")));

    EXPECT_EQ(run(QStringLiteral("MachineList"), QString()), std::nullopt);
    EXPECT_EQ(last.exitCode, 1);
    EXPECT_TRUE(last.errors.contains(QStringLiteral("Unknown database alias"))) << last.errors.toStdString();

    const QString folder = root.makeDir(QStringLiteral("Answers"));
    OpenSettingsFile(QStringLiteral("DDE"))->writeString(QStringLiteral("AnswerFolder"), kwa::paths::toWindows(folder));
    last = RunDdeClient({QStringLiteral("--service"), service, QStringLiteral("MachineList\t\tlist.txt")});
    EXPECT_EQ(last.exitCode, 0) << last.errors.toStdString();
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/list.txt")));
}

// With no folder at the data path, an answer for the data folder's "DDE"
// makes neither: the request fails telling the client to put the data folder
// back, and the folder put back takes the answers as it is.
TEST_F(DdeMacrosTest, NoDataFolderFailsTheRequestAndMakesNoFolder)
{
    const QString away = root.file(QStringLiteral("Data.away"));
    ASSERT_TRUE(QDir(answerFolder).removeRecursively());
    ASSERT_TRUE(QDir().rename(dataFolder, away));
    kwa::dde::Result result;
    EXPECT_NO_THROW(result = TDdeMacros().Execute(QStringLiteral("MachineList\t\tanswer.txt")));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message,
        QStringLiteral("The data folder %1 is not there: no answer was written. Put the data folder back to go on.")
            .arg(QDir::toNativeSeparators(dataFolder)));
    EXPECT_FALSE(QFileInfo::exists(dataFolder));

    ASSERT_TRUE(QDir().rename(away, dataFolder));
    EXPECT_NE(run(QStringLiteral("MachineList"), QString()), std::nullopt);
    EXPECT_EQ(last.exitCode, 0) << last.errors.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dataFolder + QStringLiteral("/Data.away")));
}

// With no folder at the data path, an answer folder named another way than
// the alias names the data folder (in another case, through a link to a
// folder above it) or under a folder that is not there is not made, nor any
// folder above it: the request fails naming the folder missing and what to
// do, and the data folder put back is the one the answers go to.
TEST_F(DdeMacrosTest, AnAnswerFolderUnderAMissingFolderIsNotMadeWhicheverWayItIsNamed)
{
    const QString away = root.file(QStringLiteral("Data.away"));
    ASSERT_TRUE(QDir(answerFolder).removeRecursively());
    ASSERT_TRUE(QDir().rename(dataFolder, away));
    ASSERT_TRUE(QFile::link(root.path(), root.file(QStringLiteral("Link"))));
    const QString dataMissing
        = QStringLiteral("The data folder %1 is not there: no answer was written. Put the data folder back to go on.")
              .arg(QDir::toNativeSeparators(dataFolder));
    const struct
    {
        QString configured;
        QString message;
        QString notMade;
    } cases[] = {
        {root.file(QStringLiteral("DATA/DDE")), dataMissing, root.file(QStringLiteral("DATA"))},
        {root.file(QStringLiteral("Link/Data/DDE")), dataMissing, dataFolder},
        {root.file(QStringLiteral("Nowhere/Answers")),
            QStringLiteral("The folder %1 is not there: no answer was written, and the answer folder %2 is not made "
                           "there. Make the folder %1, or set AnswerFolder in the [DDE] section of the settings to a "
                           "folder that is there.")
                .arg(QDir::toNativeSeparators(root.file(QStringLiteral("Nowhere"))),
                    kwa::paths::toWindows(root.file(QStringLiteral("Nowhere/Answers")))),
            root.file(QStringLiteral("Nowhere"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.configured.toStdString());
        OpenSettingsFile(QStringLiteral("DDE"))
            ->writeString(QStringLiteral("AnswerFolder"), kwa::paths::toWindows(c.configured));
        kwa::dde::Result result;
        EXPECT_NO_THROW(result = TDdeMacros().Execute(QStringLiteral("MachineList\t\tanswer.txt")));
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, c.message);
        EXPECT_FALSE(QFileInfo::exists(c.notMade));
        EXPECT_FALSE(QFileInfo::exists(dataFolder));
    }

    OpenSettingsFile(QStringLiteral("DDE"))->writeString(QStringLiteral("AnswerFolder"), QString());
    ASSERT_TRUE(QDir().rename(away, dataFolder));
    EXPECT_NE(run(QStringLiteral("MachineList"), QString()), std::nullopt);
    EXPECT_EQ(last.exitCode, 0) << last.errors.toStdString();
    EXPECT_TRUE(QFileInfo::exists(answerFolder));
}

// A link to nothing where the answer folder, a folder above it or the data
// folder should be, and a path missing more than one folder deep: the
// request fails naming the link and where it leads, or the whole path to
// make, with what to do; nothing is made, and the links stay as they are. A
// link to the place of a data folder that is not there asks for the data
// folder, never for a folder to be made in its place.
TEST_F(DdeMacrosTest, ALinkToNothingOrADeeperMissingPathIsNamedWithWhatToDo)
{
    const QString gone = root.file(QStringLiteral("Gone"));
    const QString link = root.file(QStringLiteral("Link"));
    const QString settingsTail = QStringLiteral(", or set AnswerFolder in the [DDE] section of the settings to a folder "
                                                "that is there.");
    const auto request = [](const QString &configured) {
        OpenSettingsFile(QStringLiteral("DDE"))
            ->writeString(QStringLiteral("AnswerFolder"), configured.isEmpty() ? QString() : kwa::paths::toWindows(configured));
        kwa::dde::Result result;
        EXPECT_NO_THROW(result = TDdeMacros().Execute(QStringLiteral("MachineList\t\tanswer.txt")));
        EXPECT_FALSE(result.ok);
        return result.message;
    };
    const auto isDanglingLink = [](const QString &path, const QString &target) {
        const QFileInfo info(path);
        return info.isSymLink() && !info.exists() && info.symLinkTarget() == target;
    };

    // The data folder there.
    ASSERT_TRUE(QDir(answerFolder).removeRecursively());
    ASSERT_TRUE(QFile::link(gone + QStringLiteral("/Answers"), answerFolder));
    EXPECT_EQ(request(QString()),
        QStringLiteral("The answer folder %1 is a link to %2, which is not there: no answer was written. Make the "
                       "folder %2")
                .arg(kwa::paths::toWindows(answerFolder), gone + QStringLiteral("/Answers"))
            + settingsTail);
    EXPECT_TRUE(isDanglingLink(answerFolder, gone + QStringLiteral("/Answers")));
    ASSERT_TRUE(QFile::remove(answerFolder));

    ASSERT_TRUE(QFile::link(gone, link));
    EXPECT_EQ(request(link + QStringLiteral("/Answers")),
        QStringLiteral("The folder %1 is a link to %2, which is not there: no answer was written, and the answer "
                       "folder %3 is not made there. Make the folder %2")
                .arg(link, gone, kwa::paths::toWindows(link + QStringLiteral("/Answers")))
            + settingsTail);
    EXPECT_TRUE(isDanglingLink(link, gone));

    const QString deep = root.file(QStringLiteral("Nowhere/Deeper/Answers"));
    EXPECT_EQ(request(deep),
        QStringLiteral("The folder %1 is not there: no answer was written, and the answer folder %2 is not made "
                       "there. Make the folder %3")
                .arg(root.file(QStringLiteral("Nowhere")), kwa::paths::toWindows(deep),
                    root.file(QStringLiteral("Nowhere/Deeper")))
            + settingsTail);
    EXPECT_FALSE(QFileInfo::exists(root.file(QStringLiteral("Nowhere"))));
    EXPECT_FALSE(QFileInfo::exists(gone));
    ASSERT_TRUE(QFile::remove(link));

    // The data folder not there: a link to nothing in its place, or a link
    // that leads to its place.
    const QString away = root.file(QStringLiteral("Data.away"));
    ASSERT_TRUE(QDir().rename(dataFolder, away));
    ASSERT_TRUE(QFile::link(gone, dataFolder));
    EXPECT_EQ(request(QString()),
        QStringLiteral("The data folder %1 is a link to %2, which is not there: no answer was written. Put the data "
                       "folder back at %2 to go on.")
            .arg(dataFolder, gone));
    EXPECT_TRUE(isDanglingLink(dataFolder, gone));
    EXPECT_FALSE(QFileInfo::exists(gone));
    ASSERT_TRUE(QFile::remove(dataFolder));

    ASSERT_TRUE(QFile::link(dataFolder, link));
    EXPECT_EQ(request(link + QStringLiteral("/DDE")),
        QStringLiteral("The data folder %1 is not there: no answer was written. Put the data folder back to go on.")
            .arg(dataFolder));
    EXPECT_FALSE(QFileInfo::exists(dataFolder));
    ASSERT_TRUE(QFile::remove(link));

    OpenSettingsFile(QStringLiteral("DDE"))->writeString(QStringLiteral("AnswerFolder"), QString());
    ASSERT_TRUE(QDir().rename(away, dataFolder));
    EXPECT_NE(run(QStringLiteral("MachineList"), QString()), std::nullopt);
    EXPECT_EQ(last.exitCode, 0) << last.errors.toStdString();
}

// A file where the answer folder should be (a file DDE in the data folder,
// or AnswerFolder naming a file) is refused as a folder that cannot be made:
// the client is told so naming the folder, nobody is asked anything, and the
// file stays as it was.
TEST_F(DdeMacrosTest, AFileWhereTheAnswerFolderShouldBeIsRefusedAndKept)
{
    const QString named = root.file(QStringLiteral("Answers.txt"));
    for (const QString &inTheWay : {answerFolder, named}) {
        SCOPED_TRACE(inTheWay.toStdString());
        QDir(answerFolder).removeRecursively();
        QFile file(inTheWay);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write("kept"), 4);
        file.close();
        OpenSettingsFile(QStringLiteral("DDE"))
            ->writeString(QStringLiteral("AnswerFolder"), inTheWay == named ? kwa::paths::toWindows(named) : QString());
        const qsizetype asked = answers->prompts().size();

        EXPECT_EQ(run(QStringLiteral("MachineList"), QString()), std::nullopt);
        EXPECT_EQ(last.exitCode, 1);
        EXPECT_TRUE(last.errors.contains(QStringLiteral("The answer folder %1 cannot be made.")
                                             .arg(QDir::toNativeSeparators(inTheWay))))
            << last.errors.toStdString();
        EXPECT_EQ(answers->prompts().size(), asked) << answers->messages().join(u'|').toStdString();
        EXPECT_TRUE(QFileInfo(inTheWay).isFile());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("kept"));
        file.close();
        QFile::remove(inTheWay);
        CloseBoxes();
    }
}

// An answer that cannot be written (its folder on a full disk) fails the
// request with the file and the system's reason; the answer file is no more
// than the empty file written first. With room again the answer is whole.
TEST_F(DdeMacrosTest, AnAnswerOnAFullDiskFailsTheRequestWithTheReason)
{
    TinyDisk disk("64k", answerFolder);
    if (!disk.mounted())
        GTEST_SKIP() << disk.reason().toStdString();
    disk.fill();
    EXPECT_EQ(run(QStringLiteral("MachineList"), QString(), QString(), QStringLiteral("ml.txt")), QStringList());
    EXPECT_EQ(last.exitCode, 1);
    EXPECT_TRUE(last.errors.contains(
        QStringLiteral("The answer file %1/ml.txt could not be written: No space left on device").arg(answerFolder)))
        << last.errors.toStdString();

    disk.makeRoom();
    EXPECT_EQ(run(QStringLiteral("MachineList"), QString(), QString(), QStringLiteral("ml.txt"))->size(), 2);
    EXPECT_EQ(last.exitCode, 0) << last.errors.toStdString();
}

// An answer file that is a FIFO no program reads: the request fails within
// a few seconds, naming the file and the reason, the FIFO stays a FIFO, and
// the next request is answered.
TEST_F(DdeMacrosTest, AnAnswerIntoAFifoNobodyReadsFailsAndTheNextRequestIsAnswered)
{
    ASSERT_TRUE(QDir().mkpath(answerFolder));
    const QString fifo = answerFolder + QStringLiteral("/pipe.txt");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    last = RunDdeClient({QStringLiteral("--service"), service, QStringLiteral("MachineList\t\tpipe.txt")});
    EXPECT_EQ(last.exitCode, 1);
    EXPECT_TRUE(last.errors.contains(
        QStringLiteral("The answer file %1 could not be written: no program opened it for reading within 3 seconds")
            .arg(fifo)))
        << last.errors.toStdString();
    EXPECT_TRUE(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile());
    EXPECT_EQ(run(QStringLiteral("MachineList"), QString(), QString(), QStringLiteral("ml.txt"))->size(), 2);
    EXPECT_EQ(last.exitCode, 0) << last.errors.toStdString();
}

// The lines of the DDE log and of its earlier part (oldest first).
QStringList LogLines(const QString &path)
{
    QFile log(path);
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

// A macro of a megabyte fails with a line that quotes the start of the macro
// and of the value, as the client's reason does.
TEST_F(DdeMacrosTest, AMegabyteMacroFailsWithAShortLogLine)
{
    const QString big(1024 * 1024, u'7');
    const QString bigName = QStringLiteral("..\\") + QString(1024 * 1024, u'n');
    const struct
    {
        QString macro;
        const char *reason;
    } cases[] = {
        {QStringLiteral("Available\tM1\tanswer.txt\tx") + big, "is not a valid integer value"},
        {QStringLiteral("MachineList\t\t") + bigName, "may not contain"},
        {big + QStringLiteral("\nsecond line"), "separated by TABs"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reason);
        QFile::remove(TDdeMacros::LogPath());
        const kwa::dde::Result result = TDdeMacros().Execute(c.macro);
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.message.contains(QLatin1String(c.reason))) << result.message.left(300).toStdString();
        EXPECT_LT(result.message.size(), 200) << result.message.left(300).toStdString();
        const QStringList lines = LogLines(TDdeMacros::LogPath());
        ASSERT_EQ(lines.size(), 1);
        EXPECT_LT(lines[0].size(), 400) << lines[0].left(500).toStdString();
        EXPECT_TRUE(lines[0].contains(QLatin1String(c.reason))) << lines[0].left(500).toStdString();
        EXPECT_TRUE(lines[0].contains(QStringLiteral("(%1 characters)").arg(c.macro.indexOf(u'\n') < 0
                                              ? c.macro.size()
                                              : c.macro.indexOf(u'\n'))))
            << lines[0].toStdString();
    }
}

// Clients that keep failing: the log keeps its latest lines, DDE.log and
// the one earlier part each within the limit, and the part before that, a
// log left by an earlier run, is gone.
TEST_F(DdeMacrosTest, TheLogKeepsItsLatestFailuresWithinItsBound)
{
    {
        QDir().mkpath(QFileInfo(TDdeMacros::LogPath()).absolutePath());
        QFile old(TDdeMacros::LogPath());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(TDdeMacros::LogLimit + 100, 'o') + "\r\n");
    }
    const QString tail(1000, u'y');
    constexpr int Failures = 40000;
    for (int i = 0; i < Failures; ++i)
        TDdeMacros().Execute(QStringLiteral("fail %1 ").arg(i) + tail);
    for (const QString &path : {TDdeMacros::LogPath(), TDdeMacros::EarlierLogPath()})
        EXPECT_LE(QFileInfo(path).size(), TDdeMacros::LogLimit) << path.toStdString();
    const QStringList lines = LogLines(TDdeMacros::EarlierLogPath()) + LogLines(TDdeMacros::LogPath());
    ASSERT_GT(lines.size(), 1000);
    ASSERT_LT(lines.size(), Failures);
    // The last failures, in order, without a gap.
    const int first = Failures - int(lines.size());
    for (int i = 0; i < lines.size(); ++i)
        ASSERT_TRUE(lines[i].contains(QStringLiteral("  fail %1 y").arg(first + i))) << i << lines[i].toStdString();
}

// A DDE log that cannot be written: a folder in its place, a full disk.
TEST_F(DdeMacrosTest, ALogThatCannotBeWrittenIsNamedInTheOneMessage)
{
    answers.reset();
    const QString log = TDdeMacros::LogPath();
    ASSERT_TRUE(QDir().mkpath(log));
    {
        SCOPED_TRACE("a folder in place of the log");
        ExpectTheOneMessageNamesTheUnwritableLog("Is a directory");
    }
    ASSERT_TRUE(QDir(log).removeRecursively());
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), log));
    {
        SCOPED_TRACE("a full disk");
        ExpectTheOneMessageNamesTheUnwritableLog("No space left on device");
    }
}

// The child of the test below: the program of an ordinary account, whose
// DDE log is read-only.
TEST(DdeReadOnlyLogChild, Run)
{
    if (qEnvironmentVariableIsEmpty("KWA_DDE_READ_ONLY_LOG"))
        GTEST_SKIP() << "run by DdeMacrosTest.AReadOnlyLogIsNamedInTheOneMessage";
    if (::geteuid() == 0) {
        ASSERT_EQ(::setgroups(0, nullptr), 0) << ::strerror(errno);
        ASSERT_EQ(::setgid(65534), 0) << ::strerror(errno);
        ASSERT_EQ(::setuid(65534), 0) << ::strerror(errno);
        own_state::take(); // the superuser's are no longer his
    }
    struct Program : DdeMacrosTest
    {
        using DdeMacrosTest::SetUp;
        using DdeMacrosTest::TearDown;
        void TestBody() override
        {
            answers.reset();
            const QString log = TDdeMacros::LogPath();
            QDir().mkpath(QFileInfo(log).absolutePath());
            QFile file(log);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("2024-03-05 14:30:00  earlier failure\r\n");
            file.close();
            ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
            ExpectTheOneMessageNamesTheUnwritableLog("Permission denied");
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), QByteArray("2024-03-05 14:30:00  earlier failure\r\n"));
        }
    } program;
    program.SetUp();
    if (!::testing::Test::HasFatalFailure())
        program.TestBody();
    program.TearDown();
}

TEST_F(DdeMacrosTest, AReadOnlyLogIsNamedInTheOneMessage)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KWA_DDE_READ_ONLY_LOG"), QStringLiteral("1"));
    // The ordinary account makes its sockets in a folder of its own.
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    child.setProcessEnvironment(environment);
    child.start(
        QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=DdeReadOnlyLogChild.Run")});
    ASSERT_TRUE(child.waitForFinished(180000));
    const QByteArray output = child.readAllStandardOutput();
    EXPECT_EQ(child.exitCode(), 0) << output.constData() << child.readAllStandardError().constData();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
}

} // namespace
