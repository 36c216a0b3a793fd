/*
 * Converts field values between Qt types, their stored form and text, and gives the Field handle
 * typed access to a cursor's record. Setters bring a value into the stored form, by a quick path
 * or through values::toStored, and hand it to the FieldSource; getters fetch the stored value and
 * convert it by the type it holds or by the field's kind. The parsing helpers try several formats
 * in a fixed order and raise nothing themselves, so their callers choose between an error and an
 * empty result. A Field holds just the source pointer and an index; text hooks live in the source.
 */
#include "platform/db/field.h"

#include "platform/db/database.h"

#include <QLocale>

#include <cmath>

namespace kwa::db {

namespace {

const QDate &baseDate()
{
    static const QDate date(1899, 12, 30);
    return date;
}

constexpr qint64 MsPerDay = 86400000;

// Follows the default locale's decimal sign but writes no group separators, so 1234.5 never comes
// out as "1,234.5". The option affects writing; grouped input can still be read.
QLocale numberLocale()
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

[[noreturn]] void badValue(const FieldDef &field, const QVariant &value)
{
    throw EDBEngineError(ErrGeneral,
        QStringLiteral("'%1' is not a valid value for field '%2'")
            .arg(value.toString(), fieldColumnName(field.name)));
}

bool isTextType(const QVariant &v)
{
    return v.metaType().id() == QMetaType::QString;
}

// The user's locale goes first and the C locale is the fallback, so the order decides ambiguous
// texts: under a German locale "1,5" is 1.5 and "1.234" is 1234, while "1.5" fails there and is
// read by the C rules.
bool parseDouble(const QString &text, double &out)
{
    bool ok = false;
    const QString t = text.trimmed();
    out = numberLocale().toDouble(t, &ok);
    if (!ok)
        out = QLocale::c().toDouble(t, &ok);
    return ok;
}

bool parseInt64(const QString &text, qint64 &out)
{
    bool ok = false;
    const QString t = text.trimmed();
    out = t.toLongLong(&ok);
    if (!ok) {
        double d = 0;
        // Accepts whole numbers written as decimals: "12.0" gives 12, "12.5" is refused. The bound
        // lies just below the qint64 maximum of about 9.22e18, because casting a double beyond the
        // range is undefined.
        if (parseDouble(t, d) && std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18) {
            out = qint64(d);
            ok = true;
        }
    }
    return ok;
}

QDate parseDate(const QString &text)
{
    const QString t = text.trimmed();
    const QLocale locale;
    // The first format that fits wins, so the locale's short form settles day and month order:
    // where it is dd/MM/yyyy, "03/04/2024" is 3 April, although M/d/yyyy further down would read 4
    // March.
    for (const QString &format : {locale.dateFormat(QLocale::ShortFormat), QStringLiteral("yyyy-MM-dd"),
             locale.dateFormat(QLocale::LongFormat), QStringLiteral("M/d/yyyy"), QStringLiteral("M/d/yy")}) {
        const QDate d = QDate::fromString(t, format);
        if (d.isValid())
            return d;
    }
    return {};
}

QString timeFormat()
{
    // The long time format without a time zone.
    QString format = QLocale().timeFormat(QLocale::LongFormat);
    // Dropping the zone letter can leave a blank at the end, as in "h:mm:ss AP t", which the trim
    // below removes.
    format.remove(QLatin1Char('t'));
    return format.trimmed();
}

QTime parseTime(const QString &text)
{
    const QString t = text.trimmed();
    const QLocale locale;
    for (const QString &format : {timeFormat(), locale.timeFormat(QLocale::ShortFormat),
             QStringLiteral("HH:mm:ss.zzz"), QStringLiteral("HH:mm:ss"), QStringLiteral("HH:mm"),
             QStringLiteral("h:mm:ss AP"), QStringLiteral("h:mm AP")}) {
        const QTime time = QTime::fromString(t, format);
        if (time.isValid())
            return time;
    }
    return {};
}

QDateTime parseDateTime(const QString &text)
{
    const QString t = text.trimmed();
    QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (dt.isValid())
        return dt;
    // Splitting at the first space keeps a later one inside the time: "3/4/2024 2:30 PM" hands
    // "2:30 PM" to parseTime. It also means that the date part cannot contain spaces when a time
    // follows. Text without a space is taken as a date at midnight.
    const qsizetype space = t.indexOf(QLatin1Char(' '));
    if (space < 0) {
        const QDate d = parseDate(t);
        return d.isValid() ? QDateTime(d, QTime(0, 0)) : QDateTime();
    }
    const QDate d = parseDate(t.left(space));
    const QTime time = parseTime(t.mid(space + 1));
    if (d.isValid() && time.isValid())
        return QDateTime(d, time);
    return {};
}

// A stored number from any value (for the numeric getters).
double storedToDouble(const QVariant &stored, bool &ok)
{
    ok = true;
    switch (stored.metaType().id()) {
    case QMetaType::Double:
        return stored.toDouble();
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Bool:
        return double(stored.toLongLong());
    case QMetaType::QString: {
        double d = 0;
        // Blank text counts as zero and as a success; other text must parse, or ok turns false and
        // the caller decides what to do.
        ok = stored.toString().trimmed().isEmpty() ? (d = 0, true) : parseDouble(stored.toString(), d);
        return d;
    }
    default:
        return stored.toDouble(&ok);
    }
}

} // namespace

FieldSource::~FieldSource() = default;

// A source may override this and storeDouble to take the plain number without wrapping it in a
// QVariant. The callers have already matched the number to the field's kind and range.
void FieldSource::storeInt64(int index, qint64 value)
{
    setStoredValue(index, QVariant(value));
}

void FieldSource::storeDouble(int index, double value)
{
    setStoredValue(index, QVariant(value));
}

namespace {

// Kept apart and marked cold so that the throwing code stays out of the path that the accessors
// run through.
[[noreturn]] Q_DECL_COLD_FUNCTION void unboundField()
{
    throw EDBEngineError(ErrNoSuchField, QStringLiteral("Field handle is not bound to a field"));
}

// A value of another type or beyond the quick cases, converted to the stored
// form of the field's kind (or refused) first.
Q_DECL_COLD_FUNCTION void storeConverted(FieldSource *s, int index, const FieldDef &def, const QVariant &value)
{
    s->setStoredValue(index, values::toStored(def, value));
}

} // namespace

// Guards the accessors against a default-constructed handle, or one from a failed sibling()
// lookup, which would otherwise dereference a null source.
inline FieldSource *Field::source() const
{
    if (!isValid()) [[unlikely]]
        unboundField();
    return m_source;
}

namespace values {

// Noon on 31 December 1899 gives 1.5. 06:00 on 29 December 1899 gives -1.25: the whole part names
// the day and the fraction is the time, whatever the sign.
double toDays(const QDateTime &dateTime)
{
    const qint64 days = baseDate().daysTo(dateTime.date());
    const double fraction = double(dateTime.time().msecsSinceStartOfDay()) / double(MsPerDay);
    // Before the base date the fraction counts forward from the whole day,
    // as the engine's date-times do.
    return days >= 0 ? double(days) + fraction : double(days) - fraction;
}

QDateTime fromDays(double days)
{
    // Truncating toward zero undoes toDays: -1.25 splits into day -1 and a fraction of 0.25, which
    // is 21600000 ms or 06:00 on 29 December 1899.
    const double whole = std::trunc(days);
    const qint64 ms = std::llround(std::fabs(days - whole) * double(MsPerDay));
    QDate date = baseDate().addDays(qint64(whole));
    // Rounding to milliseconds can reach a full day, which QTime cannot hold: 1.9999999999 rounds
    // to 86400000 ms and becomes midnight of day 2.
    if (ms >= MsPerDay)
        return QDateTime(date.addDays(whole >= 0 ? 1 : -1), QTime(0, 0));
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(ms)));
}

