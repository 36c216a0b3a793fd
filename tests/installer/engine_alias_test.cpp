/*
 * Installs a database engine and its aliases on a simulated machine, then checks the registry, the
 * configuration file and the files left on disk. The EngineSet fixture builds an install tree
 * whose engine component carries one configuration file and packs it into an archive. Aliases adds
 * a file group and an alias that takes its path from that group. A test first puts the machine in
 * some earlier state, then runs the install, then reads the result back. That earlier state has to
 * be written before the run, because the run decides from it whether to create, merge or refuse.
 */
#include "installer/install_alias.h"
#include "installer/install_bde.h"

#include "installer/engine_routines.h"
#include "installer/install_file.h"
#include "installer/path_specifiers.h"
#include "platform/dbconfig/engine_config.h"
#include "platform/registry/registry.h"
#include "tests/installer/archive_fixture.h"
#include "tests/installer/test_install.h"
#include "tests/support/qt_printers.h"
#include "tests/support/raised_message.h"

#include <QFile>

using namespace kwa::installer;
using kwa::dbconfig::EngineConfig;

namespace {

// LOCAL SHARE is FALSE here so that a merge can be told apart from an overwrite: one test puts
// TRUE on the machine and expects it to survive. No test sets LANGDRIVER itself, so finding
// DBWINUS0 afterwards shows that the carried settings arrived.
const QByteArray Carried = "[SYSTEM\\INIT]\r\nLOCAL SHARE=FALSE\r\nLANGDRIVER=DBWINUS0\r\n"
                           "[DRIVERS\\PARADOX\\TABLE CREATE]\r\nLEVEL=4\r\n";

} // namespace

// Holds one engine component with exactly one configuration member, already packed. Derived
// fixtures can hang more components on the same install.
class EngineSet : public InstallerTest
{
protected:
    // Every component is created with form as its owner, so the fixture deletes none of them
    // itself.
    QObject form;
    TestInstall *install = nullptr;
    TInstallBDE *bde = nullptr;
    TCustomInstallFile *cnf = nullptr;

    void SetUp() override
    {
        install = new TestInstall(&form);
        install->setObjectName("Install");
        install->SetArchiveFileType(nullptr);
        install->SetArchiveFile("C:\\setup\\files.1");
        bde = new TInstallBDE(&form, install);
        bde->setObjectName("InstallBDE");
        cnf = TCustomInstallFile::CreateInContainer(&form, bde, writeFile("kit/IDAPI32.CNF", Carried));
        cnf->setObjectName("BDEConfigFile");
        // Packing comes last because the configuration file must already sit in its container to
        // get into the archive.
        install->Compress(TFileContainer::coAppendToContainer);
    }

    // Sends the information event and then processes the whole tree. It can be called again in the
    // same test, as the language test does after a refused run.
    void runInstall()
    {
        install->SendInformationEvent(install, -986, nullptr);
        install->Process();
    }

    static QString engineValue(const QString &name)
    {
        return ReadRegString(rkLocalMachine, BDEEngineKey, name, "<none>");
    }
};

TEST_F(EngineSet, AFreshMachineGetsTheEngineFolderAndTheCarriedConfiguration)
{
    runInstall();
    // Nothing was registered before the run, and "***" is what the component then reports in place
    // of a file name.
    EXPECT_EQ(bde->FoundConfiguration(), "***");
    // The folder list is written in upper case, while the configuration path below keeps its mixed
    // case. Both comparisons are exact, so a change of case in either would fail.
    EXPECT_EQ(engineValue("DLLPATH"), "C:\\PROGRAM FILES\\BORLAND\\COMMON FILES\\BDE");
    EXPECT_EQ(engineValue("CONFIGFILE01"), "C:\\Program Files\\Borland\\Common Files\\BDE\\idapi32.cfg");
    // Neither the fixture nor this test sets LanguageDLL, so "0009" is what the run writes when it
    // is left alone.
    EXPECT_EQ(engineValue("RESOURCE"), "0009");
    EXPECT_EQ(engineValue("SAVECONFIG"), "WIN32");
    EXPECT_EQ(EngineConfig::load().setting("SYSTEM\\INIT", "LANGDRIVER"), "DBWINUS0");
    // The carried file served its turn; the settings are in the registry too.
    EXPECT_FALSE(FileExists("C:\\Program Files\\Borland\\Common Files\\BDE\\IDAPI32.CNF"));
    EXPECT_EQ(ReadRegString(rkLocalMachine, BDESettingsKey + "\\DRIVERS\\PARADOX\\TABLE CREATE", "LEVEL", ""), "4");
    EXPECT_EQ(ReadRegString(rkLocalMachine, UninstallKeyBase + "KwaParlan\\BDE", "Entries", ""), "1");
}

