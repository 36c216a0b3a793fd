/*
 * Works the preferences window and the smaller communications window through their own widgets and
 * checks what comes out: settings keys, History.txt, rows of the History and Pending tables, and
 * the numbers passed to the SetRetries hook. Each test starts from a fixture that makes a
 * temporary root current and sets up a data folder in it. Message boxes are met by answers queued
 * before the click that raises them, and their texts are read back afterwards in the order shown.
 * Stored values are read through new settings or table objects, not from the window that wrote
 * them.
 */
#include "app/preferences.h"
#include "core/global_databases.h"
#include "core/global_object_database.h"
#include "core/settings_file.h"
#include "platform/commands/shell_hooks.h"
#include "platform/db/database.h"
#include "platform/db/lock_claims.h"
#include "platform/db/row_locks.h"
#include "platform/db/table.h"
#include "platform/ui/test_answers.h"
#include "platform/widgets/vantill_edit.h"
#include "tests/app/app_test_support.h"
#include "tests/support/read_file.h"
#include "tests/support/tiny_disk.h"
#include "tests/support/window_keys.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

using kwa::ui::ModalResult;
using kwa::ui::TestAnswers;
namespace hooks = kwa::hooks;
namespace names = kwa::hooks::names;

namespace {

// The hook added in SetUp writes into this object, so a test sees what the windows hand to the
// queue without a real queue behind them.
class PreferencesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root.makeCurrent();
        dataFolder = ConfigureDataAlias(root);
        // Keeps the numbers in the order initial retries, default retries, wait time. An empty
        // list afterwards means the hook was not called.
        scope.add<hooks::SetRetries>(names::SetRetries, [this](int i, int d, int w) { given = {i, d, w}; });
    }
    // Runs before the members are destroyed, so the database is let go while the temporary root
    // still exists.
    void TearDown() override { FreeProgDatabase(); }

    // No test here stores -1, so getting the fallback back means that the key is missing.
    static int readInt(const char *section, const char *key, int fallback = -1)
    {
        return OpenSettingsFile(QString::fromLatin1(section))->readInteger(QString::fromLatin1(key), fallback);
    }
    // Buttons are found by the group's object name with the index appended: a group named G and
    // index 5 give G5. A button of that name must exist, as the result is used unchecked.
    static void radio(QGroupBox *group, int index)
    {
        group->findChild<QRadioButton *>(group->objectName() + QString::number(index))->setChecked(true);
    }

    TempRoot root;
    QString dataFolder;
    TestAnswers answers;
    HookScope scope;
    QList<int> given;
};

