/*
 * Shows a table's rows in a grid, keeps the grid's current row and the table's cursor on one
 * record, and writes edited cells into it. The model lays its own columns, and an extra row for a
 * record being inserted, over a rows' model made for the table. A typed text goes from the cell
 * editor through the delegate to setData, which judges it before the table enters edit mode;
 * commitData, closeEditor and updateRecord act on a refusal. Moves run both ways between grid and
 * table, and m_syncing stops one from setting off the other.
 */
#include "platform/dataui/db_grid.h"

#include "platform/base/exception.h"
#include "platform/base/field_utils.h"
#include "platform/ui/item_keys.h"
#include "platform/ui/message_dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>

using kwa::db::Bookmark;
using kwa::db::DisplayLabel;
using kwa::db::Field;
using kwa::db::Table;

namespace kwa::dataui {

// --- Counting the rows when the view goes far ---------------------------------

namespace {

// Has the rows counted just before the user jumps far (Ctrl+End, or the scroll bar pressed or sent
// to its end), so that the jump can reach the real last row and not just the last one read so far.
// It is a child of the view and goes with it.
class FarRowsCounter : public QObject
{
public:
    FarRowsCounter(QAbstractItemView *view, std::function<kwa::db::TableModel *()> rows)
        : QObject(view)
        , m_view(view)
        , m_rows(std::move(rows))
    {
        view->installEventFilter(this);
        QScrollBar *bar = view->verticalScrollBar();
        connect(bar, &QAbstractSlider::sliderPressed, this, [this]() { count(); });
        connect(bar, &QAbstractSlider::actionTriggered, this, [this](int action) {
            // When the rows were counted earlier, count() answers false and the bar's own jump
            // already ends at the right place. Otherwise the scroll is queued, so it runs after
            // the bar has finished the current action and not in the middle of it.
            if (action != QAbstractSlider::SliderToMaximum || !count())
                return;
            // The slider went to the end of the rows read; the end is further now.
            QMetaObject::invokeMethod(m_view, &QAbstractItemView::scrollToBottom, Qt::QueuedConnection);
        });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_view && event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_End && (key->modifiers() & Qt::ControlModifier))
                count();
        }
        // The key is never swallowed: the view still handles Ctrl+End itself, now with the counted
        // rows.
        return false;
    }

private:
    // True when the rows were counted now.
    bool count()
    {
        kwa::db::TableModel *rows = m_rows();
        if (!rows || rows->isCounted())
            return false;
        rows->countRows();
        return rows->isCounted();
    }

    QAbstractItemView *m_view;
    // Asked anew at each count rather than kept as a pointer, because GridModel::setTable deletes
    // the rows' model and makes another.
    std::function<kwa::db::TableModel *()> m_rows;
};

} // namespace

void countRowsWhenFar(QAbstractItemView *view, std::function<kwa::db::TableModel *()> rows)
{
    new FarRowsCounter(view, std::move(rows));
}

// --- GridModel ----------------------------------------------------------------

GridModel::GridModel(QObject *parent)
    : QAbstractTableModel(parent)
{ }

// Everything from the old table is dropped and the new rows' model built within one reset, so
// views never see a half-changed model. Deleting m_rows ends its connections by itself;
// m_connections holds only those to the table, which lives on. A null table leaves a model without
// rows or columns. The column names asked for are kept for the new table.
void GridModel::setTable(Table *table)
{
    beginResetModel();
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    delete m_rows;
    m_rows = nullptr;
    m_table = table;
    m_inserting = false;
    if (table) {
        m_rows = new kwa::db::TableModel(table, this);
        // A reset of the rows' model is passed on as a reset of this one. The insert flag and the
        // columns are refreshed before endResetModel, since views ask for the row and column
        // counts as soon as the reset ends.
        connect(m_rows, &QAbstractItemModel::modelAboutToBeReset, this, [this]() { beginResetModel(); });
        connect(m_rows, &QAbstractItemModel::modelReset, this, [this]() {
            m_inserting = m_table && m_table->state() == Table::Insert;
            mapColumns();
            endResetModel();
        });
        connect(m_rows, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex &, int first, int last) { beginInsertRows(QModelIndex(), first, last); });
        connect(m_rows, &QAbstractItemModel::rowsInserted, this, [this]() { endInsertRows(); });
        m_connections.append(connect(table, &Table::stateChanged, this, [this]() {
            const bool inserting = m_table && m_table->state() == Table::Insert;
            // A state change that neither starts nor ends an insert, such as browsing to editing,
            // keeps the row count. Only the cursor's row is repainted, as it switches between the
            // stored values and those of the record being edited.
            if (inserting == m_inserting) {
                const int row = cursorRow();
                if (row >= 0)
                    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
                return;
            }
            // A record being inserted shows after the last row.
            if (inserting)
                m_rows->countRows();
            beginResetModel();
            m_inserting = inserting;
            endResetModel();
        }));
        m_connections.append(connect(table, &Table::fieldChanged, this, [this](int) {
            // The whole row is repainted, not one cell, because a look-up column shows a text that
            // depends on another field, its key. Unlike cursorRow, this reads no further rows: a
            // row not read yet needs no repaint.
            const int row = m_inserting ? insertRow() : m_rows->currentRow();
            if (row >= 0)
                emit dataChanged(index(row, 0), index(row, columnCount() - 1));
        }));
        m_inserting = table->state() == Table::Insert;
    }
    mapColumns();
    endResetModel();
    // Left until after endResetModel, because setting the columns resets the rows' model, and that
    // reset is passed on as one of this model.
    if (table && !m_names.isEmpty())
        applyColumns();
}

