/*
 * Lets a user choose, edit and start schedules through three modal dialogs, each reached from the
 * one before: the list, the schedule editor and the event editor. The list fetches a new copy of
 * the chosen schedule from the file for every action, hands it to the editor through Maint and
 * writes it back only when the editor was accepted. The schedule editor works on clones of the
 * events and fills the schedule after all its checks have passed. A schedule picked for a run
 * stays in m_result, with its run mode and offset, when the list closes.
 */
#include "app/schedule_list_windows.h"

#include "app/schedule_listing.h"
#include "app/schedule_window_parts.h"
#include "core/code_page.h"
#include "core/object_record.h"
#include "platform/dataui/data_controls.h"
#include "platform/help/help_system.h"
#include "platform/report/report.h"
#include "platform/ui/date_time_typing.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/message_dialogs.h"
#include "polling/machine.h"
#include "polling/script.h"
#include "registers/ecr.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTime>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>

using kwa::schedule_ui::MakeButton;

namespace {

// One topic serves the Help buttons of all three dialogs.
const QString HelpTopic = QStringLiteral("Communicate__Schedule");

QTime TimeOfFraction(double fraction)
{
    return QTime::fromMSecsSinceStartOfDay(int(std::llround(fraction * 86400000.0)) % 86400000);
}

// The way back from TimeOfFraction: 18:00 is 64800000 ms and gives 0.75. The result is at least 0
// and below 1.
double FractionOfTime(const QTime &time)
{
    return time.msecsSinceStartOfDay() / 86400000.0;
}

} // namespace

// --- TfmSchedSelct --------------------------------------------------------------------------

TfmSchedSelct::TfmSchedSelct(int mode, QWidget *parent)
    : QDialog(parent)
    , m_mode(mode)
{
    setObjectName(QStringLiteral("fmSchedSelct"));
    setWindowTitle(QStringLiteral("Schedule List"));
    auto *layout = new QHBoxLayout(this);
    auto *left = new QVBoxLayout;
    lstSchedules = new QListWidget(this);
    lstSchedules->setObjectName(QStringLiteral("lstSchedules"));
    // Sorting keeps the lines in text order, so a row number means nothing lasting here; the
    // methods below work with the id in the line instead.
    lstSchedules->setSortingEnabled(true);
    left->addWidget(lstSchedules, 1);

    rgRunAs = new QGroupBox(QStringLiteral("Run Schedule As"), this);
    rgRunAs->setObjectName(QStringLiteral("rgRunAs"));
    auto *group = new QGridLayout(rgRunAs);
    const QString captions[4] = {QStringLiteral("Run as scheduled"), QStringLiteral("Run as list now"),
        QStringLiteral("Run as list in"), QStringLiteral("Run with scheduled intervals in")};
    // The position of a button is the RunMode value it stands for, so the captions must stay in
    // the order of the run modes.
    for (int i = 0; i < 4; ++i) {
        rbRunAs[i] = new QRadioButton(captions[i], rgRunAs);
        rbRunAs[i]->setObjectName(QStringLiteral("rbRunAs%1").arg(i));
        group->addWidget(rbRunAs[i], i, 0);
        // The clicked signal comes from the user only; a button checked by code needs its own call
        // of ShowFieldColours, as in SetRunIndex.
        connect(rbRunAs[i], &QRadioButton::clicked, this, [this] { ShowFieldColours(); });
    }
    rbRunAs[0]->setChecked(true);
    edtListIn = new QLineEdit(rgRunAs);
    edtListIn->setObjectName(QStringLiteral("edtListIn"));
    edtIntervalsIn = new QLineEdit(rgRunAs);
    edtIntervalsIn->setObjectName(QStringLiteral("edtIntervalsIn"));
    // The two time fields stand in rows 2 and 3, beside the buttons of the two modes that take an
    // offset.
    int row = 2;
    for (QLineEdit *edit : {edtListIn, edtIntervalsIn}) {
        // The mask keeps the colon in place and lets only digits in; the underscore shows a
        // position without a digit, which FillBlanks turns into a zero.
        edit->setInputMask(QStringLiteral("99:99;_"));
        edit->setText(QStringLiteral("00:00"));
        // The filter sees the field gain the focus and checks the run mode that belongs to it.
        edit->installEventFilter(this);
        connect(edit, &QLineEdit::textEdited, this, [this, edit] { FillBlanks(edit); });
        group->addWidget(edit, row, 1);
        group->addWidget(new QLabel(QStringLiteral("hrs"), rgRunAs), row, 2);
        ++row;
    }
    left->addWidget(rgRunAs);
    layout->addLayout(left, 1);

    auto *buttons = new QVBoxLayout;
    btnSelect = MakeButton(this, "btnSelect", QStringLiteral("&Select"));
    btnAdd = MakeButton(this, "btnAdd", QStringLiteral("&Add"));
    btnEdit = MakeButton(this, "btnEdit", QStringLiteral("&Edit"));
    btnDelete = MakeButton(this, "btnDelete", QStringLiteral("&Delete"));
    btnDuplicate = MakeButton(this, "btnDuplicate", QStringLiteral("D&uplicate"));
    btnPrint = MakeButton(this, "btnPrint", QStringLiteral("&View/Print List"));
    btnCancel = MakeButton(this, "btnCancel", QStringLiteral("&Cancel"));
    btnHelp = MakeButton(this, "btnHelp", QStringLiteral("&Help"));
    for (QPushButton *b : {btnSelect, btnAdd, btnEdit, btnDelete, btnDuplicate, btnPrint, btnCancel, btnHelp})
        buttons->addWidget(b);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    connect(btnAdd, &QPushButton::clicked, this, &TfmSchedSelct::btnAddClick);
    connect(btnEdit, &QPushButton::clicked, this, &TfmSchedSelct::btnEditClick);
    connect(btnDelete, &QPushButton::clicked, this, &TfmSchedSelct::btnDeleteClick);
    connect(btnDuplicate, &QPushButton::clicked, this, &TfmSchedSelct::btnDuplicateClick);
    connect(btnSelect, &QPushButton::clicked, this, &TfmSchedSelct::btnSelectClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfmSchedSelct::btnCancelClick);
    connect(btnPrint, &QPushButton::clicked, this, &TfmSchedSelct::btnPrintClick);
    connect(btnHelp, &QPushButton::clicked, this, [] { kwa::help::showTopic(HelpTopic); });
    connect(lstSchedules, &QListWidget::itemDoubleClicked, this, [this] { btnSelectClick(); });

    // With a parent the dialog opens at half the parent's left and top: a parent at 200, 100 puts
    // it at 100, 50.
    if (parent)
        move(parent->geometry().left() / 2, parent->geometry().top() / 2);
    // Maintaining starts no run, so the run choices are hidden and Select is off. A double click
    // still arrives in btnSelectClick, which opens the editor in this mode.
    if (m_mode == 1) {
        btnSelect->setEnabled(false);
        rgRunAs->hide();
        resize(width(), 269);
    } else {
        ShowFieldColours();
        resize(width(), 377);
    }

    QStringList ids;
    // The file is listed once, here. From then on the button methods keep the lines in step with
    // what they insert, rename and delete.
    LoadScheduleList(ids);
    lstSchedules->addItems(ids);
    // The first line is chosen at once, so the buttons have a schedule to work on without a click.
    if (lstSchedules->count() > 0)
        lstSchedules->setCurrentRow(0);
}

