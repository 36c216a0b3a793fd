/*
 * Holds a report's bands and elements, answers field lookups for them, and turns them into pages
 * of placed items in millimetres. The report owns the bands, and each band its elements. Layout()
 * hands the report to a LayoutEngine, whose run() steps through the rows, detects group changes,
 * feeds the aggregates and places the bands; placeOne() fetches texts through ElementText(), which
 * reads the current row, page number and record number. The counters and aggregates live in the
 * report, so a handler must not start another layout of the same report.
 */
#include "platform/report/report.h"

#include "platform/report/mask_format.h"

#include "platform/db/table.h"

#include <QFontMetricsF>
#include <QImage>

#include <algorithm>

namespace kwa::report {

namespace {

constexpr double MeasureDpi = 720.0;

// The device text is measured on: a resolution high enough for millimetres.
const QImage &MeasureDevice()
{
    static const QImage image = [] {
        QImage i(1, 1, QImage::Format_RGB32);
        i.setDotsPerMeterX(int(MeasureDpi / 0.0254 + 0.5));
        i.setDotsPerMeterY(int(MeasureDpi / 0.0254 + 0.5));
        return i;
    }();
    return image;
}

double PxToMm(double px)
{
    return px * 25.4 / MeasureDpi;
}
double MmToPx(double mm)
{
    return mm * MeasureDpi / 25.4;
}

// The smallest point size a text shrinks to in its box.
constexpr double SmallestPoints = 4;

// A text of one line that is wider than its box is printed in a smaller
// font, so that it stays whole inside its box and never runs into the
// texts beside it (cutting it would lose digits of an amount).
void ShrinkToFit(QFont &font, const QString &text, double width)
{
    // Example: 10 pt text needing 40 mm in a 30 mm box goes to 10 * 30 / 40 * 0.98 = 7.35 pt and
    // is measured again. After eight rounds or at 4 pt the loop ends even if the text is still too
    // wide; a font already at 4 pt or less is left alone.
    double needed = TextWidth(font, text);
    double points = font.pointSizeF();
    for (int i = 0; i < 8 && needed > width && points > SmallestPoints; ++i) {
        // A little under the proportion: the glyphs' widths do not scale
        // exactly with the size.
        points = std::max(SmallestPoints, points * width / needed * 0.98);
        font.setPointSizeF(points);
        needed = TextWidth(font, text);
    }
}

} // namespace

double TextWidth(const QFont &font, const QString &text)
{
    const QFontMetricsF metrics(font, &MeasureDevice());
    double widest = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return PxToMm(widest);
}

double UnitFactor(Units units)
{
    return units == Units::Inches ? 25.4 : 1.0;
}

double PageSetup::usableWidth() const
{
    // The paper is stored upright, so landscape takes its height as the width: Letter gives 279.4
    // - 10 - 10 = 259.4.
    const double width = orientation == Orientation::Landscape ? paper.height() : paper.width();
    return width - leftMargin - rightMargin;
}

PageSetup PageSetup::Letter(Orientation orientation)
{
    PageSetup p;
    p.paper = {215.9, 279.4};
    p.orientation = orientation;
    return p;
}

PageSetup PageSetup::A4(Orientation orientation)
{
    PageSetup p;
    p.paper = {210, 297};
    p.orientation = orientation;
    return p;
}

Element::~Element() = default;

// ---------------------------------------------------------------------------
// Band

Band::Band(Report &report, BandType type, const QString &name, double height)
    : height(height)
    , m_report(report)
    , m_type(type)
    , m_name(name)
{ }

Band::~Band() = default;

// Appends at the end of the chain, so children print in the order added. The report owns the new
// band; the chain holds plain pointers.
Band &Band::AddChild(const QString &name, double height)
{
    Band *last = this;
    while (last->m_child)
        last = last->m_child;
    auto band = std::make_unique<Band>(m_report, BandType::Child, name, height);
    last->m_child = band.get();
    Band &ref = *band;
    m_report.m_bands.push_back(std::move(band));
    return ref;
}

Element &Band::Add(std::unique_ptr<Element> element)
{
    m_elements.push_back(std::move(element));
    return *m_elements.back();
}

Label &Band::AddLabel(const QString &name, const QString &caption, const QRectF &rect)
{
    auto e = std::make_unique<Label>();
    e->name = name;
    e->caption = caption;
    e->rect = rect;
    return static_cast<Label &>(Add(std::move(e)));
}

DataText &Band::AddDataText(
    const QString &name, const QString &dataSet, const QString &field, const QRectF &rect, const QString &mask)
{
    auto e = std::make_unique<DataText>();
    e->name = name;
    e->dataSet = dataSet;
    e->field = field;
    e->rect = rect;
    e->mask = mask;
    return static_cast<DataText &>(Add(std::move(e)));
}

ExprText &Band::AddExprText(const QString &name, const QString &expression, const QRectF &rect, const QString &mask)
{
    auto e = std::make_unique<ExprText>();
    e->name = name;
    e->expression = Expression(expression);
    e->rect = rect;
    e->mask = mask;
    return static_cast<ExprText &>(Add(std::move(e)));
}

SysData &Band::AddSysData(const QString &name, SysData::Data data, const QRectF &rect, const QString &prefix)
{
    auto e = std::make_unique<SysData>();
    e->name = name;
    e->data = data;
    e->rect = rect;
    e->prefix = prefix;
    return static_cast<SysData &>(Add(std::move(e)));
}

Memo &Band::AddMemo(const QString &name, const QStringList &lines, const QRectF &rect)
{
    auto e = std::make_unique<Memo>();
    e->name = name;
    e->lines = lines;
    e->rect = rect;
    return static_cast<Memo &>(Add(std::move(e)));
}

Shape &Band::AddShape(const QString &name, Shape::Form form, const QRectF &rect)
{
    auto e = std::make_unique<Shape>();
    e->name = name;
    e->form = form;
    e->rect = rect;
    return static_cast<Shape &>(Add(std::move(e)));
}

Image &Band::AddImage(const QString &name, const QImage &picture, const QRectF &rect)
{
    auto e = std::make_unique<Image>();
    e->name = name;
    e->picture = picture;
    e->rect = rect;
    return static_cast<Image &>(Add(std::move(e)));
}

Element *Band::find(const QString &name) const
{
    for (const auto &e : m_elements)
        if (e->name == name)
            return e.get();
    return nullptr;
}

// ---------------------------------------------------------------------------
// Report

Report::Report()
    : font(QStringLiteral("Arial"), 10)
{ }

Report::~Report() = default;

Band &Report::AddBand(BandType type, const QString &name, double height)
{
    // Replacing destroys the earlier band with its elements, so pointers to them must be dropped.
    // Group headers, group footers and children may repeat and are kept.
    if (type != BandType::GroupHeader && type != BandType::GroupFooter && type != BandType::Child) {
        for (auto it = m_bands.begin(); it != m_bands.end(); ++it) {
            if ((*it)->type() == type) {
                m_bands.erase(it);
                break;
            }
        }
    }
    m_bands.push_back(std::make_unique<Band>(*this, type, name, height));
    return *m_bands.back();
}

// The order of calls fixes the nesting, first call outermost. A header made with AddBand() alone
// is missing from m_groups and would not print.
Band &Report::AddGroup(const QString &name, const QString &expression, double height)
{
    Band &band = AddBand(BandType::GroupHeader, name, height);
    band.groupExpression = Expression(expression);
    m_groups.push_back(&band);
    return band;
}

// The footer is reached through its header, so `group` has to come from AddGroup().
Band &Report::AddGroupFooter(Band &group, const QString &name, double height)
{
    Band &band = AddBand(BandType::GroupFooter, name, height);
    group.m_footer = &band;
    return band;
}

Band *Report::band(BandType type) const
{
    for (const auto &b : m_bands)
        if (b->type() == type)
            return b.get();
    return nullptr;
}

Band *Report::findBand(const QString &name) const
{
    for (const auto &b : m_bands)
        if (b->name() == name)
            return b.get();
    return nullptr;
}

Element *Report::findElement(const QString &name) const
{
    for (const auto &b : m_bands)
        if (Element *e = b->find(name))
            return e;
    return nullptr;
}

void Report::setDataSet(const QString &name, kwa::db::Table *table)
{
    // Lower-cased here and in dataSet(), so names match in any case. The map holds guarded
    // pointers: a table destroyed elsewhere reads as null.
    m_dataSets.insert(name.toLower(), table);
}

kwa::db::Table *Report::dataSet(const QString &name) const
{
    return m_dataSets.value(name.toLower()).data();
}

// Looks in the named data set, then in the detail table under the full name, then asks the
// resolver. An invalid value means no answer and moves on to the next source; a null field has
// become a valid empty text or 0.0 and ends the search.
QVariant Report::fieldValue(const QString &name) const
{
    auto read = [](kwa::db::Table *table, const QString &field) -> QVariant {
        if (!table || !table->isOpen())
            return {};
        kwa::db::Field f = table->findField(field);
        if (!f.isValid())
            return {};
        const QVariant v = f.value();
        if (!v.isNull())
            return v;
        // An empty field reads as an empty text or a zero.
        const kwa::db::FieldKind kind = f.kind();
        return kind == kwa::db::FieldKind::Alpha || kind == kwa::db::FieldKind::Memo ? QVariant(QString())
                                                                                  : QVariant(0.0);
    };
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot > 0) {
        if (kwa::db::Table *table = dataSet(name.left(dot).trimmed())) {
            QVariant v = read(table, name.mid(dot + 1).trimmed());
            if (v.isValid())
                return v;
        }
    }
    if (QVariant v = read(m_detail, name.trimmed()); v.isValid())
        return v;
    if (m_resolver)
        return m_resolver(name);
    return {};
}

