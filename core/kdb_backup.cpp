#include "core/kdb_backup.h"

#include "core/code_page.h"
#include "core/global_databases.h"
#include "core/row_text.h"
#include "platform/db/table.h"
#include "platform/ui/message_dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSaveFile>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

using kwa::db::EDBEngineError;
using kwa::db::Field;
using kwa::db::FieldKind;
using kwa::db::Table;

namespace {

const QString PollIdField = QStringLiteral("Poll Id");
const QString Crlf = QStringLiteral("\r\n");

const QString DuplicateMessage = QStringLiteral(
    "Duplicate Key Violation\n\rThis file contains PLUs that already\n\rexist in the PLU program.");
const QString RestoreErrorMessage = QStringLiteral("There was an error importing the file.");

bool IsBinary(FieldKind kind)
{
    return kind == FieldKind::Memo || kind == FieldKind::Blob;
}

// The number formats of the data layer: no grouping, the system's decimal
// separator.
QLocale NumberLocale()
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

QString GeneralText(double value)
{
    return NumberLocale().toString(value, 'g', 15);
}

QString ErrorText(const std::exception &e)
{
    if (const auto *ex = dynamic_cast<const Exception *>(&e))
        return ex->message();
    return QString::fromUtf8(e.what());
}

constexpr qint64 MsPerDay = 86400000;

// Days since 30 December 1899 (the time of day as the fraction) as a date and
// a time of day, and back, as the table layer reads and stores them; without
// a QDateTime, whose local time costs a look at the time zone per value.
void SplitDays(double days, QDate &date, QTime &time)
{
    static const QDate base(1899, 12, 30);
    const double whole = std::trunc(days);
    const qint64 ms = std::llround(std::fabs(days - whole) * double(MsPerDay));
    date = base.addDays(qint64(whole));
    time = QTime::fromMSecsSinceStartOfDay(int(ms % MsPerDay));
    if (ms >= MsPerDay)
        date = date.addDays(whole >= 0 ? 1 : -1);
}

double JoinDays(const QDate &date, const QTime &time)
{
    static const QDate base(1899, 12, 30);
    const qint64 days = base.daysTo(date);
    const double fraction = double(time.msecsSinceStartOfDay()) / double(MsPerDay);
    // Before the base date the fraction counts forward from the whole day.
    return days >= 0 ? double(days) + fraction : double(days) - fraction;
}

// The text of a stored value for a line, unquoted, added to `out`. A binary
// column gives its byte count and adds its bytes to the companion data: an
// empty BLOB gives 0, an empty memo (which is never stored as an empty text)
// 0, a BLOB with no value an empty text. Bytes columns give their bytes as the
// code page's characters, so that the line holds them unchanged.
void AppendStoredText(
    QString &out, FieldKind kind, const QVariant &stored, QByteArray &companion, const TRowTextFormats &formats)
{
    const bool null = !stored.isValid() || stored.isNull();
    if (kind == FieldKind::Memo || kind == FieldKind::Blob) {
        if (null) {
            if (kind == FieldKind::Memo)
                out += u'0';
            return;
        }
        const QByteArray bytes = kind == FieldKind::Memo ? ToCp1252(stored.toString()) : stored.toByteArray();
        companion += bytes;
        out += QString::number(bytes.size());
        return;
    }
    if (null)
        return;
    switch (kind) {
    case FieldKind::Number:
    case FieldKind::Money:
        if (stored.metaType().id() == QMetaType::Double) {
            formats.AppendNumber(out, stored.toDouble());
            return;
        }
        break;
    case FieldKind::Short:
    case FieldKind::Long:
    case FieldKind::AutoInc:
    case FieldKind::Logical:
        if (stored.metaType().id() == QMetaType::LongLong) {
            const qint64 value = stored.toLongLong();
            if (kind == FieldKind::Logical) {
                out += value != 0 ? QLatin1StringView("True") : QLatin1StringView("False");
            } else {
                char digits[24];
                const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
                out += QLatin1StringView(digits, end - digits);
            }
            return;
        }
        break;
    case FieldKind::Date:
    case FieldKind::Timestamp: {
        QDate date;
        QTime time;
        SplitDays(stored.toDouble(), date, time);
        formats.AppendDate(out, date);
        if (kind == FieldKind::Timestamp) {
            out += u' ';
            formats.AppendTime(out, time);
        }
        return;
    }
    case FieldKind::Time:
        formats.AppendTime(out, QTime::fromMSecsSinceStartOfDay(int(stored.toLongLong() % MsPerDay)));
        return;
    case FieldKind::Bytes:
        out += FromCp1252(stored.toByteArray());
        return;
    default:
        break;
    }
    out += kwa::db::values::toText(kind, stored);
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

// A piece added to a line: in double quotes, its quotes doubled, when it
// holds a comma, a double quote or a line break.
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

QString FieldText(const Field &field, QByteArray &companion, const TRowTextFormats &formats)
{
    return StoredText(field.kind(), field.storedValue(), companion, formats);
}

// One comma-separated piece of a line, and whether it was written in quotes.
// An unquoted piece is a view into the text read; a quoted one a view into a
// text of its record.
struct TPiece
{
    QStringView text;
    bool quoted = false;
};

// One row of a text file: the number of the line it starts on (from 1) and
// its pieces.
struct TTextRecord
{
    int line = 0;
    QList<TPiece> pieces;
    QList<QString> quotedTexts;
};

bool EndsPiece(QChar c)
{
    return c == QLatin1Char(',') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

// Cuts a text into rows and pieces, one row at a time. A piece that starts
// with a double quote runs to the matching quote ("" stands for one quote)
// and may hold commas and line breaks; any other piece runs to the next comma
// or line end. Lines end with CR LF, LF or CR. Every line is a row.
class TRecordReader
{
public:
    TRecordReader(QString text, QString fileName)
        : m_text(std::move(text))
        , m_fileName(std::move(fileName))
    { }

    // The next row into `record` (whose earlier pieces it replaces); false
    // at the end of the text. Raises EKDBBackupError for a quote not closed.
    bool next(TTextRecord &record)
    {
        const QString &text = m_text;
        const qsizetype n = text.size();
        if (m_pos >= n)
            return false;
        record.line = m_line;
        record.pieces.resize(0);
        record.quotedTexts.resize(0);
        for (;;) {
            TPiece piece;
            const qsizetype start = m_pos;
            while (m_pos < n && !EndsPiece(text[m_pos]) && !(m_pos == start && text[m_pos] == u'"'))
                ++m_pos;
            if (m_pos < n && m_pos == start && text[m_pos] == u'"') {
                piece.quoted = true;
                QString own;
                ++m_pos;
                for (;;) {
                    if (m_pos >= n)
                        throw EKDBBackupError(QStringLiteral("Line %1 of %2: a quoted value is not closed.")
                                                  .arg(record.line)
                                                  .arg(m_fileName));
                    const QChar c = text[m_pos];
                    if (c == u'"') {
                        if (m_pos + 1 < n && text[m_pos + 1] == u'"') {
                            own += c;
                            m_pos += 2;
                            continue;
                        }
                        ++m_pos;
                        break;
                    }
                    if (c == u'\n' || (c == u'\r' && (m_pos + 1 >= n || text[m_pos + 1] != u'\n')))
                        ++m_line;
                    own += c;
                    ++m_pos;
                }
                // What follows the closing quote, to the piece's end.
                const qsizetype rest = m_pos;
                while (m_pos < n && !EndsPiece(text[m_pos]))
                    ++m_pos;
                own += QStringView(text).mid(rest, m_pos - rest);
                record.quotedTexts.append(own);
                piece.text = record.quotedTexts.last();
            } else {
                piece.text = QStringView(text).mid(start, m_pos - start);
            }
            record.pieces.append(piece);
            if (m_pos < n && text[m_pos] == u',') {
                ++m_pos;
                continue;
            }
            if (m_pos < n) {
                if (text[m_pos] == u'\r' && m_pos + 1 < n && text[m_pos + 1] == u'\n')
                    ++m_pos;
                ++m_pos;
                ++m_line;
            }
            return true;
        }
    }

private:
    QString m_text;
    QString m_fileName;
    qsizetype m_pos = 0;
    int m_line = 1;
};

QByteArray ReadWholeFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EKDBBackupError(QStringLiteral("Cannot open file %1: %2").arg(fileName, file.errorString()));
    return file.readAll();
}

void WriteWholeFile(const QString &fileName, const QByteArray &bytes)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw EKDBBackupError(QStringLiteral("Cannot write file %1: %2").arg(fileName, file.errorString()));
}

// Reads the binary columns' bytes out of the companion data in order.
class TCompanionReader
{
public:
    explicit TCompanionReader(QByteArray data)
        : m_data(std::move(data))
    { }
    qsizetype position() const { return m_pos; }
    void seek(qsizetype position) { m_pos = position; }
    QByteArray take(qsizetype count, int line)
    {
        if (count > m_data.size() - m_pos)
            throw EKDBBackupError(
                QStringLiteral("Line %1: the companion file holds fewer bytes than the counts of the lines need.")
                    .arg(line));
        const QByteArray bytes = m_data.mid(m_pos, count);
        m_pos += count;
        return bytes;
    }

private:
    QByteArray m_data;
    qsizetype m_pos = 0;
};

// Sets one column of the new or edited row from its piece: a text column
// converts the text (an empty one empties it), a binary column takes the
// byte count and that many companion bytes (no count: no value). Auto-
// increment columns are the table's to give.
void FillField(Field field, QStringView piece, TCompanionReader &companion, int line, const TRowTextFormats &formats)
{
    const FieldKind kind = field.kind();
    if (kind == FieldKind::AutoInc)
        return;
    try {
        if (IsBinary(kind)) {
            if (piece.isEmpty()) {
                field.clear();
                return;
            }
            bool ok = false;
            const qlonglong count = piece.trimmed().toLongLong(&ok);
            if (!ok || count < 0)
                throw EKDBBackupError(QStringLiteral("Line %1: the byte count \"%2\" of column \"%3\" is no number.")
                                          .arg(line)
                                          .arg(piece.toString(), field.name()));
            const QByteArray bytes = companion.take(count, line);
            if (kind == FieldKind::Memo)
                field.setAsString(FromCp1252(bytes));
            else
                field.setAsBytes(bytes.isEmpty() ? QByteArray("") : bytes);
            return;
        }
        if (piece.isEmpty()) {
            field.clear();
            return;
        }
        switch (kind) {
        case FieldKind::Number:
        case FieldKind::Money:
            if (const std::optional<double> value = formats.ReadNumber(piece)) {
                field.setAsFloat(*value);
                return;
            }
            break;
        case FieldKind::Short:
        case FieldKind::Long: {
            bool ok = false;
            const qlonglong value = piece.toLongLong(&ok);
            if (ok) {
                field.setAsInt64(value);
                return;
            }
            break;
        }
        case FieldKind::Date:
            if (const QDate date = formats.ReadDate(piece); date.isValid()) {
                field.setAsDate(date);
                return;
            }
            break;
        case FieldKind::Time:
            if (const QTime time = formats.ReadTime(piece); time.isValid()) {
                field.setAsTime(time);
                return;
            }
            break;
        case FieldKind::Timestamp:
        {
            QDate date;
            QTime time;
            if (formats.ReadDateTime(piece, date, time)) {
                field.setAsFloat(JoinDays(date, time));
                return;
            }
            break;
        }
        case FieldKind::Bytes:
            field.setAsBytes(ToCp1252(piece.toString()));
            return;
        default:
            break;
        }
        field.setAsString(piece.toString());
    } catch (const EKDBBackupError &) {
        throw;
    } catch (const std::exception &e) {
        throw EKDBBackupError(
            QStringLiteral("Line %1: the value \"%2\" does not fit column \"%3\": %4").arg(line).arg(piece.toString(), field.name(), ErrorText(e)));
    }
}

// A piece that stands for a secret value a backup did not write.
bool IsMasked(QStringView piece)
{
    return piece == TKDBBackup::MaskedText;
}

// The indexes of the table's secret columns.
QList<int> SecretIndexes(Table &table, const QStringList &secretColumns)
{
    QList<int> indexes;
    for (int i = 0; i < table.fieldCount(); ++i)
        if (secretColumns.contains(table.field(i).name(), Qt::CaseInsensitive))
            indexes.append(i);
    return indexes;
}

// Fills the row from a restore line: the columns in table order take the
// pieces in order; columns beyond the pieces stay empty. A masked piece of a
// secret column leaves its column as it is.
void FillRow(Table &table, const TTextRecord &record, TCompanionReader &companion, const TRowTextFormats &formats,
    const QList<int> &secrets)
{
    const int columns = table.fieldCount();
    for (int i = 0; i < columns && i < record.pieces.size(); ++i) {
        if (IsMasked(record.pieces[i].text) && secrets.contains(i))
            continue;
        FillField(table.field(i), record.pieces[i].text, companion, record.line, formats);
    }
}

// The key of the current row as one text (its place when the table has no
// key fields).
QString RowKey(Table &table, const QList<int> &keyFields, int place)
{
    if (keyFields.isEmpty())
        return QString::number(place);
    QStringList parts;
    for (int field : keyFields)
        parts.append(table.field(field).storedValue().toString());
    return parts.join(QChar(0x1F));
}

bool IsKeyViolation(const std::exception &e)
{
    const auto *engine = dynamic_cast<const EDBEngineError *>(&e);
    return engine && engine->code() == kwa::db::ErrKeyViolation;
}

} // namespace

