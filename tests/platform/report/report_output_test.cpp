// Output of a laid-out report: a PDF read back for its pages, the HTML and
// delimited text exports, and the preview window on the offscreen platform.
#include "platform/base/exception.h"
#include "platform/report/report.h"
#include "platform/report/report_output.h"
#include "platform/report/report_preview.h"
#include "platform/ui/test_answers.h"
#include "tests/support/qt_printers.h"
#include "tests/support/read_file.h"
#include "tests/support/tiny_disk.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kwa::report;

namespace {

// A report of `rows` detail lines with a text holding a comma and a quote.
LaidOutReport Listing(int rows)
{
    // Layout() runs before this function returns, so the locals that the beforePrint hook captures
    // by reference are still alive whenever it is called.
    Report report;
    report.title = QStringLiteral("Listing");
    report.AddBand(BandType::ColumnHeader, QStringLiteral("Columns"), 6)
        .AddLabel(QStringLiteral("lblName"), QStringLiteral("Name"), {0, 0, 40, 5});
    Band &detail = report.AddBand(BandType::Detail, QStringLiteral("Detail"), 6);
    detail.AddSysData(QStringLiteral("no"), SysData::DetailNo, {0, 0, 20, 5});
    Label &text = detail.AddLabel(QStringLiteral("text"), {}, {20, 0, 60, 5});
    detail.beforePrint = [&](Band &, bool &) {
        // Record numbers start at 1, so just the first line gets the comma, quotes, ampersand and
        // angle brackets. The others stay plain and show that text without special characters is
        // exported unquoted.
        text.caption = report.recordNumber() == 1 ? QStringLiteral("a, \"b\" & <c>") : QStringLiteral("plain");
    };
    report.setRowCount(rows);
    return report.Layout();
}

// Counts page objects by searching the raw bytes, and gives -1 for a file that cannot be opened or
// does not start as a PDF, so that neither passes for a document of no pages.
int PdfPageCount(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray pdf = file.readAll();
    if (!pdf.startsWith("%PDF"))
        return -1;
    // Latin-1 turns each byte into one character, so binary streams do no harm to the search. The
    // [^s] keeps the page tree node, "/Type /Pages", out of the count.
    return int(QString::fromLatin1(pdf).count(QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]"))));
}

TEST(ReportOutput, PdfHasEveryPage)
{
    QTemporaryDir dir;
    const LaidOutReport layout = Listing(100);
    ASSERT_EQ(layout.pageCount(), 3);
    const QString path = dir.filePath(QStringLiteral("listing.pdf"));
    WritePdf(layout, path);
    EXPECT_EQ(PdfPageCount(path), 3);
    // The folder "missing" was not created, so the write has to fail with an exception instead of
    // making the folder or returning quietly.
    EXPECT_THROW(WritePdf(layout, dir.filePath(QStringLiteral("missing/listing.pdf"))), Exception);
}

TEST(ReportOutput, TextExportsHaveALinePerBandAndQuoteWhatNeedsIt)
{
    QTemporaryDir dir;
    const LaidOutReport layout = Listing(2);
    ExportReport(layout, dir.filePath(QStringLiteral("l.csv")));
    ExportReport(layout, dir.filePath(QStringLiteral("l.txt")));
    ExportReport(layout, dir.filePath(QStringLiteral("l.html")));
    // The ASSERT macros return void and cannot stand in a lambda that returns a string, hence
    // EXPECT here. A file that fails to open reads as empty and fails the comparisons below too.
    auto read = [&](const char *name) {
        QFile f(dir.filePath(QLatin1String(name)));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QString::fromUtf8(f.readAll());
    };
    // The header band holds a single label, so its line has one field. In record 1 the caption a,
    // "b" & <c> is put in quotes with its inner quotes doubled, while & and < stay as they are.
    // The text form differs just in its separator, a tab.
    EXPECT_EQ(read("l.csv"), QStringLiteral("Name\r\n1,\"a, \"\"b\"\" & <c>\"\r\n2,plain\r\n"));
    EXPECT_EQ(read("l.txt"), QStringLiteral("Name\r\n1\t\"a, \"\"b\"\" & <c>\"\r\n2\tplain\r\n"));
    const QString html = read("l.html");
    EXPECT_TRUE(html.contains(QStringLiteral("<tr><td>1</td><td>a, &quot;b&quot; &amp; &lt;c&gt;</td></tr>")))
        << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("<title>Listing</title>")));
}

