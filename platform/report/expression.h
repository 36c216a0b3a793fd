#pragma once

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

// Expressions of the report texts and group bands:
//
//   numbers 12, 1.5; texts 'abc' or "abc"; TRUE, FALSE
//   field names, qualified or not, with blanks: TheTable.Group Number, Total
//   + - * / (and + joins texts), DIV, MOD, unary -
//   = <> < > <= >= on numbers or texts; AND, OR, NOT
//   IF(condition, then, else)
//   SUM(x), COUNT, COUNT(x), MAX(x), MIN(x), AVERAGE(x): aggregates over the
//     detail rows (the report feeds them each row through Accumulate)
//   INT(x), FRAC(x), ABS(x), STR(x), UPPER(x), LOWER(x)
//
// Keywords and function names are matched without case. An empty field
// counts as 0 in arithmetic and as "" in text. Parse errors raise Exception
// with the position; an unknown field raises when evaluated.
namespace kwa::report {

// Answers the value of a field by its name as written in the expression;
// an invalid QVariant when there is no such field.
using FieldResolver = std::function<QVariant(const QString &name)>;

class Expression
{
public:
    struct Node;

    Expression();
    explicit Expression(const QString &text);
    ~Expression();
    Expression(Expression &&) noexcept;
    Expression &operator=(Expression &&) noexcept;

    const QString &text() const { return m_text; }
    bool isEmpty() const { return !m_root; }
    bool hasAggregates() const { return !m_aggregates.empty(); }

    QVariant evaluate(const FieldResolver &fields) const;
    // Whether the value is an amount of money: a money field, or what
    // arithmetic, IF, SUM, MAX, MIN, AVERAGE, INT and ABS make of one
    // (comparisons, counts and texts are not). `isMoney` tells the money
    // fields by their names as written.
    bool yieldsMoney(const std::function<bool(const QString &name)> &isMoney) const;
    // Feeds one detail row to every aggregate of the expression.
    void accumulate(const FieldResolver &fields);
    // Starts every aggregate afresh.
    void reset();

private:
    QString m_text;
    std::unique_ptr<Node> m_root;
    std::vector<Node *> m_aggregates;
};

// The numeric value of a result (texts that are no numbers are 0).
double ToNumber(const QVariant &value);
// True for a non-zero number, a true Boolean, or the text "True".
bool ToBool(const QVariant &value);

} // namespace kwa::report
