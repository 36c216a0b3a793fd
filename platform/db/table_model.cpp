#include "platform/db/table_model.h"

#include <algorithm>
#include <iterator>

namespace kwa::db {

TableModel::TableModel(Table *table, QObject *parent)
    : QAbstractTableModel(parent)
    , m_table(table)
{
    if (table) {
        for (auto signal :
            {&Table::posted, &Table::deleted, &Table::opened, &Table::closed, &Table::viewChanged})
            connect(table, signal, this, &TableModel::reload);
    }
    resolveColumns();
    loadRows();
}

void TableModel::setColumns(const QStringList &fieldNames)
{
    // The rows read hold every field: they stay.
    beginResetModel();
    m_columnNames = fieldNames;
    resolveColumns();
    endResetModel();
}

QStringList TableModel::columns() const
{
    return m_headers;
}

void TableModel::setPageSize(int rows)
{
    m_pageSize = rows > 0 ? rows : 1;
    // The pages held were cut at the old size.
    m_pages.clear();
}

void TableModel::resolveColumns()
{
    m_fields.clear();
    m_headers.clear();
    if (!m_table || !m_table->isOpen())
        return;
    if (m_columnNames.isEmpty()) {
        for (int i = 0; i < m_table->fieldCount(); ++i) {
            m_fields.append(i);
            m_headers.append(m_table->field(i).name());
        }
        return;
    }
    for (const QString &name : std::as_const(m_columnNames)) {
        const Field f = m_table->fieldByName(name);
        m_fields.append(f.index());
        m_headers.append(f.name());
    }
}

void TableModel::loadRows()
{
    m_pages.clear();
    m_lastPage = 0;
    m_rows.clear();
    m_count = 0;
    m_atEnd = true;
    m_byPosition = false;
    if (!m_table || !m_table->isOpen())
        return;
    try {
        m_rows = readNextPage();
        m_atEnd = int(m_rows.size()) < m_pageSize;
    } catch (const Exception &) {
        // Rows that cannot be read show as none.
        m_rows.clear();
    }
}

void TableModel::countRows()
{
    if (isCounted() || !m_table || !m_table->isOpen() || !m_table->canReadByPosition())
        return;
    int count = 0;
    try {
        ++m_countsMade;
        count = m_table->recordCount();
    } catch (const Exception &) {
        return;
    }
    const int held = int(m_rows.size());
    if (count < held) {
        // Rows read are gone since (another program deleted them): the pages
        // are read again where the view asks.
        beginResetModel();
        m_rows.clear();
        m_pages.clear();
        m_lastPage = 0;
        m_count = count;
        m_byPosition = true;
        endResetModel();
        return;
    }
    if (count > held)
        beginInsertRows(QModelIndex(), held, count - 1);
    // The rows read stay, as the first pages.
    m_pages.clear();
    const int whole = std::min(held / m_pageSize, MaxPages);
    for (int number = 0; number < whole; ++number) {
        const auto from = m_rows.begin() + number * m_pageSize;
        m_pages.emplace(number,
            std::vector<Record>(std::make_move_iterator(from), std::make_move_iterator(from + m_pageSize)));
    }
    m_rows.clear();
    m_lastPage = whole > 0 ? whole - 1 : 0;
    m_count = count;
    m_byPosition = true;
    if (count > held)
        endInsertRows();
}

std::vector<Record> TableModel::readNextPage() const
{
    // The first page by position where it can be: a bounded statement (an
    // engine that hands over a statement's whole result at once would send
    // every row for a plain walk from the first one).
    if (m_rows.empty() && m_table->canReadByPosition())
        return m_table->readRowsAt(0, m_pageSize);
    return m_table->readRows(m_rows.empty() ? nullptr : &m_rows.back(), m_pageSize);
}

const std::vector<Record> *TableModel::page(int number) const
{
    if (number < 0 || number * m_pageSize >= m_count)
        return nullptr;
    auto it = m_pages.find(number);
    if (it != m_pages.end()) {
        m_lastPage = number;
        return &it->second;
    }
    const int first = number * m_pageSize;
    const int count = std::min(m_pageSize, m_count - first);
    std::vector<Record> rows;
    try {
        // Beside a page held, a seek per row from its edge; else from the
        // nearer end of the rows, so that neither end reads the rows before it.
        const auto before = m_pages.find(number - 1);
        const auto after = m_pages.find(number + 1);
        if (before != m_pages.end() && !before->second.empty())
            rows = m_table->readRows(&before->second.back(), count);
        else if (after != m_pages.end() && !after->second.empty())
            rows = m_table->readRowsBefore(&after->second.front(), count);
        else if (first <= m_count - (first + count))
            rows = m_table->readRowsAt(first, count);
        else
            rows = m_table->readRowsAt(m_count - (first + count), count, true);
    } catch (const Exception &) {
        return nullptr;
    }
    // Keep the pages nearest this one.
    while (int(m_pages.size()) >= MaxPages) {
        const auto lowest = m_pages.begin();
        const auto highest = std::prev(m_pages.end());
        m_pages.erase(number - lowest->first > highest->first - number ? lowest : highest);
    }
    m_lastPage = number;
    return &m_pages.emplace(number, std::move(rows)).first->second;
}

const Record *TableModel::recordAt(int row) const
{
    if (!m_table || !m_table->isOpen() || row < 0)
        return nullptr;
    if (!m_byPosition)
        return row < int(m_rows.size()) ? &m_rows[size_t(row)] : nullptr;
    if (row >= m_count)
        return nullptr;
    const std::vector<Record> *rows = page(row / m_pageSize);
    const size_t at = size_t(row % m_pageSize);
    return rows && at < rows->size() ? &(*rows)[at] : nullptr;
}

int TableModel::loadedRowCount() const
{
    if (!m_byPosition)
        return int(m_rows.size());
    int n = 0;
    for (const auto &page : m_pages)
        n += int(page.second.size());
    return n;
}

void TableModel::reload()
{
    beginResetModel();
    resolveColumns();
    loadRows();
    endResetModel();
}

int TableModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return m_byPosition ? m_count : int(m_rows.size());
}

int TableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_fields.size());
}

QVariant TableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() >= m_fields.size() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    const Record *record = recordAt(index.row());
    if (!record)
        return QVariant();
    QVariant result;
    const int fieldIndex = m_fields[index.column()];
    m_table->withRecord(*record, [&]() {
        const Field f = m_table->field(fieldIndex);
        result = role == Qt::DisplayRole ? QVariant(f.displayText()) : f.value();
    });
    return result;
}

QVariant TableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Horizontal)
        return m_headers.value(section);
    return section + 1;
}

Qt::ItemFlags TableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (m_editable && index.isValid())
        f |= Qt::ItemIsEditable;
    return f;
}

bool TableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!m_editable || role != Qt::EditRole || !index.isValid() || !m_table || !recordAt(index.row()))
        return false;
    m_lastError.clear();
    try {
        setCurrentRow(index.row());
        m_table->edit();
        Field f = m_table->field(m_fields[index.column()]);
        f.setText(value.toString());
        m_table->post();
        return true;
    } catch (const Exception &e) {
        m_lastError = e.message();
        try {
            m_table->cancel();
        } catch (...) { }
        return false;
    }
}

bool TableModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && !isCounted();
}

void TableModel::fetchMore(const QModelIndex &parent)
{
    if (parent.isValid() || isCounted() || !m_table || !m_table->isOpen())
        return;
    // As many pages read in order as are ever kept: the rows are counted, and
    // read by position from here on.
    if (m_table->canReadByPosition() && int(m_rows.size()) >= MaxPages * m_pageSize) {
        countRows();
        return;
    }
    std::vector<Record> page;
    try {
        page = readNextPage();
    } catch (const Exception &) {
        m_atEnd = true;
        return;
    }
    m_atEnd = int(page.size()) < m_pageSize;
    if (page.empty())
        return;
    beginInsertRows(QModelIndex(), int(m_rows.size()), int(m_rows.size() + page.size()) - 1);
    m_rows.insert(m_rows.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
    endInsertRows();
}

Bookmark TableModel::bookmarkAt(int row) const
{
    const Record *record = recordAt(row);
    return record ? Table::bookmarkOf(*record) : Bookmark();
}

int TableModel::rowInOrder(const Bookmark &bookmark, size_t from) const
{
    for (size_t i = from; i < m_rows.size(); ++i) {
        if (Table::bookmarkOf(m_rows[i]) == bookmark)
            return int(i);
    }
    return -1;
}

int TableModel::rowOf(const Bookmark &bookmark)
{
    if (!bookmark.isValid() || !m_table || !m_table->isOpen())
        return -1;
    if (!m_byPosition) {
        if (const int row = rowInOrder(bookmark); row >= 0 || m_atEnd || !m_table->canReadByPosition())
            return row;
        // Not among the rows read: the cursor moved on from the last of them
        // (the page after them has it), or went far (the rows are counted).
        const bool cursorAtEnd = m_table->hasCurrentRow() && m_table->bookmark() == bookmark && m_table->eof();
        if (!cursorAtEnd && int(m_rows.size()) < MaxPages * m_pageSize) {
            const size_t from = m_rows.size();
            fetchMore();
            if (const int row = rowInOrder(bookmark, from); row >= 0 || m_atEnd)
                return row;
        }
        countRows();
        if (!m_byPosition)
            return -1;
    }
    const auto rowIn = [&](int number, const std::vector<Record> *rows) {
        for (size_t i = 0; rows && i < rows->size(); ++i) {
            if (Table::bookmarkOf((*rows)[i]) == bookmark)
                return number * m_pageSize + int(i);
        }
        return -1;
    };
    for (const auto &[number, rows] : m_pages) {
        if (const int row = rowIn(number, &rows); row >= 0)
            return row;
    }
    // A cursor moves mostly to the first or the last row, or to a row beside
    // the one it stood on: their pages are read from an end or by a seek.
    // The cursor tells when it stands on the first or the last row.
    const int lastPage = m_count > 0 ? (m_count - 1) / m_pageSize : 0;
    const bool cursorRow = m_table->hasCurrentRow() && m_table->bookmark() == bookmark;
    const int atEnd = cursorRow && m_table->eof() ? lastPage : cursorRow && m_table->bof() ? 0 : -1;
    for (int number : {atEnd, m_lastPage + 1, m_lastPage - 1, 0, lastPage}) {
        if (!m_pages.count(number)) {
            if (const int row = rowIn(number, page(number)); row >= 0)
                return row;
        }
    }
    // Not held: the engine counts the rows before it.
    try {
        ++m_countsMade;
        const qint64 position = m_table->positionOf(bookmark);
        return position >= 0 && position < m_count ? int(position) : -1;
    } catch (const Exception &) {
        return -1;
    }
}

int TableModel::currentRow()
{
    return m_table ? rowOf(m_table->bookmark()) : -1;
}

void TableModel::setCurrentRow(int row)
{
    const Bookmark b = bookmarkAt(row);
    if (b.isValid())
        m_table->gotoBookmark(b);
}

} // namespace kwa::db