const QString TKDBBackup::MaskedText = QStringLiteral("****");

TKDBBackup::TKDBBackup(QObject *parent)
    : QObject(parent)
{ }

TKDBBackup::~TKDBBackup() = default;

void TKDBBackup::SetDatabaseName(const QString &name)
{
    m_databaseName = name;
    WorkDir = DatabaseFolder(name) + QStringLiteral("/TextBkup");
}

QString TKDBBackup::TextFileName(const QString &stem) const
{
    return WorkDir + QLatin1Char('/') + stem + QStringLiteral(".txt");
}

QString TKDBBackup::CompanionFileName(const QString &stem) const
{
    return WorkDir + QLatin1Char('/') + stem + QStringLiteral(".mem");
}

void TKDBBackup::MakeWorkDir() const
{
    // Only the last level; a failure shows when the files are written.
    if (!WorkDir.isEmpty() && !QFileInfo::exists(WorkDir))
        QDir().mkdir(WorkDir);
}

QString TKDBBackup::QuotePiece(const QString &value)
{
    if (!NeedsQuotes(value))
        return value;
    QString quoted;
    AppendPiece(quoted, value);
    return quoted;
}

QString TKDBBackup::ShortDateText(TDateTime date)
{
    if (!date.isValid())
        return {};
    return TRowTextFormats(TRowTextFormats::Years::AsTheSystemWritesThem).DateText(date.ToDateTime().date());
}

