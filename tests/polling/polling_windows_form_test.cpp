#include "polling_test_support.h"

#include "core/value_formats.h"
#include "platform/db/database.h"
#include "platform/db/query.h"

#include "polling_ui/actn_select_form.h"
#include "polling_ui/get_comm_port_form.h"
#include "polling_ui/history_model.h"
#include "polling_ui/history_windows.h"
#include "polling_ui/machine_windows.h"
#include "polling_ui/polling_windows.h"
#include "polling_ui/script_windows.h"
#include "platform/help/help_system.h"
#include "platform/paths/paths.h"
#include "platform/ui/window_front.h"
#include "tests/support/modal_script.h"
#include "tests/support/window_keys.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

namespace {

// Picks an entry as a user does, by a mouse click on its exact text, so whatever the dialog does
// on a click happens too. A failed ASSERT leaves this helper alone; the calling step goes on.
void ClickItem(QDialog &dialog, const char *list, const QString &text)
{
    auto *box = dialog.findChild<QListWidget *>(QLatin1String(list));
    ASSERT_NE(box, nullptr) << list;
    const QList<QListWidgetItem *> found = box->findItems(text, Qt::MatchExactly);
    ASSERT_FALSE(found.isEmpty()) << text.toStdString();
    // visualItemRect() is relative to the viewport, so an entry further down a long list has to be
    // scrolled into view first or the click would fall outside the viewport.
    box->scrollToItem(found.first());
    QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, box->visualItemRect(found.first()).center());
}

// The click goes through the mouse events rather than click() on the button, so it lands on the
// widget the way a user's does.
void Click(QWidget &window, const char *name)
{
    auto *button = window.findChild<QPushButton *>(QLatin1String(name));
    ASSERT_NE(button, nullptr) << name;
    QTest::mouseClick(button, Qt::LeftButton);
}

// Replaces the whole text of the field. Key events do not change a read-only QLineEdit, so such a
// field gets its text by setText(); the others are typed into key by key, which also runs their
// edit handling.
void Type(QWidget &window, const char *name, const QString &text)
{
    auto *edit = window.findChild<QLineEdit *>(QLatin1String(name));
    ASSERT_NE(edit, nullptr) << name;
    edit->clear();
    if (edit->isReadOnly())
        edit->setText(text);
    else
        QTest::keyClicks(edit, text);
}

// Returns a marker instead of asserting, since a gtest ASSERT needs a function that returns void.
// The marker keeps a missing field apart from one that is empty.
QString Text(QWidget &window, const char *name)
{
    auto *edit = window.findChild<QLineEdit *>(QLatin1String(name));
    return edit ? edit->text() : QStringLiteral("<none>");
}

// Selects without a mouse event, for lists whose choice is confirmed by a separate button. The
// entry is made current and also selected outright, so the result does not hang on what the change
// of current item does to the selection.
void SelectEntry(QWidget &window, const char *list, const QString &text)
{
    auto *box = window.findChild<QListWidget *>(QLatin1String(list));
    ASSERT_NE(box, nullptr);
    const QList<QListWidgetItem *> found = box->findItems(text, Qt::MatchExactly);
    ASSERT_FALSE(found.isEmpty()) << text.toStdString();
    box->setCurrentItem(found.first());
    found.first()->setSelected(true);
}

class PollingWindowsTest : public PollingTest
{
protected:
    void SetUp() override
    {
        PollingTest::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone. Without this
        // check the windows would be registered on a fixture that is only half set up.
        if (IsSkipped() || HasFatalFailure())
            return;
        RegisterPollingWindows();
    }
};

// The machine list and the history read their rows with SQL of their own:
// on each engine.
using PollingWindowsOnEachEngine = OnEachEngine<PollingWindowsTest>;
// Runs each TEST_P of this suite once per engine. The TEST_F tests on PollingWindowsTest keep the
// fixture's default engine, SQLite.
INSTANTIATE_TEST_SUITE_P(Engines, PollingWindowsOnEachEngine,
    ::testing::Values(EngineKind::SQLite, EngineKind::PostgreSQL), engineLabel);

