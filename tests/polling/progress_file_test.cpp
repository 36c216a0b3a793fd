#include "platform/paths/paths.h"
#include "polling/poll_session.h"
#include "tests/support/temp_root.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// The progress file of a slot is the file the path mapping finds for
// "C:\CommError<slot>.txt": the exact name, else the first entry in name
// order that matches without regard to case, else the name as given; among
// many other entries, and seeing entries another program makes meanwhile.
TEST(ProgressFileName, IsTheEntryThePathMappingFindsInTheRoot)
{
    TempRoot root;
    for (int i = 0; i < 40; ++i)
        root.writeFile(QStringLiteral("sim%1.log").arg(i), "x");
    root.writeFile(QStringLiteral("CommError2.txt"), "");
    root.writeFile(QStringLiteral("commerror3.TXT"), "");
    root.writeFile(QStringLiteral("commError4.txt"), "");
    root.writeFile(QStringLiteral("COMMERROR4.txt"), "");
    root.writeFile(QStringLiteral("CommError6.txt"), "");
    root.writeFile(QStringLiteral("COMMERROR6.TXT"), "");
    root.makeDir(QStringLiteral("commerror5.txt"));
    struct Case
    {
        int slot;
        const char *entry;
    };
    const Case cases[] = {
        {1, "CommError1.txt"},
        {2, "CommError2.txt"},
        {3, "commerror3.TXT"},
        {4, "COMMERROR4.txt"},
        {5, "commerror5.txt"},
        {6, "CommError6.txt"},
    };
    for (const Case &c : cases) {
        const QString name = TPollSession::ProgressFileName(c.slot);
        EXPECT_EQ(name, root.file(QString::fromLatin1(c.entry))) << c.slot;
        EXPECT_EQ(name, kwa::paths::toNative(QStringLiteral("C:\\CommError%1.txt").arg(c.slot))) << c.slot;
    }
    root.writeFile(QStringLiteral("COMMERROR1.TXT"), "");
    EXPECT_EQ(TPollSession::ProgressFileName(1), root.file(QStringLiteral("COMMERROR1.TXT")));
}

// The names seen follow every change to the folder made since the last look,
// by whatever program: entries made, removed and renamed, and the folder
// itself replaced.
TEST(ProgressFileName, FollowsEntriesMadeRemovedAndRenamedSinceTheLastLook)
{
    TempRoot root;
    for (int i = 0; i < 40; ++i)
        root.writeFile(QStringLiteral("sim%1.log").arg(i), "x");
    const auto name = [&](int slot) { return TPollSession::ProgressFileName(slot); };
    EXPECT_EQ(name(7), root.file(QStringLiteral("CommError7.txt")));

    root.writeFile(QStringLiteral("commerror7.txt"), "");
    EXPECT_EQ(name(7), root.file(QStringLiteral("commerror7.txt")));
    ASSERT_TRUE(QFile::rename(root.file(QStringLiteral("commerror7.txt")), root.file(QStringLiteral("COMMERROR7.TXT"))));
    EXPECT_EQ(name(7), root.file(QStringLiteral("COMMERROR7.TXT")));
    // A name that sorts before the first.
    root.writeFile(QStringLiteral("COMMERROR7.TXt"), "");
    EXPECT_EQ(name(7), root.file(QStringLiteral("COMMERROR7.TXT")));
    ASSERT_TRUE(QFile::remove(root.file(QStringLiteral("COMMERROR7.TXT"))));
    EXPECT_EQ(name(7), root.file(QStringLiteral("COMMERROR7.TXt")));
    // Moved out of the folder, and another moved in.
    const QString aside = root.makeDir(QStringLiteral("aside"));
    ASSERT_TRUE(QFile::rename(root.file(QStringLiteral("COMMERROR7.TXt")), aside + QStringLiteral("/x")));
    EXPECT_EQ(name(7), root.file(QStringLiteral("CommError7.txt")));
    ASSERT_TRUE(QFile::rename(aside + QStringLiteral("/x"), root.file(QStringLiteral("cOMMERROR7.TXT"))));
    EXPECT_EQ(name(7), root.file(QStringLiteral("cOMMERROR7.TXT")));
    // The exact name wins as soon as it exists.
    root.writeFile(QStringLiteral("CommError7.txt"), "");
    EXPECT_EQ(name(7), root.file(QStringLiteral("CommError7.txt")));
    ASSERT_TRUE(QFile::remove(root.file(QStringLiteral("CommError7.txt"))));
    EXPECT_EQ(name(7), root.file(QStringLiteral("cOMMERROR7.TXT")));

    // Another root: its own names.
    TempRoot other;
    other.writeFile(QStringLiteral("COMMERROR7.txt"), "");
    EXPECT_EQ(name(7), other.file(QStringLiteral("COMMERROR7.txt")));

    // The root folder removed and made anew, or moved away and replaced.
    const QString drive = other.makeDir(QStringLiteral("c"));
    qputenv("KWA_ROOT", drive.toLocal8Bit());
    const auto make = [&](const char *entry) {
        QFile file(drive + u'/' + QLatin1String(entry));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };
    make("commerror8.txt");
    EXPECT_EQ(name(8), drive + QStringLiteral("/commerror8.txt"));
    ASSERT_TRUE(QDir(drive).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(drive));
    make("COMMERROR8.TXT");
    EXPECT_EQ(name(8), drive + QStringLiteral("/COMMERROR8.TXT"));
    ASSERT_TRUE(QDir().rename(drive, drive + QStringLiteral("-old")));
    ASSERT_TRUE(QDir().mkpath(drive));
    EXPECT_EQ(name(8), drive + QStringLiteral("/CommError8.txt"));
    make("CommERROR8.txt");
    EXPECT_EQ(name(8), drive + QStringLiteral("/CommERROR8.txt"));
}

// More changes between two looks than the kernel queues notifications for
// (16384 by default): the names are read anew, and the entry made last is
// still found.
TEST(ProgressFileName, SeesEntriesMadeWhenTheNotificationsOverflowed)
{
    TempRoot root;
    EXPECT_EQ(TPollSession::ProgressFileName(9), root.file(QStringLiteral("CommError9.txt")));
    const QByteArray folder = QFile::encodeName(root.path());
    for (int i = 0; i < 17000; ++i) {
        const QByteArray name = folder + "/f" + QByteArray::number(i);
        const int fd = ::open(name.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    root.writeFile(QStringLiteral("commERROR9.txt"), "");
    EXPECT_EQ(TPollSession::ProgressFileName(9), root.file(QStringLiteral("commERROR9.txt")));
}

} // namespace
