// Each report of the Kwa 3000 line read by the link from the register
// simulator and decoded into its table field by field, with its poll index
// row; one fixture per report and layout family
// (tests/fixtures/reportdata/make_fixtures.py).
#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/db/table.h"
#include "platform/serial/serial_port.h"
#include "platform/ui/test_answers.h"
#include "registers/comm_kwa.h"
#include "registers/link_frames.h"
#include "registers_ui/link_progress_view.h"
#include "registers/ecr_kwa3000_firmware.h"
#include "tests/support/through_commit_proxy.h"
#include "tests/support/link_session.h"
#include "tests/platform/db/engines.h"
#include "tests/reportdata/on_server_fixture.h"
#include "tests/reportdata/report_test_support.h"
#include "tests/support/simulator_process.h"

#include <QDate>
#include <QDir>
#include <QTemporaryDir>
#include <QSet>
#include <QCoreApplication>
#include <QProcess>
#include <QPlainTextEdit>
#include <QTest>

#include <memory>
#include <vector>

namespace {

constexpr int ReadWait = 60000;

// The header values every fixture carries (poll type "X", area 1, 15 June
// 2024, Z counter 123, transaction 4567, pre-polled, register 5, flags of
// registers 1 to 3).
void ExpectFixtureHeader(const TRow &poll)
{
    EXPECT_EQ(poll.value(QStringLiteral("Poll Type")).toString(), QStringLiteral("X"));
    EXPECT_EQ(poll.value(QStringLiteral("Polled Area")).toString(), QStringLiteral("AREA 1"));
    EXPECT_EQ(poll.value(QStringLiteral("Ecr Date")).toDateTime().date(), QDate(2024, 6, 15));
    EXPECT_EQ(poll.value(QStringLiteral("Z Counter")).toInt(), 123);
    EXPECT_EQ(poll.value(QStringLiteral("Misc Info 1")).toInt(), 4567);
    EXPECT_EQ(poll.value(QStringLiteral("Misc Info 2")).toInt(), 1);
    EXPECT_EQ(poll.value(QStringLiteral("Misc Info 3")).toInt(), 5);
    EXPECT_EQ(poll.value(QStringLiteral("Misc Data 1")).toString(), QString::fromLatin1("\x07\x01\x03"));
}

class ReportRead : public ReportDataTest
{
protected:
    void TearDown() override
    {
        if (comm)
            comm->StopComm();
        delete comm;
        comm = nullptr;
        port.close();
        EXPECT_TRUE(simulator.stop());
        ReportDataTest::TearDown();
    }

    void start(const QString &family)
    {
        const QStringList args {QStringLiteral("--state"), root.makeDir(QStringLiteral("state")),
            QStringLiteral("--stdin"), QStringLiteral("--data"), FixtureFolder(family)};
        ASSERT_NO_FATAL_FAILURE(simulator.start(args, port));
        comm = new TdmCommKwa();
        comm->CreateFor(nullptr, &controller, 1, &port, &machine);
        ShowLinkProgress(*comm, progress);
        comm->Store = kwa::link::StoreField(machine.StoreNumber());
    }
    // Serves the fixtures of another family from now on.
    void use(const QString &family) { simulator.control("data " + FixtureFolder(family).toLocal8Bit()); }

    // Reads a report; true when the link posted success.
    bool read(tEcrRpt &rpt)
    {
        controller.received.clear();
        progress.clear();
        comm->ReadReport(&rpt);
        EXPECT_TRUE(QTest::qWaitFor([this] { return !controller.received.isEmpty(); }, ReadWait))
            << progress.toPlainText().toStdString();
        const bool ok = controller.messages().value(0, MpmInitial) == MpmSuccessfull;
        EXPECT_TRUE(ok) << progress.toPlainText().toStdString();
        return ok;
    }

    kwa::ui::TestAnswers answers;
    SimulatorProcess simulator;
    kwa::serial::SerialPort port;
    QPlainTextEdit progress;
    SessionController controller;
    StandInMachine machine {nullptr, 115200};
    TdmCommKwa *comm = nullptr;
};

// The financial chain of each firmware family: six poll index rows with
// consecutive ids in chain order, the same header values, one row in each
// part table with every field as the record gives it.
TEST_F(ReportRead, FinancialChainOfEachFamily)
{
    struct Family
    {
        const char *folder;
        const TClassRef *firmware;
        const char *head;
        QStringList parts;
        QString tableService;
    };
    const QList<Family> families {
        {"base", &tEcrKwa3000V0302::StaticClass(), "tEcrRptKwa3000Financial",
            {"tEcrRptKwa3000Sales", "tEcrRptKwa3000Receipts", "tEcrRptKwa3000Memo", "tEcrRptKwa3000SysBal",
                "tEcrRptKwa3000TblSrvc"},
            "tEcrRptKwa3000TblSrvc"},
        {"v224", &tEcrKwa3000V0403::StaticClass(), "tEcrRptKwa3000Fncl224",
            {"tEcrRptKwa3000Sales224", "tEcrRptKwa3000Rcpts224", "tEcrRptKwa3000Memo224",
                "tEcrRptKwa3000SysBal224", "tEcrRptKwa3000TblSrvc224"},
            "tEcrRptKwa3000TblSrvc"},
        {"v303", &tEcrKwa3000V0304::StaticClass(), "tEcrRptKwa3000Fncl303",
            {"tEcrRptKwa3000Sales303", "tEcrRptKwa3000Rcpts303", "tEcrRptKwa3000Memo303",
                "tEcrRptKwa3000SysBal303", "tEcrRptKwa3000TblSrvc303"},
            "tEcrRptKwa3000TblSrvc303"},
    };
    const QStringList names {QStringLiteral("Financial"), QStringLiteral("Sales"), QStringLiteral("Receipts"),
        QStringLiteral("Memo"), QStringLiteral("System Balancing"), QStringLiteral("Table Service")};
    start(QStringLiteral("base"));
    for (const Family &family : families) {
        SCOPED_TRACE(family.folder);
        use(QString::fromLatin1(family.folder));
        tEcr &ecr = driver(*family.firmware);
        tEcrRpt &financial = report(ecr, QString::fromLatin1(family.head));
        const int pollsBefore = int(polls().size());
        ASSERT_TRUE(read(financial));

        // Six rows, consecutive, in chain order: the parts are found by these ids.
        const QList<TRow> all = polls();
        ASSERT_EQ(all.size(), pollsBefore + 6);
        const QList<TRow> chain = all.mid(pollsBefore);
        const int head = chain[0].value(QStringLiteral("Poll Id")).toInt();
        EXPECT_EQ(head, financial.CurPollId);
        const QStringList classes = QStringList {QString::fromLatin1(family.head)} + family.parts;
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(chain[i].value(QStringLiteral("Poll Id")).toInt(), head + i);
            EXPECT_EQ(chain[i].value(QStringLiteral("EcrRptClass")).toString(), classes[i]);
            EXPECT_EQ(chain[i].value(QStringLiteral("Report Name")).toString(), names[i]);
            EXPECT_EQ(chain[i].value(QStringLiteral("EcrClass")).toString(), ecr.ClassName());
            ExpectFixtureHeader(chain[i]);
        }
        // The financial table gets its row only when the poll is shown.
        EXPECT_TRUE(rows(QStringLiteral("tEcrRptKwa3000Financial"), head).isEmpty());

        const QList<TRow> sales = rows(QStringLiteral("tEcrRptKwa3000Sales"), head + 1);
        ASSERT_EQ(sales.size(), 1);
        ExpectFixtureFields(fields(QStringLiteral("tEcrRptKwa3000Sales")), sales[0], 2);
        const QList<TRow> receipts = rows(QStringLiteral("tEcrRptKwa3000Receipts"), head + 2);
        ASSERT_EQ(receipts.size(), 1);
        ExpectFixtureFields(fields(QStringLiteral("tEcrRptKwa3000Receipts")), receipts[0], 2);
        // "Number" and "Guests" are whole numbers: their totals are not divided.
        const QList<TRow> memo = rows(QStringLiteral("tEcrRptKwa3000Memo"), head + 3);
        ASSERT_EQ(memo.size(), 1);
        ExpectFixtureFields(fields(QStringLiteral("tEcrRptKwa3000Memo")), memo[0], 2, 0,
            {{QStringLiteral("Number Total"), 4 * 101}, {QStringLiteral("Guests Total"), 6 * 101}});
        const QList<TRow> sysBal = rows(QStringLiteral("tEcrRptKwa3000SysBal"), head + 4);
        ASSERT_EQ(sysBal.size(), 1);
        ExpectFixtureFields(fields(QStringLiteral("tEcrRptKwa3000SysBal")), sysBal[0], 2);

        const QList<TRow> service = rows(family.tableService, head + 5);
        ASSERT_EQ(service.size(), 1);
        QMap<QString, QVariant> special;
        if (QLatin1String(family.folder) != QLatin1String("v303"))
            special = {{QStringLiteral("Debit Card Count"), QVariant()},
                {QStringLiteral("Debit Card Total"), QVariant()}};
        if (QLatin1String(family.folder) == QLatin1String("v224"))
            special.insert(QStringLiteral("GC Change Total"), 0.0);
        ExpectFixtureFields(fields(family.tableService), service[0], 2, 0, special);
    }

