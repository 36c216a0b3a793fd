/*
 * Checks how schedules are stored and read back, and the texts shown for them and their events.
 * The fixture's helpers build schedules in memory and put them in the schedule file; the tests
 * then look them up by identifier, load the whole list, or go beneath the file to the table
 * definition, the record bytes or the SQLite row. Damage and older data are made by editing stored
 * bytes, so these tests depend on the exact record layout and on the table and column names. The
 * text checks at the end need no data folder and set the time format themselves.
 */
#include "schedule_test_support.h"

#include "core/containers.h"
#include "core/object_record.h"
#include "platform/db/database.h"
#include "polling/event_files.h"
#include "polling/machine.h"
#include "polling/script.h"

#include <sqlite3.h>

namespace {

using ScheduleFileTest = ScheduleTest;

TEST_F(ScheduleFileTest, ScheduleRoundTripsThroughTheFile)
{
    std::vector<std::unique_ptr<tSchEvent>> events;
    // A full date and time: day 45000 plus 0.75, which is 18:00. The date part must be gone after
    // the read, while the next event starts as a bare time of day, 8:30 or 510/1440.
    events.push_back(Event(QStringLiteral("M1"), QStringLiteral("Night"), 45000.75));
    events.push_back(Event(QStringLiteral("M2"), QStringLiteral("Day"), TimeFraction(8, 30)));
    std::unique_ptr<tSchedule> schedule = Schedule(QStringLiteral("Daily"), std::move(events));
    schedule->AutoExport = true;
    schedule->AutoReport = true;
    schedule->AppendFile = AfNewByDateTime;
    schedule->FileName = QStringLiteral("C:\\out\\polls.txt");
    schedule->ExportProcId = QStringLiteral("proc");
    InsertSchedule(*schedule);
    // With the file closed after the insert, the lookup below has to open it again and cannot lean
    // on the state the insert left.
    CloseSchedFile();

    std::unique_ptr<tSchedule> read = FindSchedule(QStringLiteral("Daily"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->ScheduleId, QStringLiteral("Daily"));
    EXPECT_TRUE(read->AutoExport);
    EXPECT_TRUE(read->AutoReport);
    EXPECT_EQ(read->AppendFile, AfNewByDateTime);
    EXPECT_EQ(read->FileName, QStringLiteral("C:\\out\\polls.txt"));
    EXPECT_EQ(read->ExportProcId, QStringLiteral("proc"));
    ASSERT_EQ(read->EventCount(), 2);
    // Events are numbered from 1, so with two events the valid numbers are 1 and 2.
    EXPECT_EQ(read->Event(1)->MachineId, QStringLiteral("M1"));
    EXPECT_EQ(read->Event(1)->ScriptId, QStringLiteral("Night"));
    // Only the time of day is kept.
    EXPECT_DOUBLE_EQ(read->Event(1)->Time(), 0.75);
    EXPECT_DOUBLE_EQ(read->Event(2)->Time(), TimeFraction(8, 30));
    // An unknown identifier gives a null pointer, not an empty schedule.
    EXPECT_FALSE(FindSchedule(QStringLiteral("Other")));
}

// The object files of the schedules, scripts, machines and events keep the
// stored table their rows were written to: the key column of the size it
// had, the record column, and the unique index on the key.
TEST_F(ScheduleFileTest, ObjectFilesKeepTheirStoredTables)
{
    using Make = std::function<std::unique_ptr<TIdObjectFile>(TObjectDatabase &)>;
    struct Case
    {
        const char *table;
        const char *key;
        int size;
        // A factory rather than a finished object, so that each file object is made only when its
        // case runs.
        Make make;
    };
    const Case cases[] = {
        {"Sched", "SchedId", 31, [](TObjectDatabase &db) { return std::make_unique<tSchedFile>(db); }},
        {"Scripts", "ScrptId", 31, [](TObjectDatabase &db) { return std::make_unique<tScrptFile>(db); }},
        {"Machine", "MachineId", 31, [](TObjectDatabase &db) { return std::make_unique<tMachineFile>(db); }},
        {"Pending", "HisEvId", 9, [](TObjectDatabase &db) { return std::make_unique<tPendingFile>(db); }},
        {"History", "HisEvId", 9, [](TObjectDatabase &db) { return std::make_unique<tHistoryFile>(db); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.table);
        std::unique_ptr<TIdObjectFile> file = c.make(RequireObjectDatabase());
        OpenOrCreateObjectFile(*file);
        const QString key = QLatin1String(c.key);
        EXPECT_EQ(file->TableName(), QLatin1String(c.table));
        EXPECT_EQ(file->KeyFieldName(), key);
        // Gives the database behind the object file, so the definition is read from the stored
        // table and not from what the file class says of itself.
        const TEngineKey at = TEngineKey::Of(*file, key);
        const kwa::db::TableDef def = at.db->tableDef(file->TableName());
        ASSERT_EQ(def.fields.size(), 2);
        EXPECT_EQ(def.fields[0], (kwa::db::FieldDef {key, kwa::db::FieldKind::Alpha, c.size, false}));
        EXPECT_EQ(def.fields[1].kind, kwa::db::FieldKind::Blob);
        ASSERT_EQ(def.indexes.size(), 1);
        EXPECT_EQ(def.indexes[0].fields, QStringList {key});
        // The options are a set of bits; only the unique bit is tested, and others may be set
        // beside it.
        EXPECT_TRUE(def.indexes[0].options & kwa::db::ixUnique);
        file->Close();
    }
}

// Makes an old record out of a new one: the schedule is written to memory, the parts the older
// layout lacks are cut from the bytes, and the rest is read back. The missing fields must come out
// as an empty file name and overwrite mode, and the fields after the cut must still line up.
TEST_F(ScheduleFileTest, OlderLayoutReadsWithoutFileNameAndAppendMode)
{
    std::vector<std::unique_ptr<tSchEvent>> events;
    events.push_back(Event(QStringLiteral("M1"), QStringLiteral("S1"), 0.5));
    std::unique_ptr<tSchedule> schedule = Schedule(QStringLiteral("Old"), std::move(events));
    schedule->AutoReport = true;
    TObjectStream out;
    WriteObjectRecord(out, schedule.get());
    QByteArray bytes = out.Bytes();
    // The present layout less its marker, file name and append mode is the
    // older one.
    QByteArray marker("\x06\x13"
                      "VERSION2(9-27-2001)",
        21);
    // The marker is 21 bytes: \x06, the length \x13 (19) and the 19 characters. The check matters
    // because replace() does nothing when there is no match, and the test would then read the
    // present layout unnoticed.
    ASSERT_TRUE(bytes.contains(marker));
    bytes.replace(marker, QByteArray());
    // The length 9 is given because the bytes hold zeros; without it the array would end at the
    // first one. Five bytes are the identifier, which stays, and the last four are the file name
    // and append mode, which go.
    const QByteArray idAndFile = QByteArray("\x06\x03Old\x06\x00\x02\x00", 9);
    ASSERT_TRUE(bytes.contains(idAndFile));
    bytes.replace(idAndFile, QByteArray("\x06\x03Old", 5));
    TObjectStream in(bytes);
    std::unique_ptr<TObject> object = ReadObjectRecord(in);
    // Only borrows the record: `object` owns it and must outlive `read`. The cast gives null if
    // the bytes produced another class.
    auto *read = dynamic_cast<tSchedule *>(object.get());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->ScheduleId, QStringLiteral("Old"));
    EXPECT_TRUE(read->FileName.isEmpty());
    EXPECT_EQ(read->AppendFile, AfOverwrite);
    EXPECT_TRUE(read->AutoReport);
    EXPECT_FALSE(read->AutoExport);
    ASSERT_EQ(read->EventCount(), 1);
    EXPECT_EQ(read->Event(1)->MachineId, QStringLiteral("M1"));
}

// Loading the list also cleans the store. "Keep" has three events and loses two, one for its
// machine and one for its script; "Empty" loses its only event and is removed with it.
TEST_F(ScheduleFileTest, LoadingTheListDropsEventsOfDeletedMachinesAndScriptsAndEmptySchedules)
{
    MachineWithScript(QStringLiteral("M1"), QStringLiteral("S1"));
    std::vector<std::unique_ptr<tSchEvent>> events;
    events.push_back(Event(QStringLiteral("M1"), QStringLiteral("S1"), 0.25));
    events.push_back(Event(QStringLiteral("Gone"), QStringLiteral("S1"), 0.5));
    events.push_back(Event(QStringLiteral("M1"), QStringLiteral("NoScript"), 0.75));
    InsertSchedule(*Schedule(QStringLiteral("Keep"), std::move(events)));
    StoreSchedule(QStringLiteral("Empty"), QStringLiteral("Gone"), QStringLiteral("S1"), 0.5);
    StoreSchedule(QStringLiteral("Alpha"), QStringLiteral("M1"), QStringLiteral("S1"), 0.5);

    // The old entry shows that loading replaces the list's contents instead of adding to them.
    QStringList ids {QStringLiteral("stale")};
    LoadScheduleList(ids);
    // "Alpha" was stored last but comes first, so the list is in identifier order and not in order
    // of storing.
    EXPECT_EQ(ids, QStringList({"Alpha", "Keep"}));
    EXPECT_FALSE(FindSchedule(QStringLiteral("Empty")));
    std::unique_ptr<tSchedule> kept = FindSchedule(QStringLiteral("Keep"));
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->EventCount(), 1);
    EXPECT_EQ(kept->Event(1)->ScriptId, QStringLiteral("S1"));
    // Dropping events and schedules this way asks and tells the user nothing.
    EXPECT_TRUE(answers->prompts().isEmpty());
}

TEST_F(ScheduleFileTest, AnUnreadableScheduleIsReportedAndKept)
{
    MachineWithScript(QStringLiteral("M1"), QStringLiteral("S1"));
    StoreSchedule(QStringLiteral("Bad"), QStringLiteral("M1"), QStringLiteral("S1"), 0.5);
    StoreSchedule(QStringLiteral("Good"), QStringLiteral("M1"), QStringLiteral("S1"), 0.5);
    // The program's own file is closed before a second connection writes to the same database.
    CloseSchedFile();
    // Damage the stored object of "Bad".
    sqlite3 *db = nullptr;
    const QByteArray path = (dataFolder + QStringLiteral("/tables.kwadb")).toUtf8();
    ASSERT_EQ(sqlite3_open(path.constData(), &db), SQLITE_OK);
    // Waits up to five seconds for a lock to clear instead of failing at once as busy.
    sqlite3_busy_timeout(db, 5000);
    char *error = nullptr;
    const int rc = sqlite3_exec(
        db, "UPDATE \"Sched\" SET \"Object\" = X'0102FF' WHERE \"SchedId\" = 'Bad'", nullptr, nullptr, &error);
    // The count belongs to the connection, so it is read before the close. The checks on both
    // results come after the clean-up, because a failed ASSERT leaves the test at once and would
    // skip it.
    const int changed = sqlite3_changes(db);
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK);
    // An UPDATE that matches no row still returns SQLITE_OK; only the count proves that "Bad" was
    // damaged.
    ASSERT_EQ(changed, 1);

