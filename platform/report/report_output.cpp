/*
 * Turns a laid-out report into paper, PDF, HTML or delimited text. The painted outputs share
 * PaintAll and PaintPage and differ only in the device and in how it starts a page; the text
 * outputs take each band's texts from bandTexts and make one row of them. File writers build their
 * whole result in memory and hand it to WriteFile last, so an error on the way leaves the target
 * untouched. Failures are raised as Exception.
 */
#include "platform/report/report_output.h"

#include "platform/base/exception.h"
#include "platform/paths/whole_file.h"

#include <QBuffer>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextStream>

namespace kwa::report {

namespace {

// The newest living hook, or null. It owns nothing: each hook remembers the one before it, so
// hooks must be destroyed in the reverse order of their making.
PrintHook *g_printHook = nullptr;

// The PDF format's longest page side: 14400 units of 1/72 inch. Readers
// refuse longer pages, so a longer one (a continuous roll) is cut.
constexpr double PdfLongestSide = 14400 / 72.0 * 25.4;

// The report keeps paper sizes as oriented, while QPageLayout turns the size itself for landscape.
// A landscape 297 x 210 is therefore handed over as 210 x 297; without the swap it would be turned
// back to upright. Zero margins keep the origin at the paper's corner, where the layout measures
// from.
QPageLayout PageLayoutOf(const LaidOutReport &report, int page = 0)
{
    const QSizeF paper = report.pageCount() > 0 ? report.paperOf(page) : report.paper;
    const QSizeF portrait = report.landscape ? paper.transposed() : paper;
    return QPageLayout(QPageSize(portrait, QPageSize::Millimeter),
        report.landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
        QPageLayout::Millimeter);
}

QRectF Scaled(const QRectF &mm, double dotsPerMm)
{
    return QRectF(mm.x() * dotsPerMm, mm.y() * dotsPerMm, mm.width() * dotsPerMm, mm.height() * dotsPerMm);
}

// Paints every page; `newPage` starts page p (1 up) in its layout.
void PaintAll(QPainter &painter, const LaidOutReport &report, double dotsPerMm,
    const std::function<bool(int page)> &newPage)
{
    // Page 0 goes onto the page that painter.begin has opened, so callers must set its layout
    // before that; newPage is asked from the second page on.
    for (int p = 0; p < report.pageCount(); ++p) {
        if (p > 0 && !newPage(p))
            throw Exception(QStringLiteral("A new page could not be started."));
        PaintPage(painter, report, p, dotsPerMm);
    }
}

// Puts the bytes in place of the file through the checked path: the old
// file stays whole until the new one is wholly written.
void WriteFile(const QString &path, const QByteArray &bytes)
{
    // An empty answer means success; otherwise it is the reason, shown to the user.
    const QString why = wholefile::write(path, bytes);
    if (!why.isEmpty())
        throw Exception(QStringLiteral("The file %1 could not be written: %2").arg(path, why));
}

} // namespace

void PaintPage(QPainter &painter, const LaidOutReport &report, int page, double dotsPerMm)
{
    const LaidOutPage &p = report.pages.at(page);
    // Fonts, pens and brushes set below are undone at the end, so the caller's painter comes back
    // as it was.
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Point sizes on the device: fonts are given in points, the device has
    // dotsPerMm dots in a millimetre and its own logical resolution.
    const double deviceDpi = painter.device() ? painter.device()->logicalDpiY() : 72;
    // Brings point sizes to the scale of the page. On a 96 dpi device drawn at 144 dots per inch
    // (150% zoom) the factor is 1.5 and a 10 point font is set as 15; a 600 dpi PDF drawn at its
    // own resolution gives 1.
    const double fontScale = (dotsPerMm * 25.4) / deviceDpi;
    // With a clip (a part of the page in view) only what may reach it is
    // drawn; texts may stand out of their boxes by some way.
    const QRectF clip = painter.hasClipping() ? painter.clipBoundingRect() : QRectF();
    // 30 mm on each side. The widening also lets flat lines through, as QRectF::intersects is
    // false for a rectangle without width or height.
    const double reach = 30 * dotsPerMm;
    for (const PlacedItem &item : p.items) {
        const QRectF r = Scaled(item.rect, dotsPerMm);
        if (!clip.isEmpty() && !r.adjusted(-reach, -reach, reach, reach).intersects(clip))
            continue;
        switch (item.kind) {
        case ItemKind::Text: {
            if (item.text.isEmpty())
                break;
            QFont font = item.font;
            // A font sized in pixels reports -1 here and is left unscaled.
            if (font.pointSizeF() > 0)
                font.setPointSizeF(font.pointSizeF() * fontScale);
            painter.setFont(font);
            painter.setPen(item.color.isValid() ? item.color : QColor(Qt::black));
            int flags = item.alignment;
            if (item.wordWrap)
                flags |= Qt::TextWordWrap;
            // Texts longer than their box still show whole, as on paper.
            painter.drawText(r, flags | Qt::TextDontClip, item.text);
            break;
        }
        case ItemKind::Rectangle:
        case ItemKind::Line: {
            QPen pen(item.color.isValid() ? item.color : QColor(Qt::black));
            // Points become dots and a quarter of that is drawn, but at least one dot. At 600 dpi
            // a width of 4 gives 4 * 600 / 72 / 4 = 8.3 dots; at 96 dpi a width of 1 gives 0.33,
            // raised to 1.
            pen.setWidthF(std::max(1.0, item.penWidth * dotsPerMm * 25.4 / 72.0 / 4));
            painter.setPen(pen);
            // The brush is set for every shape, or a line or unfilled box would inherit the fill
            // of the item before it.
            if (item.kind == ItemKind::Rectangle && item.fillColor.isValid())
                painter.setBrush(item.fillColor);
            else
                painter.setBrush(Qt::NoBrush);
            if (item.kind == ItemKind::Rectangle)
                painter.drawRect(r);
            else
                painter.drawLine(r.topLeft(), r.bottomRight());
            break;
        }
        case ItemKind::Image:
            if (!item.image.isNull())
                painter.drawImage(r, item.image);
            break;
        }
    }
    painter.restore();
}

void WritePdf(const LaidOutReport &whole, const QString &path)
{
    const LaidOutReport report = CutLongPages(whole, PdfLongestSide);
    QBuffer pdf;
    pdf.open(QIODevice::WriteOnly);
    QPdfWriter writer(&pdf);
    writer.setResolution(600);
    writer.setPageLayout(PageLayoutOf(report));
    writer.setTitle(report.title);
    writer.setCreator(QStringLiteral("KwaParlan"));
    QPainter painter;
    if (!painter.begin(&writer))
        throw Exception(QStringLiteral("The file %1 could not be written.").arg(path));
    const double dotsPerMm = writer.resolution() / 25.4;
    PaintAll(painter, report, dotsPerMm, [&](int page) {
        // The layout applies to the page started next, so it has to be set before newPage.
        writer.setPageLayout(PageLayoutOf(report, page));
        return writer.newPage();
    });
    // Ending the painter completes the PDF, so the buffer may be read only after this.
    painter.end();
    WriteFile(path, pdf.data());
}

void WriteHtml(const LaidOutReport &report, const QString &path)
{
    QString text;
    QTextStream out(&text);
    out << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" << report.title.toHtmlEscaped()
        << "</title></head>\n<body>\n";
    for (int p = 0; p < report.pageCount(); ++p) {
        out << "<table class=\"page\" data-page=\"" << (p + 1) << "\">\n";
        for (int b = 0; b < report.pages[p].bands.size(); ++b) {
            const QStringList texts = report.bandTexts(p, b);
            // This skips bands without text items; a band whose texts are all blank still gets its
            // row of empty cells.
            if (texts.isEmpty())
                continue;
            out << "<tr>";
            // Escaping comes first, otherwise the inserted <br> would itself be escaped.
            for (const QString &t : texts)
                out << "<td>" << t.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>")) << "</td>";
            out << "</tr>\n";
        }
        out << "</table>\n";
        if (p + 1 < report.pageCount())
            out << "<hr>\n";
    }
    out << "</body></html>\n";
    out.flush();
    WriteFile(path, text.toUtf8());
}

void WriteDelimited(const LaidOutReport &report, const QString &path, QChar separator)
{
    QString text;
    QTextStream out(&text);
    for (int p = 0; p < report.pageCount(); ++p) {
        for (int b = 0; b < report.pages[p].bands.size(); ++b) {
            const QStringList texts = report.bandTexts(p, b);
            if (texts.isEmpty())
                continue;
            QStringList cells;
            for (QString t : texts) {
                // With a comma as separator, 5" pipe, red becomes "5"" pipe, red". Inner quotes
                // are doubled before the outer ones are added, which must stay single.
                if (t.contains(separator) || t.contains(QLatin1Char('"')) || t.contains(QLatin1Char('\n'))) {
                    t.replace(QLatin1String("\""), QLatin1String("\"\""));
                    t = QLatin1Char('"') + t + QLatin1Char('"');
                }
                cells.append(t);
            }
            out << cells.join(separator) << "\r\n";
        }
    }
    out.flush();
    WriteFile(path, text.toUtf8());
}

void ExportReport(const LaidOutReport &report, const QString &path)
{
    // Lower-casing lets REPORT.PDF count as pdf. A path without an extension ends up
    // comma-separated.
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("pdf"))
        WritePdf(report, path);
    else if (ext == QLatin1String("htm") || ext == QLatin1String("html"))
        WriteHtml(report, path);
    else if (ext == QLatin1String("txt"))
        WriteDelimited(report, path, QLatin1Char('\t'));
    else
        WriteDelimited(report, path, QLatin1Char(','));
}