    // The tables, their field numbers and names as the forms know them.
    const QStringList salesColumns = columns(QStringLiteral("tEcrRptKwa3000Sales"));
    ASSERT_EQ(salesColumns.size(), 88);
    EXPECT_EQ(salesColumns[1], QStringLiteral("Item Sales Count"));
    EXPECT_EQ(salesColumns[5], QStringLiteral("AItmDisc01 Count"));
    EXPECT_EQ(salesColumns[27], QStringLiteral("Adjust PLU Total"));
    EXPECT_EQ(salesColumns[60], QStringLiteral("Net Sales Total"));
    EXPECT_EQ(salesColumns[87], QStringLiteral("GS Grand Total"));
    const QStringList receiptsColumns = columns(QStringLiteral("tEcrRptKwa3000Receipts"));
    ASSERT_EQ(receiptsColumns.size(), 92);
    EXPECT_EQ(receiptsColumns[21], QStringLiteral("Charge 01 Count"));
    EXPECT_EQ(receiptsColumns[43], QStringLiteral("Gross Sales Total"));
    EXPECT_EQ(receiptsColumns[72], QStringLiteral("CA Dec Total"));
    EXPECT_EQ(receiptsColumns[91], QStringLiteral("B GC Redeem Total"));
    const QStringList memoColumns = columns(QStringLiteral("tEcrRptKwa3000Memo"));
    ASSERT_EQ(memoColumns.size(), 37);
    EXPECT_EQ(memoColumns[26], QStringLiteral("Tr1 AvgTime Count"));
    EXPECT_EQ(memoColumns[36], QStringLiteral("Cpn Trans Total"));
    const QStringList sysBalColumns = columns(QStringLiteral("tEcrRptKwa3000SysBal"));
    ASSERT_EQ(sysBalColumns.size(), 27);
    EXPECT_EQ(sysBalColumns[16], QStringLiteral("PLU Count"));
    EXPECT_EQ(sysBalColumns[23], QStringLiteral("YesterdayGr Total"));
    for (const QString &table : {QStringLiteral("tEcrRptKwa3000TblSrvc"), QStringLiteral("tEcrRptKwa3000TblSrvc303")}) {
        const QStringList service = columns(table);
        ASSERT_EQ(service.size(), 33);
        EXPECT_EQ(service[21], QStringLiteral("Avg Time Count"));
        EXPECT_EQ(service[30], QStringLiteral("GC Change Total"));
        EXPECT_EQ(service[32], QStringLiteral("Debit Card Total"));
    }
    EXPECT_EQ(columns(QStringLiteral("tEcrRptKwa3000Financial")),
        (QStringList {QStringLiteral("Poll Id"), QStringLiteral("Dummy Field")}));
}

