#pragma once

#include "core/value_formats.h"
#include "platform/base/exception.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class TRowTextFormats;

namespace kwa::db {
class Field;
class Table;
} // namespace kwa::db

// A text backup, restore or import that cannot be done: the message names the
// file and, for a bad line, its number.
class EKDBBackupError : public Exception
{
public:
    using Exception::Exception;
};

// Moves the rows of engine tables to and from plain text files, and writes
// the rows of one stored poll to the export files that other programs read.
//
// Text form of a row: the texts of its columns in table order joined by ",",
// the line ended by CR LF. A text column gives its value as the data layer
// renders it; a value holding a comma, a double quote or a line break is
// enclosed in double quotes with its quotes doubled, so it survives the round
// trip (older backups, written without quotes, read the same way). A binary
// column (memo, BLOB) gives the count of its bytes, and the bytes go to the
// companion file ("<stem>.mem"), row after row without separators. Text is
// written and read in the Windows code page 1252.
//
// Restore and import replace a table's rows only when the whole file was
// read without error: they work in one transaction, so a bad line leaves the
// table as it was. Messages are shown only after the transaction has ended.
// Both read their files alike: a file that starts with the mark of a UTF-8
// text is read as UTF-8 without the mark; a blank line (empty or blanks only)
// inside the file of a table of several columns is a bad line, at its end it
// is no row; a number column takes finite numbers only; a row that leaves a
// key column empty is a bad line unless the table's own rows leave that
// column empty, and then the table takes one row of that key. Rows refused
// one by one are named in one message: the first ten by their lines, the
// rest by their count.
//
// One thread: the program's; a table is open only during one call.
class TKDBBackup : public QObject
{
    Q_OBJECT

public:
    explicit TKDBBackup(QObject *parent = nullptr);
    ~TKDBBackup() override;

    // The database (alias, named database or folder) of the tables. Setting it
    // also sets WorkDir to the database's folder followed by "TextBkup".
    QString DatabaseName() const { return m_databaseName; }
    void SetDatabaseName(const QString &name);

    // The folder of the text and companion files.
    QString WorkDir;
    // Restore and import empty the table first; backup starts a new text
    // file instead of adding to the existing one.
    bool EmptyTables = true;
    // Backup writes only rows whose "DtModified" is later than DateLastSent
    // (every row while DateLastSent is negative).
    bool ExportChanges = false;
    TDateTime DateLastSent;
    // Restore rewrites a row whose key already exists instead of skipping it.
    bool Update = false;
    // Columns whose values must not leave the table in the clear (names
    // matched without case). Backup writes a value of theirs as MaskedText
    // (an empty one stays empty); restore and import keep, for a masked
    // piece, the value the row of the same key held before (by place when
    // the table has no key), and leave a new row's column empty.
    QStringList SecretColumns;
    static const QString MaskedText;
    // The checks of the table's window, run by restore and import on each
    // value a line sets (not on an empty one): the reason a value is refused,
    // empty when it is taken. A refused value is a bad line.
    std::function<QString(const kwa::db::Field &field)> FieldCheck;

    // The text file and the companion file of a stem in WorkDir.
    QString TextFileName(const QString &stem) const;
    QString CompanionFileName(const QString &stem) const;

    // Writes the table to its text and companion files (replaced at the end,
    // so a failed backup leaves the earlier ones as they were). With
    // EmptyTables false the new lines follow those of the existing text file
    // (a missing one raises) and the new bytes those of its companion file.
    // Errors pass to the caller.
    void BackupTable(const QString &tableName, const QString &stem);
    // Fills the table from its text and companion files. Without the text
    // file: "File not found". A line whose key exists already is skipped,
    // once per call with the message "Duplicate Key Violation" ... (or, with
    // Update, replaces the existing row). Any other error rolls every change
    // back and shows "There was an error importing the file." with the line
    // and the reason. Answers whether the rows were stored.
    bool RestoreTable(const QString &tableName, const QString &stem);
    // Fills the table from a comma-separated file whose first line names the
    // columns in double quotes; a column the table lacks is skipped. A binary
    // column reads its bytes from the file's name followed by ".mem". A row
    // that reaches none of the named columns is refused and named; a file
    // without rows that set a column asks before it empties a table that
    // holds rows. Raises EKDBBackupError naming the line for a bad line, or
    // the line and the key's values for a key another row holds, with every
    // change rolled back.
    void ImportTable(const QString &tableName, const QString &fileName);