// One machine list window stays open through four stages: add, edit, duplicate, delete. Each stage
// starts from the rows the one before it left, so their order matters.
TEST_P(PollingWindowsOnEachEngine, MachinesAreAddedEditedDuplicatedAndDeletedThroughTheWindows)
{
    TfmMachSelct list(1);
    list.show();
    EXPECT_FALSE(list.findChild<QPushButton *>(QStringLiteral("btnSelect"))->isEnabled());

    // Starts with a text no window would show, so the later check for an empty ID also proves that
    // the step ran.
    QString duplicateId = QStringLiteral("<not seen>");
    // Three choosers come up in turn, each with a list named lbMfgGet: "Kwa", then "3000", then
    // "4.03". That path leads to the class tEcrKwa3000V0403 checked below. The fourth step works
    // in the maintenance window.
    ModalScript steps({
        [](QDialog &d) { ClickItem(d, "lbMfgGet", QStringLiteral("Kwa")); },
        [](QDialog &d) { ClickItem(d, "lbMfgGet", QStringLiteral("3000")); },
        [](QDialog &d) { ClickItem(d, "lbMfgGet", QStringLiteral("4.03")); },
        [](QDialog &d) {
            EXPECT_EQ(d.windowTitle(), QStringLiteral("Machine Maintenance"));
            Type(d, "edtMachineId", QStringLiteral("Front"));
            Type(d, "edtProgramId", QStringLiteral("P1"));
            Type(d, "edtCommPort", QStringLiteral("Direct to COM1"));
            Type(d, "edtStoreNumber", QStringLiteral("12"));
            // No baud rate yet: refused, the window stays.
            Click(d, "btnSave");
            d.findChild<QComboBox *>(QStringLiteral("cbBaudRate"))->setCurrentText(QStringLiteral("9600"));
            Click(d, "btnSave");
        },
    });
    Click(list, "btnAddMachine");
    // Asserted, because the checks that follow have no meaning until the last step has run.
    ASSERT_TRUE(PumpUntil([&] { return steps.Done(); }));
    // On failure the captions of the dialogs seen and the messages given are printed, which shows
    // at which dialog the script stopped.
    EXPECT_EQ(list.Entries(), QStringList({"Front"}))
        << steps.captions.join(u'|').toStdString() << " / " << answers->messages().join(u'|').toStdString();
    std::unique_ptr<tMachine> front = FindMachine(QStringLiteral("Front"));
    ASSERT_TRUE(front);
    EXPECT_EQ(front->GetEcr()->ClassName(), QStringLiteral("tEcrKwa3000V0403"));
    EXPECT_EQ(front->BaudRate(), 9600);
    EXPECT_EQ(front->StoreNumber(), 12);
    EXPECT_TRUE(answers->messages().contains(QStringLiteral("Please enter a Baud Rate")));

    // Edited by the keyboard: each Alt key has one owner, and Return,
    // pressed and released on the window with the focus, saves.
    QStringList keyFaults;
    ModalScript edit({[&keyFaults](QDialog &d) {
        EXPECT_EQ(Text(d, "edtRomVersion"), QStringLiteral("4.03"));
        // Stored here and checked after the window has closed, so a clash is reported without
        // stopping the edit.
        keyFaults = kwa::test::KeyClashes(d);
        Type(d, "edtCity", QStringLiteral("Albany"));
        d.findChild<QLineEdit *>(QStringLiteral("edtCity"))->setFocus();
        QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Return);
        // If Return left the window open, the failure is noted and the button saves instead;
        // otherwise the modal window would stay open and hold up the rest of the test.
        if (d.isVisible()) {
            ADD_FAILURE() << "Return does not save";
            Click(d, "btnSave");
        }
    }});
    SelectEntry(list, "lstMachines", QStringLiteral("Front"));
    Click(list, "btnEdit");
    ASSERT_TRUE(PumpUntil([&] { return edit.Done(); }));
    // The machine is looked up again by its ID, so this checks what was stored and not what the
    // window held.
    EXPECT_EQ(FindMachine(QStringLiteral("Front"))->City(), QStringLiteral("Albany"));
    EXPECT_TRUE(keyFaults.isEmpty()) << keyFaults.join(u'\n').toStdString();

    // The first save uses an ID that is taken and must be refused with the window still open; the
    // second, with "Back", goes through. The ID field is read before typing to see what a
    // duplicate starts with.
    ModalScript duplicate({[&](QDialog &d) {
        duplicateId = Text(d, "edtMachineId");
        Type(d, "edtMachineId", QStringLiteral("Front"));
        Click(d, "btnSave");
        Type(d, "edtMachineId", QStringLiteral("Back"));
        Click(d, "btnSave");
    }});
    SelectEntry(list, "lstMachines", QStringLiteral("Front"));
    Click(list, "btnDuplicate");
    ASSERT_TRUE(PumpUntil([&] { return duplicate.Done(); }));
    EXPECT_EQ(duplicateId, QString());
    EXPECT_TRUE(answers->messages().contains(QStringLiteral("This Machine ID is already being used")));
    // The list is in order of ID: "Back" comes first although it was added last.
    EXPECT_EQ(list.Entries(), QStringList({"Back", "Front"}));
    std::unique_ptr<tMachine> back = FindMachine(QStringLiteral("Back"));
    ASSERT_TRUE(back);
    // The city was entered for "Front" alone, so finding it here shows that the duplicate took
    // over the other fields.
    EXPECT_EQ(back->City(), QStringLiteral("Albany"));

    // The answer has to be in place before the click, because the question about deleting is asked
    // while the click is being handled.
    answers->answer(kwa::ui::ModalResult::Ok);
    SelectEntry(list, "lstMachines", QStringLiteral("Back"));
    Click(list, "btnDeleteMachine");
    EXPECT_FALSE(FindMachine(QStringLiteral("Back")));
    EXPECT_EQ(list.Entries(), QStringList({"Front"}));
    QStringList ids;
    ListMachineIds(ids);
    EXPECT_EQ(ids, QStringList({"Front"}));
}