// Every export form on a full disk: the message names the file and the
// system's reason, and the file exported before stays as it was.
TEST(ReportOutput, ExportsOnAFullDiskTellTheReasonAndKeepTheOldFile)
{
    // The disk must be small enough to fill, yet hold the two-row exports made first. Where it
    // cannot be mounted the test is skipped with the reason, not failed.
    TinyDisk disk("256k");
    if (!disk.mounted())
        GTEST_SKIP() << disk.reason().toStdString();
    const QString folder = disk.makeDir(QStringLiteral("export"));
    for (const char *name : {"l.txt", "l.csv", "l.html", "l.pdf"}) {
        const QString path = folder + QLatin1Char('/') + QLatin1String(name);
        // This export has to succeed while there is still room. It leaves the file whose bytes the
        // failed second export must not change.
        ExportReport(Listing(2), path);
        const QByteArray old = readFile(path);
        disk.fill();
        try {
            ExportReport(Listing(400), path);
            // ADD_FAILURE lets the loop go on, so makeRoom() below still runs and the remaining
            // forms are tried. FAIL would leave the test at this point.
            ADD_FAILURE() << "no error on a full disk for " << name;
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(), QStringLiteral("The file %1 could not be written: No space left on device").arg(path));
        }
        EXPECT_TRUE(readFile(path) == old) << name;
        // Without this the next form could not write its first, small export.
        disk.makeRoom();
    }
}

TEST(ReportPreview, PagesZoomPrintAndSave)
{
    QTemporaryDir dir;
    const LaidOutReport layout = Listing(100);
    kwa::ui::TestAnswers answers;
    // The file name must be waiting before the preview opens, because the click on btnSave asks
    // for it while ShowPreview is still running.
    answers.answerFile(dir.filePath(QStringLiteral("saved.pdf")));
    PrintHook printed;
    int shown = 0;
    // The callback works the window while ShowPreview runs. An ASSERT that fails in it leaves only
    // the lambda, not the test, and the checks after ShowPreview still run.
    PreviewHook hook([&](ReportPreview &preview) {
        ++shown;
        auto *page = preview.findChild<QLabel *>(QStringLiteral("lblPage"));
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->text(), QStringLiteral("Page 1 of 3"));
        EXPECT_FALSE(preview.findChild<QToolButton *>(QStringLiteral("btnPrior"))->isEnabled());
        QTest::mouseClick(preview.findChild<QToolButton *>(QStringLiteral("btnNext")), Qt::LeftButton);
        EXPECT_EQ(page->text(), QStringLiteral("Page 2 of 3"));
        QTest::mouseClick(preview.findChild<QToolButton *>(QStringLiteral("btnLast")), Qt::LeftButton);
        // currentPage() counts from 0 while the label counts from 1, so the last of three pages is
        // 2 here and would read "Page 3 of 3".
        EXPECT_EQ(preview.currentPage(), 2);
        EXPECT_FALSE(preview.findChild<QToolButton *>(QStringLiteral("btnNext"))->isEnabled());
        QTest::mouseClick(preview.findChild<QToolButton *>(QStringLiteral("btnFirst")), Qt::LeftButton);
        EXPECT_EQ(preview.currentPage(), 0);

        auto *zoom = preview.findChild<QComboBox *>(QStringLiteral("cbxZoom"));
        // findText gives -1 for a missing entry, which would clear the selection, so these texts
        // must match the entries of the box exactly.
        zoom->setCurrentIndex(zoom->findText(QStringLiteral("100%")));
        auto *view = preview.findChild<QWidget *>(QStringLiteral("pnlPageView"));
        ASSERT_NE(view, nullptr);
        const int width100 = view->width();
        zoom->setCurrentIndex(zoom->findText(QStringLiteral("200%")));
        // The two pixels allow for the rounding of the width at either zoom.
        EXPECT_NEAR(view->width(), 2 * width100, 2);

        QTest::mouseClick(preview.findChild<QToolButton *>(QStringLiteral("btnPrint")), Qt::LeftButton);
        QTest::mouseClick(preview.findChild<QToolButton *>(QStringLiteral("btnSave")), Qt::LeftButton);
    });
    ShowPreview(layout);
    EXPECT_EQ(shown, 1);
    // Stops here if nothing was printed, because the next line reads element 0.
    ASSERT_EQ(printed.printed().size(), 1);
    EXPECT_EQ(printed.printed()[0].pageCount(), 3);
    EXPECT_EQ(PdfPageCount(dir.filePath(QStringLiteral("saved.pdf"))), 3);
    // Printing and saving together asked one question, the one for the file name.
    EXPECT_EQ(answers.prompts().size(), 1);
}

