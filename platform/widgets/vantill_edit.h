#pragma once

#include <QLineEdit>
#include <QString>

// The numeric edit control: a one-line edit for whole or decimal numbers.
//
// It lets through only the characters of a number, limits the digits before
// and after the decimal point by an edit mask ("0" for each digit place, at
// most one ".", an optional "$" in the first place), fills in zeros when the
// focus leaves it, can show a leading "$", and checks the number against a
// range on leaving. Windows read and write the value through GetAsInteger,
// SetAsInteger, GetAsFloat and SetAsFloat.
//
// Properties are applied in the order a stored form sets them: text, mask,
// ranges, zeros, type, blank. Setting the mask derives the ranges, so ranges
// set after it replace the derived ones.
//
// Events: keyPress is emitted only for typed characters that pass the filter
// (not for one that replaces a selection); Change after every change of the
// text that the control keeps (not for one it undoes); Exit when leaving
// succeeded. A text that is no number ("-", ".") is refused on leaving like a
// value out of range: the message names it and the focus stays.
class TVantillEdit : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(QString EditMask READ EditMask WRITE SetEditMask)
    Q_PROPERTY(QString RangeHigh READ RangeHigh WRITE SetRangeHigh)
    Q_PROPERTY(QString RangeLow READ RangeLow WRITE SetRangeLow)
    Q_PROPERTY(bool PopulateZeros READ PopulateZeros WRITE SetPopulateZeros)
    Q_PROPERTY(TDataType DataType READ DataType WRITE SetDataType)
    Q_PROPERTY(bool LeaveBlank READ LeaveBlank WRITE SetLeaveBlank)

public:
    enum TDataType
    {
        DTDouble = 0,
        DTInteger = 1
    };
    Q_ENUM(TDataType)

    explicit TVantillEdit(QWidget *parent = nullptr);
    ~TVantillEdit() override;

    QString EditMask() const { return m_mask; }
    void SetEditMask(const QString &mask);
    QString RangeHigh() const { return m_rangeHigh; }
    void SetRangeHigh(const QString &value) { m_rangeHigh = value; }
    QString RangeLow() const { return m_rangeLow; }
    void SetRangeLow(const QString &value) { m_rangeLow = value; }
    bool PopulateZeros() const { return m_populateZeros; }
    void SetPopulateZeros(bool value) { m_populateZeros = value; }
    TDataType DataType() const { return m_dataType; }
    void SetDataType(TDataType value);
    bool LeaveBlank() const { return m_leaveBlank; }
    void SetLeaveBlank(bool value) { m_leaveBlank = value; }

    // 0 for an empty text or "-"; a conversion failure shows its message and
    // answers 0.
    int GetAsInteger();
    // The decimal digits ("$" in front with a dollar mask); no zeros filled.
    void SetAsInteger(int value);
    // 0 for an empty text, "-" or "$"; a conversion failure shows its message
    // and answers 0.
    double GetAsFloat();
    // The shortest general form ("$" in front with a dollar mask), then the
    // zeros of the mask filled in.
    void SetAsFloat(double value);

    // The leaving step, as run when the focus goes: false (message shown,
    // nothing filled in) when the value is refused.
    bool LeaveField();
    // The counts derived from the mask and the text.
    int MaskIntDigits() const;
    int MaskFracDigits() const;
    int TextIntDigits() const;
    int TextFracDigits() const;

signals:
    void keyPress(QChar key);
    void Change();
    void Exit();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    bool KeyFitsMask(QChar key) const;
    void RangesFromMask();
    void FillZeros();
    bool CheckRange();
    void OnTextChanged(const QString &text);

    QString m_mask;
    QString m_rangeHigh;
    QString m_rangeLow;
    bool m_populateZeros = true;
    TDataType m_dataType = DTDouble;
    bool m_leaveBlank = false;

    bool m_dollar = false;
    bool m_period = false;
    QString m_previous;
    bool m_restoring = false;
    bool m_refocusing = false;
};
