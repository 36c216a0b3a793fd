#pragma once

#include "platform/base/exception.h"
#include "platform/db/database.h"

#include <QDateTime>
#include <QString>

#include <memory>

namespace kwa::db {
class Table;
}

// Writes an engine table as text and fills it again from such a text.
//
// The file "<WorkDir>/<name>.txt" holds one line per row, the field texts in
// field order joined by ","; a text that holds a comma, a double quote, a
// line break or blanks at either end is enclosed in double quotes (a quote
// inside doubled). Texts are locale-independent: numbers with a point,
// Booleans "True"/"False", dates "yyyy-MM-dd", times "HH:mm:ss.zzz",
// timestamps "yyyy-MM-ddTHH:mm:ss.zzz", an empty field as nothing. A BLOB or
// bytes field is written as its size; its bytes follow one another in the
// companion file "<name>.mem". Files are UTF-8, lines end with CR LF.
//
// Restoring reads and checks the whole file before it changes anything, then
// replaces (EmptyTables) or adds to the table's rows in one transaction: a
// bad line, a duplicate key (unless Update) or an engine error leaves the
// table exactly as it was, and the error names the line.
//
// Everything runs on the program's one thread.
class EBackupError : public Exception
{
public:
    enum Kind
    {
        FileNotFound,
        DuplicateKey,
        BadLine,
        Failed
    };
    EBackupError(Kind kind, const QString &message, int line = 0)
        : Exception(message)
        , m_kind(kind)
        , m_line(line)
    { }
    Kind kind() const { return m_kind; }
    // The line of the file at fault (1 up), 0 for none.
    int line() const { return m_line; }

private:
    Kind m_kind;
    int m_line;
};

class TKDBBackup
{
public:
    std::shared_ptr<kwa::db::Database> Database;
    // The folder of the text files; created when missing.
    QString WorkDir;
    // Export: overwrite the file (else append). Restore: empty the table first.
    bool EmptyTables = true;
    // Export only rows whose "DtModified" is later than DateLastSent.
    bool ExportChanges = false;
    QDateTime DateLastSent;
    // Restore: a row whose key exists replaces the stored row (else the
    // restore fails as a duplicate).
    bool Update = false;

    // The path of a table's text file.
    QString FilePath(const QString &fileName) const;
    // Writes the table; answers the file's path. An append export (EmptyTables
    // false) to a missing file raises FileNotFound and writes nothing.
    QString BackupTable(const QString &tableName, const QString &fileName);
    // Fills the table from "<WorkDir>/<fileName>.txt" (and its ".mem").
    void RestoreTable(const QString &tableName, const QString &fileName);
    // Fills the table from a comma-separated file whose first line names the
    // fields of the lines that follow (any subset of the table's fields, in
    // any order); fields not named are left empty in new rows and as they are
    // in updated rows.
    void ImportTable(const QString &tableName, const QString &filePath);

    // The text of a value of a field kind and back (see above); fromText
    // raises Exception for a text that does not fit the kind.
    static QString ToText(kwa::db::FieldKind kind, const QVariant &stored);
    static QVariant FromText(kwa::db::FieldKind kind, const QString &text);
    // Splits one line into its texts, quotes resolved; false for an unclosed
    // quote.
    static bool SplitLine(const QString &line, QStringList &fields);
    // A field text, quoted when it must be.
    static QString QuoteField(const QString &text);

private:
    struct Row
    {
        int line;
        QList<QVariant> values; // stored form; invalid: not given
    };
    void restoreRows(const QString &tableName, const QList<Row> &rows, const QList<int> &fields);
};