// Chooses the target form by the field's kind, then the conversion by the type the value arrives
// in. The result is a null QVariant for an empty value, and blank text empties the numeric,
// Logical, date and time kinds too. Callers store the result as it is, so each branch must return
// exactly the type its kind is stored in.
QVariant toStored(const FieldDef &field, const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    const int type = value.metaType().id();
    const bool text = isTextType(value);
    switch (field.kind) {
    case FieldKind::Alpha:
    case FieldKind::Memo: {
        QString s;
        if (type == QMetaType::Bool)
            s = value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
        else if (type == QMetaType::Double)
            s = numberLocale().toString(value.toDouble(), 'g', 15);
        else
            s = value.toString();
        // A size of 0 means no limit. The length counts UTF-16 units, so a character outside the
        // basic plane takes two.
        if (field.kind == FieldKind::Alpha && field.size > 0 && s.size() > field.size)
            s.truncate(field.size);
        // The engine keeps an empty text as an empty field.
        if (s.isEmpty())
            return {};
        return s;
    }
    case FieldKind::Number:
    case FieldKind::Money: {
        double d = 0;
        if (text) {
            if (value.toString().trimmed().isEmpty())
                return {};
            if (!parseDouble(value.toString(), d))
                badValue(field, value);
        } else if (type == QMetaType::QDateTime) {
            // Date-times are accepted in numeric fields as their day count, the same number a
            // Timestamp field would store.
            d = toDays(value.toDateTime());
        } else {
            bool ok = false;
            d = value.toDouble(&ok);
            if (!ok)
                badValue(field, value);
        }
        return d;
    }
    case FieldKind::Short:
    case FieldKind::Long:
    case FieldKind::AutoInc: {
        qint64 n = 0;
        if (text) {
            if (value.toString().trimmed().isEmpty())
                return {};
            if (!parseInt64(value.toString(), n))
                badValue(field, value);
        } else if (type == QMetaType::Double) {
            const double d = value.toDouble();
            // Checked before rounding, because llround has no defined result for NaN, infinity or
            // numbers outside the integer range.
            if (!std::isfinite(d) || std::fabs(d) > 9.2e18)
                badValue(field, value);
            // Rounds halves away from zero, so the double 2.5 is stored as 3 and -2.5 as -3. The
            // text "2.5" is refused instead, since parseInt64 takes whole numbers alone.
            n = std::llround(d);
        } else {
            bool ok = false;
            n = value.toLongLong(&ok);
            if (!ok)
                badValue(field, value);
        }
        const qint64 limit = field.kind == FieldKind::Short ? 32767 : 2147483647;
        // The lower bound reaches one further than the upper, as in two's complement: Short takes
        // -32768 to 32767. Values outside raise an error rather than wrap.
        if (n > limit || n < -limit - 1)
            badValue(field, value);
        return n;
    }
    case FieldKind::Logical: {
        if (text) {
            const QString s = value.toString().trimmed();
            if (s.isEmpty())
                return {};
            static const QStringList yes = {"true", "t", "yes", "y", "1"};
            static const QStringList no = {"false", "f", "no", "n", "0"};
            // Text outside the two word lists raises an error here, whereas asBool reads unknown
            // text as false.
            if (yes.contains(s, Qt::CaseInsensitive))
                return qint64(1);
            if (no.contains(s, Qt::CaseInsensitive))
                return qint64(0);
            badValue(field, value);
        }
        // Doubles are compared with zero before any conversion to an integer, so that 0.4 counts
        // as true instead of becoming 0.
        if (type == QMetaType::Double)
            return qint64(value.toDouble() != 0 ? 1 : 0);
        return qint64(value.toLongLong() != 0 ? 1 : 0);
    }
    case FieldKind::Date: {
        QDate d;
        if (type == QMetaType::QDate)
            d = value.toDate();
        else if (type == QMetaType::QDateTime)
            d = value.toDateTime().date();
        else if (text) {
            if (value.toString().trimmed().isEmpty())
                return {};
            d = parseDate(value.toString());
        } else {
            bool ok = false;
            const double days = value.toDouble(&ok);
            if (!ok)
                badValue(field, value);
            // A number is taken as a day count and loses its time part: 45355.75 is stored as
            // 45355. The result stays a double, the stored type of Date.
            return std::trunc(days);
        }
        if (!d.isValid())
            badValue(field, value);
        return double(baseDate().daysTo(d));
    }
    case FieldKind::Time: {
        QTime t;
        if (type == QMetaType::QTime)
            t = value.toTime();
        else if (type == QMetaType::QDateTime)
            t = value.toDateTime().time();
        else if (text) {
            if (value.toString().trimmed().isEmpty())
                return {};
            t = parseTime(value.toString());
        } else if (type == QMetaType::Double) {
            // A day fraction, as the engine's date-times carry the time.
            const double days = value.toDouble();
            // The whole days are dropped: 1.25 gives 21600000 ms, 06:00. The remainder turns a
            // fraction that rounds up to a full day into 0, midnight, so the result stays below
            // 86400000.
            return qint64(std::llround(std::fabs(days - std::trunc(days)) * double(MsPerDay)) % MsPerDay);
        } else {
            bool ok = false;
            const qint64 ms = value.toLongLong(&ok);
            // Integers are milliseconds since midnight, not day fractions, so the type of the
            // number changes its meaning: the integer 1 is one millisecond, while the double 1.0
            // is midnight.
            if (!ok || ms < 0 || ms >= MsPerDay)
                badValue(field, value);
            return ms;
        }
        if (!t.isValid())
            badValue(field, value);
        return qint64(t.msecsSinceStartOfDay());
    }
    case FieldKind::Timestamp: {
        QDateTime dt;
        if (type == QMetaType::QDateTime)
            dt = value.toDateTime();
        else if (type == QMetaType::QDate)
            dt = QDateTime(value.toDate(), QTime(0, 0));
        else if (text) {
            if (value.toString().trimmed().isEmpty())
                return {};
            dt = parseDateTime(value.toString());
        } else {
            bool ok = false;
            const double days = value.toDouble(&ok);
            if (!ok)
                badValue(field, value);
            // Numbers are already in the stored unit, days with a fraction, and pass through
            // without a range check.
            return days;
        }
        if (!dt.isValid())
            badValue(field, value);
        return toDays(dt);
    }
    case FieldKind::Blob:
    case FieldKind::Bytes: {
        // Latin-1 maps each byte to one character, matching toText, so bytes shown as text and set
        // again come back unchanged.
        QByteArray bytes = text ? value.toString().toLatin1() : value.toByteArray();
        if (field.kind == FieldKind::Bytes && field.size > 0 && bytes.size() > field.size)
            bytes.truncate(field.size);
        return bytes;
    }
    }
    // The switch names every FieldKind and has no default, so this is reached just for a number
    // outside the enum. A new kind needs a case here as well as in fromStored and toText.
    return value;
}

