// Decoding received work files directly (as the link's store step does):
// block sizes by firmware family, the journal's stream and its faults, names
// and settings, and the presentation of stored polls.
#include "core/object_record.h"
#include "core/settings_file.h"
#include "platform/ui/test_answers.h"
#include "registers/ecr_kwa3000_firmware.h"
#include "reportdata/kwa3000_journal_report.h"
#include "tests/platform/db/engines.h"
#include "tests/reportdata/on_server_fixture.h"
#include "tests/reportdata/report_test_support.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <cstdio>

namespace {

// A stored block: DLE STX, blocks to come, record count, the data, DLE ETX
// and two CRC bytes (their values do not matter to the decoding).
QByteArray Frame(const QByteArray &data)
{
    return QByteArray("\x10\x02\x00\x01", 4) + data + QByteArray("\x10\x03\x00\x00", 4);
}

// The header data area of the fixtures: "X", area 1, 15 June 2024.
QByteArray HeaderData()
{
    QByteArray data = QByteArray::fromHex("00" "58" "01" "061524" "123C" "4567" "01" "05" "070103");
    return data + QByteArray(36 - data.size(), '\0');
}

// A journal entry: the length word, the text, two bytes not read.
QByteArray Entry(const QByteArray &text)
{
    QByteArray bytes(2, '\0');
    qToLittleEndian<quint16>(quint16(text.size() + 2), bytes.data());
    return bytes + text + QByteArray(2, '\0');
}

class ReportDecode : public ReportDataTest
{
protected:
    // Writes the work file with these stored blocks (the header first) and
    // lets the report decode it; the failure's message, or empty.
    QString decode(tEcrRpt &rpt, const QList<QByteArray> &recordBlocks)
    {
        TWorkFile file(root.file(QStringLiteral("work.ecr")));
        file.Create();
        file.WriteCount(int32_t(recordBlocks.size() + 1));
        file.WriteBlock(Frame(HeaderData()));
        for (const QByteArray &block : recordBlocks)
            file.WriteBlock(block);
        file.Close();
        try {
            rpt.ReadTransferFile(file);
        } catch (const ERecMismatch &e) {
            // As the link does after a failed store.
            if (rpt.CurPollId != 0)
                rpt.DeletePollRow();
            return e.message();
        }
        return QString();
    }

    kwa::ui::TestAnswers answers;
};

// Each financial class takes only data blocks of its family's record length;
// a block of another length stores nothing of the poll, head or parts.
TEST_F(ReportDecode, FinancialBlockLengthByFamily)
{
    struct Case
    {
        const TClassRef *firmware;
        const char *head;
        int accepted;
    };
    const Case cases[] {{&tEcrKwa3000V0302::StaticClass(), "tEcrRptKwa3000Financial", 1304},
        {&tEcrKwa3000V0303::StaticClass(), "tEcrRptKwa3000Fncl303", 1313},
        {&tEcrKwa3000V0225::StaticClass(), "tEcrRptKwa3000Fncl224", 1298},
        {&tEcrKwa3000V0403::StaticClass(), "tEcrRptKwa3000Fncl224", 1298}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.head);
        tEcr &ecr = driver(*c.firmware);
        tEcrRpt &financial = report(ecr, QString::fromLatin1(c.head));
        for (int length : {1298, 1304, 1313}) {
            SCOPED_TRACE(length);
            const qsizetype before = polls().size();
            const QString error = decode(financial, {Frame(QByteArray(length - 8, '\0'))});
            if (length == c.accepted) {
                EXPECT_TRUE(error.isEmpty()) << error.toStdString();
                EXPECT_EQ(polls().size(), before + 6);
            } else {
                EXPECT_TRUE(error.startsWith(QStringLiteral("Block Size Mismatch, got: "))) << error.toStdString();
                EXPECT_EQ(polls().size(), before);
            }
        }
    }
    // No part row of a refused poll.
    EXPECT_EQ(allRows(QStringLiteral("tEcrRptKwa3000Sales")).size(), 4);

    // A poll holds one financial record: a second data block is refused
    // before any part reads it.
    tEcrRpt &financial = report(driver(tEcrKwa3000V0302::StaticClass()), QStringLiteral("tEcrRptKwa3000Financial"));
    const qsizetype before = polls().size();
    const QString error
        = decode(financial, {Frame(QByteArray(1296, '\0')), Frame(QByteArray(1296, '\0'))});
    EXPECT_EQ(error, QStringLiteral("Block 3: a financial poll holds one data block"));
    EXPECT_EQ(polls().size(), before);
    EXPECT_EQ(allRows(QStringLiteral("tEcrRptKwa3000Sales")).size(), 4);
}

