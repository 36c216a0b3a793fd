/*
 * Drives the window that lists the stored polls and previews, prints, deletes, exports and
 * consolidates them. Two cursors run side by side: the shared poll index, from which reports and
 * exports take their poll, and the window's own m_local, which feeds the grid and may hide the
 * financial parts. FollowGridRow and HighlightCursorRow bring both to the same poll id, so an
 * action that moves the shared cursor has to put it back. Exports also run through a hook without
 * a visible window, which is why the export file names are kept outside the class.
 */
#include "reports/all_polls_browser.h"

#include "core/global_databases.h"
#include "core/kdb_backup.h"
#include "core/object_record.h"
#include "core/settings_file.h"
#include "platform/commands/shell_hooks.h"
#include "platform/dataui/db_grid.h"
#include "platform/db/table.h"
#include "platform/db/table_model.h"
#include "platform/eventloop/event_loop.h"
#include "platform/paths/paths.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/item_keys.h"
#include "platform/ui/message_dialogs.h"
#include "platform/ui/push_button.h"
#include "registers/ecr.h"
#include "registers/ecr_rpt.h"
#include "registers/form_factories.h"
#include "registers/stored_polls.h"
#include "reportdata/poll_export.h"
#include "reports/consolidation.h"
#include "reports/ecr_rpt3000_form.h"
#include "reports/ecr_rpt_form.h"
#include "reports/ecr_rpt_opt_kwa3000.h"
#include "reports/kwa3000_report_forms.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QPointer>
#include <QSet>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

using kwa::db::Table;

namespace {

const QString PollIdField = QStringLiteral("Poll Id");
const QString ClassField = QStringLiteral("EcrRptClass");
const QString ReportNameField = QStringLiteral("Report Name");

// The order counts: PollIdAt reads the poll id from column 0, and DBGrid1TitleClick turns a column
// number into a field name through this list.
const QStringList GridColumns {QStringLiteral("Poll Id"), QStringLiteral("Machine Id"), QStringLiteral("Report Name"),
    QStringLiteral("Poll Date"), QStringLiteral("Ecr Date"), QStringLiteral("Poll Type"), QStringLiteral("Polled Area"),
    QStringLiteral("Z Counter"), QStringLiteral("Data Type"), QStringLiteral("From Date"), QStringLiteral("To Date"),
    QStringLiteral("Store Number"), QStringLiteral("Machine Number"), QStringLiteral("ROM")};

const QString FinancialPartsMessage
    = QStringLiteral("You can not delete the individual parts of the \r\nfinancial report separately.  If you wish "
                     "to delete these \r\nrecords please delete the financial report record.");

// The values are the positions in the constructor's button list, whose loop index is handed to
// Navigate. A button moved there has to move here too.
enum NavigateButton
{
    nbFirst,
    nbPrior,
    nbNext,
    nbLast,
    nbDelete
};

bool ContainsAny(const QString &text, std::initializer_list<const char *> parts)
{
    // Each part is looked for anywhere in the text and in any case, so a short class name also
    // matches the longer names that contain it.
    for (const char *part : parts)
        if (text.contains(QLatin1String(part), Qt::CaseInsensitive))
            return true;
    return false;
}

// A part of the financial chain, by its class.
bool IsFinancialPart(const QString &className)
{
    // The sales and labour class contains "tEcrRptKwa3000Sales" but is no financial part, so its
    // name is cut out first. "tEcrRptKwa3000SalesLabor" leaves an empty text and gives false;
    // "tEcrRptKwa3000Sales" is left as it is and gives true.
    QString name = className;
    name.remove(QStringLiteral("tEcrRptKwa3000SalesLabor"), Qt::CaseInsensitive);
    return ContainsAny(name,
        {"tEcrRptKwa3000Memo", "tEcrRptKwa3000Receipts", "tEcrRptKwa3000Rcpts", "tEcrRptKwa3000SysBal",
            "tEcrRptKwa3000TblSrvc", "tEcrRptKwa3000Sales"});
}

bool IsFinancialReport(const QString &className)
{
    return ContainsAny(className, {"tEcrRptKwa3000Financial", "tEcrRptKwa3000Fncl"});
}

// The row filter of the financial parts ("Reporting"/"Kwa3000Fncl").
bool ShowsRow(Table &row)
{
    const QString cls = row.fieldByName(ClassField).asString();
    if (ContainsAny(cls,
            {"tEcrRptKwa3000Memo", "tEcrRptKwa3000Receipts", "tEcrRptKwa3000Rcpts", "tEcrRptKwa3000SysBal",
                "tEcrRptKwa3000TblSrvc"}))
        return false;
    // Sales is told by its report name, because its class text would also match
    // tEcrRptKwa3000SalesLabor, whose rows this filter lets through.
    return row.fieldByName(ReportNameField).asString() != QLatin1String("Sales");
}

Table *PollIndex()
{
    // Null while the data module does not exist; callers that may run then have to test the
    // result.
    TdmAllPolls *module = dmAllPolls();
    return module ? module->tblAllPolls() : nullptr;
}

void MakePollIndexReady()
{
    // The report object serves only to reach OpenAllPolls and is gone when this function returns.
    tEcrRpt temporary;
    temporary.OpenAllPolls();
}

QString ErrorText(const std::exception &e)
{
    // The program's own exceptions carry their text as a QString; other errors have only what(),
    // which is read as UTF-8.
    if (const auto *ex = dynamic_cast<const Exception *>(&e))
        return ex->message();
    return QString::fromUtf8(e.what());
}

// The export under way, and the file of the last automatic export: the
// reports read behind a chain's first report add to the file it wrote.
QString CurrentExport;
// Kept outside the window because the export hook makes a new TfrmAllPolls for each call: a member
// would be gone by the time the next report of the chain asks for the file.
QString ChainExportFile;

// The reports read behind a time period or time keeping report, which export
// into the file their first report named.
bool IsChainSubReport(const QString &className)
{
    return ContainsAny(className,
        {"tEcrRptKwa3000ClkPnchs", "tEcrRptKwa3000TpGrp", "tEcrRptKwa3000TpEatIn", "tEcrRptKwa3000TpTakeOut",
            "tEcrRptKwa3000TpTrack1", "tEcrRptKwa3000TpTrack2"});
}

// Runs the clean-up when it goes out of scope, also after an error.
class TScopeExit
{
public:
    explicit TScopeExit(std::function<void()> fn)
        : m_fn(std::move(fn))
    { }
    ~TScopeExit()
    {
        // The destructor may run while another error is on its way up, and a second one leaving it
        // would end the program. Errors of the clean-up are therefore dropped.
        try {
            m_fn();
        } catch (...) {
        }
    }
    // A copy would run the clean-up a second time.
    TScopeExit(const TScopeExit &) = delete;
    TScopeExit &operator=(const TScopeExit &) = delete;

private:
    std::function<void()> m_fn;
};

} // namespace

