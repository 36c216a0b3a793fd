#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The single-byte Windows code page 1252 of the stored records and of the
// registers' text fields. It equals Latin-1 except for the bytes 80 to 9F,
// which hold the euro sign, the typographic quotes and dashes and a few
// letters; the five bytes 81, 8D, 8F, 90 and 9D stand for the control
// characters of the same number, as Windows reads them.

// The character of one byte.
QChar Cp1252ToChar(uint8_t byte);
// The byte of one character; '?' for a character the code page cannot hold.
uint8_t CharToCp1252(char32_t c);

QString FromCp1252(const char *data, qsizetype size);
inline QString FromCp1252(const QByteArray &bytes)
{
    return FromCp1252(bytes.constData(), bytes.size());
}
// One byte per character; a character outside the code page (a surrogate
// pair counts as one) becomes '?'.
QByteArray ToCp1252(const QString &text);

// The byte of the character at `i` of `in` (`n` characters), as ToCp1252
// writes it; a surrogate pair moves `i` past its second half.
inline char Cp1252ByteAt(const char16_t *in, qsizetype &i, qsizetype n)
{
    const char16_t c = in[i];
    if (c < 0x80)
        return char(c);
    if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(in[i + 1])) {
        ++i;
        return '?';
    }
    return char(CharToCp1252(c));
}

// True for a character the code page holds and a register shows: none of the
// control characters (below 20, 7F and the five C1 bytes above).
bool IsPrintableCp1252(char32_t c);
// The first character of the text (a surrogate pair is one) that is not
// printable; none when every one is.
std::optional<char32_t> FirstUnprintableCp1252(const QString &text);
