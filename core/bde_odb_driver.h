#pragma once

#include "core/object_database.h"
#include "platform/db/database.h"
#include "platform/db/table.h"

#include <QString>

#include <memory>

// The storage driver of the object database over the engine's tables
// (platform/db). Each object file is one table of the engine database named
// by a folder or by an alias: its columns are the declared key fields, then
// "Object", a BLOB holding the object record byte for byte.
//
// The table type follows the database: a folder gives Paradox tables; an
// alias of type "STANDARD" gives Paradox or dBASE tables by its DEFAULT
// DRIVER; any other alias keeps the default type. Paradox tables carry an
// unnamed primary index, which the driver reports and selects under its
// declared name; the default type makes the primary index a unique one under
// its declared name; dBASE tables keep no uniqueness in their indexes, so the
// object files check unique keys themselves before inserts and updates.
//
// One thread: the driver and its tables belong to the thread that opened them.

KWA_DECLARE_ODB_EXCEPTION(EBdePackOnlyAppliesToDbaseTables)
KWA_DECLARE_ODB_EXCEPTION(EBdeTableNotOpenedExclusively)

enum TBdeTableType
{
    ttDefault = 0,
    ttParadox = 1,
    ttDBase = 2,
};

// The engine table of one open object file. It remembers the declared name of
// the table's primary index (the engine's primary index has none).
class TOdbBdeTable : public kwa::db::Table
{
public:
    TOdbBdeTable(
        std::shared_ptr<kwa::db::Database> database, const QString &tableName, TBdeTableType tableType);

    TBdeTableType TableType() const { return m_tableType; }
    QString PrimaryIndexName() const { return primaryIndexName(); }
    void SetPrimaryIndexName(const QString &name) { setPrimaryIndexName(name); }

private:
    TBdeTableType m_tableType;
};

class TBdeOdbDriver : public TOdbDriver
{
public:
    // The name is a folder (an existing directory, native or in Windows form)
    // or the name of an alias of the engine configuration.
    explicit TBdeOdbDriver(const QString &databaseName);
    ~TBdeOdbDriver() override;

    static const TOdbDriverClass &DriverClass();
    // The name of the BLOB column that holds each row's object record.
    static const QString ObjectColumn;

    // Decided when the driver opens.
    TBdeTableType TableType() const { return m_tableType; }
    // The alias name, or empty when the database name is a folder.
    const QString &AliasName() const { return m_aliasName; }
    // The engine database while the driver is opened, else null: that of
    // the folder its path leads to now (kwa::db::Database::now), as its
    // tables follow it.
    const std::shared_ptr<kwa::db::Database> &EngineDatabase() const;

    TOdbFieldTypes SupportedFieldTypes() const override;
    // True for dBASE tables.
    bool NeedsKeyCheckOnInsert() const override;
    bool NeedsKeyCheckOnUpdate() const override;
    // The engine database's transactions.
    void StartTransaction() override;
    void Commit() override;
    void Rollback() override;

protected:
    // Opens the engine database; an unknown alias raises the engine's error
    // (kwa::db::ErrNoSuchAlias).
    void DoOpen(const QString &serverName, const QString &userName, const QString &password) override;
    void DoClose() override;
    qint32 DoOpenObjectFile(const QString &tableName, TObjectFile &file) override;
    qint32 DoOpenObjectFileExclusive(const QString &tableName, TObjectFile &file) override;
    void DoCloseObjectFile(qint32 handle) override;
    void DoDropObjectFile(const QString &tableName) override;
    void DoCreateObjectFile(const QString &tableName, TObjectFile &file) override;
    void DoInsertRow(qint32 handle, TUnorderedList &fields, TObjectStream &stream) override;
    void DoUpdateRow(qint32 handle, TUnorderedList &fields, TObjectStream &stream) override;
    void DoDeleteRow(qint32 handle) override;
    QString DoGetIndexName(qint32 handle) override;
    void DoSetIndexName(qint32 handle, const QString &name) override;
    void DoReadObject(qint32 handle, TObjectStream &stream) override;
    // False when another program (or cursor) holds the row's lock.
    bool DoLockRow(qint32 handle) override;
    void DoUnlockRow(qint32 handle) override;
    bool DoNext(qint32 handle) override;
    bool DoPrior(qint32 handle) override;
    bool DoFirst(qint32 handle) override;
    bool DoLast(qint32 handle) override;
    bool DoFindKey(qint32 handle, TUnorderedList &fields, const TOdbIndex &index) override;
    void DoFindNearest(qint32 handle, TUnorderedList &fields, const TOdbIndex &index) override;
    int DoRecordCount(qint32 handle) override;
    TOdbDriverBookmark DoGetBookmark(qint32 handle) override;
    void DoGotoBookmark(qint32 handle, const TOdbDriverBookmark &bookmark) override;
    void DoFreeBookmark(qint32 handle, TOdbDriverBookmark &bookmark) override;
    bool DoIsEmpty(qint32 handle) override;
    // Only for dBASE tables opened exclusively: rebuilds the table's indexes
    // (rows deleted from our storage leave nothing behind to pack).
    void DoPack(qint32 handle) override;

private:
    TOdbBdeTable &TableOf(qint32 handle) const;
    qint32 OpenTable(const QString &tableName, TObjectFile &file, bool exclusive);
    kwa::db::Database &Engine() const;

    QString m_aliasName;
    TBdeTableType m_tableType = ttDefault;
    // Goes over to the folder there now when the data folder is replaced
    // (EngineDatabase).
    mutable std::shared_ptr<kwa::db::Database> m_database;
};
