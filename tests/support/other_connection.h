#pragma once

#include "platform/db/database.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <sqlite3.h>

#include <functional>
#include <stdexcept>
#include <string>

// A connection of its own to a database folder's file, as another copy of
// the program or another PC has: what it changes reaches this process's
// connection only through the file. Each change is one transaction, written
// as the table layer writes it (the table and its catalogue row together).
class OtherConnection
{
public:
    explicit OtherConnection(const kwa::db::Database &db)
    {
        if (sqlite3_open_v2(db.filePath().toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            fail("open");
        sqlite3_busy_timeout(m_db, 5000);
    }
    ~OtherConnection() { sqlite3_close(m_db); }
    OtherConnection(const OtherConnection &) = delete;
    OtherConnection &operator=(const OtherConnection &) = delete;

    // Holds the database's write lock, as another program's open
    // transaction does, until release().
    void holdWriteLock() { exec("BEGIN IMMEDIATE"); }
    void release() { exec("ROLLBACK"); }

    // Drops the table with its catalogue row and counters.
    void dropTable(const QString &table)
    {
        inTransaction([&] {
            exec("DROP TABLE " + quoted(table));
            exec("DELETE FROM _kwa_tables WHERE name = " + literal(table));
            exec("DELETE FROM _kwa_autoinc WHERE tbl = " + literal(table));
        });
    }

    // Drops a field (an older copy of the table, without it).
    void dropField(const QString &table, const QString &field)
    {
        inTransaction([&] {
            QJsonObject definition = catalogue(table);
            QJsonArray kept;
            for (const QJsonValue &value : definition.value(QStringLiteral("fields")).toArray()) {
                if (value.toObject().value(QStringLiteral("name")).toString() != field)
                    kept.append(value);
            }
            definition.insert(QStringLiteral("fields"), kept);
            exec("ALTER TABLE " + quoted(table) + " DROP COLUMN " + quoted(field));
            setCatalogue(table, definition);
        });
    }

    // Gives a field another kind and size (a table another program made
    // otherwise), emptying its column.
    void changeField(const QString &table, const QString &field, const QString &kind, int size)
    {
        inTransaction([&] {
            QJsonObject definition = catalogue(table);
            QJsonArray fields = definition.value(QStringLiteral("fields")).toArray();
            for (qsizetype i = 0; i < fields.size(); ++i) {
                QJsonObject object = fields[i].toObject();
                if (object.value(QStringLiteral("name")).toString() == field) {
                    object.insert(QStringLiteral("kind"), kind);
                    object.insert(QStringLiteral("size"), size);
                    fields[i] = object;
                }
            }
            definition.insert(QStringLiteral("fields"), fields);
            exec("ALTER TABLE " + quoted(table) + " DROP COLUMN " + quoted(field));
            exec("ALTER TABLE " + quoted(table) + " ADD COLUMN " + quoted(field));
            setCatalogue(table, definition);
        });
    }

private:
    [[noreturn]] void fail(const char *what) const
    {
        throw std::runtime_error(std::string("other connection: ") + what + ": " + sqlite3_errmsg(m_db));
    }

    static std::string quoted(const QString &name) { return "\"" + name.toStdString() + "\""; }
    static std::string literal(const QString &text)
    {
        QString escaped = text;
        escaped.replace(QLatin1Char('\''), QLatin1String("''"));
        return "'" + escaped.toStdString() + "'";
    }

    void exec(const std::string &sql)
    {
        if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(sql.c_str());
    }

    void inTransaction(const std::function<void()> &work)
    {
        exec("BEGIN IMMEDIATE");
        try {
            work();
        } catch (...) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        exec("COMMIT");
    }

    QJsonObject catalogue(const QString &table)
    {
        sqlite3_stmt *stmt = nullptr;
        const std::string sql = "SELECT definition FROM _kwa_tables WHERE name = " + literal(table);
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            fail("read the catalogue");
        QByteArray text;
        if (sqlite3_step(stmt) == SQLITE_ROW)
            text = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
        return QJsonDocument::fromJson(text).object();
    }

    void setCatalogue(const QString &table, const QJsonObject &definition)
    {
        exec("UPDATE _kwa_tables SET definition = "
            + literal(QString::fromUtf8(QJsonDocument(definition).toJson(QJsonDocument::Compact)))
            + " WHERE name = " + literal(table));
    }

    sqlite3 *m_db = nullptr;
};
