#pragma once

#include "platform/paths/journal.h"

#include <QByteArray>

#include <sys/stat.h>

// What the writers in place of the version of this program before the
// journal by blocks left of a write broken off, settled by the next reader
// or writer of the file. For journal.cpp only.
//
// That version kept the file's old bytes alone (no trace of the new
// content) in a journal beside the file, "<name>.~<mark>" (".~<mark>" when
// too long), the mark a hash of the file's name apart from today's, or in
// the root's folder ".~journals" under a hash of the file's whole path.
// Where it kept none, it marked the file with the extended attribute
// "user.kwaparlan.writing" while it wrote, and its readers refused a marked
// file whose writer was dead.
//
// Such a journal cannot prove that the file is a write of its own broken
// off: its writer wrote the new content from the first byte on, so a cut
// file is as long as the old content or longer, and so is a copy made over
// it since, or the new content once whole. So a journal of a trusted owner
// (the file's, the user or root) that names the file's device and inode,
// or one the file was put in the place of since (a rename, a copy of the
// folder), is settled by the file's content: a file that holds the old
// bytes needs nothing; any other file (a shorter one too: a save since may
// have been made over the cut content) is read as it is, the old bytes
// are kept in a copy beside it ("<name>.kept", "<name>.kept-2", ...; in the
// journal's folder where the file's takes none), and the log says both.
// A copy beside that holds those bytes already is the copy, and is named
// again; a new one is written whole before it gets its name (where the file
// system makes no unnamed files, under a temporary name made of the journal's
// name and the old bytes: what a settler killed meanwhile leaves there, the
// start of those bytes, the next settler removes). The journal
// then goes; one whose old bytes no copy takes stays, and the log says why.
//
// Who is that version's living writer: the holder of the journal's lock
// who holds the file's lock too. This version takes the lock of such a
// journal shared only, to look at it and to settle it; one who settles it
// holds the settlers' turn as well, an open file description lock on a
// byte of the journal past its content (no flock() of another program on
// the journal or its folder takes it); one who finds the turn taken reads
// the file as it is, tells so, and leaves the journal to that settler. A
// holder of the journal's lock alone is waited for, bounded, and the
// journal looked at again; one that keeps it past the wait (that version's
// writer stopped while it writes a file the user has since replaced at the
// name) is told in the log and not waited for again in this process while
// it holds the same journal (its holders as /proc/locks shows them, the
// journal by its inode and change time). A mark with no living writer (none holds the
// file's lock)
// kept no old bytes at all: the file is read as it is, the log says it may
// be cut, and the mark goes where it may.
namespace kwa::wholefile::journal::previous {

// Settles what the earlier version left of a write of `target` (the file
// `file`, null when there is none; `lockedFd` the file opened by a caller
// that holds its writers' lock, else -1); with `settle` false, only tells
// of a living writer of that version. The look of a living writer's
// journal, else State::None.
Look settle(const QByteArray &target, const struct stat *file, bool settle, int lockedFd);

} // namespace kwa::wholefile::journal::previous
