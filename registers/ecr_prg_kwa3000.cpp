#include "registers/ecr_prg_kwa3000.h"

#include "core/code_page.h"
#include "platform/db/definitions.h"
#include "platform/db/field.h"
#include "platform/db/table.h"
#include "platform/ui/message_dialogs.h"
#include "registers/ecr.h"
#include "registers/link_frames.h"
#include "registers/work_file.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Bytes before the data area of an outgoing block (block number, record count).
constexpr int OutgoingHeaderBytes = 2;
// The block number is one byte.
constexpr int32_t LastBlockNumber = 255;

constexpr uint8_t LessThanByte = 0x0E;
constexpr uint8_t GreaterThanByte = 0x0F;
constexpr uint8_t TextEndByte = 0xFF;

QChar DecodeTextByte(uint8_t b)
{
    if (b <= 9)
        return QChar(u'0' + b);
    if (b == LessThanByte)
        return QChar(u'<');
    if (b == GreaterThanByte)
        return QChar(u'>');
    return Cp1252ToChar(b);
}

uint8_t EncodeTextChar(QChar c)
{
    if (c == u'<')
        return LessThanByte;
    if (c == u'>')
        return GreaterThanByte;
    return CharToCp1252(c.unicode());
}

// Restores BlkNo and BlkLen on leaving the scope.
class BlockCountersKeeper
{
public:
    explicit BlockCountersKeeper(tEcrFnct &object)
        : m_object(object)
        , m_blkNo(object.BlkNo)
        , m_blkLen(object.BlkLen)
    { }
    ~BlockCountersKeeper()
    {
        m_object.BlkNo = m_blkNo;
        m_object.BlkLen = m_blkLen;
    }
    BlockCountersKeeper(const BlockCountersKeeper &) = delete;
    BlockCountersKeeper &operator=(const BlockCountersKeeper &) = delete;

private:
    tEcrFnct &m_object;
    int32_t m_blkNo;
    int32_t m_blkLen;
};

} // namespace

// ---------------------------------------------------------------------------
// tEcrPrgKwa

tEcrPrgKwa::tEcrPrgKwa(TObject *owner)
    : tEcrPrg(owner)
{ }

tEcrPrgKwa::~tEcrPrgKwa() = default;

// ---------------------------------------------------------------------------
// tEcrPrgKwa3000

tEcrPrgKwa3000::tEcrPrgKwa3000(TObject *owner)
    : tEcrPrgKwa(owner)
{ }

tEcrPrgKwa3000::~tEcrPrgKwa3000() = default;

int tEcrPrgKwa3000::CheckBlockSize(int length, int recordSize, int mostRecords)
{
    return tEcrPrgKwa::CheckBlockSize(length - kwa::link::ReceivedFramingBytes, recordSize, mostRecords);
}

QString tEcrPrgKwa3000::DecodeText(const TRecBuffer &buffer, int position, int length)
{
    CheckField(position, length);
    QString text;
    text.reserve(length);
    for (int i = 0; i < length; ++i)
        text.append(DecodeTextByte(buffer[size_t(position + i)]));
    return text;
}

void tEcrPrgKwa3000::EncodeText(TRecBuffer &buffer, int position, int length, const QString &text)
{
    CheckField(position, length);
    if (const std::optional<char32_t> refused = FirstTextRefused(text.left(length)))
        throw ETextCharacter(*refused);
    std::fill_n(buffer.begin() + position, length, uint8_t(' '));
    const int n = std::min(length, int(text.size()));
    for (int i = 0; i < n; ++i)
        buffer[size_t(position + i)] = EncodeTextChar(text.at(i));
}

bool tEcrPrgKwa3000::TextHolds(char32_t c, bool endedByFF)
{
    if (c > 0xFFFF)
        return false;
    const uint8_t byte = EncodeTextChar(QChar(char16_t(c)));
    return DecodeTextByte(byte).unicode() == c && !(endedByFF && byte == TextEndByte);
}

std::optional<char32_t> tEcrPrgKwa3000::FirstTextRefused(const QString &text, bool endedByFF)
{
    for (const char32_t c : text.toUcs4())
        if (!TextHolds(c, endedByFF))
            return c;
    return std::nullopt;
}

