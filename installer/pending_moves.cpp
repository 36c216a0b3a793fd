/*
 * Keeps file replacements that had to wait as registry values, and carries them out once the busy
 * file is free. Recording and listing share one key under the install record, with the busy file
 * as value name and the waiting file as data. DoPendingMoves lists them, renames each waiting file
 * over its target, moves its version manifest along and deletes the finished entry.
 */
#include "installer/pending_moves.h"

#include "installer/engine_routines.h"
#include "platform/registry/registry.h"
#include "platform/shell/version_manifest.h"

#include <QFile>

#include <cstdio>

namespace kwa::installer {

namespace {
QString movesKey(const QString &recordKey)
{
    return recordKey + QStringLiteral("\\PendingMoves");
}
} // namespace

bool RecordPendingMove(const QString &recordKey, const QString &waitingFile, const QString &busyFile)
{
    if (recordKey.trimmed().isEmpty())
        return false;
    try {
        // The busy file is the value name, so recording it again replaces the earlier waiting
        // file.
        WriteRegString(rkLocalMachine, movesKey(recordKey), busyFile, waitingFile);
        return true;
    } catch (const EIRCannotWriteValue &) {
        return false;
    }
}

QList<QPair<QString, QString>> PendingMoves(const QString &recordKey)
{
    QList<QPair<QString, QString>> moves;
    if (recordKey.trimmed().isEmpty())
        return moves;
    try {
        const auto key = registry::Key::open(registry::Root::LocalMachine, movesKey(recordKey));
        if (!key)
            return moves;
        // If a read throws, the moves collected up to then are still returned.
        for (const QString &name : key->valueNames())
            moves.append({name, key->readString(name)});
    } catch (const Exception &) {
    }
    return moves;
}

QStringList DoPendingMoves(const QString &recordKey, const QString &onlyBusyFile)
{
    QStringList waiting;
    // The loop runs over a copy of the entries, so deleting values below does not disturb it.
    for (const auto &[busy, next] : PendingMoves(recordKey)) {
        if (!onlyBusyFile.isEmpty() && busy.compare(onlyBusyFile, Qt::CaseInsensitive) != 0)
            continue;
        if (FileInUse(busy)) {
            waiting << busy;
            continue;
        }
        // rename() replaces the busy file in one step; the waiting file takes its place.
        bool moved = !FileExists(next) ? false
                                       : std::rename(QFile::encodeName(NativePath(next)).constData(),
                                             QFile::encodeName(NativePath(busy)).constData())
                == 0;
        if (moved) {
            // The version information goes with the file.
            const QString manifest = shell::VersionManifest::manifestPath(NativePath(next));
            // When the new file has no manifest, the old one is removed; otherwise it would
            // describe a file that is gone.
            const QString target = shell::VersionManifest::manifestPath(NativePath(busy));
            if (QFile::exists(manifest))
                std::rename(QFile::encodeName(manifest).constData(), QFile::encodeName(target).constData());
            else
                QFile::remove(target);
        }
        // An entry whose waiting file no longer exists can never be done, so it is dropped too. A
        // failed rename keeps its entry for a later run.
        if (moved || !FileExists(next)) {
            try {
                if (auto key = registry::Key::open(registry::Root::LocalMachine, movesKey(recordKey)))
                    key->deleteValue(busy);
            } catch (const Exception &) {
            }
        } else {
            waiting << busy;
        }
    }
    return waiting;
}

} // namespace kwa::installer
