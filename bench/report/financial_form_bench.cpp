// The financial report forms' costs: a financial poll (decoded from a
// register record) laid out in columns and written to PDF, against the report
// layer's plain report of the same number of lines laid out and written in
// the same run; and the roll-paper form (one 6350 mm page) previewed and
// scrolled from top to bottom, with the process's peak memory while it shows,
// against the whole page held as one picture at the same zoom.
#include "bench/report/bench_root.h"
#include "core/settings_file.h"
#include "platform/ini/ini_file.h"
#include "platform/report/report.h"
#include "platform/report/report_output.h"
#include "platform/report/report_preview.h"
#include "registers/ecr.h"
#include "registers/ecr_kwa3000_firmware.h"
#include "registers/ecr_rpt.h"
#include "registers/registers_startup.h"
#include "registers/work_file.h"
#include "reportdata/kwa3000_financial_reports.h"
#include "reportdata/reportdata_startup.h"
#include "reports/all_polls_browser.h"
#include "reports/ecr_rpt_form.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>

#include <benchmark/benchmark.h>

using namespace kwa::report;

namespace {

// The bench root with the register and report classes registered.
class FinancialRoot : public BenchRoot
{
public:
    FinancialRoot()
    {
        RegisterRegisterClasses();
        RegisterReportDataClasses();
        RegisterReportWindows();
    }
};

// Packed BCD of `width` bytes with a plus sign nibble.
QByteArray Bcd(qint64 value, int width)
{
    const QString digits = QString::number(value).rightJustified(2 * width - 1, QLatin1Char('0')) + QLatin1Char('C');
    return QByteArray::fromHex(digits.toLatin1());
}

// A record block as the link stores it.
QByteArray StoredBlock(const QByteArray &data)
{
    return QByteArray("\x10\x02\x00\x01", 4) + data + QByteArray("\x10\x03\x00\x00", 4);
}

// Decodes one financial poll whose every amount and count is non-zero (the
// parts one after the other in the record as the decoding lays them out); the
// financial report object.
tEcrRpt &DecodeFinancialPoll(tEcr &ecr, const FinancialRoot &root)
{
    tEcrRpt &financial = *ecr.FindRptByClassName(QStringLiteral("tEcrRptKwa3000Financial"));
    QByteArray header = QByteArray::fromHex("00" "58" "01" "061524" "123C" "4567" "01" "05" "070103");
    header += QByteArray(36 - header.size(), '\0');
    QByteArray record(1296, '\0');
    int at = 0;
    int n = 0;
    for (const TCountTotalLayout *layout :
        {&SalesLayout(), &ReceiptsLayout(), &MemoLayout(), &SystemBalancingLayout(), &TableServiceLayout()}) {
        for (const TCountTotalItem &item : *layout) {
            ++n;
            if (at + item.Bytes() > record.size())
                break;
            if (item.TotalWidth > 0)
                record.replace(at, item.TotalWidth, Bcd(1000 + n * 37, item.TotalWidth));
            if (item.CountWidth > 0)
                record.replace(at + item.TotalWidth, item.CountWidth, Bcd(1 + n % 9, item.CountWidth));
            at += item.Bytes();
        }
    }
    TWorkFile file(root.file(QStringLiteral("work.ecr")));
    file.Create();
    file.WriteCount(2);
    file.WriteBlock(StoredBlock(header));
    file.WriteBlock(StoredBlock(record));
    file.Close();
    financial.ReadTransferFile(file);
    return financial;
}

// The plain report of `rows` lines in four columns, on Letter.
void BuildPlainReport(Report &report, int rows)
{
    report.title = QStringLiteral("Lines");
    Band &detail = report.AddBand(BandType::Detail, QStringLiteral("Detail"), 4.5);
    detail.AddExprText(QStringLiteral("name"), QStringLiteral("'Line ' + STR(Row)"), {0, 0, 80, 4.5});
    detail.AddExprText(QStringLiteral("count"), QStringLiteral("Row mod 17"), {86, 0, 27, 4.5});
    detail.AddExprText(QStringLiteral("total"), QStringLiteral("Row * 1.25"), {117, 0, 37, 4.5},
        QStringLiteral("$###,###,###.00"));
    detail.AddExprText(QStringLiteral("avg"), QStringLiteral("IF(Row mod 17 <> 0, Row * 1.25 / (Row mod 17), 0)"),
        {156, 0, 38, 4.5}, QStringLiteral("$###,###,###.00"));
    report.setRowCount(rows);
    report.setFieldResolver([&report](const QString &) -> QVariant { return double(report.recordNumber()); });
}

// The laid-out form as the browser's preview gets it.
LaidOutReport PresentedLayout(tEcrRpt &financial)
{
    PreviewHook previews;
    financial.Present(false, financial.CurPollId);
    return previews.previewed().value(0);
}

void BM_FinancialChainToPdf(benchmark::State &state)
{
    FinancialRoot root;
    std::unique_ptr<tEcr> ecr = tEcr::CreateOfClass(tEcrKwa3000V0302::StaticClass());
    tEcrRpt &financial = DecodeFinancialPoll(*ecr, root);
    ZeroSkip = false;
    OpenSettingsFile(QStringLiteral("Quorvel"))->writeBool(QStringLiteral("Value"), false);

    int lines = 0;
    double formNs = 0;
    double plainNs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const LaidOutReport layout = PresentedLayout(financial);
        WritePdf(layout, root.file(QStringLiteral("financial.pdf")));
        formNs += double(timer.nsecsElapsed());
        lines = int(layout.lines().size());

        // The report layer's own report of as many lines.
        timer.restart();
        Report plain;
        BuildPlainReport(plain, lines);
        WritePdf(plain.Layout(), root.file(QStringLiteral("plain.pdf")));
        plainNs += double(timer.nsecsElapsed());
    }
    const double n = double(state.iterations());
    state.counters["lines"] = lines;
    state.counters["form_ms"] = formNs / n / 1e6;
    state.counters["plain_ms"] = plainNs / n / 1e6;
    state.counters["form_to_plain"] = formNs / plainNs;
}
BENCHMARK(BM_FinancialChainToPdf)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Resident and peak resident memory of the process in KiB.
qint64 StatusKiB(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}
// Starts a new peak (Linux: "5" to clear_refs resets the peak resident size).
void ResetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

