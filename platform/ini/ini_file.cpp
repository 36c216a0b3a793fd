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
#include <sys/file.h>
#include <unistd.h>

namespace kwa {

namespace {

constexpr int LockTimeoutMs = 10000;

// An exclusive lock on a folder while it lives; flock() locks belong to the
// open folder, so two writers in one process exclude each other too.
class FolderLock
{
public:
    explicit FolderLock(const QString &folder)
        : m_fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    { }
    ~FolderLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    bool opened() const { return m_fd >= 0; }

    // Waits for the lock, at most LockTimeoutMs; why it is not taken, or an
    // empty text. A file system without locks writes unlocked.
    QString take()
    {
        QDeadlineTimer deadline(LockTimeoutMs);
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR)
                continue;
            if (errno != EWOULDBLOCK)
                return QString();
            if (deadline.hasExpired())
                return QStringLiteral("it stays locked");
            QThread::msleep(10);
        }
        return QString();
    }

private:
    int m_fd;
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
    // Opened before it is looked for: a writer renames its new file over the
    // old one, and while the open finds one or the other, a look for the file
    // alone may briefly miss both.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        const QFileInfo info(path);
        if (!info.exists())
            return std::make_shared<const IniDocument>();
        if (info.isDir())
            throw EIniError(QStringLiteral("Cannot read the INI file %1: it is a folder").arg(path));
        throw EIniError(QStringLiteral("Cannot read the INI file %1: %2").arg(path, file.errorString()));
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EIniError(QStringLiteral("Cannot read the INI file %1: %2").arg(path, file.errorString()));
    if (wholefile::isCutOff(bytes))
        throw EIniError(QStringLiteral(
            "Cannot read the INI file %1: its writing was broken off (it starts with a NUL byte)")
                            .arg(path));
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
    // The writers of the INI files of a folder take turns by a lock on the
    // folder, which needs no file made in it (it may not allow that); a
    // folder that may not be read is locked by a lock file beside the file.
    FolderLock lock(info.absolutePath());
    std::optional<QLockFile> lockFile;
    QString why;
    if (lock.opened()) {
        why = lock.take();
    } else {
        lockFile.emplace(m_path + QStringLiteral(".lock"));
        if (!lockFile->tryLock(LockTimeoutMs)) {
            // Only a lock held by another writer is "locked"; a lock file
            // that cannot be made has the system's own reason.
            why = QStringLiteral("it stays locked");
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
