#include "platform/paths/journal.h"

#include "platform/paths/paths.h"
#include "platform/paths/previous_journal.h"
#include "platform/paths/whole_file_io.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMutex>
#include <QRandomGenerator>
#include <QSet>
#include <QtEndian>

#include <cerrno>
#include <functional>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kwa::wholefile::journal {

namespace {

using namespace io;

const QByteArray Mark = QByteArrayLiteral("KwaParlan journal of a file written in place, by blocks\n");
constexpr qsizetype HashSize = 8;
// Journals in a shared folder one file may have at once (others that
// cannot be removed stand on the first names).
constexpr int SharedSlots = 8;

// A fast hash of 64 bits (the xxHash64 scheme) of blocks and of the whole
// journal: it tells a block apart from another's bytes, not from bytes made
// on purpose to match it (a journal is trusted as far as its folder is).
constexpr quint64 Prime1 = 0x9E3779B185EBCA87ULL;
constexpr quint64 Prime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr quint64 Prime3 = 0x165667B19E3779F9ULL;
constexpr quint64 Prime4 = 0x85EBCA77C2B2AE63ULL;
constexpr quint64 Prime5 = 0x27D4EB2F165667C5ULL;

constexpr quint64 rotate(quint64 x, int by)
{
    return (x << by) | (x >> (64 - by));
}

constexpr quint64 mix(quint64 acc, quint64 input)
{
    return rotate(acc + input * Prime2, 31) * Prime1;
}

constexpr quint64 merge(quint64 acc, quint64 value)
{
    return (acc ^ mix(0, value)) * Prime1 + Prime4;
}

QByteArray hashOf(QByteArrayView bytes)
{
    const uchar *p = reinterpret_cast<const uchar *>(bytes.data());
    const uchar *const end = p + bytes.size();
    quint64 h = 0;
    if (bytes.size() >= 32) {
        quint64 v1 = Prime1 + Prime2;
        quint64 v2 = Prime2;
        quint64 v3 = 0;
        quint64 v4 = 0 - Prime1;
        for (; end - p >= 32; p += 32) {
            v1 = mix(v1, qFromLittleEndian<quint64>(p));
            v2 = mix(v2, qFromLittleEndian<quint64>(p + 8));
            v3 = mix(v3, qFromLittleEndian<quint64>(p + 16));
            v4 = mix(v4, qFromLittleEndian<quint64>(p + 24));
        }
        h = rotate(v1, 1) + rotate(v2, 7) + rotate(v3, 12) + rotate(v4, 18);
        h = merge(merge(merge(merge(h, v1), v2), v3), v4);
    } else {
        h = Prime5;
    }
    h += quint64(bytes.size());
    for (; end - p >= 8; p += 8)
        h = rotate(h ^ mix(0, qFromLittleEndian<quint64>(p)), 27) * Prime1 + Prime4;
    if (end - p >= 4) {
        h = rotate(h ^ (quint64(qFromLittleEndian<quint32>(p)) * Prime1), 23) * Prime2 + Prime3;
        p += 4;
    }
    for (; p < end; ++p)
        h = rotate(h ^ (*p * Prime5), 11) * Prime1;
    h ^= h >> 33;
    h *= Prime2;
    h ^= h >> 29;
    h *= Prime3;
    h ^= h >> 32;
    char out[8];
    qToLittleEndian(h, out);
    return QByteArray(out, 8);
}

void appendNumber(QByteArray &out, quint64 number)
{
    char bytes[8];
    qToLittleEndian(number, bytes);
    out.append(bytes, 8);
}

// The mark of the names of the journals of a file named `base`.
QByteArray nameMark(const QByteArray &base)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(QByteArrayView("kwa journal by blocks"));
    hash.addData(base);
    return hash.result().toHex().left(12);
}

QByteArray besideName(const QByteArray &target)
{
    const QByteArray mark = nameMark(baseOf(target));
    if (baseOf(target).size() + 2 + mark.size() <= NAME_MAX)
        return target + ".~" + mark;
    return folderOf(target) + "/.~" + mark;
}

QByteArray wholePath(const QByteArray &target)
{
    return QFile::encodeName(QFileInfo(QFile::decodeName(target)).absoluteFilePath());
}

