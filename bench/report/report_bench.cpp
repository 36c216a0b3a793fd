// The report layer's costs: a 10,000-row report laid out and written to
// PDF (against the same text lines drawn plainly into the same PDF writer,
// in one run), and the All Polls window opened over a 1,000,000-row poll
// index (time until its grid shows rows).
#include "core/global_databases.h"
#include "core/global_object_database.h"
#include "platform/db/database.h"
#include "platform/db/table.h"
#include "platform/db/table_model.h"
#include "platform/dbconfig/engine_config.h"
#include "platform/paths/paths.h"
#include "platform/report/report.h"
#include "platform/report/report_output.h"
#include "registers/ecr_rpt.h"
#include "registers/form_factories.h"
#include "reports/all_polls_browser.h"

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

void BM_ReportToPdf(benchmark::State &state)
{
    QTemporaryDir dir;
    Report report;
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
    report.setRowCount(ReportRows);
    report.setFieldResolver([&](const QString &) -> QVariant { return double(report.recordNumber()); });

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

void BM_BrowserFirstRows(benchmark::State &state)
{
    QTemporaryDir root;
    qputenv("KWA_ROOT", root.path().toUtf8());
    QDir(root.path()).mkpath(QStringLiteral("Program Files/Borland/Common Files/BDE"));
    const QString dataFolder = root.filePath(QStringLiteral("Data"));
    QDir().mkpath(dataFolder);
    auto config = kwa::dbconfig::EngineConfig::load();
    config.addAlias(GetDataAliasName(), QStringLiteral("PARADOX"), QStringLiteral("PATH:") + kwa::paths::toWindows(dataFolder));
    config.save();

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
        state.counters["rows_loaded"] = browser.GridModel()->rowCount();
    }
    FreeDmAllPolls();
    CloseObjectDatabase();
}
BENCHMARK(BM_BrowserFirstRows)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

} // namespace