TEST_F(PollingWindowsTest, SelectMachineHandsOutACopyOfTheChosenMachineOrNone)
{
    AddMachine(QStringLiteral("A"));
    AddMachine(QStringLiteral("B"));
    {
        // Each script lives in its own block, so it is gone before the next one begins to wait for
        // dialogs.
        ModalScript steps({[](QDialog &d) {
            EXPECT_TRUE(d.findChild<QPushButton *>(QStringLiteral("btnSelect"))->isEnabled());
            SelectEntry(d, "lstMachines", QStringLiteral("B"));
            Click(d, "btnSelect");
        }});
        std::unique_ptr<tMachine> chosen = SelectMachine(0);
        ASSERT_TRUE(chosen);
        EXPECT_EQ(chosen->MachineId(), QStringLiteral("B"));
    }
    {
        ModalScript steps({[](QDialog &d) { Click(d, "btnCancel"); }});
        // Cancel gives an empty pointer, which callers have to test before using the result.
        EXPECT_FALSE(SelectMachine(0));
    }
}

// Editing the program ID changes the programs' table prefixes on the live machine while the window
// is still open, so Cancel has to put them back and not merely drop the typed text.
TEST_F(PollingWindowsTest, CancellingMaintenanceRestoresEveryProgramPrefix)
{
    std::unique_ptr<tMachine> machine = AddMachine(QStringLiteral("M"));
    // One program gets a prefix of its own while Prg(1) keeps the one it had. Putting both back
    // from the program ID "P1" would lose "Own", which is what the comparison of Prg(2) would
    // catch.
    machine->GetEcr()->Prg(2)->SetTablePrefix(QStringLiteral("Own"));
    const QString before2 = machine->GetEcr()->Prg(2)->Prefix();
    const QString before1 = machine->GetEcr()->Prg(1)->Prefix();
    QString during;
    ModalScript steps({[&](QDialog &d) {
        Type(d, "edtProgramId", QStringLiteral("Other"));
        // Read between typing and cancelling. It must already be "Other"; if it were not, the
        // checks after Cancel would pass without anything having been restored.
        during = machine->GetEcr()->Prg(2)->TablePrefix();
        Click(d, "btnCancel");
    }});
    EXPECT_FALSE(machine->DoMaint(false, {QStringLiteral("M")}));
    EXPECT_EQ(during, QStringLiteral("Other"));
    EXPECT_EQ(machine->GetEcr()->Prg(2)->Prefix(), before2);
    EXPECT_EQ(machine->GetEcr()->Prg(1)->Prefix(), before1);
    EXPECT_EQ(machine->ProgramID(), QStringLiteral("P1"));
}

// SelectActn() hands its result back through the reference to the pointer: filled when both the
// kind and the item are chosen, left empty when either dialog is cancelled.
TEST_F(PollingWindowsTest, SelectActionBuildsAReportActionOrNothing)
{
    std::unique_ptr<tMachine> machine = AddMachine(QStringLiteral("M"));
    std::unique_ptr<tActn> action;
    {
        ModalScript steps({
            [](QDialog &d) {
                EXPECT_EQ(d.windowTitle(), QStringLiteral("Select Action"));
                ClickItem(d, "lbActions", QStringLiteral("REPORT POLL"));
            },
            [](QDialog &d) { ClickItem(d, "lbRpts", QStringLiteral("PLU")); },
        });
        tActn::SelectActn(machine.get(), action, *machine->GetEcr());
    }
    ASSERT_TRUE(action);
    // The title joins the kind and the item chosen in the two dialogs: "REPORT POLL" and "PLU".
    EXPECT_EQ(action->DispTitle(), QStringLiteral("REPORT POLL - PLU"));
    EXPECT_TRUE(action->IsAttached());

    std::unique_ptr<tActn> none;
    {
        // Escape in the first dialog, before any kind is chosen.
        ModalScript steps({[](QDialog &d) { QTest::keyClick(&d, Qt::Key_Escape); }});
        tActn::SelectActn(machine.get(), none, *machine->GetEcr());
    }
    EXPECT_FALSE(none);
    {
        // Choosing the kind, then cancelling its chooser, closes with Cancel.
        ModalScript steps({[](QDialog &d) { ClickItem(d, "lbActions", QStringLiteral("PROGRAM SEND")); },
            [](QDialog &d) { QTest::keyClick(&d, Qt::Key_Escape); }});
        tActn::SelectActn(machine.get(), none, *machine->GetEcr());
    }
    EXPECT_FALSE(none);
}

