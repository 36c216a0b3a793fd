#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

// The user's own folders of state and data (XDG_STATE_HOME, XDG_DATA_HOME)
// of a test program are folders of its own, made for it and removed at its
// end: where the program keeps what a user keeps there (the journals of
// files written in place, the root when none is named), programs running
// side by side share nothing, and no test touches the folders of the user
// who runs them.
namespace own_state {

// Points both variables at new folders of this process's user (again, for
// a process that has become another user), kept until the process ends.
inline void take()
{
    static std::unique_ptr<QTemporaryDir> folder;
    folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kwa-test-state-XXXXXX"));
    if (!folder->isValid())
        return;
    const QByteArray top = QFile::encodeName(folder->path());
    QDir().mkpath(folder->filePath(QStringLiteral("state")));
    QDir().mkpath(folder->filePath(QStringLiteral("data")));
    qputenv("XDG_STATE_HOME", top + "/state");
    qputenv("XDG_DATA_HOME", top + "/data");
}

} // namespace own_state
