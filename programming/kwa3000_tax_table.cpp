/*
 * Converts tax table rows to and from the register's 166-byte records, and checks and splits the
 * values typed for them. The shared layout code carries the first 18 bytes; the break list after
 * them is handled here, because its marks have no place in the row. In the record the
 * non-repeating breaks, a separator, the repeating breaks and a terminator follow each other; in
 * the row the breaks run on without marks and "Flag" counts the non-repeating ones. After
 * decoding, the row is encoded again to note what a send would change. The list functions at the
 * end turn the same row form into two lists of cells and back.
 */
#include "programming/kwa3000_tax_table.h"

#include "programming/field_rules.h"

#include "platform/db/table.h"

#include <QByteArrayList>

#include <algorithm>
#include <array>

using kwa::db::Table;

namespace kwa::prg {

namespace {

// The break list: 72 positions of two bytes from record byte 18.
constexpr int BreaksAt = 18;
constexpr int64_t Mark = 65535; // 0xFF 0xFF: separator and terminator

// Positions count from 1: position 1 is at record byte 18 and position 72 at byte 160. Decoding
// may also ask for position 73, at byte 162, which still lies inside the 166-byte record.
int PositionAt(int p)
{
    return BreaksAt + 2 * (p - 1);
}

// The names run from "Break 01" to "Break 72", padded to two digits. The layout and TaxBreakField
// both take them from here, so the table's fields and the code that reads them cannot drift apart.
const QByteArrayList &BreakNames()
{
    static const QByteArrayList names = [] {
        QByteArrayList list;
        for (int n = 1; n <= tEcrPrgKwa3000TaxTable::Positions; ++n)
            list.append("Break " + QByteArray::number(n).rightJustified(2, '0'));
        return list;
    }();
    return names;
}

TableLayout TaxTableLayout()
{
    TableLayout l;
    l.tableName = QStringLiteral("EcrPrgKwa3000TaxTable");
    l.recSize = 166;
    l.perBlock = 4;
    l.defaultRows = 4;
    l.numberField = "Number";
    l.maintForm = QStringLiteral("TFrmEcrPrgMntGrd");
    l.detailForm = QStringLiteral("TFrmEcrPrgKwa3000TaxTableFm");
    l.printForm = QStringLiteral("TFrmEcrPrgKwa3000TaxTableQr");
    const QString number = QStringLiteral("Number");
    l.fields = {Short(number), Short(QStringLiteral("Type")), Number(QStringLiteral("Max Non-Tax Amt")),
        Number(QStringLiteral("Tax Percent")), Short(QStringLiteral("Tax Calc First Num")),
        Short(QStringLiteral("Tax Calc Second Num")), Number(QStringLiteral("Max Non Tax")),
        Number(QStringLiteral("First Tax"))};
    for (const QByteArray &name : BreakNames())
        l.fields.append(Number(QLatin1String(name)));
    l.fields.append(Short(QStringLiteral("Flag")));
    // These entries fill bytes 0 to 17 without a gap, which is why the break list starts at 18.
    // The breaks and "Flag" are fields without an entry here, so DecodeRecord and EncodeRecord
    // must move them themselves.
    l.record = {{"Type", 0, 1, Codec::BcdU}, {"Max Non-Tax Amt", 1, 3, Codec::BcdS, 0, 100.0},
        {"Tax Percent", 4, 3, Codec::BcdS, 0, 1000.0}, {"Tax Calc First Num", 7, 3, Codec::BcdS},
        {"Tax Calc Second Num", 10, 2, Codec::BcdS}, {"Max Non Tax", 12, 3, Codec::BcdS, 0, 100.0},
        {"First Tax", 15, 3, Codec::BcdS, 0, 100.0}};
    l.indexes = {Primary({number})};
    return l;
}

bool IsBreakCellEnd(const QString &cell)
{
    return cell.isEmpty() || cell == QLatin1String("0");
}

} // namespace

const TableLayout &tEcrPrgKwa3000TaxTable::Layout() const
{
    static const TableLayout layout = TaxTableLayout();
    return layout;
}

// `n` must be 1 to 72; the list is indexed without a check.
QString TaxBreakField(int n)
{
    return QLatin1String(BreakNames().at(n - 1));
}

void tEcrPrgKwa3000TaxTable::DecodeRecord(
    Table &table, const TRecBuffer &buffer, int recordIndex, int &position)
{
    DecodeLayoutRecord(*this, Layout(), table, buffer, recordIndex, position);
    // The first mark is the separator: from position 3 on, and in position 2
    // after a break in position 1 (a list of one non-repeating break). A mark
    // in position 1 starts the empty list: the mark after it is no separator.
    const bool startsEmpty = DecodeBcd(buffer, position + PositionAt(1), 2, true) == Mark;
    // `shift` becomes 1 once the separator is found, so later breaks are read one position further
    // on. The list 10, 20, mark, 30, mark gives breaks 10, 20, 30 and then 0, with "Flag" 2: at p
    // = 3 the mark is skipped and 30 is read from position 4.
    int flag = 0;
    int shift = 0;
    for (int p = 1; p <= Positions; ++p) {
        int64_t value = DecodeBcd(buffer, position + PositionAt(p + shift), 2, true);
        // Requiring `flag` to be 0 lets only one mark act as separator; a later one is the
        // terminator and is stored as 0 below.
        if (value == Mark && flag == 0 && (p >= 3 || (p == 2 && !startsEmpty))) {
            flag = p - 1;
            shift = 1;
            value = DecodeBcd(buffer, position + PositionAt(p + shift), 2, true);
        }
        StoreInteger(table, TaxBreakField(p), value == Mark ? 0 : value);
    }
    StoreInteger(table, QStringLiteral("Flag"), flag);
    NoteLayoutBytesNotSentBack(*this, Layout(), table, buffer, recordIndex, position, BreaksAt);
    // Must come after the breaks and "Flag" are stored, since it encodes the row again, and before
    // `position` moves on, since it needs the start of this record.
    NoteBreaksNotSentBack(table, buffer, position);
    position += PrgRecSize();
}

void tEcrPrgKwa3000TaxTable::NoteBreaksNotSentBack(Table &table, const TRecBuffer &buffer, int position)
{
    if (!NotesNotSentBack())
        return;
    // The list from its first position to the record's end, as received and
    // as the send writes it from the row (into a zero record).
    const int from = position + BreaksAt;
    const int end = position + PrgRecSize();
    const auto got = buffer.cbegin() + from;
    // Break `p` as stored, the `length` received bytes at `at` and what
    // the send writes instead.
    const auto note = [&](int p, int at, int length, const QString &sent) {
        NoteNotSentBack(TaxBreakField(p),
            QStringLiteral("record %1").arg(table.fieldByName(QStringLiteral("Number")).asString()),
            table.fieldByName(TaxBreakField(p)).asString(),
            QByteArray(reinterpret_cast<const char *>(buffer.data()) + at, length), sent);
    };
    // Starts as zeros because EncodeRecord leaves the positions after the terminator untouched;
    // received bytes there that are not zero then show up as a difference.
    TRecBuffer again {};
    // EncodeRecord advances the position it is given, so it gets a copy.
    int at = position;
    try {
        EncodeRecord(again, table, 0, at);
    } catch (const Exception &) {
        // Encoding throws when "Flag" is out of range or a break does not fit. That is noted
        // against the first break and not passed on, so the receive continues.
        note(1, from, 4, QStringLiteral("nothing: the send refuses the value"));
        return;
    }
    const auto sent = again.cbegin() + from;
    const auto [first, other] = std::mismatch(got, buffer.cbegin() + end, sent);
    if (first == buffer.cbegin() + end)
        return;
    // The send writes the empty list: every break shown goes, whatever
    // position differs first (a list of zero bytes, a list without marks).
    constexpr std::array<uint8_t, 4> empty {0xFF, 0xFF, 0xFF, 0xFF};
    if (std::equal(empty.begin(), empty.end(), sent)) {
        note(1, from, 4, QStringLiteral("FF FF FF FF: the list goes out empty, without a break"));
        return;
    }
    // Named by the position that differs first (the four bytes after the
    // last position by the last break).
    const int offset = int(first - buffer.cbegin()) - from;
    // A difference at list byte 5 gives 5 / 2 + 1 = position 3. One at byte 145, past the last
    // position, would give 73 and is held at 72.
    const int p = std::min(offset / 2 + 1, int(Positions));
    const int bytesAt = from + 2 * (p - 1);
    // For the last position the note covers bytes 160 to 165, that is, its own two bytes and the
    // four that follow.
    const int length = p == Positions ? end - bytesAt : 2;
    note(p, bytesAt, length,
        QString::fromLatin1(
            QByteArray(reinterpret_cast<const char *>(again.data()) + bytesAt, length).toHex(' ').toUpper()));
}

void tEcrPrgKwa3000TaxTable::EncodeRecord(TRecBuffer &buffer, Table &table, int, int &position)
{
    // The first 18 bytes are written before "Flag" is checked, so when this throws the buffer is
    // already partly filled and `position` has not advanced.
    EncodeLayoutRecord(*this, Layout(), buffer, table, position);
    const int64_t flag = table.fieldByName(QStringLiteral("Flag")).asInt64();
    // The separator must find a place after the non-repeating breaks.
    if (flag < 0 || flag > Positions - 1)
        throw ERecMismatch(QStringLiteral("Tax table %1: \"Flag\" (the number of non-repeating breaks) is %2; "
                                          "it must be 0 to %3. Nothing was sent.")
                               .arg(table.fieldByName(QStringLiteral("Number")).asString())
                               .arg(flag)
                               .arg(Positions - 1));
    // The breaks are kept in floating-point fields, so they are rounded to whole numbers before
    // they are compared or encoded.
    const auto breakValue
        = [&table](int n) { return qRound64(table.fieldByName(TaxBreakField(n)).asFloat()); };
    // A break the register's field cannot hold is refused by its own name.
    const auto encodeBreak = [&](int at, int n) {
        try {
            EncodeBcd(buffer, at, 2, true, breakValue(n));
        } catch (EFieldOverflow &overflow) {
            // The exception is caught by reference, so the plain `throw` below passes on the same
            // object with the field name filled in.
            overflow.Field = TaxBreakField(n);
            throw;
        }
    };
    // The empty list is two marks in a row. A "Flag" of 0 sends it whatever breaks the row holds.
    if (flag == 0 || breakValue(1) == Mark) {
        EncodeBcd(buffer, position + PositionAt(1), 2, false, Mark);
        EncodeBcd(buffer, position + PositionAt(2), 2, false, Mark);
    } else {
        // With "Flag" 2 and breaks 10, 20, 30, 0, positions 1 and 2 take 10 and 20, position 3 the
        // separator and position 4 break 3, which is 30. At position 5 break 4 is 0 but break 3 is
        // not, so the terminator goes there; from position 6 on nothing is written.
        for (int p = 1; p <= Positions; ++p) {
            const int at = position + PositionAt(p);
            if (p == flag + 1)
                EncodeBcd(buffer, at, 2, false, Mark);
            else if (p <= flag)
                encodeBreak(at, p);
            else if (breakValue(p - 1) != 0) // the repeating breaks, one place on
                encodeBreak(at, p - 1);
            else if (p == flag + 2 || breakValue(p - 2) != 0)
                // The terminator: after the last repeating break, or right
                // after the separator when there is none (whatever the last
                // non-repeating break is, 0 included).
                EncodeBcd(buffer, at, 2, false, Mark);
        }
    }
    position += PrgRecSize();
}

// The marks go in after the base class has written its blank record, so that it cannot overwrite
// them. They are the same empty list that EncodeRecord writes.
void tEcrPrgKwa3000TaxTable::EncodeBlankRecord(TRecBuffer &buffer, int position)
{
    TLayoutPrg::EncodeBlankRecord(buffer, position);
    EncodeBcd(buffer, position + PositionAt(1), 2, false, Mark);
    EncodeBcd(buffer, position + PositionAt(2), 2, false, Mark);
}

// The order matters: a type's number is its place in the list, counted from 1, and TaxTypeText
// relies on that. The same number therefore means different things by table: 2 is "Tax By Table"
// in tables 1 and 2 but "%-VAT" in table 4.
QStringList TaxTypeChoices(int tableNumber)
{
    if (tableNumber == 3)
        return {QStringLiteral("Tax By %"), QStringLiteral("Tax By %-GST Tax is Add On"),
            QStringLiteral("Tax By %-GST Tax is VAT")};
    if (tableNumber == 4)
        return {QStringLiteral("%-Add On"), QStringLiteral("%-VAT")};
    return {QStringLiteral("Tax By %"), QStringLiteral("Tax By Table"), QStringLiteral("Tax By VAT")};
}

QString TaxTypeText(int type, int tableNumber)
{
    const QStringList choices = TaxTypeChoices(tableNumber);
    // A type the table does not offer, such as 3 in table 4, gives an empty text.
    return type >= 1 && type <= choices.size() ? choices[type - 1] : QString();
}

std::optional<int> TaxTypeFromText(const QString &text)
{
    // No table number is needed, because a text shared by several tables, such as "Tax By %", has
    // the same number in each. A text added to TaxTypeChoices must be added here too, in capitals,
    // as the input is compared in upper case.
    static const QList<std::pair<QString, int>> types = {{QStringLiteral("TAX BY %"), 1},
        {QStringLiteral("TAX BY TABLE"), 2}, {QStringLiteral("TAX BY VAT"), 3},
        {QStringLiteral("TAX BY %-GST TAX IS ADD ON"), 2}, {QStringLiteral("TAX BY %-GST TAX IS VAT"), 3},
        {QStringLiteral("%-ADD ON"), 1}, {QStringLiteral("%-VAT"), 2}};
    const QString upper = text.toUpper();
    for (const auto &[name, type] : types)
        if (upper == name)
            return type;
    return std::nullopt;
}

// The table number is needed because type 2 means a break table only in tables 1 and 2.
bool UsesBreakTable(int type, int tableNumber)
{
    return type == 2 && (tableNumber == 1 || tableNumber == 2);
}

std::optional<TaxCheck> CheckTaxAmounts(
    double maxNonTaxAmt, double taxPercent, double maxNonTax, double firstTax)
{
    struct Limit
    {
        const char *field;
        double value;
        double limit;
        const char *text;
    };
    const Limit limits[]
        = {{"Max Non-Tax Amt", maxNonTaxAmt, MostTaxAmount, "99.99"},
            {"Tax Percent", taxPercent, MostTaxPercent, "99.999"}, {"Max Non Tax", maxNonTax, MostTaxAmount, "99.99"},
            {"First Tax", firstTax, MostTaxAmount, "99.99"}};
    // The first field over its limit is reported and the rest are not looked at, so the order of
    // the list decides which message appears. A value equal to its limit passes.
    for (const Limit &l : limits)
        if (l.value > l.limit)
            return TaxCheck {
                QLatin1String(l.field), l.limit, QStringLiteral("Max Value is ") + QLatin1String(l.text)};
    return std::nullopt;
}

// Returns the text for the cell and a message, which is empty when the value is accepted. With
// limits 1 and 500, "600" gives "500" and "0" gives "1", each with its message; an empty cell is
// not a number and gives "1".
BreakCellCheck CheckBreakCell(const QString &text, int least, int most)
{
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok);
    if (!ok)
        return {QStringLiteral("1"), QStringLiteral("Not a valid integer value")};
    if (value > most)
        return {QString::number(most), QStringLiteral("Max Value is %1").arg(most)};
    if (value < least)
        return {QString::number(least), QStringLiteral("Min Value is %1").arg(least)};
    return {text, QString()};
}