void TKDBBackup::AppendLines(const QString &fileName, const QStringList &lines)
{
    const QString folder = QFileInfo(fileName).absolutePath();
    if (!QFileInfo::exists(folder))
        QDir().mkdir(folder);
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        throw EKDBBackupError(QStringLiteral("Cannot open file %1: %2").arg(fileName, file.errorString()));
    if (lines.isEmpty())
        return;
    const QByteArray bytes = ToCp1252(lines.join(Crlf) + Crlf);
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw EKDBBackupError(QStringLiteral("Cannot write file %1: %2").arg(fileName, file.errorString()));
}

// ---------------------------------------------------------------------------
// Backup

void TKDBBackup::BackupTable(const QString &tableName, const QString &stem)
{
    MakeWorkDir();
    const QString textName = TextFileName(stem);
    const QString companionName = CompanionFileName(stem);
    QByteArray text;
    QByteArray companion;
    if (!EmptyTables) {
        text = ReadWholeFile(textName);
        if (!text.isEmpty() && !text.endsWith('\n') && !text.endsWith('\r'))
            text += "\r\n";
        // The counts of the older lines go on matching their bytes.
        if (QFileInfo::exists(companionName))
            companion = ReadWholeFile(companionName);
    }
    const qsizetype oldCompanionSize = companion.size();

    Table table(OpenEngineDatabase(m_databaseName), tableName);
    table.open();
    int modified = -1;
    if (ExportChanges)
        modified = table.fieldByName(QStringLiteral("DtModified")).index();
    const double lastSent = DateLastSent.Days();
    const TRowTextFormats formats;
    const int columns = table.fieldCount();
    QList<FieldKind> kinds;
    for (int i = 0; i < columns; ++i)
        kinds.append(table.fieldDef(i).kind);
    const QList<int> secrets = SecretIndexes(table, SecretColumns);
    // The rows in one walk of the table, in its order.
    const std::vector<kwa::db::Record> rows = table.readRows(nullptr, std::numeric_limits<int>::max());
    table.close();
    QString lines;
    QString piece;
    for (const kwa::db::Record &row : rows) {
        if (modified >= 0 && lastSent >= 0 && !(row.values.value(modified).toDouble() > lastSent))
            continue;
        for (int i = 0; i < columns; ++i) {
            if (i > 0)
                lines += u',';
            piece.resize(0);
            static const QVariant none;
            const QVariant &value = i < row.values.size() ? row.values.at(i) : none;
            if (secrets.contains(i)) {
                if (value.isValid() && !value.isNull())
                    lines += MaskedText;
                continue;
            }
            AppendStoredText(piece, kinds[i], value, companion, formats);
            AppendPiece(lines, piece);
        }
        lines += Crlf;
    }

    text += ToCp1252(lines);
    if (companion.size() > oldCompanionSize)
        WriteWholeFile(companionName, companion);
    WriteWholeFile(textName, text);
}