TfmSchedSelct::~TfmSchedSelct() = default;

// Every id in the list, in the order shown. The editor checks a new id against them, and the
// printed listing is built from them.
QStringList TfmSchedSelct::Ids() const
{
    QStringList ids;
    for (int i = 0; i < lstSchedules->count(); ++i)
        ids << lstSchedules->item(i)->text();
    return ids;
}

// The chosen id, or an empty string when there is none. A line can be current without being
// selected, so both are checked: a user must see which schedule a button will act on.
QString TfmSchedSelct::SelectedId() const
{
    const QListWidgetItem *item = lstSchedules->currentItem();
    return item && item->isSelected() ? item->text() : QString();
}

// Reads the chosen schedule from the file anew, so that an action starts from what is stored now
// and not from what was stored when the list opened. Answers none when no line is selected, or
// when the schedule has gone meanwhile; in that case the user is told and the stale line is
// removed. Callers simply return on none.
std::unique_ptr<tSchedule> TfmSchedSelct::FetchSelected()
{
    const QString id = SelectedId();
    if (id.isEmpty())
        return nullptr;
    std::unique_ptr<tSchedule> schedule = FindSchedule(id);
    if (!schedule) {
        kwa::ui::showMessage(QStringLiteral("Schedule %1 no longer exists.").arg(id));
        // Deleting a list item also takes it out of its list widget.
        delete lstSchedules->currentItem();
    }
    return schedule;
}

void TfmSchedSelct::AddId(const QString &id)
{
    lstSchedules->addItem(id);
    lstSchedules->sortItems();
}

