/*
 * Draws the key grids onto paper and sends the result to a printer, or to a print hook when one is
 * installed. PrintLayout builds a report with one record per grid and a single page-high band that
 * holds the elements of all grids together. Each element carries the number of its grid as a tag,
 * and a callback on the band enables just those that match the current record. The grid lines
 * setting and the orientation are read when the layout is built, so changing either affects the
 * next print and not one already laid out.
 */
#include "programming_ui/pep_designer.h"

#include "platform/report/report.h"
#include "platform/report/report_output.h"
#include "platform/ui/message_dialogs.h"
#include "programming_ui/pep_dialogs.h"
#include "programming_ui/pep_window_parts.h"

#include <QFontMetricsF>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

// The designer's printing: the layout at real size, one page per grid.

using kwa::report::LaidOutReport;
using namespace kwa::pep_ui;

void TKeyboard::Grids1Click()
{
    // The check item toggles itself.
}

// The menu item's check mark is itself the stored setting; there is no separate member to keep in
// step with it.
bool TKeyboard::PrintGrids() const
{
    return mnuGrids->isChecked();
}

void TKeyboard::PageOrientation1Click()
{
    TPageSetup dialog(m_landscape, this);
    // A cancelled dialog leaves the orientation as it was.
    if (ExecModal(dialog) == QDialog::Accepted)
        m_landscape = dialog.Landscape();
}

void TKeyboard::Print1Click()
{
    try {
        // The hook comes before the printer check, so a layout can be captured on a machine
        // without printers and no dialog opens.
        if (kwa::report::PrintHook *hook = kwa::report::PrintHook::current()) {
            hook->take(PrintLayout());
            return;
        }
        if (QPrinterInfo::availablePrinters().isEmpty()) {
            kwa::ui::showMessage(QStringLiteral("You have no printers installed."));
            return;
        }
        QPrinter printer(QPrinter::HighResolution);
        QPrintDialog dialog(&printer, this);
        if (ExecModal(dialog) != QDialog::Accepted)
            return;
        // The layout is built after the dialog is accepted, so cancelling costs no layout work. An
        // exception from building or printing it ends up in the message below.
        kwa::report::PrintOn(PrintLayout(), printer);
    } catch (const std::exception &e) {
        kwa::ui::showMessage(QString::fromUtf8(e.what()));
    }
}