void GridModel::setColumns(const QStringList &fieldNames)
{
    m_names = fieldNames;
    if (m_rows)
        applyColumns();
}

void GridModel::applyColumns()
{
    // The rows' model reads the stored fields asked for and the keys of the
    // look-up fields asked for; its reset maps the grid's columns.
    QStringList source;
    for (const QString &name : std::as_const(m_names))
        if (!LookupField::find(m_table, name))
            source.append(name);
    if (!m_names.isEmpty()) {
        for (const QString &name : std::as_const(m_names)) {
            const LookupField *lookup = LookupField::find(m_table, name);
            // A key is added only when it is not asked for already. With the names A and L, where
            // L looks up by K, the rows' model reads A and K; mapColumns then shows A from source
            // 0 and L with key source 1, and K gets no column of its own.
            if (lookup && !source.contains(lookup->keyField, Qt::CaseInsensitive))
                source.append(lookup->keyField);
        }
    }
    m_rows->setColumns(source);
}

// Rebuilds the grid's columns from what the rows' model reads at the moment. Without names asked
// for, its columns come first and the table's look-up fields after them; otherwise the order of
// the names holds. Names are compared without regard to case, and a name found neither as a
// look-up nor as a source column is left out.
void GridModel::mapColumns()
{
    m_columns.clear();
    if (!m_rows)
        return;
    const QStringList source = m_rows->columns();
    if (source.isEmpty())
        return;
    auto sourceOf = [&source](const QString &name) {
        for (int i = 0; i < source.size(); ++i)
            if (source[i].compare(name, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    };
    auto lookupColumn = [&sourceOf](LookupField *lookup) {
        Column c;
        c.name = lookup->fieldName();
        c.lookup = lookup;
        c.keySource = sourceOf(lookup->keyField);
        return c;
    };
    if (m_names.isEmpty()) {
        for (int i = 0; i < source.size(); ++i)
            m_columns.append(Column {source[i], i, nullptr, -1});
        for (LookupField *lookup : LookupField::fieldsOf(m_table))
            m_columns.append(lookupColumn(lookup));
        return;
    }
    for (const QString &name : std::as_const(m_names)) {
        if (LookupField *lookup = LookupField::find(m_table, name)) {
            m_columns.append(lookupColumn(lookup));
            continue;
        }
        const int at = sourceOf(name);
        if (at >= 0)
            m_columns.append(Column {source[at], at, nullptr, -1});
    }
}

QString GridModel::columnField(int column) const
{
    return column >= 0 && column < m_columns.size() ? m_columns[column].name : QString();
}

LookupField *GridModel::lookupAt(int column) const
{
    return column >= 0 && column < m_columns.size() ? m_columns[column].lookup.data() : nullptr;
}

int GridModel::columnOf(const QString &fieldName) const
{
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].name.compare(fieldName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// The extra row lies just past the rows read: with 20 rows (0 to 19) it is row 20, and rowCount
// answers 21. Without an insert the result is -1, which equals no real row.
int GridModel::insertRow() const
{
    return m_inserting && m_rows ? m_rows->rowCount() : -1;
}

// Finds the row of the table's cursor, reading further batches until it turns up or no more can be
// read. It is -1 for no table, a closed one or one without a current row. The call can therefore
// add rows to the model.
int GridModel::cursorRow()
{
    if (!m_table || !m_table->isOpen() || !m_rows)
        return -1;
    if (m_inserting)
        return insertRow();
    if (!m_table->hasCurrentRow())
        return -1;
    int row = m_rows->currentRow();
    while (row < 0 && m_rows->canFetchMore()) {
        fetchMore();
        row = m_rows->currentRow();
    }
    return row;
}

Bookmark GridModel::bookmarkAt(int row) const
{
    return m_rows ? m_rows->bookmarkAt(row) : Bookmark();
}

// True when the cells of a row must come from the table's live record, whose changes are not
// posted yet, and not from the rows' model. That holds for the extra row while inserting, or for
// the cursor's row while editing; in browsing no row qualifies.
bool GridModel::showsCursorRecord(int row) const
{
    if (!m_table || !m_table->isOpen())
        return false;
    if (m_inserting)
        return row == insertRow();
    return m_table->state() == Table::Edit && m_rows->bookmarkAt(row) == m_table->bookmark();
}

bool GridModel::moveCursorTo(int row)
{
    // Negative rows must be turned away before the comparison below, since insertRow is -1 outside
    // an insert and would match them.
    if (!m_table || !m_rows || row < 0)
        return false;
    if (row == insertRow())
        return true;
    const Bookmark target = m_rows->bookmarkAt(row);
    if (!target.isValid())
        return false;
    // The cursor is on that record already, so the table is left alone and an edit under way there
    // goes on.
    if (m_table->hasCurrentRow() && m_table->bookmark() == target && m_table->state() != Table::Insert)
        return true;
    try {
        m_table->gotoBookmark(target);
        return true;
    } catch (const Exception &e) {
        // The table refused to leave its record. The user is told and false goes back, on which
        // DBGrid::currentChanged returns to the cursor's row.
        kwa::ui::showMessage(e.message());
        return false;
    }
}

int GridModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_rows)
        return 0;
    return m_rows->rowCount() + (m_inserting ? 1 : 0);
}

int GridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_rows ? 0 : int(m_columns.size());
}

