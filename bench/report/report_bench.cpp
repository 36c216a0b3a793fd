// The report layer's costs: a 10,000-row report laid out and written to
// PDF (against the same text lines drawn plainly into the same PDF writer,
// in one run), the PLU report form over a 10,000-item poll (laid out, and
// until its preview shows the first page, against the plain 10,000-row
// report laid out in the same run), and the All Polls window opened over a
// 1,000,000-row poll index (time until its grid shows rows). The cashier
// form over a poll of 500 cashiers, Zero Skip off (each cashier's header and
// its lines), laid out and written to PDF, against the plain report of as
// many lines laid out and written to PDF in the same run.
#include "bench/report/bench_root.h"
#include "core/global_databases.h"
#include "core/global_object_database.h"
#include "platform/db/database.h"
#include "platform/db/table.h"
#include "platform/db/table_model.h"
#include "platform/dbconfig/engine_config.h"
#include "platform/paths/paths.h"
#include "platform/report/report.h"
#include "platform/report/report_output.h"
#include "platform/report/report_preview.h"
#include "registers/ecr.h"
#include "registers/ecr_kwa3000_firmware.h"
#include "registers/ecr_rpt.h"
#include "registers/form_factories.h"
#include "registers/registers_startup.h"
#include "reportdata/reportdata_startup.h"
#include "reports/all_polls_browser.h"
#include "reports/ecr_rpt_form.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPdfWriter>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace kwa::report;

namespace {

constexpr int ReportRows = 10000;
constexpr int PollRows = 1000000;
constexpr int Cashiers = 500;

// The plain report of 10,000 rows: a number, a name, a count, an amount
// and an average per row, the page number on every page, a sum at the end.
void BuildPlainReport(Report &report, int rows = ReportRows)
{
    report.title = QStringLiteral("Items");
    report.AddBand(BandType::PageHeader, QStringLiteral("Header"), 12)
        .AddSysData(QStringLiteral("page"), SysData::PageNumber, {150, 0, 40, 5}, QStringLiteral("Page: "));
    Band &detail = report.AddBand(BandType::Detail, QStringLiteral("Detail"), 5);
    detail.AddSysData(QStringLiteral("no"), SysData::DetailNo, {0, 0, 20, 5});
    detail.AddExprText(QStringLiteral("name"), QStringLiteral("'Item ' + STR(Row)"), {20, 0, 50, 5});
    detail.AddExprText(QStringLiteral("count"), QStringLiteral("Row mod 17"), {70, 0, 20, 5}, QStringLiteral("#,##0"));
    detail.AddExprText(QStringLiteral("total"), QStringLiteral("Row * 1.25"), {90, 0, 35, 5},
        QStringLiteral("$###,###,###.00"));
    detail.AddExprText(QStringLiteral("avg"), QStringLiteral("IF(Row mod 17 <> 0, Row * 1.25 / (Row mod 17), 0)"),
        {125, 0, 35, 5}, QStringLiteral("$###,###,###.00"));
    report.AddBand(BandType::Summary, QStringLiteral("Summary"), 6)
        .AddExprText(QStringLiteral("sum"), QStringLiteral("SUM(Row * 1.25)"), {90, 0, 35, 5},
            QStringLiteral("$###,###,###.00"));
    report.setRowCount(rows);
    report.setFieldResolver([&report](const QString &) -> QVariant { return double(report.recordNumber()); });
}

void BM_ReportToPdf(benchmark::State &state)
{
    QTemporaryDir dir;
    Report report;
    BuildPlainReport(report);

    double formatted = 0;
    double plain = 0;
    int pages = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const LaidOutReport layout = report.Layout();
        WritePdf(layout, dir.filePath(QStringLiteral("report.pdf")));
        formatted += double(timer.nsecsElapsed());
        pages = layout.pageCount();

        // The same text, line by line, without layout or masks.
        timer.restart();
        const QStringList lines = layout.lines();
        QPdfWriter writer(dir.filePath(QStringLiteral("plain.pdf")));
        writer.setResolution(600);
        writer.setPageSize(QPageSize(QPageSize::Letter));
        QPainter painter(&writer);
        painter.setFont(QFont(QStringLiteral("Arial"), 10));
        const int perPage = lines.size() / std::max(1, pages) + 1;
        const double step = 600 / 25.4 * 5;
        for (int i = 0; i < lines.size(); ++i) {
            if (i > 0 && i % perPage == 0)
                writer.newPage();
            painter.drawText(QPointF(240, 240 + (i % perPage) * step), lines[i]);
        }
        painter.end();
        plain += double(timer.nsecsElapsed());
    }
    state.counters["pages"] = pages;
    state.counters["rows/s"] = benchmark::Counter(double(ReportRows) * double(state.iterations()) / (formatted / 1e9));
    state.counters["ratio_to_plain"] = formatted / plain;
}
BENCHMARK(BM_ReportToPdf)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A new row of the poll index for a report class; its poll id.
int AddPoll(const QString &reportClass, const QString &reportName)
{
    kwa::db::Table &polls = *dmAllPolls()->tblAllPolls();
    polls.append();
    polls.fieldByName(QStringLiteral("EcrRptClass")).setAsString(reportClass);
    polls.fieldByName(QStringLiteral("Report Name")).setAsString(reportName);
    polls.post();
    return polls.fieldByName(QStringLiteral("Poll Id")).asInteger();
}