QVariant fromStored(FieldKind kind, const QVariant &stored)
{
    if (!stored.isValid() || stored.isNull())
        return {};
    bool ok = true;
    switch (kind) {
    case FieldKind::Alpha:
    case FieldKind::Memo:
        return stored.toString();
    case FieldKind::Number:
    case FieldKind::Money:
        return storedToDouble(stored, ok);
    case FieldKind::Short:
    case FieldKind::Long:
    case FieldKind::AutoInc:
        // toStored has limited these kinds to 32 bits, so values stored through it fit an int.
        return int(stored.toLongLong());
    case FieldKind::Logical:
        return stored.toLongLong() != 0;
    case FieldKind::Date:
        return fromDays(storedToDouble(stored, ok)).date();
    case FieldKind::Time:
        // The remainder keeps the count within one day, the range in which QTime gives a valid
        // time.
        return QTime::fromMSecsSinceStartOfDay(int(stored.toLongLong() % MsPerDay));
    case FieldKind::Timestamp:
        return fromDays(storedToDouble(stored, ok));
    case FieldKind::Blob:
    case FieldKind::Bytes:
        return stored.toByteArray();
    }
    return stored;
}

// Looks at the type actually stored as well as the kind, because a source may hold a number in a
// text field or text in a numeric one. The empty check comes first, so an empty Logical field
// shows "" and not "False".
QString toText(FieldKind kind, const QVariant &stored)
{
    if (!stored.isValid() || stored.isNull())
        return {};
    const int type = stored.metaType().id();
    switch (kind) {
    case FieldKind::Alpha:
    case FieldKind::Memo:
        if (type == QMetaType::Double)
            return numberLocale().toString(stored.toDouble(), 'g', 15);
        return stored.toString();
    case FieldKind::Number:
    case FieldKind::Money:
        if (type == QMetaType::QString)
            return stored.toString();
        // Integers are written in full, while the 'g' format below would round them to 15 digits.
        if (type == QMetaType::LongLong)
            return QString::number(stored.toLongLong());
        return numberLocale().toString(stored.toDouble(), 'g', 15);
    case FieldKind::Short:
    case FieldKind::Long:
    case FieldKind::AutoInc:
        if (type == QMetaType::Double)
            return numberLocale().toString(stored.toDouble(), 'g', 15);
        return stored.toString();
    case FieldKind::Logical:
        return stored.toLongLong() != 0 ? QStringLiteral("True") : QStringLiteral("False");
    case FieldKind::Date:
        return QLocale().toString(fromStored(kind, stored).toDate(), QLocale::ShortFormat);
    case FieldKind::Time:
        // This is also the format parseTime tries first, so display and input share one pattern.
        return QLocale().toString(fromStored(kind, stored).toTime(), timeFormat());
    case FieldKind::Timestamp: {
        const QDateTime dt = fromStored(kind, stored).toDateTime();
        // The single space is where parseDateTime splits a text into date and time.
        return QLocale().toString(dt.date(), QLocale::ShortFormat) + QLatin1Char(' ')
            + QLocale().toString(dt.time(), timeFormat());
    }
    case FieldKind::Blob:
    case FieldKind::Bytes:
        return QString::fromLatin1(stored.toByteArray());
    }
    return stored.toString();
}

} // namespace values

