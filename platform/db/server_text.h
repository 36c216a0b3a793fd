#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <string>

// The form of text on a database server. The server's text cannot hold the
// zero character, which a register's texts may carry (a name padded with
// zero bytes) and SQLite keeps. On the server the table layer writes each
// text in a form without it and reads it back as it came: the character 0
// is written as the two characters 1 1, the character 1 as 1 2, every other
// character as itself. Texts in that form sort as the texts themselves do
// (by their characters' numbers, the order of SQLite's), lower() and
// equality keep their meaning, and a prefix stays a prefix, so keys, ranges,
// searches and the SQL the program writes see the texts they saw before.
// Private to platform/db.
namespace kwa::db::server {

// The server's form of UTF-8 bytes, in place (unchanged without 0 or 1).
void toServerForm(QByteArray &utf8);
// A text in the server's form, as UTF-8.
QByteArray serverText(const QString &text);
// Appends UTF-8 bytes in the server's form.
void appendServerForm(std::string &out, const char *utf8, size_t size);
// The characters of a text in the server's form.
qint64 storedLength(const QString &text);
// A text read from the server (UTF-8 in the server's form).
QString textFromServer(const char *utf8, int length);

// Run once a session under the set-up's lock: the first time a schema is
// used with this form, the character 1 already stored in its texts (before
// it, it was stored as itself) is written in the new form, and the schema
// is marked as holding it.
extern const char *const TextFormSetUpSql;

} // namespace kwa::db::server
