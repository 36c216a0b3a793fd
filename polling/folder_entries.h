#pragma once

#include <QString>

// The entry of `folder` named `name` as the path mapping finds it: the exact
// name when it exists, else the first entry in name order whose name matches
// without regard to case, else the name as given (the folder joined with the
// name in each case).
//
// Where the folder lies on a local file system, the names of the folder last
// asked about are kept in memory and brought up to date from the kernel's
// change notifications (inotify) before each look: an entry made, removed or
// renamed by any program is seen, and the folder is not read again. Elsewhere
// (a network file system, where another machine's changes send no
// notification) or when the notifications are not available, the folder's
// names are read at each look.
//
// Runs on the program's one thread.
QString FolderEntry(const QString &folder, const QString &name);
