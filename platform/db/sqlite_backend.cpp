#include "platform/db/backend.h"
#include "platform/db/busy_wait.h"
#include "platform/db/checkpoints.h"
#include "platform/db/database.h"
#include "platform/db/field.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QStringList>
#include <QTime>

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace kwa::db::backend {

namespace {

// What the engine's "database or disk is full" means here: the database
// holds no limit of its own, so only the disk can be full.
const char DiskFullText[] = "the disk is full; nothing was stored";

// True when the engine's last failure on the connection came from a disk
// without room: an I/O error whose system reason is ENOSPC (the engine calls
// a failed write of its shared-memory file or of a page "disk I/O error").
bool diskFull(sqlite3 *db)
{
    return db && sqlite3_system_errno(db) == ENOSPC
        && ((sqlite3_extended_errcode(db) & 0xff) == SQLITE_IOERR
            || (sqlite3_extended_errcode(db) & 0xff) == SQLITE_FULL);
}

// The system's own words for a full disk ("No space left on device").
QString diskFullReason()
{
    return QString::fromLocal8Bit(std::strerror(ENOSPC));
}

// Raises the EDBEngineError that matches an SQLite result code: a UNIQUE
// constraint is ErrKeyViolation, a damaged or foreign file ErrCorrupt, a busy
// database ErrTableLocked, a full disk ErrIo, anything else ErrGeneral; the message is the
// context followed by SQLite's own text.
[[noreturn]] void raiseSqlite(sqlite3 *db, int result, const QString &context)
{
    int code = result;
    QString text;
    if (db && (sqlite3_extended_errcode(db) & 0xff) == (result & 0xff)) {
        code = sqlite3_extended_errcode(db);
        text = QString::fromUtf8(sqlite3_errmsg(db));
    } else {
        text = QString::fromUtf8(sqlite3_errstr(result));
    }
    int error = ErrGeneral;
    bool busy = false;
    switch (code) {
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY:
        error = ErrKeyViolation;
        break;
    case SQLITE_CONSTRAINT_NOTNULL:
        error = ErrRequiredField;
        break;
    default:
        switch (code & 0xff) {
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            error = ErrCorrupt;
            break;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            error = ErrTableLocked;
            busy = true;
            break;
        case SQLITE_FULL:
            error = ErrIo;
            text = QString::fromLatin1(DiskFullText);
            break;
        case SQLITE_IOERR:
            if (diskFull(db)) {
                error = ErrIo;
                text = QString::fromLatin1(DiskFullText);
            }
            break;
        default:
            break;
        }
    }
    throw EDBEngineError(error, context.isEmpty() ? text : context + QLatin1String(": ") + text, busy);
}

[[noreturn]] void corrupt(const QString &path, const QString &reason)
{
    throw EDBEngineError(
        ErrCorrupt, QStringLiteral("The database file %1 is damaged or foreign: %2").arg(path, reason));
}

quint32 bigEndian(const QByteArray &bytes, int offset, int size)
{
    quint32 value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | quint8(bytes[offset + i]);
    return value;
}

// What the look at a file's header found.
enum class HeaderCheck {
    Sound, // no file, an empty one, or a header that matches the file
    ShortWithLog, // shorter than its header says, with a log that may hold the rest
};

// Looks at the header of an existing file without opening it through SQLite,
// so that nothing is written into a file that is not ours. A file shorter
// than its header says is damaged unless it has a write-ahead log: a
// checkpoint that ran out of room leaves the file short with the missing
// pages in the log, and only the engine, reading the file with its log, can
// tell (checkWithLog).
HeaderCheck checkFileHeader(const QString &path)
{
    QFile file(path);
    if (!file.exists() || file.size() == 0)
        return HeaderCheck::Sound;
    if (!file.open(QIODevice::ReadOnly))
        throw EDBEngineError(ErrIo,
            QStringLiteral("The database file %1 cannot be read: %2").arg(path, file.errorString()));
    const qint64 size = file.size();
    const QByteArray header = file.read(100);
    if (header.size() < 100 || !header.startsWith(QByteArray("SQLite format 3\0", 16)))
        corrupt(path, QStringLiteral("not a database file"));
    qint64 pageSize = bigEndian(header, 16, 2);
    if (pageSize == 1)
        pageSize = 65536;
    if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0)
        corrupt(path, QStringLiteral("invalid page size"));
    const quint32 pageCount = bigEndian(header, 28, 4);
    const bool countValid = bigEndian(header, 24, 4) == bigEndian(header, 92, 4);
    if (size % pageSize == 0 && !(countValid && qint64(pageCount) * pageSize > size))
        return HeaderCheck::Sound;
    if (QFileInfo(path + QStringLiteral("-wal")).size() > 0)
        return HeaderCheck::ShortWithLog;
    corrupt(path, QStringLiteral("the file is truncated"));
}

// The message of a database that cannot be opened or read: a full disk is
// told as such, with the system's reason.
[[noreturn]] void raiseOpenFailure(sqlite3 *db, const QString &path, const QString &what, const QString &text)
{
    if (diskFull(db))
        throw EDBEngineError(
            ErrIo, QStringLiteral("The database file %1 %2: the disk is full (%3)").arg(path, what, diskFullReason()));
    throw EDBEngineError(ErrIo, QStringLiteral("The database file %1 %2: %3").arg(path, what, text));
}

// Judges a file shorter than its header says together with its write-ahead
// log, as the engine reads them: on a connection of its own that only reads
// (so nothing is written into a damaged file, and the log is left as it
// is), the engine's quick check of every page. Raises ErrCorrupt when the
// engine finds the file damaged.
void checkWithLog(const QString &path)
{
    sqlite3 *db = nullptr;
    const QByteArray name = QFile::encodeName(path);
    int rc = sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    const std::unique_ptr<sqlite3, int (*)(sqlite3 *)> closer(db, sqlite3_close_v2);
    if (rc != SQLITE_OK)
        raiseOpenFailure(db, path, QStringLiteral("cannot be opened"),
            db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc)));
    sqlite3_extended_result_codes(db, 1);
    installBusyWait(db, 5000);
    sqlite3_stmt *stmt = nullptr;
    rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &stmt, nullptr);
    QStringList findings;
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW)
            findings.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0))));
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) {
        const int code = sqlite3_extended_errcode(db) & 0xff;
        const QString text = QString::fromUtf8(sqlite3_errmsg(db));
        if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB)
            corrupt(path, text);
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
            throw EDBEngineError(
                ErrTableLocked, QStringLiteral("The database file %1 is locked: %2").arg(path, text), true);
        raiseOpenFailure(db, path, QStringLiteral("cannot be read"), text);
    }
    if (findings != QStringList {QStringLiteral("ok")})
        corrupt(path, findings.value(0));
}

