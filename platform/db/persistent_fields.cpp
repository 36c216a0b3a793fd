/*
 * Computes look-up fields and keeps display labels for tables. text() reads the key from the
 * current record, textForKey() turns it into text, and valueForKey() moves the look-up table to
 * the matching row. Look-up fields are found as child objects of their table, labels in a property
 * set on it.
 */
#include "platform/db/persistent_fields.h"

#include "platform/base/exception.h"

#include <QHash>

namespace kwa::db {

namespace {

const char *const LabelsProperty = "kwaDisplayLabels";

} // namespace

LookupField::LookupField(Table *table, const QString &name)
    : QObject(table)
    , m_table(table)
{
    setObjectName(name);
}

QVariant LookupField::valueForKey(const QVariant &key) const
{
    Table *lookup = lookupDataSet.data();
    // The guarded pointer is null once the look-up table is destroyed.
    if (!lookup || !key.isValid() || key.isNull() || lookupKeyField.isEmpty() || lookupResultField.isEmpty())
        return QVariant();
    try {
        if (!lookup->isOpen())
            lookup->open();
        const QStringList order = lookup->keyFieldNames();
        // findKey() gets a single value, so it serves only when the key field comes first in the
        // order: with (A, B), A goes to findKey(), B to locate().
        const bool byIndex = !order.isEmpty() && order.first().compare(lookupKeyField, Qt::CaseInsensitive) == 0;
        const bool found = byIndex ? lookup->findKey({key}) : lookup->locate(lookupKeyField, key);
        if (!found)
            return QVariant();
        return lookup->fieldByName(lookupResultField).value();
    } catch (const Exception &) {
        // A look-up table that cannot answer shows nothing.
        return QVariant();
    }
}

QString LookupField::textForKey(const QVariant &key) const
{
    const QVariant value = valueForKey(key);
    QString text = value.isValid() && !value.isNull() ? value.toString() : QString();
    // A size of 0 means no limit; 3 cuts "Berlin" to "Ber".
    if (size > 0 && text.size() > size)
        text.truncate(size);
    return text;
}

QString LookupField::text() const
{
    // A record being inserted may have no current row yet, but its key can already be shown.
    if (!m_table || !m_table->isOpen() || (!m_table->hasCurrentRow() && m_table->state() != Table::Insert))
        return QString();
    const kwa::db::Field key = m_table->findField(keyField);
    return key.isValid() ? textForKey(key.storedValue()) : QString();
}

LookupField *LookupField::find(const Table *table, const QString &name)
{
    if (!table || name.isEmpty())
        return nullptr;
    for (LookupField *field : fieldsOf(table))
        if (field->fieldName().compare(name, Qt::CaseInsensitive) == 0)
            return field;
    return nullptr;
}

QList<LookupField *> LookupField::fieldsOf(const Table *table)
{
    return table ? table->findChildren<LookupField *>(QString(), Qt::FindDirectChildrenOnly) : QList<LookupField *>();
}

void SetDisplayLabel(Table *table, const QString &field, const QString &label)
{
    if (!table)
        return;
    // toHash() returns a copy, so the changed hash must be set again.
    QVariantHash labels = table->property(LabelsProperty).toHash();
    labels.insert(field.toLower(), label);
    table->setProperty(LabelsProperty, labels);
}

QString DisplayLabel(const Table *table, const QString &field)
{
    if (!table)
        return field;
    const QVariant label = table->property(LabelsProperty).toHash().value(field.toLower());
    // A label set to empty text is still valid and is shown; only a missing one gives the field
    // name.
    return label.isValid() ? label.toString() : field;
}

} // namespace kwa::db
