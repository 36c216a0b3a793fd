#include "platform/db/copy_text.h"

#include "platform/db/backend.h"
#include "platform/db/number_text.h"
#include "platform/db/row_locks.h" // backend.h holds its cursors' locks by pointer

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <charconv>
#include <cmath>
#include <cstdint>

namespace kwa::db {

namespace {

// Appends bytes with the characters COPY takes as marks escaped; the bytes
// between the marks go in runs.
void appendEscaped(std::string &out, const char *data, size_t size)
{
    size_t from = 0;
    for (size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (c != '\\' && c != '\t' && c != '\n' && c != '\r')
            continue;
        out.append(data + from, i - from);
        out += c == '\\' ? "\\\\" : c == '\t' ? "\\t" : c == '\n' ? "\\n" : "\\r";
        from = i + 1;
    }
    out.append(data + from, size - from);
}

// Appends a text in UTF-8 with its marks escaped. The characters below 128
// are their own UTF-8 and go straight in; from the first other one on the
// rest goes through the general conversion (its bytes do not depend on what
// came before it, so the whole is what converting the whole text gives).
void appendText(std::string &out, const QString &text)
{
    const QChar *units = text.constData();
    const size_t size = size_t(text.size());
    for (size_t i = 0; i < size; ++i) {
        const char16_t unit = units[i].unicode();
        if (unit >= 0x80) {
            const QByteArray utf8 = QStringView(units + i, qsizetype(size - i)).toUtf8();
            appendEscaped(out, utf8.constData(), size_t(utf8.size()));
            return;
        }
        const char c = char(unit);
        if (c == '\\' || c == '\t' || c == '\n' || c == '\r') {
            out += '\\';
            out += c == '\\' ? '\\' : c == '\t' ? 't' : c == '\n' ? 'n' : 'r';
        } else {
            out += c;
        }
    }
}

void appendStored(std::string &out, const QVariant &value, int type, bool blobColumn)
{
    char digits[32];
    switch (type) {
    case QMetaType::LongLong: {
        const auto end = std::to_chars(digits, digits + sizeof digits, *static_cast<const qint64 *>(value.constData()));
        out.append(digits, size_t(end.ptr - digits));
        break;
    }
    case QMetaType::Double: {
        // The shortest text that reads back as the same double; the words
        // the server takes for the numbers that are none.
        const double number = *static_cast<const double *>(value.constData());
        if (std::isnan(number)) {
            out += "NaN";
        } else if (std::isinf(number)) {
            out += number > 0 ? "Infinity" : "-Infinity";
        } else {
            const char *end = shortestNumberText(digits, digits + sizeof digits, number);
            out.append(digits, size_t(end - digits));
        }
        break;
    }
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
            appendEscaped(out, bytes.constData(), size_t(bytes.size()));
        }
        break;
    }
    case QMetaType::QString: {
        // A null string is stored as NULL (storedForm), an empty one as it is.
        const QString &text = *static_cast<const QString *>(value.constData());
        if (text.isNull())
            out += "\\N";
        else
            appendText(out, text);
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

} // namespace kwa::db
