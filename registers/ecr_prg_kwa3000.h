#pragma once

#include "platform/db/table.h"
#include "registers/ecr_prg.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

class TWorkFile;

// The brand level of the Kwa program tables; adds nothing to tEcrPrg.
class tEcrPrgKwa : public tEcrPrg
{
    KWA_OBJECT(tEcrPrgKwa, tEcrPrg)

public:
    explicit tEcrPrgKwa(TObject *owner = nullptr);
    ~tEcrPrgKwa() override;
};

// The common base of every programming table of the Kwa 3000 line.
//
// Block stream. A table's rows are packed into outgoing blocks as
//   byte 0      block number (1..255)
//   byte 1      records of the last table written into the block (0 above 255)
//   bytes 2..   data area: the table's records from RecordOffset on,
//               PrgRecSize bytes each, at most MaxRecsInBlk per block.
// Received blocks are whole link frames: DLE STX, blocks still to come, record
// count, the data area from byte 4, then DLE ETX and two CRC bytes, so a
// received block of L bytes carries L - 8 data bytes, and this table's records
// in it number (L - 8 - BlockExtraBytes) / PrgRecSize.
//
// Chains. Tables that the register exchanges under one program code form a
// chain through LinkedPrgClass: after a table has written (read) the work
// file, the owning driver's program object of the linked class appends itself
// to (reads) the same file. A table owns the blocks FirstBlock..LastBlock; a
// table that shares a block with its predecessor writes its records at its own
// RecordOffset into the re-read last block, or, with ContinueBlock set, right
// after that block's current end. The blocks between the file's last block
// and a table's FirstBlock, which belong to tables before it that had no rows
// for them, are written as filler blocks of their owners' length (see
// FillerBlock), so that each table reads its blocks back at the length it
// expects.
//
// Failures. An encoding failure (a record that cannot be encoded, a 256th
// block) is shown to the user and raised again, so the staged write of the
// work file is discarded as a whole; a partial table is never sent. A value
// that does not fit its register field (EFieldOverflow) is raised again as
// one message naming the table, the record and the field.
//
// Everything runs on the program's one thread.
class tEcrPrgKwa3000 : public tEcrPrgKwa
{
    KWA_OBJECT(tEcrPrgKwa3000, tEcrPrgKwa)

public:
    explicit tEcrPrgKwa3000(TObject *owner = nullptr);
    ~tEcrPrgKwa3000() override;

    // Set by a table that continues its predecessor's block at that block's
    // current end; the first EncodeBlock call of a transfer clears it.
    bool ContinueBlock = false;
    // The block length in hand when this table's rows ran out during its last
    // encoding (0 until then).
    int32_t EndOffset = 0;
    // Whether a write of the table with ContinueBlock set puts its records
    // right after the end of the block in hand (EndOffset); else the block
    // goes back unchanged and the table starts a block of its own after it.
    bool ContinuesAtBlockEnd() const;

    // tEcrFnct's check applied to length - 8 (the framing bytes of a
    // received block).
    int CheckBlockSize(int length, int recordSize, int mostRecords) override;

    // Program-record text: all `length` bytes; bytes 0..9 read as "0".."9",
    // 0x0E as "<", 0x0F as ">", others as they are (blanks kept).
    QString DecodeText(const TRecBuffer &buffer, int position, int length) override;
    // Blank-filled field; the first min(length, text length) characters
    // copied, "<" written as 0x0E and ">" as 0x0F, digits as they are.
    void EncodeText(TRecBuffer &buffer, int position, int length, const QString &text) override;

