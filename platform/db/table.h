#pragma once

#include "platform/db/database.h"
#include "platform/db/field.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace kwa::db {

class RowLocks;
class SqlStatement;
class Table;

namespace backend {
class Statement;
}

namespace detail {
struct FieldNames;
}

// A saved position of a Table: the row it stood on. It survives inserts and
// deletes of other rows; going to it after its row was deleted raises.
class Bookmark
{
public:
    Bookmark() = default;
    bool isValid() const { return m_valid; }
    bool operator==(const Bookmark &) const = default;

private:
    friend class Table;
    explicit Bookmark(qint64 rowid)
        : m_rowid(rowid)
        , m_valid(true)
    { }
    qint64 m_rowid = 0;
    bool m_valid = false;
};

// A row as read from the table: its rowid and its stored values.
struct Record
{
    qint64 rowid = 0;
    QList<QVariant> values;
};

// A row of a forward-only read (Table::forEachRow): its stored values, read
// from the engine as they are asked for. Valid only during the call that
// receives it.
class RowView
{
public:
    qint64 rowid() const;
    // A field's stored value, as Record::values holds it.
    QVariant value(int field) const;
    // The type of that value (QMetaType::UnknownType when the field is empty,
    // else LongLong, Double, QString or QByteArray), and the value itself
    // without a QVariant.
    int typeId(int field) const;
    qint64 toInt64(int field) const;
    double toDouble(int field) const;
    QString toString(int field) const;

private:
    friend class Table;
    explicit RowView(const backend::Statement *statement, const Record *record = nullptr)
        : m_statement(statement)
        , m_record(record)
    { }
    // The engine's statement standing on the row (columns: rowid, then the
    // fields), or a row read whole.
    const backend::Statement *m_statement;
    const Record *m_record;
};

// Dataset events. A hook that throws aborts the operation it precedes (the
// before* hooks are vetoes); newRecord sets the defaults of a new record.
struct DatasetEvents
{
    std::function<void(Table &)> beforeInsert;
    std::function<void(Table &)> newRecord;
    std::function<void(Table &)> beforeEdit;
    std::function<void(Table &)> beforePost;
    std::function<void(Table &)> afterPost;
    std::function<void(Table &)> beforeCancel;
    std::function<void(Table &)> afterCancel;
    std::function<void(Table &)> beforeDelete;
    std::function<void(Table &)> afterDelete;
    std::function<void(Table &)> afterScroll;
    // The field changed (its index), or -1 when the whole record changed.
    std::function<void(Table &, int field)> dataChange;
};

// Options of locate().
enum LocateOption
{
    loCaseInsensitive = 0x01,
    loPartialKey = 0x02,
};

// A cursor on one engine table.
//
// Rows are ordered by the active index (its columns, collations and
// directions, then rowid), or by rowid without one. Every move is a keyset
// seek on prepared, cached statements from the current row; nothing loads the
// whole table. Two cursors on one table see each other's posted rows.
//
// Row locks: lockRow() answers false when another cursor or process holds
// the row's lock. A cursor that already holds the lock of a row gets true
// again (the lock is not counted). edit() takes the row's lock unless the
// cursor holds it already, and post() and cancel() release only a lock that
// edit() took; unlockRow() releases the current row's lock in any case, and
// closing the cursor releases all its locks.
//
// A post joins the database's open transaction when there is one, so rows of
// several tables can commit together.
class Table : public QObject, public FieldSource
{
    Q_OBJECT

public:
    enum State
    {
        Inactive,
        Browse,
        Edit,
        Insert
    };

    Table(std::shared_ptr<Database> db, const QString &tableName, QObject *parent = nullptr);
    ~Table() override;

    const std::shared_ptr<Database> &database() const { return m_db; }
    // The name given (closed) or the stored name (open).
    QString tableName() const;
    void setTableName(const QString &name);

