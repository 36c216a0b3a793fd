/*
 * Decodes the blocks received for a line of register reports: block 1 fills a row of the poll
 * index, and later blocks are cut into fixed-size records that become table rows. DecodeBlock is
 * the entry and picks the path by BlkNo; the virtual sizes TrailerBytes, HeaderBytes and
 * RecsPerBlock let a derived report take its own slice of a block. ReadCountTotal serves record
 * decoding by moving the caller's offset past each figure. After the read, AfterReadTransfer hands
 * the same file to an object of NextRptClass, so one transfer can fill several reports.
 */
#include "registers/ecr_rpt_kwa3000.h"

#include "core/code_page.h"
#include "platform/db/table.h"
#include "registers/form_factories.h"
#include "registers/link_frames.h"
#include "registers/transfer_staging.h"
#include "registers/work_file.h"

#include <QDate>
#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr uint8_t LessThanByte = 0x0E;
constexpr uint8_t GreaterThanByte = 0x0F;

// Header block offsets.
constexpr int PollTypeAt = 5;
// These offsets count from the start of the received block, link bytes included, so they index the
// buffer directly.
constexpr int PolledAreaAt = 6;
constexpr int MonthAt = 7;
constexpr int DayAt = 8;
constexpr int YearAt = 9;
constexpr int ZCounterAt = 10;
constexpr int TransactionAt = 12;
constexpr int PrePollAt = 14;
constexpr int PolledRegisterAt = 15;
constexpr int RegisterFlagsAt = 16;
constexpr int RegisterFlagsWidth = 24;
// The header's data area: everything from the unused byte 4 to the last
// register flag.
constexpr int HeaderDataBytes = RegisterFlagsAt + RegisterFlagsWidth - kwa::link::ReceivedDataStart;

// Option 5 decides the poll type of the reports that do not take it from the header: 0 gives X,
// any other value Z.
constexpr int ResetModeOption = 5;

// The class or one of its ancestors is named `name`. The report classes of
// the line are found by name, as the poll index names them.
bool DescendsFrom(const TClassRef &cls, const QString &name)
{
    for (const TClassRef *c = &cls; c; c = c->Parent())
        if (c->Name() == name)
            return true;
    return false;
}

// A text of the poll index ends at its first zero character.
QString UpToZero(const QString &text)
{
    const qsizetype zero = text.indexOf(QChar(0));
    return zero < 0 ? text : text.left(zero);
}

} // namespace

// ---------------------------------------------------------------------------
// tEcrKwaReport

tEcrKwaReport::tEcrKwaReport(TObject *owner)
    : tEcrRpt(owner)
{ }

tEcrKwaReport::~tEcrKwaReport() = default;

// ---------------------------------------------------------------------------
// tEcrRptKwa3000

tEcrRptKwa3000::tEcrRptKwa3000(TObject *owner)
    : tEcrKwaReport(owner)
{
    SetOption(3, 1);
    SetOption(4, 24);
}

tEcrRptKwa3000::~tEcrRptKwa3000() = default;

int tEcrRptKwa3000::CheckBlockSize(int length, int recordSize, int mostRecords)
{
    // The caller passes the block's full length; the framing comes off here, so callers must not
    // subtract it themselves.
    return tEcrKwaReport::CheckBlockSize(length - kwa::link::ReceivedFramingBytes, recordSize, mostRecords);
}

int tEcrRptKwa3000::BlockDataBytes(int blockNo) const
{
    // The header runs from offset 4 through 39, which makes 36 data bytes.
    if (blockNo <= 1)
        return HeaderDataBytes;
    // HeaderBytes is not added, because TrailerBytes already counts the foreign bytes before the
    // records as well as after them. With 20 such bytes and two records of 30, the result is 80; a
    // negative sum gives 0.
    return std::max(0, TrailerBytes() + int(RecsPerBlock()) * int(PrgRecSize()));
}

QString tEcrRptKwa3000::DecodeText(const TRecBuffer &buffer, int position, int length)
{
    CheckField(position, length);
    QString text;
    text.reserve(length);
    // Zero bytes are converted like the rest, so the text keeps its full length; DecodePollHeader
    // cuts its own texts with UpToZero.
    for (int i = 0; i < length; ++i) {
        const uint8_t b = buffer[size_t(position + i)];
        if (b == LessThanByte)
            text.append(u'<');
        else if (b == GreaterThanByte)
            text.append(u'>');
        else
            text.append(Cp1252ToChar(b));
    }
    return text;
}

TOptionsFormClass tEcrRptKwa3000::OptionsFormClass() const
{
    return TOptionsFormClass(QStringLiteral("TfmEcrRptOptKwa3000"));
}

int16_t tEcrRptKwa3000::TrailerBytes() const
{
    return 0;
}

int16_t tEcrRptKwa3000::HeaderBytes() const
{
    return 0;
}

int16_t tEcrRptKwa3000::RecsPerBlock() const
{
    return 1;
}

const TClassRef *tEcrRptKwa3000::NextRptClass() const
{
    return nullptr;
}