TEST_F(PreferencesTest, OkStoresBothPagesWhicheverShowsAndTheWindowReadsThemBack)
{
    {
        TfrmFiles window;
        // It opens with the focus drawn, as after a Tab.
        window.show();
        EXPECT_TRUE(window.testAttribute(Qt::WA_KeyboardFocusChange));
        window.hide();
        EXPECT_EQ(window.Notebook->count(), 2);
        EXPECT_EQ(window.Notebook->currentIndex(), 0);
        // Nothing is stored yet and the fixture adds no GetRetries hook, so these are the starting
        // defaults.
        EXPECT_EQ(window.edInitRetry->text(), QStringLiteral("1"));
        EXPECT_EQ(window.edWaitTime->text(), QStringLiteral("30"));
        EXPECT_EQ(window.edInitRetry->EditMask(), QStringLiteral("00"));
        EXPECT_EQ(window.edWaitTime->RangeHigh(), QStringLiteral("999"));
        EXPECT_TRUE(window.cbHeaders->isChecked());
        EXPECT_TRUE(window.cbDefault->isChecked());

        // The three numbers differ from one another, so two fields stored under each other's key
        // would show.
        window.edInitRetry->SetAsInteger(3);
        window.edDefRetry->SetAsInteger(4);
        window.edWaitTime->SetAsInteger(120);
        window.cbAppendCommErr->setChecked(true);
        radio(window.rgExportType, 5);
        window.cbCalendarActive->setChecked(true);
        // The other page's controls, changed while "General" shows.
        window.cbKwa3000Fncl->setChecked(true);
        window.cbHeaders->setChecked(false);
        window.cbDefault->setChecked(false);
        radio(window.rgListingOptions, 2);
        window.btnOK->click();
        EXPECT_EQ(window.result(), QDialog::Accepted);
    }
    // The window is gone by the end of the block above, so these values can come only from what it
    // stored.
    EXPECT_EQ(readInt("History", "InitRetry"), 3);
    EXPECT_EQ(readInt("History", "DefRetry"), 4);
    EXPECT_EQ(readInt("History", "WaitTime"), 120);
    // The fallback of each flag is the opposite of the value expected, so a key that was never
    // written fails the check.
    EXPECT_TRUE(OpenSettingsFile(QStringLiteral("History"))->readBool(QStringLiteral("AppendCommErr"), false));
    EXPECT_EQ(readInt("ExportFormat", "Format"), 5);
    EXPECT_TRUE(OpenSettingsFile(QStringLiteral("CalendarFiles"))->readBool(QStringLiteral("Active"), false));
    EXPECT_TRUE(OpenSettingsFile(QStringLiteral("Reporting"))->readBool(QStringLiteral("Kwa3000Fncl"), false));
    EXPECT_FALSE(OpenSettingsFile(QStringLiteral("KwaExport"))->readBool(QStringLiteral("Headers"), true));
    EXPECT_FALSE(OpenSettingsFile(QStringLiteral("KwaExport"))->readBool(QStringLiteral("Default"), true));
    EXPECT_EQ(readInt("KwaExport", "ListingIndex"), 2);
    EXPECT_EQ(given, QList<int>({3, 4, 120}));

    TfrmFiles again;
    EXPECT_EQ(again.edInitRetry->text(), QStringLiteral("3"));
    EXPECT_EQ(again.ExportTypeIndex(), 5);
    EXPECT_EQ(again.ListingIndex(), 2);
    EXPECT_TRUE(again.cbKwa3000Fncl->isChecked());
    EXPECT_FALSE(again.cbHeaders->isChecked());
    EXPECT_TRUE(again.cbAppendCommErr->isChecked());
}

