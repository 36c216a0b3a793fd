#include "programming/field_rules.h"

#include "platform/db/definitions.h"
#include "platform/db/table.h"
#include "registers/ecr.h"
#include "registers/ecr_fnct.h"

#include <QLatin1String>

#include <algorithm>
#include <cmath>

namespace kwa::prg {

namespace {

// A range a table's windows take in one of its fields (a name ending in "*":
// every field whose name starts with the rest); `form`, when given, the
// record window (of one firmware) that takes it; `decimals`, when not -1,
// the decimals the window takes, fewer than the register field holds.
// `typedOnly`: the register's own values go beyond the range, so it is the
// window's alone, for what the user types; a stored value (received, kept
// untouched, imported, restored, sent) is judged by the register field.
struct TableRange
{
    const char *table;
    const char *field;
    double low;
    double high;
    const char *form = nullptr;
    int decimals = -1;
    bool typedOnly = false;
};

// The value of the two BCD bytes FF FF.
constexpr double TwoBytesFFFF = 65535;

// No lower limit of the table's own: the register field's.
constexpr double NoLow = -1e300;
constexpr bool Typed = true;

const TableRange TableRanges[] = {
    // No value the register sends goes beyond these (a look-up's number
    // and type are read within them, or the receive refuses the record).
    {"tEcrPrgKwa3000SystemOptions", "Reg Num", FirstRegNum, LastRegNum},
    {"tEcrPrgKwa3000SystemOptions402", "Reg Num", FirstRegNum, LastRegNum},
    {"EcrPrgKwa3000Lkup", "PluCode", 0, LastLookupNumber},
    {"EcrPrgKwa3000Lkup", "Lookup Type", 0, LastLookupType},
    {"EcrPrgKwa3000TaxTable", "Break *", LeastTaxBreak, MostTaxBreak},
    // The windows' own maxima and decimals.
    {"tEcrPrgKwa3000TaFls", "Over Time Factor", NoLow, MostOverTimeFactor, nullptr, -1, Typed},
    {"tEcrPrgKwa3000TaFls", "Over Time Start", NoLow, MostOverTimeStart, nullptr, -1, Typed},
    {"tEcrPrgKwa3000TaFls", "Tip Rptng Prcnt Sales", NoLow, MostTipPercent, nullptr, TipPercentDecimals, Typed},
    {"EcrPrgKwa3000TaxTable", "Max Non-Tax Amt", NoLow, MostTaxAmount, nullptr, -1, Typed},
    {"EcrPrgKwa3000TaxTable", "Tax Percent", NoLow, MostTaxPercent, nullptr, -1, Typed},
    {"EcrPrgKwa3000TaxTable", "Max Non Tax", NoLow, MostTaxAmount, nullptr, -1, Typed},
    {"EcrPrgKwa3000TaxTable", "First Tax", NoLow, MostTaxAmount, nullptr, -1, Typed},
    {"EcrPrgKwa3000AuthLvls", "DfltKbLvl", NoLow, MostDefaultKbLevel, "TFrmEcrPrgKwa3000AuthLvls", -1, Typed},
    {"EcrPrgKwa3000XMode", "Keyboard Level", NoLow, MostKeyboardLevel, nullptr, -1, Typed},
    {"EcrPrgKwa3000XMode", "Price Level", NoLow, MostPriceLevel, nullptr, -1, Typed},
    {"EcrPrgKwa3000Coupon224", "Price/Halo", NoLow, MostCouponPrice, nullptr, -1, Typed},
};

bool NameMatches(const QString &field, const char *pattern)
{
    const QLatin1String name(pattern);
    if (name.endsWith(QLatin1Char('*')))
        return field.startsWith(name.chopped(1), Qt::CaseInsensitive);
    return field.compare(name, Qt::CaseInsensitive) == 0;
}

bool RangeApplies(const TableRange &range, const RuleSource &source, const QString &field)
{
    if (source.table.compare(QLatin1String(range.table), Qt::CaseInsensitive) != 0
        || !NameMatches(field, range.field))
        return false;
    if (!range.form)
        return true;
    return source.layout
        && (source.layout->detailForm == QLatin1String(range.form)
            || source.layout->maintForm == QLatin1String(range.form));
}

// The date fields sent with two year digits; `unless`, when given, the
// logical field of the record that, when true, keeps the date from being
// sent.
struct DateRuleField
{
    const char *table;
    const char *field;
    const char *unless = nullptr;
};

const DateRuleField RegisterDateFields[] = {
    {"EcrPrgKwa3000PriceSchedule", "Start", "Disabled"},
    {"EcrPrgKwa3000PriceSchedule", "Stop", "Disabled"},
};

bool Same(const QString &a, const char *b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

NumberRule DigitsRule(int digits, int decimals, bool isSigned)
{
    NumberRule rule;
    rule.digits = digits;
    rule.decimals = decimals;
    rule.high = (std::pow(10.0, digits) - 1) / std::pow(10.0, decimals);
    rule.low = isSigned ? -rule.high : 0;
    return rule;
}

NumberRule Narrowed(NumberRule rule, double low, double high)
{
    rule.low = std::max(rule.low, low);
    rule.high = std::min(rule.high, high);
    rule.narrowed = true;
    return rule;
}

// The whole numbers from low to high, in as many digits as they need.
NumberRule RangeRule(double low, double high)
{
    const double most = std::max({std::fabs(low), std::fabs(high), 1.0});
    return Narrowed(DigitsRule(int(std::floor(std::log10(most))) + 1, 0, low < 0), low, high);
}

const char *const LookupTable = "EcrPrgKwa3000Lkup";
const char *const ItemTable = "EcrPrgKwa3000Plu";
const QLatin1String CodePrefix("Function/Menu Code");

// The slot of a look-up code field ("Function/Menu Code3": 3); 0 for none.
int LookupSlot(const QString &field)
{
    if (!field.startsWith(CodePrefix, Qt::CaseInsensitive))
        return 0;
    bool ok = false;
    const int slot = field.mid(CodePrefix.size()).toInt(&ok);
    return ok ? slot : 0;
}

QString NumberText(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

} // namespace

NumberRule FunctionKeyParamRule(const FunctionKeyParam &param)
{
    if (param.kind != FunctionKeyParam::Kind::Number || param.length <= 0)
        return {};
    NumberRule rule = DigitsRule(2 * param.length - (param.isSigned ? 1 : 0), param.decimals, param.isSigned);
    if (param.most > 0 && param.most < rule.high) {
        rule = Narrowed(rule, rule.low, param.most);
        rule.typedOnly = true;
    }
    return rule;
}

NumberRule LookupCodeRule(int type, int slot)
{
    switch (type) {
    case 0: {
        NumberRule rule = RangeRule(0, LastFunctionCode);
        rule.takesFFFF = true;
        return rule;
    }
    case 1:
        return RangeRule(0, LastLookupItemCode);
    case 2: {
        if (slot != 1)
            return {};
        NumberRule rule = RangeRule(0, LastMenuCode);
        rule.takesFFFF = true;
        return rule;
    }
    default:
        return {};
    }
}

QString NumberRule::refusal(double value) const
{
    if (!isValid() || (takesFFFF && std::round(value * std::pow(10.0, decimals)) == TwoBytesFFFF))
        return {};
    // Half a unit of the last place absorbs the binary error of a decimal.
    const double unit = std::pow(10.0, -decimals);
    if (value < low - unit / 2 || value > high + unit / 2)
        return QStringLiteral("it takes %1 to %2").arg(NumberText(low, decimals), NumberText(high, decimals));
    const double scaled = value / unit;
    if (std::fabs(scaled - std::round(scaled)) > std::max(1e-6, 1e-12 * std::fabs(scaled)))
        return decimals == 0 ? QStringLiteral("it takes whole numbers only")
                             : QStringLiteral("it takes at most %1 decimals").arg(decimals);
    return {};
}

QDate FirstRegisterDate()
{
    return {FirstRegisterYear, 1, 1};
}

QDate LastRegisterDate()
{
    return {LastRegisterYear, 12, 31};
}

bool IsRegisterDate(const QDate &date)
{
    // The empty date, and the date value 0 it stands for, go as zeros.
    return !date.isValid() || date == QDate(1899, 12, 30)
        || (date >= FirstRegisterDate() && date <= LastRegisterDate());
}

QString RegisterDateRange()
{
    return QStringLiteral("the register keeps the dates %1 to %2")
        .arg(FirstRegisterDate().toString(Qt::ISODate), LastRegisterDate().toString(Qt::ISODate));
}

NumberRule RecordFieldRule(const RecordField &field)
{
    const int decimals = field.scale > 1 ? int(std::lround(std::log10(field.scale))) : 0;
    switch (field.codec) {
    case Codec::BcdU:
    case Codec::BcdS: {
        const bool isSigned = field.codec == Codec::BcdS;
        NumberRule rule = DigitsRule(2 * field.width - (isSigned ? 1 : 0), decimals, isSigned);
        rule.takesFFFF = field.width == 2;
        return rule;
    }
    case Codec::Byte:
    {
        NumberRule byte = RangeRule(0, 255);
        byte.narrowed = false;
        return byte;
    }
    default:
        return {};
    }
}

namespace {

// The rule of a field for what the user types (`typed`), or for a stored
// value: without the limits that are the windows' alone.
NumberRule RuleOf(const RuleSource &source, const QString &field, const kwa::db::Field *row, bool typed)
{
    NumberRule rule;
    if (source.layout) {
        for (const RecordField &f : source.layout->record)
            if (Same(field, f.field)) {
                rule = RecordFieldRule(f);
                break;
            }
    }
    if (Same(source.table, LookupTable) && LookupSlot(field) > 0) {
        // Without the record the type, and so the rule, is not known.
        const kwa::db::Field type = row && row->isValid() ? row->sibling(QStringLiteral("Lookup Type")) : kwa::db::Field();
        if (!type.isValid() || type.isNull())
            return {};
        return LookupCodeRule(type.asInteger(), LookupSlot(field));
    }
    // The categories a register sent are known once its category table
    // holds them; none counted is no limit.
    if (typed && source.discountCategories > 0 && Same(source.table, ItemTable) && Same(field, "DisCat")) {
        rule = Narrowed(rule.isValid() ? rule : RangeRule(0, source.discountCategories), 0, source.discountCategories);
        rule.typedOnly = true;
    }
    for (const TableRange &range : TableRanges)
        if ((typed || !range.typedOnly) && RangeApplies(range, source, field)) {
            rule = rule.isValid() ? Narrowed(rule, range.low, range.high)
                                  : RangeRule(range.low == NoLow ? -range.high : range.low, range.high);
            rule.typedOnly = rule.typedOnly || range.typedOnly;
            if (range.decimals >= 0 && range.decimals < rule.decimals) {
                // The ends, toward zero, in the fewer decimals.
                const double scale = std::pow(10.0, range.decimals);
                rule.digits -= rule.decimals - range.decimals;
                rule.decimals = range.decimals;
                rule.low = std::ceil(rule.low * scale - 1e-9) / scale;
                rule.high = std::floor(rule.high * scale + 1e-9) / scale;
            }
        }
    return rule;
}

} // namespace

NumberRule FieldNumberRule(const RuleSource &source, const QString &field, const kwa::db::Field *row)
{
    return RuleOf(source, field, row, true);
}

NumberRule StoredNumberRule(const RuleSource &source, const QString &field, const kwa::db::Field *row)
{
    return RuleOf(source, field, row, false);
}

bool IsRegisterDateField(const RuleSource &source, const QString &field)
{
    return std::any_of(std::begin(RegisterDateFields), std::end(RegisterDateFields), [&](const DateRuleField &d) {
        return Same(source.table, d.table) && Same(field, d.field);
    });
}

namespace {

const char *const TaxTableName = "EcrPrgKwa3000TaxTable";
const QLatin1String BreakPrefix("Break ");

// The place of a break field ("Break 07": 7); 0 for another field.
int BreakNumber(const QString &field)
{
    if (!field.startsWith(BreakPrefix, Qt::CaseInsensitive))
        return 0;
    bool ok = false;
    const int n = field.mid(BreakPrefix.size()).toInt(&ok);
    return ok ? n : 0;
}

// True when the logical field `name` of the record holds true.
bool SiblingSet(const kwa::db::Field &field, const char *name)
{
    const kwa::db::Field flag = field.sibling(QLatin1String(name));
    return flag.isValid() && !flag.isNull() && flag.asBool();
}

} // namespace

bool FieldUsed(const RuleSource &source, const kwa::db::Field &field)
{
    if (!field.isValid())
        return false;
    const QString name = field.name();
    // A field the codec sends in place of its value when a flag is set.
    if (source.layout)
        for (const RecordField &f : source.layout->record)
            if (f.flag && Same(name, f.field) && SiblingSet(field, f.flag))
                return false;
    for (const DateRuleField &d : RegisterDateFields)
        if (d.unless && Same(source.table, d.table) && Same(name, d.field) && SiblingSet(field, d.unless))
            return false;
    if (Same(source.table, TaxTableName)) {
        // The break list goes out empty for a "Flag" of 0 or a first break
        // of 65535.
        if (BreakNumber(name) > 0) {
            const kwa::db::Field flag = field.sibling(QStringLiteral("Flag"));
            const kwa::db::Field first = field.sibling(QStringLiteral("Break 01"));
            return flag.isValid() && !flag.isNull() && flag.asInt64() != 0
                && !(first.isValid() && !first.isNull() && qRound64(first.asFloat()) == 65535);
        }
    }
    return true;
}

namespace {

// A value a field's rule refuses: shown, with the values the rule takes.
struct Refused
{
    QString value;
    QString takes;
    QString why;
};

QString Shown(double value, int decimals)
{
    // Shown with the field's decimals, unless it has more.
    const double scaled = value * std::pow(10.0, decimals);
    const bool exact = std::fabs(scaled - std::round(scaled)) <= std::max(1e-6, 1e-12 * std::fabs(scaled));
    return exact ? NumberText(value, decimals) : QString::number(value, 'g', 15);
}

// `narrowedOnly`: the rules a table narrows, not the digits the codec judges.
std::optional<Refused> Judge(const RuleSource &source, const kwa::db::Field &field, bool narrowedOnly = false)
{
    if (!field.isValid() || field.isNull() || !FieldUsed(source, field))
        return std::nullopt;
    const QString name = field.name();
    const kwa::db::FieldKind kind = field.kind();
    // Bytes (a function key's parameters) go as they are: the key editors'
    // maxima are theirs alone.
    if (kind == kwa::db::FieldKind::Bytes)
        return std::nullopt;
    if ((kind == kwa::db::FieldKind::Date || kind == kwa::db::FieldKind::Timestamp)
        && IsRegisterDateField(source, name)) {
        const QDate date = field.asDate();
        if (IsRegisterDate(date))
            return std::nullopt;
        return Refused{date.toString(Qt::ISODate),
            QStringLiteral("%1 to %2").arg(FirstRegisterDate().toString(Qt::ISODate),
                LastRegisterDate().toString(Qt::ISODate)),
            RegisterDateRange()};
    }
    const NumberRule rule = StoredNumberRule(source, name, &field);
    if (!rule.isValid() || (narrowedOnly && !rule.narrowed))
        return std::nullopt;
    const double value = field.asFloat();
    const QString why = rule.refusal(value);
    if (why.isEmpty())
        return std::nullopt;
    return Refused{Shown(value, rule.decimals), why.mid(QStringLiteral("it takes ").size()), why};
}

} // namespace

QString FieldRuleRefusal(const RuleSource &source, const kwa::db::Field &field)
{
    const std::optional<Refused> refused = Judge(source, field);
    if (!refused)
        return {};
    return QStringLiteral("The field \"%1\" cannot hold %2: %3.").arg(field.name(), refused->value, refused->why);
}

std::optional<RuleBreak> FirstRuleBreak(const RuleSource &source, kwa::db::Table &table)
{
    for (int i = 0; i < table.fieldCount(); ++i) {
        const kwa::db::Field field = table.field(i);
        const std::optional<Refused> refused = Judge(source, field);
        if (refused)
            return RuleBreak{field.name(), FieldRuleRefusal(source, field)};
    }
    return std::nullopt;
}

int DiscountCategoryCount(const tEcrPrg *items)
{
    const auto *ecr = items ? dynamic_cast<const tEcr *>(items->Owner()) : nullptr;
    if (!ecr)
        return -1;
    const QString rom = ecr->RomName();
    if (!(rom > QLatin1String("2.24") && rom < QLatin1String("4.02")))
        return -1;
    tEcrPrg *categories = tEcr::FindPrgByClassName(ecr, QStringLiteral("tEcrPrgKwa3000DiscCat"));
    if (!categories)
        return -1;
    if (kwa::db::Table *open = categories->PrgTable(); open && open->isOpen()) {
        kwa::db::Table cursor(open->database(), open->tableName());
        cursor.open();
        return cursor.recordCount();
    }
    kwa::db::Table *table = nullptr;
    categories->OpenTable(table);
    const int count = table->recordCount();
    table->close();
    return count;
}

RuleSource ProgramRuleSource(const tEcrPrg &prg)
{
    const TableLayout *layout = LayoutOf(&prg);
    RuleSource source{layout ? layout->tableName : prg.TableName(), layout};
    if (Same(source.table, ItemTable))
        source.discountCategories = DiscountCategoryCount(&prg);
    return source;
}

void CheckRecordRules(const TableLayout &layout, kwa::db::Table &table)
{
    CheckRecordRules(RuleSource{layout.tableName, &layout}, table);
}

void CheckRecordRules(const RuleSource &source, kwa::db::Table &table)
{
    for (int i = 0; i < table.fieldCount(); ++i) {
        const kwa::db::Field field = table.field(i);
        const std::optional<Refused> refused = Judge(source, field, true);
        if (!refused)
            continue;
        EFieldOverflow overflow(0, 1, false);
        overflow.Field = field.name();
        overflow.Shown = refused->value;
        overflow.Range = refused->takes;
        throw EFieldOverflow(overflow, overflow.Describe());
    }
}

} // namespace kwa::prg