void TfmSchedSelct::btnAddClick()
{
    // The new schedule has no owner object; this method holds it until it ends, and InsertSchedule
    // only reads it.
    auto schedule = std::make_unique<tSchedule>(nullptr);
    if (!schedule->Maint(Ids()))
        return;
    // The file has the last word on a taken id and raises then. The line is added after the insert
    // has succeeded, so the list never shows a schedule that failed to be stored.
    try {
        InsertSchedule(*schedule);
    } catch (const std::exception &error) {
        kwa::ui::showMessage(QString::fromUtf8(error.what()));
        return;
    }
    AddId(schedule->ScheduleId);
}

void TfmSchedSelct::btnEditClick()
{
    std::unique_ptr<tSchedule> schedule = FetchSelected();
    if (!schedule)
        return;
    // The editor may change the id, while the row in the file is still found by the former one, so
    // that is kept before Maint is called.
    const QString oldId = schedule->ScheduleId;
    if (schedule->Maint(Ids())) {
        try {
            RewriteSchedule(oldId, *schedule);
        } catch (const std::exception &error) {
            kwa::ui::showMessage(QString::fromUtf8(error.what()));
            return;
        }
    }
    // This also runs after a cancel, where the id is unchanged and the line keeps its text. After
    // a failed rewrite the method has returned already, and the line still shows the stored id.
    if (QListWidgetItem *item = lstSchedules->currentItem())
        item->setText(schedule->ScheduleId);
    lstSchedules->sortItems();
    // Afterwards no line is selected. SelectedId then answers an empty string, and the buttons
    // that need a schedule do nothing until the user picks a line again.
    lstSchedules->clearSelection();
    lstSchedules->setCurrentItem(nullptr);
}

void TfmSchedSelct::btnDeleteClick()
{
    // Fetching first finds out whether the schedule is still stored. If it is not, FetchSelected
    // has already reported it and removed the line, and there is nothing left to delete.
    std::unique_ptr<tSchedule> schedule = FetchSelected();
    if (!schedule)
        return;
    DeleteSchedule(schedule->ScheduleId);
    delete lstSchedules->currentItem();
}

void TfmSchedSelct::btnDuplicateClick()
{
    std::unique_ptr<tSchedule> schedule = FetchSelected();
    if (!schedule)
        return;
    // The copy keeps its events and export settings but must be given an id of its own. With the
    // id empty, the editor has no former id to let through, so the id of the source schedule is
    // refused like any other in use.
    schedule->ScheduleId.clear();
    if (!schedule->Maint(Ids()))
        return;
    try {
        InsertSchedule(*schedule);
    } catch (const std::exception &error) {
        kwa::ui::showMessage(QString::fromUtf8(error.what()));
        return;
    }
    AddId(schedule->ScheduleId);
}

void TfmSchedSelct::btnSelectClick()
{
    // Reached by a double click while maintaining, since the Select button is disabled in this
    // mode.
    if (m_mode == 1) {
        btnEditClick();
        return;
    }
    const int index = RunIndex();
    // Only modes 2 and 3 have a time field. For the other two the offset stays 0, whatever the
    // fields contain.
    QLineEdit *field = index == 2 ? edtListIn : index == 3 ? edtIntervalsIn : nullptr;
    double offset = 0;
    if (field) {
        // The offset is a length of time in days, not a time of day: "01:30" is 90 minutes, and 90
        // / 1440 gives 0.0625. Hours may therefore go up to 99, so "48:00" gives 2.0, while
        // minutes above 59 are refused. A part that is missing or blank counts as 0.
        const QStringList parts = field->text().split(QLatin1Char(':'));
        const int hours = parts.value(0).trimmed().toInt();
        const int minutes = parts.value(1).trimmed().toInt();
        if (minutes > 59) {
            kwa::ui::showMessage(QStringLiteral("'%1' is not a valid time").arg(field->text()));
            return;
        }
        offset = (hours * 60 + minutes) / 1440.0;
    }
    // The schedule is fetched after the time has been checked, so a mistyped offset leaves the
    // dialog open with nothing read from the file.
    std::unique_ptr<tSchedule> schedule = FetchSelected();
    if (!schedule)
        return;
    // Mode and offset travel with this copy only; the stored schedule does not have them.
    schedule->RunMode = index;
    schedule->RunOffset = offset;
    m_result = std::move(schedule);
    accept();
}

void TfmSchedSelct::btnCancelClick()
{
    // A cancelled list must leave no schedule behind for whoever reads the result.
    m_result.reset();
    reject();
}

void TfmSchedSelct::btnPrintClick()
{
    // The listing covers all schedules in the list, whichever line is selected.
    TQrSchedule(BuildScheduleListing(Ids())).Preview(this);
}

// The checked button's position, which is also the RunMode value. With no button checked it falls
// back to 0, run as scheduled.
int TfmSchedSelct::RunIndex() const
{
    for (int i = 0; i < 4; ++i) {
        if (rbRunAs[i]->isChecked())
            return i;
    }
    return 0;
}