QString Field::name() const
{
    return fieldColumnName(def().name);
}

// Returns an invalid handle instead of raising, so callers test isValid() before use. The declared
// names are cut at ";" but the argument is not: pass "CommType", not "CommType;Comm Type".
Field Field::sibling(const QString &name) const
{
    if (!isValid())
        return Field();
    for (int i = 0; i < m_source->fieldCount(); ++i)
        if (fieldColumnName(m_source->fieldDef(i).name).compare(name, Qt::CaseInsensitive) == 0)
            return Field(m_source, i);
    return Field();
}

const FieldDef &Field::def() const
{
    return source()->fieldDef(m_index);
}

bool Field::isNull() const
{
    const QVariant v = source()->storedValue(m_index);
    return !v.isValid() || v.isNull();
}

QVariant Field::storedValue() const
{
    return source()->storedValue(m_index);
}

QVariant Field::value() const
{
    return values::fromStored(kind(), storedValue());
}

QString Field::asString() const
{
    return values::toText(kind(), storedValue());
}

// Goes by the stored type, not the kind: a Time field gives its milliseconds and a Date field its
// day count. A stored 12.5 rounds to 13, while the text "12.5" raises an error.
qint64 Field::asInt64() const
{
    const QVariant v = storedValue();
    if (v.isNull())
        return 0;
    switch (v.metaType().id()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
        return v.toLongLong();
    case QMetaType::Double:
        return std::llround(v.toDouble());
    case QMetaType::QString: {
        qint64 n = 0;
        if (v.toString().trimmed().isEmpty())
            return 0;
        if (!parseInt64(v.toString(), n))
            throw EDBEngineError(ErrGeneral,
                QStringLiteral("'%1' is not a valid integer value in field '%2'").arg(v.toString(), name()));
        return n;
    }
    default:
        return v.toLongLong();
    }
}

