/*
 * Turns a table's order, range, filter and master link into SQL and finds rows with it. An order
 * is resolved and applied first, then the standing conditions are built from it, then the master's
 * current values are put into their parameters; each step reads what the one before it left. Seeks
 * add their own conditions after the standing ones and take their statements from a cache that is
 * emptied when the conditions are rebuilt. Rows read ahead on one move can serve the next, as long
 * as neither the write count nor the standing parameters have changed.
 */
#include "platform/db/backend.h"
#include "platform/db/query.h"
#include "platform/db/table.h"
#include "platform/db/table_internal.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>

namespace kwa::db {

using namespace detail;

// ---------------------------------------------------------------------------
// Order and conditions

int Table::fieldIndexOrRaise(const QString &name) const
{
    const int index = fieldIndexOf(name);
    // The message falls back to m_name as long as m_stored is empty.
    if (index < 0)
        raise(ErrNoSuchField,
            QStringLiteral("Field '%1' not found in table %2")
                .arg(name, m_stored.isEmpty() ? m_name : m_stored));
    return index;
}

// Field names win over an index name, and an empty index name means the primary index. The
// position stays -1 when no declared index applies; the list then holds the named fields, or
// nothing if there is no primary index. Only the output arguments are written, so a raise leaves
// the active order as it was.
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
            // The fields must match in sequence: "A;B" takes no options from an index on "B;A".
            // The first match in declaration order wins.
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
    // The name given to setPrimaryIndexName stands for the primary index too, whatever the
    // definition calls it.
    if (indexName.isEmpty()
        || (!m_primaryName.isEmpty() && indexName.compare(m_primaryName, Qt::CaseInsensitive) == 0))
        ix = m_def.primaryIndex();
    else {
        ix = m_def.index(indexName);
        if (!ix)
            raise(ErrNoSuchIndex,
                QStringLiteral("Index '%1' does not exist in table %2").arg(indexName, m_def.name));
    }
    // Without a primary index the order has no key fields, and orderBy sorts by rowid alone.
    if (!ix)
        return;
    // This needs a pointer into m_def.indexes itself; one to a copy would give a meaningless
    // position.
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

// The options belong to the whole index, so a descending index turns each of its fields. The
// conditions and cached statements still follow the old order until rebuildConditions runs.
void Table::applyOrder(int indexPosition, const QList<int> &fields)
{
    m_indexPos = indexPosition;
    m_order.clear();
    int options = indexPosition >= 0 ? m_def.indexes[indexPosition].options : 0;
    for (int f : fields)
        m_order.push_back({f, bool(options & ixCaseInsensitive), bool(options & ixDescending)});
    // For a unique order, seek can skip looking for further rows with the same key. Fields without
    // a matching index count as not unique.
    m_orderUnique = indexPosition >= 0 && (options & (ixPrimary | ixUnique));
}

// While closed this is the setting, while open the order in force: fields set by
// setIndexFieldNames report the index they matched, or an empty name if none did.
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

// An index name and a field list exclude each other: setting one clears the other.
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
    // On a closed table the names are kept without a check.
    if (!isOpen()) {
        m_indexNameSetting = indexName;
        m_indexFieldNames = fieldNames;
        return;
    }
    int position = -1;
    QList<int> fields;
    // Names are resolved before anything changes, so an unknown one raises with the old order and
    // range still in place.
    resolveOrder(indexName, fieldNames, position, fields);
    checkBrowseMode();
    m_indexNameSetting = indexName;
    m_indexFieldNames = fieldNames;
    // The range bounds were given for the old key fields, so they end with that order.
    m_rangeActive = false;
    // The sequence matters: rebuildConditions takes the case folding from the new m_order and lays
    // out the parameters that updateMasterValues then fills.
    applyOrder(position, fields);
    rebuildConditions();
    updateMasterValues();
    emit viewChanged();
    // The cursor keeps its row in the new order.
    Record current;
    // If the row is gone, or there was none, the cursor goes to the first row.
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

// Gives the form in which a column is compared: folded if the active order ignores case on it,
// plain otherwise. It must agree with orderTerm, because a seek that compares in another way than
// the rows are sorted would skip or repeat rows.
QString Table::columnExpr(int field) const
{
    for (const OrderColumn &c : m_order) {
        if (c.field == field && c.noCase)
            return m_db->connection().noCase(m_quoted.at(field), isTextKind(m_def.fields[field].kind));
    }
    return m_quoted.at(field);
}

QString Table::orderTerm(int position, bool forward) const
{
    const OrderColumn &c = m_order[size_t(position)];
    const QString term = c.noCase
        ? m_db->connection().noCase(m_quoted.at(c.field), isTextKind(m_def.fields[c.field].kind))
        : m_quoted.at(c.field);
    // The flag is true where values have to run downward: a descending column read forward, or an
    // ascending one read backward.
    return m_db->connection().orderTerm(term, c.desc == forward);
}

QString Table::orderBy(bool forward) const
{
    QStringList terms;
    for (int i = 0; i < int(m_order.size()); ++i)
        terms.append(orderTerm(i, forward));
    // The rowid settles ties, so each row has one definite place; seek needs this to step through
    // rows of equal key. It follows the reading direction alone, not the index's descending
    // option.
    terms.append(forward ? QStringLiteral("rowid") : QStringLiteral("rowid DESC"));
    return QLatin1String(" ORDER BY ") + terms.join(QLatin1String(", "));
}

// The standing conditions come first because bindBase binds their parameters before a seek binds
// its own.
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

// For a start of (5, 'b') on two ascending fields A and B the text is (A > ? OR (A = ? AND (B > ?
// OR (B = ? AND 1 = 1)))), bound to 5, 5, 'b', 'b'. Values beyond the fields of the order are
// ignored.
QString Table::rangeCondition(const QList<QVariant> &values, bool start, QList<QVariant> &params) const
{
    // Keys at or after start (at or before end) in the order of the index,
    // compared field by field as the index compares them.
    const int k = std::min(int(values.size()), int(m_order.size()));
    std::function<QString(int)> build = [&](int i) -> QString {
        // Key fields without a value are unbounded: an end of (5) on A and B lets in each row
        // whose A is 5.
        if (i == k)
            return QStringLiteral("1 = 1");
        const OrderColumn &c = m_order[size_t(i)];
        const QString col = columnExpr(c.field);
        const QVariant &v = values[i];
        // Strictly beyond the bound in the direction of the range.
        const bool ascending = c.desc != start;
        QString strict;
        QList<QVariant> strictParams;
        if (ascending) {
            // Null sorts below the values, so going up from null reaches whatever is not null.
            if (isNull(v))
                strict = col + QLatin1String(" IS NOT NULL");
            else {
                strict = col + QLatin1String(" > ?");
                strictParams.append(foldedKey(v, c.noCase));
            }
        } else {
            // Nothing sorts below null. Going down from a value reaches the smaller ones and then
            // the nulls, which a plain < would leave out.
            if (isNull(v))
                strict = QStringLiteral("1 = 0");
            else {
                strict
                    = QLatin1Char('(') + col + QLatin1String(" < ? OR ") + col + QLatin1String(" IS NULL)");
                strictParams.append(foldedKey(v, c.noCase));
            }
        }
        // Parameters go in as their question marks appear: strict, equal, then the deeper fields.
        // The call for the next field must therefore come after both.
        params.append(strictParams);
        QString equal;
        if (isNull(v))
            equal = col + QLatin1String(" IS NULL");
        else {
            equal = col + QLatin1String(" = ?");
            params.append(foldedKey(v, c.noCase));
        }
        const QString rest = build(i + 1);
        return QLatin1Char('(') + strict + QLatin1String(" OR (") + equal + QLatin1String(" AND ") + rest
            + QLatin1String("))");
    };
    return build(0);
}

// Parts and parameters are laid out in a fixed sequence: master link, range, filter.
// updateMasterValues relies on the master's parameters being the first ones.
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
            parts.append(m_db->connection().sameAsParameter(columnExpr(f)));
            params.append(QVariant());
        }
        m_masterParamCount = int(m_detailFields.size());
    }
    if (m_rangeActive) {
        if (!m_rangeStart.isEmpty()) {
            const OrderColumn &c = m_order.front();
            // This bound already follows from the nested condition below. Stated plainly on the
            // leading field, it is a form a database can readily use to limit an index scan.
            if (!c.desc && !isNull(m_rangeStart.front())) {
                parts.append(columnExpr(c.field) + QLatin1String(" >= ?"));
                params.append(foldedKey(m_rangeStart.front(), c.noCase));
            }
            parts.append(rangeCondition(m_rangeStart, true, params));
        }
        if (!m_rangeEnd.isEmpty()) {
            const OrderColumn &c = m_order.front();
            // A plain <= drops rows where the field is null, though they sort before the end. It
            // is added only where a start that is not null has already excluded them.
            if (!c.desc && !isNull(m_rangeEnd.front()) && !m_rangeStart.isEmpty()
                && !isNull(m_rangeStart.front())) {
                parts.append(columnExpr(c.field) + QLatin1String(" <= ?"));
                params.append(foldedKey(m_rangeEnd.front(), c.noCase));
            }
            parts.append(rangeCondition(m_rangeEnd, false, params));
        }
    }
    m_filterSql.clear();
    m_filterValue = QVariant();
    if (m_filtered && !m_filterText.trimmed().isEmpty()) {
        // Accepts one comparison: "Order No >= 5" splits into "Order No", ">=" and "5". The
        // two-character operators stand before < and >, or "<= 5" would be read as "<" with the
        // value "= 5".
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
            // A doubled quote stands for one: 'it''s' becomes it's.
            text.replace(QLatin1String("''"), QLatin1String("'"));
            value = text;
        } else if (valueText.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0) {
            value = QVariant();
        } else {
            bool ok = false;
            // The C locale makes the decimal sign a point whatever the user's settings. An empty
            // value fails here as well.
            const double number = QLocale::c().toDouble(valueText, &ok);
            if (!ok)
                raise(ErrGeneral, QStringLiteral("Invalid filter expression: %1").arg(m_filterText));
            value = number;
        }
        const QVariant stored = values::toStored(m_def.fields[f], value);
        // The stored form decides whether the value is null. SQL's = and <> are not true against
        // null, hence IS NULL and IS NOT NULL; an ordering comparison with null matches no rows.
        if (isNull(stored)) {
            if (op == QLatin1String("="))
                m_filterSql = m_quoted.at(f) + QLatin1String(" IS NULL");
            else if (op == QLatin1String("<>"))
                m_filterSql = m_quoted.at(f) + QLatin1String(" IS NOT NULL");
            else
                m_filterSql = QStringLiteral("1 = 0");
        } else {
            // Column and value are compared as they are, so the case folding of the active order
            // does not reach the filter.
            m_filterSql = m_quoted.at(f) + QLatin1Char(' ') + op + QLatin1String(" ?");
            m_filterValue = stored;
        }
        parts.append(m_filterSql);
        if (!isNull(m_filterValue))
            params.append(m_filterValue);
    }
    m_baseSql = parts.join(QLatin1String(" AND "));
    m_baseParams = params;
    // Cached statements contain the old conditions and order, and their keys do not tell the two
    // apart.
    invalidateStatements();
}

