#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class tEventFile;
class tHistoryEvent;

namespace kwa::db {
class Database;
}

// The events of an event file by their position in "HisEvId" order, for a
// window that shows a few of many: counting the events and reading a run of
// them costs what the run costs, not what the file holds. The events are read
// as the file reads them (a row that cannot be read comes as its placeholder),
// without attaching their actions to a machine.
//
// It reads the file's table beside the file's own cursor, which it never
// moves. One thread: the program's.
class TEventRows
{
public:
    // The file must be open; raises when its driver keeps no engine table.
    explicit TEventRows(tEventFile &file);
    // Only the events of `ids`, in that order (a port's share of the pending
    // queue): an event no longer in the file is left out of the run read.
    TEventRows(tEventFile &file, QStringList ids);
    ~TEventRows();

    int Count() const;
    // The events at the positions from `first` (0 upwards), at most `count`.
    std::vector<std::unique_ptr<tHistoryEvent>> Read(int first, int count) const;

private:
    // The file's database, that of the folder its path leads to now.
    const std::shared_ptr<kwa::db::Database> &Db() const;
    mutable std::shared_ptr<kwa::db::Database> m_db;
    QString m_countSql;
    QString m_readSql;
    // The id-list form: the events are found one by one on the key.
    bool m_byIds = false;
    QStringList m_ids;
    QString m_findSql;
};
