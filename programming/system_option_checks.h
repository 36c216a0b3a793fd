#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

// The checks and list conversions of the system option windows, usable
// without them: a window calls them when the user leaves a field, when it is
// activated and on OK.
namespace kwa::prg {

// A value the user left: what the field holds afterwards and the message
// shown; no message when the value stands.
struct OptionCheck
{
    QVariant value;
    QString message;
};

// "Reg Num": 1 to 24 (its rule, programming/field_rules.h); anything else
// (empty included) becomes 1 with "Valid range is 1-24".
OptionCheck CheckRegNum(const QVariant &value);
// "Cash In Drawer Limit" (Transaction Control) and "Total Sales Halo" (Misc.
// Control): an amount above 99999.99 becomes 99999.99 with "Max Value is
// 99999.99"; negative amounts pass.
constexpr double MostOptionAmount = 99999.99;
OptionCheck CheckOptionAmount(const QVariant &value);

// "Decimal Point": the list "0", "2"; the field shows "2" unless it is 0, and
// OK stores 0 for the first item and 2 for anything else (typed text too).
QStringList DecimalPointItems();
int DecimalPointIndex(const QVariant &field);
int DecimalPointFromList(int selectedIndex);

// "Tracking Method Lane 1" and "Lane 2": the item at (value - 1); 0 or a value
// without an item selects nothing (-1), which OK stores as 0.
QStringList TrackingMethodItems();
int TrackingMethodIndex(const QVariant &field);
int TrackingMethodFromList(int selectedIndex);

// "Dflt Dest": the item at the value, nothing (-1) for a value without an
// item. OK stores the selected index; with no item selected (typed text, a
// stored value above 4) the stored value stands.
QStringList DefaultDestinationItems();
int DefaultDestinationIndex(const QVariant &field);
QVariant DefaultDestinationFromList(int selectedIndex, const QVariant &stored);

} // namespace kwa::prg
