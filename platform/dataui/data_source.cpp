/*
 * Relays the signals of one table to the controls bound to the source, and decides whether those
 * controls have a record and may change it. setTable and setEnabled announce the record
 * themselves, without waiting for a signal of the table. While the source is disabled, what the
 * table reports is dropped.
 */
#include "platform/dataui/data_source.h"

using kwa::db::Table;

namespace kwa::dataui {

DataSource::DataSource(Table *table, QObject *parent)
    : QObject(parent)
{
    setTable(table);
}

void DataSource::setTable(Table *table)
{
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_table = table;
    connectTable();
    // recordShown goes out before recordChanged, here and wherever both are sent, so a listener
    // that forgets the marks of the last record has done so before the controls show the new one.
    emit recordShown();
    emit recordChanged();
}

void DataSource::connectTable()
{
    if (!m_table)
        return;
    auto whole = [this]() {
        if (!m_enabled)
            return;
        emit recordShown();
        emit recordChanged();
    };
    for (auto signal : {&Table::scrolled, &Table::opened, &Table::closed, &Table::posted, &Table::cancelled,
             &Table::deleted, &Table::viewChanged})
        m_connections.append(connect(m_table, signal, this, whole));
    m_connections.append(connect(m_table, &Table::stateChanged, this, [this]() {
        if (!m_enabled)
            return;
        emit stateChanged();
        emit recordChanged();
    }));
    m_connections.append(connect(m_table, &Table::fieldChanged, this, [this](int field) {
        if (!m_enabled)
            return;
        if (field < 0)
            emit recordChanged();
        else
            emit fieldChanged(field);
    }));
}

void DataSource::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    emit recordShown();
    emit stateChanged();
    emit recordChanged();
}

bool DataSource::hasRecord() const
{
    if (!m_enabled || !m_table || !m_table->isOpen())
        return false;
    return m_table->state() == Table::Insert || m_table->hasCurrentRow();
}

bool DataSource::edit()
{
    if (!hasRecord())
        return false;
    const Table::State state = m_table->state();
    // A record already being edited or inserted can be changed even with AutoEdit off; AutoEdit
    // decides only whether a browsing table is switched.
    if (state == Table::Edit || state == Table::Insert)
        return true;
    if (!m_autoEdit)
        return false;
    m_table->edit();
    return true;
}

} // namespace kwa::dataui
