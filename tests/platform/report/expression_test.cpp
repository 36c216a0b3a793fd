// Report expressions: a table of expressions over a row of fields, the
// aggregates over rows, and the errors.
#include "platform/base/exception.h"
#include "platform/report/expression.h"
#include "tests/support/qt_printers.h"

#include <QHash>

#include <gtest/gtest.h>

using kwa::report::Expression;

namespace {

// Serves as the field resolver for evaluate. An unknown name gives an invalid QVariant, which the
// error test relies on, while TheTable.Empty gives a valid one holding a null string, which counts
// as 0 in "TheTable.Empty + 1".
QVariant Field(const QString &name)
{
    static const QHash<QString, QVariant> fields {{QStringLiteral("TheTable.Count"), 4.0},
        {QStringLiteral("TheTable.Total"), 10.0}, {QStringLiteral("TheTable.Zero"), 0.0},
        {QStringLiteral("TheTable.Group Number"), 7.0}, {QStringLiteral("Name"), QStringLiteral("Cola")},
        {QStringLiteral("TheTable.Empty"), QVariant(QString())}};
    return fields.value(name);
}

struct ExprCase
{
    const char *text;
    // The type held here picks the comparison: a double is compared as a number, anything else as
    // a QVariant.
    QVariant expected;
};

class ExpressionValues : public ::testing::TestWithParam<ExprCase>
{ };

TEST_P(ExpressionValues, Evaluate)
{
    const ExprCase &c = GetParam();
    const QVariant v = Expression(QString::fromLatin1(c.text)).evaluate(Field);
    // ToNumber lets a numeric result match whatever numeric type the variant carries. Truth values
    // and texts have to equal the expected variant.
    if (c.expected.typeId() == QMetaType::Double)
        EXPECT_DOUBLE_EQ(kwa::report::ToNumber(v), c.expected.toDouble()) << c.text;
    else
        EXPECT_EQ(v, c.expected) << c.text << " gave " << v.toString().toStdString();
}

// The second case divides by a zero field in the branch that IF does not take. Since such a
// division throws when evaluated, IF may work out only the chosen branch. "10 div 4" drops the
// remainder and gives 2, and a field name may contain a space.
INSTANTIATE_TEST_SUITE_P(Table, ExpressionValues,
    ::testing::Values(ExprCase {"IF(TheTable.Count <> 0, TheTable.Total / TheTable.Count, 0)", 2.5},
        ExprCase {"IF(TheTable.Zero <> 0, TheTable.Total / TheTable.Zero, 0)", 0.0},
        ExprCase {"1 + 2 * 3", 7.0}, ExprCase {"(1 + 2) * 3", 9.0}, ExprCase {"-TheTable.Count + 1", -3.0},
        ExprCase {"10 div 4", 2.0}, ExprCase {"10 mod 4", 2.0},
        ExprCase {"TheTable.Group Number * 2", 14.0}, ExprCase {"TheTable.Group Number=7", true},
        ExprCase {"TheTable.Count >= 4 and TheTable.Total < 10", false},
        ExprCase {"TheTable.Count > 4 or not (TheTable.Total <= 9)", true},
        ExprCase {"Name + ' Light'", QVariant(QStringLiteral("Cola Light"))},
        ExprCase {"Name = 'Cola'", true}, ExprCase {"UPPER(Name)", QVariant(QStringLiteral("COLA"))},
        ExprCase {"INT(7.9) + FRAC(0.25)", 7.25}, ExprCase {"TheTable.Empty + 1", 1.0},
        ExprCase {"'a' < 'b'", true}, ExprCase {"TRUE", true}, ExprCase {"STR(12)", QVariant(QStringLiteral("12"))}));

TEST(Expression, AggregatesTakeEveryRowUntilReset)
{
    Expression avg(QStringLiteral("IF(SUM(TheTable.Count) <> 0,SUM(TheTable.Total)/SUM(TheTable.Count) ,0 )"));
    Expression counted(QStringLiteral("COUNT"));
    Expression extremes(QStringLiteral("MAX(Total) - MIN(Total)"));
    EXPECT_TRUE(avg.hasAggregates());
    // Before any row the sums are 0, so IF takes its last argument instead of dividing.
    EXPECT_DOUBLE_EQ(avg.evaluate({}).toDouble(), 0.0);

    // The counts add up to 5 and the totals to 30, so the quotient is 6. The last row has a count
    // of 0 but its 15 still goes into the total. The extremes are 15 and 5.
    const QList<std::pair<double, double>> rows {{2, 10}, {3, 5}, {0, 15}};
    for (const auto &[count, total] : rows) {
        // Matching the end of the name serves both "TheTable.Count" and the bare "Total".
        auto fields = [&](const QString &name) -> QVariant {
            if (name.endsWith(QLatin1String("Count")))
                return count;
            if (name.endsWith(QLatin1String("Total")))
                return total;
            return {};
        };
        avg.accumulate(fields);
        counted.accumulate(fields);
        extremes.accumulate(fields);
    }
    EXPECT_DOUBLE_EQ(avg.evaluate({}).toDouble(), 30.0 / 5.0);
    EXPECT_DOUBLE_EQ(counted.evaluate({}).toDouble(), 3.0);
    EXPECT_DOUBLE_EQ(extremes.evaluate({}).toDouble(), 10.0);
    avg.reset();
    EXPECT_DOUBLE_EQ(avg.evaluate({}).toDouble(), 0.0);
}

TEST(Expression, ErrorsNameTheProblem)
{
    // Each of these has to fail in the constructor, before any field is asked for.
    for (const char *bad : {"1 +", "IF(1, 2)", "(1 + 2", "'open", "SUM(1, 2)", "3 $ 4"}) {
        try {
            Expression e {QString::fromLatin1(bad)};
            ADD_FAILURE() << bad << " parsed";
        } catch (const Exception &e) {
            // The message must quote the whole expression, so a user can find it in a report.
            EXPECT_TRUE(e.message().contains(QString::fromLatin1(bad))) << e.message().toStdString();
        }
    }
    // An unknown field still parses, because names are looked up only by evaluate.
    Expression unknown(QStringLiteral("TheTable.Nothing + 1"));
    EXPECT_THROW(unknown.evaluate(Field), Exception);
    EXPECT_THROW(Expression(QStringLiteral("1 / TheTable.Zero")).evaluate(Field), Exception);
}

} // namespace
