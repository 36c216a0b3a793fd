#pragma once

#include "platform/report/expression.h"
#include "platform/report/report_layout.h"

#include <QDateTime>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QHash>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kwa::db {
class Table;
}

// Band reports: a report declares its page and its bands, each band its
// elements (labels, data texts, expressions, system data, memos, shapes), and
// the report runs over the rows of a table or over a number of rows that the
// form fills itself. Layout() places everything on pages (report_layout.h);
// painting, printing, the preview and the exports work from that layout.
//
// Order of the bands on paper: the page header at the top of every page, the
// title once at the start, the column header on every page, then per row the
// group headers whose expression changed, the detail band; the group footers
// when a group ends, the summary at the end, the page footer at the bottom of
// every page. Each band may have a chain of child bands, which print after it
// whether or not it printed.
//
// Events: the report's beforePrint runs at the start of every layout (preview,
// print, export) and may cancel it; each band's beforePrint runs before the
// band is placed and may veto it (and change the band's height, texts and
// elements); its afterPrint runs afterwards in any case, told whether it
// printed.
//
// Geometry is given in the report's units (millimetres or inches) from the
// band's top left corner inside the page margins.
//
// Everything runs on the GUI thread; a report is not shared between threads.
namespace kwa::report {

class Report;
class Band;

enum class Units
{
    Millimetres,
    Inches
};

enum class Orientation
{
    Portrait,
    Landscape
};

// The paper: its size as it is fed (width x height, portrait), the
// orientation, and the margins, all in the report's units.
struct PageSetup
{
    QSizeF paper {215.9, 279.4};
    Orientation orientation = Orientation::Portrait;
    double leftMargin = 10;
    double topMargin = 10;
    double rightMargin = 10;
    double bottomMargin = 10;

    // The paper's width as oriented, less the left and right margins: what a
    // band's elements may span.
    double usableWidth() const;

    // US Letter and A4 in millimetres, 10 mm margins.
    static PageSetup Letter(Orientation orientation = Orientation::Portrait);
    static PageSetup A4(Orientation orientation = Orientation::Portrait);
};

enum class ElementKind
{
    Label,
    DataText,
    ExprText,
    SysData,
    Memo,
    Shape,
    Image
};

// Base of everything placed in a band.
class Element
{
public:
    virtual ~Element();

    ElementKind kind() const { return m_kind; }

    QString name;
    // Position and size inside the band, in the report's units.
    QRectF rect;
    bool enabled = true;
    int tag = 0;
    // Unset (default-constructed family) takes the report's font.
    std::optional<QFont> font;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop;
    // Wraps at the element's width and grows its height (and the band's) to
    // hold the whole text.
    bool stretch = false;
    // Frame of the element.
    bool frame = false;
    // Wraps at the element's width without growing.
    bool wordWrap = false;
    // The colour of a text or of a shape's outline; invalid: black.
    QColor color;

protected:
    explicit Element(ElementKind kind)
        : m_kind(kind)
    { }

private:
    ElementKind m_kind;
};

// A fixed text that handlers may change.
class Label : public Element
{
public:
    Label()
        : Element(ElementKind::Label)
    { }
    QString caption;
};

// A field of a data set shown through a display mask (a money field without
// one prints in the system's currency format). The data set is a
// table the report knows by name ("TheTable"), or any name the report's field
// resolver answers; an empty data set means the detail table.
class DataText : public Element
{
public:
    DataText()
        : Element(ElementKind::DataText)
    { }
    QString dataSet;
    QString field;
    QString mask;
};

// An expression shown through a display mask (an amount of money without one
// prints in the system's currency format). Its aggregates take every
// detail row; resetAfterPrint starts them afresh after the element printed
// (group footers).
class ExprText : public Element
{
public:
    ExprText()
        : Element(ElementKind::ExprText)
    { }
    Expression expression;
    QString mask;
    bool resetAfterPrint = false;
};

// Data of the run: date, time, both, the page number, the report's title,
// the detail row number. `prefix` stands before it ("Page: ").
class SysData : public Element
{
public:
    enum Data
    {
        Date,
        Time,
        DateTime,
        PageNumber,
        ReportTitle,
        DetailNo
    };
    SysData()
        : Element(ElementKind::SysData)
    { }
    Data data = Date;
    QString prefix;
};

// Lines of text; stretches by default.
class Memo : public Element
{
public:
    Memo()
        : Element(ElementKind::Memo)
    {
        stretch = true;
    }
    QStringList lines;
};

class Shape : public Element
{
public:
    enum Form
    {
        Rectangle,
        HorizontalLine,
        VerticalLine
    };
    Shape()
        : Element(ElementKind::Shape)
    { }
    Form form = Rectangle;
    // Line width in points.
    double penWidth = 1;
    // The fill of a rectangle; invalid: none.
    QColor fillColor;
};

// A picture stretched into the element's rectangle.
class Image : public Element
{
public:
    Image()
        : Element(ElementKind::Image)
    { }
    QImage picture;
};

enum class BandType
{
    Title,
    PageHeader,
    ColumnHeader,
    Detail,
    GroupHeader,
    GroupFooter,
    Summary,
    PageFooter,
    Child
};

struct BandFrame
{
    bool top = false;
    bool bottom = false;
    bool left = false;
    bool right = false;
    void setAll(bool on) { top = bottom = left = right = on; }
};

class Band
{
public:
    Band(Report &report, BandType type, const QString &name, double height);
    ~Band();
    Band(const Band &) = delete;
    Band &operator=(const Band &) = delete;