int Field::asInteger() const
{
    return int(asInt64());
}

double Field::asFloat() const
{
    const QVariant v = storedValue();
    if (v.isNull())
        return 0;
    // A Time is stored in milliseconds but answered as a day fraction, so 21600000 gives 0.25.
    // Setting that double on a Time field gives the same time again.
    if (kind() == FieldKind::Time)
        return double(v.toLongLong()) / double(MsPerDay);
    bool ok = true;
    const double d = storedToDouble(v, ok);
    if (!ok)
        throw EDBEngineError(ErrGeneral,
            QStringLiteral("'%1' is not a valid floating point value in field '%2'")
                .arg(v.toString(), name()));
    return d;
}

bool Field::asBool() const
{
    const QVariant v = storedValue();
    if (v.isNull())
        return false;
    if (v.metaType().id() == QMetaType::QString) {
        const QString s = v.toString().trimmed();
        // The same words that toStored takes as true; other text is false without an error.
        return s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
            || s.compare(QLatin1String("t"), Qt::CaseInsensitive) == 0
            || s.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0
            || s.compare(QLatin1String("y"), Qt::CaseInsensitive) == 0 || s == QLatin1String("1");
    }
    return v.toDouble() != 0;
}

QDateTime Field::asDateTime() const
{
    const QVariant v = storedValue();
    if (v.isNull())
        return {};
    switch (kind()) {
    case FieldKind::Time:
        // A time alone is placed on the base date, so asDate() on a Time field gives 30 December
        // 1899.
        return QDateTime(baseDate(), QTime::fromMSecsSinceStartOfDay(int(v.toLongLong() % MsPerDay)));
    case FieldKind::Alpha:
    case FieldKind::Memo:
        // Text that cannot be read gives an invalid date-time here, unlike the numeric getters,
        // which raise.
        return parseDateTime(v.toString());
    default:
        return values::fromDays(asFloat());
    }
}