// A value that a later part cannot store, not even as its stand-in, fails the
// read, and the parts stored before it are removed again: nothing of the poll
// stays. A count beyond its long integer field is stored as all nines.
TEST_F(ReportDecode, FinancialChainFailingInALaterPartStoresNothing)
{
    tEcr &ecr = driver(tEcrKwa3000V0302::StaticClass());
    tEcrRpt &financial = report(ecr, QStringLiteral("tEcrRptKwa3000Financial"));
    QByteArray record(1296, '\0');
    // Memo "Tr1 AvgTime": a six-byte count of 11 digits.
    record.replace(844 + 117, 6, QByteArray::fromHex("99999999999C"));

    // A memo table of another structure, whose field takes not even the
    // stand-in (the table check only tells of it).
    kwa::db::TableDef memoTable = chainPart(ecr, QStringLiteral("tEcrRptKwa3000Memo")).DescribeTable();
    memoTable.name = QStringLiteral("tEcrRptKwa3000Memo");
    for (kwa::db::FieldDef &field : memoTable.fields)
        if (field.name.startsWith(QLatin1String("Tr1 AvgTime Count")))
            field.kind = kwa::db::FieldKind::Short;
    data->createTable(memoTable);
    const QString error = decode(financial, {Frame(record)});
    EXPECT_TRUE(error.contains(QStringLiteral("Tr1 AvgTime Count"))) << error.toStdString();
    EXPECT_TRUE(polls().isEmpty());
    for (const char *table : {"tEcrRptKwa3000Sales", "tEcrRptKwa3000Receipts", "tEcrRptKwa3000Memo"})
        EXPECT_TRUE(allRows(QString::fromLatin1(table)).isEmpty()) << table;

    // With the table as it is made: stored as 999999, and the chain is kept.
    data->dropTable(memoTable.name);
    ASSERT_EQ(decode(financial, {Frame(record)}), QString());
    EXPECT_EQ(polls().size(), 6);
    EXPECT_EQ(rows(QStringLiteral("tEcrRptKwa3000Memo"), financial.CurPollId + 3)
                  .value(0)
                  .value(QStringLiteral("Tr1 AvgTime Count"))
                  .toInt(),
        999999);

    // Hand-worked values of a good record: 00 00 00 01 23 4C is 12.34 as an
    // amount, 1234 as the memo's "Number" (not divided), -12.34 with 4D.
    record.fill('\0');
    record.replace(0, 6, QByteArray::fromHex("00000001234C"));
    record.replace(11, 6, QByteArray::fromHex("00000001234D"));
    record.replace(844 + 3, 6, QByteArray::fromHex("00000001234C"));
    record.replace(844 + 147, 6, QByteArray::fromHex("00000001234C"));
    // Receipts bytes 180 to 197 are not read: no digits there.
    record.replace(409 + 180, 18, QByteArray(18, char(0xFA)));
    ASSERT_EQ(decode(financial, {Frame(record)}), QString());
    const int head = financial.CurPollId;
    const TRow sales = rows(QStringLiteral("tEcrRptKwa3000Sales"), head + 1).value(0);
    EXPECT_DOUBLE_EQ(sales.value(QStringLiteral("Item Sales Total")).toDouble(), 12.34);
    EXPECT_DOUBLE_EQ(sales.value(QStringLiteral("Net Coupon Total")).toDouble(), -12.34);
    const TRow memo = rows(QStringLiteral("tEcrRptKwa3000Memo"), head + 3).value(0);
    EXPECT_DOUBLE_EQ(memo.value(QStringLiteral("Number Total")).toDouble(), 1234);
    EXPECT_DOUBLE_EQ(memo.value(QStringLiteral("Waste Total")).toDouble(), 12.34);
    EXPECT_DOUBLE_EQ(rows(QStringLiteral("tEcrRptKwa3000Receipts"), head + 2)
                         .value(0)
                         .value(QStringLiteral("A GC Redeem Total"))
                         .toDouble(),
        0.0);
}

// Another session's poll is ready to be stored while the chain is decoded:
// the decode lets no message run inside it, so the other poll is stored
// after the chain and the chain's six poll ids stay consecutive.
TEST_F(ReportDecode, FinancialChainStaysConsecutiveWhileAnotherSessionStores)
{
    tEcr &ecr = driver(tEcrKwa3000V0302::StaticClass());
    tEcrRpt &financial = report(ecr, QStringLiteral("tEcrRptKwa3000Financial"));
    tEcr &other = driver(tEcrKwa3000V0302::StaticClass());
    tEcrRpt &coupons = report(other, QStringLiteral("tEcrRptKwa3000Coupon"));
    TWorkFile couponFile(root.file(QStringLiteral("other.ecr")));
    couponFile.Create();
    couponFile.WriteCount(2);
    couponFile.WriteBlock(Frame(HeaderData()));
    couponFile.WriteBlock(Frame(QByteArray(11, '\0')));
    couponFile.Close();

    bool stored = false;
    QTimer::singleShot(0, [&] {
        stored = true;
        coupons.ReadTransferFile(couponFile);
    });
    ASSERT_EQ(decode(financial, {Frame(QByteArray(1296, '\0'))}), QString());
    QCoreApplication::processEvents();
    ASSERT_TRUE(stored);

    QList<int> chain;
    for (const TRow &poll : polls()) {
        if (poll.value(QStringLiteral("EcrRptClass")).toString() != QLatin1String("tEcrRptKwa3000Coupon"))
            chain.append(poll.value(QStringLiteral("Poll Id")).toInt());
    }
    ASSERT_EQ(chain.size(), 6);
    for (int i = 1; i < 6; ++i)
        EXPECT_EQ(chain[i], chain[0] + i);
}

