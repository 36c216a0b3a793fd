#pragma once

#include "platform/report/report.h"
#include "reports/ecr_rpt_form.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace kwa::db {
class Table;
}

// Lines of counts and amounts declared as data. A form that prints a long
// list of such lines (the cashier and day shift forms, the financial family)
// declares each line once in a table of TFormLine and builds its bands from
// that table: one child band per line, a caption at the left, then the count,
// the amount and the average right-aligned in their columns.
//
// A line's caption is either fixed or looked up each time the report starts
// in one of the program tables that the report object binds to the form:
// report descriptors ("tblDesc", key "Number"), function keys ("tblFunc",
// key "KeyNumber") or major groups ("tblGrp", key "Number"), each by its
// "Descriptor". A found row gives its text, even an empty one; no row (or no
// table) leaves the design caption.
//
// A line prints by its handler: the handler named in the line, which is the
// rule of the line that first names it. The rule tests fields of TheTable:
// with Zero Skip on, the line prints when one of them is not zero (an empty
// field is zero); with it off every line prints. A line may also depend on a
// Boolean flag of an options table (read from its first row): when the flag
// is not true the line never prints.

enum class TCaptionFrom
{
    Fixed,
    Descriptor, // "tblDesc" by "Number"
    FunctionKey, // "tblFunc" by "KeyNumber"
    MajorGroup // "tblGrp" by "Number"
};

struct TFormLine
{
    QString band; // the child band's name
    QString handler; // its before-print handler's name
    QString label; // the caption label's name
    QString caption; // the design caption
    TCaptionFrom from = TCaptionFrom::Fixed;
    int key = 0; // the number looked up
    QString count; // the Count column's field; empty: no count
    QString amount; // the Amount column's field; empty: no amount
    QString amountMask = EcrRptMasks::Amount; // empty: the field's own (currency) display
    // The Average column, amount / count of these fields (0 for a zero or
    // empty count) through its mask; empty: no average.
    QString averageAmount;
    QString averageCount;
    QString averageMask = EcrRptMasks::Amount;
    // The rule: the fields of which one must be non-zero under Zero Skip.
    QStringList printedWhen;
    // A Boolean field of the options table that must be true; empty: none.
    QString flag;
};

// The usual line: count and amount (either may be empty), the average of the
// two when both are given, printed when its count or amount is not zero, its
// handler named after its band.
TFormLine CountAmountLine(const QString &band, const QString &label, const QString &caption,
    TCaptionFrom from, int key, const QString &count, const QString &amount);

// The average expression of the report forms over two fields of TheTable.
QString AverageExpression(const QString &amount, const QString &count);

// Where the columns of the lines stand, in the report's units.
struct TLineColumns
{
    double captionLeft = 0;
    double captionWidth = 70;
    double countLeft = 75;
    double countWidth = 25;
    double amountLeft = 105;
    double amountWidth = 40;
    double averageLeft = 150;
    double averageWidth = 45;
    double lineHeight = 4.5;
};

// What AddLineBands placed for a line (null for a column it does not have).
struct TPlacedLine
{
    const TFormLine *line = nullptr;
    kwa::report::Band *band = nullptr;
    kwa::report::Label *caption = nullptr;
    kwa::report::DataText *count = nullptr;
    kwa::report::DataText *amount = nullptr;
    kwa::report::ExprText *average = nullptr;
};

// The lines of a form built from its table: the bands, the captions and the
// named handlers.
class TFormLines
{
public:
    using Handler = std::function<void(kwa::report::Band &band, bool &print)>;
    // The form's table components by name (null when not bound).
    using Tables = std::function<kwa::db::Table *(const QString &component)>;

    // Appends one child band per line to the chain of `parent`, in table
    // order, and binds each to its named handler. `zeroSkip` is read each
    // time a line is about to print; `optionsTable` names the table whose
    // first row holds the lines' flags.
    TFormLines(kwa::report::Band &parent, const QList<TFormLine> &lines, const TLineColumns &columns,
        const bool &zeroSkip, Tables tables, const QString &optionsTable = QString());
    TFormLines(const TFormLines &) = delete;
    TFormLines &operator=(const TFormLines &) = delete;

    const QList<TPlacedLine> &placed() const { return m_placed; }
    const TPlacedLine *find(const QString &band) const;

    // The handler of that name; an empty function when none.
    Handler handler(const QString &name) const { return m_handlers.value(name); }
    // The name of the handler a band is bound to; empty when none.
    QString handlerOf(const QString &band) const;

    // Sets every looked-up caption afresh from the program tables and reads
    // the lines' flags; run at every start of the report.
    void Refresh();

    // Every field that a line's rule tests, each once, in table order: a row
    // none of whose fields is non-zero prints no line under Zero Skip.
    QStringList RuleFields() const;

    // Where each caption source is looked up: table component and key field.
    static QString ComponentOf(TCaptionFrom from);
    static QString KeyFieldOf(TCaptionFrom from);

private:
    bool Prints(const TFormLine &line, const kwa::report::Report &report) const;

    const QList<TFormLine> m_lines;
    QList<TPlacedLine> m_placed;
    QHash<QString, Handler> m_handlers;
    QHash<QString, bool> m_flags;
    const bool &m_zeroSkip;
    Tables m_tables;
    QString m_optionsTable;
};