// Figures the register's 6-byte fields hold but a long integer does not are
// stored as all nines, and the poll is kept whole: the financial chain with
// its six rows (its flag cleared as after any poll), and the PLU, major group
// and sub group weights.
TEST_F(ReportRead, FiguresBeyondTheirFieldsAreStoredAsNinesAndThePollIsKept)
{
    start(QStringLiteral("overflow"));
    tEcr &ecr = driver(tEcrKwa3000V0302::StaticClass());
    tEcrRpt &financial = report(ecr, QStringLiteral("tEcrRptKwa3000Financial"));
    const int pollsBefore = int(polls().size());
    ASSERT_TRUE(read(financial));
    EXPECT_TRUE(progress.toPlainText().contains(QStringLiteral("Clear Flag"))) << progress.toPlainText().toStdString();
    ASSERT_EQ(polls().size(), pollsBefore + 6);
    const int head = financial.CurPollId;
    const QList<TRow> memo = rows(QStringLiteral("tEcrRptKwa3000Memo"), head + 3);
    ASSERT_EQ(memo.size(), 1);
    ExpectFixtureFields(fields(QStringLiteral("tEcrRptKwa3000Memo")), memo[0], 2, 0,
        {{QStringLiteral("Number Total"), 4 * 101}, {QStringLiteral("Guests Total"), 6 * 101},
            {QStringLiteral("Tr1 AvgTime Count"), 999999}, {QStringLiteral("Tr2 AvgTime Count"), 999999}});
    const QList<TRow> service = rows(QStringLiteral("tEcrRptKwa3000TblSrvc"), head + 5);
    ASSERT_EQ(service.size(), 1);
    ExpectFixtureFields(fields(QStringLiteral("tEcrRptKwa3000TblSrvc")), service[0], 2, 0,
        {{QStringLiteral("Debit Card Count"), QVariant()}, {QStringLiteral("Debit Card Total"), QVariant()},
            {QStringLiteral("Guest Count"), 999999}, {QStringLiteral("Avg Time Count"), 2147483647}});
    EXPECT_EQ(rows(QStringLiteral("tEcrRptKwa3000Sales"), head + 1).size(), 1);
    EXPECT_EQ(rows(QStringLiteral("tEcrRptKwa3000Receipts"), head + 2).size(), 1);
    EXPECT_EQ(rows(QStringLiteral("tEcrRptKwa3000SysBal"), head + 4).size(), 1);

    struct Weights
    {
        const char *reportClass;
        QList<QList<std::pair<const char *, qint64>>> items;
    };
    const QList<Weights> weights {
        {"tEcrRptKwa3000PLU",
            {{{"Weight", 999999999}, {"Promotion Weight", 999999999}, {"Waste Weight", 999999999}, {"Count", 1}},
                {{"Weight", 2147483647}, {"Promotion Weight", 2}, {"Waste Weight", 4}, {"Count", 2}},
                {{"Weight", 3015}, {"Promotion Weight", 3}, {"Waste Weight", 6}, {"Count", 3}}}},
        {"tEcrRptKwa3000MajorGroup",
            {{{"Weight", 999999999}, {"Count", 1}}, {{"Weight", 2005}, {"Count", 2}}}},
        {"tEcrRptKwa3000SubGroup",
            {{{"Weight", 999999999}, {"Count", 1}}, {{"Weight", 2005}, {"Count", 2}}}},
    };
    for (const Weights &w : weights) {
        SCOPED_TRACE(w.reportClass);
        tEcrRpt &rpt = report(ecr, QString::fromLatin1(w.reportClass));
        ASSERT_TRUE(read(rpt));
        const QList<TRow> items = rows(rpt.TableName(), rpt.CurPollId);
        ASSERT_EQ(items.size(), w.items.size());
        for (int i = 0; i < items.size(); ++i) {
            SCOPED_TRACE(i + 1);
            EXPECT_EQ(items[i].value(QStringLiteral("Memory Number")).toInt(), i + 1);
            for (const auto &[field, value] : w.items[i])
                EXPECT_EQ(items[i].value(QString::fromLatin1(field)).toLongLong(), value) << field;
        }
    }
}

// The same poll with the data folders on a database server: the chain's poll
// index rows and its part rows are stored there.
using ReportReadOnServer = OnServer<ReportRead>;

TEST_F(ReportReadOnServer, FinancialChainIsStoredOnTheServer)
{
    ASSERT_EQ(data->engineName(), QStringLiteral("PostgreSQL"));
    start(QStringLiteral("base"));
    tEcr &ecr = driver(tEcrKwa3000V0302::StaticClass());
    tEcrRpt &financial = report(ecr, QStringLiteral("tEcrRptKwa3000Financial"));
    ASSERT_TRUE(read(financial));

    const QList<TRow> chain = polls();
    ASSERT_EQ(chain.size(), 6);
    const int head = chain[0].value(QStringLiteral("Poll Id")).toInt();
    EXPECT_EQ(head, financial.CurPollId);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(chain[i].value(QStringLiteral("Poll Id")).toInt(), head + i);
        ExpectFixtureHeader(chain[i]);
    }
    const QList<TRow> sales = rows(QStringLiteral("tEcrRptKwa3000Sales"), head + 1);
    ASSERT_EQ(sales.size(), 1);
    ExpectFixtureFields(fields(QStringLiteral("tEcrRptKwa3000Sales")), sales[0], 2);
    const QList<TRow> memo = rows(QStringLiteral("tEcrRptKwa3000Memo"), head + 3);
    ASSERT_EQ(memo.size(), 1);
    ExpectFixtureFields(fields(QStringLiteral("tEcrRptKwa3000Memo")), memo[0], 2, 0,
        {{QStringLiteral("Number Total"), 4 * 101}, {QStringLiteral("Guests Total"), 6 * 101}});
}

// The server connection dies in the middle of a poll's store (a trigger on a
// part table ends the session as its first row goes in): nothing of that
// poll is stored, the read fails and the register's flag stays set. The next
// read reconnects and stores the poll whole.
TEST_F(ReportReadOnServer, ConnectionLostInTheStoreKeepsNothingAndTheNextPollStoresItWhole)
{
    start(QStringLiteral("base"));
    tEcr &ecr = driver(tEcrKwa3000V0302::StaticClass());
    tEcrRpt &financial = report(ecr, QStringLiteral("tEcrRptKwa3000Financial"));
    ASSERT_TRUE(read(financial)); // makes the tables
    EXPECT_TRUE(progress.toPlainText().contains(QStringLiteral("Clear Flag")));
    const qsizetype pollsBefore = polls().size();
    const qsizetype memosBefore = allRows(QStringLiteral("tEcrRptKwa3000Memo")).size();

    PgServer *server = PgServer::instance();
    ASSERT_NE(server, nullptr);
    const QString installed = server->runSql(QStringLiteral(R"(
        CREATE SEQUENCE public.kwa_kill_once;
        CREATE FUNCTION public.kwa_kill_session() RETURNS trigger LANGUAGE plpgsql AS $$
        BEGIN
            IF nextval('public.kwa_kill_once') = 1 THEN
                PERFORM pg_terminate_backend(pg_backend_pid());
            END IF;
            RETURN NEW;
        END $$;
        CREATE TRIGGER kwa_kill BEFORE INSERT ON "/Data"."tEcrRptKwa3000Memo"
            FOR EACH ROW EXECUTE FUNCTION public.kwa_kill_session();
        SELECT 'ok';)"),
        login.database);
    ASSERT_EQ(installed, QStringLiteral("ok"));

    controller.received.clear();
    progress.clear();
    comm->ReadReport(&financial);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !controller.received.isEmpty(); }, ReadWait));
    EXPECT_NE(controller.messages().value(0, MpmInitial), MpmSuccessfull) << progress.toPlainText().toStdString();
    EXPECT_FALSE(progress.toPlainText().contains(QStringLiteral("Clear Flag"))) << progress.toPlainText().toStdString();
    // The progress says which table's store failed, with the alias and the
    // server, and what the server did.
    for (const QString &part : {QStringLiteral("Table tEcrRptKwa3000Memo: the alias TESTSERVER lost its connection"),
             login.server, QStringLiteral("the server ended the session")})
        EXPECT_TRUE(progress.toPlainText().contains(part)) << progress.toPlainText().toStdString();
    EXPECT_EQ(server->runSql(QStringLiteral("SELECT nextval('public.kwa_kill_once')"), login.database), "2");
    EXPECT_EQ(polls().size(), pollsBefore);
    EXPECT_EQ(allRows(QStringLiteral("tEcrRptKwa3000Memo")).size(), memosBefore);
    EXPECT_EQ(allRows(QStringLiteral("tEcrRptKwa3000Sales")).size(), memosBefore);

    ASSERT_TRUE(read(financial));
    EXPECT_TRUE(progress.toPlainText().contains(QStringLiteral("Clear Flag")));
    const QList<TRow> chain = polls();
    ASSERT_EQ(chain.size(), pollsBefore + 6);
    const int head = financial.CurPollId;
    for (const char *part : {"tEcrRptKwa3000Sales", "tEcrRptKwa3000Receipts", "tEcrRptKwa3000Memo"})
        EXPECT_EQ(allRows(QString::fromLatin1(part)).size(), memosBefore + 1) << part;
    EXPECT_EQ(rows(QStringLiteral("tEcrRptKwa3000Memo"), head + 3).size(), 1);
}

