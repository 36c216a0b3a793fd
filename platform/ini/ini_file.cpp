#include "platform/ini/ini_file.h"

#include "platform/paths/file_cache.h"
#include "platform/paths/whole_file.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLockFile>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace kwa {

namespace {

constexpr int LockTimeoutMs = 10000;

// The writers' turn at an INI file: a lock of a kind of its own (an open
// file description lock, apart from flock() and the locks of processes) on
// the file itself, taken again when the name has come to hold another file
// (a writer renamed its new file over it). A lock another program takes on
// the file's folder, or with flock() on the file, is no turn of ours. Two
// writers in one process exclude each other too.
class FileTurn
{
public:
    FileTurn() = default;
    ~FileTurn()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileTurn(const FileTurn &) = delete;
    FileTurn &operator=(const FileTurn &) = delete;

    // Waits for the turn, at most LockTimeoutMs; why it is not taken, or an
    // empty text. `missing` tells that there is no file to lock (the caller
    // takes its turn another way). A file system without these locks writes
    // unlocked.
    QString take(const QString &path, bool &missing)
    {
        missing = false;
        const QByteArray name = QFile::encodeName(path);
        QDeadlineTimer deadline(LockTimeoutMs);
        for (;;) {
            m_fd = ::open(name.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (m_fd < 0 && errno == EACCES)
                m_fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (m_fd < 0) {
                missing = errno == ENOENT;
                return QString(); // the write tells what is wrong with the file
            }
            struct flock whole {};
            whole.l_type = F_WRLCK;
            whole.l_whence = SEEK_SET;
            // A file opened for reading only takes a read lock: the write that
            // follows is refused all the same.
            if ((::fcntl(m_fd, F_GETFL) & O_ACCMODE) == O_RDONLY)
                whole.l_type = F_RDLCK;
            while (::fcntl(m_fd, F_OFD_SETLK, &whole) != 0) {
                if (errno == EINTR)
                    continue;
                if (errno != EAGAIN && errno != EACCES)
                    return QString();
                if (deadline.hasExpired())
                    return QStringLiteral("another writer kept it locked for %1 seconds").arg(LockTimeoutMs / 1000);
                QThread::msleep(10);
            }
            struct stat held {};
            struct stat named {};
            if (::fstat(m_fd, &held) == 0 && ::stat(name.constData(), &named) == 0 && held.st_dev == named.st_dev
                && held.st_ino == named.st_ino)
                return QString();
            ::close(m_fd);
            m_fd = -1;
        }
    }

private:
    int m_fd = -1;
};

} // namespace

IniFile::IniFile(QString path)
    : m_path(std::move(path))
{ }

bool IniFile::exists() const
{
    return QFileInfo(m_path).isFile();
}

namespace {

// The parsed files of this process, kept while each file stays as it was: a
// value read again reads no file, and any write (ours or another program's)
// is seen at the next read.
filecache::Cache<IniDocument> &documentCache()
{
    static filecache::Cache<IniDocument> cache;
    return cache;
}

// Reads and parses the file as it is now; an empty document when it is missing.
std::shared_ptr<const IniDocument> readDocument(const QString &path)
{
    // Read as its last whole write left it (see wholefile::read): a write in
    // place broken off is put back first, and the file's bytes, whatever
    // they are, are parsed as they stand.
    QByteArray bytes;
    bool missing = false;
    const QString why = wholefile::read(path, bytes, &missing);
    if (missing)
        return std::make_shared<const IniDocument>();
    if (!why.isEmpty()) {
        if (QFileInfo(path).isDir())
            throw EIniError(QStringLiteral("Cannot read the INI file %1: it is a folder").arg(path));
        throw EIniError(QStringLiteral("Cannot read the INI file %1: %2").arg(path, why));
    }
    return std::make_shared<const IniDocument>(IniDocument::parse(bytes));
}

} // namespace

std::shared_ptr<const IniDocument> IniFile::document() const
{
    // A relative path names another file once the current folder changes.
    if (QDir::isRelativePath(m_path))
        return readDocument(m_path);
    return documentCache().get(m_path, [this] { return readDocument(m_path); });
}

IniDocument IniFile::load() const
{
    return *document();
}

void IniFile::save(const IniDocument &doc)
{
    const QFileInfo info(m_path);
    if (info.isDir())
        throw EIniError(QStringLiteral("Cannot write the INI file %1: it is a folder").arg(m_path));
    if (!QDir().mkpath(info.absolutePath()))
        throw EIniError(QStringLiteral("Cannot create the folder of the INI file %1").arg(m_path));
    const QString why = wholefile::write(m_path, doc.serialize());
    documentCache().drop(m_path);
    if (!why.isEmpty())
        throw EIniError(QStringLiteral("Cannot write the INI file %1: %2").arg(m_path, why));
}

void IniFile::modify(const std::function<bool(IniDocument &)> &change)
{
    const QFileInfo info(m_path);
    if (info.isDir())
        throw EIniError(QStringLiteral("Cannot write the INI file %1: it is a folder").arg(m_path));
    if (!QDir().mkpath(info.absolutePath()))
        throw EIniError(QStringLiteral("Cannot create the folder of the INI file %1").arg(m_path));
    // The writers of an INI file take turns by a lock on the file itself; a
    // file not made yet, by a lock file beside it (its folder must take a
    // new file then all the same).
    FileTurn turn;
    bool missing = false;
    QString why = turn.take(m_path, missing);
    std::optional<QLockFile> lockFile;
    if (why.isEmpty() && missing) {
        lockFile.emplace(m_path + QStringLiteral(".lock"));
        if (!lockFile->tryLock(LockTimeoutMs)) {
            // Only a lock held by another writer is "locked"; a lock file
            // that cannot be made has the system's own reason.
            why = QStringLiteral("another writer kept it locked for %1 seconds").arg(LockTimeoutMs / 1000);
            if (lockFile->error() != QLockFile::LockFailedError) {
                why = wholefile::writeProblem(info.absolutePath());
                if (why.isEmpty())
                    why = QStringLiteral("its lock file %1.lock cannot be made").arg(m_path);
            }
        }
    }
    if (!why.isEmpty())
        throw EIniError(QStringLiteral("Cannot write the INI file %1: %2").arg(m_path, why));
    IniDocument doc = load();
    if (change(doc)) {
        wholefile::removeLeftovers(m_path);
        save(doc);
    }
}

std::optional<QString> IniFile::value(const QString &section, const QString &key) const
{
    return document()->value(section, key);
}

std::optional<int> IniFile::parseInteger(const QString &text)
{
    bool ok = false;
    const int number = text.trimmed().toInt(&ok, 10);
    return ok ? std::optional<int>(number) : std::nullopt;
}

std::optional<bool> IniFile::parseBool(const QString &text)
{
    const QString t = text.trimmed();
    if (const auto number = parseInteger(t))
        return *number != 0;
    for (const char *yes : {"true", "yes", "on"}) {
        if (t.compare(QLatin1String(yes), Qt::CaseInsensitive) == 0)
            return true;
    }
    for (const char *no : {"false", "no", "off"}) {
        if (t.compare(QLatin1String(no), Qt::CaseInsensitive) == 0)
            return false;
    }
    return std::nullopt;
}

std::optional<double> IniFile::parseFloat(const QString &text)
{
    QString t = text.trimmed();
    // A value written where the decimal separator was a comma.
    if (!t.contains(u'.') && t.count(u',') == 1)
        t.replace(u',', u'.');
    bool ok = false;
    const double number = t.toDouble(&ok);
    return ok ? std::optional<double>(number) : std::nullopt;
}

QString IniFile::readString(const QString &section, const QString &key, const QString &defaultValue) const
{
    return value(section, key).value_or(defaultValue);
}

int IniFile::readInteger(const QString &section, const QString &key, int defaultValue) const
{
    const auto text = value(section, key);
    return text ? parseInteger(*text).value_or(defaultValue) : defaultValue;
}

bool IniFile::readBool(const QString &section, const QString &key, bool defaultValue) const
{
    const auto text = value(section, key);
    return text ? parseBool(*text).value_or(defaultValue) : defaultValue;
}

double IniFile::readFloat(const QString &section, const QString &key, double defaultValue) const
{
    const auto text = value(section, key);
    return text ? parseFloat(*text).value_or(defaultValue) : defaultValue;
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    // Refuse a bad name or value before touching the file.
    IniDocument::checkSectionName(section);
    IniDocument::checkKeyName(key);
    IniDocument::checkValue(value);
    modify([&](IniDocument &doc) {
        if (doc.value(section, key) == value)
            return false;
        doc.setValue(section, key, value);
        return true;
    });
}

void IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::writeFloat(const QString &section, const QString &key, double value)
{
    writeString(section, key, QString::number(value, 'g', QLocale::FloatingPointShortest));
}

bool IniFile::sectionExists(const QString &section) const
{
    return document()->sectionExists(section);
}

bool IniFile::valueExists(const QString &section, const QString &key) const
{
    return value(section, key).has_value();
}

QStringList IniFile::sections() const
{
    return document()->sections();
}

QStringList IniFile::keys(const QString &section) const
{
    return document()->keys(section);
}

QList<IniEntry> IniFile::readSectionValues(const QString &section) const
{
    return document()->entries(section);
}

void IniFile::ensureSection(const QString &section)
{
    IniDocument::checkSectionName(section);
    modify([&](IniDocument &doc) { return doc.ensureSection(section); });
}

void IniFile::eraseSection(const QString &section)
{
    modify([&](IniDocument &doc) { return doc.removeSection(section); });
}

void IniFile::deleteKey(const QString &section, const QString &key)
{
    modify([&](IniDocument &doc) { return doc.removeKey(section, key); });
}

IniSection::IniSection(QString path, QString section)
    : m_file(std::move(path))
    , m_section(std::move(section))
{ }

} // namespace kwa
