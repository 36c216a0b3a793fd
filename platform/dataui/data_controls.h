#pragma once

#include "platform/dataui/data_source.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QStringList>

// Controls bound to one field of a DataSource's current record: edits, check
// boxes, combo boxes, look-up combo boxes, radio groups, memos and labels.
//
// One binding mechanism: every control is a DataAware, named by its field
// (DataField) and given its source by BindDataControls, which a window runs
// once over all its children. A control shows the field's text (its get-text
// hook applies) and writes what the user entered through the field's
// set-text; the first change puts the record into edit mode (AutoEdit).
// Texts typed into edits and memos are written when the control loses the
// focus or when the source asks for pending input (DataSource::updateRecord);
// check boxes, combo boxes and radio groups write at once. A value the field
// refuses is reported with the field's message, and the control shows the
// field again.
//
// Everything runs on the GUI thread.
namespace kwa::dataui {

class DataAware
{
public:
    virtual ~DataAware();
    DataSource *dataSource() const { return m_source.data(); }
    // Binds the control to a source (or none) and shows the current record.
    void setDataSource(DataSource *source);
    // What BindDataControls does with the window's source; by default
    // setDataSource (a look-up combo box takes it as its list source).
    virtual void bindTo(DataSource *source) { setDataSource(source); }
    QString dataField() const { return m_field; }
    void setDataField(const QString &field);
    // The bound field of the current record; invalid without one.
    kwa::db::Field field() const;
    // Writes pending input into the record; false when the field refused it.
    virtual bool updateRecord() { return true; }

protected:
    // Shows the field's current value (or nothing without a record).
    virtual void showField() = 0;
    // The QObject of the control, for connections.
    virtual QObject *self() = 0;
    // True when the control may change the field now (edit mode taken).
    bool beginChange();
    // Sets the field from a text; reports and re-shows a refused value.
    bool writeText(const QString &text);
    bool writing() const { return m_writing; }

private:
    QPointer<DataSource> m_source;
    QList<QMetaObject::Connection> m_connections;
    QString m_field;
    bool m_writing = false;
};

// Binds every DataAware child of the window to the source.
void BindDataControls(QWidget *window, DataSource *source);
// Asks every DataAware child of the window to write its pending input;
// false when a field refused a value.
bool UpdateDataControls(QWidget *window);

class DBEdit : public QLineEdit, public DataAware
{
    Q_OBJECT

public:
    explicit DBEdit(const QString &fieldName = QString(), QWidget *parent = nullptr);
    bool updateRecord() override;

protected:
    void showField() override;
    QObject *self() override { return this; }
    void focusOutEvent(QFocusEvent *event) override;

private:
    bool m_pending = false;
};

class DBMemo : public QPlainTextEdit, public DataAware
{
    Q_OBJECT

public:
    explicit DBMemo(const QString &fieldName = QString(), QWidget *parent = nullptr);
    bool updateRecord() override;

protected:
    void showField() override;
    QObject *self() override { return this; }
    void focusOutEvent(QFocusEvent *event) override;

private:
    bool m_pending = false;
};

// A label showing the field's display text.
class DBText : public QLabel, public DataAware
{
    Q_OBJECT

public:
    explicit DBText(const QString &fieldName = QString(), QWidget *parent = nullptr);

protected:
    void showField() override;
    QObject *self() override { return this; }
};

// Checked when the field is true (Logical), or when its text equals
// valueChecked (when set).
class DBCheckBox : public QCheckBox, public DataAware
{
    Q_OBJECT

public:
    explicit DBCheckBox(const QString &caption = QString(), const QString &fieldName = QString(), QWidget *parent = nullptr);
    QString valueChecked;
    QString valueUnchecked;

protected:
    void showField() override;
    QObject *self() override { return this; }
};

// An editable or fixed list of texts; the chosen text is set into the field.
class DBComboBox : public QComboBox, public DataAware
{
    Q_OBJECT

public:
    explicit DBComboBox(const QString &fieldName = QString(), QWidget *parent = nullptr);
    bool updateRecord() override;

protected:
    void showField() override;
    QObject *self() override { return this; }
};

// Offers the rows of a list source: shows their listField, and sets the
// data field to the chosen row's keyField. Without a data field it moves the
// list source's cursor to the chosen row instead.
class DBLookupComboBox : public QComboBox, public DataAware
{
    Q_OBJECT

public:
    explicit DBLookupComboBox(QWidget *parent = nullptr);
    void bindTo(DataSource *source) override { setListSource(source); }
    DataSource *listSource() const { return m_list.data(); }
    void setListSource(DataSource *source);
    QString keyField;
    QString listField;
    // Reads the list source's rows again.
    void reloadList();

protected:
    void showField() override;
    QObject *self() override { return this; }

private:
    void choose(int index);

    QPointer<DataSource> m_list;
    QList<QVariant> m_keys;
    QList<kwa::db::Bookmark> m_rows;
};

// One radio button per item; the field holds values[i] (the item's text when
// values has no entry for it).
class DBRadioGroup : public QGroupBox, public DataAware
{
    Q_OBJECT

public:
    explicit DBRadioGroup(const QString &caption = QString(), const QString &fieldName = QString(), QWidget *parent = nullptr);
    void setItems(const QStringList &items, const QStringList &values = QStringList());
    QStringList items() const { return m_items; }
    // The checked item, -1 when none.
    int itemIndex() const;
    QRadioButton *button(int index) const { return m_buttons.value(index); }

protected:
    void showField() override;
    QObject *self() override { return this; }

private:
    QString valueOf(int index) const;

    QStringList m_items;
    QStringList m_values;
    QList<QRadioButton *> m_buttons;
};

} // namespace kwa::dataui