// Follows the lookup order of fieldValue() so that kind and value come from the same field. Names
// that just the resolver knows count as not money.
bool Report::isMoneyField(const QString &name) const
{
    auto money = [](kwa::db::Table *table, const QString &field) {
        if (!table || !table->isOpen())
            return std::optional<bool>();
        kwa::db::Field f = table->findField(field);
        return f.isValid() ? std::optional<bool>(f.kind() == kwa::db::FieldKind::Money) : std::optional<bool>();
    };
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    // Tests whether the optional holds an answer, not the answer itself: a field found with
    // another kind returns false here without trying the detail table.
    if (dot > 0)
        if (const auto m = money(dataSet(name.left(dot).trimmed()), name.mid(dot + 1).trimmed()))
            return *m;
    return money(m_detail, name.trimmed()).value_or(false);
}

QString Report::ElementText(const Element &element) const
{
    switch (element.kind()) {
    case ElementKind::Label:
        return static_cast<const Label &>(element).caption;
    case ElementKind::DataText: {
        const auto &d = static_cast<const DataText &>(element);
        kwa::db::Table *table = d.dataSet.isEmpty() ? m_detail : dataSet(d.dataSet);
        QVariant v;
        // An open table settles the matter: when it lacks the field, the text is empty and the
        // resolver is not asked. The resolver stands in for a missing or closed table.
        if (table && table->isOpen()) {
            kwa::db::Field f = table->findField(d.field);
            if (f.isValid()) {
                // A null amount prints blank here, whereas in an expression fieldValue() gives 0.
                if (d.mask.isEmpty() && f.kind() == kwa::db::FieldKind::Money)
                    return f.isNull() ? QString() : FormatCurrency(f.asFloat());
                if (d.mask.isEmpty() && f.kind() != kwa::db::FieldKind::Number)
                    return f.displayText();
                v = f.value();
            }
        } else if (m_resolver) {
            v = m_resolver(d.dataSet.isEmpty() ? d.field : d.dataSet + QLatin1Char('.') + d.field);
        }
        return FormatValue(v, d.mask);
    }
    case ElementKind::ExprText: {
        const auto &e = static_cast<const ExprText &>(element);
        const QVariant v = e.expression.evaluate([this](const QString &n) { return fieldValue(n); });
        // A mask wins over the currency form. Without one, the result has to be a double and the
        // expression has to yield money by the kinds of the fields it names.
        if (e.mask.isEmpty() && v.typeId() == QMetaType::Double
            && e.expression.yieldsMoney([this](const QString &n) { return isMoneyField(n); }))
            return FormatCurrency(v.toDouble());
        return FormatValue(v, e.mask);
    }
    case ElementKind::SysData: {
        const auto &s = static_cast<const SysData &>(element);
        QString text;
        switch (s.data) {
        case SysData::Date:
            text = printedAt.date().toString(QStringLiteral("M/d/yyyy"));
            break;
        case SysData::Time:
            text = printedAt.time().toString(QStringLiteral("h:mm AP"));
            break;
        case SysData::DateTime:
            text = printedAt.toString(QStringLiteral("M/d/yyyy h:mm AP"));
            break;
        case SysData::PageNumber:
            text = QString::number(m_pageNumber);
            break;
        case SysData::ReportTitle:
            text = title;
            break;
        case SysData::DetailNo:
            text = QString::number(m_recordNumber);
            break;
        }
        return s.prefix + text;
    }
    case ElementKind::Memo:
        return static_cast<const Memo &>(element).lines.join(QLatin1Char('\n'));
    case ElementKind::Shape:
    case ElementKind::Image:
        return {};
    }
    return {};
}