// Checks a run mode from code, for an index from 0 to 3. Checking a button this way raises no
// clicked signal, so the colours are brought up to date here.
void TfmSchedSelct::SetRunIndex(int index)
{
    rbRunAs[index]->setChecked(true);
    ShowFieldColours();
}

// Paints the time field that counts for the checked mode like an input field and the other like a
// button face. Both remain enabled on purpose: a disabled field could not take the focus, and
// entering a field is what selects its mode in eventFilter.
void TfmSchedSelct::ShowFieldColours()
{
    const int index = RunIndex();
    const QColor window = palette().color(QPalette::Base);
    const QColor face = palette().color(QPalette::Button);
    auto paint = [](QLineEdit *edit, const QColor &colour) {
        QPalette p = edit->palette();
        p.setColor(QPalette::Base, colour);
        edit->setPalette(p);
    };
    paint(edtListIn, index == 2 ? window : face);
    paint(edtIntervalsIn, index == 3 ? window : face);
}

// Puts a zero in every position left empty after a keystroke. The display text is used because
// text() leaves the blanks out: "1_:30" would read as "1:30", one hour, while here it becomes
// "10:30", as the digits stand on the screen.
void TfmSchedSelct::FillBlanks(QLineEdit *edit)
{
    const int caret = edit->cursorPosition();
    QString text = edit->displayText();
    text.replace(QLatin1Char('_'), QLatin1Char('0'));
    text.replace(QLatin1Char(' '), QLatin1Char('0'));
    if (text != edit->text()) {
        // The correction is made with signals held back, so it is not announced as another change
        // of the field.
        const QSignalBlocker block(edit);
        edit->setText(text);
    }
    // Setting the text moves the caret to the end; putting it back lets the user type on at the
    // same position.
    edit->setCursorPosition(caret);
}

// Entering a time field, by mouse or keyboard, checks the run mode it belongs to. The event is
// passed on in any case, so the field still receives its focus.
bool TfmSchedSelct::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn) {
        if (watched == edtListIn)
            SetRunIndex(2);
        else if (watched == edtIntervalsIn)
            SetRunIndex(3);
    }
    return QDialog::eventFilter(watched, event);
}

// --- TfmScheduleMaint -----------------------------------------------------------------------

