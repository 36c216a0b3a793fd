#include "installer/engine_routines.h"
#include "installer/install_alias.h"
#include "installer/install_bde.h"
#include "installer/kit_pages.h"
#include "installer/parlan_install.h"
#include "installer/pending_moves.h"
#include "installer/shell_links.h"
#include "installer/uninstall_exe.h"
#include "kwa_test_paths.h"
#include "platform/db/database.h"
#include "platform/dbconfig/engine_config.h"
#include "platform/paths/paths.h"
#include "platform/registry/registry.h"
#include "platform/ui/test_answers.h"
#include "tests/installer/archive_fixture.h"
#include "tests/installer/page_driver.h"
#include "tests/support/helper_process.h"
#include "tests/support/qt_printers.h"
#include "tests/support/window_keys.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTest>
#include <QTimer>

#include <functional>
#include <utility>

using namespace kwa::installer;

namespace {

QString readText(const QString &native)
{
    QFile file(native);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Makes the window the active one, as the user's click would; false when it
// does not become so.
bool activate(QWidget *window)
{
    window->activateWindow();
    return QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }, 2000);
}

// Presses the Alt key of a caption as the user does: a key event with the
// Alt modifier to the window; a button's key clicks it a moment later. True
// once `done` holds, false when the caption has no Alt key or `done` does not
// come about.
bool pressAltKey(QWidget *window, const QString &caption, const std::function<bool()> &done)
{
    const QKeySequence key = QKeySequence::mnemonic(caption);
    if (key.isEmpty())
        return false;
    QTest::keyClick(window->windowHandle(), key[0].key(), Qt::AltModifier);
    return QTest::qWaitFor(done, 2000);
}

// What a window shows wrong about its keys: keys of two owners, shown
// controls without a key, captions whose key misses their field, a focus
// not drawn.
QStringList keyFaults(QWidget &window)
{
    QStringList faults = kwa::test::KeyClashes(window) + kwa::test::WithoutAltKey(window)
        + kwa::test::CaptionKeysMissTheirField(window);
    if (!window.testAttribute(Qt::WA_KeyboardFocusChange))
        faults << window.windowTitle() + ": the focus is not drawn";
    return faults;
}

} // namespace

// KwaInstall from end to end: its archives are built from the files the test
// prepares, then installed into a fresh root, and the root is what KwaParlan
// starts on.
class ParlanInstall : public InstallerTest
{
protected:
    TParlanSources sources;
    QString setupFolder;
    kwa::ui::TestAnswers answers;

    void SetUp() override
    {
        // The programs the build packs, and the installer's own files.
        const QString programs = root.makeDir("build/bin");
        root.writeFile("build/bin/KwaParlan", QByteArray("#!/bin/sh\necho KwaParlan\n"));
        root.writeFile("build/bin/kwa-uninstall", QByteArray("#!/bin/sh\necho uninstall\n"));
        root.writeFile("build/bin/KwaInstall", QByteArray("installer program"));
        QDir files(QStringLiteral(KWA_INSTALL_FILES_DIR));
        root.makeDir("build/bin/install-files");
        for (const QString &name : files.entryList(QDir::Files))
            QFile::copy(files.filePath(name), programs + "/install-files/" + name);
        sources = TParlanSources::beside(programs);
        setupFolder = root.file("setup");
    }

    void build()
    {
        TfrmParlanInstall form(sources);
        form.Install1->SetProgramPath(sources.Programs + "/KwaInstall");
        form.Install1->BuildDistributables(sources.Programs + "/KwaInstall", setupFolder, false);
        ASSERT_TRUE(QFile::exists(setupFolder + "/files.1"));
        ASSERT_TRUE(QFile::exists(setupFolder + "/KwaInstall"));
    }

    // Runs the install from the set-up folder, walking every page (by the
    // action, when given); the pages seen.
    QStringList install(
        const QStringList &arguments = {}, bool *failedReboot = nullptr, PageDriver::Action action = {})
    {
        PageDriver driver;
        driver.action = std::move(action);
        TfrmParlanInstall form(sources);
        form.Install1->OnFailedReboot = [failedReboot](TInstallContainer *) {
            if (failedReboot)
                *failedReboot = true;
        };
        form.Install1->SetProgramPath(setupFolder + "/KwaInstall");
        form.Install1->EndApplication = [](int) {};
        form.Install1->StartProgram = [](const QString &) {};
        const TRunMode mode = form.Install1->Loaded(arguments + QStringList {"-s" + setupFolder});
        if (mode == TRunMode::Install)
            form.Install1->FirstActivation();
        EXPECT_FALSE(form.Install1->Running());
        return driver.seen;
    }
};