    // Poll exports: the rows of the report table whose "Poll Id" is the poll
    // id, one line each, added at the end of the output file (created when
    // missing; a failure adds nothing). Bytes of binary columns go to the file
    // "<WorkDir>/<table>.mem". Other programs read these files: the date, and
    // the row's date and date-time columns, are written in the system's short
    // date format as it stands (ShortDateText), unlike a backup's.
    //
    // Every column of the row.
    void ExportPoll(const QString &tableName, int32_t pollId, const QString &fileName);
    // store, machine, date, Z counter, then every column but the first.
    void ExportPollByLocation(const QString &tableName, int32_t pollId, const QString &fileName, TDateTime date,
        int32_t store, int32_t machine, int32_t zCounter);
    // report name, store, machine, date, Z counter, then every column but the
    // first.
    void ExportPollByReportType(const QString &tableName, int32_t pollId, const QString &fileName,
        const QString &reportName, TDateTime date, int32_t store, int32_t machine, int32_t zCounter);
    // store, machine, date, Z counter, poll type, polled area, then every
    // column but the first.
    void ExportPollByArea(const QString &tableName, int32_t pollId, const QString &fileName, TDateTime date,
        int32_t store, int32_t machine, int32_t zCounter, const QString &pollType, const QString &polledArea);
    // store, machine, date, poll id, then every column but the first.
    void ExportFoodTrak(
        const QString &tableName, int32_t pollId, const QString &fileName, TDateTime date, int32_t store, int32_t machine);
    // store, machine, date, poll id, "Number" twice, "Desc", "Amount",
    // "Count", "Promo", "Waste", then 0, 0, 0.
    void ExportFoodTrakPromoWaste(
        const QString &tableName, int32_t pollId, const QString &fileName, TDateTime date, int32_t store, int32_t machine);
    // store, machine, date, poll id, "PLU Code" twice, "Description",
    // "Total", "Count", then five 0.
    void ExportFoodTrakPluCode(
        const QString &tableName, int32_t pollId, const QString &fileName, TDateTime date, int32_t store, int32_t machine);
    // The 48-character line: item number (4), name (16), quantity (9),
    // amount (16), separated by ",". A name of more than 16 characters is cut.
    void ExportPluFixedWidth(
        const QString &tableName, int32_t pollId, const QString &fileName, TDateTime date, int32_t store, int32_t machine);
    // The item-number column, ",", the count column, chosen by the model
    // text (DenViewColumns). An unknown model names no column: a poll with
    // rows fails at its first row before the file is touched.
    void ExportDenViewPlu(const QString &tableName, int32_t pollId, const QString &modelText, const QString &fileName,
        TDateTime date, int32_t store, int32_t machine);

    // The item-number and count columns of a model text; false for a text
    // not in the model table.
    static bool DenViewColumns(const QString &modelText, QString &itemColumn, QString &countColumn);
    // The fixed-width line of one item row.
    static QString FixedWidthLine(const QString &pluNum, const QString &name, double quantity, double amount);
    // A piece of a text line: the value, in double quotes (its quotes doubled)
    // when it holds a comma, a double quote or a line break.
    static QString QuotePiece(const QString &value);
    // The date of a date-time in the system's short date format, as export
    // files write it (empty for no date). Backups keep the year in four digits
    // instead, so that a restore never puts a date into another century.
    static QString ShortDateText(TDateTime date);
    // Adds lines (each ended by CR LF) at the end of a file, creating it (and
    // its folder's last level) when missing. Raises EKDBBackupError when the
    // file cannot be written.
    static void AppendLines(const QString &fileName, const QStringList &lines);
    // The same for lines already in the code page's bytes, each ended.
    static void AppendBytes(const QString &fileName, const QByteArray &bytes);

private:
    // The pieces of one row written by a poll export, and its binary bytes.
    using RowPieces = std::function<QStringList(
        kwa::db::Table &row, QByteArray &companion, const TRowTextFormats &formats)>;
    void ExportRows(const QString &tableName, int32_t pollId, const QString &fileName, const RowPieces &pieces);
    // The same for lines of the pieces `front` followed by every column from
    // `first` on.
    void ExportColumns(
        const QString &tableName, int32_t pollId, const QString &fileName, const QStringList &front, int first);
    void MakeWorkDir() const;

    QString m_databaseName;
};