TEST_F(EngineSet, AnExistingEngineKeepsItsFolderOrderAndAliases)
{
    // Three folders in mixed case, with the engine's own in the middle, so that a changed order or
    // a changed case shows in the result.
    WriteRegString(rkLocalMachine, BDEEngineKey, "DLLPATH", "c:\\a;C:\\BDE;d:\\b");
    // The configuration on the machine: an alias and its own setting.
    EngineConfig old = EngineConfig::load(NativePath("C:\\BDE\\IDAPI32.CFG"));
    old.addAlias("Shop", "PARADOX", "PATH:C:\\Shop");
    old.setSetting("SYSTEM\\INIT", "LOCAL SHARE", "TRUE");
    // The old configuration has to be on disk, and its path registered below, before the run.
    // Otherwise the run would see a fresh machine and have nothing to merge with.
    old.save();
    WriteRegString(rkLocalMachine, BDEEngineKey, "CONFIGFILE01", "C:\\BDE\\IDAPI32.CFG");
    runInstall();
    EXPECT_EQ(engineValue("DLLPATH"), "C:\\A;C:\\BDE;D:\\B");
    // The destination is the first folder of the list, in the case it had before the run, even
    // though the registered configuration lies in the second one.
    EXPECT_EQ(bde->DestinationPath(), "c:\\a");
    EXPECT_EQ(engineValue("CONFIGFILE01"), "C:\\BDE\\IDAPI32.CFG");
    // Loading without a path follows CONFIGFILE01, so this is the merged C:\BDE\IDAPI32.CFG. What
    // was on the machine wins (TRUE over the carried FALSE), and settings it lacked are added.
    const EngineConfig merged = EngineConfig::load();
    EXPECT_TRUE(merged.hasAlias("Shop"));
    EXPECT_EQ(merged.setting("SYSTEM\\INIT", "LOCAL SHARE"), "TRUE");
    EXPECT_EQ(merged.setting("SYSTEM\\INIT", "LANGDRIVER"), "DBWINUS0");

    // The folder given first in the path.
    WriteRegString(rkLocalMachine, BDEEngineKey, "DLLPATH", "c:\\a;C:\\BDE;d:\\b");
    // With C:\BDE as the destination, the merge moves that folder to the front instead of adding
    // it twice: "c:\a;C:\BDE;d:\b" becomes "C:\BDE;C:\A;D:\B".
    bde->SetDestDir("C:\\BDE");
    // MergeConfiguration is called directly here, without a run to extract the carried file, so a
    // copy is placed in the new destination folder first.
    writeFile("BDE/IDAPI32.CNF", Carried);
    bde->MergeConfiguration(cnf->DestinationFile(), "0009");
    EXPECT_EQ(engineValue("DLLPATH"), "C:\\BDE;C:\\A;D:\\B");
}

TEST_F(EngineSet, LanguageAndConfigurationMembers)
{
    WriteRegString(rkLocalMachine, BDEEngineKey, "RESOURCE", "0007");
    QStringList asked;
    // The handler answers through the overwrite reference. Leaving it false makes the run end with
    // IEBDELanguageDifferent.
    bde->OnLanguageDifferent = [&](TInstallBDE *, const QString &installed, const QString &installing, bool &overwrite) {
        asked << installed + "->" + installing;
        overwrite = false;
    };
    bde->LanguageDLL = "0009";
    EXPECT_EQ(messageOf<IEBDELanguageDifferent>([&] { runInstall(); }),
        "The Borland Database Engine installed on this machine is a different language from the Borland Database "
        "Engine being installed");
    EXPECT_EQ(asked, QStringList({"0007->0009"}));
    // Without a handler the engine is overwritten.
    bde->OnLanguageDifferent = nullptr;
    // The refused run left "0007" in place, so the languages still differ here. Without a handler
    // that is no longer an error, and the new language is written.
    runInstall();
    EXPECT_EQ(engineValue("RESOURCE"), "0009");

    // The engine group must hold exactly one configuration member: two raise one error, none
    // raises another. Deleting a component also takes it out of the group, which is how the test
    // gets from two to none.
    auto *second = TCustomInstallFile::CreateInContainer(&form, bde, writeFile("kit2/IDAPI32.CNF", Carried));
    EXPECT_EQ(messageOf<IEInstallBDE>([&] { bde->ConfigurationMember(); }),
        "More than one IDAPI.CNF file found for the BDE group");
    delete second;
    // After this, cnf points at a deleted object, so nothing later in the test may use it.
    delete cnf;
    EXPECT_EQ(messageOf<IEInstallBDE>([&] { bde->ConfigurationMember(); }),
        "Could not find a IDAPI.CNF file in the TInstallBDE");
}

