/*
 * Feeds the grid either from a row source read in pages or from a list given whole, and turns each
 * event into nine texts. Both data and IdAt go through RowAt, which looks in the page cache and
 * reads a page that is missing. The row's colour travels as text: RowOf packs it into the last
 * column, and data unpacks it for the background and the text colour. The cache is mutable because
 * const methods fill it; Reload and ShowEvents clear it inside a model reset.
 */
#include "polling_ui/history_model.h"

#include "core/value_formats.h"
#include "polling/history.h"
#include "polling/history_rows.h"
#include "polling_ui/history_windows.h"

#include <QLocale>

#include <cstdlib>

THistoryModel::THistoryModel(QObject *parent)
    : QAbstractTableModel(parent)
{ }

THistoryModel::~THistoryModel() = default;

QColor THistoryModel::StatusColor(int status)
{
    switch (status) {
    case HsActive:
        return QColor(128, 0, 0);
    case HsPending:
        return QColor(0, 0, 128);
    case HsRetry:
        return QColor(0, 128, 128);
    case HsUserCancel:
        return QColor(128, 128, 0);
    case HsFailed:
        return QColor(128, 128, 128);
    case HsSuccessWithRetry:
        return QColor(128, 0, 128);
    default:
        return QColor(255, 255, 255);
    }
}

THistoryModel::Row THistoryModel::RowOf(const tHistoryEvent &event)
{
    const QColor color = StatusColor(event.Status);
    const QDateTime when = DaysToDateTime(event.QueueTime);
    const QLocale locale;
    // The colour is packed with red in the lowest byte: an active event, (128, 0, 0), gives "128",
    // and a pending one, (0, 0, 128), gives 128 << 16 = "8388608". The order must match the
    // unpacking in data.
    return {QString(), event.HisEvId, event.MachineId, event.IsUnreadable() ? QString() : EventTypeText(event),
        EventItemName(event), tHistory::StatusText(event.Status), locale.toString(when.date(), QLocale::ShortFormat),
        locale.toString(when.time(), LongTimeFormat(locale)),
        QString::number(color.red() | (color.green() << 8) | (color.blue() << 16))};
}

void THistoryModel::ShowRows(std::unique_ptr<TEventRows> rows)
{
    m_source = std::move(rows);
    Reload();
}

void THistoryModel::ShowEvents(const std::vector<std::unique_ptr<tHistoryEvent>> &events)
{
    beginResetModel();
    m_source.reset();
    m_pages.clear();
    // The whole list goes under page 0, whatever its length; RowAt does not divide by PageRows
    // when there is no source.
    std::vector<Row> &rows = m_pages[0];
    for (const auto &event : events)
        rows.push_back(RowOf(*event));
    m_count = int(rows.size());
    endResetModel();
}

void THistoryModel::Reload()
{
    // A list given whole cannot be read again, so it stays as it is.
    if (!m_source)
        return;
    beginResetModel();
    m_pages.clear();
    try {
        m_count = m_source->Count();
    } catch (const std::exception &) {
        m_count = 0;
    }
    endResetModel();
}

const THistoryModel::Row *THistoryModel::RowAt(int row) const
{
    if (row < 0 || row >= m_count)
        return nullptr;
    if (!m_source) {
        const std::vector<Row> &rows = m_pages[0];
        return size_t(row) < rows.size() ? &rows[size_t(row)] : nullptr;
    }
    // Row 250 is on page 2, which starts at row 200, so it is entry 50 of that page.
    const int page = row / PageRows;
    auto found = m_pages.find(page);
    if (found == m_pages.end()) {
        // Keeps the pages nearest the one read.
        while (int(m_pages.size()) >= PagesKept) {
            // The map is ordered by page number, so the page farthest from the one wanted is
            // either the first or the last. With pages 0 to 63 kept and 64 wanted, page 0 is 64
            // away and page 63 only 1, so page 0 goes.
            const auto first = m_pages.begin();
            const auto last = std::prev(m_pages.end());
            m_pages.erase(std::abs(first->first - page) > std::abs(last->first - page) ? first : last);
        }
        std::vector<Row> rows;
        try {
            for (const auto &event : m_source->Read(page * PageRows, PageRows))
                rows.push_back(RowOf(*event));
        } catch (const std::exception &) {
            // The page's rows stay empty.
        }
        // A failed read is stored as an empty page as well, so it is not tried again at each
        // repaint, only after Reload or once the page has been dropped.
        found = m_pages.emplace(page, std::move(rows)).first;
    }
    const size_t at = size_t(row - page * PageRows);
    return at < found->second.size() ? &found->second[at] : nullptr;
}

QString THistoryModel::IdAt(int row) const
{
    const Row *r = RowAt(row);
    return r ? (*r)[IdColumn] : QString();
}

int THistoryModel::rowCount(const QModelIndex &parent) const
{
    // With no events the view still gets one row; RowAt returns null for it, and its cells are
    // empty.
    return parent.isValid() ? 0 : std::max(m_count, 1);
}

int THistoryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant THistoryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() >= ColumnCount)
        return QVariant();
    const Row *row = RowAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row ? (*row)[size_t(index.column())] : QString();
    case Qt::BackgroundRole:
    case Qt::ForegroundRole: {
        if (index.column() == 0)
            return QVariant();
        bool number = false;
        const uint value = row ? (*row)[ColorColumn].toUInt(&number) : 0;
        const QColor back = number ? QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF))
                                   : QColor(Qt::white);
        if (role == Qt::BackgroundRole)
            return back;
        return back == QColor(Qt::white) ? QColor(Qt::black) : QColor(Qt::white);
    }
    default:
        return QVariant();
    }
}

QVariant THistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const char *const Headers[ColumnCount]
        = {"", "Id", "Machine Id", "Type", "Event Name", "Successful", "Date", "Time", "COLOR"};
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    return QString::fromLatin1(Headers[section]);
}
