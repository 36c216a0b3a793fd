/*
 * Builds or extends a file of fixed-size records in memory and writes it out on closing. Opening
 * loads the data and finds the end record and the last header; WritePollHeader puts a new header
 * in the end record's place, WriteItemRecord adds items after it, and CloseInventoryFile adds a
 * new end record and saves. The calls must come in that order, and two flags enforce it. m_next is
 * the number the next record gets and m_header that of the latest header; from them the headers
 * are chained backward at byte 38 and forward at byte 42.
 */
#include "reports/inventory_file.h"

#include "core/code_page.h"
#include "platform/paths/paths.h"
#include "platform/paths/whole_file.h"

#include <QFile>
#include <QFileInfo>

namespace {

void PutU16(QByteArray &record, int offset, uint16_t value)
{
    record[offset] = char(value & 0xFF);
    record[offset + 1] = char(value >> 8);
}

void PutU32(QByteArray &record, int offset, uint32_t value)
{
    // Low byte first, whatever the machine's own order: 258 becomes the bytes 2, 1, 0, 0.
    for (int i = 0; i < 4; ++i)
        record[offset + i] = char((value >> (8 * i)) & 0xFF);
}

void PutI64(QByteArray &record, int offset, int64_t value)
{
    // Shifting the unsigned form spreads a negative value's two's complement over the field: -1
    // becomes eight bytes of 255.
    const auto bits = static_cast<uint64_t>(value);
    for (int i = 0; i < 8; ++i)
        record[offset + i] = char((bits >> (8 * i)) & 0xFF);
}

uint32_t GetU32(const QByteArray &record, int offset)
{
    uint32_t value = 0;
    // The step through uint8_t keeps a byte of 128 or more from being sign-extended where char is
    // signed, which would set the higher bits of the result.
    for (int i = 0; i < 4; ++i)
        value |= uint32_t(uint8_t(record[offset + i])) << (8 * i);
    return value;
}

// A length byte and at most `max` characters, the rest of the field 0.
void PutShortString(QByteArray &record, int offset, const QString &text, int max)
{
    // Cut after the conversion, so max counts stored bytes and the length byte agrees with them.
    // The unused tail is not written here; the record must come in zeroed.
    const QByteArray bytes = ToCp1252(text).left(max);
    record[offset] = char(bytes.size());
    for (int i = 0; i < bytes.size(); ++i)
        record[offset + 1 + i] = bytes[i];
}

void PutDate(QByteArray &record, int offset, const QDate &date)
{
    // An invalid date leaves its four bytes as they are, zero in a fresh record.
    if (!date.isValid())
        return;
    record[offset] = char(date.day());
    record[offset + 1] = char(date.month());
    PutU16(record, offset + 2, uint16_t(date.year()));
}

QByteArray EmptyRecord()
{
    QByteArray record(TInventoryFile::RecordSize, '\0');
    // ReadInventoryRecord refuses a record whose first byte is not 1.
    record[0] = 1;
    return record;
}

void CheckRange(const char *what, int64_t value, int64_t low, int64_t high)
{
    if (value < low || value > high)
        throw EInventoryFileError(QStringLiteral("The %1 %2 is outside the inventory file's range (%3 to %4).")
                                      .arg(QLatin1String(what))
                                      .arg(value)
                                      .arg(low)
                                      .arg(high));
}

} // namespace

TInventoryFile::TInventoryFile() = default;
TInventoryFile::~TInventoryFile() = default;

int64_t TInventoryFile::StoredThousandths(int64_t value)
{
    // n = v * 1000 + 500, exact in the 64-bit mantissa of the extended type.
    CheckRange("value", value, -9'000'000'000'000'000 / 1000, 9'000'000'000'000'000 / 1000);
    // The 500 is added before the sign is split off, so it moves negative values toward zero: -2
    // gives -1500 and ends as -1.
    const __int128 n = __int128(value) * 1000 + 500;
    const bool negative = n < 0;
    const unsigned __int128 magnitude = negative ? static_cast<unsigned __int128>(-n) : static_cast<unsigned __int128>(n);
    // 0.001 as an extended constant: M / 2^73, M the 64-bit mantissa.
    constexpr uint64_t M = 9444732965739290427ULL;
    constexpr int Shift = 73;
    // The range check keeps the magnitude below 2^53, so its product with the 64-bit M fits in 128
    // bits.
    unsigned __int128 product = magnitude * M;
    // The product rounded to 64 significant bits, ties to even.
    int bits = 0;
    for (unsigned __int128 p = product; p; p >>= 1)
        ++bits;
    int dropped = bits > 64 ? bits - 64 : 0;
    if (dropped > 0) {
        const unsigned __int128 one = 1;
        const unsigned __int128 rest = product & ((one << dropped) - 1);
        const unsigned __int128 half = one << (dropped - 1);
        unsigned __int128 kept = product >> dropped;
        // This first rounding decides what happens near a half. For 9 the product lies just under
        // 9.5 and is rounded up to exactly 9.5; for 1 it remains just under 1.5.
        if (rest > half || (rest == half && (kept & 1)))
            ++kept;
        product = kept << dropped;
    }
    // The nearest integer, ties to even.
    const unsigned __int128 one = 1;
    unsigned __int128 whole = product >> Shift;
    const unsigned __int128 fraction = product & ((one << Shift) - 1);
    const unsigned __int128 half = one << (Shift - 1);
    // So 9, now a tie at 9.5, goes to the even 10, while 1 stays 1.
    if (fraction > half || (fraction == half && (whole & 1)))
        ++whole;
    const auto result = static_cast<int64_t>(whole);
    return negative ? -result : result;
}

int64_t TInventoryFile::ScaleDecimals(int64_t value, int from, int to)
{
    // On overflow the builtin still stores the wrapped product in value, so the message needs the
    // starting value kept apart.
    const int64_t original = value;
    for (; from < to && value != 0; ++from) {
        // A value too large for the added decimals is refused here, before
        // the stored form's range check could see a wrapped product.
        if (__builtin_mul_overflow(value, int64_t(10), &value))
            throw EInventoryFileError(
                QStringLiteral("The value %1 is outside the inventory file's range.").arg(original));
    }
    for (; from > to && value != 0; --from) {
        // Quotient and remainder are cut toward zero and keep the sign, so halves move away from
        // zero on both sides: 15 becomes 2 and -15 becomes -2.
        const int64_t rest = value % 10;
        value /= 10;
        if (rest >= 5)
            ++value;
        else if (rest <= -5)
            --value;
    }
    return value;
}

QByteArray TInventoryFile::ReadInventoryRecord(uint32_t number) const
{
    // Widened before multiplying, as a 32-bit product would wrap for large record numbers.
    const qint64 at = qint64(number) * RecordSize;
    if (at + RecordSize > m_data.size())
        throw EInventoryFileError(
            QStringLiteral("Record %1 of the inventory file %2 could not be read.").arg(number).arg(m_fileName));
    // This is a copy; a change to it reaches the data only through WriteInventoryRecord.
    QByteArray record = m_data.mid(at, RecordSize);
    if (record[0] != 1)
        throw EInventoryFileError(
            QStringLiteral("Record %1 of the inventory file %2 is damaged.").arg(number).arg(m_fileName));
    return record;
}

void TInventoryFile::WriteInventoryRecord(uint32_t number, const QByteArray &record)
{
    const qint64 at = qint64(number) * RecordSize;
    // Writing exactly at the end is allowed and extends the data; a place further on would leave a
    // gap and is refused.
    if (record.size() != RecordSize || at > m_data.size())
        throw EInventoryFileError(
            QStringLiteral("Record %1 of the inventory file %2 could not be written.").arg(number).arg(m_fileName));
    if (at == m_data.size())
        m_data.append(record);
    else
        m_data.replace(at, RecordSize, record);
}

void TInventoryFile::OpenInventoryFile(const QString &fileName)
{
    // Cleared first, so that a failure on the way leaves the object closed and WritePollHeader
    // refuses to run.
    m_fileOpen = false;
    m_pollOpen = false;
    if (fileName.isEmpty())
        throw EInventoryFileError(QStringLiteral("No inventory file is named."));
    if (fileName.size() > MaxFileNameLength)
        throw EInventoryFileError(QStringLiteral("The inventory file name is longer than %1 characters: %2")
                                      .arg(MaxFileNameLength)
                                      .arg(fileName));
    // The name as the user typed it: a drive, a rooted or a relative name
    // maps as every typed file name does.
    m_fileName = kwa::paths::userFile(fileName);
    m_data.clear();
    if (QFileInfo::exists(m_fileName)) {
        QFile file(m_fileName);
        if (!file.open(QIODevice::ReadOnly))
            throw EInventoryFileError(
                QStringLiteral("The inventory file %1 could not be opened: %2").arg(m_fileName, file.errorString()));
        m_data = file.readAll();
        if (m_data.size() % RecordSize != 0)
            throw EInventoryFileError(
                QStringLiteral("The inventory file %1 is damaged: its size is no whole number of records.").arg(m_fileName));
    }
    if (m_data.isEmpty()) {
        // With m_next at 0 the first poll header overwrites this record instead of following it.
        QByteArray first = EmptyRecord();
        first[9] = 1;
        m_data = first;
        m_next = 0;
        m_header = 0;
    } else {
        // The last record is the end record, whose place the next header takes: 300 bytes are 5
        // records, so m_next becomes 4.
        m_next = uint32_t(m_data.size() / RecordSize - 1);
        m_header = GetU32(ReadInventoryRecord(m_next), 38);
        // The result is dropped on purpose: the call raises now if the header number points
        // outside the data or at a damaged record.
        ReadInventoryRecord(m_header);
    }
    m_fileOpen = true;
}

