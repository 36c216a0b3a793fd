#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QStringList>

#include <array>
#include <map>
#include <memory>
#include <vector>

class TEventRows;
class tHistoryEvent;

// The rows of the history window's grid: the events of the history, read a
// page at a time as the grid shows them (a window never copies the file to
// show it), or a list of events given whole (a port's pending events).
//
// Nine columns: the selection marker (empty), "Id", "Machine Id", "Type",
// "Event Name", "Successful", "Date" (short date format), "Time" (long time
// format without a time zone) and "COLOR", the row's colour as the decimal
// value of its blue-green-red bytes. With no event there is one empty row.
// Every cell but the marker's has the row's colour, read from the "COLOR"
// text (white when that is no number), as its background, and black text on
// white, white text on any other colour.
//
// A page read fails quietly: its rows stay empty. One thread: the program's.
class THistoryModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int ColumnCount = 9;
    static constexpr int IdColumn = 1;
    static constexpr int ColorColumn = 8;

    explicit THistoryModel(QObject *parent = nullptr);
    ~THistoryModel() override;

    // Shows the events of the source, in its order.
    void ShowRows(std::unique_ptr<TEventRows> rows);
    // Shows these events, in this order.
    void ShowEvents(const std::vector<std::unique_ptr<tHistoryEvent>> &events);
    // Counts the source's events again and forgets the rows read.
    void Reload();

    // The number of events shown (0 for the one empty row).
    int EventCount() const { return m_count; }
    // The identifier in a row; empty for the empty row.
    QString IdAt(int row) const;
    // The row colour of a status.
    static QColor StatusColor(int status);
    // Rows read at a time, and the most pages kept.
    static constexpr int PageRows = 100;
    static constexpr int PagesKept = 64;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    using Row = std::array<QString, ColumnCount>;
    static Row RowOf(const tHistoryEvent &event);
    // The row, its page read when needed; null past the end.
    const Row *RowAt(int row) const;

    std::unique_ptr<TEventRows> m_source;
    int m_count = 0;
    // Pages by number; the list's rows when there is no source.
    mutable std::map<int, std::vector<Row>> m_pages;
};