// The prepared statements of a connection that their users let go of, kept
// reset and without bindings for the next user of the same text: preparing is
// much of the cost of a short statement, and tables are opened and searched
// again and again with the same texts. Only queries and row changes are
// kept: a pragma's answer may be fixed when it is prepared, and a change of
// the schema is never run twice with the same text. Statements kept over a
// change of the schema are prepared again by SQLite at their next step, as
// any statement prepared before the change would be.
class StatementCache
{
public:
    StatementCache() = default;
    ~StatementCache() { close(); }
    StatementCache(const StatementCache &) = delete;
    StatementCache &operator=(const StatementCache &) = delete;

    static bool keeps(const QByteArray &text)
    {
        qsizetype at = 0;
        while (at < text.size() && std::isspace(uchar(text.at(at))))
            ++at;
        const QByteArray word = text.mid(at, 7).toUpper();
        for (const char *start : {"SELECT", "INSERT", "UPDATE", "DELETE", "REPLACE", "WITH"}) {
            const qsizetype n = qsizetype(std::strlen(start));
            if (word.startsWith(start) && (word.size() == n || !std::isalnum(uchar(word.at(n)))))
                return true;
        }
        return false;
    }

    // A kept statement of this text, taken out of the cache; null when none.
    sqlite3_stmt *take(const QByteArray &text)
    {
        for (auto it = m_idle.rbegin(); it != m_idle.rend(); ++it) {
            if (it->text == text) {
                sqlite3_stmt *stmt = it->stmt;
                m_idle.erase(std::next(it).base());
                return stmt;
            }
        }
        return nullptr;
    }

    // Takes back a statement its user is done with; the oldest kept one goes
    // when the cache is full.
    void giveBack(QByteArray text, sqlite3_stmt *stmt)
    {
        if (m_closed || !stmt) {
            sqlite3_finalize(stmt);
            return;
        }
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        m_idle.push_back({std::move(text), stmt});
        if (m_idle.size() > Capacity) {
            sqlite3_finalize(m_idle.front().stmt);
            m_idle.erase(m_idle.begin());
        }
    }

    // Finalizes what is kept; statements given back later are finalized.
    void close()
    {
        for (const Idle &idle : m_idle)
            sqlite3_finalize(idle.stmt);
        m_idle.clear();
        m_closed = true;
    }

private:
    static constexpr size_t Capacity = 96;
    struct Idle
    {
        QByteArray text;
        sqlite3_stmt *stmt;
    };
    std::vector<Idle> m_idle;
    bool m_closed = false;
};

class SqliteStatement : public Statement
{
public:
    SqliteStatement(sqlite3 *db, sqlite3_stmt *stmt, std::shared_ptr<StatementCache> cache = {}, QByteArray text = {})
        : m_db(db)
        , m_stmt(stmt)
        , m_cache(std::move(cache))
        , m_text(std::move(text))
    { }
    ~SqliteStatement() override
    {
        if (m_cache)
            m_cache->giveBack(std::move(m_text), m_stmt);
        else
            sqlite3_finalize(m_stmt);
    }

    bool isEmpty() const override { return m_stmt == nullptr; }
    int parameterCount() const override { return sqlite3_bind_parameter_count(m_stmt); }
    QString parameterName(int index) const override
    {
        const char *name = sqlite3_bind_parameter_name(m_stmt, index);
        return name ? QString::fromUtf8(name) : QString();
    }

