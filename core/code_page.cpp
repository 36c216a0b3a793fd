/*
 * Converts between code page 1252 and Unicode, byte by byte. Only the bytes 80 to 9F need the
 * table; the rest keep their number in both directions.
 */
#include "core/code_page.h"

#include <array>

namespace {

// The characters of the bytes 80 to 9F.
constexpr std::array<char16_t, 32> High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98
};

} // namespace

QChar Cp1252ToChar(uint8_t byte)
{
    if (byte >= 0x80 && byte <= 0x9F)
        return QChar(High[byte - 0x80]);
    return QChar(char16_t(byte));
}

uint8_t CharToCp1252(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return uint8_t(c);
    // Searches the table backwards from character to byte: the euro sign sits at index 0 and gives
    // 80. U+0092 is not in the table and becomes '?'.
    for (size_t i = 0; i < High.size(); ++i)
        if (High[i] == c)
            return uint8_t(0x80 + i);
    return uint8_t('?');
}

QString FromCp1252(const char *data, qsizetype size)
{
    QString text(size, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    for (qsizetype i = 0; i < size; ++i) {
        const uint8_t byte = uint8_t(data[i]);
        out[i] = byte >= 0x80 && byte <= 0x9F ? High[byte - 0x80] : char16_t(byte);
    }
    return text;
}

QByteArray ToCp1252(const QString &text)
{
    const qsizetype n = text.size();
    QByteArray bytes(n, Qt::Uninitialized);
    char *out = bytes.data();
    const char16_t *in = reinterpret_cast<const char16_t *>(text.constData());
    qsizetype written = 0;
    for (qsizetype i = 0; i < n; ++i)
        out[written++] = Cp1252ByteAt(in, i, n);
    // Surrogate pairs take two units but give one byte: "A" and a pair are three units, cut to the
    // two bytes "A?".
    bytes.truncate(written);
    return bytes;
}

bool IsPrintableCp1252(char32_t c)
{
    if (c < 0x20 || c == 0x7F)
        return false;
    // Accepted first, because below a '?' means that the code page lacks the character.
    if (c == u'?')
        return true;
    const uint8_t byte = CharToCp1252(c);
    return byte != uint8_t('?') && !(byte >= 0x80 && byte <= 0x9F && Cp1252ToChar(byte).unicode() < 0xA0);
}

std::optional<char32_t> FirstUnprintableCp1252(const QString &text)
{
    for (const char32_t c : text.toUcs4())
        if (!IsPrintableCp1252(c))
            return c;
    return std::nullopt;
}
