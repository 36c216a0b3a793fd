// Every decoder of this library fed random and truncated blocks: no crash and
// no hang, the read either succeeds or fails with ERecMismatch, and a failed
// read leaves nothing of its poll in the poll index or the report tables.
#include "platform/db/query.h"
#include "platform/ui/test_answers.h"
#include "registers/ecr_kwa3000_firmware.h"
#include "tests/reportdata/report_test_support.h"

#include <QRandomGenerator>

namespace {

// Wraps data as a block: three lead bytes, the record count in one byte, the data and four closing
// bytes, so the result is 8 bytes longer than the data. The lengths 3 and 4 are passed because
// both literals hold zero bytes, at which a plain C string would end.
QByteArray Frame(const QByteArray &data, int records = 1)
{
    return QByteArray("\x10\x02\x00", 3) + char(records) + data + QByteArray("\x10\x03\x00\x00", 4);
}

// The hex gives 13 bytes and the zero padding brings them to 36, so the framed header is 44 bytes
// long. The padding is worked out from the size, so the hex can change without changing the block
// length while it stays within 36 bytes.
QByteArray GoodHeader()
{
    QByteArray data = QByteArray::fromHex("00" "5A" "02" "123124" "001C" "0001" "00" "01" "01");
    return Frame(data + QByteArray(36 - data.size(), '\0'));
}

class ReportFuzz : public ReportDataTest
{
protected:
    // Counts the rows of one table. A table that does not exist yet counts as 0, so a read that
    // creates it but leaves it empty still compares equal. If the query gives no row the result is
    // -1, which no real count can match.
    int count(const QString &table)
    {
        if (!data->tableExists(table))
            return 0;
        kwa::db::Query query(data,
            QStringLiteral("SELECT COUNT(*) FROM %1").arg(kwa::db::Query::quoteIdentifier(data->storedName(table))));
        query.open();
        return query.first() ? query.field(0).asInteger() : -1;
    }

    // With digits set, each byte holds two decimal digits, except that about one low half in eight
    // becomes 0xD: high 4 and low 0xD give 0x4D. That lets blocks get past simple digit checks
    // often enough to reach deeper decoding, while still carrying some odd bytes.
    QByteArray randomBytes(int length, bool digits)
    {
        QByteArray bytes(length, '\0');
        for (int i = 0; i < length; ++i) {
            if (digits) {
                const int high = int(rng.bounded(10));
                const int low = rng.bounded(8) == 0 ? 0xD : int(rng.bounded(10));
                bytes[i] = char(high << 4 | low);
            } else {
                bytes[i] = char(rng.bounded(256));
            }
        }
        return bytes;
    }

    // A record block for a report: a whole number of records (random bytes,
    // or BCD-looking ones), one cut short, or any length at all. The record
    // size and capacity of a report that takes them from each block are
    // given.
    QByteArray randomBlock(const tEcrRptKwa3000 &rpt, int recordSize, int mostRecords)
    {
        if (recordSize == 0) {
            recordSize = rpt.PrgRecSize();
            mostRecords = rpt.RecsPerBlock();
        }
        // Between 1 and 6 records, fewer if the block holds fewer: a capacity of 12 gives 1 to 6,
        // a capacity of 3 gives 1 to 3. The inner qMax keeps the bound at 1 or more even if the
        // report gives a capacity of 0.
        const int records = 1 + int(rng.bounded(quint32(qMax<int>(1, qMin<int>(mostRecords, 6)))));
        const int whole = rpt.TrailerBytes() + records * recordSize;
        switch (rng.bounded(5)) {
        case 0:
            return Frame(randomBytes(whole, false), records);
        case 1:
        case 2:
            return Frame(randomBytes(whole, true), records);
        case 3:
            // Drops from 1 byte up to one full record while the count byte still claims them all.
            // With records of 147 bytes, 1 to 147 bytes go missing, so the largest cut leaves
            // exactly one record fewer than announced.
            return Frame(
                randomBytes(qMax(0, whole - 1 - int(rng.bounded(quint32(qMax(1, recordSize))))), true), records);
        default:
            // No frame at all, and any length from 0 up to and including RecBufferSize.
            return randomBytes(int(rng.bounded(RecBufferSize + 1)), false);
        }
    }

