#include "core/kdb_backup.h"

#include "core/code_page.h"
#include "core/global_databases.h"
#include "core/kdb_text.h"
#include "core/row_text.h"
#include "platform/db/table.h"
#include "platform/ui/message_dialogs.h"

#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>

#include <algorithm>
#include <functional>
#include <optional>

using kwa::db::EDBEngineError;
using kwa::db::Field;
using kwa::db::FieldKind;
using kwa::db::Table;
using namespace kdbtext;

namespace {

const QString DuplicateMessage = QStringLiteral(
    "Duplicate Key Violation\n\rThis file contains PLUs that already\n\rexist in the PLU program.");
const QString RestoreErrorMessage = QStringLiteral("There was an error importing the file.");

bool IsBinary(FieldKind kind)
{
    return kind == FieldKind::Memo || kind == FieldKind::Blob;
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

// White space within a line (blanks, tabs, no-break spaces, ...).
bool IsBlank(QChar c)
{
    return c.isSpace() && c != u'\r' && c != u'\n';
}

// Cuts a text into rows and pieces, one row at a time. A piece that starts
// with a double quote runs to the matching quote ("" stands for one quote)
// and may hold commas and line breaks; any other piece runs to the next comma
// or line end. Lines end with CR LF, LF or CR. Every line is a row: in a
// table of one column an empty line is the row whose value is empty; in a
// table of more columns a blank line (empty, or blanks only) is no row and
// is refused, so that no row of empty values is stored and no row takes the
// place of another. A last line without its line end that holds fewer
// pieces than a whole row is the rest of a cut file, not a row (a user's
// file may end a whole row without its line end; the program's own files
// never do: see RefuseCutFile).
class TRecordReader
{
public:
    TRecordReader(QString text, QString fileName, bool blankLinesAreRows)
        : m_text(std::move(text))
        , m_fileName(std::move(fileName))
        , m_blankLinesAreRows(blankLinesAreRows)
        , m_lastLineEnded(m_text.endsWith(u'\n') || m_text.endsWith(u'\r'))
    { }

    // The pieces of a whole row (the table's columns, or those the first
    // line names), from the next row on.
    void SetRowPieces(qsizetype pieces) { m_rowPieces = pieces; }

    // The next row into `record` (whose earlier pieces it replaces); false
    // at the end of the text. Raises EKDBBackupError for a quote not closed
    // and for a blank line that is no row.
    bool next(TTextRecord &record)
    {
        if (!read(record))
            return false;
        if (!m_blankLinesAreRows && record.pieces.size() == 1 && !record.pieces[0].quoted
            && std::all_of(record.pieces[0].text.begin(), record.pieces[0].text.end(), IsBlank))
            throw EKDBBackupError(
                QStringLiteral("Line %1 of %2: the line is blank.").arg(record.line).arg(m_fileName));
        return true;
    }

    // Blank lines at the end of the text are no rows: a table of more than
    // one column has no row whose every value is empty (its key among them).
    // The last line kept had its line end when anything followed it.
    void DropTrailingBlankLines()
    {
        qsizetype end = m_text.size();
        for (;;) {
            while (end > m_pos && (m_text[end - 1] == u'\r' || m_text[end - 1] == u'\n'))
                --end;
            qsizetype start = end;
            while (start > m_pos && IsBlank(m_text[start - 1]))
                --start;
            if (start == end || (start > m_pos && m_text[start - 1] != u'\r' && m_text[start - 1] != u'\n'))
                break;
            end = start;
        }
        if (end < m_text.size())
            m_lastLineEnded = true;
        m_text.truncate(end);
    }

    // True when no row is left to read.
    bool atEnd() const { return m_pos >= m_text.size(); }

    // Raises EKDBBackupError naming the line of the last row when the text
    // does not end with a line end. The program ends every line it writes,
    // so a file of its own whose last line has none was cut (a copy that ran
    // out of room): its last value may be cut too, and no row of it is taken.
    // Called before the first row is read.
    void RefuseCutFile() const
    {
        if (m_text.isEmpty() || m_text.endsWith(u'\n') || m_text.endsWith(u'\r'))
            return;
        // The line the last row starts on: a quoted value may hold line
        // breaks. A quote left open names its own line.
        TRecordReader scan = *this;
        scan.m_lastLineEnded = true;
        TTextRecord record;
        int line = scan.m_line;
        while (scan.read(record))
            line = record.line;
        throw EKDBBackupError(
            QStringLiteral("Line %1 of %2: the line has no line end; the file is cut.").arg(line).arg(m_fileName));
    }

private:
    bool read(TTextRecord &record)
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
            } else if (!m_lastLineEnded && record.pieces.size() < m_rowPieces) {
                throw EKDBBackupError(
                    QStringLiteral("Line %1 of %2: the row ends before its last column; the file may be cut.")
                        .arg(record.line)
                        .arg(m_fileName));
            }
            return true;
        }
    }

    QString m_text;
    QString m_fileName;
    bool m_blankLinesAreRows = false;
    bool m_lastLineEnded = false;
    qsizetype m_rowPieces = 0;
    qsizetype m_pos = 0;
    int m_line = 1;
};

