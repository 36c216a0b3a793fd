/*
 * Widgets that show a field of a data source's current record and write the user's edits back to
 * it, with number limits and checks run when a control is left. An edit passes through
 * beginChange, which puts the record in edit mode and marks the control's ExitWatch; updateRecord
 * later writes the text through writeWith, and showField shows the result. When the focus then
 * moves to another control of the window, ExitWatch announces the exit and runs the checks added
 * for that control. CheckFields does the same for a whole window: pending text is written first,
 * so that the checks see current fields. ChecksRunning is shared by both paths and keeps one from
 * starting inside the other.
 */
#include "platform/dataui/data_controls.h"

#include "platform/base/exception.h"
#include "platform/base/field_utils.h"
#include "platform/ui/message_dialogs.h"
#include "platform/ui/window_front.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QLocale>
#include <QMetaMethod>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using kwa::db::Field;
using kwa::db::FieldKind;
using kwa::db::Table;

namespace kwa::dataui {

namespace {

bool Within(const QWidget *widget, const QWidget *control)
{
    return widget && (widget == control || control->isAncestorOf(widget));
}

// Set while checks run or put the focus back: the focus moves they make are
// no exits of the user's.
bool ChecksRunning = false;
// The order in which exit checks were added, across all controls.
quint64 CheckCount = 0;

bool IsNumericKind(FieldKind kind)
{
    return kind == FieldKind::Short || kind == FieldKind::Long || kind == FieldKind::AutoInc
        || kind == FieldKind::Number || kind == FieldKind::Money;
}

// A typed number, in the C form or in the system's; nullopt when the text is
// no number.
std::optional<double> TypedNumber(const QString &text)
{
    // The C form is tried first and wins: "1.500" is read as 1.5 even where the system's locale
    // groups thousands with a dot.
    const QString typed = text.trimmed();
    bool ok = false;
    double number = QLocale::c().toDouble(typed, &ok);
    if (!ok)
        number = QLocale().toDouble(typed, &ok);
    // The parser also takes words such as "inf" and "nan"; they would slip through or upset the
    // range comparisons, so they count as no number.
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return number;
}

// The length limit of a number edit: QLineEdit's own, so that nothing typed
// or pasted is cut before the format judges it.
constexpr int UncutLength = 32767;

void FocusControl(QWidget *control)
{
    // Qt gives a widget the keyboard focus only once its window is active, so a visible window is
    // activated first.
    QWidget *window = control->window();
    if (window->isVisible() && !window->isActiveWindow())
        kwa::ui::activate(window);
    control->setFocus(Qt::OtherFocusReason);
}

// The field's bytes, at least `size` of them (zeros added).
QByteArray BytesOf(const Field &field, int size)
{
    // A null field becomes all zeros, and a value longer than `size` keeps its full length.
    QByteArray bytes = field.isNull() ? QByteArray() : field.asBytes();
    if (bytes.size() < size)
        bytes.append(size - bytes.size(), '\0');
    return bytes;
}

} // namespace

// --- NumberFormat -------------------------------------------------------------

NumberFormat NumberFormat::ofDigits(int digits, int decimals, bool isSigned)
{
    // The digits include the decimals: 5 digits with 2 decimals give (100000 - 1) / 100 = 999.99
    // as the high limit, and -999.99 as the low one when signed.
    NumberFormat f;
    f.digits = digits;
    f.decimals = decimals;
    f.high = (std::pow(10.0, digits) - 1) / std::pow(10.0, decimals);
    f.low = isSigned ? -f.high : 0;
    return f;
}

// The limits are those of 16-bit and 32-bit signed integers. Other kinds keep the
// default-constructed format, with no digits or limits set here.
NumberFormat NumberFormat::ofKind(FieldKind kind)
{
    NumberFormat f;
    if (kind == FieldKind::Short) {
        f.digits = 5;
        f.low = -32768;
        f.high = 32767;
    } else if (kind == FieldKind::Long || kind == FieldKind::AutoInc) {
        f.digits = 10;
        f.low = -2147483648.0;
        f.high = 2147483647.0;
    }
    return f;
}

// Narrows this format to another's range but keeps its own decimals. An invalid format on one side
// sets no limit, so the other side is returned as it is.
NumberFormat NumberFormat::within(const NumberFormat &other) const
{
    if (!other.isValid())
        return *this;
    if (!isValid())
        return other;
    NumberFormat f = *this;
    // The other format's digits count whole places, so the decimals are added: 8 digits with 2
    // decimals inside a Short give min(8, 5 + 2) = 7 digits and the range -32768 to 32767.
    f.digits = std::min(digits, other.digits + decimals);
    f.low = std::max(low, other.low);
    f.high = std::min(high, other.high);
    return f;
}

// Returns the message to show, or an empty string when the value is accepted. An invalid format
// accepts everything.
QString NumberFormat::refusal(double value, bool exactDecimals) const
{
    if (!isValid())
        return {};
    // Half a unit of the last place absorbs the binary error of a decimal.
    const double unit = std::pow(10.0, -decimals);
    const double scaled = value / unit;
    // With 2 decimals and a high limit of 999.99 the bound is 999.995: 999.994 passes, as it
    // rounds to the limit, and 999.996 is refused.
    if (value < low - unit / 2 || value > high + unit / 2) {
        return QStringLiteral("The number must be between %1 and %2.")
            .arg(QString::number(low, 'f', decimals), QString::number(high, 'f', decimals));
    }
    // With 2 decimals, 12.345 scales to 1234.5, half a unit from a whole number, and is refused;
    // 12.34 lands within a millionth of 1234. Above a million units the tolerance grows with the
    // value, as the binary error does.
    if (exactDecimals && std::fabs(scaled - std::round(scaled)) > std::max(1e-6, 1e-12 * std::fabs(scaled))) {
        return decimals == 0 ? QStringLiteral("The number must be a whole number.")
                             : QStringLiteral("The number may have at most %1 decimals.").arg(decimals);
    }
    return {};
}

// Text that is no number also gives an empty string, so an empty result does not prove that the
// text can be stored.
QString NumberFormat::refusalOfText(const QString &typed, bool exactDecimals) const
{
    const std::optional<double> number = TypedNumber(typed);
    return number ? refusal(*number, exactDecimals) : QString();
}

// --- ExitWatch ----------------------------------------------------------------

ExitWatch *ExitWatch::of(QWidget *control)
{
    // A control has one watch, kept as its direct child and so destroyed with it. Only direct
    // children are searched, as a deeper search could return the watch of a control nested inside
    // this one.
    if (auto *watch = control->findChild<ExitWatch *>(QString(), Qt::FindDirectChildrenOnly))
        return watch;
    return new ExitWatch(control);
}

ExitWatch::ExitWatch(QWidget *control)
    : QObject(control)
    , m_control(control)
{
    // Qt tells of a focus change after the focus-out event, so an edit has
    // written its text by the time the exit is known.
    connect(qApp, &QApplication::focusChanged, this, &ExitWatch::focusChanged);
    // What the user changes: data controls mark it when they take a change
    // (DataAware::beginChange); the plain controls by their user signals.
    if (dynamic_cast<DataAware *>(control))
        return;
    // These signals come from the user's actions; setText and setCurrentIndex do not send them, so
    // filling a control by program leaves it unmarked.
    if (auto *edit = qobject_cast<QLineEdit *>(control)) {
        connect(edit, &QLineEdit::textEdited, this, &ExitWatch::markChanged);
    } else if (auto *list = qobject_cast<QComboBox *>(control)) {
        connect(list, &QComboBox::activated, this, &ExitWatch::markChanged);
        // The line edit exists only while the list is editable, so a list must be made editable
        // before its watch is created for typing in it to be seen.
        if (list->lineEdit())
            connect(list->lineEdit(), &QLineEdit::textEdited, this, &ExitWatch::markChanged);
    } else if (auto *button = qobject_cast<QAbstractButton *>(control)) {
        connect(button, &QAbstractButton::clicked, this, &ExitWatch::markChanged);
    } else {
        // An item view's cells change by program and user alike.
        m_changed = true;
    }
}

void ExitWatch::markChangedAt(QWidget *control)
{
    // The walk goes up through the parents and ends with the window itself, so a watch on a
    // container is marked too when a control inside it changes.
    for (QWidget *w = control; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        if (auto *watch = w->findChild<ExitWatch *>(QString(), Qt::FindDirectChildrenOnly))
            watch->markChanged();
    }
}

void ExitWatch::forgetChanges(QWidget *window)
{
    for (ExitWatch *watch : window->findChildren<ExitWatch *>()) {
        QWidget *control = watch->control();
        // A control whose changes cannot be seen stays changed.
        const bool seen = control
            && (dynamic_cast<DataAware *>(control) || qobject_cast<QLineEdit *>(control)
                || qobject_cast<QComboBox *>(control) || qobject_cast<QAbstractButton *>(control));
        // findChildren also reaches into child windows such as dialogs; their controls keep their
        // marks.
        if (seen && control->window() == window)
            watch->m_changed = false;
    }
}

void ExitWatch::focusChanged(QWidget *old, QWidget *now)
{
    QWidget *control = m_control.data();
    // Remembered on entry: the focus came from nowhere or from another window, not from a
    // neighbouring control.
    if (control && Within(now, control) && !Within(old, control))
        m_focusFromOutside = !old || old->window() != control->window();
    // An exit is a move from inside the control to a widget outside it. Moves within the control
    // are none, nor is the loss of focus to another application, where `now` is null.
    if (!control || !now || !Within(old, control) || Within(now, control))
        return;
    QWidget *window = control->window();
    // Turning to another window or closing this one leaves the control's own window without a move
    // between its fields, so nothing is announced or checked.
    if (now->window() != window || !window->isVisible())
        return;
    // The gate lets a control hold its exit back; DBEdit does so after a refused write, so that
    // its checks do not judge a value that was never stored.
    if (ChecksRunning || (gate && !gate()))
        return;
    const QPointer<ExitWatch> self(this);
    emit exited();
    // The field the window's activation gave the focus to, left untouched,
    // is no field the user went through: its value is not judged.
    const bool passed = m_changed || !m_focusFromOutside;
    m_focusFromOutside = false;
    if (self && passed && !m_checks.isEmpty()) {
        // If a check moves the focus, for example by opening a message box, the flag makes
        // focusChanged return early instead of starting another control's checks.
        ChecksRunning = true;
        runChecks();
        ChecksRunning = false;
    }
}

// Runs the checks in the order they were added and stops at the first that refuses; the checks
// behind it may rely on the earlier ones having passed.
bool ExitWatch::runChecks()
{
    // A check may close the window or take the control away.
    const QPointer<ExitWatch> self(this);
    // The loop runs over a copy, which stays intact if a check adds another check or destroys this
    // watch.
    const auto checks = m_checks;
    for (const auto &check : checks) {
        if (!check.second())
            return false;
        // With the watch gone there is no control left to send the focus back to, so the rest is
        // skipped and nothing is refused.
        if (!self)
            return true;
    }
    return true;
}

void AddExitCheck(QWidget *control, std::function<bool()> check)
{
    // The number is drawn from one counter for all controls, so that CheckFields can order checks
    // across a window.
    ExitWatch::of(control)->m_checks.append({++CheckCount, std::move(check)});
}

// Returns false as soon as something is refused, with the focus on the control concerned; the
// caller must then not go on with the post.
bool CheckFields(QWidget *window)
{
    // A check may itself lead to a post and so back here; the inner call passes at once instead of
    // running the checks again without end.
    if (ChecksRunning)
        return true;
    ChecksRunning = true;
    // The destructor lowers the flag on every way out, including an exception; if it stayed set,
    // exit checks would no longer run in any window.
    struct Done
    {
        ~Done() { ChecksRunning = false; }
    } done;
    // Text still pending in the controls is written before the first check, as checks may read
    // other fields than their own.
    for (QWidget *child : window->findChildren<QWidget *>()) {
        auto *aware = dynamic_cast<DataAware *>(child);
        if (aware && child->window() == window && !aware->updateRecord()) {
            FocusControl(child);
            return false;
        }
    }
    QList<std::pair<quint64, QPointer<ExitWatch>>> order;
    QPointer<ExitWatch> focused;
    QWidget *focus = window->focusWidget();
    for (ExitWatch *watch : window->findChildren<ExitWatch *>()) {
        QWidget *control = watch->control();
        if (!control || watch->m_checks.isEmpty() || control->window() != window)
            continue;
        // A value the user did not change since the record was shown is
        // not judged before a post, even in the field holding the focus
        // (a window opens with the focus on its first field).
        if (!watch->m_changed)
            continue;
        // The control holding the focus is judged first, as it would be if the user left it before
        // posting.
        if (!focused && Within(focus, control))
            focused = watch;
        for (const auto &check : std::as_const(watch->m_checks))
            order.append({check.first, watch});
    }
    // Sorted by number, a control takes its turn at its lowest one. If A has checks 1 and 4 and B
    // has check 2, the order is A, B, A; A runs both its checks at its first entry, then B runs,
    // and the last entry is skipped.
    std::sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    const auto run = [](ExitWatch *watch) {
        if (!watch || watch->runChecks())
            return true;
        if (QWidget *control = watch->control())
            FocusControl(control);
        return false;
    };
    if (focused && !run(focused))
        return false;
    // Each control's checks run once, in the order of their first check.
    QList<ExitWatch *> ran;
    for (const auto &entry : std::as_const(order)) {
        // The entries hold guarded pointers because a check that ran earlier may have destroyed a
        // later control; its watch then reads as null.
        ExitWatch *watch = entry.second.data();
        if (!watch || watch == focused.data() || ran.contains(watch))
            continue;
        ran.append(watch);
        if (!run(watch))
            return false;
    }
    // What the checks left beyond a number format is refused here.
    for (DBEdit *edit : window->findChildren<DBEdit *>()) {
        // A DBBcdEdit's format describes its slice, while asFloat below reads the whole field; its
        // own writeEdited has already applied the range.
        if (qobject_cast<DBBcdEdit *>(edit) || edit->window() != window)
            continue;
        const NumberFormat format = edit->numberFormat();
        const Field f = edit->field();
        if (!format.isValid() || !f.isValid() || f.isNull())
            continue;
        const auto *watch = edit->findChild<ExitWatch *>(QString(), Qt::FindDirectChildrenOnly);
        // A number that was stored out of range and not touched by the user does not block the
        // post.
        if (watch && !watch->changedByUser())
            continue;
        const QString refusal = format.refusal(f.asFloat());
        if (refusal.isEmpty())
            continue;
        kwa::ui::showMessage(refusal);
        FocusControl(edit);
        return false;
    }
    return true;
}

// --- FieldSlice ---------------------------------------------------------------

qint64 FieldSlice::read(const Field &field) const
{
    // An invalid field and a null one both read as 0, so callers that must tell "no field" from
    // zero test the field first, as DBIndexComboBox does.
    if (!field.isValid())
        return 0;
    switch (kind) {
    case Kind::Whole:
        return field.isNull() ? 0 : field.asInt64();
    case Kind::Bit:
        // A negative offset means a bit of the field's integer value: bit 3 of 40 is (40 >> 3) & 1
        // = 1. Otherwise the bit is taken from the byte at the offset, and a field too short for
        // it reads as zero.
        if (offset < 0)
            return field.isNull() ? 0 : (field.asInt64() >> bit) & 1;
        return (uint8_t(BytesOf(field, offset + 1)[offset]) >> bit) & 1;
    case Kind::Bcd:
        return kwa::BcdToNumber(BytesOf(field, offset + length), offset, length, isSigned);
    }
    return 0;
}

// Expects a valid field in a record already in edit mode, and may throw; writeWith provides for
// both.
void FieldSlice::write(Field &field, qint64 value, const QString &name) const
{
    switch (kind) {
    case Kind::Whole:
        field.setAsInt64(value);
        return;
    case Kind::Bit:
        if (offset < 0) {
            // Only the one bit changes: with bit 3 the mask is 8, so setting it turns 32 into 40
            // and clearing it turns 40 back into 32.
            const qint64 mask = qint64(1) << bit;
            const qint64 old = field.isNull() ? 0 : field.asInt64();
            field.setAsInt64(value ? old | mask : old & ~mask);
        } else {
            // The field's whole content is read, changed in one byte and written back, so other
            // slices stored in the same field survive. A shorter value is first filled with zeros
            // to the field's size.
            QByteArray bytes = BytesOf(field, std::max(field.size(), offset + 1));
            auto byte = uint8_t(bytes[offset]);
            kwa::SetBit(byte, bit, value != 0);
            bytes[offset] = char(byte);
            field.setAsBytes(bytes);
        }
        return;
    case Kind::Bcd: {
        QByteArray bytes = BytesOf(field, std::max(field.size(), offset + length));
        kwa::NumberToBcd(bytes, offset, length, isSigned, value, name);
        field.setAsBytes(bytes);
        return;
    }
    }
}

// --- DataAware ----------------------------------------------------------------

DataAware::~DataAware() = default;

// The old connections are dropped by hand, or a control bound anew would still follow its former
// source. The control is the context object, so its destruction ends the connections too.
void DataAware::setDataSource(DataSource *source)
{
    for (const auto &c : std::as_const(m_connections))
        QObject::disconnect(c);
    m_connections.clear();
    m_source = source;
    if (source) {
        QObject *context = self();
        m_connections.append(QObject::connect(source, &DataSource::recordChanged, context, [this]() {
            // While the control itself is writing, the signals caused by that write must not
            // replace what the user is typing.
            if (!m_writing)
                showField();
        }));
        m_connections.append(QObject::connect(source, &DataSource::fieldChanged, context, [this](int index) {
            const Field f = field();
            // A change to another field of the record does not disturb this control or its pending
            // text.
            if (!m_writing && f.isValid() && f.index() == index)
                showField();
        }));
    }
    showField();
}

// The control constructors call this. There showField reaches the version of the class being
// constructed, so the members that version uses must be set beforehand.
void DataAware::setDataField(const QString &field)
{
    m_field = field;
    showField();
}

Field DataAware::field() const
{
    // The field is looked up anew on each call, so a changed source or field name takes effect at
    // once. Without a source, a name or a record the result is an invalid field, which callers
    // must test for.
    DataSource *source = m_source.data();
    if (!source || m_field.isEmpty() || !source->hasRecord())
        return Field();
    return source->table()->findField(m_field);
}

// Must succeed before a field is written. False means there is nothing to write to or the record
// did not enter edit mode; an exception is reported here and the stored value shown again.
bool DataAware::beginChange()
{
    DataSource *source = m_source.data();
    if (!source || m_field.isEmpty())
        return false;
    // Entering edit mode re-shows the record; the control keeps what the
    // user is typing.
    const bool wasWriting = m_writing;
    m_writing = true;
    try {
        const bool ok = source->edit() && field().isValid();
        // Marked once the record is in edit mode (entering it may show the
        // record anew).
        if (auto *control = qobject_cast<QWidget *>(self()); ok && control)
            ExitWatch::markChangedAt(control);
        m_writing = wasWriting;
        return ok;
    } catch (const Exception &e) {
        m_writing = wasWriting;
        kwa::ui::showMessage(e.message());
        showField();
        return false;
    }
}

bool DataAware::writeText(const QString &text)
{
    return writeWith([&text](Field &f) { f.setText(text); });
}

// Must run before the write, since the typed text is compared with what the field still holds. A
// refusal drops the typed text by showing the field again.
bool DataAware::charactersFit(const QString &text)
{
    const Field f = field();
    if (!takesCharacter || !f.isValid() || IsNumericKind(f.kind()))
        return true;
    // What the field held (a text received from the register) was not typed.
    const std::optional<char32_t> refused = kwa::FirstTypedRefused(text, f.asString(), takesCharacter);
    if (!refused)
        return true;
    kwa::ui::showMessage(kwa::CharacterRefusal(m_field, *refused));
    showField();
    return false;
}

// The common way to write: edit mode, the change, then a fresh showing of the field. An exception
// from `change` becomes a message and a false result, so it never reaches Qt's signal handling.
bool DataAware::writeWith(const std::function<void(Field &)> &change)
{
    if (!beginChange())
        return false;
    // beginChange has put the flag back, so it is raised again for the write itself; otherwise the
    // source's fieldChanged signal would re-show the control halfway.
    m_writing = true;
    bool ok = true;
    try {
        Field f = field();
        change(f);
    } catch (const Exception &e) {
        ok = false;
        // Lowered before the message, so that a record change arriving while the message is up is
        // still shown.
        m_writing = false;
        kwa::ui::showMessage(e.message());
    }
    m_writing = false;
    // Shown after success and failure alike: the control takes the form in which the field holds
    // the value, or returns to the old one.
    showField();
    return ok;
}

// Binds the controls that exist at the time of the call; those created later must be bound
// separately.
void BindDataControls(QWidget *window, DataSource *source)
{
    for (QWidget *child : window->findChildren<QWidget *>()) {
        if (auto *aware = dynamic_cast<DataAware *>(child))
            aware->bindTo(source);
    }
    if (source) {
        // A newly shown record starts with no user changes, so the checks pass over its stored
        // values until the user edits them.
        QObject::connect(source, &DataSource::recordShown, window, [window]() { ExitWatch::forgetChanges(window); });
    }
}

bool UpdateDataControls(QWidget *window)
{
    bool ok = true;
    for (QWidget *child : window->findChildren<QWidget *>()) {
        // updateRecord stands before `&& ok` so that each control is still written after another
        // has refused; the other way round, the first refusal would skip the rest.
        if (auto *aware = dynamic_cast<DataAware *>(child))
            ok = aware->updateRecord() && ok;
    }
    return ok;
}

// --- DBEdit -------------------------------------------------------------------

DBEdit::DBEdit(const QString &fieldName, QWidget *parent)
    : QLineEdit(parent)
{
    setDataField(fieldName);
    connect(this, &QLineEdit::textEdited, this, [this]() {
        // The first keystroke puts the record in edit mode, and m_pending spares the later ones.
        // If that fails, the stored text replaces what was typed.
        if (!m_pending && !beginChange()) {
            showField();
            return;
        }
        m_pending = true;
    });
    connect(this, &QLineEdit::returnPressed, this, [this]() { updateRecord(); });
    ExitWatch *watch = ExitWatch::of(this);
    watch->gate = [this]() { return m_lastWriteOk; };
    connect(watch, &ExitWatch::exited, this, &DBEdit::exited);
}

void DBEdit::showField()
{
    // Showing the field discards typed text that has not been written yet.
    m_pending = false;
    const Field f = field();
    setEnabled(dataSource() && dataSource()->hasRecord());
    if (!f.isValid()) {
        clear();
        return;
    }
    if (f.kind() == FieldKind::Alpha && f.size() > 0)
        setMaxLength(f.size());
    // With the focus in the edit, the field's plain text is shown for editing; otherwise its
    // display form.
    showText(hasFocus() ? f.text() : f.displayText());
}

void DBEdit::showText(const QString &text)
{
    const Field f = field();
    if (f.isValid() && IsNumericKind(f.kind()) && !f.hasTextHooks()) {
        // The length set on the edit is saved once, before it is overwritten below. This must come
        // before numberFormat, which derives a format from it.
        if (m_askedLength < 0)
            m_askedLength = maxLength();
        // A number edit cuts nothing typed or pasted: what does not fit is
        // refused with the format's message when it is written.
        const NumberFormat format = numberFormat();
        // Without a format the limit stretches to the text at hand, because setText would cut a
        // longer stored number.
        setMaxLength(format.isValid() ? UncutLength : std::max(m_askedLength, int(text.size())));
    }
    setText(text);
}

bool DBEdit::hasExitChecks() const
{
    const auto *watch = findChild<ExitWatch *>(QString(), Qt::FindDirectChildrenOnly);
    return (watch && watch->hasChecks()) || isSignalConnected(QMetaMethod::fromSignal(&DBEdit::exited));
}

void DBEdit::setNumberFormat(const NumberFormat &format)
{
    m_format = format;
    showField();
}

// A format set on the edit comes first, narrowed to what the field's kind can hold, then one
// derived from the length. A field with text hooks has none, as its text need not be the plain
// number.
NumberFormat DBEdit::numberFormat() const
{
    const Field f = field();
    if (!f.isValid() || !IsNumericKind(f.kind()) || f.hasTextHooks())
        return {};
    const NumberFormat stored = NumberFormat::ofKind(f.kind());
    if (m_format.isValid())
        return m_format.within(stored);
    // An integer edit given no format but a length takes the numbers of that
    // many digits, so that the length cuts nothing.
    if (stored.isValid() && m_askedLength > 0 && m_askedLength < UncutLength)
        return NumberFormat::ofDigits(m_askedLength, 0, true).within(stored);
    return {};
}

// Empty text and text that is no number pass here; they are left to the field's own setText to
// take or refuse.
bool DBEdit::numberFits(const QString &text, bool exactDecimals)
{
    const NumberFormat format = numberFormat();
    if (!format.isValid() || text.trimmed().isEmpty())
        return true;
    const std::optional<double> number = TypedNumber(text);
    if (!number)
        return true;
    const QString refusal = format.refusal(*number, exactDecimals);
    if (refusal.isEmpty())
        return true;
    kwa::ui::showMessage(refusal);
    showField();
    return false;
}

bool DBEdit::writeEdited(const QString &text)
{
    // A leave-field check judges a number first, but one the stored field
    // cannot hold is refused here with the edit's own range.
    if (hasExitChecks()) {
        const Field f = field();
        const std::optional<double> number = TypedNumber(text);
        const NumberFormat stored = f.isValid() ? NumberFormat::ofKind(f.kind()) : NumberFormat();
        if (number && stored.isValid() && !stored.refusal(*number, false).isEmpty() && !numberFits(text, false))
            return false;
        return charactersFit(text) && writeText(text);
    }
    return numberFits(text, true) && charactersFit(text) && writeText(text);
}

bool DBEdit::updateRecord()
{
    if (!m_pending) {
        m_lastWriteOk = true;
        return true;
    }
    // Cleared before writing: a refusal message takes the focus and so calls updateRecord again,
    // which must find nothing pending. The result assigned below then replaces the one that inner
    // call set.
    m_pending = false;
    m_lastWriteOk = writeEdited(text());
    return m_lastWriteOk;
}

// --- DBBcdEdit ----------------------------------------------------------------

DBBcdEdit::DBBcdEdit(const QString &fieldName, FieldSlice slice, int decimals, QWidget *parent)
    : DBEdit(QString(), parent)
    , m_slice(slice)
    , m_decimals(decimals)
{
    // A byte holds two digits and a sign takes the place of one: 4 signed bytes with 2 decimals
    // give 7 digits, -99999.99 to 99999.99.
    m_format = NumberFormat::ofDigits(2 * slice.length - (slice.isSigned ? 1 : 0), decimals, slice.isSigned);
    // The base got an empty name and the real one is set only here, when the slice and format are
    // ready and showField reaches this class's version.
    setDataField(fieldName);
}

double DBBcdEdit::value() const
{
    // The slice holds the number without its point: 12345 with 2 decimals is 123.45.
    return double(m_slice.read(field())) / std::pow(10.0, m_decimals);
}

QString DBBcdEdit::numberText(double value)
{
    // Fifteen significant digits hide the binary error of a double, and trailing zeros are left
    // out: 12.5, not 12.50.
    return QString::number(value, 'g', 15);
}

void DBBcdEdit::showField()
{
    const Field f = field();
    setEnabled(dataSource() && dataSource()->hasRecord());
    if (!f.isValid()) {
        clear();
        return;
    }
    setMaxLength(UncutLength);
    setText(numberText(value()));
}

bool DBBcdEdit::writeEdited(const QString &text)
{
    const QString typed = text.trimmed();
    const std::optional<double> number = TypedNumber(typed);
    // Empty text is no number either, so unlike a plain DBEdit this one refuses to be cleared.
    if (!number) {
        kwa::ui::showMessage(QStringLiteral("'%1' is not a valid floating point value").arg(typed));
        showField();
        return false;
    }
    // Decimals beyond the slice's are rounded away, as the slice stores them.
    const QString refusal = m_format.refusal(*number, false);
    if (!refusal.isEmpty()) {
        kwa::ui::showMessage(refusal);
        showField();
        return false;
    }
    // Rounding is needed because the conversion to qint64 cuts: 0.29 * 100 is 28.999999999999996
    // and would be stored as 28. With 2 decimals, 12.346 becomes 1235 and is shown as 12.35.
    const double scaled = std::round(*number * std::pow(10.0, m_decimals));
    const QString name = sliceName.isEmpty() ? dataField() : sliceName;
    return writeWith([&](Field &f) { m_slice.write(f, qint64(scaled), name); });
}

NumberFormat DBBcdEdit::numberFormat() const
{
    return m_format;
}

void DBEdit::focusOutEvent(QFocusEvent *event)
{
    // Written before the base class handles the event, so slots on its editingFinished signal see
    // the new field value.
    updateRecord();
    QLineEdit::focusOutEvent(event);
}

// --- DBMemo -------------------------------------------------------------------

DBMemo::DBMemo(const QString &fieldName, QWidget *parent)
    : QPlainTextEdit(parent)
{
    setDataField(fieldName);
    connect(this, &QPlainTextEdit::textChanged, this, [this]() {
        // Unlike a line edit's textEdited, textChanged is also sent when the program sets the
        // text; only changes made with the focus in the memo and outside a write count as the
        // user's.
        if (writing() || !hasFocus())
            return;
        if (!m_pending && !beginChange())
            return;
        m_pending = true;
    });
}

void DBMemo::showField()
{
    m_pending = false;
    const Field f = field();
    // Without the block, setPlainText on a focused memo would look like typing and put the record
    // in edit mode.
    const QSignalBlocker block(this);
    setPlainText(f.isValid() ? f.text() : QString());
}

bool DBMemo::updateRecord()
{
    if (!m_pending)
        return true;
    m_pending = false;
    const QString text = toPlainText();
    return charactersFit(text) && writeText(text);
}

void DBMemo::focusOutEvent(QFocusEvent *event)
{
    updateRecord();
    QPlainTextEdit::focusOutEvent(event);
}

// --- DBText -------------------------------------------------------------------

DBText::DBText(const QString &fieldName, QWidget *parent)
    : QLabel(parent)
{
    setDataField(fieldName);
}

void DBText::showField()
{
    const Field f = field();
    setText(f.isValid() ? f.displayText() : QString());
}

// --- DBCheckBox ---------------------------------------------------------------

DBCheckBox::DBCheckBox(const QString &caption, const QString &fieldName, QWidget *parent)
    : QCheckBox(caption, parent)
{
    setDataField(fieldName);
    connect(this, &QCheckBox::clicked, this, [this](bool checked) {
        if (!beginChange()) {
            showField();
            return;
        }
        Field f = field();
        // A Logical field with no text given for the checked state is written as a boolean; in
        // other cases the two texts stand for the states.
        if (f.kind() == FieldKind::Logical && valueChecked.isEmpty()) {
            try {
                f.setAsBool(checked);
            } catch (const Exception &e) {
                kwa::ui::showMessage(e.message());
                showField();
            }
            return;
        }
        writeText(checked ? valueChecked : valueUnchecked);
    });
}

void DBCheckBox::showField()
{
    const Field f = field();
    const QSignalBlocker block(this);
    if (!f.isValid()) {
        setChecked(false);
        return;
    }
    if (f.kind() == FieldKind::Logical && valueChecked.isEmpty())
        setChecked(f.asBool());
    else
        setChecked(f.text().compare(valueChecked, Qt::CaseInsensitive) == 0);
}

// --- DBBitCheckBox ------------------------------------------------------------

DBBitCheckBox::DBBitCheckBox(const QString &caption, const QString &fieldName, FieldSlice slice, QWidget *parent)
    : QCheckBox(caption, parent)
    , m_slice(slice)
{
    setDataField(fieldName);
    connect(this, &QCheckBox::clicked, this, [this](bool checked) {
        // Only the slice is written, so several such boxes can share one field, each with its own
        // bit.
        writeWith([&](Field &f) { m_slice.write(f, checked ? 1 : 0, dataField()); });
    });
}

void DBBitCheckBox::showField()
{
    const QSignalBlocker block(this);
    setChecked(m_slice.read(field()) != 0);
}

// --- DBComboBox ---------------------------------------------------------------

DBComboBox::DBComboBox(const QString &fieldName, QWidget *parent)
    : QComboBox(parent)
{
    setDataField(fieldName);
    connect(this, &QComboBox::activated, this, [this](int index) { writeText(itemText(index)); });
    connect(ExitWatch::of(this), &ExitWatch::exited, this, &DBComboBox::exited);
}

void DBComboBox::showField()
{
    const Field f = field();
    const QSignalBlocker block(this);
    const QString text = f.isValid() ? f.text() : QString();
    // The match ignores case. A text not in the list gives -1 and clears the selection, though an
    // editable box still shows it below.
    const int at = findText(text, Qt::MatchFixedString);
    setCurrentIndex(at);
    if (isEditable())
        setEditText(text);
}

bool DBComboBox::updateRecord()
{
    const Field f = field();
    // No pending flag is kept here: the text is compared with the field. A list that cannot be
    // typed in has already written its choice on activation.
    if (!isEditable() || !f.isValid() || currentText() == f.text())
        return true;
    return charactersFit(currentText()) && writeText(currentText());
}

// --- DBLookupComboBox ---------------------------------------------------------

DBLookupComboBox::DBLookupComboBox(QWidget *parent)
    : QComboBox(parent)
{
    connect(this, &QComboBox::activated, this, [this](int index) { choose(index); });
    connect(ExitWatch::of(this), &ExitWatch::exited, this, &DBLookupComboBox::exited);
}

void DBLookupComboBox::setListSource(DataSource *source)
{
    if (m_list)
        disconnect(m_list, nullptr, this, nullptr);
    m_list = source;
    if (source) {
        connect(source, &DataSource::recordChanged, this, [this]() {
            // With no data field the box follows the current row of its list source; with one, it
            // shows the record's key, which does not depend on that row.
            if (dataField().isEmpty())
                showField();
        });
        if (source->table())
            connect(source->table(), &Table::posted, this, &DBLookupComboBox::reloadList);
    }
    reloadList();
}

void DBLookupComboBox::reloadList()
{
    const QSignalBlocker block(this);
    clear();
    m_keys.clear();
    m_rows.clear();
    DataSource *list = m_list.data();
    if (!list || !list->table() || !list->table()->isOpen())
        return;
    Table &table = *list->table();
    const Field shown = table.findField(listField);
    const Field key = table.findField(keyField);
    for (const kwa::db::Record &row : table.readRows(nullptr, 100000)) {
        QString text;
        QVariant value;
        table.withRecord(row, [&]() {
            text = shown.isValid() ? shown.displayText() : QString();
            value = key.isValid() ? key.value() : QVariant();
        });
        addItem(text);
        // Keys and bookmarks run parallel to the items: item i has key m_keys[i] and row
        // m_rows[i]. showField and choose rely on this, so the three must be filled and cleared
        // together.
        m_keys.append(value);
        m_rows.append(Table::bookmarkOf(row));
    }
    showField();
}

void DBLookupComboBox::showField()
{
    const QSignalBlocker block(this);
    if (!dataField().isEmpty()) {
        const Field f = field();
        int at = -1;
        if (f.isValid()) {
            const QVariant value = f.value();
            // With equal keys in the list, the first row is selected.
            for (int i = 0; i < m_keys.size() && at < 0; ++i)
                if (m_keys[i] == value)
                    at = i;
        }
        setCurrentIndex(at);
        return;
    }
    DataSource *list = m_list.data();
    if (!list || !list->hasRecord()) {
        setCurrentIndex(-1);
        return;
    }
    // A current row that was not loaded into the list has index -1, which clears the selection.
    setCurrentIndex(int(m_rows.indexOf(list->table()->bookmark())));
}

void DBLookupComboBox::choose(int index)
{
    if (index < 0 || index >= m_keys.size())
        return;
    // With a data field, a choice stores the row's key in the record; without one, it moves the
    // list's table to that row.
    if (!dataField().isEmpty()) {
        if (!beginChange())
            return;
        try {
            field().setValue(m_keys[index]);
        } catch (const Exception &e) {
            kwa::ui::showMessage(e.message());
        }
        // After a failed write this sets the list back to the key the field still holds.
        showField();
        return;
    }
    DataSource *list = m_list.data();
    if (!list || !list->table())
        return;
    try {
        list->table()->gotoBookmark(m_rows[index]);
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
    }
}

// --- DBIndexComboBox ----------------------------------------------------------

DBIndexComboBox::DBIndexComboBox(const QString &fieldName, const QStringList &items, FieldSlice slice, QWidget *parent)
    : QComboBox(parent)
    , m_slice(slice)
{
    addItems(items);
    setDataField(fieldName);
    connect(this, &QComboBox::activated, this, [this](int index) {
        // The item's position is the stored value, so reordering the items changes the meaning of
        // records already saved.
        writeWith([&](Field &f) { m_slice.write(f, index, dataField()); });
    });
    connect(ExitWatch::of(this), &ExitWatch::exited, this, &DBIndexComboBox::exited);
}

void DBIndexComboBox::showField()
{
    const QSignalBlocker block(this);
    const Field f = field();
    const qint64 index = f.isValid() ? m_slice.read(f) : -1;
    // A stored number with no item shows no selection: with 3 items, 7 gives -1.
    setCurrentIndex(index >= 0 && index < count() ? int(index) : -1);
}

// --- DBRadioGroup -------------------------------------------------------------

DBRadioGroup::DBRadioGroup(const QString &caption, const QString &fieldName, QWidget *parent)
    : QGroupBox(caption, parent)
{
    // Must exist before setItems, which adds its buttons through layout().
    new QVBoxLayout(this);
    setDataField(fieldName);
}

void DBRadioGroup::setItems(const QStringList &items, const QStringList &values)
{
    qDeleteAll(m_buttons);
    m_buttons.clear();
    m_items = items;
    m_values = values;
    for (int i = 0; i < items.size(); ++i) {
        auto *button = new QRadioButton(items[i], this);
        // Qt does not let the checked button of an auto-exclusive group be unchecked by program,
        // yet showField must be able to clear them all. It is showField that keeps one choice at a
        // time.
        button->setAutoExclusive(false);
        layout()->addWidget(button);
        m_buttons.append(button);
        connect(button, &QRadioButton::clicked, this, [this, i]() { choose(i); });
    }
    showField();
}

void DBRadioGroup::setIndexSlice(FieldSlice slice)
{
    m_indexSlice = slice;
    showField();
}

void DBRadioGroup::choose(int index)
{
    if (!m_indexSlice) {
        writeText(valueOf(index));
        return;
    }
    writeWith([&](Field &f) { m_indexSlice->write(f, index, dataField()); });
    // writeWith returns without showing the field when the record does not enter edit mode; the
    // clicked button would then stay on beside the stored one.
    showField();
}

QString DBRadioGroup::valueOf(int index) const
{
    // An item without a value of its own stores its caption: with items A, B, C and values 1, 2,
    // index 2 gives C.
    return index < m_values.size() ? m_values[index] : m_items.value(index);
}

int DBRadioGroup::itemIndex() const
{
    for (int i = 0; i < m_buttons.size(); ++i)
        if (m_buttons[i]->isChecked())
            return i;
    return -1;
}

void DBRadioGroup::showField()
{
    const Field f = field();
    const QString text = f.isValid() && !m_indexSlice ? f.text() : QString();
    const qint64 chosen = f.isValid() && m_indexSlice ? m_indexSlice->read(f) : -1;
    for (int i = 0; i < m_buttons.size(); ++i) {
        const QSignalBlocker block(m_buttons[i]);
        // With an index slice the position is compared, otherwise the text, ignoring case. An
        // invalid field leaves all buttons off, even one whose value is empty.
        const bool checked = m_indexSlice ? chosen == i : valueOf(i).compare(text, Qt::CaseInsensitive) == 0;
        m_buttons[i]->setChecked(f.isValid() && checked);
    }
}

} // namespace kwa::dataui