// The first Accept comes while the script has no actions: it must give a message and leave the
// window open, since the same step goes on to press Add Action. The final Accept comes from a
// timer once both reports are in.
TEST_F(PollingWindowsTest, ScriptMaintenanceRefusesAnEmptyScriptAndStoresItsActions)
{
    std::unique_ptr<tMachine> machine = AddMachine(QStringLiteral("M"));
    ScriptMachineId() = QStringLiteral("M");
    std::unique_ptr<tScrpt> script = tScrpt::CreateFor(nullptr, machine->GetEcr());
    // The first step acts on the maintenance window and the others on the choosers above it. After
    // "Financial" the report chooser comes back, takes "PLU", comes back once more and is ended by
    // Escape, so one press of Add Action yields two actions.
    ModalScript steps({
        [](QDialog &d) {
            Type(d, "edtScriptId", QStringLiteral("Night"));
            Click(d, "btnAccept");
            Click(d, "btnAddAction");
        },
        [](QDialog &d) { ClickItem(d, "lbActions", QStringLiteral("REPORT POLL")); },
        [](QDialog &d) { ClickItem(d, "lbRpts", QStringLiteral("Financial")); },
        // Asked again for one of the same kind.
        [](QDialog &d) { ClickItem(d, "lbRpts", QStringLiteral("PLU")); },
        [](QDialog &d) { QTest::keyClick(&d, Qt::Key_Escape); },
    });
    QPointer<QDialog> maint;
    QTimer accept;
    // The maintenance window was already handled by the first step, so its second visit needs
    // another way in. This timer fires in the event loop of Maint() and waits until the steps are
    // done and the window is the active modal one again.
    QObject::connect(&accept, &QTimer::timeout, [&] {
        if (!steps.Done())
            return;
        // The cast gives null while no window or another dialog is on top; the next tick then
        // tries again.
        auto *window = qobject_cast<TfrmScrptMaint *>(QApplication::activeModalWidget());
        if (!window)
            return;
        // Stopped before the click, so that no later tick can press Accept a second time.
        accept.stop();
        EXPECT_EQ(window->ActionTitles(), QStringList({"REPORT POLL - Financial", "REPORT POLL - PLU"}));
        Click(*window, "btnAccept");
    });
    // Has to start before Maint(), which does not return until the window closes.
    accept.start(10);
    EXPECT_TRUE(script->Maint(machine.get()));
    EXPECT_TRUE(answers->messages().first().startsWith(QStringLiteral("This script contains no actions.")));
    EXPECT_EQ(script->ScrptID, QStringLiteral("Night"));
    // Asserted so that Action(2) below is not asked for when it does not exist. Actions count from
    // 1, so 2 is the last one.
    ASSERT_EQ(script->ActionCount(), 2);
    EXPECT_EQ(script->Action(2)->DispTitle(), QStringLiteral("REPORT POLL - PLU"));
    InsertScript(*script);
    EXPECT_EQ(FindScript(QStringLiteral("Night"))->ActionCount(), 2);
}

// Adds ways to fill the history, through the queue or straight into the file, and to read and
// select rows of its window.
class HistoryWindowTestBase : public PollingWindowsTest
{
protected:
    // Moves the pending event into the history with the status (and the
    // queue time, when given).
    void Finish(const QString &id, int status, double queueTime = 0.0)
    {
        // Works on the stored event found by its ID. Setting the location to "History" before
        // UpdateEvent() is what takes it off the pending list; a status alone leaves it there, as
        // the port mode test does with HsActive.
        std::unique_ptr<tHistoryEvent> event = FindPendingEvent(id);
        event->Status = status;
        event->Location = QStringLiteral("History");
        // Zero stands for "not given" and keeps the time the event was queued with.
        if (queueTime > 0.0)
            event->QueueTime = queueTime;
        HistoryQueue().UpdateEvent(*event);
    }

    // Stores `count` history events numbered from 0, with the statuses in
    // turn, straight into the history file.
    void StoreHistory(const tMachine &machine, int count, const std::vector<int> &statuses)
    {
        // One event object serves for every row: each pass overwrites its number and status and
        // inserts it again. This goes past the queue and its pending list.
        std::unique_ptr<tActn> action = ReportAction(machine);
        std::unique_ptr<tHistoryEvent> event = tHistoryEvent::Create(nullptr, TEventCallback(), *action,
            machine.CommPort(), machine.MachineId(), QStringLiteral("Prompted"), QStringLiteral("User"), false);
        event->Location = QStringLiteral("History");
        tHistoryFile &file = HistoryQueue().HistoryFile();
        for (int i = 0; i < count; ++i) {
            event->HisEvId = FormatEventNumber(i);
            // With two statuses, even numbers get the first and odd numbers the second. The list
            // must not be empty, since the remainder is taken by its size.
            event->Status = statuses[size_t(i) % statuses.size()];
            file.SetCurrentObject(event.get());
            file.Insert();
        }
        // The file was given a bare pointer to the local event, so it is cleared before that event
        // is destroyed.
        file.SetCurrentObject(nullptr);
    }

