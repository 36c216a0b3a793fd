#pragma once

#include <QList>
#include <QPair>
#include <QString>

// Files that could not be replaced because another process held them: the new
// file waits beside the busy one, and the installer's own run after the restart
// moves it into place. The moves are kept in the install record
// (HKEY_LOCAL_MACHINE, "<record key>\PendingMoves": value name the busy file,
// data the waiting file), never in a command file run with raised rights.
namespace kwa::installer {

// Records that waitingFile is to replace busyFile; false when there is no
// install record or the registry cannot be written.
bool RecordPendingMove(const QString &recordKey, const QString &waitingFile, const QString &busyFile);
// The recorded moves: (busy file, waiting file).
QList<QPair<QString, QString>> PendingMoves(const QString &recordKey);
// Does the recorded moves whose busy file is free now (all of them, or only
// the one for busyFile when given); those done leave the record. Returns the
// busy files still waiting.
QStringList DoPendingMoves(const QString &recordKey, const QString &onlyBusyFile = QString());

} // namespace kwa::installer
