#include "core/global_databases.h"
#include "core/global_object_database.h"
#include "core/object_database.h"
#include "platform/dbconfig/engine_config.h"
#include "platform/eventloop/event_loop.h"
#include "platform/ui/test_answers.h"
#include "tests/support/temp_root.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Runs `body` inside the application's main loop; returns the loop's exit code
// (0 when the body asked for no quit, -99 when nothing ended the loop in 30 s).
int runInMainLoop(const std::function<void()> &body)
{
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-99); });
    guard.start(30000);
    QTimer::singleShot(0, [&] {
        body();
        if (!kwa::eventloop::quitRequested())
            QCoreApplication::exit(0);
    });
    return QCoreApplication::exec();
}

} // namespace

TEST(GlobalObjectDatabase, MissingDataAliasShowsTheTerminationMessageOnceAndQuits)
{
    TempRoot root;
    kwa::ui::TestAnswers answers;
    TObjectDatabase *first = nullptr;
    TObjectDatabase *again = reinterpret_cast<TObjectDatabase *>(1);
    bool quitAsked = false;
    // A call made while the message is up (re-entrantly) shows no second one.
    answers.setResponder([&](const kwa::ui::Prompt &) {
        again = OpenObjectDatabase();
        return kwa::ui::Reply(kwa::ui::ModalResult::Ok);
    });
    const int code = runInMainLoop([&] {
        first = OpenObjectDatabase();
        quitAsked = kwa::eventloop::quitRequested();
    });

    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(again, nullptr);
    EXPECT_EQ(ObjectDatabase(), nullptr);
    EXPECT_TRUE(quitAsked);
    EXPECT_EQ(code, 1);
    ASSERT_EQ(answers.messages().size(), 1);
    const QString message = answers.messages().front();
    EXPECT_TRUE(message.startsWith(QStringLiteral("Got Error: "))) << message.toStdString();
    EXPECT_GT(
        message.size(), QStringLiteral("Got Error: .   Can not find DB.  Program will terminate.").size());
    EXPECT_TRUE(message.endsWith(QStringLiteral(".   Can not find DB.  Program will terminate.")))
        << message.toStdString();
}

TEST(GlobalObjectDatabase, OpensOnTheDataAliasAndClosesOnlyWithoutUsers)
{
    TempRoot root;
    auto config = kwa::dbconfig::EngineConfig::load(root.file(QStringLiteral("engine/IDAPI32.CFG")));
    config.addAlias(GetDataAliasName(), QStringLiteral("PARADOX"), QStringLiteral("PATH:C:\\Data"));
    config.save();
    root.makeDir(QStringLiteral("Data"));
    kwa::ui::TestAnswers answers;

    TObjectDatabase *database = OpenObjectDatabase();
    ASSERT_NE(database, nullptr) << answers.messages().join(u'\n').toStdString();
    EXPECT_TRUE(database->IsOpen());
    EXPECT_EQ(database->Driver().DatabaseName(), GetDataAliasName());
    EXPECT_EQ(OpenObjectDatabase(), database);
    EXPECT_EQ(ObjectDatabase(), database);

    AddObjectDatabaseUser();
    AddObjectDatabaseUser();
    RemoveObjectDatabaseUser();
    EXPECT_EQ(ObjectDatabaseUsers(), 1);
    CloseObjectDatabase();
    EXPECT_EQ(ObjectDatabase(), database);
    EXPECT_TRUE(database->IsOpen());

    RemoveObjectDatabaseUser();
    CloseObjectDatabase();
    EXPECT_EQ(ObjectDatabase(), nullptr);
    CloseObjectDatabase();
    EXPECT_TRUE(answers.messages().isEmpty());
    EXPECT_FALSE(kwa::eventloop::quitRequested());
}

// An error that ends with a full stop of its own (the data alias is a server
// alias with a PASSWORD line) stands before the box's text with one full
// stop, not two.
TEST(GlobalObjectDatabase, AnErrorEndingInAFullStopIsShownWithOneBeforeTheBoxText)
{
    TempRoot root;
    auto config = kwa::dbconfig::EngineConfig::load(root.file(QStringLiteral("engine/IDAPI32.CFG")));
    config.addAlias(GetDataAliasName(), kwa::dbconfig::ServerType,
        QList<kwa::dbconfig::AliasParam> {{QStringLiteral("PATH"), QStringLiteral("C:\\Data")},
            {QStringLiteral("SERVER NAME"), QStringLiteral("db.example")},
            {QStringLiteral("DATABASE NAME"), QStringLiteral("shop")}, {QStringLiteral("USER NAME"), QStringLiteral("pc")}});
    config.save();
    QFile text(config.filePath());
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    QByteArray content = text.readAll();
    text.close();
    content.replace("USER NAME=pc", "USER NAME=pc\r\nPASSWORD=secret");
    ASSERT_TRUE(content.contains("PASSWORD=secret"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly | QIODevice::Truncate));
    text.write(content);
    text.close();

    kwa::ui::TestAnswers answers;
    const int code = runInMainLoop([&] { EXPECT_EQ(OpenObjectDatabase(), nullptr); });
    EXPECT_EQ(code, 1);
    ASSERT_EQ(answers.messages().size(), 1);
    const QString message = answers.messages().front();
    EXPECT_TRUE(message.contains(QStringLiteral("(PGPASSWORD).   Can not find DB.  Program will terminate.")))
        << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("..   Can not find DB"))) << message.toStdString();
}

