#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

// A really small file system of its own (a size-limited tmpfs, or an ext4
// image of 8 MB on a loop device, whose allocation of room differs) on a
// temporary folder, for the cases of a full disk: mounted while the object
// lives. Mounting needs root; when it fails, reason() says why and the test
// skips. fill() takes the free room but `leave` bytes with a filler file,
// makeRoom() deletes it again. Given a folder `at`, the disk is mounted on
// that folder (made when missing) instead, over what it holds.
class TinyDisk
{
public:
    enum class Kind { Tmpfs, Ext4 };

    explicit TinyDisk(const char *size = "4m", const QString &at = QString(), Kind kind = Kind::Tmpfs)
        : m_path(at.isEmpty() ? m_dir.filePath(QStringLiteral("disk")) : at)
    {
        if (!m_dir.isValid()) {
            m_reason = QStringLiteral("no temporary folder");
            return;
        }
        QDir().mkpath(m_path);
        if (kind == Kind::Ext4) {
            mountExt4();
            return;
        }
        const QByteArray options = QByteArray("size=") + size;
        if (::mount("tmpfs", QFile::encodeName(m_path).constData(), "tmpfs", 0, options.constData()) != 0) {
            m_reason = QStringLiteral("a tmpfs cannot be mounted here (%1): it needs root")
                           .arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        m_mounted = true;
    }
    ~TinyDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }
    TinyDisk(const TinyDisk &) = delete;
    TinyDisk &operator=(const TinyDisk &) = delete;

    bool mounted() const { return m_mounted; }
    QString reason() const { return m_reason; }
    QString path() const { return m_path; }
    QString makeDir(const QString &relative) const
    {
        QDir().mkpath(QDir(m_path).filePath(relative));
        return QDir(m_path).filePath(relative);
    }

    // Writes a filler file until the disk is full, then gives `leave` bytes
    // of it back.
    void fill(qint64 leave = 0)
    {
        QFile filler(fillerPath());
        filler.open(QIODevice::WriteOnly | QIODevice::Append);
        const QByteArray block(64 * 1024, 'x');
        while (filler.write(block) == block.size() && filler.flush()) { }
        filler.close();
        if (leave > 0)
            filler.resize(std::max<qint64>(0, QFileInfo(filler).size() - leave));
    }
    void makeRoom() { QFile::remove(fillerPath()); }

private:
    // An image file beside the mount point, made and mounted by the system's
    // tools (mount sets the loop device free again at the unmount).
    void mountExt4()
    {
        const QString image = m_dir.filePath(QStringLiteral("ext4.img"));
        const auto run = [this](const QString &program, const QStringList &arguments) {
            QProcess process;
            process.setProcessChannelMode(QProcess::MergedChannels);
            process.start(program, arguments);
            if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
                && process.exitCode() == 0)
                return true;
            m_reason = QStringLiteral("an ext4 image cannot be mounted here (%1 %2: %3)")
                           .arg(program, arguments.join(u' '), QString::fromLocal8Bit(process.readAll()).trimmed());
            return false;
        };
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(8 * 1024 * 1024)) {
            m_reason = QStringLiteral("no room for an ext4 image");
            return;
        }
        file.close();
        m_mounted = run(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), image})
            && run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image, m_path});
    }

    QString fillerPath() const { return QDir(m_path).filePath(QStringLiteral(".filler")); }

    QTemporaryDir m_dir;
    QString m_path;
    QString m_reason;
    bool m_mounted = false;
};