// ---------------------------------------------------------------------------
// Layout

class LayoutEngine
{
public:
    // Lengths taken from the report are multiplied by f once, so positions and sizes in the output
    // are in millimetres; pen widths pass through unscaled.
    explicit LayoutEngine(Report &report)
        : r(report)
        , f(UnitFactor(report.units))
    { }

    // Per row the order matters: evaluate the groups, print footers of ended groups, print
    // headers, accumulate, print the detail. Footers thus total the rows of their own group: with
    // amounts 10 and 20 and then 5 in a new group, a sum with resetAfterPrint prints 30 before the
    // 5 is taken in. A running sum in the detail band includes its own row.
    LaidOutReport run()
    {
        out.title = r.title;
        const QSizeF paper = r.page.paper * f;
        out.landscape = r.page.orientation == Orientation::Landscape;
        out.paper = out.landscape ? QSizeF(paper.height(), paper.width()) : paper;
        if (!r.fixedPrintTime)
            r.printedAt = QDateTime::currentDateTime();
        r.m_pageNumber = 0;
        r.m_recordNumber = 0;
        // Gathered before beforePrint runs, so an ExprText which that handler adds is not
        // accumulated. The list holds plain pointers: bands must not be replaced until the layout
        // ends.
        for (const auto &b : r.m_bands)
            for (const auto &e : b->elements())
                if (e->kind() == ElementKind::ExprText)
                    exprs.push_back(static_cast<ExprText *>(e.get()));
        // The same report may be laid out repeatedly, and totals of the earlier run would
        // otherwise carry over.
        for (ExprText *e : exprs)
            e->expression.reset();

        if (r.beforePrint && !r.beforePrint(r))
            return out;

        kwa::db::Table *table = r.m_detail;
        // A closed table counts as having no rows; the row count is not used in its place.
        bool more = table ? (table->isOpen() && table->first()) : r.m_rowCount > 0;
        if (!more && !r.printIfEmpty)
            return out;

        // With rows present, the table is on its first row here, while recordNumber() is still 0
        // for the title and headers.
        startPage();
        const auto &groups = r.m_groups;
        std::vector<QVariant> previous(groups.size());
        bool firstRow = true;
        Band *detail = r.band(BandType::Detail);
        while (more) {
            ++r.m_recordNumber;
            std::vector<QVariant> values(groups.size());
            // The outermost changed group. Inner groups break with it even if their values are
            // equal: from (A, X) to (B, X) gives 0 and both restart, from (A, X) to (A, Y) gives 1
            // and just the inner one does.
            int breakAt = -1;
            for (size_t i = 0; i < groups.size(); ++i) {
                values[i] = groups[i]->groupExpression.evaluate(resolver());
                if (breakAt < 0 && (firstRow || values[i] != previous[i]))
                    breakAt = int(i);
            }
            if (breakAt >= 0) {
                if (!firstRow) {
                    // The footers print while the last row of their group is
                    // current.
                    stepBack(table);
                    printFooters(breakAt);
                    stepForward(table);
                }
                for (size_t i = size_t(breakAt); i < groups.size(); ++i) {
                    placeChain(groups[i], true);
                    previous[i] = values[i];
                }
            }
            // Runs for a row even when the detail band is missing, disabled or vetoed, so totals
            // cover rows that do not print.
            for (ExprText *e : exprs)
                e->expression.accumulate(resolver());
            if (detail)
                placeChain(detail, true);
            firstRow = false;
            more = table ? table->next() : r.m_recordNumber < r.m_rowCount;
        }
        // The table still stands on its last row and the counter on its number, so no stepping
        // back is needed; without rows there are no groups to close.
        if (!firstRow)
            printFooters(0);
        if (Band *summary = r.band(BandType::Summary))
            placeChain(summary, true);
        endPage();
        return out;
    }

private:
    FieldResolver resolver() const
    {
        return [this](const QString &n) { return r.fieldValue(n); };
    }

