/*
 * Makes a temporary root folder and writes files below it; MakeRoot must run first, since
 * WriteFile builds on the path it stores.
 */
#include "fuzz/fuzz_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>

namespace kwa::fuzz {

namespace {
QString rootPath;
}

QString MakeRoot()
{
    // Static, so later calls answer the same folder, which is removed at normal exit.
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/kwa-fuzz-XXXXXX"));
    if (!dir.isValid())
        std::abort();
    rootPath = dir.path();
    qputenv("KWA_ROOT", QFile::encodeName(rootPath));
    return rootPath;
}

QString WriteFile(const QString &relativePath, const QByteArray &bytes)
{
    const QString path = rootPath + u'/' + relativePath;
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // Truncating keeps the tail of a longer earlier input out of this one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
    return path;
}

} // namespace kwa::fuzz
