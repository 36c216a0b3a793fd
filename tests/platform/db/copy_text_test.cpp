/*
 * Pins down the text that values take for PostgreSQL's COPY, byte for byte. One table of cases is
 * run through appendCopyText() value by value and then through appendCopyRow() as whole rows, so
 * both are held to the same expected texts. Output starts from "head|" in these checks to show
 * that the functions append and leave what is already there. Further checks cover a long row of
 * numbers, a row without cells and a long text.
 */
#include "platform/db/copy_text.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <QVariant>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kwa::db {
namespace {

// `blob` describes the target column, not the value: the text "a\1" keeps its byte 1 for a blob,
// while in a text column a 1 becomes 1 2. `text` is built from a plain literal, which would end at
// a zero byte, so no expected text may hold one.
struct CopyCase
{
    const char *what;
    QVariant value;
    bool blob;
    std::string text;
};

// The exact bytes a value takes in the COPY text, for every stored type and
// every type brought to its stored form; the server reads them back as the
// same value, so none of them may change.
TEST(CopyTextTest, EachTypeTakesItsExactText)
{
    // Dates count days from 1899-12-30, so 1899-12-31 06:00 is one day and a quarter, 1.25. Times
    // count milliseconds: 13:45:30.250 is 46800000 + 2700000 + 30250 = 49530250. Bytes for a blob
    // go as hex behind two backslashes, since COPY itself takes one away and leaves \x00ff09. A
    // null string goes as \N but an empty one as no characters, which keeps the two apart. Some
    // literals are split because a hex escape would otherwise swallow a following "e" or "b".
    const CopyCase cases[] = {
        {"empty", QVariant(), false, "\\N"},
        {"empty to a blob", QVariant(), true, "\\N"},
        {"whole number", QVariant(qint64(-1234567890123)), false, "-1234567890123"},
        {"least whole number", QVariant(std::numeric_limits<qint64>::min()), false, "-9223372036854775808"},
        {"int", QVariant(int(42)), false, "42"},
        {"unsigned", QVariant(uint(4000000000u)), false, "4000000000"},
        {"boolean", QVariant(true), false, "1"},
        {"money", QVariant(1234.56), false, "1234.56"},
        {"fraction", QVariant(0.1), false, "0.1"},
        {"large", QVariant(1e300), false, "1e+300"},
        {"negative zero", QVariant(-0.0), false, "-0"},
        {"not a number", QVariant(std::nan("")), false, "NaN"},
        {"infinity", QVariant(std::numeric_limits<double>::infinity()), false, "Infinity"},
        {"minus infinity", QVariant(-std::numeric_limits<double>::infinity()), false, "-Infinity"},
        {"null text", QVariant(QString()), false, "\\N"},
        {"empty text", QVariant(QString(QLatin1String(""))), false, ""},
        {"plain text", QVariant(QStringLiteral("Coffee 0.5 l")), false, "Coffee 0.5 l"},
        {"marks in text", QVariant(QStringLiteral("a\tb\\c\nd\re\\")), false, "a\\tb\\\\c\\nd\\re\\\\"},
        {"only marks", QVariant(QStringLiteral("\\\t")), false, "\\\\\\t"},
        {"accents", QVariant(QStringLiteral("Gr\u00f6\u00dfe \u20ac")), false, "Gr\xc3\xb6\xc3\x9f" "e \xe2\x82\xac"},
        {"accent then mark", QVariant(QStringLiteral("\u00e9\t\u00e9")), false, "\xc3\xa9\\t\xc3\xa9"},
        {"marks on both sides of an accent", QVariant(QStringLiteral("a\t\u00e9\\")), false, "a\\t\xc3\xa9\\\\"},
        {"beyond the first plane", QVariant(QString::fromUtf8("x\xf0\x9f\x98\x80y")), false, "x\xf0\x9f\x98\x80y"},
        {"a lone surrogate", QVariant(QString(QChar(0xd800))), false, "?"},
        // The server's text holds no zero character: 0 goes as 1 1, and 1
        // as 1 2, in text columns only.
        {"a zero character", QVariant(QString(QChar(0))), false, "\x01\x01"},
        {"zero and one", QVariant(QString::fromUtf8("a\0\1\2b", 5)), false, "a\x01\x01\x01\x02\x02" "b"},
        {"zero after an accent", QVariant(QString::fromUtf8("\xc3\xa9\0\1", 4)), false, "\xc3\xa9\x01\x01\x01\x02"},
        {"zero bytes", QVariant(QByteArray("x\0\1", 3)), false, "x\x01\x01\x01\x02"},
        {"one to a blob", QVariant(QStringLiteral("a\1")), true, "a\x01"},
        {"text to a blob", QVariant(QStringLiteral("a\tb")), true, "a\\tb"},
        {"bytes", QVariant(QByteArray("x\ty\\z")), false, "x\\ty\\\\z"},
        {"bytes to a blob", QVariant(QByteArray("\x00\xff\t", 3)), true, "\\\\x00ff09"},
        {"no bytes to a blob", QVariant(QByteArray("")), true, "\\\\x"},
        {"date", QVariant(QDate(2024, 2, 29)), false, "45351"},
        {"time", QVariant(QTime(13, 45, 30, 250)), false, "49530250"},
        {"date and time", QVariant(QDateTime(QDate(1899, 12, 31), QTime(6, 0))), false, "1.25"},
    };
    for (const CopyCase &c : cases) {
        std::string out = "head|";
        appendCopyText(out, c.value, c.blob);
        EXPECT_EQ(out, "head|" + c.text) << c.what;
    }

    // A row of them: each value's text, a tab between two, the line end.
    // Rows long enough to fill the row's own gathering of numbers go whole.
    for (const size_t copies : {size_t(1), size_t(20)}) {
        std::vector<const QVariant *> cells;
        // Holds char rather than bool, as std::vector<bool> has no data() array to hand over.
        std::vector<char> blob;
        std::string expected = "head|";
        for (size_t n = 0; n < copies; ++n) {
            for (const CopyCase &c : cases) {
                // Looks at the cells gathered so far, so the first case of a second copy also gets
                // its tab.
                if (!cells.empty())
                    expected += '\t';
                expected += c.text;
                cells.push_back(&c.value);
                blob.push_back(c.blob);
            }
        }
        expected += '\n';
        std::string out = "head|";
        appendCopyRow(out, cells.data(), blob.data(), cells.size());
        EXPECT_EQ(out, expected) << copies;
        out = "head|";
        // The count decides, not the size of the arrays: one cell gives its text and the line end,
        // with no tab.
        appendCopyRow(out, cells.data(), blob.data(), 1);
        EXPECT_EQ(out, "head|" + cases[0].text + "\n");
    }
    // Numbers only, of the longest texts, many more than one gathering.
    std::vector<QVariant> numbers;
    // Makes 120 cells. The least qint64 has 20 characters and adding up to 39 keeps that length,
    // so the whole numbers alone give 800 bytes.
    for (int n = 0; n < 40; ++n) {
        numbers.push_back(QVariant(std::numeric_limits<qint64>::min() + n));
        numbers.push_back(QVariant(-1.2345678901234567e-300 * (n + 1)));
        numbers.push_back(QVariant());
    }
    std::vector<const QVariant *> cells;
    std::vector<char> blob(numbers.size(), 0);
    std::string expected;
    for (const QVariant &number : numbers) {
        if (!cells.empty())
            expected += '\t';
        // The expected row is joined from appendCopyText(), whose number forms the cases above
        // have fixed, so a difference here points to how the row is put together.
        appendCopyText(expected, number, false);
        // Points into `numbers`, which must not grow from here on, or the pointers would dangle.
        cells.push_back(&number);
    }
    expected += '\n';
    std::string out;
    appendCopyRow(out, cells.data(), blob.data(), cells.size());
    EXPECT_EQ(out, expected);
    EXPECT_GT(out.size(), 1000u);

    out.clear();
    // With a count of zero the null arrays must not be read, and the row is its line end alone.
    appendCopyRow(out, nullptr, nullptr, 0);
    EXPECT_EQ(out, "\n");
}

// A long text goes whole, and marks far into it are still escaped.
TEST(CopyTextTest, ALongTextGoesWholeWithItsMarksEscaped)
{
    QString text(5000, QLatin1Char('a'));
    // The tab follows 4000 letters and the euro sign replaces the last character, leaving 998
    // letters between them (4001 to 4998). The tab becomes two bytes and the euro sign three, so
    // 5000 characters give 5003 bytes.
    text[4000] = QLatin1Char('\t');
    text[4999] = QChar(0x20ac);
    std::string expected(4000, 'a');
    expected += "\\t";
    expected += std::string(998, 'a');
    expected += "\xe2\x82\xac";
    std::string out;
    appendCopyText(out, QVariant(text), false);
    EXPECT_EQ(out, expected);
}

} // namespace
} // namespace kwa::db
