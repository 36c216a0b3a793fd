/*
 * A line edit for numbers whose mask of zeros, an optional leading $ and an optional period sets
 * how many digits fit and which range is accepted. Typed keys are filtered in keyPressEvent(), and
 * OnTextChanged() then checks the resulting text, whichever way it was changed. The range is
 * tested only when the field loses the focus: LeaveField() either completes the text and emits
 * Exit(), or refuses it and the focus comes back. The $ is shown only outside editing, taken off
 * when the focus arrives and put back on leaving, so the range test sees a bare number.
 */
#include "platform/widgets/vantill_edit.h"

#include "platform/ui/message_dialogs.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QTimer>

using kwa::ui::showMessage;

namespace {

void showConversionError(const QString &text)
{
    kwa::ui::messageDlg(text, kwa::ui::DialogType::Error, kwa::ui::DialogButton::Ok);
}

// The text without a leading "$".
QString withoutDollar(const QString &text)
{
    return text.startsWith(u'$') ? text.mid(1) : text;
}

} // namespace

TVantillEdit::TVantillEdit(QWidget *parent)
    : QLineEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this, &TVantillEdit::OnTextChanged);
    SetEditMask(QStringLiteral("0"));
    m_dollar = false;
    m_period = false;
    m_previous = QStringLiteral("0");
    // These limits replace the ones SetEditMask() has just derived from the mask.
    m_rangeHigh = QStringLiteral("32767");
    m_rangeLow = QStringLiteral("-32768");
    m_populateZeros = true;
}

TVantillEdit::~TVantillEdit() = default;

// Keeps what is usable of the mask and reports the rest, rather than refusing it whole. The mask
// has to be final before the length limit and the ranges are taken from it.
void TVantillEdit::SetEditMask(const QString &mask)
{
    m_dollar = false;
    QString kept;
    bool changed = false;
    for (qsizetype i = 0; i < mask.size(); ++i) {
        const QChar c = mask.at(i);
        if (c == u'$') {
            if (i == 0) {
                m_dollar = true;
                kept += c;
            } else {
                showMessage(QStringLiteral("A $ can only be used at the beginning of the mask."));
                changed = true;
            }
        } else if (c == u'0' || c == u'.') {
            kept += c;
        } else {
            changed = true;
        }
    }
    if (m_dollar && (text().isEmpty() || text() == QStringLiteral("0")))
        setText(QStringLiteral("$0"));
    if (changed)
        showMessage(QStringLiteral("Only values allowed for mask are 0,$, and ."));

    // Keeps the first period and drops later ones, but not the zeros after them: "0.0.0" becomes
    // "0.00".
    const qsizetype firstPeriod = kept.indexOf(u'.');
    if (firstPeriod >= 0 && kept.indexOf(u'.', firstPeriod + 1) >= 0) {
        QString single = kept.left(firstPeriod + 1);
        for (qsizetype i = firstPeriod + 1; i < kept.size(); ++i)
            if (kept.at(i) != u'.')
                single += kept.at(i);
        kept = single;
        showMessage(QStringLiteral("Only one period allowed in the mask!!!"));
    }

    m_mask = kept;
    if (m_dataType == DTInteger && m_mask.contains(u'.'))
        m_mask = m_mask.left(m_mask.indexOf(u'.'));
    // The extra place is for a minus sign: the mask "000.00" allows 7 characters, enough for
    // "-999.99". QLineEdit cuts longer text at this limit.
    setMaxLength(int(m_mask.size()) + 1);
    RangesFromMask();
}

// Fills the digits of the mask with nines: "$000.00" gives -999.99 to 999.99 for a double. The
// mask "0" is a special case with fixed, much wider limits instead of -9 to 9.
void TVantillEdit::RangesFromMask()
{
    if (m_mask == QStringLiteral("0")) {
        if (m_dataType == DTInteger) {
            m_rangeHigh = QStringLiteral("32767");
            m_rangeLow = QStringLiteral("-32768");
        } else {
            m_rangeHigh = QStringLiteral("1.7E+0308");
            m_rangeLow = QStringLiteral("-1.7E+0308");
        }
        return;
    }
    const QString whole(MaskIntDigits(), u'9');
    QString high = whole;
    if (m_dataType == DTDouble)
        high += u'.' + QString(MaskFracDigits(), u'9');
    m_rangeHigh = high;
    m_rangeLow = u'-' + high;
}

void TVantillEdit::SetDataType(TDataType value)
{
    if (value == m_dataType)
        return;
    m_dataType = value;
    // An integer has no use for the fraction part: "000.00" becomes "000", and the length limit
    // falls from 7 to 4.
    if (value == DTInteger && m_mask.contains(u'.')) {
        m_mask = m_mask.left(m_mask.indexOf(u'.'));
        setMaxLength(int(m_mask.size()) + 1);
        showMessage(QStringLiteral("Floating numbers not allowed for integer!"));
    }
}

