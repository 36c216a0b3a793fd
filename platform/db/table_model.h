#pragma once

#include "platform/db/table.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QStringList>

#include <map>
#include <vector>

namespace kwa::db {

// A grid's model over a Table cursor: one column per field (or per field of a
// chosen list), one row per visible row of the cursor in its order; the cursor
// itself does not move. The model reloads when the cursor posts, deletes,
// opens, closes or shows other rows (index, range, filter, master row).
//
// Rows are read lazily, a page at a time. The model opens on its first page
// without counting the rows: further pages are read in order as the view
// asks for more (canFetchMore / fetchMore), and rowCount() is the rows read
// so far. The rows are counted once, when the view goes far: the cursor
// stands on a row beyond the rows read and the page after them (the last
// row, a row found by key), the view asks for the real extent (countRows:
// the scroll bar taken, Ctrl+End), or the rows read reach MaxPages pages.
// From then on rowCount() is the count and a page is read where the view asks
// for it, from the nearer end of the rows: going to the last row of a large
// table reads its last page only, and at most MaxPages pages are kept (those
// nearest the page read last). Under a filter predicate the rows cannot be
// counted without reading them all: the pages are read in order from the
// first row and all read rows are kept.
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

    // The most pages kept while rows are read by position, and the most read
    // in order before the rows are counted.
    static constexpr int MaxPages = 64;

    // True when rowCount() is every visible row: counted, or all read.
    bool isCounted() const { return m_byPosition || m_atEnd; }
    // Counts the rows now, unless they are counted or cannot be counted
    // without reading them (a filter predicate): the rows past those read
    // are inserted, to be read by position as the view shows them.
    void countRows();
    // The counts this model has asked of the engine (of the rows, of a
    // row's place).
    int countsMade() const { return m_countsMade; }

    // The bookmark of a row (reading its page when needed); the row of a
    // bookmark (-1 when it is not among the rows, or, under a filter
    // predicate, not read yet). Finding a row beyond those read counts the
    // rows.
    Bookmark bookmarkAt(int row) const;
    int rowOf(const Bookmark &bookmark);
    // The row the cursor stands on, or -1.
    int currentRow();
    // Moves the cursor to a row.
    void setCurrentRow(int row);
    // The rows held now.
    int loadedRowCount() const;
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
    // Drops the rows held and reads the first page.
    void loadRows();
    // The page of rows after those read in order so far.
    std::vector<Record> readNextPage() const;
    // The row of a bookmark among the rows read in order from `from` on.
    int rowInOrder(const Bookmark &bookmark, size_t from = 0) const;
    // The row's record, its page read when needed; null when it cannot be read.
    const Record *recordAt(int row) const;
    // A page of rows by position, read when not held; null past the rows or
    // when it cannot be read.
    const std::vector<Record> *page(int number) const;

    QPointer<Table> m_table;
    QStringList m_columnNames;
    QList<int> m_fields;
    QStringList m_headers;
    // Counted, by position: the row count and the pages held by page number.
    bool m_byPosition = false;
    int m_count = 0;
    mutable std::map<int, std::vector<Record>> m_pages;
    mutable int m_lastPage = 0;
    // Before the count (and under a filter predicate): the rows read in
    // order so far, and whether they are all.
    std::vector<Record> m_rows;
    bool m_atEnd = true;
    int m_countsMade = 0;
    int m_pageSize = 100;
    bool m_editable = false;
    QString m_lastError;
};

} // namespace kwa::db
