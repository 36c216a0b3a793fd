#pragma once

#include "platform/db/table.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QStringList>

#include <vector>

namespace kwa::db {

// A grid's model over a Table cursor: one column per field (or per field of a
// chosen list), one row per visible row of the cursor in its order. Rows are
// read lazily, a page at a time, as the view asks for more (canFetchMore /
// fetchMore); the cursor itself does not move. The model reloads when the
// cursor posts, deletes, opens, closes or shows other rows (index, range,
// filter, master row).
//
// Display texts come from the fields' display texts (get-text hooks apply);
// the edit role gives the field's value. When editable, setData positions the
// cursor on the row, sets the field from the text and posts.
class TableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit TableModel(Table *table, QObject *parent = nullptr);

    Table *table() const { return m_table; }
    // Field names shown as columns; empty: every field.
    void setColumns(const QStringList &fieldNames);
    QStringList columns() const;
    void setPageSize(int rows);
    int pageSize() const { return m_pageSize; }
    void setEditable(bool editable) { m_editable = editable; }
    bool isEditable() const { return m_editable; }

    // The bookmark of a loaded row; the row of a bookmark among the loaded
    // rows (-1 when not loaded).
    Bookmark bookmarkAt(int row) const;
    int rowOf(const Bookmark &bookmark) const;
    // The loaded row the cursor stands on, or -1.
    int currentRow() const;
    // Moves the cursor to a loaded row.
    void setCurrentRow(int row);
    // The message of the last failed setData.
    QString lastError() const { return m_lastError; }

    // Drops the loaded rows and reads the first page again.
    void reload();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    bool canFetchMore(const QModelIndex &parent = QModelIndex()) const override;
    void fetchMore(const QModelIndex &parent = QModelIndex()) override;

private:
    void resolveColumns();
    void loadPage();

    QPointer<Table> m_table;
    QStringList m_columnNames;
    QList<int> m_fields;
    QStringList m_headers;
    std::vector<Record> m_rows;
    bool m_atEnd = true;
    int m_pageSize = 100;
    bool m_editable = false;
    QString m_lastError;
};

} // namespace kwa::db
