/*
 * A preview window that shows one page of a report at a time. Page changes go through showPage and
 * zoom changes through setZoom; each stores a limited value and ends in render, which brings the
 * label, the buttons and the page view into line with that state. The fitted zooms are worked out
 * again whenever the scroll area's viewport changes size. Printing and saving pass the whole
 * report to the output functions, not just the page in view.
 */
#include "platform/report/report_preview.h"

#include "platform/report/report_output.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/message_dialogs.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace kwa::report {

namespace {

// The newest living hook, or null. Hooks link back to the one before, so they must go in the
// reverse order of their making.
PreviewHook *g_previewHook = nullptr;

// Zoom choices: factor, or -1 whole page, -2 page width.
const std::pair<const char *, double> ZoomChoices[] = {{"Whole Page", -1}, {"Page Width", -2}, {"50%", 0.5},
    {"75%", 0.75}, {"100%", 1.0}, {"150%", 1.5}, {"200%", 2.0}};

// Pixels per millimetre at 100% zoom: 96 / 25.4 = 3.78 on a 96 dpi screen, which is also assumed
// when there is no screen.
double ScreenDotsPerMm()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return (screen ? screen->logicalDotsPerInch() : 96.0) / 25.4;
}

QToolButton *Button(QWidget *parent, const char *name, const QString &text)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}

} // namespace

// The page being shown, painted as it is exposed: only the part of the page
// in view is drawn, so a long page (a roll) costs no more than a short one.
class ReportPreview::PageView : public QWidget
{
public:
    explicit PageView(const LaidOutReport &report)
        : m_report(report)
    {
        setObjectName(QStringLiteral("pnlPageView"));
        // Tells Qt not to clear the background, so paintEvent must itself fill all of the exposed
        // area.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    void showPage(int page, double dotsPerMm)
    {
        m_page = page;
        m_dotsPerMm = dotsPerMm;
        const QSizeF paper = m_report.pageCount() > 0 ? m_report.paperOf(page) : QSizeF();
        // Adding 0.5 rounds to the nearest pixel: 210 mm at 96 dpi is 793.7, so 794 wide.
        setFixedSize(QSize(int(paper.width() * dotsPerMm + 0.5), int(paper.height() * dotsPerMm + 0.5)));
        // Needed because turning to a page of equal size causes no resize and so no repaint.
        update();
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.fillRect(event->rect(), Qt::white);
        if (m_page >= m_report.pageCount())
            return;
        // PaintPage skips items out of view only when the painter has a clip; without this line it
        // would draw the whole page on every exposure.
        painter.setClipRect(event->rect());
        PaintPage(painter, m_report, m_page, m_dotsPerMm);
    }

private:
    // Refers to the dialog's own report instead of copying it, so that report must not go away
    // while the view can still paint.
    const LaidOutReport &m_report;
    int m_page = 0;
    double m_dotsPerMm = 1;
};

ReportPreview::ReportPreview(LaidOutReport report, QWidget *parent)
    : QDialog(parent)
    , m_report(std::move(report))
{
    setObjectName(QStringLiteral("ReportPreview"));
    setWindowTitle(m_report.title.isEmpty() ? QStringLiteral("Print Preview")
                                            : QStringLiteral("Print Preview - ") + m_report.title);
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("pnlTools"));
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(4, 4, 4, 4);
    m_first = Button(bar, "btnFirst", QStringLiteral("|<"));
    m_prior = Button(bar, "btnPrior", QStringLiteral("<"));
    m_pageLabel = new QLabel(bar);
    m_pageLabel->setObjectName(QStringLiteral("lblPage"));
    m_next = Button(bar, "btnNext", QStringLiteral(">"));
    m_last = Button(bar, "btnLast", QStringLiteral(">|"));
    m_zoomBox = new QComboBox(bar);
    m_zoomBox->setObjectName(QStringLiteral("cbxZoom"));
    // The factor travels as the item's data and zoomChosen reads it back. The order matters too:
    // the constructor picks Page Width by its index, 1.
    for (const auto &[text, factor] : ZoomChoices)
        m_zoomBox->addItem(QLatin1String(text), factor);
    QToolButton *printButton = Button(bar, "btnPrint", QStringLiteral("&Print..."));
    QToolButton *saveButton = Button(bar, "btnSave", QStringLiteral("&Save..."));
    QToolButton *closeButton = Button(bar, "btnClose", QStringLiteral("&Close"));
    for (QWidget *w : {static_cast<QWidget *>(m_first), static_cast<QWidget *>(m_prior),
             static_cast<QWidget *>(m_pageLabel), static_cast<QWidget *>(m_next), static_cast<QWidget *>(m_last),
             static_cast<QWidget *>(m_zoomBox), static_cast<QWidget *>(printButton),
             static_cast<QWidget *>(saveButton)})
        barLayout->addWidget(w);
    barLayout->addStretch();
    barLayout->addWidget(closeButton);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("scrPage"));
    m_scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_view = new PageView(m_report);
    m_scroll->setWidget(m_view);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(bar);
    layout->addWidget(m_scroll, 1);

    connect(m_first, &QToolButton::clicked, this, &ReportPreview::first);
    connect(m_prior, &QToolButton::clicked, this, &ReportPreview::prior);
    connect(m_next, &QToolButton::clicked, this, &ReportPreview::next);
    connect(m_last, &QToolButton::clicked, this, &ReportPreview::last);
    connect(printButton, &QToolButton::clicked, this, &ReportPreview::print);
    connect(saveButton, &QToolButton::clicked, this, &ReportPreview::save);
    connect(closeButton, &QToolButton::clicked, this, &QDialog::accept);
    connect(m_zoomBox, &QComboBox::currentIndexChanged, this, &ReportPreview::zoomChosen);

    // The fitted zooms follow the room the page has: the view's size is
    // known only once the window is laid out and shown, and it changes with
    // the window and the scroll bars.
    m_scroll->viewport()->installEventFilter(this);

    // 900 x 700 where the screen has the room; else the screen's free area
    // (the desktop less its panels), frame and title bar included, so that
    // large type or a small screen puts no part of the window off it.
    QSize size(900, 700);
    if (const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
        const QRect free = screen->availableGeometry();
        const int bar = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
        const int border = 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
        const QSize room(free.width() - border, free.height() - bar - border);
        if (size.width() > room.width() || size.height() > room.height()) {
            // Without this the layout's minimum size would stop the window from shrinking to the
            // room. With a free area of 1366 x 640, a title bar of 24 and a frame width of 1, the
            // room is 1364 x 614 and the window becomes 900 x 614: only the side that is too long
            // is cut.
            layout->setSizeConstraint(QLayout::SetNoConstraint);
            size = size.boundedTo(room);
            move(free.topLeft());
        }
    }
    resize(size);
    // Choosing a zoom ends in render, so the label, the buttons and the page view must all exist
    // by now.
    m_zoomBox->setCurrentIndex(1); // page width
    zoomChosen(1);
}

