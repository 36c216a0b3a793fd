/*
 * Shows polling events in a grid with buttons to retry, delete, inspect and cancel them, and the
 * details of one event in a read-only dialog. The name given to the window fixes its mode:
 * "History" shows the history file, another name the pending events of that port. Reload gives the
 * model a fresh row source. The buttons turn the selected rows into event identifiers, act on the
 * history queue through those, and then reload or close the window. A row is only a position in
 * what the model reads and can shift when the queue changes, so the identifier is what ties a row
 * to its event.
 */
#include "polling_ui/history_windows.h"
#include "polling_ui/history_model.h"

#include "core/value_formats.h"
#include "platform/ui/item_keys.h"
#include "platform/ui/message_dialogs.h"
#include "platform/ui/push_button.h"
#include "polling/action.h"
#include "polling/history.h"
#include "polling/history_rows.h"
#include "polling/poll_clock.h"
#include "polling/polling_hooks.h"
#include "polling/session_starter.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Serves both as the window name that selects history mode and as the Location written into an
// event that is cancelled while it waits.
const QString HistoryName = QStringLiteral("History");

QSize ScreenSize()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize(1024, 768);
}

// Draws the grid's cells: column 0 black on a selected row, in the button
// colour on the others; any other cell filled with its row's colour and its
// text 2 pixels in from the left and top, in the text colour the model gives.
class THistoryCellDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        painter->save();
        if (index.column() == 0) {
            // Column 0 is the only place where the selection shows, since the other cells keep the
            // colour of their status.
            painter->fillRect(option.rect,
                option.state & QStyle::State_Selected ? QColor(Qt::black) : option.palette.color(QPalette::Button));
        } else {
            painter->fillRect(option.rect, index.data(Qt::BackgroundRole).value<QColor>());
            painter->setPen(index.data(Qt::ForegroundRole).value<QColor>());
            painter->setFont(option.font);
            painter->drawText(option.rect.adjusted(2, 2, 0, 0), int(Qt::AlignLeft | Qt::AlignTop) | Qt::TextSingleLine,
                index.data(Qt::DisplayRole).toString());
        }
        painter->restore();
    }
};

} // namespace

QString EventTypeText(const tHistoryEvent &event)
{
    const tActn *action = event.Action();
    if (action && action->Is<tActnRpt>())
        return QStringLiteral("Report");
    if (action && action->Is<tActnPrgSnd>())
        return QStringLiteral("Program Send");
    // Also the answer for an event without an action. The grid leaves the type of an unreadable
    // event empty instead; that test is in THistoryModel::RowOf.
    return QStringLiteral("Program Receive");
}

QString EventItemName(const tHistoryEvent &event)
{
    const tActn *action = event.Action();
    return action ? action->ItemName() : QString();
}

// --- history window ------------------------------------------------------------------------