QDate Field::asDate() const
{
    return asDateTime().date();
}

QTime Field::asTime() const
{
    // An empty field answers with an invalid time, which callers can tell from midnight, the
    // result of a stored 0.
    if (isNull())
        return {};
    return asDateTime().time();
}

QByteArray Field::asBytes() const
{
    const QVariant v = storedValue();
    if (v.isNull())
        return {};
    if (v.metaType().id() == QMetaType::QString)
        return v.toString().toUtf8();
    return v.toByteArray();
}

// The general route, taken for any type of value. Conversion finishes before the source is
// touched, so a refused value leaves the record as it was.
void Field::setValue(const QVariant &value)
{
    FieldSource *s = source();
    s->setStoredValue(m_index, values::toStored(s->fieldDef(m_index), value));
}

// The setters below take the common cases without the general conversion of
// values::toStored, storing what it would store; the rest goes through it.

void Field::setAsString(const QString &value)
{
    FieldSource *s = source();
    const FieldDef &def = s->fieldDef(m_index);
    // Kinds other than text need parsing, so they take the general route; the rest of the method
    // handles text by the same rules as toStored.
    if (def.kind != FieldKind::Alpha && def.kind != FieldKind::Memo) {
        s->setStoredValue(m_index, values::toStored(def, QVariant(value)));
        return;
    }
    // The engine keeps an empty text as an empty field.
    if (value.isEmpty())
        s->setStoredValue(m_index, QVariant());
    else if (def.kind == FieldKind::Alpha && def.size > 0 && value.size() > def.size)
        s->setStoredValue(m_index, QVariant(value.left(def.size)));
    else
        s->setStoredValue(m_index, QVariant(value));
}