// The table descriptions carry the fields' second names after ";" and the
// primary keys; the major group's changes with "Quorvel".
TEST_F(ReportDecode, TableDescriptions)
{
    tEcr &ecr = driver(tEcrKwa3000V0304::StaticClass());
    struct Case
    {
        const char *className;
        const char *file;
        int fieldCount;
        QStringList described;
        QStringList key;
    };
    const QStringList pollKey {QStringLiteral("Poll Id")};
    const QStringList memoryKey {QStringLiteral("Poll Id"), QStringLiteral("Memory Number")};
    const QList<Case> cases {
        {"tEcrRptKwa3000Sales303", "tEcrRptKwa3000Sales.DB", 88,
            {QStringLiteral("AItmDisc01 Count;A Item Discount 01 Count"),
                QStringLiteral("Ystrday Gr Total;Yesterday Grand Total")},
            pollKey},
        {"tEcrRptKwa3000Rcpts303", "tEcrRptKwa3000Receipts.DB", 92,
            {QStringLiteral("CA In Dwr Count;Cash In Drawer Count")}, pollKey},
        {"tEcrRptKwa3000Memo303", "tEcrRptKwa3000Memo.DB", 37, {QStringLiteral("No Tax Sls Count;No Tax Sales Count")},
            pollKey},
        {"tEcrRptKwa3000SysBal303", "tEcrRptKwa3000SysBal.DB", 27,
            {QStringLiteral("Error Cor Total;Error Correct Total")}, pollKey},
        {"tEcrRptKwa3000TblSrvc303", "tEcrRptKwa3000TblSrvc303.DB", 33,
            {QStringLiteral("GC Change Total;G.C. Change Total")}, pollKey},
        {"tEcrRptKwa3000Fncl303", "tEcrRptKwa3000Financial.DB", 2, {QStringLiteral("Dummy Field")}, pollKey},
        {"tEcrRptKwa3000Cshr303", "tEcrRptKwa3000Cshr303.DB", 156, {QStringLiteral("Debit Card Total")}, memoryKey},
        {"tEcrRptKwa3000DayShift303", "tEcrRptKwa3000DaySh303.DB", 156, {QStringLiteral("Day Shift Id")},
            {QStringLiteral("Poll Id"), QStringLiteral("Day Shift Id")}},
        {"tEcrRptKwa3000Ej", "tEcrRptKwa3000Ej.DB", 3, {QStringLiteral("Entry")}, memoryKey},
        {"tEcrRptKwa3000Invt", "tEcrRptKwa3000Invt.DB", 14, {QStringLiteral("Recipe Unit")}, memoryKey},
        {"tEcrRptKwa3000MajorGroup", "tEcrRptKwa3000MajGroup.DB", 6, {QStringLiteral("Weight")}, memoryKey},
        {"tEcrRptKwa3000Coupon", "tEcrRptKwa3000Coupon.DB", 5, {QStringLiteral("Count")}, memoryKey},
        {"tEcrRptKwa3000ClkPnchs", "tEcrRptKwa3000ClkPnchs.DB", 9, {QStringLiteral("Break")},
            {QStringLiteral("Poll Id"), QStringLiteral("Employee No"), QStringLiteral("Job Code"),
                QStringLiteral("Sequence")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.className);
        std::unique_ptr<TObject> object = StreamableClassByName(QString::fromLatin1(c.className)).CreateBlank();
        auto &rpt = static_cast<tEcrRpt &>(*object);
        rpt.SetOwner(&ecr);
        const kwa::db::TableDef def = rpt.DescribeTable();
        EXPECT_EQ(def.name, QString::fromLatin1(c.file));
        EXPECT_EQ(def.fields.size(), c.fieldCount);
        QStringList names;
        for (const kwa::db::FieldDef &field : def.fields)
            names.append(field.name);
        for (const QString &name : c.described)
            EXPECT_TRUE(names.contains(name)) << name.toStdString();
        ASSERT_EQ(def.indexes.size(), 1);
        EXPECT_TRUE(def.indexes[0].isPrimary());
        EXPECT_EQ(def.indexes[0].fields, c.key);
    }
    OpenSettingsFile(QStringLiteral("Quorvel"))->writeBool(QStringLiteral("Value"), true);
    const kwa::db::TableDef groups = report(ecr, QStringLiteral("tEcrRptKwa3000MajorGroup")).DescribeTable();
    ASSERT_EQ(groups.fields.size(), 7);
    EXPECT_EQ(groups.fields[6].name, QStringLiteral("Percent"));
    EXPECT_EQ(groups.fields[6].kind, kwa::db::FieldKind::Number);
}

// The journal: faults in the stream fail the read naming the block, and the
// running number neither restarts within a poll nor stops at 32767.
TEST_F(ReportDecode, JournalStreamFaultsAndRunningNumber)
{
    tEcr &ecr = driver(tEcrKwa3000V0302::StaticClass());
    tEcrRpt &journal = report(ecr, QStringLiteral("tEcrRptKwa3000Ej"));

    struct Fault
    {
        const char *name;
        QList<QByteArray> blocks;
        const char *message;
    };
    QByteArray shortLength(2, '\0');
    shortLength[0] = 1;
    QByteArray longLength(2, '\0');
    qToLittleEndian<quint16>(258, longLength.data());
    // An entry held over (its text runs past the block), then a block that
    // with those bytes no longer fits the block buffer.
    const QByteArray heldOver = Entry(QByteArray(200, 'A')).left(100);
    const QList<Fault> faults {
        {"length below 2", {Frame(Entry("OK") + shortLength + QByteArray(10, 'x'))},
            "Journal block 2: entry length 1 at byte 10"},
        {"length above 257", {Frame(longLength + QByteArray(300, 'x'))}, "Journal block 2: entry length 258"},
        {"block past the buffer with its held-over bytes",
            {Frame(heldOver), Frame(QByteArray(RecBufferSize - 8, '\xFF'))}, "Journal block 3: 6001 bytes and 100"},
        {"block shorter than a frame", {QByteArray("\x10\x02\x00", 3)}, "Journal block 2: a block of 3 bytes"},
    };
    for (const Fault &f : faults) {
        SCOPED_TRACE(f.name);
        const QString error = decode(journal, f.blocks);
        EXPECT_TRUE(error.startsWith(QLatin1String(f.message))) << error.toStdString();
        EXPECT_TRUE(polls().isEmpty());
        EXPECT_TRUE(allRows(QStringLiteral("tEcrRptKwa3000Ej")).isEmpty());
    }

    // 40,000 empty entries (4 bytes each) in blocks of up to 1,400 entries.
    constexpr int Entries = 40000;
    QList<QByteArray> blocks;
    for (int done = 0; done < Entries;) {
        const int n = qMin(1400, Entries - done);
        QByteArray data;
        for (int i = 0; i < n; ++i)
            data += Entry(QByteArray());
        blocks.append(Frame(data));
        done += n;
    }
    ASSERT_EQ(decode(journal, blocks), QString());
    const auto &decoding = dynamic_cast<const tKwa3000JournalDecoding &>(
        static_cast<tEcrRptKwa3000Ej &>(journal).Decoding());
    EXPECT_EQ(decoding.EjEntryCount, Entries);
    const QList<TRow> stored = rows(QStringLiteral("tEcrRptKwa3000Ej"), journal.CurPollId);
    ASSERT_EQ(stored.size(), Entries);
    EXPECT_EQ(stored.last().value(QStringLiteral("Memory Number")).toInt(), Entries);

    // A second poll numbers from 1 again; an entry of which 220 bytes are held
    // over across a block boundary still arrives whole.
    const QByteArray longEntry = Entry(QByteArray(250, 'L'));
    ASSERT_EQ(decode(journal, {Frame(Entry("FIRST") + longEntry.left(220)), Frame(longEntry.mid(220))}), QString());
    const QList<TRow> second = rows(QStringLiteral("tEcrRptKwa3000Ej"), journal.CurPollId);
    ASSERT_EQ(second.size(), 2);
    EXPECT_EQ(second[0].value(QStringLiteral("Memory Number")).toInt(), 1);
    EXPECT_EQ(second[1].value(QStringLiteral("Entry")).toString(), QString(40, QLatin1Char('L')));
}

// Inventory names from the inventory item table; the major group's table
// name and "Percent" field follow the settings.
TEST_F(ReportDecode, InventoryNamesAndMajorGroupSettings)
{
    tEcr &ecr = driver(tEcrKwa3000V0302::StaticClass());
    makeProgramTable(ecr, QStringLiteral("tEcrPrgKwa3000InvtItm"),
        {{QStringLiteral("Number"), kwa::db::FieldKind::Long, 0},
            {QStringLiteral("Descriptor"), kwa::db::FieldKind::Alpha, 12},
            {QStringLiteral("FCTR"), kwa::db::FieldKind::Long, 0},
            {QStringLiteral("Unit Desc"), kwa::db::FieldKind::Alpha, 4},
            {QStringLiteral("Cost"), kwa::db::FieldKind::Money, 0},
            {QStringLiteral("Recipe Unit"), kwa::db::FieldKind::Alpha, 4}},
        {{2, QStringLiteral("FLOUR"), 12, QStringLiteral("KG"), 3.5, QStringLiteral("G")}});
    tEcrRpt &inventory = report(ecr, QStringLiteral("tEcrRptKwa3000Invt"));
    ASSERT_EQ(decode(inventory, {Frame(QByteArray(3 * 35, '\0'))}), QString());
    const QList<TRow> items = rows(QStringLiteral("tEcrRptKwa3000Invt"), inventory.CurPollId);
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[1].value(QStringLiteral("Descriptor")).toString(), QStringLiteral("FLOUR"));
    EXPECT_EQ(items[1].value(QStringLiteral("FCTR")).toInt(), 12);
    EXPECT_EQ(items[1].value(QStringLiteral("Unit Desc")).toString(), QStringLiteral("KG"));
    EXPECT_DOUBLE_EQ(items[1].value(QStringLiteral("Cost")).toDouble(), 3.5);
    EXPECT_EQ(items[1].value(QStringLiteral("Recipe Unit")).toString(), QStringLiteral("G"));
    EXPECT_EQ(items[2].value(QStringLiteral("Descriptor")).toString(), QStringLiteral("Undefined"));

    makeProgramTable(ecr, QStringLiteral("tEcrPrgKwa3000MajGrp"),
        {{QStringLiteral("Number"), kwa::db::FieldKind::Short, 0},
            {QStringLiteral("Descriptor"), kwa::db::FieldKind::Alpha, 12},
            {QStringLiteral("Percent"), kwa::db::FieldKind::Number, 0}},
        {{1, QStringLiteral("FOOD"), 62.5}});
    OpenSettingsFile(QStringLiteral("Quelby"))->writeBool(QStringLiteral("Value"), true);
    OpenSettingsFile(QStringLiteral("Quorvel"))->writeBool(QStringLiteral("Value"), true);
    tEcrRpt &groups = report(ecr, QStringLiteral("tEcrRptKwa3000MajorGroup"));
    QByteArray group = QByteArray::fromHex("00000001234C") + QByteArray(11, '\0');
    ASSERT_EQ(decode(groups, {Frame(group + group)}), QString());
    EXPECT_FALSE(data->tableExists(QStringLiteral("tEcrRptKwa3000MajGroup")));
    const QList<TRow> stored = rows(QStringLiteral("tEcrRptKwa3000MajorGroup"), groups.CurPollId);
    ASSERT_EQ(stored.size(), 2);
    EXPECT_DOUBLE_EQ(stored[0].value(QStringLiteral("Total")).toDouble(), 12.34);
    EXPECT_EQ(stored[0].value(QStringLiteral("Name")).toString(), QStringLiteral("FOOD"));
    EXPECT_DOUBLE_EQ(stored[0].value(QStringLiteral("Percent")).toDouble(), 62.5);
    EXPECT_DOUBLE_EQ(stored[1].value(QStringLiteral("Percent")).toDouble(), 0.0);
    EXPECT_EQ(stored[1].value(QStringLiteral("Name")).toString(), QStringLiteral("Undefined"));
}