    // Opens shared, or exclusive; moves to the first row. Raises
    // ErrNoSuchTable for a missing table and ErrTableLocked when the table
    // is open exclusively elsewhere, or, for an exclusive open, open at all
    // elsewhere (another cursor or another process).
    void open(bool exclusive = false);
    // Opens shared a table the caller knows to hold no row and no one else
    // to write (a table just made or emptied in a private database): as
    // open, on no row (bof and eof), without a read of the first row.
    void openEmpty();
    // As openEmpty, for a table whose definition the caller holds as the
    // database gave it (Database::tableDef, the table unchanged since):
    // without looking it up again.
    void openEmpty(const TableDef &stored);
    void close();
    bool isOpen() const { return m_state != Inactive; }
    bool isExclusive() const { return m_exclusive; }
    State state() const { return m_state; }
    const TableDef &tableDef() const;

    // Active index.
    QString indexName() const;
    // The primary index answers to the empty name and to this name too.
    void setPrimaryIndexName(const QString &name);
    QString primaryIndexName() const { return m_primaryName; }
    // Selects an index by name (ErrNoSuchIndex when unknown); moves to the
    // first row.
    void setIndexName(const QString &name);
    // Orders by fields ("Poll Id;EcrRptClass"); a declared index with those
    // fields lends its collations and directions. Empty: the primary index.
    void setIndexFieldNames(const QString &fieldNames);
    QString indexFieldNames() const;
    // Names of the key fields of the active order.
    QStringList keyFieldNames() const;

    // Moves; true when a row is current afterwards. Next answers false past
    // the last row and Prior before the first, staying on the row; First
    // and Last answer false only when no row is visible.
    bool first();
    bool next();
    bool prior();
    bool last();
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }
    bool hasCurrentRow() const { return m_hasRow; }
    // Visible rows (range, master link and filter respected).
    int recordCount();
    bool isEmpty();

    // Searches on the active order with values for its leading key fields.
    // findKey: true and positioned when a row has that key; else stays.
    bool findKey(const QVariantList &values);
    // The first row at or after the key; the last row when none is; false
    // only when no row is visible.
    bool findNearest(const QVariantList &values);
    // The first row in order whose fields equal the values.
    bool locate(const QStringList &fields, const QVariantList &values, int options = 0);
    bool locate(const QString &fields, const QVariant &value, int options = 0);

    // Limits the rows to keys between start and end (inclusive, in the
    // order of the active index) on the leading key fields given.
    void setRange(const QVariantList &start, const QVariantList &end);
    void cancelRange();
    bool hasRange() const { return m_rangeActive; }

    // Master-detail: the detail shows the rows whose detail fields equal the
    // master fields of the master's current row, and follows the master's
    // moves. A new detail record gets the master's values. nullptr unlinks.
    void setMasterSource(Table *master, const QStringList &masterFields, const QStringList &detailFields);
    void setMasterSource(Table *master, const QString &masterFields, const QString &detailFields);
    Table *masterSource() const { return m_master.data(); }

    // Filters: a predicate over the current record, or a simple expression
    // "field op value" (op one of = <> < > <= >=; the field in [brackets] or
    // "quotes" when it holds blanks; the value a number or a 'quoted' text).
    // Both apply while filtered() is on.
    void setFilter(const QString &expression);
    QString filter() const { return m_filterText; }
    void setFilterPredicate(std::function<bool(Table &)> predicate);
    void setFiltered(bool on);
    bool filtered() const { return m_filtered; }

    Bookmark bookmark() const;
    // The bookmark of a row read by readRows.
    static Bookmark bookmarkOf(const Record &record) { return Bookmark(record.rowid); }
    // Raises ErrNoCurrentRecord when the row no longer exists.
    void gotoBookmark(const Bookmark &bookmark);
    bool bookmarkValid(const Bookmark &bookmark);

    // Editing.
    void append();
    void insert();
    void edit();
    void post();
    void cancel();
    // While `values` is given, a post of a new row appends its stored values
    // (fieldCount() of them, auto-increment fields empty) to `values` instead
    // of writing the row: for a cursor that only appends rows to be written
    // elsewhere in bulk (appendStoredRows). The held rows are not in the
    // table and cannot be moved to. nullptr writes again.
    void holdAppends(std::vector<QVariant> *values) { m_heldAppends = values; }
    void deleteRecord();
    bool isModified() const { return m_modified; }
    // Re-reads the current row.
    void refresh();

    // Row locks (see above).
    bool lockRow();
    void unlockRow();
    // True when this cursor holds the current row's lock.
    bool holdsRowLock() const;

    // Fields.
    int fieldCount() const override;
    Field field(int index);
    // Matched without case; ErrNoSuchField when none.
    Field fieldByName(const QString &name);
    // An invalid Field when none.
    Field findField(const QString &name);
    QStringList fieldNames() const;

    DatasetEvents &events() { return m_events; }

    // Reads up to count rows in the cursor's order after the given one (from
    // the first row when after is null), without moving the cursor. The
    // rows' fields can be read through withRecord.
    std::vector<Record> readRows(const Record *after, int count);
    // Reads up to count rows in the cursor's order before the given one (the
    // last rows when before is null), returned in the cursor's order, without
    // moving the cursor.
    std::vector<Record> readRowsBefore(const Record *before, int count);
    // Reads up to count rows from a position among the visible rows (0: the
    // first one; with fromEnd, 0: the last one), returned in the cursor's
    // order, without moving the cursor. The engine reads the rows from the
    // nearer end: the last page of a large table costs what the first one
    // costs. Needs canReadByPosition().
    std::vector<Record> readRowsAt(qint64 position, int count, bool fromEnd = false);
    // Rows are counted and read by position unless a filter predicate is in
    // force (its rows are known only by reading them all).
    bool canReadByPosition() const { return !(m_filtered && m_predicate); }
    // The position of a row among the visible rows in the cursor's order (0:
    // the first), counted by the engine without reading the rows before it;
    // -1 when the row is not visible or gone, or rows cannot be read by
    // position.
    qint64 positionOf(const Bookmark &bookmark);
    // The rows this cursor has read from the engine since it was made.
    qint64 rowsRead() const { return m_rowsRead; }
    // Hands every visible row in the cursor's order to fn, one at a time as
    // the engine reads it, without a Record per row and without moving the
    // cursor: the walk of a whole table that writes it out. fn must not
    // read this cursor's rows itself.
    void forEachRow(const std::function<void(const RowView &)> &fn);
    // Runs fn with the fields reading the given record instead of the
    // current one.
    void withRecord(const Record &record, const std::function<void()> &fn);
    Record currentRecord() const;

    // FieldSource
    const FieldDef &fieldDef(int index) const override;
    QVariant storedValue(int index) const override;
    void setStoredValue(int index, const QVariant &value) override;
    void storeInt64(int index, qint64 value) override;
    void storeDouble(int index, double value) override;
    FieldHooks &fieldHooks(int index) override;
    QString sourceName() const override;