// ---------------------------------------------------------------------------
// Report objects of polls

TPollReportObject MakePollReportObject(Table &pollIndexRow)
{
    // The report is sought in steps: the machine's own report of that class, else a new blank one
    // owned by the machine, else a new blank one owned by a driver object made from "EcrClass".
    // made.report points to the result in each case and is null when there is none; made.made is
    // filled only when the object was created here.
    TPollReportObject made;
    const QString reportClass = pollIndexRow.fieldByName(ClassField).asString();
    const QString driverClass = pollIndexRow.fieldByName(QStringLiteral("EcrClass")).asString();
    // Without a registered hook, or when it finds no machine of that id, made.machine stays empty
    // and the later steps apply.
    if (const auto find = kwa::commands::hook<kwa::hooks::FindMachineEcr>(kwa::hooks::names::FindMachineEcr))
        made.machine = find(pollIndexRow.fieldByName(QStringLiteral("Machine Id")).asString());
    if (made.machine) {
        for (tEcrRpt *report : made.machine->RptList()) {
            if (report && report->ClassName() == reportClass) {
                // This report belongs to the machine's list, so made.made stays empty and the
                // result does not delete it.
                made.report = report;
                return made;
            }
        }
    }
    try {
        std::unique_ptr<TObject> object = StreamableClassByName(reportClass).CreateBlank();
        if (auto *report = dynamic_cast<tEcrRpt *>(object.get())) {
            // Released only once the cast has shown a report; an object of another class is still
            // freed by the unique_ptr.
            object.release();
            made.made.reset(report);
            made.report = report;
        }
    } catch (const Exception &) {
        return made; // a class of no register line of this program
    }
    if (!made.report)
        return made;
    if (made.machine) {
        made.report->SetOwner(made.machine.get());
    } else if (!driverClass.isEmpty()) {
        try {
            // The driver is kept in the result because the report gets only a plain pointer to its
            // owner. The caller has to hold the whole result for as long as it uses the report.
            made.driver = StreamableClassByName(driverClass).CreateBlank();
            made.report->SetOwner(made.driver.get());
        } catch (const Exception &) {
            // No driver of that class: the report works without an owner.
        }
    }
    return made;
}

void DeletePollReportRows(Table &pollIndexRow)
{
    // Serves as the before-delete handler of the poll-index cursors, so that a poll's report rows
    // go along with its index row. An error raised here passes through deleteRecord to
    // DeleteTogether, which then does not commit.
    const int pollId = pollIndexRow.fieldByName(PollIdField).asInteger();
    TPollReportObject object = MakePollReportObject(pollIndexRow);
    std::shared_ptr<kwa::db::Database> db;
    QString tableName;
    bool opened = false;
    if (object.report) {
        try {
            db = OpenEngineDatabase(object.report->DataBaseName());
            tableName = object.report->TableName();
            // A trial opening: a missing report object, database or table is noticed here and told
            // to the user before a row is touched.
            Table table(db, tableName);
            table.open();
            table.close();
            opened = true;
        } catch (const std::exception &) {
        }
    }
    if (!opened) {
        kwa::ui::showMessage(QStringLiteral("Error. Table could not be opened."));
        // DeleteTogether knows this error by its opening words, "The rows of poll", and shows no
        // second message for it. The wording has to change in both places.
        throw Exception(QStringLiteral("The rows of poll %1 could not be deleted.").arg(pollId));
    }
    DeletePollRows(db, tableName, pollId);
}

// ---------------------------------------------------------------------------
// The window

