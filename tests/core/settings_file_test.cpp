/*
 * Checks which settings file is chosen and what opening a section of it does. The engine's folder
 * wins when it exists under the root, otherwise the program's folder is used, and the two places
 * have different file names. The fixture gives each test a fresh root and keeps KWA_PROGRAM_DIR
 * out of the way meanwhile. Steps within a test build on the files that earlier steps left on
 * disk.
 */
#include "core/settings_file.h"
#include "platform/paths/paths.h"
#include "tests/support/temp_root.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

QString programFolderSettings()
{
    return kwa::paths::programFolder() + QStringLiteral("/ipkw626.cgr");
}

// A temporary root, with the program's folder inside it.
class SettingsFile : public ::testing::Test
{
protected:
    SettingsFile()
        : m_programDir(qgetenv("KWA_PROGRAM_DIR"))
        , m_hadProgramDir(qEnvironmentVariableIsSet("KWA_PROGRAM_DIR"))
    {
        qunsetenv("KWA_PROGRAM_DIR");
    }
    ~SettingsFile() override
    {
        // An unset variable and an empty one both read as an empty array, so the flag decides
        // whether there is anything to put back.
        if (m_hadProgramDir)
            qputenv("KWA_PROGRAM_DIR", m_programDir);
    }

    TempRoot root;

private:
    QByteArray m_programDir;
    bool m_hadProgramDir;
};

} // namespace

TEST_F(SettingsFile, WithoutTheEngineFolderLivesBesideTheProgram)
{
    EXPECT_EQ(SettingsFilePath(), programFolderSettings());

    // A missing file and section are created; a missing key reads its default.
    auto settings = OpenSettingsFile(QStringLiteral("History"));
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->file().path(), programFolderSettings());
    EXPECT_EQ(settings->section(), QStringLiteral("History"));
    EXPECT_TRUE(QFileInfo::exists(programFolderSettings()));
    EXPECT_TRUE(settings->file().sectionExists(QStringLiteral("History")));
    EXPECT_EQ(settings->readInteger(QStringLiteral("DefRetry"), 3), 3);

    // Writes go to the current section and survive a new open of it; opening
    // another section keeps what is there.
    settings->writeInteger(QStringLiteral("DefRetry"), 5);
    auto reports = OpenSettingsFile(QStringLiteral("Reports"));
    EXPECT_FALSE(reports->readBool(QStringLiteral("Zero Skip"), false));
    // The first object is still open, so its 5 must be visible without closing it; a lost write
    // would show the default 3. The lower-case name must find the same section, and the list below
    // shows that it added none.
    EXPECT_EQ(OpenSettingsFile(QStringLiteral("history"))->readInteger(QStringLiteral("DefRetry"), 3), 5);
    EXPECT_EQ(
        reports->file().sections(), (QStringList {QStringLiteral("History"), QStringLiteral("Reports")}));
}

TEST_F(SettingsFile, WithTheEngineFolderEverySectionGoesThere)
{
    for (const QString &folder : {QStringLiteral("Program Files/Borland/Common Files/BDE"),
             QStringLiteral("program files/borland/common files/bde")}) {
        SCOPED_TRACE(folder.toStdString());
        // Each spelling gets its own root, so the folder made for the first cannot satisfy the
        // second.
        TempRoot ownRoot;
        const QString engine = ownRoot.makeDir(folder);
        const QString expected = engine + QStringLiteral("/ipkw624.cgr");
        EXPECT_EQ(SettingsFilePath(), expected);

        // The returned object lives only until the end of this statement. The value is read back
        // below through a separate IniFile, which shows that it reached the file.
        OpenSettingsFile(QStringLiteral("COMM_MONITOR"))
            ->writeString(QStringLiteral("PORT"), QStringLiteral("2"));
        auto quorvel = OpenSettingsFile(QStringLiteral("Quorvel"));
        EXPECT_EQ(quorvel->file().path(), expected);
        EXPECT_FALSE(quorvel->readBool(QStringLiteral("Value"), false));
        EXPECT_EQ(kwa::IniFile(expected).readString(QStringLiteral("COMM_MONITOR"), QStringLiteral("PORT")),
            QStringLiteral("2"));
        EXPECT_FALSE(QFileInfo::exists(programFolderSettings()));
    }
}

TEST_F(SettingsFile, AnExistingFileIsFoundWhateverTheCaseOfItsName)
{
    root.writeFile(QStringLiteral("Program Files/KwaParlan/IPKW626.CGR"), "[Reports]\r\nZero Skip=1\r\n");
    EXPECT_TRUE(OpenSettingsFile(QStringLiteral("Reports"))->readBool(QStringLiteral("Zero Skip"), false));

    // In the engine's folder too, and the choice follows the files as they
    // come and go.
    const QString engine = root.makeDir(QStringLiteral("Program Files/Borland/Common Files/BDE"));
    // The empty engine folder already wins over the existing file in the program's folder, and the
    // path has the default lower-case name until a file is there.
    EXPECT_EQ(SettingsFilePath(), engine + QStringLiteral("/ipkw624.cgr"));
    root.writeFile(QStringLiteral("Program Files/Borland/Common Files/BDE/Ipkw624.Cgr"), "[Reports]\r\nZero Skip=1\r\n");
    EXPECT_EQ(SettingsFilePath(), engine + QStringLiteral("/Ipkw624.Cgr"));
    EXPECT_TRUE(OpenSettingsFile(QStringLiteral("Reports"))->readBool(QStringLiteral("Zero Skip"), false));
    // With the engine folder gone the choice falls back to the program's folder.
    ASSERT_TRUE(QDir(root.file(QStringLiteral("Program Files/Borland"))).removeRecursively());
    EXPECT_TRUE(SettingsFilePath().endsWith(QStringLiteral("/IPKW626.CGR"))) << SettingsFilePath().toStdString();
}