// The program class a report takes its names from follows the firmware.
TEST_F(ReportDecode, NameTablesByFirmware)
{
    const QList<kwa::db::FieldDef> couponFields {{QStringLiteral("CLU"), kwa::db::FieldKind::Long, 0},
        {QStringLiteral("Descriptor"), kwa::db::FieldKind::Alpha, 12}};
    const QList<kwa::db::FieldDef> jobFields {{QStringLiteral("Number"), kwa::db::FieldKind::Short, 0},
        {QStringLiteral("Descriptor"), kwa::db::FieldKind::Alpha, 12}};
    tEcr &v223 = driver(tEcrKwa3000V0223::StaticClass());
    makeProgramTable(v223, QStringLiteral("tEcrPrgKwa3000Coupon224"), couponFields, {{1, QStringLiteral("OLD STYLE")}});
    tEcr &v305 = driver(tEcrKwa3000V0305::StaticClass());
    makeProgramTable(v305, QStringLiteral("tEcrPrgKwa3000Coupon"), couponFields, {{1, QStringLiteral("NEW STYLE")}});
    makeProgramTable(v305, QStringLiteral("tEcrPrgKwa3000JobCodes304"), jobFields, {{12, QStringLiteral("GRILL")}});
    tEcr &v303 = driver(tEcrKwa3000V0303::StaticClass());
    makeProgramTable(v303, QStringLiteral("tEcrPrgKwa3000JobCodes"), jobFields, {{12, QStringLiteral("KITCHEN")}});
    tEcr &v222 = driver(tEcrKwa3000V0222::StaticClass());

    const QByteArray coupon = QByteArray::fromHex("00000000100C" "000000001C");
    for (const auto &[ecr, name] : {std::pair<tEcr *, const char *> {&v223, "OLD STYLE"}, {&v305, "NEW STYLE"},
             {&v222, "Undefined"}}) {
        SCOPED_TRACE(name);
        tEcrRpt &coupons = report(*ecr, QStringLiteral("tEcrRptKwa3000Coupon"));
        ASSERT_EQ(decode(coupons, {Frame(coupon)}), QString());
        EXPECT_EQ(rows(QStringLiteral("tEcrRptKwa3000Coupon"), coupons.CurPollId).value(0).value(QStringLiteral("Name")),
            QString::fromLatin1(name));
    }

    const QByteArray punch = QByteArray::fromHex("080012000012");
    for (const auto &[ecr, name] : {std::pair<tEcr *, const char *> {&v305, "GRILL"}, {&v303, "KITCHEN"}}) {
        SCOPED_TRACE(name);
        std::unique_ptr<TObject> object = StreamableClassByName(QStringLiteral("tEcrRptKwa3000ClkPnchs")).CreateBlank();
        auto &punches = static_cast<tEcrRpt &>(*object);
        punches.SetOwner(ecr);
        ASSERT_EQ(decode(punches, {Frame(punch)}), QString());
        const TRow row = rows(QStringLiteral("tEcrRptKwa3000ClkPnchs"), punches.CurPollId).value(0);
        EXPECT_EQ(row.value(QStringLiteral("Job Code")).toInt(), 12);
        EXPECT_EQ(row.value(QStringLiteral("Job Name")).toString(), QString::fromLatin1(name));
    }
}