QByteArray identityOf(const struct stat &file)
{
    return QByteArray::number(quint64(file.st_dev), 16) + '-' + QByteArray::number(quint64(file.st_ino), 16);
}

QByteArray sharedName(const QByteArray &folder, const QByteArray &target, const struct stat &file, int slot)
{
    return folder + '/' + nameMark(baseOf(target)) + '.' + identityOf(file) + '.' + QByteArray::number(slot);
}

// A folder of the user's own: made by him and changed by no one else.
bool ownFolder(const QByteArray &folder)
{
    struct stat st {};
    return ::lstat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
        && (st.st_mode & 022) == 0;
}

struct SharedFolder
{
    QByteArray path;
    // Trusted only when it is the user's own (one in /var/tmp).
    bool mustBeOwn = false;
    // The user's alone: one he may not look into holds none of his journals.
    bool personal = false;
};

// The shared folders, in the order a writer tries them.
QList<SharedFolder> sharedFolders()
{
    QList<SharedFolder> folders;
    folders.append({QFile::encodeName(paths::root()) + "/.~journals", false, false});
    // A relative path in either is no place: it would follow the working
    // folder of each process.
    QByteArray base = qgetenv("XDG_STATE_HOME");
    if (!base.startsWith('/'))
        base = qgetenv("HOME").startsWith('/') ? qgetenv("HOME") + "/.local/state" : QByteArray();
    if (!base.isEmpty())
        folders.append({base + "/kwaparlan-journals", false, true});
    const QByteArray own = "/var/tmp/kwaparlan-journals-" + QByteArray::number(::geteuid());
    folders.append({own, true, true});
    // /var/tmp is every user's: another may take that name first. The
    // user's own folders then carry a random part after it, and are found by
    // listing /var/tmp; a writer that finds none makes one.
    struct stat taken {};
    if (::lstat(own.constData(), &taken) == 0 && !ownFolder(own)) {
        bool found = false;
        if (DIR *dir = ::opendir("/var/tmp")) {
            const QByteArray prefix = baseOf(own) + '.';
            while (const dirent *entry = ::readdir(dir)) {
                const QByteArray path = "/var/tmp/" + QByteArray(entry->d_name);
                if (QByteArray(entry->d_name).startsWith(prefix) && ownFolder(path)) {
                    folders.append({path, true, true});
                    found = true;
                }
            }
            ::closedir(dir);
        }
        if (!found)
            folders.append({own + '.' + QByteArray::number(QRandomGenerator::system()->generate64(), 36), true, true});
    }
    return folders;
}

// Logs `text` once per journal and kind of news in this process: a journal
// that cannot be removed is met at every read.
void logOnce(const QByteArray &journal, const char *kind, const QString &text)
{
    static QMutex mutex;
    static QSet<QByteArray> told;
    {
        QMutexLocker lock(&mutex);
        const QByteArray key = journal + '\n' + kind;
        if (told.contains(key))
            return;
        told.insert(key);
    }
    qWarning().noquote() << text;
}

// A journal as read.
struct Content
{
    bool ours = false; // carries the whole mark
    bool whole = false;
    bool settled = false; // one settled for good whose name could not go
    quint64 device = 0;
    quint64 inode = 0;
    QByteArray path; // of the file it was made for, whole
    QByteArray old;
    qsizetype newLength = 0;
    qsizetype block = BlockSize;
    QList<QByteArray> hashes;
};

// What a journal settled for good whose name cannot be removed holds: it
// never counts again, and goes once its folder lets it.
QByteArray settledRecord()
{
    const QByteArray head = Mark + "settled\n";
    return head + hashOf(head);
}

