#pragma once

#include "platform/base/exception.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>

// A record of the inventory file that cannot be read or written, a value
// outside the file's range, or a file that cannot be opened or saved.
class EInventoryFileError : public Exception
{
public:
    using Exception::Exception;
};

// The values of one poll header record.
struct TInventoryPollHeader
{
    int StoreNumber = 0;
    int MachineNumber = 0;
    QString MachineId;
    QDateTime EcrDate;
    QDateTime PollDate;
    int ZCounter = 0;
};

// The inventory file that the inventory program of the previous edition
// reads: records of exactly 60 bytes, numbered from 0, little-endian; blocks
// of one poll header and that poll's item records, and after the last block
// one end record (kind 1, bytes 38 to 41 the number of the last header).
// Every record's first byte is 1.
//
// The writer works on the whole file in memory and saves it in one piece
// when it is closed, so an update that stops half-way leaves the file as it
// was. Every failure raises EInventoryFileError with a message for the user;
// nothing ends the program.
class TInventoryFile
{
public:
    static constexpr int RecordSize = 60;
    // The longest file name the older program takes.
    static constexpr int MaxFileNameLength = 79;

    TInventoryFile();
    ~TInventoryFile();

    // Opens the file (made when missing, with an empty kind-1 record at 0);
    // the next header replaces the end record. Raises for an empty or too
    // long name, a file that cannot be read, a size that is no whole number
    // of records, or a last record that is no record of the file.
    void OpenInventoryFile(const QString &fileName);
    // Starts a poll: the previous header points to this one's place, which
    // gets the new header.
    void WritePollHeader(const TInventoryPollHeader &header);
    // One item of the poll: the item number as text (at most 15
    // characters), its sequence number within the poll (1 to 65535), the
    // quantity with 3 decimals and the amount with 2 decimals, as integers.
    void WriteItemRecord(int sequence, const QString &itemNumber, int64_t quantity, int64_t amount);
    // Ends the poll (its header's forward link and the end record) and
    // saves the file in one piece.
    void CloseInventoryFile();

    QByteArray ReadInventoryRecord(uint32_t number) const;
    void WriteInventoryRecord(uint32_t number, const QByteArray &record);

    bool IsOpen() const { return m_fileOpen; }
    uint32_t NextRecord() const { return m_next; }
    uint32_t CurrentHeader() const { return m_header; }

    // The stored form of a thousandths value, as the file has always held
    // it: the nearest integer (ties to even) to (v * 1000 + 500) * 0.001
    // computed in 80-bit extended precision. That is v for whole quantities
    // and amounts of ordinary size, v + 1 for odd thousandths and for many
    // large negative amounts; the older reader may rely on it.
    static int64_t StoredThousandths(int64_t value);
    // Brings a value from `from` decimals to `to` decimals: times 10 for each
    // decimal added, divided with rounding for each removed.
    static int64_t ScaleDecimals(int64_t value, int from, int to);

private:
    QString m_fileName;
    QByteArray m_data;
    uint32_t m_next = 0;
    uint32_t m_header = 0;
    bool m_fileOpen = false;
    bool m_pollOpen = false;
};
