/*
 * Turns a table of line declarations into child bands of a report and decides, as a band is about
 * to print, whether it does. The constructor places the bands and binds them to named handlers;
 * Refresh then looks up captions and reads flags, and Prints answers from those flags, the Zero
 * Skip setting and the field values of TheTable. Refresh has to run before printing, as a line
 * with a flag stays hidden until that flag has been read.
 */
#include "reports/form_lines.h"

#include "platform/db/table.h"
#include "platform/report/band_rules.h"
#include "platform/report/expression.h"

#include <QSet>

using namespace kwa::report;

namespace {

const QString TheTablePrefix = QStringLiteral("TheTable.");

Element &Right(Element &e)
{
    e.alignment = Qt::AlignRight | Qt::AlignTop;
    return e;
}

} // namespace

TFormLine CountAmountLine(const QString &band, const QString &label, const QString &caption,
    TCaptionFrom from, int key, const QString &count, const QString &amount)
{
    TFormLine line;
    line.band = band;
    line.handler = band + QStringLiteral("BeforePrint");
    line.label = label;
    line.caption = caption;
    line.from = from;
    line.key = key;
    line.count = count;
    line.amount = amount;
    // An average needs both fields. With one of them missing averageCount stays empty, which is
    // what the constructor tests before it adds the column.
    if (!count.isEmpty() && !amount.isEmpty()) {
        line.averageAmount = amount;
        line.averageCount = count;
    }
    // A line with neither field gets an empty rule and so does not print under Zero Skip.
    for (const QString &field : {count, amount})
        if (!field.isEmpty())
            line.printedWhen.append(field);
    return line;
}

QString AverageExpression(const QString &amount, const QString &count)
{
    // With Total and Count the text divides TheTable.Total by TheTable.Count, and the test in
    // front yields 0 for a zero count instead of dividing by it.
    return QStringLiteral("IF(TheTable.%2 <> 0, TheTable.%1 / TheTable.%2, 0)").arg(amount, count);
}

TFormLines::TFormLines(Band &parent, const QList<TFormLine> &lines, const TLineColumns &columns,
    const bool &zeroSkip, Tables tables, const QString &optionsTable)
    : m_lines(lines)
    , m_zeroSkip(zeroSkip)
    , m_tables(std::move(tables))
    , m_optionsTable(optionsTable)
{
    const double h = columns.lineHeight;
    const QString theTable = QStringLiteral("TheTable");
    m_placed.reserve(m_lines.size());
    for (const TFormLine &line : m_lines) {
        TPlacedLine placed;
        // The address stays valid because m_lines is this object's own constant copy, not the
        // caller's list.
        placed.line = &line;
        Band &band = parent.AddChild(line.band, h);
        placed.band = &band;
        placed.caption
            = &band.AddLabel(line.label, line.caption, {columns.captionLeft, 0, columns.captionWidth, h});
        if (!line.count.isEmpty())
            placed.count
                = static_cast<DataText *>(&Right(band.AddDataText(line.band + QStringLiteral("Count"),
                    theTable, line.count, {columns.countLeft, 0, columns.countWidth, h})));
        if (!line.amount.isEmpty())
            placed.amount = static_cast<DataText *>(
                &Right(band.AddDataText(line.band + QStringLiteral("Amount"), theTable, line.amount,
                    {columns.amountLeft, 0, columns.amountWidth, h}, line.amountMask)));
        if (!line.averageCount.isEmpty())
            placed.average
                = static_cast<ExprText *>(&Right(band.AddExprText(line.band + QStringLiteral("Average"),
                    AverageExpression(line.averageAmount, line.averageCount),
                    {columns.averageLeft, 0, columns.averageWidth, h}, line.averageMask)));

        // The first line that names a handler gives it its rule.
        if (!m_handlers.contains(line.handler)) {
            // The lambda holds this object and the line by address, so the object must live as
            // long as its bands can print. It clears print but does not set it, so a false that is
            // already there stands.
            m_handlers.insert(line.handler, [this, &line](Band &b, bool &print) {
                if (!Prints(line, b.report()))
                    print = false;
            });
        }
        // When two lines share a handler, the second prints by the first one's flag and fields;
        // its own have no say.
        band.beforePrint = m_handlers.value(line.handler);
        m_placed.append(placed);
    }
}

const TPlacedLine *TFormLines::find(const QString &band) const
{
    for (const TPlacedLine &placed : m_placed)
        if (placed.line->band == band)
            return &placed;
    return nullptr;
}

QString TFormLines::handlerOf(const QString &band) const
{
    const TPlacedLine *placed = find(band);
    return placed ? placed->line->handler : QString();
}

QString TFormLines::ComponentOf(TCaptionFrom from)
{
    switch (from) {
    case TCaptionFrom::Descriptor:
        return QStringLiteral("tblDesc");
    case TCaptionFrom::FunctionKey:
        return QStringLiteral("tblFunc");
    case TCaptionFrom::MajorGroup:
        return QStringLiteral("tblGrp");
    case TCaptionFrom::Fixed:
        break;
    }
    return {};
}

QString TFormLines::KeyFieldOf(TCaptionFrom from)
{
    return from == TCaptionFrom::FunctionKey ? QStringLiteral("KeyNumber") : QStringLiteral("Number");
}

void TFormLines::Refresh()
{
    for (const TPlacedLine &placed : m_placed) {
        const TFormLine &line = *placed.line;
        if (line.from == TCaptionFrom::Fixed)
            continue;
        // The fallback is the declared caption, not the one now shown, so a text found at an
        // earlier start does not linger once its row is gone.
        placed.caption->caption = CaptionByKey(m_tables(ComponentOf(line.from)), KeyFieldOf(line.from),
            line.key, QStringLiteral("Descriptor"), line.caption);
    }

    // The flags of the options table's first row; without a table or a row
    // no flag is true.
    m_flags.clear();
    kwa::db::Table *options = m_optionsTable.isEmpty() ? nullptr : m_tables(m_optionsTable);
    const bool haveRow = options && options->isOpen() && options->first();
    for (const TPlacedLine &placed : m_placed) {
        const QString &flag = placed.line->flag;
        if (flag.isEmpty() || m_flags.contains(flag))
            continue;
        kwa::db::Field field = haveRow ? options->findField(flag) : kwa::db::Field();
        m_flags.insert(flag, field.isValid() && !field.isNull() && ToBool(field.value()));
    }
}

bool TFormLines::Prints(const TFormLine &line, const Report &report) const
{
    // A flag not yet in the hash counts as false. The test comes before Zero Skip, so a line whose
    // flag is off stays hidden even when Zero Skip is off.
    if (!line.flag.isEmpty() && !m_flags.value(line.flag))
        return false;
    // Read through a reference to the caller's variable, which must therefore outlive this object.
    if (!m_zeroSkip)
        return true;
    for (const QString &field : line.printedWhen)
        if (!IsZeroValue(report.fieldValue(TheTablePrefix + field)))
            return true;
    return false;
}

QStringList TFormLines::RuleFields() const
{
    QStringList fields;
    QSet<QString> seen;
    // The set finds repeats while the list keeps the order: lines that test A, B and then B, C
    // give A, B, C.
    for (const TPlacedLine &placed : m_placed)
        for (const QString &field : placed.line->printedWhen)
            if (!seen.contains(field)) {
                seen.insert(field);
                fields.append(field);
            }
    return fields;
}