QVariant GridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !m_rows || index.column() >= m_columns.size()
        || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    const Column &column = m_columns[index.column()];
    if (column.lookup) {
        if (showsCursorRecord(index.row()))
            return column.lookup->text();
        // The extra row has no counterpart in the rows' model, and a key that is not read there
        // has no source column; both show an empty text.
        if (column.keySource < 0 || index.row() >= m_rows->rowCount())
            return QString();
        return column.lookup->textForKey(m_rows->data(m_rows->index(index.row(), column.keySource), Qt::EditRole));
    }
    if (showsCursorRecord(index.row())) {
        const Field f = m_table->findField(column.name);
        if (!f.isValid())
            return QVariant();
        return role == Qt::DisplayRole ? f.displayText() : f.text();
    }
    return m_rows->data(m_rows->index(index.row(), column.source), Qt::DisplayRole);
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row headers count from 1, so row 0 shows 1; the record being inserted shows a star.
    if (orientation == Qt::Vertical && role == Qt::DisplayRole)
        return section == insertRow() ? QVariant(QStringLiteral("*")) : QVariant(section + 1);
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        const QString name = columnField(section);
        return name.isEmpty() ? QVariant() : QVariant(DisplayLabel(m_table, name));
    }
    return QVariant();
}

Qt::ItemFlags GridModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // Look-up columns stay read-only because their text is derived from the key field; setData
    // turns them away as well.
    if (!m_readOnly && index.isValid() && index.column() < m_columns.size() && !m_columns[index.column()].lookup)
        f |= Qt::ItemIsEditable;
    return f;
}

void GridModel::setNumberFormat(const QString &fieldName, const NumberFormat &format)
{
    // Names are kept in lower case so that they match however the caller writes them. An invalid
    // format takes the limit off the field.
    if (format.isValid())
        m_formats.insert(fieldName.toLower(), format);
    else
        m_formats.remove(fieldName.toLower());
}

NumberFormat GridModel::numberFormat(const QString &fieldName) const
{
    return m_formats.value(fieldName.toLower());
}