// The $ is not counted: "$000.00" has 3 whole digits and, by MaskFracDigits(), 2 decimals.
int TVantillEdit::MaskIntDigits() const
{
    const QString bare = withoutDollar(m_mask);
    const qsizetype period = bare.indexOf(u'.');
    return int(period < 0 ? bare.size() : period);
}

int TVantillEdit::MaskFracDigits() const
{
    const qsizetype period = m_mask.indexOf(u'.');
    return period < 0 ? 0 : int(m_mask.size() - period - 1);
}

// Counts the characters before the period, a minus sign included: "-12.5" gives 3. KeyFitsMask()
// makes up for the sign.
int TVantillEdit::TextIntDigits() const
{
    const QString t = text();
    const qsizetype period = t.indexOf(u'.');
    return int(period < 0 ? t.size() : period);
}

int TVantillEdit::TextFracDigits() const
{
    const QString t = text();
    const qsizetype period = t.indexOf(u'.');
    return period < 0 ? 0 : int(t.size() - period - 1);
}

// Tells whether one more character fits. The key is appended to a copy of the text just to get the
// new length and see whether there is a period; where it really goes is judged from the caret.
// Expects no selection, which keyPressEvent() deals with before.
bool TVantillEdit::KeyFitsMask(QChar key) const
{
    const QString c = text() + key;
    const int length = int(c.size());
    // Position of the period counted from 1, so 0 means that there is none.
    const int p = int(c.indexOf(u'.')) + 1;
    const int s = c.startsWith(u'-') ? 1 : 0;
    const int k = cursorPosition();
    if (p == 0)
        return length <= MaskIntDigits() + s;
    // The digits right of the caret become decimals. With mask "0000.00" and text "1234", a period
    // after the 2 leaves two decimals and fits; after the 1 it would leave three and is refused.
    if (key == u'.')
        return TextIntDigits() - k <= MaskFracDigits();
    // The caret is in the whole part, or just before the period, so only the whole digits must
    // have room.
    if (k < p)
        return TextIntDigits() < MaskIntDigits() + s;
    // With mask "000.00" and text "12.5", a 7 makes "12.57": 5 characters, within 3 + 2. One more
    // decimal is refused.
    return length <= p + MaskFracDigits();
}

// Refused keys are accepted without being passed on, so neither the line edit nor its parent acts
// on them. The signal keyPress goes out before the text changes, and only for a minus sign or a
// key that passed the mask test.
void TVantillEdit::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (key == Qt::Key_Backspace || key == Qt::Key_Return || key == Qt::Key_Enter) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    const QString typed = event->text();
    if (typed.isEmpty()) {
        // Not a character (caret movement, Delete, function keys).
        QLineEdit::keyPressEvent(event);
        return;
    }
    const QChar c = typed.at(0);
    if (m_dataType == DTInteger && c == u'.') {
        event->accept();
        return;
    }
    if (!c.isDigit() && c != u'-' && c != u'.') {
        event->accept();
        return;
    }
    // isDigit() is also true for the digits of other scripts; only 0 to 9 may pass.
    if (c.isDigit() && (c < u'0' || c > u'9')) {
        event->accept();
        return;
    }
    // A minus sign is let through only where it becomes the first character.
    if (c == u'-') {
        const int start = hasSelectedText() ? selectionStart() : cursorPosition();
        if (start == 0) {
            emit keyPress(c);
            QLineEdit::keyPressEvent(event);
        } else {
            event->accept();
        }
        return;
    }
    // A second period may only replace the first, which must then be in the selection.
    if (c == u'.' && m_period) {
        if (hasSelectedText() && selectedText().contains(u'.'))
            QLineEdit::keyPressEvent(event);
        else
            event->accept();
        return;
    }
    // The key replaces at least one character, so the text gets no longer. If it replaces the
    // period, OnTextChanged() checks the result.
    if (hasSelectedText()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (KeyFitsMask(c)) {
        emit keyPress(c);
        QLineEdit::keyPressEvent(event);
    } else {
        event->accept();
    }
}

void TVantillEdit::OnTextChanged(const QString &newText)
{
    if (m_restoring)
        return;
    // Without its period the decimals join the whole part. With mask "000.00", "123.45" would
    // become "12345", longer than 3 + 1, so the old text returns; "12.3" may become "123".
    if (m_previous.contains(u'.') && !newText.contains(u'.') && newText.size() > MaskIntDigits() + 1) {
        // setText() calls this slot again at once; the flag makes that call return, so a refused
        // change emits no Change().
        m_restoring = true;
        const int caret = cursorPosition();
        setText(m_previous);
        setCursorPosition(qMin(caret, int(m_previous.size())));
        m_restoring = false;
        return;
    }
    m_previous = newText;
    m_period = newText.contains(u'.');
    emit Change();
}

void TVantillEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    if (m_dollar && text().startsWith(u'$'))
        setText(text().mid(1));
    selectAll();
}

void TVantillEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    if (m_refocusing)
        return;
    if (!LeaveField()) {
        // The value was refused: the focus goes back once the focus change
        // that is under way has ended.
        m_refocusing = true;
        // Until the timer fires, the flag keeps another loss of focus from testing the value
        // again. It is cleared before setFocus(), so that the next leave is tested. With the edit
        // as its context, the call is dropped if the edit is freed first.
        QTimer::singleShot(0, this, [this] {
            m_refocusing = false;
            setFocus(Qt::OtherFocusReason);
        });
    }
}

// Both limits belong to the range. A failed conversion yields 0, so inRange means nothing until
// the three flags have been checked, which is why it comes last.
bool TVantillEdit::CheckRange()
{
    const QString t = text();
    bool ok = false;
    bool lowOk = false;
    bool highOk = false;
    bool inRange = false;
    if (m_dataType == DTInteger) {
        const int value = t.toInt(&ok);
        const int low = m_rangeLow.toInt(&lowOk);
        const int high = m_rangeHigh.toInt(&highOk);
        inRange = low <= value && value <= high;
    } else {
        const double value = t.toDouble(&ok);
        const double low = m_rangeLow.toDouble(&lowOk);
        const double high = m_rangeHigh.toDouble(&highOk);
        inRange = low <= value && value <= high;
    }
    if (!ok) {
        // "-", "." and the like are no number: refused, never taken as 0.
        showMessage(QStringLiteral("'%1' is not a valid number.").arg(t));
        return false;
    }
    if (!lowOk || !highOk) {
        showMessage(QStringLiteral("The range %1 to %2 is not valid.").arg(m_rangeLow, m_rangeHigh));
        return false;
    }
    if (!inRange) {
        showMessage(QStringLiteral("The number must be between ") + m_rangeLow + QStringLiteral(" and ")
            + m_rangeHigh + u'.');
        return false;
    }
    return true;
}

// Adds missing zeros but never cuts decimals. With mask "000.00", an empty text becomes "0.00",
// ".5" becomes "0.50" and "7" becomes "7.00".
void TVantillEdit::FillZeros()
{
    QString t = text();
    const int fracDigits = TextFracDigits();
    if (t.isEmpty())
        t = QStringLiteral("0");
    if (t.startsWith(u'.'))
        t.prepend(u'0');
    if (fracDigits < MaskFracDigits()) {
        if (!t.contains(u'.'))
            t += u'.';
        t += QString(MaskFracDigits() - fracDigits, u'0');
    }
    setText(t);
}

// Returns false when the value is refused. A blank that is allowed to stay returns early, without
// zeros, $ or Exit(). The range test must come before the $ is added, as a text with a $ does not
// convert: with mask "$000.00", "7" passes, then becomes "7.00" and "$7.00".
bool TVantillEdit::LeaveField()
{
    if (text().isEmpty()) {
        if (m_leaveBlank)
            return true;
        setText(QStringLiteral("0"));
    }
    if (!CheckRange())
        return false;
    if (m_populateZeros)
        FillZeros();
    if (m_dollar)
        setText(u'$' + text());
    setCursorPosition(0);
    deselect();
    emit Exit();
    return true;
}

// An empty text or a lone minus sign counts as 0 without a message. Any other text that is no
// integer, such as "12.50", is reported and gives 0 as well, so the caller cannot tell it from a
// real 0.
int TVantillEdit::GetAsInteger()
{
    QString t = text();
    if (t.isEmpty() || t == QStringLiteral("-"))
        return 0;
    if (m_dollar)
        t = withoutDollar(t);
    bool ok = false;
    const int value = t.toInt(&ok);
    if (!ok) {
        showConversionError(
            QStringLiteral("Error Occured trying to convert String: '") + text() + QStringLiteral(" to Integer."));
        return 0;
    }
    return value;
}

// The range is not tested here, but when the field is left.
void TVantillEdit::SetAsInteger(int value)
{
    QString t = QString::number(value);
    if (m_dollar)
        t.prepend(u'$');
    setText(t);
}

double TVantillEdit::GetAsFloat()
{
    QString t = text();
    if (t.isEmpty() || t == QStringLiteral("-") || t == QStringLiteral("$"))
        return 0;
    if (m_dollar)
        t = withoutDollar(t);
    bool ok = false;
    const double value = t.toDouble(&ok);
    if (!ok) {
        showConversionError(
            QStringLiteral("Error Occured trying to convert string: '") + text() + QStringLiteral(" to Float."));
        return 0;
    }
    return value;
}

// Adds the zeros whatever m_populateZeros says: 2.5 with mask "$000.00" is set as "$2.5", then as
// "$2.50", so Change() can go out twice.
void TVantillEdit::SetAsFloat(double value)
{
    // 15 significant digits keep 0.1 as "0.1", without the rounding noise of its binary form. Very
    // small or large values come out with an exponent: 0.00001 gives "1e-05", which two decimals
    // in the mask turn into "0.00".
    QString t = QString::number(value, 'g', 15);
    if (t.contains(u'e')) {
        // Written out in plain digits, which the mask and the range test read.
        t = QString::number(value, 'f', qMax(0, MaskFracDigits()));
    }
    if (m_dollar)
        t.prepend(u'$');
    setText(t);
    FillZeros();
}
