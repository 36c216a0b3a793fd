#include "core/global_databases.h"
#include "core/global_object_database.h"
#include "core/object_database.h"
#include "platform/dbconfig/engine_config.h"
#include "platform/eventloop/event_loop.h"
#include "platform/ui/test_answers.h"
#include "tests/support/temp_root.h"

#include <QCoreApplication>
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