// Clock punch times that are no time of day, and coupon and punch blocks of
// the wrong size, fail the read with ERecMismatch and store nothing.
TEST_F(ReportDecode, RecordFaultsStoreNothing)
{
    tEcr &ecr = driver(tEcrKwa3000V0305::StaticClass());
    std::unique_ptr<TObject> object = StreamableClassByName(QStringLiteral("tEcrRptKwa3000ClkPnchs")).CreateBlank();
    auto &punches = static_cast<tEcrRpt &>(*object);
    punches.SetOwner(&ecr);
    const QString badTime = decode(punches, {Frame(QByteArray::fromHex("080024000012"))});
    EXPECT_TRUE(badTime.contains(QStringLiteral("Stop Time"))) << badTime.toStdString();
    tEcrRpt &coupons = report(ecr, QStringLiteral("tEcrRptKwa3000Coupon"));
    const QString tooLong = decode(coupons, {Frame(QByteArray(1999 - 8, '\0'))});
    EXPECT_TRUE(tooLong.startsWith(QStringLiteral("Block Size Mismatch, got: 1991\r  expecting: 1980")))
        << tooLong.toStdString();
    EXPECT_TRUE(polls().isEmpty());
    EXPECT_TRUE(allRows(QStringLiteral("tEcrRptKwa3000ClkPnchs")).isEmpty());
    EXPECT_TRUE(allRows(QStringLiteral("tEcrRptKwa3000Coupon")).isEmpty());
}

