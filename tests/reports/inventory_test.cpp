// The inventory interface: the 60-byte records of the inventory file byte
// for byte (a new file, then a second poll appended), the thousandths as the
// file has always stored them, the polls offered and handed over, the stops
// (values out of range, a damaged file, "Update All" with a failing poll),
// and the file name dialogs. The item polls are stored in a stand-in of the
// item report's table "tEcrRptKwa3000Plu" ("Poll Id", "Memory Number",
// "Count", "Total").
#include "core/settings_file.h"
#include "platform/db/query.h"
#include "reports/inventory_file.h"
#include "reports/inventory_update.h"
#include "reports/inventory_windows.h"
#include "tests/reports/reports_test_support.h"
#include "tests/support/next_modal.h"
#include "tests/support/read_file.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <cmath>
#include <limits>

namespace {

// Little-endian pieces of an expected record.
QByteArray Bytes(std::initializer_list<int> values)
{
    // Keeps just the low byte of each value, so wider numbers must be split by the caller first,
    // as U16 does.
    QByteArray bytes;
    for (int v : values)
        bytes.append(char(v));
    return bytes;
}
// Low byte first: 300 (0x012C) becomes 2C 01.
QByteArray U16(int v)
{
    return Bytes({v & 0xFF, (v >> 8) & 0xFF});
}
QByteArray U32(quint32 v)
{
    return U16(int(v & 0xFFFF)) + U16(int(v >> 16));
}
// The cast to unsigned keeps the two's complement bits, so the shift brings in no sign bits: -1999
// becomes 31 F8 followed by six FF bytes.
QByteArray I64(qint64 v)
{
    const auto u = quint64(v);
    return U32(quint32(u & 0xFFFFFFFF)) + U32(quint32(u >> 32));
}
QByteArray Zeros(int n)
{
    return QByteArray(n, '\0');
}

// Builds the 60 bytes that open a poll: 14 up to the machine number, 9 for the id with its length,
// 8 for the two dates, 7 for the time and counters, 8 for the two links and 14 of padding. The
// links and the record's own number count records from 0, not bytes.
QByteArray Header(quint32 own, int store, int machine, const QByteArray &id, QDate ecr, QDate poll, int hour, int minute,
    int z, quint32 previous, quint32 next)
{
    QByteArray r = QByteArray(1, 1) + U32(own) + Zeros(4) + QByteArray(1, 1) + U16(store) + U16(machine);
    // The id is a length byte and eight bytes padded with zeros. An id of more than eight
    // characters would get no padding and make the record too long, so callers pass it already
    // cut.
    r += QByteArray(1, char(id.size())) + id + Zeros(8 - int(id.size()));
    r += Bytes({ecr.day(), ecr.month()}) + U16(ecr.year());
    r += Bytes({poll.day(), poll.month()}) + U16(poll.year());
    r += Bytes({hour, minute, 1}) + U16(z) + U16(1) + U32(previous) + U32(next) + Zeros(14);
    return r;
}

// One item in 60 bytes: 10 of prefix, a length byte with 15 for the number, the two-byte sequence
// and four eight-byte values. Quantity and amount are given as stored, in thousandths and after
// the adjustment StoredThousandths makes.
QByteArray Item(quint32 own, const QByteArray &number, int sequence, qint64 quantity, qint64 amount)
{
    QByteArray r = QByteArray(1, 1) + U32(own) + Zeros(4) + QByteArray(1, 0);
    r += QByteArray(1, char(number.size())) + number + Zeros(15 - int(number.size()));
    r += U16(sequence) + I64(quantity) + I64(amount) + I64(1000) + I64(1000);
    return r;
}

// The closing record holds no number of its own. The link to the last header sits at offset 38,
// the same place where a header keeps its link to the previous one.
QByteArray End(quint32 lastHeader)
{
    return QByteArray(1, 1) + Zeros(8) + QByteArray(1, 1) + Zeros(28) + U32(lastHeader) + Zeros(18);
}

// Provides the item table, the output file name and the helpers that create polls and read the
// list of offered ones. Tests written on this class directly run once; those on the parameterized
// Inventory run once for each engine.
class InventoryBase : public ReportsTest
{
protected:
    void SetUp() override
    {
        ReportsTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked here before the database is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        using kwa::db::FieldKind;
        if (!data->tableExists(QStringLiteral("tEcrRptKwa3000Plu")))
            data->createTable({QStringLiteral("tEcrRptKwa3000Plu"),
                {{QStringLiteral("Poll Id"), FieldKind::Long}, {QStringLiteral("Memory Number"), FieldKind::Long},
                    {QStringLiteral("Count"), FieldKind::Number}, {QStringLiteral("Total"), FieldKind::Money}},
                {{QString(), {QStringLiteral("Poll Id"), QStringLiteral("Memory Number")}, kwa::db::ixPrimary}}});
        // Only the name is set here; the tests rely on the file not existing until an export
        // creates it.
        file = root.file(QStringLiteral("INVT.DTA"));
    }