TEST_F(EngineSet, AFailedMergeLeavesTheCarriedConfigurationAsIDAPINEW)
{
    // The configuration on the machine is damaged.
    writeFile("BDE/IDAPI32.CFG", QByteArray("\x01\x02 not a configuration\n"));
    WriteRegString(rkLocalMachine, BDEEngineKey, "CONFIGFILE01", "C:\\BDE\\IDAPI32.CFG");
    int failed = 0;
    bde->OnMergeFailed = [&](TInstallBDE *) { ++failed; };
    // The run itself does not throw when the merge fails; OnMergeFailed is the only signal the
    // test gets.
    runInstall();
    EXPECT_EQ(failed, 1);
    // The registered path moves to the new file beside the damaged one. The carried bytes are
    // stored there unchanged, and the damaged file is left as it was, so nothing on the machine is
    // lost.
    EXPECT_EQ(engineValue("CONFIGFILE01"), "C:\\BDE\\IDAPINEW.CFG");
    EXPECT_EQ(read("C:\\BDE\\IDAPINEW.CFG"), Carried);
    EXPECT_EQ(read("C:\\BDE\\IDAPI32.CFG"), QByteArray("\x01\x02 not a configuration\n"));
}

// Adds a group installed to C:\Program Files\Prog\Data;2 and an alias whose container is that
// group.
class Aliases : public EngineSet
{
protected:
    TInstallFileGroup *group = nullptr;
    TInstallAlias *alias = nullptr;

    void SetUp() override
    {
        // The base has to run first because it creates install. It also packs the archive before
        // the group exists, so the group brings no files with it.
        EngineSet::SetUp();
        install->SetDestDirType(FindStandard<TpsProgramFiles>());
        install->SetDestDir("\\Prog");
        group = new TInstallFileGroup(&form, install);
        group->setObjectName("Data");
        group->SetDestDir("\\Data;2");
        alias = new TInstallAlias(&form);
        alias->setObjectName("InstallAlias");
        alias->SetContainer(group);
        alias->AliasName = "Qd4_KWA_DATA";
        alias->Driver = "PARADOX";
        // "%c" stands for the container's folder and is replaced when the alias is installed. The
        // two blank entries are there to be dropped.
        alias->SetParams({"Path:%c", "", "  "});
    }
};

TEST_F(Aliases, AddedWithTheContainersFolderAndRecordedForTheUninstaller)
{
    EXPECT_EQ(alias->Params(), QStringList({"Path:%c"}));
    runInstall();
    const EngineConfig config = EngineConfig::load();
    ASSERT_TRUE(config.hasAlias("Qd4_KWA_DATA"));
    // A folder holding ";" stays whole.
    EXPECT_EQ(config.alias("Qd4_KWA_DATA").path, "C:\\Program Files\\Prog\\Data;2");
    EXPECT_EQ(config.alias("Qd4_KWA_DATA").defaultDriver, "PARADOX");
    EXPECT_EQ(ReadRegString(rkLocalMachine, UninstallKeyBase + "KwaParlan\\Aliases\\Qd4_KWA_DATA", "Name", ""),
        "Qd4_KWA_DATA");
    // An engine component is refused as a container even though it can hold files.
    EXPECT_EQ(messageOf<IEAliasBDEIsContainer>([&] { alias->SetContainer(bde); }),
        "Cannot have the BDE as the container for an alias");
}