TfmHistoryMaint::TfmHistoryMaint(const QString &port, QWidget *parent)
    : QWidget(parent)
    , m_port(port)
    , m_historyMode(port == HistoryName)
{
    setObjectName(QStringLiteral("fmHistoryMaint"));
    // Closing the window also frees it, so it must be made with new, and a pointer to it must not
    // be used after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(port);
    auto *layout = new QVBoxLayout(this);
    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("grdHistory"));
    m_model = new THistoryModel(this);
    m_grid->setModel(m_model);
    m_grid->setItemDelegate(new THistoryCellDelegate(m_grid));
    // One width for each model column, in column order. They must be set before Reload runs below,
    // because FitColumns takes them as lower limits.
    m_minimumWidths = {10, 41, 79, 88, 115, 65, 63, 65, 0};
    for (int c = 0; c < THistoryModel::ColumnCount; ++c)
        m_grid->setColumnWidth(c, m_minimumWidths[size_t(c)]);
    // Measuring a column looks at no more than about 100 rows, the size of one model page. A
    // higher value would make the window read further pages just to set its widths.
    m_grid->horizontalHeader()->setResizeContentsPrecision(100);
    m_grid->setColumnHidden(THistoryModel::ColorColumn, true);
    m_grid->verticalHeader()->setVisible(false);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    kwa::ui::passTabOn(m_grid);
    layout->addWidget(m_grid);

    auto *legend = new QHBoxLayout();
    layout->addLayout(legend);
    const std::pair<int, const char *> keys[] = {{HsActive, "Active"}, {HsPending, "Pending"},
        {HsRetry, "To Be Retried"}, {HsUserCancel, "User Cancelled"}, {HsFailed, "Failed"},
        {HsSuccessful, "Successful"}, {HsSuccessWithRetry, "Retry Success"}};
    for (const auto &[status, caption] : keys) {
        auto *label = new QLabel(QString::fromLatin1(caption), this);
        label->setAutoFillBackground(true);
        QPalette palette = label->palette();
        // The colours come from the function that colours the rows, so the legend cannot differ
        // from the grid. Successful has the white default colour and so needs black text.
        palette.setColor(QPalette::Window, THistoryModel::StatusColor(status));
        palette.setColor(QPalette::WindowText, status == HsSuccessful ? Qt::black : Qt::white);
        label->setPalette(palette);
        legend->addWidget(label);
    }

    auto *buttons = new QHBoxLayout();
    layout->addLayout(buttons);
    if (!m_historyMode) {
        connect(kwa::ui::addPushButton(this, buttons, "btnCancelEvent", QStringLiteral("Cancel Event")),
            &QPushButton::clicked, this, &TfmHistoryMaint::btnCancelEventClick);
        connect(kwa::ui::addPushButton(this, buttons, "btnCancelAll", QStringLiteral("Cancel All")),
            &QPushButton::clicked, this, &TfmHistoryMaint::btnCancelAllClick);
    }
    connect(kwa::ui::addPushButton(this, buttons, "btnRetry", QStringLiteral("Retry")), &QPushButton::clicked,
        this, &TfmHistoryMaint::btnRetryClick);
    connect(kwa::ui::addPushButton(this, buttons, "btnDelete", QStringLiteral("Delete")),
        &QPushButton::clicked, this, &TfmHistoryMaint::btnDeleteClick);
    connect(kwa::ui::addPushButton(this, buttons, "btnProperties", QStringLiteral("Properties")),
        &QPushButton::clicked, this, &TfmHistoryMaint::btnPropertiesClick);
    connect(kwa::ui::addPushButton(this, buttons, "btnClose", QStringLiteral("Close")), &QPushButton::clicked,
        this, &QWidget::close);
    connect(kwa::ui::addPushButton(this, buttons, "btnFirst", QStringLiteral("|<")), &QPushButton::clicked,
        this, [this] { MoveTo(0); });
    // Without a current cell row() is -1: this button then asks for row -2, which MoveTo ignores,
    // while ">" goes to row 0.
    connect(kwa::ui::addPushButton(this, buttons, "btnPrior", QStringLiteral("<")), &QPushButton::clicked,
        this, [this] { MoveTo(m_grid->currentIndex().row() - 1); });
    connect(kwa::ui::addPushButton(this, buttons, "btnNext", QStringLiteral(">")), &QPushButton::clicked,
        this, [this] { MoveTo(m_grid->currentIndex().row() + 1); });
    connect(kwa::ui::addPushButton(this, buttons, "btnLast", QStringLiteral(">|")), &QPushButton::clicked,
        this, [this] { MoveTo(m_model->rowCount() - 1); });
    connect(m_grid, &QTableView::doubleClicked, this, [this] { btnPropertiesClick(); });
    kwa::ui::answerEnter(m_grid, [this] { btnPropertiesClick(); });

    Reload();
    const QSize screen = ScreenSize();
    if (m_historyMode) {
        move((screen.width() - 793) / 2, (screen.height() - 600) / 2 + 292);
    } else {
        // Port windows are staggered in three places by the port's index, so that neighbouring
        // ports do not cover each other exactly. On a 1920 x 1080 screen index 0 gives (563, 581),
        // index 1 (538, 897) and index 2 (513, 872); index 3 starts again at the first place.
        const int p = HistoryQueue().PortIndex(port);
        int left = (screen.width() - 793) / 2;
        int top = (screen.height() - 600) / 2 + 341;
        if (p % 3 == 1) {
            left -= 25;
            top += 316;
        } else if (p % 3 == 2) {
            left -= 50;
            top += 291;
        }
        move(left, top);
    }
}

