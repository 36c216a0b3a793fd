#include "platform/report/band_rules.h"

#include "platform/db/table.h"
#include "platform/report/expression.h"

#include <QDateTime>
#include <QLocale>

#include <cmath>

namespace kwa::report {

std::optional<QVariant> LookUp(kwa::db::Table *table, const QString &keyField, const QVariant &key,
    const QString &field)
{
    if (!table || !table->isOpen() || !key.isValid() || key.isNull())
        return std::nullopt;
    if (!table->findField(keyField).isValid() || !table->locate(keyField, key))
        return std::nullopt;
    kwa::db::Field f = table->findField(field);
    return f.isValid() ? f.value() : QVariant();
}

QString CaptionByKey(kwa::db::Table *table, const QString &keyField, const QVariant &key,
    const QString &captionField, const QString &designCaption)
{
    const std::optional<QVariant> found = LookUp(table, keyField, key, captionField);
    return found ? found->toString() : designCaption;
}

bool IsZeroValue(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return true;
    if (value.typeId() == QMetaType::QString)
        return value.toString().trimmed().isEmpty() || ToNumber(value) == 0;
    return ToNumber(value) == 0;
}

bool AllZero(const Report &report, const QStringList &fields)
{
    for (const QString &field : fields)
        if (!IsZeroValue(report.fieldValue(field)))
            return false;
    return true;
}

bool SkipAsZero(bool zeroSkip, const Report &report, const QStringList &fields)
{
    return zeroSkip && AllZero(report, fields);
}

void SetZeroSkipRule(Band &band, const bool &zeroSkip, const QStringList &fields)
{
    const bool *skip = &zeroSkip;
    band.beforePrint = [skip, fields](Band &b, bool &print) {
        if (SkipAsZero(*skip, b.report(), fields))
            print = false;
    };
}

double Average(double amount, double count)
{
    return count != 0 ? amount / count : 0.0;
}

std::optional<QTime> TimeOfDay(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::QTime:
        return value.toTime().isValid() ? std::optional<QTime>(value.toTime()) : std::nullopt;
    case QMetaType::QDateTime:
        return value.toDateTime().isValid() ? std::optional<QTime>(value.toDateTime().time()) : std::nullopt;
    case QMetaType::QString: {
        const QString text = value.toString().trimmed();
        if (text.isEmpty())
            return std::nullopt;
        const QLocale locale;
        for (const QString &format : {QStringLiteral("h:mm:ss AP"), QStringLiteral("h:mm AP"),
                 QStringLiteral("H:mm:ss"), QStringLiteral("H:mm"), locale.timeFormat(QLocale::LongFormat),
                 locale.timeFormat(QLocale::ShortFormat)}) {
            const QTime time = locale.toTime(text, format);
            if (time.isValid())
                return time;
        }
        return std::nullopt;
    }
    default: {
        bool ok = false;
        const double days = value.toDouble(&ok);
        if (!ok || !std::isfinite(days))
            return std::nullopt;
        const double fraction = days - std::floor(days);
        return QTime::fromMSecsSinceStartOfDay(int(std::llround(fraction * 86400000.0) % 86400000));
    }
    }
}

bool TimeRange::midnightToMidnight() const
{
    return start == QTime(0, 0) && end == QTime(0, 0);
}

TimeRange TimeRangeOf(kwa::db::Table *table, const QString &startField, const QString &endField)
{
    TimeRange range;
    if (!table || !table->isOpen() || !table->hasCurrentRow())
        return range;
    auto side = [table](const QString &name, QString &text) -> std::optional<QTime> {
        kwa::db::Field f = table->findField(name);
        if (!f.isValid())
            return std::nullopt;
        text = f.displayText();
        return TimeOfDay(f.value());
    };
    QString startText;
    QString endText;
    range.start = side(startField, startText);
    range.end = side(endField, endText);
    range.text = startText + QLatin1Char('-') + endText;
    return range;
}

} // namespace kwa::report
