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

#include <functional>
#include <optional>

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
// A control may stand for a slice of its field (FieldSlice): one bit of an
// integer field or of one byte of a bytes field, or a packed BCD number in
// bytes of a bytes field; the rest of the field is kept as it is.
//
// Leaving a field: the edits and lists emit exited() when the focus leaves
// them for another control of the same visible window, after their pending
// input was written (not when the field refused it). Focus going to a message
// box, a menu, another window or nowhere (the window closing) is no exit.
// A leave-field check is hung on its control with AddExitCheck: it runs on
// that exit, and CheckFields runs every check of a window again before its
// record is posted (by OK, Next, Prev, their shortcuts or the navigator), so
// a value is checked however the record is posted. Before a post only the
// controls the user changed since the record was shown (BindDataControls
// ties that to the source's recordShown), and the one holding the focus, are
// checked: a stored value nobody touched never blocks a post. A control that
// is no data control gets the exit signal from ExitWatch::of.
//
// Numbers: an edit on a numeric field (Short, Long, AutoInc, Number, Money;
// one without text hooks) given a NumberFormat (the register field's digits,
// sign and decimals, within the stored field's range) takes exactly those
// numbers. It has no length limit of its own (a length the window asked for
// does not hold), so a stored value is always shown whole and nothing typed
// or pasted is cut; a typed number outside the range, or with more decimals
// than the format, is refused with "The number must be between L and H." or
// the decimals' message (an edit with a leave-field check lets the check
// judge it first, but a number the stored field cannot hold is refused at
// once). An edit on an integer field given no format but a length (the
// window's setMaxLength) takes the numbers of that many digits, either sign,
// in the same way.
//
// Everything runs on the GUI thread.
namespace kwa::dataui {

// The numbers an edit takes: `digits` digits in all, `decimals` of them after
// the point, between `low` and `high`. Invalid (no limit) when digits is 0.
struct NumberFormat
{
    int digits = 0;
    int decimals = 0;
    double low = 0;
    double high = 0;

    // The numbers of that many digits; unsigned ones from 0.
    static NumberFormat ofDigits(int digits, int decimals, bool isSigned);
    // The range of a stored integer kind (Short, Long, AutoInc); invalid for
    // the other kinds.
    static NumberFormat ofKind(kwa::db::FieldKind kind);
    bool isValid() const { return digits > 0; }
    bool isSigned() const { return low < 0; }
    // The longest text: the digits, a sign and a decimal point.
    int length() const { return digits + (isSigned() ? 1 : 0) + (decimals > 0 ? 1 : 0); }
    // This format within another's range (the other's digits when fewer).
    NumberFormat within(const NumberFormat &other) const;
    // Empty when the value is one of the format's numbers; otherwise the
    // message that refuses it. Decimals beyond the format are refused only
    // when `exactDecimals`.
    QString refusal(double value, bool exactDecimals = true) const;
    // The same for a typed text; empty for a text that is no number (the
    // field judges it).
    QString refusalOfText(const QString &typed, bool exactDecimals = true) const;
};

// Tells when the user leaves a control (or a child of it) for another
// control of the same visible window. One per control, owned by it.
class ExitWatch : public QObject
{
    Q_OBJECT

public:
    // The control's watch, made on first use.
    static ExitWatch *of(QWidget *control);
    // Asked at each exit; false holds the signal back.
    std::function<bool()> gate;
    QWidget *control() const { return m_control.data(); }
    bool hasChecks() const { return !m_checks.isEmpty(); }
    // True when the user changed the control since the record was shown (a
    // control whose changes the watch cannot see counts as changed).
    bool changedByUser() const { return m_changed; }
    void markChanged() { m_changed = true; }
    // Marks the watches of the control and of its parents in its window.
    static void markChangedAt(QWidget *control);
    // The record is shown anew: no control of the window was changed.
    static void forgetChanges(QWidget *window);

signals:
    void exited();

private:
    friend void AddExitCheck(QWidget *, std::function<bool()>);
    friend bool CheckFields(QWidget *);
    explicit ExitWatch(QWidget *control);
    void focusChanged(QWidget *old, QWidget *now);
    // Runs the control's checks in order; false at the first that fails.
    bool runChecks();

    QPointer<QWidget> m_control;
    bool m_changed = false;
    // True while the focus the control holds came from no control of its
    // window (the window's activation).
    bool m_focusFromOutside = false;
    // The checks with their order of adding across all controls.
    QList<std::pair<quint64, std::function<bool()>>> m_checks;
};

// Hangs a leave-field check on a control: it runs when the user leaves the
// control (its exit, see ExitWatch) while no other check runs, and before
// every post through CheckFields. It answers false when it refused or
// corrected the value (having told the user so).
void AddExitCheck(QWidget *control, std::function<bool()> check);
// What a window runs before it posts its record: writes the pending input of
// its data controls, then runs its exit checks, the focused control's first
// and then every check in the order they were added. It stops at the first
// input a field refused or check that failed, puts the focus on that
// control and answers false.
bool CheckFields(QWidget *window);

// Where a control's value lies in its field.
struct FieldSlice
{
    enum class Kind
    {
        Whole, // the field's own integer value
        Bit, // one bit: of the integer field, or of byte `offset` of a bytes field
        Bcd, // a packed BCD number of `length` bytes from `offset` of a bytes field
    };
    Kind kind = Kind::Whole;
    int offset = -1;
    int bit = 0;
    int length = 0;
    bool isSigned = false;

    static FieldSlice whole() { return {}; }
    static FieldSlice bitOf(int bit, int byteOffset = -1) { return {Kind::Bit, byteOffset, bit, 0, false}; }
    static FieldSlice bcd(int offset, int length, bool isSigned = false)
    {
        return {Kind::Bcd, offset, 0, length, isSigned};
    }

