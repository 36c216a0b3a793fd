#pragma once

#include "platform/db/definitions.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <QVariant>

#include <functional>

// Field access of the cursors (Table, Query): typed getters and setters over
// the current record, empty values, and the display and edit texts with their
// per-field get-text and set-text hooks.
//
// Values are held in their stored form: text (QString) for Alpha and Memo,
// double for Number, Money, Date (whole days since 30 December 1899) and
// Timestamp (days with the time as the fraction), qint64 for Short, Long,
// AutoInc, Logical (0/1) and Time (milliseconds since midnight), QByteArray
// for Blob and Bytes, and a null QVariant for an empty field.
namespace kwa::db {

class Field;

// Per-field text hooks. getText gives the text of the field; `display` tells
// a display text (grids, labels) from an edit text. setText takes a text the
// user typed and sets the field from it.
using GetTextHook = std::function<QString(const Field &field, bool display)>;
using SetTextHook = std::function<void(Field &field, const QString &text)>;

struct FieldHooks
{
    GetTextHook getText;
    SetTextHook setText;
};

// What a Field reads and writes: the record of a cursor.
class FieldSource
{
public:
    virtual ~FieldSource();
    virtual int fieldCount() const = 0;
    virtual const FieldDef &fieldDef(int index) const = 0;
    virtual QVariant storedValue(int index) const = 0;
    // Raises EDBEngineError (ErrNotEditing) when the record cannot be changed.
    virtual void setStoredValue(int index, const QVariant &value) = 0;
    // The setters' common cases, a value already in the stored form of the
    // field's kind; by default through setStoredValue. Same errors.
    virtual void storeInt64(int index, qint64 value);
    virtual void storeDouble(int index, double value);
    virtual FieldHooks &fieldHooks(int index) = 0;
    // The table or query named in messages.
    virtual QString sourceName() const = 0;
};

// A light handle on one field of a cursor; valid while the cursor is open.
class Field
{
public:
    Field() = default;
    Field(FieldSource *source, int index)
        : m_source(source)
        , m_index(index)
    { }

    bool isValid() const { return m_source && m_index >= 0; }
    int index() const { return m_index; }
    // The column name (the part of the declared name before ";").
    QString name() const;
    const FieldDef &def() const;
    FieldKind kind() const { return def().kind; }
    int size() const { return def().size; }
    bool isRequired() const { return def().required; }
    // Another field of the same record by its column name (case ignored);
    // invalid when the record has none of that name.
    Field sibling(const QString &name) const;

    bool isNull() const;
    // The value in its stored form (see above).
    QVariant storedValue() const;
    // The value as its natural Qt type: QString, double, int, bool, QDate,
    // QTime, QDateTime or QByteArray; a null QVariant when empty.
    QVariant value() const;

    // Getters answer an empty value as "", 0, false, an invalid date/time or
    // empty bytes. A text that is no number raises EDBEngineError.
    QString asString() const;
    int asInteger() const;
    qint64 asInt64() const;
    double asFloat() const;
    bool asBool() const;
    QDateTime asDateTime() const;
    QDate asDate() const;
    QTime asTime() const;
    QByteArray asBytes() const;

    // Setters convert to the field's kind; a value that does not fit raises
    // EDBEngineError naming the field. Alpha and Bytes are cut to the size.
    void setValue(const QVariant &value);
    void setAsString(const QString &value);
    void setAsInteger(int value) { setAsInt64(value); }
    void setAsInt64(qint64 value);
    void setAsFloat(double value);
    void setAsBool(bool value);
    void setAsDateTime(const QDateTime &value) { setValue(QVariant(value)); }
    void setAsDate(const QDate &value);
    void setAsTime(const QTime &value);
    void setAsBytes(const QByteArray &value) { setValue(QVariant(value)); }
    void clear();

    // The display text: the get-text hook when set, else asString.
    QString displayText() const;
    // The edit text: the get-text hook (display false) when set, else asString.
    QString text() const;
    // Sets the field from a typed text: the set-text hook when set, else
    // setAsString (an empty text empties the field).
    void setText(const QString &text);

    void setOnGetText(GetTextHook hook);
    void setOnSetText(SetTextHook hook);
    // True when a get-text or set-text hook stands between the field and its
    // texts.
    bool hasTextHooks() const;

private:
    FieldSource *source() const;

    FieldSource *m_source = nullptr;
    int m_index = -1;
};

// Conversions between values and the stored form of a kind.
namespace values {

// The stored form of a value for a field; raises EDBEngineError
// (ErrGeneral) naming the field when the value does not fit the kind.
QVariant toStored(const FieldDef &field, const QVariant &value);
// The natural value of a stored value (see Field::value).
QVariant fromStored(FieldKind kind, const QVariant &stored);
QString toText(FieldKind kind, const QVariant &stored);

// Days since 30 December 1899 (time as the fraction) and back.
double toDays(const QDateTime &dateTime);
QDateTime fromDays(double days);

} // namespace values

} // namespace kwa::db