    void bind(int index, const QVariant &given) override
    {
        // Values as cursors hold them (numbers, bytes, text, empty) bind as
        // they are, without a converted copy: a bulk insert binds thousands.
        const int type = given.typeId();
        switch (type) {
        case QMetaType::LongLong:
        case QMetaType::Double:
        case QMetaType::QByteArray:
        case QMetaType::UnknownType:
            bindStored(index, type, given.constData());
            return;
        case QMetaType::QString:
            if (!static_cast<const QString *>(given.constData())->isNull()) {
                bindStored(index, type, given.constData());
                return;
            }
            break;
        default:
            break;
        }
        const QVariant converted = storedForm(given);
        bindStored(index, converted.typeId(), converted.constData());
    }

    // Between two statements of the engine the value goes over as the
    // engine holds it, without a QVariant: no text is decoded and encoded
    // again.
    void bindColumn(int index, const Statement &from, int column) override
    {
        const auto *other = dynamic_cast<const SqliteStatement *>(&from);
        if (!other) {
            Statement::bindColumn(index, from, column);
            return;
        }
        const int rc = sqlite3_bind_value(m_stmt, index, sqlite3_column_value(other->m_stmt, column));
        if (rc != SQLITE_OK)
            raiseSqlite(m_db, rc, QStringLiteral("Binding parameter %1").arg(index));
    }

    // Binds a value in its stored form (storedForm): `data` is the value of
    // that type; any other type binds an empty value.
    void bindStored(int index, int type, const void *data)
    {
        int rc = SQLITE_OK;
        switch (type) {
        case QMetaType::LongLong:
            rc = sqlite3_bind_int64(m_stmt, index, *static_cast<const qint64 *>(data));
            break;
        case QMetaType::Double:
            rc = sqlite3_bind_double(m_stmt, index, *static_cast<const double *>(data));
            break;
        case QMetaType::QByteArray: {
            // A shared copy keeps the bytes for SQLite until the parameter
            // is bound again, so that it need not copy them. The parameter
            // is let go of first: a statement that cannot take a new value
            // keeps reading the old buffer.
            if ((rc = sqlite3_bind_null(m_stmt, index)) != SQLITE_OK)
                break;
            QByteArray &bytes = boundBytes(index);
            bytes = *static_cast<const QByteArray *>(data);
            // Bytes that are not the array's own (fromRawData) may go before
            // the statement runs: SQLite copies those.
            const bool owned = bytes.data_ptr().d_ptr() != nullptr;
            rc = sqlite3_bind_blob64(m_stmt, index, bytes.constData(), sqlite3_uint64(bytes.size()),
                owned ? SQLITE_STATIC : SQLITE_TRANSIENT);
            if (!owned)
                bytes = QByteArray();
            break;
        }
        case QMetaType::QString: {
            // Encoded into the parameter's own buffer, kept for SQLite as
            // above and reused by the next row.
            if ((rc = sqlite3_bind_null(m_stmt, index)) != SQLITE_OK)
                break;
            const QString &text = *static_cast<const QString *>(data);
            if (text.isEmpty()) {
                rc = sqlite3_bind_text64(m_stmt, index, "", 0, SQLITE_STATIC, SQLITE_UTF8);
                break;
            }
            QByteArray &utf8 = boundBytes(index);
            QStringEncoder encoder(QStringEncoder::Utf8);
            if (!utf8.isDetached())
                utf8 = QByteArray();
            utf8.resize(encoder.requiredSpace(text.size()));
            const char *end = encoder.appendToBuffer(utf8.data(), text);
            rc = sqlite3_bind_text64(m_stmt, index, utf8.constData(), sqlite3_uint64(end - utf8.constData()),
                SQLITE_STATIC, SQLITE_UTF8);
            break;
        }
        default:
            rc = sqlite3_bind_null(m_stmt, index);
            break;
        }
        if (rc != SQLITE_OK)
            raiseSqlite(m_db, rc, QStringLiteral("Binding parameter %1").arg(index));
    }