void BM_RollPreviewPeakMemory(benchmark::State &state)
{
    FinancialRoot root;
    std::unique_ptr<tEcr> ecr = tEcr::CreateOfClass(tEcrKwa3000V0302::StaticClass());
    tEcrRpt &financial = DecodeFinancialPoll(*ecr, root);
    ZeroSkip = false;
    OpenSettingsFile(QStringLiteral("Quorvel"))->writeBool(QStringLiteral("Value"), true);

    double peakKiB = 0;
    double wholePageKiB = 0;
    double heightPx = 0;
    double widthPx = 0;
    for (auto _ : state) {
        QApplication::processEvents();
        ResetPeak();
        const qint64 before = StatusKiB("VmRSS:");
        PreviewHook previews([&](ReportPreview &preview) {
            preview.resize(900, 700);
            QApplication::processEvents();
            // The page's width across the window, as the preview opens.
            auto *zoom = preview.findChild<QComboBox *>(QStringLiteral("cbxZoom"));
            zoom->setCurrentIndex(zoom->findText(QStringLiteral("100%")));
            zoom->setCurrentIndex(zoom->findText(QStringLiteral("Page Width")));
            auto *scroll = preview.findChild<QScrollArea *>(QStringLiteral("scrPage"));
            QScrollBar *bar = scroll->verticalScrollBar();
            // Scrolled through from top to bottom, a screen at a time.
            for (int y = 0; y <= bar->maximum(); y += bar->pageStep()) {
                bar->setValue(y);
                preview.repaint();
                QApplication::processEvents();
            }
            const QWidget *view = preview.findChild<QWidget *>(QStringLiteral("pnlPageView"));
            wholePageKiB = double(view->width()) * view->height() * 4 / 1024;
            heightPx = view->height();
            widthPx = view->width();
        });
        financial.Present(false, financial.CurPollId);
        peakKiB = double(StatusKiB("VmHWM:") - before);
    }
    state.counters["peak_growth_KiB"] = peakKiB;
    state.counters["whole_page_picture_KiB"] = wholePageKiB;
    state.counters["page_height_px"] = heightPx;
    state.counters["page_width_px"] = widthPx;
}
BENCHMARK(BM_RollPreviewPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