// The form of that class over a poll's rows of the report's table, as the
// report object binds it; the table outlives the form.
struct BoundForm
{
    std::unique_ptr<kwa::db::Table> table;
    std::unique_ptr<TReportForm> form;
    LaidOutReport Layout() { return static_cast<TQrEcrRpt &>(*form).Layout(); }
};
BoundForm BindForm(tEcrRpt &report, const QString &formClass, int pollId)
{
    kwa::db::Table &polls = *dmAllPolls()->tblAllPolls();
    BoundForm bound;
    bound.table = report.OpenRptTable();
    bound.form = CreateReportForm(TReportFormClass(formClass), report);
    bound.table->setMasterSource(&polls, QStringLiteral("Poll Id"), QStringLiteral("Poll Id"));
    polls.locate(QStringLiteral("Poll Id"), pollId);
    bound.form->SetTable(QStringLiteral("TheTable"), bound.table.get());
    return bound;
}

void BM_PluFormOf10000Items(benchmark::State &state)
{
    BenchRoot root;
    RegisterRegisterClasses();
    RegisterReportDataClasses();
    RegisterReportWindows();
    std::unique_ptr<tEcr> ecr = tEcr::CreateOfClass(tEcrKwa3000V0302::StaticClass());
    tEcrRpt &plu = *ecr->FindRptByClassName(QStringLiteral("tEcrRptKwa3000PLU"));

    // One poll of 10,000 items.
    plu.OpenAllPolls();
    const int pollId = AddPoll(QStringLiteral("tEcrRptKwa3000PLU"), QStringLiteral("PLU"));
    {
        std::unique_ptr<kwa::db::Table> items = plu.OpenRptTable();
        kwa::db::Transaction transaction(*items->database());
        for (int i = 1; i <= ReportRows; ++i) {
            items->append();
            items->fieldByName(QStringLiteral("Poll Id")).setAsInteger(pollId);
            items->fieldByName(QStringLiteral("Memory Number")).setAsInteger(i);
            items->fieldByName(QStringLiteral("PluCode")).setAsInteger(100000 + i);
            items->fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("ITEM %1").arg(i));
            items->fieldByName(QStringLiteral("Total")).setAsFloat(i * 1.25);
            items->fieldByName(QStringLiteral("Count")).setAsInteger(i % 17);
            items->fieldByName(QStringLiteral("Waste")).setAsInteger(i % 3);
            items->post();
        }
        transaction.commit();
    }
    ZeroSkip = true;

    Report plain;
    BuildPlainReport(plain);
    double layoutNs = 0;
    double firstPageNs = 0;
    double plainNs = 0;
    int pages = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        // The form laid out whole, as print and preview do.
        {
            BoundForm bound = BindForm(plu, QStringLiteral("TQrEcrRptKwa3000Plu"), pollId);
            timer.start();
            pages = bound.Layout().pageCount();
            layoutNs += double(timer.nsecsElapsed());
        }
        // From the browser's call until the preview shows its first page.
        {
            kwa::report::PreviewHook previews([&](kwa::report::ReportPreview &preview) {
                QApplication::processEvents();
                if (preview.currentPage() == 0)
                    firstPageNs += double(timer.nsecsElapsed());
            });
            timer.restart();
            plu.Present(false, pollId);
        }
        // The report layer's own 10,000 rows, laid out.
        timer.restart();
        benchmark::DoNotOptimize(plain.Layout().pageCount());
        plainNs += double(timer.nsecsElapsed());
    }
    const double n = double(state.iterations());
    state.counters["pages"] = pages;
    state.counters["layout_ms"] = layoutNs / n / 1e6;
    state.counters["first_page_ms"] = firstPageNs / n / 1e6;
    state.counters["plain_layout_ms"] = plainNs / n / 1e6;
    state.counters["layout_to_plain"] = layoutNs / plainNs;
}
BENCHMARK(BM_PluFormOf10000Items)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_BrowserFirstRows(benchmark::State &state)
{
    BenchRoot root;
    tEcrRpt().OpenAllPolls();
    kwa::db::Table &polls = *dmAllPolls()->tblAllPolls();
    {
        kwa::db::Transaction transaction(*polls.database());
        for (int i = 0; i < PollRows; ++i) {
            polls.append();
            polls.fieldByName(QStringLiteral("EcrRptClass")).setAsString(QStringLiteral("tEcrRptKwa3000PLU"));
            polls.fieldByName(QStringLiteral("Report Name")).setAsString(QStringLiteral("PLU"));
            polls.fieldByName(QStringLiteral("Machine Id")).setAsString(QStringLiteral("Store %1").arg(i % 50));
            polls.fieldByName(QStringLiteral("Poll Date")).setAsFloat(45000 + i / 100.0);
            polls.post();
        }
        transaction.commit();
    }
    RegisterReportWindows();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        TfrmAllPolls browser;
        browser.show();
        while (browser.GridModel()->rowCount() == 0)
            QApplication::processEvents();
        QApplication::processEvents();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        state.counters["rows_loaded"] = browser.GridModel()->loadedRowCount();
    }
}
BENCHMARK(BM_BrowserFirstRows)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