bool tEcrRptKwa3000::ChainsTransferFile() const
{
    return NextRptClass() != nullptr;
}

bool tEcrRptKwa3000::FirstBlockMakesPollRow() const
{
    return true;
}

void tEcrRptKwa3000::StampPollRow(kwa::db::Table &polls, const QDateTime &now)
{
    // A journal's row carries the time of the read as its register date too, the same rule
    // DecodePollHeader applies.
    tEcrKwaReport::StampPollRow(polls, now);
    if (DescendsFrom(ClassType(), QStringLiteral("tEcrRptKwa3000Ej")))
        polls.fieldByName(QStringLiteral("Ecr Date")).setAsDateTime(now);
}

void tEcrRptKwa3000::DecodeBlock(kwa::db::Table &table, const TRecBuffer &buffer)
{
    if (BlkNo == 1) {
        // The header is checked for its length like every record block: a
        // stray byte would shift its fields silently.
        if (CheckBlockSize(BlkLen, HeaderDataBytes, 1) != 1)
            throw ERecMismatch(QStringLiteral("Block Size Mismatch, got: %1\r  expecting: %2")
                                   .arg(BlkLen - kwa::link::ReceivedFramingBytes)
                                   .arg(HeaderDataBytes));
        DecodePollHeader(table, buffer);
        return;
    }
    const int recSize = PrgRecSize();
    // The foreign bytes come off here and the framing inside CheckBlockSize, so the count covers
    // this report's records alone. A 68-byte block with no trailer and 20-byte records holds (68 -
    // 8) / 20 = 3, which RecsPerBlock must allow.
    const int count = CheckBlockSize(BlkLen - TrailerBytes(), recSize, RecsPerBlock());
    int offset = kwa::link::ReceivedDataStart + HeaderBytes();
    for (int i = 0; i < count; ++i) {
        // Each record's start is computed from its index, not carried over from the record before
        // it, so a miscount in one cannot shift the next.
        offset = kwa::link::ReceivedDataStart + HeaderBytes() + i * recSize;
        DecodeRecordAsNewRow(table, buffer, i, offset);
    }
    if (count >= 1) {
        // Decoding moves the offset, so after the last record it must stand at the end of the
        // records: 60 bytes for three records of 20.
        const int decoded = offset - kwa::link::ReceivedDataStart - HeaderBytes();
        if (decoded != count * recSize)
            throw ERecMismatch(QStringLiteral("Decoded Record Size Mismatch, decoded: %1  expecting: %2")
                                   .arg(decoded)
                                   .arg(count * recSize));
    }
}

void tEcrRptKwa3000::DecodePollHeader(kwa::db::Table &, const TRecBuffer &buffer)
{
    AddPollRow();
    kwa::db::Table &polls = PollIndexTable();
    // The edit below works on the current row, so the cursor has to stand on this read's row
    // first.
    if (polls.fieldByName(QStringLiteral("Poll Id")).asInteger() != CurPollId)
        polls.locate(QStringLiteral("Poll Id"), CurPollId);
    polls.edit();
    try {
        auto field = [&polls](const char *name) { return polls.fieldByName(QString::fromLatin1(name)); };
        field("Poll Date").setAsDateTime(QDateTime::currentDateTime());

        int year = int(DecodeBcd(buffer, YearAt, 1, false));
        // Two-digit years pivot at 90: 89 becomes 2089 and 90 becomes 1990.
        year += year < 90 ? 2000 : 1900;
        int month = int(DecodeBcd(buffer, MonthAt, 1, false));
        // A month or day out of range becomes 1, so a register with an unset clock still gets a
        // row.
        if (month == 0 || month > 12)
            month = 1;
        int day = int(DecodeBcd(buffer, DayAt, 1, false));
        if (day == 0 || day > 31)
            day = 1;

        const TClassRef &cls = ClassType();
        QString pollType;
        if (DescendsFrom(cls, QStringLiteral("tEcrRptKwa3000TimeKeeping"))
            || DescendsFrom(cls, QStringLiteral("tEcrRptKwa3000ProductProjection")))
            pollType = GetOption(ResetModeOption) == 0 ? QStringLiteral("X") : QStringLiteral("Z");
        else
            pollType = UpToZero(DecodeText(buffer, PollTypeAt, 1));
        field("Poll Type").setAsString(pollType);

        const QDate ecrDate(year, month, day);
        // The day was checked only against 31, so 30 February gets this far and is refused here;
        // the edit is then cancelled.
        if (!ecrDate.isValid())
            throw EConvertError(QStringLiteral("Invalid argument to date encode"));
        field("Ecr Date").setAsDateTime(QDateTime(ecrDate, QTime(0, 0)));

        // The area is a plain binary byte, not BCD: 2 gives "AREA 2", while 0 or 4 gives "UNDEF".
        const uint8_t area = buffer[PolledAreaAt];
        field("Polled Area")
            .setAsString(
                area >= 1 && area <= 3 ? QStringLiteral("AREA %1").arg(area) : QStringLiteral("UNDEF"));

        field("Z Counter").setAsInt64(DecodeBcd(buffer, ZCounterAt, 2, true));
        field("Misc Info 1").setAsInt64(DecodeBcd(buffer, TransactionAt, 2, false));
        field("Misc Info 2").setAsInteger(buffer[PrePollAt]);
        field("Misc Info 3").setAsInt64(DecodeBcd(buffer, PolledRegisterAt, 1, false));
        // The flags do not have to be zero-terminated, so exactly 24 bytes are taken and then cut
        // at the first zero; a leading zero leaves an empty text.
        QByteArray flags(reinterpret_cast<const char *>(buffer.data()) + RegisterFlagsAt, RegisterFlagsWidth);
        field("Misc Data 1").setAsString(UpToZero(QString::fromLatin1(flags)));

        // A journal overwrites the header's values with fixed ones. This must follow the general
        // assignments, and the header date has been checked by then, so an impossible date rejects
        // a journal as well.
        if (DescendsFrom(cls, QStringLiteral("tEcrRptKwa3000Ej"))) {
            field("Ecr Date").setAsDateTime(QDateTime::currentDateTime());
            field("Poll Type").setAsString(QStringLiteral("E.J."));
            field("Polled Area").setAsString(QStringLiteral("E.J."));
            for (const char *name : {"Z Counter", "Misc Info 1", "Misc Info 2", "Misc Info 3"})
                field(name).setAsInteger(0);
            field("Misc Data 1").setAsString(QStringLiteral("0"));
        }
        polls.post();
    } catch (...) {
        // Cancelling drops the partly filled fields so that the index is not left in edit mode;
        // the failure still reaches the caller.
        if (polls.state() == kwa::db::Table::Edit)
            polls.cancel();
        throw;
    }
}

