#pragma once

#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// An ext4 file system of its own on a folder while the object lives: an
// image file in a temporary folder, mounted through a loop device. ext4
// gives a removed folder's inode to the next one made. Mounting needs root
// and the loop devices; when it fails, reason() says why and the test skips.
class Ext4Disk
{
public:
    explicit Ext4Disk(const QString &at)
        : m_path(at)
    {
        if (!m_dir.isValid()) {
            m_reason = QStringLiteral("no temporary folder");
            return;
        }
        QDir().mkpath(m_path);
        const QString image = m_dir.filePath(QStringLiteral("ext4.img"));
        if (!run(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("64M"), image})
            || !run(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), image})
            || !run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image, m_path}))
            return;
        m_mounted = true;
    }
    ~Ext4Disk()
    {
        if (m_mounted && !run(QStringLiteral("umount"), {m_path}))
            run(QStringLiteral("umount"), {QStringLiteral("-l"), m_path});
    }
    Ext4Disk(const Ext4Disk &) = delete;
    Ext4Disk &operator=(const Ext4Disk &) = delete;

    bool mounted() const { return m_mounted; }
    QString reason() const { return m_reason; }
    QString path() const { return m_path; }

private:
    bool run(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.start(program, arguments);
        if (process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0)
            return true;
        m_reason = QStringLiteral("an ext4 image cannot be mounted here (%1 %2: %3)")
                       .arg(program, arguments.join(QLatin1Char(' ')),
                           QString::fromLocal8Bit(process.readAllStandardError()).trimmed()
                               + process.errorString());
        return false;
    }

    QTemporaryDir m_dir;
    QString m_path;
    QString m_reason;
    bool m_mounted = false;
};
