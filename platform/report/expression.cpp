/*
 * Turns the text of a report expression into a tree of nodes and works out its value. The
 * constructor parses once, by recursive descent, then lists the aggregate nodes of the tree.
 * Running totals live inside those nodes: reset clears them, accumulate adds a row, and evaluate
 * reads them while asking the resolver for plain fields. A group is therefore totalled by reset,
 * then accumulate for each row, then evaluate. Values travel as QVariant and become numbers or
 * truth values only where an operator needs it.
 */
#include "platform/report/expression.h"

#include "platform/base/exception.h"

#include <cmath>

namespace kwa::report {

namespace {

enum class Op
{
    Const,
    Field,
    Neg,
    Not,
    Add,
    Sub,
    Mul,
    Div,
    IntDiv,
    Mod,
    Eq,
    Ne,
    Lt,
    Gt,
    Le,
    Ge,
    And,
    Or,
    If,
    Sum,
    Count,
    Max,
    Min,
    Average,
    Int,
    Frac,
    Abs,
    Str,
    Upper,
    Lower,
};

bool IsAggregate(Op op)
{
    return op == Op::Sum || op == Op::Count || op == Op::Max || op == Op::Min || op == Op::Average;
}

// Goes by the stored type, not the content: the text "12" is not numeric here, while a Boolean is.
bool IsNumeric(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

bool IsText(const QVariant &v)
{
    return v.typeId() == QMetaType::QString;
}

} // namespace

// A null value and text that doesn't parse give 0 rather than an error, so an empty field adds
// nothing to a sum. Text that holds a number counts as that number.
double ToNumber(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return 0;
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? 1 : 0;
    bool ok = false;
    const double d = value.toDouble(&ok);
    return ok ? d : 0;
}

// Text is true only when it reads "True" in any case, so the text "1" is false although the number
// 1 is true. A null value ends up false.
bool ToBool(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (IsText(value))
        return value.toString().compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
    return ToNumber(value) != 0;
}

// A node owns its operands in the order written, which fixes their meaning: args[0] of IF is the
// condition, args[1] and args[2] are the branches.
struct Expression::Node
{
    Op op = Op::Const;
    QVariant value; // Const
    QString name; // Field
    std::vector<std::unique_ptr<Node>> args;
    // Aggregate state.
    double sum = 0;
    qint64 count = 0;
    // Best value so far for MAX or MIN. Invalid means no row yet, which lets a first row of -5 win
    // instead of losing to a starting 0.
    QVariant extreme;
};

namespace {

using Node = Expression::Node;

// The methods run from the loosest binding to the tightest: OR, AND, NOT, comparison, sum,
// product, sign, operand. Each takes its operands from a tighter level, so 1 + 2 * 3 becomes
// Add(1, Mul(2, 3)), and a bracket starts again at OR.
class Parser
{
public:
    explicit Parser(const QString &text)
        : m_text(text)
    { }