TfmHistoryMaint::~TfmHistoryMaint() = default;

void TfmHistoryMaint::Reload()
{
    tHistory &queue = HistoryQueue();
    // In port mode the port's event identifiers are fetched anew here, so a change to the pending
    // events shows only after this method, not after the model's own Reload.
    try {
        // Only the rows shown are read, a page at a time.
        if (m_historyMode)
            m_model->ShowRows(std::make_unique<TEventRows>(queue.HistoryFile()));
        else
            m_model->ShowRows(std::make_unique<TEventRows>(queue.PendingFile(), queue.GetPortIds(m_port)));
    } catch (const std::exception &) {
        // No history to read: the one empty row.
        m_model->ShowEvents({});
    }
    FitColumns();
}

void TfmHistoryMaint::FitColumns()
{
    // The columns widen to their widest value among the rows read first (a
    // page or so: ids, dates and times are alike all the way down) and to
    // their captions; never narrower than they were made.
    for (int c = THistoryModel::IdColumn; c < THistoryModel::ColorColumn; ++c) {
        // The marker and the hidden colour column are left out. An "Id" column whose contents need
        // 30 pixels stays at 41; one that needs 70 gets 70.
        m_grid->resizeColumnToContents(c);
        m_grid->setColumnWidth(c, std::max(m_minimumWidths[size_t(c)], m_grid->columnWidth(c)));
    }
}

QStringList TfmHistoryMaint::RowIds() const
{
    // An empty grid gives a list with one empty text, because the model reports at least one row.
    QStringList ids;
    for (int r = 0; r < m_model->rowCount(); ++r)
        ids.append(m_model->IdAt(r));
    return ids;
}

std::vector<int> TfmHistoryMaint::SelectedRows() const
{
    std::vector<int> rows;
    for (const QItemSelectionRange &range : m_grid->selectionModel()->selection())
        for (int r = range.top(); r <= range.bottom(); ++r)
            rows.push_back(r);
    // The selection's ranges come in no set order. Callers rely on an ascending list without
    // repeats: ranges 5-6 and 2-3 give 2, 3, 5, 6, with front() the top row and back() the bottom
    // one.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void TfmHistoryMaint::MoveTo(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    m_grid->clearSelection();
    // The current cell must move along with the selection, because "<" and ">" count from it.
    m_grid->setCurrentIndex(m_model->index(row, THistoryModel::IdColumn));
    m_grid->selectRow(row);
}

