#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace kwa::db {
class Database;
class Table;
} // namespace kwa::db

// The settings value of "Qd4InvtUpdate"/"File Name" that stands for no file.
inline const QString NoInventoryFile = QStringLiteral("NO FILE ON RECORD");

// The report table of a poll's class as the inventory interface reads it.
struct TPluReportTable
{
    QString TableName;
    QString QuantityField;
    QString AmountField;
    QString ItemField;
};
// The item report table of a report class: "tEcrRptKwa3000Plu" with
// "Count", "Total" and "Memory Number" for tEcrRptKwa3000PLU; false for
// every other class.
bool FindPluReportTable(const QString &ecrRptClass, TPluReportTable &table);

// The inventory interface's tables, all in the data alias's database:
//  - "AllPolls", the poll index (created with its definition when missing),
//    with the case-insensitive index "InventoryUpdate" over "Report Name;
//    Poll Type; Polled Area" added when it lacks it;
//  - "Qd4InventoryUpdate", the criteria of the polls handed over (created
//    with the one row "PLU", "Z", "AREA 1");
//  - "Updated", the polls handed over, known by "Poll Date", "Ecr Date",
//    "Machine Id", "Store Number" and "Machine Number";
//  - "Updatable", the qualifying polls not yet handed over, rebuilt every
//    time the tables are opened.
// A table that exists but cannot be opened is reported, never replaced.
// No widgets; one thread.
class TdmInvtUpdate : public QObject
{
    Q_OBJECT

public:
    explicit TdmInvtUpdate(QObject *parent = nullptr);
    ~TdmInvtUpdate() override;

    // Opens (and makes) the tables and rebuilds "Updatable"; a second call
    // while they are open does nothing. Errors pass to the caller.
    void OpenInventoryTables();
    void CloseInventoryTables();
    bool TablesOpen() const { return m_open; }

    // "Updatable", on its first row after opening.
    kwa::db::Table *Updatable() const { return m_updatable.get(); }
    // Appends every qualifying poll of the poll index that "Updated" does not
    // hold to the emptied "Updatable", in poll id order.
    void RebuildUpdatable();

    // Writes one poll into the inventory file and records it as handed over.
    // Answers an empty text on success, else the message for the user
    // ("No more non-updated polls.", "Not Found", "Table Error", or why the
    // file or a value could not be written); nothing is written then.
    QString ExportPollToInventory(int pollId, const QString &fileName);

private:
    std::shared_ptr<kwa::db::Database> m_db;
    std::unique_ptr<kwa::db::Table> m_updatable;
    bool m_open = false;
};
