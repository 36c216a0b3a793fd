#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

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

} // namespace journal_support
