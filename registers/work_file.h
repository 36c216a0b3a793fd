#pragma once

#include "platform/base/exception.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

// The run-time input/output error: any failed operation on a work file (open,
// read, write, seek, a short read, a damaged block length). The message names
// the file and what failed.
KWA_DECLARE_EXCEPTION(EInOutError, Exception)

// A work file (transfer file): the blocks that cross between the link and the
// program and report objects.
//
// Layout, all integers 32-bit signed little-endian:
//   offset 0      block count n
//   offset 4      length L1 of block 1, then L1 bytes
//   offset 8 + L1 length L2 of block 2, then L2 bytes ... for n blocks
// A block holds at most MaxBlockLength (6001) bytes.
//
// The object is bound to a file name (SetFileName) and opened in one of three
// ways:
//  - Create():       create the file anew (an existing file is truncated),
//                    empty, positioned at 0;
//  - OpenRead():     open an existing file for reading at offset 0;
//  - OpenReadWrite(): open an existing file for reading and writing at
//                    offset 0; its blocks stay as they are (used to rewrite
//                    the count, or to append after the last block).
// Every operation checks its result and raises EInOutError on failure.
//
// Typical uses:
//  - receiving:  Create(); WriteCount(0); WriteBlock(...) per block;
//                WriteCount(n); then the reader: OpenRead(); ReadCount();
//                while (!AtEnd()) ReadBlock(block);
//  - appending a program after another (the append algorithm): OpenReadWrite();
//                n = ReadCount(); for each block: start = Position();
//                ReadBlock(last); then Seek(start) and write the last block
//                again, longer, followed by new blocks; WriteCount(total).
//
// Staged writing (TWorkFileStage): while a stage is active the object reads
// and writes a staging copy beside the file ("<name>.part"); committing the
// outermost stage replaces the file with the copy in one rename, discarding
// it leaves the file exactly as it was. Stages nest: only the outermost one
// makes the copy and replaces the file, so a program and the programs linked
// after it are written all together or not at all: once an inner stage has
// been discarded, committing the outermost one raises EInOutError and leaves
// the file as it was.
//
// One thread; not shared between threads.
class TWorkFile
{
public:
    static constexpr int MaxBlockLength = 6001;

    explicit TWorkFile(QString fileName = {});
    ~TWorkFile();

    TWorkFile(const TWorkFile &) = delete;
    TWorkFile &operator=(const TWorkFile &) = delete;

    // The staging of the decode that reads this file (transfer_staging.h):
    // set by the outermost ReadTransferFile of a chain for the time it runs,
    // so that the chain's other members decode into the same staging and are
    // written with it. Not owned; null outside a decode.
    class TTransferStaging *Staging = nullptr;

    // What a decode of this file read that a send would write back as other
    // bytes (tEcrPrg::NoteNotSentBack): one entry a program and field, with
    // the first record met and how many records hold such bytes.
    struct TNotSentBack
    {
        QString program;
        QString field;
        QString place;
        QString shown;
        QByteArray got;
        QString sent;
        int records = 0;
        // The record goes out whole as the register's empty place.
        bool emptyPlace = false;
        // `field` names bytes of the record no field holds ("offset 31",
        // "offsets 30 to 31"), which no send writes as they came.
        bool noField = false;
        // With `noField`: the bits of the byte that no field holds and that
        // came otherwise than a send writes them (the byte's other bits are
        // flags, written back as they came); empty for bytes no field holds
        // at all.
        QByteArray bits;
        // With `noField`: bytes of a record that its table's own decoder
        // reads (no layout of fields tells which field), which a send writes
        // otherwise than they came.
        bool unread = false;
    };
    QList<TNotSentBack> NotSentBack;
    // Texts a write of this file sends as the register's empty text
    // (tEcrPrgKwa3000::TextsSentAsEmpty) in records that are no empty place:
    // one entry a program and field, with the first record's place and text
    // and how many records hold such a text. Cleared by a write that starts
    // the file.
    struct TSentAsEmpty
    {
        QString program;
        QString field;
        qint64 place = 0;
        QString shown;
        int records = 0;
    };
    QList<TSentAsEmpty> SentAsEmpty;
    // SentAsEmpty as lines for the log of the send.
    QStringList SentAsEmptyLines() const;
    // Blank records a decode of this file did not store (tEcrPrg::NoteLeftOut):
    // one entry a program, with every place left out (each once, ascending).
    struct TLeftOut
    {
        QString program;
        QList<qint64> places;
        QString why;
    };
    QList<TLeftOut> LeftOut;
    // NotSentBack, then LeftOut, as lines for the log of the receive.
    QStringList NotSentBackLines() const;
    // Bytes as the receive's log shows a long run of a record's bytes: in
    // hexadecimal ("4D 49 58"), the same byte many times as their count
    // ("640 bytes 00"), a long run by its first bytes and the count of the
    // rest.
    static QString RunText(const QByteArray &bytes);