// This PC's session ends (the server ended it) while its tables stay open,
// and another PC opens a table the poll's store writes exclusively (the
// report's own table, written in bulk, or the poll index) before this PC is
// back. The store is refused with a message naming the table: nothing of the
// poll is stored and the register's flag stays set. Once the other PC closes
// the table, the next read stores the poll whole.
TEST_F(ReportReadOnServer, AStoreIntoATableAnotherPcOpenedExclusivelyMeanwhileIsRefusedUntilItIsClosed)
{
    start(QStringLiteral("base"));
    tEcr &ecr = driver(tEcrKwa3000V0302::StaticClass());
    tEcrRpt &plu = report(ecr, QStringLiteral("tEcrRptKwa3000PLU"));
    ASSERT_TRUE(read(plu)); // makes the tables and keeps them open
    const char *const reportTable = "tEcrRptKwa3000PLU";
    ASSERT_EQ(plu.TableName(), QLatin1String(reportTable));
    PgServer *server = PgServer::instance();
    ASSERT_NE(server, nullptr);
    // Counted on the server: this PC reads nothing of a table the other PC
    // holds exclusively.
    const auto count = [&](const char *table) {
        return server
            ->runSql(QStringLiteral("SELECT count(*) FROM \"/Data\".\"%1\"").arg(QLatin1String(table)),
                login.database)
            .toInt();
    };
    // The other PC's root: a folder of its own, not this PC's root.
    QTemporaryDir otherRoot;
    ASSERT_TRUE(otherRoot.isValid());
    kwa::db::Database::mapServerRoot(otherRoot.path(), login);
    struct Unmap
    {
        QString root;
        ~Unmap() { kwa::db::Database::unmapServerRoot(root); }
    } unmap {otherRoot.path()};
    ASSERT_TRUE(QDir(otherRoot.path()).mkdir(QStringLiteral("Data")));
    auto otherPc = kwa::db::Database::open(otherRoot.path() + QStringLiteral("/Data"));

    for (const char *table : {reportTable, "AllPolls"}) {
        SCOPED_TRACE(table);
        const int pollsBefore = count("AllPolls");
        const int rowsBefore = count(reportTable);
        ASSERT_GT(rowsBefore, 0);
        ASSERT_TRUE(EndServerSession(*server, data));
        kwa::db::Table other(otherPc, QString::fromLatin1(table));
        ASSERT_NO_THROW(other.open(true));

        controller.received.clear();
        progress.clear();
        comm->ReadReport(&plu);
        ASSERT_TRUE(QTest::qWaitFor([this] { return !controller.received.isEmpty(); }, ReadWait));
        const QString shown = progress.toPlainText();
        EXPECT_NE(controller.messages().value(0, MpmInitial), MpmSuccessfull) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("Clear Flag"))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("Another user opened table %1").arg(QLatin1String(table))))
            << shown.toStdString();
        EXPECT_EQ(count("AllPolls"), pollsBefore);
        EXPECT_EQ(count(reportTable), rowsBefore);

        other.close();
        ASSERT_TRUE(read(plu)) << progress.toPlainText().toStdString();
        EXPECT_TRUE(progress.toPlainText().contains(QStringLiteral("Clear Flag")));
        EXPECT_EQ(count("AllPolls"), pollsBefore + 1);
        EXPECT_EQ(count(reportTable), rowsBefore + rows(plu.TableName(), plu.CurPollId).size());
    }
}

// The data folders on the server, reached through a proxy that can lose the
// answer of the store's COMMIT, or the COMMIT itself.
using ReportReadThroughProxy = ThroughCommitProxy<ReportRead>;

// The answer of the store's COMMIT is lost, with the connection closed or
// gone silent (cut by the wait's bound): the poll was stored, so it counts
// as read, the register's flag is cleared, and it is stored once. The COMMIT
// itself is lost: nothing is stored, the read fails with the flag still set,
// and the next read stores the poll once.
TEST_F(ReportReadThroughProxy, APollWhoseCommitAnswerIsLostIsStoredOnceAndItsFlagClearedOnlyThen)
{
    start(QStringLiteral("base"));
    tEcr &ecr = driver(tEcrKwa3000V0302::StaticClass());
    tEcrRpt &financial = report(ecr, QStringLiteral("tEcrRptKwa3000Financial"));
    ASSERT_TRUE(read(financial)); // makes the tables
    const auto stored = [this](qsizetype chains) {
        EXPECT_EQ(polls().size(), 6 * chains);
        for (const char *part : {"tEcrRptKwa3000Sales", "tEcrRptKwa3000Memo"})
            EXPECT_EQ(allRows(QString::fromLatin1(part)).size(), chains) << part;
    };
    // The store takes the poll ids from their counter, the field's name
    // bound as a value: the next COMMIT of that connection is the store's.
    const QByteArray store("\0\0\0\x07" "Poll Id", 11);

    proxy->arm(CommitProxy::Cut::AnswerLost, store);
    EXPECT_TRUE(read(financial));
    EXPECT_EQ(proxy->cuts(), 1);
    EXPECT_TRUE(progress.toPlainText().contains(QStringLiteral("Clear Flag"))) << progress.toPlainText().toStdString();
    stored(2);

    proxy->arm(CommitProxy::Cut::AnswerSilent, store);
    EXPECT_TRUE(read(financial));
    EXPECT_EQ(proxy->cuts(), 2);
    EXPECT_TRUE(progress.toPlainText().contains(QStringLiteral("Clear Flag"))) << progress.toPlainText().toStdString();
    stored(3);

    proxy->arm(CommitProxy::Cut::CommitLost, store);
    controller.received.clear();
    progress.clear();
    comm->ReadReport(&financial);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !controller.received.isEmpty(); }, ReadWait));
    EXPECT_EQ(proxy->cuts(), 3);
    EXPECT_NE(controller.messages().value(0, MpmInitial), MpmSuccessfull) << progress.toPlainText().toStdString();
    EXPECT_FALSE(progress.toPlainText().contains(QStringLiteral("Clear Flag"))) << progress.toPlainText().toStdString();
    EXPECT_TRUE(progress.toPlainText().contains(QStringLiteral("not stored"))) << progress.toPlainText().toStdString();
    stored(3);

    ASSERT_TRUE(read(financial));
    EXPECT_TRUE(progress.toPlainText().contains(QStringLiteral("Clear Flag")));
    stored(4);
}

