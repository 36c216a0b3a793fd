/*
 * Checks how versions are compared, how that and the file dates decide whether an archived file
 * replaces an installed one, and how version manifests are read and copied. A manifest is a text
 * file beside its file, with .version added to the name, so plain files with made-up contents are
 * enough here. The comparison and the decision run from tables and use different result codes: a 2
 * from the comparison means the second version is higher, a 2 from the decision means install.
 */
#include "installer/version_resource.h"

#include "installer/bmwl_compress.h"
#include "installer/engine_routines.h"
#include "platform/shell/version_manifest.h"
#include "tests/installer/archive_fixture.h"
#include "tests/support/qt_printers.h"

#include <QDateTime>
#include <QDir>

using namespace kwa::installer;

TEST(VersionCompare, FieldByField)
{
    struct Case
    {
        const char *a;
        const char *b;
        // 1 when the first version is higher, 2 when the second is, 0 when they are equal.
        int result;
    };
    // Fields are compared from the left and the first difference decides. 2.x against 10.x gives 2
    // because 2 is below 10 as a number, before the texts are reached; 1.B against 1.a gives 2
    // because the byte of B, 66, is below that of a, 97.
    const Case cases[] = {
        {"4.0.1.2", "4.0.0.9", 1},
        {"4.0.0.9", "4.0.1.2", 2},
        {"4.0.1.2", "4.0.1.2", 0},
        {"4.10", "4.9", 1}, // numbers, not texts
        {"1.0.0.1", "1.0.0", 1}, // more fields win
        {"1.0.0", "1.0.0.1", 2},
        {"1.0", "", 1},
        {"", "", 0},
        {"1.b", "1.a", 1}, // byte strings when a field is no number
        {"1.B", "1.a", 2}, // case-sensitive
        {"2.x", "10.x", 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TVersionResource::CompareVersions(c.a, c.b), c.result) << c.a << " vs " << c.b;
}

class OverwriteDecision : public InstallerTest
{
};

// Runs the decision for the overwrite modes against installed files with a low version, a high
// version, no version, and no file at all.
TEST_F(OverwriteDecision, TableOfCases)
{
    const QDateTime older(QDate(2020, 1, 1), QTime(10, 0));
    const QDateTime newer(QDate(2021, 6, 1), QTime(10, 0));
    // The decision takes dates as numbers, so both are converted once. The installed files below
    // carry the newer date, which leaves the archived date as the one that varies.
    const double olderDate = DateTimeToFileDate(older);
    const double newerDate = DateTimeToFileDate(newer);

    // The installed files: name, version (empty: no manifest), date.
    const QString v4009 = writeFile("dest/v4009.dll", "a");
    setVersion(v4009, "4.0.0.9");
    setDate(v4009, newer);
    const QString v4012 = writeFile("dest/v4012.dll", "b");
    setVersion(v4012, "4.0.1.2");
    setDate(v4012, newer);
    const QString plain = writeFile("dest/plain.txt", "c");
    setDate(plain, newer);
    const QString missing = "C:\\dest\\missing.dll";

    struct Case
    {
        TOverwriteType mode;
        QString archivedVersion;
        double archivedDate;
        QString installed;
        // 2 installs the archived file, 3 keeps the installed one, 1 means both are equal, and 0
        // means a date was needed but there is no installed file to take it from.
        quint8 answer;
    };
    const Case cases[] = {
        {owAlways, "", olderDate, v4012, 2},
        {owNever, "9.9.9.9", newerDate, v4012, 3},
        {owNever, "", olderDate, missing, 2},
        {owVersion, "4.0.1.2", olderDate, v4009, 2}, // newer version installs
        {owVersion, "4.0.1.2", newerDate, v4012, 1}, // same version keeps
        {owVersion, "4.0.0.9", newerDate, v4012, 3}, // older version keeps
        {owVersion, "", olderDate, missing, 2}, // nothing to keep: installs
        {owVersion, "4.0.1.2", olderDate, missing, 2},
        {owVersion, "1.0.0.0", olderDate, plain, 2}, // no version there
        {owDate, "", olderDate, plain, 3}, // older archived file keeps the newer one
        {owDate, "", newerDate + 1, plain, 2},
        {owDate, "", newerDate, plain, 1},
        {owDate, "", newerDate, missing, 0},
        {owVersionDate, "", olderDate, missing, 0}, // equal empty versions, no file to date
        {owVersionDate, "4.0.1.2", olderDate, v4009, 2},
        {owVersionDate, "4.0.1.2", olderDate, v4012, 3}, // equal versions: the date decides
        {owVersionDate, "4.0.1.2", newerDate + 1, v4012, 2},
        {owVersionDate, "", newerDate, plain, 1},
    };
    // The rows have no names, so a failure is reported by its number, counted from 0.
    int row = 0;
    for (const Case &c : cases) {
        EXPECT_EQ(TVersionResource::IsNewerThanFile(c.archivedVersion, c.installed, c.mode, c.archivedDate), c.answer)
            << "row " << row;
        ++row;
    }
}

TEST_F(OverwriteDecision, ByNameReadsBothFiles)
{
    const QString a = writeFile("a/x.dll", "new");
    setVersion(a, "2.0.0.0");
    const QString b = writeFile("b/x.dll", "old");
    setVersion(b, "1.0.0.0");
    // The first file is the candidate and the second the one in place, so swapping them turns 2
    // into 3.
    EXPECT_EQ(TVersionResource::IsFileNewerByName(a, b, owVersion), 2);
    EXPECT_EQ(TVersionResource::IsFileNewerByName(b, a, owVersion), 3);
    // By date with no second file the answer is 0, as in the table.
    EXPECT_EQ(TVersionResource::IsFileNewerByName(a, "C:\\none", owDate), 0);
}

class VersionReader : public InstallerTest
{
};

TEST_F(VersionReader, FixedAndStringFields)
{
    const QString file = writeFile("lib/a.dll", "x");
    kwa::shell::VersionManifest m;
    m.fileVersion = {4, 0, 1, 2};
    m.productVersion = {4, 0, 0, 0};
    // These three numbers are read back as texts below: the system, the type 3 as a device driver,
    // and the subtype 10 as communications, which has that meaning for drivers.
    m.fileOS = 0x40004;
    m.fileType = 3;
    m.fileSubType = 10;
    // A table's key is the language and the code page, four hex digits each: 0409 is US English,
    // 0407 German, and 04E4 is 1252.
    m.strings["040904E4"]["CompanyName"] = "Kwa";
    m.strings["040904E4"]["ProductVersion"] = "4.0 beta";
    m.strings["040904E4"]["FileVersion"] = "9.9.9.9";
    m.strings["040704E4"]["CompanyName"] = "Kwa GmbH";
    ASSERT_TRUE(m.write(NativePath(file)));

    TVersionResource resource(nullptr, file);
    const TVersionInfo &info = resource.VersionInfo();
    EXPECT_EQ(info.FileVersion, "4.0.1.2"); // the fixed part, whatever the string table says
    EXPECT_EQ(info.ProductVersion, "4.0 beta");
    EXPECT_EQ(info.CompanyName, "Kwa");
    EXPECT_EQ(info.FileOS, "Windows NT with 32 bit Windows");
    EXPECT_EQ(info.FileType, "Device Driver");
    EXPECT_EQ(info.FileSubType, "Communications");

    // Changing the language changes what the same reader reports, so the information is asked for
    // again after each change.
    resource.SetLanguage(lnGerman);
    EXPECT_EQ(resource.VersionInfo().CompanyName, "Kwa GmbH");
    resource.SetLanguage(lnFrench); // no table: strings empty, fixed part kept
    EXPECT_EQ(resource.VersionInfo().CompanyName, "");
    EXPECT_EQ(resource.VersionInfo().ProductVersion, "4.0.0.0");
    EXPECT_EQ(resource.VersionInfo().FileVersion, "4.0.1.2");
}

TEST_F(VersionReader, NoManifestOrNoFileLeavesEverythingEmpty)
{
    const QString plain = writeFile("lib/plain.dll", "x");
    TVersionResource resource(nullptr, plain);
    EXPECT_EQ(resource.VersionInfo().FileVersion, "");
    EXPECT_EQ(resource.VersionInfo().FileType, "");
    // Pointing the reader at another file makes it read again; a missing file gives empty fields,
    // not an error.
    resource.SetFileName("C:\\lib\\missing.dll");
    EXPECT_EQ(resource.VersionInfo().FileVersion, "");

    // A manifest left behind by a removed file does not count.
    const QString gone = writeFile("lib/gone.dll", "x");
    setVersion(gone, "1.2.3.4");
    QFile::remove(NativePath(gone));
    EXPECT_EQ(TVersionResource::FileVersionOf(gone), "");
}

TEST_F(VersionReader, WhatIsReadIsWrittenByTheCopyOrTheCopyFails)
{
    // A lone CR ends a line; a value with blanks or quotes at its ends keeps
    // them; a string table without values (here a header without "]") is
    // still a table; a translation id is put in upper case only in a to z.
    const QString file = writeFile("lib/a.dll", "x");
    // Written by hand because the odd line ends and the unclosed header have to reach the reader
    // as they are. The outer single quotes around "q" are dropped and the inner ones kept. In the
    // literal the \xff ends at the backslash after it; a hex digit placed there would be taken
    // into the escape.
    writeFile("lib/a.dll.version",
        "[Version]\r\nFileVersion=1.2.3.4\rTranslation=040904E4,ff\xff\r\n[StringFileInfo\\040904E4]\r\n"
        "CompanyName=Kwa\rComments=\" padded \"\r\nInternalName='\"q\"'\r\n[StringFileInfo\\040704E4\r\n"
        "[Other\rGmbH\r\n");
    const auto source = kwa::shell::VersionManifest::read(NativePath(file));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->translations, QStringList({"040904E4", QString::fromLatin1("FF\xff")}));
    // The keys come sorted, so 0407 is first although the file has 0409 first.
    EXPECT_EQ(source->strings.keys(), QStringList({"040704E4", "040904E4"}));
    EXPECT_EQ(source->string("040904E4", "CompanyName"), "Kwa");
    EXPECT_EQ(source->string("040904E4", "Comments"), " padded ");
    EXPECT_EQ(source->string("040904E4", "InternalName"), "\"q\"");

    TBmwlCompress copier;
    // The copy carries the manifest along with the file.
    ASSERT_TRUE(copier.CopyUncompressed(file, "C:\\dest\\a.dll"));
    const auto copy = kwa::shell::VersionManifest::read(root.file("dest/a.dll"));
    ASSERT_TRUE(copy);
    // Compares what the two manifests mean, not their bytes, since the copy is written anew and
    // need not repeat the odd line ends.
    EXPECT_EQ(copy->fileVersion, source->fileVersion);
    EXPECT_EQ(copy->strings, source->strings);
    EXPECT_EQ(copy->translations, source->translations);

    // A manifest that cannot be written fails the copy.
    QDir().mkpath(root.file("other/a.dll.version/x"));
    // A folder with something in it stands where the manifest should go, so it cannot be written.
    // The copy raises instead of reporting success for a file without its version.
    EXPECT_THROW(copier.CopyUncompressed(file, "C:\\other\\a.dll"), EBmwlCompress);
}

TEST(VersionIds, LanguagesAndCodePages)
{
    EXPECT_EQ(LanguageId(lnArabic), 0x0401);
    EXPECT_EQ(LanguageId(lnUSEnglish), 0x0409);
    EXPECT_EQ(LanguageId(lnBahasa), 0x0421);
    // In hex these are 0x0804 and 0x100C: the low part is the language and the high part the
    // variant, so they do not follow the 0x04 pattern of the ids above.
    EXPECT_EQ(LanguageId(lnSimplifiedChinese), 2052);
    EXPECT_EQ(LanguageId(lnSwissFrench), 4108);
    EXPECT_EQ(CodePage(csMultilingual), 1252);
    EXPECT_EQ(CodePage(csArabic), 1256);
    // Numbers outside the known languages and character sets raise an exception instead of giving
    // some id.
    EXPECT_THROW(LanguageId(TLanguage(45)), Exception);
    EXPECT_THROW(CodePage(TCharacterSet(12)), Exception);
}
