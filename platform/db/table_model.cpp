#include "platform/db/table_model.h"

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
    loadPage();
}

void TableModel::setColumns(const QStringList &fieldNames)
{
    beginResetModel();
    m_columnNames = fieldNames;
    resolveColumns();
    m_rows.clear();
    m_atEnd = true;
    loadPage();
    endResetModel();
}

QStringList TableModel::columns() const
{
    return m_headers;
}

void TableModel::setPageSize(int rows)
{
    m_pageSize = rows > 0 ? rows : 1;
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

void TableModel::loadPage()
{
    m_atEnd = true;
    if (!m_table || !m_table->isOpen())
        return;
    std::vector<Record> page = m_table->readRows(m_rows.empty() ? nullptr : &m_rows.back(), m_pageSize);
    m_atEnd = int(page.size()) < m_pageSize;
    for (Record &r : page)
        m_rows.push_back(std::move(r));
}

void TableModel::reload()
{
    beginResetModel();
    m_rows.clear();
    resolveColumns();
    loadPage();
    endResetModel();
}

int TableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_fields.size());
}

QVariant TableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !m_table || !m_table->isOpen() || index.row() >= int(m_rows.size())
        || index.column() >= m_fields.size())
        return QVariant();
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    QVariant result;
    const int fieldIndex = m_fields[index.column()];
    m_table->withRecord(m_rows[size_t(index.row())], [&]() {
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
    if (!m_editable || role != Qt::EditRole || !index.isValid() || !m_table
        || index.row() >= int(m_rows.size()))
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
    return !parent.isValid() && !m_atEnd;
}

void TableModel::fetchMore(const QModelIndex &parent)
{
    if (parent.isValid() || m_atEnd || !m_table || !m_table->isOpen())
        return;
    const std::vector<Record> page = m_table->readRows(m_rows.empty() ? nullptr : &m_rows.back(), m_pageSize);
    m_atEnd = int(page.size()) < m_pageSize;
    if (page.empty())
        return;
    beginInsertRows(QModelIndex(), int(m_rows.size()), int(m_rows.size() + page.size()) - 1);
    m_rows.insert(m_rows.end(), page.begin(), page.end());
    endInsertRows();
}

Bookmark TableModel::bookmarkAt(int row) const
{
    if (!m_table || row < 0 || row >= int(m_rows.size()))
        return Bookmark();
    return m_table->bookmarkOf(m_rows[size_t(row)]);
}

int TableModel::rowOf(const Bookmark &bookmark) const
{
    if (!bookmark.isValid() || !m_table)
        return -1;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (m_table->bookmarkOf(m_rows[i]) == bookmark)
            return int(i);
    }
    return -1;
}

int TableModel::currentRow() const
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