// The server shut down at once while a chain's part opens its report table
// (here: as the table check shows its text, between the check and the open):
// the opening fails naming the lost server with the alias; no table is called
// corrupted and nothing goes on to a table that is not open. Once the server
// is back, the next poll stores.
TEST_F(ReportReadOnServer, AServerShutDownWhileAReportTableOpensIsNamedAsSuchNotAsACorruptedTable)
{
    start(QStringLiteral("base"));
    tEcrRpt &financial = report(driver(tEcrKwa3000V0302::StaticClass()), QStringLiteral("tEcrRptKwa3000Financial"));
    ASSERT_TRUE(read(financial));
    const qsizetype pollsBefore = polls().size();
    PgServer *server = PgServer::instance();
    ASSERT_NE(server, nullptr);
    // Another PC's change of a field the check cannot mend: its text is shown
    // at every opening.
    ASSERT_EQ(server->runSql(QStringLiteral("UPDATE \"/Data\"._kwa_tables SET definition = jsonb_set(definition::jsonb, "
                                            "'{fields,1}', definition::jsonb #> '{fields,1}' || "
                                            "'{\"kind\": \"Memo\", \"size\": 3}')::text WHERE name = "
                                            "'tEcrRptKwa3000Financial'; CHECKPOINT; SELECT 'ok'"),
                  login.database),
        "ok");
    bool stopped = false;
    answers.setResponder([&](const kwa::ui::Prompt &) {
        if (!stopped)
            stopped = server->stop();
        return kwa::ui::Reply(kwa::ui::ModalResult::Ok);
    });
    // Back for the tests after this one, whatever becomes of this one.
    struct StartAgain
    {
        PgServer *server;
        bool &stopped;
        ~StartAgain()
        {
            if (stopped)
                server->startAgain();
        }
    } startAgain {server, stopped};

    // Another register's driver: its report objects open their tables anew.
    tEcrRpt &part = report(driver(tEcrKwa3000V0302::StaticClass()), QStringLiteral("tEcrRptKwa3000Financial"));
    try {
        std::unique_ptr<kwa::db::Table> table = part.OpenRptTable();
        ADD_FAILURE() << "answered a table, open: " << table->isOpen();
    } catch (const kwa::db::EDBEngineError &e) {
        EXPECT_EQ(e.code(), kwa::db::ErrIo);
        for (const QString &word : {QStringLiteral("TESTSERVER"), login.server})
            EXPECT_TRUE(e.message().contains(word)) << e.message().toStdString();
    }
    ASSERT_TRUE(stopped);
    const QString shown = answers.messages().join(QLatin1Char('\n'));
    EXPECT_FALSE(shown.contains(QStringLiteral("corrupted"))) << shown.toStdString();

    stopped = false;
    ASSERT_TRUE(server->startAgain());
    answers.setResponder({});
    ASSERT_TRUE(read(financial));
    EXPECT_EQ(polls().size(), pollsBefore + 6);
}

// Two program processes on two PCs (two roots, one server database) poll a
// register each into the same data and read each other's polls. The test
// runs itself twice as the two PCs.
TEST_F(ReportReadOnServer, TwoPcsPollIntoOneDatabaseAndSeeEachOthersPolls)
{
    if (isPc()) {
        start(QStringLiteral("base"));
        tEcr &ecr = driver(tEcrKwa3000V0302::StaticClass());
        ASSERT_TRUE(read(report(ecr, QStringLiteral("tEcrRptKwa3000Financial"))));
        // The other PC's chain shows up here too.
        EXPECT_TRUE(QTest::qWaitFor([this] { return polls().size() == 12; }, ReadWait)) << polls().size();
        return;
    }

    std::vector<std::unique_ptr<QProcess>> pcs;
    for (int pc = 1; pc <= 2; ++pc) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KWA_PC_SERVER"), login.server);
        environment.insert(QStringLiteral("KWA_PC_DATABASE"), login.database);
        environment.insert(QStringLiteral("KWA_PC_USER"), login.user);
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=ReportReadOnServer.TwoPcsPollIntoOneDatabaseAndSeeEachOthersPolls")});
        pcs.push_back(std::move(process));
    }
    for (const auto &process : pcs) {
        ASSERT_TRUE(process->waitForFinished(3 * ReadWait));
        EXPECT_EQ(process->exitCode(), 0) << process->readAll().toStdString();
    }
    // Twelve poll index rows of distinct ids, two of each part, each part
    // with its rows.
    const QList<TRow> all = polls();
    ASSERT_EQ(all.size(), 12);
    QSet<int> ids;
    QList<int> sales;
    for (const TRow &poll : all) {
        ids.insert(poll.value(QStringLiteral("Poll Id")).toInt());
        ExpectFixtureHeader(poll);
        if (poll.value(QStringLiteral("EcrRptClass")).toString() == QLatin1String("tEcrRptKwa3000Sales"))
            sales.append(poll.value(QStringLiteral("Poll Id")).toInt());
    }
    EXPECT_EQ(ids.size(), 12);
    ASSERT_EQ(sales.size(), 2);
    for (int id : sales)
        EXPECT_EQ(rows(QStringLiteral("tEcrRptKwa3000Sales"), id).size(), 1);
}