    // A PLU poll ("Z", "AREA 1" unless told) with its items (count, total).
    int PluPoll(const QList<std::pair<double, double>> &items, int store = 12, const QString &type = QStringLiteral("Z"),
        int day = 2)
    {
        // The poll is added with its date first, then found again by id and edited to fill in the
        // fields that decide whether it is offered and what its header says. The register's date
        // is the day before the poll, so day must be at least 2.
        const int id = AddPoll(QStringLiteral("tEcrRptKwa3000PLU"), QStringLiteral("PLU"), QStringLiteral("REGISTER-ONE"),
            QDateTime(QDate(2026, 5, day), QTime(6, 30)));
        Polls().locate(QStringLiteral("Poll Id"), id);
        Polls().edit();
        Polls().fieldByName(QStringLiteral("Store Number")).setAsInteger(store);
        Polls().fieldByName(QStringLiteral("Ecr Date")).setAsDateTime(QDateTime(QDate(2026, 5, day - 1), QTime(22, 0)));
        Polls().fieldByName(QStringLiteral("Z Counter")).setAsInteger(41);
        Polls().fieldByName(QStringLiteral("Poll Type")).setAsString(type);
        Polls().fieldByName(QStringLiteral("Polled Area")).setAsString(QStringLiteral("AREA 1"));
        Polls().post();
        kwa::db::Table rows(data, QStringLiteral("tEcrRptKwa3000Plu"));
        rows.open();
        // Memory numbers run from 1 and also count items with a zero quantity, so a skipped item
        // leaves a gap in the numbers written to the file.
        int memory = 0;
        for (const auto &[count, total] : items) {
            rows.append();
            rows.fieldByName(QStringLiteral("Poll Id")).setAsInteger(id);
            rows.fieldByName(QStringLiteral("Memory Number")).setAsInteger(++memory);
            rows.fieldByName(QStringLiteral("Count")).setAsFloat(count);
            rows.fieldByName(QStringLiteral("Total")).setAsFloat(total);
            rows.post();
        }
        return id;
    }

    // Walks the module's own table and so moves its cursor. The ids come in the table's order,
    // which the tests compare as well; an empty table gives an empty list.
    QList<int> Offered(TdmInvtUpdate &module)
    {
        QList<int> ids;
        kwa::db::Table *updatable = module.Updatable();
        for (bool more = updatable->first(); more; more = updatable->next())
            ids.append(updatable->fieldByName(QStringLiteral("Poll Id")).asInteger());
        return ids;
    }

