/*
 * Turns the blocks of a journal poll into one table row per entry. Block 1 goes to the poll header
 * decoder and resets the running count and the held-over bytes. A later block is joined behind the
 * bytes held over, cut into entries by their length words and passed on to StoreEntry. Count and
 * held-over bytes live in the object between calls, so the blocks of a poll must come in order
 * through one object.
 */
#include "reportdata/kwa3000_journal_report.h"

#include "platform/db/table.h"

#include <cstring>

using kwa::db::FieldKind;

namespace {

constexpr int DataStart = 4; // DLE, STX, blocks to come, record count
constexpr int FrameEndBytes = 4; // DLE, ETX, two CRC bytes
constexpr int EndOfJournal = 255;
constexpr int ShortestEntry = 2;
constexpr int LongestEntry = 257;
constexpr char ThreeReturns[] = "\r\r\r";

} // namespace

int16_t tKwa3000JournalDecoding::PrgRecSize() const
{
    // DecodeOneBlock walks the entries by their own lengths and uses neither this figure nor
    // RecsPerBlock.
    return 256;
}

int16_t tKwa3000JournalDecoding::RecsPerBlock() const
{
    return 6;
}

kwa::db::TableDef tKwa3000JournalDecoding::DescribeTable() const
{
    return ReportTableDescription(Report().TableName(),
        {{QStringLiteral("Poll Id"), FieldKind::Long, 0}, {QStringLiteral("Memory Number"), FieldKind::Long, 0},
            {QStringLiteral("Entry"), FieldKind::Alpha, 40}},
        {QStringLiteral("Poll Id"), QStringLiteral("Memory Number")});
}

void tKwa3000JournalDecoding::DecodeOneBlock(kwa::db::Table &table, const TRecBuffer &buffer)
{
    tEcrRptKwa3000 &report = Report();
    if (report.BlkNo == 1) {
        report.DecodePollHeader(table, buffer);
        EjEntryCount = 0;
        EjCarryLen = 0;
        return;
    }

    const int blockNo = report.BlkNo;
    int length = report.BlkLen;
    // The lower bound keeps length - DataStart from going negative before the cast to size_t
    // below; the upper one keeps the copy inside the buffer.
    if (length < DataStart + FrameEndBytes || length > RecBufferSize)
        throw ERecMismatch(
            QStringLiteral("Journal block %1: a block of %2 bytes is no frame").arg(blockNo).arg(length));
    if (length + EjCarryLen > RecBufferSize)
        throw ERecMismatch(QStringLiteral("Journal block %1: %2 bytes and %3 held over pass the block buffer "
                                          "of %4 bytes")
                               .arg(blockNo)
                               .arg(length)
                               .arg(EjCarryLen)
                               .arg(RecBufferSize));

    // The held-over bytes go in front of the block's data area.
    TRecBuffer work;
    // A block of 100 bytes with 10 held over gives a frame of 110: dataEnd is 106 and the entries
    // fill bytes 4 to 105. The frame end is copied too, so the arithmetic stays that of a plain
    // block.
    std::memcpy(work.data(), buffer.data(), DataStart);
    std::memcpy(work.data() + DataStart, EjCarry.data(), size_t(EjCarryLen));
    std::memcpy(work.data() + DataStart + EjCarryLen, buffer.data() + DataStart, size_t(length - DataStart));
    length += EjCarryLen;
    EjCarryLen = 0;

    const int dataEnd = length - FrameEndBytes;
    auto holdOver = [&](int from) {
        const int bytes = dataEnd - from;
        if (bytes > EjCarrySize)
            throw ERecMismatch(
                QStringLiteral("Journal block %1: %2 bytes to hold over").arg(blockNo).arg(bytes));
        std::memcpy(EjCarry.data(), work.data() + from, size_t(bytes));
        EjCarryLen = bytes;
    };

    int p = DataStart;
    while (p < dataEnd) {
        if (p >= length - 7) {
            // At most three bytes left: not even a length and a byte of text.
            holdOver(p);
            break;
        }
        const int entryLength = work[size_t(p)] | work[size_t(p) + 1] << 8;
        p += 2;
        // Tested before the range check, because 255 lies within 2 to 257 and would pass as an
        // entry. The rest of the block is not read.
        if (entryLength == EndOfJournal)
            break;
        if (entryLength < ShortestEntry || entryLength > LongestEntry)
            throw ERecMismatch(QStringLiteral("Journal block %1: entry length %2 at byte %3 is not within %4 "
                                              "to %5")
                                   .arg(blockNo)
                                   .arg(entryLength)
                                   .arg(p - 2)
                                   .arg(ShortestEntry)
                                   .arg(LongestEntry));
        if (p + entryLength > dataEnd) {
            // p - 2 takes the length word along, so the next block starts at the entry's
            // beginning. At most 256 of 257 bytes are there, which with the word makes the 258 of
            // EjCarrySize.
            holdOver(p - 2);
            break;
        }
        // A length of 7 gives 5 bytes of text while p moves on by all 7. A length of 2 gives an
        // empty text, which is stored as a row.
        const QByteArray text(reinterpret_cast<const char *>(work.data()) + p, entryLength - 2);
        p += entryLength;
        if (text == QByteArray(ThreeReturns))
            continue;
        StoreEntry(table, text);
    }
}

void tKwa3000JournalDecoding::StoreEntry(kwa::db::Table &table, const QByteArray &text)
{
    QString entry;
    entry.reserve(text.size());
    for (const char c : text) {
        if (uint8_t(c) >= 0x1F)
            entry.append(QChar(uint8_t(c)));
    }
    table.append();
    try {
        ++EjEntryCount;
        StoreRecordField(table, QStringLiteral("Poll Id"), Report().CurPollId);
        StoreRecordField(table, QStringLiteral("Memory Number"), EjEntryCount);
        StoreRecordField(table, QStringLiteral("Entry"), entry);
        table.post();
    } catch (...) {
        // Cancelling keeps a half-filled row from staying open in the table when the error moves
        // on.
        if (table.state() != kwa::db::Table::Browse)
            table.cancel();
        throw;
    }
}

void RegisterJournalDecoding()
{
    RegisterKwa3000RptDecoding(QStringLiteral("tEcrRptKwa3000Ej"),
        [](tEcrRptKwa3000 &report) { return std::make_unique<tKwa3000JournalDecoding>(report); });
}