void Table::invalidateStatements()
{
    m_statements.clear();
    m_readAhead = ReadAhead();
}

// Changes only parameter values, so the cached statements stay usable. A master that is closed or
// without a row sets m_masterEmpty, on which seek and edgeRow report no row without a query.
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
    // A detail column whose compared form differs from its plain name is folded, so the master's
    // value must be folded too.
    for (int i = 0; i < m_masterParamCount && i < m_masterIndexes.size(); ++i)
        m_baseParams[i] = foldedKey(master->m_row.values.at(m_masterIndexes[i]),
            columnExpr(m_detailFields[i]) != m_quoted.at(m_detailFields[i]));
}

// The text is built only on a miss. Whatever shapes it must be part of the key or lead to
// invalidateStatements, which also ends the returned reference.
SqlStatement &Table::cached(quint64 key, const std::function<QString()> &sql)
{
    auto it = m_statements.find(key);
    if (it == m_statements.end())
        it = m_statements.emplace(key, std::make_unique<SqlStatement>(*m_db, sql())).first;
    return *it->second;
}

// Leaves index at the next free parameter, where a seek goes on with its own values.
void Table::bindBase(SqlStatement &statement, int &index)
{
    for (const QVariant &v : std::as_const(m_baseParams))
        statement.bind(index++, v);
}