// The fitted zooms fit the room the page has as the window first shows, and
// follow the window when it is resized.
TEST(ReportPreview, FittedZoomsFillThePageAreaFromTheFirstShowOn)
{
    const LaidOutReport layout = Listing(100);
    PreviewHook hook([&](ReportPreview &preview) {
        auto *zoom = preview.findChild<QComboBox *>(QStringLiteral("cbxZoom"));
        auto *view = preview.findChild<QWidget *>(QStringLiteral("pnlPageView"));
        auto *scroll = preview.findChild<QScrollArea *>(QStringLiteral("scrPage"));
        ASSERT_TRUE(zoom && view && scroll);
        EXPECT_EQ(zoom->currentText(), QStringLiteral("Page Width"));
        // Both widths are read anew at each call, so the check holds after a resize too. In a room
        // of 500 pixels a view from 450 to 500 wide passes: it may not stick out, and may leave a
        // tenth free.
        const auto fillsWidth = [&] {
            const int room = scroll->viewport()->width();
            return view->width() <= room && view->width() >= room * 9 / 10;
        };
        EXPECT_TRUE(fillsWidth()) << view->width() << " in " << scroll->viewport()->width();

        preview.resize(600, 500);
        // Lets pending resize and layout events be handled before the widths are measured again.
        QCoreApplication::processEvents();
        EXPECT_TRUE(fillsWidth()) << view->width() << " in " << scroll->viewport()->width();

        zoom->setCurrentIndex(zoom->findText(QStringLiteral("Whole Page")));
        // Measured after the zoom change, since scroll bars that come or go change the size of the
        // viewport.
        const QSize room = scroll->viewport()->size();
        EXPECT_TRUE(view->width() <= room.width() && view->height() <= room.height());
        // The page keeps its proportions, so one side reaching nine tenths of the room is enough;
        // the other may fall well short.
        EXPECT_TRUE(view->width() >= room.width() * 9 / 10 || view->height() >= room.height() * 9 / 10)
            << view->width() << "x" << view->height() << " in " << room.width() << "x" << room.height();
    });
    ShowPreview(layout);
    EXPECT_EQ(hook.previewed().size(), 1);
}

// The preview fits the screen's free area, even in the large type of a
// 144-dpi font setting: no part of it lies off the screen.
TEST(ReportPreview, FitsTheScreen)
{
    const QFont normal = QApplication::font();
    QFont large = normal;
    // 144 dpi is 1.5 times the usual 96, so a 10-point font becomes 15 points.
    large.setPointSizeF(normal.pointSizeF() * 1.5);
    QApplication::setFont(large);
    QRect shown;
    PreviewHook hook([&](ReportPreview &preview) { shown = preview.frameGeometry(); });
    ShowPreview(Listing(3));
    // The font belongs to the whole application. It is put back before the first assertion, so a
    // failure below cannot leave the large type to later tests.
    QApplication::setFont(normal);
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    // The rectangle stays empty if the hook never ran, which this tells apart from a window that
    // does not fit.
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_TRUE(free.contains(shown)) << shown.x() << "," << shown.y() << " " << shown.width() << "x"
                                      << shown.height() << " on " << free.width() << "x" << free.height();
}

