#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

// The journal of a regular file written in place (whole_file.h): it keeps
// the file's old content while the new one goes in, so that a writer killed
// on the way leaves what puts the old content back.
//
// What a journal holds: the file's old bytes and what its writer was
// writing, the new content's length and a hash of each of its blocks of
// BlockSize bytes; besides, the identity (device, inode) and the name of the
// file it was made for, and a digest of all of it. A journal gets its name
// only once it is whole and synced, and the file is touched only after
// that. The writer writes the new content in pieces that start at a block's
// first byte, so that a kill leaves each block of the file all old or all
// new, and then cuts the file to the new length.
//
// What proves that a journal is the one of the file's last write: its
// content. The file is a write broken off, and gets its old content back,
// only when it is as long as the old or new content (or between them, as a
// longer new content grows it) and every block of it is the old block or the
// new one. A file that holds all of the old content or all of the new one
// needs nothing. Any other content is someone's newer write (a copy over it,
// a new file on the same inode, another program, the program by another
// name): it is kept as it is, and the journal is removed; the log says so.
// A journal never decides by the file's name or inode alone: one is a
// living writer's of the file (to wait for, or to read the old content
// from) only when it names the file's device and inode.
//
// Where a journal is kept, in the order a writer tries them (a file with
// several names tries the shared folders first, which are found by the
// file's identity from any of its names):
// - beside the file, "<name>.~<mark>" (".~<mark>" when that name would be too
//   long), the mark a hash of the file's name: it goes with the folder when
//   the folder is renamed or copied. A symbolic link to it is kept in the
//   first shared folder below that takes one, under the name a journal of
//   the file's identity would have there, so that a name the file is given
//   after a kill (a link, a rename) finds it too;
// - in the root's folder ".~journals", then in a folder of the user's that
//   survives a restart ($XDG_STATE_HOME, ~/.local/state, when absolute,
//   else one of his own in /var/tmp, "kwaparlan-journals-<uid>", or, when
//   another user took that name, one with a random part after it, found by
//   listing /var/tmp), as "<mark>.<device>-<inode>.<slot>".
//   A folder the writer may not list is no place. Beside the file and in a
//   shared folder only files of the file's owner, the user or root count
//   (another user's file at a journal's name is his). A reader looks
//   there for the journals of its file's identity and those of its name
//   (a copy or a renamed folder); one found by the name alone, for another
//   path, stays for the file it was made for (it may put a copy's content
//   back): no content of a copy proves that file gone, which may have been
//   moved to any folder or be on a medium that is away. A
//   pointer whose journal is not at its path any more (the folder renamed)
//   finds it under the same name beside the file. A root's folder that may not be listed is looked into by the
//   names of the file's identity. A folder left empty is removed, by the
//   writer or the next reader; one that another program removes while a
//   journal goes in is made again.
//
// Who settles: a writer holds an exclusive lock on its journal until it has
// removed it; a journal on which a shared lock can be taken is a dead
// writer's (those who look at journals take that shared lock only, so that
// no look of any program is taken for a living writer), and the next
// reader or writer of the file settles it under the file's writers' lock;
// a reader that finds that lock held by another (a program's flock) does not
// wait: the file's content tells what to read, and the journal stays. A
// journal settled for good is removed, or, where its folder does not let it
// go, rewritten as a record that it is settled (removed by the next reader
// that may); one that can be neither is
// never put back (its old content is read from it while the file is cut),
// so that no journal writes the file twice. Only a whole journal (its mark,
// header and digest) is ever removed: other files at a journal's name are
// the user's.
//
// What the version before this journal left of a write broken off (its
// journal of the old bytes alone, its mark on the file) is settled first
// (previous_journal.h).
namespace kwa::wholefile::journal {

constexpr qsizetype BlockSize = 4096;

enum class State {
    None, // no journal of a living writer, none that cannot be put back
    Living, // a living writer's: `old` is the file's content before it, when `whole`
    Kept, // a dead writer's that proves the file cut, whose old content cannot be put back: `old`
    Refused, // a journal of the file is there and cannot be read: `reason`
};

struct Look
{
    State state = State::None;
    bool whole = false;
    QByteArray old;
    QString reason;
    // The journal's own identity, to tell whether it changed between two looks.
    dev_t device = 0;
    ino_t inode = 0;
};

// Settles the journals of dead writers of `target` (see above). `lockedFd`
// is the file opened read-write by a caller that holds its writers' lock.
Look settle(const QByteArray &target, int lockedFd = -1);

// Whether a living writer of `target` keeps a journal now, settling nothing.
Look living(const QByteArray &target);

// The journal of one write in place, made and locked by its writer.
class Journal
{
public:
    Journal() = default;
    // Closes it without removing it: a writer that failed after the file was
    // touched leaves it for the next reader.
    ~Journal();
    Journal(const Journal &) = delete;
    Journal &operator=(const Journal &) = delete;

    // Makes the journal of `target` (the file `file`, holding `old`, to be
    // written with `fresh`), whole, synced and locked, in the first place
    // that takes it; 0 when made. A full disk (ENOSPC, EDQUOT) is told at
    // once; io::NoJournalPlace when no place takes it.
    int make(const QByteArray &target, const struct stat &file, QByteArrayView old, QByteArrayView fresh);
    // Removes it: the file holds its whole new content (or its old again).
    void remove();
    bool made() const { return m_fd >= 0; }

private:
    // Points at a journal kept beside the file from a shared folder, by the
    // file's identity; nothing where no shared folder takes the pointer.
    void point(const QByteArray &target, const struct stat &file);

    QByteArray m_name;
    QByteArray m_folder;
    bool m_shared = false;
    QByteArray m_pointer;
    QByteArray m_pointerFolder;
    int m_fd = -1;
};

} // namespace kwa::wholefile::journal
