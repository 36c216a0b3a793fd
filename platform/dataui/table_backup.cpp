/*
 * Writes database tables to comma-separated text files and loads them back. On the way out each
 * stored value passes through ToText and QuoteField into a line, while the bytes of binary fields
 * go to a .mem file beside it and the text keeps only their length. On the way in ParseRecords
 * cuts the text into records, FromText turns each field back into a stored value, and restoreRows
 * stores the rows in one transaction. Both loading methods convert the whole file before
 * restoreRows touches the table, so a malformed line stops the load with nothing written. Errors
 * carry the line number of the record at fault.
 */
#include "platform/dataui/table_backup.h"

#include "platform/db/field.h"
#include "platform/db/table.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>

#include <algorithm>
#include <limits>

using kwa::db::EDBEngineError;
using kwa::db::FieldDef;
using kwa::db::FieldKind;
using kwa::db::Table;
using kwa::db::TableDef;

namespace {

// Selects the fields whose text holds a byte count instead of the value. Writing and restoring
// must both use this same test, or the offsets into the .mem file drift apart.
bool IsBinary(FieldKind kind)
{
    return kind == FieldKind::Blob || kind == FieldKind::Bytes;
}

// Returns the whole file. A missing optional file gives the same empty result as an empty one,
// which suits the .mem file, since a table without binary values may have none.
QByteArray ReadAll(const QString &path, bool mustExist)
{
    QFile file(path);
    if (!file.exists()) {
        if (mustExist)
            throw EBackupError(EBackupError::FileNotFound, QStringLiteral("File not found"));
        return QByteArray();
    }
    if (!file.open(QIODevice::ReadOnly))
        throw EBackupError(EBackupError::Failed, QStringLiteral("Cannot open file %1: %2").arg(path, file.errorString()));
    return file.readAll();
}

// One record with its unquoted fields. The line is the 1-based line where the record starts, which
// differs from its position in the list once a quoted text spans lines or blank lines are skipped.
struct TextRecord
{
    int line;
    QStringList fields;
};

// Splits a file into records; quoted fields may hold line breaks.
QList<TextRecord> ParseRecords(const QString &text)
{
    QList<TextRecord> records;
    int line = 1;
    int i = 0;
    const int n = int(text.size());
    while (i < n) {
        TextRecord record {line, {}};
        QString field;
        bool quoted = false;
        bool fieldStarted = false;
        bool ended = false;
        // One pass reads one record. It stops at a line break outside quotes or at the end of the
        // text, so a last line without a line break still counts.
        while (i < n && !ended) {
            const QChar c = text[i];
            if (quoted) {
                if (c == QLatin1Char('"')) {
                    // A doubled quote inside a quoted text stands for one quote: "b""c" in the
                    // file gives b"c. A single one closes the quoted part, and characters after it
                    // up to the comma are still added to the field.
                    if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                        field += c;
                        i += 2;
                        continue;
                    }
                    quoted = false;
                    ++i;
                    continue;
                }
                if (c == QLatin1Char('\n'))
                    ++line;
                field += c;
                ++i;
                continue;
            }
            // A quote opens a quoted text only as the first character of a field; in ab"c it is an
            // ordinary character.
            if (c == QLatin1Char('"') && !fieldStarted) {
                quoted = true;
                fieldStarted = true;
                ++i;
            } else if (c == QLatin1Char(',')) {
                record.fields.append(field);
                field.clear();
                fieldStarted = false;
                ++i;
            } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
                // CR LF is taken as one line break, so it neither counts two lines nor yields an
                // extra blank record.
                if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
                    ++i;
                ++i;
                ++line;
                ended = true;
            } else {
                field += c;
                fieldStarted = true;
                ++i;
            }
        }
        // Reaching the end inside quotes means the closing quote is absent. The error names the
        // line where the record began, as the text may have swallowed many lines since.
        if (quoted)
            throw EBackupError(EBackupError::BadLine,
                QStringLiteral("Line %1: a quoted text is not closed").arg(record.line), record.line);
        // The last field has no comma after it, so it is added here; "a," therefore gives two
        // fields, the second empty.
        record.fields.append(field);
        // A record of one empty field is a blank line and is dropped.
        if (!(record.fields.size() == 1 && record.fields[0].isEmpty()))
            records.append(record);
    }
    return records;
}

} // namespace