TEST(ReportOutput, DirectPrintGoesToTheLivingHook)
{
    // Hooks nest: the inner one takes the first print, and once it is destroyed the second goes to
    // the outer one. The outer count of 1 also shows that the first print did not reach both.
    PrintHook outer;
    {
        PrintHook inner;
        PrintDirect(Listing(1));
        EXPECT_EQ(inner.printed().size(), 1);
    }
    PrintDirect(Listing(1));
    EXPECT_EQ(outer.printed().size(), 1);
}

TEST(ReportOutput, PicturesAndColoursArePlacedAndPainted)
{
    Report report;
    // Without margins, band positions are page positions, which lets the pixel checks below use
    // the item rectangles directly.
    report.page.leftMargin = report.page.topMargin = 0;
    report.printIfEmpty = true;
    Band &band = report.AddBand(BandType::Title, QStringLiteral("Title"), 40);
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(qRgb(0, 0, 255));
    band.AddImage(QStringLiteral("pic"), picture, {0, 0, 20, 10});
    Shape &box = band.AddShape(QStringLiteral("box"), Shape::Rectangle, {30, 0, 20, 10});
    box.fillColor = QColor(255, 0, 0);
    box.color = QColor(0, 255, 0);
    Label &label = band.AddLabel(
        QStringLiteral("text"), QStringLiteral("a caption long enough to wrap"), {0, 20, 10, 5});
    label.wordWrap = true;
    label.color = QColor(0, 0, 128);
    const LaidOutReport layout = report.Layout();
    ASSERT_EQ(layout.pageCount(), 1);
    const LaidOutPage &page = layout.pages[0];
    // Items keep the order in which they were added to the band: picture, box, label. The indexes
    // below rely on it.
    ASSERT_EQ(page.items.size(), 3);
    EXPECT_EQ(page.items[0].kind, ItemKind::Image);
    EXPECT_EQ(page.items[0].image.pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(page.items[1].fillColor, QColor(255, 0, 0));
    EXPECT_EQ(page.items[1].color, QColor(0, 255, 0));
    EXPECT_TRUE(page.items[2].wordWrap);
    EXPECT_EQ(page.items[2].rect.height(), 5); // wraps without growing
    EXPECT_EQ(page.items[2].color, QColor(0, 0, 128));
    EXPECT_EQ(layout.pages[0].bands[0].rect.height(), 40);

    // The picture is stretched over its rectangle, the box filled.
    QImage paper(216, 280, QImage::Format_RGB32);
    paper.fill(Qt::white);
    QPainter painter(&paper);
    PaintPage(painter, layout, 0, 1.0);
    painter.end();
    EXPECT_EQ(paper.pixel(10, 5), qRgb(0, 0, 255));
    // At scale 1.0 a millimetre is one pixel. The box spans 30 to 50 across and 0 to 10 down, so
    // (40, 5) is its middle and shows the red fill, away from the green outline. Likewise (10, 5)
    // is the middle of the picture's 20 by 10 rectangle, far outside its own 4 by 4 pixels.
    EXPECT_EQ(paper.pixel(40, 5), qRgb(255, 0, 0));
}

} // namespace

