/*
 * Shows the comm log of the data folder in a window, a grid of entries above the text of the
 * current one, and prints or exports it. The table's cursor is the shared state: the grid's
 * current row and the navigator buttons move it, and ShowEntry brings the text and the grid back
 * in line with it. Printing the log and exporting it work on the text on display, while printing
 * the table builds a separate listing with its own Table over the same database. When the log
 * cannot be opened the window still comes up, with an empty grid.
 */
#include "app/comm_log_viewer.h"

#include "core/global_databases.h"
#include "platform/commands/shell_hooks.h"
#include "platform/dataui/db_grid.h"
#include "platform/db/table.h"
#include "platform/db/table_model.h"
#include "platform/paths/whole_file.h"
#include "platform/report/page_heading.h"
#include "platform/report/report_output.h"
#include "platform/report/report_preview.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/item_keys.h"
#include "platform/ui/message_dialogs.h"
#include "platform/ui/push_button.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

using namespace kwa::report;
using kwa::db::Table;

namespace {

// The listing's columns: caption, field, left edge and width in millimetres.
struct ListingColumn
{
    const char *caption;
    const char *field;
    double left;
    double width;
};
// Each left edge is the previous left plus the previous width (12 + 22 = 34, 34 + 26 = 60), so
// changing one width means moving every column after it. The last column ends at 176 + 19.9 =
// 195.9 mm, which leaves 20 mm of the 215.9 mm width of a Letter page for margins.
const ListingColumn ListingColumns[] = {
    {"Number", "ID", 0, 12},
    {"Result", "Result", 12, 22},
    {"Machine ID", "MachineID", 34, 26},
    {"Store #", "StoreNumber", 60, 13},
    {"Machine #", "MachineNumber", 73, 15},
    {"Comm Type", "CommType", 88, 26},
    {"Start Time", "StartTime", 114, 31},
    {"End Time", "EndTime", 145, 31},
    {"Duration", "Duration", 176, 19.9},
};

// Lines of text on the default printer, one a line, in a font.
void PrintTextLines(const QString &title, const QStringList &lines, const QFont &font)
{
    Report report;
    report.title = title;
    report.page = PageSetup::Letter();
    report.font = font;
    // An entry without text arrives here as an empty list and must still give a printout.
    report.printIfEmpty = true;
    report.setRowCount(int(lines.size()));
    Band &detail = report.AddBand(BandType::Detail, QStringLiteral("DetailBand1"), 5);
    Label &line = detail.AddLabel(QStringLiteral("QRLabel1"), QString(), {0, 0, report.page.usableWidth(), 5});
    // Record numbers start at 1 and the list at 0, so record 1 takes lines[0]. value() gives an
    // empty string for an index outside the list instead of failing. The captured references are
    // to locals, which is sound because the layout is made before this function returns.
    detail.beforePrint = [&](Band &, bool &) { line.caption = lines.value(report.recordNumber() - 1); };
    PrintDirect(report.Layout());
}

} // namespace

// ---------------------------------------------------------------------------
// The listing

TQrLogTable::TQrLogTable(std::shared_ptr<kwa::db::Database> database, QObject *parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("QrLogTable"));
    m_report.title = QStringLiteral("Log Table");
    m_report.page = PageSetup::Letter(Orientation::Portrait);
    m_report.units = Units::Millimetres;
    m_report.font = QFont(QStringLiteral("Arial"), 8);
    m_report.printIfEmpty = true;

    TitleBand1 = &m_report.AddBand(BandType::Title, QStringLiteral("TitleBand1"), 20);
    PageHeading heading;
    heading.placement = PageHeading::TitleAbove;
    heading.titleName = QStringLiteral("QRLabel1");
    heading.fixedTitle = QStringLiteral("Log Table");
    heading.titleFont = QFont(QStringLiteral("Arial"), 20);
    heading.titleHeight = 10;
    heading.lineGap = 2;
    heading.dateName = QStringLiteral("QRSysData1");
    heading.pageName = QStringLiteral("QRSysData2");
    heading.pagePrefix.clear();
    heading.lineFont = QFont(QStringLiteral("Arial"), 10);
    AddPageHeading(*TitleBand1, heading);

    ColumnHeaderBand1 = &m_report.AddBand(BandType::ColumnHeader, QStringLiteral("ColumnHeaderBand1"), 6);
    ColumnHeaderBand1->frame.bottom = true;
    DetailBand1 = &m_report.AddBand(BandType::Detail, QStringLiteral("DetailBand1"), 5);
    // The title already has the name QRLabel1, so the nine column captions run from QRLabel2 to
    // QRLabel10.
    int n = 2;
    for (const ListingColumn &column : ListingColumns) {
        ColumnHeaderBand1->AddLabel(
            QStringLiteral("QRLabel%1").arg(n++), QLatin1String(column.caption), {column.left, 0, column.width, 5});
        // Caption and data text share the same left edge and width, which keeps the headers above
        // their values.
        DetailBand1->AddDataText(QStringLiteral("QRDBText%1").arg(QLatin1String(column.field)), QString(),
            QLatin1String(column.field), {column.left, 0, column.width, 5});
    }

    if (database) {
        try {
            auto *table = new Table(database, CommLog::TableName, this);
            table->setObjectName(QStringLiteral("tblLog"));
            table->open();
            // Set only once open() has succeeded, so a table that failed to open is never handed
            // to the report below.
            m_table = table;
        } catch (const std::exception &) {
            // No log: the listing prints its headers alone.
        }
    }
    m_report.setDetailTable(m_table);
}