TfmScheduleMaint::TfmScheduleMaint(tSchedule &schedule, const QStringList &idsInUse, QWidget *parent)
    : QDialog(parent)
    , m_schedule(schedule)
    , m_ids(idsInUse)
{
    setObjectName(QStringLiteral("fmScheduleMaint"));
    setWindowTitle(QStringLiteral("Schedule Maintenance"));
    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    auto *lblScheduleId = new QLabel(QStringLiteral("Schedule Id"), this);
    grid->addWidget(lblScheduleId, 0, 0);
    edtScheduleId = new QLineEdit(this);
    lblScheduleId->setBuddy(edtScheduleId);
    edtScheduleId->setObjectName(QStringLiteral("edtScheduleId"));
    // The key holds 31 characters: a longer id would be cut and could meet
    // another one.
    edtScheduleId->setMaxLength(MaxScheduleIdLength);
    grid->addWidget(edtScheduleId, 0, 1, 1, 2);
    cbAutoExport = new QCheckBox(QStringLiteral("Auto Export"), this);
    cbAutoExport->setObjectName(QStringLiteral("cbAutoExport"));
    cbAutoReport = new QCheckBox(QStringLiteral("Auto Report (Auto Print)"), this);
    cbAutoReport->setObjectName(QStringLiteral("cbAutoReport"));
    grid->addWidget(cbAutoExport, 1, 0);
    grid->addWidget(cbAutoReport, 1, 1);
    edtFileName = new QLineEdit(this);
    edtFileName->setObjectName(QStringLiteral("edtFileName"));
    connect(kwa::dataui::ExitWatch::of(edtFileName), &kwa::dataui::ExitWatch::exited, this,
        [this]() { edtFileNameExit(); });
    btnBrowse = MakeButton(this, "btnBrowse", QStringLiteral("&Browse"));
    grid->addWidget(edtFileName, 2, 0, 1, 2);
    grid->addWidget(btnBrowse, 2, 2);
    rgExportFile = new QGroupBox(QStringLiteral("Export File"), this);
    rgExportFile->setObjectName(QStringLiteral("rgExportFile"));
    auto *exportLayout = new QHBoxLayout(rgExportFile);
    // The order matches the AppendFile values 0 to 2, because the position of the checked button
    // is what gets stored.
    const QString captions[3]
        = {QStringLiteral("Overwrite File"), QStringLiteral("Append To File"), QStringLiteral("Auto New (Date/Time)")};
    for (int i = 0; i < 3; ++i) {
        rbExportFile[i] = new QRadioButton(captions[i], rgExportFile);
        rbExportFile[i]->setObjectName(QStringLiteral("rbExportFile%1").arg(i));
        exportLayout->addWidget(rbExportFile[i]);
    }
    grid->addWidget(rgExportFile, 3, 0, 1, 3);
    layout->addLayout(grid);
    auto *lblEvents = new QLabel(QStringLiteral("Scheduled Events"), this);
    layout->addWidget(lblEvents);
    lbEvents = new QListWidget(this);
    lblEvents->setBuddy(lbEvents);
    lbEvents->setObjectName(QStringLiteral("lbEvents"));
    // An event's line is padded with blanks into columns, which line up only in a font of fixed
    // width.
    QFont mono(QStringLiteral("Courier New"));
    mono.setStyleHint(QFont::Monospace);
    lbEvents->setFont(mono);
    layout->addWidget(lbEvents, 1);
    auto *buttons = new QHBoxLayout;
    btnAddEvent = MakeButton(this, "btnAddEvent", QStringLiteral("&Add Event"));
    btnEditEvent = MakeButton(this, "btnEditEvent", QStringLiteral("&Edit Event"));
    btnDeleteEvent = MakeButton(this, "btnDeleteEvent", QStringLiteral("&Delete Event"));
    btnAccept = MakeButton(this, "btnAccept", QStringLiteral("Accep&t"));
    btnCancel = MakeButton(this, "btnCancel", QStringLiteral("&Cancel"));
    btnHelp = MakeButton(this, "btnHelp", QStringLiteral("&Help"));
    for (QPushButton *b : {btnAddEvent, btnEditEvent, btnDeleteEvent, btnAccept, btnCancel, btnHelp})
        buttons->addWidget(b);
    layout->addLayout(buttons);

    edtScheduleId->setText(m_schedule.ScheduleId);
    cbAutoExport->setChecked(m_schedule.AutoExport);
    cbAutoReport->setChecked(m_schedule.AutoReport);
    edtFileName->setText(m_schedule.FileName);
    // A stored value outside 0 to 2 is brought to the nearest choice, as it would otherwise index
    // past the three buttons: 5 checks the last one.
    rbExportFile[std::clamp(m_schedule.AppendFile, 0, 2)]->setChecked(true);
    // Events count from 1. The dialog edits clones, so adding, changing or deleting lines does not
    // touch the schedule before Accept, and Cancel has nothing to undo.
    for (int i = 1; i <= m_schedule.EventCount(); ++i)
        m_events.push_back(CloneObject<tSchEvent>(m_schedule.Event(i)));
    SortLines(nullptr);
    // Setting the check box from code raises no clicked signal, so the export fields get their
    // first state here.
    EnableExport();

    connect(cbAutoExport, &QCheckBox::clicked, this, [this] { EnableExport(); });
    connect(btnAddEvent, &QPushButton::clicked, this, &TfmScheduleMaint::btnAddEventClick);
    connect(btnEditEvent, &QPushButton::clicked, this, &TfmScheduleMaint::btnEditEventClick);
    connect(btnDeleteEvent, &QPushButton::clicked, this, &TfmScheduleMaint::btnDeleteEventClick);
    connect(btnBrowse, &QPushButton::clicked, this, &TfmScheduleMaint::btnBrowseClick);
    connect(btnAccept, &QPushButton::clicked, this, &TfmScheduleMaint::btnAcceptClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, [] { kwa::help::showTopic(HelpTopic); });
    connect(lbEvents, &QListWidget::itemDoubleClicked, this, [this] { btnEditEventClick(); });
}

TfmScheduleMaint::~TfmScheduleMaint() = default;

// The export fields can be used only while Auto Export is on. Switching it off keeps the name and
// the file choice, and Accept stores them all the same.
void TfmScheduleMaint::EnableExport()
{
    const bool on = cbAutoExport->isChecked();
    btnBrowse->setEnabled(on);
    edtFileName->setEnabled(on);
    rgExportFile->setEnabled(on);
}

// Sorts the events and rebuilds the list from them, so that row i of the list is always
// m_events[i]; the edit and delete methods rely on that. Lines compare as text, by machine first,
// then script, then time, so machine "10" comes before "2". The line of `select` becomes the
// current one; with null none is chosen.
void TfmScheduleMaint::SortLines(const tSchEvent *select)
{
    std::stable_sort(m_events.begin(), m_events.end(),
        [](const auto &a, const auto &b) { return a->ListLine() < b->ListLine(); });
    lbEvents->clear();
    for (size_t i = 0; i < m_events.size(); ++i) {
        lbEvents->addItem(m_events[i]->ListLine());
        // Sorting moves the owning pointers but not the events, so an address taken before the
        // sort still identifies its event.
        if (m_events[i].get() == select)
            lbEvents->setCurrentRow(int(i));
    }
}