// The item, product, time, labour, stock and open order report classes are
// stored (in a poll action, say) and read back whole: the class, its options
// and with them the decoding and table of that class.
TEST_F(ReportDecode, ReportClassesReadBackWithTheirDecoding)
{
    tEcr &ecr = driver(tEcrKwa3000V0402::StaticClass());
    const char *const classes[] {"tEcrRptKwa3000PLU", "tEcrRptKwa3000PLUBySubGroup", "tEcrRptKwa3000ProductMix",
        "tEcrRptKwa3000ProductProjection", "tEcrRptKwa3000PrdPrjSun", "tEcrRptKwa3000PrdPrjMon",
        "tEcrRptKwa3000PrdPrjTue", "tEcrRptKwa3000PrdPrjWed", "tEcrRptKwa3000PrdPrjThu", "tEcrRptKwa3000PrdPrjFri",
        "tEcrRptKwa3000PrdPrjSat", "tEcrRptKwa3000TimePeriod", "tEcrRptKwa3000TpEatIn", "tEcrRptKwa3000TpTakeOut",
        "tEcrRptKwa3000TpTrack1", "tEcrRptKwa3000TpTrack2", "tEcrRptKwa3000TpGrp", "tEcrRptKwa3000TimeKeeping",
        "tEcrRptKwa3000TimeKeepingZ2", "tEcrRptKwa3000TimeKeepingZ3", "tEcrRptKwa3000SalesLabor",
        "tEcrRptKwa3000SubGroup", "tEcrRptKwa3000SpcItmStk", "tEcrRptKwa3000Lane12", "tEcrRptKwa3000OpnOrdTrk1",
        "tEcrRptKwa3000OpnOrdTrk1V4", "tEcrRptKwa3000OpnOrdTrk2", "tEcrRptKwa3000OpnOrdTrk2V4",
        "tEcrRptKwa3000OpnOrdTrk3"};
    struct Table
    {
        const char *className;
        const char *file;
        int fields;
        int recordSize;
        int perBlock;
    };
    // The tables and block layouts by class (the product mix takes its
    // record size from each block).
    const Table tables[] {{"tEcrRptKwa3000PLU", "tEcrRptKwa3000PLU.DB", 11, 39, 50},
        {"tEcrRptKwa3000PLUBySubGroup", "tEcrRptKwa3000PLUBySubGroup.DB", 12, 39, 50},
        {"tEcrRptKwa3000ProductMix", "tEcrRptKwa3000ProdMix.DB", 100, 0, 0},
        {"tEcrRptKwa3000PrdPrjSat", "tEcrRptKwa3000ProdPrj.DB", 196, 392, 5},
        {"tEcrRptKwa3000TpTrack1", "tEcrRptKwa3000TimePer.DB", 4, 9, 48},
        {"tEcrRptKwa3000TpGrp", "tEcrRptKwa3000TpGrp.DB", 44, 231, 6},
        {"tEcrRptKwa3000TimeKeepingZ3", "tEcrRptKwa3000TimeKeep.DB", 9, 49, 40},
        {"tEcrRptKwa3000SalesLabor", "tEcrRptKwa3000SalesLab.DB", 6, 20, 48},
        {"tEcrRptKwa3000SubGroup", "tEcrRptKwa3000SubGroup.DB", 6, 17, 99},
        {"tEcrRptKwa3000SpcItmStk", "tEcrRptKwa3000SpcItmStk.DB", 5, 3, 255},
        {"tEcrRptKwa3000OpnOrdTrk1", "tEcrRptKwa3000Lane12.DB", 8, 29, 60},
        {"tEcrRptKwa3000OpnOrdTrk2V4", "tEcrRptKwa3000Lane12.DB", 8, 30, 60},
        {"tEcrRptKwa3000OpnOrdTrk3", "tEcrRptKwa3000OpnOrd3.DB", 7, 31, 60}};
    for (const char *className : classes) {
        SCOPED_TRACE(className);
        std::unique_ptr<TObject> object = StreamableClassByName(QString::fromLatin1(className)).CreateBlank();
        auto &rpt = static_cast<tEcrRptKwa3000 &>(*object);
        rpt.SetOption(6, 21);
        TObjectStream stream;
        WriteObjectRecord(stream, object.get());
        stream.Rewind();
        std::unique_ptr<TObject> read = ReadObjectRecord(stream);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->ClassName(), QString::fromLatin1(className));
        auto &back = static_cast<tEcrRptKwa3000 &>(*read);
        back.SetOwner(&ecr);
        rpt.SetOwner(&ecr);
        EXPECT_EQ(back.GetOption(6), 21);
        EXPECT_EQ(back.DescribeTable(), rpt.DescribeTable());
        EXPECT_EQ(back.PrgRecSize(), rpt.PrgRecSize());
        for (const Table &t : tables) {
            if (QLatin1String(t.className) != QLatin1String(className))
                continue;
            const kwa::db::TableDef def = back.DescribeTable();
            EXPECT_EQ(def.name, QString::fromLatin1(t.file));
            EXPECT_EQ(def.fields.size(), t.fields);
            EXPECT_EQ(back.PrgRecSize(), t.recordSize);
            EXPECT_EQ(back.RecsPerBlock(), t.perBlock);
        }
    }
}

} // namespace