    bool step(const QString &context) override
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE) {
            m_changes = sqlite3_changes64(m_db);
            m_inserted = sqlite3_last_insert_rowid(m_db);
            sqlite3_reset(m_stmt);
            return false;
        }
        const int code = sqlite3_extended_errcode(m_db);
        const QString message = QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_reset(m_stmt);
        // The reset leaves the step's error as the connection's error, so the
        // same code and text are read.
        if ((sqlite3_extended_errcode(m_db) & 0xff) != (code & 0xff))
            throw EDBEngineError(
                ErrGeneral, context.isEmpty() ? message : context + QLatin1String(": ") + message);
        raiseSqlite(m_db, code, context);
    }

    void reset() override { sqlite3_reset(m_stmt); }
    void clearBindings() override { sqlite3_clear_bindings(m_stmt); }

    int columnCount() const override { return sqlite3_column_count(m_stmt); }
    QString columnName(int column) const override
    {
        return QString::fromUtf8(sqlite3_column_name(m_stmt, column));
    }
    QVariant column(int column) const override
    {
        switch (sqlite3_column_type(m_stmt, column)) {
        case SQLITE_INTEGER:
            return QVariant(qint64(sqlite3_column_int64(m_stmt, column)));
        case SQLITE_FLOAT:
            return QVariant(sqlite3_column_double(m_stmt, column));
        case SQLITE_TEXT: {
            const char *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
            return QVariant(QString::fromUtf8(text, sqlite3_column_bytes(m_stmt, column)));
        }
        case SQLITE_BLOB: {
            const void *data = sqlite3_column_blob(m_stmt, column);
            return QVariant(QByteArray(static_cast<const char *>(data), sqlite3_column_bytes(m_stmt, column)));
        }
        default:
            return QVariant();
        }
    }
    qint64 columnInt64(int column) const override { return sqlite3_column_int64(m_stmt, column); }
    int columnTypeId(int column) const override
    {
        switch (sqlite3_column_type(m_stmt, column)) {
        case SQLITE_INTEGER:
            return QMetaType::LongLong;
        case SQLITE_FLOAT:
            return QMetaType::Double;
        case SQLITE_TEXT:
            return QMetaType::QString;
        case SQLITE_BLOB:
            return QMetaType::QByteArray;
        default:
            return QMetaType::UnknownType;
        }
    }
    double columnDouble(int column) const override { return sqlite3_column_double(m_stmt, column); }
    QString columnText(int column) const override
    {
        const char *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
        return QString::fromUtf8(text, sqlite3_column_bytes(m_stmt, column));
    }
    QString originTable(int column) const override
    {
        const char *table = sqlite3_column_table_name(m_stmt, column);
        return table ? QString::fromUtf8(table) : QString();
    }
    QString originColumn(int column) const override
    {
        const char *origin = sqlite3_column_origin_name(m_stmt, column);
        return origin ? QString::fromUtf8(origin) : QString();
    }
    QString declaredType(int column) const override
    {
        const char *declared = sqlite3_column_decltype(m_stmt, column);
        return declared ? QString::fromUtf8(declared).toUpper() : QString();
    }
    qint64 insertedRowid() const override { return m_inserted; }
    qint64 changes() const override { return m_changes; }

private:
    QByteArray &boundBytes(int index)
    {
        if (size_t(index) >= m_bound.size())
            m_bound.resize(size_t(index) + 1);
        return m_bound[size_t(index)];
    }

    sqlite3 *m_db;
    sqlite3_stmt *m_stmt;
    std::shared_ptr<StatementCache> m_cache;
    QByteArray m_text;
    qint64 m_inserted = 0;
    qint64 m_changes = 0;
    // The text and bytes bound to each parameter, which SQLite reads in
    // place until they are bound again or the statement goes.
    std::vector<QByteArray> m_bound;
};

const char CatalogueSchema[] = "CREATE TABLE IF NOT EXISTS _kwa_tables("
                               "name TEXT PRIMARY KEY COLLATE NOCASE, definition TEXT NOT NULL);"
                               "CREATE TABLE IF NOT EXISTS _kwa_autoinc("
                               "tbl TEXT COLLATE NOCASE, field TEXT COLLATE NOCASE, last INTEGER, "
                               "PRIMARY KEY(tbl, field));";

// The page size of every database in memory (the engine's default is 4096).
// A staging holds a few rows a poll: each of its tables and indexes is one
// page that is saved for a rollback and cleared again at every poll.
constexpr int MemoryPageSize = 1024;

