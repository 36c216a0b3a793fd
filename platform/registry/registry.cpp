#include "platform/registry/registry.h"

#include "platform/paths/paths.h"
#include "platform/paths/file_cache.h"
#include "platform/paths/whole_file.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

// The stored form of a root, one UTF-8 text file per root:
//
//   KwaParlan registry 1
//
//   [Software\Borland\Database Engine]
//   "DLLPath"="C:\\Program Files\\Borland\\Common Files\\BDE"
//   "Size"=int:1234
//   "CreationDate"=hex:0000c0a4e7d1e540
//
//   end
//
// The first line names the format and its version. A key line gives the full
// path of a key below the root (every key is listed, empty ones too; "[]" is
// the root itself when it holds values); the value lines that follow belong to
// it. Names and texts are quoted with "\\", "\"", "\n", "\r", "\t" and "\uXXXX"
// escapes. The closing "end" line tells a whole file from a cut-off one.
//
// Reads open the file without a lock: a write never changes the file in place
// but replaces it with a complete new one. A read parses the file once and
// keeps the tree while the file stays as it was (see filecache::Cache), so
// that reading one value after another does not parse the whole file each
// time. Writes serialise on an exclusive flock() of a lock file beside it,
// re-read the file itself under the lock, and replace it through a synced
// temporary file. Any thread may call.
namespace kwa::registry {

namespace {

const QString formatHeader = QStringLiteral("KwaParlan registry 1");
const QString formatPrefix = QStringLiteral("KwaParlan registry ");
const QString endLine = QStringLiteral("end");

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

struct Value
{
    QString name;
    ValueType type = ValueType::None;
    QString text;
    qint32 number = 0;
    QByteArray bytes;

    bool sameData(const Value &other) const
    {
        if (type != other.type)
            return false;
        switch (type) {
        case ValueType::String:
            return text == other.text;
        case ValueType::Integer:
            return number == other.number;
        case ValueType::Binary:
            return bytes == other.bytes;
        case ValueType::None:
            break;
        }
        return true;
    }
};

struct Node
{
    QString name;
    std::vector<Value> values;
    std::vector<std::unique_ptr<Node>> children;

    const Node *child(const QString &childName) const
    {
        for (const auto &c : children) {
            if (sameName(c->name, childName))
                return c.get();
        }
        return nullptr;
    }

    Node *child(const QString &childName) { return const_cast<Node *>(std::as_const(*this).child(childName)); }

    Node *addChild(const QString &childName)
    {
        children.push_back(std::make_unique<Node>());
        children.back()->name = childName;
        return children.back().get();
    }

    bool removeChild(const QString &childName)
    {
        const auto it = std::find_if(
            children.begin(), children.end(), [&](const auto &c) { return sameName(c->name, childName); });
        if (it == children.end())
            return false;
        children.erase(it);
        return true;
    }

    const Value *value(const QString &valueName) const
    {
        for (const auto &v : values) {
            if (sameName(v.name, valueName))
                return &v;
        }
        return nullptr;
    }