    // The slice's value in the field (a bit reads 0 or 1; a null bytes field
    // reads as zeros).
    qint64 read(const kwa::db::Field &field) const;
    // Writes the value into the slice, keeping the rest of the field. A BCD
    // value with more digits than the slice holds raises EBcdOverflow naming
    // `name`; nothing is written then.
    void write(kwa::db::Field &field, qint64 value, const QString &name) const;
};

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
    // The characters the control's text field takes (every one when unset):
    // a typed or pasted text holding another is refused when it is written,
    // with a message naming the field and the character.
    std::function<bool(char32_t)> takesCharacter;

protected:
    // Shows the field's current value (or nothing without a record).
    virtual void showField() = 0;
    // The QObject of the control, for connections.
    virtual QObject *self() = 0;
    // True when the control may change the field now (edit mode taken).
    bool beginChange();
    // Sets the field from a text; reports and re-shows a refused value.
    bool writeText(const QString &text);
    // False (having said so) when the text holds a character a text field
    // does not take (takesCharacter); numbers are judged by their field.
    bool charactersFit(const QString &text);
    // The same with any change of the field.
    bool writeWith(const std::function<void(kwa::db::Field &)> &change);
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
    // The numbers the edit takes (see above); the format given stands within
    // the field's range.
    void setNumberFormat(const NumberFormat &format);
    // The format in force over the current field; invalid for a text.
    virtual NumberFormat numberFormat() const;
    // True when a leave-field check watches the edit (AddExitCheck or a
    // handler of exited): a typed number beyond the format then goes into
    // the record for the check to judge, and CheckFields refuses what is
    // still beyond it before a post.
    bool hasExitChecks() const;

signals:
    void exited();

protected:
    void showField() override;
    QObject *self() override { return this; }
    void focusOutEvent(QFocusEvent *event) override;
    // Writes the edited text into the record; false when it was refused.
    virtual bool writeEdited(const QString &text);
    // Sets the text shown, with a length limit that keeps it whole.
    void showText(const QString &text);
    // Refuses (with the message) a typed number the format does not take;
    // true for a text that is no number, which the field judges.
    bool numberFits(const QString &text, bool exactDecimals);
    NumberFormat m_format;
    // The length the window asked for (-1 until the edit first shows a
    // field).
    int m_askedLength = -1;

private:
    bool m_pending = false;
    bool m_lastWriteOk = true;
};

// An edit of a packed BCD number in a bytes field (FieldSlice::bcd), shown
// as the stored number divided by 10^decimals in the general number format
// (12.5, 0, -5). Its format is the slice's digits, sign and decimals. Typed
// text is taken as a number (a point or the system's decimal separator),
// multiplied by 10^decimals and rounded; a text that is no number is refused
// with a message naming sliceName (the field's name when empty), a number
// the slice cannot hold with the range it can.
class DBBcdEdit : public DBEdit
{
    Q_OBJECT

public:
    DBBcdEdit(const QString &fieldName, FieldSlice slice, int decimals = 0, QWidget *parent = nullptr);
    FieldSlice slice() const { return m_slice; }
    int decimals() const { return m_decimals; }
    QString sliceName;
    // The number the slice holds, as shown (stored / 10^decimals).
    double value() const;
    // The text shown for a number.
    static QString numberText(double value);
    NumberFormat numberFormat() const override;

protected:
    void showField() override;
    bool writeEdited(const QString &text) override;

private:
    FieldSlice m_slice;
    int m_decimals;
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

// Checked when one bit (FieldSlice::bitOf) of its field is set; clicking it
// sets or clears that bit alone.
class DBBitCheckBox : public QCheckBox, public DataAware
{
    Q_OBJECT

public:
    DBBitCheckBox(const QString &caption, const QString &fieldName, FieldSlice slice, QWidget *parent = nullptr);
    FieldSlice slice() const { return m_slice; }

protected:
    void showField() override;
    QObject *self() override { return this; }

private:
    FieldSlice m_slice;
};

// An editable or fixed list of texts; the chosen text is set into the field.
class DBComboBox : public QComboBox, public DataAware
{
    Q_OBJECT

public:
    explicit DBComboBox(const QString &fieldName = QString(), QWidget *parent = nullptr);
    bool updateRecord() override;

signals:
    void exited();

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

signals:
    void exited();

protected:
    void showField() override;
    QObject *self() override { return this; }

private:
    void choose(int index);

    QPointer<DataSource> m_list;
    QList<QVariant> m_keys;
    QList<kwa::db::Bookmark> m_rows;
};

// A fixed list whose field (or slice of it) stores the chosen item's index;
// a stored value that is no index shows no choice.
class DBIndexComboBox : public QComboBox, public DataAware
{
    Q_OBJECT

public:
    DBIndexComboBox(const QString &fieldName, const QStringList &items, FieldSlice slice = FieldSlice::whole(),
        QWidget *parent = nullptr);
    FieldSlice slice() const { return m_slice; }

signals:
    void exited();

protected:
    void showField() override;
    QObject *self() override { return this; }

private:
    FieldSlice m_slice;
};

// One radio button per item; the field holds values[i] (the item's text when
// values has no entry for it), or, after setIndexSlice, the checked item's
// index in that slice of the field.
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
    void setIndexSlice(FieldSlice slice);

protected:
    void showField() override;
    QObject *self() override { return this; }

private:
    QString valueOf(int index) const;
    void choose(int index);

    std::optional<FieldSlice> m_indexSlice;
    QStringList m_items;
    QStringList m_values;
    QList<QRadioButton *> m_buttons;
};

} // namespace kwa::dataui