void TfmScheduleMaint::AddEventLine(std::unique_ptr<tSchEvent> event)
{
    // The address is noted before the event is handed over, since the pointer is empty after the
    // move.
    const tSchEvent *added = event.get();
    m_events.push_back(std::move(event));
    SortLines(added);
}

void TfmScheduleMaint::btnAddEventClick()
{
    auto event = std::make_unique<tSchEvent>(nullptr);
    // Adds events in a row: each accepted event is listed and the editor opens again, filled in
    // with a copy of it, until the user cancels. The copy is made before the hand-over, which
    // empties `event`; the last copy, never accepted, is dropped.
    while (event->Maint()) {
        std::unique_ptr<tSchEvent> next = CloneObject<tSchEvent>(event.get());
        AddEventLine(std::move(event));
        event = std::move(next);
    }
}

void TfmScheduleMaint::btnEditEventClick()
{
    const int row = lbEvents->currentRow();
    if (row < 0 || row >= int(m_events.size()))
        return;
    tSchEvent *event = m_events[size_t(row)].get();
    // The event is edited in place. The lines are sorted afterwards because a new machine, script
    // or time may move it to another row, where it is selected again.
    event->Maint();
    SortLines(event);
}

void TfmScheduleMaint::btnDeleteEventClick()
{
    const int row = lbEvents->currentRow();
    if (row < 0 || row >= int(m_events.size()))
        return;
    m_events.erase(m_events.begin() + row);
    SortLines(nullptr);
    // The line that moved up into the gap is selected, or the last one when the end was deleted:
    // removing row 2 of three leaves two events, and min(2, 1) selects row 1.
    if (!m_events.empty())
        lbEvents->setCurrentRow(std::min(row, int(m_events.size()) - 1));
}

void TfmScheduleMaint::btnBrowseClick()
{
    kwa::ui::FileDialogOptions options;
    options.fileName = edtFileName->text();
    options.filter = QStringLiteral("Vantill Export File|*.txt|Excel CSV File|*.csv|All Files|*.*");
    options.defaultExt = QStringLiteral("txt");
    const QString chosen = kwa::ui::getSaveFileName(options);
    // A cancelled file dialog answers an empty name, and the former name stays.
    if (!chosen.isEmpty())
        edtFileName->setText(chosen);
}

void TfmScheduleMaint::edtFileNameExit()
{
    // An empty name stays empty: accepting then asks for a file name.
    const QString name = edtFileName->text();
    if (name.isEmpty())
        return;
    // A name with another ending gets ".txt" added, not exchanged: "sales" becomes "sales.txt" and
    // "sales.dat" becomes "sales.dat.txt", while "SALES.CSV" stays as it is.
    if (!name.endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive)
        && !name.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive))
        edtFileName->setText(name + QStringLiteral(".txt"));
}

// Checks the entries one after another; the first that fails is reported and leaves the dialog
// open. The schedule is written to only below the last check, so a refused Accept changes nothing
// in it.
void TfmScheduleMaint::btnAcceptClick()
{
    // The name is completed here as well, in case the dialog is accepted while the field still has
    // the focus.
    edtFileNameExit();
    if (m_events.empty()) {
        kwa::ui::showMessage(QStringLiteral(
            "This schedule contains no events.  You can not save a schedule with no events.  If you wish to delete "
            "this schedule, please click Cancel and delete the schedule from the schedule list window."));
        return;
    }
    if (cbAutoExport->isChecked() && edtFileName->text().trimmed().isEmpty()) {
        kwa::ui::showMessage(QStringLiteral("You must have a filename selected if you plan on using Auto Export."));
        return;
    }
    const QString id = edtScheduleId->text();
    if (id.isEmpty()) {
        kwa::ui::messageDlg(QStringLiteral("Schedule ID required"), kwa::ui::DialogType::Warning,
            kwa::ui::DialogButton::Ok);
        return;
    }
    // The calendar files keep the ids in the Windows code page, TAB between
    // them: an id with any other character could be put on the calendar and
    // would never run.
    if (const std::optional<char32_t> bad = FirstUnprintableCp1252(id)) {
        // A TAB would be invisible in the message, so it is named; other characters are shown
        // themselves.
        const QString shown = *bad == U'\t' ? QStringLiteral("TAB") : QString::fromUcs4(&*bad, 1);
        kwa::ui::showMessage(QStringLiteral(
            "The Schedule ID cannot hold the character \"%1\" (the calendar files cannot keep it).")
                                 .arg(shown));
        return;
    }
    // The list of ids includes the one being edited, so an unchanged id skips the check. Upper and
    // lower case count as equal: with "Daily" in the list, a new "DAILY" is refused.
    if (id != m_schedule.ScheduleId && m_ids.contains(id, Qt::CaseInsensitive)) {
        kwa::ui::showMessage(QStringLiteral("This Schedule Id is already in use."));
        return;
    }
    m_schedule.ScheduleId = id;
    m_schedule.AutoExport = cbAutoExport->isChecked();
    m_schedule.AutoReport = cbAutoReport->isChecked();
    m_schedule.FileName = edtFileName->text();
    for (int i = 0; i < 3; ++i) {
        if (rbExportFile[i]->isChecked())
            m_schedule.AppendFile = i;
    }
    // The former events are replaced as a whole by copies of the edited ones, which the schedule
    // then owns. They are stored in the order of the sorted list.
    m_schedule.ClearEvents();
    for (const auto &event : m_events)
        m_schedule.AddEvent(CloneObject<tSchEvent>(event.get()));
    accept();
}