// ---------------------------------------------------------------------------
// Restore

bool TKDBBackup::RestoreTable(const QString &tableName, const QString &stem)
{
    const QString textName = TextFileName(stem);
    if (!QFileInfo::exists(textName)) {
        kwa::ui::showMessage(QStringLiteral("File not found"));
        return false;
    }
    bool duplicates = false;
    QString failure;
    try {
        TRecordReader reader(FromCp1252(ReadWholeFile(textName)), textName);
        const QString companionName = CompanionFileName(stem);
        TCompanionReader companion(QFileInfo::exists(companionName) ? ReadWholeFile(companionName) : QByteArray());

        const TRowTextFormats formats;
        std::shared_ptr<kwa::db::Database> db = OpenEngineDatabase(m_databaseName);
        kwa::db::Transaction transaction(*db);
        Table table(db, tableName);
        table.open();
        table.setIndexName(QString());
        QList<int> keyFields;
        for (const QString &name : table.keyFieldNames().mid(0, 10))
            keyFields.append(table.fieldByName(name).index());
        // The secret values held now, by row, for the lines that mask them.
        const QList<int> secrets = SecretIndexes(table, SecretColumns);
        QHash<QString, QVariantList> kept;
        // Without a key a row is known by its place, which only a restore
        // into an emptied table keeps.
        if (!secrets.isEmpty() && (EmptyTables || !keyFields.isEmpty())) {
            int place = 0;
            for (bool more = table.first(); more; more = table.next()) {
                QVariantList values;
                for (int field : secrets)
                    values.append(table.field(field).value());
                kept.insert(RowKey(table, keyFields, place++), values);
            }
        }
        if (EmptyTables) {
            table.close();
            db->emptyTable(tableName);
            table.open();
            table.setIndexName(QString());
        }

        // Every line is a row: an empty one is the row of a table of one
        // column that holds no value.
        TTextRecord record;
        QVariantList key;
        int place = 0;
        while (reader.next(record)) {
            const qsizetype bytesAt = companion.position();
            table.append();
            FillRow(table, record, companion, formats, secrets);
            if (!secrets.isEmpty()) {
                const QVariantList values = kept.value(RowKey(table, keyFields, place));
                for (int i = 0; i < secrets.size() && i < values.size(); ++i)
                    if (secrets[i] < record.pieces.size() && IsMasked(record.pieces[secrets[i]].text))
                        table.field(secrets[i]).setValue(values[i]);
            }
            ++place;
            key.resize(0);
            for (int field : std::as_const(keyFields))
                key.append(table.field(field).value());
            try {
                table.post();
                continue;
            } catch (const std::exception &e) {
                if (!IsKeyViolation(e))
                    throw EKDBBackupError(QStringLiteral("Line %1: %2").arg(record.line).arg(ErrorText(e)));
            }
            table.cancel();
            if (!Update) {
                duplicates = true;
                continue;
            }
            if (!table.findKey(key))
                continue;
            const qsizetype bytesAfter = companion.position();
            companion.seek(bytesAt);
            table.edit();
            try {
                FillRow(table, record, companion, formats, secrets);
                table.post();
            } catch (const EKDBBackupError &) {
                throw;
            } catch (const std::exception &) {
                // The row stays as it was.
                if (table.state() != Table::Browse)
                    table.cancel();
            }
            companion.seek(bytesAfter);
        }
        table.close();
        transaction.commit();
    } catch (const std::exception &e) {
        failure = ErrorText(e);
    }
    // Messages only once the transaction has ended.
    if (!failure.isEmpty()) {
        kwa::ui::showMessage(RestoreErrorMessage + Crlf + failure);
        return false;
    }
    if (duplicates)
        kwa::ui::showMessage(DuplicateMessage);
    return true;
}

