#include "platform/dataui/data_controls.h"

#include "platform/base/exception.h"
#include "platform/base/field_utils.h"
#include "platform/ui/message_dialogs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QLocale>
#include <QVBoxLayout>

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

// The field's bytes, at least `size` of them (zeros added).
QByteArray BytesOf(const Field &field, int size)
{
    QByteArray bytes = field.isNull() ? QByteArray() : field.asBytes();
    if (bytes.size() < size)
        bytes.append(size - bytes.size(), '\0');
    return bytes;
}

} // namespace

// --- ExitWatch ----------------------------------------------------------------

ExitWatch *ExitWatch::of(QWidget *control)
{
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
}

void ExitWatch::focusChanged(QWidget *old, QWidget *now)
{
    QWidget *control = m_control.data();
    if (!control || !now || !Within(old, control) || Within(now, control))
        return;
    QWidget *window = control->window();
    if (now->window() != window || !window->isVisible())
        return;
    if (gate && !gate())
        return;
    emit exited();
}

// --- FieldSlice ---------------------------------------------------------------

qint64 FieldSlice::read(const Field &field) const
{
    if (!field.isValid())
        return 0;
    switch (kind) {
    case Kind::Whole:
        return field.isNull() ? 0 : field.asInt64();
    case Kind::Bit:
        if (offset < 0)
            return field.isNull() ? 0 : (field.asInt64() >> bit) & 1;
        return (uint8_t(BytesOf(field, offset + 1)[offset]) >> bit) & 1;
    case Kind::Bcd:
        return kwa::BcdToNumber(BytesOf(field, offset + length), offset, length, isSigned);
    }
    return 0;
}