// Judges the text first and touches the table only afterwards, so a refused text neither moves the
// cursor nor starts an edit. A refusal sets m_refused, from which the grid learns that the editor
// should keep its text; m_refusing is up just while the message is open.
bool GridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || !m_table || m_readOnly || index.column() >= m_columns.size()
        || m_columns[index.column()].lookup)
        return false;
    const NumberFormat format = numberFormat(columnField(index.column()));
    if (format.isValid()) {
        const Field f = m_table->findField(columnField(index.column()));
        // A field with text hooks shows and takes its own texts.
        const QString refusal = f.isValid() && !f.hasTextHooks()
            ? format.within(NumberFormat::ofKind(f.kind())).refusalOfText(value.toString())
            : QString();
        if (!refusal.isEmpty()) {
            m_refused = true;
            m_refusing = true;
            kwa::ui::showMessage(refusal);
            m_refusing = false;
            return false;
        }
    }
    // Only text fields without a number format are checked by character; numbers are judged by
    // their format or by the field.
    if (takesCharacter && !format.isValid()) {
        const Field f = m_table->findField(columnField(index.column()));
        const kwa::db::FieldKind kind = f.isValid() ? f.kind() : kwa::db::FieldKind::Alpha;
        const bool text = kind == kwa::db::FieldKind::Alpha || kind == kwa::db::FieldKind::Memo;
        // What the cell held (a text received from the register) was not typed.
        const QString held = text ? data(index, Qt::EditRole).toString() : QString();
        if (const std::optional<char32_t> refused
            = text ? kwa::FirstTypedRefused(value.toString(), held, takesCharacter) : std::nullopt) {
            m_refused = true;
            m_refusing = true;
            kwa::ui::showMessage(kwa::CharacterRefusal(columnField(index.column()), *refused));
            m_refusing = false;
            return false;
        }
    }
    try {
        // The cursor is moved and the edit started only when the row is not the live record
        // already, so a second cell changed in the same row joins the edit or insert under way.
        if (!showsCursorRecord(index.row())) {
            if (!moveCursorTo(index.row()))
                return false;
            m_table->edit();
        }
        Field f = m_table->fieldByName(columnField(index.column()));
        f.setText(value.toString());
        // The row is asked for again instead of taken from the index, which may be out of date
        // after the cursor moved. The whole row is announced so that look-up texts follow a
        // changed key.
        const int row = cursorRow();
        if (row >= 0)
            emit dataChanged(this->index(row, 0), this->index(row, columnCount() - 1));
        return true;
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
        return false;
    }
}

bool GridModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_rows && m_rows->canFetchMore();
}

void GridModel::fetchMore(const QModelIndex &parent)
{
    if (!parent.isValid() && m_rows)
        m_rows->fetchMore();
}

// --- DBGrid -------------------------------------------------------------------

DBGrid::DBGrid(QWidget *parent)
    : QTableView(parent)
    , m_model(new GridModel(this))
{
    setModel(m_model);
    setItemDelegate(new PickListDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
        | QAbstractItemView::AnyKeyPressed);
    horizontalHeader()->setSectionsClickable(true);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this,
        [this](int column) { emit titleClicked(column, columnField(column)); });
    countRowsWhenFar(this, [this]() { return m_model->rows(); });
    kwa::ui::passTabOn(this);
    // Connected after setModel, so the view's own handling of the reset, which drops the current
    // index, has run before followCursor sets it again.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this]() {
        // Look-up columns are as wide as their display width in characters.
        for (int column = 0; column < m_model->columnCount(); ++column) {
            const LookupField *lookup = m_model->lookupAt(column);
            if (lookup && lookup->displayWidth > 0)
                setColumnWidth(column, fontMetrics().averageCharWidth() * lookup->displayWidth + 8);
        }
        followCursor();
    });
}

void DBGrid::setColumns(const QStringList &fieldNames)
{
    m_model->setColumns(fieldNames);
    // Pick lists are kept by column number, which means another field after this call, so they
    // have to be set after the columns.
    m_pickLists.clear();
}

void DBGrid::setPickList(int column, const QStringList &items)
{
    if (items.isEmpty())
        m_pickLists.remove(column);
    else
        m_pickLists.insert(column, items);
}