void BM_CashierFormOf500Cashiers(benchmark::State &state)
{
    BenchRoot root;
    RegisterRegisterClasses();
    RegisterReportDataClasses();
    RegisterReportWindows();
    std::unique_ptr<tEcr> ecr = tEcr::CreateOfClass(tEcrKwa3000V0302::StaticClass());
    tEcrRpt &cashier = *ecr->FindRptByClassName(QStringLiteral("tEcrRptKwa3000Cashier"));

    // One poll of 500 cashiers, every count and amount field filled.
    cashier.OpenAllPolls();
    const int pollId = AddPoll(QStringLiteral("tEcrRptKwa3000Cashier"), QStringLiteral("Cashier"));
    {
        std::unique_ptr<kwa::db::Table> rows = cashier.OpenRptTable();
        kwa::db::Transaction transaction(*rows->database());
        for (int i = 1; i <= Cashiers; ++i) {
            rows->append();
            rows->fieldByName(QStringLiteral("Poll Id")).setAsInteger(pollId);
            rows->fieldByName(QStringLiteral("Memory Number")).setAsInteger(i);
            rows->fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("CASHIER %1").arg(i));
            for (int f = 3; f < rows->fieldCount(); ++f) {
                kwa::db::Field field = rows->field(f);
                if (field.name().endsWith(QLatin1String("Count")))
                    field.setAsInteger((i + f) % 23);
                else
                    field.setAsFloat((i * 7 + f) * 0.25);
            }
            rows->post();
        }
        transaction.commit();
    }
    ZeroSkip = false;

    double formNs = 0;
    double plainNs = 0;
    int pages = 0;
    int lines = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        {
            BoundForm bound = BindForm(cashier, QStringLiteral("TQrEcrRptKwa3000Cshr"), pollId);
            timer.start();
            const LaidOutReport layout = bound.Layout();
            WritePdf(layout, root.file(QStringLiteral("cashier.pdf")));
            formNs += double(timer.nsecsElapsed());
            pages = layout.pageCount();
            lines = 0;
            for (const LaidOutPage &page : layout.pages)
                lines += int(page.bands.size());
        }
        // The report layer's own report of as many lines.
        Report plain;
        BuildPlainReport(plain, lines);
        timer.restart();
        WritePdf(plain.Layout(), root.file(QStringLiteral("plain.pdf")));
        plainNs += double(timer.nsecsElapsed());
    }
    const double n = double(state.iterations());
    state.counters["pages"] = pages;
    state.counters["lines"] = lines;
    state.counters["form_ms"] = formNs / n / 1e6;
    state.counters["plain_ms"] = plainNs / n / 1e6;
    state.counters["form_to_plain"] = formNs / plainNs;
}
BENCHMARK(BM_CashierFormOf500Cashiers)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace
