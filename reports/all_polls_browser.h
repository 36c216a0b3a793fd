#pragma once

#include <QDialog>
#include <QList>

#include <memory>

class QCheckBox;
class QModelIndex;
class QPushButton;
class QTableView;
class QToolButton;
class TObject;
class tEcr;
class tEcrRpt;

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

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void done(int result) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Navigate(int button);
    void FormClose();
    // Positions TdmAllPolls.tblAllPolls on a poll.
    bool PositionPollIndex(int pollId);
    int PollIdAt(int row) const;
    // The rows of a financial poll's chain: its own row and its parts.
    QList<int> FinancialChain(int pollId);
    // Deletes the poll-index rows (with their report rows) in one
    // transaction; false when nothing was deleted.
    bool DeleteTogether(const QList<int> &pollIds);

    kwa::db::Table *m_local = nullptr;
    kwa::db::TableModel *m_model = nullptr;
    bool m_shiftDown = false;
    int m_anchorPollId = 0;
    bool m_presenting = false;
    bool m_closed = false;
};

// Registers the report layer's windows with the register layer: the option
// windows, the base report form for reports without a form of their own,
// and the poll index's before-delete handler. Call once at start-up.
void RegisterReportWindows();