    // Table and counter move together, so that a footer's DetailNo matches its row. stepForward()
    // must follow, and a footer's handlers must leave the table where it is, or the loop resumes
    // on the wrong row.
    void stepBack(kwa::db::Table *table)
    {
        --r.m_recordNumber;
        if (table)
            table->prior();
    }
    void stepForward(kwa::db::Table *table)
    {
        ++r.m_recordNumber;
        if (table)
            table->next();
    }

    // Innermost first: with three groups and downTo 1, footer 2 prints and then footer 1, while
    // group 0 stays open.
    void printFooters(int downTo)
    {
        for (int i = int(r.m_groups.size()) - 1; i >= downTo; --i)
            if (Band *footer = r.m_groups[size_t(i)]->groupFooter())
                placeChain(footer, true);
    }

    // The lowest point body bands may reach, from the paper's top edge: a height of 279.4 with a
    // 10 mm margin and an 8 mm footer gives 261.4.
    double limit() const
    {
        const Band *footer = r.band(BandType::PageFooter);
        return out.paper.height() - r.page.bottomMargin * f - (footer ? footer->height * f : 0);
    }

    void startPage()
    {
        out.pages.append(LaidOutPage());
        ++r.m_pageNumber;
        y = r.page.topMargin * f;
        // The bands below are placed with body false, which keeps this flag false. A band too tall
        // for the page is then placed on it anyway instead of leaving behind a page of headings.
        bodyOnPage = false;
        if (Band *header = r.band(BandType::PageHeader); header && (r.m_pageNumber > 1 || r.firstPageHeader))
            placeChain(header, false);
        if (r.m_pageNumber == 1)
            if (Band *title = r.band(BandType::Title))
                placeChain(title, false);
        if (Band *columns = r.band(BandType::ColumnHeader))
            placeChain(columns, false);
    }