void TfmHistoryMaint::btnRetryClick()
{
    tHistory &queue = HistoryQueue();
    QStringList ports;
    for (int row : SelectedRows()) {
        const QString id = m_model->IdAt(row);
        if (id.isEmpty())
            continue;
        // A port window only gives the message for live events and requeues nothing; the rest of
        // the loop is for history mode.
        if (!m_historyMode) {
            // A pending event runs again by itself; it must be cancelled
            // before it can be retried.
            if (std::unique_ptr<tHistoryEvent> event = queue.FindQueuedEvent(id); event && event->IsLive())
                kwa::ui::showMessage(
                    QStringLiteral("Event ") + id + QStringLiteral(" must be canceled first"));
            continue;
        }
        std::unique_ptr<tHistoryEvent> event = queue.FindHistoryEvent(id);
        if (!event || event->IsUnreadable())
            continue;
        if (event->IsLive()) {
            kwa::ui::showMessage(QStringLiteral("Event ") + id + QStringLiteral(" must be canceled first"));
            continue;
        }
        // The event window shows both counters plus one, so -1 reads as 0 there and the event
        // starts over as if it had not been retried.
        event->RetryCount = -1;
        event->DeferCount = -1;
        event->LastAttempt = 0.0;
        event->Status = HsPending;
        event->Step = HsPending;
        event->QueueTime = PollNow();
        // The event goes back to its own port; the queue time above is now, not the time of the
        // first run.
        event->Location = event->ComPort;
        event->ByCalendar = false;
        event->ScriptId = QStringLiteral("User Retry");
        event->SchedId = QStringLiteral("User");
        queue.RequeueFromHistory(*event, id);
        if (!ports.contains(event->ComPort))
            ports.append(event->ComPort);
    }
    // Ports are started after the loop, each of them once, so that the chosen events are already
    // queued when their port starts.
    for (const QString &port : ports)
        queue.StartPort(port);
    // History mode closes the window even when no row could be retried; closeEvent then tells the
    // queue.
    if (m_historyMode)
        close();
    else
        Reload();
}

void TfmHistoryMaint::btnDeleteClick()
{
    // The single row of an empty grid can be selected too, but stands for no event.
    if (m_model->EventCount() == 0)
        return;
    const std::vector<int> rows = SelectedRows();
    if (rows.empty())
        return;
    tHistory &queue = HistoryQueue();
    std::unique_ptr<IPollProgress> progress = ShowPollProgress(QStringLiteral("Deleting Entries"));
    const int top = rows.front();
    const int bottom = rows.back();
    // The identifiers first: the rows shown are read by position, which the
    // deletions shift.
    std::vector<std::pair<int, QString>> chosen;
    // Working from the bottom up makes the percentage rise: for rows 2, 5 and 10 it is 0 at row
    // 10, 5 * 100 / 8 = 62 at row 5 and 100 at row 2. The test for bottom > top below avoids a
    // division by zero when one row is chosen.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        chosen.emplace_back(*it, m_model->IdAt(*it));
    for (const auto &[row, id] : chosen) {
        if (m_historyMode) {
            queue.DeleteHistoryEvent(id);
        } else {
            // Port mode: the pending event shown; one that runs must be
            // cancelled first.
            std::unique_ptr<tHistoryEvent> event = queue.FindQueuedEvent(id);
            if (!event)
                continue;
            // Only a running event is refused; one that waits, or waits for a retry, is removed
            // without being cancelled first.
            if (event->Status == HsActive) {
                kwa::ui::showMessage(
                    QStringLiteral("Event ") + id + QStringLiteral(" must be canceled first"));
                continue;
            }
            queue.RemovePending(*event);
            event->CallBack(4);
        }
        if (progress && bottom > top)
            progress->SetPercent((bottom - row) * 100 / (bottom - top));
    }
    // The rows below the deleted ones move up; one empty row stays when none
    // is left.
    m_grid->clearSelection();
    // The history source needs only a new count. A port window needs a new source, since its old
    // one was made with the identifiers from before the deletions.
    if (m_historyMode)
        m_model->Reload();
    else
        Reload();
}

void TfmHistoryMaint::btnPropertiesClick()
{
    const std::vector<int> rows = SelectedRows();
    if (rows.empty())
        return;
    const QString id = m_model->IdAt(rows.front());
    if (id.isEmpty())
        return;
    // The event is looked up again by identifier in the store that fits the mode; it may be gone
    // since the row was read, and then nothing opens.
    std::unique_ptr<tHistoryEvent> event
        = m_historyMode ? HistoryQueue().FindHistoryEvent(id) : HistoryQueue().FindQueuedEvent(id);
    if (!event)
        return;
    TfmHistoryEventMaint window(*event, this);
    window.exec();
}