// Cashier and day/shift of both layouts: one row per record, memory numbers
// from the block numbers, names copied from the employee table.
TEST_F(ReportRead, CashierAndDayShiftOfEachLayout)
{
    struct Case
    {
        const char *folder;
        const TClassRef *firmware;
        const char *className;
        const char *table;
        const char *memoryField;
        int fieldCount;
    };
    const Case cases[] {
        {"base", &tEcrKwa3000V0402::StaticClass(), "tEcrRptKwa3000Cashier", "tEcrRptKwa3000Cashier",
            "Memory Number", 154},
        {"v303", &tEcrKwa3000V0305::StaticClass(), "tEcrRptKwa3000Cshr303", "tEcrRptKwa3000Cshr303",
            "Memory Number", 156},
        {"base", &tEcrKwa3000V0402::StaticClass(), "tEcrRptKwa3000DayShift", "tEcrRptKwa3000DayShift",
            "Day Shift Id", 154},
        {"v303", &tEcrKwa3000V0305::StaticClass(), "tEcrRptKwa3000DayShift303", "tEcrRptKwa3000DaySh303",
            "Day Shift Id", 156},
    };
    start(QStringLiteral("base"));
    bool employees = false;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.className);
        use(QString::fromLatin1(c.folder));
        tEcr &ecr = driver(*c.firmware);
        if (!employees) {
            // One employee table for all: the drivers share the program ID.
            makeProgramTable(ecr, QStringLiteral("tEcrPrgKwa3000Employee"),
                {{QStringLiteral("Number"), kwa::db::FieldKind::Long, 0},
                    {QStringLiteral("Name"), kwa::db::FieldKind::Alpha, 12}},
                {{1, QStringLiteral("ANNE")}, {3, QStringLiteral("CARL")}});
            employees = true;
        }
        tEcrRpt &rpt = report(ecr, QString::fromLatin1(c.className));
        ASSERT_TRUE(read(rpt));
        const QString table = QString::fromLatin1(c.table);
        const QList<kwa::db::FieldDef> tableFields = fields(table);
        ASSERT_EQ(tableFields.size(), c.fieldCount);
        const QList<TRow> stored = rows(table, rpt.CurPollId);
        ASSERT_EQ(stored.size(), 3);
        const QStringList names {QStringLiteral("ANNE"), QStringLiteral("Undefined"), QStringLiteral("CARL")};
        for (int r = 0; r < 3; ++r) {
            SCOPED_TRACE(r);
            EXPECT_EQ(stored[r].value(QString::fromLatin1(c.memoryField)).toInt(), r + 1);
            EXPECT_EQ(stored[r].value(QStringLiteral("Name")).toString(), names[r]);
            ExpectFixtureFields(tableFields, stored[r], 4, r);
        }
        const QStringList names2 = columns(table);
        EXPECT_EQ(names2[1], QString::fromLatin1(c.memoryField));
        EXPECT_EQ(names2[22], QStringLiteral("Number of Guests Count"));
        EXPECT_EQ(names2[44], QStringLiteral("Cash Drawer Declare"));
        EXPECT_EQ(names2[101], QStringLiteral("Number of Guest Count"));
        EXPECT_EQ(names2[153], QStringLiteral("GC Change Total"));
        EXPECT_FALSE(names2.contains(QStringLiteral("GC Change Count")));
    }
}

// Inventory, major group, coupon, clock punches and the journal, read
// through the link, with names where the program tables hold them.
TEST_F(ReportRead, InventoryMajorGroupCouponClockPunchesJournal)
{
    start(QStringLiteral("base"));
    tEcr &ecr = driver(tEcrKwa3000V0302::StaticClass());

    // Inventory: no inventory item table, so every item reads the defaults.
    tEcrRpt &inventory = report(ecr, QStringLiteral("tEcrRptKwa3000Invt"));
    ASSERT_TRUE(read(inventory));
    const QList<TRow> items = rows(QStringLiteral("tEcrRptKwa3000Invt"), inventory.CurPollId);
    ASSERT_EQ(items.size(), 53);
    const QStringList quantities {QStringLiteral("Begin"), QStringLiteral("Actual"), QStringLiteral("Receipt"),
        QStringLiteral("Trans In"), QStringLiteral("Trans Out"), QStringLiteral("Waste"), QStringLiteral("Total")};
    for (int i : {0, 49, 50, 52}) {
        SCOPED_TRACE(i);
        const int n = i + 1; // 51 to 53 come from the second record block
        EXPECT_EQ(items[i].value(QStringLiteral("Memory Number")).toInt(), n);
        for (int k = 1; k <= 7; ++k)
            EXPECT_EQ(items[i].value(quantities[k - 1]).toInt(), k == 6 ? -(n * 10 + k) : n * 10 + k);
        EXPECT_EQ(items[i].value(QStringLiteral("Descriptor")).toString(), QStringLiteral("Undefined"));
        EXPECT_EQ(items[i].value(QStringLiteral("FCTR")).toInt(), 1);
        EXPECT_EQ(items[i].value(QStringLiteral("Unit Desc")).toString(), QStringLiteral("UNDF"));
        EXPECT_DOUBLE_EQ(items[i].value(QStringLiteral("Cost")).toDouble(), 0.0);
        EXPECT_EQ(items[i].value(QStringLiteral("Recipe Unit")).toString(), QStringLiteral("UNDF"));
    }

    // Major group: names from the major group table.
    makeProgramTable(ecr, QStringLiteral("tEcrPrgKwa3000MajGrp"),
        {{QStringLiteral("Number"), kwa::db::FieldKind::Short, 0},
            {QStringLiteral("Descriptor"), kwa::db::FieldKind::Alpha, 12},
            {QStringLiteral("Percent"), kwa::db::FieldKind::Number, 0}},
        {{2, QStringLiteral("DRINKS"), 12.5}, {21, QStringLiteral("FOOD"), 50.0}});
    tEcrRpt &groups = report(ecr, QStringLiteral("tEcrRptKwa3000MajorGroup"));
    ASSERT_TRUE(read(groups));
    const QList<TRow> group = rows(QStringLiteral("tEcrRptKwa3000MajGroup"), groups.CurPollId);
    ASSERT_EQ(group.size(), 21);
    for (int n : {1, 2, 20, 21}) {
        SCOPED_TRACE(n);
        const TRow &row = group[n - 1];
        EXPECT_EQ(row.value(QStringLiteral("Memory Number")).toInt(), n);
        EXPECT_DOUBLE_EQ(row.value(QStringLiteral("Total")).toDouble(), n * 1.23);
        EXPECT_EQ(row.value(QStringLiteral("Count")).toInt(), n);
        EXPECT_EQ(row.value(QStringLiteral("Weight")).toInt(), n * 1000 + 5);
    }
    EXPECT_EQ(group[0].value(QStringLiteral("Name")).toString(), QStringLiteral("Undefined"));
    EXPECT_EQ(group[1].value(QStringLiteral("Name")).toString(), QStringLiteral("DRINKS"));
    EXPECT_EQ(group[20].value(QStringLiteral("Name")).toString(), QStringLiteral("FOOD"));
    EXPECT_FALSE(group[0].contains(QStringLiteral("Percent")));

    // Coupon: firmware 3.02 names coupons from tEcrPrgKwa3000Coupon by CLU.
    makeProgramTable(ecr, QStringLiteral("tEcrPrgKwa3000Coupon"),
        {{QStringLiteral("CLU"), kwa::db::FieldKind::Long, 0},
            {QStringLiteral("Descriptor"), kwa::db::FieldKind::Alpha, 12}},
        {{183, QStringLiteral("TWO FOR ONE")}});
    tEcrRpt &coupons = report(ecr, QStringLiteral("tEcrRptKwa3000Coupon"));
    ASSERT_TRUE(read(coupons));
    const QList<TRow> coupon = rows(QStringLiteral("tEcrRptKwa3000Coupon"), coupons.CurPollId);
    ASSERT_EQ(coupon.size(), 183);
    EXPECT_DOUBLE_EQ(coupon[0].value(QStringLiteral("Total")).toDouble(), 0.07);
    EXPECT_DOUBLE_EQ(coupon[1].value(QStringLiteral("Total")).toDouble(), -0.14);
    EXPECT_EQ(coupon[1].value(QStringLiteral("Count")).toInt(), 1002);
    EXPECT_EQ(coupon[182].value(QStringLiteral("Memory Number")).toInt(), 183);
    EXPECT_EQ(coupon[182].value(QStringLiteral("Name")).toString(), QStringLiteral("TWO FOR ONE"));
    EXPECT_EQ(coupon[181].value(QStringLiteral("Name")).toString(), QStringLiteral("Undefined"));

    // Clock punches: four expectedSlots per employee, 80 employees a block.
    makeProgramTable(ecr, QStringLiteral("tEcrPrgKwa3000JobCodes"),
        {{QStringLiteral("Number"), kwa::db::FieldKind::Short, 0},
            {QStringLiteral("Descriptor"), kwa::db::FieldKind::Alpha, 12}},
        {{12, QStringLiteral("COOK")}});
    std::unique_ptr<TObject> object = StreamableClassByName(QStringLiteral("tEcrRptKwa3000ClkPnchs")).CreateBlank();
    auto &punches = static_cast<tEcrRpt &>(*object);
    punches.SetOwner(&ecr);
    ASSERT_TRUE(read(punches));
    const QList<TRow> punch = rows(QStringLiteral("tEcrRptKwa3000ClkPnchs"), punches.CurPollId);
    ASSERT_EQ(punch.size(), 12);
    struct Slot
    {
        int employee, sequence, job;
        QTime start, stop;
        bool onBreak;
        const char *jobName;
    };
    const Slot expectedSlots[] {{1, 1, 12, QTime(8, 0), QTime(12, 30), false, "COOK"},
        {1, 2, 12, QTime(13, 0), QTime(17, 0), true, "COOK"}, {1, 3, 0, QTime(0, 0), QTime(0, 0), true, "Undefined"},
        {1, 4, 3, QTime(23, 59), QTime(23, 59), false, "Undefined"},
        {2, 1, 5, QTime(9, 0), QTime(10, 0), false, "Undefined"},
        {81, 1, 7, QTime(6, 15), QTime(14, 45), false, "Undefined"}};
    for (const Slot &s : expectedSlots) {
        SCOPED_TRACE(s.employee * 10 + s.sequence);
        const auto found = std::find_if(punch.begin(), punch.end(), [&s](const TRow &row) {
            return row.value(QStringLiteral("Employee No")).toInt() == s.employee
                && row.value(QStringLiteral("Sequence")).toInt() == s.sequence;
        });
        ASSERT_NE(found, punch.end());
        EXPECT_EQ(found->value(QStringLiteral("Job Code")).toInt(), s.job);
        EXPECT_EQ(found->value(QStringLiteral("Start Time")).toTime(), s.start);
        EXPECT_EQ(found->value(QStringLiteral("Stop Time")).toTime(), s.stop);
        EXPECT_EQ(found->value(QStringLiteral("Break")).toBool(), s.onBreak);
        EXPECT_EQ(found->value(QStringLiteral("Job Name")).toString(), QString::fromLatin1(s.jobName));
        EXPECT_EQ(found->value(QStringLiteral("Name")).toString(), QStringLiteral("Undefined"));
    }

    // Journal: entries cut out of the stream across the blocks.
    tEcrRpt &journal = report(ecr, QStringLiteral("tEcrRptKwa3000Ej"));
    ASSERT_TRUE(read(journal));
    const QList<TRow> entries = rows(QStringLiteral("tEcrRptKwa3000Ej"), journal.CurPollId);
    const QStringList expected {QStringLiteral("SALE  1.00"), QString::fromLatin1("AB\x1f" "CD"),
        QStringLiteral("CONTINUED 01"), QStringLiteral("A LONG ENTRY OF 28 BYTES...."), QString()};
    ASSERT_EQ(entries.size(), expected.size());
    for (int i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].value(QStringLiteral("Memory Number")).toInt(), i + 1);
        EXPECT_EQ(entries[i].value(QStringLiteral("Entry")).toString(), expected[i]);
    }
    const QList<TRow> all = polls();
    const TRow &ej = all.last();
    EXPECT_EQ(ej.value(QStringLiteral("Poll Type")).toString(), QStringLiteral("E.J."));
    EXPECT_EQ(ej.value(QStringLiteral("Polled Area")).toString(), QStringLiteral("E.J."));
}