    QStringList ids;
    LoadScheduleList(ids);
    EXPECT_EQ(ids, QStringList({"Good"}));
    ASSERT_EQ(answers->prompts().size(), 1);
    EXPECT_TRUE(answers->prompts()[0].text.contains(QStringLiteral("could not be read")));
    // The damaged row is still there: the next load reports it again.
    LoadScheduleList(ids);
    // The prompts add up over both loads: one from the first and one from this.
    EXPECT_EQ(answers->prompts().size(), 2);
}

TEST(ScheduleTexts, StatusTextsAndLines)
{
    EXPECT_EQ(ScheduleStatusText(0), QStringLiteral("Pending"));
    EXPECT_EQ(ScheduleStatusText(1), QStringLiteral("In Process"));
    EXPECT_EQ(ScheduleStatusText(2), QStringLiteral("Successfull"));
    EXPECT_EQ(ScheduleStatusText(3), QStringLiteral("Partial"));
    EXPECT_EQ(ScheduleStatusText(4), QStringLiteral("Failed"));
    // A number outside the known statuses 0 to 4 gets a fixed text.
    EXPECT_EQ(ScheduleStatusText(9), QStringLiteral("UNDEFINED"));

    SetTimeFormat(QStringLiteral("HH:mm:ss"));
    tSchEvent event(nullptr);
    event.MachineId = QStringLiteral("Store1");
    event.ScriptId = QStringLiteral("Night");
    event.SetTime(TimeFraction(23, 5, 7));
    // Machine and script are each padded to 20 characters and followed by a space: "Store1" takes
    // 6 characters and 15 spaces, "Night" 5 and 16.
    EXPECT_EQ(event.ListLine(), QStringLiteral("Store1               Night                23:05:07"));
    event.MachineId = QStringLiteral("A machine id longer than twenty");
    // An identifier over 20 characters is not cut; it keeps one space after it and pushes the
    // later columns right.
    EXPECT_TRUE(event.ListLine().startsWith(QStringLiteral("A machine id longer than twenty Night")));
    event.MachineId = QStringLiteral("Store1");
    event.NextRun = At(2001, 9, 27, 14, 5, 3);
    event.Status = SsPartial;
    EXPECT_EQ(event.DisplayLine(), QStringLiteral("2001/09/27  14:05:03   Store1  Night  Partial"));
    // A time a hair before midnight is midnight, and stays it when set again.
    event.SetTime(-1e-17);
    // Taking the fraction by adding a day would give 1 - 1e-17, which a double rounds to 1.0, a
    // whole day and no time of day; the expected value is exactly 0.
    EXPECT_EQ(event.Time(), 0.0);
    EXPECT_EQ(event.ListLine().right(8), QStringLiteral("00:00:00"));
}

} // namespace