// Both pages by the keyboard: every radio button, check box and labelled
// field has an Alt key of its own, and pressed it reaches its control.
TEST_F(PreferencesTest, EveryControlOfBothPagesHasAnAltKeyThatReachesIt)
{
    TfrmFiles window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Gathered over both pages before the check, so one failing run lists the faults of both.
    QStringList faults;
    for (int page = 0; page < window.Notebook->count(); ++page) {
        window.Notebook->setCurrentIndex(page);
        faults << kwa::test::WithoutAltKey(window) << kwa::test::KeyClashes(window);
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();

    // A caption such as "&Print" gives Alt+P; one without a marked letter gives an empty sequence,
    // and the result is then false with no key sent. The key goes to the window and not to the
    // control, so the shortcut itself has to find its target.
    const auto press = [&window](const QString &caption) {
        const QKeySequence key = QKeySequence::mnemonic(caption);
        if (!key.isEmpty())
            QTest::keyClick(window.windowHandle(), key[0].key(), Qt::AltModifier);
        return !key.isEmpty();
    };
    window.Notebook->setCurrentIndex(0);
    // A label takes no focus itself: its Alt key passes the focus to its buddy, so the buddy is
    // checked before the key is pressed.
    auto *label = qobject_cast<QLabel *>(
        window.findChild<QGroupBox *>(QStringLiteral("gbCommunications"))->findChildren<QLabel *>().value(0));
    ASSERT_TRUE(label && label->buddy() == window.edInitRetry);
    EXPECT_TRUE(press(label->text())) << label->text().toStdString();
    EXPECT_EQ(QApplication::focusWidget(), window.edInitRetry);
    const bool active = window.cbCalendarActive->isChecked();
    EXPECT_TRUE(press(window.cbCalendarActive->text())) << window.cbCalendarActive->text().toStdString();
    // Qt answers a button's shortcut with an animated click, which toggles the box a moment later,
    // hence the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.cbCalendarActive->isChecked() != active; }, 1000));
}

TEST_F(PreferencesTest, CancelStoresNothingAndTheQueueValuesAreShown)
{
    // Added before the window is built, because the field is checked without the window ever being
    // shown. The second number, 8, is the default retry count.
    scope.add<hooks::GetRetries>(names::GetRetries, [] { return QList<int> {7, 8, 90}; });
    TfrmFiles window;
    EXPECT_EQ(window.edDefRetry->text(), QStringLiteral("8"));
    window.cbCalendarActive->setChecked(true);
    window.btnCancel->click();
    EXPECT_EQ(readInt("History", "InitRetry"), -1);
    EXPECT_FALSE(OpenSettingsFile(QStringLiteral("CalendarFiles"))->valueExists(QStringLiteral("Active")));
    EXPECT_TRUE(given.isEmpty());
}

TEST_F(PreferencesTest, ClearingAsksTwiceAndEmptiesBothTables)
{
    auto db = OpenEngineDatabase(GetDataAliasName());
    // One row in each table is enough to tell a cleared table from an untouched one.
    for (const char *name : {"History", "Pending"}) {
        kwa::db::TableDef def;
        def.name = QString::fromLatin1(name);
        def.fields = {kwa::db::FieldDef {QStringLiteral("HisEvId"), kwa::db::FieldKind::Long, 0, false}};
        db->createTable(def);
        kwa::db::Table table(db, def.name);
        table.open();
        table.append();
        table.field(0).setAsInteger(1);
        table.post();
    }
    // Opens the table anew for each count, so the number does not depend on an older cursor.
    const auto rows = [&](const char *name) {
        kwa::db::Table table(db, QString::fromLatin1(name));
        table.open();
        return table.recordCount();
    };
    TfrmFiles window;
    // Three runs: No ends the first after one question, Yes then No ends the second after two, and
    // Yes twice clears the tables and adds a closing message. That makes 1 + 2 + 3 = 6 messages,
    // so indexes 4 and 5 are the last run's second question and its report.
    answers.answer(ModalResult::No);
    window.btnClearHistory->click();
    answers.answer(ModalResult::Yes);
    answers.answer(ModalResult::No);
    window.btnClearHistory->click();
    EXPECT_EQ(rows("History"), 1);
    EXPECT_EQ(rows("Pending"), 1);
    answers.answer(ModalResult::Yes);
    answers.answer(ModalResult::Yes);
    window.btnClearHistory->click();
    EXPECT_EQ(rows("History"), 0);
    EXPECT_EQ(rows("Pending"), 0);
    const QStringList said = answers.messages();
    ASSERT_EQ(said.size(), 6);
    EXPECT_EQ(said[0], QStringLiteral("This will clear your History and Pending files. Are you sure you want to do this?"));
    EXPECT_EQ(said[4], QStringLiteral("This process is IRREVERSIBLE. Are you sure you want to do delete these files?"));
    EXPECT_EQ(said[5], QStringLiteral("Your History && Pending files have been cleared"));
}

// A pending row another copy of the program holds a claim on stays, and the
// message says so and what to do; the other rows go.
TEST_F(PreferencesTest, ClearingLeavesThePendingRowsAnotherProgramHoldsAndTellsIt)
{
    auto db = OpenEngineDatabase(GetDataAliasName());
    kwa::db::TableDef def;
    def.name = QStringLiteral("Pending");
    def.fields = {kwa::db::FieldDef {QStringLiteral("HisEvId"), kwa::db::FieldKind::Long, 0, false}};
    // Only Pending is created in this test, yet the expected message still reports History as
    // cleared.
    db->createTable(def);
    kwa::db::Table table(db, def.name);
    table.open();
    for (int id = 1; id <= 3; ++id) {
        table.append();
        table.field(0).setAsInteger(id);
        table.post();
    }
    // Another holder of the lock file stands for the other program.
    std::unique_ptr<kwa::db::RowLocks> other = db->newLocks();
    // Must succeed before the click: without the claim on 2 there would be nothing to keep that
    // row from being cleared.
    ASSERT_TRUE(other->tryLock(kwa::db::claimByte(QStringLiteral("Pending"), 2), true));
    TfrmFiles window;
    answers.answer(ModalResult::Yes);
    answers.answer(ModalResult::Yes);
    window.btnClearHistory->click();
    // This table has been open since before the clearing, so it is moved to the first remaining
    // row before its field is read.
    table.first();
    EXPECT_EQ(table.recordCount(), 1);
    EXPECT_EQ(table.field(0).asInteger(), 2);
    const QStringList said = answers.messages();
    // Two questions and one report.
    ASSERT_EQ(said.size(), 3);
    EXPECT_EQ(said[2],
        QStringLiteral("Your History file has been cleared, and your Pending file apart from 1 pending event that "
                       "another copy of KwaParlan running on this data folder has queued: that program runs it. "
                       "To clear it as well, close that program and clear again."));
}

TEST_F(PreferencesTest, CommunicationsSetupWritesHistoryTxtAndTheQueueOnly)
{
    // On the heap because the window deletes itself when closed; it must not be touched after the
    // accepting click.
    auto *window = new TfmCommSetup;
    window->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<TfmCommSetup> alive(window);
    window->show();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Communications Setup"));
    window->edInitRetry->SetAsInteger(2);
    window->edDefRetry->SetAsInteger(5);
    window->edWaitTime->SetAsInteger(45);
    window->btnAccept->click();
    // Closing only posts the deletion, and no event loop runs here to carry it out.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
    QFile file(dataFolder + QStringLiteral("/History.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The first three lines are the numbers typed above; the other three are not set by this test.
    EXPECT_EQ(file.readAll(), QByteArray("2\r\n5\r\n45\r\n100\r\n0\r\n2\r\n"));
    EXPECT_EQ(given, QList<int>({2, 5, 45}));
    // The settings key that the preferences window writes stays absent.
    EXPECT_EQ(readInt("History", "InitRetry"), -1);
}

// OK on a full disk: the message names History.txt and the system's reason,
// the file keeps what it held, the queue is not given new numbers and the
// window stays for another try.
TEST_F(PreferencesTest, CommunicationsSetupOnAFullDiskSaysSoAndKeepsHistoryTxt)
{
    TinyDisk disk("64k", dataFolder);
    // Where the small disk cannot be mounted the test is skipped, not failed.
    if (!disk.mounted())
        GTEST_SKIP() << disk.reason().toStdString();
    const QString history = dataFolder + QStringLiteral("/History.txt");
    const QByteArray old = "1\r\n1\r\n30\r\n100\r\n0\r\n2\r\n";
    {
        // The block closes the file, so the old bytes are written out before the disk is filled.
        QFile file(history);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(old);
    }
    disk.fill();

    TfmCommSetup window;
    window.show();
    window.edInitRetry->SetAsInteger(2);
    window.btnAccept->click();
    ASSERT_EQ(answers.messages().size(), 1);
    EXPECT_TRUE(answers.messages()[0].endsWith(QStringLiteral("Cannot write %1: No space left on device").arg(history)))
        << answers.messages()[0].toStdString();
    // Byte for byte the old content, so a failed save may not have truncated the file first.
    EXPECT_EQ(readFile(history), old);
    EXPECT_TRUE(given.isEmpty());
    EXPECT_TRUE(window.isVisible());
}

} // namespace