    QString file;
};

// The SQL these windows run is written once for both engines.
using Inventory = OnEachEngine<InventoryBase>;
// Every TEST_P below runs twice, once on SQLite and once on PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Engines, Inventory, ::testing::Values(EngineKind::SQLite, EngineKind::PostgreSQL), engineLabel);

TEST_P(Inventory, PollsAreWrittenAsSixtyByteRecordsAndAppended)
{
    // The second item has an amount but no quantity and must be left out. The third keeps its
    // memory number 3 but takes sequence 2.
    const int first = PluPoll({{12, 18.5}, {0, 99}, {1.501, 3.25}});
    const int second = PluPoll({{-2, -3.25}}, 7, QStringLiteral("Z"), 3);
    TdmInvtUpdate module;
    module.OpenInventoryTables();
    ASSERT_EQ(Offered(module), (QList<int> {first, second}));

    ASSERT_EQ(module.ExportPollToInventory(first, file), QString());
    // Records 0 to 3 are header, two items and end. The header's next link is 3, the place of the
    // end record, where the following poll's header will go. The id "REGISTER-ONE" is cut to eight
    // characters.
    const QByteArray afterFirst = Header(0, 12, 3, "REGISTER", QDate(2026, 5, 1), QDate(2026, 5, 2), 6, 30, 41, 0, 3)
        + Item(1, "1", 1, 12000, 18500) + Item(2, "3", 2, 1501, 3250) + End(0);
    EXPECT_EQ(readFile(file), afterFirst);

    ASSERT_EQ(module.ExportPollToInventory(second, file), QString());
    // Only the first three records are kept: the old end record is overwritten by the new header,
    // and a new end record pointing to header 3 closes the file. The quantity -2 is -2000
    // thousandths and is stored as -1999, and -3250 as -3249.
    const QByteArray afterSecond = afterFirst.left(3 * 60)
        + Header(3, 7, 3, "REGISTER", QDate(2026, 5, 2), QDate(2026, 5, 3), 6, 30, 41, 0, 5)
        + Item(4, "1", 1, -1999, -3249) + End(3);
    EXPECT_EQ(readFile(file), afterSecond);
    EXPECT_TRUE(Offered(module).isEmpty());

    // Handed over polls are not offered again, even after a rebuild.
    module.CloseInventoryTables();
    module.OpenInventoryTables();
    EXPECT_TRUE(Offered(module).isEmpty());
    EXPECT_EQ(module.ExportPollToInventory(first, file), QStringLiteral("No more non-updated polls."));
}

TEST_P(Inventory, APollWithoutQuantitiesStillWritesItsHeaderAndEnd)
{
    const int id = PluPoll({{0, 5}});
    TdmInvtUpdate module;
    // The export is called without opening the tables first, so it has to manage that by itself.
    ASSERT_EQ(module.ExportPollToInventory(id, file), QString());
    EXPECT_EQ(readFile(file),
        Header(0, 12, 3, "REGISTER", QDate(2026, 5, 1), QDate(2026, 5, 2), 6, 30, 41, 0, 1) + End(0));
}

TEST_P(Inventory, ThousandthsAreStoredAsTheFileAlwaysHeldThem)
{
    struct Case
    {
        // Both numbers are in thousandths: what goes in and what the record ends up holding.
        qint64 value;
        qint64 stored;
    };
    // Whole quantities and amounts in tens stay; many odd thousandths and
    // negative values gain one.
    const Case cases[] = {{0, 0}, {12000, 12000}, {18500, 18500}, {1501, 1501}, {9, 10}, {41, 42}, {-2000, -1999},
        {-1501, -1500}, {-32500, -32499}, {2147483647, 2147483647}};
    for (const Case &c : cases)
        EXPECT_EQ(TInventoryFile::StoredThousandths(c.value), c.stored) << c.value;
    // Going from two decimals to three multiplies by ten. Dropping a decimal rounds halves away
    // from zero, so 1850.5 becomes 1851 and -1850.5 becomes -1851.
    EXPECT_EQ(TInventoryFile::ScaleDecimals(1850, 2, 3), 18500);
    EXPECT_EQ(TInventoryFile::ScaleDecimals(18505, 3, 2), 1851);
    EXPECT_EQ(TInventoryFile::ScaleDecimals(-18505, 3, 2), -1851);
    // An amount whose added decimal would overflow is refused, not wrapped.
    EXPECT_EQ(TInventoryFile::ScaleDecimals(std::numeric_limits<qint64>::max() / 10, 2, 3),
        std::numeric_limits<qint64>::max() / 10 * 10);
    // One step past the largest value that can still be multiplied by ten, and the most negative
    // value there is.
    for (qint64 huge : {std::numeric_limits<qint64>::max() / 10 + 1, std::numeric_limits<qint64>::min()})
        EXPECT_THROW(TInventoryFile::ScaleDecimals(huge, 2, 3), EInventoryFileError) << huge;

    // The same computation in the machine's own 80-bit extended type, where
    // the compiler has one.
    if constexpr (std::numeric_limits<long double>::digits == 64) {
        // Counts the values that gain one, so that the loop cannot pass without having met that
        // case.
        int plusOne = 0;
        // The range reaches ten times 2^31 on both sides of zero, and the uneven step of 299980
        // keeps the samples from falling on round thousands only.
        for (qint64 v = -21474836480LL; v <= 21474836480LL; v += 99991ll * 3 + 7) {
            const long double product = static_cast<long double>(v * 1000 + 500) * 0.001L;
            const qint64 expected = std::llrintl(product);
            ASSERT_EQ(TInventoryFile::StoredThousandths(v), expected) << v;
            plusOne += expected == v + 1;
        }
        EXPECT_GT(plusOne, 0);
    }
}

TEST_P(Inventory, WhatCannotBeWrittenStopsWithAMessageAndWritesNothing)
{
    const int good = PluPoll({{1, 1}});
    // 40000 is above 32767, the largest signed 16-bit number. The quantity 3e6 below is
    // 3,000,000,000 thousandths, above 2147483647.
    const int wide = PluPoll({{1, 1}}, 40000);
    const int huge = PluPoll({{3e6, 1}});
    TdmInvtUpdate module;
    ASSERT_EQ(module.ExportPollToInventory(good, file), QString());
    const QByteArray kept = readFile(file);
    EXPECT_TRUE(module.ExportPollToInventory(wide, file).contains(QStringLiteral("store number 40000")));
    EXPECT_TRUE(module.ExportPollToInventory(huge, file).contains(QStringLiteral("quantity")));
    // Both refusals must leave the good poll's records untouched, end record included, and both
    // polls must remain on offer.
    EXPECT_EQ(readFile(file), kept);
    EXPECT_EQ(Offered(module), (QList<int> {wide, huge}));

    // A damaged file is refused as it is.
    QFile damaged(file);
    // Three extra bytes make the length 183, no longer a multiple of 60.
    damaged.open(QIODevice::Append);
    damaged.write("xyz");
    damaged.close();
    const QByteArray broken = readFile(file);
    EXPECT_EQ(module.ExportPollToInventory(good, file), QStringLiteral("File Was Not Opened Correctly"));
    EXPECT_EQ(readFile(file), broken);

    // The file is still damaged here, yet the answer concerns the poll: an unknown id is reported
    // before the state of the file.
    EXPECT_EQ(module.ExportPollToInventory(99999, file), QStringLiteral("Not Found"));
    // A name longer than 79 characters is refused, never cut to another name.
    const QString longName = root.file(QString(90, QLatin1Char('n')));
    EXPECT_EQ(module.ExportPollToInventory(good, longName), QStringLiteral("File Was Not Opened Correctly"));
    EXPECT_FALSE(QFile::exists(longName));
    // A file under the first 79 characters would mean the name had been cut silently.
    EXPECT_FALSE(QFile::exists(longName.left(79)));
}

// A poll index of 300,000 qualifying polls (a list of polls to update of
// some 30 MiB): the list is made, and made again at the next opening (its
// rows emptied and written anew in one transaction).
TEST_F(InventoryBase, TheListOfPollsToUpdateIsMadeAgainOverALargePollIndex)
{
    const int first = PluPoll({{1, 1}});
    QStringList columns;
    for (const kwa::db::FieldDef &field : data->tableDef(QStringLiteral("AllPolls")).fields)
        if (field.name != QLatin1String("Poll Id"))
            columns.append(kwa::db::Query::quoteIdentifier(field.name));
    // Copies the one real poll 299,999 times, giving each copy the id first + i and every other
    // column unchanged. With the original that makes 300,000 polls, all of which qualify.
    data->execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 299999) "
                                 "INSERT INTO \"AllPolls\" (\"Poll Id\", %1) SELECT %2 + i, %1 FROM n, \"AllPolls\" "
                                 "WHERE \"Poll Id\" = %2")
                      .arg(columns.join(QStringLiteral(", ")))
                      .arg(first));
    // Counted in SQL rather than by walking the table with Offered.
    const auto offered = [this] {
        kwa::db::Query q(data, QStringLiteral("SELECT COUNT(*) FROM \"Updatable\""));
        q.open();
        return q.field(0).asInt64();
    };
    TdmInvtUpdate module;
    ASSERT_NO_THROW(module.OpenInventoryTables());
    EXPECT_EQ(offered(), 300000);
    module.CloseInventoryTables();
    ASSERT_NO_THROW(module.OpenInventoryTables());
    // Had the old rows not been emptied, the count would have doubled or the inserts failed.
    EXPECT_EQ(offered(), 300000);
}