// --- TfmSchedEventMaint ---------------------------------------------------------------------

TfmSchedEventMaint::TfmSchedEventMaint(tSchEvent &event, QWidget *parent)
    : QDialog(parent)
    , m_event(event)
{
    setObjectName(QStringLiteral("fmSchedEventMaint"));
    setWindowTitle(QStringLiteral("Scheduled Event"));
    auto *layout = new QGridLayout(this);
    auto *lblMachines = new QLabel(QStringLiteral("Machine to Poll"), this);
    auto *lblScripts = new QLabel(QStringLiteral("Script to Use"), this);
    layout->addWidget(lblMachines, 0, 0);
    layout->addWidget(lblScripts, 0, 1);
    lstMachines = new QListWidget(this);
    lstMachines->setObjectName(QStringLiteral("lstMachines"));
    lstScripts = new QListWidget(this);
    lstScripts->setObjectName(QStringLiteral("lstScripts"));
    lblMachines->setBuddy(lstMachines);
    lblScripts->setBuddy(lstScripts);
    layout->addWidget(lstMachines, 1, 0);
    layout->addWidget(lstScripts, 1, 1);
    btnEditMachines = MakeButton(this, "btnEditMachines", QStringLiteral("Edit &Machines"));
    btnEditScripts = MakeButton(this, "btnEditScripts", QStringLiteral("Edit &Scripts"));
    layout->addWidget(btnEditMachines, 2, 0);
    layout->addWidget(btnEditScripts, 2, 1);
    auto *lblTime = new QLabel(QStringLiteral("Time to Poll"), this);
    layout->addWidget(lblTime, 3, 0);
    dtpTime = new QTimeEdit(this);
    lblTime->setBuddy(dtpTime);
    dtpTime->setObjectName(QStringLiteral("dtpTime"));
    dtpTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    kwa::ui::typeDateTimeAsWritten(dtpTime);
    layout->addWidget(dtpTime, 3, 1);
    auto *buttons = new QHBoxLayout;
    btnAccept = MakeButton(this, "btnAccept", QStringLiteral("Accep&t"));
    btnCancel = MakeButton(this, "btnCancel", QStringLiteral("&Cancel"));
    btnHelp = MakeButton(this, "btnHelp", QStringLiteral("&Help"));
    buttons->addStretch(1);
    buttons->addWidget(btnAccept);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnHelp);
    layout->addLayout(buttons, 4, 0, 1, 2);

    // The lists are filled and the event's choices set before the signals are connected, so
    // nothing here triggers a refill; the scripts are listed by an explicit call.
    FillMachines();
    dtpTime->setTime(TimeOfFraction(m_event.Time()));
    // A new event has no machine yet: nothing is selected, and the script list stays empty until a
    // machine is picked.
    if (!m_event.MachineId.isEmpty()) {
        if (!SelectText(lstMachines, m_event.MachineId)) {
            kwa::ui::showMessage(m_event.MachineId + QStringLiteral(" was deleted, select a new machine."));
            // The emptied id makes the next step skip the scripts, which can be listed only for a
            // machine that exists.
            m_event.MachineId.clear();
        }
    }
    if (!m_event.MachineId.isEmpty()) {
        FillScripts(m_event.MachineId);
        if (!SelectText(lstScripts, m_event.ScriptId))
            kwa::ui::showMessage(m_event.ScriptId + QStringLiteral(" was deleted, select a new Script."));
    }

    // Two signals fill the scripts. A change of the current line covers the keyboard, while a
    // click also refills them when the machine was current already. Either way the script must be
    // chosen again.
    connect(lstMachines, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        if (item)
            FillScripts(item->text());
    });
    connect(lstMachines, &QListWidget::currentTextChanged, this, [this](const QString &id) {
        if (!id.isEmpty())
            FillScripts(id);
    });
    connect(btnEditMachines, &QPushButton::clicked, this, &TfmSchedEventMaint::btnEditMachinesClick);
    connect(btnEditScripts, &QPushButton::clicked, this, &TfmSchedEventMaint::btnEditScriptsClick);
    connect(btnAccept, &QPushButton::clicked, this, &TfmSchedEventMaint::btnAcceptClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, [] { kwa::help::showTopic(HelpTopic); });
}

