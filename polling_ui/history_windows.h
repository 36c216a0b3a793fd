#pragma once

#include <QDialog>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class QTableView;
class THistoryModel;
class tHistoryEvent;

// The history window of a port name, which is its caption: "History" shows
// the history's events, any other name the port's pending events. The grid
// `grdHistory` has nine columns (selection marker, "Id", "Machine Id",
// "Type", "Event Name", "Successful", "Date", "Time", and the hidden
// "COLOR"; see THistoryModel), whose rows are read as they are shown.
// Column 0 is drawn black on a selected row and in the button colour on the
// others; every other cell in its row's colour. Buttons: `btnRetry`, `btnDelete`, `btnProperties`, `btnClose`, in
// port mode also `btnCancelEvent` and `btnCancelAll`, and the arrows
// `btnFirst`, `btnPrior`, `btnNext`, `btnLast`.
//
// In port mode every button acts on the port's pending events that the grid
// shows (row r is the r-th of them): "Retry" and "Delete" never reach history
// events that happen to carry the same numbers.
class TfmHistoryMaint : public QWidget
{
    Q_OBJECT

public:
    explicit TfmHistoryMaint(const QString &port, QWidget *parent = nullptr);
    ~TfmHistoryMaint() override;

    bool HistoryMode() const { return m_historyMode; }
    QTableView *Grid() const { return m_grid; }
    THistoryModel *Model() const { return m_model; }
    // The identifiers of the data rows (column 1), top to bottom.
    QStringList RowIds() const;

    void btnRetryClick();
    void btnDeleteClick();
    void btnPropertiesClick();
    void btnCancelEventClick();
    void btnCancelAllClick();
    // Refills the grid from the history or the port's pending events.
    void Reload();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    std::vector<int> SelectedRows() const;
    void CancelRows(const std::vector<int> &rows);
    void MoveTo(int row);
    // Widens the columns to the values read and their captions.
    void FitColumns();

    QString m_port;
    bool m_historyMode;
    QTableView *m_grid;
    THistoryModel *m_model;
    // The columns' widths as the window is made: they never get narrower.
    std::vector<int> m_minimumWidths;
};

// The event window: every field of one event, read-only, and `btnClose`.
class TfmHistoryEventMaint : public QDialog
{
    Q_OBJECT

public:
    TfmHistoryEventMaint(const tHistoryEvent &event, QWidget *parent = nullptr);
    ~TfmHistoryEventMaint() override;

    // The text of a field by its label ("Event Id", "Machine Id", ...).
    QString Field(const QString &label) const;
};

// "Report", "Program Send" or "Program Receive" for the event's action.
QString EventTypeText(const tHistoryEvent &event);
// The action item's name.
QString EventItemName(const tHistoryEvent &event);
