#pragma once

#include "platform/db/table.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

// What a data module declares about a table's fields beyond what the table
// stores: display labels (the titles of grid columns) and look-up fields.
//
// A look-up field is a read-only column computed from another table: for a
// record, the value of its key field is looked for in the key field of the
// look-up table, and the look-up field shows that row's result field. An
// empty key, or a key found nowhere, shows nothing. The look-up table is a
// cursor of its own (it is moved to answer), opened on first use when it is
// closed.
//
// A look-up field belongs to its table (it is a child object of the cursor),
// so grids with default columns show it after the stored fields, in the order
// the look-up fields were made.
//
// Everything runs on the program's one thread.
namespace kwa::db {

class LookupField : public QObject
{
    Q_OBJECT

public:
    // A look-up field of that name on the table (owned by the table).
    LookupField(kwa::db::Table *table, const QString &name);

    kwa::db::Table *table() const { return m_table; }
    QString fieldName() const { return objectName(); }

    // The field of `table` holding the key.
    QString keyField;
    // The table looked in, its key field and the field shown.
    QPointer<kwa::db::Table> lookupDataSet;
    QString lookupKeyField;
    QString lookupResultField;
    // Characters of the value and of the column shown.
    int size = 0;
    int displayWidth = 0;

    // The result for a key value; invalid when the key is empty or has no row.
    QVariant valueForKey(const QVariant &key) const;
    QString textForKey(const QVariant &key) const;
    // The text for the table's current record (the record being edited
    // included).
    QString text() const;

    // The look-up field of that name (matched without case), or null.
    static LookupField *find(const kwa::db::Table *table, const QString &name);
    static QList<LookupField *> fieldsOf(const kwa::db::Table *table);

private:
    kwa::db::Table *m_table;
};

// The title of a field in grids: its display label, else its name.
void SetDisplayLabel(kwa::db::Table *table, const QString &field, const QString &label);
QString DisplayLabel(const kwa::db::Table *table, const QString &field);

} // namespace kwa::db