Content parse(const QByteArray &bytes)
{
    Content content;
    if (bytes == settledRecord()) {
        content.ours = true;
        content.settled = true;
        return content;
    }
    // Only a file that carries the whole mark is ours: the user's files
    // never do, and a journal's mark goes in with its first write.
    if (!bytes.startsWith(Mark))
        return content;
    content.ours = true;
    if (bytes.size() < Mark.size() + HashSize
        || hashOf(QByteArrayView(bytes).first(bytes.size() - HashSize)) != bytes.right(HashSize))
        return content;
    qsizetype at = Mark.size();
    const qsizetype end = bytes.size() - HashSize;
    const auto number = [&](quint64 &out) {
        if (end - at < 8)
            return false;
        out = qFromLittleEndian<quint64>(bytes.constData() + at);
        at += 8;
        return true;
    };
    quint64 nameLength = 0;
    quint64 oldLength = 0;
    quint64 newLength = 0;
    quint64 block = 0;
    if (!number(content.device) || !number(content.inode) || !number(nameLength) || nameLength > quint64(end - at))
        return content;
    content.path = bytes.mid(at, qsizetype(nameLength));
    at += qsizetype(nameLength);
    if (!number(oldLength) || !number(newLength) || !number(block) || block == 0 || block > (1u << 24)
        || newLength > quint64(1) << 48)
        return content;
    const quint64 blocks = (newLength + block - 1) / block;
    if (blocks * HashSize > quint64(end - at) || oldLength != quint64(end - at) - blocks * HashSize)
        return content;
    for (quint64 i = 0; i < blocks; ++i, at += HashSize)
        content.hashes.append(bytes.mid(at, HashSize));
    content.old = bytes.mid(at, qsizetype(oldLength));
    content.newLength = qsizetype(newLength);
    content.block = qsizetype(block);
    content.whole = true;
    return content;
}

enum class Verdict {
    Old, // the file holds the old content
    New, // the file holds the whole new content
    Cut, // every block is the old or the new one: a write broken off
    Other, // someone's newer write
};

Verdict judge(QByteArrayView file, const Content &journal)
{
    const QByteArrayView old(journal.old);
    if (file == old)
        return Verdict::Old;
    const qsizetype length = file.size();
    const qsizetype newLength = journal.newLength;
    const qsizetype block = journal.block;
    // The lengths the file passes while written: the old one, the new one,
    // and those between as a longer new content grows it.
    if (length != newLength && (length < old.size() || length > qMax(old.size(), newLength)))
        return Verdict::Other;
    bool allNew = length == newLength;
    for (qsizetype at = 0; at < length; at += block) {
        const qsizetype end = qMin(at + block, length);
        const bool isOld = end <= old.size() && file.sliced(at, end - at) == old.sliced(at, end - at);
        bool isNew = false;
        if (at < newLength) {
            const qsizetype newEnd = qMin(at + block, newLength);
            // Past the new content's end, until the file is cut to length,
            // the old bytes stay.
            isNew = newEnd <= length && hashOf(file.sliced(at, newEnd - at)) == journal.hashes[at / block]
                && (end <= newEnd || (end <= old.size() && file.sliced(newEnd, end - newEnd) == old.sliced(newEnd, end - newEnd)));
        }
        allNew = allNew && isNew;
        if (!isOld && !isNew)
            return Verdict::Other;
    }
    if (length == 0)
        return newLength == 0 ? Verdict::New : Verdict::Other;
    return allNew ? Verdict::New : Verdict::Cut;
}

// A place where a journal of the file may be.
struct Candidate
{
    QByteArray name;
    QByteArray folder; // a shared folder's, to remove once empty
    // Made for this file: beside it, or of its identity. One found by the
    // name alone may be another file's (the one this file is a copy of).
    bool owned = true;
    // A journal kept beside the file, found through a pointer of the file's
    // identity in a shared folder (`pointer`, in `pointerFolder`): it speaks
    // for the file only when it names the file's identity.
    QByteArray pointer;
    QByteArray pointerFolder;
};

// Removes the pointer `journal` was found through, when it still names the
// same link (another writer's pointer may stand at its name since).
void removePointer(const Candidate &journal, const struct stat &link)
{
    struct stat now {};
    if (journal.pointer.isEmpty() || ::lstat(journal.pointer.constData(), &now) != 0 || now.st_dev != link.st_dev
        || now.st_ino != link.st_ino)
        return;
    if (::unlink(journal.pointer.constData()) == 0)
        ::rmdir(journal.pointerFolder.constData()); // once empty
}