// Four PCs decode financial polls into one server database at the same
// time (real processes: the test runs itself four times as the PCs), with
// single polls between them: every chain keeps its parts at the head's id
// plus one to five, and no id is taken twice.
using ReportDecodeOnServer = OnServer<ReportDecode>;

TEST_F(ReportDecodeOnServer, FourPcsDecodingFinancialPollsAtOnceKeepEachChainConsecutive)
{
    constexpr int Pcs = 4;
    constexpr int ChainsPerPc = 8;
    if (isPc()) {
        tEcr &ecr = driver(tEcrKwa3000V0302::StaticClass());
        tEcrRpt &financial = report(ecr, QStringLiteral("tEcrRptKwa3000Financial"));
        tEcrRpt &coupons = report(ecr, QStringLiteral("tEcrRptKwa3000Coupon"));
        // The tables are made before the start, so that the PCs store at once.
        ASSERT_EQ(decode(coupons, {Frame(QByteArray(11, '\0'))}), QString());
        std::printf("ready\n");
        std::fflush(stdout);
        const QString go = qEnvironmentVariable("KWA_PC_GO");
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(go); }, 120000));
        for (int i = 0; i < ChainsPerPc; ++i) {
            ASSERT_EQ(decode(financial, {Frame(QByteArray(1296, '\0'))}), QString());
            ASSERT_EQ(decode(coupons, {Frame(QByteArray(11, '\0'))}), QString());
        }
        return;
    }

    // The tables made once, before the PCs start.
    {
        tEcr &ecr = driver(tEcrKwa3000V0302::StaticClass());
        ASSERT_EQ(decode(report(ecr, QStringLiteral("tEcrRptKwa3000Financial")), {Frame(QByteArray(1296, '\0'))}),
            QString());
        ASSERT_EQ(decode(report(ecr, QStringLiteral("tEcrRptKwa3000Coupon")), {Frame(QByteArray(11, '\0'))}),
            QString());
    }
    const QString go = root.file(QStringLiteral("go"));
    std::vector<std::unique_ptr<QProcess>> pcs;
    for (int pc = 1; pc <= Pcs; ++pc) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KWA_PC_SERVER"), login.server);
        environment.insert(QStringLiteral("KWA_PC_DATABASE"), login.database);
        environment.insert(QStringLiteral("KWA_PC_USER"), login.user);
        environment.insert(QStringLiteral("KWA_PC_GO"), go);
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=ReportDecodeOnServer.") + QString::fromLatin1(
                ::testing::UnitTest::GetInstance()->current_test_info()->name())});
        pcs.push_back(std::move(process));
    }
    QByteArray output[Pcs];
    for (int pc = 0; pc < Pcs; ++pc) {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                output[pc] += pcs[size_t(pc)]->readAll();
                return output[pc].contains("ready\n") || pcs[size_t(pc)]->state() == QProcess::NotRunning;
            },
            120000));
    }
    QFile(go).open(QIODevice::WriteOnly);
    for (int pc = 0; pc < Pcs; ++pc) {
        ASSERT_TRUE(pcs[size_t(pc)]->waitForFinished(300000));
        output[pc] += pcs[size_t(pc)]->readAll();
        EXPECT_EQ(pcs[size_t(pc)]->exitCode(), 0) << output[pc].toStdString();
    }

    const QStringList names {QStringLiteral("Financial"), QStringLiteral("Sales"), QStringLiteral("Receipts"),
        QStringLiteral("Memo"), QStringLiteral("System Balancing"), QStringLiteral("Table Service")};
    QMap<int, TRow> byId;
    for (const TRow &poll : polls())
        byId.insert(poll.value(QStringLiteral("Poll Id")).toInt(), poll);
    int heads = 0;
    int outOfPlace = 0;
    for (auto it = byId.cbegin(); it != byId.cend(); ++it) {
        if (it.value().value(QStringLiteral("EcrRptClass")).toString() != QLatin1String("tEcrRptKwa3000Financial"))
            continue;
        ++heads;
        for (int part = 1; part < 6; ++part) {
            const TRow next = byId.value(it.key() + part);
            if (next.value(QStringLiteral("Report Name")).toString() != names[part]
                || next.value(QStringLiteral("Machine Id")) != it.value().value(QStringLiteral("Machine Id"))) {
                ++outOfPlace;
                ADD_FAILURE() << "chain " << it.key() << ": part " << part << " is "
                              << next.value(QStringLiteral("Report Name")).toString().toStdString();
                break;
            }
        }
    }
    EXPECT_EQ(heads, 1 + Pcs * ChainsPerPc);
    EXPECT_EQ(outOfPlace, 0);
    // Each PC's first coupon poll, then a chain and a coupon poll a round.
    EXPECT_EQ(byId.size(), 7 + Pcs + Pcs * ChainsPerPc * 7);
}

