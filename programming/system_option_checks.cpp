/*
 * Turns what a system option window holds into values to store, and stored values into list
 * positions. Each check returns the value to keep along with its message. The list functions come
 * in threes (items, index for a stored value, value for a chosen index), so a change to an item
 * list must be carried through its two conversions.
 */
#include "programming/system_option_checks.h"

#include "programming/field_rules.h"

namespace kwa::prg {

namespace {

// Null is reported as a failure so that an empty field is not taken for 0, which is a valid
// default destination.
int AsInt(const QVariant &value, bool *ok)
{
    if (value.isNull()) {
        *ok = false;
        return 0;
    }
    return value.toInt(ok);
}

} // namespace

OptionCheck CheckRegNum(const QVariant &value)
{
    bool ok = false;
    const int n = AsInt(value, &ok);
    if (!ok || n < FirstRegNum || n > LastRegNum)
        return {FirstRegNum, QStringLiteral("Valid range is %1-%2").arg(FirstRegNum).arg(LastRegNum)};
    // The variant goes back as it came, unconverted.
    return {value, QString()};
}

OptionCheck CheckOptionAmount(const QVariant &value)
{
    if (!value.isNull() && value.toDouble() > MostOptionAmount)
        return {MostOptionAmount, QStringLiteral("Max Value is 99999.99")};
    return {value, QString()};
}

QStringList DecimalPointItems()
{
    return {QStringLiteral("0"), QStringLiteral("2")};
}

int DecimalPointIndex(const QVariant &field)
{
    // A null field converts to 0 and so selects "0"; a stored 1 selects "2".
    return field.toInt() == 0 ? 0 : 1;
}

int DecimalPointFromList(int selectedIndex)
{
    return selectedIndex == 0 ? 0 : 2;
}

QStringList TrackingMethodItems()
{
    return {QStringLiteral("1 = Auto Incremented Numbering"), QStringLiteral("2 = Manual Seven Digit Entry")};
}

int TrackingMethodIndex(const QVariant &field)
{
    // Stored 2 gives index 1; stored 3 gives index 2, past the two items, hence -1.
    const int index = field.toInt() - 1;
    return index >= 0 && index < TrackingMethodItems().size() ? index : -1;
}

int TrackingMethodFromList(int selectedIndex)
{
    return selectedIndex < 0 ? 0 : selectedIndex + 1;
}

QStringList DefaultDestinationItems()
{
    return {QStringLiteral("0 = No Destination"), QStringLiteral("1 = Eat In"),
        QStringLiteral("2 = Take Out"), QStringLiteral("3 = Track 1"), QStringLiteral("4 = Track 2")};
}

int DefaultDestinationIndex(const QVariant &field)
{
    bool ok = false;
    const int index = AsInt(field, &ok);
    return ok && index >= 0 && index < DefaultDestinationItems().size() ? index : -1;
}

QVariant DefaultDestinationFromList(int selectedIndex, const QVariant &stored)
{
    if (selectedIndex < 0 || selectedIndex >= DefaultDestinationItems().size())
        return stored;
    return selectedIndex;
}

} // namespace kwa::prg