// The engine's file layer hands a write or a read of more than 128 KiB - 1
// bytes to the system as a shorter one and then takes the shortfall for a
// full disk. The engine asks it for no such size itself but in one place: a
// savepoint's journal kept in memory, when it outgrows its limit and goes to
// a temporary file, writes its memory there in one piece as large as the
// limit. This layer stands over the default one and hands larger writes and
// reads on in pieces; the files it opens are the default layer's own, apart
// from the savepoints' journals, which it wraps.
namespace split_io {

constexpr int Piece = 64 * 1024;

struct File
{
    sqlite3_file base;
    sqlite3_file *real;
};

sqlite3_vfs *g_default = nullptr;

sqlite3_file *real(sqlite3_file *file)
{
    return reinterpret_cast<File *>(file)->real;
}

int close(sqlite3_file *file)
{
    sqlite3_file *inner = real(file);
    const int rc = inner->pMethods ? inner->pMethods->xClose(inner) : SQLITE_OK;
    file->pMethods = nullptr;
    return rc;
}

int read(sqlite3_file *file, void *buffer, int amount, sqlite3_int64 offset)
{
    sqlite3_file *inner = real(file);
    char *at = static_cast<char *>(buffer);
    while (amount > 0) {
        const int piece = std::min(amount, Piece);
        const int rc = inner->pMethods->xRead(inner, at, piece, offset);
        if (rc != SQLITE_OK) {
            // A short read fills the rest with zeros, as the engine expects.
            if (rc == SQLITE_IOERR_SHORT_READ)
                std::memset(at + piece, 0, size_t(amount - piece));
            return rc;
        }
        at += piece;
        amount -= piece;
        offset += piece;
    }
    return SQLITE_OK;
}

int write(sqlite3_file *file, const void *buffer, int amount, sqlite3_int64 offset)
{
    sqlite3_file *inner = real(file);
    const char *at = static_cast<const char *>(buffer);
    while (amount > 0) {
        const int piece = std::min(amount, Piece);
        const int rc = inner->pMethods->xWrite(inner, at, piece, offset);
        if (rc != SQLITE_OK)
            return rc;
        at += piece;
        amount -= piece;
        offset += piece;
    }
    return SQLITE_OK;
}

int truncate(sqlite3_file *file, sqlite3_int64 size)
{
    return real(file)->pMethods->xTruncate(real(file), size);
}
int sync(sqlite3_file *file, int flags)
{
    return real(file)->pMethods->xSync(real(file), flags);
}
int fileSize(sqlite3_file *file, sqlite3_int64 *size)
{
    return real(file)->pMethods->xFileSize(real(file), size);
}
int lock(sqlite3_file *file, int level)
{
    return real(file)->pMethods->xLock(real(file), level);
}
int unlock(sqlite3_file *file, int level)
{
    return real(file)->pMethods->xUnlock(real(file), level);
}
int checkReservedLock(sqlite3_file *file, int *result)
{
    return real(file)->pMethods->xCheckReservedLock(real(file), result);
}
int fileControl(sqlite3_file *file, int op, void *argument)
{
    return real(file)->pMethods->xFileControl(real(file), op, argument);
}
int sectorSize(sqlite3_file *file)
{
    return real(file)->pMethods->xSectorSize(real(file));
}
int deviceCharacteristics(sqlite3_file *file)
{
    return real(file)->pMethods->xDeviceCharacteristics(real(file));
}

const sqlite3_io_methods Methods = {1, close, read, write, truncate, sync, fileSize, lock, unlock,
    checkReservedLock, fileControl, sectorSize, deviceCharacteristics, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr};

int open(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
{
    if (!(flags & SQLITE_OPEN_SUBJOURNAL))
        return g_default->xOpen(g_default, name, file, flags, outFlags);
    auto *wrapper = reinterpret_cast<File *>(file);
    wrapper->base.pMethods = nullptr;
    wrapper->real = reinterpret_cast<sqlite3_file *>(wrapper + 1);
    const int rc = g_default->xOpen(g_default, name, wrapper->real, flags, outFlags);
    if (wrapper->real->pMethods)
        wrapper->base.pMethods = &Methods;
    return rc;
}

// Installs the layer as the engine's default, once.
void install()
{
    static sqlite3_vfs layer;
    static const bool installed = [] {
        g_default = sqlite3_vfs_find(nullptr);
        if (!g_default)
            return false;
        layer = *g_default;
        layer.iVersion = std::min(g_default->iVersion, 3);
        layer.szOsFile = int(sizeof(File)) + g_default->szOsFile;
        layer.zName = "kwa-split-io";
        layer.pNext = nullptr;
        layer.xOpen = open;
        // The default layer's other functions are handed the default layer.
        layer.pAppData = g_default->pAppData;
        return sqlite3_vfs_register(&layer, 1) == SQLITE_OK;
    }();
    (void)installed;
}

} // namespace split_io

// The engine's settings for the whole process, made once before its first
// database opens. A savepoint keeps the first state of every page it changes
// in a journal of its own; past 64 KiB (the engine's default) that journal
// goes to a temporary file, written page by page, and a report stored inside
// a savepoint of the poll's transaction would write each of its pages there
// once more. Journals of up to 16 MiB stay in memory; larger ones go to a
// file through the layer above, which the move needs (split_io). When the
// engine was started before (by another part of the process), its own
// settings stand.
void configureLibrary()
{
    static const bool configured = [] {
        // No statistics of the engine's memory are read here (nor a limit
        // on it set): without them, each of the engine's many small
        // allocations goes without a lock around it.
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, 16 * 1024 * 1024) == SQLITE_OK;
    }();
    (void)configured;
    split_io::install();
}

class SqliteConnection : public Connection
{
public:
    explicit SqliteConnection(const QString &filePath)
        : m_path(filePath)
    { }
    ~SqliteConnection() override
    {
        // Closing the last connection checkpoints what the log still holds.
        m_checkpointTimer.reset();
        if (m_cache)
            m_cache->close();
        sqlite3_finalize(m_versionStmt);
        for (sqlite3_stmt *kept : {m_beginStmt, m_commitStmt, m_rollbackStmt})
            sqlite3_finalize(kept);
        if (m_db) {
            if (!sqlite3_get_autocommit(m_db))
                sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close_v2(m_db);
        }
    }

    sqlite3 *handle() const { return m_db; }