TEST_F(Aliases, AnExistingAliasStaysUnlessReplaced)
{
    EngineConfig config = EngineConfig::load();
    // The name is stored in lower case and looked up later as "Qd4_KWA_DATA", so the test also
    // depends on alias names matching without regard to case.
    config.addAlias("qd4_kwa_data", "PARADOX", "PATH:C:\\Old");
    config.save();
    QStringList seen;
    // The path arrives without its prefix and comes first in seen; the parameters that follow
    // still hold the full "PATH:C:\Old".
    alias->OnAliasExists = [&](TCustomInstallAlias *, TCustomInstallAlias *, const QString &path,
                               const QStringList &params) { seen << path << params; };
    runInstall();
    EXPECT_EQ(EngineConfig::load().alias("Qd4_KWA_DATA").path, "C:\\Old");
    EXPECT_EQ(seen.value(0), "C:\\Old");
    EXPECT_TRUE(seen.contains("PATH:C:\\Old"));

    alias->Options = aoRaiseExceptions | aoRaiseOnDuplicate;
    // The run above met the same duplicate without raising. The aoRaiseOnDuplicate bit turns it
    // into an exception.
    EXPECT_THROW(alias->Install(), IEAliasBDEDuplicate);

    // ReplaceExisting wins over aoRaiseOnDuplicate, which is still set: the alias is rewritten and
    // nothing is raised.
    alias->ReplaceExisting = true;
    alias->Install();
    EXPECT_EQ(EngineConfig::load().alias("Qd4_KWA_DATA").path, "C:\\Program Files\\Prog\\Data;2");
}

TEST_F(Aliases, AnEngineThatCannotBeOpened)
{
    // No path is registered here, so the step has to find this file in the default engine folder.
    // The space after \x03 ends the escape; without it the "da" of "damaged" would be read as more
    // hex digits.
    writeFile("Program Files/Borland/Common Files/BDE/IDAPI32.CFG", QByteArray("\x01\x02\x03 damaged"));
    EXPECT_EQ(messageOf<IEAliasBDEOpenError>([&] { alias->Install(); }), "Cannot open Borland Database Engine");
    int calls = 0;
    // Leaving cont false asks for another try, and true gives up on the alias quietly. The first
    // call sets 1 >= 2, false, so the open is repeated; the second sets 2 >= 2, true, and Install
    // returns.
    alias->OnCannotOpenBDE = [&](TCustomInstallAlias *, bool &cont) {
        ++calls;
        cont = calls >= 2; // try once more, then go on without the alias
    };
    EXPECT_NO_THROW(alias->Install());
    EXPECT_EQ(calls, 2);
    alias->OnCannotOpenBDE = nullptr;
    // With no handler and no option bits, the failed open is passed over in silence.
    alias->Options = 0;
    EXPECT_NO_THROW(alias->Install());
}

// A data alias on a database server: the step writes the driver and the
// login parameters as given, and the engine configuration reads them back
// as a server alias. A password among the parameters is refused and nothing
// of the alias is written.
TEST_F(Aliases, AServerAliasIsWrittenWithItsLoginButNeverAPassword)
{
    alias->Driver = "postgresql";
    alias->SetParams({"Path:%c", "SERVER NAME:db.shop.lan:5433", "DATABASE NAME:kwa", "USER NAME:clerk"});
    runInstall();
    const kwa::dbconfig::Alias stored = EngineConfig::load().alias("Qd4_KWA_DATA");
    EXPECT_EQ(stored.type, kwa::dbconfig::ServerType);
    EXPECT_EQ(stored.path, "C:\\Program Files\\Prog\\Data;2");
    EXPECT_EQ(stored.param("server name"), "db.shop.lan:5433");
    EXPECT_EQ(stored.param("DATABASE NAME"), "kwa");
    EXPECT_EQ(stored.param("USER NAME"), "clerk");
    // A parameter that was never given reads as empty text.
    EXPECT_EQ(stored.param("PASSWORD"), "");

    TInstallAlias second(&form);
    second.SetContainer(group);
    second.AliasName = "Shop_Server";
    second.Driver = "POSTGRESQL";
    // "Password" is in mixed case, so the refusal cannot depend on the spelling "PASSWORD".
    second.SetParams({"Path:%c", "DATABASE NAME:kwa", "USER NAME:clerk", "Password:secret"});
    const QString message = messageOf<IException>([&] { second.Install(); });
    EXPECT_TRUE(message.contains("Shop_Server")) << message.toStdString();
    EXPECT_TRUE(message.contains("cannot keep a password")) << message.toStdString();
    EXPECT_FALSE(EngineConfig::load().hasAlias("Shop_Server"));
    // Searches the raw bytes of the file, which would also show a password written outside any
    // alias. The file exists because the first alias was stored in it.
    EXPECT_FALSE(read(EngineConfig::registeredFile()).contains("secret"));
}