void TInventoryFile::WritePollHeader(const TInventoryPollHeader &header)
{
    if (!m_fileOpen)
        throw EInventoryFileError(QStringLiteral("The inventory file is not open."));
    CheckRange("store number", header.StoreNumber, 0, 32767);
    CheckRange("machine number", header.MachineNumber, 0, 32767);
    CheckRange("Z counter", header.ZCounter, 0, 32767);
    m_pollOpen = true;
    const uint32_t position = m_next;
    // The previous header's forward link gets the new header's number. In a new file both are
    // record 0, and the header written below replaces it whole.
    QByteArray previous = ReadInventoryRecord(m_header);
    PutU32(previous, 42, position);
    WriteInventoryRecord(m_header, previous);

    QByteArray record = EmptyRecord();
    PutU32(record, 1, m_next);
    record[9] = 1;
    PutU16(record, 10, uint16_t(header.StoreNumber));
    PutU16(record, 12, uint16_t(header.MachineNumber));
    PutShortString(record, 14, header.MachineId, 8);
    PutDate(record, 23, header.EcrDate.date());
    PutDate(record, 27, header.PollDate.date());
    record[31] = char(header.PollDate.time().hour());
    record[32] = char(header.PollDate.time().minute());
    record[33] = 1;
    PutU16(record, 34, uint16_t(header.ZCounter));
    PutU16(record, 36, 1);
    // Must come before m_header moves on, since the backward link names the header before this
    // one.
    PutU32(record, 38, m_header);
    m_header = m_next;
    ++m_next;
    WriteInventoryRecord(position, record);
}

void TInventoryFile::WriteItemRecord(int sequence, const QString &itemNumber, int64_t quantity, int64_t amount)
{
    if (!m_pollOpen)
        throw EInventoryFileError(QStringLiteral("No poll is open in the inventory file."));
    CheckRange("item sequence number", sequence, 1, 65535);
    QByteArray record = EmptyRecord();
    PutU32(record, 1, m_next);
    record[9] = 0;
    PutShortString(record, 10, itemNumber, 15);
    PutU16(record, 26, uint16_t(sequence));
    // The quantity already has three decimals and passes unscaled; the amount gains one, so 1234
    // becomes 12340 before it is put into its stored form.
    PutI64(record, 28, StoredThousandths(ScaleDecimals(quantity, 3, 3)));
    PutI64(record, 36, StoredThousandths(ScaleDecimals(amount, 2, 3)));
    PutI64(record, 44, 1000);
    PutI64(record, 52, 1000);
    WriteInventoryRecord(m_next, record);
    ++m_next;
}

void TInventoryFile::CloseInventoryFile()
{
    if (m_pollOpen) {
        // A new file with one poll of two items has its header at 0, the items at 1 and 2 and the
        // end record at 3. The header then links forward to 3, and the end record names header 0.
        const uint32_t position = m_next;
        QByteArray header = ReadInventoryRecord(m_header);
        PutU32(header, 42, position);
        WriteInventoryRecord(m_header, header);
        QByteArray end(RecordSize, '\0');
        end[0] = 1;
        end[9] = 1;
        PutU32(end, 38, m_header);
        WriteInventoryRecord(position, end);
        m_pollOpen = false;
    }
    if (m_fileOpen) {
        // Marked closed before the save, so after a failed write the file has to be opened again,
        // which reloads it from disk.
        m_fileOpen = false;
        const QString why = kwa::wholefile::write(m_fileName, m_data);
        if (!why.isEmpty())
            throw EInventoryFileError(
                QStringLiteral("The inventory file %1 could not be written: %2").arg(m_fileName, why));
    }
}