// An error that ends in a question (the client library asks whether a server
// listens on the socket it tried) takes no full stop after it.
TEST(GlobalObjectDatabase, AnErrorEndingInAQuestionTakesNoFullStopAfterIt)
{
    TempRoot root;
    auto config = kwa::dbconfig::EngineConfig::load(root.file(QStringLiteral("engine/IDAPI32.CFG")));
    // A socket folder where no server listens.
    config.addAlias(GetDataAliasName(), kwa::dbconfig::ServerType,
        QList<kwa::dbconfig::AliasParam> {{QStringLiteral("PATH"), QStringLiteral("C:\\Data")},
            {QStringLiteral("SERVER NAME"), root.makeDir(QStringLiteral("no-server"))},
            {QStringLiteral("DATABASE NAME"), QStringLiteral("shop")}, {QStringLiteral("USER NAME"), QStringLiteral("pc")}});
    config.save();

    kwa::ui::TestAnswers answers;
    const int code = runInMainLoop([&] { EXPECT_EQ(OpenObjectDatabase(), nullptr); });
    EXPECT_EQ(code, 1);
    ASSERT_EQ(answers.messages().size(), 1);
    const QString message = answers.messages().front();
    EXPECT_TRUE(message.contains(QStringLiteral("?   Can not find DB.  Program will terminate."))) << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("?."))) << message.toStdString();
}

// No folder where the data alias leads: one message says that the program
// ends and what to do, and the program ends; no folder is made.
TEST(GlobalObjectDatabase, NoDataFolderEndsTheProgramWithOneMessageSayingWhatToDo)
{
    TempRoot root;
    auto config = kwa::dbconfig::EngineConfig::load(root.file(QStringLiteral("engine/IDAPI32.CFG")));
    config.addAlias(GetDataAliasName(), QStringLiteral("PARADOX"), QStringLiteral("PATH:C:\\Shop\\Data"));
    config.save();

    kwa::ui::TestAnswers answers;
    const int code = runInMainLoop([&] { EXPECT_EQ(OpenObjectDatabase(), nullptr); });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(answers.messages(),
        QStringList {QStringLiteral("The data folder %1 is not there: nothing was written, and the program ends now. "
                                    "Put the data folder back, then start the program again.")
                         .arg(QDir::toNativeSeparators(root.file(QStringLiteral("Shop"))))});
    EXPECT_FALSE(QFileInfo::exists(root.file(QStringLiteral("Shop"))));
}

namespace {

// A folder of the test's mounted read-only at another path, as a share
// mounted read-only; unmounted when the test ends. Needs the right to mount.
class ReadOnlyView
{
public:
    ReadOnlyView(const QString &folder, const QString &view)
        : m_view(view)
    {
        QDir().mkpath(view);
        m_mounted = run({QStringLiteral("--bind"), folder, view})
            && run({QStringLiteral("-o"), QStringLiteral("remount,bind,ro"), view});
    }
    ~ReadOnlyView()
    {
        QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_view});
    }
    ReadOnlyView(const ReadOnlyView &) = delete;
    ReadOnlyView &operator=(const ReadOnlyView &) = delete;
    bool mounted() const { return m_mounted; }

private:
    static bool run(const QStringList &arguments)
    {
        return QProcess::execute(QStringLiteral("mount"), arguments) == 0;
    }
    QString m_view;
    bool m_mounted = false;
};

} // namespace

// A data folder that cannot be written to (a share mounted read-only) and
// holds no database yet: the message says so in the program's words and
// what to do, and the program ends; nothing of the engine's text reaches the
// user.
TEST(GlobalObjectDatabase, AReadOnlyDataFolderEndsTheProgramWithOneMessageSayingWhatToDo)
{
    TempRoot root;
    ReadOnlyView view(root.makeDir(QStringLiteral("Data")), root.file(QStringLiteral("Shared")));
    if (!view.mounted())
        GTEST_SKIP() << "a read-only mount needs the right to mount";
    auto config = kwa::dbconfig::EngineConfig::load(root.file(QStringLiteral("engine/IDAPI32.CFG")));
    config.addAlias(GetDataAliasName(), QStringLiteral("PARADOX"), QStringLiteral("PATH:C:\\Shared"));
    config.save();

    kwa::ui::TestAnswers answers;
    const int code = runInMainLoop([&] { EXPECT_EQ(OpenObjectDatabase(), nullptr); });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(answers.messages(),
        QStringList {QStringLiteral("The data folder %1 cannot be written to: nothing was written, and the program "
                                    "ends now. Let this user write in the data folder (or mount it writable), then "
                                    "start the program again.")
                         .arg(QDir::toNativeSeparators(root.file(QStringLiteral("Shared"))))});
    EXPECT_EQ(QDir(root.file(QStringLiteral("Data"))).entryList(QDir::Files | QDir::Hidden), QStringList());
}
