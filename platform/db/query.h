#pragma once

#include "platform/db/database.h"
#include "platform/db/field.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

namespace kwa::db::backend {
class Statement;
}

namespace kwa::db {

// One prepared SQLite statement of a database, with value binding in the
// stored forms of field.h (QDate, QTime and QDateTime are bound as the engine
// keeps them: days since 30 December 1899, milliseconds since midnight).
class SqlStatement
{
public:
    // Prepares the first statement of sql; raises EDBEngineError on an error.
    // persistent: a statement kept and reused many times.
    SqlStatement(Database &db, const QString &sql, bool persistent = true);
    // Prepares the statement starting at a UTF-8 offset of a text of several
    // statements; tailOffset receives where the next one starts.
    SqlStatement(Database &db, const QByteArray &utf8, int offset, int *tailOffset);
    ~SqlStatement();
    SqlStatement(const SqlStatement &) = delete;
    SqlStatement &operator=(const SqlStatement &) = delete;

    backend::Statement &handle() const { return *m_stmt; }
    bool isEmpty() const;
    int parameterCount() const;
    // The name of a 1-based parameter with its prefix (":name"), or empty.
    QString parameterName(int index) const;

    // 1-based.
    void bind(int index, const QVariant &value);
    // Steps; true when a row is ready. Raises EDBEngineError on an error
    // (after resetting the statement), the message starting with context.
    bool step(const QString &context = QString());
    void reset();

    int columnCount() const;
    QString columnName(int column) const;
    QVariant column(int column) const;
    qint64 columnInt64(int column) const;
    // After an insert: the new row's rowid; after a change: the rows changed.
    qint64 insertedRowid() const;
    qint64 changes() const;

private:
    std::unique_ptr<backend::Statement> m_stmt;
};

// A parameterised SQL text on a database. Outside values always go in as
// parameters (":name" or "?"), never into the text; table and field names the
// caller builds into the text go through quoteIdentifier.
//
// open() runs a statement that returns rows and gives them as a cursor that
// moves both ways (rows already read are kept); exec() runs statements that
// return none.
class Query : public FieldSource
{
public:
    explicit Query(std::shared_ptr<Database> db, const QString &sql = QString());
    ~Query() override;
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    const std::shared_ptr<Database> &database() const { return m_db; }

    // A new text closes the query and forgets the bound values.
    void setSql(const QString &sql);
    const QString &sql() const { return m_sql; }

    // A named parameter, with or without its prefix (":id" or "id").
    void bindValue(const QString &name, const QVariant &value);
    // The position-th (0-based) parameter written "?".
    void bindValue(int position, const QVariant &value);
    // The next "?" parameter.
    void addBindValue(const QVariant &value);
    void clearBindings();

    // Runs every statement of the text; returns the rows changed by the last
    // one. A parameter without a value raises EDBEngineError (ErrSql).
    int exec();

    void open();
    void close();
    bool isOpen() const { return m_stmt != nullptr || m_opened; }

    // Moves: true when a row is current afterwards (Next past the last row
    // and Prior before the first answer false and stay).
    bool first();
    bool next();
    bool prior();
    bool last();
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }
    bool isEmpty();
    // Reads every remaining row to count them.
    int recordCount();

    int fieldCount() const override;
    QStringList fieldNames() const;
    Field field(int index);
    // Matched without case; raises EDBEngineError (ErrNoSuchField).
    Field fieldByName(const QString &name);
    // An invalid Field when none.
    Field findField(const QString &name);

    // A name quoted for SQL ("Poll Id" -> "\"Poll Id\"").
    static QString quoteIdentifier(const QString &name);
    // An expression (a column, a parameter) compared and sorted without case
    // on the database's engine, as SQLite's NOCASE does on every engine:
    // both sides of a comparison go through it, and an order's term.
    static QString noCase(const Database &db, const QString &expression);

    // FieldSource
    const FieldDef &fieldDef(int index) const override;
    QVariant storedValue(int index) const override;
    void setStoredValue(int index, const QVariant &value) override;
    FieldHooks &fieldHooks(int index) override;
    QString sourceName() const override;

private:
    void checkOpen() const;
    void bindAll(SqlStatement &statement, int &positional);
    bool fetch();
    void describeColumns();

    std::shared_ptr<Database> m_db;
    QString m_sql;
    QHash<QString, QVariant> m_named;
    QList<QVariant> m_positional;
    std::unique_ptr<SqlStatement> m_stmt;
    bool m_opened = false;
    bool m_done = false;
    std::vector<QList<QVariant>> m_rows;
    qsizetype m_pos = -1;
    bool m_eof = true;
    bool m_bof = true;
    QList<FieldDef> m_fields;
    std::vector<FieldHooks> m_hooks;
};

} // namespace kwa::db