TEST_P(Inventory, OnlyQualifyingItemPollsAreOfferedAndOtherClassesAreRefused)
{
    const int plu = PluPoll({{1, 1}});
    // Type "X" keeps this poll off the list, although everything else about it qualifies.
    PluPoll({{1, 1}}, 12, QStringLiteral("X"));
    const int items = AddPoll(QStringLiteral("tEcrRptTestItems"), QStringLiteral("PLU"));
    Polls().locate(QStringLiteral("Poll Id"), items);
    Polls().edit();
    // Lower case on purpose: type and area must match whatever their case.
    Polls().fieldByName(QStringLiteral("Poll Type")).setAsString(QStringLiteral("z"));
    Polls().fieldByName(QStringLiteral("Polled Area")).setAsString(QStringLiteral("area 1"));
    Polls().post();
    TdmInvtUpdate module;
    module.OpenInventoryTables();
    EXPECT_EQ(Offered(module), (QList<int> {plu, items}));
    // The poll is offered by its type and area, but its report class is not the one the export
    // accepts. The refusal must come before the output file is created.
    EXPECT_EQ(module.ExportPollToInventory(items, file), QStringLiteral("Table Error"));
    EXPECT_FALSE(QFile::exists(file));
}

TEST_P(Inventory, UpdateAllTriesEachPollOnceAndStopsAtTheFirstFailure)
{
    // The name must be on record before the window is constructed, because the constructor fills
    // the edit field from it.
    OpenSettingsFile(QStringLiteral("Qd4InvtUpdate"))->writeString(QStringLiteral("File Name"), file);
    const int first = PluPoll({{1, 1}});
    PluPoll({{1, 1}}, 40000);
    PluPoll({{2, 2}});
    TfrmInvtUpdt window;
    EXPECT_EQ(window.edtOutputFile->text(), file);
    TfrmSelectPoll picker(file);
    picker.btnUpdateAll->click();
    EXPECT_EQ(answers.messages().size(), 1);
    // The first poll is written, the second fails on its store number, and the third is not tried,
    // so two remain.
    EXPECT_EQ(Offered(*picker.Module()).size(), 2);
    EXPECT_FALSE(Offered(*picker.Module()).contains(first));
    EXPECT_EQ(picker.grdPolls->model()->rowCount(), 2);
    // The second run meets the same failing poll first and stops there again. The file still holds
    // just the first poll's header, item and end, 180 bytes.
    picker.btnUpdateAll->click();
    EXPECT_EQ(answers.messages().size(), 2);
    EXPECT_EQ(readFile(file).size(), 3 * 60);
}