    // Writes the table, and the tables linked after it, into the work file.
    void WriteTransferFile(TWorkFile &file, bool newFile) override;
    // Reads the work file into the table (tEcrPrg); the empty place
    // (ReadsAsEmptyPlace) is read anew for it.
    void ReadTransferFile(TWorkFile &file) override;
    // One outgoing block per call; see the class comment. `blkLen` 0 on
    // return ends the table. Raises on any encoding failure (after telling
    // the user "Got Exception ... Aborting").
    void EncodeBlock(TRecBuffer &buffer, int32_t &blkNo, kwa::db::Table &table, int32_t &blkLen) override;
    // The blocks a write of the table in append mode writes into a file of
    // `blocksInFile` blocks whose last is `lastBlock` (none: empty), each as
    // long as the write makes it: built by EncodeBlock from `table`, read
    // from its first row, as that write builds them. Nothing a write leaves
    // changes (EndOffset, ContinueBlock), no file is touched and no failure
    // is shown: it is raised. A table that sets up its writes does the same
    // here.
    // The length of a block of this table that a write builds holding
    // `records` records of its own.
    int32_t SentBlockLength(int records) const;
    virtual QList<QByteArray> BlocksOfAWrite(
        kwa::db::Table &table, int32_t blocksInFile, const QByteArray &lastBlock);
    // Cuts a received block of this table's range into rows; blocks outside
    // FirstBlock..LastBlock are ignored. ERecMismatch for a length that is not
    // a whole number of records within MaxRecsInBlk.
    void DecodeBlock(kwa::db::Table &table, const TRecBuffer &buffer) override;
    // Whether DecodeBlock stores the record at `position`, record
    // `recordIndex` of the block in hand, as a row of `table`; here every
    // one.
    virtual bool KeepsReceivedRecord(
        kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int position);
    // DefaultRecCount rows, each what DecodeRecord makes of an all-zero record.
    void FillDefaultRecords(kwa::db::Table &table) override;
    // The linked program of the owning driver writes itself into / reads the
    // same file; nothing when there is none.
    void AfterWriteTransfer(TWorkFile &file) override;
    void AfterReadTransfer(TWorkFile &file) override;

    // True for a character that a program text field sends as one byte which
    // reads back as that character: every character of the code page, the
    // control characters a register sends among them, but for U+0000 to
    // U+0009, U+000E and U+000F, whose bytes read as "0" to "9", "<" and ">".
    // A field ended by 0xFF does not hold "\u00FF" either (its end byte).
    // EncodeText and EncodeTextFF refuse any other character.
    static bool TextHolds(char32_t c, bool endedByFF = false);
    // The first character of the text (a surrogate pair is one) that the
    // field does not hold; none when it holds them all.
    static std::optional<char32_t> FirstTextRefused(const QString &text, bool endedByFF = false);

    // Texts ending with a 0xFF byte: the text before the first 0xFF (empty
    // when there is none), with 0..9, 0x0E, 0x0F read as above.
    virtual QString DecodeTextFF(const TRecBuffer &buffer, int position, int length);
    // Blank-filled field; n = min(length - 1, text length) characters, then
    // 0xFF; "0".."9" written as the bytes 0..9, "<" as 0x0E, ">" as 0x0F.
    virtual void EncodeTextFF(TRecBuffer &buffer, int position, int length, const QString &text);

    // Tables whose records the register numbers by their place: the places
    // the send fills, from 1 (0: none; the rows go out one after another).
    // Asked once, before the table's first block is built; it may refuse the
    // send by raising an exception that names the table.
    virtual int64_t PlacesToSend(kwa::db::Table &table);
    // The place of the table's current row (PlacesToSend not 0). The rows go
    // out each at its place, whatever the order of the table's cursor; a
    // place no row holds goes out as the table's blank record
    // (EncodeBlankRecord), and so do the places after the last row.
    virtual int64_t RowPlace(kwa::db::Table &table);
    // A free place's record: bytes the table's decoder reads as the record a
    // new table holds. Here the register's zero record. A row that holds
    // just the values the decoder reads from these bytes (a blank place
    // received, a row nobody filled in) goes out as them too: the register
    // gets its own blank back, not the codec's way of writing the same
    // values. A blank that reads as a text of characters proves no row
    // blank: such a text may be typed, and goes out as the encoder writes it.
    virtual void EncodeBlankRecord(TRecBuffer &buffer, int position);

