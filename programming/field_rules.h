#pragma once

#include "platform/db/field.h"
#include "programming/kwa3000_fnct_kys.h"
#include "programming/prg_table_layout.h"
#include "registers/ecr_fnct.h"
#include "registers/ecr_prg.h"

#include <QDate>
#include <QString>

#include <optional>

// One rule per field of a program table: the numbers (digits, decimals,
// range) and dates it holds, as the register keeps them. The rule is the
// register record field's digits (the table's layout), narrowed by the range
// the table's windows take; the windows (their number formats and leave-field
// checks), every post of a record window, the import and restore of a table
// and the send all judge a value by it, so nothing reaches the register that
// a window would refuse.
//
// A value the register itself sent goes back as it came: a window's limit
// that the register's own values go beyond (an editor's maximum, its
// decimals, a count of a table not received yet) is the window's alone, for
// what the user types (FieldNumberRule); the stored value is judged without
// it (StoredNumberRule), at every post, import, restore and send.
namespace kwa::prg {

// The numbers a field takes: `digits` digits in all, `decimals` of them after
// the point, from `low` to `high`. Invalid (no rule) when digits is 0.
struct NumberRule
{
    int digits = 0;
    int decimals = 0;
    double low = 0;
    double high = 0;
    // True when the table narrows the register field's digits (a window's
    // range, a rule that goes by another field); the codec judges the
    // digits alone.
    bool narrowed = false;
    // True when a narrowing is the window's alone, for typed values.
    bool typedOnly = false;
    // A two-byte BCD field: its bytes FF FF stand for 65535, which the
    // codec reads and sends as they are.
    bool takesFFFF = false;

    bool isValid() const { return digits > 0; }
    // Empty when the value keeps the rule; else why not ("takes 1 to 24").
    QString refusal(double value) const;
};

// The windows' own ranges, narrower than the register field's digits.
// "Reg Num" of the system options: the register numbers of a network.
constexpr int FirstRegNum = 1;
constexpr int LastRegNum = 24;
// Time and attendance options (their window corrects a larger value).
constexpr double MostOverTimeFactor = 9.99;
constexpr double MostOverTimeStart = 99.99;
constexpr double MostTipPercent = 99.999;
// The tip percent is kept with three decimals, though its register field
// holds four.
constexpr int TipPercentDecimals = 3;
// The tax table's amounts and percent.
constexpr double MostTaxAmount = 99.99;
constexpr double MostTaxPercent = 99.999;
// A tax table's break ("Break 01" to "Break 72"; its list cells): the
// window takes up to 99, the register field (two signed BCD bytes, outside
// the table's record layout) down to -999.
constexpr int LeastTaxBreak = -999;
constexpr int MostTaxBreak = 99;
// The default keyboard level of an authority level (base firmware's window).
constexpr int MostDefaultKbLevel = 5;
// X-Mode: the keyboard and price levels.
constexpr int MostKeyboardLevel = 5;
constexpr int MostPriceLevel = 8;
// A 2.24 coupon's price or halo.
constexpr double MostCouponPrice = 9999.99;
// The look-up's number, its type (0 function, 1 item, 2 menu) and the codes
// of each type.
constexpr int LastLookupNumber = 999;
constexpr int LastLookupType = 2;
constexpr int LastFunctionCode = 9999;
constexpr int LastLookupItemCode = 999999;
constexpr int LastMenuCode = 9999;
// The rule of the look-up code in `slot` (1 to 7) of a look-up of `type`: a
// function's code in two bytes, an item's in three, a menu's in the first
// two bytes of the first slot (the other slots are not sent: no rule).
NumberRule LookupCodeRule(int type, int slot);

// The rule of a number in a function key's parameters as its editor takes
// it typed: its BCD digits and decimals, narrowed to its most when it has one
// ("Fixed Percent" at most 999.99). The parameters stored go as their bytes
// are: the register's own exceed an editor's most.
NumberRule FunctionKeyParamRule(const FunctionKeyParam &param);

// The years a date sent as two digits comes back as (a two-digit year below
// 90 is read as 20yy, else as 19yy): the register holds these dates only.
constexpr int FirstRegisterYear = FirstTwoDigitYear;
constexpr int LastRegisterYear = LastTwoDigitYear;
QDate FirstRegisterDate();
QDate LastRegisterDate();
// True for a date the register holds (the empty date too, sent as zeros).
bool IsRegisterDate(const QDate &date);
// "the register keeps the dates 1990-01-01 to 2089-12-31".
QString RegisterDateRange();

// The numbers of a register record field (BCD digits, a byte); invalid for
// a field that holds no number.
NumberRule RecordFieldRule(const RecordField &field);

// Where a table's rules come from: its name, and its program's layout when
// known (the register record's digits).
struct RuleSource
{
    QString table;
    const TableLayout *layout = nullptr;
    // The discount categories an item's "DisCat" may be typed as (-1: not
    // known, 0: none received; no rule for either): DiscountCategoryCount.
    int discountCategories = -1;
};

// The number of discount categories of the register of an item program, as
// the item window counts them: the rows of the register's discount category
// table, for the firmware above 2.24 and below 4.02 (the firmware that has
// one); -1 for other firmware and without a register. An open category
// table is counted through a cursor of its own, so that it stays where it
// is.
int DiscountCategoryCount(const tEcrPrg *items);
// The rules of a program's table: its layout, and the discount categories
// of an item program.
RuleSource ProgramRuleSource(const tEcrPrg &prg);
// Raises EFieldOverflow naming the first field of the table's current row
// whose value its rule refuses, as CheckRecordRules does.
void CheckRecordRules(const RuleSource &source, kwa::db::Table &table);

// The rule of a table field for what the user types; `row` is a field of the
// record it belongs to, for the rules that depend on another field of it (a
// look-up's codes go by its type); without one such a field gets the widest
// rule of its kinds. Invalid for a field without a number rule.
NumberRule FieldNumberRule(const RuleSource &source, const QString &field, const kwa::db::Field *row = nullptr);
// The same rule for a stored value: without the limits that are the
// windows' alone (typedOnly); invalid when only such limits hold.
NumberRule StoredNumberRule(const RuleSource &source, const QString &field, const kwa::db::Field *row = nullptr);
// True when the field is a date the register holds as two year digits.
bool IsRegisterDateField(const RuleSource &source, const QString &field);

// False for a field whose value the register does not receive, by what the
// other fields of its record say: the dates of a disabled price schedule, a
// time switched off, the breaks of a tax table that sends the empty list.
// Such a value is judged by no rule; the codec does not send it.
bool FieldUsed(const RuleSource &source, const kwa::db::Field &field);

// Empty when the field's stored value keeps its rule (StoredNumberRule; an
// empty value, and one the register does not use, always do); else the
// refusal naming the field and the value:
// 'The field "Reg Num" cannot hold 50: it takes 1 to 24.'
QString FieldRuleRefusal(const RuleSource &source, const kwa::db::Field &field);

struct RuleBreak
{
    // The field that breaks its rule.
    QString field;
    QString message;
};
// The first field of the table's current record that breaks its rule.
std::optional<RuleBreak> FirstRuleBreak(const RuleSource &source, kwa::db::Table &table);

} // namespace kwa::prg