ReportPreview::~ReportPreview() = default;

void ReportPreview::showPage(int page)
{
    const int count = m_report.pageCount();
    // An empty report is handled apart because std::clamp is undefined when its upper bound, here
    // -1, lies below the lower one. Otherwise the limits let prior and next step blindly past
    // either end.
    m_page = count == 0 ? 0 : std::clamp(page, 0, count - 1);
    render();
}

void ReportPreview::setZoom(double zoom)
{
    // From 5% to 800%. This also catches fitted zooms from a viewport smaller than the margin,
    // which come out negative.
    m_zoom = std::clamp(zoom, 0.05, 8.0);
    render();
}

void ReportPreview::first()
{
    showPage(0);
}
void ReportPreview::prior()
{
    showPage(m_page - 1);
}
void ReportPreview::next()
{
    showPage(m_page + 1);
}
void ReportPreview::last()
{
    showPage(m_report.pageCount() - 1);
}

void ReportPreview::zoomChosen(int index)
{
    const double choice = m_zoomBox->itemData(index).toDouble();
    if (choice > 0) {
        setZoom(choice);
        return;
    }
    const double dpm = ScreenDotsPerMm();
    // The 24 pixels are the margin that eventFilter relies on. With a viewport 624 wide and 210 mm
    // paper at 96 dpi, the width fit is 600 / 793.7 = 0.756. The report's paper is measured, not
    // the shown page's own.
    const QSize room = m_scroll->viewport()->size() - QSize(24, 24);
    const double byWidth = room.width() / (m_report.paper.width() * dpm);
    const double byHeight = room.height() / (m_report.paper.height() * dpm);
    setZoom(choice == -1 ? std::min(byWidth, byHeight) : byWidth);
}

void ReportPreview::showEvent(QShowEvent *event)
{
    // The constructor could only estimate the frame from the style; once the window is shown its
    // real frame can be measured, and the size is corrected if it does not fit the free area.
    QDialog::showEvent(event);
    const QScreen *shown = screen();
    if (!shown)
        return;
    const QRect free = shown->availableGeometry();
    const QRect frame = frameGeometry();
    if (free.contains(frame))
        return;
    // The frame's own width and height beyond the window's.
    const QSize extra = frame.size() - size();
    layout()->setSizeConstraint(QLayout::SetNoConstraint);
    // For a 900 x 700 window with a 902 x 730 frame, extra is 2 x 30; a free area of 1366 x 720
    // then leaves 900 x 690. The resize reaches the viewport, so a fitted zoom follows.
    resize(size().boundedTo(free.size() - extra));
    move(free.topLeft());
}