// The journal beside a file that the link `pointer` names; empty when it is
// no pointer of ours (an absolute name "<name>.~<mark>" or ".~<mark>", the
// mark that of the name).
QByteArray pointedJournal(const QByteArray &pointer)
{
    QByteArray to(PATH_MAX + 1, Qt::Uninitialized);
    const ssize_t n = ::readlink(pointer.constData(), to.data(), size_t(to.size()));
    if (n <= 0 || n >= to.size())
        return QByteArray();
    to.truncate(n);
    const QByteArray base = baseOf(to);
    constexpr qsizetype MarkSize = 12;
    if (!to.startsWith('/') || base.size() < MarkSize + 2 || base.at(base.size() - MarkSize - 2) != '.'
        || base.at(base.size() - MarkSize - 1) != '~')
        return QByteArray();
    const QByteArray name = base.first(base.size() - MarkSize - 2);
    const QByteArray mark = base.right(MarkSize);
    for (const char c : mark) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return QByteArray();
    }
    if (!name.isEmpty() && nameMark(name) != mark)
        return QByteArray();
    return to;
}

// Whether a journal owned by `uid`, beside the file or in a shared folder,
// may speak for the file `file`: one made by the file's owner, this user or
// root. Another user's file there (beside a file in a folder every user may
// write to, or in a shared folder) is none of ours, whatever its name.
bool trusted(uid_t uid, const struct stat *file)
{
    return uid == 0 || uid == ::geteuid() || (file && uid == file->st_uid);
}

// Lists the journals of `target` (the file `file`) in a shared folder.
// False, with the reason, when the folder is there and cannot be read.
bool listShared(
    const SharedFolder &folder, const QByteArray &target, const struct stat *file, QList<Candidate> &out, QString &why)
{
    DIR *dir = ::opendir(folder.path.constData());
    if (!dir) {
        if (errno == ENOENT || errno == ENOTDIR || folder.personal)
            return true;
        if ((errno == EACCES || errno == EPERM) && file) {
            // A folder that may not be listed: the journals of the file's
            // identity are looked up by their names; one that cannot be
            // looked at is told.
            for (int slot = 0; slot < SharedSlots; ++slot)
                out.append({sharedName(folder.path, target, *file, slot), folder.path, true, {}, {}});
            return true;
        }
        if (errno == EACCES || errno == EPERM)
            return true; // no file: nothing a journal could put back
        why = QStringLiteral("the folder of journals %1 cannot be read (%2)")
                  .arg(QFile::decodeName(folder.path), reason(errno));
        return false;
    }
    if (folder.mustBeOwn && !ownFolder(folder.path)) {
        ::closedir(dir);
        return true;
    }
    const QByteArray mark = nameMark(baseOf(target)) + '.';
    const QByteArray identity = file ? '.' + identityOf(*file) + '.' : QByteArray();
    bool empty = true;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        empty = false;
        const bool ofIdentity = !identity.isEmpty() && name.contains(identity);
        if (ofIdentity || name.startsWith(mark))
            out.append({folder.path + '/' + name, folder.path, ofIdentity, {}, {}});
    }
    ::closedir(dir);
    if (empty && !folder.personal)
        ::rmdir(folder.path.constData()); // a writer killed before its journal got its name
    return true;
}

// Opens a journal's name, for writing too where it may (to settle it when
// its name cannot be removed); -1 and no reason where no journal is there,
// -1 and the reason where one may be and cannot be read.
int openJournal(const Candidate &journal, const struct stat *file, bool &writable, QString &why)
{
    writable = true;
    int fd = ::open(journal.name.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        writable = false;
        fd = ::open(journal.name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    }
    if (fd >= 0) {
        struct stat held {};
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && trusted(held.st_uid, file))
            return fd;
        ::close(fd);
        return -1; // a folder, a device, another user's file: no journal of ours
    }
    if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR || errno == ENAMETOOLONG)
        return -1;
    const int error = errno;
    struct stat named {};
    if (::lstat(journal.name.constData(), &named) == 0 && !trusted(named.st_uid, file))
        return -1;
    why = QStringLiteral("its journal %1 cannot be read (%2)").arg(QFile::decodeName(journal.name), reason(error));
    return -1;
}

