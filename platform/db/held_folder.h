#pragma once

#include <QString>

namespace kwa::db {

// A folder held open, so that it is known again by its identity: while it is
// held, no other folder gets its device and inode, also where the file
// system gives a removed folder's inode to the next folder made (ext4).
// A folder removed and made again at its path, or renamed away with another
// put in its place, is thus told from the held one.
class HeldFolder
{
public:
    HeldFolder() = default;
    // Holds the folder `path` leads to; holds nothing when it is no folder.
    explicit HeldFolder(const QString &path);
    ~HeldFolder();
    HeldFolder(HeldFolder &&other) noexcept;
    HeldFolder &operator=(HeldFolder &&other) noexcept;
    HeldFolder(const HeldFolder &) = delete;
    HeldFolder &operator=(const HeldFolder &) = delete;

    bool isHeld() const { return m_fd >= 0; }
    // Whether `path` leads to the held folder now (false when nothing is
    // held or `path` leads to no folder): one look at the path.
    bool isAt(const QString &path) const;

private:
    int m_fd = -1;
    // The held folder's identity, read once: it keeps it while it is held.
    unsigned long long m_dev = 0;
    unsigned long long m_ino = 0;
};

} // namespace kwa::db