signals:
    void opened();
    void closed();
    // The cursor moved to another row (or its row changed under it).
    void scrolled();
    void posted();
    void deleted();
    void cancelled();
    void stateChanged();
    void fieldChanged(int field);
    // The order, range, filter or master row changed: the visible rows are
    // others.
    void viewChanged();

protected:
    void connectNotify(const QMetaMethod &signal) override;

private:
    struct OrderColumn
    {
        int field;
        bool noCase;
        bool desc;
    };
    enum class Pivot
    {
        None,
        RowId,
        After,
        NotNull,
        IsNull
    };

    void checkOpen() const;
    void checkBrowseMode();
    // Before a step that starts from the rows (a move to an end, a search,
    // a refresh, a new record, a change begun): a cursor at rest (in browse
    // mode, no row lock held, no transaction of its database open) whose
    // data folder is no longer where the path its database was opened by
    // leads goes over to the folder there now (Database::now), as opened
    // there: its order, range, filter, master link and field hooks kept,
    // on the row of the same key where there is one. A table missing there
    // is made as it was. True when it went over; raises, staying where it
    // was, when the table cannot be opened there.
    bool followFolder();
    void moveToDatabase(std::shared_ptr<Database> now);
    // edit() and deleteRecord() after followFolder() took the cursor over:
    // the row the user chose was the old folder's.
    [[noreturn]] void refuseChangeAfterMove() const;
    [[noreturn]] void raise(int code, const QString &message) const;
    QString orderTerm(int position, bool forward) const;
    QString orderBy(bool forward) const;
    QString whereClause(const QStringList &extra) const;
    void rebuildConditions();
    void invalidateStatements();
    SqlStatement &cached(quint64 key, const std::function<QString()> &sql);
    void bindBase(SqlStatement &statement, int &index);
    bool readRow(SqlStatement &statement, Record &out);
    bool readRowKeep(SqlStatement &statement, Record &out);
    // A condition of a statement: its parts (joined by AND) and their values.
    struct Condition
    {
        QStringList sql;
        QList<QVariant> params;
    };
    // "Before this row in the cursor's order" as conditions that never
    // overlap.
    std::vector<Condition> beforeConditions(const Record &row) const;
    bool passes(const Record &record);
    bool seek(bool forward, const QList<QVariant> &key, int keyCount, const qint64 *rowid, bool inclusive,
        int minLevel, Record &out);
    bool seekFiltered(bool forward, const Record &from, int minLevel, Record &out);
    bool edgeRow(bool forward, Record &out);
    // The row next to `rowid` (forward or back) among the rows read ahead,
    // when they are still current.
    bool takeReadAhead(bool forward, qint64 rowid, Record &out);
    // Up to count visible rows from the one after (forward) or before a row,
    // or from the first (last) row when from is null, a seek per row.
    std::vector<Record> seekRows(bool forward, const Record *from, int count);
    // The statement that walks the visible rows in the cursor's order, its
    // range and master values bound; the caller resets it.
    SqlStatement &boundScan();
    bool fetchByRowid(qint64 rowid, Record &out);
    QList<QVariant> keyOf(const Record &record) const;
    QList<QVariant> storedKey(const QVariantList &values) const;
    void setCurrent(const Record &record);
    void clearCurrent();
    void afterMove();
    // Moves to the first (forward) or last visible row.
    bool moveToEnd(bool forward);
    // Moves to the next (forward) or prior visible row.
    bool moveBy(bool forward);
    // Makes the record current, inside the rows (neither bof nor eof).
    void moveTo(const Record &record);
    void changeOrder(const QString &indexName, const QString &fieldNames);
    // Rebuilds the conditions after a range or master link change and moves
    // to the first row they let through.
    void restartView();
    // Rebuilds the conditions after a filter change; undo puts the old
    // filter back when the new one cannot be used.
    void refilter(const std::function<void()> &undo);
    // Takes the current row's lock for an edit or delete; true when this
    // call took it, false when the cursor held it already. ErrRecordLocked
    // when another holds it.
    bool lockForChange();
    void setState(State state);
    void releaseEditLock();
    // Before the current row is changed under the lock this cursor holds: a
    // lock lost with the server's connection is taken again first; the change
    // is refused when another user holds it, or when the row changed since it
    // was read.
    void confirmRowLock();
    // Before a change: the table's own lock, lost with the server's
    // connection and taken by another user meanwhile, refuses it.
    void confirmTableLock();
    void masterChanged();
    void updateMasterValues();
    void resolveOrder(
        const QString &indexName, const QString &fieldNames, int &position, QList<int> &fields) const;
    void applyOrder(int indexPosition, const QList<int> &fields);
    QString columnExpr(int field) const;
    bool firstVisible(bool forward, Record &out);
    // Open without the move to the first row.
    // `known`, when given, is the table's definition as the database holds
    // it, taken instead of a look-up.
    void openCursor(bool exclusive, const TableDef *known = nullptr);
    int fieldIndexOrRaise(const QString &name) const;
    // The field of a name (case ignored), -1 when none.
    int fieldIndexOf(const QString &name) const;
    // The same through m_byName alone.
    Q_DECL_COLD_FUNCTION int fieldIndexByHash(const QString &name) const;
    // The field of a name found before (see fieldIndexOf), -1 when none.
    int rememberedField(const QString &name) const;
    // The field of a name not found before, remembered when it is found.
    Q_DECL_COLD_FUNCTION int fieldIndexFound(const QString &name) const;
    void rememberField(const QString &name, int field) const;
    QString rangeCondition(const QList<QVariant> &values, bool start, QList<QVariant> &params) const;
    void notifyDataChange(int field);
    // The slot of a field in the record being edited; raises when the record
    // cannot be changed or the field is an auto-increment one.
    QVariant &editSlot(int index);
    // The error editSlot raises.
    [[noreturn]] Q_DECL_COLD_FUNCTION void refuseChange(int index) const;
    // Stores a value into a field of the record being edited.
    template<typename T> void store(int index, T value);

    std::shared_ptr<Database> m_db;
    QString m_name;
    QString m_stored;
    QString m_context; // "Table <name>", the start of error messages
    TableDef m_def;
    QStringList m_columns; // column names
    QStringList m_quoted; // quoted column names
    QHash<QString, int> m_byName; // lower-case column name -> field
    std::shared_ptr<const detail::FieldNames> m_names; // what m_columns .. m_selectList come from
    // Names whose text lies outside any string's own buffer (literals) and
    // the fields they found, by the address of that text (open addressing;
    // at 0: an empty slot); each holds a copy of the text it was found for.
    // They hold for m_remembered's fields.
    struct RememberedName
    {
        quintptr at = 0;
        QString text;
        int field = -1;
    };
    mutable std::vector<RememberedName> m_rememberedNames;
    mutable size_t m_rememberedMask = 0;
    mutable size_t m_rememberedCount = 0;
    mutable std::shared_ptr<const detail::FieldNames> m_remembered;
    QList<int> m_autoFields; // the auto-increment fields
    QString m_selectList;
    qint64 m_tableId = 0;
    std::unique_ptr<RowLocks> m_locks;
    bool m_exclusive = false;
    std::vector<qint64> m_heldLocks;
    bool m_editLock = false;

    State m_state = Inactive;
    Record m_row;
    bool m_hasRow = false;
    Record m_edit;
    const Record *m_overlay = nullptr;
    bool m_modified = false;
    bool m_eof = true;
    bool m_bof = true;

    QString m_primaryName;
    QString m_indexNameSetting;
    int m_indexPos = -1; // position in m_def.indexes, -1 none
    QString m_indexFieldNames;
    std::vector<OrderColumn> m_order;
    bool m_orderUnique = false;

    // Conditions on every statement: master link, range, filter expression.
    QString m_baseSql;
    QList<QVariant> m_baseParams;
    int m_masterParamCount = 0;
    bool m_masterEmpty = false;
    QPointer<Table> m_master;
    QStringList m_masterFields;
    QStringList m_detailFieldNames;
    QList<int> m_masterIndexes;
    QList<int> m_detailFields;
    QList<QMetaObject::Connection> m_masterConnections;
    bool m_rangeActive = false;
    QList<QVariant> m_rangeStart;
    QList<QVariant> m_rangeEnd;
    QString m_filterText;
    QString m_filterSql;
    QVariant m_filterValue;
    std::function<bool(Table &)> m_predicate;
    bool m_filtered = false;

    qint64 m_rowsRead = 0;

    std::unordered_map<quint64, std::unique_ptr<SqlStatement>> m_statements;
    std::unique_ptr<SqlStatement> m_insert;
    // The INSERT that steps the counter of field m_insertSteppingField in
    // itself (Database::takeDeferredIds).
    std::unique_ptr<SqlStatement> m_insertStepping;
    int m_insertSteppingField = -1;
    std::vector<QVariant> *m_heldAppends = nullptr;
    std::unique_ptr<SqlStatement> m_update;
    std::unique_ptr<SqlStatement> m_delete;
    std::unique_ptr<SqlStatement> m_byRowid;
    // Rows read ahead by a move on an engine whose seeks cost a round trip:
    // consecutive rows in key order (`forward` or back), read under these
    // conditions' values and this count of the connection's writes. Moves,
    // First/Last, a refresh, a lock and any change of order or conditions
    // drop or bypass them.
    struct ReadAhead
    {
        bool forward = true;
        std::vector<Record> rows;
        size_t position = 0;
        QList<QVariant> base;
        quint64 writes = 0;
    };
    ReadAhead m_readAhead;
    std::vector<FieldHooks> m_hooks;
    DatasetEvents m_events;
    // The signals emitted per field set, per post and per move go out only
    // once something was connected to them (see connectNotify); a flag stays
    // set after a disconnect.
    bool m_emitFieldChanged = false;
    bool m_emitStateChanged = false;
    bool m_emitPosted = false;
    bool m_emitScrolled = false;
};

} // namespace kwa::db
