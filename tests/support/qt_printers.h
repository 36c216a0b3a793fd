#pragma once

// Readable Qt values in GoogleTest failure messages. The printers stand in
// Qt's own namespace, where argument-dependent lookup finds them for
// QString, QByteArray and the containers that hold them.

#include <QByteArray>
#include <QString>

#include <ostream>

QT_BEGIN_NAMESPACE

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

// Printable ASCII as it is, every other byte as \xNN.
inline void PrintTo(const QByteArray &bytes, std::ostream *os)
{
    static const char digits[] = "0123456789ABCDEF";
    *os << '"';
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b == '"' || b == '\\')
            *os << '\\' << c;
        else if (b >= 0x20 && b < 0x7F)
            *os << c;
        else
            *os << "\\x" << digits[b >> 4] << digits[b & 0x0F];
    }
    *os << '"';
}

QT_END_NAMESPACE