void FieldSlice::write(Field &field, qint64 value, const QString &name) const
{
    switch (kind) {
    case Kind::Whole:
        field.setAsInt64(value);
        return;
    case Kind::Bit:
        if (offset < 0) {
            const qint64 mask = qint64(1) << bit;
            const qint64 old = field.isNull() ? 0 : field.asInt64();
            field.setAsInt64(value ? old | mask : old & ~mask);
        } else {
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

void DataAware::setDataSource(DataSource *source)
{
    for (const auto &c : std::as_const(m_connections))
        QObject::disconnect(c);
    m_connections.clear();
    m_source = source;
    if (source) {
        QObject *context = self();
        m_connections.append(QObject::connect(source, &DataSource::recordChanged, context, [this]() {
            if (!m_writing)
                showField();
        }));
        m_connections.append(QObject::connect(source, &DataSource::fieldChanged, context, [this](int index) {
            const Field f = field();
            if (!m_writing && f.isValid() && f.index() == index)
                showField();
        }));
    }
    showField();
}

void DataAware::setDataField(const QString &field)
{
    m_field = field;
    showField();
}

Field DataAware::field() const
{
    DataSource *source = m_source.data();
    if (!source || m_field.isEmpty() || !source->hasRecord())
        return Field();
    return source->table()->findField(m_field);
}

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

bool DataAware::writeWith(const std::function<void(Field &)> &change)
{
    if (!beginChange())
        return false;
    m_writing = true;
    bool ok = true;
    try {
        Field f = field();
        change(f);
    } catch (const Exception &e) {
        ok = false;
        m_writing = false;
        kwa::ui::showMessage(e.message());
    }
    m_writing = false;
    showField();
    return ok;
}

void BindDataControls(QWidget *window, DataSource *source)
{
    for (QWidget *child : window->findChildren<QWidget *>()) {
        if (auto *aware = dynamic_cast<DataAware *>(child))
            aware->bindTo(source);
    }
}

bool UpdateDataControls(QWidget *window)
{
    bool ok = true;
    for (QWidget *child : window->findChildren<QWidget *>()) {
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
    m_pending = false;
    const Field f = field();
    setEnabled(dataSource() && dataSource()->hasRecord());
    if (!f.isValid()) {
        clear();
        return;
    }
    if (f.kind() == FieldKind::Alpha && f.size() > 0)
        setMaxLength(f.size());
    setText(hasFocus() ? f.text() : f.displayText());
}

bool DBEdit::updateRecord()
{
    if (!m_pending) {
        m_lastWriteOk = true;
        return true;
    }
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
    setDataField(fieldName);
}

double DBBcdEdit::value() const
{
    return double(m_slice.read(field())) / std::pow(10.0, m_decimals);
}

QString DBBcdEdit::numberText(double value)
{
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
    setText(numberText(value()));
}

bool DBBcdEdit::writeEdited(const QString &text)
{
    const QString typed = text.trimmed();
    bool ok = false;
    double number = QLocale::c().toDouble(typed, &ok);
    if (!ok)
        number = QLocale().toDouble(typed, &ok);
    if (!ok || !std::isfinite(number)) {
        kwa::ui::showMessage(QStringLiteral("'%1' is not a valid floating point value").arg(typed));
        showField();
        return false;
    }
    const double scaled = std::round(number * std::pow(10.0, m_decimals));
    const QString name = sliceName.isEmpty() ? dataField() : sliceName;
    if (std::fabs(scaled) > 9e17) {
        kwa::ui::showMessage(QStringLiteral("%1 does not fit %2").arg(typed, name));
        showField();
        return false;
    }
    return writeWith([&](Field &f) { m_slice.write(f, qint64(scaled), name); });
}

void DBEdit::focusOutEvent(QFocusEvent *event)
{
    updateRecord();
    QLineEdit::focusOutEvent(event);
}

// --- DBMemo -------------------------------------------------------------------

DBMemo::DBMemo(const QString &fieldName, QWidget *parent)
    : QPlainTextEdit(parent)
{
    setDataField(fieldName);
    connect(this, &QPlainTextEdit::textChanged, this, [this]() {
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
    const QSignalBlocker block(this);
    setPlainText(f.isValid() ? f.text() : QString());
}

bool DBMemo::updateRecord()
{
    if (!m_pending)
        return true;
    m_pending = false;
    return writeText(toPlainText());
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
    const int at = findText(text, Qt::MatchFixedString);
    setCurrentIndex(at);
    if (isEditable())
        setEditText(text);
}

bool DBComboBox::updateRecord()
{
    const Field f = field();
    if (!isEditable() || !f.isValid() || currentText() == f.text())
        return true;
    return writeText(currentText());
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
    setCurrentIndex(int(m_rows.indexOf(list->table()->bookmark())));
}

void DBLookupComboBox::choose(int index)
{
    if (index < 0 || index >= m_keys.size())
        return;
    if (!dataField().isEmpty()) {
        if (!beginChange())
            return;
        try {
            field().setValue(m_keys[index]);
        } catch (const Exception &e) {
            kwa::ui::showMessage(e.message());
        }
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
        writeWith([&](Field &f) { m_slice.write(f, index, dataField()); });
    });
    connect(ExitWatch::of(this), &ExitWatch::exited, this, &DBIndexComboBox::exited);
}

void DBIndexComboBox::showField()
{
    const QSignalBlocker block(this);
    const Field f = field();
    const qint64 index = f.isValid() ? m_slice.read(f) : -1;
    setCurrentIndex(index >= 0 && index < count() ? int(index) : -1);
}

// --- DBRadioGroup -------------------------------------------------------------

DBRadioGroup::DBRadioGroup(const QString &caption, const QString &fieldName, QWidget *parent)
    : QGroupBox(caption, parent)
{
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
    showField();
}

QString DBRadioGroup::valueOf(int index) const
{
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
        const bool checked = m_indexSlice ? chosen == i : valueOf(i).compare(text, Qt::CaseInsensitive) == 0;
        m_buttons[i]->setChecked(f.isValid() && checked);
    }
}

} // namespace kwa::dataui