TEST_F(ParlanInstall, InstallsIntoAFreshRootThatKwaParlanStartsOn)
{
    build();
    const QStringList pages = install();
    EXPECT_EQ(pages,
        QStringList({"frmBeforeInstallDialog", "DataDivide", "WelcomeForm", "LicenseForm", "ReadmeForm",
            "InstallTypeForm", "InstallFileGroupsForm", "SelectFolderForm", "GoodInstallationForm"}));
    EXPECT_TRUE(answers.messages().isEmpty()) << answers.messages().join("\n").toStdString();

    // The files.
    const QString parlan = root.file("Program Files/VANTILL SYSTEMS/Parlan");
    EXPECT_EQ(readText(parlan + "/KwaParlan.exe"), "#!/bin/sh\necho KwaParlan\n");
    EXPECT_TRUE(QFileInfo(parlan + "/KwaParlan.exe").isExecutable());
    EXPECT_TRUE(QFile::exists(parlan + "/Qd4help.hlp"));
    EXPECT_TRUE(QFile::exists(root.file("Program Files/VANTILL SYSTEMS/uninstall.exe")));
    EXPECT_TRUE(QFile::exists(root.file("Program Files/VANTILL SYSTEMS/Qd4_KWA_DATA/Qd4_readme.txt")));
    EXPECT_TRUE(QFile::exists(root.file("Program Files/VANTILL SYSTEMS/Qd4_QB_DATA/Qd4_QB_readme.txt")));

    // The engine: its folder, its configuration with the settings raised.
    using kwa::registry::Root;
    const QString engine = kwa::registry::readString(Root::LocalMachine, kwa::dbconfig::EngineKey, "DLLPATH");
    EXPECT_EQ(engine, "C:\\PROGRAM FILES\\BORLAND\\COMMON FILES\\BDE");
    const QString config = kwa::dbconfig::EngineConfig::registeredFile();
    EXPECT_EQ(config, "C:\\Program Files\\Borland\\Common Files\\BDE\\idapi32.cfg");
    const auto loaded = kwa::dbconfig::EngineConfig::load();
    EXPECT_EQ(loaded.setting("SYSTEM\\INIT", "LOCAL SHARE"), "TRUE");
    EXPECT_EQ(loaded.setting("DRIVERS\\PARADOX\\TABLE CREATE", "LEVEL"), "7");
    EXPECT_EQ(loaded.setting("DRIVERS\\PARADOX\\TABLE CREATE", "BLOCK SIZE"), "32768");
    EXPECT_EQ(kwa::registry::readString(Root::LocalMachine,
                  "Software\\Borland\\Database Engine\\Settings\\DRIVERS\\PARADOX\\TABLE CREATE", "LEVEL"),
        "7");
    EXPECT_FALSE(QFile::exists(NativePath("C:\\Program Files\\Borland\\Common Files\\BDE\\IDAPI32.CNF")));

    // KwaParlan's start-up: the data alias names an existing folder whose
    // tables open, and the old alias names the accounting folder.
    const QString data = kwa::dbconfig::aliasPath("Qd4_KWA_DATA");
    EXPECT_EQ(data, root.file("Program Files/VANTILL SYSTEMS/Qd4_KWA_DATA"));
    EXPECT_EQ(kwa::dbconfig::aliasDefaultDriver("Qd4_KWA_DATA"), "PARADOX");
    EXPECT_EQ(kwa::dbconfig::aliasPath("Parlan Data"), root.file("Program Files/VANTILL SYSTEMS/Qd4_QB_DATA"));
    // The data folder is the set-up's to make; KwaParlan's start makes its
    // program tables' folder in it.
    EXPECT_TRUE(QFileInfo(data).isDir());
    EXPECT_NO_THROW(kwa::db::Database::open(data));

    // The links: the program group of the menu and the desktop.
    const QString menu = NativePath(ProgramMenuFolder() + "\\VANTILL SYSTEMS");
    const QString menuLink = readText(menu + "/Parlan KWA.desktop");
    EXPECT_TRUE(menuLink.contains("Exec=env \"KWA_ROOT=" + root.path() + "\" \"" + parlan + "/KwaParlan.exe\"\n"))
        << menuLink.toStdString();
    EXPECT_TRUE(menuLink.contains("Path=" + parlan + "\n"));
    EXPECT_TRUE(QFile::exists(menu + "/Qd4 Help Files.desktop"));
    EXPECT_TRUE(QFile::exists(menu + "/.directory"));
    const QString uninstallLink = readText(menu + "/Uninstall Parlan.desktop");
    EXPECT_TRUE(uninstallLink.contains("uninstall.exe\" \"Polling Package\"\n")) << uninstallLink.toStdString();
    EXPECT_TRUE(QFile::exists(NativePath(DesktopFolder() + "\\Parlan KWA.desktop")));

    // The uninstall entry: the program and the product, each quoted.
    const QString key = UninstallKeyBase + "Polling Package";
    EXPECT_EQ(kwa::registry::readString(Root::LocalMachine, key, "DisplayName"), "Polling Package");
    EXPECT_EQ(kwa::registry::readString(Root::LocalMachine, key, "UninstallString"),
        "\"" + root.file("Program Files/VANTILL SYSTEMS/uninstall.exe") + "\" \"Polling Package\"");
    // The run left no install record.
    EXPECT_FALSE(kwa::registry::Key::exists(Root::LocalMachine, InstallRecordsKey));

    // The uninstall removes what was installed, and only that.
    root.writeFile("Program Files/VANTILL SYSTEMS/Qd4_KWA_DATA/user.txt", "kept");
    const TUninstallResult removed = Uninstall("Polling Package");
    EXPECT_TRUE(removed.Kept.isEmpty()) << removed.Kept.join(", ").toStdString();
    EXPECT_FALSE(QFile::exists(parlan + "/KwaParlan.exe"));
    EXPECT_FALSE(QDir(parlan).exists());
    EXPECT_FALSE(QFile::exists(menu + "/Parlan KWA.desktop"));
    EXPECT_FALSE(QDir(menu).exists());
    EXPECT_FALSE(QFile::exists(root.file("Program Files/VANTILL SYSTEMS/uninstall.exe")));
    EXPECT_TRUE(QFile::exists(root.file("Program Files/VANTILL SYSTEMS/Qd4_KWA_DATA/user.txt")));
    EXPECT_EQ(removed.Aliases, QStringList({"Parlan Data", "Qd4_KWA_DATA"}));
    EXPECT_FALSE(kwa::dbconfig::EngineConfig::load().hasAlias("Qd4_KWA_DATA"));
    EXPECT_FALSE(kwa::registry::Key::exists(Root::LocalMachine, key));
    EXPECT_THROW(Uninstall("Polling Package"), IEUninstallEXE);
}