    // Runs before startPage() raises the page number, so the footer shows the number of the page
    // it closes. Its position counts from the bottom margin, whatever y the body reached.
    void endPage()
    {
        if (Band *footer = r.band(BandType::PageFooter)) {
            y = out.paper.height() - r.page.bottomMargin * f - footer->height * f;
            placeChain(footer, false);
        }
    }

    void placeChain(Band *band, bool body)
    {
        for (Band *b = band; b; b = b->child())
            placeOne(*b, body);
    }

    void placeOne(Band &band, bool body)
    {
        bool print = band.enabled;
        if (band.beforePrint)
            band.beforePrint(band, print);
        // `print` starts as the band's enabled flag. A handler that enables a disabled band must
        // therefore set `print` to true as well.
        print = print && band.enabled;
        if (print) {
            const double left = r.page.leftMargin * f;
            const double width = out.paper.width() - (r.page.leftMargin + r.page.rightMargin) * f;
            // Items first (texts are read now), relative to the band's top.
            QList<PlacedItem> items;
            double height = band.height * f;
            for (const auto &e : band.elements()) {
                if (!e->enabled)
                    continue;
                PlacedItem item;
                item.band = band.name();
                item.name = e->name;
                item.rect = QRectF(e->rect.topLeft() * f, e->rect.size() * f);
                item.rect.translate(left, 0);
                item.font = e->font ? *e->font : r.font;
                item.alignment = int(e->alignment);
                item.color = e->color;
                if (e->kind() == ElementKind::Shape) {
                    const auto &s = static_cast<const Shape &>(*e);
                    item.kind = s.form == Shape::Rectangle ? ItemKind::Rectangle : ItemKind::Line;
                    if (s.form == Shape::HorizontalLine)
                        item.rect.setHeight(0);
                    else if (s.form == Shape::VerticalLine)
                        item.rect.setWidth(0);
                    item.penWidth = s.penWidth;
                    if (s.form == Shape::Rectangle)
                        item.fillColor = s.fillColor;
                } else if (e->kind() == ElementKind::Image) {
                    item.kind = ItemKind::Image;
                    item.image = static_cast<const Image &>(*e).picture;
                } else {
                    item.text = r.ElementText(*e);
                    item.wordWrap = e->stretch || e->wordWrap;
                    // Skipped for a box without width, and for a font sized in pixels, whose point
                    // size reads as -1.
                    if (!item.wordWrap && !item.text.isEmpty() && item.rect.width() > 0
                        && item.font.pointSizeF() > 0)
                        ShrinkToFit(item.font, item.text, item.rect.width());
                    if (e->stretch && !item.text.isEmpty()) {
                        QFontMetricsF metrics(item.font, &MeasureDevice());
                        const QRectF needed = metrics.boundingRect(QRectF(0, 0, MmToPx(item.rect.width()), 1e7),
                            int(Qt::TextWordWrap) | int(e->alignment), item.text);
                        const double grown = PxToMm(needed.height());
                        if (grown > item.rect.height()) {
                            // The space under the element is kept. In a band 10 high, a box from 2
                            // to 7 whose text needs 12 ends at 14, and the band becomes 14 + 3 =
                            // 17 high.
                            const double below = std::max(0.0, height - item.rect.bottom());
                            item.rect.setHeight(grown);
                            height = std::max(height, item.rect.bottom() + below);
                        }
                    }
                    if (e->frame) {
                        PlacedItem frame = item;
                        frame.kind = ItemKind::Rectangle;
                        frame.text.clear();
                        frame.penWidth = 1;
                        items.append(frame);
                    }
                }
                items.append(item);
            }
            // Comes after the items because stretching may have raised the height. The tolerance
            // lets bands that fill the page exactly stay on it in spite of rounding in the sums.
            if (body && bodyOnPage && (band.forceNewPage || y + height > limit() + 1e-6)) {
                endPage();
                startPage();
            }
            // Taken after the break: startPage() appends to the page list, which could move the
            // pages and leave an earlier reference dangling.
            LaidOutPage &page = out.pages.last();
            PlacedBand placed;
            placed.name = band.name();
            placed.type = int(band.type());
            placed.rect = QRectF(left, y, width, height);
            placed.record = r.m_recordNumber;
            // The range starts before the frame lines, so they count among the band's items along
            // with its elements.
            placed.firstItem = int(page.items.size());
            auto addLine = [&](QPointF a, QPointF b) {
                PlacedItem line;
                line.kind = ItemKind::Line;
                line.band = band.name();
                line.rect = QRectF(a, b);
                line.penWidth = 1;
                page.items.append(line);
            };
            const QRectF br = placed.rect;
            if (band.frame.top)
                addLine(br.topLeft(), br.topRight());
            if (band.frame.bottom)
                addLine(br.bottomLeft(), br.bottomRight());
            if (band.frame.left)
                addLine(br.topLeft(), br.bottomLeft());
            if (band.frame.right)
                addLine(br.topRight(), br.bottomRight());
            for (PlacedItem &item : items) {
                item.rect.translate(0, y);
                page.items.append(item);
            }
            placed.itemCount = int(page.items.size()) - placed.firstItem;
            page.bands.append(placed);
            y += height;
            if (body)
                bodyOnPage = true;
        }
        if (band.afterPrint)
            band.afterPrint(band, print);
        // Comes after afterPrint, which can still read the totals. It also runs when the band was
        // left out, so a vetoed group footer does not pass its total on to the next group.
        for (const auto &e : band.elements())
            if (e->kind() == ElementKind::ExprText && static_cast<ExprText &>(*e).resetAfterPrint)
                static_cast<ExprText &>(*e).expression.reset();
    }

    Report &r;
    const double f;
    LaidOutReport out;
    std::vector<ExprText *> exprs;
    double y = 0;
    // Whether a body band has been placed on the current page; without one, neither forceNewPage
    // nor lack of room starts another.
    bool bodyOnPage = false;
};

LaidOutReport Report::Layout()
{
    return LayoutEngine(*this).run();
}

} // namespace kwa::report