TfmSchedEventMaint::~TfmSchedEventMaint() = default;

// Lists the machines again and leaves none selected. Signals are held back so that the changing
// current line does not fill the scripts for a passing choice; callers deal with the script list
// themselves.
void TfmSchedEventMaint::FillMachines()
{
    const QSignalBlocker block(lstMachines);
    QStringList ids;
    ListMachineIds(ids);
    lstMachines->clear();
    lstMachines->addItems(ids);
    lstMachines->setCurrentItem(nullptr);
}

// Shows the scripts for the register of the given machine, none of them selected. If the machine
// cannot be found, the list stays empty, and Accept then refuses the event for want of a script.
void TfmSchedEventMaint::FillScripts(const QString &machineId)
{
    lstScripts->clear();
    std::unique_ptr<tMachine> machine = FindMachine(machineId);
    if (!machine)
        return;
    QStringList scripts;
    ListScripts(scripts, machine->GetEcr());
    lstScripts->addItems(scripts);
    lstScripts->setCurrentItem(nullptr);
}

// Makes the line with exactly this text current and tells whether there was one; without a match
// the selection stays as it was. No signal goes out, so after selecting a machine the caller has
// to call FillScripts.
bool TfmSchedEventMaint::SelectText(QListWidget *list, const QString &text)
{
    const QList<QListWidgetItem *> found = list->findItems(text, Qt::MatchExactly);
    if (found.isEmpty())
        return false;
    const QSignalBlocker block(list);
    list->setCurrentItem(found.first());
    return true;
}

void TfmSchedEventMaint::btnEditMachinesClick()
{
    std::unique_ptr<tMachine> chosen = SelectMachine(0);
    // Machines may have been added or deleted in that dialog, so the list is read again even when
    // nothing was chosen. After a cancel the user has to pick the machine again.
    FillMachines();
    lstScripts->clear();
    if (chosen && SelectText(lstMachines, chosen->MachineId()))
        FillScripts(chosen->MachineId());
}

void TfmSchedEventMaint::btnEditScriptsClick()
{
    const QListWidgetItem *current = lstMachines->currentItem();
    // The register is reached through the machine, so the machine is held until the method ends.
    // With no current line both are null.
    std::unique_ptr<tMachine> machine = current ? FindMachine(current->text()) : nullptr;
    tEcr *ecr = machine ? machine->GetEcr() : nullptr;
    std::unique_ptr<tScrpt> chosen = SelectScript(machine.get(), ecr, 0);
    lstScripts->clear();
    QStringList scripts;
    ListScripts(scripts, ecr);
    lstScripts->addItems(scripts);
    lstScripts->setCurrentItem(nullptr);
    // The script dialog may answer a script made for another register class. It is selected only
    // if its class is that of the machine's register, or when there is no register to compare
    // with.
    if (chosen && (!ecr || chosen->GetEcrClass() == &ecr->ClassType()))
        SelectText(lstScripts, chosen->ScrptID);
}

void TfmSchedEventMaint::btnAcceptClick()
{
    const QListWidgetItem *machine = lstMachines->currentItem();
    // A current line that is not highlighted does not count as a choice; the same holds for the
    // script below.
    if (!machine || !machine->isSelected()) {
        kwa::ui::showMessage(QStringLiteral("Machine must be specified"));
        return;
    }
    const QListWidgetItem *script = lstScripts->currentItem();
    if (!script || !script->isSelected()) {
        kwa::ui::showMessage(QStringLiteral("Script must be specified"));
        return;
    }
    // The event is written only after both choices are confirmed, so a refused Accept leaves its
    // time and script as they were.
    m_event.SetTime(FractionOfTime(dtpTime->time()));
    m_event.MachineId = machine->text();
    m_event.ScriptId = script->text();
    accept();
}