    // Binds the object to a file name; closes it first when open.
    void SetFileName(const QString &fileName);
    QString FileName() const { return m_fileName; }

    void Create();
    void OpenRead();
    void OpenReadWrite();
    // Closes the file when open; never raises.
    void Close();
    bool IsOpen() const;

    // Reads the count at offset 0; the position is after the count afterwards.
    int32_t ReadCount();
    // Writes the count at offset 0 and goes back to where the file was.
    void WriteCount(int32_t count);

    // True when the position is at (or past) the end of the file.
    bool AtEnd() const;
    qint64 Position() const;
    void Seek(qint64 position);
    qint64 Size() const;

    // Reads one block (its length, then that many bytes) at the position into
    // `block` and returns its length. A length below 0 or above
    // MaxBlockLength, or a file that ends inside the block, raises EInOutError.
    int32_t ReadBlock(QByteArray &block);
    // Writes `length` as the block length, then `length` bytes of `data`.
    void WriteBlock(const char *data, int length);
    void WriteBlock(const QByteArray &block) { WriteBlock(block.constData(), int(block.size())); }
    // Cuts the file off at the position (drops what stands behind it).
    void Truncate();

    // True while a stage is active.
    bool IsStaged() const { return m_stageDepth > 0; }

private:
    friend class TWorkFileStage;

    void open(int mode, bool mustExist);
    QString activePath() const;
    QString stagePath() const;
    [[noreturn]] void fail(const QString &what) const;
    void writeInt(int32_t value);
    int32_t readInt();
    void writeAll(const char *data, qint64 length);
    qint64 readAt(char *into, qint64 length, qint64 at) const;
    qint64 readAhead(qint64 wanted) const;

    void beginStage(bool keepContent);
    void commitStage();
    void discardStage();

    QString m_fileName;
    // The open file's descriptor, read and written at m_pos; -1 when closed.
    int m_fd = -1;
    qint64 m_pos = 0;
    // Why the last read or write failed; empty when it did not.
    mutable QString m_error;
    // What one read found at m_aheadAt (m_aheadLength bytes): AtEnd reads the
    // next block with the look for the end and ReadBlock takes it from here.
    // A write of this object drops it.
    mutable QByteArray m_ahead;
    mutable qint64 m_aheadAt = -1;
    mutable qint64 m_aheadLength = 0;
    int m_stageDepth = 0;
    bool m_stageSpoiled = false;
};

// A scope of staged writing on a work file (see TWorkFile). `keepContent`
// copies the present file into the stage (for appending); otherwise the stage
// starts without a file (a new file is created in it). The file is closed
// when the stage ends. Without Commit() the destructor discards the stage.
class TWorkFileStage
{
public:
    TWorkFileStage(TWorkFile &file, bool keepContent);
    ~TWorkFileStage();

    TWorkFileStage(const TWorkFileStage &) = delete;
    TWorkFileStage &operator=(const TWorkFileStage &) = delete;

    // Ends the stage; the outermost stage replaces the file with the staged copy.
    void Commit();

private:
    TWorkFile &m_file;
    bool m_done = false;
};

// Holds a work file for the session that uses it. Copies of the program
// started from the same folder share the folder's work files: while one holds
// a file, the others see it taken and use another. The lock is a lock of the
// file beside the work file ("<name>.lck", made when missing; it stays), so
// that it outlives the work file being written anew or replaced; the system
// drops it when the process ends.
//
// One thread; not shared between threads.
class TWorkFileLock
{
public:
    // The lock of the work file, or none when another holds it. Raises
    // EInOutError when the lock file cannot be made.
    static std::unique_ptr<TWorkFileLock> TryLock(const QString &workFileName);
    ~TWorkFileLock();

    TWorkFileLock(const TWorkFileLock &) = delete;
    TWorkFileLock &operator=(const TWorkFileLock &) = delete;

private:
    explicit TWorkFileLock(int fd)
        : m_fd(fd)
    { }
    int m_fd = -1;
};