QString tEcrPrgKwa3000::DecodeTextFF(const TRecBuffer &buffer, int position, int length)
{
    CheckField(position, length);
    const auto begin = buffer.cbegin() + position;
    const auto end = begin + length;
    const auto stop = std::find(begin, end, TextEndByte);
    if (stop == end)
        return QString();
    QString text;
    text.reserve(int(stop - begin));
    for (auto it = begin; it != stop; ++it)
        text.append(DecodeTextByte(*it));
    return text;
}

void tEcrPrgKwa3000::EncodeTextFF(TRecBuffer &buffer, int position, int length, const QString &text)
{
    CheckField(position, length);
    if (length == 0)
        return;
    if (const std::optional<char32_t> refused = FirstTextRefused(text.left(length - 1), true))
        throw ETextCharacter(*refused);
    std::fill_n(buffer.begin() + position, length, uint8_t(' '));
    const int n = std::min(length - 1, int(text.size()));
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        buffer[size_t(position + i)]
            = c.isDigit() && c.unicode() < 0x80 ? uint8_t(c.unicode() - u'0') : EncodeTextChar(c);
    }
    buffer[size_t(position + n)] = TextEndByte;
}

namespace {

// The empty place read for one send or receive is forgotten when it ends,
// however it ends.
template<class Forget> struct ForgetOnExit
{
    Forget forget;
    ~ForgetOnExit() { forget(); }
};
template<class Forget> ForgetOnExit(Forget) -> ForgetOnExit<Forget>;

} // namespace

void tEcrPrgKwa3000::WriteTransferFile(TWorkFile &file, bool newFile)
{
    m_encodeBegun = false;
    ForgetBlankRow();
    if (newFile)
        file.SentAsEmpty.clear();
    m_sending = &file;
    const ForgetOnExit forget {[this] {
        ForgetBlankRow();
        m_sending = nullptr;
    }};
    tEcrPrgKwa::WriteTransferFile(file, newFile);
}

void tEcrPrgKwa3000::ReadTransferFile(TWorkFile &file)
{
    ForgetBlankRow();
    const ForgetOnExit forget {[this] { ForgetBlankRow(); }};
    tEcrPrgKwa::ReadTransferFile(file);
}