// On every page before installing, Escape, Cancel and the window's close
// (Alt+F4) ask the same question before the installation stops; No keeps the
// page. Yes on the fifth page stops it: the incomplete installation is told
// and nothing is installed.
TEST_F(ParlanInstall, EscapeAndCancelAskBeforeTheInstallationStops)
{
    build();
    const QStringList asking {"frmBeforeInstallDialog", "DataDivide", "WelcomeForm", "LicenseForm"};
    QHash<QString, int> steps;
    QStringList stayed;
    const auto questions = [this] { return answers.prompts().size(); };
    const QStringList pages
        = install({}, nullptr, [&](TBaseFormContainer *container, TBaseInstallForm *page) {
              const QString name = page->objectName();
              const int step = steps[name]++;
              if (name == "ReadmeForm") {
                  answers.answer(kwa::ui::ModalResult::Yes);
                  return PageDriver::press(page, "btnCancel");
              }
              if (!asking.contains(name) || step >= 3)
                  return PageDriver::pressNext(page);
              const qsizetype before = questions();
              if (step == 0)
                  QTest::keyClick(container->windowHandle(), Qt::Key_Escape);
              else if (step == 1)
                  PageDriver::press(page, "btnCancel");
              else
                  container->close();
              if (questions() == before + 1 && container->isVisible() && container->CurrentPage() == page)
                  stayed << name + QStringList({" Escape", " Cancel", " Close"})[step];
              return true;
          });
    EXPECT_EQ(pages,
        QStringList({"frmBeforeInstallDialog", "DataDivide", "WelcomeForm", "LicenseForm", "ReadmeForm",
            "BadInstallationForm"}));
    EXPECT_EQ(stayed,
        QStringList({"frmBeforeInstallDialog Escape", "frmBeforeInstallDialog Cancel",
            "frmBeforeInstallDialog Close", "DataDivide Escape", "DataDivide Cancel", "DataDivide Close",
            "WelcomeForm Escape", "WelcomeForm Cancel", "WelcomeForm Close", "LicenseForm Escape",
            "LicenseForm Cancel", "LicenseForm Close"}));
    ASSERT_EQ(answers.prompts().size(), 13);
    for (const kwa::ui::Prompt &prompt : answers.prompts()) {
        EXPECT_EQ(prompt.text,
            "Polling Package is not installed completely yet. Do you want to stop the installation?");
        EXPECT_TRUE(prompt.buttons == (kwa::ui::DialogButton::Yes | kwa::ui::DialogButton::No));
        EXPECT_EQ(prompt.defaultResult, kwa::ui::ModalResult::No);
    }
    EXPECT_EQ(answers.prompts().last().result, kwa::ui::ModalResult::Yes);
    EXPECT_FALSE(QFile::exists(root.file("Program Files/VANTILL SYSTEMS/Parlan/KwaParlan.exe")));
}