    // For the display role this is the cell's text. For any other role the value is read as a
    // QColor and its name returned, so pass colour roles only.
    static QString Cell(TfmHistoryMaint &window, int row, int column, int role = Qt::DisplayRole)
    {
        const QVariant value = window.Model()->data(window.Model()->index(row, column), role);
        return role == Qt::DisplayRole ? value.toString() : value.value<QColor>().name();
    }

    // Makes the selection exactly these rows. The Rows flag widens the one cell given to its whole
    // row, and Select adds to what is selected, hence the clearing first.
    static void SelectRows(TfmHistoryMaint &window, const std::vector<int> &rows)
    {
        window.Grid()->clearSelection();
        for (int row : rows)
            window.Grid()->selectionModel()->select(
                window.Model()->index(row, 1), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
};

using HistoryWindowTest = OnEachEngine<HistoryWindowTestBase>;
INSTANTIATE_TEST_SUITE_P(Engines, HistoryWindowTest, ::testing::Values(EngineKind::SQLite, EngineKind::PostgreSQL),
    engineLabel);

TEST_P(HistoryWindowTest, HistoryModeShowsRetriesAndDeletesHistoryEvents)
{
    std::unique_ptr<tMachine> machine = AddMachine(QStringLiteral("M"));
    sessions.hold = true;
    {
        // Made with new because a history window goes away by itself once closed; the wait for a
        // null QPointer at the end of this test relies on that.
        auto *empty = new TfmHistoryMaint(QStringLiteral("History"));
        // An empty history shows one row with an empty ID. Delete on that row must leave it as it
        // is.
        EXPECT_EQ(empty->RowIds(), QStringList({QString()}));
        Click(*empty, "btnDelete");
        EXPECT_EQ(empty->RowIds(), QStringList({QString()}));
        empty->close();
    }
    Finish(Queue(*machine), HsFailed);
    Finish(Queue(*machine), HsSuccessful);
    Finish(Queue(*machine), HsUserCancel);
    Finish(Queue(*machine), HsSuccessful);
    QPointer<TfmHistoryMaint> window = new TfmHistoryMaint(QStringLiteral("History"));
    window->show();
    EXPECT_EQ(window->RowIds(), QStringList({"000000", "000001", "000002", "000003"}));
    EXPECT_EQ(Cell(*window, 0, 5), QStringLiteral("Failed"));
    EXPECT_EQ(Cell(*window, 0, 3), QStringLiteral("Report"));
    EXPECT_EQ(Cell(*window, 0, 4), QStringLiteral("Financial"));
    EXPECT_EQ(Cell(*window, 0, 1, Qt::BackgroundRole), QColor(128, 128, 128).name());

    // Delete two rows: the rows below move up.
    SelectRows(*window, {1, 2});
    Click(*window, "btnDelete");
    // The remaining events keep their numbers; the rows close up but nothing is renumbered.
    EXPECT_EQ(window->RowIds(), QStringList({"000000", "000003"}));
    EXPECT_EQ(HistoryRows().size(), 2u);

    // Retry the failed one: pending again, its port started, the window closes.
    SelectRows(*window, {0});
    Click(*window, "btnRetry");
    // The window is not necessarily gone when the click returns, so events are dispatched until
    // the QPointer turns null.
    ASSERT_TRUE(PumpUntil([&] { return window.isNull(); }));
    ASSERT_EQ(HistoryQueue().GetPendingList().size(), 1);
    std::unique_ptr<tHistoryEvent> again = FindPendingEvent(HistoryQueue().GetPendingList().front());
    EXPECT_EQ(again->ScriptId, QStringLiteral("User Retry"));
    EXPECT_EQ(again->Status, HsPending);
    // Queueing the four events started no session, so the single start recorded here is the one
    // made by Retry.
    ASSERT_EQ(sessions.starts.size(), 1u);
    // Two events were left and the retried one moved out, so one stays: Retry moves the event and
    // does not copy it.
    EXPECT_EQ(HistoryRows().size(), 1u);
}

TEST_P(HistoryWindowTest, RowsAreDrawnInTheirStatusColourWithTheTimeInTheLongFormatWithoutAZone)
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Restores the default locale in its destructor, so that an early return by an ASSERT does not
    // leave the US formats to the tests that follow.
    struct LocaleBack
    {
        QLocale locale;
        ~LocaleBack() { QLocale::setDefault(locale); }
    } back {previous};

    std::unique_ptr<tMachine> machine = AddMachine(QStringLiteral("M"));
    sessions.hold = true;
    // 9 March 2026, 13:02:03.
    const double when = DateTimeToDays(QDateTime(QDate(2026, 3, 9), QTime(13, 2, 3)));
    const int statuses[] = {HsFailed, HsSuccessful, HsSuccessWithRetry, HsUserCancel};
    // Gives four rows in the order of the list: row 0 failed, 1 successful, 2 successful with
    // retry, 3 cancelled by the user. The colour checks below count on this order.
    for (int status : statuses)
        Finish(Queue(*machine), status, when);
    // Stays pending and so is not a row here; it serves the event window below.
    const QString pending = Queue(*machine);

    auto *window = new TfmHistoryMaint(QStringLiteral("History"));
    window->resize(700, 400);
    window->show();
    EXPECT_EQ(Cell(*window, 0, 6), QStringLiteral("3/9/26"));
    EXPECT_EQ(Cell(*window, 0, 7), QStringLiteral("1:02:03 PM"));
    {
        TfmHistoryEventMaint properties(*FindPendingEvent(pending));
        EXPECT_FALSE(properties.Field(QStringLiteral("Time")).contains(QStringLiteral("UTC")));
        // Under the US locale a time ends in AM or PM, so a closing "M" shows that nothing such as
        // a zone follows it.
        EXPECT_TRUE(properties.Field(QStringLiteral("Time")).endsWith(QStringLiteral("M")));
    }

    // "COLOR" holds the colour's blue-green-red value; the cells take it,
    // with black text on white and white text on any other colour.
    EXPECT_EQ(Cell(*window, 0, 8), QString::number(128 | 128 << 8 | 128 << 16));
    // Red is in the low byte and blue in the third: purple (128, 0, 128) is 128 + 8388608 =
    // 8388736. The grey of row 0 has green as well, 32768 more, which makes 8421504.
    EXPECT_EQ(Cell(*window, 2, 8), QString::number(128 | 128 << 16));
    EXPECT_EQ(Cell(*window, 1, 2, Qt::ForegroundRole), QColor(Qt::black).name());
    EXPECT_EQ(Cell(*window, 2, 2, Qt::ForegroundRole), QColor(Qt::white).name());

    // Drawn: column 0 black on the selected row, in the button colour on the
    // others; the other cells in their row's colour.
    SelectRows(*window, {0});
    QTableView *grid = window->Grid();
    const QImage image = grid->viewport()->grab().toImage();
    // Samples one pixel in from the bottom right corner, clear of the text, which begins at the
    // left. The cell must lie inside the grabbed viewport, and the image must have one pixel per
    // logical unit for the coordinates to match.
    auto pixel = [&](int row, int column) {
        const QRect cell = grid->visualRect(window->Model()->index(row, column));
        return QColor(image.pixel(cell.right() - 1, cell.bottom() - 1)).name();
    };
    const QColor button = grid->palette().color(QPalette::Button);
    EXPECT_EQ(pixel(0, 0), QColor(Qt::black).name());
    EXPECT_EQ(pixel(1, 0), button.name());
    // Row 0 is selected and still has to show its own grey in these columns: the selection is
    // marked in column 0 and does not tint the other cells.
    const std::pair<int, QColor> rows[] = {{0, QColor(128, 128, 128)}, {1, QColor(Qt::white)},
        {2, QColor(128, 0, 128)}, {3, QColor(128, 128, 0)}};
    for (const auto &[row, colour] : rows)
        for (int column : {1, 5, 7})
            EXPECT_EQ(pixel(row, column), colour.name()) << row << ", " << column;

    // Every value is seen whole: its text, 2 pixels in, fits its column.
    const QFontMetrics metrics(grid->font());
    // Starts after the marker column 0 and stops before the column with the colour value.
    for (int row = 0; row < window->Model()->rowCount(); ++row)
        for (int column = 1; column < THistoryModel::ColorColumn; ++column)
            EXPECT_LE(2 + metrics.horizontalAdvance(Cell(*window, row, column)), grid->columnWidth(column))
                << Cell(*window, row, column).toStdString();
    window->close();
}

TEST_P(HistoryWindowTest, AHistoryOfManyPagesShowsEveryEventInOrderAndDeletesTheRowsChosen)
{
    std::unique_ptr<tMachine> machine = AddMachine(QStringLiteral("M"));
    // Two full pages and a part of a third. The count is even, so the last row has an odd number
    // and gets the second status, Failed.
    const int count = 2 * THistoryModel::PageRows + 50;
    StoreHistory(*machine, count, {HsSuccessful, HsFailed});
    // A row whose record was damaged shows what can still be read of it.
    {
        const std::shared_ptr<kwa::db::Database> db = kwa::db::Database::open(dataFolder);
        // The table's name is asked of the database and quoted, so the same SQL text serves both
        // engines.
        const QString table = kwa::db::Query::quoteIdentifier(db->storedName(QStringLiteral("History")));
        kwa::db::Query read(db, QStringLiteral("SELECT \"Object\" FROM %1 WHERE \"HisEvId\" = '000101'").arg(table));
        read.open();
        ASSERT_TRUE(read.first());
        // Keeps the first 30 bytes and puts four 0xFF bytes in place of the rest, so the record
        // begins as before but cannot be read to its end.
        const QByteArray damaged = read.fieldByName(QStringLiteral("Object")).asBytes().left(30) + QByteArray(4, '\xFF');
        read.close();
        kwa::db::Query write(
            db, QStringLiteral("UPDATE %1 SET \"Object\" = :object WHERE \"HisEvId\" = '000101'").arg(table));
        write.bindValue(QStringLiteral("object"), damaged);
        // Exactly one row must have changed; otherwise the check for "Unreadable" would be looking
        // at an intact record.
        ASSERT_EQ(write.exec(), 1);
    }

    auto *window = new TfmHistoryMaint(QStringLiteral("History"));
    window->show();
    QStringList expected;
    for (int i = 0; i < count; ++i)
        expected << FormatEventNumber(i);
    EXPECT_EQ(window->RowIds(), expected);
    EXPECT_EQ(Cell(*window, 100, 5), QStringLiteral("Successful"));
    // Row 101 is odd and was stored as Failed. The damaged record keeps its place and number in
    // the list, and only what is lost is reported.
    EXPECT_EQ(Cell(*window, 101, 5), QStringLiteral("Unreadable"));
    EXPECT_EQ(Cell(*window, count - 1, 5), QStringLiteral("Failed"));

    Click(*window, "btnLast");
    EXPECT_EQ(window->Grid()->currentIndex().row(), count - 1);
    Click(*window, "btnPrior");
    EXPECT_EQ(window->Grid()->currentIndex().row(), count - 2);

    // Rows on three pages.
    SelectRows(*window, {5, 150, count - 1});
    Click(*window, "btnDelete");
    // Taken out from the highest index down, so that no removal shifts the rows still to be
    // removed.
    expected.removeAt(count - 1);
    expected.removeAt(150);
    expected.removeAt(5);
    EXPECT_EQ(window->RowIds(), expected);
    EXPECT_EQ(HistoryRows().size(), size_t(count - 3));
    window->close();
}

TEST_P(HistoryWindowTest, PortModeActsOnThePendingEventsShownNotOnHistoryNumbers)
{
    std::unique_ptr<tMachine> machine = AddMachine(QStringLiteral("M"));
    sessions.hold = true;
    // History "000000" and "000001"; pending "000001" to "000003".
    Finish(Queue(*machine), HsSuccessful);
    Finish(Queue(*machine), HsSuccessful);
    const QString p1 = Queue(*machine);
    const QString p2 = Queue(*machine);
    const QString p3 = Queue(*machine);
    // The whole test rests on a pending event and a history event sharing this number; without the
    // clash it could not show which of the two a button acted on.
    ASSERT_EQ(p1, QStringLiteral("000001"));
    std::unique_ptr<tHistoryEvent> active = FindPendingEvent(p3);
    // An active event stays on the pending list, but Cancel All must treat it differently from one
    // that is only waiting.
    active->Status = HsActive;
    HistoryQueue().UpdateEvent(*active);

    HistoryQueue().ShowPortHistory(machine->CommPort());
    const tHisMaint *record = HistoryQueue().PortRecord(machine->CommPort());
    // The queue keeps a record per port with the window showing it; this is how the test gets at a
    // window it did not create.
    ASSERT_TRUE(record && record->Window);
    auto *window = qobject_cast<TfmHistoryMaint *>(record->Window.data());
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->HistoryMode());
    EXPECT_EQ(window->RowIds(), QStringList({p1, p2, p3}));

