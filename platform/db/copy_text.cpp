#include "platform/db/copy_text.h"

#include "platform/db/backend.h"
#include "platform/db/number_text.h"
#include "platform/db/row_locks.h" // backend.h holds its cursors' locks by pointer

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kwa::db {

namespace {

// What a byte becomes in the COPY text: the characters COPY takes as marks
// escaped, and in a text column 0 and 1 in the server's form of text
// (server_text.h); an empty entry for a byte that goes as it is.
struct Escape
{
    char text[4] = {};
    unsigned char size = 0;
};

using Escapes = std::array<Escape, 256>;

constexpr Escapes makeEscapes(bool textColumn)
{
    Escapes table {};
    if (textColumn) {
        table[0] = {{'\x01', '\x01'}, 2};
        table[1] = {{'\x01', '\x02'}, 2};
    }
    table[size_t('\\')] = {{'\\', '\\'}, 2};
    table[size_t('\t')] = {{'\\', 't'}, 2};
    table[size_t('\n')] = {{'\\', 'n'}, 2};
    table[size_t('\r')] = {{'\\', 'r'}, 2};
    return table;
}

constexpr Escapes TextEscapes = makeEscapes(true);
constexpr Escapes BlobEscapes = makeEscapes(false);

// Appends the bytes of a text escaped; the bytes between the escapes go in
// runs.
void appendEscaped(std::string &out, const char *data, size_t size, const Escapes &escapes)
{
    size_t from = 0;
    for (size_t i = 0; i < size; ++i) {
        const Escape &escape = escapes[uchar(data[i])];
        if (escape.size == 0)
            continue;
        out.append(data + from, i - from);
        out.append(escape.text, escape.size);
        from = i + 1;
    }
    out.append(data + from, size - from);
}

// Appends a text in UTF-8, escaped. The characters below 128 are their own
// UTF-8 and go straight in; from the first other one on the rest goes
// through the general conversion (its bytes do not depend on what came
// before it, so the whole is what converting the whole text gives).
void appendText(std::string &out, const QString &text, const Escapes &escapes)
{
    const QChar *units = text.constData();
    const size_t size = size_t(text.size());
    for (size_t i = 0; i < size; ++i) {
        const char16_t unit = units[i].unicode();
        if (unit >= 0x80) {
            const QByteArray utf8 = QStringView(units + i, qsizetype(size - i)).toUtf8();
            appendEscaped(out, utf8.constData(), size_t(utf8.size()), escapes);
            return;
        }
        const Escape &escape = escapes[unit];
        if (escape.size == 0)
            out += char(unit);
        else
            out.append(escape.text, escape.size);
    }
}

// Write a number's text from `at` (room for 32 characters) and answer its
// end. A double takes the shortest text that reads back as the same double,
// or the words the server takes for the numbers that are none.
char *writeInteger(char *at, qint64 number)
{
    return std::to_chars(at, at + 32, number).ptr;
}

char *writeDouble(char *at, double number)
{
    const auto word = [&](const char *text, size_t size) {
        std::memcpy(at, text, size);
        return at + size;
    };
    if (std::isnan(number))
        return word("NaN", 3);
    if (std::isinf(number))
        return number > 0 ? word("Infinity", 8) : word("-Infinity", 9);
    return shortestNumberText(at, at + 32, number);
}

void appendStored(std::string &out, const QVariant &value, int type, bool blobColumn)
{
    char digits[32];
    switch (type) {
    case QMetaType::LongLong:
        out.append(digits, size_t(writeInteger(digits, *static_cast<const qint64 *>(value.constData())) - digits));
        break;
    case QMetaType::Double:
        out.append(digits, size_t(writeDouble(digits, *static_cast<const double *>(value.constData())) - digits));
        break;
    case QMetaType::QByteArray: {
        const QByteArray &bytes = *static_cast<const QByteArray *>(value.constData());
        if (blobColumn) {
            static constexpr char Hex[] = "0123456789abcdef";
            out += "\\\\x";
            const size_t at = out.size();
            out.resize(at + 2 * size_t(bytes.size()));
            char *to = out.data() + at;
            for (const char byte : bytes) {
                *to++ = Hex[uchar(byte) >> 4];
                *to++ = Hex[uchar(byte) & 15];
            }
        } else {
            appendEscaped(out, bytes.constData(), size_t(bytes.size()), TextEscapes);
        }
        break;
    }
    case QMetaType::QString: {
        // A null string is stored as NULL (storedForm), an empty one as it is.
        const QString &text = *static_cast<const QString *>(value.constData());
        if (text.isNull())
            out += "\\N";
        else
            appendText(out, text, blobColumn ? BlobEscapes : TextEscapes);
        break;
    }
    default:
        out += "\\N";
        break;
    }
}

} // namespace

void appendCopyText(std::string &out, const QVariant &value, bool blobColumn)
{
    const int type = value.typeId();
    if (type == QMetaType::LongLong || type == QMetaType::Double || type == QMetaType::QString
        || type == QMetaType::QByteArray || type == QMetaType::UnknownType) {
        appendStored(out, value, type, blobColumn);
    } else {
        const QVariant stored = backend::storedForm(value);
        appendStored(out, stored, stored.typeId(), blobColumn);
    }
}

void appendCopyRow(std::string &out, const QVariant *const *cells, const char *blobColumns, size_t width)
{
    // The numbers and the marks between the values gather in a small
    // buffer that goes into `out` in one piece; any other value goes
    // through appendCopyText after what gathered before it.
    char gathered[256];
    char *at = gathered;
    constexpr ptrdiff_t Room = 34; // a number and the mark after it
    for (size_t column = 0; column < width; ++column) {
        const QVariant &value = *cells[column];
        const int type = value.typeId();
        if (type == QMetaType::LongLong) {
            at = writeInteger(at, *static_cast<const qint64 *>(value.constData()));
        } else if (type == QMetaType::Double) {
            at = writeDouble(at, *static_cast<const double *>(value.constData()));
        } else if (type == QMetaType::UnknownType) {
            *at++ = '\\';
            *at++ = 'N';
        } else {
            out.append(gathered, size_t(at - gathered));
            at = gathered;
            appendCopyText(out, value, blobColumns[column]);
        }
        *at++ = column + 1 < width ? '\t' : '\n';
        if (gathered + sizeof gathered - at < Room) {
            out.append(gathered, size_t(at - gathered));
            at = gathered;
        }
    }
    if (width == 0)
        *at++ = '\n';
    out.append(gathered, size_t(at - gathered));
}

} // namespace kwa::db
