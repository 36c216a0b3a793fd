/*
 * Describes each of the register's text tables as a TableLayout, from which the layout framework
 * converts between rows and block bytes. Small builder functions make the layouts, and the
 * KWA_PRG_LAYOUT lines bind one to each class. The KWA_PRG_LINK lines chain the 2.21 classes from
 * the head down to the approval messages, where the chain ends. Two classes step outside this
 * scheme: the head writes no block, and the agreement message reads and writes its record by hand.
 * RegisterKwa3000Messages makes the classes known to the register layer.
 */
#include "programming/kwa3000_messages.h"

#include "core/code_page.h"
#include "programming/kwa3000_data_modules.h"

using kwa::db::Table;

namespace kwa::prg {

namespace {

const QString Num = QStringLiteral("Number");
const QString Descriptor = QStringLiteral("Descriptor");

// The data area of block 1, shared by the four block-1 tables.
constexpr int Block1Bytes = 740;

// The agreement record is 40 x 16 = 640 bytes, the same total as the four raw byte fields (200 +
// 200 + 200 + 40).
constexpr int AgreementLine = 40;
constexpr int AgreementLines = 16;

// Gives a field name as a plain character pointer that stays good for the life of the program,
// because nothing is removed from the list. When the list grows, the QByteArray objects move but
// their characters on the heap do not, so pointers handed out earlier still hold.
const char *Keep(const QString &name)
{
    static QList<QByteArray> names;
    names.append(name.toLatin1());
    return names.last().constData();
}

// A block-1 table of text fields of one width, at its offset in block 1.
TableLayout Block1Layout(
    const char *table, int offset, const QStringList &fields, int width, const char *form)
{
    TableLayout l;
    l.tableName = QLatin1String(table);
    l.recSize = int16_t(fields.size() * width);
    l.perBlock = 1;
    l.firstBlock = 1;
    l.lastBlock = 1;
    l.recordOffset = offset;
    // Together, record and extra bytes make up the whole data area: the tax names take 4 x 8 = 32
    // bytes and leave 708. The four tables meet without a gap: 0 + 192, 192 + 32, 224 + 36, 260 +
    // 480 = 740. A change of width or count in one therefore moves the offsets of those after it.
    l.extraBytes = Block1Bytes - l.recSize;
    l.defaultRows = 1;
    l.exactRows = 1;
    l.caps = EcrPrgMaint;
    for (int i = 0; i < fields.size(); ++i) {
        l.fields.append(Alpha(fields[i], width));
        l.record.push_back({Keep(fields[i]), i * width, width, Codec::Text});
    }
    l.maintForm = QLatin1String(form);
    return l;
}

// The numbers run from 1 and the results become column names, so the padding matters: "Month 01"
// with two digits, "Tax 1" without.
QStringList Names(const char *prefix, int count, bool twoDigits)
{
    QStringList names;
    for (int k = 1; k <= count; ++k)
        names.append(QLatin1String(prefix)
            + (twoDigits ? QStringLiteral("%1").arg(k, 2, 10, QLatin1Char('0')) : QString::number(k)));
    return names;
}

// The head has no record bytes and its block range is 0 to 0. It has the send and receive
// capabilities, where the member tables carry EcrPrgMaint.
TableLayout MessagesLayout()
{
    TableLayout l;
    l.tableName = QStringLiteral("tEcrPrgKwa3000Messages");
    l.recSize = 0;
    l.perBlock = 1;
    l.firstBlock = 0;
    l.lastBlock = 0;
    l.extraBytes = Block1Bytes;
    l.defaultRows = 1;
    l.caps = tEcrPrgCapSet(EcrPrgSend) | EcrPrgReceive;
    l.fields = {Timestamp(QStringLiteral("Last Saved"))};
    return l;
}

// Eight lines of 24 bytes fill 192 bytes, which is just where the tax names begin.
TableLayout LogoMsgsLayout()
{
    QStringList lines = Names("Preamble Logo ", 4, false) + Names("Postamble Logo ", 4, false);
    return Block1Layout("tEcrPrgKwa3000LogoMsgs", 0, lines, 24, "TfrmEcrPrgKwa3000LogoMsgs");
}

TableLayout SysDescLayout()
{
    TableLayout l = Block1Layout(
        "tEcrPrgKwa3000SysDesc", 260, Names("Descriptor", 60, true), 8, "TfrmEcrPrgKwa3000SysDesc");
    // Number is put in front only after Block1Layout has worked out the record from the 60 texts.
    // It gets a column and the primary index but no record entry, so the record stays 60 x 8 = 480
    // bytes.
    l.fields.prepend(Short(Num));
    l.indexes = {Primary({Num})};
    l.numberField = "Number";
    return l;
}

// A member of numbered records of one text field.
TableLayout NumberedTextLayout(const char *table, int recSize, int perBlock, int first, int last, int rows,
    int width, Codec codec, const char *print)
{
    // The rows must fit the blocks given: 135 error messages at 50 a block need blocks 3 to 5 (50
    // + 50 + 35), and the 99 of 2.21 need only 3 and 4.
    TableLayout l;
    l.tableName = QLatin1String(table);
    l.recSize = int16_t(recSize);
    l.perBlock = int16_t(perBlock);
    l.firstBlock = first;
    l.lastBlock = last;
    l.defaultRows = rows;
    l.mostRows = rows;
    l.caps = EcrPrgMaint;
    l.numberField = "Number";
    l.numberFromBlock = first;
    l.fields = {Short(Num), Alpha(Descriptor, width)};
    l.indexes = {Primary({Num})};
    // The one text takes the whole record, while the column has its own width: an error message
    // has 26 bytes in the record and 25 characters in the table.
    l.record = {{"Descriptor", 0, recSize, codec}};
    l.maintForm = QStringLiteral("TFrmEcrPrgMntGrd");
    l.printForm = QLatin1String(print);
    return l;
}

// No record entries are given here, since DecodeRecord and EncodeRecord of the class move the
// bytes themselves.
TableLayout AgrmntMsgLayout()
{
    TableLayout l;
    l.tableName = QStringLiteral("EcrPrgKwa3000AgrmntMsg");
    l.recSize = AgreementLine * AgreementLines;
    l.perBlock = 1;
    l.firstBlock = 7;
    l.lastBlock = 7;
    l.defaultRows = 1;
    l.caps = EcrPrgMaint;
    l.countByte = 3;
    const QStringList lines = Names("Accept Line ", 5, false) + Names("Credit Line ", 10, false)
        + QStringList {QStringLiteral("Bottom Line")};
    // The sixteen lines (5 + 10 + 1) must stay the first columns and in this order: the record
    // code reaches line i as table.field(i).
    for (const QString &line : lines)
        l.fields.append(Alpha(line, AgreementLine));
    l.fields += {Bytes(QStringLiteral("Message 1"), 200), Bytes(QStringLiteral("Message 2A"), 200),
        Bytes(QStringLiteral("Message 2B"), 200), Bytes(QStringLiteral("Message 3"), 40)};
    l.maintForm = QStringLiteral("TfrmEcrPrgKwa3000AgrmntMsg");
    return l;
}

} // namespace

KWA_PRG_LAYOUT(tEcrPrgKwa3000Messages, MessagesLayout())
KWA_PRG_LAYOUT(tEcrPrgKwa3000LogoMsgs, LogoMsgsLayout())
KWA_PRG_LAYOUT(tEcrPrgKwa3000TaxDesc,
    Block1Layout("tEcrPrgKwa3000TaxDesc", 192, Names("Tax ", 4, false), 8, "TfrmEcrPrgKwa3000TaxDesc"))
KWA_PRG_LAYOUT(tEcrPrgKwa3000MnthDesc,
    Block1Layout("tEcrPrgKwa3000MnthDesc", 224, Names("Month ", 12, true), 3, "TfrmEcrPrgKwa3000MnthDesc"))
KWA_PRG_LAYOUT(tEcrPrgKwa3000SysDesc, SysDescLayout())
KWA_PRG_LAYOUT(tEcrPrgKwa3000RptDesc,
    NumberedTextLayout(
        "tEcrPrgKwa3000RptDesc", 12, 99, 2, 2, 99, 12, Codec::Text, "TfrmEcrPrgKwa3000RptDescQr"))
KWA_PRG_LAYOUT(tEcrPrgKwa3000ErrMsg,
    NumberedTextLayout(
        "tEcrPrgKwa3000ErrMsg", 26, 50, 3, 5, 135, 25, Codec::TextFF, "TFrmEcrPrgKwa3000ErrMsgQr"))
KWA_PRG_LAYOUT(tEcrPrgKwa3000ErrMsg221,
    NumberedTextLayout(
        "EcrPrgKwa3000ErrMsg221", 26, 50, 3, 4, 99, 25, Codec::TextFF, "TFrmEcrPrgKwa3000ErrMsgQr"))
KWA_PRG_LAYOUT(tEcrPrgKwa3000AprvlMsg,
    NumberedTextLayout(
        "tEcrPrgKwa3000AprvlMsg", 35, 12, 6, 6, 12, 35, Codec::Text, "TFrmEcrPrgKwa3000AprMsgQr"))
KWA_PRG_LAYOUT(tEcrPrgKwa3000AprvlMsg221,
    NumberedTextLayout(
        "tEcrPrgKwa3000AprvlMsg", 35, 12, 5, 5, 12, 35, Codec::Text, "TFrmEcrPrgKwa3000AprMsgQr"))
KWA_PRG_LAYOUT(tEcrPrgKwa3000AgrmntMsg, AgrmntMsgLayout())

KWA_PRG_LINK(tEcrPrgKwa3000Messages221, &::tEcrPrgKwa3000LogoMsgs221::StaticClass())
KWA_PRG_LINK(tEcrPrgKwa3000LogoMsgs221, &::tEcrPrgKwa3000TaxDesc221::StaticClass())
KWA_PRG_LINK(tEcrPrgKwa3000TaxDesc221, &::tEcrPrgKwa3000MnthDesc221::StaticClass())
KWA_PRG_LINK(tEcrPrgKwa3000MnthDesc221, &::tEcrPrgKwa3000SysDesc221::StaticClass())
KWA_PRG_LINK(tEcrPrgKwa3000SysDesc221, &::tEcrPrgKwa3000RptDesc221::StaticClass())
KWA_PRG_LINK(tEcrPrgKwa3000RptDesc221, &::tEcrPrgKwa3000ErrMsg221::StaticClass())
KWA_PRG_LINK(tEcrPrgKwa3000ErrMsg221, &::tEcrPrgKwa3000AprvlMsg221::StaticClass())
KWA_PRG_LINK(tEcrPrgKwa3000AprvlMsg221, nullptr)

tEcrPrgKwa3000RptDesc::~tEcrPrgKwa3000RptDesc()
{
    // The table belongs to the data module, so the program has to let go of it before the module
    // is freed.
    SetPrgTable(nullptr);
    m_dataModule.reset();
}

// The module is made on the first call and kept, so a later call hands over the same module's
// table again.
void tEcrPrgKwa3000RptDesc::CreateTableObject()
{
    if (!m_dataModule)
        m_dataModule = std::make_unique<TdmEcrPrgKwa3000>(*this);
    SetPrgTable(m_dataModule->tblEcrPrgKwa3000RptDesc());
}

void tEcrPrgKwa3000Messages::EncodeBlock(TRecBuffer &, int32_t &blkNo, Table &, int32_t &blkLen)
{
    // Both values come back as 0 whatever the caller passed in, and neither the buffer nor the
    // table is touched.
    blkLen = 0;
    blkNo = 0;
}

void tEcrPrgKwa3000AgrmntMsg::DecodeRecord(
    Table &table, const TRecBuffer &buffer, int recordIndex, int &position)
{
    const auto bytes = [&](int offset, int length) {
        return QByteArray(reinterpret_cast<const char *>(buffer.data()) + position + offset, length);
    };
    // The helper above reads straight from memory, so the range of each line goes through
    // CheckField before the first byte is taken.
    for (int i = 0; i < AgreementLines; ++i)
        CheckField(position + i * AgreementLine, AgreementLine);
    // These are the same 640 bytes as the lines, cut differently: 200 bytes are five lines, so
    // Message 1 matches the Accept Lines, 2A and 2B the Credit Lines, and Message 3 the Bottom
    // Line.
    table.fieldByName(QStringLiteral("Message 1")).setAsBytes(bytes(0, 200));
    table.fieldByName(QStringLiteral("Message 2A")).setAsBytes(bytes(200, 200));
    table.fieldByName(QStringLiteral("Message 2B")).setAsBytes(bytes(400, 200));
    table.fieldByName(QStringLiteral("Message 3")).setAsBytes(bytes(600, 40));
    for (int i = 0; i < AgreementLines; ++i) {
        // The line as it came; a zero byte (an unset line) ends it.
        QByteArray line = bytes(i * AgreementLine, AgreementLine);
        const int end = line.indexOf('\0');
        if (end >= 0)
            line.truncate(end);
        table.field(i).setAsString(FromCp1252(line));
    }
    // Comes before position moves on, because it is given the start of the record.
    NoteRecordNotSentBack(*this, Layout(), table, buffer, recordIndex, position, PrgRecSize());
    position += PrgRecSize();
}

// Only the sixteen line columns are sent; the raw Message fields are not read. Each line is padded
// with spaces or cut to 40 bytes, so a line of 9 characters gets 31 spaces and an empty one goes
// out as 40 spaces.
void tEcrPrgKwa3000AgrmntMsg::EncodeRecord(TRecBuffer &buffer, Table &table, int, int &position)
{
    for (int i = 0; i < AgreementLines; ++i)
        CheckField(position + i * AgreementLine, AgreementLine);
    for (int i = 0; i < AgreementLines; ++i) {
        // The register's code page, as every other text: one byte a character.
        const QByteArray line = ToCp1252(table.field(i).asString()).leftJustified(AgreementLine, ' ', true);
        std::copy(line.cbegin(), line.cend(), buffer.begin() + position + i * AgreementLine);
    }
    position += PrgRecSize();
}

void RegisterKwa3000Messages()
{
    // A class added to this group has to be listed here as well, or this function does not pass it
    // to the register layer.
    for (const TClassRef *cls : {&tEcrPrgKwa3000Messages::StaticClass(),
             &tEcrPrgKwa3000Messages221::StaticClass(), &tEcrPrgKwa3000LogoMsgs::StaticClass(),
             &tEcrPrgKwa3000LogoMsgs221::StaticClass(), &tEcrPrgKwa3000TaxDesc::StaticClass(),
             &tEcrPrgKwa3000TaxDesc221::StaticClass(), &tEcrPrgKwa3000MnthDesc::StaticClass(),
             &tEcrPrgKwa3000MnthDesc221::StaticClass(), &tEcrPrgKwa3000SysDesc::StaticClass(),
             &tEcrPrgKwa3000SysDesc221::StaticClass(), &tEcrPrgKwa3000RptDesc::StaticClass(),
             &tEcrPrgKwa3000RptDesc221::StaticClass(), &tEcrPrgKwa3000ErrMsg::StaticClass(),
             &tEcrPrgKwa3000ErrMsg221::StaticClass(), &tEcrPrgKwa3000AprvlMsg::StaticClass(),
             &tEcrPrgKwa3000AprvlMsg221::StaticClass(), &tEcrPrgKwa3000AgrmntMsg::StaticClass()})
        SetKwa3000ProgramClass(*cls);
}

} // namespace kwa::prg