void DBGrid::setMultiSelect(bool on)
{
    m_multiSelect = on;
    setSelectionBehavior(on ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
    setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

QList<Bookmark> DBGrid::selectedBookmarks() const
{
    QList<Bookmark> marks;
    if (selectionModel()) {
        // selectedRows gives only rows selected across all columns. When none of them yields a
        // valid bookmark, the answer is the cursor's record, so a caller gets an empty list only
        // without a current row.
        for (const QModelIndex &index : selectionModel()->selectedRows()) {
            const Bookmark b = m_model->bookmarkAt(index.row());
            if (b.isValid())
                marks.append(b);
        }
    }
    if (marks.isEmpty() && m_model->table() && m_model->table()->hasCurrentRow())
        marks.append(m_model->table()->bookmark());
    return marks;
}

void DBGrid::selectColumn(int column)
{
    const int row = m_model->cursorRow();
    if (row >= 0 && column >= 0 && column < m_model->columnCount()) {
        // The flag keeps currentChanged from taking this for a move by the user, which would run
        // beforeMove and afterMove.
        m_syncing = true;
        setCurrentIndex(m_model->index(row, column));
        m_syncing = false;
    }
}

int DBGrid::currentColumn() const
{
    return currentIndex().isValid() ? currentIndex().column() : 0;
}

bool DBGrid::updateRecord()
{
    // A cell editor still open is committed into the record.
    if (state() == QAbstractItemView::EditingState) {
        QWidget *editor = indexWidget(currentIndex());
        if (!editor)
            editor = focusWidget();
        if (editor && editor != this) {
            commitData(editor);
            if (std::exchange(m_commitRefused, false)) {
                // The base class is called directly because the grid's own closeEditor may keep an
                // editor open after a refusal. Here the refused text is dropped, and false tells
                // the caller that the input was not written.
                QTableView::closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
                return false;
            }
        }
    }
    return true;
}

void DBGrid::commitData(QWidget *editor)
{
    // The editor lost the focus to the message refusing its text: that text
    // was judged already.
    if (m_model->isRefusing())
        return;
    QTableView::commitData(editor);
    // The model's refusal is carried over for whoever comes next: closeEditor, when the delegate
    // ends the editing, or updateRecord, when pending input is asked for.
    m_commitRefused = m_model->takeRefused();
}

void DBGrid::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    if (m_model->isRefusing())
        return;
    // A refused text stays in its editor while the user is on it (or the
    // focus has not come back from the message yet).
    const QWidget *focus = QApplication::focusWidget();
    const bool onEditor = editor && (editor->hasFocus() || !focus || focus->window() != window());
    // The mark is cleared even when the editor is closed after all, so it counts for one attempt:
    // after a refused Enter the editor stays with its text selected, and Escape then closes it.
    if (std::exchange(m_commitRefused, false) && onEditor) {
        if (auto *line = qobject_cast<QLineEdit *>(editor))
            line->selectAll();
        return;
    }
    QTableView::closeEditor(editor, hint);
}

// Runs whenever the record is shown again, so the model gets its table anew only when that table
// is another one. A disabled source counts as no table, which empties the grid; enabling it builds
// the rows again.
void DBGrid::showField()
{
    DataSource *source = dataSource();
    Table *table = source && source->isEnabled() ? source->table() : nullptr;
    if (table != m_boundTable) {
        m_boundTable = table;
        m_model->setTable(table);
        disconnect(m_scrolled);
        if (table)
            m_scrolled = connect(table, &Table::scrolled, this, [this]() { followCursor(); });
    }
    followCursor();
}

// Moves the grid to the table's cursor and keeps the column. Without a cursor row the current cell
// stays as it is. It does nothing while m_syncing is set: when the user clicks row 7,
// currentChanged moves the cursor there, and the scrolled signal of that move ends here at once.
void DBGrid::followCursor()
{
    if (m_syncing)
        return;
    const int row = m_model->cursorRow();
    if (row < 0)
        return;
    m_syncing = true;
    const int column = currentIndex().isValid() ? currentIndex().column() : 0;
    setCurrentIndex(m_model->index(row, qMax(0, column)));
    m_syncing = false;
}

void DBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    // Moving between cells of one row leaves the cursor alone, and so do moves made by the grid
    // itself.
    if (m_syncing || !current.isValid() || (previous.isValid() && previous.row() == current.row()))
        return;
    // Asked while the table is still on the old record. On a refusal the view has already moved to
    // the new cell, so followCursor takes it back.
    if (beforeMove && !beforeMove()) {
        followCursor();
        return;
    }
    m_syncing = true;
    const bool moved = m_model->moveCursorTo(current.row());
    m_syncing = false;
    if (!moved)
        followCursor();
    else if (afterMove)
        afterMove();
}

// --- PickListDelegate ---------------------------------------------------------

PickListDelegate::PickListDelegate(DBGrid *grid)
    : QStyledItemDelegate(grid)
    , m_grid(grid)
{ }

// A column with a pick list gets an editable combo box, so the list only offers texts and others
// can be typed too; the remaining columns get the standard editor.
QWidget *PickListDelegate::createEditor(
    QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QStringList items = m_grid->pickList(index.column());
    if (items.isEmpty())
        return QStyledItemDelegate::createEditor(parent, option, index);
    auto *box = new QComboBox(parent);
    box->setEditable(true);
    box->addItems(items);
    return box;
}

void PickListDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (auto *box = qobject_cast<QComboBox *>(editor)) {
        // Sets the text instead of choosing an item, so a stored value that is not in the list is
        // shown unchanged.
        box->setEditText(index.data(Qt::EditRole).toString());
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void PickListDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    if (auto *box = qobject_cast<QComboBox *>(editor)) {
        // The text goes through the same setData as a typed one, so a picked item meets the same
        // number and character checks.
        model->setData(index, box->currentText(), Qt::EditRole);
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

} // namespace kwa::dataui