// The text of a file to read, judged by its content. Bytes that start with
// no mark of a Unicode text are read in the code page, whatever they hold.
// Bytes that start with the mark of UTF-8 are read as UTF-8 without it.
// Bytes that start with the mark of UTF-16 or UTF-32 (as editors on Windows
// write them) are read both ways, each where it reads: the first reading
// that `readsAsExpected` takes is the text. An import tries the form the
// mark names first; a backup tries the code page first, since a first value
// may start with those bytes (the program wrote them as they stood before it
// put such a value in quotes). When neither reading is taken, a backup is
// read in the code page (its lines then tell what is wrong), an import in
// the form of the mark, and a file that does not read in it is refused for
// what it is.
QString FileText(
    const QString &fileName, bool import, const std::function<bool(const QString &)> &readsAsExpected)
{
    const QByteArray bytes = ReadWholeFile(fileName);
    const struct
    {
        QByteArrayView mark;
        QStringDecoder::Encoding encoding;
        const char *kind;
    } unicodeMarks[] = {
        {QByteArrayView("\xFF\xFE\0\0", 4), QStringDecoder::Utf32LE, "UTF-32 (little-endian)"},
        {QByteArrayView("\0\0\xFE\xFF", 4), QStringDecoder::Utf32BE, "UTF-32 (big-endian)"},
        {QByteArrayView("\xFF\xFE", 2), QStringDecoder::Utf16LE, "UTF-16 (little-endian)"},
        {QByteArrayView("\xFE\xFF", 2), QStringDecoder::Utf16BE, "UTF-16 (big-endian)"},
        {QByteArrayView("\xEF\xBB\xBF", 3), QStringDecoder::Utf8, "UTF-8"},
    };
    std::optional<QString> marked;
    const char *kind = nullptr;
    bool utf8 = false;
    for (const auto &unicode : unicodeMarks) {
        if (!bytes.startsWith(unicode.mark))
            continue;
        // FF FE 00 00 may also be a UTF-16 text whose first character is 0.
        QStringDecoder decoder(unicode.encoding, QStringDecoder::Flag::Stateless);
        QString text = decoder(QByteArrayView(bytes).sliced(unicode.mark.size()));
        kind = kind ? kind : unicode.kind;
        if (decoder.hasError())
            continue;
        marked = std::move(text);
        kind = unicode.kind;
        utf8 = unicode.encoding == QStringDecoder::Utf8;
        break;
    }
    if (!kind)
        return FromCp1252(bytes);
    // A UTF-8 mark: UTF-8, as editors write it, the same for backups and
    // imports.
    if (utf8 || (!marked && QByteArrayView(kind) == "UTF-8")) {
        if (!marked)
            throw EKDBBackupError(
                QStringLiteral("The file %1 starts with the mark of a UTF-8 text but is no UTF-8 text.").arg(fileName));
        return std::move(*marked);
    }
    QString codePage = FromCp1252(bytes);
    const bool markFirst = import;
    if (markFirst && marked && readsAsExpected(*marked))
        return std::move(*marked);
    if (readsAsExpected(codePage))
        return codePage;
    if (!markFirst && marked && readsAsExpected(*marked))
        return std::move(*marked);
    if (!import)
        return codePage;
    if (marked)
        return std::move(*marked);
    throw EKDBBackupError(QStringLiteral("The file %1 starts with the mark of a %2 text but is no %2 text.")
                              .arg(fileName, QLatin1String(kind)));
}