// ---------------------------------------------------------------------------
// Import

void TKDBBackup::ImportTable(const QString &tableName, const QString &fileName)
{
    TRecordReader reader(FromCp1252(ReadWholeFile(fileName)), fileName);
    const QString companionName = fileName + QStringLiteral(".mem");
    TCompanionReader companion(QFileInfo::exists(companionName) ? ReadWholeFile(companionName) : QByteArray());

    const TRowTextFormats formats;
    std::shared_ptr<kwa::db::Database> db = OpenEngineDatabase(m_databaseName);
    kwa::db::Transaction transaction(*db);
    if (EmptyTables)
        db->emptyTable(tableName);
    Table table(db, tableName);
    table.open();

    // The header names the columns in double quotes; a piece without them
    // names none, and its data pieces are skipped.
    QList<int> columns;
    bool anyColumn = false;
    const QList<int> secrets = SecretIndexes(table, SecretColumns);
    TTextRecord record;
    if (reader.next(record)) {
        for (const TPiece &piece : std::as_const(record.pieces)) {
            const Field field = piece.quoted ? table.findField(piece.text.toString()) : Field();
            columns.append(field.isValid() ? field.index() : -1);
            anyColumn = anyColumn || field.isValid();
        }
    }
    while (reader.next(record)) {
        if (!anyColumn)
            throw EKDBBackupError(
                QStringLiteral("The first line of %1 names no column of the table %2.").arg(fileName, tableName));
        table.append();
        bool matched = false;
        for (qsizetype i = 0; i < columns.size() && i < record.pieces.size(); ++i) {
            if (columns[i] < 0 || (secrets.contains(columns[i]) && IsMasked(record.pieces[i].text)))
                continue;
            FillField(table.field(columns[i]), record.pieces[i].text, companion, record.line, formats);
            matched = true;
        }
        if (!matched) {
            table.cancel();
            continue;
        }
        try {
            table.post();
        } catch (const std::exception &e) {
            throw EKDBBackupError(QStringLiteral("Line %1 of %2: %3").arg(record.line).arg(fileName, ErrorText(e)));
        }
    }
    table.close();
    transaction.commit();
}