// The statements of a poll's store on the server after the first poll of a
// report: one transaction and nothing begun and ended empty, the report
// table neither checked, opened nor closed again (no statement prepared and
// forgotten, no lock taken and let go), the catalogue's version asked at
// most once outside the store and once in it.
TEST_F(ReportDecodeOnServer, ALaterPollSendsOneTransactionAndKeepsItsReportTableOpen)
{
    PgServer *server = PgServer::instance();
    ASSERT_NE(server, nullptr);
    data->execute(QStringLiteral("SET log_statement = 'all'"));
    tEcr &ecr = driver(tEcrKwa3000V0302::StaticClass());
    tEcrRpt &coupons = report(ecr, QStringLiteral("tEcrRptKwa3000Coupon"));
    ASSERT_EQ(decode(coupons, {Frame(QByteArray(11, '\0'))}), QString());
    const qsizetype start = server->log().size();
    ASSERT_EQ(decode(coupons, {Frame(QByteArray(11, '\0')), Frame(QByteArray(11, '\0'))}), QString());
    const QString log = server->log().mid(start);
    // The BEGIN on its own or first in a pipeline with the store's first
    // statement.
    EXPECT_EQ(log.count(QRegularExpression(QStringLiteral("(statement|execute <unnamed>): BEGIN\n"))), 1)
        << log.toStdString();
    // The COMMIT on its own, at the end of a query of several statements or
    // last in a pipeline.
    EXPECT_EQ(log.count(QRegularExpression(QStringLiteral("(statement: ([^\n]*; )?|execute <unnamed>: )COMMIT\n"))), 1)
        << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("DEALLOCATE"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("advisory_unlock"))) << log.toStdString();
    EXPECT_LE(log.count(QStringLiteral("FROM _kwa_tables")), 2) << log.toStdString();
    EXPECT_EQ(allRows(QStringLiteral("tEcrRptKwa3000Coupon")).size(), 3);
}