    void open()
    {
        configureLibrary();
        if (m_path != QLatin1String(":memory:") && checkFileHeader(m_path) == HeaderCheck::ShortWithLog)
            checkWithLog(m_path);
        const QByteArray path = QFile::encodeName(m_path);
        int rc = sqlite3_open_v2(
            path.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            const QString text
                = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc));
            if (rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB)
                corrupt(m_path, text);
            raiseOpenFailure(m_db, m_path, QStringLiteral("cannot be opened"), text);
        }
        sqlite3_extended_result_codes(m_db, 1);
        installBusyWait(m_db, 5000);

        // Read the schema before anything writes to the file.
        bool hasCatalogue = false;
        bool hasCounters = false;
        QStringList foreign;
        {
            sqlite3_stmt *stmt = nullptr;
            rc = sqlite3_prepare_v2(
                m_db, "SELECT name FROM sqlite_schema WHERE type = 'table'", -1, &stmt, nullptr);
            while (rc == SQLITE_OK || rc == SQLITE_ROW) {
                rc = sqlite3_step(stmt);
                if (rc != SQLITE_ROW)
                    break;
                const QString name
                    = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
                if (name == QLatin1String("_kwa_tables"))
                    hasCatalogue = true;
                else if (name == QLatin1String("_kwa_autoinc"))
                    hasCounters = true;
                else if (!name.startsWith(QLatin1String("sqlite_")) && !name.startsWith(QLatin1String("_kwa_")))
                    foreign.append(name);
            }
            sqlite3_finalize(stmt);
        }
        if (rc != SQLITE_DONE) {
            const int code = sqlite3_extended_errcode(m_db);
            const QString text = QString::fromUtf8(sqlite3_errmsg(m_db));
            if ((code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB)
                corrupt(m_path, text);
            if ((code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED)
                throw EDBEngineError(
                    ErrTableLocked, QStringLiteral("The database file %1 is locked: %2").arg(m_path, text), true);
            raiseOpenFailure(m_db, m_path, QStringLiteral("cannot be read"), text);
        }
        if (!hasCatalogue && !foreign.isEmpty())
            corrupt(m_path, QStringLiteral("it holds tables of another program"));

        const QString context = QStringLiteral("Database %1").arg(m_path);
        exec(QStringLiteral("PRAGMA journal_mode=WAL"), context);
        exec(QStringLiteral("PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=OFF"), context);
        m_catalogueMissing = !hasCatalogue || !hasCounters;
        if (m_path == QLatin1String(":memory:")) {
            // A database in memory is private to this process and gone with
            // it: freed content need not be overwritten (the engine here is
            // built to do so by default), and small pages cost less to zero
            // and to keep for a rollback. Every database in memory takes the
            // same page size, set before its first page is made: a copy into
            // memory (copyFrom) needs the source's.
            exec(QStringLiteral("PRAGMA secure_delete=OFF; PRAGMA page_size=%1").arg(MemoryPageSize), context);
        } else {
            deferCheckpoints();
        }
    }

    // Replaces this database's contents with a copy of another's, as a
    // backup copies it: page by page, the engine's catalogue with the pages.
    void copyFrom(SqliteConnection &source)
    {
        sqlite3_backup *backup = sqlite3_backup_init(m_db, "main", source.m_db, "main");
        if (!backup)
            raiseSqlite(m_db, sqlite3_errcode(m_db), QStringLiteral("Copy of %1").arg(source.m_path));
        const int stepped = sqlite3_backup_step(backup, -1);
        const int finished = sqlite3_backup_finish(backup);
        if (stepped != SQLITE_DONE)
            raiseSqlite(nullptr, stepped, QStringLiteral("Copy of %1").arg(source.m_path));
        if (finished != SQLITE_OK)
            raiseSqlite(m_db, finished, QStringLiteral("Copy of %1").arg(source.m_path));
        m_catalogueMissing = source.m_catalogueMissing;
    }

    QString engineName() const override { return QStringLiteral("SQLite"); }

    std::unique_ptr<Statement> prepare(const QString &sql, bool persistent, const QString &context) override
    {
        QByteArray text = sql.toUtf8();
        const bool kept = StatementCache::keeps(text);
        if (kept) {
            if (!m_cache)
                m_cache = std::make_shared<StatementCache>();
            if (sqlite3_stmt *stmt = m_cache->take(text))
                return std::make_unique<SqliteStatement>(m_db, stmt, m_cache, std::move(text));
        }
        sqlite3_stmt *stmt = nullptr;
        const char *tail = nullptr;
        const int rc = sqlite3_prepare_v3(m_db, text.constData(), int(text.size()),
            persistent ? SQLITE_PREPARE_PERSISTENT : 0, &stmt, &tail);
        if (rc != SQLITE_OK)
            raiseSqlite(m_db, rc, context);
        // A text holding more than one statement runs only its first here;
        // it is not kept.
        const bool single = !tail || std::all_of(tail, text.constData() + text.size(), [](char c) {
            return std::isspace(uchar(c)) || c == ';';
        });
        if (!kept || !stmt || !single)
            return std::make_unique<SqliteStatement>(m_db, stmt);
        return std::make_unique<SqliteStatement>(m_db, stmt, m_cache, std::move(text));
    }

    std::unique_ptr<Statement> prepareFirst(const QByteArray &utf8, int offset, int *tailOffset) override
    {
        const char *start = utf8.constData() + offset;
        const char *tail = nullptr;
        sqlite3_stmt *stmt = nullptr;
        const int rc = sqlite3_prepare_v3(m_db, start, int(utf8.size() - offset), 0, &stmt, &tail);
        if (rc != SQLITE_OK)
            raiseSqlite(m_db, rc, QStringLiteral("SQL \"%1\"").arg(QString::fromUtf8(start)));
        *tailOffset = tail ? int(tail - utf8.constData()) : int(utf8.size());
        return std::make_unique<SqliteStatement>(m_db, stmt);
    }

    void exec(const QString &sql, const QString &context) override
    {
        const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            raiseSqlite(m_db, rc, context);
    }

    void begin() override
    {
        const int rc = runKept(m_beginStmt, "BEGIN IMMEDIATE");
        if (rc != SQLITE_OK)
            raiseSqlite(m_db, rc, QStringLiteral("Start of transaction"));
    }
    void commit() override
    {
        const int rc = runKept(m_commitStmt, "COMMIT");
        if (rc != SQLITE_OK)
            commitFailed();
    }
    void rollback() override
    {
        if (sqlite3_get_autocommit(m_db))
            return;
        const int rc = runKept(m_rollbackStmt, "ROLLBACK");
        if (rc != SQLITE_OK)
            raiseSqlite(m_db, rc, QStringLiteral("Rollback"));
    }
    void savepoint(const QString &name) override
    {
        exec(QStringLiteral("SAVEPOINT ") + name, QStringLiteral("Start of transaction"));
    }
    void releaseSavepoint(const QString &name) override
    {
        const int rc = sqlite3_exec(m_db, ("RELEASE " + name.toUtf8()).constData(), nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            commitFailed();
    }
    void rollbackToSavepoint(const QString &name) override
    {
        exec(QStringLiteral("ROLLBACK TO %1; RELEASE %1").arg(name), QStringLiteral("Rollback"));
    }
    bool transactionLost() const override { return sqlite3_get_autocommit(m_db) != 0; }

    bool attachFile(const QString &filePath, const QString &schema) override
    {
        // The engine would make a missing file: only an existing one is
        // taken.
        const QByteArray path = QFile::encodeName(filePath);
        if (filePath == QLatin1String(":memory:") || !QFileInfo(filePath).isFile())
            return false;
        sqlite3_stmt *stmt = nullptr;
        const QByteArray sql = "ATTACH ?1 AS " + schema.toUtf8();
        if (sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &stmt, nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt);
            return false;
        }
        sqlite3_bind_text(stmt, 1, path.constData(), int(path.size()), SQLITE_TRANSIENT);
        const int rc = sqlite3_step(stmt);
        sqlite3_finalize(stmt);
        return rc == SQLITE_DONE;
    }
    void detachFile(const QString &schema) override
    {
        sqlite3_exec(m_db, ("DETACH " + schema.toUtf8()).constData(), nullptr, nullptr, nullptr);
    }

    qint64 dataVersion() override
    {
        if (!m_versionStmt) {
            const int rc = sqlite3_prepare_v3(
                m_db, "PRAGMA data_version", -1, SQLITE_PREPARE_PERSISTENT, &m_versionStmt, nullptr);
            if (rc != SQLITE_OK) {
                m_versionStmt = nullptr;
                raiseSqlite(m_db, rc, QStringLiteral("Catalogue"));
            }
        }
        const int rc = sqlite3_step(m_versionStmt);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            sqlite3_reset(m_versionStmt);
            raiseSqlite(m_db, rc, QStringLiteral("Catalogue"));
        }
        const qint64 current = rc == SQLITE_ROW ? sqlite3_column_int64(m_versionStmt, 0) : 0;
        sqlite3_reset(m_versionStmt);
        return current;
    }

    QString noCase(const QString &expression, bool = true) const override
    {
        return expression + QLatin1String(" COLLATE NOCASE");
    }
    QString sameAsParameter(const QString &expression) const override
    {
        return expression + QLatin1String(" IS ?");
    }
    QString returningRowid() const override { return QString(); }
    QStringList storedTables() override
    {
        QStringList names;
        auto select = prepare(QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'table'"), false,
            QStringLiteral("Catalogue"));
        while (select->step(QStringLiteral("Catalogue")))
            names.append(select->column(0).toString());
        return names;
    }
    QString columnType(const QString &commonType) const override { return commonType; }
    void createCatalogue() override
    {
        if (!m_catalogueMissing)
            return;
        const QString context = QStringLiteral("Database %1").arg(m_path);
        exec(QStringLiteral("BEGIN IMMEDIATE"), context);
        try {
            exec(QString::fromLatin1(CatalogueSchema), context);
            exec(QStringLiteral("COMMIT"), context);
        } catch (...) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        m_catalogueMissing = false;
    }
    QString counterStepSql() const override
    {
        return QStringLiteral(
            "UPDATE _kwa_autoinc SET last = last + ?3 WHERE tbl = ?1 AND field = ?2 RETURNING last");
    }
    QString indexColumn(const QString &quotedColumn, bool noCaseColumn, bool, bool descending) const override
    {
        QString column = quotedColumn;
        if (noCaseColumn)
            column += QLatin1String(" COLLATE NOCASE");
        if (descending)
            column += QLatin1String(" DESC");
        return column;
    }
    QString createTableSql(const QString &quotedName, const QStringList &columns) const override
    {
        return QStringLiteral("CREATE TABLE %1 (%2)").arg(quotedName, columns.join(QLatin1String(", ")));
    }