// ---------------------------------------------------------------------------
// Poll exports

void TKDBBackup::ExportRows(
    const QString &tableName, int32_t pollId, const QString &fileName, const RowPieces &pieces)
{
    MakeWorkDir();
    QStringList lines;
    QByteArray companion;
    {
        Table table(OpenEngineDatabase(m_databaseName), tableName);
        table.open();
        table.setFilter(QStringLiteral("[%1] = %2").arg(PollIdField).arg(pollId));
        table.setFiltered(true);
        // Other programs read the export files: dates as the system writes
        // them, unlike a backup's.
        const TRowTextFormats formats(TRowTextFormats::Years::AsTheSystemWritesThem);
        for (bool more = table.first(); more; more = table.next()) {
            QStringList row = pieces(table, companion, formats);
            for (QString &piece : row)
                piece = QuotePiece(piece);
            lines.append(row.join(QLatin1Char(',')));
        }
        table.close();
    }
    AppendLines(fileName, lines);
    if (!companion.isEmpty())
        WriteWholeFile(CompanionFileName(tableName), companion);
}

namespace {

QStringList ColumnsFrom(Table &row, int first, QByteArray &companion, const TRowTextFormats &formats)
{
    QStringList pieces;
    for (int i = first; i < row.fieldCount(); ++i)
        pieces.append(FieldText(row.field(i), companion, formats));
    return pieces;
}

QStringList NamedColumns(Table &row, const QStringList &names)
{
    QStringList pieces;
    for (const QString &name : names)
        pieces.append(row.fieldByName(name).asString());
    return pieces;
}

} // namespace

