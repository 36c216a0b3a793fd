#pragma once

// Shared by the fuzz targets: a private root folder for the targets that read
// files under it, and the input as bytes.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace kwa::fuzz {

// Points KWA_ROOT at a new temporary folder that lives to the end of the run
// and answers it.
QString MakeRoot();

// Writes the bytes to a file under the root (its folders made) and answers
// its path.
QString WriteFile(const QString &relativePath, const QByteArray &bytes);

inline QByteArray Bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

} // namespace kwa::fuzz