// Whether `text` reads as rows of `pieces` values each, as a backup of a
// table of that many columns does.
bool ReadsAsRows(const QString &text, const QString &fileName, qsizetype pieces)
{
    try {
        TRecordReader scan(text, fileName, pieces <= 1);
        scan.SetRowPieces(pieces);
        scan.RefuseCutFile();
        if (pieces > 1)
            scan.DropTrailingBlankLines();
        TTextRecord record;
        while (scan.next(record)) {
            if (record.pieces.size() != qMax<qsizetype>(pieces, 1))
                return false;
        }
        return true;
    } catch (const EKDBBackupError &) {
        return false;
    }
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

// The engine cuts a text longer than its column; a file's value is refused
// instead, so that nothing is lost without a word.
void RefuseLonger(const Field &field, qsizetype length, QStringView piece, int line)
{
    const int size = field.size();
    if (size > 0 && length > size)
        throw EKDBBackupError(
            QStringLiteral("Line %1: the value \"%2\" is longer than the %3 characters of column \"%4\".")
                .arg(QString::number(line), ValueExcerpt(piece), QString::number(size), field.name()));
}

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
                                          .arg(ValueExcerpt(piece), field.name()));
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
            // Only a finite number: the engine would store "nan" as no
            // value and "inf" as a number no register holds.
            if (const std::optional<double> value = formats.ReadNumber(piece)) {
                field.setAsFloat(*value);
                return;
            }
            throw EKDBBackupError(QStringLiteral("Line %1: the value \"%2\" of column \"%3\" is no number.")
                                      .arg(line)
                                      .arg(ValueExcerpt(piece), field.name()));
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
        case FieldKind::Bytes: {
            const QByteArray bytes = ToCp1252(piece.toString());
            RefuseLonger(field, bytes.size(), piece, line);
            field.setAsBytes(bytes);
            return;
        }
        case FieldKind::Alpha:
            RefuseLonger(field, piece.size(), piece, line);
            break;
        default:
            break;
        }
        field.setAsString(piece.toString());
    } catch (const EKDBBackupError &) {
        throw;
    } catch (const std::exception &) {
        // The engine's reason quotes the whole value again: the line, the
        // column and the start of the value tell enough.
        throw EKDBBackupError(QStringLiteral("Line %1: the value \"%2\" does not fit column \"%3\".")
                                  .arg(line)
                                  .arg(ValueExcerpt(piece), field.name()));
    }
}

// Runs the window's checks (TKDBBackup::FieldCheck) on the values a line
// set in the new or edited row; a refused value makes the line a bad line.
void CheckFilledRow(Table &table, int line, const std::function<QString(const Field &)> &check)
{
    if (!check)
        return;
    for (int i = 0; i < table.fieldCount(); ++i) {
        const Field field = table.field(i);
        if (field.isNull())
            continue;
        const QString reason = check(field);
        if (reason.isEmpty())
            continue;
        const FieldKind kind = field.kind();
        const bool number = kind == FieldKind::Number || kind == FieldKind::Money || kind == FieldKind::Short
            || kind == FieldKind::Long;
        const QString value = number ? QString::number(field.asFloat(), 'g', 15) : field.asString();
        throw EKDBBackupError(QStringLiteral("Line %1: the value \"%2\" of column \"%3\" is refused: %4")
                                  .arg(QString::number(line), ValueExcerpt(value), field.name(), reason));
    }
}