    Value *value(const QString &valueName) { return const_cast<Value *>(std::as_const(*this).value(valueName)); }
};

QString rootName(Root root)
{
    return root == Root::LocalMachine ? QStringLiteral("HKEY_LOCAL_MACHINE")
                                      : QStringLiteral("HKEY_CURRENT_USER");
}

QString fullKeyName(Root root, const QString &path)
{
    return path.isEmpty() ? rootName(root) : rootName(root) + u'\\' + path;
}

const QString HiveFolderName = QStringLiteral("C:\\Windows\\registry");

QString hiveFolder()
{
    return paths::toNative(HiveFolderName);
}

QString hiveFile(const QString &folder, Root root)
{
    return folder + (root == Root::LocalMachine ? QStringLiteral("/HKLM.reg") : QStringLiteral("/HKCU.reg"));
}

QString hiveFile(Root root)
{
    return hiveFile(hiveFolder(), root);
}

bool isControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7f;
}

// As in the Windows registry: a key lies at most 512 levels below its root,
// and a key's own name has at most 255 characters. The limits keep a damaged
// file or a runaway caller from building a tree too deep to walk.
constexpr qsizetype MaxKeyDepth = 512;
constexpr qsizetype MaxKeyNameLength = 255;

// The components of a key path; empty components (a leading, trailing or
// doubled backslash) are dropped. Returns an error text for a bad name.
QStringList splitKeyPath(const QString &path, QString *error)
{
    const QStringList parts = path.split(u'\\', Qt::SkipEmptyParts);
    if (parts.size() > MaxKeyDepth) {
        *error = QStringLiteral("the key path has %1 levels, more than the %2 a key may lie below its root")
                     .arg(parts.size())
                     .arg(MaxKeyDepth);
        return {};
    }
    for (const QString &part : parts) {
        if (part.size() > MaxKeyNameLength) {
            *error = QStringLiteral("a key name has %1 characters, more than %2")
                         .arg(part.size())
                         .arg(MaxKeyNameLength);
            return {};
        }
        if (std::any_of(part.begin(), part.end(), isControl)) {
            *error = QStringLiteral("the key name \"%1\" holds a control character").arg(part);
            return {};
        }
    }
    return parts;
}

QStringList keyParts(const QString &path)
{
    // The parts of the last valid path split on this thread: a caller that
    // reads a key again and again splits its path once.
    thread_local QString lastPath;
    thread_local QStringList lastParts;
    thread_local bool lastValid = false;
    if (lastValid && path == lastPath)
        return lastParts;
    QString error;
    const QStringList parts = splitKeyPath(path, &error);
    if (!error.isEmpty())
        throw ERegistryError(QStringLiteral("Invalid registry key \"%1\": %2.").arg(path, error));
    lastPath = path;
    lastParts = parts;
    lastValid = true;
    return parts;
}

// The key below `top` (a Node or a const Node); nullptr when missing.
template<typename N> N *findNode(N &top, const QStringList &parts, QStringList *storedNames = nullptr)
{
    N *node = &top;
    for (const QString &part : parts) {
        node = node->child(part);
        if (!node)
            return nullptr;
        if (storedNames)
            storedNames->append(node->name);
    }
    return node;
}

// ---- text form

QString quote(const QString &s)
{
    QString out;
    out.reserve(s.size() + 2);
    out += u'"';
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'"')
            out += QStringLiteral("\\\"");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
            out += c;
            out += s.at(++i);
        } else if (isControl(c) || c.isSurrogate())
            // Lone surrogates have no UTF-8 form; keep them as escapes.
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    out += u'"';
    return out;
}

void appendNode(QString &out, const Node &node, const QString &path, bool isRoot)
{
    if (!isRoot || !node.values.empty()) {
        out += QStringLiteral("\n[") + path + QStringLiteral("]\n");
        for (const Value &v : node.values) {
            out += quote(v.name) + u'=';
            switch (v.type) {
            case ValueType::String:
                out += quote(v.text);
                break;
            case ValueType::Integer:
                out += QStringLiteral("int:") + QString::number(v.number);
                break;
            case ValueType::Binary:
            case ValueType::None:
                out += QStringLiteral("hex:") + QString::fromLatin1(v.bytes.toHex());
                break;
            }
            out += u'\n';
        }
    }
    for (const auto &c : node.children)
        appendNode(out, *c, isRoot ? c->name : path + u'\\' + c->name, false);
}

QByteArray serialise(const Node &top)
{
    QString out = formatHeader + u'\n';
    appendNode(out, top, QString(), true);
    out += u'\n' + endLine + u'\n';
    return out.toUtf8();
}

class Parser
{
public:
    explicit Parser(QString file)
        : m_file(std::move(file))
    { }

    std::unique_ptr<Node> parse(const QByteArray &data)
    {
        auto top = std::make_unique<Node>();
        QList<QByteArray> lines = data.split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        if (lines.isEmpty()) {
            m_line = 1;
            fail(QStringLiteral("the file is empty"));
        }

        Node *current = nullptr;
        std::set<const Node *> listed;
        bool ended = false;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            m_line = i + 1;
            QByteArray raw = lines.at(i);
            if (raw.endsWith('\r'))
                raw.chop(1);
            QStringDecoder decoder(QStringConverter::Utf8);
            const QString line = decoder(raw);
            if (decoder.hasError())
                fail(QStringLiteral("the text is not valid UTF-8"));

            if (i == 0) {
                if (line == formatHeader)
                    continue;
                if (line.startsWith(formatPrefix))
                    fail(
                        QStringLiteral("the file is of format version \"%1\", which this program cannot read")
                            .arg(line.mid(formatPrefix.size())));
                fail(QStringLiteral("the file does not begin with \"%1\"").arg(formatHeader));
            }
            if (line.isEmpty())
                continue;
            if (ended)
                fail(QStringLiteral("text follows the \"%1\" line").arg(endLine));
            if (line == endLine) {
                ended = true;
            } else if (line.startsWith(u'[')) {
                current = parseKey(*top, line);
                if (!listed.insert(current).second)
                    fail(QStringLiteral("the key is listed twice"));
            } else if (line.startsWith(u'"')) {
                if (!current)
                    fail(QStringLiteral("a value comes before the first key"));
                Value v = parseValue(line);
                if (current->value(v.name))
                    fail(QStringLiteral("the value \"%1\" is listed twice in its key").arg(v.name));
                current->values.push_back(std::move(v));
            } else {
                fail(QStringLiteral("the line is neither a key, a value nor the end"));
            }
        }
        if (!ended) {
            m_line = lines.size();
            fail(QStringLiteral("the file ends without its \"%1\" line (it was cut off)").arg(endLine));
        }
        return top;
    }

