#pragma once

#include "platform/dataui/data_controls.h"
#include "platform/db/persistent_fields.h"
#include "platform/db/table_model.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QStyledItemDelegate>
#include <QTableView>

#include <functional>
#include <utility>

// The data grid: a table view over a DataSource's cursor. The rows come from
// the table layer's model (read a page at a time; a window never copies a
// table to show it); the row the cursor stands on shows the record being
// edited, and a record being inserted shows as an extra row at the end.
//
// The grid's current row and the cursor follow each other: moving in the
// grid moves the cursor (which posts or cancels a pending edit, as every move
// does), and moving the cursor moves the grid. Typing into a cell puts the
// record into edit mode and sets the field through its set-text; the record
// is posted when the cursor leaves it or when the window posts.
//
// Columns: one per field of the table in field order, then its look-up fields
// (default columns), or the fields given, look-up fields among them. Column
// titles are the fields' display labels (platform/db/persistent_fields.h). Look-up
// columns are read-only. A column may carry a pick list (its editor is a list
// of those texts). Multi-select lets the user select several rows; their
// bookmarks are read with selectedBookmarks.
//
// Everything runs on the GUI thread.
namespace kwa::dataui {

using kwa::db::LookupField;

// A view over a table model opens on the model's first page, which grows as
// the view scrolls down. This counts the model's rows when the view needs
// their real extent: the vertical scroll bar taken or sent to its end, and
// Ctrl+End (the last row). `rows` gives the view's table model (null: none).
void countRowsWhenFar(QAbstractItemView *view, std::function<kwa::db::TableModel *()> rows);

class GridModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit GridModel(QObject *parent = nullptr);

    void setTable(kwa::db::Table *table);
    kwa::db::Table *table() const { return m_table.data(); }
    kwa::db::TableModel *rows() const { return m_rows; }
    void setColumns(const QStringList &fieldNames);
    QString columnField(int column) const;
    int columnOf(const QString &fieldName) const;
    // The look-up field a column shows, or null for a stored field.
    LookupField *lookupAt(int column) const;
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    // The numbers a field's cells take (within the stored field's range): a
    // typed number beyond them is refused with the format's message and
    // nothing is stored.
    void setNumberFormat(const QString &fieldName, const NumberFormat &format);
    NumberFormat numberFormat(const QString &fieldName) const;
    // The characters the text cells take (every one when unset): a text
    // holding another is refused, naming the field and the character.
    std::function<bool(char32_t)> takesCharacter;
    // True once after setData refused a value.
    bool takeRefused() { return std::exchange(m_refused, false); }
    // True while the message of a refused value is up: the focus leaving the
    // editor for the message is no second commit.
    bool isRefusing() const { return m_refusing; }

    // The row that shows the cursor's record (loading pages until it is
    // loaded); -1 when none.
    int cursorRow();
    // The row of the record being inserted, -1 when none.
    int insertRow() const;
    // Moves the cursor to a row; false (with the message shown) when the
    // move failed.
    bool moveCursorTo(int row);
    kwa::db::Bookmark bookmarkAt(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    bool canFetchMore(const QModelIndex &parent = QModelIndex()) const override;
    void fetchMore(const QModelIndex &parent = QModelIndex()) override;

private:
    // A grid column: a column of the rows' model, or a look-up field whose
    // key is read from a column of the rows' model.
    struct Column
    {
        QString name;
        int source = -1;
        QPointer<LookupField> lookup;
        int keySource = -1;
    };

    bool showsCursorRecord(int row) const;
    // Gives the rows' model the stored fields the asked names need; its
    // reset maps the grid's columns (mapColumns).
    void applyColumns();
    void mapColumns();

    QPointer<kwa::db::Table> m_table;
    kwa::db::TableModel *m_rows = nullptr;
    // The names asked for (empty: default columns) and the columns shown.
    QStringList m_names;
    QList<Column> m_columns;
    QList<QMetaObject::Connection> m_connections;
    bool m_readOnly = false;
    bool m_inserting = false;
    bool m_refused = false;
    bool m_refusing = false;
    QHash<QString, NumberFormat> m_formats;
};

class DBGrid : public QTableView, public DataAware
{
    Q_OBJECT

public:
    explicit DBGrid(QWidget *parent = nullptr);

    GridModel *gridModel() const { return m_model; }
    // Default columns (every field in field order) or the fields named.
    void setColumns(const QStringList &fieldNames = QStringList());
    QString columnField(int column) const { return m_model->columnField(column); }
    int columnOf(const QString &fieldName) const { return m_model->columnOf(fieldName); }
    // The column's editor offers these texts; an empty list removes it.
    void setPickList(int column, const QStringList &items);
    QStringList pickList(int column) const { return m_pickLists.value(column); }
    void setMultiSelect(bool on);
    bool multiSelect() const { return m_multiSelect; }
    // Asked before a new current row moves the cursor (which posts a record
    // being edited); false keeps the cursor, and the grid, where they are.
    std::function<bool()> beforeMove;
    // Run after a new current row moved the cursor.
    std::function<void()> afterMove;
    // The bookmarks of the selected rows (the current row when none).
    QList<kwa::db::Bookmark> selectedBookmarks() const;
    // Makes a column current on the cursor's row.
    void selectColumn(int column);
    int currentColumn() const;
    // The numbers a field's cells take (GridModel::setNumberFormat).
    void setNumberFormat(const QString &fieldName, const NumberFormat &format)
    {
        m_model->setNumberFormat(fieldName, format);
    }
    // Commits a cell editor still open; false (the editor closed, the cell
    // showing the record's value) when its value was refused.
    bool updateRecord() override;

signals:
    // A column title was clicked.
    void titleClicked(int column, const QString &fieldName);

protected:
    void showField() override;
    QObject *self() override { return this; }
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    // A refused value keeps its editor open while the user is in it (Tab,
    // Enter): the cell is not left.
    void commitData(QWidget *editor) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    void followCursor();

    GridModel *m_model;
    QHash<int, QStringList> m_pickLists;
    bool m_multiSelect = false;
    bool m_syncing = false;
    bool m_commitRefused = false;
    kwa::db::Table *m_boundTable = nullptr;
    QMetaObject::Connection m_scrolled;
};

// The editor of pick-list columns.
class PickListDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit PickListDelegate(DBGrid *grid);
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

private:
    DBGrid *m_grid;
};

} // namespace kwa::dataui