// Counting stops at the first empty or "0" cell, so 10, 20, 0, 40 counts as 2 and the 40 is
// ignored.
int CountBreaks(const QStringList &cells)
{
    int n = 0;
    while (n < cells.size() && !IsBreakCellEnd(cells[n]))
        ++n;
    return n;
}

QString CheckBreakTotal(const QStringList &nonRepeat, const QStringList &repeat)
{
    if (CountBreaks(nonRepeat) + CountBreaks(repeat) > MostTaxBreaks)
        return QStringLiteral("The total number of repeat and non repeat breaks must not exceed %1.")
            .arg(MostTaxBreaks);
    return QString();
}

TaxBreaks BreaksFromLists(const QStringList &nonRepeat, const QStringList &repeat)
{
    TaxBreaks row;
    // Non-repeating breaks take their places first and repeating ones get what is left, so a total
    // over the limit loses breaks from the end of the repeating list. CheckBreakTotal reports that
    // case.
    const int n = std::min(CountBreaks(nonRepeat), MostTaxBreaks);
    const int r = std::min(CountBreaks(repeat), MostTaxBreaks - n);
    for (int i = 0; i < n; ++i)
        row.breaks.append(nonRepeat[i].trimmed().toInt());
    for (int j = 0; j < r; ++j)
        row.breaks.append(repeat[j].trimmed().toInt());
    // The row is filled up with zeros because a 0 after the repeating breaks is what makes
    // EncodeRecord place the terminator.
    while (row.breaks.size() < MostTaxBreaks)
        row.breaks.append(0);
    // With non-repeating 10, 20 and repeating 30, the row holds 10, 20, 30 and zeros, and the flag
    // is 2.
    row.flag = n + r > 0 ? n : 0;
    return row;
}

void ListsFromBreaks(const TaxBreaks &row, QStringList &nonRepeat, QStringList &repeat)
{
    nonRepeat.clear();
    repeat.clear();
    if (!row.breaks.isEmpty() && row.breaks[0] == Mark)
        return;
    // The row 10, 20, 30, 0 with flag 2 gives 10, 20 and 30, 0: the filling zeros stay in the
    // repeating list, where CountBreaks stops at them.
    for (int k = 1; k <= MostTaxBreaks && k <= row.breaks.size(); ++k) {
        const int value = row.breaks[k - 1];
        if (k <= row.flag)
            nonRepeat.append(QString::number(value));
        else
            repeat.append(value == Mark ? QStringLiteral("0") : QString::number(value));
    }
}

void RegisterKwa3000TaxTable()
{
    SetKwa3000ProgramClass(tEcrPrgKwa3000TaxTable::StaticClass());
}

} // namespace kwa::prg