TQrLogTable::~TQrLogTable() = default;

LaidOutReport TQrLogTable::Layout()
{
    return m_report.Layout();
}

void TQrLogTable::Preview(QWidget *parent)
{
    ShowPreview(Layout(), parent);
}

// ---------------------------------------------------------------------------
// The window

TfrmViewComLog::TfrmViewComLog(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmViewComLog"));
    setWindowTitle(QStringLiteral("View Comm Log"));

    auto *top = new QHBoxLayout();
    DBNavigator1 = new QWidget(this);
    DBNavigator1->setObjectName(QStringLiteral("DBNavigator1"));
    auto *nav = new QHBoxLayout(DBNavigator1);
    nav->setContentsMargins(0, 0, 0, 0);
    // The position in this array is the number passed to Navigate, so the order here must match
    // the cases there.
    const std::pair<const char *, const char *> moves[]
        = {{"nbFirst", "|<"}, {"nbPrior", "<"}, {"nbNext", ">"}, {"nbLast", ">|"}};
    for (int i = 0; i < 4; ++i) {
        auto *b = new QToolButton(DBNavigator1);
        b->setObjectName(QLatin1String(moves[i].first));
        b->setText(QLatin1String(moves[i].second));
        nav->addWidget(b);
        connect(b, &QToolButton::clicked, this, [this, i] { Navigate(i); });
    }
    top->addWidget(DBNavigator1);
    top->addStretch();
    btnPrintLog = kwa::ui::addPushButton(this, top, "btnPrintLog", QStringLiteral("Print Log"));
    btnPrintTable = kwa::ui::addPushButton(this, top, "btnPrintTable", QStringLiteral("Print Table"));
    btnExportLog = kwa::ui::addPushButton(this, top, "btnExportLog", QStringLiteral("Export :Log"));

    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    kwa::ui::passTabOn(DBGrid1);
    DBMemo1 = new QPlainTextEdit(this);
    DBMemo1->setObjectName(QStringLiteral("DBMemo1"));
    DBMemo1->setReadOnly(true);
    DBMemo1->setLineWrapMode(QPlainTextEdit::NoWrap); // scroll bars both ways
    DBMemo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    DBMemo1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(DBGrid1);
    split->addWidget(DBMemo1);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(split, 1);
    resize(900, 600);

    // The log of the data folder; any failure leaves the grid empty.
    try {
        // A failure here can leave m_table in either of two states: not created, when the database
        // does not open, or created but closed, when open() throws. That is why the rest of the
        // class tests both the pointer and isOpen() before using the table.
        m_database = OpenEngineDatabase(GetDataAliasName());
        m_table = new Table(m_database, CommLog::TableName, this);
        m_table->setObjectName(QStringLiteral("tblLog"));
        m_table->open();
    } catch (const std::exception &) {
    }
    // Created even without an open table, because the grid and the selection handler below use the
    // model in either case.
    m_model = new kwa::db::TableModel(m_table, this);
    if (m_table && m_table->isOpen()) {
        // The grid's columns that the log has (all of them, unless it is a
        // log of another layout).
        QStringList columns;
        for (const QString &name : CommLog::ListedFields) {
            if (m_table->findField(name).isValid())
                columns << name;
        }
        m_model->setColumns(columns);
        connect(m_table, &Table::scrolled, this, &TfrmViewComLog::ShowEntry);
    }
    DBGrid1->setModel(m_model);
    kwa::dataui::countRowsWhenFar(DBGrid1, [this]() { return m_model; });
    // This has to follow setModel(), which gives the view a new selection model; a connection made
    // earlier would be to the old one. The row comparison ends the round trip with ShowEntry: when
    // ShowEntry has just selected the cursor's row, the model is already there and is not set
    // again.
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        [this](const QModelIndex &current) {
            if (current.isValid() && current.row() != m_model->currentRow())
                m_model->setCurrentRow(current.row());
        });
    connect(btnPrintLog, &QPushButton::clicked, this, &TfrmViewComLog::btnPrintLogClick);
    connect(btnPrintTable, &QPushButton::clicked, this, &TfrmViewComLog::btnPrintTableClick);
    connect(btnExportLog, &QPushButton::clicked, this, &TfrmViewComLog::btnExportLogClick);
    // Fills the text for the first time, and must come after the grid has its model because it may
    // select a row in it.
    ShowEntry();
}

