/*
 * Prepares the shared ground for the installer tests: a temporary root seen as drive C:, filled
 * through helpers that take or return Windows paths. The constructor clears the process-wide stop
 * flags before each test, and the setters and read() turn a Windows path back into a native one.
 */
#include "tests/installer/archive_fixture.h"

#include "installer/bmwl_compress.h"
#include "installer/engine_routines.h"
#include "installer/install_container.h"
#include "installer/net_install_location.h"
#include "platform/shell/version_manifest.h"

#include <QDateTime>
#include <QFile>

using namespace kwa::installer;

InstallerTest::InstallerTest()
{
    SharedCompressor().Abort = false;
    SetNetAbort(false);
}

QString InstallerTest::writeFile(const QString &relative, const QByteArray &contents)
{
    root.writeFile(relative, contents);
    return QStringLiteral("C:\\") + QString(relative).replace(u'/', u'\\');
}

void InstallerTest::setVersion(const QString &windowsPath, const QString &version)
{
    kwa::shell::VersionManifest manifest;
    manifest.fileVersion = *kwa::shell::VersionManifest::parseVersion(version);
    manifest.productVersion = manifest.fileVersion;
    ASSERT_TRUE(manifest.write(NativePath(windowsPath)));
}

void InstallerTest::setDate(const QString &windowsPath, const QDateTime &time)
{
    QFile file(NativePath(windowsPath));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
}

QByteArray InstallerTest::read(const QString &windowsPath) const
{
    QFile file(NativePath(windowsPath));
    // A file that cannot be opened reads as empty, so comparing two missing files would pass.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray InstallerTest::noise(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // The + 1 makes seed 0 start from 1, since the xorshift steps below cannot leave zero.
    quint32 x = seed * 2654435761u + 1;
    for (qsizetype i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = char(x);
    }
    return bytes;
}