// The inventory file's name is typed: a drive name maps under the root as
// every typed file name does, not to a file of that name in the current
// folder.
TEST_P(Inventory, ATypedDriveNameMapsUnderTheRoot)
{
    PluPoll({{1, 1}});
    TfrmChangeFile change;
    change.edtFileName->setText(QStringLiteral("C:\\INVT.DTA"));
    change.btnOK->click();
    ASSERT_EQ(change.result(), QDialog::Accepted);
    // Created after the dialog was accepted, so that it picks up the name just recorded.
    TfrmInvtUpdt window;
    TfrmSelectPoll picker(window.edtOutputFile->text());
    picker.btnUpdateAll->click();
    EXPECT_TRUE(answers.messages().isEmpty()) << answers.messages().join(u'|').toStdString();
    // Reads the path under the root, which shows where the drive name ended up.
    EXPECT_EQ(readFile(file).size(), 3 * 60);
}

TEST_P(Inventory, TheFileNameIsAskedForAndChecked)
{
    // No file on record and the dialog cancelled: the window closes at once.
    OnNextModal([](QDialog &dialog) { dialog.reject(); });
    TfrmInvtUpdt closing;
    EXPECT_TRUE(closing.ClosesAtOnce());
    closing.btnSelectPoll->click();
    EXPECT_EQ(answers.messages().last(), QStringLiteral("Specify a file to write to."));

    TfrmChangeFile change;
    change.btnOK->click();
    EXPECT_EQ(answers.messages().last(), QStringLiteral("Please enter a File Name"));
    // One character over the limit of 79, so OK must not accept the dialog.
    change.edtFileName->setText(QString(80, QLatin1Char('f')));
    change.btnOK->click();
    EXPECT_NE(change.result(), QDialog::Accepted);
    // The answer is queued before the click, because the file prompt takes it while the click is
    // being handled.
    answers.answerFile(file);
    change.btnBrowse->click();
    EXPECT_EQ(change.edtFileName->text(), file);
    EXPECT_EQ(answers.prompts().last().filter, QStringLiteral("Qd3 Inventory Files|*.DTA|All Files|*.*"));
    change.btnOK->click();
    EXPECT_EQ(change.result(), QDialog::Accepted);
    EXPECT_EQ(GetInventoryFileName(), file);
}

} // namespace
