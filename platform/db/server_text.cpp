/*
 * Escapes the bytes 0 and 1 on the way to the server and undoes it on the way back. Both writers
 * emit a 1 followed by the byte plus one, and textFromServer subtracts that one again. Working
 * byte by byte is sound because UTF-8 uses values below 0x80 only for the ASCII characters
 * themselves. The set-up SQL checks for its mark table first, since a second run would escape the
 * stored 1s again.
 */
#include "platform/db/server_text.h"

#include <cstring>

namespace kwa::db::server {

void toServerForm(QByteArray &utf8)
{
    const char *data = utf8.constData();
    const qsizetype size = utf8.size();
    qsizetype marks = 0;
    for (qsizetype i = 0; i < size; ++i)
        marks += uchar(data[i]) <= 1;
    if (marks == 0)
        return;
    QByteArray out;
    // Each escaped byte grows from one to two, so the count of marks is exactly the extra room.
    out.resize(size + marks);
    char *to = out.data();
    for (qsizetype i = 0; i < size; ++i) {
        const uchar c = uchar(data[i]);
        if (c <= 1) {
            *to++ = '\x01';
            *to++ = char(c + 1);
        } else {
            *to++ = char(c);
        }
    }
    utf8 = std::move(out);
}

QByteArray serverText(const QString &text)
{
    QByteArray utf8 = text.toUtf8();
    toServerForm(utf8);
    return utf8;
}

void appendServerForm(std::string &out, const char *utf8, size_t size)
{
    size_t from = 0;
    for (size_t i = 0; i < size; ++i) {
        const uchar c = uchar(utf8[i]);
        if (c > 1)
            continue;
        // Unescaped bytes are copied as a run, up to the byte just found; the last run follows the
        // loop.
        out.append(utf8 + from, i - from);
        out += '\x01';
        out += char(c + 1);
        from = i + 1;
    }
    out.append(utf8 + from, size - from);
}

qint64 storedLength(const QString &text)
{
    // Counts what escaping would add without building the text: "a", 0, "b" gives 3 + 1 = 4.
    qint64 length = text.size();
    for (const QChar c : text)
        length += c.unicode() <= 1;
    return length;
}

QString textFromServer(const char *utf8, int length)
{
    const void *first = length > 0 ? std::memchr(utf8, 1, size_t(length)) : nullptr;
    if (!first)
        return QString::fromUtf8(utf8, length);
    // A 1 not followed by 1 or 2 was written by no such writer: it stays.
    QByteArray plain(utf8, length);
    // Bytes before the first mark are already in place in the copy. Decoding only shrinks the
    // text, so writing starts there and the leftover end is cut off afterwards.
    char *to = plain.data() + (static_cast<const char *>(first) - utf8);
    for (int i = int(static_cast<const char *>(first) - utf8); i < length; ++i) {
        const char c = utf8[i];
        if (c == '\x01' && i + 1 < length && (utf8[i + 1] == '\x01' || utf8[i + 1] == '\x02')) {
            *to++ = char(utf8[i + 1] - 1);
            // Both bytes of a pair are consumed together: 1 1 2 reads as 0 and then a plain 2,
            // whereas looking at the second 1 again would take 1 2 for another pair.
            ++i;
        } else {
            *to++ = c;
        }
    }
    plain.truncate(qsizetype(to - plain.constData()));
    return QString::fromUtf8(plain);
}

// Every text column of the schema's tables: the character 1 written as 1 2,
// a table read once for all its columns. The mark is a table of the
// catalogue's kind, made in the same transaction.
const char *const TextFormSetUpSql = R"sql(DO $kwa$
DECLARE
  t record;
  sets text;
  tests text;
BEGIN
  IF to_regclass('_kwa_text_form') IS NULL THEN
    FOR t IN SELECT c.oid, c.relname FROM pg_class c
        WHERE c.relnamespace = (SELECT oid FROM pg_namespace WHERE nspname = current_schema())
          AND c.relkind = 'r' LOOP
      SELECT string_agg(format('%I = replace(%I, chr(1), chr(1) || chr(2))', a.attname, a.attname), ', '),
             string_agg(format('strpos(%I, chr(1)) > 0', a.attname), ' OR ')
        INTO sets, tests
        FROM pg_attribute a
        WHERE a.attrelid = t.oid AND a.attnum > 0 AND NOT a.attisdropped AND a.atttypid = 'text'::regtype;
      IF sets IS NOT NULL THEN
        EXECUTE format('UPDATE ONLY %I SET %s WHERE %s', t.relname, sets, tests);
      END IF;
    END LOOP;
    CREATE TABLE _kwa_text_form(form integer NOT NULL);
    INSERT INTO _kwa_text_form VALUES (1);
  END IF;
END
$kwa$)sql";

} // namespace kwa::db::server