// Settles the journal `fd` of `target` for good: its name is removed, or,
// where its folder does not let it go, its content is (an empty file is no
// journal). False when it stays as it was.
bool settleForGood(
    const Candidate &journal, const QByteArray &target, int fd, bool writable, const struct stat &link)
{
    if (::unlink(journal.name.constData()) == 0 || errno == ENOENT) {
        if (!journal.folder.isEmpty())
            ::rmdir(journal.folder.constData()); // once empty
        removePointer(journal, link);
        return true;
    }
    const int error = errno;
    // The record goes over the journal's first bytes before the rest is
    // cut off: a kill between the two leaves no whole journal either.
    const QByteArray record = settledRecord();
    const bool emptied = writable && writeAllUnguarded(fd, record.constData(), record.size(), 0) == 0
        && ::ftruncate(fd, off_t(record.size())) == 0 && ::fsync(fd) == 0;
    logOnce(journal.name, "stays",
        QStringLiteral("The journal %1 of %2 cannot be removed (%3); %4")
            .arg(QFile::decodeName(journal.name), QFile::decodeName(target), reason(error),
                emptied ? QStringLiteral("it is marked settled, and counts no more")
                        : QStringLiteral("it is left as it is and never put back")));
    return emptied;
}

// Whether the journal `fd` can be settled for good once used.
bool settleable(const Candidate &journal, bool writable)
{
    return writable || ::faccessat(AT_FDCWD, folderOf(journal.name).constData(), W_OK | X_OK, AT_EACCESS) == 0;
}