TfrmViewComLog::~TfrmViewComLog()
{
    // The table is a child object, which Qt deletes only after this body has run, so it can still
    // be closed here.
    FormClose();
}

void TfrmViewComLog::closeEvent(QCloseEvent *event)
{
    FormClose();
    QWidget::closeEvent(event);
}

void TfrmViewComLog::FormClose()
{
    // Runs on closing the window and again on destroying it; the isOpen() test makes the second
    // run do nothing.
    if (m_table && m_table->isOpen())
        m_table->close();
}

void TfrmViewComLog::ShowEntry()
{
    // Stays empty when there is no open table, no current row or no such field, so the memo is
    // cleared rather than left showing an earlier entry.
    QString text;
    if (m_table && m_table->isOpen() && m_table->hasCurrentRow()) {
        const kwa::db::Field entry = m_table->findField(CommLog::LogEntry);
        if (entry.isValid())
            text = entry.asString().replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        const int row = m_model->currentRow();
        // Selecting only when the row differs keeps this from answering its own selection change.
        // A negative row means the model has no place for the cursor, and the grid's selection is
        // then left alone.
        if (row >= 0 && DBGrid1->currentIndex().row() != row)
            DBGrid1->setCurrentIndex(m_model->index(row, 0));
    }
    DBMemo1->setPlainText(text);
}

void TfrmViewComLog::Navigate(int button)
{
    // The buttons stay enabled without a log, so a click must be harmless then.
    if (!m_table || !m_table->isOpen())
        return;
    switch (button) {
    case 0:
        m_table->first();
        break;
    case 1:
        m_table->prior();
        break;
    case 2:
        m_table->next();
        break;
    default:
        m_table->last();
        break;
    }
    // ShowEntry finds the cursor's row in the model (the last row: its page
    // and the count).
    ShowEntry();
}

void TfrmViewComLog::btnPrintLogClick()
{
    // Splitting an empty string would give one empty line, so empty text is turned into an empty
    // list instead. ShowEntry has already reduced line ends to a single line feed: an entry
    // "A\r\nB" is shown as "A\nB" and prints as the two lines "A" and "B".
    const QStringList lines = DBMemo1->toPlainText().isEmpty() ? QStringList()
                                                               : DBMemo1->toPlainText().split(QLatin1Char('\n'));
    try {
        PrintTextLines(windowTitle(), lines, DBMemo1->font());
    } catch (const std::exception &e) {
        kwa::ui::showMessage(QString::fromUtf8(e.what()));
    }
}

void TfrmViewComLog::btnPrintTableClick()
{
    auto *listing = new TQrLogTable(m_database, this);
    // The listing also has this window as its parent, but the unique_ptr deletes it when the click
    // is done, and its destructor takes it off the parent's list. Without this each click would
    // leave another listing, with its open table, until the window goes.
    std::unique_ptr<TQrLogTable> owned(listing);
    listing->Preview(this);
}

void TfrmViewComLog::btnExportLogClick()
{
    kwa::ui::FileDialogOptions options;
    options.defaultExt = QStringLiteral("TXT");
    options.fileName = QStringLiteral("LogExp");
    const QString path = kwa::ui::getSaveFileName(options);
    // An empty path means that no file was chosen, so nothing is written.
    if (path.isEmpty())
        return;
    QByteArray text;
    const QString memo = DBMemo1->toPlainText();
    // The last line gets a line end too: "A\nB" is written as "A\nB\n". An empty memo gives an
    // empty file, not one with a blank line.
    if (!memo.isEmpty())
        text = (memo + QLatin1Char('\n')).toUtf8();
    // The result is the reason for a failure, and is empty when the file was written.
    const QString why = kwa::wholefile::write(path, text);
    if (!why.isEmpty()) {
        kwa::ui::messageDlg(QStringLiteral("File I/O error.\n%1: %2").arg(path, why), kwa::ui::DialogType::Error,
            kwa::ui::DialogButton::Ok);
        return;
    }
}

void RegisterCommLogViewer()
{
    // Stores a function that builds the window, so the log is opened anew for each window made and
    // not at registration.
    kwa::commands::registerWindow(
        kwa::hooks::names::TfrmViewComLog, [](QWidget *parent) -> QWidget * { return new TfrmViewComLog(parent); });
}
