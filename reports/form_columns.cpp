/*
 * Lays out the columns of a report form from a table of declarations and supplies the money and
 * number conversions that go with them. AddColumns does the placing: titles go through AddCaption,
 * which gives them BoldFont, while fields, expressions and labels go straight into the band. A
 * title and its text take left edge, width and alignment from the same declaration, so they stay
 * in line.
 */
#include "reports/form_columns.h"

#include <algorithm>
#include <cmath>

using namespace kwa::report;

qint64 Cents(double amount)
{
    // Rounding matters here: 19.99 * 100 comes out just under 1999 in binary, and truncation would
    // lose a cent.
    return std::llround(amount * 100);
}

QString Fixed2(double value)
{
    return QString::number(value, 'f', 2);
}

QFont BoldFont(double points)
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(points);
    font.setBold(true);
    return font;
}

Label &AddCaption(Band &band, const QString &name, const QString &caption, const QRectF &rect, bool right)
{
    Label &label = band.AddLabel(name, caption, rect);
    label.font = BoldFont();
    if (right)
        label.alignment = Qt::AlignRight | Qt::AlignTop;
    return label;
}

void AddTotalsRule(Band &band)
{
    band.AddShape(QStringLiteral("shpTotals"), Shape::HorizontalLine, {0, 0.5, band.report().page.usableWidth(), 0});
}

QList<Element *> AddColumns(Band *header, Band &band, const QList<TFormColumn> &columns, double top, double lineHeight)
{
    QList<Element *> texts;
    for (const TFormColumn &c : columns) {
        const Qt::Alignment align = (c.right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop;
        if (header && !c.title.isEmpty())
            AddCaption(*header, c.name + QStringLiteral("Title"), c.title, {c.left, 0.5, c.width, lineHeight}, c.right);
        if (c.titleOnly)
            continue;
        const QRectF rect(c.left, top, c.width, lineHeight);
        Element *e = nullptr;
        switch (c.kind) {
        case TFormColumn::Field:
            e = &band.AddDataText(c.name, QStringLiteral("TheTable"), c.source, rect, c.mask);
            break;
        case TFormColumn::Expression:
            e = &band.AddExprText(c.name, c.source, rect, c.mask);
            break;
        case TFormColumn::Text:
            e = &band.AddLabel(c.name, c.source, rect);
            break;
        }
        e->alignment = align;
        texts.append(e);
    }
    if (header)
        header->height = std::max(header->height, lineHeight + 1.5);
    return texts;
}
