#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QtEndian>

#include <sys/stat.h>

#include <gtest/gtest.h>

// What the tests of journals share.
namespace journal_support {

// Every name in a folder, hidden ones too.
inline QStringList NamesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Lines of text of about `size` bytes, each naming `who`.
inline QByteArray TextOf(char who, qsizetype size)
{
    QByteArray line = QByteArray("a row written by ") + who + ",0123456789\r\n";
    QByteArray text;
    while (text.size() + line.size() <= size)
        text += line;
    return text;
}

// Points the root at a folder while it lives.
class RootAt
{
public:
    explicit RootAt(const QString &folder)
        : m_old(qgetenv("KWA_ROOT"))
    {
        QDir().mkpath(folder);
        qputenv("KWA_ROOT", QFile::encodeName(folder));
    }
    ~RootAt() { qputenv("KWA_ROOT", m_old); }
    RootAt(const RootAt &) = delete;
    RootAt &operator=(const RootAt &) = delete;

private:
    QByteArray m_old;
};

// The journal the earlier version kept of `file` while it wrote it: the
// old bytes of the file of that device and inode.
inline QByteArray PreviousJournalOf(const QString &file, const QByteArray &old)
{
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
    QByteArray bytes = "KwaParlan journal of a file written in place\n";
    for (const quint64 number : {quint64(info.st_dev), quint64(info.st_ino), quint64(old.size())}) {
        char out[8];
        qToLittleEndian(number, out);
        bytes.append(out, 8);
    }
    bytes += old;
    return bytes + QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
}

// Where the earlier version kept it: beside the file, or in the root's folder.
inline QString PreviousBesideName(const QString &file)
{
    const QByteArray mark = QCryptographicHash::hash(
        "kwa journal" + QFile::encodeName(QFileInfo(file).fileName()), QCryptographicHash::Sha1)
                                .toHex()
                                .left(12);
    return file + QStringLiteral(".~") + QString::fromLatin1(mark);
}

inline QString PreviousRootName(const QString &root, const QString &file)
{
    const QByteArray whole = QFile::encodeName(QFileInfo(file).absoluteFilePath());
    return root + QStringLiteral("/.~journals/")
        + QString::fromLatin1(QCryptographicHash::hash("kwa journal of " + whole, QCryptographicHash::Sha1).toHex());
}

} // namespace journal_support
