#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Files the program writes whole (answers, settings, exports, backups, INI
// and registry files, pictures) go through one checked path. It keeps what
// the file system says about the file, as writing into the file did:
// - a file the process may not write is refused with the system's reason
//   ("Permission denied"), nothing changed; a folder in its place likewise;
// - a regular file with one name, in a folder where a new file can be made:
//   the bytes go to a new file beside it, which is flushed, synced and
//   checked and only then renamed over the old name, with the old file's
//   owner, group, mode and extended attributes (its ACLs). At every moment
//   the name holds either the old file or the whole new one; a failure (a
//   full disk) leaves the old file as it was and removes the new one;
// - a file that is not a regular file (a FIFO, a device), a file with several
//   hard links, a folder where no new file can be made, an owner, group or
//   attribute the process may not give a new file: the file itself is
//   written, so that it stays the same file (its other names, its owner, its
//   kind). Nothing blocks the program: a FIFO that no program opens for
//   reading, or whose reader takes nothing, fails within a few seconds;
// - a regular file written in place is written by one writer at a time (a
//   lock on the file, waited for a few seconds). The room is taken before
//   the old content is touched, so that a full disk or a quota leaves the
//   file as it was; then the old content and what is being written are kept
//   in a journal (journal.h), synced, and only then the new content goes in,
//   is cut to length and synced, and the journal is removed. A writer killed
//   on the way leaves its journal, and the next reader (read()), writer or
//   appender puts the old content back from it first when the file's
//   content proves that write broken off: the file holds the old content or
//   the new, whatever bytes either holds, and what someone wrote since stays.
//   A write that no place takes a journal of is refused, the file as it was;
// - a symbolic link is followed, and the file it names is made when missing;
// - the new files of writers killed before their rename are removed by the
//   next write of the same file (a living writer's is kept: it holds a lock).
//   They are named "<name>.~<mark>" (".~<mark>" when that name would be too
//   long), the mark a hash of the file's name and one of a few slots: a file
//   of the user's beside it never has such a name, and the next write looks
//   up these few names instead of reading the folder.
namespace kwa::wholefile {

class Writer
{
public:
    // Opens the new file beside `path` (the file a link at `path` points to),
    // or the file itself where it is written in place (see above).
    explicit Writer(QString path);
    ~Writer(); // without commit(), the new file is removed, the old one untouched
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    // Adds bytes to the new content; false once any step has failed.
    bool write(QByteArrayView bytes);
    // Writes out what is buffered, syncs it and puts it in place of the old
    // content; false, with the system's reason, on any failure.
    bool commit();
    // Drops the new content; the old one stays.
    void discard();

    bool failed() const { return !m_error.isEmpty(); }
    // The system's reason for the first failure; empty while none.
    const QString &errorString() const { return m_error; }
    const QString &fileName() const { return m_path; }

private:
    bool flushBuffer();
    void fail(int error);
    void failCut(int error);
    void openInPlace(bool regular);
    bool commitInPlace();
    bool closeInPlace();

    QString m_path;
    QByteArray m_target;
    QByteArray m_tempName;
    QByteArray m_buffer;
    int m_fd = -1;
    bool m_inPlace = false;
    // A regular file written in place: its bytes are held until commit().
    bool m_holdAll = false;
    QString m_error;
};

// Removes the new files that writers of `path` killed before their rename
// left beside it; those of living writers stay.
void removeLeftovers(const QString &path);

// Writes `bytes` as the whole content of `path` through a Writer. Answers
// the system's reason on failure, an empty text when written.
[[nodiscard]] QString write(const QString &path, QByteArrayView bytes);

// Adds `bytes` at the end of `path` (made when missing) as one piece, after
// a write broken off is settled (see above): when
// they cannot all be written, the file is cut back to the length it had, so
// it never ends in a part of them. A FIFO is waited for as by a Writer.
// Answers the reason, or an empty text.
[[nodiscard]] QString append(const QString &path, QByteArrayView bytes);

// Reads the whole content of `path` (the file a link there points to), as
// its last whole write left it: a write in place broken off is settled
// first (the old content put back, see above), and one under way gives the
// content the file had before it. Answers the system's reason, or why a
// journal of the file cannot be read (the file is then never taken for
// whole), and an empty text when read; `missing` tells whether there is no
// such file.
[[nodiscard]] QString read(const QString &path, QByteArray &bytes, bool *missing = nullptr);

// Calls `hook` (when not null) with the name of each step of a write as it
// is reached, so that a test can stop a writer between any two of them.
void setStepHook(void (*hook)(const char *step));

// Empties `path` (made when missing) without ever blocking: a FIFO that no
// program opens for reading fails as a write does. The reason, or an empty
// text.
[[nodiscard]] QString empty(const QString &path);

// Why a small new file cannot be written into `folder` (a full disk, a folder
// that may not be changed); empty when it can. For the failures of writers
// that do not tell their own reason.
QString writeProblem(const QString &folder);

} // namespace kwa::wholefile
