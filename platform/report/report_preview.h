#pragma once

#include "platform/report/report_layout.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QLabel;
class QScrollArea;
class QToolButton;

// The preview window of a report: one page at a time, zoom, page
// navigation, print (with the print dialog) and save as PDF, HTML or
// delimited text. Controls: btnFirst, btnPrior, btnNext, btnLast, lblPage,
// cbxZoom, btnPrint, btnSave, btnClose; the page is drawn by pnlPageView
// inside scrPage, the part in view at a time.
namespace kwa::report {

class ReportPreview : public QDialog
{
    Q_OBJECT

public:
    explicit ReportPreview(LaidOutReport report, QWidget *parent = nullptr);
    ~ReportPreview() override;

    const LaidOutReport &report() const { return m_report; }
    // 0-based page shown.
    int currentPage() const { return m_page; }
    void showPage(int page);
    // Zoom as a factor of the paper's real size; Whole page and page width
    // choose it from the window's size.
    double zoom() const { return m_zoom; }
    void setZoom(double zoom);

    void first();
    void prior();
    void next();
    void last();
    // The print dialog, then printing (a living PrintHook takes the report
    // instead, without a dialog).
    void print();
    // Asks for a file (PDF, HTML, comma- or tab-separated text) and writes it.
    void save();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Keeps the window, its frame included, in the screen's free area.
    void showEvent(QShowEvent *event) override;

private:
    void render();
    void zoomChosen(int index);

    LaidOutReport m_report;
    int m_page = 0;
    double m_zoom = 1.0;
    bool m_fitting = false;
    QToolButton *m_first;
    QToolButton *m_prior;
    QToolButton *m_next;
    QToolButton *m_last;
    QLabel *m_pageLabel;
    QComboBox *m_zoomBox;
    QScrollArea *m_scroll;
    class PageView;
    PageView *m_view;
};

// Shows the preview modally; returns when the user closed it. While a
// PreviewHook lives, the hook gets the window (shown, not run modally) and
// the call returns when the hook returns.
void ShowPreview(const LaidOutReport &report, QWidget *parent = nullptr);

// The test hook of the preview (see ShowPreview). Hooks nest.
class PreviewHook
{
public:
    using Handler = std::function<void(ReportPreview &preview)>;
    explicit PreviewHook(Handler handler = {});
    ~PreviewHook();
    PreviewHook(const PreviewHook &) = delete;
    PreviewHook &operator=(const PreviewHook &) = delete;

    // Every report previewed so far.
    const QList<LaidOutReport> &previewed() const { return m_previewed; }
    static PreviewHook *current();
    void take(ReportPreview &preview);

private:
    PreviewHook *m_previous;
    Handler m_handler;
    QList<LaidOutReport> m_previewed;
};

} // namespace kwa::report
