/*
 * Converts the register's PLU records between transfer blocks and tables. Items and look-ups
 * arrive mixed in blocks of 50-byte records, and the code at the start of each record decides
 * which program takes it: below 999000 an item, from there on a look-up. On sending, items are
 * encoded from a layout and then given the price of any sale list in force, while look-ups are
 * encoded by hand because their slots depend on their type. After a receive, the look-up program
 * works out what a send would write and notes each difference. A stored setting holds back plain
 * PLU sends until a replace send has been written.
 */
#include "programming/kwa3000_plu.h"

#include "core/settings_file.h"
#include "platform/eventloop/event_loop.h"
#include "platform/ui/message_dialogs.h"
#include "registers/ecr.h"
#include "registers/link_frames.h"

#include <QRegularExpression>

using kwa::db::Field;
using kwa::db::Table;

namespace kwa::prg {

namespace {

// Codes have three BCD bytes, so six digits, and look-ups use the top thousand of them. Look-up 12
// travels as 999012, and code % 1000 gives 12 back.
constexpr qint64 LookupBase = 999000;
// Look-up numbers run 0 to 999 after LookupBase.
constexpr qint64 LastLookup = 999;
constexpr int RecordBytes = 50;
const QString MemoryNumber = QStringLiteral("Memory Number");

// These lists set only the column order in the table. The place of each value in the record comes
// from the record entries in ItemLayout, so a new name needs an entry there too.
const char *const ItemFlags[] = {"Tax1", "Tax2", "Tax3", "Tax4", "Preset", "Inactive", "Negative", "PrintRed", "Memo",
    "Promo", "Disc", "Disp", "Kitchen", "Journal", "Receipt", "NonAdd", "AutoGrill", "Scale", "SpItmStk", "ShftTyp1",
    "ShftTyp2", "ShftTyp3", "Cndmnt", "CndmntTyp", "Deposit", "NegInvt"};
const char *const ItemShorts[] = {"Coupon1", "Coupon2", "Coupon3", "KpGroup", "KvGroup", "KvColor", "CndmntTblChain",
    "PieceCnt", "RecipeNum", "PrdMxGrp1", "PrdMxGrp2", "SubGrp", "KggNum"};

// Memory Number is a column but has no record entry: it counts the record's place in the blocks
// and is not part of the record's bytes.
TableLayout ItemLayout()
{
    TableLayout l;
    l.tableName = QStringLiteral("EcrPrgKwa3000Plu");
    l.recSize = RecordBytes;
    l.perBlock = 40;
    l.numberField = "Memory Number";
    l.allocation = "PLU";
    l.numberFromBlock = 1;
    l.fields = {Long(MemoryNumber), Long(QStringLiteral("PluCode")), Short(QStringLiteral("ShftTyp")),
        Alpha(QStringLiteral("Descriptor"), 12), Money(QStringLiteral("PriceHalo"))};
    for (const char *flag : ItemFlags)
        l.fields.append(Logical(QLatin1String(flag)));
    for (const char *number : ItemShorts)
        l.fields.append(Short(QLatin1String(number)));
    l.fields += {Long(QStringLiteral("LinkPlu")), Short(QStringLiteral("TareWgtTbl")), Short(QStringLiteral("MenuLkup")),
        Alpha(QStringLiteral("PluType"), 16), Short(QStringLiteral("Gift")), Short(QStringLiteral("DisCat")),
        Timestamp(QStringLiteral("DtModified")), Timestamp(QStringLiteral("DtAdded")),
        Timestamp(QStringLiteral("DtDeleted"))};
    // PluCode is unique although Memory Number is the primary key, so the table refuses a second
    // row with the same code.
    l.indexes = {Primary({MemoryNumber}),
        kwa::db::IndexDef {QStringLiteral("PluCode"), {QStringLiteral("PluCode")}, kwa::db::ixUnique},
        SecondaryNoCase(QStringLiteral("Descriptor")),
        kwa::db::IndexDef {QStringLiteral("PluType"), {QStringLiteral("PluType")}, 0},
        kwa::db::IndexDef {QStringLiteral("LinkDept"), {QStringLiteral("SubGrp"), QStringLiteral("PluCode")}, 0}};
    // Each entry gives the byte offset, the length and the codec, and for flags the bit. PriceHalo
    // is scaled by 100, so 1.99 is sent as 199. The last entry ends at byte 48 and byte 45 uses
    // two bits only; what no entry covers stays zero from ClearRecord.
    l.record = {{"PluCode", 0, 3, Codec::BcdU}, {"ShftTyp", 3, 1, Codec::BcdU}, {"Descriptor", 4, 12, Codec::Text},
        {"PriceHalo", 16, 4, Codec::BcdS, 0, 100.0}, {"Tax4", 20, 1, Codec::Bit, 0}, {"Tax3", 20, 1, Codec::Bit, 1},
        {"Tax2", 20, 1, Codec::Bit, 2}, {"Tax1", 20, 1, Codec::Bit, 3}, {"Negative", 20, 1, Codec::Bit, 4},
        {"Inactive", 20, 1, Codec::Bit, 5}, {"PrintRed", 20, 1, Codec::Bit, 6}, {"Preset", 20, 1, Codec::Bit, 7},
        {"Memo", 21, 1, Codec::Bit, 0}, {"Promo", 21, 1, Codec::Bit, 1}, {"Disc", 21, 1, Codec::Bit, 2},
        {"Disp", 21, 1, Codec::Bit, 3}, {"Kitchen", 21, 1, Codec::Bit, 4}, {"Journal", 21, 1, Codec::Bit, 5},
        {"Receipt", 21, 1, Codec::Bit, 6}, {"NonAdd", 21, 1, Codec::Bit, 7}, {"AutoGrill", 22, 1, Codec::Bit, 0},
        {"Scale", 22, 1, Codec::Bit, 1}, {"SpItmStk", 22, 1, Codec::Bit, 2}, {"ShftTyp3", 22, 1, Codec::Bit, 3},
        {"ShftTyp2", 22, 1, Codec::Bit, 4}, {"ShftTyp1", 22, 1, Codec::Bit, 5}, {"Cndmnt", 22, 1, Codec::Bit, 6},
        {"CndmntTyp", 22, 1, Codec::Bit, 7}, {"Coupon1", 23, 1, Codec::BcdU}, {"Coupon2", 24, 1, Codec::BcdU},
        {"Coupon3", 25, 1, Codec::BcdU}, {"KpGroup", 26, 1, Codec::BcdU}, {"KvGroup", 27, 1, Codec::BcdU},
        {"KvColor", 28, 1, Codec::BcdU}, {"CndmntTblChain", 29, 2, Codec::BcdU}, {"PieceCnt", 31, 2, Codec::BcdS},
        {"RecipeNum", 33, 2, Codec::BcdU}, {"PrdMxGrp1", 35, 1, Codec::BcdU}, {"PrdMxGrp2", 36, 1, Codec::BcdU},
        {"SubGrp", 37, 1, Codec::BcdU}, {"KggNum", 38, 1, Codec::BcdU}, {"LinkPlu", 39, 3, Codec::BcdU},
        {"TareWgtTbl", 42, 1, Codec::BcdU}, {"MenuLkup", 43, 2, Codec::BcdU}, {"Deposit", 45, 1, Codec::Bit, 0},
        {"NegInvt", 45, 1, Codec::Bit, 1}, {"Gift", 46, 1, Codec::BcdU}, {"DisCat", 47, 2, Codec::BcdU}};
    l.maintForm = QStringLiteral("TfrmEcrPrgKwa3000PluGrd");
    l.detailForm = QStringLiteral("TFrmEcrPrgKwa3000PLU");
    l.printForm = QStringLiteral("TfrmEcrPrgKwa3000PluQr");
    return l;
}

// There is no space before the slot number: slot 1 is "Function/Menu Code1". The columns are
// created and looked up through this one function, so the names cannot drift apart.
QString CodeField(int slot)
{
    return QStringLiteral("Function/Menu Code%1").arg(slot);
}

// The bytes of a look-up's field in its record (`record`, as received).
QByteArray FieldBytes(const QByteArray &record, const QString &field)
{
    // The seven slots follow each other from byte 18, three bytes each: slot 7 takes bytes 36 to
    // 38.
    for (int slot = 1; slot <= 7; ++slot)
        if (field == CodeField(slot))
            return record.mid(18 + 3 * (slot - 1), 3);
    if (field == QLatin1String("Descriptor"))
        return record.mid(4, 12);
    if (field == QLatin1String("Manager Control"))
        return record.mid(16, 1);
    if (field == QLatin1String("Lookup Type"))
        return record.mid(17, 1);
    // Any other name, PluCode among them, gets the three code bytes.
    return record.left(3);
}

// Record size and records per block equal those of the items, because both programs read the same
// blocks. No record entries are given: the meaning of a slot depends on the look-up type, so
// DecodeRecord and EncodeRecord do the work.
TableLayout LookupLayout()
{
    TableLayout l;
    l.tableName = QStringLiteral("EcrPrgKwa3000Lkup");
    l.recSize = RecordBytes;
    l.perBlock = 40;
    l.caps = tEcrPrgCapSet(EcrPrgMaint);
    l.fields = {Long(QStringLiteral("PluCode")), Alpha(QStringLiteral("Descriptor"), 12),
        Logical(QStringLiteral("Manager Control")), Short(QStringLiteral("Lookup Type"))};
    for (int slot = 1; slot <= 7; ++slot)
        l.fields.append(Long(CodeField(slot)));
    l.indexes = {Primary({QStringLiteral("PluCode")}), SecondaryNoCase(QStringLiteral("Descriptor"))};
    l.maintForm = QStringLiteral("TFrmEcrPrgMntGrd");
    l.detailForm = QStringLiteral("TFrmEcrPrgKwa3000LkupFm");
    l.printForm = QStringLiteral("TFrmEcrPrgKwa3000LkupQr");
    return l;
}

// Moves the cursor through a received block and decodes the records whose
// code the program takes.
template<class Prg>
void DecodeTaken(Prg &prg, const TRecBuffer &buffer, const std::function<bool(qint64)> &takes, bool items,
    const std::function<void(int index, int &offset)> &decodeRow)
{
    // Blocks outside the program's range are passed over without an error.
    if (prg.BlkNo < prg.FirstBlock() || prg.BlkNo > prg.LastBlock())
        return;
    const int count = prg.CheckBlockSize(prg.BlkLen - prg.BlockExtraBytes(), prg.PrgRecSize(), prg.MaxRecsInBlk());
    for (int i = 0; i < count; ++i) {
        // Pending events are handled before each record, so other code may run in the middle of a
        // block.
        kwa::eventloop::processMessages();
        int offset = kwa::link::ReceivedDataStart + prg.RecordOffset() + i * prg.PrgRecSize();
        const qint64 code = prg.DecodeBcd(buffer, offset, 3, false);
        // A record the test refuses is skipped silently. That is how each program leaves the
        // other's records alone, and how an unused record with code 0 is taken by neither.
        if (!takes(code))
            continue;
        try {
            decodeRow(i, offset);
        } catch (const kwa::db::EDBEngineError &e) {
            // For items, the message names the code being added. In both cases the error goes on
            // to the caller, so the rest of the block is not decoded.
            if (items)
                kwa::ui::showMessage(QStringLiteral("Got error ") + e.message() + QStringLiteral(", adding Plu: ")
                    + QString::number(code));
            throw;
        }
    }
}

void ClearRecord(TRecBuffer &buffer, int position)
{
    // The negative case has to be tested first, since the cast to size_t would turn it into a huge
    // number.
    if (position < 0 || size_t(position) + RecordBytes > buffer.size())
        throw ERangeError();
    // Clearing all 50 bytes means that whatever the encoder does not write is sent as zero and not
    // as remains of an earlier record.
    std::fill(buffer.begin() + position, buffer.begin() + position + RecordBytes, uint8_t(0));
}

} // namespace

// --- Settings -----------------------------------------------------------------

bool MustSendReplace()
{
    // A missing setting reads as false, so plain PLU sends are allowed until something sets it.
    return OpenSettingsFile(QStringLiteral("PLUReplace"))->readBool(QStringLiteral("MustSendReplace"), false);
}

void SetMustSendReplace(bool value)
{
    OpenSettingsFile(QStringLiteral("PLUReplace"))->writeBool(QStringLiteral("MustSendReplace"), value);
}

// --- Items --------------------------------------------------------------------

template<class Base> const TableLayout &TPluPrg<Base>::Layout() const
{
    // Built on the first call and kept. Each of the two item programs has its own copy, but both
    // describe the same table.
    static const TableLayout layout = ItemLayout();
    return layout;
}

template<class Base> TPluPrg<Base>::~TPluPrg()
{
    // The base closes its table when it goes; the module's table must be
    // released before the module is freed.
    this->SetPrgTable(nullptr);
    m_dataModule.reset();
}

template<class Base> void TPluPrg<Base>::CreateTableObject()
{
    if (!m_dataModule)
        m_dataModule = std::make_unique<TdmEcrPrgKwa3000Plu>(*this);
    // The module is made once, but its links to the two programs are set again on each call.
    m_dataModule->SetPluPrg(this);
    m_dataModule->SetLkupPrg(tEcr::FindPrgByClassName(this->Owner(), QStringLiteral("tEcrPrgKwa3000Lkup")));
    this->SetPrgTable(m_dataModule->tblEcrPrgKwa3000Plu);
}

template<class Base> void TPluPrg<Base>::DecodeBlock(Table &table, const TRecBuffer &buffer)
{
    // Code 0 marks no item, and codes from 999000 up belong to the look-ups.
    DecodeTaken(
        *this, buffer, [](qint64 code) { return code > 0 && code < LookupBase; }, true,
        [&](int index, int &offset) { this->DecodeRecordAsNewRow(table, buffer, index, offset); });
}

template<class Base> void TPluPrg<Base>::WriteTransferFile(TWorkFile &file, bool newFile)
{
    // Comes first because it may refuse the send by throwing, and then nothing has been prepared
    // or written.
    BeforeSend();
    // Dropping the prices here makes the first record encoded read the sale lists afresh. The
    // rules are fetched once and serve every record of this send.
    m_salePrices.reset();
    m_sendRules = ProgramRuleSource(*this);
    try {
        TLayoutPrg<Base>::WriteTransferFile(file, newFile);
    } catch (...) {
        // A failed send must not leave its prices or rules to the next one. AfterSend is skipped
        // as well, since the error is thrown on.
        m_salePrices.reset();
        m_sendRules.reset();
        throw;
    }
    m_salePrices.reset();
    m_sendRules.reset();
    AfterSend();
}

template<class Base> void TPluPrg<Base>::CheckRecord(kwa::db::Table &table)
{
    // Outside a send there are no stored rules, so they are fetched for this one record.
    CheckRecordRules(m_sendRules ? *m_sendRules : ProgramRuleSource(*this), table);
}

template<class Base>
void TPluPrg<Base>::EncodeRecord(TRecBuffer &buffer, Table &table, int, int &position)
{
    ClearRecord(buffer, position);
    EncodeLayoutRecord(*this, Layout(), buffer, table, position);
    // The prices are loaded with the first record only. The map is created before the lists are
    // searched, so having no sale program or no list in force gives an empty map and not a new
    // search for each item.
    if (!m_salePrices) {
        m_salePrices.emplace();
        tEcrPrg *sale = tEcr::FindPrgByClassName(this->Owner(), QStringLiteral("tEcrPrgKwa3000PLUSale"));
        if (sale) {
            Table *lists = nullptr;
            sale->OpenTable(lists);
            const double now = kwa::db::values::toDays(Now());
            for (bool more = lists->first(); more; more = lists->next()) {
                const Field begin = lists->fieldByName(QStringLiteral("List Begin Date"));
                const Field end = lists->fieldByName(QStringLiteral("List End Date"));
                // A list counts only if both dates are set and the present moment lies between
                // them, the two ends included.
                if (begin.isNull() || end.isNull() || begin.storedValue().toDouble() > now
                    || end.storedValue().toDouble() < now)
                    continue;
                // Within one list the last line for a code wins; between lists the first in table
                // order wins. If list 1 has code 12 at 0.99 and again at 0.89, and list 2 has it
                // at 0.79, the price sent is 89.
                QHash<qint64, qint64> inList;
                // Rounding is needed because a product such as 0.29 * 100 comes out slightly below
                // 29 in binary and would be cut to 28.
                for (const SaleListItem &item :
                    ReadSaleListItems(lists->fieldByName(QStringLiteral("List Items")).asBytes()))
                    inList.insert(item.code, qRound64(item.salePrice * 100.0));
                for (auto it = inList.cbegin(); it != inList.cend(); ++it)
                    if (!m_salePrices->contains(it.key()))
                        m_salePrices->insert(it.key(), it.value());
            }
            lists->close();
        }
    }
    // The sale price overwrites bytes 16 to 19, so this must follow the layout encoding, which
    // puts the regular price there. The row in the table keeps its own price.
    const auto price = m_salePrices->constFind(table.fieldByName(QStringLiteral("PluCode")).asInt64());
    if (price != m_salePrices->constEnd())
        EncodeNamed(QStringLiteral("PriceHalo"), [&]() { this->EncodeBcd(buffer, position + 16, 4, true, *price); });
    position += RecordBytes;
}

void tEcrPrgKwa3000PLU::BeforeSend()
{
    if (!MustSendReplace())
        return;
    // The user sees the text and the exception then stops WriteTransferFile before anything is
    // written. The setting itself is left as it was.
    const QString message = QStringLiteral("PLU Replace send must be done before a PLU send.");
    kwa::ui::showMessage(message);
    throw Exception(message);
}

// Reached only when the transfer file was written without an exception. It lifts the hold that
// BeforeSend places on plain PLU sends.
void tEcrPrgKwa3000PLUReplace::AfterSend()
{
    SetMustSendReplace(false);
}

// The template's bodies are in this source file, so both item programs must be instantiated here;
// another base would need its own line to link.
template class TPluPrg<::tEcrPrgKwa3000PLU>;
template class TPluPrg<::tEcrPrgKwa3000PLUReplace>;

// --- Look-ups -----------------------------------------------------------------

const TableLayout &tEcrPrgKwa3000Lkup::Layout() const
{
    static const TableLayout layout = LookupLayout();
    return layout;
}

tEcrPrgKwa3000Lkup::~tEcrPrgKwa3000Lkup()
{
    SetPrgTable(nullptr);
    m_dataModule.reset();
}

void tEcrPrgKwa3000Lkup::CreateTableObject()
{
    tEcrPrg *items = tEcr::FindPrgByClassName(Owner(), QStringLiteral("tEcrPrgKwa3000PLU"));
    // The items' table is opened and closed once before the module is linked to it. If it is
    // already open it is left alone, as closing it would take it from whoever is using it.
    if (items && !(items->PrgTable() && items->PrgTable()->isOpen())) {
        kwa::db::Table *itemTable = nullptr;
        items->OpenTable(itemTable);
        itemTable->close();
    }
    if (!m_dataModule)
        m_dataModule = std::make_unique<TdmEcrPrgKwa3000Plu>(*this);
    m_dataModule->SetPluPrg(items);
    m_dataModule->SetLkupPrg(this);
    SetPrgTable(m_dataModule->tblEcrPrgKwa3000Lkup);
}

void tEcrPrgKwa3000Lkup::DecodeBlock(Table &table, const TRecBuffer &buffer)
{
    // This first pass only gathers what AfterReadTransfer needs; the rows themselves are stored by
    // DecodeTaken below.
    if (NotesNotSentBack() && BlkNo >= FirstBlock() && BlkNo <= LastBlock()) {
        // Where each look-up came, and the last record the items took.
        m_decodedInto = table.database();
        m_decodedTable = table.tableName();
        const int count = CheckBlockSize(BlkLen - BlockExtraBytes(), PrgRecSize(), MaxRecsInBlk());
        for (int i = 0; i < count; ++i) {
            const int at = kwa::link::ReceivedDataStart + RecordOffset() + i * PrgRecSize();
            const qint64 code = DecodeBcd(buffer, at, 3, false);
            // Records are numbered from 1 across the blocks: at 40 a block, index 4 in the third
            // block is 2 * 40 + 4 + 1 = 85.
            const qint64 record = qint64(BlkNo - FirstBlock()) * MaxRecsInBlk() + i + 1;
            if (code > 0 && code < LookupBase)
                m_lastItemRecord = std::max(m_lastItemRecord, record);
            else if (code >= LookupBase)
                m_receivedLookups.insert(code % 1000,
                    ReceivedLookup {
                        record, QByteArray(reinterpret_cast<const char *>(buffer.data()) + at, RecordBytes)});
        }
    }
    DecodeTaken(
        *this, buffer, [](qint64 code) { return code >= LookupBase; }, false,
        [&](int index, int &offset) { DecodeRecordAsNewRow(table, buffer, index, offset); });
}

void tEcrPrgKwa3000Lkup::DecodeRecord(Table &table, const TRecBuffer &buffer, int, int &position)
{
    CheckField(position, RecordBytes);
    const qint64 code = DecodeBcd(buffer, position, 3, false);
    const qint64 type = DecodeBcd(buffer, position + 17, 1, false);
    // The type decides how the slots are read, so an unknown one cannot be decoded. This exception
    // is not the database error that DecodeTaken catches, so it passes straight through.
    if (type < 0 || type > 2)
        throw Exception(QStringLiteral("Invalid Function/Plu/MLU flag!"));
    StoreInteger(table, QStringLiteral("PluCode"), code % 1000);
    table.fieldByName(QStringLiteral("Descriptor")).setAsString(DecodeText(buffer, position + 4, 12));
    table.fieldByName(QStringLiteral("Manager Control")).setAsBool(TestBit(buffer, position + 16, 0));
    StoreInteger(table, QStringLiteral("Lookup Type"), type);
    // In type 0 the first byte of a slot is skipped and the code takes the other two. Type 1 uses
    // all three bytes. In the remaining type only slot 1 has a value, in its first two bytes, and
    // slots 2 to 7 are stored as 0.
    for (int slot = 1; slot <= 7; ++slot) {
        const int at = position + 18 + 3 * (slot - 1);
        qint64 value = 0;
        if (type == 0)
            value = DecodeBcd(buffer, at + 1, 2, false);
        else if (type == 1)
            value = DecodeBcd(buffer, at, 3, false);
        else if (slot == 1)
            value = DecodeBcd(buffer, at, 2, false);
        StoreInteger(table, CodeField(slot), value);
    }
    // A look-up is read from among the items' records but sent after them:
    // what a send writes of it is told once every record is read
    // (AfterReadTransfer).
    position += RecordBytes;
}

void tEcrPrgKwa3000Lkup::ReadTransferFile(TWorkFile &file)
{
    // The notes belong to one read. They are cleared before it, after it and when it fails, so
    // record numbers of one transfer never mix with those of another.
    const auto forget = [this] {
        m_receivedLookups.clear();
        m_lastItemRecord = 0;
        m_decodedInto.reset();
        m_decodedTable.clear();
    };
    forget();
    try {
        TLayoutPrg::ReadTransferFile(file);
    } catch (...) {
        forget();
        throw;
    }
    forget();
}

void tEcrPrgKwa3000Lkup::AfterReadTransfer(TWorkFile &file)
{
    TLayoutPrg::AfterReadTransfer(file);
    // Without a wish for notes, or when no block in range was decoded, there is nothing to
    // compare.
    if (!NotesNotSentBack() || !m_decodedInto)
        return;
    // A send writes the items' blocks up to the last record they took
    // (their largest Memory Number); the look-ups' write then adds theirs,
    // in the order of the table's own cursor. Where each look-up goes is
    // read from the blocks that write builds: one that continues the items'
    // last block may fill it past its records' number.
    Table rows(m_decodedInto, m_decodedTable);
    // A cursor of its own walks the table, so the program's cursor keeps its place. It takes over
    // the same index because the order of the rows decides where a send puts them.
    rows.open();
    if (const Table *own = PrgTable()) {
        if (!own->indexName().isEmpty())
            rows.setIndexName(own->indexName());
        else if (!own->indexFieldNames().isEmpty())
            rows.setIndexFieldNames(own->indexFieldNames());
    }
    // At least 1, because it is used as a divisor below.
    const qint64 perBlock = std::max<qint64>(MaxRecsInBlk(), 1);
    const auto cameAt = [](qint64 record) { return QStringLiteral("record %1").arg(record); };
    // A look-up the send refuses fails the whole send: named, and nothing
    // else is told (the send writes none of them).
    bool refused = false;
    for (bool more = rows.first(); more; more = rows.next()) {
        const qint64 number = rows.fieldByName(QStringLiteral("PluCode")).asInt64();
        // Each row is encoded on trial into a scratch buffer; only whether this throws matters
        // here.
        auto sent = std::make_unique<TRecBuffer>();
        sent->fill(0);
        try {
            CheckRecord(rows);
            int at = 0;
            EncodeRecord(*sent, rows, 0, at);
        } catch (const Exception &e) {
            // Set even for a row that did not come with this read: that row gets no note, but it
            // would still stop the send.
            refused = true;
            const auto came = m_receivedLookups.constFind(number);
            if (came == m_receivedLookups.constEnd())
                continue;
            // An overflow error names its field. Where it names none, or one that is not a column
            // here, the note is made under PluCode.
            const auto *overflow = dynamic_cast<const EFieldOverflow *>(&e);
            const QString field
                = overflow && !overflow->Field.isEmpty() && rows.findField(overflow->Field).isValid()
                ? overflow->Field
                : QStringLiteral("PluCode");
            NoteNotSentBack(field, cameAt(came->record), rows.fieldByName(field).asString(),
                FieldBytes(came->bytes, field), QStringLiteral("nothing: the send refuses the value"));
        }
    }
    if (refused) {
        rows.close();
        return;
    }
    // The items' last block as their send leaves it for the look-ups' write.
    const int itemBlocks = int((m_lastItemRecord + perBlock - 1) / perBlock);
    int32_t blocksInFile = 0;
    QByteArray lastBlock;
    if (itemBlocks > 0) {
        blocksInFile = FirstBlock() - 1 + itemBlocks;
        // Only the length and the block number of this block count, so its records are left zero.
        // With 85 records the third block holds 85 - 80 = 5. The zero records read as code 0 below
        // and are not mistaken for look-ups.
        lastBlock = QByteArray(SentBlockLength(int(m_lastItemRecord - (itemBlocks - 1) * perBlock)), '\0');
        lastBlock[0] = char(uint8_t(blocksInFile));
    }
    QList<QByteArray> blocks;
    try {
        blocks = BlocksOfAWrite(rows, blocksInFile, lastBlock);
    } catch (const Exception &) {
        // The send refuses the look-ups as a whole (their write would go
        // past the last block a register takes): a send writes none of them.
        for (bool more = rows.first(); more; more = rows.next()) {
            const qint64 number = rows.fieldByName(QStringLiteral("PluCode")).asInt64();
            const auto came = m_receivedLookups.constFind(number);
            if (came == m_receivedLookups.constEnd())
                continue;
            NoteNotSentBack(QStringLiteral("PluCode"), cameAt(came->record),
                rows.fieldByName(QStringLiteral("PluCode")).asString(),
                FieldBytes(came->bytes, QStringLiteral("PluCode")),
                QStringLiteral("nothing: the send refuses the look-ups as a whole"));
        }
        rows.close();
        return;
    }
    // Each look-up by number: its block (from 1, as the items' Memory
    // Numbers count them), its position in it (from 1) and its bytes.
    struct SentLookup
    {
        qint64 block = 0;
        qint64 position = 0;
        QByteArray bytes;
    };
    QHash<qint64, SentLookup> sentAt;
    // The length of a block with no records is also the offset of its first record.
    const int firstRecord = SentBlockLength(0);
    auto buffer = std::make_unique<TRecBuffer>();
    for (const QByteArray &block : blocks) {
        // Cleared for each block, so a shorter block does not show the end of the one before it.
        buffer->fill(0);
        std::copy(block.cbegin(), block.cend(), buffer->begin());
        for (int at = firstRecord; at + RecordBytes <= block.size(); at += PrgRecSize()) {
            const qint64 code = DecodeBcd(*buffer, at, 3, false);
            // The block's number is its first byte, read as unsigned so that numbers above 127 do
            // not turn negative, and then counted from 1 at the first block.
            if (code >= LookupBase)
                sentAt.insert(code % 1000,
                    SentLookup {qint64(uint8_t(block[0])) - FirstBlock() + 1,
                        (at - firstRecord) / PrgRecSize() + 1, block.mid(at, RecordBytes)});
        }
    }
    // A place past a block's usual number of records is named by block and
    // position: no record number says it.
    const auto sentPlace = [perBlock](const SentLookup &sent) {
        // With 40 a block, block 3, position 5 is record 85. Position 41 of block 3 would give
        // 121, which is the first record of block 4, so it is named by block and position.
        return sent.position <= perBlock
            ? QStringLiteral("record %1").arg((sent.block - 1) * perBlock + sent.position)
            : QStringLiteral("block %1, position %2").arg(sent.block).arg(sent.position);
    };
    for (bool more = rows.first(); more; more = rows.next()) {
        const qint64 number = rows.fieldByName(QStringLiteral("PluCode")).asInt64();
        const auto came = m_receivedLookups.constFind(number);
        const auto sent = sentAt.constFind(number);
        // Rows that did not come with this read, or that are in none of the built blocks, have
        // nothing to be compared with.
        if (came == m_receivedLookups.constEnd() || sent == sentAt.constEnd())
            continue;
        QString place = cameAt(came->record);
        // Turns the record number back into block and position: 85 gives block 84 / 40 + 1 = 3 and
        // position 84 % 40 + 1 = 5.
        const qint64 cameBlock = (came->record - 1) / perBlock + 1;
        const qint64 camePosition = (came->record - 1) % perBlock + 1;
        if (cameBlock != sent->block || camePosition != sent->position) {
            NoteNotSentBack(QStringLiteral("PluCode"), place, QString::number(number), came->bytes.left(3),
                QStringLiteral("it at %1").arg(sentPlace(*sent)));
            // The byte notes that follow then name both places. The bytes are compared whether or
            // not the look-up has moved.
            place += QStringLiteral(", sent at %1").arg(sentPlace(*sent));
        }
        NoteBytesNotSentBack(*this, place, came->bytes, sent->bytes);
    }
    rows.close();
}

void tEcrPrgKwa3000Lkup::EncodeRecord(TRecBuffer &buffer, Table &table, int, int &position)
{
    ClearRecord(buffer, position);
    const QString numberField = QStringLiteral("PluCode");
    const qint64 number = table.fieldByName(numberField).asInt64();
    // Look-up 1000 would become 1000000, seven digits, and three BCD bytes hold six.
    if (number < 0 || number > LastLookup)
        throw EFieldOverflow::Beyond(number, LastLookup, numberField);
    EncodeBcd(buffer, position, 3, false, LookupBase + number);
    EncodeNamed(QStringLiteral("Descriptor"), [&]() {
        EncodeText(buffer, position + 4, 12, table.fieldByName(QStringLiteral("Descriptor")).asString());
    });
    PutBit(buffer, position + 16, 0, table.fieldByName(QStringLiteral("Manager Control")).asBool());
    const QString typeField = QStringLiteral("Lookup Type");
    const qint64 type = table.fieldByName(typeField).asInt64();
    if (type < 0 || type > 2)
        throw EFieldOverflow::Beyond(type, 2, typeField);
    EncodeBcd(buffer, position + 17, 1, false, type);
    // Mirrors DecodeRecord: type 0 puts 0xFF before a two-byte code, type 1 fills the three bytes,
    // and type 2 writes slot 1 only. For type 2 the other slots stay zero from ClearRecord, even
    // if their columns hold values.
    for (int slot = 1; slot <= 7; ++slot) {
        const int at = position + 18 + 3 * (slot - 1);
        const QString field = CodeField(slot);
        const qint64 value = table.fieldByName(field).asInt64();
        EncodeNamed(field, [&]() {
            if (type == 0) {
                buffer[size_t(at)] = 0xFF;
                EncodeBcd(buffer, at + 1, 2, false, value);
            } else if (type == 1) {
                EncodeBcd(buffer, at, 3, false, value);
            } else if (slot == 1) {
                EncodeBcd(buffer, at, 2, false, value);
            }
        });
    }
    position += RecordBytes;
}

// --- Sale lists ---------------------------------------------------------------

kwa::db::TableDef tEcrPrgKwa3000PLUSale::DescribeTable()
{
    // Keeps the base description and replaces its columns and indexes. List Items holds a whole
    // list as one text, in the form SaleListItemsText writes.
    kwa::db::TableDef description = ::tEcrPrgKwa3000PLUSale::DescribeTable();
    description.fields = {Long(QStringLiteral("List Num")), Alpha(QStringLiteral("List Name"), 20),
        Timestamp(QStringLiteral("List Begin Date")), Timestamp(QStringLiteral("List End Date")),
        Blob(QStringLiteral("List Items"))};
    description.indexes = {Primary({QStringLiteral("List Num")})};
    return description;
}

// Reads a price as a person may type it. Parentheses or a leading minus make it negative, and both
// together cancel out: "($1.50)" gives -1.5 and "(-1.50)" gives 1.5. Text without a number gives
// no value, which the caller can tell from a price of 0.
std::optional<double> ParsePriceText(const QString &text)
{
    QString t = text.trimmed();
    bool negative = false;
    if (t.startsWith(QLatin1Char('(')) && t.endsWith(QLatin1Char(')'))) {
        negative = true;
        t = t.mid(1, t.size() - 2).trimmed();
    }
    if (t.startsWith(QLatin1Char('-'))) {
        negative = !negative;
        t = t.mid(1).trimmed();
    }
    // A currency sign (or any text) before and after the number.
    static const QRegularExpression number(QStringLiteral("^[^0-9.,]*([0-9][0-9.,]*|[.,][0-9]+)[^0-9.,]*$"));
    const QRegularExpressionMatch match = number.match(t);
    if (!match.hasMatch())
        return std::nullopt;
    QString digits = match.captured(1);
    const qsizetype lastDot = digits.lastIndexOf(QLatin1Char('.'));
    const qsizetype lastComma = digits.lastIndexOf(QLatin1Char(','));
    // When both signs occur, the last one is the decimal sign and the other is removed: "1.234,56"
    // and "1,234.56" both give 1234.56. A single dot alone stays a decimal point.
    if (lastDot >= 0 && lastComma >= 0) {
        const QChar decimal = lastDot > lastComma ? QLatin1Char('.') : QLatin1Char(',');
        const QChar group = decimal == QLatin1Char('.') ? QLatin1Char(',') : QLatin1Char('.');
        digits.remove(group);
        digits.replace(decimal, QLatin1Char('.'));
    } else if (lastComma >= 0) {
        // "0,99" is a decimal comma; "1,234" groups thousands.
        if (digits.count(QLatin1Char(',')) == 1 && digits.size() - lastComma - 1 != 3)
            digits.replace(QLatin1Char(','), QLatin1Char('.'));
        else
            digits.remove(QLatin1Char(','));
    }
    bool ok = false;
    const double value = digits.toDouble(&ok);
    // Several dots without a comma, as in "1.2.3", get through the pattern but are no number, so
    // they end here.
    if (!ok)
        return std::nullopt;
    return negative ? -value : value;
}

// Writes the item count, then four lines for each item: code, descriptor, regular price and sale
// price. ReadSaleListItems finds the values by line position, so the two must change together.
QByteArray SaleListItemsText(const QList<SaleListItem> &items)
{
    QStringList lines {QString::number(items.size())};
    for (const SaleListItem &item : items)
        lines += {QString::number(item.code), item.descriptor, QString::number(item.regularPrice, 'f', 2),
            QString::number(item.salePrice, 'f', 2)};
    return lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
}

QList<SaleListItem> ReadSaleListItems(const QByteArray &text)
{
    QList<SaleListItem> items;
    // Splitting at the line feed and dropping a trailing carriage return accepts both kinds of
    // line end.
    QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    for (QString &line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    bool ok = false;
    // An empty text, or a first line that is not a number, gives an empty list and no error.
    const int count = lines.value(0).trimmed().toInt(&ok);
    if (!ok)
        return items;
    // Stops at the count or at the last complete item, whichever comes first: a count of 2 with
    // lines for one item only gives that one.
    for (int i = 0; i < count && 1 + 4 * i + 3 < lines.size(); ++i) {
        const int at = 1 + 4 * i;
        SaleListItem item;
        item.code = lines[at].trimmed().toLongLong(&ok);
        // The position is worked out from i, so skipping a bad item leaves the next ones aligned.
        if (!ok)
            continue;
        item.descriptor = lines[at + 1];
        const std::optional<double> regular = ParsePriceText(lines[at + 2]);
        const std::optional<double> sale = ParsePriceText(lines[at + 3]);
        // An item without a readable sale price is dropped, while an unreadable regular price only
        // becomes 0.
        if (!sale)
            continue;
        item.regularPrice = regular.value_or(0.0);
        item.salePrice = *sale;
        items.append(item);
    }
    return items;
}

// --- Look-up type texts -------------------------------------------------------

QString LookupTypeText(const QVariant &stored)
{
    // A missing value shows the same text as type 0; a number outside 0 to 2 shows an empty text.
    if (!stored.isValid() || stored.isNull())
        return QStringLiteral("FUNCTION");
    switch (stored.toLongLong()) {
    case 0:
        return QStringLiteral("FUNCTION");
    case 1:
        return QStringLiteral("PLU");
    case 2:
        return QStringLiteral("MLU");
    default:
        return QString();
    }
}

std::optional<int> LookupTypeFromText(const QString &text)
{
    const QString typed = text.trimmed().toUpper();
    const QString words[] = {QStringLiteral("FUNCTION"), QStringLiteral("PLU"), QStringLiteral("MLU")};
    // Any part of a word is enough, and the first word that contains it wins: "M" gives 2, "LU"
    // gives 1 although MLU has it too, and blank input gives 0. The order of the words must match
    // the stored type numbers.
    for (int i = 0; i < 3; ++i)
        if (words[i].contains(typed))
            return i;
    return std::nullopt;
}

void RegisterKwa3000Plu()
{
    for (const TClassRef *cls : {&tEcrPrgKwa3000PLU::StaticClass(), &tEcrPrgKwa3000PLUReplace::StaticClass(),
             &tEcrPrgKwa3000Lkup::StaticClass(), &tEcrPrgKwa3000PLUSale::StaticClass()})
        SetKwa3000ProgramClass(*cls);
}

} // namespace kwa::prg