// Settles one journal found for `target` (the file `file`, when there); the
// look of a living or kept one.
Look settleOne(const Candidate &found, const QByteArray &target, const struct stat *file, int lockedFd, bool settle)
{
    Look look;
    Candidate journal = found;
    // A link in a shared folder, named by the file's identity, is the
    // pointer to a journal kept beside the file by another of its names (or
    // the name it had): followed from the file's identity only, and when
    // made by whom a journal there would be trusted from.
    struct stat link {};
    if (!found.folder.isEmpty() && ::lstat(found.name.constData(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (!found.owned || !trusted(link.st_uid, file))
            return look;
        journal = {pointedJournal(found.name), QByteArray(), true, found.name, found.folder};
        if (journal.name.isEmpty())
            return look;
        // The file's folder renamed since: its journal went with it, under
        // the same name beside the file. (One whose file was moved to
        // another folder, and whose folder was renamed too, is found no more:
        // the pointer knows the folder by its old name alone.)
        struct stat there {};
        const QByteArray moved = folderOf(target) + '/' + baseOf(journal.name);
        if (::lstat(journal.name.constData(), &there) != 0 && errno == ENOENT && moved != journal.name
            && ::lstat(moved.constData(), &there) == 0)
            journal.name = moved;
    }
    QString why;
    bool writable = false;
    const int fd = openJournal(journal, file, writable, why);
    if (fd < 0) {
        struct stat pointed {};
        if (settle && !journal.pointer.isEmpty() && ::lstat(journal.name.constData(), &pointed) != 0
            && errno == ENOENT) {
            removePointer(journal, link); // its journal is gone
        } else if (!why.isEmpty() && journal.owned) {
            look.state = State::Refused;
            look.reason = why;
        }
        return look;
    }
    struct stat held {};
    ::fstat(fd, &held);
    look.device = held.st_dev;
    look.inode = held.st_ino;
    // A living writer holds its journal's lock alone; those who look at a
    // journal share it, so that no look (of this program or another, at
    // this file's journal or at one found by the name alone) is ever taken
    // for a living writer by another.
    const bool livingWriter = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    QByteArray bytes;
    if (!readToEnd(fd, bytes)) {
        if (journal.owned) {
            look.state = State::Refused;
            look.reason = QStringLiteral("its journal %1 cannot be read (%2)")
                              .arg(QFile::decodeName(journal.name), reason(errno));
        }
        ::close(fd);
        return look;
    }
    Content content = parse(bytes);
    // The file it was made for, by identity: a journal speaks for no other.
    const bool ofFile = content.whole && file && content.device == quint64(file->st_dev)
        && content.inode == quint64(file->st_ino);
    if (content.settled) {
        // Settled for good before: it goes where it now may.
        if (settle && !livingWriter && ::unlink(journal.name.constData()) == 0) {
            if (!journal.folder.isEmpty())
                ::rmdir(journal.folder.constData());
            removePointer(journal, link);
        }
        ::close(fd);
        return look;
    }
    if (!content.whole) {
        // Not (yet) a whole journal: a living writer's still being made,
        // else a file that is no journal, left as it is.
        ::close(fd);
        if (livingWriter && journal.owned && journal.pointer.isEmpty()) {
            look.state = State::Living;
            look.whole = false;
        }
        return look;
    }
    if (livingWriter) {
        ::close(fd);
        if (ofFile) {
            look.state = State::Living;
            look.whole = true;
            look.old = std::move(content.old);
        }
        return look;
    }
    if (!settle) {
        ::close(fd);
        return look;
    }
    step("dead journal read");
    // Dead, and this process's to settle unless another settler took it first.
    struct stat named {};
    if (::lstat(journal.name.constData(), &named) != 0 || named.st_dev != held.st_dev || named.st_ino != held.st_ino) {
        ::close(fd);
        return look;
    }
    bool mayWrite = true;
    int targetFd = lockedFd;
    bool lockedOut = false;
    if (targetFd < 0) {
        targetFd = ::open(target.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (targetFd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY)) {
            mayWrite = false;
            targetFd = ::open(target.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        }
        if (targetFd < 0) {
            ::close(fd);
            return look; // no such file any more: nothing to settle
        }
        // Another holder of the file's lock (a writer by another of its
        // names, another program) is not waited for: the file's content
        // tells at once what to read, and the next reader settles.
        int taken = 0;
        do
            taken = ::flock(targetFd, LOCK_EX | LOCK_NB);
        while (taken != 0 && errno == EINTR);
        lockedOut = taken != 0 && errno == EWOULDBLOCK;
    }
    struct stat now_ {};
    QByteArray now;
    const bool regular = ::fstat(targetFd, &now_) == 0 && S_ISREG(now_.st_mode);
    const bool read = regular && readToEnd(targetFd, now);
    const Verdict verdict = read ? judge(now, content) : Verdict::Other;
    const QString target16 = QFile::decodeName(target);
    // One found by the name alone is this file's too when made for its
    // path: the file there was made again since.
    const bool owned
        = journal.pointer.isEmpty() ? journal.owned || content.path == wholePath(target) : ofFile;
    // One found by the name alone, for another file, stays for that file:
    // the same content here proves no more than a copy, and that file may
    // have been moved anywhere (another folder, a medium that is away).
    bool remove = owned && !lockedOut;
    if (!read && regular) {
        // The file may not be read: its content cannot prove anything.
        remove = false;
    } else if (verdict == Verdict::Cut) {
        // Put back only where the journal can then be settled for good: one
        // that stays would put its old content back over a later write.
        const bool keep = lockedOut || !mayWrite || (owned && !settleable(journal, writable));
        const int put = keep ? EROFS : putContent(targetFd, content.old, content.block);
        if (put != 0) {
            remove = false;
            look.state = State::Kept;
            look.old = std::move(content.old);
            if (!lockedOut)
                logOnce(journal.name, "kept",
                    QStringLiteral("The writing of %1 was broken off; its old content is read from its journal %2, "
                                   "since it cannot be put back (%3)")
                        .arg(target16, QFile::decodeName(journal.name), keep ? reason(EROFS) : reason(put)));
        } else {
            qWarning().noquote() << QStringLiteral(
                "The writing of %1 was broken off; its old content was put back from its journal %2")
                                        .arg(target16, QFile::decodeName(journal.name));
        }
    } else if (verdict == Verdict::Other && owned && !lockedOut) {
        logOnce(journal.name, "newer",
            QStringLiteral("The file %1 was written since a writer of it was killed; its content is kept and the "
                           "journal %2 of that writer is set aside")
                .arg(target16, QFile::decodeName(journal.name)));
    }
    if (targetFd != lockedFd)
        ::close(targetFd);
    if (remove)
        settleForGood(journal, target, fd, writable, link);
    ::close(fd);
    return look;
}

// Every place where a journal of `target` may be; false, with the reason,
// when one cannot be looked into.
bool candidates(const QByteArray &target, const struct stat *file, QList<Candidate> &out, QString &why)
{
    out.append({besideName(target), QByteArray(), true, {}, {}});
    for (const SharedFolder &folder : sharedFolders()) {
        if (!listShared(folder, target, file, out, why))
            return false;
    }
    return true;
}

Look lookFor(const QByteArray &target, int lockedFd, bool settle)
{
    Look result;
    QList<Candidate> found;
    QString why;
    struct stat file {};
    const bool exists = ::stat(target.constData(), &file) == 0;
    // What the version before this journal left is settled first.
    Look earlier = previous::settle(target, exists ? &file : nullptr, settle, lockedFd);
    if (earlier.state == State::Living)
        return earlier;
    if (!candidates(target, exists ? &file : nullptr, found, why)) {
        result.state = State::Refused;
        result.reason = why;
        return result;
    }
    for (const Candidate &journal : std::as_const(found)) {
        Look look = settleOne(journal, target, exists ? &file : nullptr, lockedFd, settle);
        if (look.state == State::Living || look.state == State::Refused)
            return look;
        if (look.state == State::Kept)
            result = std::move(look);
    }
    return result;
}

} // namespace

Look settle(const QByteArray &target, int lockedFd)
{
    return lookFor(target, lockedFd, true);
}

Look living(const QByteArray &target)
{
    Look look = lookFor(target, -1, false);
    return look.state == State::Living ? look : Look();
}

Journal::~Journal()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

namespace {

// Makes the shared folder `folder` where it is missing and checks that it
// may take journals; the error, 0 when it may.
int readyFolder(const SharedFolder &folder)
{
    if (::mkdir(folder.path.constData(), folder.mustBeOwn ? 0700 : 0777) != 0 && errno != EEXIST)
        return errno;
    if (folder.mustBeOwn && !ownFolder(folder.path))
        return EACCES;
    // A folder this process may not list is no place: its readers could not
    // find the journal there.
    if (::faccessat(AT_FDCWD, folder.path.constData(), R_OK | W_OK | X_OK, AT_EACCESS) != 0)
        return EACCES;
    return 0;
}

// Makes the journal `bytes` at `name`, in `folder`: whole and synced before
// it has its name (an unnamed file given its name once written, where the
// file system makes such files), locked by `fd`. `ready` (when set) makes a
// shared folder again and checks it before the journal goes in: another
// program's writer or reader removes such a folder once it is empty, which
// it is while an unnamed file is written in it. The error, 0 when made.
int makeAt(const QByteArray &folder, const QByteArray &name, const QByteArray &bytes, mode_t mode, int &fd,
    const std::function<int()> &ready = {})
{
    // Bounds the times a folder removed by another is made again: each
    // removal needs a whole write of that other's in between.
    constexpr int Attempts = 64;
    fd = -1;
    bool unnamed = false;
    for (int attempt = 0; fd < 0; ++attempt) {
        if (ready) {
            if (const int error = ready())
                return error;
        }
        fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        unnamed = fd >= 0;
        if (!unnamed) {
            if (errno == ENOSPC || errno == EDQUOT || errno == EACCES || errno == EPERM || errno == EROFS)
                return errno;
            // No unnamed files here: the journal is made at its name, its
            // mark first, so that a writer killed while making it leaves a
            // file that shows whose it is.
            if (errno != ENOENT)
                fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            if (fd < 0 && (errno != ENOENT || !ready || attempt + 1 >= Attempts))
                return errno;
        }
    }
    // Locked before it has its name, or at once: a reader takes a journal
    // it can lock for a dead writer's.
    ::flock(fd, LOCK_EX);
    step("journal made");
    const qsizetype half = qMax(bytes.size() / 2, Mark.size());
    int error = writeAllUnguarded(fd, bytes.constData(), half, 0);
    step("journal half written");
    if (!error)
        error = writeAllUnguarded(fd, bytes.constData() + half, bytes.size() - half, off_t(half));
    if (!error)
        error = syncFile(fd);
    if (!error && unnamed) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
        for (int attempt = 1;; ++attempt) {
            if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0) {
                error = 0;
                break;
            }
            error = errno;
            if (error != ENOENT || !ready || attempt >= Attempts)
                break;
            if ((error = ready()))
                break;
        }
    }
    if (!error) {
        // A reader that took it for a dead writer's between its making and
        // its lock may have removed it.
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) != 0 || ::lstat(name.constData(), &named) != 0 || held.st_dev != named.st_dev
            || held.st_ino != named.st_ino)
            error = EEXIST;
    }
    if (error) {
        if (!unnamed && error != EEXIST)
            ::unlink(name.constData());
        ::close(fd);
        fd = -1;
        return error;
    }
    syncFolder(folder);
    step("journal synced");
    return 0;
}

} // namespace