TfrmAllPolls::TfrmAllPolls(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAllPolls"));
    setWindowTitle(QStringLiteral("All Polls"));

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto *top = new QHBoxLayout(Panel1);
    DBNavigator = new QWidget(Panel1);
    DBNavigator->setObjectName(QStringLiteral("DBNavigator"));
    auto *nav = new QHBoxLayout(DBNavigator);
    nav->setContentsMargins(0, 0, 0, 0);
    const std::pair<const char *, const char *> buttons[] = {
        {"nbFirst", "|<"}, {"nbPrior", "<"}, {"nbNext", ">"}, {"nbLast", ">|"}, {"nbDelete", "-"}};
    for (int i = 0; i < 5; ++i) {
        auto *b = new QToolButton(DBNavigator);
        b->setObjectName(QLatin1String(buttons[i].first));
        b->setText(QLatin1String(buttons[i].second));
        nav->addWidget(b);
        // The index is captured by value, since the loop variable is gone when the button is
        // clicked.
        connect(b, &QToolButton::clicked, this, [this, i] { Navigate(i); });
    }
    top->addWidget(DBNavigator);
    Panel2 = new QWidget(Panel1);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto *actions = new QHBoxLayout(Panel2);
    actions->setContentsMargins(0, 0, 0, 0);
    auto button = [&](const char *name, const QString &text) {
        return kwa::ui::addPushButton(Panel2, actions, name, text);
    };
    btnPrint = button("btnPrint", QStringLiteral("&Print"));
    btnExport = button("btnExport", QStringLiteral("&Export"));
    cbxZeroSkip = new QCheckBox(QStringLiteral("Zero Skip"), Panel2);
    cbxZeroSkip->setObjectName(QStringLiteral("cbxZeroSkip"));
    actions->addWidget(cbxZeroSkip);
    btnCons = button("btnCons", QStringLiteral("&Consolidate"));
    BtnPreview = button("BtnPreview", QStringLiteral("Pre&view"));
    top->addWidget(Panel2);
    top->addStretch();
    TableExport = new TKDBBackup(this);
    TableExport->setObjectName(QStringLiteral("TableExport"));

    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->horizontalHeader()->setSectionsClickable(true);
    DBGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Both the view and its viewport are watched: key events reach the view itself, mouse presses
    // its viewport.
    DBGrid1->installEventFilter(this);
    DBGrid1->viewport()->installEventFilter(this);
    kwa::ui::passTabOn(DBGrid1);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Panel1);
    layout->addWidget(DBGrid1, 1);
    resize(1000, 600);

    // FormCreate.
    cbxZeroSkip->setChecked(OpenSettingsFile(QStringLiteral("Reports"))->readBool(QStringLiteral("Zero Skip"), true));
    const bool hideParts
        = OpenSettingsFile(QStringLiteral("Reporting"))->readBool(QStringLiteral("Kwa3000Fncl"), false);
    // Has to come before m_local is built, which takes its database and table name from the shared
    // index.
    MakePollIndexReady();
    Table *polls = PollIndex();
    // The shared index and m_local both get the handler, so a poll deleted through either cursor
    // takes its report rows along.
    dmAllPolls()->SetBeforeDelete(DeletePollReportRows);
    m_local = new Table(polls->database(), polls->tableName(), this);
    m_local->setObjectName(QStringLiteral("tblLocalAllPolls"));
    m_local->setFilterPredicate(ShowsRow);
    // The predicate is in place in any case but hides rows only while the setting is true; by
    // default the grid shows the financial parts too.
    m_local->setFiltered(hideParts);
    m_local->events().beforeDelete = DeletePollReportRows;
    m_local->open();
    m_local->last();

    m_model = new kwa::db::TableModel(m_local, this);
    m_model->setColumns(GridColumns);
    // Comes before the connections below: setModel gives the view a new selection model, and
    // currentRowChanged has to be connected on that one.
    DBGrid1->setModel(m_model);
    kwa::dataui::countRowsWhenFar(DBGrid1, [this]() { return m_model; });

    connect(cbxZeroSkip, &QCheckBox::clicked, this, &TfrmAllPolls::cbxZeroSkipClick);
    connect(BtnPreview, &QPushButton::clicked, this, &TfrmAllPolls::BtnPreviewClick);
    connect(btnPrint, &QPushButton::clicked, this, &TfrmAllPolls::btnPrintClick);
    connect(btnExport, &QPushButton::clicked, this,
        [this] { Guarded([this] { btnExportClick(TExportSender::ExportButton); }); });
    connect(btnCons, &QPushButton::clicked, this, [this] { Guarded([this] { btnConsClick(); }); });
    // The keys move through the polls from the start.
    DBGrid1->setFocus();
    connect(DBGrid1, &QTableView::doubleClicked, this, [this] { BtnPreviewClick(); });
    connect(DBGrid1, &QTableView::clicked, this, &TfrmAllPolls::DBGrid1CellClick);
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this, &TfrmAllPolls::DBGrid1TitleClick);
    // Whatever moves the grid's current row (a click, the arrow and page
    // keys, the navigator) moves the poll the buttons act on.
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        [this](const QModelIndex &current) { FollowGridRow(current.row()); });
}

TfrmAllPolls::~TfrmAllPolls()
{
    FormClose();
}

void TfrmAllPolls::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_highlighted) {
        // The window opens on the last poll, highlighted. (A hidden browser
        // that exports the poll just stored leaves the poll index alone.)
        m_highlighted = true;
        HighlightCursorRow();
    }
    kwa::eventloop::processMessages();
}

void TfrmAllPolls::closeEvent(QCloseEvent *event)
{
    FormClose();
    QDialog::closeEvent(event);
}

void TfrmAllPolls::done(int result)
{
    FormClose();
    QDialog::done(result);
}

