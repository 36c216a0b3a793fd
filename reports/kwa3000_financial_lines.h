#pragma once

#include <QList>
#include <QString>
#include <QVariant>

namespace kwa::db {
class Table;
}

// The lines of the financial report's five parts (Sales, Receipts, Memo,
// System Balancing, Table Service), declared once as data: the composite
// form in columns, the roll-paper form and the five single-part forms all
// build their bands from these tables.

// Where a line's caption comes from on the forms that look it up.
enum class TCaptionSource
{
    Fixed,
    Descriptor, // record `number` of the report descriptor table (tblDesc)
    FunctionKey // key `number` of the function key table (tblFunc)
};

// What a line shows besides its count and amount.
enum class TLineKind
{
    // Count and/or amount; the average (amount / count) when it has both.
    Plain,
    // The average service time of a track: `count` is the total time, `divisor`
    // the number of orders; shown as h:mm:ss in the Count column.
    AverageTime,
    // The sales per customer: `dividend` / `divisor`, in the Average column
    // alone.
    PerCustomer
};

// The fields the single-part forms test for Zero Skip (the composite forms
// always test the fields a line shows).
enum class TSkipTest
{
    Shown, // count, then amount (whichever the line has)
    Count,
    Amount
};

// Headings of a roll-paper block beyond those of the fields it shows.
enum class TRollHeadings
{
    AsFields,
    AlsoCount,
    AlsoAmount
};

struct TFinancialLine
{
    QString caption; // the design caption
    TCaptionSource source = TCaptionSource::Fixed;
    int number = 0;
    QString suffix; // appended to a looked-up caption
    QString count; // field of the Count column (AverageTime: the total time)
    QString amount; // field of the Amount column
    TLineKind kind = TLineKind::Plain;
    QString divisor;
    QString dividend;
    TSkipTest test = TSkipTest::Shown;
    TRollHeadings roll = TRollHeadings::AsFields;

    // Both a count and an amount: the line has an average.
    bool hasAverage() const { return kind == TLineKind::Plain && !count.isEmpty() && !amount.isEmpty(); }
};

struct TFinancialSection
{
    QString heading; // the section title of the composite forms ("Sys Bal")
    QString title; // the single-part form's title ("System Balancing")
    QString table; // the composite forms' table component ("tblSysBal")
    QString amountMask; // empty: amounts in the system's currency format
    // The composite forms look this section's captions up too (else they
    // print the design captions).
    bool captionsInFinancial = false;
    QList<TFinancialLine> lines;
};

enum TFinancialPart
{
    fpSales,
    fpReceipts,
    fpMemo,
    fpSysBal,
    fpTblSrvc,
    FinancialPartCount
};

// The five sections in chain order (the part n of a financial poll n0 has
// poll id n0 + 1 + n).
const QList<TFinancialSection> &FinancialSections();
const TFinancialSection &FinancialSection(TFinancialPart part);

// ---------------------------------------------------------------------------
// Values of a line, read from the part's current row. A null table (a part
// row that was not found) reads every field as empty.

QVariant LineField(kwa::db::Table *table, const QString &field);

// The zero-skip test of a line: with `zeroSkip` off true; otherwise true when
// the count field is non-zero, else when the total field is; an empty name
// is not tested (a line with one field passes it as both).
bool PrintIt(bool zeroSkip, kwa::db::Table *table, const QString &countField, const QString &totalField);

// amount / count, 0 when the count (as a whole number) is zero or the amount
// is empty.
double LineAverage(const QVariant &amount, const QVariant &count);

// An average as the financial report's columns show it: the system's
// currency format with 2 decimals and a precision of 10 significant digits.
QString AverageText(double average);

// A count as the field shows it: a plain integer, empty when null.
QString CountText(const QVariant &value);
// An amount through the mask, or in the system's currency format without
// one; empty when null.
QString AmountText(const QVariant &value, const QString &mask);
// The average service time: total time / orders, truncated to whole
// seconds, as h:mm:ss (hours unbounded); "0:00:00" for no time and for a
// time over no orders.
QString AverageTimeText(const QVariant &totalTime, const QVariant &orders);