private:
    [[noreturn]] void commitFailed()
    {
        const int code = sqlite3_extended_errcode(m_db);
        if ((code & 0xff) == SQLITE_FULL)
            throw EDBEngineError(ErrIo, QString::fromLatin1(DiskFullText));
        const QString text = QString::fromUtf8(sqlite3_errmsg(m_db));
        throw EDBEngineError(ErrGeneral, QStringLiteral("Commit failed (%1): %2").arg(code).arg(text));
    }

    // Runs one of the statements that begin and end the transactions, each
    // prepared once: every short transaction runs two of them, and parsing
    // their text each time costs more than running them.
    int runKept(sqlite3_stmt *&stmt, const char *sql)
    {
        if (!stmt) {
            const int rc = sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
            if (rc != SQLITE_OK) {
                stmt = nullptr;
                return rc;
            }
        }
        const int rc = sqlite3_step(stmt);
        // The reset leaves a failed step's error as the connection's.
        sqlite3_reset(stmt);
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    }

    // Takes the log's checkpoints out of the commits (checkpoints.h): the
    // log hook replaces the engine's own, which checkpoints inside a commit.
    void deferCheckpoints()
    {
        m_checkpointTimer = newCheckpointTimer([this] { checkpointWhenQuiet(); });
        if (!m_checkpointTimer)
            return;
        const CheckpointSettings settings = checkpointSettings();
        m_quietMs = std::max(settings.quietMs, 0);
        qint64 pageSize = 4096;
        {
            sqlite3_stmt *stmt = nullptr;
            if (sqlite3_prepare_v2(m_db, "PRAGMA page_size", -1, &stmt, nullptr) == SQLITE_OK
                && sqlite3_step(stmt) == SQLITE_ROW)
                pageSize = std::max<qint64>(sqlite3_column_int64(stmt, 0), 512);
            sqlite3_finalize(stmt);
        }
        m_capPages = std::max<qint64>(settings.capBytes / pageSize, 1);
        sqlite3_wal_hook(m_db, &SqliteConnection::walCommitted, this);
    }

    // After each commit to the log, with the pages it holds now.
    static int walCommitted(void *self, sqlite3 *db, const char *schema, int pages)
    {
        auto *connection = static_cast<SqliteConnection *>(self);
        if (pages >= connection->m_capPages) {
            // Too long to wait for a pause. A checkpoint that cannot run now
            // (a reader of another program, another checkpoint) is tried
            // again by the next commit.
            sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            return SQLITE_OK;
        }
        // The pause starts again at each commit.
        connection->m_checkpointTimer->start(connection->m_quietMs);
        return SQLITE_OK;
    }

    void checkpointWhenQuiet()
    {
        const int rc = sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        // A transaction of this connection still open or a statement still
        // reading, or a checkpoint of another program: after another pause.
        // Any other failure is left to the engine (the next commit or the
        // close checkpoints again).
        if ((rc & 0xff) == SQLITE_LOCKED || (rc & 0xff) == SQLITE_BUSY)
            m_checkpointTimer->start(m_quietMs);
    }

    QString m_path;
    sqlite3 *m_db = nullptr;
    std::unique_ptr<CheckpointTimer> m_checkpointTimer;
    int m_quietMs = 0;
    qint64 m_capPages = 0;
    sqlite3_stmt *m_versionStmt = nullptr;
    sqlite3_stmt *m_beginStmt = nullptr;
    sqlite3_stmt *m_commitStmt = nullptr;
    sqlite3_stmt *m_rollbackStmt = nullptr;
    std::shared_ptr<StatementCache> m_cache;
    bool m_catalogueMissing = false;
};

} // namespace