private:
    [[noreturn]] void fail(const QString &what) const
    {
        throw ERegistryError(QStringLiteral("The registry file \"%1\" is damaged at line %2: %3.")
                                 .arg(m_file)
                                 .arg(m_line)
                                 .arg(what));
    }

    Node *parseKey(Node &top, const QString &line)
    {
        if (line.size() < 2 || !line.endsWith(u']'))
            fail(QStringLiteral("the key line does not end with \"]\""));
        QString error;
        const QStringList parts = splitKeyPath(line.mid(1, line.size() - 2), &error);
        if (!error.isEmpty())
            fail(error);
        Node *node = &top;
        for (const QString &part : parts) {
            Node *next = node->child(part);
            node = next ? next : node->addChild(part);
        }
        return node;
    }

    Value parseValue(const QString &line)
    {
        Value v;
        qsizetype pos = 0;
        v.name = unquote(line, pos);
        if (pos >= line.size() || line.at(pos) != u'=')
            fail(QStringLiteral("\"=\" must follow the value name"));
        ++pos;
        const QStringView data = QStringView(line).mid(pos);
        if (data.startsWith(u'"')) {
            v.type = ValueType::String;
            v.text = unquote(line, pos);
            if (pos != line.size())
                fail(QStringLiteral("text follows the closing quote"));
        } else if (data.startsWith(u"int:")) {
            v.type = ValueType::Integer;
            const QStringView digits = data.mid(4);
            bool ok = !digits.isEmpty() && std::all_of(digits.begin(), digits.end(), [](QChar c) {
                return c.isDigit() || c == u'-';
            });
            v.number = ok ? digits.toInt(&ok) : 0;
            if (!ok)
                fail(QStringLiteral("\"%1\" is not a 32-bit integer").arg(digits));
        } else if (data.startsWith(u"hex:")) {
            v.type = ValueType::Binary;
            const QStringView digits = data.mid(4);
            const bool ok = digits.size() % 2 == 0 && std::all_of(digits.begin(), digits.end(), [](QChar c) {
                return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
            });
            if (!ok)
                fail(QStringLiteral("the binary data is not an even count of hex digits"));
            v.bytes = QByteArray::fromHex(digits.toLatin1());
        } else {
            fail(QStringLiteral("the value has no known type"));
        }
        return v;
    }

    // Reads the quoted text starting at line[pos]; pos ends after its closing quote.
    QString unquote(const QString &line, qsizetype &pos)
    {
        QString out;
        ++pos; // the opening quote
        while (pos < line.size()) {
            const QChar c = line.at(pos++);
            if (c == u'"')
                return out;
            if (c != u'\\') {
                out += c;
                continue;
            }
            if (pos >= line.size())
                break;
            const QChar e = line.at(pos++);
            if (e == u'\\' || e == u'"')
                out += e;
            else if (e == u'n')
                out += u'\n';
            else if (e == u'r')
                out += u'\r';
            else if (e == u't')
                out += u'\t';
            else if (e == u'u') {
                bool ok = pos + 4 <= line.size();
                const ushort code = ok ? QStringView(line).mid(pos, 4).toUShort(&ok, 16) : 0;
                if (!ok)
                    fail(QStringLiteral("\"\\u\" must be followed by four hex digits"));
                out += QChar(code);
                pos += 4;
            } else {
                fail(QStringLiteral("unknown escape \"\\%1\"").arg(e));
            }
        }
        fail(QStringLiteral("a quoted text has no closing quote"));
    }

    QString m_file;
    qsizetype m_line = 0;
};

// ---- file access

std::unique_ptr<Node> load(const QString &file)
{
    // Read as its last whole write left it: a write in place that a kill
    // broke off is put back first.
    QByteArray data;
    bool missing = false;
    const QString why = wholefile::read(file, data, &missing);
    if (missing)
        return std::make_unique<Node>();
    if (!why.isEmpty())
        throw ERegistryError(QStringLiteral("The registry file \"%1\" cannot be read: %2.").arg(file, why));
    return Parser(file).parse(data);
}