void tEcrPrgKwa3000::EncodeBlock(TRecBuffer &buffer, int32_t &blkNo, kwa::db::Table &table, int32_t &blkLen)
{
    // The first call of a write: the file's last block is in hand when the
    // file has blocks (append mode).
    if (!m_encodeBegun) {
        m_encodeBegun = true;
        m_blocksInFile = blkLen > 0 ? blkNo + 1 : 0;
        m_recordsEncoded = 0;
        m_rowsByPlace.clear();
        m_nextRow = 0;
        m_placesToSend = PlacesToSend(table);
    }
    // Blocks before this table's first block: the caller writes the buffer as
    // it stands. The re-read last block goes back as it is; a block that no
    // table before this one wrote (its table was empty) is a filler block.
    // Each carries its own number, as every block of the file does: the link
    // sends the blocks still to come in its place, taken from that number.
    if (blkNo < FirstBlock() - 1) {
        ++blkNo;
        if (blkNo > m_blocksInFile)
            blkLen = FillerBlock(buffer, blkNo);
        else if (blkLen > 0)
            buffer[0] = uint8_t(blkNo);
        return;
    }
    if (blkNo == FirstBlock() - 1) {
        table.first();
        if (m_placesToSend > 0) {
            ReadBlankRow(table);
            OrderRowsByPlace(table);
        }
    }
    // A table numbered by place goes on until its last place is built.
    const auto placesLeft = [&](int built) {
        return m_placesToSend > 0 ? m_recordsEncoded + built < m_placesToSend : !table.eof();
    };
    if (!placesLeft(0)) {
        EndOffset = blkLen;
        blkLen = 0;
        return;
    }

    // Continuing only means something with a block in hand (append mode); a
    // table that starts a new file starts its own block.
    const bool continuing = ContinueBlock && blkLen > 0;
    ContinueBlock = false;
    if (continuing) {
        if (!ContinuesAtBlockEnd()) {
            // The re-read block goes back unchanged. It is a block of the file,
            // so it is counted: the next call numbers this table's own first
            // block after it, and the block count stored afterwards matches
            // the blocks in the file.
            ++blkNo;
            return;
        }
        // The records follow the block's current end.
    } else {
        blkLen = RecordOffset() + OutgoingHeaderBytes;
    }

    const int recSize = PrgRecSize();
    const int most = MaxRecsInBlk();
    // Records are named by their place in this table, counted from its own
    // first block whatever the blocks before it (a table numbered by place
    // counts from the first call of the write: its first places may be
    // blank records built before its first row).
    if (table.bof() && m_placesToSend == 0)
        m_recordsEncoded = 0;
    int i = 0;
    try {
        if (blkNo >= LastBlockNumber)
            throw ERangeError();
        do {
            int offset = blkLen + i * recSize;
            const int64_t place = m_recordsEncoded + i + 1;
            if (m_placesToSend > 0) {
                const bool held = m_nextRow < m_rowsByPlace.size();
                if (!held || m_rowsByPlace[m_nextRow].first > place) {
                    EncodeBlankRecord(buffer, offset);
                } else {
                    if (m_rowsByPlace[m_nextRow].first != place)
                        throw Exception(QStringLiteral("Record number %1 cannot go out at place %2")
                                            .arg(m_rowsByPlace[m_nextRow].first)
                                            .arg(place));
                    table.gotoBookmark(m_rowsByPlace[m_nextRow++].second);
                    CheckRecord(table);
                    const int start = offset;
                    EncodeRecord(buffer, table, i, offset);
                    if (ReadsAsEmptyPlace(table))
                        std::memcpy(buffer.data() + start, m_blankRecord.constData(), size_t(recSize));
                    else
                        NoteTextsSentAsEmpty(table, place);
                }
            } else {
                CheckRecord(table);
                EncodeRecord(buffer, table, i, offset);
                table.next();
            }
            ++i;
        } while (placesLeft(i) && i < most);
        // No block may outgrow the block buffer (a record encoder need not
        // write every byte of its record).
        if (blkLen + i * recSize > RecBufferSize)
            throw ERangeError();
    } catch (const EFieldOverflow &e) {
        // A value the register's field cannot hold: named by table, record
        // and field, and the whole write refused.
        const int64_t record = m_recordsEncoded + i + 1;
        const QString message = QStringLiteral("\"%1\" record %2, %3. Nothing was sent.")
                                    .arg(PrgName())
                                    .arg(record)
                                    .arg(e.Describe());
        if (m_tellFailures)
            kwa::ui::showMessage(message);
        blkLen = 0;
        throw EFieldOverflow(e, message);
    } catch (const Exception &e) {
        const int64_t record = m_recordsEncoded + i + 1;
        if (m_tellFailures)
            kwa::ui::showMessage(QStringLiteral("Got Exception ") + e.message()
                + QStringLiteral(" Converting Data for record: ") + QString::number(record)
                + QStringLiteral(", Aborting"));
        // The write fails as a whole: the caller's staged work file is
        // discarded, so no partial table can be sent.
        blkLen = 0;
        throw;
    }

    ++blkNo;
    blkLen += i * recSize;
    m_recordsEncoded += i;
    buffer[0] = uint8_t(blkNo);
    buffer[1] = i <= 255 ? uint8_t(i) : uint8_t(0);
}

int32_t tEcrPrgKwa3000::SentBlockLength(int records) const
{
    return RecordOffset() + OutgoingHeaderBytes + records * PrgRecSize();
}

QList<QByteArray> tEcrPrgKwa3000::BlocksOfAWrite(
    kwa::db::Table &table, int32_t blocksInFile, const QByteArray &lastBlock)
{
    const int32_t endOffset = EndOffset;
    const bool continueBlock = ContinueBlock;
    TWorkFile *const sending = m_sending;
    const ForgetOnExit restore {[&] {
        EndOffset = endOffset;
        ContinueBlock = continueBlock;
        m_sending = sending;
        m_tellFailures = true;
        m_encodeBegun = false;
    }};
    m_sending = nullptr;
    m_tellFailures = false;
    m_encodeBegun = false;
    // As tEcrPrg::WriteTransferFile runs the blocks in append mode.
    auto buffer = std::make_unique<TRecBuffer>();
    buffer->fill(0);
    int32_t blkNo = 0;
    int32_t blkLen = 0;
    if (blocksInFile > 0 && !lastBlock.isEmpty()) {
        if (lastBlock.size() > int(buffer->size()))
            throw ERangeError();
        std::copy(lastBlock.cbegin(), lastBlock.cend(), buffer->begin());
        blkLen = int32_t(lastBlock.size());
        blkNo = blocksInFile - 1;
    }
    table.first();
    QList<QByteArray> blocks;
    do {
        EncodeBlock(*buffer, blkNo, table, blkLen);
        if (blkLen > 0) {
            blocks.append(QByteArray(reinterpret_cast<const char *>(buffer->data()), blkLen));
            buffer->fill(0);
        }
    } while (blkLen != 0);
    return blocks;
}