// Makes a field that ParseRecords reads back unchanged. Text is quoted only if it holds a comma, a
// quote or a line break, or starts or ends with white space; say "hi" becomes "say ""hi""", and an
// empty text stays bare.
QString TKDBBackup::QuoteField(const QString &text)
{
    const bool needs = text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"'))
        || text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'))
        || (!text.isEmpty() && (text.front().isSpace() || text.back().isSpace()));
    if (!needs)
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Splits a single line with the same rules as a file. An empty line gives one empty field. The
// result is false if a quote is left open, with the fields untouched, or if the text holds more
// than one record, with the fields of the first filled in.
bool TKDBBackup::SplitLine(const QString &line, QStringList &fields)
{
    try {
        const QList<TextRecord> records = ParseRecords(line);
        fields = records.isEmpty() ? QStringList {QString()} : records.first().fields;
        return records.size() <= 1;
    } catch (const EBackupError &) {
        return false;
    }
}

// Gives the text form of a stored value, independent of the user's locale. Null becomes an empty
// text, which FromText reads as null again, so an empty Alpha or Memo value also comes back as
// null.
QString TKDBBackup::ToText(FieldKind kind, const QVariant &stored)
{
    if (!stored.isValid() || stored.isNull())
        return QString();
    switch (kind) {
    case FieldKind::Alpha:
    case FieldKind::Memo:
        return stored.toString();
    case FieldKind::Number:
    case FieldKind::Money:
        // The shortest precision that still reads back as the same double: 0.1 is written as 0.1,
        // without a tail of digits.
        return QString::number(stored.toDouble(), 'g', QLocale::FloatingPointShortest);
    case FieldKind::Short:
    case FieldKind::Long:
    case FieldKind::AutoInc:
        return QString::number(stored.toLongLong());
    case FieldKind::Logical:
        return stored.toLongLong() ? QStringLiteral("True") : QStringLiteral("False");
    case FieldKind::Date:
        return kwa::db::values::fromDays(stored.toDouble()).date().toString(Qt::ISODate);
    case FieldKind::Time:
        return QTime::fromMSecsSinceStartOfDay(int(stored.toLongLong())).toString(QStringLiteral("HH:mm:ss.zzz"));
    case FieldKind::Timestamp:
        return kwa::db::values::fromDays(stored.toDouble()).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    case FieldKind::Blob:
    case FieldKind::Bytes:
        // Only the length goes into the text. An empty value gives 0 while null gives an empty
        // text, so the two stay distinct.
        return QString::number(stored.toByteArray().size());
    }
    return QString();
}

// Reverses ToText and throws when the text does not fit the kind. Alpha and Memo keep their outer
// spaces; the other kinds are trimmed first, so a number field holding only spaces is refused, not
// read as null.
QVariant TKDBBackup::FromText(FieldKind kind, const QString &text)
{
    if (text.isEmpty())
        return QVariant();
    bool ok = true;
    QVariant value;
    const QString t = text.trimmed();
    switch (kind) {
    case FieldKind::Alpha:
    case FieldKind::Memo:
        return text;
    case FieldKind::Number:
    case FieldKind::Money:
        value = t.toDouble(&ok);
        break;
    case FieldKind::Short:
    case FieldKind::Long:
    case FieldKind::AutoInc: {
        const qint64 v = t.toLongLong(&ok);
        const qint64 low = kind == FieldKind::Short ? -32768 : -2147483648LL;
        const qint64 high = kind == FieldKind::Short ? 32767 : 2147483647LL;
        // The value must fit the field's width: 40000 is refused for a Short but accepted for a
        // Long.
        ok = ok && v >= low && v <= high;
        value = v;
        break;
    }
    case FieldKind::Logical: {
        const QString u = t.toLower();
        if (u == QLatin1String("true") || u == QLatin1String("yes") || u == QLatin1String("1"))
            value = qint64(1);
        else if (u == QLatin1String("false") || u == QLatin1String("no") || u == QLatin1String("0"))
            value = qint64(0);
        else
            ok = false;
        break;
    }
    case FieldKind::Date: {
        const QDate d = QDate::fromString(t, Qt::ISODate);
        ok = d.isValid();
        value = kwa::db::values::toDays(QDateTime(d, QTime(0, 0)));
        break;
    }
    case FieldKind::Time: {
        QTime time = QTime::fromString(t, QStringLiteral("HH:mm:ss.zzz"));
        // Times without milliseconds are accepted too, although ToText writes them with three
        // decimals.
        if (!time.isValid())
            time = QTime::fromString(t, QStringLiteral("HH:mm:ss"));
        ok = time.isValid();
        value = qint64(time.msecsSinceStartOfDay());
        break;
    }
    case FieldKind::Timestamp: {
        QDateTime dt = QDateTime::fromString(t, QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
        if (!dt.isValid())
            dt = QDateTime::fromString(t, Qt::ISODate);
        ok = dt.isValid();
        value = kwa::db::values::toDays(dt);
        break;
    }
    case FieldKind::Blob:
    case FieldKind::Bytes:
        // The result is the byte count, not the bytes; RestoreTable replaces it with the matching
        // piece of the .mem file.
        t.toLongLong(&ok);
        value = t.toLongLong();
        break;
    }
    if (!ok)
        throw Exception(QStringLiteral("\"%1\" is not a valid value").arg(text));
    return value;
}

QString TKDBBackup::FilePath(const QString &fileName) const
{
    return QDir(WorkDir).filePath(fileName + QStringLiteral(".txt"));
}

// Exports a table and returns the path of the text file. With EmptyTables set the files start
// afresh; otherwise the rows are added to the existing text file, which must be there. Everything
// is gathered in memory first, so a failure while reading the table leaves the files as they were.
QString TKDBBackup::BackupTable(const QString &tableName, const QString &fileName)
{
    if (!Database)
        throw EBackupError(EBackupError::Failed, QStringLiteral("No database to export from"));
    if (!QDir().mkpath(WorkDir))
        throw EBackupError(EBackupError::Failed, QStringLiteral("Cannot create the folder %1").arg(WorkDir));
    const QString path = FilePath(fileName);
    const QString memPath = QDir(WorkDir).filePath(fileName + QStringLiteral(".mem"));
    QByteArray text;
    QByteArray mem;
    if (!EmptyTables) {
        text = ReadAll(path, true);
        mem = ReadAll(memPath, false);
        // Without this the first new row would run on from an unfinished last line.
        if (!text.isEmpty() && !text.endsWith('\n'))
            text += "\r\n";
    }
    Table table(Database, tableName);
    table.open();
    const TableDef &def = table.tableDef();
    const int changedField = def.fieldIndex(QStringLiteral("DtModified"));
    // With no valid last date the limit is 0, so any row with a positive change date passes.
    const double since = DateLastSent.isValid() ? kwa::db::values::toDays(DateLastSent) : 0.0;
    for (const kwa::db::Record &row : table.readRows(nullptr, std::numeric_limits<int>::max())) {
        // A table without the change field is exported in full even when only changes are asked
        // for. Otherwise a row must be strictly newer: with a limit of 45000.5, a row at 45000.5
        // is left out and one at 45000.75 is kept. Rows with no change date are left out.
        if (ExportChanges && changedField >= 0) {
            const QVariant changed = row.values.value(changedField);
            if (!changed.isValid() || changed.isNull() || changed.toDouble() <= since)
                continue;
        }
        QStringList texts;
        for (int i = 0; i < def.fields.size(); ++i) {
            const QVariant value = row.values.value(i);
            // Bytes are appended in row order and then field order, with no separators; the
            // lengths in the text are the only way to find them again.
            if (IsBinary(def.fields[i].kind) && value.isValid() && !value.isNull())
                mem += value.toByteArray();
            texts.append(QuoteField(ToText(def.fields[i].kind, value)));
        }
        text += texts.join(QLatin1Char(',')).toUtf8() + "\r\n";
    }
    table.close();
    for (const auto &[file, bytes] : {std::pair {path, text}, std::pair {memPath, mem}}) {
        // No empty .mem file is created, but an existing one is still overwritten, so old bytes
        // cannot be matched with new lengths.
        if (file == memPath && bytes.isEmpty() && !QFile::exists(memPath))
            continue;
        // QSaveFile replaces the target only on commit, so a failed write keeps that file's
        // previous content.
        QSaveFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
            throw EBackupError(EBackupError::Failed, QStringLiteral("Cannot write %1: %2").arg(file, out.errorString()));
    }
    return path;
}

// Loads a file written by BackupTable. It has no heading line, so each record must have exactly
// the table's fields in the table's order.
void TKDBBackup::RestoreTable(const QString &tableName, const QString &fileName)
{
    if (!Database)
        throw EBackupError(EBackupError::Failed, QStringLiteral("No database to import into"));
    const QString text = QString::fromUtf8(ReadAll(FilePath(fileName), true));
    const QByteArray mem = ReadAll(QDir(WorkDir).filePath(fileName + QStringLiteral(".mem")), false);
    const TableDef def = Database->tableDef(tableName);
    QList<Row> rows;
    // Running offset into the .mem bytes. With lengths 3 and 5 the slices start at 0 and 3 and the
    // offset ends at 8; a null value takes nothing.
    qsizetype memAt = 0;
    for (const TextRecord &record : ParseRecords(text)) {
        if (record.fields.size() != def.fields.size())
            throw EBackupError(EBackupError::BadLine,
                QStringLiteral("Line %1: %2 fields where the table has %3")
                    .arg(record.line)
                    .arg(record.fields.size())
                    .arg(def.fields.size()),
                record.line);
        Row row {record.line, {}};
        for (int i = 0; i < def.fields.size(); ++i) {
            try {
                QVariant value = FromText(def.fields[i].kind, record.fields[i]);
                if (IsBinary(def.fields[i].kind) && value.isValid()) {
                    const qint64 size = value.toLongLong();
                    if (size < 0 || memAt + size > mem.size())
                        throw Exception(QStringLiteral("its bytes are missing from the .mem file"));
                    value = mem.mid(memAt, size);
                    memAt += size;
                }
                row.values.append(value);
            } catch (const Exception &e) {
                throw EBackupError(EBackupError::BadLine,
                    QStringLiteral("Line %1, field %2: %3").arg(record.line).arg(def.fields[i].name, e.message()),
                    record.line);
            }
        }
        rows.append(row);
    }
    QList<int> fields;
    for (int i = 0; i < def.fields.size(); ++i)
        fields.append(i);
    restoreRows(tableName, rows, fields);
}

// Loads a text file whose first record names its fields. They may come in any order and be only
// some of the table's; binary fields are refused as soon as a data row has one.
void TKDBBackup::ImportTable(const QString &tableName, const QString &filePath)
{
    if (!Database)
        throw EBackupError(EBackupError::Failed, QStringLiteral("No database to import into"));
    const QString text = QString::fromUtf8(ReadAll(filePath, true));
    const TableDef def = Database->tableDef(tableName);
    const QList<TextRecord> records = ParseRecords(text);
    if (records.isEmpty())
        throw EBackupError(EBackupError::BadLine, QStringLiteral("Line 1: the file names no fields"), 1);
    QList<int> fields;
    for (const QString &name : records.first().fields) {
        const int at = def.fieldIndex(name.trimmed());
        if (at < 0)
            throw EBackupError(EBackupError::BadLine,
                QStringLiteral("Line 1: the table has no field \"%1\"").arg(name.trimmed()), 1);
        // Maps file columns to table fields: if Id is field 0 and Name field 1, the heading
        // Name,Id gives 1, 0.
        fields.append(at);
    }
    QList<Row> rows;
    for (qsizetype r = 1; r < records.size(); ++r) {
        const TextRecord &record = records[r];
        if (record.fields.size() != fields.size())
            throw EBackupError(EBackupError::BadLine,
                QStringLiteral("Line %1: %2 fields where the first line names %3")
                    .arg(record.line)
                    .arg(record.fields.size())
                    .arg(fields.size()),
                record.line);
        Row row {record.line, {}};
        for (int i = 0; i < fields.size(); ++i) {
            const FieldDef &f = def.fields[fields[i]];
            try {
                if (IsBinary(f.kind))
                    throw Exception(QStringLiteral("binary fields cannot be imported from text"));
                row.values.append(FromText(f.kind, record.fields[i]));
            } catch (const Exception &e) {
                throw EBackupError(EBackupError::BadLine,
                    QStringLiteral("Line %1, field %2: %3").arg(record.line).arg(f.name, e.message()), record.line);
            }
        }
        rows.append(row);
    }
    restoreRows(tableName, rows, fields);
}

// Stores the converted rows; value i of a row belongs to table field fields[i]. Errors leave
// before the commit, which is reached only when every row has been posted.
void TKDBBackup::restoreRows(const QString &tableName, const QList<Row> &rows, const QList<int> &fields)
{
    Table table(Database, tableName);
    table.open();
    const TableDef def = table.tableDef();
    const kwa::db::IndexDef *primary = def.primaryIndex();
    QList<int> keyFields;
    if (primary) {
        for (const QString &name : primary->fields)
            keyFields.append(def.fieldIndex(name));
    }
    kwa::db::Transaction transaction(*Database);
    // Emptying happens inside the transaction, so it is committed together with the new rows.
    if (EmptyTables)
        Database->emptyTable(tableName);
    // Kept outside the try block so that the handlers can name the row being stored when the
    // engine failed.
    int line = 0;
    try {
        for (const Row &row : rows) {
            line = row.line;
            bool exists = false;
            QVariantList key;
            // The look-up needs every primary key field among the loaded ones. The empty check
            // matters because all_of is true for an empty list. Without a full key each row is
            // appended, and a clash surfaces only as an engine error.
            const bool fullKey = !keyFields.isEmpty() && std::all_of(keyFields.begin(), keyFields.end(), [&](int k) {
                return fields.contains(k);
            });
            if (fullKey) {
                for (int k : std::as_const(keyFields))
                    key.append(kwa::db::values::fromStored(def.fields[k].kind, row.values[fields.indexOf(k)]));
                table.setIndexName(QString());
                exists = table.findKey(key);
            }
            if (exists && !Update)
                throw EBackupError(EBackupError::DuplicateKey,
                    QStringLiteral("Line %1: Duplicate Key Violation").arg(row.line), row.line);
            if (exists)
                table.edit();
            else
                table.append();
            try {
                for (int i = 0; i < fields.size(); ++i)
                    table.setStoredValue(fields[i], row.values[i]);
                table.post();
            } catch (...) {
                // Drops the half-filled record, so the handlers below close a table with no edit
                // pending.
                table.cancel();
                throw;
            }
        }
        table.close();
        transaction.commit();
    } catch (const EBackupError &) {
        table.close();
        throw;
    } catch (const EDBEngineError &e) {
        table.close();
        // A key clash found by the engine is reported with the same code and text as one found by
        // the look-up above.
        if (e.code() == kwa::db::ErrKeyViolation)
            throw EBackupError(EBackupError::DuplicateKey, QStringLiteral("Line %1: Duplicate Key Violation").arg(line), line);
        throw EBackupError(EBackupError::Failed, QStringLiteral("Line %1: %2").arg(line).arg(e.message()), line);
    }
}