void TfmHistoryMaint::CancelRows(const std::vector<int> &rows)
{
    tHistory &queue = HistoryQueue();
    // The identifiers first: the rows are read by position.
    QStringList ids;
    for (int row : rows)
        if (const QString id = m_model->IdAt(row); !id.isEmpty())
            ids.append(id);
    for (const QString &id : ids) {
        std::unique_ptr<tHistoryEvent> event = queue.FindQueuedEvent(id);
        if (!event)
            continue;
        // A waiting event is cancelled here by changing its record. A running one is left
        // unchanged: its machine's session is asked to cancel, if there is a session starter.
        // Events in other states are passed over.
        if (event->Status == HsPending || event->Status == HsRetry) {
            event->Status = HsUserCancel;
            event->Location = HistoryName;
            queue.UpdateEvent(*event);
            event->CallBack(4);
        } else if (event->Status == HsActive) {
            if (ISessionStarter *starter = SessionStarter())
                starter->CancelMachineSession(event->MachineId);
        }
    }
    Reload();
}

void TfmHistoryMaint::btnCancelEventClick()
{
    CancelRows(SelectedRows());
}

void TfmHistoryMaint::btnCancelAllClick()
{
    std::vector<int> rows;
    // EventCount is 0 for an empty grid, where rowCount would give 1. Rows not yet in the model's
    // cache are read page by page as CancelRows collects the identifiers.
    for (int i = 0; i < m_model->EventCount(); ++i)
        rows.push_back(i);
    CancelRows(rows);
}

void TfmHistoryMaint::closeEvent(QCloseEvent *event)
{
    // There may be no queue when the window closes, so the pointer is tested first.
    if (tHistory *queue = HistoryQueueIfAny())
        queue->PortWindowClosed(m_port);
    QWidget::closeEvent(event);
}

// --- event window ---------------------------------------------------------------------------

TfmHistoryEventMaint::TfmHistoryEventMaint(const tHistoryEvent &event, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("fmHistoryEventMaint"));
    setWindowTitle(EventItemName(event));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout();
    layout->addLayout(form);
    const QDateTime when = DaysToDateTime(event.QueueTime);
    const QLocale locale;
    // The texts are taken from the event here and the event itself is not kept, so the window
    // shows it as it was when opened.
    const std::pair<QString, QString> fields[] = {
        {QStringLiteral("Event Id"), event.HisEvId},
        {QStringLiteral("Machine Id"), event.MachineId},
        {QStringLiteral("Type"), EventTypeText(event)},
        {QStringLiteral("Event Name"), EventItemName(event)},
        {QStringLiteral("Successful"), tHistory::StatusText(event.Status)},
        {QStringLiteral("Date"), locale.toString(when.date(), QLocale::ShortFormat)},
        {QStringLiteral("Time"), locale.toString(when.time(), LongTimeFormat(locale))},
        {QStringLiteral("Mode"), event.Location},
        {QStringLiteral("State"), tHistory::StatusText(event.Step)},
        {QStringLiteral("Initial Retry Count"), QString::number(event.RetryCount + 1)},
        {QStringLiteral("Deferred Retry Count"), QString::number(event.DeferCount + 1)},
        {QStringLiteral("Started By Calendar"),
            event.ByCalendar ? QStringLiteral("True") : QStringLiteral("False")},
        {QStringLiteral("Schedule Id"), event.SchedId},
        {QStringLiteral("Script Id"), event.ScriptId},
        {QStringLiteral("ComPort"), event.ComPort},
    };
    for (const auto &[label, text] : fields) {
        auto *edit = new QLineEdit(text, this);
        edit->setReadOnly(true);
        // The label doubles as the object name by which Field finds the box, so two fields must
        // not share a label.
        edit->setObjectName(label);
        form->addRow(label, edit);
    }
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("btnClose"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(close);
}

TfmHistoryEventMaint::~TfmHistoryEventMaint() = default;

QString TfmHistoryEventMaint::Field(const QString &label) const
{
    // A label that names no box gives an empty text, the same as a field that is empty.
    const auto *edit = findChild<QLineEdit *>(label);
    return edit ? edit->text() : QString();
}