    // Retry on a pending event: it must be cancelled first; the history
    // event of the same number stays.
    SelectRows(*window, {0});
    Click(*window, "btnRetry");
    EXPECT_TRUE(answers->messages().contains(QStringLiteral("Event 000001 must be canceled first")));
    EXPECT_EQ(HistoryRows().size(), 2u);

    // Delete removes the pending event, not history "000001".
    SelectRows(*window, {0});
    Click(*window, "btnDelete");
    EXPECT_EQ(HistoryQueue().GetPendingList(), QStringList({p2, p3}));
    EXPECT_EQ(HistoryRows().size(), 2u);
    EXPECT_EQ(window->RowIds(), QStringList({p2, p3}));

    // Cancel All: the pending one moves into the history as cancelled, the
    // active one is left to its session, which is asked to cancel it.
    Click(*window, "btnCancelAll");
    EXPECT_EQ(HistoryQueue().GetPendingList(), QStringList({p3}));
    EXPECT_EQ(sessions.cancelled, QStringList({"M"}));
    // The rows come in key order, so the last one is the newest history event, the one just
    // cancelled.
    EXPECT_EQ(HistoryRows().back().second, HsUserCancel);

    window->close();
    // Closing the window also drops the port's record.
    EXPECT_EQ(HistoryQueue().PortRecord(machine->CommPort()), nullptr);
}