bool ReportPreview::eventFilter(QObject *watched, QEvent *event)
{
    // Only the fitted choices carry negative data, so a fixed percentage stays as chosen.
    // m_fitting keeps a resize caused by the fit from starting another one.
    if (event->type() == QEvent::Resize && m_scroll && watched == m_scroll->viewport() && !m_fitting
        && m_zoomBox->itemData(m_zoomBox->currentIndex()).toDouble() < 0) {
        // Fitting changes the page's size, which may show or hide a scroll
        // bar and resize the view again: the margin left beside the page
        // takes a scroll bar, so one fit is enough.
        m_fitting = true;
        zoomChosen(m_zoomBox->currentIndex());
        m_fitting = false;
    }
    // The resize is passed on, as the scroll area needs it as well.
    return QDialog::eventFilter(watched, event);
}

void ReportPreview::render()
{
    const int count = m_report.pageCount();
    m_pageLabel->setText(count == 0 ? QStringLiteral("No pages")
                                    : QStringLiteral("Page %1 of %2").arg(m_page + 1).arg(count));
    m_first->setEnabled(m_page > 0);
    m_prior->setEnabled(m_page > 0);
    // m_page counts from 0. On the last of three pages 2 + 1 < 3 is false, and with no pages 1 < 0
    // is false, so both forward buttons go off.
    m_next->setEnabled(m_page + 1 < count);
    m_last->setEnabled(m_page + 1 < count);
    m_view->showPage(count == 0 ? 0 : m_page, ScreenDotsPerMm() * m_zoom);
}

void ReportPreview::print()
{
    // Errors become a message here because Qt does not support exceptions leaving a slot.
    try {
        // Asked before the dialog is made, so a hooked run never waits for a user.
        if (PrintHook *hook = PrintHook::current()) {
            hook->take(m_report);
            return;
        }
        QPrinter printer(QPrinter::HighResolution);
        QPrintDialog dialog(&printer, this);
        // An empty report would otherwise give a range from 1 to 0.
        dialog.setMinMax(1, std::max(1, m_report.pageCount()));
        if (dialog.exec() != QDialog::Accepted)
            return;
        PrintOn(m_report, printer);
    } catch (const std::exception &e) {
        kwa::ui::showMessage(QString::fromUtf8(e.what()));
    }
}

void ReportPreview::save()
{
    kwa::ui::FileDialogOptions options;
    options.caption = QStringLiteral("Save Report");
    options.filter = QStringLiteral(
        "Adobe Acrobat Document (*.pdf)|*.pdf|HTML Document (*.htm;*.html)|*.htm;*.html|"
        "Comma Separated Text (*.csv)|*.csv|Tab Separated Text (*.txt)|*.txt");
    options.defaultExt = QStringLiteral("pdf");
    options.overwritePrompt = true;
    const QString path = kwa::ui::getSaveFileName(options);
    if (path.isEmpty())
        return;
    try {
        // The path's extension alone decides the format; the filter picked in the dialog is not
        // passed on.
        ExportReport(m_report, path);
    } catch (const std::exception &e) {
        kwa::ui::showMessage(QString::fromUtf8(e.what()));
    }
}

void ShowPreview(const LaidOutReport &report, QWidget *parent)
{
    ReportPreview preview(report, parent);
    if (PreviewHook *hook = PreviewHook::current()) {
        // show returns at once, where exec would block until the window is closed. The handler
        // thus gets a visible window to work with, but must not keep the reference: the preview is
        // destroyed when this function returns.
        preview.show();
        hook->take(preview);
        return;
    }
    preview.setWindowModality(Qt::ApplicationModal);
    preview.exec();
}

PreviewHook::PreviewHook(Handler handler)
    : m_previous(g_previewHook)
    , m_handler(std::move(handler))
{
    g_previewHook = this;
}

PreviewHook::~PreviewHook()
{
    g_previewHook = m_previous;
}

PreviewHook *PreviewHook::current()
{
    return g_previewHook;
}

void PreviewHook::take(ReportPreview &preview)
{
    // Recorded before the handler runs, so the entry stays even if the handler closes the window
    // or throws.
    m_previewed.append(preview.report());
    if (m_handler)
        m_handler(preview);
}

} // namespace kwa::report