    std::unique_ptr<Node> parse()
    {
        auto node = parseOr();
        skip();
        if (m_pos < m_text.size())
            fail(QStringLiteral("unexpected \"%1\"").arg(m_text.mid(m_pos, 10)));
        return node;
    }

private:
    [[noreturn]] void fail(const QString &what) const
    {
        throw Exception(QStringLiteral("Expression \"%1\": %2 at position %3").arg(m_text, what).arg(m_pos + 1));
    }
    void skip()
    {
        while (m_pos < m_text.size() && m_text[m_pos].isSpace())
            ++m_pos;
    }
    bool isWordChar(QChar c) const
    {
        return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.') || c == QLatin1Char('#')
            || c == QLatin1Char('$');
    }
    // The next word (letters, digits, "_", "." ...) from pos, without moving.
    QString peekWord(int from) const
    {
        int end = from;
        while (end < m_text.size() && isWordChar(m_text[end]))
            ++end;
        return m_text.mid(from, end - from);
    }
    static bool isKeyword(const QString &word)
    {
        static const QStringList keywords {QStringLiteral("AND"), QStringLiteral("OR"), QStringLiteral("NOT"),
            QStringLiteral("DIV"), QStringLiteral("MOD")};
        for (const QString &k : keywords)
            if (word.compare(k, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }
    // Compares the whole word, so OR doesn't match the start of ORDER.
    bool acceptKeyword(const char *keyword)
    {
        skip();
        const QString word = peekWord(m_pos);
        if (word.compare(QLatin1String(keyword), Qt::CaseInsensitive) == 0) {
            m_pos += int(word.size());
            return true;
        }
        return false;
    }
    // A plain prefix test, so callers must try a longer symbol before a shorter one it begins
    // with.
    bool accept(const char *symbol)
    {
        skip();
        const QLatin1String s(symbol);
        if (m_text.mid(m_pos, s.size()) == s) {
            m_pos += int(s.size());
            return true;
        }
        return false;
    }
    static std::unique_ptr<Node> make(Op op, std::unique_ptr<Node> a = {}, std::unique_ptr<Node> b = {})
    {
        auto n = std::make_unique<Node>();
        n->op = op;
        if (a)
            n->args.push_back(std::move(a));
        if (b)
            n->args.push_back(std::move(b));
        return n;
    }

    std::unique_ptr<Node> parseOr()
    {
        auto left = parseAnd();
        while (acceptKeyword("OR"))
            left = make(Op::Or, std::move(left), parseAnd());
        return left;
    }
    std::unique_ptr<Node> parseAnd()
    {
        auto left = parseNot();
        while (acceptKeyword("AND"))
            left = make(Op::And, std::move(left), parseNot());
        return left;
    }
    // NOT binds looser than a comparison: NOT a = b means NOT (a = b).
    std::unique_ptr<Node> parseNot()
    {
        if (acceptKeyword("NOT"))
            return make(Op::Not, parseNot());
        return parseCompare();
    }
    std::unique_ptr<Node> parseCompare()
    {
        auto left = parseAdd();
        // With "<" ahead of "<=", the text a <= b would leave a stray "=" in front of the right
        // operand.
        static const std::pair<const char *, Op> ops[] = {{"<>", Op::Ne}, {"<=", Op::Le}, {">=", Op::Ge},
            {"=", Op::Eq}, {"<", Op::Lt}, {">", Op::Gt}};
        for (const auto &[symbol, op] : ops) {
            // One comparison at most is taken. In a = b = c the second "=" is left over and parse
            // rejects it.
            if (accept(symbol))
                return make(op, std::move(left), parseAdd());
        }
        return left;
    }
    std::unique_ptr<Node> parseAdd()
    {
        // The tree so far becomes the left operand, so 8 - 3 - 2 groups as (8 - 3) - 2, which is
        // 3.
        auto left = parseMul();
        for (;;) {
            if (accept("+"))
                left = make(Op::Add, std::move(left), parseMul());
            else if (accept("-"))
                left = make(Op::Sub, std::move(left), parseMul());
            else
                return left;
        }
    }
    std::unique_ptr<Node> parseMul()
    {
        auto left = parseUnary();
        for (;;) {
            if (accept("*"))
                left = make(Op::Mul, std::move(left), parseUnary());
            else if (accept("/"))
                left = make(Op::Div, std::move(left), parseUnary());
            else if (acceptKeyword("DIV"))
                left = make(Op::IntDiv, std::move(left), parseUnary());
            else if (acceptKeyword("MOD"))
                left = make(Op::Mod, std::move(left), parseUnary());
            else
                return left;
        }
    }
    std::unique_ptr<Node> parseUnary()
    {
        if (accept("-"))
            return make(Op::Neg, parseUnary());
        if (accept("+"))
            return parseUnary();
        return parsePrimary();
    }
    std::unique_ptr<Node> parsePrimary()
    {
        skip();
        if (m_pos >= m_text.size())
            fail(QStringLiteral("operand missing"));
        const QChar c = m_text[m_pos];
        if (c == QLatin1Char('(')) {
            ++m_pos;
            auto inner = parseOr();
            if (!accept(")"))
                fail(QStringLiteral("\")\" missing"));
            return inner;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // The text runs to the next quote of the same kind. There is no escape, but the other
            // kind may stand inside.
            const int end = int(m_text.indexOf(c, m_pos + 1));
            if (end < 0)
                fail(QStringLiteral("unterminated text"));
            auto n = make(Op::Const);
            n->value = m_text.mid(m_pos + 1, end - m_pos - 1);
            m_pos = end + 1;
            return n;
        }
        // Tested before names because digits and dots are word characters too. A name can't begin
        // with a digit, though a later word of it can, as in Group 2.
        if (c.isDigit() || (c == QLatin1Char('.') && m_pos + 1 < m_text.size() && m_text[m_pos + 1].isDigit())) {
            int end = m_pos;
            while (end < m_text.size() && (m_text[end].isDigit() || m_text[end] == QLatin1Char('.')))
                ++end;
            bool ok = false;
            const double d = m_text.mid(m_pos, end - m_pos).toDouble(&ok);
            if (!ok)
                fail(QStringLiteral("bad number"));
            m_pos = end;
            auto n = make(Op::Const);
            n->value = d;
            return n;
        }
        if (!isWordChar(c))
            fail(QStringLiteral("unexpected \"%1\"").arg(c));

        // A name: words joined by single blanks, as field names may hold them,
        // up to an operator, a bracket, a comma or a keyword.
        QString name = peekWord(m_pos);
        int end = m_pos + int(name.size());
        for (;;) {
            int next = end;
            while (next < m_text.size() && m_text[next] == QLatin1Char(' '))
                ++next;
            // Goes on only when the blanks lead to another word, so trailing blanks don't become
            // part of the name.
            if (next == end || next >= m_text.size() || !isWordChar(m_text[next]))
                break;
            const QString word = peekWord(next);
            if (isKeyword(word))
                break;
            name += m_text.mid(end, next - end) + word;
            end = next + int(word.size());
        }
        m_pos = end;

        // Constants and functions are matched against the whole name, so Max Weight and
        // Orders.Count remain fields, while a lone Count reads as the aggregate.
        const QString upper = name.toUpper();
        if (upper == QLatin1String("TRUE") || upper == QLatin1String("FALSE")) {
            auto n = make(Op::Const);
            n->value = upper == QLatin1String("TRUE");
            return n;
        }
        static const std::pair<const char *, Op> functions[] = {{"IF", Op::If}, {"SUM", Op::Sum},
            {"COUNT", Op::Count}, {"MAX", Op::Max}, {"MIN", Op::Min}, {"AVERAGE", Op::Average}, {"INT", Op::Int},
            {"FRAC", Op::Frac}, {"ABS", Op::Abs}, {"STR", Op::Str}, {"UPPER", Op::Upper}, {"LOWER", Op::Lower}};
        for (const auto &[fname, op] : functions) {
            if (upper != QLatin1String(fname))
                continue;
            auto n = make(op);
            if (accept("(")) {
                skip();
                if (!accept(")")) {
                    do {
                        n->args.push_back(parseOr());
                    } while (accept(","));
                    if (!accept(")"))
                        fail(QStringLiteral("\")\" missing"));
                }
            }
            // IF wants three arguments and the others one. COUNT is given its own number here, so
            // the first test passes and the second allows none or one.
            const size_t want = op == Op::If ? 3 : op == Op::Count ? n->args.size() : 1;
            if (n->args.size() != want || (op == Op::Count && n->args.size() > 1))
                fail(QStringLiteral("%1 takes %2 argument(s)").arg(QLatin1String(fname)).arg(want));
            return n;
        }
        auto n = make(Op::Field);
        n->name = name;
        return n;
    }

    const QString &m_text;
    int m_pos = 0;
};

void CollectAggregates(Node *node, std::vector<Node *> &out)
{
    if (IsAggregate(node->op)) {
        out.push_back(node);
        return; // an aggregate's argument is evaluated per row, not aggregated again
    }
    for (auto &arg : node->args)
        CollectAggregates(arg.get(), out);
}

// Two texts compare with case. Text against a number compares as numbers, so "10" equals 10 and
// "abc" equals 0. Text against a value that is neither text nor numeric compares as text.
int Compare(const QVariant &a, const QVariant &b)
{
    if (IsText(a) || IsText(b)) {
        if (IsText(a) && IsText(b))
            return a.toString().compare(b.toString());
        if (!IsNumeric(a) && !IsNumeric(b))
            return a.toString().compare(b.toString());
    }
    const double x = ToNumber(a);
    const double y = ToNumber(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

// Walks the tree without working out values. One money operand is enough, so Price * Quantity is
// money when Price is.
bool YieldsMoney(const Node &n, const std::function<bool(const QString &)> &isMoney)
{
    auto any = [&](size_t from) {
        for (size_t i = from; i < n.args.size(); ++i)
            if (YieldsMoney(*n.args[i], isMoney))
                return true;
        return false;
    };
    switch (n.op) {
    case Op::Field:
        return isMoney(n.name);
    case Op::Neg:
    case Op::Add:
    case Op::Sub:
    case Op::Mul:
    case Op::Div:
    case Op::Sum:
    case Op::Max:
    case Op::Min:
    case Op::Average:
    case Op::Int:
    case Op::Abs:
        return any(0);
    // Leaves out the condition: IF(Price > 100, 1, 2) tests a money field but gives plain numbers.
    case Op::If:
        return any(1);
    default:
        return false;
    }
}

// Operands are worked out on request through arg, which lets IF, AND and OR leave one untouched.
// Arithmetic gives a double even for whole numbers.
QVariant Eval(const Node &n, const FieldResolver &fields)
{
    auto arg = [&](size_t i) { return Eval(*n.args[i], fields); };
    switch (n.op) {
    case Op::Const:
        return n.value;
    case Op::Field: {
        // With an empty resolver no field is known, so only expressions that reach no field can be
        // evaluated. A field that exists but is empty must come as a valid null to pass the check.
        QVariant v = fields ? fields(n.name) : QVariant();
        if (!v.isValid())
            throw Exception(QStringLiteral("Unknown field \"%1\" in an expression").arg(n.name));
        return v;
    }
    case Op::Neg:
        return -ToNumber(arg(0));
    case Op::Not:
        return !ToBool(arg(0));
    case Op::Add: {
        const QVariant a = arg(0);
        const QVariant b = arg(1);
        // Joins only when both sides are text: "5" + 3 is 8, and "No. " + 7 is 7, so a number
        // needs STR to be joined.
        if (IsText(a) && IsText(b))
            return a.toString() + b.toString();
        return ToNumber(a) + ToNumber(b);
    }
    case Op::Sub:
        return ToNumber(arg(0)) - ToNumber(arg(1));
    case Op::Mul:
        return ToNumber(arg(0)) * ToNumber(arg(1));
    case Op::Div: {
        const double d = ToNumber(arg(1));
        if (d == 0)
            throw Exception(QStringLiteral("Division by zero in an expression"));
        return ToNumber(arg(0)) / d;
    }
    case Op::IntDiv:
    case Op::Mod: {
        // Both sides lose their fraction first, and the zero test looks at the cut value: 7.9 DIV
        // 2 is 3, and 7 DIV 0.5 throws. The remainder takes the dividend's sign, so -7 MOD 2 is
        // -1.
        const auto a = qint64(ToNumber(arg(0)));
        const auto b = qint64(ToNumber(arg(1)));
        if (b == 0)
            throw Exception(QStringLiteral("Division by zero in an expression"));
        return double(n.op == Op::IntDiv ? a / b : a % b);
    }
    case Op::Eq:
        return Compare(arg(0), arg(1)) == 0;
    case Op::Ne:
        return Compare(arg(0), arg(1)) != 0;
    case Op::Lt:
        return Compare(arg(0), arg(1)) < 0;
    case Op::Gt:
        return Compare(arg(0), arg(1)) > 0;
    case Op::Le:
        return Compare(arg(0), arg(1)) <= 0;
    case Op::Ge:
        return Compare(arg(0), arg(1)) >= 0;
    case Op::And:
        // The right side is skipped when the left decides, so an unknown field there then raises
        // nothing.
        return ToBool(arg(0)) && ToBool(arg(1));
    case Op::Or:
        return ToBool(arg(0)) || ToBool(arg(1));
    case Op::If:
        // Only the branch taken is evaluated, so IF guards a division.
        return ToBool(arg(0)) ? arg(1) : arg(2);
    case Op::Sum:
        return n.sum;
    case Op::Count:
        return double(n.count);
    case Op::Max:
    case Op::Min:
        // The extreme keeps the type of the winning row, so MAX of a text field gives text.
        // Without rows the result is 0.
        return n.extreme.isValid() ? n.extreme : QVariant(0.0);
    case Op::Average:
        return n.count ? n.sum / double(n.count) : 0.0;
    case Op::Int:
        return std::trunc(ToNumber(arg(0)));
    // INT cuts towards zero and FRAC keeps the rest with its sign: -2.75 gives -2 and -0.75.
    case Op::Frac: {
        const double d = ToNumber(arg(0));
        return d - std::trunc(d);
    }
    case Op::Abs:
        return std::fabs(ToNumber(arg(0)));
    case Op::Str: {
        const QVariant v = arg(0);
        // Fifteen significant digits hide binary noise: STR(0.1 + 0.2) gives 0.3. A Boolean counts
        // as numeric, so STR(TRUE) is 1.
        return IsNumeric(v) ? QString::number(ToNumber(v), 'g', 15) : v.toString();
    }
    case Op::Upper:
        return arg(0).toString().toUpper();
    case Op::Lower:
        return arg(0).toString().toLower();
    }
    return {};
}

} // namespace

Expression::Expression() = default;

Expression::Expression(const QString &text)
    : m_text(text)
{
    // Blank text is valid and leaves no tree, which evaluate and yieldsMoney check for. Other text
    // that doesn't parse throws out of the constructor.
    if (text.trimmed().isEmpty())
        return;
    m_root = Parser(m_text).parse();
    // Must follow the parse, as it borrows pointers to nodes that m_root owns. Moving an
    // Expression hands over the same nodes, so the pointers stay valid.
    CollectAggregates(m_root.get(), m_aggregates);
}

// Defaulted here and not in the header, because destroying the unique_ptr needs the complete Node.
Expression::~Expression() = default;
Expression::Expression(Expression &&) noexcept = default;
Expression &Expression::operator=(Expression &&) noexcept = default;

QVariant Expression::evaluate(const FieldResolver &fields) const
{
    if (!m_root)
        return QVariant(QString());
    return Eval(*m_root, fields);
}

bool Expression::yieldsMoney(const std::function<bool(const QString &name)> &isMoney) const
{
    return m_root && YieldsMoney(*m_root, isMoney);
}

void Expression::accumulate(const FieldResolver &fields)
{
    for (Node *n : m_aggregates) {
        if (n->op == Op::Count && n->args.empty()) {
            ++n->count;
            continue;
        }
        // Worked out before the counters change, so an unknown field that throws leaves this
        // aggregate as it was. Null values are counted too: rows of 10 and null average 5.
        const QVariant v = Eval(*n->args[0], fields);
        ++n->count;
        n->sum += ToNumber(v);
        if (n->op == Op::Max || n->op == Op::Min) {
            if (!n->extreme.isValid() || (n->op == Op::Max ? Compare(v, n->extreme) > 0 : Compare(v, n->extreme) < 0))
                n->extreme = v;
        }
    }
}

// Brings the nodes back to their state after parsing, so one tree serves group after group.
void Expression::reset()
{
    for (Node *n : m_aggregates) {
        n->sum = 0;
        n->count = 0;
        n->extreme = QVariant();
    }
}

} // namespace kwa::report