void TKDBBackup::ExportPoll(const QString &tableName, int32_t pollId, const QString &fileName)
{
    ExportRows(tableName, pollId, fileName, [](Table &row, QByteArray &companion, const TRowTextFormats &formats) {
        return ColumnsFrom(row, 0, companion, formats);
    });
}

void TKDBBackup::ExportPollByLocation(const QString &tableName, int32_t pollId, const QString &fileName,
    TDateTime date, int32_t store, int32_t machine, int32_t zCounter)
{
    const QStringList front {QString::number(store), QString::number(machine), ShortDateText(date), QString::number(zCounter)};
    ExportRows(tableName, pollId, fileName, [&](Table &row, QByteArray &companion, const TRowTextFormats &formats) {
        return front + ColumnsFrom(row, 1, companion, formats);
    });
}

void TKDBBackup::ExportPollByReportType(const QString &tableName, int32_t pollId, const QString &fileName,
    const QString &reportName, TDateTime date, int32_t store, int32_t machine, int32_t zCounter)
{
    const QStringList front {
        reportName, QString::number(store), QString::number(machine), ShortDateText(date), QString::number(zCounter)};
    ExportRows(tableName, pollId, fileName, [&](Table &row, QByteArray &companion, const TRowTextFormats &formats) {
        return front + ColumnsFrom(row, 1, companion, formats);
    });
}

void TKDBBackup::ExportPollByArea(const QString &tableName, int32_t pollId, const QString &fileName, TDateTime date,
    int32_t store, int32_t machine, int32_t zCounter, const QString &pollType, const QString &polledArea)
{
    const QStringList front {QString::number(store), QString::number(machine), ShortDateText(date),
        QString::number(zCounter), pollType, polledArea};
    ExportRows(tableName, pollId, fileName, [&](Table &row, QByteArray &companion, const TRowTextFormats &formats) {
        return front + ColumnsFrom(row, 1, companion, formats);
    });
}

void TKDBBackup::ExportFoodTrak(
    const QString &tableName, int32_t pollId, const QString &fileName, TDateTime date, int32_t store, int32_t machine)
{
    const QStringList front {QString::number(store), QString::number(machine), ShortDateText(date), QString::number(pollId)};
    ExportRows(tableName, pollId, fileName, [&](Table &row, QByteArray &companion, const TRowTextFormats &formats) {
        return front + ColumnsFrom(row, 1, companion, formats);
    });
}

