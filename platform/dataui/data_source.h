#pragma once

#include "platform/db/table.h"

#include <QObject>
#include <QPointer>

// The link between a table cursor and the controls that show and edit its
// current record. Every data-aware control (data_controls.h, db_grid.h,
// db_navigator.h) reads and writes through one DataSource; the source relays
// the cursor's moves, state changes and field changes to them.
//
// With AutoEdit on, a control that the user changes first puts the cursor
// into edit mode. A disabled source detaches its controls (they show
// nothing and take no input) until it is enabled again.
//
// Everything runs on the GUI thread.
namespace kwa::dataui {

class DataSource : public QObject
{
    Q_OBJECT

public:
    explicit DataSource(kwa::db::Table *table = nullptr, QObject *parent = nullptr);

    kwa::db::Table *table() const { return m_table.data(); }
    void setTable(kwa::db::Table *table);
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool autoEdit() const { return m_autoEdit; }
    void setAutoEdit(bool autoEdit) { m_autoEdit = autoEdit; }

    // True when the table is open with a record (current or being inserted)
    // and the source is enabled.
    bool hasRecord() const;
    // Puts the table into edit mode for a control about to change a field
    // (when AutoEdit is on and the table is browsing); true when the record
    // can be changed afterwards.
    bool edit();

signals:
    // The whole record changed (move, open, close, state change, enable).
    void recordChanged();
    // Another record, or the record anew, is shown: a move, open, close,
    // post, cancel, delete or another view; not a change of state or field.
    void recordShown();
    // One field of the current record changed.
    void fieldChanged(int field);
    void stateChanged();

private:
    void connectTable();

    QPointer<kwa::db::Table> m_table;
    QList<QMetaObject::Connection> m_connections;
    bool m_enabled = true;
    bool m_autoEdit = true;
};

} // namespace kwa::dataui