// Started as KwaInstall starts, the wizard walked by Alt keys alone: on every
// page the controls shown have a key each, with one owner, and the focus is
// drawn; the same button has the same key on every page; a key does what a
// click does, and a key of a hidden page does nothing.
TEST_F(ParlanInstall, EveryPageIsWalkedByItsAltKeys)
{
    SetUpKwaInstall();
    build();
    QStringList faults;
    QHash<QString, QSet<QString>> buttonKeys; // caption: the keys it had
    QHash<QString, int> visits;
    const QStringList pages = install({}, nullptr, [&](TBaseFormContainer *container, TBaseInstallForm *page) {
        const QString name = page->objectName();
        auto *next = page->findChild<QPushButton *>("btnNext");
        if (visits[name]++ > 0) {
            // Its key did not go on: a click does, and the walk goes on.
            faults << name + ": \"" + next->text() + "\" is not pressed by its Alt key";
            return PageDriver::pressNext(page);
        }
        if (!activate(container)) {
            faults << name + ": the wizard is not active";
            return PageDriver::pressNext(page);
        }
        faults << keyFaults(*container);
        for (const QPushButton *button : page->findChildren<QPushButton *>()) {
            if (button->isVisible())
                buttonKeys[QString(button->text()).remove('&')]
                    << QKeySequence::mnemonic(button->text()).toString(QKeySequence::PortableText);
        }
        if (name == "WelcomeForm") {
            // The licence's choices are on a page not shown.
            for (TBaseInstallForm *other : container->PageForms()) {
                if (auto *licence = dynamic_cast<TLicenseForm *>(other)) {
                    const auto moved
                        = [&] { return licence->rbAccept->isChecked() || container->CurrentPage() != page; };
                    if (pressAltKey(container, licence->rbAccept->text(), moved))
                        faults << "WelcomeForm: the Alt key of the hidden licence's acceptance works";
                }
            }
        }
        if (auto *licence = dynamic_cast<TLicenseForm *>(page)) {
            const auto accepted = [licence] { return licence->rbAccept->isChecked(); };
            if (!pressAltKey(container, licence->rbAccept->text(), accepted))
                faults << "LicenseForm: the acceptance is not chosen by its Alt key";
        }
        // Gone on: the wizard shows another page, or is done.
        const auto wentOn = [&] { return !container->isVisible() || container->CurrentPage() != page; };
        if (!pressAltKey(container, next->text(), wentOn))
            return false;
        visits.remove(name);
        return true;
    });
    EXPECT_EQ(pages,
        QStringList({"frmBeforeInstallDialog", "DataDivide", "WelcomeForm", "LicenseForm", "ReadmeForm",
            "InstallTypeForm", "InstallFileGroupsForm", "SelectFolderForm", "GoodInstallationForm"}));
    EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
    for (auto it = buttonKeys.cbegin(); it != buttonKeys.cend(); ++it)
        EXPECT_EQ(it.value().size(), 1)
            << it.key().toStdString() << ": " << QStringList(it.value().values()).join(", ").toStdString();
    EXPECT_EQ(buttonKeys.value("Next >"), QSet<QString>({"Alt+N"}));
    EXPECT_EQ(buttonKeys.value("Cancel"), QSet<QString>({"Alt+C"}));
    EXPECT_TRUE(QFile::exists(root.file("Program Files/VANTILL SYSTEMS/Parlan/KwaParlan.exe")));
}

TEST_F(ParlanInstall, CancelAfterACompleteInstallationAsksNothing)
{
    build();
    const QStringList pages = install({}, nullptr, [](TBaseFormContainer *, TBaseInstallForm *page) {
        if (page->objectName() == "GoodInstallationForm")
            return PageDriver::press(page, "btnCancel");
        return PageDriver::pressNext(page);
    });
    EXPECT_EQ(pages.last(), "GoodInstallationForm");
    EXPECT_TRUE(answers.prompts().isEmpty()) << answers.prompts().first().text.toStdString();
    EXPECT_TRUE(QFile::exists(root.file("Program Files/VANTILL SYSTEMS/Parlan/KwaParlan.exe")));
}

