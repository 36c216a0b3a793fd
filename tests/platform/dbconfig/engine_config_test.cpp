#include "platform/dbconfig/engine_config.h"
#include "platform/paths/paths.h"
#include "platform/registry/registry.h"
#include "tests/platform/paths/other_writer.h"
#include "tests/support/qt_printers.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_root.h"
#include "kwa_test_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

using namespace kwa::dbconfig;
using kwa::registry::Root;

namespace {

QString registeredValue(const QString &name)
{
    return kwa::registry::readString(Root::LocalMachine, EngineKey, name);
}

// Must run before the load() or aliasPath() that is to use the file, since both look the
// registered name up when called. The name is given in Windows form, not as a path of the host.
void registerConfigFile(const QString &windowsPath)
{
    kwa::registry::Key::open(Root::LocalMachine, EngineKey, true)->writeString(ConfigFileValue, windowsPath);
}

const QString KwaData = QStringLiteral("C:\\Program Files\\VANTILL SYSTEMS\\Qd4_KWA_DATA");

TEST(EngineConfig, AliasRoundTripThroughFile)
{
    TempRoot root;
    const QString path = root.file("engine/IDAPI32.CFG");
    EngineConfig config = EngineConfig::load(path);
    EXPECT_TRUE(config.aliases().isEmpty());

    // The result says whether the alias was there already, so false means it has just been added.
    // The driver and the parameter name are given in mixed case here to show below that they are
    // stored in capitals, while the path keeps its case.
    EXPECT_FALSE(config.addAlias("Qd4_KWA_DATA", "paradox", "Path:" + KwaData));
    EXPECT_FALSE(config.addAlias("Parlan Data", "PARADOX", "PATH:C:\\Old"));
    // An existing alias answers "exists" and keeps its path.
    EXPECT_TRUE(config.addAlias("QD4_KWA_DATA", "PARADOX", "PATH:C:\\Elsewhere"));
    config.setSetting("SYSTEM\\INIT", "LOCAL SHARE", "TRUE");
    config.save();

    // Compared byte for byte, so the layout is part of the contract: CRLF line ends, TYPE first,
    // an empty line between sections and none after the last. ENABLE BCD=FALSE was not passed in;
    // addAlias() fills it in for a standard alias.
    EXPECT_EQ(readFile(path),
        QByteArray("[DATABASES\\Qd4_KWA_DATA\\DB INFO]\r\n"
                   "TYPE=STANDARD\r\n"
                   "PATH=C:\\Program Files\\VANTILL SYSTEMS\\Qd4_KWA_DATA\r\n"
                   "DEFAULT DRIVER=PARADOX\r\n"
                   "ENABLE BCD=FALSE\r\n"
                   "\r\n"
                   "[DATABASES\\Parlan Data\\DB INFO]\r\n"
                   "TYPE=STANDARD\r\n"
                   "PATH=C:\\Old\r\n"
                   "DEFAULT DRIVER=PARADOX\r\n"
                   "ENABLE BCD=FALSE\r\n"
                   "\r\n"
                   "[SYSTEM\\INIT]\r\n"
                   "LOCAL SHARE=TRUE\r\n"));

    EngineConfig reloaded = EngineConfig::load(path);
    EXPECT_EQ(reloaded.aliases(), (QStringList {"Qd4_KWA_DATA", "Parlan Data"}));
    // Lookup ignores case, but the name that comes back is the spelling the alias was added with.
    const Alias kwa = reloaded.alias("qd4_kwa_data");
    EXPECT_EQ(kwa.name, "Qd4_KWA_DATA");
    EXPECT_EQ(kwa.type, "STANDARD");
    EXPECT_EQ(kwa.path, KwaData);
    EXPECT_EQ(kwa.defaultDriver, "PARADOX");
    EXPECT_EQ(reloaded.setting("system\\init", "local share"), "TRUE");

    // Changing the parameters keeps the alias in place, PATH first.
    reloaded.setAliasParams("PARLAN DATA", {{"DEFAULT DRIVER", "PARADOX"}, {"path", "C:\\New"}});
    // The new list replaces the old one as a whole: ENABLE BCD, which the file held, is gone
    // because it was not passed again. PATH moves to the front although it was given second.
    EXPECT_EQ(reloaded.alias("Parlan Data").params,
        (QList<AliasParam> {{"PATH", "C:\\New"}, {"DEFAULT DRIVER", "PARADOX"}}));
    // TYPE is kept apart from the parameters, so replacing them leaves it alone.
    EXPECT_EQ(reloaded.alias("Parlan Data").type, "STANDARD");

    // Answers whether there was an alias to delete, hence true and then false for the same alias
    // in another spelling.
    EXPECT_TRUE(reloaded.deleteAlias("QD4_kwa_DATA"));
    EXPECT_FALSE(reloaded.deleteAlias("Qd4_KWA_DATA"));
    reloaded.save();
    const EngineConfig last = EngineConfig::load(path);
    EXPECT_EQ(last.aliases(), QStringList {"Parlan Data"});
    EXPECT_EQ(last.alias("Parlan Data").path, "C:\\New");
    EXPECT_FALSE(last.hasAlias("Qd4_KWA_DATA"));
}

// One call of addAlias() with the alias expected from it. The order in stored counts, because the
// lists are compared element by element: PATH, DEFAULT DRIVER and ENABLE BCD come first, other
// parameters after them.
struct AddCase
{
    const char *driver;
    const char *params;
    const char *type;
    const char *defaultDriver;
    QList<AliasParam> stored;
};

TEST(EngineConfig, AddAliasTakesDriverAndParameters)
{
    TempRoot root;
    // The parameter string is cut at ";" and each piece at its first ":", so "PATH:C:\X" gives
    // PATH and C:\X. In the dbase row the blanks around names and values go, the empty piece is
    // skipped, and a given ENABLE BCD of TRUE wins over the default. An empty driver counts as
    // PARADOX. INTRBASE becomes the type itself and gets neither a default driver nor ENABLE BCD.
    const AddCase cases[] = {
        {"PARADOX", "Path:C:\\X", "STANDARD", "PARADOX",
            {{"PATH", "C:\\X"}, {"DEFAULT DRIVER", "PARADOX"}, {"ENABLE BCD", "FALSE"}}},
        {"", "PATH:C:\\X", "STANDARD", "PARADOX",
            {{"PATH", "C:\\X"}, {"DEFAULT DRIVER", "PARADOX"}, {"ENABLE BCD", "FALSE"}}},
        {"STANDARD", "DEFAULT DRIVER:DBASE;PATH:C:\\X", "STANDARD", "DBASE",
            {{"PATH", "C:\\X"}, {"DEFAULT DRIVER", "DBASE"}, {"ENABLE BCD", "FALSE"}}},
        {"dbase", " PATH : C:\\X ; ; enable bcd:TRUE;LANGDRIVER:ascii", "STANDARD", "DBASE",
            {{"PATH", "C:\\X"}, {"DEFAULT DRIVER", "DBASE"}, {"ENABLE BCD", "TRUE"},
                {"LANGDRIVER", "ascii"}}},
        {"INTRBASE", "SERVER NAME:db.gdb;USER NAME:sys", "INTRBASE", "",
            {{"SERVER NAME", "db.gdb"}, {"USER NAME", "sys"}}},
    };
    EngineConfig config = EngineConfig::load(root.file("c.cfg"));
    int n = 0;
    for (const AddCase &c : cases) {
        SCOPED_TRACE(c.params);
        // A fresh name for each row, A1 to A5. With a repeated name addAlias() would answer true
        // and keep the alias of the earlier row.
        const QString name = QStringLiteral("A%1").arg(++n);
        EXPECT_FALSE(config.addAlias(name, c.driver, c.params));
        const Alias alias = config.alias(name);
        EXPECT_EQ(alias.type, c.type);
        EXPECT_EQ(alias.defaultDriver, c.defaultDriver);
        EXPECT_EQ(alias.params, c.stored);
    }

    // "PATH=C:\X" does hold a colon, but the cut there leaves "PATH=C" as the name. The next two
    // rows have no colon and no name before it. A backslash in an alias name would add a level to
    // the section name DATABASES\name\DB INFO.
    const std::pair<const char *, const char *> invalid[] = {
        {"Bad", "PATH=C:\\X"},
        {"Bad", "just text"},
        {"Bad", ":C:\\X"},
        {"A\\B", "PATH:C:\\X"},
        {" ", "PATH:C:\\X"},
        {"Bad", "PATH:C:\\\u00e9\u20ac"},
    };
    for (const auto &[name, params] : invalid) {
        SCOPED_TRACE(params);
        EXPECT_THROW(
            config.addAlias(QString::fromUtf8(name), "PARADOX", QString::fromUtf8(params)), EDbConfigError);
    }
    // A refused call must not leave a half-made alias behind.
    EXPECT_FALSE(config.hasAlias("Bad"));
}

TEST(EngineConfig, AliasParametersCannotSetTheTypeAndPathsMayHoldSemicolons)
{
    TempRoot root;
    EngineConfig config = EngineConfig::load(root.file("c.cfg"));
    // A parameter string cannot make a standard alias into another type, nor
    // another driver's alias into a standard one.
    for (const auto &[driver, params] : {std::pair {"PARADOX", "PATH:C:\\X;TYPE:INTRBASE"},
             std::pair {"INTRBASE", "type : STANDARD;PATH:C:\\X"}}) {
        SCOPED_TRACE(params);
        // Both forms of addAlias() are tried, as each takes its parameters by a different way. The
        // list form refuses a type even where it names the one a PARADOX alias gets anyway, and
        // whatever the case of its name.
        EXPECT_THROW(config.addAlias("Typed", driver, params), EDbConfigError);
        EXPECT_THROW(config.addAlias("Typed", driver, QList<AliasParam> {{"Type", "STANDARD"}}), EDbConfigError);
        EXPECT_FALSE(config.hasAlias("Typed"));
    }

    // Given apart, a folder with ";" in its name is stored and read back whole.
    const QString folder = QStringLiteral("C:\\Shop;2\\Data");
    // The list form is needed for such a folder. As a string, "PATH:C:\Shop;2\Data" would be cut
    // into "PATH:C:\Shop" and "2\Data", and a piece without a colon is an error.
    EXPECT_FALSE(config.addAlias("Shop", "PARADOX", QList<AliasParam> {{"path", folder}}));
    config.save();
    const Alias alias = EngineConfig::load(root.file("c.cfg")).alias("Shop");
    EXPECT_EQ(alias.type, "STANDARD");
    EXPECT_EQ(alias.path, folder);
    EXPECT_EQ(alias.defaultDriver, "PARADOX");
}

TEST(EngineConfig, ServerAliasesKeepTheirLoginButNeverAPassword)
{
    TempRoot root;
    EngineConfig config = EngineConfig::load(root.file("c.cfg"));
    // The server value holds a colon of its own before the port. Only the first colon of a piece
    // separates, so the port stays in the value.
    EXPECT_FALSE(config.addAlias("Shop", "POSTGRESQL",
        "PATH:C:\\Shop;SERVER NAME:db.shop.lan:5433;DATABASE NAME:kwa;USER NAME:till"));
    config.save();
    const Alias alias = EngineConfig::load(root.file("c.cfg")).alias("shop");
    EXPECT_EQ(alias.type, ServerType);
    EXPECT_EQ(alias.path, "C:\\Shop");
    EXPECT_EQ(alias.param("server name"), "db.shop.lan:5433");
    EXPECT_EQ(alias.param("DATABASE NAME"), "kwa");
    EXPECT_EQ(alias.param("USER NAME"), "till");

    // A password in the clear, or no database or folder: refused, nothing written.
    const char *refused[] = {
        "PATH:C:\\S;DATABASE NAME:kwa;USER NAME:till;PASSWORD:secret",
        "PATH:C:\\S;SERVER NAME:db",
        "DATABASE NAME:kwa",
    };
    // Each row breaks one rule: the first has folder and database but adds a password, the second
    // lacks the database, the third lacks the folder.
    for (const char *params : refused) {
        SCOPED_TRACE(params);
        EXPECT_THROW(config.addAlias("Refused", "POSTGRESQL", QString::fromUtf8(params)), EDbConfigError);
        EXPECT_FALSE(config.hasAlias("Refused"));
    }
    // The same rules hold when parameters are replaced, otherwise a password could enter an alias
    // that was added without one.
    EXPECT_THROW(config.setAliasParams("Shop",
                     {{"PATH", "C:\\Shop"}, {"DATABASE NAME", "kwa"}, {"PASSWORD", "secret"}}),
        EDbConfigError);
    EXPECT_EQ(config.alias("Shop").param("DATABASE NAME"), "kwa");
    EXPECT_TRUE(config.alias("Shop").param("PASSWORD").isEmpty());
}

TEST(EngineConfig, AliasPathMapsTheRegisteredConfiguration)
{
    TempRoot root;
    // Nothing registered: the engine's default file, which save() then registers.
    EXPECT_EQ(EngineConfig::registeredFile(), DefaultConfigFile);
    EngineConfig config = EngineConfig::load();
    // filePath() is the mapped path on this machine, while registeredFile() and the registry value
    // stay in Windows form.
    EXPECT_EQ(config.filePath(), kwa::paths::toNative(DefaultConfigFile));
    config.addAlias("Qd4_KWA_DATA", "PARADOX", "PATH:" + KwaData);
    config.addAlias("Other", "DBASE", "PATH:D:\\Data\\Sub");
    // An empty parameter string is accepted here; the missing folder becomes an error only when
    // aliasPath() is asked for it.
    config.addAlias("NoPath", "PARADOX", "");
    config.save();
    EXPECT_EQ(registeredValue(ConfigFileValue), DefaultConfigFile);
    EXPECT_TRUE(QFileInfo::exists(root.file("Program Files/Borland/Common Files/BDE/IDAPI32.CFG")));

    // The data folder exists in another case: the mapping finds it.
    const QString data = root.makeDir("Program Files/Vantill Systems/QD4_KWA_DATA");
    EXPECT_EQ(aliasPath("qd4_kwa_data"), data);
    // This folder was never made, so a folder need not exist to be mapped; the name is then used
    // as it is spelled.
    EXPECT_EQ(aliasPath("OTHER"), root.file("drives/d/Data/Sub"));
    EXPECT_EQ(aliasDefaultDriver("other"), "DBASE");
    EXPECT_EQ(aliasType("Qd4_KWA_DATA"), "STANDARD");

    try {
        aliasPath("Missing Alias");
        FAIL() << "no error for an unknown alias";
    } catch (const EAliasNotFound &e) {
        EXPECT_TRUE(e.message().contains("Missing Alias")) << e.message().toStdString();
    }
    // An alias without a folder has to be told apart from an unknown one. The EAliasNotFound
    // handler stands first, so that an exception of that type ends there and does not pass as the
    // general error.
    try {
        aliasPath("NoPath");
        FAIL() << "no error for an alias without path";
    } catch (const EAliasNotFound &) {
        FAIL() << "an alias without path is not an unknown alias";
    } catch (const EDbConfigError &e) {
        EXPECT_TRUE(e.message().contains("NoPath"));
    }
}

TEST(EngineConfig, RegisteredConfigFileIsHonoured)
{
    TempRoot root;
    // A configuration at the default place that must not be read.
    EngineConfig fallback = EngineConfig::load(kwa::paths::toNative(DefaultConfigFile));
    fallback.addAlias("Default Only", "PARADOX", "PATH:C:\\A");
    fallback.save();

    registerConfigFile("D:\\Engine\\custom.cfg");
    EngineConfig custom = EngineConfig::load();
    EXPECT_EQ(custom.filePath(), root.file("drives/d/Engine/custom.cfg"));
    custom.addAlias("Custom", "PARADOX", "PATH:C:\\B");
    custom.save();
    EXPECT_EQ(registeredValue(ConfigFileValue), "D:\\Engine\\custom.cfg");

    EXPECT_EQ(aliasPath("custom"), root.file("B"));
    // The default file still exists and holds this alias, so the error shows that the registered
    // file replaces it and the two are not merged.
    EXPECT_THROW(aliasPath("Default Only"), EAliasNotFound);
    // No configuration file at all: every alias is unknown.
    registerConfigFile("C:\\nowhere\\none.cfg");
    EXPECT_THROW(aliasPath("Custom"), EAliasNotFound);
}

TEST(EngineConfig, TheRegisteredNameFindsTheFileTheMappingFindsNow)
{
    TempRoot root;
    registerConfigFile("C:\\CFG\\Engine.cfg");
    // Builds a whole configuration with the one alias Shop, whose folder tells which file was
    // read: "Lower" gives PATH=C:\Lower.
    const auto config = [](const char *folder) {
        return QByteArray("[DATABASES\\Shop\\DB INFO]\r\nTYPE=STANDARD\r\nPATH=C:\\") + folder + "\r\n";
    };
    // Only a file in other case: found without case.
    root.writeFile("cfg/engine.cfg", config("Lower"));
    EXPECT_EQ(aliasPath("Shop"), root.file("Lower"));
    EXPECT_EQ(EngineConfig::load().filePath(), root.file("cfg/engine.cfg"));
    // A file made with the name as given is the one named from then on, and
    // the other again once it is gone.
    root.writeFile("CFG/Engine.cfg", config("Exact"));
    // Both files exist now and the exact spelling wins. This test needs a file system that tells
    // cfg from CFG, or the second write would land in the first file.
    EXPECT_EQ(aliasPath("Shop"), root.file("Exact"));
    EXPECT_EQ(EngineConfig::load().filePath(), root.file("CFG/Engine.cfg"));
    QDir(root.file("CFG")).removeRecursively();
    EXPECT_EQ(aliasPath("Shop"), root.file("Lower"));
    // A folder in the file's place is refused, as it was.
    root.makeDir("CFG/Engine.cfg");
    // The file cfg/engine.cfg is still there, but the folder has the exact name and is taken
    // first, so load() fails instead of falling back.
    EXPECT_THROW(EngineConfig::load(), EDbConfigError);
}

TEST(EngineConfig, DamagedFileIsAClearErrorAndStaysAsItWas)
{
    TempRoot root;
    registerConfigFile("C:\\cfg\\engine.cfg");
    // The zero byte after IDAPI would end an ordinary C string, so the length is passed below,
    // less the terminating zero that sizeof counts. fromRawData() does not copy, which is why the
    // array is static and outlives its use.
    static const char binary[] = "IDAPI\0\x01\x02[DATABASES\\A\\DB INFO]\r\n";
    // In turn: a line without "=", an entry before the first section, and control bytes ahead of
    // the first section.
    const QByteArray cases[] = {
        QByteArray("[DATABASES\\A\\DB INFO]\r\nTYPE=STANDARD\r\nnot an entry\r\n"),
        QByteArray("PATH=C:\\X\r\n[DATABASES\\A\\DB INFO]\r\n"),
        QByteArray::fromRawData(binary, sizeof binary - 1),
    };
    for (const QByteArray &contents : cases) {
        const QString path = root.writeFile("cfg/engine.cfg", contents);
        SCOPED_TRACE(contents.toStdString());
        try {
            EngineConfig::load();
            FAIL() << "a damaged configuration loaded";
        } catch (const EAliasNotFound &) {
            FAIL() << "damage reported as an unknown alias";
        } catch (const EDbConfigError &e) {
            EXPECT_TRUE(e.message().contains(path)) << e.message().toStdString();
        }
        EXPECT_THROW(aliasPath("A"), EDbConfigError);
        // Neither failed call may have rewritten the file, so its contents can still be repaired
        // by hand.
        EXPECT_EQ(readFile(path), contents);
    }

    QFile::remove(root.file("cfg/engine.cfg"));
    root.makeDir("cfg/engine.cfg");
    EXPECT_THROW(EngineConfig::load(), EDbConfigError);
}

TEST(EngineConfig, EveryLoadSeesTheFileAsItIsNow)
{
    TempRoot root;
    registerConfigFile("C:\\cfg\\engine.cfg");
    const QString path = root.file("cfg/engine.cfg");
    EngineConfig config = EngineConfig::load();
    config.addAlias("Shop", "PARADOX", "PATH:C:\\Shop1");
    config.save();
    // The rounds below follow one pattern: settle(), a lookup that sees the present contents, then
    // the change. The next lookup therefore comes right after one that saw the old state, and
    // anything kept from it would show as the old folder.
    other_writer::settle();
    EXPECT_EQ(aliasPath("Shop"), root.file("Shop1"));

    // Changes of a loaded configuration stay its own until saved.
    EngineConfig changed = EngineConfig::load();
    changed.setAliasParams("Shop", {{"PATH", "C:\\Shop2"}});
    changed.addAlias("Unsaved", "PARADOX", "PATH:C:\\U");
    // aliasPath() goes by the file and knows nothing of the object changed, which still holds
    // Shop2 unsaved.
    EXPECT_EQ(aliasPath("Shop"), root.file("Shop1"));
    EXPECT_FALSE(EngineConfig::load().hasAlias("Unsaved"));
    // A save of this process is seen at once.
    changed.save();
    EXPECT_EQ(aliasPath("Shop"), root.file("Shop2"));
    EXPECT_TRUE(EngineConfig::load().hasAlias("Unsaved"));

    // Another program rewrites the file in place with the same size and sets
    // its modification time back.
    other_writer::settle();
    EXPECT_EQ(aliasPath("Shop"), root.file("Shop2"));
    QByteArray text = readFile(path);
    // Shop2 and Shop3 have the same length, so neither the size nor the modification time gives
    // the change away.
    text.replace("Shop2", "Shop3");
    other_writer::writeInPlaceKeepingTime(path, text);
    EXPECT_EQ(aliasPath("Shop"), root.file("Shop3"));

    // Another program renames a new file over it.
    other_writer::settle();
    EXPECT_EQ(aliasPath("Shop"), root.file("Shop3"));
    text.replace("Shop3", "Shop4");
    other_writer::writeByRename(path, text);
    EXPECT_EQ(aliasPath("Shop"), root.file("Shop4"));

    // Damage raises at every load, however long it stays; a repair is seen.
    other_writer::settle();
    const QByteArray good = readFile(path);
    other_writer::writeInPlace(path, good + "not an entry\r\n");
    // Two rounds, because a load that failed once must fail again and not fall back on the last
    // good contents.
    for (int i = 0; i < 2; ++i) {
        EXPECT_THROW(EngineConfig::load(), EDbConfigError);
        other_writer::settle();
    }
    other_writer::writeInPlace(path, good);
    EXPECT_EQ(aliasPath("Shop"), root.file("Shop4"));

    // The file removed: an empty configuration.
    other_writer::settle();
    // Loads the file once more while it exists, so that the empty result after the removal cannot
    // come from an earlier state.
    EXPECT_TRUE(EngineConfig::load().hasAlias("Shop"));
    QFile::remove(path);
    EXPECT_TRUE(EngineConfig::load().aliases().isEmpty());
    EXPECT_THROW(aliasPath("Shop"), EAliasNotFound);
}

TEST(PrepareRoot, WritesDefaultConfigurationOnceOnly)
{
    TempRoot root;
    // Runs the separate program on the temporary root and waits up to 30 seconds. Its error output
    // is added to the message if the exit code is not 0.
    auto run = [&] {
        QProcess tool;
        tool.start(QStringLiteral(KWA_PREPARE_ROOT), {root.path()});
        EXPECT_TRUE(tool.waitForFinished(30000));
        EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    };
    run();

    EXPECT_EQ(registeredValue(ConfigFileValue), DefaultConfigFile);
    EXPECT_EQ(registeredValue(DllPathValue), DefaultEngineFolder);
    const QString data = root.file("Program Files/VANTILL SYSTEMS/Qd4_KWA_DATA");
    EXPECT_EQ(aliasPath("Qd4_KWA_DATA"), data);
    EXPECT_EQ(aliasPath("Parlan Data"), data);
    EXPECT_EQ(aliasDefaultDriver("Qd4_KWA_DATA"), "PARADOX");
    EXPECT_TRUE(QFileInfo(data + "/Program Data").isDir());

    // An existing configuration is left alone.
    EngineConfig config = EngineConfig::load();
    // Deleting one of the aliases the tool wrote makes the file differ from its default. Had the
    // second run written the default again, Parlan Data would be back and the bytes would differ.
    config.deleteAlias("Parlan Data");
    config.save();
    const QByteArray before = readFile(config.filePath());
    run();
    EXPECT_EQ(readFile(config.filePath()), before);
}

} // namespace