int Journal::make(const QByteArray &target, const struct stat &file, QByteArrayView old, QByteArrayView fresh)
{
    const QByteArray whole = wholePath(target);
    const qsizetype blocks = (fresh.size() + BlockSize - 1) / BlockSize;
    QByteArray bytes;
    bytes.reserve(Mark.size() + 6 * 8 + whole.size() + blocks * HashSize + old.size() + HashSize);
    bytes += Mark;
    appendNumber(bytes, quint64(file.st_dev));
    appendNumber(bytes, quint64(file.st_ino));
    appendNumber(bytes, quint64(whole.size()));
    bytes += whole;
    appendNumber(bytes, quint64(old.size()));
    appendNumber(bytes, quint64(fresh.size()));
    appendNumber(bytes, quint64(BlockSize));
    for (qsizetype at = 0; at < fresh.size(); at += BlockSize)
        bytes += hashOf(fresh.sliced(at, qMin(BlockSize, fresh.size() - at)));
    bytes += old;
    bytes += hashOf(bytes);

    const mode_t mode = file.st_mode & 0666;
    const auto beside = [&]() {
        const int error = makeAt(folderOf(target), besideName(target), bytes, mode, m_fd);
        if (!error) {
            m_name = besideName(target);
            m_folder.clear();
            m_shared = false;
        }
        return error;
    };
    const auto shared = [&](const SharedFolder &folder) {
        const auto ready = [&folder] { return readyFolder(folder); };
        int error = 0;
        for (int slot = 0; slot < SharedSlots; ++slot) {
            const QByteArray name = sharedName(folder.path, target, file, slot);
            error = makeAt(folder.path, name, bytes, mode, m_fd, ready);
            if (!error) {
                m_name = name;
                m_folder = folder.path;
                m_shared = true;
                return 0;
            }
            if (error != EEXIST)
                break;
        }
        ::rmdir(folder.path.constData()); // once empty
        return error;
    };
    QList<std::function<int()>> places;
    const bool severalNames = file.st_nlink > 1;
    if (!severalNames)
        places.append(beside);
    for (const SharedFolder &folder : sharedFolders())
        places.append([&shared, folder] { return shared(folder); });
    if (severalNames)
        places.append(beside);
    for (const auto &place : std::as_const(places)) {
        const int error = place();
        if (error == 0 && !m_shared)
            point(target, file);
        if (error == 0 || error == ENOSPC || error == EDQUOT)
            return error;
    }
    return NoJournalPlace;
}

