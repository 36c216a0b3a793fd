#pragma once

#include "platform/db/table.h"
#include "platform/report/report.h"

#include <QHash>
#include <QObject>
#include <QPair>
#include <QStringList>

#include <memory>

// The base of the print layouts of program tables: a band report over the
// layout's own cursor on the table (read in its primary order, whatever
// order the grid shows): Letter paper, 12.7 mm margins, Arial 10 point, the
// page header on the first page too, nothing printed for an empty table
// unless the layout says so.
//
// Most layouts are declared (TableLayoutSpec): a title, the page's
// orientation, and the printed fields either as columns under a column
// header or as caption-value pairs in the detail band.

// Where a layout prints its title.
enum class LayoutHeading
{
    // A page header on every page: date and time, title, page number.
    PageHeader,
    // A title band on the first page only, holding the title alone ...
    TitleBand,
    // ... or the title with the date and time and the page number.
    TitleBandWithDate,
};

class TFrmEcrPrgMntGrdQr : public QObject
{
    Q_OBJECT

public:
    explicit TFrmEcrPrgMntGrdQr(QObject *owner = nullptr);
    ~TFrmEcrPrgMntGrdQr() override;

    kwa::report::Report QuickRep;
    // The layout's own cursor, or null before SetTable.
    kwa::db::Table *tblToUse() const { return m_table.get(); }
    bool TableOpen() const { return m_table && m_table->isOpen(); }
    // Opens the layout's cursor on a table (primary order).
    void SetTable(std::shared_ptr<kwa::db::Database> database, const QString &tableName);
    // Lays the report out and previews it (returns when the preview closed).
    void Preview();

protected:
    // The band holding the title (a page header or a title band).
    void AddHeading(LayoutHeading heading, const QString &title);

private:
    std::unique_ptr<kwa::db::Table> m_table;
};

struct TableLayoutSpec
{
    QString title;
    bool landscape = false;
    bool printIfEmpty = false;
    LayoutHeading heading = LayoutHeading::PageHeader;
    // Caption-value pairs in the detail band instead of columns.
    bool labelPairs = false;
    // Pairs of (caption, field); an empty caption is the field's name.
    QList<QPair<QString, QString>> fields;
    // Values computed from the row instead of read from one field, by the
    // field name given in `fields`: expressions of the report layer.
    QHash<QString, QString> expressions;
};

// A print layout made from its declaration.
class TFrmEcrPrgMntGrdQrList : public TFrmEcrPrgMntGrdQr
{
    Q_OBJECT

public:
    TFrmEcrPrgMntGrdQrList(const TableLayoutSpec &spec, QObject *owner = nullptr);
};

// Registers the print layouts of the register program tables.
void RegisterProgramTableLayouts();
