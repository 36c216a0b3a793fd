#pragma once

#include "platform/report/report.h"

#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>

#include <optional>

namespace kwa::db {
class Table;
}

// Small rules that the band handlers of many forms share: line captions
// looked up in a program table, the zero-skip test of a line, averages, and
// times of day compared as times.
namespace kwa::report {

// ---------------------------------------------------------------------------
// Look-ups in a table bound to a form

// The value of `field` in the row of `table` whose `keyField` holds `key`
// (the table is left on that row); none when the table is missing or closed,
// or no row holds the key. An empty field answers an invalid variant.
std::optional<QVariant> LookUp(kwa::db::Table *table, const QString &keyField, const QVariant &key,
    const QString &field);

// A line caption from a program table: the text of `captionField` in the row
// whose `keyField` holds `key`; `designCaption` when there is no such row (an
// empty stored caption gives an empty caption).
QString CaptionByKey(kwa::db::Table *table, const QString &keyField, const QVariant &key,
    const QString &captionField, const QString &designCaption);

// ---------------------------------------------------------------------------
// Zero Skip

// Zero, empty, or no value at all.
bool IsZeroValue(const QVariant &value);
// Whether every value named (as expressions name fields: "TheTable.Count")
// is zero or empty.
bool AllZero(const Report &report, const QStringList &fields);
// The zero-skip rule of a line: with `zeroSkip` on, a line whose values are
// all zero is left out; with it off every line prints.
bool SkipAsZero(bool zeroSkip, const Report &report, const QStringList &fields);
// Makes that rule the band's before-print handler; `zeroSkip` is read each
// time the band is about to print.
void SetZeroSkipRule(Band &band, const bool &zeroSkip, const QStringList &fields);

// ---------------------------------------------------------------------------
// Values

// Amount per count; 0 for a zero count.
double Average(double amount, double count);

// A time of day as a field holds it: a time, a date and time, a fraction of
// a day, or a text in a time display form; none when empty or unreadable.
std::optional<QTime> TimeOfDay(const QVariant &value);

// Two time fields of the table's current row shown as one caption,
// "start-end", each as its field shows itself, with the times themselves for
// comparisons; empty without a table or a row.
struct TimeRange
{
    QString text;
    std::optional<QTime> start;
    std::optional<QTime> end;
    // Both ends at midnight (a range that is not in use).
    bool midnightToMidnight() const;
};
TimeRange TimeRangeOf(kwa::db::Table *table, const QString &startField, const QString &endField);

} // namespace kwa::report