void TfrmAllPolls::FormClose()
{
    // Closing the window, ending the dialog and the destructor can each lead here for the same
    // window; only the first call does the work.
    if (m_closed)
        return;
    m_closed = true;
    if (Table *polls = PollIndex(); polls && polls->isOpen()) {
        try {
            // The shared index outlives this window, so the order chosen by a title click is taken
            // off again. An error is dropped because this also runs from the destructor.
            polls->setIndexName(QString());
        } catch (...) { }
    }
    if (m_local && m_local->isOpen())
        m_local->close();
}

void TfrmAllPolls::cbxZeroSkipClick()
{
    // The constructor reads the same entry, so the next window starts with this choice.
    OpenSettingsFile(QStringLiteral("Reports"))->writeBool(QStringLiteral("Zero Skip"), cbxZeroSkip->isChecked());
}

bool TfrmAllPolls::eventFilter(QObject *watched, QEvent *event)
{
    // The modifier test accepts Delete alone or with just the keypad flag. With no modifier both
    // sides equal KeypadModifier; with Ctrl or Shift the left side has one more bit, and the key
    // is not taken for a deletion.
    if (watched == DBGrid1 && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete
        && (static_cast<QKeyEvent *>(event)->modifiers() | Qt::KeypadModifier) == Qt::KeypadModifier) {
        // Delete in the grid is the navigator's "-": it asks first.
        Navigate(nbDelete);
        return true;
    }
    if (watched == DBGrid1 && event->type() == QEvent::KeyPress && !m_ctrlMove) {
        // The grid's own Ctrl with an arrow, page, Home or End key moves the
        // current row, and so the poll, without the highlight: the key is
        // run here and the row it reached highlighted, so that the poll the
        // buttons act on is the one shown.
        const auto *key = static_cast<QKeyEvent *>(event);
        static const QSet<int> moves {
            Qt::Key_Up, Qt::Key_Down, Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Home, Qt::Key_End};
        // Ctrl together with Shift is left to the grid's own handling.
        if ((key->modifiers() & Qt::ControlModifier) && !(key->modifiers() & Qt::ShiftModifier)
            && moves.contains(key->key())) {
            // The event sent below passes through this filter again. The flag lets it by the
            // second time; without it the filter would call itself without end.
            m_ctrlMove = true;
            QCoreApplication::sendEvent(DBGrid1, event);
            m_ctrlMove = false;
            const QModelIndex current = DBGrid1->currentIndex();
            // The row is selected only when the grid has left it without the highlight, which then
            // replaces the former selection.
            if (current.isValid() && !DBGrid1->selectionModel()->isRowSelected(current.row(), QModelIndex()))
                DBGrid1->selectionModel()->select(
                    current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            return true;
        }
    }
    // Shift is remembered here because DBGrid1CellClick receives only an index and cannot see
    // which keys were held.
    if (event->type() == QEvent::KeyPress)
        m_shiftDown = static_cast<QKeyEvent *>(event)->modifiers() & Qt::ShiftModifier;
    else if (event->type() == QEvent::KeyRelease && !(static_cast<QKeyEvent *>(event)->modifiers() & Qt::ShiftModifier))
        m_shiftDown = false;
    else if (event->type() == QEvent::MouseButtonPress)
        // A click with Shift held counts as the held key of the grid.
        m_shiftDown = m_shiftDown || (static_cast<QMouseEvent *>(event)->modifiers() & Qt::ShiftModifier);
    return QDialog::eventFilter(watched, event);
}

int TfrmAllPolls::PollIdAt(int row) const
{
    // Column 0 is "Poll Id". The edit role is asked for the value itself, not for its display
    // text.
    const QModelIndex index = m_model->index(row, 0);
    return m_model->data(index, Qt::EditRole).toInt();
}

bool TfrmAllPolls::PositionPollIndex(int pollId)
{
    // Moves only the shared index. The result is false when there is no data module or no poll of
    // that id, and callers then skip the poll.
    Table *polls = PollIndex();
    if (!polls)
        return false;
    if (!polls->isOpen())
        MakePollIndexReady();
    return polls->locate(PollIdField, pollId);
}

void TfrmAllPolls::DBGrid1CellClick(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    const int clicked = PollIdAt(index.row());
    PositionPollIndex(clicked);
    m_model->setCurrentRow(index.row());

    QItemSelectionModel *selection = DBGrid1->selectionModel();
    // The anchor is a poll id and not a row number, so it still names the same poll after the grid
    // is sorted anew; 0 means that no row has been clicked yet. With the anchor 7 and a click on
    // 12, the rows from poll 7 down to poll 12 are selected.
    if (m_shiftDown && selection->hasSelection() && m_anchorPollId != 0) {
        const int low = std::min(m_anchorPollId, clicked);
        const int high = std::max(m_anchorPollId, clicked);
        // From the row of the lower poll id on, in the grid's order, to the
        // row of the higher one (or the end).
        int row = -1;
        for (int r = 0;; ++r) {
            // The model loads its rows in portions and rowCount tells only those loaded so far.
            // More are fetched until row r exists or none are left.
            while (r >= m_model->rowCount() && m_model->canFetchMore())
                m_model->fetchMore();
            if (r >= m_model->rowCount())
                break;
            if (PollIdAt(r) == low) {
                row = r;
                break;
            }
        }
        if (row >= 0) {
            for (int r = row;; ++r) {
                while (r >= m_model->rowCount() && m_model->canFetchMore())
                    m_model->fetchMore();
                if (r >= m_model->rowCount())
                    break;
                // Select without a clear adds the row to those already highlighted.
                selection->select(
                    m_model->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
                if (PollIdAt(r) == high)
                    break;
            }
        }
    }
    // A click with Shift moves the anchor too, so the next range starts from the row clicked last.
    m_anchorPollId = clicked;
    // Used up by this click; the next mouse press with Shift held sets it again.
    m_shiftDown = false;
}

QList<int> TfrmAllPolls::SelectedPollIds() const
{
    // Poll ids are collected instead of rows, because the callers move cursors and delete polls,
    // after which row numbers no longer name the same polls.
    QList<int> ids;
    for (const QModelIndex &index : DBGrid1->selectionModel()->selectedRows())
        ids.append(PollIdAt(index.row()));
    return ids;
}

void TfrmAllPolls::DBGrid1TitleClick(int column)
{
    Table *polls = PollIndex();
    if (!polls || column < 0 || column >= GridColumns.size())
        return;
    const QString field = GridColumns[column];
    // No value means that the column has no suitable index and the order stays as it is. An empty
    // name is a real choice: the table's default order.
    std::optional<QString> chosen;
    const kwa::db::TableDef &def = polls->tableDef();
    if (field == QLatin1String("Poll Id") || field == QLatin1String("Machine Id")) {
        chosen = QString();
    } else {
        for (const kwa::db::IndexDef &index : def.indexes) {
            // Only an index on this one field counts; one that merely starts with the field is
            // passed over.
            if (index.fields.size() == 1 && index.fields.first() == field) {
                chosen = index.name;
                break;
            }
        }
    }
    if (!chosen)
        return;
    // Both cursors get the same order, so that the shared index and the grid agree on it.
    polls->setIndexName(*chosen);
    m_local->setIndexName(*chosen);
    // The grid is read anew in the new order; the poll stays highlighted.
    HighlightCursorRow();
}

void TfrmAllPolls::DoAReport(bool print)
{
    Table *polls = PollIndex();
    if (!polls || !polls->isOpen() || !polls->hasCurrentRow())
        return;
    // Held until the end of the function, so that the report's owner is alive while Present runs.
    TPollReportObject object = MakePollReportObject(*polls);
    if (!object.report) {
        kwa::ui::showMessage(QStringLiteral("Not a valid report."));
        return;
    }
    ZeroSkip = cbxZeroSkip->isChecked();
    const QString index = polls->indexName();
    const int pollId = polls->fieldByName(PollIdField).asInteger();
    try {
        // The report runs with the index in its default order, and the user's order comes back
        // below. Each change of order is followed by a locate, so that the cursor is sure to stand
        // on this poll.
        polls->setIndexName(QString());
        polls->locate(PollIdField, pollId);
        object.report->Present(print, pollId);
    } catch (const std::exception &e) {
        kwa::ui::showMessage(QStringLiteral("The report could not be shown: ") + ErrorText(e));
    }
    try {
        // Present may have closed the index or set its order, so both are looked at again before
        // anything is restored.
        if (polls->isOpen() && polls->indexName() != index) {
            polls->setIndexName(index);
            polls->locate(PollIdField, pollId);
        }
    } catch (...) { }
}

void TfrmAllPolls::BtnPreviewClick()
{
    if (m_presenting)
        return; // a second click while the preview runs does nothing
    m_presenting = true;
    try {
        DoAReport(false);
    } catch (...) {
        // Reset after an error as well, otherwise no further preview would start in this window.
        m_presenting = false;
        throw;
    }
    m_presenting = false;
}

void TfrmAllPolls::btnPrintClick()
{
    for (int pollId : SelectedPollIds()) {
        if (PositionPollIndex(pollId))
            DoAReport(true);
    }
    // The loop leaves the shared index on the last poll printed; this takes it back to the grid's
    // current row. Without a current row the number is -1 and FollowGridRow does nothing.
    FollowGridRow(DBGrid1->currentIndex().row());
}

void TfrmAllPolls::Navigate(int button)
{
    // The cursor first goes to the row current in the grid, so that "next" and "prior" count from
    // the row the user sees.
    if (m_local->isOpen() && m_local->hasCurrentRow() && DBGrid1->currentIndex().isValid())
        m_model->setCurrentRow(DBGrid1->currentIndex().row());
    switch (button) {
    case nbFirst:
        m_local->first();
        break;
    case nbPrior:
        m_local->prior();
        break;
    case nbNext:
        m_local->next();
        break;
    case nbLast:
        m_local->last();
        break;
    case nbDelete:
        DeletePolls();
        // DeletePolls sets the highlight itself when it has deleted something. When the user
        // cancels, the selection stays as it was.
        return;
    }
    HighlightCursorRow();
}

void TfrmAllPolls::FollowGridRow(int row)
{
    if (row < 0 || !m_local->isOpen())
        return;
    // Takes both cursors to the row: m_local through the model, the shared index through the poll
    // id.
    m_model->setCurrentRow(row);
    PositionPollIndex(PollIdAt(row));
}

void TfrmAllPolls::HighlightCursorRow()
{
    // With no poll to stand on, for example after the last one was deleted, nothing stays
    // highlighted.
    if (!m_local->isOpen() || !m_local->hasCurrentRow()) {
        DBGrid1->selectionModel()->clear();
        return;
    }
    // Read before the selection changes, because that change calls FollowGridRow, which moves the
    // cursor.
    const int pollId = m_local->fieldByName(PollIdField).asInteger();
    const int row = m_model->currentRow();
    if (row < 0)
        return;
    // The current column is kept; without a current cell it is -1, which becomes 0.
    const QModelIndex index = m_model->index(row, std::max(0, DBGrid1->currentIndex().column()));
    DBGrid1->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    DBGrid1->scrollTo(index);
    // Also when the row was current already (the grid read anew).
    PositionPollIndex(pollId);
}

QList<int> TfrmAllPolls::FinancialChain(int pollId)
{
    // The financial row and the parts that follow it: consecutive poll ids,
    // part names, the same machine and the same poll date. A row that does
    // not belong (another machine's poll) ends the chain.
    static const QStringList partNames {QStringLiteral("Financial"), QStringLiteral("Sales"),
        QStringLiteral("Receipts"), QStringLiteral("Memo"), QStringLiteral("System Balancing"),
        QStringLiteral("Table Service")};
    // A cursor of its own, without the filter: m_local may be hiding the very parts sought here,
    // and neither it nor the shared index is moved by the search.
    Table reader(m_local->database(), m_local->tableName());
    reader.open();
    QList<int> chain;
    if (!reader.locate(PollIdField, pollId))
        return chain;
    const QString machine = reader.fieldByName(QStringLiteral("Machine Id")).asString();
    const QDate day = reader.fieldByName(QStringLiteral("Poll Date")).asDateTime().date();
    chain.append(pollId);
    // Six is the financial row with its five parts. For the financial poll 100 the ids 101 to 105
    // are tried; if 103 is missing, the chain is 100, 101, 102.
    for (int next = pollId + 1; chain.size() < 6; ++next) {
        if (!reader.locate(PollIdField, next))
            break;
        // "Financial" is among the part names, so the class is tested as well. Otherwise a second
        // financial report of the same machine and day, polled directly afterwards, would be taken
        // into this chain.
        if (!partNames.contains(reader.fieldByName(ReportNameField).asString())
            || reader.fieldByName(QStringLiteral("Machine Id")).asString() != machine
            || reader.fieldByName(QStringLiteral("Poll Date")).asDateTime().date() != day
            || IsFinancialReport(reader.fieldByName(ClassField).asString()))
            break;
        chain.append(next);
    }
    return chain;
}

bool TfrmAllPolls::DeleteTogether(const QList<int> &pollIds)
{
    // One transaction covers all the ids. The commit stands behind the last deletion, so an error
    // on any poll skips it for the whole list.
    kwa::db::Transaction transaction(*m_local->database());
    try {
        for (int pollId : pollIds) {
            if (!m_local->locate(PollIdField, pollId)) {
                // Hidden by the filter: delete it through an unfiltered cursor.
                Table other(m_local->database(), m_local->tableName());
                // The handler belongs to the cursor, not to the table. Without it here, the hidden
                // part's index row would go and its report rows would stay.
                other.events().beforeDelete = DeletePollReportRows;
                other.open();
                if (other.locate(PollIdField, pollId))
                    other.deleteRecord();
                continue;
            }
            m_local->deleteRecord();
        }
        transaction.commit();
        return true;
    } catch (const std::exception &e) {
        // The handler has told the user why; anything else is told here.
        if (!dynamic_cast<const Exception *>(&e) || !ErrorText(e).startsWith(QLatin1String("The rows of poll")))
            kwa::ui::showMessage(ErrorText(e));
        return false;
    }
}

void TfrmAllPolls::DeletePolls()
{
    QList<int> concerned = SelectedPollIds();
    // With two or more rows highlighted the selection counts; with one or none it is the poll on
    // which the cursor stands.
    if (concerned.size() <= 1) {
        concerned.clear();
        if (m_local->hasCurrentRow())
            concerned.append(m_local->fieldByName(PollIdField).asInteger());
    }
    if (concerned.isEmpty())
        return;

    // Class names of the rows concerned.
    QList<QString> classes;
    {
        // Read without the filter and without moving m_local. An id that is not found adds an
        // empty class, so that classes[i] still belongs to concerned[i].
        Table reader(m_local->database(), m_local->tableName());
        reader.open();
        for (int id : concerned)
            classes.append(reader.locate(PollIdField, id) ? reader.fieldByName(ClassField).asString() : QString());
    }
    // All the classes are looked at before the question is asked, so a single financial part in
    // the selection stops the whole deletion.
    for (const QString &cls : classes) {
        if (IsFinancialPart(cls)) {
            kwa::ui::showMessage(FinancialPartsMessage);
            return;
        }
    }
    if (kwa::ui::messageDlg(QStringLiteral("Confirm Delete"), kwa::ui::DialogType::Confirmation,
            kwa::ui::DialogButton::Ok | kwa::ui::DialogButton::Cancel)
        != kwa::ui::ModalResult::Ok)
        return;

    for (int i = 0; i < concerned.size(); ++i) {
        // A financial report takes its parts along, any other poll goes alone. Each list is a
        // transaction of its own, so polls deleted earlier stay deleted when a later list fails.
        const QList<int> ids = IsFinancialReport(classes[i]) ? FinancialChain(concerned[i]) : QList<int> {concerned[i]};
        if (!ids.isEmpty())
            DeleteTogether(ids);
    }
    // The selection is cleared: the row the cursor went to is highlighted.
    HighlightCursorRow();
}

// ---------------------------------------------------------------------------
// Export

void TfrmAllPolls::Guarded(const std::function<void()> &action)
{
    // Qt does not support exceptions that leave a slot, so errors of the export and the
    // consolidation end here as a message.
    try {
        action();
    } catch (const std::exception &e) {
        kwa::ui::showMessage(ErrorText(e));
    }
}

QString TfrmAllPolls::CurrentExportFile() const
{
    return CurrentExport;
}

void TfrmAllPolls::btnExportClick(TExportSender sender, tEcrRpt *report)
{
    // The sender decides where the file name comes from. None goes on with the export under way,
    // or does nothing when there is none. The others take AllPollsExportFile; a report read behind
    // another one falls back to ChainExportFile; and when the name is still empty, the user is
    // asked.
    const bool consolidated = sender == TExportSender::Consolidate;
    bool preset = false;
    QString file = CurrentExport;
    if (sender != TExportSender::None) {
        TableExport->SetDatabaseName(GetDataAliasName());
        file = AllPollsExportFile;
        if (sender == TExportSender::Report) {
            // The preset name serves this export only.
            AllPollsExportFile.clear();
            if (file.isEmpty() && report && IsChainSubReport(report->ClassName()))
                file = ChainExportFile;
        }
        // True when the name was known beforehand. The closing message appears only after the user
        // has picked the file, so a scheduled export is not held up by it.
        preset = !file.isEmpty();
        if (file.isEmpty()) {
            kwa::ui::FileDialogOptions options;
            options.filter = QStringLiteral("Vantill Export File|*.txt|Excel CSV File|*.csv|All Files|*.*");
            options.defaultExt = QStringLiteral("*.txt");
            file = kwa::ui::getSaveFileName(options);
            // The dialog was cancelled. CurrentExport has not been touched yet and keeps its
            // former value.
            if (file.isEmpty())
                return;
        }
        // The name as a schedule's run emptied it; a name without a folder
        // lies in the program's folder.
        file = kwa::paths::userFile(file);
        const QString folder = QFileInfo(file).absolutePath();
        // mkpath makes the missing folders above it too.
        if (!QFileInfo::exists(folder) && !QDir().mkpath(folder))
            throw Exception(QStringLiteral("The folder %1 could not be made.").arg(folder));
    }
    if (file.isEmpty())
        return;

    // Every export adds to its file: a schedule that starts its file anew
    // empties it once, when its run starts, so that every poll of the run
    // lands in it.
    CurrentExport = file;

    const int format = consolidated ? ConsolidatedExportFormat(ReadExportFormat()) : ReadExportFormat();
    // Only the button looks at the selection. For the other senders the poll is the one on which
    // the shared index stands.
    const QList<int> selected = sender == TExportSender::ExportButton ? SelectedPollIds() : QList<int>();
    if (consolidated || selected.size() < 2) {
        ExportCurrentPoll(format, consolidated);
    } else {
        for (int pollId : selected)
            if (PositionPollIndex(pollId))
                ExportCurrentPoll(format, false);
        // Each selected poll has moved the shared index, which goes back to the grid's current row
        // here.
        FollowGridRow(DBGrid1->currentIndex().row());
    }
    // Remembered only after the export went through: an error above leaves the name of the earlier
    // export in place.
    if (sender == TExportSender::Report)
        ChainExportFile = file;
    if (sender != TExportSender::None && !preset)
        kwa::ui::showMessage(QStringLiteral("Data exported to ") + file);
}

void TfrmAllPolls::ExportCurrentPoll(int format, bool consolidated)
{
    Table *polls = PollIndex();
    if (!polls || !polls->isOpen() || !polls->hasCurrentRow())
        return;
    // The values are copied out of the row because the shared index moves on to the parts below,
    // while the poll's own id is still needed for the way back.
    const TExportPoll poll = TExportPoll::FromPollIndex(*polls);
    const bool framed = consolidated && FramesConsolidatedExport(format, poll);
    if (framed)
        TKDBBackup::AppendLines(CurrentExport, {ConsolidatedHeaderLine(poll)});
    ExportStoredPoll(*TableExport, poll, format, CurrentExport);
    if (framed)
        TKDBBackup::AppendLines(CurrentExport, {ConsolidatedFooterLine()});

    if (!IsFinancialReportClass(poll.EcrRptClass))
        return;
    // The five parts after the financial row, into the same file.
    QList<int> parts = FinancialChain(poll.PollId);
    // The chain begins with the financial row itself, which has been written above.
    if (!parts.isEmpty())
        parts.removeFirst();
    // While the shared index walks through the parts, the grid takes no clicks or keys that would
    // move it. The scope exit enables the grid and returns to the financial row, also when a
    // writer raises an error.
    DBGrid1->setEnabled(false);
    TScopeExit back([&] {
        DBGrid1->setEnabled(true);
        PositionPollIndex(poll.PollId);
    });
    for (int part : parts) {
        // Each part is read from its own index row, since its class leads to a different table.
        if (PositionPollIndex(part))
            ExportStoredPoll(*TableExport, TExportPoll::FromPollIndex(*polls), format, CurrentExport);
    }
}

// ---------------------------------------------------------------------------
// Consolidation

void TfrmAllPolls::btnConsClick()
{
    Table *polls = PollIndex();
    const bool onRow = polls && polls->isOpen() && polls->hasCurrentRow();
    // Asked only when there is a row to judge; without one the second test gives the message about
    // selecting a report.
    if (onRow
        && !TPollConsolidation::CanConsolidate(polls->fieldByName(QStringLiteral("EcrClass")).asString(),
            polls->fieldByName(ClassField).asString())) {
        kwa::ui::showMessage(QStringLiteral("This report cannot be consolidated"));
        return;
    }
    if (!onRow || !DBGrid1->selectionModel()->hasSelection()) {
        kwa::ui::showMessage(
            QStringLiteral("No Reports selected.\r\rYou must click on a report\rbefore consolidating."));
        return;
    }
    TfrmConsolidate dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    Consolidate(dialog.Ranges());
}

void TfrmAllPolls::Consolidate(const TConsolidationRanges &ranges)
{
    Table *polls = PollIndex();
    if (!polls || !polls->isOpen() || !polls->hasCurrentRow())
        return;
    const QString index = polls->indexName();
    polls->setIndexName(QString());
    const int modelPollId = polls->fieldByName(PollIdField).asInteger();
    polls->locate(PollIdField, modelPollId);
    // The class, driver and report name are copied here because the shared index later moves to
    // the new poll.
    const TConsolidationModel model {polls->fieldByName(ClassField).asString(),
        polls->fieldByName(QStringLiteral("EcrClass")).asString(), polls->fieldByName(ReportNameField).asString()};

    auto *status = new TfrmStatus(this);
    status->setAttribute(Qt::WA_DeleteOnClose);
    status->show();
    // The status window deletes itself when it is closed, which the user may do at any time. The
    // QPointer then turns null, and each use below tests it first.
    QPointer<TfrmStatus> statusGuard(status);
    auto say = [&](const char *text) {
        if (statusGuard)
            statusGuard->SetStatus(QLatin1String(text));
    };
    // Both are declared before cleanUp, since locals are destroyed in reverse order: the clean-up
    // runs first and finds them still alive.
    std::unique_ptr<TPollConsolidation> consolidation;
    TPollReportObject object;
    // Whatever happens once the temporary poll may exist, it is removed.
    TScopeExit cleanUp([&] {
        say("Deleting Temporary Report...");
        // Null when the run ended before the consolidation was made, for instance for a poll
        // without a valid report.
        if (consolidation)
            consolidation->Remove();
        say("Closing Tables...");
        if (statusGuard)
            statusGuard->close();
        if (polls->isOpen()) {
            // The order and the poll from before the run come back last, after the temporary poll
            // is gone.
            polls->setIndexName(index);
            polls->locate(PollIdField, modelPollId);
        }
    });

    say("Starting Consolidation...");
    ZeroSkip = cbxZeroSkip->isChecked();
    say("Retrieving Report Object...");
    object = MakePollReportObject(*polls);
    if (!object.report) {
        kwa::ui::showMessage(QStringLiteral("Not a valid report."));
        return;
    }
    say("Initializing Report Table...");
    if (!object.report->OpenRptTable()->isOpen())
        return; // the user has been told that the table is damaged
    consolidation = std::make_unique<TPollConsolidation>(*object.report, model, ranges);
    say("Retrieving Qualifing Polls...");
    // This return goes through the clean-up too, so Remove is called although Build has not run.
    if (consolidation->QualifyingPolls().isEmpty()) {
        kwa::ui::showMessage(QStringLiteral("No reports of selected type in these ranges."));
        return;
    }
    say("Adding Report Fields To SQL...");
    say("Adding Poll IDs To SQL...");
    say("Adding Group By's To SQL...");
    consolidation->SummingSql();
    say("Creating New Report Record...");
    if (statusGuard)
        statusGuard->ShowProgress();
    const int newPollId = consolidation->Build([&](int) {
        if (statusGuard)
            statusGuard->Advance();
    });
    say("Finding Appropriate Descriptors...");
    // Problems are told but do not stop the run; the report is shown afterwards all the same.
    if (!consolidation->Problems().isEmpty())
        kwa::ui::showMessage(consolidation->Problems().join(QStringLiteral("\r\n")));

    say("Displaying Report...");
    // Puts the shared index on the new poll before the report is shown. If it cannot be found, the
    // run ends and only the clean-up follows.
    if (!PositionPollIndex(newPollId))
        return;
    try {
        object.report->Present(false, newPollId);
    } catch (const std::exception &e) {
        // Told here and not passed on, so that an export asked for still takes place after a
        // failed display.
        kwa::ui::showMessage(QStringLiteral("The report could not be shown: ") + ErrorText(e));
    }
    if (ranges.ExportToFile) {
        say("Preparing To Export...");
        // Located once more because Present may have moved the shared index, and the export takes
        // the poll on which that index stands.
        if (PositionPollIndex(newPollId))
            btnExportClick(TExportSender::Consolidate);
    }
}

// ---------------------------------------------------------------------------

void RegisterReportWindows()
{
    RegisterReportOptionForms();
    RegisterKwa3000ReportForms();
    // Supplies a general form that shows the columns of the report's table.
    SetDefaultReportForm([](tEcrRpt &owner) -> std::unique_ptr<TReportForm> {
        auto form = std::make_unique<TQrEcrRpt3000>(owner);
        form->ShowTableColumns();
        return form;
    });
    // Lets code outside this window export the poll on which the shared index stands. The browser
    // is built for this one call and not shown, so showEvent does not move the index to another
    // poll.
    SetAllPollsExportHook([](TObject *sender) {
        auto *report = dynamic_cast<tEcrRpt *>(sender);
        TfrmAllPolls browser;
        // A sender that is no report makes the cast null and is passed as None, which asks for no
        // file name and adds to the export under way.
        browser.btnExportClick(
            report ? TfrmAllPolls::TExportSender::Report : TfrmAllPolls::TExportSender::None, report);
    });
}