TEST_F(ParlanInstall, SecondInstallKeepsTheAliasesAndTheirFolders)
{
    build();
    install();
    // The user moved the data: the brand alias points elsewhere.
    const QString moved = root.makeDir("drives/d/Shop/Qd4_KWA_DATA");
    auto config = kwa::dbconfig::EngineConfig::load();
    config.setAliasParams("Qd4_KWA_DATA", {{"PATH", "D:\\Shop\\Qd4_KWA_DATA"}, {"DEFAULT DRIVER", "PARADOX"}});
    config.save();

    install();
    EXPECT_EQ(kwa::dbconfig::aliasPath("Qd4_KWA_DATA"), moved);
    // The readme stays in the default brand folder, which is not the alias's.
    EXPECT_TRUE(QFile::exists(root.file("Program Files/VANTILL SYSTEMS/Qd4_KWA_DATA/Qd4_readme.txt")));
    EXPECT_TRUE(answers.messages().isEmpty()) << answers.messages().join("\n").toStdString();
}

TEST_F(ParlanInstall, ChangeBDERegistrySettings)
{
    build();
    install();
    using kwa::registry::Key;
    using kwa::registry::Root;
    const QString create = "Software\\Borland\\Database Engine\\Settings\\DRIVERS\\PARADOX\\TABLE CREATE";
    struct Case
    {
        QString level, block, levelAfter, blockAfter;
    };
    const Case cases[] = {{"4", "2048", "7", "32768"}, {"7", "4096", "7", "4096"}, {"8", "1024", "8", "32768"}};
    for (const Case &c : cases) {
        auto key = Key::open(Root::LocalMachine, create);
        key->writeString("LEVEL", c.level);
        key->writeString("BLOCK SIZE", c.block);
        TfrmParlanInstall form(sources);
        form.ChangeBDE(form.Install1, false);
        EXPECT_EQ(key->readString("LEVEL"), c.levelAfter) << c.level.toStdString();
        EXPECT_EQ(key->readString("BLOCK SIZE"), c.blockAfter) << c.block.toStdString();
    }
    // A value that is not a number is told, and the alias steps still run.
    Key::open(Root::LocalMachine, create)->writeString("LEVEL", "high");
    {
        TfrmParlanInstall form(sources);
        form.ChangeBDE(form.Install1, false);
    }
    EXPECT_EQ(answers.messages(), QStringList({"Unable to verify or upgrade registry Paradox Level or Block Size."}));

    // Without the old alias the alias steps are skipped and that is told.
    auto config = kwa::dbconfig::EngineConfig::load();
    config.deleteAlias("Parlan Data");
    config.save();
    {
        TfrmParlanInstall form(sources);
        form.ChangeBDE(form.Install1, false);
    }
    EXPECT_TRUE(answers.messages().last().startsWith("Alias does not exist.  The software did not install properly."));
}

TEST_F(ParlanInstall, ABusyProgramIsReplacedByTheRunAfterTheRestart)
{
    build();
    install();
    const QString program = root.file("Program Files/VANTILL SYSTEMS/Parlan/KwaParlan.exe");
    root.writeFile("build/bin/KwaParlan", QByteArray("#!/bin/sh\necho KwaParlan 2\n"));
    build();
    bool failedReboot = false;
    QString record;
    {
        HelperProcess holder("/bin/sh", {"-c", "exec 3<\"$1\"; echo ready; exec sleep 60", "sh", program});
        ASSERT_TRUE(holder.waitForLine("ready"));
        const QStringList pages = install({}, &failedReboot);
        EXPECT_EQ(pages.mid(pages.size() - 1), QStringList({"RebootForm"}));
        EXPECT_TRUE(failedReboot);
        EXPECT_EQ(readText(program), "#!/bin/sh\necho KwaParlan\n");
        EXPECT_EQ(readText(root.file("Program Files/VANTILL SYSTEMS/Parlan/KwaParlan.1")),
            "#!/bin/sh\necho KwaParlan 2\n");
        // The record stays with its language and its unfinished work; the
        // run-once command restarts the installer quoted.
        using kwa::registry::Key;
        using kwa::registry::Root;
        auto records = Key::open(Root::LocalMachine, InstallRecordsKey);
        ASSERT_TRUE(records.has_value());
        ASSERT_EQ(records->subKeys(), QStringList({"Install0"}));
        record = InstallRecordsKey + "\\Install0";
        EXPECT_EQ(Key::open(Root::LocalMachine, record)->readInteger("Language"), 9);
        EXPECT_EQ(Key::open(Root::LocalMachine, record + "\\Unfinished")->valueNames(), QStringList({"InstallFile1"}));
        auto runOnce = Key::open(Root::LocalMachine, RunOnceKey);
        ASSERT_TRUE(runOnce.has_value());
        EXPECT_EQ(runOnce->readString("BrimwellUnfinished"),
            "\"" + setupFolder + "/KwaInstall\" -r \"-s" + setupFolder + "\"");
    }
    // After the restart the program is free and the waiting copy moves in.
    const QStringList pages = install({"-r"});
    EXPECT_EQ(pages, QStringList({"GoodInstallationForm"}));
    EXPECT_EQ(readText(program), "#!/bin/sh\necho KwaParlan 2\n");
    EXPECT_FALSE(QFile::exists(root.file("Program Files/VANTILL SYSTEMS/Parlan/KwaParlan.1")));
    EXPECT_FALSE(kwa::registry::Key::exists(kwa::registry::Root::LocalMachine, record));
}

