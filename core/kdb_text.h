#pragma once

#include "platform/db/field.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QTime>
#include <QVariant>

#include <exception>

class TRowTextFormats;

namespace kwa::db {
class RowView;
class Table;
} // namespace kwa::db

// The text form of rows that the backup writer, the restore and import reader
// and the poll exports of TKDBBackup share (core/kdb_backup.h). Private to
// those files.
namespace kdbtext {

extern const QString Crlf;

// The message of an exception: its text, for one of ours.
QString ErrorText(const std::exception &e);

// Days since 30 December 1899 (the time of day as the fraction) as a date and
// a time of day, and back, as the table layer reads and stores them; without
// a QDateTime, whose local time costs a look at the time zone per value.
void SplitDays(double days, QDate &date, QTime &time);
double JoinDays(const QDate &date, const QTime &time);

// The text of a stored value for a line, unquoted, added to `out`. A binary
// column gives its byte count and adds its bytes to the companion data: an
// empty BLOB gives 0, an empty memo (which is never stored as an empty text)
// 0, a BLOB with no value an empty text. Bytes columns give their bytes as the
// code page's characters, so that the line holds them unchanged.
void AppendStoredText(QString &out, kwa::db::FieldKind kind, const QVariant &stored, QByteArray &companion,
    const TRowTextFormats &formats);
// The same for a field of a row of a forward-only read.
void AppendRowText(QString &out, kwa::db::FieldKind kind, const kwa::db::RowView &row, int field,
    QByteArray &companion, const TRowTextFormats &formats);
QString StoredText(
    kwa::db::FieldKind kind, const QVariant &stored, QByteArray &companion, const TRowTextFormats &formats);
QString FieldText(const kwa::db::Field &field, QByteArray &companion, const TRowTextFormats &formats);

bool NeedsQuotes(QStringView value);
// A piece added to a line: in double quotes, its quotes doubled, when it
// holds a comma, a double quote or a line break.
void AppendPiece(QString &out, QStringView value);
// The same piece in the code page's bytes (code_page.h), as the line's text
// is written to a file.
void AppendPiece(QByteArray &out, QStringView value);

// The bytes of a file, as its last whole write left it (see
// wholefile::read); a file that cannot be read so raises.
QByteArray ReadWholeFile(const QString &fileName);
// Whether a text starts as the mark of a Unicode text does in the code page
// (the bytes EF BB BF of UTF-8, FF FE or FE FF of UTF-16, 00 00 FE FF of
// UTF-32): the first value of a file of the program's own
// that starts so goes in quotes, so that the file is never taken for one.
bool StartsLikeATextMark(QStringView text);
// A piece in double quotes, its quotes doubled.
void AppendQuotedPiece(QString &out, QStringView value);
void WriteWholeFile(const QString &fileName, const QByteArray &bytes);

// A value as a message quotes it: whole when short, else its first
// characters followed by "..." and its length, so that a message never
// carries a long value (or carries it twice).
QString ValueExcerpt(QStringView value);

// The indexes of the table's secret columns.
QList<int> SecretIndexes(kwa::db::Table &table, const QStringList &secretColumns);

} // namespace kdbtext