void Journal::point(const QByteArray &target, const struct stat &file)
{
    // The pointer names the journal by its whole path: it is followed from
    // another folder.
    const QByteArray journal = wholePath(m_name);
    for (const SharedFolder &folder : sharedFolders()) {
        int error = 0;
        for (int slot = 0, attempt = 0; slot < SharedSlots && attempt < 64; ++attempt) {
            // Made again where another program removed it once empty.
            if ((error = readyFolder(folder)))
                break;
            const QByteArray name = sharedName(folder.path, target, file, slot);
            if (::symlink(journal.constData(), name.constData()) == 0) {
                syncFolder(folder.path);
                m_pointer = name;
                m_pointerFolder = folder.path;
                return;
            }
            error = errno;
            if (error == EEXIST)
                ++slot;
            else if (error != ENOENT)
                break;
        }
        if (error != EEXIST)
            ::rmdir(folder.path.constData()); // once empty
    }
}

void Journal::remove()
{
    if (m_fd < 0)
        return;
    // Not synced: a journal that comes back after a crash finds the file
    // holding its new content, and goes.
    ::unlink(m_name.constData());
    if (m_shared)
        ::rmdir(m_folder.constData());
    // The pointer after its journal: one left by a kill between the two
    // points at nothing, and goes at the next read.
    if (!m_pointer.isEmpty() && ::unlink(m_pointer.constData()) == 0)
        ::rmdir(m_pointerFolder.constData());
    ::close(m_fd);
    m_fd = -1;
}

} // namespace kwa::wholefile::journal