void Field::setAsInt64(qint64 value)
{
    FieldSource *s = source();
    const FieldDef &def = s->fieldDef(m_index);
    if (def.kind == FieldKind::Long || def.kind == FieldKind::Short) {
        const qint64 limit = def.kind == FieldKind::Short ? 32767 : 2147483647;
        // A value out of range is not refused here but falls through to toStored, which raises the
        // error naming the field. AutoInc also takes that route.
        if (value <= limit && value >= -limit - 1) {
            s->storeInt64(m_index, value);
            return;
        }
    }
    storeConverted(s, m_index, def, QVariant(value));
}

void Field::setAsFloat(double value)
{
    FieldSource *s = source();
    const FieldDef &def = s->fieldDef(m_index);
    // Just these two kinds store a double unchanged; others need rounding, truncation or
    // formatting, so 2.5 set on a Long field goes through toStored and becomes 3.
    if (def.kind == FieldKind::Number || def.kind == FieldKind::Money)
        s->storeDouble(m_index, value);
    else
        storeConverted(s, m_index, def, QVariant(value));
}

void Field::setAsBool(bool value)
{
    FieldSource *s = source();
    const FieldDef &def = s->fieldDef(m_index);
    if (def.kind == FieldKind::Logical)
        s->storeInt64(m_index, value ? 1 : 0);
    else
        s->setStoredValue(m_index, values::toStored(def, QVariant(value)));
}

void Field::setAsDate(const QDate &value)
{
    FieldSource *s = source();
    const FieldDef &def = s->fieldDef(m_index);
    // An invalid date must not reach daysTo, so it is left to toStored. So are other kinds: a
    // Timestamp gets midnight of the day.
    if (def.kind == FieldKind::Date && value.isValid())
        s->storeDouble(m_index, double(baseDate().daysTo(value)));
    else
        s->setStoredValue(m_index, values::toStored(def, QVariant(value)));
}

void Field::setAsTime(const QTime &value)
{
    FieldSource *s = source();
    const FieldDef &def = s->fieldDef(m_index);
    // Other kinds and invalid times go through toStored, which decides whether they fit.
    if (def.kind == FieldKind::Time && value.isValid())
        s->storeInt64(m_index, qint64(value.msecsSinceStartOfDay()));
    else
        s->setStoredValue(m_index, values::toStored(def, QVariant(value)));
}

// Stores null whatever the kind, and does not check whether the field is required.
void Field::clear()
{
    source()->setStoredValue(m_index, QVariant());
}

QString Field::displayText() const
{
    FieldHooks &hooks = source()->fieldHooks(m_index);
    // The hook receives this field, so it should read it through asString or another getter;
    // calling displayText or text from inside would enter the hook again.
    if (hooks.getText)
        return hooks.getText(*this, true);
    return asString();
}

QString Field::text() const
{
    FieldHooks &hooks = source()->fieldHooks(m_index);
    if (hooks.getText)
        return hooks.getText(*this, false);
    return asString();
}

void Field::setText(const QString &text)
{
    FieldHooks &hooks = source()->fieldHooks(m_index);
    // The hook comes before the empty check, so it also sees empty texts. It must store through a
    // typed setter, because setText would call it again.
    if (hooks.setText) {
        hooks.setText(*this, text);
        return;
    }
    // clear() makes the field null in every kind; through setAsString, an empty text on a Blob
    // field would be converted to an empty byte array.
    if (text.isEmpty())
        clear();
    else
        setAsString(text);
}

// The hook is kept by the source under the field's index, so it outlives this handle and serves
// other handles on the same field. An empty function brings back the plain text.
void Field::setOnGetText(GetTextHook hook)
{
    source()->fieldHooks(m_index).getText = std::move(hook);
}

void Field::setOnSetText(SetTextHook hook)
{
    source()->fieldHooks(m_index).setText = std::move(hook);
}

bool Field::hasTextHooks() const
{
    const FieldHooks &hooks = source()->fieldHooks(m_index);
    return bool(hooks.getText) || bool(hooks.setText);
}

} // namespace kwa::db