QVariant storedForm(const QVariant &value)
{
    if (!value.isValid())
        return QVariant();
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Double:
        return value;
    case QMetaType::Bool:
        return QVariant(qint64(value.toBool() ? 1 : 0));
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::ULong:
        return QVariant(value.toLongLong());
    case QMetaType::ULongLong:
        return QVariant(qint64(value.toULongLong()));
    case QMetaType::Float:
        return QVariant(value.toDouble());
    case QMetaType::QByteArray:
        return value;
    case QMetaType::QDate:
        return QVariant(double(QDate(1899, 12, 30).daysTo(value.toDate())));
    case QMetaType::QTime:
        return QVariant(qint64(value.toTime().msecsSinceStartOfDay()));
    case QMetaType::QDateTime:
        return QVariant(values::toDays(value.toDateTime()));
    case QMetaType::QString:
        return static_cast<const QString *>(value.constData())->isNull() ? QVariant() : value;
    default:
        return value.isNull() ? QVariant() : QVariant(value.toString());
    }
}

std::unique_ptr<Connection> openSqlite(const QString &filePath)
{
    auto connection = std::make_unique<SqliteConnection>(filePath);
    connection->open();
    connection->createCatalogue();
    return connection;
}

std::unique_ptr<Connection> copySqliteInMemory(Connection &source)
{
    auto *from = dynamic_cast<SqliteConnection *>(&source);
    if (!from)
        throw EDBEngineError(ErrGeneral, QStringLiteral("Only an SQLite database can be copied into memory"));
    auto connection = std::make_unique<SqliteConnection>(QStringLiteral(":memory:"));
    connection->open();
    connection->copyFrom(*from);
    connection->createCatalogue();
    return connection;
}

sqlite3 *sqliteHandle(Connection &connection)
{
    auto *sqlite = dynamic_cast<SqliteConnection *>(&connection);
    return sqlite ? sqlite->handle() : nullptr;
}

} // namespace kwa::db::backend
