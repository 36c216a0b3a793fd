#pragma once

#include "tests/support/own_state.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <gtest/gtest.h>

// Tests of what an ordinary user meets: files and folders whose rights stop
// him. The superuser, whom no right stops, does not run them itself: runAs()
// runs them in a process of their own that gives up its rights (to the
// account nobody) before anything is made, with its temporary files in a
// folder every account may use. As an ordinary user they run directly.
namespace ordinary_user {

constexpr uid_t User = 65534;
constexpr gid_t Group = 65534;
constexpr const char *Variable = "KWA_TEST_AS_ORDINARY_USER";

// True where a test of an ordinary user must skip: runAs() runs it.
inline bool runElsewhere()
{
    return ::geteuid() == 0;
}

// For the SetUpTestSuite() of the tests of an ordinary user.
inline void become()
{
    if (!qEnvironmentVariableIsSet(Variable) || ::geteuid() != 0)
        return;
    if (::setgroups(0, nullptr) != 0 || ::setgid(Group) != 0 || ::setuid(User) != 0)
        std::perror("giving up the superuser's rights");
    else
        own_state::take(); // the superuser's are no longer his
}

// Runs the tests `filter` of this test program as the ordinary user; each
// must pass, none skip.
inline void runAs(const char *filter)
{
    if (!runElsewhere())
        GTEST_SKIP() << "the tests run as an ordinary user already";
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(scratch.path()).constData(), 01777), 0);
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(Variable), QStringLiteral("1"));
    environment.insert(QStringLiteral("TMPDIR"), scratch.path());
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + QLatin1String(filter)});
    // A bound for a child that hangs, not a time the tests must keep: as
    // many as the whole test program runs, on a loaded machine.
    ASSERT_TRUE(run.waitForFinished(600000));
    const QByteArray output = run.readAll();
    EXPECT_EQ(run.exitCode(), 0) << output.constData();
    EXPECT_TRUE(output.contains("[  PASSED  ]") && !output.contains("[  SKIPPED ]")
        && !output.contains("[  PASSED  ] 0 tests"))
        << output.constData();
}

} // namespace ordinary_user
