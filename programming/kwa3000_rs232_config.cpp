/*
 * Builds the byte layouts of the RS-232 record and of the three printer tables that share its
 * block, one pair of lengths per firmware family, and turns coded values into words for display
 * and back. Each class hands out its layout from a function-local static, built on first use and
 * shared by its objects. On a receive, the decode overrides here fill in the columns that the
 * shorter records do not carry. The RS-232 layout and the printer layout linked to it must agree
 * on the block's length, so a change of a record size has to be made on both sides.
 */
#include "programming/kwa3000_rs232_config.h"

#include "platform/db/table.h"
#include "programming/kwa3000_data_modules.h"

using kwa::db::Table;

namespace kwa::prg {

namespace {

// The printer tables come first in the block's data.
constexpr int PrinterRecordBytes = 79;
constexpr int PrinterTables = 3;
// 79 x 3 = 237, the data byte where the RS-232 record begins.
constexpr int RS232At = PrinterRecordBytes * PrinterTables;
// The record-count byte of the block.
constexpr int BlockRecords = 9;
constexpr int BlockRecords303 = 11;

// The order matters: RS232Layout pairs these names by index with their byte widths.
const char *const CardPorts[] = {"CrdtCrdPort", "LogPort", "RspTimOut", "StlmntCps"};
// The index of a name is its bit number in byte 116 and its place in m_keptFlags, so the order
// must not change.
const char *const CreditFlags[]
    = {"EnableCredit", "PrntCustCpy", "PrntItmsOnRcpt", "Restaurant", "PrntDtlAtBatch"};

// The kind decides both the length and the fields carried. Length alone is not enough, since
// Record124 and Record305 are both 124 bytes long.
enum class Rs232Kind
{
    Record122,
    Record116,
    Record124, // 3.03: the 122-byte fields without the card ports
    Record305,
};

// The default branch serves both Record124 and Record305.
int RecordBytes(Rs232Kind kind)
{
    switch (kind) {
    case Rs232Kind::Record122:
        return 122;
    case Rs232Kind::Record116:
        return 116;
    default:
        return 124;
    }
}

// The table's columns (fields) and the bytes that travel (record) are two separate lists. A column
// missing from the second still exists in the table, which lets the decoders set it by name.
TableLayout RS232Layout(Rs232Kind kind)
{
    TableLayout l;
    l.tableName = QStringLiteral("tEcrPrgKwa3000RS232Config");
    l.recSize = int16_t(RecordBytes(kind));
    // The printer tables fill everything before the record and nothing follows it, so the offset
    // and the extra bytes are the same 237. With a 122-byte record the data comes to 237 + 122 =
    // 359 bytes.
    l.recordOffset = RS232At;
    l.extraBytes = RS232At;
    l.defaultRows = 1;
    // The record has one place in the shared block.
    l.exactRows = 1;
    l.maintForm = kind == Rs232Kind::Record305 ? QStringLiteral("TFrmEcrPrgKwa3000Rs232Config305")
                                               : QStringLiteral("TFrmEcrPrgKwa3000Rs232Config");
    // Offsets here count from the start of the RS-232 record, not of the block: offset 10 is data
    // byte 247.
    const auto bcd = [&l](const char *field, int at, int width) {
        l.fields.append(Short(QLatin1String(field)));
        l.record.push_back({field, at, width, Codec::BcdU});
    };
    // With carried false the column is made but no bit of the record is tied to it.
    const auto bit = [&l](const char *field, int at, int bitNo, bool carried = true) {
        l.fields.append(Logical(QLatin1String(field)));
        if (carried)
            l.record.push_back({field, at, 1, Codec::Bit, bitNo});
    };
    // Six single bytes, from "Printer Type1" at 0 to "KVS Method" at 5.
    int at = 0;
    for (const char *field : {"Printer Type1", "printer Type2", "printer Type3", "Print First Retry",
             "Print Back-Up Retry", "KVS Method"})
        bcd(field, at++, 1);
    bcd("KVS Data Port", 6, 2);
    bcd("KVS Back-Up Port", 8, 2);
    bcd("Port", 10, 1);
    // Bytes 11 and 12 belong to no field, hence the step from 10 to 13.
    bcd("Message1Secs", 13, 1);
    bcd("Message2Secs", 14, 1);
    // The four texts start at 15, 35, 55 and 75 and end with byte 94; bytes 95 to 99 belong to no
    // field.
    at = 15;
    for (const char *field : {"Message1-1", "Message1-2", "Message2-1", "Message2-2"}) {
        l.fields.append(Alpha(QLatin1String(field), 20));
        l.record.push_back({field, at, 20, Codec::Text});
        at += 20;
    }
    bcd("Scale Port", 100, 1);
    bit("ScaleEnable", 101, 0);
    bit("ScaleAuto", 101, 1);
    bit("ManualEntry", 101, 2);
    at = 102;
    for (const char *field : {"BaseWeight", "Rounding", "Decimal Point for Weight", "Dec Pos on Reports"})
        bcd(field, at++, 1);
    // The flags at 116 lie past the end of the 116-byte record.
    const bool flags = kind != Rs232Kind::Record116;
    // Flag b is bit b of byte 116, so "Restaurant" is bit 3. The columns are made for every kind,
    // even where the bits do not travel.
    for (int b = 0; b < 5; ++b)
        bit(CreditFlags[b], 116, b, flags);
    // These two go on in byte 116 after the five credit flags, and only this kind has the columns.
    if (kind == Rs232Kind::Record305) {
        bit("PrntXOnAcctNum", 116, 5);
        bit("PrntExpDate", 116, 6);
    }
    // The card ports travel in the 122-byte record and the 3.04 one only.
    const bool ports = kind == Rs232Kind::Record122 || kind == Rs232Kind::Record305;
    // Widths in the order of CardPorts: "CrdtCrdPort" takes bytes 117 and 118, the others 119, 120
    // and 121, which is the last byte of the 122-byte record.
    const int widths[] = {2, 1, 1, 1};
    at = 117;
    for (int i = 0; i < 4; ++i) {
        l.fields.append(Short(QLatin1String(CardPorts[i])));
        if (ports)
            l.record.push_back({CardPorts[i], at, widths[i], Codec::BcdU});
        at += widths[i];
    }
    // Bytes 122 and 123 complete the 124 bytes of this kind.
    if (kind == Rs232Kind::Record305) {
        bcd("DbtCrdPort", 122, 1);
        bcd("DbtLogPort", 123, 1);
    }
    return l;
}

// The argument rs232Bytes is the length of the RS-232 record behind the printer tables. It must
// equal RecordBytes of the kind that shares the block: 3 x 79 + 122 gives the same 359 bytes that
// RS232Layout arrives at.
TableLayout PrinterLayout(int rs232Bytes, int countByte)
{
    TableLayout l;
    l.tableName = QStringLiteral("tEcrPrgKwa3000PrntrTbl");
    l.recSize = PrinterRecordBytes;
    l.perBlock = PrinterTables;
    l.defaultRows = PrinterTables;
    l.exactRows = PrinterTables;
    l.extraBytes = rs232Bytes;
    l.sharesBlock = true;
    l.countByte = countByte;
    l.caps = EcrPrgMaint;
    // "Table" is the key of the row and has no place in the 79 bytes.
    l.numberField = "Table";
    l.maintForm = QStringLiteral("TFmEcrPrgKwa3000PrntrTbl");
    const QString table = QStringLiteral("Table");
    l.fields = {Short(table), Short(QStringLiteral("Dflt")), Short(QStringLiteral("DfltBkup"))};
    l.record = {{"Dflt", 0, 2, Codec::BcdU}, {"DfltBkup", 2, 2, Codec::BcdU}};
    // Names run "Reg 01", "Prnt 01", "Bkup 01", "Reg 02" and so on. The list is static so that the
    // constData() pointers put into the record stay valid after this function returns.
    static const QByteArrayList names = [] {
        QByteArrayList list;
        for (int n = 1; n <= 15; ++n) {
            const QByteArray two = QByteArray::number(n).rightJustified(2, '0');
            list << "Reg " + two << "Prnt " + two << "Bkup " + two;
        }
        return list;
    }();
    // Each n takes five bytes after the four of the defaults: n = 1 has its "Reg" at 4, "Prnt" at
    // 5 and "Bkup" at 7; n = 15 has them at 74, 75 and 77, ending with byte 78, the last of the
    // 79.
    for (int n = 1; n <= 15; ++n) {
        const char *reg = names[3 * (n - 1)].constData();
        const char *prnt = names[3 * (n - 1) + 1].constData();
        const char *bkup = names[3 * (n - 1) + 2].constData();
        l.fields += {Short(QLatin1String(reg)), Short(QLatin1String(prnt)), Short(QLatin1String(bkup))};
        l.record.push_back({reg, 5 * n - 1, 1, Codec::BcdU});
        l.record.push_back({prnt, 5 * n, 2, Codec::BcdU});
        l.record.push_back({bkup, 5 * n + 2, 2, Codec::BcdU});
    }
    l.indexes = {Primary({table})};
    return l;
}

// The position of a word in the list is the code stored in the table, so words may be added at the
// end but not reordered.
struct CodedField
{
    const char *field;
    QStringList words;
};

const QList<CodedField> &CodedFields()
{
    static const QStringList printers = {QStringLiteral("IDP3541"), QStringLiteral("DP8340"),
        QStringLiteral("TM-300"), QStringLiteral("TM-T80")};
    static const QList<CodedField> fields
        = {{"Printer Type1", printers}, {"printer Type2", printers}, {"printer Type3", printers},
            {"KVS Method", {QStringLiteral("Line"), QStringLiteral("Subtotal"), QStringLiteral("Tender")}},
            {"BaseWeight", {QStringLiteral("Pounds"), QStringLiteral("Kilograms")}},
            {"Rounding", {QStringLiteral("Down"), QStringLiteral("Standard"), QStringLiteral("Up")}}};
    return fields;
}

} // namespace

const TableLayout &tEcrPrgKwa3000RS232Config::Layout() const
{
    static const TableLayout layout = RS232Layout(Rs232Kind::Record122);
    return layout;
}

tEcrPrgKwa3000RS232Config::~tEcrPrgKwa3000RS232Config()
{
    // The table is a component of the data module, so the program lets go of it before the module
    // is destroyed. The other order would leave it pointing at a deleted table.
    SetPrgTable(nullptr);
    m_dataModule.reset();
}

void tEcrPrgKwa3000RS232Config::CreateTableObject()
{
    // The module is made once and kept for later calls.
    if (!m_dataModule)
        m_dataModule = std::make_unique<TdmEcrPrgKwa3000RS232Config>(*this);
    // The choice goes by the object's class: the 3.03 class, though its record is also 124 bytes
    // long, uses the plain table.
    SetPrgTable(Is<tEcrPrgKwa3000RS232Config305>() ? m_dataModule->tblEcrPrgKwa3000RS232Config305()
                                                   : m_dataModule->tblEcrPrgKwa3000RS232Config());
}

// On entry position stands at the RS-232 record, so the block's data starts RS232At bytes earlier.
// Those bytes are noted before the base decode, which takes position by reference and may move it.
// The class test at the end is needed because the 3.03 and 3.04 records have the same length but
// only the latter holds the card ports.
void tEcrPrgKwa3000RS232Config::DecodeRecord(
    Table &table, const TRecBuffer &buffer, int recordIndex, int &position)
{
    // The printer tables' place before the record: where the register has
    // no printer tables, no table reads it and a send writes zero bytes
    // there.
    if (!LinkedPrg())
        NoteBytesNoTableHolds(*this, buffer, position - RS232At, RS232At,
            QStringLiteral("block %1, before the record").arg(BlkNo));
    TLayoutPrg::DecodeRecord(table, buffer, recordIndex, position);
    // Only the 122-byte record and the 3.04 one carry the card ports.
    if (PrgRecSize() != 122 && !Is<tEcrPrgKwa3000RS232Config305>())
        for (const char *field : CardPorts)
            table.fieldByName(QLatin1String(field)).setAsInteger(0);
}

const TableLayout &tEcrPrgKwa3000RS232Config221::Layout() const
{
    static const TableLayout layout = RS232Layout(Rs232Kind::Record116);
    return layout;
}

// The linked printer table must be the one laid out for a 116-byte record behind it.
const TClassRef *tEcrPrgKwa3000RS232Config221::LinkedPrgClass() const
{
    return &::tEcrPrgKwa3000PrntrTbl221::StaticClass();
}

void tEcrPrgKwa3000RS232Config221::DecodeRecord(
    Table &table, const TRecBuffer &buffer, int recordIndex, int &position)
{
    tEcrPrgKwa3000RS232Config::DecodeRecord(table, buffer, recordIndex, position);
    for (int i = 0; i < 5; ++i) {
        // The list is empty when the table had no row before the receive; the flags then become
        // false.
        const QVariant kept = i < m_keptFlags.size() ? m_keptFlags[i] : QVariant(false);
        table.fieldByName(QLatin1String(CreditFlags[i])).setValue(kept);
    }
}

// The flags have to be read before the base class takes in the transfer, because DecodeRecord
// writes them back into the row it decodes.
void tEcrPrgKwa3000RS232Config221::ReadTransferFile(TWorkFile &file)
{
    m_keptFlags.clear();
    Table *table = nullptr;
    OpenTable(table);
    if (table->first())
        for (const char *field : CreditFlags)
            m_keptFlags.append(table->fieldByName(QLatin1String(field)).value());
    table->close();
    // The list is emptied on failure as well as on success, so that a later decode cannot bring
    // back flags from an earlier receive.
    try {
        tEcrPrgKwa3000RS232Config::ReadTransferFile(file);
    } catch (...) {
        m_keptFlags.clear();
        throw;
    }
    m_keptFlags.clear();
}

const TableLayout &tEcrPrgKwa3000RS232Config303::Layout() const
{
    static const TableLayout layout = RS232Layout(Rs232Kind::Record124);
    return layout;
}

// The 3.04 class inherits this link, which fits because both records are 124 bytes long.
const TClassRef *tEcrPrgKwa3000RS232Config303::LinkedPrgClass() const
{
    return &::tEcrPrgKwa3000PrntrTbl303::StaticClass();
}

const TableLayout &tEcrPrgKwa3000RS232Config305::Layout() const
{
    static const TableLayout layout = RS232Layout(Rs232Kind::Record305);
    return layout;
}

const TableLayout &tEcrPrgKwa3000PrntrTbl::Layout() const
{
    static const TableLayout layout = PrinterLayout(122, BlockRecords);
    return layout;
}

const TableLayout &tEcrPrgKwa3000PrntrTbl221::Layout() const
{
    static const TableLayout layout = PrinterLayout(116, BlockRecords);
    return layout;
}

const TableLayout &tEcrPrgKwa3000PrntrTbl303::Layout() const
{
    static const TableLayout layout = PrinterLayout(124, BlockRecords303);
    return layout;
}

QStringList RS232CodeWords(const QString &field)
{
    for (const CodedField &coded : CodedFields())
        if (field.compare(QLatin1String(coded.field), Qt::CaseInsensitive) == 0)
            return coded.words;
    return {};
}

// For "KVS Method" code 1 gives "Subtotal", while 3 or a value that is no number gives an empty
// text.
QString RS232CodeText(const QString &field, const QVariant &code)
{
    if (code.isNull())
        return QString();
    bool ok = false;
    const int n = code.toInt(&ok);
    const QStringList words = RS232CodeWords(field);
    return ok && n >= 0 && n < words.size() ? words[n] : QString();
}

// For a printer type "300" gives 2, and "TM" also gives 2 because "TM-300" stands before "TM-T80".
// An empty text is contained in every word and so gives code 0.
QVariant RS232CodeFromText(const QString &field, const QString &text, const QVariant &current)
{
    if (current.isNull())
        return current;
    const QString trimmed = text.trimmed();
    const QStringList words = RS232CodeWords(field);
    for (int n = 0; n < words.size(); ++n)
        if (words[n].contains(trimmed, Qt::CaseInsensitive))
            return n;
    return current;
}

void BooleanTexts(kwa::db::Field field, const QString &trueText, const QString &falseText)
{
    // The handlers hold their own copies of the words, since they run long after this call has
    // returned.
    field.setOnGetText([trueText, falseText](const kwa::db::Field &f, bool) {
        return f.isNull() ? QString() : (f.asBool() ? trueText : falseText);
    });
    field.setOnSetText([trueText, falseText](kwa::db::Field &f, const QString &text) {
        if (text.isEmpty()) {
            f.clear();
            return;
        }
        // The typed text must be the beginning of the word, so "d" is enough for "Disabled". It is
        // not trimmed: a leading blank gets it refused.
        const auto starts
            = [&text](const QString &word) { return word.startsWith(text, Qt::CaseInsensitive); };
        if (starts(falseText))
            f.setAsBool(false);
        else if (starts(trueText))
            f.setAsBool(true);
        else
            throw Exception(
                QStringLiteral("'%1' is not a valid boolean value for field '%2'").arg(text, f.name()));
    });
}

void InstallRS232Texts(Table &table)
{
    for (const CodedField &coded : CodedFields()) {
        // A column the table lacks is skipped rather than treated as an error.
        kwa::db::Field field = table.findField(QLatin1String(coded.field));
        if (!field.isValid())
            continue;
        field.setOnGetText([](const kwa::db::Field &f, bool) { return RS232CodeText(f.name(), f.value()); });
        field.setOnSetText([](kwa::db::Field &f, const QString &text) {
            const QVariant current = f.value();
            const QVariant code = RS232CodeFromText(f.name(), text, current);
            // The field is written only when the code really changes; a text that matches no word
            // leaves it alone.
            if (code != current)
                f.setValue(code);
        });
    }
    const struct
    {
        const char *field;
        const char *trueText;
        const char *falseText;
    } switches[] = {{"ScaleEnable", "Enabled", "Disabled"}, {"ScaleAuto", "Automatic Entry", "Manual Entry"},
        {"ManualEntry", "Allowed", "Disallowed"}};
    for (const auto &s : switches) {
        const kwa::db::Field field = table.findField(QLatin1String(s.field));
        if (field.isValid())
            BooleanTexts(field, QLatin1String(s.trueText), QLatin1String(s.falseText));
    }
}

void RegisterKwa3000RS232Config()
{
    // A class added to this file needs an entry here as well.
    for (const TClassRef *cls : {&tEcrPrgKwa3000RS232Config::StaticClass(),
             &tEcrPrgKwa3000RS232Config221::StaticClass(), &tEcrPrgKwa3000RS232Config303::StaticClass(),
             &tEcrPrgKwa3000RS232Config305::StaticClass(), &tEcrPrgKwa3000PrntrTbl::StaticClass(),
             &tEcrPrgKwa3000PrntrTbl221::StaticClass(), &tEcrPrgKwa3000PrntrTbl303::StaticClass()})
        SetKwa3000ProgramClass(*cls);
}

} // namespace kwa::prg