void PrintOn(const LaidOutReport &whole, QPrinter &printer)
{
    // Only output to a PDF file has the length limit; a real printer gets the pages uncut.
    const LaidOutReport report
        = printer.outputFormat() == QPrinter::PdfFormat ? CutLongPages(whole, PdfLongestSide) : whole;
    printer.setDocName(report.title);
    // Puts the origin at the paper's corner instead of the printable area's, to match the layout's
    // coordinates.
    printer.setFullPage(true);
    printer.setPageLayout(PageLayoutOf(report));
    QPainter painter;
    if (!painter.begin(&printer))
        throw Exception(QStringLiteral("The printer could not be started."));
    const double dotsPerMm = printer.resolution() / 25.4;
    PaintAll(painter, report, dotsPerMm, [&](int page) {
        printer.setPageLayout(PageLayoutOf(report, page));
        return printer.newPage();
    });
    painter.end();
}

void PrintDirect(const LaidOutReport &report)
{
    // The hook is asked before anything else, so it also receives empty reports and needs no
    // printer installed.
    if (PrintHook *hook = PrintHook::current()) {
        hook->take(report);
        return;
    }
    if (report.pageCount() == 0)
        return;
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull())
        throw Exception(QStringLiteral("There is no printer installed."));
    QPrinter printer(info, QPrinter::HighResolution);
    PrintOn(report, printer);
}

PrintHook::PrintHook(Handler handler)
    : m_previous(g_printHook)
    , m_handler(std::move(handler))
{
    g_printHook = this;
}

PrintHook::~PrintHook()
{
    g_printHook = m_previous;
}

PrintHook *PrintHook::current()
{
    return g_printHook;
}

void PrintHook::take(const LaidOutReport &report)
{
    // Recorded before the handler runs, so a handler that reads printed() finds this report in it.
    m_printed.append(report);
    if (m_handler)
        m_handler(report);
}

} // namespace kwa::report
