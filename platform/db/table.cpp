#include "platform/db/table.h"

#include "platform/db/query.h"
#include "platform/db/row_locks.h"

#include <QLocale>
#include <QMetaMethod>
#include <QRegularExpression>

#include <algorithm>
#include <sqlite3.h>

namespace kwa::db {

namespace {

enum StatementTag : quint64
{
    TagSeek = 1,
    TagEdge = 2,
    TagCount = 3,
    TagExists = 4,
    TagScan = 5,
};

quint64 statementKey(quint64 tag, bool forward, int pivot, int level, quint64 nullMask)
{
    return (tag << 60) | (quint64(forward ? 1 : 0) << 59) | (quint64(pivot & 7) << 56)
        | (quint64(level & 0xff) << 48) | (nullMask & ((quint64(1) << 48) - 1));
}

// Stored values are never valid-but-null: an empty field is an invalid QVariant.
bool isNull(const QVariant &v)
{
    return !v.isValid();
}

bool isTextKind(FieldKind kind)
{
    return kind == FieldKind::Alpha || kind == FieldKind::Memo;
}

QStringList splitFieldList(const QString &list)
{
    QStringList names;
    for (const QString &part : list.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = part.trimmed();
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

// Restores the record the fields read when it goes out of scope.
class OverlayScope
{
public:
    OverlayScope(const Record *&slot, const Record *record)
        : m_slot(slot)
        , m_old(slot)
    {
        m_slot = record;
    }
    ~OverlayScope() { m_slot = m_old; }

private:
    const Record *&m_slot;
    const Record *m_old;
};

} // namespace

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

void Table::open(bool exclusive)
{
    if (isOpen())
        return;
    const QString stored = m_db->storedName(m_name);
    TableDef def = m_db->tableDef(stored);

    qint64 tableId = 0;
    {
        SqlStatement s(*m_db, QStringLiteral("SELECT rowid FROM _kwa_tables WHERE name = ?1"), false);
        s.bind(1, stored);
        if (s.step())
            tableId = s.columnInt64(0);
        s.reset();
    }
    if (tableId == 0)
        tableId = qint64(qHash(stored.toLower()) & 0x3fffff);

    auto locks = std::make_unique<LockFile>(m_db->lockFolder());
    if (!locks->tryLock(LockFile::tableByte(tableId), exclusive)) {
        if (exclusive)
            raise(ErrTableLocked,
                QStringLiteral("Table %1 is in use by another user and cannot be opened exclusively")
                    .arg(stored));
        raise(ErrTableLocked, QStringLiteral("Table %1 is open exclusively by another user").arg(stored));
    }

    // Validate the chosen order before taking the table.
    m_def = def;
    m_columns.clear();
    m_quoted.clear();
    m_byName.clear();
    m_autoFields.clear();
    for (int i = 0; i < m_def.fields.size(); ++i) {
        const QString column = fieldColumnName(m_def.fields[i].name);
        m_columns.append(column);
        m_quoted.append(Query::quoteIdentifier(column));
        // The name as declared too: most look-ups use it, and find it
        // without making a lower-case copy.
        m_byName.insert(column.toLower(), i);
        m_byName.insert(column, i);
        if (m_def.fields[i].kind == FieldKind::AutoInc)
            m_autoFields.append(i);
    }
    int position = -1;
    QList<int> orderFields;
    resolveOrder(m_indexNameSetting, m_indexFieldNames, position, orderFields);

    m_stored = stored;
    m_context = QStringLiteral("Table %1").arg(stored);
    m_tableId = tableId;
    m_locks = std::move(locks);
    m_exclusive = exclusive;
    m_selectList = QStringLiteral("rowid");
    for (const QString &q : std::as_const(m_quoted))
        m_selectList += QLatin1String(", ") + q;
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
    first();
}

void Table::close()
{
    if (m_state == Inactive)
        return;
    m_statements.clear();
    m_insert.reset();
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
    m_exclusive = false;
    m_rangeActive = false;
    emit closed();
    emit stateChanged();
}

// ---------------------------------------------------------------------------
// Order and conditions

int Table::fieldIndexOrRaise(const QString &name) const
{
    if (const auto exact = m_byName.constFind(name); exact != m_byName.constEnd())
        return exact.value();
    const auto it = m_byName.constFind(fieldColumnName(name).trimmed().toLower());
    if (it == m_byName.constEnd())
        raise(ErrNoSuchField,
            QStringLiteral("Field '%1' not found in table %2")
                .arg(name, m_stored.isEmpty() ? m_name : m_stored));
    return it.value();
}

void Table::resolveOrder(
    const QString &indexName, const QString &fieldNames, int &position, QList<int> &fields) const
{
    position = -1;
    fields.clear();
    if (!fieldNames.trimmed().isEmpty()) {
        const QStringList names = splitFieldList(fieldNames);
        for (const QString &n : names)
            fields.append(fieldIndexOrRaise(n));
        // A declared index on exactly those fields lends its options.
        for (int i = 0; i < m_def.indexes.size(); ++i) {
            const IndexDef &ix = m_def.indexes[i];
            if (ix.fields.size() != fields.size())
                continue;
            bool same = true;
            for (int f = 0; f < fields.size() && same; ++f)
                same = m_def.fieldIndex(ix.fields[f]) == fields[f];
            if (same) {
                position = i;
                break;
            }
        }
        return;
    }
    const IndexDef *ix = nullptr;
    if (indexName.isEmpty()
        || (!m_primaryName.isEmpty() && indexName.compare(m_primaryName, Qt::CaseInsensitive) == 0))
        ix = m_def.primaryIndex();
    else {
        ix = m_def.index(indexName);
        if (!ix)
            raise(ErrNoSuchIndex,
                QStringLiteral("Index '%1' does not exist in table %2").arg(indexName, m_def.name));
    }
    if (!ix)
        return;
    position = int(ix - m_def.indexes.constData());
    for (const QString &n : ix->fields) {
        const int f = m_def.fieldIndex(n);
        if (f < 0)
            raise(ErrNoSuchField,
                QStringLiteral("Index '%1' of table %2 names the missing field '%3'")
                    .arg(ix->name, m_def.name, n));
        fields.append(f);
    }
}

void Table::applyOrder(int indexPosition, const QList<int> &fields)
{
    m_indexPos = indexPosition;
    m_order.clear();
    int options = indexPosition >= 0 ? m_def.indexes[indexPosition].options : 0;
    for (int f : fields)
        m_order.push_back({f, bool(options & ixCaseInsensitive), bool(options & ixDescending)});
    m_orderUnique = indexPosition >= 0 && (options & (ixPrimary | ixUnique));
}

QString Table::indexName() const
{
    if (!isOpen())
        return m_indexNameSetting;
    if (m_indexPos < 0)
        return QString();
    const IndexDef &ix = m_def.indexes[m_indexPos];
    if (ix.isPrimary() && !m_primaryName.isEmpty())
        return m_primaryName;
    return ix.name;
}

void Table::setPrimaryIndexName(const QString &name)
{
    m_primaryName = name;
}

void Table::setIndexName(const QString &name)
{
    changeOrder(name, QString());
}

void Table::setIndexFieldNames(const QString &fieldNames)
{
    changeOrder(QString(), fieldNames);
}

void Table::changeOrder(const QString &indexName, const QString &fieldNames)
{
    if (!isOpen()) {
        m_indexNameSetting = indexName;
        m_indexFieldNames = fieldNames;
        return;
    }
    int position = -1;
    QList<int> fields;
    resolveOrder(indexName, fieldNames, position, fields);
    checkBrowseMode();
    m_indexNameSetting = indexName;
    m_indexFieldNames = fieldNames;
    m_rangeActive = false;
    applyOrder(position, fields);
    rebuildConditions();
    updateMasterValues();
    emit viewChanged();
    // The cursor keeps its row in the new order.
    Record current;
    if (m_hasRow && fetchByRowid(m_row.rowid, current))
        moveTo(current);
    else
        first();
}

QString Table::indexFieldNames() const
{
    if (!isOpen())
        return m_indexFieldNames;
    return keyFieldNames().join(QLatin1Char(';'));
}

QStringList Table::keyFieldNames() const
{
    QStringList names;
    for (const OrderColumn &c : m_order)
        names.append(m_columns.at(c.field));
    return names;
}

QString Table::columnExpr(int field) const
{
    for (const OrderColumn &c : m_order) {
        if (c.field == field && c.noCase)
            return m_quoted.at(field) + QLatin1String(" COLLATE NOCASE");
    }
    return m_quoted.at(field);
}

QString Table::orderTerm(int position, bool forward) const
{
    const OrderColumn &c = m_order[size_t(position)];
    QString term = m_quoted.at(c.field);
    if (c.noCase)
        term += QLatin1String(" COLLATE NOCASE");
    if (c.desc == forward)
        term += QLatin1String(" DESC");
    return term;
}

QString Table::orderBy(bool forward) const
{
    QStringList terms;
    for (int i = 0; i < int(m_order.size()); ++i)
        terms.append(orderTerm(i, forward));
    terms.append(forward ? QStringLiteral("rowid") : QStringLiteral("rowid DESC"));
    return QLatin1String(" ORDER BY ") + terms.join(QLatin1String(", "));
}

QString Table::whereClause(const QStringList &extra) const
{
    QStringList parts;
    if (!m_baseSql.isEmpty())
        parts.append(m_baseSql);
    parts.append(extra);
    if (parts.isEmpty())
        return QString();
    return QLatin1String(" WHERE ") + parts.join(QLatin1String(" AND "));
}

QString Table::rangeCondition(const QList<QVariant> &values, bool start, QList<QVariant> &params) const
{
    // Keys at or after start (at or before end) in the order of the index,
    // compared field by field as the index compares them.
    const int k = std::min(int(values.size()), int(m_order.size()));
    std::function<QString(int)> build = [&](int i) -> QString {
        if (i == k)
            return QStringLiteral("1");
        const OrderColumn &c = m_order[size_t(i)];
        const QString col = columnExpr(c.field);
        const QVariant &v = values[i];
        // Strictly beyond the bound in the direction of the range.
        const bool ascending = c.desc != start;
        QString strict;
        QList<QVariant> strictParams;
        if (ascending) {
            if (isNull(v))
                strict = col + QLatin1String(" IS NOT NULL");
            else {
                strict = col + QLatin1String(" > ?");
                strictParams.append(v);
            }
        } else {
            if (isNull(v))
                strict = QStringLiteral("0");
            else {
                strict
                    = QLatin1Char('(') + col + QLatin1String(" < ? OR ") + col + QLatin1String(" IS NULL)");
                strictParams.append(v);
            }
        }
        params.append(strictParams);
        QString equal;
        if (isNull(v))
            equal = col + QLatin1String(" IS NULL");
        else {
            equal = col + QLatin1String(" = ?");
            params.append(v);
        }
        const QString rest = build(i + 1);
        return QLatin1Char('(') + strict + QLatin1String(" OR (") + equal + QLatin1String(" AND ") + rest
            + QLatin1String("))");
    };
    return build(0);
}

void Table::rebuildConditions()
{
    QStringList parts;
    QList<QVariant> params;
    // Master link: placeholders, filled by updateMasterValues.
    m_detailFields.clear();
    m_masterParamCount = 0;
    if (m_master) {
        for (const QString &name : std::as_const(m_detailFieldNames))
            m_detailFields.append(fieldIndexOrRaise(name));
        for (int f : std::as_const(m_detailFields)) {
            parts.append(columnExpr(f) + QLatin1String(" IS ?"));
            params.append(QVariant());
        }
        m_masterParamCount = int(m_detailFields.size());
    }
    if (m_rangeActive) {
        if (!m_rangeStart.isEmpty()) {
            const OrderColumn &c = m_order.front();
            if (!c.desc && !isNull(m_rangeStart.front())) {
                parts.append(columnExpr(c.field) + QLatin1String(" >= ?"));
                params.append(m_rangeStart.front());
            }
            parts.append(rangeCondition(m_rangeStart, true, params));
        }
        if (!m_rangeEnd.isEmpty()) {
            const OrderColumn &c = m_order.front();
            if (!c.desc && !isNull(m_rangeEnd.front()) && !m_rangeStart.isEmpty()
                && !isNull(m_rangeStart.front())) {
                parts.append(columnExpr(c.field) + QLatin1String(" <= ?"));
                params.append(m_rangeEnd.front());
            }
            parts.append(rangeCondition(m_rangeEnd, false, params));
        }
    }
    m_filterSql.clear();
    m_filterValue = QVariant();
    if (m_filtered && !m_filterText.trimmed().isEmpty()) {
        static const QRegularExpression pattern(QStringLiteral(
            R"re(^\s*(?:\[([^\]]+)\]|"([^"]+)"|([A-Za-z_][A-Za-z0-9_ ]*?))\s*(=|<>|<=|>=|<|>)\s*(.*?)\s*$)re"));
        const QRegularExpressionMatch m = pattern.match(m_filterText);
        if (!m.hasMatch())
            raise(ErrGeneral, QStringLiteral("Invalid filter expression: %1").arg(m_filterText));
        QString name = m.captured(1);
        if (name.isEmpty())
            name = m.captured(2);
        if (name.isEmpty())
            name = m.captured(3);
        const int f = fieldIndexOrRaise(name);
        const QString op = m.captured(4);
        const QString valueText = m.captured(5);
        QVariant value;
        if (valueText.size() >= 2 && valueText.startsWith(QLatin1Char('\''))
            && valueText.endsWith(QLatin1Char('\''))) {
            QString text = valueText.mid(1, valueText.size() - 2);
            text.replace(QLatin1String("''"), QLatin1String("'"));
            value = text;
        } else if (valueText.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0) {
            value = QVariant();
        } else {
            bool ok = false;
            const double number = QLocale::c().toDouble(valueText, &ok);
            if (!ok)
                raise(ErrGeneral, QStringLiteral("Invalid filter expression: %1").arg(m_filterText));
            value = number;
        }
        const QVariant stored = values::toStored(m_def.fields[f], value);
        if (isNull(stored)) {
            if (op == QLatin1String("="))
                m_filterSql = m_quoted.at(f) + QLatin1String(" IS NULL");
            else if (op == QLatin1String("<>"))
                m_filterSql = m_quoted.at(f) + QLatin1String(" IS NOT NULL");
            else
                m_filterSql = QStringLiteral("0");
        } else {
            m_filterSql = m_quoted.at(f) + QLatin1Char(' ') + op + QLatin1String(" ?");
            m_filterValue = stored;
        }
        parts.append(m_filterSql);
        if (!isNull(m_filterValue))
            params.append(m_filterValue);
    }
    m_baseSql = parts.join(QLatin1String(" AND "));
    m_baseParams = params;
    invalidateStatements();
}

void Table::invalidateStatements()
{
    m_statements.clear();
}

void Table::updateMasterValues()
{
    if (!m_master) {
        m_masterEmpty = false;
        return;
    }
    Table *master = m_master.data();
    if (!master->isOpen() || !master->m_hasRow) {
        m_masterEmpty = true;
        return;
    }
    m_masterIndexes.clear();
    for (const QString &name : std::as_const(m_masterFields))
        m_masterIndexes.append(master->fieldIndexOrRaise(name));
    m_masterEmpty = false;
    for (int i = 0; i < m_masterParamCount && i < m_masterIndexes.size(); ++i)
        m_baseParams[i] = master->m_row.values.at(m_masterIndexes[i]);
}

SqlStatement &Table::cached(quint64 key, const std::function<QString()> &sql)
{
    auto it = m_statements.find(key);
    if (it == m_statements.end())
        it = m_statements.emplace(key, std::make_unique<SqlStatement>(*m_db, sql())).first;
    return *it->second;
}

void Table::bindBase(SqlStatement &statement, int &index)
{
    for (const QVariant &v : std::as_const(m_baseParams))
        statement.bind(index++, v);
}

bool Table::readRowKeep(SqlStatement &statement, Record &out)
{
    if (!statement.step(m_context))
        return false;
    const int n = int(m_def.fields.size());
    out.rowid = statement.columnInt64(0);
    out.values.resize(n);
    for (int i = 0; i < n; ++i)
        out.values[i] = statement.column(i + 1);
    return true;
}

bool Table::readRow(SqlStatement &statement, Record &out)
{
    const bool found = readRowKeep(statement, out);
    // A statement left on a row would hold its read snapshot.
    statement.reset();
    return found;
}

bool Table::passes(const Record &record)
{
    if (!m_filtered || !m_predicate)
        return true;
    OverlayScope scope(m_overlay, &record);
    return m_predicate(*this);
}

QList<QVariant> Table::keyOf(const Record &record) const
{
    QList<QVariant> key;
    key.reserve(qsizetype(m_order.size()));
    for (const OrderColumn &c : m_order)
        key.append(record.values.at(c.field));
    return key;
}

QList<QVariant> Table::storedKey(const QVariantList &values) const
{
    if (values.size() > qsizetype(m_order.size()))
        raise(ErrGeneral,
            QStringLiteral("Table %1: %2 key values given, the active order has %3 key fields")
                .arg(m_stored)
                .arg(values.size())
                .arg(m_order.size()));
    QList<QVariant> key;
    for (int i = 0; i < values.size(); ++i)
        key.append(values::toStored(m_def.fields[m_order[size_t(i)].field], values[i]));
    return key;
}

bool Table::seek(bool forward, const QList<QVariant> &key, int keyCount, const qint64 *rowid, bool inclusive,
    int minLevel, Record &out)
{
    if (m_masterEmpty)
        return false;
    quint64 nullMask = 0;
    for (int i = 0; i < keyCount; ++i) {
        if (isNull(key[i]))
            nullMask |= quint64(1) << i;
    }
    const int n = int(m_order.size());
    // One try: the key's first `level` fields equal, then the pivot.
    auto attempt = [&](int level, Pivot pivot) -> bool {
        const quint64 prefixMask = level >= 48 ? nullMask : (nullMask & ((quint64(1) << level) - 1));
        SqlStatement &s = cached(statementKey(TagSeek, forward, int(pivot), level, prefixMask), [&]() {
            QStringList extra;
            for (int i = 0; i < level; ++i) {
                const QString col = columnExpr(m_order[size_t(i)].field);
                extra.append(isNull(key[i]) ? col + QLatin1String(" IS NULL") : col + QLatin1String(" = ?"));
            }
            if (pivot == Pivot::RowId) {
                extra.append(forward ? QStringLiteral("rowid > ?") : QStringLiteral("rowid < ?"));
            } else if (pivot != Pivot::None) {
                const OrderColumn &c = m_order[size_t(level)];
                const QString col = columnExpr(c.field);
                const bool ascending = c.desc != forward;
                if (pivot == Pivot::NotNull)
                    extra.append(col + QLatin1String(" IS NOT NULL"));
                else if (pivot == Pivot::IsNull)
                    extra.append(col + QLatin1String(" IS NULL"));
                else
                    extra.append(col + (ascending ? QLatin1String(" > ?") : QLatin1String(" < ?")));
            }
            return QStringLiteral("SELECT %1 FROM %2%3%4 LIMIT 1")
                .arg(m_selectList, Query::quoteIdentifier(m_stored), whereClause(extra), orderBy(forward));
        });
        int index = 1;
        bindBase(s, index);
        for (int i = 0; i < level; ++i) {
            if (!isNull(key[i]))
                s.bind(index++, key[i]);
        }
        if (pivot == Pivot::RowId)
            s.bind(index++, *rowid);
        else if (pivot == Pivot::After)
            s.bind(index++, key[level]);
        return readRow(s, out);
    };

    if (rowid) {
        // Rows of the same key after this one; a unique key without empty
        // fields has none.
        const bool unique = m_orderUnique && keyCount == n && nullMask == 0;
        if (!unique && keyCount == n && attempt(n, Pivot::RowId))
            return true;
    } else if (inclusive) {
        if (attempt(keyCount, Pivot::None))
            return true;
    }
    for (int level = std::min(keyCount, n) - 1; level >= minLevel; --level) {
        const OrderColumn &c = m_order[size_t(level)];
        const bool ascending = c.desc != forward;
        const bool null = isNull(key[level]);
        if (ascending) {
            if (attempt(level, null ? Pivot::NotNull : Pivot::After))
                return true;
        } else if (!null) {
            if (attempt(level, Pivot::After) || attempt(level, Pivot::IsNull))
                return true;
        }
    }
    return false;
}

bool Table::seekFiltered(bool forward, const Record &from, int minLevel, Record &out)
{
    Record current = from;
    for (;;) {
        const QList<QVariant> key = keyOf(current);
        if (!seek(forward, key, int(key.size()), &current.rowid, false, minLevel, out))
            return false;
        if (passes(out))
            return true;
        current = out;
    }
}

bool Table::edgeRow(bool forward, Record &out)
{
    if (m_masterEmpty)
        return false;
    SqlStatement &s = cached(statementKey(TagEdge, forward, 0, 0, 0), [&]() {
        return QStringLiteral("SELECT %1 FROM %2%3%4 LIMIT 1")
            .arg(m_selectList, Query::quoteIdentifier(m_stored), whereClause({}), orderBy(forward));
    });
    int index = 1;
    bindBase(s, index);
    return readRow(s, out);
}

bool Table::firstVisible(bool forward, Record &out)
{
    if (!edgeRow(forward, out))
        return false;
    if (passes(out))
        return true;
    const Record from = out;
    return seekFiltered(forward, from, 0, out);
}

bool Table::fetchByRowid(qint64 rowid, Record &out)
{
    if (!m_byRowid)
        m_byRowid = std::make_unique<SqlStatement>(*m_db,
            QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?1")
                .arg(m_selectList, Query::quoteIdentifier(m_stored)));
    m_byRowid->bind(1, rowid);
    return readRow(*m_byRowid, out);
}

// ---------------------------------------------------------------------------
// Moves

void Table::setCurrent(const Record &record)
{
    m_row = record;
    m_hasRow = true;
}

void Table::clearCurrent()
{
    m_row = Record();
    m_hasRow = false;
}

void Table::notifyDataChange(int field)
{
    if (m_emitFieldChanged)
        emit fieldChanged(field);
    if (m_events.dataChange)
        m_events.dataChange(*this, field);
}

void Table::afterMove()
{
    if (m_emitScrolled)
        emit scrolled();
    notifyDataChange(-1);
    if (m_events.afterScroll)
        m_events.afterScroll(*this);
}

void Table::checkBrowseMode()
{
    if (m_state == Edit || m_state == Insert) {
        if (m_modified)
            post();
        else
            cancel();
    }
}

bool Table::first()
{
    return moveToEnd(true);
}

bool Table::last()
{
    return moveToEnd(false);
}

bool Table::next()
{
    return moveBy(true);
}

bool Table::prior()
{
    return moveBy(false);
}

bool Table::moveToEnd(bool forward)
{
    checkOpen();
    checkBrowseMode();
    Record r;
    const bool ok = firstVisible(forward, r);
    if (ok)
        setCurrent(r);
    else
        clearCurrent();
    // Bof after First, eof after Last; both when no row is visible.
    (forward ? m_bof : m_eof) = true;
    (forward ? m_eof : m_bof) = !ok;
    afterMove();
    return ok;
}

bool Table::moveBy(bool forward)
{
    checkOpen();
    checkBrowseMode();
    Record r;
    if (!m_hasRow || !seekFiltered(forward, m_row, 0, r)) {
        (forward ? m_eof : m_bof) = true;
        return false;
    }
    moveTo(r);
    return true;
}

void Table::moveTo(const Record &record)
{
    setCurrent(record);
    m_eof = m_bof = false;
    afterMove();
}

int Table::recordCount()
{
    checkOpen();
    if (m_masterEmpty)
        return 0;
    if (m_filtered && m_predicate) {
        SqlStatement s(*m_db,
            QStringLiteral("SELECT %1 FROM %2%3")
                .arg(m_selectList, Query::quoteIdentifier(m_stored), whereClause({})),
            false);
        int index = 1;
        bindBase(s, index);
        int count = 0;
        Record r;
        while (readRowKeep(s, r)) {
            if (passes(r))
                ++count;
        }
        return count;
    }
    SqlStatement &s = cached(statementKey(TagCount, true, 0, 0, 0), [&]() {
        return QStringLiteral("SELECT count(*) FROM %1%2")
            .arg(Query::quoteIdentifier(m_stored), whereClause({}));
    });
    int index = 1;
    bindBase(s, index);
    s.step(m_context);
    const int count = int(s.columnInt64(0));
    s.reset();
    return count;
}

bool Table::isEmpty()
{
    checkOpen();
    if (m_masterEmpty)
        return true;
    if (m_filtered && m_predicate) {
        Record r;
        return !firstVisible(true, r);
    }
    SqlStatement &s = cached(statementKey(TagExists, true, 0, 0, 0), [&]() {
        return QStringLiteral("SELECT 1 FROM %1%2 LIMIT 1")
            .arg(Query::quoteIdentifier(m_stored), whereClause({}));
    });
    int index = 1;
    bindBase(s, index);
    const bool any = s.step(m_context);
    s.reset();
    return !any;
}

// ---------------------------------------------------------------------------
// Searches

bool Table::findKey(const QVariantList &values)
{
    checkOpen();
    checkBrowseMode();
    const QList<QVariant> key = storedKey(values);
    const int k = int(key.size());
    Record r;
    bool found = seek(true, key, k, nullptr, true, k, r);
    while (found && !passes(r)) {
        const Record from = r;
        found = seekFiltered(true, from, k, r);
    }
    if (!found)
        return false;
    moveTo(r);
    return true;
}

bool Table::findNearest(const QVariantList &values)
{
    checkOpen();
    checkBrowseMode();
    const QList<QVariant> key = storedKey(values);
    Record r;
    bool found = seek(true, key, int(key.size()), nullptr, true, 0, r);
    if (found && !passes(r)) {
        const Record from = r;
        found = seekFiltered(true, from, 0, r);
    }
    if (!found)
        return last();
    moveTo(r);
    return true;
}

bool Table::locate(const QString &fields, const QVariant &value, int options)
{
    const QStringList names = splitFieldList(fields);
    QVariantList values;
    if (names.size() == 1)
        values.append(value);
    else
        values = value.toList();
    return locate(names, values, options);
}

bool Table::locate(const QStringList &fields, const QVariantList &values, int options)
{
    checkOpen();
    checkBrowseMode();
    if (fields.size() != values.size() || fields.isEmpty())
        raise(ErrGeneral, QStringLiteral("Table %1: locate needs one value per field").arg(m_stored));
    if (m_masterEmpty)
        return false;
    QStringList extra;
    QList<QVariant> params;
    for (int i = 0; i < fields.size(); ++i) {
        const int f = fieldIndexOrRaise(fields[i]);
        const FieldDef &def = m_def.fields[f];
        const QString col = m_quoted.at(f);
        if (isTextKind(def.kind)) {
            const QString text = values[i].toString();
            if (text.isEmpty() && !(options & loPartialKey)) {
                extra.append(col + QLatin1String(" IS NULL"));
                continue;
            }
            const QString collate
                = (options & loCaseInsensitive) ? QStringLiteral(" COLLATE NOCASE") : QString();
            if (options & loPartialKey) {
                if (text.isEmpty())
                    continue;
                extra.append(QStringLiteral("substr(%1, 1, ?)%2 = ?").arg(col, collate));
                params.append(qint64(text.size()));
                params.append(text);
            } else {
                extra.append(col + collate + QLatin1String(" = ?"));
                params.append(text);
            }
            continue;
        }
        const QVariant stored = values::toStored(def, values[i]);
        if (isNull(stored))
            extra.append(col + QLatin1String(" IS NULL"));
        else {
            extra.append(col + QLatin1String(" = ?"));
            params.append(stored);
        }
    }
    SqlStatement s(*m_db,
        QStringLiteral("SELECT %1 FROM %2%3%4")
            .arg(m_selectList, Query::quoteIdentifier(m_stored), whereClause(extra), orderBy(true)),
        false);
    int index = 1;
    bindBase(s, index);
    for (const QVariant &v : std::as_const(params))
        s.bind(index++, v);
    Record r;
    bool found = false;
    while (!found && readRowKeep(s, r))
        found = passes(r);
    s.reset();
    if (!found)
        return false;
    moveTo(r);
    return true;
}

// ---------------------------------------------------------------------------
// Ranges, master-detail, filters

void Table::setRange(const QVariantList &start, const QVariantList &end)
{
    checkOpen();
    checkBrowseMode();
    if (m_order.empty())
        raise(ErrNoSuchIndex, QStringLiteral("Table %1: a range needs an active index").arg(m_stored));
    m_rangeStart = storedKey(start);
    m_rangeEnd = storedKey(end);
    m_rangeActive = true;
    restartView();
}

void Table::cancelRange()
{
    checkOpen();
    if (!m_rangeActive)
        return;
    checkBrowseMode();
    m_rangeActive = false;
    restartView();
}

void Table::setMasterSource(Table *master, const QString &masterFields, const QString &detailFields)
{
    setMasterSource(master, splitFieldList(masterFields), splitFieldList(detailFields));
}

void Table::setMasterSource(Table *master, const QStringList &masterFields, const QStringList &detailFields)
{
    if (master == this)
        raise(ErrGeneral, QStringLiteral("Table %1 cannot be its own master").arg(m_name));
    if (master && (masterFields.isEmpty() || masterFields.size() != detailFields.size()))
        raise(ErrGeneral, QStringLiteral("Table %1: master and detail fields must pair up").arg(m_name));
    for (const auto &c : std::as_const(m_masterConnections))
        disconnect(c);
    m_masterConnections.clear();
    m_master = master;
    m_masterFields = master ? masterFields : QStringList();
    m_detailFieldNames = master ? detailFields : QStringList();
    if (master) {
        for (auto signal :
            {&Table::scrolled, &Table::posted, &Table::deleted, &Table::opened, &Table::closed})
            m_masterConnections.append(connect(master, signal, this, &Table::masterChanged));
    }
    if (isOpen()) {
        checkBrowseMode();
        restartView();
    }
}

void Table::restartView()
{
    rebuildConditions();
    updateMasterValues();
    emit viewChanged();
    first();
}

void Table::masterChanged()
{
    if (!isOpen())
        return;
    checkBrowseMode();
    updateMasterValues();
    emit viewChanged();
    first();
}

void Table::setFilter(const QString &expression)
{
    const QString old = m_filterText;
    m_filterText = expression;
    if (isOpen() && m_filtered)
        refilter([&] { m_filterText = old; });
}

void Table::setFilterPredicate(std::function<bool(Table &)> predicate)
{
    m_predicate = std::move(predicate);
    if (isOpen() && m_filtered) {
        checkBrowseMode();
        emit viewChanged();
        first();
    }
}

void Table::setFiltered(bool on)
{
    if (m_filtered == on)
        return;
    m_filtered = on;
    if (isOpen())
        refilter([&] { m_filtered = !on; });
}

void Table::refilter(const std::function<void()> &undo)
{
    checkBrowseMode();
    try {
        rebuildConditions();
    } catch (...) {
        // A filter that cannot be used leaves the old one in force.
        undo();
        rebuildConditions();
        updateMasterValues();
        throw;
    }
    updateMasterValues();
    emit viewChanged();
    first();
}

// ---------------------------------------------------------------------------
// Bookmarks

Bookmark Table::bookmark() const
{
    if (!isOpen() || !m_hasRow)
        return Bookmark();
    return Bookmark(m_row.rowid);
}

bool Table::bookmarkValid(const Bookmark &bookmark)
{
    checkOpen();
    Record r;
    return bookmark.isValid() && fetchByRowid(bookmark.m_rowid, r);
}

void Table::gotoBookmark(const Bookmark &bookmark)
{
    checkOpen();
    checkBrowseMode();
    if (!bookmark.isValid())
        raise(ErrNoCurrentRecord, QStringLiteral("Table %1: invalid bookmark").arg(m_stored));
    Record r;
    if (!fetchByRowid(bookmark.m_rowid, r))
        raise(ErrNoCurrentRecord,
            QStringLiteral("Table %1: the bookmarked record no longer exists").arg(m_stored));
    moveTo(r);
}

// ---------------------------------------------------------------------------
// Editing

void Table::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}

void Table::append()
{
    insert();
}

void Table::insert()
{
    checkOpen();
    checkBrowseMode();
    if (m_events.beforeInsert)
        m_events.beforeInsert(*this);
    m_edit.rowid = 0;
    const qsizetype n = m_def.fields.size();
    if (m_edit.values.size() == n && m_edit.values.isDetached()) {
        // Reuse the buffer (after a post it holds the row posted before).
        for (QVariant &v : m_edit.values) {
            if (v.isValid())
                v.clear();
        }
    } else {
        m_edit.values = QList<QVariant>(n);
    }
    m_modified = false;
    m_state = Insert;
    try {
        // A new detail record belongs to the master's current row.
        if (m_master && !m_masterEmpty) {
            for (int i = 0; i < m_detailFields.size() && i < m_masterParamCount; ++i)
                m_edit.values[m_detailFields[i]] = m_baseParams.at(i);
        }
        if (m_events.newRecord)
            m_events.newRecord(*this);
    } catch (...) {
        m_edit = Record();
        m_modified = false;
        m_state = Browse;
        throw;
    }
    if (m_emitStateChanged)
        emit stateChanged();
    notifyDataChange(-1);
}

bool Table::holdsRowLock() const
{
    return m_hasRow && std::find(m_heldLocks.begin(), m_heldLocks.end(), m_row.rowid) != m_heldLocks.end();
}

bool Table::lockRow()
{
    checkOpen();
    if (!m_hasRow)
        raise(ErrNoCurrentRecord, QStringLiteral("Table %1 has no current record to lock").arg(m_stored));
    if (holdsRowLock())
        return true;
    if (!m_locks->tryLock(LockFile::rowByte(m_tableId, m_row.rowid), true))
        return false;
    m_heldLocks.push_back(m_row.rowid);
    return true;
}

void Table::unlockRow()
{
    checkOpen();
    if (!holdsRowLock())
        return;
    m_locks->unlock(LockFile::rowByte(m_tableId, m_row.rowid));
    m_heldLocks.erase(std::find(m_heldLocks.begin(), m_heldLocks.end(), m_row.rowid));
    m_editLock = false;
}

bool Table::lockForChange()
{
    if (holdsRowLock())
        return false;
    if (!lockRow())
        raise(ErrRecordLocked, QStringLiteral("Record locked by another user. Table: %1").arg(m_stored));
    return true;
}

void Table::releaseEditLock()
{
    if (m_editLock)
        unlockRow();
    m_editLock = false;
}

void Table::edit()
{
    checkOpen();
    if (m_state == Edit || m_state == Insert)
        return;
    if (!m_hasRow)
        raise(ErrNoCurrentRecord, QStringLiteral("Table %1 has no current record to edit").arg(m_stored));
    if (m_events.beforeEdit)
        m_events.beforeEdit(*this);
    const bool took = lockForChange();
    Record fresh;
    if (!fetchByRowid(m_row.rowid, fresh)) {
        if (took)
            unlockRow();
        raise(ErrNoCurrentRecord, QStringLiteral("Record/key deleted. Table: %1").arg(m_stored));
    }
    m_editLock = took;
    m_row = fresh;
    m_edit = fresh;
    m_modified = false;
    setState(Edit);
    notifyDataChange(-1);
}

void Table::post()
{
    checkOpen();
    if (m_state != Edit && m_state != Insert)
        raise(ErrNotEditing, QStringLiteral("Table %1 is not in edit or insert mode").arg(m_stored));
    if (m_events.beforePost)
        m_events.beforePost(*this);
    const int n = int(m_def.fields.size());
    const QList<FieldDef> &fields = std::as_const(m_def).fields;
    const QList<QVariant> &values = std::as_const(m_edit).values;
    for (int i = 0; i < n; ++i) {
        const FieldDef &f = fields[i];
        if (f.required && f.kind != FieldKind::AutoInc && isNull(values[i]))
            raise(ErrRequiredField,
                QStringLiteral("Field '%1' must have a value. Table: %2").arg(m_columns[i], m_stored));
    }
    const QString &context = m_context;
    if (m_state == Insert) {
        const QList<int> &autoFields = m_autoFields;
        const bool own = !autoFields.isEmpty() && !m_db->inTransaction();
        try {
            if (own)
                m_db->startTransaction();
            for (int i : std::as_const(autoFields))
                m_edit.values[i] = m_db->nextAutoIncrement(m_stored, m_columns[i]);
            if (!m_insert) {
                QStringList marks;
                for (int i = 0; i < n; ++i)
                    marks.append(QStringLiteral("?"));
                m_insert = std::make_unique<SqlStatement>(*m_db,
                    QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                        .arg(Query::quoteIdentifier(m_stored), m_quoted.join(QLatin1String(", ")),
                            marks.join(QLatin1String(", "))));
            }
            for (int i = 0; i < n; ++i)
                m_insert->bind(i + 1, values[i]);
            m_insert->step(context);
            m_edit.rowid = sqlite3_last_insert_rowid(m_db->handle());
            if (own)
                m_db->commit();
        } catch (...) {
            if (own) {
                try {
                    m_db->rollback();
                } catch (...) { }
            }
            for (int i : std::as_const(autoFields))
                m_edit.values[i] = QVariant();
            throw;
        }
    } else {
        if (!m_update) {
            QStringList sets;
            for (const QString &q : std::as_const(m_quoted))
                sets.append(q + QLatin1String(" = ?"));
            m_update = std::make_unique<SqlStatement>(*m_db,
                QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?")
                    .arg(Query::quoteIdentifier(m_stored), sets.join(QLatin1String(", "))));
        }
        for (int i = 0; i < n; ++i)
            m_update->bind(i + 1, values[i]);
        m_update->bind(n + 1, m_row.rowid);
        m_update->step(context);
        if (sqlite3_changes(m_db->handle()) == 0)
            raise(ErrNoCurrentRecord, QStringLiteral("Record/key deleted. Table: %1").arg(m_stored));
        m_edit.rowid = m_row.rowid;
    }
    releaseEditLock();
    std::swap(m_row, m_edit);
    m_hasRow = true;
    m_modified = false;
    m_eof = m_bof = false;
    m_state = Browse;
    if (m_emitStateChanged)
        emit stateChanged();
    if (m_emitPosted)
        emit posted();
    notifyDataChange(-1);
    if (m_events.afterPost)
        m_events.afterPost(*this);
}

void Table::cancel()
{
    checkOpen();
    if (m_state != Edit && m_state != Insert)
        return;
    if (m_events.beforeCancel)
        m_events.beforeCancel(*this);
    releaseEditLock();
    m_edit = Record();
    m_modified = false;
    setState(Browse);
    emit cancelled();
    notifyDataChange(-1);
    if (m_events.afterCancel)
        m_events.afterCancel(*this);
}

void Table::deleteRecord()
{
    checkOpen();
    if (m_state == Insert) {
        cancel();
        return;
    }
    if (!m_hasRow)
        raise(ErrNoCurrentRecord, QStringLiteral("Table %1 has no current record to delete").arg(m_stored));
    if (m_events.beforeDelete)
        m_events.beforeDelete(*this);
    const bool took = lockForChange();
    if (!m_delete)
        m_delete = std::make_unique<SqlStatement>(
            *m_db, QStringLiteral("DELETE FROM %1 WHERE rowid = ?1").arg(Query::quoteIdentifier(m_stored)));
    m_delete->bind(1, m_row.rowid);
    try {
        m_delete->step(m_context);
    } catch (...) {
        if (took)
            unlockRow();
        throw;
    }
    // The row is gone: its lock goes with it.
    unlockRow();
    m_editLock = false;
    m_edit = Record();
    m_modified = false;
    if (m_state != Browse)
        setState(Browse);
    const Record gone = m_row;
    Record r;
    if (seekFiltered(true, gone, 0, r)) {
        setCurrent(r);
        m_eof = m_bof = false;
    } else if (seekFiltered(false, gone, 0, r)) {
        setCurrent(r);
        m_eof = true;
        m_bof = false;
    } else {
        clearCurrent();
        m_eof = m_bof = true;
    }
    emit deleted();
    if (m_events.afterDelete)
        m_events.afterDelete(*this);
    afterMove();
}

void Table::refresh()
{
    checkOpen();
    checkBrowseMode();
    Record r;
    if (m_hasRow && fetchByRowid(m_row.rowid, r)) {
        setCurrent(r);
        emit scrolled();
        notifyDataChange(-1);
        return;
    }
    if (m_hasRow) {
        const Record gone = m_row;
        if (seekFiltered(true, gone, 0, r) || seekFiltered(false, gone, 0, r)) {
            setCurrent(r);
            afterMove();
            return;
        }
    }
    first();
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
    return Field(this, fieldIndexOrRaise(name));
}

Field Table::findField(const QString &name)
{
    if (!isOpen())
        return Field();
    if (const auto exact = m_byName.constFind(name); exact != m_byName.constEnd())
        return Field(this, exact.value());
    const auto it = m_byName.constFind(fieldColumnName(name).trimmed().toLower());
    return it == m_byName.constEnd() ? Field() : Field(this, it.value());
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

QVariant &Table::editSlot(int index)
{
    if (m_state != Edit && m_state != Insert) {
        checkOpen();
        raise(ErrNotEditing, QStringLiteral("Table %1 is not in edit or insert mode").arg(m_stored));
    }
    if (std::as_const(m_def).fields[index].kind == FieldKind::AutoInc)
        raise(ErrGeneral,
            QStringLiteral("Field '%1' cannot be modified; the table gives its value").arg(m_columns[index]));
    return m_edit.values[index];
}

void Table::setStoredValue(int index, const QVariant &value)
{
    editSlot(index) = value;
    m_modified = true;
    notifyDataChange(index);
}

template<typename T> void Table::store(int index, T value)
{
    QVariant &slot = editSlot(index);
    if (slot.isValid())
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
        SqlStatement &s = cached(statementKey(TagScan, true, 0, 0, 0), [&]() {
            return QStringLiteral("SELECT %1 FROM %2%3%4")
                .arg(m_selectList, Query::quoteIdentifier(m_stored), whereClause({}), orderBy(true));
        });
        struct ResetOnExit
        {
            SqlStatement &statement;
            ~ResetOnExit() { statement.reset(); }
        } resetOnExit {s};
        int index = 1;
        bindBase(s, index);
        // Each row moves into the list: a copy would share its values with
        // the next row read into it, and the read would copy them again.
        while (int(rows.size()) < count && readRowKeep(s, r))
            rows.push_back(std::move(r));
        return rows;
    }
    bool ok = after ? seekFiltered(true, *after, 0, r) : firstVisible(true, r);
    while (ok) {
        rows.push_back(r);
        if (int(rows.size()) >= count)
            break;
        const Record from = rows.back();
        ok = seekFiltered(true, from, 0, r);
    }
    return rows;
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

} // namespace kwa::db