bool tEcrPrgKwa3000::ContinuesAtBlockEnd() const
{
    return EndOffset != 0 && EndOffset < int32_t(MaxRecsInBlk()) * PrgRecSize();
}

void tEcrPrgKwa3000::DecodeBlock(kwa::db::Table &table, const TRecBuffer &buffer)
{
    if (BlkNo < FirstBlock() || BlkNo > LastBlock())
        return;
    const int count = CheckBlockSize(BlkLen - BlockExtraBytes(), PrgRecSize(), MaxRecsInBlk());
    for (int i = 0; i < count; ++i) {
        int offset = kwa::link::ReceivedDataStart + RecordOffset() + i * PrgRecSize();
        if (KeepsReceivedRecord(table, buffer, i, offset))
            DecodeRecordAsNewRow(table, buffer, i, offset);
    }
}

bool tEcrPrgKwa3000::KeepsReceivedRecord(kwa::db::Table &, const TRecBuffer &, int, int)
{
    return true;
}

void tEcrPrgKwa3000::FillDefaultRecords(kwa::db::Table &table)
{
    BlockCountersKeeper keep(*this);
    const int wanted = DefaultRecCount();
    const int most = MaxRecsInBlk();
    BlkNo = FirstBlock();
    int made = 0;
    while (made < wanted && most > 0) {
        const int n = std::min(most, wanted - made);
        BlkLen = n * PrgRecSize() + BlockExtraBytes() + kwa::link::ReceivedFramingBytes;
        TRecBuffer zeroBlock {};
        DecodeBlock(table, zeroBlock);
        ++BlkNo;
        made += n;
    }
}

namespace {

// Whether the field holds `blank`; a field left empty reads as its kind's
// empty value, as the encoder reads it.
bool SameValue(const kwa::db::Field &field, const QVariant &blank)
{
    switch (field.kind()) {
    case kwa::db::FieldKind::Alpha:
    case kwa::db::FieldKind::Memo:
        return field.asString() == blank.toString();
    case kwa::db::FieldKind::Number:
    case kwa::db::FieldKind::Money:
    case kwa::db::FieldKind::Short:
    case kwa::db::FieldKind::Long:
    case kwa::db::FieldKind::AutoInc:
        return field.asFloat() == blank.toDouble();
    case kwa::db::FieldKind::Logical:
        return field.asBool() == blank.toBool();
    default:
        return field.value() == blank;
    }
}

} // namespace

void tEcrPrgKwa3000::ForgetBlankRow()
{
    m_blankRead = false;
    m_blankRecord.clear();
    m_blankRowValues.clear();
}

bool tEcrPrgKwa3000::BlankRowRead(kwa::db::Table &table)
{
    if (!m_blankRead && !m_readingBlank)
        ReadBlankRow(table);
    return m_blankRead && !m_readingBlank && m_blankRecord.size() == PrgRecSize();
}

bool tEcrPrgKwa3000::ReadsAsEmptyPlace(kwa::db::Table &table)
{
    return BlankRowRead(table) && ReadsAsBlankRow(table);
}

bool tEcrPrgKwa3000::RecordReadsAsEmptyPlace(
    kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int position)
{
    if (!BlankRowRead(table))
        return false;
    const int recSize = PrgRecSize();
    if (position < 0 || size_t(position) + size_t(recSize) > buffer.size())
        return false;
    if (std::equal(buffer.cbegin() + position, buffer.cbegin() + position + recSize,
            reinterpret_cast<const uint8_t *>(m_blankRecord.constData())))
        return true;
    // Decoded on a cursor of its own and never posted; the block counters
    // and the table's cursor stay as they are.
    BlockCountersKeeper keep(*this);
    const QuietNotes quiet(*this);
    try {
        kwa::db::Table scratch(table.database(), table.tableName());
        scratch.open();
        scratch.append();
        int at = position;
        DecodeRecord(scratch, buffer, recordIndex, at);
        const bool blank = ReadsAsBlankRow(scratch);
        scratch.cancel();
        return blank;
    } catch (const std::exception &) {
        // A record the decoder refuses is no empty place: the receive
        // stores it, and refuses it there.
        return false;
    }
}