LaidOutReport TKeyboard::PrintLayout()
{
    using namespace kwa::report;
    // Paper in hundredths of an inch: a screen pixel at zoom level 1 is 1.5
    // of them, and every column or row before a cap adds one gap, so that the
    // keys come out at their real size.
    const bool grids = PrintGrids();
    Report report;
    report.units = Units::Inches;
    report.title = windowTitle();
    report.page.paper = QSizeF(8.5, 11);
    report.page.orientation = m_landscape ? Orientation::Landscape : Orientation::Portrait;
    report.page.leftMargin = report.page.topMargin = report.page.rightMargin = report.page.bottomMargin = 0;
    report.fixedPrintTime = true;
    // The paper size is given upright in both cases, so the height the band must fill is 8.5 when
    // the page is turned.
    const double pageHeight = m_landscape ? 8.5 : 11;
    Band &band = report.AddBand(BandType::Detail, QStringLiteral("Grid"), pageHeight);
    // One record per grid, and with a band as tall as the page each record takes a page of its
    // own.
    report.setRowCount(int(m_grids.size()));

    // Text is measured in the paper's units: 100 dots to the inch.
    QImage measure(1, 1, QImage::Format_RGB32);
    // 100 / 0.0254 rounds to 3937 dots per metre. Font metrics taken against this image therefore
    // come out in hundredths of an inch, whatever the screen's resolution.
    measure.setDotsPerMeterX(Round(100 / 0.0254));
    measure.setDotsPerMeterY(Round(100 / 0.0254));
    const double unit = 1.5;
    const QColor black(Qt::black);

    for (int g = 0; g < m_grids.size(); ++g) {
        const TPepGrid *grid = m_grids[g];
        // These are the sizes at zoom level 1, so the current zoom does not change the print.
        const int w = m_cellWidth, h = m_cellHeight, line = 1;
        // Returns inches. With a cell width of 50, a gap of 3 and no margin, column 2 starts at 2
        // * 51 * 1.5 + 2 * 3 = 159 hundredths, or 1.59 inches, and a single key is 50 * 1.5 = 75
        // hundredths wide. Gap and margin are added as hundredths already, without the factor 1.5.
        // A cap spanning several cells also takes in the lines between them.
        auto paperRect = [&](int col, int row, int btnType) {
            const int columns = PepBtnColumns(btnType), rows = PepBtnRows(btnType);
            const double x = m_margin + col * (w + line) * unit + col * m_hGap;
            const double y = m_margin + row * (h + line) * unit + row * m_vGap;
            const double width = (columns * w + (columns - 1) * line) * unit;
            const double height = (rows * h + (rows - 1) * line) * unit;
            return QRectF(x / 100, y / 100, width / 100, height / 100);
        };
        // Every element added for this grid must pass through here, because the callback at the
        // end picks elements by this number alone.
        auto tagged = [&](Element &e) { e.tag = g + 1; };
        const QString prefix = QStringLiteral("G%1.").arg(g + 1);
        if (grids) {
            for (int r = 0; r < grid->Rows(); ++r)
                for (int c = 0; c < grid->Columns(); ++c)
                    if (!grid->CapAt(c, r)) {
                        Shape &cell = band.AddShape(
                            prefix + QStringLiteral("Cell.%1.%2").arg(c + 1).arg(r + 1), Shape::Rectangle,
                            paperRect(c, r, btSingle));
                        cell.color = black;
                        tagged(cell);
                    }
            const QRectF first = paperRect(0, 0, btSingle);
            const QRectF last = paperRect(grid->Columns() - 1, grid->Rows() - 1, btSingle);
            Shape &frame = band.AddShape(prefix + QStringLiteral("Frame"), Shape::Rectangle,
                QRectF(first.topLeft(), last.bottomRight()));
            frame.color = black;
            tagged(frame);
        }
        for (const TPepBtn *cap : grid->Caps()) {
            const QRectF rect = paperRect(cap->Col, cap->Row, cap->BtnType);
            const QString name = prefix + QStringLiteral("Key.%1.%2").arg(cap->Col + 1).arg(cap->Row + 1);
            const QColor color = PepColorToQColor(cap->Color);
            // A cap flagged as having a picture but holding a null one falls through to the plain
            // box and caption. A cap with a real picture prints no caption.
            if (cap->HasPicture && !cap->Picture.isNull()) {
                tagged(band.AddImage(name + QStringLiteral(".Picture"), cap->Picture, rect));
                Shape &outline = band.AddShape(name, Shape::Rectangle, rect);
                outline.color = grids ? black : color;
                tagged(outline);
                continue;
            }
            Shape &box = band.AddShape(name, Shape::Rectangle, rect);
            // Without grid lines the outline takes the cap's own colour, so no black edge shows
            // around the key.
            box.color = grids ? black : color;
            box.fillColor = color;
            tagged(box);
            const QString caption = cap->Caption();
            if (caption.isEmpty())
                continue;
            const int size = Round(cap->BaseFontSize * 1.5);
            const QFont font = cap->Font.toQFont(size);
            const double widthDots = rect.width() * 100, heightDots = rect.height() * 100;
            // The caption is wrapped at the key's width in a practically unlimited height, which
            // gives the full height it needs even when that exceeds the key.
            const double needed = QFontMetricsF(font, &measure)
                                      .boundingRect(QRectF(0, 0, widthDots, 1e6),
                                          int(Qt::AlignHCenter | Qt::TextWordWrap), caption)
                                      .height();
            QRectF textRect = rect;
            Label &label = band.AddLabel(name + QStringLiteral(".Caption"), caption, textRect);
            label.font = font;
            label.color = PepColorToQColor(cap->Font.Color);
            if (needed <= 79) {
                label.alignment = Qt::AlignCenter;
            } else {
                label.wordWrap = true;
                label.alignment = Qt::AlignHCenter | Qt::AlignTop;
                // The size test also keeps the integer division below from dividing by zero.
                if (needed <= 159 && size > 0) {
                    // The division counts the whole lines that fit, and the text moves down by a
                    // fifth of the size for each. On a key two rows high (127 dots) with size 12,
                    // 127 / 12 gives 10 lines and a shift of 12 * 0.2 * 10 = 24 hundredths of an
                    // inch. Only the top edge moves, so the label gets shorter and stays within
                    // the key.
                    const int shift = Round(size * 0.2 * (int(heightDots) / size));
                    label.rect.setTop(rect.top() + shift / 100.0);
                }
            }
            tagged(label);
        }
    }
    // Sets the state of every element for each record, switching off those of the other grids as
    // well as switching on its own. The report is captured by reference, which holds because
    // Layout runs before this function returns.
    band.beforePrint = [&report](Band &b, bool &) {
        for (const auto &e : b.elements())
            e->enabled = e->tag == report.recordNumber();
    };
    return report.Layout();
}