// The parsed hive files of this process, kept while the files stay as they were.
filecache::Cache<Node> &hiveCache()
{
    static filecache::Cache<Node> cache;
    return cache;
}

// The stored tree for reading: the cached one while the file is unchanged.
std::shared_ptr<const Node> readTree(const QString &file)
{
    return hiveCache().get(file, [&]() -> std::shared_ptr<const Node> { return load(file); });
}

// The stored tree of a root. The file found by one stat() in the registry
// folder as its name is given is the one the drive mapping names (a file
// there means the folder exists as given), and that stat() is its stamp;
// only when it is not there is the folder looked up without case.
std::shared_ptr<const Node> readTree(Root root)
{
    const timespec now = filecache::wallClock();
    const QString folder = paths::toNativeAsGiven(HiveFolderName);
    if (!folder.isEmpty()) {
        const QString file = hiveFile(folder, root);
        if (const std::optional<filecache::Stamp> stamp = filecache::stampOf(file))
            return hiveCache().get(
                file, now, stamp, [&]() -> std::shared_ptr<const Node> { return load(file); });
    }
    return readTree(hiveFile(root));
}

[[noreturn]] void failSystem(const QString &what, const QString &file, int error)
{
    throw ERegistryError(
        QStringLiteral("The registry file \"%1\" cannot be %2: %3.").arg(file, what, qt_error_string(error)));
}

// An exclusive lock held on a lock file while it lives. flock() locks belong
// to the open file, so two writers in one process exclude each other too.
class WriteLock
{
public:
    explicit WriteLock(const QString &file)
    {
        m_fd = ::open(QFile::encodeName(file).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (m_fd < 0)
            failSystem(QStringLiteral("opened for locking"), file, errno);
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                const int error = errno;
                ::close(m_fd);
                failSystem(QStringLiteral("locked"), file, error);
            }
        }
    }
    ~WriteLock() { ::close(m_fd); }
    WriteLock(const WriteLock &) = delete;
    WriteLock &operator=(const WriteLock &) = delete;

private:
    int m_fd = -1;
};

// Replaces the file with a whole new one (see wholefile::Writer): the file
// is at every moment either the old or the new one.
void replaceFile(const QString &file, const QByteArray &data)
{
    const QString why = wholefile::write(file, data);
    if (!why.isEmpty())
        throw ERegistryError(QStringLiteral("The registry file \"%1\" cannot be written: %2.").arg(file, why));
}

// Applies a change to the stored root under the write lock. `change` returns
// whether it changed anything; nothing is written otherwise. A file that
// cannot be read raises before anything is written.
void update(Root root, const std::function<bool(Node &)> &change)
{
    const QString folder = hiveFolder();
    if (!QDir().mkpath(folder))
        throw ERegistryError(QStringLiteral("The registry folder \"%1\" cannot be created.").arg(folder));
    const QString file = hiveFile(folder, root);
    WriteLock lock(file + QStringLiteral(".lock"));
    // Always from the file itself: another process may have written it a
    // moment ago, within the same tick of the file system's clock.
    const std::unique_ptr<Node> top = load(file);
    if (change(*top)) {
        wholefile::removeLeftovers(file);
        replaceFile(file, serialise(*top));
        hiveCache().drop(file);
    }
}

// Calls `read` with the stored key (nullptr when missing) and returns its answer.
template<typename F> auto readKey(Root root, const QString &path, F read)
{
    const QStringList parts = keyParts(path);
    const std::shared_ptr<const Node> top = readTree(root);
    return read(findNode(*top, parts));
}

Node &existingKey(Node &top, Root root, const QString &path)
{
    Node *node = findNode(top, keyParts(path));
    if (!node)
        throw ERegistryError(
            QStringLiteral("The registry key \"%1\" no longer exists.").arg(fullKeyName(root, path)));
    return *node;
}

void storeValue(Root root, const QString &path, Value value)
{
    update(root, [&](Node &top) {
        Node &node = existingKey(top, root, path);
        if (Value *old = node.value(value.name)) {
            if (old->sameData(value))
                return false;
            value.name = old->name;
            *old = std::move(value);
        } else {
            node.values.push_back(std::move(value));
        }
        return true;
    });
}

const char *typeName(ValueType type)
{
    switch (type) {
    case ValueType::String:
        return "a string";
    case ValueType::Integer:
        return "an integer";
    case ValueType::Binary:
        return "binary data";
    case ValueType::None:
        break;
    }
    return "nothing";
}