// A piece that stands for a secret value a backup did not write.
bool IsMasked(QStringView piece)
{
    return piece == TKDBBackup::MaskedText;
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

// The fields of the table's primary key, at most ten.
QList<int> KeyFields(Table &table)
{
    QList<int> keyFields;
    for (const QString &name : table.keyFieldNames().mid(0, 10))
        keyFields.append(table.fieldByName(name).index());
    return keyFields;
}

// The key check of the rows a file gives. A row without a value in a key
// column is refused: the engine would store it under an empty key, as often
// as it comes. A key column that the table's own rows leave empty (a table of
// one row of settings that has no number) is no missing value: a row that
// leaves it empty is the row of that empty key, which the table holds once.
class TKeyCheck
{
public:
    // Reads, before the file's rows replace or join the table's, which key
    // columns the table's rows leave empty.
    TKeyCheck(const std::shared_ptr<kwa::db::Database> &db, const QString &tableName, const QList<int> &keyFields)
        : m_db(db)
        , m_tableName(tableName)
        , m_keyFields(keyFields)
    {
        if (keyFields.isEmpty())
            return;
        Table probe(db, tableName);
        probe.open();
        for (int index : keyFields) {
            const Field field = probe.field(index);
            m_names.append(field.name());
            if (field.kind() != FieldKind::AutoInc && probe.locate(QStringList {field.name()}, {QVariant()}))
                m_leftEmpty.append(index);
        }
    }

    // Raises for a row that leaves a key column empty which the table's rows
    // fill. Answers true when the row's key has a column left empty (which
    // the engine does not hold unique: see Holds).
    bool Check(Table &table, int line) const
    {
        bool empty = false;
        for (int index : m_keyFields) {
            const Field field = table.field(index);
            if (field.kind() == FieldKind::AutoInc || !field.isNull())
                continue;
            if (!m_leftEmpty.contains(index))
                throw EKDBBackupError(QStringLiteral("Line %1: the row has no value for its key column \"%2\".")
                                          .arg(line)
                                          .arg(field.name()));
            empty = true;
        }
        return empty;
    }

    // True when the table holds a row of the key (the rows of the file
    // stored so far among them).
    bool Holds(const QVariantList &key) const
    {
        Table probe(m_db, m_tableName);
        probe.open();
        return probe.locate(m_names, key);
    }

    // Makes the row of the key the current row of the table.
    bool Find(Table &table, const QVariantList &key) const
    {
        if (std::any_of(key.begin(), key.end(), [](const QVariant &value) { return value.isNull(); }))
            return table.locate(m_names, key);
        return table.findKey(key);
    }

private:
    std::shared_ptr<kwa::db::Database> m_db;
    QString m_tableName;
    QList<int> m_keyFields;
    QStringList m_names;
    QList<int> m_leftEmpty;
};

// The rows a file gives that were not stored, for the message shown after
// the transaction: the first ones by their lines, the rest by their count.
class TRefusedRows
{
public:
    void Add(const QString &text)
    {
        if (m_named.size() < Named)
            m_named.append(text);
        ++m_count;
    }
    bool IsEmpty() const { return m_count == 0; }
    QString Message() const
    {
        QString message = m_named.join(QLatin1Char('\n'));
        if (m_count > m_named.size())
            message += QStringLiteral("\n... and %1 more rows were not imported.").arg(m_count - m_named.size());
        return message;
    }

private:
    static constexpr qsizetype Named = 10;
    QStringList m_named;
    qsizetype m_count = 0;
};

// The message for a row whose post broke a unique index: the line and the
// values of the first unique index whose values another row holds already
// (the row being appended is given up).
QString TakenKeyMessage(Table &table, int line, const QString &fileName)
{
    struct Unique
    {
        QStringList fields;
        QVariantList values;
    };
    QList<Unique> uniques;
    for (const kwa::db::IndexDef &index : table.tableDef().indexes) {
        if (!index.isPrimary() && !(index.options & kwa::db::ixUnique))
            continue;
        Unique unique {index.fields, {}};
        for (const QString &name : index.fields)
            unique.values.append(table.fieldByName(name).value());
        uniques.append(unique);
    }
    table.cancel();
    for (const Unique &unique : std::as_const(uniques)) {
        if (!table.locate(unique.fields, unique.values))
            continue;
        QStringList parts;
        for (qsizetype i = 0; i < unique.fields.size(); ++i)
            parts.append(QStringLiteral("\"%1\" = \"%2\"")
                             .arg(unique.fields[i], ValueExcerpt(unique.values[i].toString())));
        return QStringLiteral("Line %1 of %2: the key %3 is already taken by another row of the table %4.")
            .arg(QString::number(line), fileName, parts.join(QStringLiteral(", ")), table.tableName());
    }
    return QStringLiteral("Line %1 of %2: the row's key is already taken by another row of the table %3.")
        .arg(QString::number(line), fileName, table.tableName());
}

// The secret values a table holds before a restore or import replaces its
// rows, by key (by place when the table has no key: only a file that
// replaces the whole table keeps the places). A line that masks a secret gets
// the value its row held; a line whose row held none has no value to send
// the register and is refused.
class TKeptSecrets
{
public:
    TKeptSecrets(Table &table, const QList<int> &secrets, const QList<int> &keyFields, bool emptiesTable)
        : m_secrets(secrets)
        , m_keyFields(keyFields)
    {
        if (secrets.isEmpty() || (!emptiesTable && keyFields.isEmpty()))
            return;
        int place = 0;
        for (bool more = table.first(); more; more = table.next()) {
            QVariantList values;
            for (int field : secrets)
                values.append(table.field(field).value());
            m_kept.insert(RowKey(table, keyFields, place++), values);
        }
    }

    // Puts the kept values into the masked columns of the new row (`masked`
    // answers whether the line masked a field). Answers the name of the first
    // masked field without an earlier value, empty when every one has one.
    QString Restore(Table &table, int place, const std::function<bool(int field)> &masked) const
    {
        if (m_secrets.isEmpty())
            return {};
        const QVariantList values = m_kept.value(RowKey(table, m_keyFields, place));
        for (int i = 0; i < m_secrets.size(); ++i) {
            if (!masked(m_secrets[i]))
                continue;
            const QVariant value = values.value(i);
            if (!value.isValid() || value.isNull())
                return table.field(m_secrets[i]).name();
            table.field(m_secrets[i]).setValue(value);
        }
        return {};
    }

private:
    QList<int> m_secrets;
    QList<int> m_keyFields;
    QHash<QString, QVariantList> m_kept;
};

QString RefusedSecretLine(int line, const QString &field)
{
    return QStringLiteral("Line %1: \"%2\" is masked (\"%3\") and no earlier value of it is stored; the row "
                          "was not imported.")
        .arg(line)
        .arg(field, TKDBBackup::MaskedText);
}

// Asks before a file without rows empties a table that holds rows. No
// transaction is open while the question waits. `rowsGiven`: the file has
// rows, but none that sets a column of the table.
bool MayEmptyTable(const std::shared_ptr<kwa::db::Database> &db, const QString &tableName, const QString &fileName,
    bool rowsGiven = false)
{
    {
        Table table(db, tableName);
        table.open();
        if (table.isEmpty())
            return true;
    }
    const QString holds = rowsGiven
        ? QStringLiteral("The file %1 holds no row that sets a column of the table %2: importing it empties the "
                         "table %2.\n")
        : QStringLiteral("The file %1 holds no rows: importing it empties the table %2.\n");
    return kwa::ui::messageDlg((holds + QStringLiteral("Empty the table?")).arg(fileName, tableName),
               kwa::ui::DialogType::Confirmation, kwa::ui::DialogButton::Yes | kwa::ui::DialogButton::No,
               kwa::ui::DialogButton::No)
        == kwa::ui::ModalResult::Yes;
}

// Ends the transaction of a restore or an import. A failure there (a full
// disk) has left the table as it was; the message names it.
void CommitTable(kwa::db::Transaction &transaction, const QString &tableName)
{
    try {
        transaction.commit();
    } catch (const kwa::db::EDBEngineError &e) {
        throw EKDBBackupError(QStringLiteral("Table %1: %2").arg(tableName, e.message()));
    }
}

int FieldCountOf(const std::shared_ptr<kwa::db::Database> &db, const QString &tableName)
{
    return db->tableDef(tableName).fields.size();
}

} // namespace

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
    TRefusedRows refused;
    QString failure;
    try {
        std::shared_ptr<kwa::db::Database> db = OpenEngineDatabase(m_databaseName);
        // Every line is a row: an empty one is the row of a table of one
        // column that holds no value; a table of more columns has none such.
        const int fieldCount = FieldCountOf(db, tableName);
        const bool oneColumn = fieldCount <= 1;
        TRecordReader reader(
            FileText(textName, false, [&](const QString &text) { return ReadsAsRows(text, textName, fieldCount); }),
            textName, oneColumn);
        reader.SetRowPieces(fieldCount);
        reader.RefuseCutFile();
        const QString companionName = CompanionFileName(stem);
        TCompanionReader companion(QFileInfo::exists(companionName) ? ReadWholeFile(companionName) : QByteArray());

        if (!oneColumn)
            reader.DropTrailingBlankLines();
        if (reader.atEnd() && EmptyTables && !MayEmptyTable(db, tableName, textName))
            return false;

        const TRowTextFormats formats;
        kwa::db::Transaction transaction(*db);
        Table table(db, tableName);
        table.open();
        table.setIndexName(QString());
        const QList<int> keyFields = KeyFields(table);
        const QList<int> secrets = SecretIndexes(table, SecretColumns);
        const TKeptSecrets kept(table, secrets, keyFields, EmptyTables);
        const TKeyCheck keys(db, tableName, keyFields);
        if (EmptyTables) {
            table.close();
            db->emptyTable(tableName);
            table.open();
            table.setIndexName(QString());
        }

        TTextRecord record;
        QVariantList key;
        int place = 0;
        while (reader.next(record)) {
            const qsizetype bytesAt = companion.position();
            table.append();
            FillRow(table, record, companion, formats, secrets);
            CheckFilledRow(table, record.line, FieldCheck);
            const bool emptyKey = keys.Check(table, record.line);
            const QString unknownSecret = kept.Restore(table, place++, [&](int field) {
                return field < record.pieces.size() && IsMasked(record.pieces[field].text);
            });
            if (!unknownSecret.isEmpty()) {
                table.cancel();
                refused.Add(RefusedSecretLine(record.line, unknownSecret));
                continue;
            }
            key.resize(0);
            for (int field : std::as_const(keyFields))
                key.append(table.field(field).value());
            if (!emptyKey || !keys.Holds(key)) {
                try {
                    table.post();
                    continue;
                } catch (const std::exception &e) {
                    if (!IsKeyViolation(e))
                        throw EKDBBackupError(QStringLiteral("Line %1: %2").arg(record.line).arg(ErrorText(e)));
                }
            }
            table.cancel();
            if (!Update) {
                duplicates = true;
                continue;
            }
            if (!keys.Find(table, key))
                continue;
            const qsizetype bytesAfter = companion.position();
            companion.seek(bytesAt);
            table.edit();
            try {
                FillRow(table, record, companion, formats, secrets);
                CheckFilledRow(table, record.line, FieldCheck);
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
        CommitTable(transaction, tableName);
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
    if (!refused.IsEmpty())
        kwa::ui::showMessage(refused.Message());
    return true;
}

// ---------------------------------------------------------------------------
// Import

void TKDBBackup::ImportTable(const QString &tableName, const QString &fileName)
{
    std::shared_ptr<kwa::db::Database> db = OpenEngineDatabase(m_databaseName);
    const bool oneColumn = FieldCountOf(db, tableName) <= 1;
    // A file with the mark of a Unicode text is read in that form when its
    // first line then names a column of the table.
    const auto namesAColumn = [&](const QString &text) {
        try {
            TRecordReader scan(text, fileName, oneColumn);
            TTextRecord first;
            if (!scan.next(first))
                return false;
            Table table(db, tableName);
            table.open();
            return std::any_of(first.pieces.begin(), first.pieces.end(), [&](const TPiece &piece) {
                return piece.quoted && table.findField(piece.text.toString()).isValid();
            });
        } catch (const EKDBBackupError &) {
            return false;
        }
    };
    TRecordReader reader(FileText(fileName, true, namesAColumn), fileName, oneColumn);
    const QString companionName = fileName + QStringLiteral(".mem");
    TCompanionReader companion(QFileInfo::exists(companionName) ? ReadWholeFile(companionName) : QByteArray());

    if (!oneColumn)
        reader.DropTrailingBlankLines();
    // Without its first line the file names no column: it is no import
    // file, and it must not empty the table.
    TTextRecord header;
    if (!reader.next(header))
        throw EKDBBackupError(
            QStringLiteral("The file %1 is empty: the table %2 was left as it was.").arg(fileName, tableName));

    // The header names the columns in double quotes; a piece without them
    // names none, and its data pieces are skipped. A row sets a column when
    // it reaches the first piece that names one.
    QList<int> columns;
    qsizetype firstNamed = -1;
    {
        Table table(db, tableName);
        table.open();
        for (const TPiece &piece : std::as_const(header.pieces)) {
            const Field field = piece.quoted ? table.findField(piece.text.toString()) : Field();
            // A column named twice would take the later value without a word.
            if (field.isValid() && columns.contains(field.index()))
                throw EKDBBackupError(QStringLiteral("Line %1 of %2: the column \"%3\" is named twice.")
                                          .arg(QString::number(header.line), fileName, piece.text.toString()));
            if (field.isValid() && firstNamed < 0)
                firstNamed = columns.size();
            columns.append(field.isValid() ? field.index() : -1);
        }
    }
    reader.SetRowPieces(header.pieces.size());
    // The whole file is read once before anything changes: a bad line is
    // refused before the question, and a file none of whose rows sets a
    // column is asked about as a file without rows.
    int rows = 0;
    int settingRows = 0;
    {
        TRecordReader scan = reader;
        TTextRecord record;
        while (scan.next(record)) {
            ++rows;
            if (firstNamed >= 0 && record.pieces.size() > firstNamed)
                ++settingRows;
        }
    }
    if (rows > 0 && firstNamed < 0)
        throw EKDBBackupError(
            QStringLiteral("The first line of %1 names no column of the table %2.").arg(fileName, tableName));
    if (settingRows == 0 && EmptyTables && !MayEmptyTable(db, tableName, fileName, rows > 0))
        return;

    const TRowTextFormats formats;
    kwa::db::Transaction transaction(*db);
    Table table(db, tableName);
    table.open();
    const QList<int> keyFields = KeyFields(table);
    const QList<int> secrets = SecretIndexes(table, SecretColumns);
    const TKeptSecrets kept(table, secrets, keyFields, EmptyTables);
    const TKeyCheck keys(db, tableName, keyFields);
    if (EmptyTables) {
        table.close();
        db->emptyTable(tableName);
        table.open();
    }

    TRefusedRows refused;
    TTextRecord record;
    QVariantList key;
    int place = 0;
    while (reader.next(record)) {
        // The row's place in the file: a table without a key matches masked
        // secrets by place.
        const int rowPlace = place++;
        if (record.pieces.size() <= firstNamed) {
            refused.Add(QStringLiteral("Line %1: the row gives no value for a column the first line names; the row "
                                       "was not imported.")
                            .arg(record.line));
            continue;
        }
        table.append();
        QList<int> masked;
        for (qsizetype i = 0; i < columns.size() && i < record.pieces.size(); ++i) {
            if (columns[i] < 0)
                continue;
            if (secrets.contains(columns[i]) && IsMasked(record.pieces[i].text)) {
                masked.append(columns[i]);
                continue;
            }
            FillField(table.field(columns[i]), record.pieces[i].text, companion, record.line, formats);
        }
        CheckFilledRow(table, record.line, FieldCheck);
        const bool emptyKey = keys.Check(table, record.line);
        const QString unknownSecret = kept.Restore(table, rowPlace, [&](int field) { return masked.contains(field); });
        if (!unknownSecret.isEmpty()) {
            table.cancel();
            refused.Add(RefusedSecretLine(record.line, unknownSecret));
            continue;
        }
        if (emptyKey) {
            key.resize(0);
            for (int field : std::as_const(keyFields))
                key.append(table.field(field).value());
            if (keys.Holds(key))
                throw EKDBBackupError(TakenKeyMessage(table, record.line, fileName));
        }
        try {
            table.post();
        } catch (const std::exception &e) {
            if (IsKeyViolation(e))
                throw EKDBBackupError(TakenKeyMessage(table, record.line, fileName));
            throw EKDBBackupError(QStringLiteral("Line %1 of %2: %3").arg(record.line).arg(fileName, ErrorText(e)));
        }
    }
    table.close();
    CommitTable(transaction, tableName);
    if (!refused.IsEmpty())
        kwa::ui::showMessage(refused.Message());
}