// Leaves the statement on its row so that more can be read; the caller must reset it. The select
// list has to begin with the rowid, which is why field i is column i + 1.
bool Table::readRowKeep(SqlStatement &statement, Record &out)
{
    if (!statement.step(m_context))
        return false;
    ++m_rowsRead;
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

// The predicate gets the table itself, with the record set as its overlay during the call. The
// filter text is not tested here, being part of the SQL.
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

// Fewer values than key fields make a partial key; more raise an error.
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

// Tries the longest equal prefix first, so the first try with a result has the nearest row.
// Forward from key (1, 2) and rowid 7 on ascending A and B: A = 1, B = 2, rowid > 7; then A = 1, B
// > 2; then A > 1. A minLevel of 1 keeps A fixed by leaving out the last try. Without a rowid, an
// inclusive seek begins with rows equal to the key.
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
    // A move from a row reads the rows after it ahead where a seek costs a
    // round trip: each try below finds a run of consecutive rows in key
    // order, the first of which is the one sought.
    const int aheadRows = m_db->connection().readAheadRows();
    const bool ahead = rowid && !inclusive && minLevel == 0 && keyCount == n && aheadRows > 1;
    if (ahead && takeReadAhead(forward, *rowid, out))
        return true;
    // One try: the key's first `level` fields equal, then the pivot.
    auto attempt = [&](int level, Pivot pivot) -> bool {
        // A null field changes the text, as IS NULL takes no parameter, so the null pattern is
        // part of the cache key. Nulls outside the prefix are masked off to let such keys share a
        // statement.
        const quint64 prefixMask = level >= 48 ? nullMask : (nullMask & ((quint64(1) << level) - 1));
        const quint64 tag = ahead ? TagSeekAhead : TagSeek;
        SqlStatement &s = cached(statementKey(tag, forward, int(pivot), level, prefixMask), [&]() {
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
            return QStringLiteral("SELECT %1 FROM %2%3%4 LIMIT %5")
                .arg(m_selectList, Query::quoteIdentifier(m_stored), whereClause(extra), orderBy(forward))
                .arg(ahead ? aheadRows : 1);
        });
        // Values are bound in the sequence of the conditions: standing ones, prefix fields that
        // are not null, then the pivot.
        int index = 1;
        bindBase(s, index);
        for (int i = 0; i < level; ++i) {
            if (!isNull(key[i]))
                s.bind(index++, foldedKey(key[i], m_order[size_t(i)].noCase));
        }
        if (pivot == Pivot::RowId)
            s.bind(index++, *rowid);
        else if (pivot == Pivot::After)
            s.bind(index++, foldedKey(key[level], m_order[size_t(level)].noCase));
        if (!ahead)
            return readRow(s, out);
        m_readAhead.rows.clear();
        Record r;
        while (readRowKeep(s, r))
            m_readAhead.rows.push_back(std::move(r));
        s.reset();
        if (m_readAhead.rows.empty())
            return false;
        m_readAhead.forward = forward;
        m_readAhead.position = 0;
        // takeReadAhead compares these two with the current state and discards the rows on a
        // difference.
        m_readAhead.base = m_baseParams;
        m_readAhead.writes = m_db->connection().writeCount();
        out = m_readAhead.rows.front();
        return true;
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
            // Going down, smaller values come first and nulls last; the second try is needed
            // because < does not match null. From a null key nothing lies further down, so there
            // is no try.
            if (attempt(level, Pivot::After) || attempt(level, Pivot::IsNull))
                return true;
        }
    }
    return false;
}

