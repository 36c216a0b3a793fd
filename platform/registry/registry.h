#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

#include "platform/base/exception.h"

// A small file-backed registry under the root folder, standing in for the
// Windows registry: two roots (HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER), keys
// as backslash-separated paths matched without case, and string, integer
// (32-bit) and binary values, value names matched without case. Every write is
// saved at once to a new file that replaces the old one, so a crash mid-write
// leaves the old registry whole. Several processes may read and write it.
namespace kwa::registry {

KWA_DECLARE_EXCEPTION(ERegistryError, Exception)

enum class Root { LocalMachine, CurrentUser };

enum class ValueType { None, String, Integer, Binary };

// An open key. Keys are cheap handles: each call reads or writes the stored
// file. A key path is relative to its root, e.g. "Software\KwaParlan\Ports";
// a leading backslash is allowed. As in Windows, a key lies at most 512
// levels below its root and a key's name has at most 255 characters; a longer
// path raises ERegistryError.
class Key
{
public:
    // Opens a key; returns nothing when it does not exist and create is false.
    static std::optional<Key> open(Root root, const QString &path, bool create = false);
    // Deletes a key with its values and subkeys; false when it did not exist.
    static bool remove(Root root, const QString &path);
    static bool exists(Root root, const QString &path);

    Root root() const { return m_root; }
    QString path() const { return m_path; }

    bool hasValue(const QString &name) const;
    ValueType valueType(const QString &name) const;
    QStringList valueNames() const;
    QStringList subKeys() const;

    // Reads with a default for a missing value; a value of another type
    // raises ERegistryError.
    QString readString(const QString &name, const QString &defaultValue = QString()) const;
    qint32 readInteger(const QString &name, qint32 defaultValue = 0) const;
    QByteArray readBinary(const QString &name, const QByteArray &defaultValue = QByteArray()) const;

    void writeString(const QString &name, const QString &value);
    void writeInteger(const QString &name, qint32 value);
    void writeBinary(const QString &name, const QByteArray &value);
    // False when the value did not exist.
    bool deleteValue(const QString &name);

private:
    Key(Root root, QString path) : m_root(root), m_path(std::move(path)) {}
    Root m_root;
    QString m_path;
};

// Shorthand: the string value of a key, or the default when key or value is missing.
QString readString(Root root, const QString &keyPath, const QString &name,
                   const QString &defaultValue = QString());

} // namespace kwa::registry