// The stored value of the given type; nullopt when key or value is missing;
// raises when the value holds another type.
std::optional<Value> typedValue(Root root, const QString &path, const QString &name, ValueType type)
{
    std::optional<Value> found = readKey(root, path, [&](const Node *node) -> std::optional<Value> {
        const Value *v = node ? node->value(name) : nullptr;
        if (!v)
            return std::nullopt;
        return *v;
    });
    if (found && found->type != type)
        throw ERegistryError(QStringLiteral("The registry value \"%1\" of \"%2\" holds %3, not %4.")
                                 .arg(name, fullKeyName(root, path), QLatin1String(typeName(found->type)),
                                     QLatin1String(typeName(type))));
    return found;
}

} // namespace

std::optional<Key> Key::open(Root root, const QString &path, bool create)
{
    const QStringList parts = keyParts(path);
    QStringList stored;
    if (!create) {
        const std::shared_ptr<const Node> top = readTree(root);
        if (!findNode(*top, parts, &stored))
            return std::nullopt;
        return Key(root, stored.join(u'\\'));
    }
    update(root, [&](Node &top) {
        bool changed = false;
        Node *node = &top;
        for (const QString &part : parts) {
            Node *next = node->child(part);
            if (!next) {
                next = node->addChild(part);
                changed = true;
            }
            stored.append(next->name);
            node = next;
        }
        return changed;
    });
    return Key(root, stored.join(u'\\'));
}

bool Key::remove(Root root, const QString &path)
{
    const QStringList parts = keyParts(path);
    if (parts.isEmpty())
        throw ERegistryError(
            QStringLiteral("The registry root \"%1\" cannot be deleted.").arg(rootName(root)));
    bool removed = false;
    update(root, [&](Node &top) {
        Node *parent = findNode(top, parts.mid(0, parts.size() - 1));
        removed = parent && parent->removeChild(parts.last());
        return removed;
    });
    return removed;
}

bool Key::exists(Root root, const QString &path)
{
    return readKey(root, path, [](const Node *node) { return node != nullptr; });
}

bool Key::hasValue(const QString &name) const
{
    return valueType(name) != ValueType::None;
}

ValueType Key::valueType(const QString &name) const
{
    return readKey(m_root, m_path, [&](const Node *node) {
        const Value *v = node ? node->value(name) : nullptr;
        return v ? v->type : ValueType::None;
    });
}

QStringList Key::valueNames() const
{
    return readKey(m_root, m_path, [](const Node *node) {
        QStringList names;
        if (node) {
            for (const Value &v : node->values)
                names.append(v.name);
        }
        return names;
    });
}

QStringList Key::subKeys() const
{
    QStringList names = readKey(m_root, m_path, [](const Node *node) {
        QStringList out;
        if (node) {
            for (const auto &c : node->children)
                out.append(c->name);
        }
        return out;
    });
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

QString Key::readString(const QString &name, const QString &defaultValue) const
{
    const auto v = typedValue(m_root, m_path, name, ValueType::String);
    return v ? v->text : defaultValue;
}

qint32 Key::readInteger(const QString &name, qint32 defaultValue) const
{
    const auto v = typedValue(m_root, m_path, name, ValueType::Integer);
    return v ? v->number : defaultValue;
}

QByteArray Key::readBinary(const QString &name, const QByteArray &defaultValue) const
{
    const auto v = typedValue(m_root, m_path, name, ValueType::Binary);
    return v ? v->bytes : defaultValue;
}

void Key::writeString(const QString &name, const QString &value)
{
    Value v;
    v.name = name;
    v.type = ValueType::String;
    v.text = value;
    storeValue(m_root, m_path, std::move(v));
}

void Key::writeInteger(const QString &name, qint32 value)
{
    Value v;
    v.name = name;
    v.type = ValueType::Integer;
    v.number = value;
    storeValue(m_root, m_path, std::move(v));
}

void Key::writeBinary(const QString &name, const QByteArray &value)
{
    Value v;
    v.name = name;
    v.type = ValueType::Binary;
    v.bytes = value;
    storeValue(m_root, m_path, std::move(v));
}

bool Key::deleteValue(const QString &name)
{
    bool deleted = false;
    update(m_root, [&](Node &top) {
        Node *node = findNode(top, keyParts(m_path));
        if (!node)
            return false;
        const auto it = std::find_if(
            node->values.begin(), node->values.end(), [&](const Value &v) { return sameName(v.name, name); });
        if (it == node->values.end())
            return false;
        node->values.erase(it);
        deleted = true;
        return true;
    });
    return deleted;
}

QString readString(Root root, const QString &keyPath, const QString &name, const QString &defaultValue)
{
    const auto v = typedValue(root, keyPath, name, ValueType::String);
    return v ? v->text : defaultValue;
}

} // namespace kwa::registry