// Each rejected row costs another seek from its own key and rowid. On false, out may still hold a
// rejected row.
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

// Serves a step from rows already read. With 10, 11, 12 read forward, a step on from 10 gives 11
// and a step back from 11 gives 10; on from 12 or back from 10 returns false, and seek asks the
// database.
bool Table::takeReadAhead(bool forward, qint64 rowid, Record &out)
{
    ReadAhead &ahead = m_readAhead;
    if (ahead.rows.empty())
        return false;
    if (ahead.writes != m_db->connection().writeCount() || ahead.base != m_baseParams) {
        ahead = ReadAhead();
        return false;
    }
    // Most often the row is the one taken last.
    size_t at = ahead.position;
    if (at >= ahead.rows.size() || ahead.rows[at].rowid != rowid) {
        const auto found = std::find_if(
            ahead.rows.cbegin(), ahead.rows.cend(), [rowid](const Record &r) { return r.rowid == rowid; });
        if (found == ahead.rows.cend())
            return false;
        at = size_t(found - ahead.rows.cbegin());
    }
    const bool onward = forward == ahead.forward;
    if (onward ? at + 1 >= ahead.rows.size() : at == 0)
        return false;
    ahead.position = onward ? at + 1 : at - 1;
    out = ahead.rows[ahead.position];
    return true;
}

// With forward false the sort is reversed, so the first row of the result is the last of the
// table's view.
bool Table::edgeRow(bool forward, Record &out)
{
    // First and Last read the rows afresh.
    m_readAhead = ReadAhead();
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

// Range, filter and master link are not applied, so a row outside the view is found too. The
// statement is kept apart from m_statements because its text does not depend on them.
bool Table::fetchByRowid(qint64 rowid, Record &out)
{
    if (!m_byRowid)
        m_byRowid = std::make_unique<SqlStatement>(*m_db,
            QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?1")
                .arg(m_selectList, Query::quoteIdentifier(m_stored)));
    m_byRowid->bind(1, rowid);
    return readRow(*m_byRowid, out);
}

} // namespace kwa::db