// The window's fields are looked up by their labels. The values go back to what Queue() passed on:
// the report's name, "Prompted" as the script ID and the machine's port.
TEST_P(HistoryWindowTest, TheEventWindowShowsEveryField)
{
    std::unique_ptr<tMachine> machine = AddMachine(QStringLiteral("M"));
    sessions.hold = true;
    const QString id = Queue(*machine, QStringLiteral("PLU"));
    std::unique_ptr<tHistoryEvent> event = FindPendingEvent(id);
    TfmHistoryEventMaint window(*event);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("PLU"));
    EXPECT_EQ(window.Field(QStringLiteral("Event Id")), id);
    EXPECT_EQ(window.Field(QStringLiteral("Type")), QStringLiteral("Report"));
    EXPECT_EQ(window.Field(QStringLiteral("Successful")), QStringLiteral("Pending"));
    EXPECT_EQ(window.Field(QStringLiteral("Initial Retry Count")), QStringLiteral("0"));
    EXPECT_EQ(window.Field(QStringLiteral("Started By Calendar")), QStringLiteral("False"));
    EXPECT_EQ(window.Field(QStringLiteral("Script Id")), QStringLiteral("Prompted"));
    EXPECT_EQ(window.Field(QStringLiteral("ComPort")), machine->CommPort());
}

} // namespace