namespace {

// A roll 80 mm wide and 6350 mm long holding `rows` lines of 7 mm.
LaidOutReport Roll(int rows)
{
    Report report;
    report.title = QStringLiteral("Roll");
    // Long enough for the largest roll used here: 800 lines of 7 mm are 5600 mm, which still fits
    // on one page.
    report.page.paper = QSizeF(80, 6350);
    Band &detail = report.AddBand(BandType::Detail, QStringLiteral("Detail"), 7);
    detail.AddSysData(QStringLiteral("no"), SysData::DetailNo, {0, 0, 20, 5});
    report.setRowCount(rows);
    return report.Layout();
}

// The heights of the pages of a PDF, in its units (1/72 inch).
QList<double> PdfPageHeights(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<double> heights;
    // The four numbers are left, bottom, right and top. The top is captured and serves as the
    // height, which holds for a box whose bottom is 0.
    const QRegularExpression box(QStringLiteral("/MediaBox\\s*\\[\\s*[-\\d.]+\\s+[-\\d.]+\\s+[-\\d.]+\\s+([-\\d.]+)"));
    for (const QRegularExpressionMatch &m : box.globalMatch(QString::fromLatin1(file.readAll())))
        heights.append(m.captured(1).toDouble());
    return heights;
}

} // namespace

// A page longer than a PDF page may be is cut between bands into pages of
// its width; nothing is lost or split, and the blank rest is left out.
TEST(ReportOutput, LongPagesAreCutBetweenBands)
{
    const LaidOutReport roll = Roll(800);
    ASSERT_EQ(roll.pageCount(), 1);
    // The first page takes 724 bands, as 10 + 724 * 7 = 5078. The next would end at 5085, past the
    // limit, so it moves to the second page whole with the 75 after it.
    const LaidOutReport cut = CutLongPages(roll, 5080);
    ASSERT_EQ(cut.pageCount(), 2);
    // Bands start at 10 mm and every 7 mm: the band over 5080 mm starts at
    // 5078 mm, where the second page begins.
    EXPECT_NEAR(cut.paperOf(0).height(), 5078, 1e-6);
    EXPECT_NEAR(cut.paperOf(1).height(), 6350 - 5078, 1e-6);
    EXPECT_EQ(cut.paperOf(1).width(), 80);
    EXPECT_EQ(cut.lines(), roll.lines());
    // Positions are counted anew from the top of the new page, so the band that stood at 5078 mm
    // now stands at 0.
    EXPECT_NEAR(cut.pages[1].bands.first().rect.top(), 0, 1e-6);
    for (const LaidOutPage &page : cut.pages)
        for (const PlacedBand &band : page.bands)
            EXPECT_LE(band.rect.bottom(), 5080);

    // Content ending early: one page to the limit, the blank rest left out.
    EXPECT_EQ(CutLongPages(Roll(100), 5080).pageCount(), 1);
    // Pages already shorter than the limit keep their lines unchanged.
    EXPECT_EQ(CutLongPages(Listing(100), 5080).lines(), Listing(100).lines());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("roll.pdf"));
    // The uncut roll is passed, so WritePdf has to make the cut itself: 6350 mm would be 18000
    // units, while the limit of 14400 units is 200 inches, or 5080 mm.
    WritePdf(roll, path);
    const QList<double> heights = PdfPageHeights(path);
    ASSERT_EQ(heights.size(), 2);
    for (double h : heights)
        EXPECT_LE(h, 14400);
}

// The preview of a long page shows it whole in its scroll area, drawing the
// part in view.
TEST(ReportPreview, LongPageScrollsWhole)
{
    const LaidOutReport roll = Roll(800);
    PreviewHook hook([&](ReportPreview &preview) {
        preview.setZoom(1.0);
        auto *view = preview.findChild<QWidget *>(QStringLiteral("pnlPageView"));
        ASSERT_NE(view, nullptr);
        // The paper is 6350 by 80 mm, about 79 times as long as wide, so a view showing just a
        // part of it would fall below this bound.
        EXPECT_GT(view->height(), 20 * view->width());
        EXPECT_FALSE(preview.grab().isNull());
    });
    ShowPreview(roll);
    EXPECT_EQ(hook.previewed().size(), 1);
}
