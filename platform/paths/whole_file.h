#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Files the program writes whole (answers, settings, exports, backups, INI
// and registry files, pictures) go through one checked path: the bytes go to
// a new file beside the old one, which is flushed, synced and checked, and
// only then renamed over the old name. At every moment the name holds either
// the old file or the whole new one; a failure leaves the old file as it was,
// removes the new one and gives the system's own reason ("No space left on
// device").
namespace kwa::wholefile {

class Writer
{
public:
    // Opens the new file beside `path` (the file a link at `path` points to).
    explicit Writer(QString path);
    ~Writer(); // without commit(), the new file is removed
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    // Adds bytes to the new file; false once any step has failed.
    bool write(QByteArrayView bytes);
    // Writes out what is buffered, syncs the new file and puts it in place
    // of the old one; false, with the old file untouched, on any failure.
    bool commit();
    // Removes the new file; the old one stays.
    void discard();

    bool failed() const { return !m_error.isEmpty(); }
    // The system's reason for the first failure; empty while none.
    const QString &errorString() const { return m_error; }
    const QString &fileName() const { return m_path; }

private:
    bool flushBuffer();
    void fail(int error);

    QString m_path;
    QString m_target;
    QByteArray m_tempName;
    QByteArray m_buffer;
    int m_fd = -1;
    QString m_error;
};

// Removes the new files that writers of `path` killed before their rename
// left beside it. Only for a caller that holds the file's write lock.
void removeLeftovers(const QString &path);

// Writes `bytes` as the whole content of `path` through a Writer. Answers
// the system's reason on failure, an empty text when written.
[[nodiscard]] QString write(const QString &path, QByteArrayView bytes);

// Adds `bytes` at the end of `path` (made when missing) as one piece: when
// they cannot all be written, the file is cut back to the length it had, so
// it never ends in a part of them. Answers the reason, or an empty text.
[[nodiscard]] QString append(const QString &path, QByteArrayView bytes);

// Why a small new file cannot be written into `folder` (a full disk, a folder
// that may not be changed); empty when it can. For the failures of writers
// that do not tell their own reason.
QString writeProblem(const QString &folder);

} // namespace kwa::wholefile