// The copy window and the restart page, started as KwaInstall starts: a key
// on each control with one owner and the focus drawn; the restart page's
// choices and its Finish answer their keys.
TEST_F(ParlanInstall, TheCopyWindowAndTheRestartPageAnswerTheirAltKeys)
{
    SetUpKwaInstall();
    build();
    install();
    const QString program = root.file("Program Files/VANTILL SYSTEMS/Parlan/KwaParlan.exe");
    root.writeFile("build/bin/KwaParlan", QByteArray("#!/bin/sh\necho KwaParlan 2\n"));
    build();
    HelperProcess holder("/bin/sh", {"-c", "exec 3<\"$1\"; echo ready; exec sleep 60", "sh", program});
    ASSERT_TRUE(holder.waitForLine("ready"));
    QStringList faults;
    // The copy window, seen while the files copy.
    bool copySeen = false;
    QTimer watch;
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget *copy : QApplication::topLevelWidgets()) {
            if (copySeen || copy->objectName() != "CopyFileForm" || !copy->isVisible())
                continue;
            copySeen = true;
            if (activate(copy))
                faults << keyFaults(*copy);
            else
                faults << "the copy window is not active";
        }
    });
    watch.start();
    bool failedReboot = false;
    bool later = false;
    const QStringList pages = install({}, &failedReboot, [&](TBaseFormContainer *container, TBaseInstallForm *page) {
        auto *reboot = dynamic_cast<TRebootForm *>(page);
        if (!reboot)
            return PageDriver::pressNext(page);
        if (!activate(container)) {
            faults << "the restart page is not active";
            return PageDriver::pressNext(page);
        }
        faults << keyFaults(*container);
        if (!pressAltKey(container, reboot->rbRestartLater->text(), [&] { return reboot->rbRestartLater->isChecked(); }))
            faults << "\"" + reboot->rbRestartLater->text() + "\" is not chosen by its Alt key";
        later = reboot->rbRestartLater->isChecked();
        auto *next = page->findChild<QPushButton *>("btnNext");
        const auto wentOn = [&] { return !container->isVisible() || container->CurrentPage() != page; };
        if (!pressAltKey(container, next->text(), wentOn)) {
            faults << "\"" + next->text() + "\" is not pressed by its Alt key";
            return PageDriver::pressNext(page);
        }
        return true;
    });
    watch.stop();
    EXPECT_EQ(pages.mid(pages.size() - 1), QStringList({"RebootForm"}));
    EXPECT_TRUE(copySeen);
    EXPECT_TRUE(later);
    EXPECT_FALSE(failedReboot);
    EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
}