    Report &report() const { return m_report; }
    BandType type() const { return m_type; }
    const QString &name() const { return m_name; }

    double height;
    bool enabled = true;
    int tag = 0;
    BandFrame frame;
    // Starts a new page before the band (not on an empty page).
    bool forceNewPage = false;

    // Veto: set `print` false to leave the band (and only the band) out. It
    // runs for a disabled band too (handlers that count every row still
    // count), but cannot print it: a band prints only when it is enabled
    // after its handler ran and the handler left `print` true.
    std::function<void(Band &band, bool &print)> beforePrint;
    // Runs after the band was placed or left out.
    std::function<void(Band &band, bool printed)> afterPrint;

    // Group headers: the expression whose change starts a group, and the
    // footer band that ends it (AddGroupFooter).
    Expression groupExpression;
    Band *groupFooter() const { return m_footer; }

    // The first band of the child chain; AddChild appends to the chain's end.
    Band *child() const { return m_child; }
    Band &AddChild(const QString &name, double height);

    Label &AddLabel(const QString &name, const QString &caption, const QRectF &rect);
    DataText &AddDataText(const QString &name, const QString &dataSet, const QString &field, const QRectF &rect,
        const QString &mask = {});
    ExprText &AddExprText(const QString &name, const QString &expression, const QRectF &rect,
        const QString &mask = {});
    SysData &AddSysData(const QString &name, SysData::Data data, const QRectF &rect, const QString &prefix = {});
    Memo &AddMemo(const QString &name, const QStringList &lines, const QRectF &rect);
    Shape &AddShape(const QString &name, Shape::Form form, const QRectF &rect);
    Image &AddImage(const QString &name, const QImage &picture, const QRectF &rect);
    // Takes any element.
    Element &Add(std::unique_ptr<Element> element);

    const std::vector<std::unique_ptr<Element>> &elements() const { return m_elements; }
    Element *find(const QString &name) const;

private:
    friend class Report;
    Report &m_report;
    BandType m_type;
    QString m_name;
    std::vector<std::unique_ptr<Element>> m_elements;
    Band *m_child = nullptr;
    Band *m_footer = nullptr;
};

class Report
{
public:
    Report();
    ~Report();
    Report(const Report &) = delete;
    Report &operator=(const Report &) = delete;

    Units units = Units::Millimetres;
    PageSetup page;
    QFont font;
    // The report's title (SysData ReportTitle, the preview's caption, the
    // print job's name).
    QString title;
    // With no detail rows nothing is printed (no page) unless this is set.
    bool printIfEmpty = false;
    // The page header prints on the first page too.
    bool firstPageHeader = true;

    // Called at the start of every layout; false cancels the run.
    std::function<bool(Report &report)> beforePrint;

    // Adds a band of a type. A report has one band of each type except the
    // group bands; adding a second Title, PageHeader, ... replaces the first.
    Band &AddBand(BandType type, const QString &name, double height);
    // A group header on an expression; groups nest in the order added.
    Band &AddGroup(const QString &name, const QString &expression, double height);
    Band &AddGroupFooter(Band &group, const QString &name, double height);
    Band *band(BandType type) const;
    Band *findBand(const QString &name) const;
    Element *findElement(const QString &name) const;
    template<class T> T *find(const QString &name) const { return dynamic_cast<T *>(findElement(name)); }

    // Data: the detail band prints once per row of the detail table (from
    // its first row, in its order; the table is left on its last row), or
    // rowCount times when there is no table (handlers then fill the band from
    // their own list, by recordNumber()).
    void setDetailTable(kwa::db::Table *table) { m_detail = table; }
    kwa::db::Table *detailTable() const { return m_detail; }
    void setRowCount(int rows) { m_rowCount = rows; }
    // Tables that data texts and expressions name ("TheTable.Total").
    void setDataSet(const QString &name, kwa::db::Table *table);
    kwa::db::Table *dataSet(const QString &name) const;
    // Answers names that no data set answers (variables of a form).
    void setFieldResolver(FieldResolver resolver) { m_resolver = std::move(resolver); }
    // The value of a field as an expression names it: "Set.Field", or a field
    // of the detail table, or the resolver's; invalid when none.
    QVariant fieldValue(const QString &name) const;
    // Whether a field so named is a money field of its table.
    bool isMoneyField(const QString &name) const;

    // During a layout: the page being filled (1 up) and the detail row (1 up).
    int pageNumber() const { return m_pageNumber; }
    int recordNumber() const { return m_recordNumber; }
    // The date and time the run prints (set at the start of each layout;
    // settable for tests).
    QDateTime printedAt;
    bool fixedPrintTime = false;

    // Lays the report out on pages.
    LaidOutReport Layout();

    // The text an element shows now (labels, data, expressions, system data).
    QString ElementText(const Element &element) const;

private:
    friend class LayoutEngine;
    friend class Band;
    std::vector<std::unique_ptr<Band>> m_bands;
    std::vector<Band *> m_groups;
    kwa::db::Table *m_detail = nullptr;
    int m_rowCount = 0;
    QHash<QString, QPointer<kwa::db::Table>> m_dataSets;
    FieldResolver m_resolver;
    int m_pageNumber = 0;
    int m_recordNumber = 0;
};

// Millimetres per unit.
double UnitFactor(Units units);

} // namespace kwa::report