// The PLU report read through the link, as both of its classes: 53 items in
// two record blocks, codes, names and sub groups from the PLU table.
TEST_F(ReportRead, PluItemsOfBothClasses)
{
    start(QStringLiteral("base"));
    tEcr &ecr = driver(tEcrKwa3000V0403::StaticClass());
    makeProgramTable(ecr, QStringLiteral("tEcrPrgKwa3000PLU"),
        {{QStringLiteral("Memory Number"), kwa::db::FieldKind::Long, 0},
            {QStringLiteral("PluCode"), kwa::db::FieldKind::Long, 0},
            {QStringLiteral("Descriptor"), kwa::db::FieldKind::Alpha, 12},
            {QStringLiteral("SubGrp"), kwa::db::FieldKind::Short, 0}},
        {{2, 2002, QStringLiteral("COFFEE"), 4}, {53, 5003, QStringLiteral("TEA"), 4}});
    for (const char *className : {"tEcrRptKwa3000PLU", "tEcrRptKwa3000PLUBySubGroup"}) {
        SCOPED_TRACE(className);
        tEcrRpt &rpt = report(ecr, QString::fromLatin1(className));
        ASSERT_TRUE(read(rpt));
        ExpectFixtureHeader(polls().last());
        const QList<TRow> items = rows(QString::fromLatin1(className), rpt.CurPollId);
        ASSERT_EQ(items.size(), 53);
        for (const TRow &item : items) {
            const int n = item.value(QStringLiteral("Memory Number")).toInt();
            SCOPED_TRACE(n);
            EXPECT_DOUBLE_EQ(item.value(QStringLiteral("Total")).toDouble(), (n == 2 ? -2.5 : 2.5) * n);
            EXPECT_EQ(item.value(QStringLiteral("Count")).toInt(), n);
            EXPECT_EQ(item.value(QStringLiteral("Promotion")).toInt(), n % 3);
            EXPECT_EQ(item.value(QStringLiteral("Waste")).toInt(), -(n % 2));
            EXPECT_EQ(item.value(QStringLiteral("Weight")).toInt(), n * 1000 + 15);
            EXPECT_EQ(item.value(QStringLiteral("Promotion Weight")).toInt(), n);
            EXPECT_EQ(item.value(QStringLiteral("Waste Weight")).toInt(), 2 * n);
            const bool programmed = n == 2 || n == 53;
            EXPECT_EQ(item.value(QStringLiteral("PluCode")).toInt(), n == 2 ? 2002 : n == 53 ? 5003 : 0);
            EXPECT_EQ(item.value(QStringLiteral("Name")).toString(),
                n == 2 ? QStringLiteral("COFFEE") : n == 53 ? QStringLiteral("TEA") : QStringLiteral("Undefined"));
            if (item.contains(QStringLiteral("Group Number"))) {
                EXPECT_EQ(item.value(QStringLiteral("Group Number")).toInt(), programmed ? 4 : 0);
            }
        }
    }
}