// Every window of the installer closed as the user closes it (its close
// button, or Alt+F4 through the window manager: a close request to the
// window). On each page before installing, and on the copy window and the
// main window while the files copy, it asks as Cancel does; answered No the
// window stays and the installation completes. On the page after the copy
// it closes the page as its Cancel does, without asking. Answered Yes in the
// copy window, the copy stops as Cancel stops it.
TEST_F(ParlanInstall, ClosingAnyWindowAsksAsCancelDoes)
{
    build();
    const QString question = "Polling Package is not installed completely yet. Do you want to stop the installation?";
    const QStringList before {"frmBeforeInstallDialog", "DataDivide", "WelcomeForm", "LicenseForm", "ReadmeForm",
        "InstallTypeForm", "InstallFileGroupsForm", "SelectFolderForm"};
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "Yes in the copy window" : "No everywhere");
        const qsizetype asked = answers.prompts().size();
        const auto questions = [&] { return answers.prompts().size(); };
        QStringList stayed;
        QStringList faults;
        bool copySeen = false;
        QTimer watch;
        watch.setInterval(1);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *copy = dynamic_cast<TCopyFileForm *>(widget);
                if (copySeen || !copy || !copy->isVisible())
                    continue;
                copySeen = true;
                const qsizetype now = questions();
                copy->close();
                if (questions() == now + 1 && copy->isVisible() && !copy->AbortRequested())
                    stayed << "CopyFileForm";
                for (QWidget *main : QApplication::topLevelWidgets()) {
                    if (main->objectName() == "frmParlanInstall")
                        main->close();
                }
                if (questions() == now + 2 && copy->isVisible() && !copy->AbortRequested())
                    stayed << "frmParlanInstall";
                if (stop) {
                    answers.answer(kwa::ui::ModalResult::Yes);
                    copy->close();
                    if (!copy->AbortRequested())
                        faults << "Yes in the copy window does not stop the copy";
                }
            }
        });
        watch.start();
        QSet<QString> closed;
        const QStringList pages = install({}, nullptr, [&](TBaseFormContainer *container, TBaseInstallForm *page) {
            const QString name = page->objectName();
            if (closed.contains(name))
                return PageDriver::pressNext(page);
            closed << name;
            const qsizetype now = questions();
            container->close();
            if (before.contains(name)) {
                if (questions() == now + 1 && container->isVisible() && container->CurrentPage() == page)
                    stayed << name;
            } else if (questions() != now || container->isVisible()) {
                faults << name + ": the close does not close the page as its Cancel does";
            }
            return true;
        });
        watch.stop();
        EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
        EXPECT_EQ(stayed, before + QStringList({"CopyFileForm", "frmParlanInstall"}));
        EXPECT_EQ(pages, before + QStringList({stop ? "BadInstallationForm" : "GoodInstallationForm"}));
        QStringList texts;
        for (qsizetype i = asked; i < questions(); ++i)
            texts << answers.prompts()[i].text;
        ASSERT_EQ(questions(), asked + before.size() + 2 + (stop ? 1 : 0)) << texts.join("\n").toStdString();
        for (qsizetype i = asked; i < questions(); ++i) {
            EXPECT_EQ(answers.prompts()[i].text, question);
            EXPECT_EQ(answers.prompts()[i].result, stop && i == questions() - 1 ? kwa::ui::ModalResult::Yes
                                                                                  : kwa::ui::ModalResult::No);
        }
        EXPECT_EQ(QFile::exists(root.file("Program Files/VANTILL SYSTEMS/Qd4_QB_DATA/Qd4_QB_readme.txt")), !stop);
    }
}

TEST_F(ParlanInstall, MovesStillBusyAfterTheRestartStayRecordedUntilEveryOneIsDone)
{
    build();
    install();
    const QString program = root.file("Program Files/VANTILL SYSTEMS/Parlan/KwaParlan.exe");
    root.writeFile("build/bin/KwaParlan", QByteArray("#!/bin/sh\necho KwaParlan 2\n"));
    build();
    QString record;
    {
        HelperProcess holder("/bin/sh", {"-c", "exec 3<\"$1\"; echo ready; exec sleep 60", "sh", program});
        ASSERT_TRUE(holder.waitForLine("ready"));
        install();
        record = InstallRecordsKey + "\\Install0";
        // A move the install recorded for a file outside the program's folder.
        root.writeFile("Elsewhere/tool.dll", "old tool");
        root.writeFile("Elsewhere/tool.1", "new tool");
        ASSERT_TRUE(RecordPendingMove(record, "C:\\Elsewhere\\tool.1", "C:\\Elsewhere\\tool.dll"));

        // The run after the restart while the program is still in use: the
        // free file moves in, the busy one stays recorded and is told.
        const QStringList pages = install({"-r"});
        EXPECT_FALSE(pages.contains("GoodInstallationForm")) << pages.join(",").toStdString();
        EXPECT_EQ(readText(root.file("Elsewhere/tool.dll")), "new tool");
        EXPECT_EQ(readText(program), "#!/bin/sh\necho KwaParlan\n");
        ASSERT_FALSE(answers.messages().isEmpty());
        EXPECT_TRUE(answers.messages().last().contains("still in use")) << answers.messages().last().toStdString();
        EXPECT_TRUE(answers.messages().last().contains("KwaParlan.exe"));
        EXPECT_EQ(PendingMoves(record).size(), 1);
        EXPECT_FALSE(kwa::registry::Key::open(kwa::registry::Root::LocalMachine, record + "\\Unfinished")
                         ->valueNames()
                         .isEmpty());
        EXPECT_TRUE(kwa::registry::Key::open(kwa::registry::Root::LocalMachine, RunOnceKey)
                        ->readString("BrimwellUnfinished")
                        .contains(" -r "));
    }
    // Once it is free the next run finishes the install.
    const QStringList pages = install({"-r"});
    EXPECT_EQ(pages, QStringList({"GoodInstallationForm"}));
    EXPECT_EQ(readText(program), "#!/bin/sh\necho KwaParlan 2\n");
    EXPECT_FALSE(kwa::registry::Key::exists(kwa::registry::Root::LocalMachine, record));
}

