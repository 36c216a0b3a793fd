#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <sys/types.h>

// The system calls the writer of whole files and its journal share, with
// the failures they tell alongside the system's errno values. For
// whole_file.cpp and journal.cpp only.
namespace kwa::wholefile::io {

// A FIFO that no program opened for reading, or whose reader took nothing,
// within WaitMs; a lock on the file that another writer kept that long.
constexpr int NoReader = -1;
constexpr int NothingRead = -2;
constexpr int StillLocked = -3;
// Every name a writer's new file may have is taken by something that is no
// living writer's new file (folders, another user's files).
constexpr int NoFreeName = -5;
// No folder takes the journal of a file written in place.
constexpr int NoJournalPlace = -6;
// A name given to a file turned out to be another file's: put there meanwhile.
constexpr int ReplacedMeanwhile = -7;

// How long a write waits for a FIFO's reader, for room in a FIFO or a device,
// and for another writer of the same file: the program goes on after that.
constexpr int WaitMs = 3000;

// The text of a failure: the system's, or one of ours above.
QString reason(int error);

// Calls the hook a test set (setStepHook) with the name of a step reached.
void step(const char *name);
// A short wait between two tries.
void pause();
qint64 nowMs();

// Writes all of `size` bytes at the file's offset, or at `at` when it is not
// negative, waiting (bounded) for room in a FIFO; the error, 0 when written.
int writeAllUnguarded(int fd, const char *data, qsizetype size, off_t at = -1);
// The same with SIGPIPE held back: a reader gone is told as EPIPE.
int writeAll(int fd, const char *data, qsizetype size);
// Takes the writers' lock on the file, at most WaitMs; StillLocked when
// another holder keeps it. A file system without locks writes unlocked.
int lockFile(int fd);
// A sync the file or its file system cannot do is no failure.
int syncFile(int fd);
// Makes a rename or a new name inside `folder` durable, where it can.
void syncFolder(const QByteArray &folder);
// The whole content of the regular file `fd`; false on a failure.
bool readToEnd(int fd, QByteArray &out);
// Puts `bytes` as the whole content of the regular file `fd` in pieces that
// start at multiples of `block` bytes, then cuts it to length and syncs it;
// the error, 0 when done.
int putContent(int fd, QByteArrayView bytes, qsizetype block);

QByteArray folderOf(const QByteArray &name);
QByteArray baseOf(const QByteArray &name);

} // namespace kwa::wholefile::io