namespace {

TEST_F(PollingWindowsTest, HelpButtonsOpenTheirTopics)
{
    // Help installed as one page per topic in the program's folder.
    const QString pages = QDir(kwa::paths::programFolder()).filePath(QStringLiteral("Qd4help"));
    ASSERT_TRUE(QDir().mkpath(pages));
    // Empty files will do: the pages have to exist, but the opener set below takes the address and
    // does not read them.
    for (const char *topic : {"Setup__Machines", "Communicate__Script"}) {
        QFile page(QDir(pages).filePath(QLatin1String(topic) + QStringLiteral(".html")));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    }
    kwa::help::setHelpFile(QStringLiteral("Qd4help.hlp"));
    QStringList opened;
    // Stands in for opening a page: it notes the file's base name, which is the topic, and returns
    // true.
    kwa::help::setOpener([&opened](const QUrl &url) {
        opened.append(QFileInfo(url.toLocalFile()).completeBaseName());
        return true;
    });
    {
        TfmMachSelct machines(1);
        machines.findChild<QPushButton *>(QStringLiteral("btnHelp"))->click();
        // Declared before the script window, which is given plain pointers to the machine and its
        // driver, so the machine is destroyed after it.
        std::unique_ptr<tMachine> machine = AddMachine(QStringLiteral("M"));
        TfmScrptSelct scripts(1, machine->GetEcr(), machine.get());
        scripts.findChild<QPushButton *>(QStringLiteral("btnHelp"))->click();
    }
    // The opener holds a reference to the local list, so it is taken away before that list goes
    // out of scope.
    kwa::help::setOpener({});
    EXPECT_EQ(opened, QStringList({QStringLiteral("Setup__Machines"), QStringLiteral("Communicate__Script")}));
}

} // namespace

namespace {

// The port chooser opens with the entry it shows as its current one: the
// keys go on from the entry the user sees, and Enter answers it. It is as
// wide as its title needs.
TEST_F(PollingWindowsTest, ThePortChoosersShownEntryIsItsCurrentOne)
{
    TfmGetCommPort form;
    int shownIndex = -1;
    QString afterDown;
    // Queued now, run once GetPort() below has started its event loop. The captured locals are
    // still alive then, as GetPort() is called from this same function.
    QTimer::singleShot(0, &form, [&] {
        form.activateWindow();
        if (!QTest::qWaitForWindowActive(&form)) {
            ADD_FAILURE() << "not active";
            // Each early way out has to reject the form, or GetPort() would go on waiting for an
            // answer.
            form.reject();
            return;
        }
        QWidget *focus = QApplication::focusWidget();
        if (!focus || focus->window() != &form) {
            ADD_FAILURE() << "no focus in the chooser";
            form.reject();
            return;
        }
        // Narrow as it is, it shows its title whole.
        EXPECT_GE(form.width(), kwa::ui::titleWidth(&form));
        // Looks up the position of the text shown and compares it with the current index. They
        // could differ if the text had been set without choosing its entry, and the arrow keys
        // would then start from somewhere else.
        shownIndex = form.cbxDevice()->findText(form.cbxDevice()->currentText());
        EXPECT_EQ(form.cbxDevice()->currentIndex(), shownIndex);
        QTest::keyClick(focus, Qt::Key_Down);
        afterDown = form.cbxDevice()->currentText();
        // The focus is asked for again, since the key before may have moved it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    QString port;
    ASSERT_TRUE(form.GetPort(port));
    EXPECT_EQ(shownIndex, 2); // "Direct to COM3"
    EXPECT_EQ(afterDown, QStringLiteral("Direct to COM4"));
    EXPECT_EQ(port, QStringLiteral("Direct to COM4"));
}

} // namespace