void TKDBBackup::ExportFoodTrakPromoWaste(
    const QString &tableName, int32_t pollId, const QString &fileName, TDateTime date, int32_t store, int32_t machine)
{
    const QStringList front {QString::number(store), QString::number(machine), ShortDateText(date), QString::number(pollId)};
    const QStringList names {QStringLiteral("Number"), QStringLiteral("Number"), QStringLiteral("Desc"),
        QStringLiteral("Amount"), QStringLiteral("Count"), QStringLiteral("Promo"), QStringLiteral("Waste")};
    const QStringList back {QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")};
    ExportRows(tableName, pollId, fileName, [&](Table &row, QByteArray &, const TRowTextFormats &) { return front + NamedColumns(row, names) + back; });
}

void TKDBBackup::ExportFoodTrakPluCode(
    const QString &tableName, int32_t pollId, const QString &fileName, TDateTime date, int32_t store, int32_t machine)
{
    const QStringList front {QString::number(store), QString::number(machine), ShortDateText(date), QString::number(pollId)};
    const QStringList names {QStringLiteral("PLU Code"), QStringLiteral("PLU Code"), QStringLiteral("Description"),
        QStringLiteral("Total"), QStringLiteral("Count")};
    const QStringList back(5, QStringLiteral("0"));
    ExportRows(tableName, pollId, fileName, [&](Table &row, QByteArray &, const TRowTextFormats &) { return front + NamedColumns(row, names) + back; });
}

QString TKDBBackup::FixedWidthLine(const QString &pluNum, const QString &name, double quantity, double amount)
{
    auto signedField = [](QString text, double value, int width) {
        if (text.startsWith(QLatin1Char('-')))
            text[0] = QLatin1Char('0');
        text = text.rightJustified(width - 1, QLatin1Char('0'));
        return ((value >= 0 ? QStringLiteral("+") : QStringLiteral("-")) + text).left(width);
    };
    const QString item = pluNum.rightJustified(4, QLatin1Char('0')).left(4);
    const QString itemName = name.size() < 2 ? QString(16, QLatin1Char(' ')) : name.left(16).leftJustified(16);
    const QString qty = signedField(GeneralText(quantity), quantity, 9);
    const QString amt = signedField(NumberLocale().toString(amount, 'f', 2), amount, 16);
    return item + QLatin1Char(',') + itemName + QLatin1Char(',') + qty + QLatin1Char(',') + amt;
}

void TKDBBackup::ExportPluFixedWidth(
    const QString &tableName, int32_t pollId, const QString &fileName, TDateTime, int32_t, int32_t)
{
    MakeWorkDir();
    QStringList lines;
    {
        Table table(OpenEngineDatabase(m_databaseName), tableName);
        table.open();
        table.setFilter(QStringLiteral("[%1] = %2").arg(PollIdField).arg(pollId));
        table.setFiltered(true);
        for (bool more = table.first(); more; more = table.next()) {
            const Field quantity = table.fieldByName(QStringLiteral("Quantity"));
            const Field amount = table.fieldByName(QStringLiteral("Amount"));
            lines.append(FixedWidthLine(table.fieldByName(QStringLiteral("PLU Num")).asString(),
                table.fieldByName(QStringLiteral("Name")).asString(), quantity.isNull() ? 0.0 : quantity.asFloat(),
                amount.isNull() ? 0.0 : amount.asFloat()));
        }
        table.close();
    }
    // The line is fixed: no quoting.
    AppendLines(fileName, lines);
}

bool TKDBBackup::DenViewColumns(const QString &modelText, QString &itemColumn, QString &countColumn)
{
    struct Model
    {
        QStringList texts;
        const char *item;
        const char *count;
    };
    static const QList<Model> models {
        {{QStringLiteral("3000")}, "PLUCode", "Count"},
        {{QStringLiteral("6500")}, "Number", "Count"},
        {{QStringLiteral("5100")}, "PLU Number", "Count"},
        {{QStringLiteral("1350")}, "Code", "Item"},
        {{QStringLiteral("1450"), QStringLiteral("1650")}, "Code", "GS Item"},
        {{QStringLiteral("2600")}, "Code", "GS Item1"},
        {{QStringLiteral("1535")}, "PLU Code", "Price1 Count"},
        {{QStringLiteral("Sam 600"), QStringLiteral("650"), QStringLiteral("1000"), QStringLiteral("5200")}, "PLU Code",
            "Count"},
        {{QStringLiteral("410"), QStringLiteral("450")}, "PLU", "Quantity"},
        {{QStringLiteral("550"), QStringLiteral("600"), QStringLiteral("750"), QStringLiteral("770"),
             QStringLiteral("3300"), QStringLiteral("3301")},
            "PLU NUM", "Quantity"},
    };
    for (const Model &model : models) {
        if (model.texts.contains(modelText)) {
            itemColumn = QLatin1String(model.item);
            countColumn = QLatin1String(model.count);
            return true;
        }
    }
    return false;
}

void TKDBBackup::ExportDenViewPlu(const QString &tableName, int32_t pollId, const QString &modelText,
    const QString &fileName, TDateTime, int32_t, int32_t)
{
    QString itemColumn;
    QString countColumn;
    DenViewColumns(modelText, itemColumn, countColumn);
    ExportRows(tableName, pollId, fileName, [&](Table &row, QByteArray &, const TRowTextFormats &) {
        if (itemColumn.isEmpty())
            throw EDBEngineError(kwa::db::ErrNoSuchField,
                QStringLiteral("Table %1: no item columns for the model \"%2\"").arg(tableName, modelText));
        return QStringList {row.fieldByName(itemColumn).asString(), row.fieldByName(countColumn).asString()};
    });
}
