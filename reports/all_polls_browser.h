#pragma once

#include <QDialog>
#include <QList>

#include <functional>
#include <memory>

class QCheckBox;
class QModelIndex;
class QPushButton;
class QTableView;
class QToolButton;
class TKDBBackup;
class TObject;
class tEcr;
class tEcrRpt;
struct TConsolidationRanges;

namespace kwa::db {
class Table;
class TableModel;
} // namespace kwa::db

// The report object of a poll-index row. When the row's "Machine Id" names a
// machine, the first object of its register driver's report list whose class
// is the row's "EcrRptClass" is used directly; otherwise one is made from the
// class registry, owned by the machine's driver, or with no machine by a new
// driver of the row's "EcrClass" (when that class is registered). Null when
// the class is none of this program's reports.
struct TPollReportObject
{
    std::shared_ptr<tEcr> machine; // the machine's driver, kept alive
    std::unique_ptr<TObject> driver; // a driver made for a row without machine
    std::unique_ptr<tEcrRpt> made; // a report object made for the row
    tEcrRpt *report = nullptr; // the object in use
};
TPollReportObject MakePollReportObject(kwa::db::Table &pollIndexRow);

// Deletes the report rows of the poll on which the poll-index cursor stands
// (its "Poll Id" in the report's table): the before-delete handler of both
// poll-index cursors. When the report table cannot be opened it shows "Error.
// Table could not be opened." and raises, so the poll-index row stays with
// its rows rather than leaving them unreachable. Pumps no messages: it runs
// inside the transaction of the deletion.
void DeletePollReportRows(kwa::db::Table &pollIndexRow);

// The "All Polls" window: the polls of the poll index in a grid (DBGrid1,
// lazily loaded over tblLocalAllPolls), a navigator (DBNavigator: First,
// Prior, Next, Last, Delete), "&Print", "&Export", "Zero Skip", "&Consolidate"
// and "Pre&view". Opened modally, freed on close.
class TfrmAllPolls : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmAllPolls(QWidget *parent = nullptr);
    ~TfrmAllPolls() override;

    kwa::db::Table *tblLocalAllPolls() const { return m_local; }
    kwa::db::TableModel *GridModel() const { return m_model; }

    // Presents the poll TdmAllPolls.tblAllPolls stands on: preview (false) or
    // print. Errors are shown.
    void DoAReport(bool print);
    void BtnPreviewClick();
    void btnPrintClick();
    // Deletes the selected polls (the current one when at most one is
    // selected) with their report rows, a financial poll with its parts.
    void DeletePolls();
    // Sorts by the column's field when the poll index has an index on it.
    void DBGrid1TitleClick(int column);
    void DBGrid1CellClick(const QModelIndex &index);
    void cbxZeroSkipClick();

    // Who asked for an export: the "&Export" button, the "&Consolidate"
    // button (a consolidated export), a report object right after its poll
    // was stored (the automatic export), or none (the parts of a financial
    // report, into the file of the export under way).
    enum class TExportSender
    {
        None,
        ExportButton,
        Consolidate,
        Report
    };
    // Exports the poll TdmAllPolls.tblAllPolls stands on (from the button,
    // with several grid rows selected, the selection) in the format of
    // "ExportFormat"/"Format", a financial report with its five parts. With
    // a sender the file is the preset export file (AllPollsExportFile) when
    // set, else the one the user picks; a name without a folder goes into
    // the program's folder, whose missing folder is made. The automatic
    // export uses the preset once and clears it, so a later export from the
    // window asks again (the reports read behind a chain's first report add
    // to the file it wrote). Every export adds to its file; a schedule run
    // that starts its file anew empties it once when the run starts. Errors
    // pass to the caller.
    void btnExportClick(TExportSender sender, tEcrRpt *report = nullptr);
    // The "&Consolidate" button: refusals, the ranges dialog, Consolidate.
    void btnConsClick();
    // Sums the polls of the model poll's report (the row tblAllPolls stands
    // on) in the ranges into one temporary poll, previews it through the
    // report's form, exports it when asked and removes it again. Shows the
    // "Consolidation Status" window meanwhile.
    void Consolidate(const TConsolidationRanges &ranges);
    // The file of the export under way.
    QString CurrentExportFile() const;

    // Poll ids of the selected rows, in the order they were selected.
    QList<int> SelectedPollIds() const;

    QTableView *DBGrid1;
    QWidget *DBNavigator;
    QWidget *Panel1;
    QWidget *Panel2;
    QPushButton *btnPrint;
    QPushButton *btnExport;
    QCheckBox *cbxZeroSkip;
    QPushButton *btnCons;
    QPushButton *BtnPreview;
    TKDBBackup *TableExport;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void done(int result) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Navigate(int button);
    // Puts the grid cursor and TdmAllPolls.tblAllPolls on the poll of a
    // grid row: the row highlighted is the poll every button acts on.
    void FollowGridRow(int row);
    // Highlights the row the grid cursor stands on (nothing when it stands on
    // none) and puts TdmAllPolls.tblAllPolls on its poll.
    void HighlightCursorRow();
    void FormClose();
    // Positions TdmAllPolls.tblAllPolls on a poll.
    bool PositionPollIndex(int pollId);
    int PollIdAt(int row) const;
    // The rows of a financial poll's chain: its own row and its parts.
    QList<int> FinancialChain(int pollId);
    // Deletes the poll-index rows (with their report rows) in one
    // transaction; false when nothing was deleted.
    bool DeleteTogether(const QList<int> &pollIds);
    // Exports the poll tblAllPolls stands on, and a financial report's parts.
    void ExportCurrentPoll(int format, bool consolidated);
    // Runs a button's action, showing what it raised.
    void Guarded(const std::function<void()> &action);

    kwa::db::Table *m_local = nullptr;
    kwa::db::TableModel *m_model = nullptr;
    bool m_shiftDown = false;
    // A Ctrl move of the grid is being run by the event filter.
    bool m_ctrlMove = false;
    int m_anchorPollId = 0;
    bool m_presenting = false;
    bool m_closed = false;
    bool m_highlighted = false;
};

// Registers the report layer's windows with the register layer: the option
// windows, the base report form for reports without a form of their own, and
// the export after a stored poll (SetAllPollsExportHook: the report object
// that has just stored a poll with ExportAfterRead calls RunAllPollsExport,
// which exports it through a hidden browser). Call once at start-up.
void RegisterReportWindows();
