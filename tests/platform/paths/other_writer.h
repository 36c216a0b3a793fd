#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// Changes to files made the way another program may make them, behind the
// back of this process's caches.
namespace other_writer {

// Lets the file's times grow older than any file system clock tick, so that
// a cache trusts the stamp it takes next.
inline void settle()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
}

inline timespec modifiedTime(const QString &file)
{
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
    return info.st_mtim;
}

inline void setModifiedTime(const QString &file, const timespec &time)
{
    const timespec times[2] = {time, time};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
}

// Writes over the file's own bytes, as an editor may: same inode, no rename.
inline void writeInPlace(const QString &file, const QByteArray &bytes)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_TRUNC | O_CREAT, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    ::close(fd);
}

// Writes in place and sets the modification time back to what it was: of
// the file's stamp, only the change time tells.
inline void writeInPlaceKeepingTime(const QString &file, const QByteArray &bytes)
{
    const timespec old = modifiedTime(file);
    writeInPlace(file, bytes);
    setModifiedTime(file, old);
}

// Writes a new file and renames it over the old one.
inline void writeByRename(const QString &file, const QByteArray &bytes)
{
    writeInPlace(file + ".tmp", bytes);
    ASSERT_EQ(::rename(QFile::encodeName(file + ".tmp").constData(), QFile::encodeName(file).constData()), 0);
}

} // namespace other_writer
