#pragma once

#include "platform/report/report.h"

#include <QFont>
#include <QList>
#include <QString>

// Columns of a report form: a bold title in the column header band and the
// text that a band shows under it, at the same place. The forms declare their
// columns as tables of these and let AddColumns place them.
struct TFormColumn
{
    enum Kind
    {
        Field, // a field of TheTable
        Expression, // an expression over TheTable
        Text // a label that the form's handlers fill
    };
    QString title; // empty: no title
    QString name; // the element's name
    Kind kind = Field;
    QString source; // the field or the expression (a text's first caption)
    QString mask;
    double left = 0;
    double width = 0;
    bool right = false; // right-aligned (title and text)
    bool titleOnly = false; // the title alone: the band shows nothing under it
};

// An amount of money in whole cents, rounded (halves away from zero): the
// form of the running totals, so that amounts that cancel sum to zero.
qint64 Cents(double amount);

// A value in fixed notation with two decimals, no thousands separator
// ("1234.50"): the running values that handlers write into labels.
QString Fixed2(double value);

// The bold font of column titles and captions.
QFont BoldFont(double points = 10);

// A bold caption (column title, line caption).
kwa::report::Label &AddCaption(
    kwa::report::Band &band, const QString &name, const QString &caption, const QRectF &rect, bool right = false);

// A rule across the top of a band (the summary's line over the sums).
void AddTotalsRule(kwa::report::Band &band);

// Adds each column's title to `header` (when given) and its text to `band`
// at `top`, one line high; answers the texts in column order (a title-only
// column has none).
QList<kwa::report::Element *> AddColumns(kwa::report::Band *header, kwa::report::Band &band,
    const QList<TFormColumn> &columns, double top = 0, double lineHeight = 5);
