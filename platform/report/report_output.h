#pragma once

#include "platform/report/report_layout.h"

#include <QString>

#include <functional>

class QPainter;
class QPrinter;

// Output of a laid-out report: painting a page, PDF, HTML and delimited
// text files, and printing.
namespace kwa::report {

// Paints one page; the painter's device is taken to show the whole paper
// (its page rectangle at the device's resolution).
void PaintPage(QPainter &painter, const LaidOutReport &report, int page, double dotsPerMm);

// Writes every page to a PDF file; raises Exception when the file cannot
// be written. A page longer than the format's longest side (5080 mm) is cut
// into pages of its width (CutLongPages).
void WritePdf(const LaidOutReport &report, const QString &path);
// One HTML table row per placed band, a cell per text, left to right.
void WriteHtml(const LaidOutReport &report, const QString &path);
// One line per placed band, its texts separated by `separator`; a text
// holding the separator, a quote or a line break is quoted ("" inside).
void WriteDelimited(const LaidOutReport &report, const QString &path, QChar separator = QLatin1Char(','));
// By the file's extension: .pdf, .htm/.html, .txt (tab-separated), else
// comma-separated.
void ExportReport(const LaidOutReport &report, const QString &path);

// Paints every page onto a printer that is set up already.
void PrintOn(const LaidOutReport &report, QPrinter &printer);

// Prints without a dialog on the default printer (unattended runs); raises
// Exception when there is no printer. While a PrintHook lives, the report
// goes to it instead.
void PrintDirect(const LaidOutReport &report);

// The test hook of printing: while one lives, PrintDirect and the preview's
// print hand the laid-out report to its handler and print nothing. Hooks
// nest: the newest living one takes the report.
class PrintHook
{
public:
    using Handler = std::function<void(const LaidOutReport &report)>;
    explicit PrintHook(Handler handler = {});
    ~PrintHook();
    PrintHook(const PrintHook &) = delete;
    PrintHook &operator=(const PrintHook &) = delete;

    // Every report printed so far.
    const QList<LaidOutReport> &printed() const { return m_printed; }
    static PrintHook *current();
    void take(const LaidOutReport &report);

private:
    PrintHook *m_previous;
    Handler m_handler;
    QList<LaidOutReport> m_printed;
};

} // namespace kwa::report
