#include "platform/db/table.h"

#include "platform/db/backend.h"
#include "platform/db/database_internal.h"
#include "platform/db/query.h"
#include "platform/db/row_locks.h"
#include "platform/db/table_internal.h"

#include <QDir>
#include <QMetaMethod>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

namespace kwa::db {

using namespace detail;

Table::Table(std::shared_ptr<Database> db, const QString &tableName, QObject *parent)
    : QObject(parent)
    , m_db(std::move(db))
    , m_name(tableName)
{
    if (!m_db)
        throw EDBEngineError(ErrNotOpen, QStringLiteral("Table %1 without a database").arg(tableName));
}

Table::~Table()
{
    for (const auto &c : std::as_const(m_masterConnections))
        disconnect(c);
    try {
        close();
    } catch (...) { }
}

void Table::connectNotify(const QMetaMethod &signal)
{
    QObject::connectNotify(signal);
    // A flag once set stays: that costs at most an emit nobody receives.
    const bool any = !signal.isValid();
    if (any || signal == QMetaMethod::fromSignal(&Table::fieldChanged))
        m_emitFieldChanged = true;
    if (any || signal == QMetaMethod::fromSignal(&Table::stateChanged))
        m_emitStateChanged = true;
    if (any || signal == QMetaMethod::fromSignal(&Table::posted))
        m_emitPosted = true;
    if (any || signal == QMetaMethod::fromSignal(&Table::scrolled))
        m_emitScrolled = true;
}

QString Table::tableName() const
{
    return isOpen() ? m_stored : m_name;
}

void Table::setTableName(const QString &name)
{
    if (isOpen())
        raise(ErrGeneral, QStringLiteral("Cannot rename table %1 while it is open").arg(m_stored));
    m_name = name;
}

const TableDef &Table::tableDef() const
{
    checkOpen();
    return m_def;
}

void Table::raise(int code, const QString &message) const
{
    throw EDBEngineError(code, message);
}

void Table::checkOpen() const
{
    if (m_state == Inactive)
        raise(ErrNotOpen, QStringLiteral("Table %1 is not open").arg(m_name));
}

// ---------------------------------------------------------------------------
// Open and close

namespace {

std::shared_ptr<const FieldNames> makeFieldNames(const QList<FieldDef> &fields)
{
    auto names = std::make_shared<FieldNames>();
    names->fields = fields;
    names->selectList = QStringLiteral("rowid");
    for (int i = 0; i < fields.size(); ++i) {
        const QString column = fieldColumnName(fields[i].name);
        names->columns.append(column);
        names->quoted.append(Query::quoteIdentifier(column));
        // The name as declared too: most look-ups use it, and find it
        // without making a lower-case copy.
        names->byName.insert(column.toLower(), i);
        names->byName.insert(column, i);
        if (fields[i].kind == FieldKind::AutoInc)
            names->autoFields.append(i);
        names->selectList += QLatin1String(", ") + names->quoted.last();
    }
    QStringList marks;
    QStringList sets;
    for (const QString &quoted : std::as_const(names->quoted)) {
        marks.append(QStringLiteral("?"));
        sets.append(quoted + QLatin1String(" = ?"));
    }
    names->insertColumns = QStringLiteral(" (%1) VALUES (%2)")
                               .arg(names->quoted.join(QLatin1String(", ")), marks.join(QLatin1String(", ")));
    names->updateSets = sets.join(QLatin1String(", "));

    // The quick look-up holds the columns it answers for exactly as byName
    // does (see FieldNames::quickIndex); the others are left to byName.
    std::vector<quint32> hashes(size_t(fields.size()), 0);
    std::vector<bool> quick(size_t(fields.size()), false);
    for (int i = 0; i < fields.size(); ++i) {
        const QString &column = names->columns[i];
        hashes[size_t(i)] = column.isEmpty() ? 0 : FieldNames::quickHash(column);
        quick[size_t(i)] = !column.isEmpty() && FieldNames::isAscii(column) && column == column.trimmed()
            && !column.contains(QLatin1Char(';')) && names->byName.value(column, -1) == i
            && names->byName.value(column.toLower(), -1) == i;
    }
    // Columns that equal each other without case are all left out, each of
    // them (byName may answer the one or the other).
    std::vector<bool> twin(size_t(fields.size()), false);
    for (int i = 0; i < fields.size(); ++i) {
        for (int j = i + 1; j < fields.size(); ++j) {
            if (FieldNames::equalsAsciiFolded(names->columns[i], names->columns[j]))
                twin[size_t(i)] = twin[size_t(j)] = true;
        }
    }
    for (size_t i = 0; i < quick.size(); ++i)
        quick[i] = quick[i] && !twin[i];
    const auto inQuick = size_t(std::count(quick.begin(), quick.end(), true));
    if (inQuick > 0) {
        size_t slotCount = 8;
        while (slotCount < 2 * inQuick)
            slotCount *= 2;
        names->quick.assign(slotCount, -1);
        names->quickHashes = hashes;
        for (int i = 0; i < fields.size(); ++i) {
            if (!quick[size_t(i)])
                continue;
            size_t slot = hashes[size_t(i)] & (slotCount - 1);
            while (names->quick[slot] >= 0)
                slot = (slot + 1) & (slotCount - 1);
            names->quick[slot] = i;
        }
    }
    return names;
}

// The names of the fields, made once for the last few definitions opened on
// this thread.
std::shared_ptr<const FieldNames> fieldNamesOf(const QList<FieldDef> &fields)
{
    constexpr size_t Kept = 16;
    thread_local std::vector<std::shared_ptr<const FieldNames>> recent;
    for (auto it = recent.begin(); it != recent.end(); ++it) {
        if ((*it)->fields == fields) {
            std::rotate(recent.begin(), it, it + 1);
            return recent.front();
        }
    }
    if (recent.size() >= Kept)
        recent.pop_back();
    recent.insert(recent.begin(), makeFieldNames(fields));
    return recent.front();
}

} // namespace

void Table::open(bool exclusive)
{
    if (isOpen())
        return;
    // A table opened again after its data folder was replaced opens in the
    // folder there now.
    if (!m_db->inTransaction() && m_db->isDisplaced())
        m_db = m_db->now();
    openCursor(exclusive);
    first();
}

void Table::openEmpty()
{
    if (isOpen())
        return;
    openEmpty(m_db->tableDef(m_name));
}

void Table::openEmpty(const TableDef &stored)
{
    if (isOpen())
        return;
    openCursor(false, &stored);
    // Where First leaves a cursor on a table without rows, and with the same
    // notifications, without preparing and running the read of the first row.
    clearCurrent();
    m_bof = m_eof = true;
    afterMove();
}

void Table::openCursor(bool exclusive, const TableDef *known)
{
    TableDef def = known ? *known : m_db->tableDef(m_name);
    const QString stored = def.name;

    // The table's number in the catalogue: read with the definition just
    // looked up, by the key of that look-up (the definitions' cache keeps
    // the two together), or asked for here.
    qint64 tableId = m_db->d->tableIds.value(lowerName(canonicalTableName(m_name)));
    if (tableId == 0) {
        SqlStatement s(*m_db, QStringLiteral("SELECT rowid FROM _kwa_tables WHERE name = ?1"), false);
        s.bind(1, stored);
        if (s.step())
            tableId = s.columnInt64(0);
        s.reset();
    }
    if (tableId == 0)
        tableId = qint64(qHash(stored.toLower()) & 0x3fffff);

    std::unique_ptr<RowLocks> locks = m_db->newLocks();
    if (!locks->tryLock(LockFile::tableByte(tableId), exclusive)) {
        if (exclusive)
            raise(ErrTableLocked,
                QStringLiteral("Table %1 is in use by another user and cannot be opened exclusively")
                    .arg(stored));
        raise(ErrTableLocked, QStringLiteral("Table %1 is open exclusively by another user").arg(stored));
    }

    // Validate the chosen order before taking the table.
    m_def = def;
    const std::shared_ptr<const FieldNames> names = fieldNamesOf(m_def.fields);
    m_columns = names->columns;
    m_quoted = names->quoted;
    m_byName = names->byName;
    m_names = names;
    m_autoFields = names->autoFields;
    int position = -1;
    QList<int> orderFields;
    resolveOrder(m_indexNameSetting, m_indexFieldNames, position, orderFields);

    m_stored = stored;
    m_context = QStringLiteral("Table %1").arg(stored);
    m_tableId = tableId;
    m_locks = std::move(locks);
    m_exclusive = exclusive;
    if (exclusive)
        ++m_db->d->exclusiveOpens[tableId];
    m_selectList = names->selectList;
    m_hooks.assign(size_t(m_def.fields.size()), FieldHooks());
    m_heldLocks.clear();
    m_editLock = false;
    m_rangeActive = false;
    m_state = Browse;
    try {
        applyOrder(position, orderFields);
        rebuildConditions();
        updateMasterValues();
    } catch (...) {
        close();
        throw;
    }
    emit opened();
    emit stateChanged();
}

void Table::close()
{
    if (m_state == Inactive)
        return;
    m_statements.clear();
    m_readAhead = ReadAhead();
    m_insert.reset();
    m_insertStepping.reset();
    m_insertSteppingField = -1;
    m_update.reset();
    m_delete.reset();
    m_byRowid.reset();
    // Closing the lock file's description drops every lock of this cursor.
    m_locks.reset();
    m_heldLocks.clear();
    m_editLock = false;
    m_state = Inactive;
    m_hasRow = false;
    m_row = Record();
    m_edit = Record();
    m_modified = false;
    m_eof = m_bof = true;
    if (m_exclusive) {
        const auto open = m_db->d->exclusiveOpens.find(m_tableId);
        if (open != m_db->d->exclusiveOpens.end() && --open->second <= 0)
            m_db->d->exclusiveOpens.erase(open);
    }
    m_exclusive = false;
    m_rangeActive = false;
    emit closed();
    emit stateChanged();
}

// ---------------------------------------------------------------------------
// The data folder replaced

bool Table::followFolder()
{
    if (m_state != Browse || !m_heldLocks.empty() || m_db->inTransaction() || !m_db->isDisplaced())
        return false;
    std::shared_ptr<Database> now = m_db->now();
    if (now == m_db)
        return false;
    moveToDatabase(std::move(now));
    return true;
}

void Table::moveToDatabase(std::shared_ptr<Database> now)
{
    const std::shared_ptr<Database> old = m_db;
    const bool exclusive = m_exclusive;
    const TableDef def = m_def;
    const std::vector<FieldHooks> hooks = m_hooks;
    const QList<QVariant> key = m_hasRow && !m_order.empty() ? keyOf(m_row) : QList<QVariant>();
    const bool range = m_rangeActive;
    const QList<QVariant> rangeStart = m_rangeStart;
    const QList<QVariant> rangeEnd = m_rangeEnd;
    const QString stored = m_stored;
    const auto cannotOpen = [&](const Exception &error) {
        return EDBEngineError(ErrIo,
            QStringLiteral("The data folder %1 was removed or replaced while the program was running, and table "
                           "%2 cannot be opened in the folder there now: %3")
                .arg(QDir::toNativeSeparators(old->m_given), stored, error.message()));
    };
    // Where the cursor stands in its order: on the row of the key it stood
    // on, or the next one; on the first row without one.
    const auto position = [&](const QList<QVariant> &at) {
        if (range) {
            m_rangeStart = rangeStart;
            m_rangeEnd = rangeEnd;
            m_rangeActive = true;
            rebuildConditions();
            updateMasterValues();
        }
        Record r;
        bool found = false;
        if (!at.isEmpty()) {
            found = seek(true, at, int(at.size()), nullptr, true, 0, r);
            if (found && !passes(r)) {
                const Record from = r;
                found = seekFiltered(true, from, 0, r);
            }
        }
        const bool onKey = found;
        if (!found)
            found = firstVisible(true, r);
        if (found)
            setCurrent(r);
        else
            clearCurrent();
        m_bof = !found || !onKey;
        m_eof = !found;
        afterMove();
    };

    try {
        now->createTableIfMissing(def);
    } catch (const Exception &error) {
        throw cannotOpen(error);
    }
    close();
    m_db = std::move(now);
    try {
        openCursor(exclusive);
    } catch (const Exception &error) {
        const EDBEngineError refused = cannotOpen(error);
        // The cursor stays where it was: its reads go on there, and its
        // writes are refused (Database::confirmFolder).
        m_db = old;
        try {
            openCursor(exclusive);
            position(key);
        } catch (const Exception &) { }
        throw refused;
    }
    if (m_def.fields == def.fields)
        m_hooks = hooks;
    position(key);
}

void Table::refuseChangeAfterMove() const
{
    raise(ErrIo,
        QStringLiteral("The data folder %1 was removed or replaced while the program was running: nothing was "
                       "changed. Table %2 now shows the folder there now: make the change again.")
            .arg(QDir::toNativeSeparators(m_db->m_given), m_stored));
}

// ---------------------------------------------------------------------------
// Fields

int Table::fieldCount() const
{
    return int(m_def.fields.size());
}

Field Table::field(int index)
{
    checkOpen();
    if (index < 0 || index >= m_def.fields.size())
        raise(ErrNoSuchField, QStringLiteral("Table %1 has no field number %2").arg(m_stored).arg(index));
    return Field(this, index);
}

Field Table::fieldByName(const QString &name)
{
    checkOpen();
    const int index = fieldIndexOf(name);
    return Field(this, index >= 0 ? index : fieldIndexOrRaise(name));
}

Field Table::findField(const QString &name)
{
    if (!isOpen())
        return Field();
    const int index = fieldIndexOf(name);
    return index < 0 ? Field() : Field(this, index);
}

namespace {

// The first slot of a name's address among a power of two of them.
size_t firstSlotOf(quintptr at, size_t room)
{
    return size_t((quint64(at) * 0x9e3779b97f4a7c15ull) >> 32) & (room - 1);
}

} // namespace

// A decoder asks for the same few literal names row after row. A literal's
// text lies in no string buffer of its own (QStringLiteral), always at the
// same address: such a name and the field it found are remembered by that
// address, with a copy of its text. A remembered field is answered only for
// the very text it was found for (the copy is compared with the name
// whatever the address), and only while the cursor stands on the fields it
// was found among; the name's text is never trusted to stay at its address.
inline int Table::rememberedField(const QString &name) const
{
    if (m_rememberedCount == 0 || m_remembered != m_names)
        return -1;
    const quintptr at = quintptr(name.constData());
    const size_t mask = m_rememberedMask;
    for (size_t slot = firstSlotOf(at, mask + 1);; slot = (slot + 1) & mask) {
        const RememberedName &known = m_rememberedNames[slot];
        if (known.at == at)
            return FieldNames::sameText(known.text, name) ? known.field : -1;
        if (known.at == 0)
            return -1;
    }
}

void Table::rememberField(const QString &name, int field) const
{
    if (!m_names || name.data_ptr().isMutable() || name.isEmpty())
        return;
    if (m_remembered != m_names) {
        // At most half the slots in use: room for each field's name
        // spelled twice before names are no longer remembered.
        size_t room = 16;
        while (room < 4 * size_t(m_names->columns.size()))
            room *= 2;
        m_rememberedNames.assign(room, RememberedName());
        m_rememberedMask = room - 1;
        m_rememberedCount = 0;
        m_remembered = m_names;
    }
    const quintptr at = quintptr(name.constData());
    const size_t mask = m_rememberedMask;
    for (size_t slot = firstSlotOf(at, mask + 1);; slot = (slot + 1) & mask) {
        RememberedName &known = m_rememberedNames[slot];
        if (known.at == at) {
            // Another text at an address seen before.
            known.text = QString(name.constData(), name.size());
            known.field = field;
            return;
        }
        if (known.at != 0)
            continue;
        if (2 * (m_rememberedCount + 1) > mask + 1)
            return;
        known.at = at;
        known.text = QString(name.constData(), name.size());
        known.field = field;
        ++m_rememberedCount;
        return;
    }
}

int Table::fieldIndexOf(const QString &name) const
{
    if (const int index = rememberedField(name); index >= 0)
        return index;
    return fieldIndexFound(name);
}

int Table::fieldIndexFound(const QString &name) const
{
    int index = m_names ? m_names->quickIndex(name) : -1;
    if (index < 0)
        index = fieldIndexByHash(name);
    if (index >= 0)
        rememberField(name, index);
    return index;
}

int Table::fieldIndexByHash(const QString &name) const
{
    if (const auto exact = m_byName.constFind(name); exact != m_byName.constEnd())
        return exact.value();
    const auto it = m_byName.constFind(fieldColumnName(name).trimmed().toLower());
    return it == m_byName.constEnd() ? -1 : it.value();
}

QStringList Table::fieldNames() const
{
    return m_columns;
}

const FieldDef &Table::fieldDef(int index) const
{
    return m_def.fields.at(index);
}

QVariant Table::storedValue(int index) const
{
    if (m_overlay)
        return m_overlay->values.value(index);
    if (m_state == Edit || m_state == Insert)
        return m_edit.values.value(index);
    if (m_hasRow)
        return m_row.values.value(index);
    return QVariant();
}

void Table::refuseChange(int index) const
{
    if (m_state != Edit && m_state != Insert) {
        checkOpen();
        raise(ErrNotEditing, QStringLiteral("Table %1 is not in edit or insert mode").arg(m_stored));
    }
    raise(ErrGeneral,
        QStringLiteral("Field '%1' cannot be modified; the table gives its value").arg(m_columns[index]));
}

inline QVariant &Table::editSlot(int index)
{
    if ((m_state != Edit && m_state != Insert)
        || std::as_const(m_def).fields[index].kind == FieldKind::AutoInc) [[unlikely]]
        refuseChange(index);
    return m_edit.values.data()[index];
}

void Table::setStoredValue(int index, const QVariant &value)
{
    editSlot(index) = value;
    m_modified = true;
    if (m_emitFieldChanged || m_events.dataChange)
        notifyDataChange(index);
}

template<typename T> void Table::store(int index, T value)
{
    QVariant &slot = editSlot(index);
    if (!isNull(slot))
        slot = QVariant(value);
    else
        new (&slot) QVariant(value); // an empty variant holds nothing to release
    m_modified = true;
    if (m_emitFieldChanged || m_events.dataChange)
        notifyDataChange(index);
}

void Table::storeInt64(int index, qint64 value)
{
    store(index, value);
}

void Table::storeDouble(int index, double value)
{
    store(index, value);
}

FieldHooks &Table::fieldHooks(int index)
{
    return m_hooks.at(size_t(index));
}

QString Table::sourceName() const
{
    return tableName();
}

// ---------------------------------------------------------------------------
// Rows for views

std::vector<Record> Table::readRows(const Record *after, int count)
{
    checkOpen();
    std::vector<Record> rows;
    if (count <= 0 || m_masterEmpty)
        return rows;
    Record r;
    if (!after && !(m_filtered && m_predicate)) {
        // From the first row: one statement walks the rows in order, which
        // costs far less than a seek per row. (A filter predicate may move
        // this cursor's statements itself: that walk seeks row by row.)
        SqlStatement &s = boundScan();
        const ResetOnExit<SqlStatement> resetOnExit {s};
        // Each row moves into the list: a copy would share its values with
        // the next row read into it, and the read would copy them again.
        while (int(rows.size()) < count && readRowKeep(s, r))
            rows.push_back(std::move(r));
        return rows;
    }
    return seekRows(true, after, count);
}

SqlStatement &Table::boundScan()
{
    SqlStatement &s = cached(statementKey(TagScan, true, 0, 0, 0), [&]() {
        return QStringLiteral("SELECT %1 FROM %2%3%4")
            .arg(m_selectList, Query::quoteIdentifier(m_stored), whereClause({}), orderBy(true));
    });
    int index = 1;
    bindBase(s, index);
    return s;
}

void Table::forEachRow(const std::function<void(const RowView &)> &fn)
{
    checkOpen();
    if (m_masterEmpty)
        return;
    if (m_filtered && m_predicate) {
        // The predicate reads through this cursor: the rows are read first.
        for (const Record &r : seekRows(true, nullptr, std::numeric_limits<int>::max()))
            fn(RowView(nullptr, &r));
        return;
    }
    SqlStatement &s = boundScan();
    const ResetOnExit<SqlStatement> resetOnExit {s};
    const RowView row(&s.handle());
    while (s.step(m_context)) {
        ++m_rowsRead;
        fn(row);
    }
}

std::vector<Record> Table::seekRows(bool forward, const Record *from, int count)
{
    std::vector<Record> rows;
    Record r;
    bool ok = from ? seekFiltered(forward, *from, 0, r) : firstVisible(forward, r);
    while (ok) {
        rows.push_back(r);
        if (int(rows.size()) >= count)
            break;
        const Record last = rows.back();
        ok = seekFiltered(forward, last, 0, r);
    }
    return rows;
}

std::vector<Record> Table::readRowsBefore(const Record *before, int count)
{
    checkOpen();
    if (count <= 0 || m_masterEmpty)
        return {};
    std::vector<Record> rows = seekRows(false, before, count);
    std::reverse(rows.begin(), rows.end());
    return rows;
}

std::vector<Record> Table::readRowsAt(qint64 position, int count, bool fromEnd)
{
    checkOpen();
    if (!canReadByPosition())
        raise(ErrGeneral,
            QStringLiteral("Table %1: rows cannot be read by position while a filter predicate is in force")
                .arg(m_stored));
    std::vector<Record> rows;
    if (count <= 0 || position < 0 || m_masterEmpty)
        return rows;
    // From the end: the rows in the opposite order, skipping position rows.
    const bool forward = !fromEnd;
    SqlStatement &s = cached(statementKey(TagPage, forward, 0, 0, 0), [&]() {
        return QStringLiteral("SELECT %1 FROM %2%3%4 LIMIT ? OFFSET ?")
            .arg(m_selectList, Query::quoteIdentifier(m_stored), whereClause({}), orderBy(forward));
    });
    const ResetOnExit<SqlStatement> resetOnExit {s};
    int index = 1;
    bindBase(s, index);
    s.bind(index++, qint64(count));
    s.bind(index++, position);
    rows.reserve(size_t(count));
    Record r;
    while (readRowKeep(s, r))
        rows.push_back(std::move(r));
    if (fromEnd)
        std::reverse(rows.begin(), rows.end());
    return rows;
}

std::vector<Table::Condition> Table::beforeConditions(const Record &row) const
{
    // Field by field as the order compares them: the leading fields equal and
    // this one strictly before; all equal and rowid before. Empty values come
    // first in ascending order, last in descending. The parts never overlap,
    // and each is a range of the order's index.
    std::vector<Condition> parts;
    QStringList equal;
    QList<QVariant> equalParams;
    auto add = [&](const QString &condition, const QVariant &param) {
        Condition part {equal, equalParams};
        part.sql.append(condition);
        if (param.isValid())
            part.params.append(param);
        parts.push_back(std::move(part));
    };
    for (const OrderColumn &c : m_order) {
        const QString col = columnExpr(c.field);
        const QVariant &v = row.values.at(c.field);
        const QVariant key = foldedKey(v, c.noCase);
        if (!c.desc && !isNull(v)) {
            add(col + QLatin1String(" < ?"), key);
            add(col + QLatin1String(" IS NULL"), QVariant());
        } else if (c.desc && !isNull(v)) {
            add(col + QLatin1String(" > ?"), key);
        } else if (c.desc) {
            add(col + QLatin1String(" IS NOT NULL"), QVariant());
        }
        if (isNull(v))
            equal.append(col + QLatin1String(" IS NULL"));
        else {
            equal.append(col + QLatin1String(" = ?"));
            equalParams.append(key);
        }
    }
    add(QStringLiteral("rowid < ?"), row.rowid);
    return parts;
}

qint64 Table::positionOf(const Bookmark &bookmark)
{
    checkOpen();
    if (!bookmark.isValid() || !canReadByPosition() || m_masterEmpty)
        return -1;
    // The row as stored, if it is among the visible rows.
    SqlStatement &visible = cached(statementKey(TagVisibleRow, true, 0, 0, 0), [&]() {
        return QStringLiteral("SELECT %1 FROM %2%3")
            .arg(m_selectList, Query::quoteIdentifier(m_stored), whereClause({QStringLiteral("rowid = ?")}));
    });
    int index = 1;
    bindBase(visible, index);
    visible.bind(index, bookmark.m_rowid);
    Record row;
    if (!readRow(visible, row))
        return -1;
    // The statement's shape depends on which key values are empty.
    quint64 nullMask = 0;
    for (size_t i = 0; i < m_order.size() && i < 48; ++i) {
        if (isNull(row.values.at(m_order[i].field)))
            nullMask |= quint64(1) << i;
    }
    // The rows before it: a count per part, each a range the engine counts
    // on the order's index.
    const std::vector<Condition> parts = beforeConditions(row);
    SqlStatement &count = cached(statementKey(TagPosition, true, 0, 0, nullMask), [&]() {
        QStringList counts;
        for (const Condition &part : parts)
            counts.append(QStringLiteral("(SELECT count(*) FROM %1%2)")
                              .arg(Query::quoteIdentifier(m_stored), whereClause(part.sql)));
        return QLatin1String("SELECT ") + counts.join(QLatin1String(" + "));
    });
    index = 1;
    for (const Condition &part : parts) {
        bindBase(count, index);
        for (const QVariant &v : part.params)
            count.bind(index++, v);
    }
    count.step(m_context);
    const qint64 position = count.columnInt64(0);
    count.reset();
    return position;
}

void Table::withRecord(const Record &record, const std::function<void()> &fn)
{
    OverlayScope scope(m_overlay, &record);
    fn();
}

Record Table::currentRecord() const
{
    if (m_state == Edit || m_state == Insert)
        return m_edit;
    return m_hasRow ? m_row : Record();
}

// ---------------------------------------------------------------------------
// Rows of a forward-only read

qint64 RowView::rowid() const
{
    return m_record ? m_record->rowid : m_statement->columnInt64(0);
}

QVariant RowView::value(int field) const
{
    return m_record ? m_record->values.value(field) : m_statement->column(field + 1);
}

int RowView::typeId(int field) const
{
    return m_record ? m_record->values.value(field).typeId() : m_statement->columnTypeId(field + 1);
}

qint64 RowView::toInt64(int field) const
{
    return m_record ? m_record->values.value(field).toLongLong() : m_statement->columnInt64(field + 1);
}

double RowView::toDouble(int field) const
{
    return m_record ? m_record->values.value(field).toDouble() : m_statement->columnDouble(field + 1);
}

QString RowView::toString(int field) const
{
    return m_record ? m_record->values.value(field).toString() : m_statement->columnText(field + 1);
}

} // namespace kwa::db
