/*
 * Points KWA_ROOT at a fresh temporary folder for the object's lifetime and creates files and
 * folders beneath it.
 */
#include "tests/support/temp_root.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

TempRoot::TempRoot()
    : m_oldRoot(qgetenv("KWA_ROOT")), m_hadRoot(qEnvironmentVariableIsSet("KWA_ROOT"))
{
    qputenv("KWA_ROOT", m_dir.path().toLocal8Bit());
}

TempRoot::~TempRoot()
{
    // Leaves the folder before m_dir, destroyed after this body, deletes it.
    if (!m_oldCurrent.isEmpty())
        QDir::setCurrent(m_oldCurrent);
    // An unset variable also reads as empty, so the flag decides between restoring and unsetting.
    if (m_hadRoot)
        qputenv("KWA_ROOT", m_oldRoot);
    else
        qunsetenv("KWA_ROOT");
}

QString TempRoot::file(const QString &relative) const
{
    return QDir(m_dir.path()).filePath(relative);
}

QString TempRoot::makeDir(const QString &relative) const
{
    const QString p = file(relative);
    QDir().mkpath(p);
    return p;
}

QString TempRoot::writeFile(const QString &relative, const QByteArray &contents) const
{
    const QString p = file(relative);
    QDir().mkpath(QFileInfo(p).path());
    QFile f(p);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(contents);
    return p;
}

void TempRoot::makeCurrent()
{
    // A second call must not record the root itself as the folder to return to.
    if (m_oldCurrent.isEmpty())
        m_oldCurrent = QDir::currentPath();
    QDir::setCurrent(m_dir.path());
}