    // The one test of "this record is the table's empty place", by the
    // values the table reads, never by the bytes: true when the table's
    // current row holds just the values the decoder reads from the blank
    // record (EncodeBlankRecord), the fields of the record's place left
    // out. A send of a table numbered by place writes the blank record for
    // such a row, and a receive tells such a record by it and judges it by
    // it. False when no blank row can be made. Asked during a send or a
    // receive (the blank row is read once for each, on cursors of its own);
    // a receive reads it at the first question.
    bool ReadsAsEmptyPlace(kwa::db::Table &table);
    // The same test for a record of the block in hand that is not stored
    // (yet): the record `recordIndex` at `position` of the buffer, decoded
    // on a cursor of its own and never posted; the receive is told nothing
    // of that decode.
    bool RecordReadsAsEmptyPlace(
        kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int position);
    // The blank record's bytes, when ReadsAsEmptyPlace can be true; else
    // empty.
    QByteArray EmptyPlaceRecord(kwa::db::Table &table);
    // During a send or receive whose empty place is read (a table numbered
    // by place): whether field `index` of the table's current row holds the
    // value the blank record's bytes read as there. Such a field of a row
    // that is not the empty place goes out as the blank's bytes: the value
    // the register's own empty field reads as. False otherwise.
    bool FieldHoldsEmptyPlaceValue(kwa::db::Table &table, int index);
    // The text fields of the table's current row (a table numbered by place)
    // that hold the text the register's empty place reads as there
    // (FieldHoldsEmptyPlaceValue; "000000000000" for zero bytes): a send
    // writes the blank's bytes for them, which the register keeps as an
    // empty text. Asked outside a send or receive too: the blank row is then
    // read for this question alone.
    QStringList TextsSentAsEmpty(kwa::db::Table &table);

    // The owning driver's program object of the class LinkedPrgClass names
    // (by exact class name), or null when there is no linked class, no
    // owning driver or no such program.
    tEcrPrg *LinkedPrg() const;

private:
    // The records of the table in the blocks built so far (the blank
    // records of free places among them).
    int64_t m_recordsEncoded = 0;
    // PlacesToSend of the write in hand.
    int64_t m_placesToSend = 0;
    // A table numbered by place: its rows by their place (RowPlace), in the
    // order of the places whatever the order of the table's cursor, and the
    // next of them to build.
    std::vector<std::pair<int64_t, kwa::db::Bookmark>> m_rowsByPlace;
    size_t m_nextRow = 0;
    void OrderRowsByPlace(kwa::db::Table &table);
    // A table numbered by place: the blank record (EncodeBlankRecord) and
    // the values of the row the decoder reads from it, by field (the fields
    // that hold the record's place left out); both empty when the row
    // cannot be made. A row that holds just those values goes out as the
    // blank record.
    QByteArray m_blankRecord;
    std::vector<std::pair<int, QVariant>> m_blankRowValues;
    // Whether ReadBlankRow ran for the send or receive in hand, and whether
    // it is running (its own decodes ask nothing of it).
    bool m_blankRead = false;
    bool m_readingBlank = false;
    bool ReadsAsBlankRow(kwa::db::Table &table);
    void ReadBlankRow(kwa::db::Table &table);
    bool BlankRowRead(kwa::db::Table &table);
    void ForgetBlankRow();
    // A filler block numbered `number` in the buffer; its length. It stands
    // for a block of a table written before this one in the chain (the
    // nearest whose FirstBlock..LastBlock holds the number) whose table gave
    // no records for it: as long as that table's block is when the table
    // holds its DefaultRecCount rows (with the bytes of the tables sharing
    // the block), its records zero bytes, its record-count byte their
    // number. A block no table before this one owns has no records.
    int32_t FillerBlock(TRecBuffer &buffer, int32_t number) const;

    // The file a write of the table fills, while it runs (its texts sent as
    // the register's empty text are noted in it: TWorkFile::SentAsEmpty).
    TWorkFile *m_sending = nullptr;
    void NoteTextsSentAsEmpty(kwa::db::Table &table, int64_t place);

    // During a write of the chain: the table that wrote the file before this
    // one (set by its AfterWriteTransfer), null otherwise.
    tEcrPrgKwa3000 *m_writtenAfter = nullptr;
    // During a write: whether the first block call was made, and the blocks
    // the file held when this table began to write.
    bool m_encodeBegun = false;
    int32_t m_blocksInFile = 0;
    // Whether EncodeBlock shows its failures to the user (not while
    // BlocksOfAWrite looks at a write).
    bool m_tellFailures = true;
};

// Registers tEcrPrgKwa and tEcrPrgKwa3000 with the program body procedures;
// later calls do nothing.
void RegisterEcrPrgKwa3000Classes();