QByteArray tEcrPrgKwa3000::EmptyPlaceRecord(kwa::db::Table &table)
{
    return BlankRowRead(table) ? m_blankRecord : QByteArray();
}

bool tEcrPrgKwa3000::FieldHoldsEmptyPlaceValue(kwa::db::Table &table, int index)
{
    if (!m_blankRead || m_readingBlank || m_blankRecord.size() != PrgRecSize())
        return false;
    for (const auto &[at, blank] : m_blankRowValues)
        if (at == index)
            return SameValue(table.field(index), blank);
    return false;
}

QStringList tEcrPrgKwa3000::TextsSentAsEmpty(kwa::db::Table &table)
{
    const bool own = !m_blankRead && !m_readingBlank;
    QStringList fields;
    if (BlankRowRead(table)) {
        for (const auto &[at, blank] : m_blankRowValues) {
            const kwa::db::Field field = table.field(at);
            if (field.kind() == kwa::db::FieldKind::Alpha && !blank.toString().isEmpty() && SameValue(field, blank))
                fields.append(field.name());
        }
    }
    if (own)
        ForgetBlankRow();
    return fields;
}

void tEcrPrgKwa3000::NoteTextsSentAsEmpty(kwa::db::Table &table, int64_t place)
{
    if (!m_sending)
        return;
    const QString program = PrgName();
    for (const QString &field : TextsSentAsEmpty(table)) {
        bool noted = false;
        for (TWorkFile::TSentAsEmpty &entry : m_sending->SentAsEmpty)
            if (entry.program == program && entry.field == field) {
                ++entry.records;
                noted = true;
                break;
            }
        if (!noted)
            m_sending->SentAsEmpty.append(
                TWorkFile::TSentAsEmpty {program, field, place, table.fieldByName(field).asString(), 1});
    }
}

void tEcrPrgKwa3000::ReadBlankRow(kwa::db::Table &table)
{
    m_blankRecord.clear();
    m_blankRowValues.clear();
    m_blankRead = true;
    const int recSize = PrgRecSize();
    if (recSize <= 0)
        return;
    // The row is read on cursors of their own and never posted; the block
    // counters and the table's cursor stay as they are, and a receive is
    // told nothing of these decodes. It is read twice, as the first and as
    // the second record of a block: a field whose value differs is the
    // record's place, not its content.
    BlockCountersKeeper keep(*this);
    const QuietNotes quiet(*this);
    m_readingBlank = true;
    const ForgetOnExit done {[this] { m_readingBlank = false; }};
    auto scratch = std::make_unique<TRecBuffer>();
    scratch->fill(0);
    try {
        EncodeBlankRecord(*scratch, 0);
        kwa::db::Table first(table.database(), table.tableName());
        kwa::db::Table second(table.database(), table.tableName());
        first.open();
        second.open();
        first.append();
        second.append();
        int position = 0;
        DecodeRecord(first, *scratch, 0, position);
        position = 0;
        DecodeRecord(second, *scratch, 1, position);
        // A row that reads as the blank is the blank, whatever bytes it came
        // as: a text the blank reads as characters ("0" for each zero byte)
        // reads so too when it came, or was typed, as those characters. The
        // receive tells such a record (it goes back as zero bytes).
        std::vector<std::pair<int, QVariant>> values;
        for (int i = 0; i < first.fieldCount(); ++i) {
            const QVariant value = first.field(i).value();
            if (value != second.field(i).value())
                continue;
            values.emplace_back(i, value);
        }
        first.cancel();
        second.cancel();
        m_blankRecord = QByteArray(reinterpret_cast<const char *>(scratch->data()), recSize);
        m_blankRowValues = std::move(values);
    } catch (const std::exception &) {
        // No blank row: every row goes out as the encoder writes it.
        m_blankRecord.clear();
        m_blankRowValues.clear();
    }
}