// The time period report and the reports its option 6 chooses read behind
// it over one connection, in bit order, each with its own poll index row.
TEST_F(ReportRead, TimePeriodChains)
{
    start(QStringLiteral("base"));
    tEcr &ecr = driver(tEcrKwa3000V0302::StaticClass());
    tEcrRpt &timePeriod = report(ecr, QStringLiteral("tEcrRptKwa3000TimePeriod"));
    struct Case
    {
        int option;
        QStringList names;
    };
    const Case cases[] {{0, {QStringLiteral("Time Period")}},
        {5, {QStringLiteral("Time Period"), QStringLiteral("Time Period Group"), QStringLiteral("Time Period Take Out")}},
        {31,
            {QStringLiteral("Time Period"), QStringLiteral("Time Period Group"), QStringLiteral("Time Period Eat In"),
                QStringLiteral("Time Period Take Out"), QStringLiteral("Time Period Track 1"),
                QStringLiteral("Time Period Track 2")}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.option);
        timePeriod.SetOption(6, c.option);
        const int before = int(polls().size());
        ASSERT_TRUE(read(timePeriod));
        const QList<TRow> chain = polls().mid(before);
        ASSERT_EQ(chain.size(), c.names.size());
        for (int i = 0; i < chain.size(); ++i) {
            EXPECT_EQ(chain[i].value(QStringLiteral("Report Name")).toString(), c.names[i]);
            ExpectFixtureHeader(chain[i]);
        }

        const QList<TRow> periods
            = rows(QStringLiteral("tEcrRptKwa3000TimePer"), chain[0].value(QStringLiteral("Poll Id")).toInt());
        ASSERT_EQ(periods.size(), 48);
        for (int p : {1, 5, 48}) {
            EXPECT_EQ(periods[p - 1].value(QStringLiteral("Memory Number")).toInt(), p);
            EXPECT_EQ(periods[p - 1].value(QStringLiteral("Customer")).toInt(), p);
            EXPECT_DOUBLE_EQ(periods[p - 1].value(QStringLiteral("Total")).toDouble(), (p == 5 ? -1 : 1) * p * 10.01);
        }
        for (int i = 1; i < chain.size(); ++i) {
            const int poll = chain[i].value(QStringLiteral("Poll Id")).toInt();
            const QString name = c.names[i];
            if (name == QLatin1String("Time Period Group")) {
                const QList<TRow> groups = rows(QStringLiteral("tEcrRptKwa3000TpGrp"), poll);
                ASSERT_EQ(groups.size(), 7);
                const TRow &period7 = groups[6];
                EXPECT_EQ(period7.value(QStringLiteral("Memory Number")).toInt(), 7);
                EXPECT_DOUBLE_EQ(period7.value(QStringLiteral("Group 01 Total")).toDouble(), 7.01);
                EXPECT_EQ(period7.value(QStringLiteral("Group 01 Count")).toInt(), 71);
                EXPECT_DOUBLE_EQ(period7.value(QStringLiteral("Group 20 Total")).toDouble(), 7.20);
                EXPECT_EQ(period7.value(QStringLiteral("Group 20 Count")).toInt(), 90);
                EXPECT_DOUBLE_EQ(period7.value(QStringLiteral("All Groups Total")).toDouble(), 7000.0);
                EXPECT_EQ(period7.value(QStringLiteral("All Groups Count")).toInt(), 7000);
                continue;
            }
            // Eat in 1, take out 2, track 1 3, track 2 4.
            const int k = c.option == 5 ? 2 : i - 1;
            const QList<TRow> looks = rows(QStringLiteral("tEcrRptKwa3000TimePer"), poll);
            ASSERT_EQ(looks.size(), 3) << name.toStdString();
            for (int p = 1; p <= 3; ++p) {
                EXPECT_EQ(looks[p - 1].value(QStringLiteral("Customer")).toInt(), k * 100 + p);
                EXPECT_DOUBLE_EQ(looks[p - 1].value(QStringLiteral("Total")).toDouble(), k * 100 + p / 100.0);
            }
        }
    }
}

// The time keeping report, and the clock punches read behind it when its
// option 6 asks for them.
TEST_F(ReportRead, TimeKeepingAndItsClockPunches)
{
    start(QStringLiteral("base"));
    tEcr &ecr = driver(tEcrKwa3000V0302::StaticClass());
    tEcrRpt &timeKeeping = report(ecr, QStringLiteral("tEcrRptKwa3000TimeKeeping"));
    for (int option : {0, 1}) {
        SCOPED_TRACE(option);
        timeKeeping.SetOption(6, option);
        const int before = int(polls().size());
        ASSERT_TRUE(read(timeKeeping));
        const QList<TRow> chain = polls().mid(before);
        ASSERT_EQ(chain.size(), option + 1);
        EXPECT_EQ(chain[0].value(QStringLiteral("Report Name")).toString(), QStringLiteral("Time Keeping"));
        if (option) {
            EXPECT_EQ(chain[1].value(QStringLiteral("Report Name")).toString(), QStringLiteral("Clock Punches"));
        }
        const QList<TRow> stored = rows(QStringLiteral("tEcrRptKwa3000TimeKeep"), timeKeeping.CurPollId);
        ASSERT_EQ(stored.size(), 8);
        int tipped = 0;
        for (const TRow &row : stored) {
            const int employee = row.value(QStringLiteral("Employee No")).toInt();
            const int sequence = row.value(QStringLiteral("Sequence")).toInt();
            const int job = row.value(QStringLiteral("Job Code")).toInt();
            SCOPED_TRACE(employee * 10 + sequence);
            if (row.value(QStringLiteral("Tips")).toDouble() != 0)
                ++tipped;
            if (sequence != 1) {
                EXPECT_EQ(job, 0);
                EXPECT_DOUBLE_EQ(row.value(QStringLiteral("Regular Hrs")).toDouble(), 0);
                continue;
            }
            EXPECT_EQ(job, employee == 1 ? 12 : 3);
            EXPECT_DOUBLE_EQ(row.value(QStringLiteral("Tips")).toDouble(), employee == 1 ? 5.0 : 0.0);
            EXPECT_DOUBLE_EQ(row.value(QStringLiteral("Regular Hrs")).toDouble(), employee == 1 ? 8.0 : 4.25);
            EXPECT_DOUBLE_EQ(row.value(QStringLiteral("Over Time Hrs")).toDouble(), employee == 1 ? 0.5 : 0.0);
        }
        EXPECT_EQ(tipped, 1);
    }
}

} // namespace
