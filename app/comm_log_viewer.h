#pragma once

#include "polling/comm_log.h"
#include "platform/report/report.h"

#include <QObject>
#include <QStringList>
#include <QWidget>

#include <memory>

class QPlainTextEdit;
class QPushButton;
class QTableView;

namespace kwa::db {
class Database;
class Table;
class TableModel;
} // namespace kwa::db

// The communication log "CommLog.DB" of the data folder: one row per polling
// session, written by the sessions' communication windows.
// The viewer's columns: the log table's own names (polling/comm_log.h).
namespace CommLog {
inline const QString TableName = commlog::TableName;
// The columns of the viewer's grid and of the listing, in their order.
inline const QStringList ListedFields {commlog::ID, commlog::Result, commlog::MachineID, commlog::StoreNumber,
    commlog::MachineNumber, commlog::CommType, commlog::StartTime, commlog::EndTime, commlog::Duration};
inline const QString LogEntry = commlog::LogEntry;
} // namespace CommLog

// The listing of the communication log: Letter, portrait; the title "Log
// Table" centred in 20 points with the date and time and the page number;
// column captions "Number", "Result", "Machine ID", "Store #", "Machine #",
// "Comm Type", "Start Time", "End Time", "Duration"; a line per row of the
// log. It prints even when the log has no row (or no table).
//
// It reads the log through a cursor of its own, so the window's current row
// stays where it is.
class TQrLogTable : public QObject
{
    Q_OBJECT

public:
    // The log table of a database (none: an empty listing).
    explicit TQrLogTable(std::shared_ptr<kwa::db::Database> database, QObject *parent = nullptr);
    ~TQrLogTable() override;

    kwa::report::Report &Report() { return m_report; }
    kwa::report::LaidOutReport Layout();
    // The preview, from which the user may print; returns when it closes.
    void Preview(QWidget *parent = nullptr);

    kwa::report::Band *TitleBand1;
    kwa::report::Band *ColumnHeaderBand1;
    kwa::report::Band *DetailBand1;

private:
    kwa::report::Report m_report;
    kwa::db::Table *m_table = nullptr;
};

// "View Comm Log": the log in a grid (DBGrid1) with a navigator
// (DBNavigator1: nbFirst, nbPrior, nbNext, nbLast), the whole log text of the
// current row (DBMemo1), and the buttons "Print Log" (btnPrintLog), "Print
// Table" (btnPrintTable) and "Export :Log" (btnExportLog). Shown without
// waiting; a log that cannot be opened (none yet) shows an empty grid.
class TfrmViewComLog : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmViewComLog(QWidget *parent = nullptr);
    ~TfrmViewComLog() override;

    // The log (not open when it could not be opened; null without a data
    // folder).
    kwa::db::Table *tblLog() const { return m_table; }
    kwa::db::TableModel *GridModel() const { return m_model; }

    // The memo's lines on the default printer, in the memo's font.
    void btnPrintLogClick();
    // The listing's preview.
    void btnPrintTableClick();
    // The memo's lines into a text file the user names.
    void btnExportLogClick();

    QTableView *DBGrid1;
    QWidget *DBNavigator1;
    QPlainTextEdit *DBMemo1;
    QPushButton *btnPrintLog;
    QPushButton *btnPrintTable;
    QPushButton *btnExportLog;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void ShowEntry();
    void Navigate(int button);
    void FormClose();

    std::shared_ptr<kwa::db::Database> m_database;
    kwa::db::Table *m_table = nullptr;
    kwa::db::TableModel *m_model = nullptr;
};

// Registers the viewer as the window "TfrmViewComLog" of the shell (the main
// window's "Polling Logs"). Call once at start-up.
void RegisterCommLogViewer();
