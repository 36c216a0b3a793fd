#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A temporary folder that stands for the program's root (drive C:) while it
// lives: KWA_ROOT points at it and is restored on destruction.
class TempRoot
{
public:
    TempRoot();
    ~TempRoot();

    TempRoot(const TempRoot &) = delete;
    TempRoot &operator=(const TempRoot &) = delete;

    QString path() const { return m_dir.path(); }
    // An absolute path under the root, from a relative one ("Program Files/x").
    QString file(const QString &relative) const;
    // Creates a folder under the root (parents too) and returns its path.
    QString makeDir(const QString &relative) const;
    // Writes a file under the root (parents too) and returns its path.
    QString writeFile(const QString &relative, const QByteArray &contents) const;
    // Makes the root the process's current folder (the work folder of the
    // register exchanges) until the root is destroyed, so that tests running
    // side by side never share a work file.
    void makeCurrent();

private:
    QTemporaryDir m_dir;
    QByteArray m_oldRoot;
    bool m_hadRoot;
    QString m_oldCurrent;
};