bool tEcrPrgKwa3000::ReadsAsBlankRow(kwa::db::Table &table)
{
    for (const auto &[index, blank] : m_blankRowValues)
        if (!SameValue(table.field(index), blank))
            return false;
    return true;
}

void tEcrPrgKwa3000::OrderRowsByPlace(kwa::db::Table &table)
{
    m_rowsByPlace.clear();
    m_nextRow = 0;
    for (bool more = table.first(); more; more = table.next())
        m_rowsByPlace.emplace_back(RowPlace(table), table.bookmark());
    std::stable_sort(m_rowsByPlace.begin(), m_rowsByPlace.end(),
        [](const auto &a, const auto &b) { return a.first < b.first; });
}

int64_t tEcrPrgKwa3000::PlacesToSend(kwa::db::Table &)
{
    return 0;
}

int64_t tEcrPrgKwa3000::RowPlace(kwa::db::Table &)
{
    return 0;
}

void tEcrPrgKwa3000::EncodeBlankRecord(TRecBuffer &buffer, int position)
{
    // A record of any length the buffer holds (a field is at most 255
    // bytes; a record may be longer).
    const int recSize = PrgRecSize();
    if (position < 0 || recSize < 0 || int64_t(position) + recSize > RecBufferSize)
        throw ERangeError();
    std::fill_n(buffer.begin() + position, recSize, uint8_t(0));
}

tEcrPrg *tEcrPrgKwa3000::LinkedPrg() const
{
    const TClassRef *linked = LinkedPrgClass();
    if (!linked)
        return nullptr;
    tEcrPrg *prg = tEcr::FindPrgByClassName(Owner(), linked->Name());
    // A table never chains to itself.
    return prg == this ? nullptr : prg;
}

int32_t tEcrPrgKwa3000::FillerBlock(TRecBuffer &buffer, int32_t number) const
{
    // The table before this one in the chain that owns the block; none: a
    // block without records.
    const tEcrPrgKwa3000 *owner = m_writtenAfter;
    while (owner && !(number >= owner->FirstBlock() && number <= owner->LastBlock()))
        owner = owner->m_writtenAfter;
    int records = 0;
    int dataBytes = 0;
    if (owner) {
        // As many records as the block holds when the table has its default
        // rows (the register's own block), and the bytes of the other tables
        // that share it.
        const int most = owner->MaxRecsInBlk();
        const int64_t before = int64_t(number - owner->FirstBlock()) * most;
        records = int(std::clamp<int64_t>(owner->DefaultRecCount() - before, 0, most));
        dataBytes = records * owner->PrgRecSize() + owner->BlockExtraBytes();
    }
    const int length = OutgoingHeaderBytes + dataBytes;
    if (number > LastBlockNumber || length > RecBufferSize)
        throw ERangeError();
    std::fill_n(buffer.begin(), length, uint8_t(0));
    buffer[0] = uint8_t(number);
    buffer[1] = records <= 255 ? uint8_t(records) : uint8_t(0);
    return length;
}

void tEcrPrgKwa3000::AfterWriteTransfer(TWorkFile &file)
{
    tEcrPrg *linked = LinkedPrg();
    if (!linked)
        return;
    // The linked table learns which tables wrote the file before it, for the
    // blocks it passes over.
    auto *next = dynamic_cast<tEcrPrgKwa3000 *>(linked);
    struct Predecessor
    {
        tEcrPrgKwa3000 *next;
        tEcrPrgKwa3000 *before;
        ~Predecessor()
        {
            if (next)
                next->m_writtenAfter = before;
        }
    } restore {next, next ? next->m_writtenAfter : nullptr};
    if (next)
        next->m_writtenAfter = this;
    linked->WriteTransferFile(file, false);
}

void tEcrPrgKwa3000::AfterReadTransfer(TWorkFile &file)
{
    if (tEcrPrg *linked = LinkedPrg())
        linked->ReadTransferFile(file);
}

void RegisterEcrPrgKwa3000Classes()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    RegisterEcrPrgClasses();
    RegisterPrgStreamable(tEcrPrgKwa::StaticClass());
    RegisterPrgStreamable(tEcrPrgKwa3000::StaticClass());
}