void tEcrRptKwa3000::AfterReadTransfer(TWorkFile &file)
{
    const TClassRef *next = NextRptClass();
    if (!next)
        return;
    // The unique_ptr owns the part until Staging takes it, so a failed read frees it. A class that
    // is not a tEcrRpt ends the chain quietly.
    std::unique_ptr<TObject> object = next->CreateBlank();
    auto *part = dynamic_cast<tEcrRpt *>(object.get());
    if (!part)
        return;
    // The owner and export settings must be in place before ReadTransferFile, which works with
    // them.
    part->SetOwner(Owner());
    part->ExportAfterRead = ExportAfterRead;
    part->ExportFileName = ExportFileName;
    // The parts of a chain add to the export file the part before them wrote.
    part->AppendExport = true;
    // PrintAfterRead stays false: the parts of a chain are never printed by
    // themselves.
    part->ReadTransferFile(file);
    // The part's rows are written, and it exports them, when the whole chain
    // has decoded: the decode's staging keeps it until then.
    if (file.Staging)
        file.Staging->Keep(std::move(object));
}

void tEcrRptKwa3000::ReadCountTotal(kwa::db::Table &table, const TRecBuffer &buffer, int &offset,
    const QString &name, uint8_t flags, int countWidth, int totalWidth, int countDivisor, int totalDivisor)
{
    // With ctBareName both figures go to the same field and the count is stored last, so the flags
    // should leave one of them out.
    const bool bare = flags & ctBareName;
    auto store = [&](const QString &suffix, int width, int divisor, double standIn) {
        const QString fieldName = bare ? name : name + suffix;
        try {
            if (divisor == 0)
                throw Exception(QStringLiteral("division by zero"));
            // A decoded 1234 with divisor 100 is stored as 12.34.
            const double value = double(DecodeBcd(buffer, offset, width, true)) / divisor;
            table.fieldByName(fieldName).setAsFloat(value);
            return;
        } catch (const Exception &) {
            // A figure beyond what the field holds (a 6-byte count in a long
            // integer): the stand-in marks it, and the rest of the record and
            // of the poll is kept.
        }
        try {
            table.fieldByName(fieldName).setAsFloat(standIn);
        } catch (const Exception &e) {
            throw ERecMismatch(
                QStringLiteral("Cannot store the field %1 of record: %2").arg(fieldName, e.message()));
        }
    };

    if (!(flags & (ctSkipTotal | ctNoTotal)))
        store(QStringLiteral(" Total"), totalWidth, totalDivisor, double(TotalStandIn));
    if (!(flags & ctNoTotal))
        offset += totalWidth;
    if (!(flags & (ctSkipCount | ctNoCount)))
        store(QStringLiteral(" Count"), countWidth, countDivisor, double(CountStandIn));
    if (!(flags & ctNoCount))
        offset += countWidth;
}

void RegisterEcrRptKwa3000Classes()
{
    static bool done = false;
    if (done)
        return;
    // Set before the registrations, so a call made while they run returns at once.
    done = true;
    RegisterEcrRptClasses();
    RegisterRptStreamable(tEcrKwaReport::StaticClass());
    RegisterRptStreamable(tEcrRptKwa3000::StaticClass());
}