TEST_F(ParlanInstall, AnInvalidUnfinishedEntryStopsTheRunAfterTheRestart)
{
    build();
    // A record of this installer with an entry of an unknown kind.
    {
        TfrmParlanInstall form(sources);
        form.Install1->SetProgramPath(setupFolder + "/KwaInstall");
        SetInstallRecordKey(form.Install1->FindInstallRecord(true));
        form.Install1->AddUnfinished("InstallFile1", 0);
        WriteRegString(rkLocalMachine, InstallRecordKey() + "\\Unfinished", "Odd", "x");
    }
    PageDriver driver;
    QStringList errors;
    {
        TfrmParlanInstall form(sources);
        form.Install1->SetProgramPath(setupFolder + "/KwaInstall");
        form.Install1->EndApplication = [](int) {};
        form.Install1->ShowError = [&errors](const QString &text) { errors << text; };
        EXPECT_EQ(form.Install1->Loaded({"-r", "-s" + setupFolder}), TRunMode::AfterReboot);
    }
    EXPECT_EQ(driver.seen, QStringList({"BadInstallationForm"}));
    EXPECT_EQ(errors, QStringList({"There is an invalid entry for the unfinished install list Odd;x"}));
}

// KwaInstall's boxes and dialogs, started as KwaInstall starts: the question
// before the installation stops and the disk prompt have a key on each
// control and their focus drawn, and their keys answer them.
TEST_F(InstallerTest, TheStopQuestionAndTheDiskPromptAnswerTheirAltKeys)
{
    SetUpKwaInstall();
    TfrmParlanInstall form(TParlanSources::beside(root.path()));
    // The stop question: Alt+N goes on, Alt+Y stops.
    for (const auto &[key, stops] : {std::pair {Qt::Key_N, false}, std::pair {Qt::Key_Y, true}}) {
        QStringList faults;
        bool asked = false;
        QTimer::singleShot(0, [&, key = key] {
            (void)QTest::qWaitFor([] { return qobject_cast<QMessageBox *>(QApplication::activeModalWidget()); }, 5000);
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !activate(box)) {
                faults << "no active question";
                if (box)
                    box->reject();
                return;
            }
            asked = true;
            faults << keyFaults(*box);
            QTest::keyClick(box->windowHandle(), key, Qt::AltModifier);
            if (!QTest::qWaitFor([box] { return !box->isVisible(); }, 2000)) {
                faults << "the question stays after its Alt key";
                box->reject();
            }
        });
        bool flag = !stops;
        form.Install1->OnUserAbort(form.Install1, flag);
        EXPECT_TRUE(asked);
        EXPECT_EQ(flag, stops);
        EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
    }

    // The disk prompt: its caption's key goes to the folder, OK's key takes it.
    TDiskParameter disk;
    disk.DiskNumber = 2;
    disk.Folder = "A:\\";
    TChangeDiskForm prompt(&form);
    prompt.DiskParameter = &disk;
    QStringList faults;
    QTimer::singleShot(0, [&] {
        if (!QTest::qWaitFor([&] { return prompt.isVisible(); }, 5000) || !activate(&prompt)) {
            faults << "the disk prompt is not active";
            prompt.done(0);
            return;
        }
        faults << keyFaults(prompt);
        prompt.edtPath->setText("B:\\");
        if (!pressAltKey(&prompt, prompt.btnOK->text(), [&] { return !prompt.isVisible(); })) {
            faults << "OK is not pressed by its Alt key";
            prompt.done(0);
        }
    });
    EXPECT_EQ(prompt.exec(), 1);
    EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
    EXPECT_TRUE(disk.Handled);
    EXPECT_EQ(disk.Folder, "B:\\");
}