    // The fixed seed makes each run draw the same blocks, so a failure can be repeated. All draws
    // come from this one sequence: adding a target or a draw changes the blocks of everything
    // after it.
    QRandomGenerator rng {20261212};
    kwa::ui::TestAnswers answers;
};

TEST_F(ReportFuzz, RandomAndTruncatedBlocksSucceedOrFailWithNothingStored)
{
    struct Target
    {
        const TClassRef *firmware;
        const char *className;
        QStringList tables;
        // For a report whose record size each block gives: one layout.
        int recordSize = 0;
        int mostRecords = 0;
    };
    const QStringList financialTables {QStringLiteral("tEcrRptKwa3000Financial"),
        QStringLiteral("tEcrRptKwa3000Sales"), QStringLiteral("tEcrRptKwa3000Receipts"),
        QStringLiteral("tEcrRptKwa3000Memo"), QStringLiteral("tEcrRptKwa3000SysBal"),
        QStringLiteral("tEcrRptKwa3000TblSrvc"), QStringLiteral("tEcrRptKwa3000TblSrvc303")};
    const QList<Target> targets {
        {&tEcrKwa3000V0302::StaticClass(), "tEcrRptKwa3000Financial", financialTables},
        {&tEcrKwa3000V0403::StaticClass(), "tEcrRptKwa3000Fncl224", financialTables},
        {&tEcrKwa3000V0304::StaticClass(), "tEcrRptKwa3000Fncl303", financialTables},
        {&tEcrKwa3000V0302::StaticClass(), "tEcrRptKwa3000Ej", {QStringLiteral("tEcrRptKwa3000Ej")}},
        {&tEcrKwa3000V0302::StaticClass(), "tEcrRptKwa3000Invt", {QStringLiteral("tEcrRptKwa3000Invt")}},
        {&tEcrKwa3000V0302::StaticClass(), "tEcrRptKwa3000MajorGroup", {QStringLiteral("tEcrRptKwa3000MajGroup")}},
        {&tEcrKwa3000V0302::StaticClass(), "tEcrRptKwa3000Cashier", {QStringLiteral("tEcrRptKwa3000Cashier")}},
        {&tEcrKwa3000V0304::StaticClass(), "tEcrRptKwa3000Cshr303", {QStringLiteral("tEcrRptKwa3000Cshr303")}},
        {&tEcrKwa3000V0302::StaticClass(), "tEcrRptKwa3000DayShift", {QStringLiteral("tEcrRptKwa3000DayShift")}},
        {&tEcrKwa3000V0304::StaticClass(), "tEcrRptKwa3000DayShift303",
            {QStringLiteral("tEcrRptKwa3000DaySh303")}},
        {&tEcrKwa3000V0302::StaticClass(), "tEcrRptKwa3000Coupon", {QStringLiteral("tEcrRptKwa3000Coupon")}},
        {&tEcrKwa3000V0302::StaticClass(), "tEcrRptKwa3000ClkPnchs", {QStringLiteral("tEcrRptKwa3000ClkPnchs")}},
        {&tEcrKwa3000V0302::StaticClass(), "tEcrRptKwa3000PLU", {QStringLiteral("tEcrRptKwa3000PLU")}},
        {&tEcrKwa3000V0302::StaticClass(), "tEcrRptKwa3000PLUBySubGroup",
            {QStringLiteral("tEcrRptKwa3000PLUBySubGroup")}},
        {&tEcrKwa3000V0302::StaticClass(), "tEcrRptKwa3000ProductMix", {QStringLiteral("tEcrRptKwa3000ProdMix")}, 147,
            12},
        {&tEcrKwa3000V0403::StaticClass(), "tEcrRptKwa3000ProductMix", {QStringLiteral("tEcrRptKwa3000ProdMix")}, 579,
            3},
        {&tEcrKwa3000V0302::StaticClass(), "tEcrRptKwa3000PrdPrjMon", {QStringLiteral("tEcrRptKwa3000ProdPrj")}},
        {&tEcrKwa3000V0302::StaticClass(), "tEcrRptKwa3000TimePeriod", {QStringLiteral("tEcrRptKwa3000TimePer")}},
        {&tEcrKwa3000V0302::StaticClass(), "tEcrRptKwa3000TpTrack2", {QStringLiteral("tEcrRptKwa3000TimePer")}},
        {&tEcrKwa3000V0302::StaticClass(), "tEcrRptKwa3000TpGrp", {QStringLiteral("tEcrRptKwa3000TpGrp")}},
        {&tEcrKwa3000V0304::StaticClass(), "tEcrRptKwa3000TimeKeeping", {QStringLiteral("tEcrRptKwa3000TimeKeep")}},
        {&tEcrKwa3000V0302::StaticClass(), "tEcrRptKwa3000SalesLabor", {QStringLiteral("tEcrRptKwa3000SalesLab")}},
        {&tEcrKwa3000V0302::StaticClass(), "tEcrRptKwa3000SubGroup", {QStringLiteral("tEcrRptKwa3000SubGroup")}},
        {&tEcrKwa3000V0302::StaticClass(), "tEcrRptKwa3000SpcItmStk", {QStringLiteral("tEcrRptKwa3000SpcItmStk")}},
        {&tEcrKwa3000V0302::StaticClass(), "tEcrRptKwa3000OpnOrdTrk1", {QStringLiteral("tEcrRptKwa3000Lane12")}},
        {&tEcrKwa3000V0402::StaticClass(), "tEcrRptKwa3000OpnOrdTrk2V4", {QStringLiteral("tEcrRptKwa3000Lane12")}},
        {&tEcrKwa3000V0302::StaticClass(), "tEcrRptKwa3000OpnOrdTrk3", {QStringLiteral("tEcrRptKwa3000OpnOrd3")}},
    };
    constexpr int Reads = 10;
    TWorkFile file(root.file(QStringLiteral("work.ecr")));
    for (const Target &target : targets) {
        SCOPED_TRACE(target.className);
        tEcr &ecr = driver(*target.firmware);
        std::unique_ptr<TObject> object
            = StreamableClassByName(QString::fromLatin1(target.className)).CreateBlank();
        // The cast is unchecked, so className must name a class derived from tEcrRptKwa3000. The
        // same object serves all reads of its target, so whatever a failed read leaves in it is
        // carried into the next one.
        auto &rpt = static_cast<tEcrRptKwa3000 &>(*object);
        rpt.SetOwner(&ecr);
        int succeeded = 0;
        for (int read = 0; read < Reads; ++read) {
            SCOPED_TRACE(read);
            // About one header in eight is random but of the usual length; the others are good, so
            // that most reads get as far as the record blocks.
            QList<QByteArray> blocks {rng.bounded(8) == 0 ? Frame(randomBytes(36, false)) : GoodHeader()};
            const int recordBlocks = 1 + int(rng.bounded(3));
            for (int i = 0; i < recordBlocks; ++i)
                blocks.append(randomBlock(rpt, target.recordSize, target.mostRecords));
            // The list holds the header and at least one record block, so this never cuts the
            // header. The new length runs from 0 to the full size, which means the block can also
            // end up empty or unchanged.
            if (rng.bounded(4) == 0)
                blocks.last().truncate(int(rng.bounded(quint32(blocks.last().size() + 1))));
            // The file is made anew for each read. The count written first must equal the number
            // of blocks that follow, and the file is closed before the report reads it.
            file.Create();
            file.WriteCount(int32_t(blocks.size()));
            for (const QByteArray &block : blocks)
                file.WriteBlock(block);
            file.Close();

            // Failed reads are measured against these counts, not against zero, because rows of
            // earlier successful reads stay and several targets share tables. rowsBefore runs
            // parallel to target.tables, index by index.
            const int pollsBefore = count(QStringLiteral("AllPolls"));
            QList<int> rowsBefore;
            for (const QString &table : target.tables)
                rowsBefore.append(count(table));
            try {
                rpt.ReadTransferFile(file);
                ++succeeded;
                EXPECT_GT(count(QStringLiteral("AllPolls")), pollsBefore);
                // Only a failed read goes on to the clean-up and the comparisons below.
                continue;
            } catch (const ERecMismatch &) {
            } catch (const std::exception &e) {
                // Another exception type fails the test, but the leftovers are still cleared and
                // checked, so the next read starts from a known state.
                ADD_FAILURE() << "not ERecMismatch: " << e.what();
            }
            // What the link does after a failed store.
            if (rpt.CurPollId != 0)
                rpt.DeletePollRow();
            EXPECT_EQ(count(QStringLiteral("AllPolls")), pollsBefore);
            for (int i = 0; i < target.tables.size(); ++i)
                EXPECT_EQ(count(target.tables[i]), rowsBefore[i]) << target.tables[i].toStdString();
        }
        // How many of the reads succeeded, in the test's XML output.
        RecordProperty(target.className, succeeded);
    }
}

} // namespace
