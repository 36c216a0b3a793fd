/*
 * Turns stored table values into text for comma-separated lines and gives the callers their
 * whole-file and error helpers. A value, from a QVariant or straight from a row, goes through one
 * shared template that picks the text by field kind, using the caller's formats for numbers, dates
 * and times. Memo and blob contents go to a companion buffer shared across calls, and the text
 * keeps just their size, so the order of calls fixes where each content lies. Quoting is a
 * separate step, done by the piece writers.
 */
#include "core/kdb_text.h"

#include "core/code_page.h"
#include "core/kdb_backup.h"
#include "core/row_text.h"
#include "platform/db/table.h"
#include "platform/paths/whole_file.h"

#include <QFile>

#include <algorithm>
#include <charconv>
#include <cmath>

using kwa::db::Field;
using kwa::db::FieldKind;
using kwa::db::Table;

namespace kdbtext {

const QString Crlf = QStringLiteral("\r\n");

// Falls back to what(), read as UTF-8, for exceptions that are not of the Exception type.
QString ErrorText(const std::exception &e)
{
    if (const auto *ex = dynamic_cast<const Exception *>(&e))
        return ex->message();
    return QString::fromUtf8(e.what());
}

constexpr qint64 MsPerDay = 86400000;

// Splits a day count from 1899-12-30 into date and time. The fraction is taken without its sign,
// so it runs forward from midnight on both sides of the base: 2.25 gives 1900-01-01 06:00, and
// -1.25 gives 1899-12-29 06:00.
void SplitDays(double days, QDate &date, QTime &time)
{
    static const QDate base(1899, 12, 30);
    const double whole = std::trunc(days);
    const qint64 ms = std::llround(std::fabs(days - whole) * double(MsPerDay));
    date = base.addDays(qint64(whole));
    time = QTime::fromMSecsSinceStartOfDay(int(ms % MsPerDay));
    // Rounding can turn a fraction just under 1 into a full 86400000 ms. The remainder above then
    // gives midnight, and the date has to move one day to match.
    if (ms >= MsPerDay)
        date = date.addDays(whole >= 0 ? 1 : -1);
}

// Inverse of SplitDays: 1899-12-29 06:00 is day -1 with fraction 0.25, which gives -1.25 and not
// -0.75.
double JoinDays(const QDate &date, const QTime &time)
{
    static const QDate base(1899, 12, 30);
    const qint64 days = base.daysTo(date);
    const double fraction = double(time.msecsSinceStartOfDay()) / double(MsPerDay);
    // Before the base date the fraction counts forward from the whole day.
    return days >= 0 ? double(days) + fraction : double(days) - fraction;
}

namespace {

// A stored value as the line writer reads it: held in a QVariant (a field of
// a cursor), or a field of a row of a forward-only read, read without one.
struct VariantValue
{
    // A reference, so the QVariant must outlive this wrapper.
    const QVariant &stored;
    // Invalid and null both become UnknownType, the single mark for null that AppendValueText
    // tests.
    int typeId() const { return !stored.isValid() || stored.isNull() ? int(QMetaType::UnknownType) : stored.typeId(); }
    qint64 toInt64() const { return stored.toLongLong(); }
    double toDouble() const { return stored.toDouble(); }
    QString toString() const { return stored.toString(); }
    const QVariant &variant() const { return stored; }
};

struct RowValue
{
    const kwa::db::RowView &row;
    int field;
    int typeId() const { return row.typeId(field); }
    qint64 toInt64() const { return row.toInt64(field); }
    double toDouble() const { return row.toDouble(field); }
    QString toString() const { return row.toString(field); }
    QVariant variant() const { return row.value(field); }
};

// Each kind first tries the type it expects and appends without building a QVariant where it can.
// A value of another type breaks out of the switch to the general toText at the end.
template<typename Value>
void AppendValueText(
    QString &out, FieldKind kind, const Value &value, QByteArray &companion, const TRowTextFormats &formats)
{
    const int type = value.typeId();
    const bool null = type == QMetaType::UnknownType;
    if (kind == FieldKind::Memo || kind == FieldKind::Blob) {
        if (null) {
            // A null memo still writes a size of 0, while a null blob leaves the text empty and so
            // differs from an empty blob, which writes 0.
            if (kind == FieldKind::Memo)
                out += u'0';
            return;
        }
        const QByteArray bytes = kind == FieldKind::Memo ? ToCp1252(value.toString()) : value.variant().toByteArray();
        // No separator or offset is stored. After contents of 5 and 3 bytes the texts read 5 and
        // 3, and the second content is found by adding up the sizes before it.
        companion += bytes;
        out += QString::number(bytes.size());
        return;
    }
    if (null)
        return;
    switch (kind) {
    case FieldKind::Alpha:
        if (type == QMetaType::QString) {
            out += value.toString();
            return;
        }
        break;
    case FieldKind::Number:
    case FieldKind::Money:
        if (type == QMetaType::Double) {
            formats.AppendNumber(out, value.toDouble());
            return;
        }
        break;
    case FieldKind::Short:
    case FieldKind::Long:
    case FieldKind::AutoInc:
    case FieldKind::Logical:
        if (type == QMetaType::LongLong) {
            const qint64 number = value.toInt64();
            if (kind == FieldKind::Logical) {
                out += number != 0 ? QLatin1StringView("True") : QLatin1StringView("False");
            } else {
                // The longest qint64 takes 20 characters with its sign. to_chars writes no
                // terminating NUL, so the view below needs its explicit length.
                char digits[24];
                const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
                out += QLatin1StringView(digits, end - digits);
            }
            return;
        }
        break;
    case FieldKind::Date:
    case FieldKind::Timestamp: {
        QDate date;
        QTime time;
        SplitDays(type == QMetaType::Double ? value.toDouble() : value.variant().toDouble(), date, time);
        formats.AppendDate(out, date);
        if (kind == FieldKind::Timestamp) {
            out += u' ';
            formats.AppendTime(out, time);
        }
        return;
    }
    case FieldKind::Time: {
        const qint64 ms = type == QMetaType::LongLong ? value.toInt64() : value.variant().toLongLong();
        // The remainder brings a full day of 86400000 ms back to midnight, as QTime holds less
        // than 24 hours.
        formats.AppendTime(out, QTime::fromMSecsSinceStartOfDay(int(ms % MsPerDay)));
        return;
    }
    case FieldKind::Bytes:
        out += FromCp1252(value.variant().toByteArray());
        return;
    default:
        break;
    }
    out += kwa::db::values::toText(kind, value.variant());
}

} // namespace

// The text is appended unquoted; a comma or quote in it is left for AppendPiece to handle.
void AppendStoredText(
    QString &out, FieldKind kind, const QVariant &stored, QByteArray &companion, const TRowTextFormats &formats)
{
    AppendValueText(out, kind, VariantValue {stored}, companion, formats);
}

void AppendRowText(QString &out, FieldKind kind, const kwa::db::RowView &row, int field, QByteArray &companion,
    const TRowTextFormats &formats)
{
    AppendValueText(out, kind, RowValue {row, field}, companion, formats);
}

QString StoredText(FieldKind kind, const QVariant &stored, QByteArray &companion, const TRowTextFormats &formats)
{
    QString text;
    AppendStoredText(text, kind, stored, companion, formats);
    return text;
}

bool NeedsQuotes(QStringView value)
{
    for (const QChar c : value) {
        if (c == u',' || c == u'"' || c == u'\r' || c == u'\n')
            return true;
    }
    return false;
}

// Quotes only when needed, doubling inner quotes: a"b becomes "a""b". An empty value appends
// nothing.
void AppendPiece(QString &out, QStringView value)
{
    if (!NeedsQuotes(value)) {
        out += value;
        return;
    }
    out += u'"';
    for (const QChar c : value) {
        if (c == u'"')
            out += u'"';
        out += c;
    }
    out += u'"';
}

// Same quoting as the QString overload, but converts to code page 1252 bytes on the way.
void AppendPiece(QByteArray &out, QStringView value)
{
    const char16_t *in = value.utf16();
    const qsizetype n = value.size();
    // Most pieces are short and need no quotes: their bytes go in at once.
    char plain[128];
    if (n <= qsizetype(sizeof plain)) {
        qsizetype written = 0;
        qsizetype i = 0;
        for (; i < n; ++i) {
            const char16_t c = in[i];
            if (c == u',' || c == u'"' || c == u'\r' || c == u'\n')
                break;
            // Bytes collect in the local buffer first, so meeting a character that needs quotes
            // leaves out untouched and the slower path can start over.
            plain[written++] = Cp1252ByteAt(in, i, n);
        }
        if (i == n) {
            out.append(plain, written);
            return;
        }
    }
    const bool quote = NeedsQuotes(value);
    // At most two bytes a character (a doubled quote) and the quotes: room
    // made ahead, growing as a list grows, and the rest cut off after.
    const qsizetype start = out.size();
    const qsizetype most = start + 2 * n + 2;
    // Reserving at least double the capacity keeps many small appends from reallocating each time.
    if (out.capacity() < most)
        out.reserve(std::max(most, 2 * out.capacity()));
    out.resize(most);
    // Taken after the resize, which may move the buffer.
    char *at = out.data() + start;
    if (quote)
        *at++ = '"';
    for (qsizetype i = 0; i < n; ++i) {
        if (quote && in[i] == u'"')
            *at++ = '"';
        *at++ = Cp1252ByteAt(in, i, n);
    }
    if (quote)
        *at++ = '"';
    // Drops the unused room: a"b reserves 8 bytes and uses 6.
    out.resize(at - out.constData());
}

QString FieldText(const Field &field, QByteArray &companion, const TRowTextFormats &formats)
{
    return StoredText(field.kind(), field.storedValue(), companion, formats);
}

QByteArray ReadWholeFile(const QString &fileName)
{
    QByteArray bytes;
    const QString why = kwa::wholefile::read(fileName, bytes);
    // An empty reason means success; anything else becomes the exception's text.
    if (!why.isEmpty())
        throw EKDBBackupError(QStringLiteral("Cannot open file %1: %2").arg(fileName, why));
    return bytes;
}

// Looks for Unicode byte order marks as they appear when each byte is read as one character. The
// little-endian UTF-32 mark begins with FF FE, so the two-character entry catches it too.
bool StartsLikeATextMark(QStringView text)
{
    // Sized: a view of a literal would end at its first NUL.
    for (const QStringView mark : {QStringView(u"\u00EF\u00BB\u00BF", 3), QStringView(u"\u00FF\u00FE", 2),
             QStringView(u"\u00FE\u00FF", 2), QStringView(u"\u0000\u0000\u00FE\u00FF", 4)}) {
        if (text.startsWith(mark))
            return true;
    }
    return false;
}

// Quotes even when nothing requires it, so an empty value becomes "" where AppendPiece would leave
// nothing.
void AppendQuotedPiece(QString &out, QStringView value)
{
    out += u'"';
    for (const QChar c : value) {
        if (c == u'"')
            out += c;
        out += c;
    }
    out += u'"';
}

void WriteWholeFile(const QString &fileName, const QByteArray &bytes)
{
    const QString why = kwa::wholefile::write(fileName, bytes);
    if (!why.isEmpty())
        throw EKDBBackupError(QStringLiteral("Cannot write file %1: %2").arg(fileName, why));
}

// Shortens long values for display: 41 characters become the first 40 followed by "... (41
// characters)". Up to 40 pass unchanged.
QString ValueExcerpt(QStringView value)
{
    constexpr qsizetype Shown = 40;
    if (value.size() <= Shown)
        return value.toString();
    return value.left(Shown).toString() + QStringLiteral("... (%1 characters)").arg(value.size());
}

// Returns field positions in table order, matching names without regard to case. Listed names that
// the table lacks are passed over silently.
QList<int> SecretIndexes(Table &table, const QStringList &secretColumns)
{
    QList<int> indexes;
    for (int i = 0; i < table.fieldCount(); ++i)
        if (secretColumns.contains(table.field(i).name(), Qt::CaseInsensitive))
            indexes.append(i);
    return indexes;
}

} // namespace kdbtext
