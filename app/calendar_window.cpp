/*
 * Edits the schedule calendar in a modal dialog: a grid of days, the auto sets, and the colors
 * that mark equal sets of schedules. RebuildDays parses the text lists into two sets per slot of
 * the window: m_manual (calendar lines alone) and m_shown (those plus the auto sets). An edit of a
 * day changes both, then StoreCalendarDays writes m_manual back into the lines and PaintDays
 * colors the cells. LayOutDays must fill m_cells before days can be painted. Moving the window
 * keeps a fixed order: store, shift, rebuild, lay out, paint. EditCalendarFiles reads the files
 * beforehand and writes them afterwards.
 */
#include "app/calendar_window.h"

#include "app/clock.h"
#include "app/schedule.h"
#include "app/schedule_window_parts.h"
#include "platform/ui/date_time_typing.h"
#include "core/value_formats.h"
#include "platform/ui/item_keys.h"
#include "platform/ui/message_dialogs.h"
#include "platform/widgets/ah_list_box.h"

#include <QColorDialog>
#include <QContextMenuEvent>
#include <QDate>
#include <QDropEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTableWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <cmath>

using namespace kwa::schedule_ui;

namespace {

// ColorForDay takes the first of these that no line of m_colors uses yet, so their order decides
// which colors new sets get.
const int PresetColors[24] = {8421631, 8454143, 8454016, 16744448, 12615935, 255, 12615808, 16711935, 4210816,
    4227327, 8421376, 8404992, 4194432, 8388863, 128, 8388736, 16384, 8388608, 4210688, 8421504, 15317656, 11121112,
    9096951, 10661227};

// The help topics of the calendar and its dialogs.
const QString CalendarTopic = QStringLiteral("setup__calendar_index");
const QString ColorBrowserTopic = QStringLiteral("setup__cal_func_show_browser");

// Gives the day number before the "=" of a calendar line, counted from the date in the list's
// first line: "12=..." gives 12. A negative number is read too and means a day before that date.
// The throw leaves the caller's loop, so a bad line met while the window is being constructed ends
// EditCalendarFiles before it writes any file.
int LineNumber(const QString &line)
{
    // Without a "=" this is -1 and left() returns the whole line, so a bare "12" would convert;
    // the test of eq below is what rejects it.
    const int eq = line.indexOf(QLatin1Char('='));
    bool ok = false;
    const int n = line.left(eq).trimmed().toInt(&ok);
    if (eq < 0 || !ok)
        throw ECalendarLine(QStringLiteral("The calendar line \"%1\" cannot be read.").arg(line));
    return n;
}

// The tab-separated form in which calendar lines (after the "=") and color lines (before it) hold
// a set.
QString IdsText(const TSchedSet &set, const QStringList &ids)
{
    return IdsOfSet(set, ids).join(QLatin1Char('\t'));
}

} // namespace

// --- TfrmCalendar ---------------------------------------------------------------------------

TfrmCalendar::TfrmCalendar(QStringList &autoSets, QStringList &colors, const QStringList &ids, QStringList &calendar,
    double today, QWidget *parent)
    : QDialog(parent)
    , m_autoSets(autoSets)
    , m_colors(colors)
    , m_ids(ids)
    , m_calendar(calendar)
    , m_today(std::floor(today))
    , m_windowStart(std::floor(today))
{
    setObjectName(QStringLiteral("frmCalendar"));
    setWindowTitle(QStringLiteral("Schedule Calendar"));
    AddHelpKey(this, CalendarTopic);
    // The color dialog sits behind a replaceable function, which CheckedColor calls; no value
    // means the user cancelled.
    ChooseColor = [this](int current) -> std::optional<int> {
        const QColor chosen = QColorDialog::getColor(TAHListBox::FromWindowsColor(current), this);
        if (!chosen.isValid())
            return std::nullopt;
        // Red goes in the lowest byte, as in the numbers of the color lines: red 255, green 128,
        // blue 0 gives 255 + 128 * 256 = 33023.
        return chosen.red() | (chosen.green() << 8) | (chosen.blue() << 16);
    };
    auto *layout = new QHBoxLayout(this);
    auto *left = new QVBoxLayout;
    auto *lblSchedules = new QLabel(QStringLiteral("Schedule List"), this);
    left->addWidget(lblSchedules);
    lstSchedules = MakeList(this, "lstSchedules");
    lblSchedules->setBuddy(lstSchedules);
    lstSchedules->setDragEnabled(true);
    lstSchedules->addItems(m_ids);
    lstSchedules->viewport()->installEventFilter(this);
    left->addWidget(lstSchedules, 1);
    auto *lblStartTime = new QLabel(QStringLiteral("Time For Calendar To Load Schedules:"), this);
    left->addWidget(lblStartTime);
    tmStartTime = new QTimeEdit(this);
    lblStartTime->setBuddy(tmStartTime);
    tmStartTime->setObjectName(QStringLiteral("tmStartTime"));
    kwa::ui::typeDateTimeAsWritten(tmStartTime);
    const double start = ReadCalendarSettings().StartTime;
    // The start time is a fraction of a day: 0.25 gives 21600000 ms, 06:00. A fraction just below
    // 1 can round up to 86400000, which is no valid QTime; the remainder turns it into midnight.
    tmStartTime->setTime(QTime::fromMSecsSinceStartOfDay(int(std::llround(start * 86400000.0)) % 86400000));
    left->addWidget(tmStartTime);
    layout->addLayout(left);

    auto *middle = new QVBoxLayout;
    grdCalendar = new QTableWidget(this);
    grdCalendar->setObjectName(QStringLiteral("grdCalendar"));
    grdCalendar->setColumnCount(7);
    grdCalendar->horizontalHeader()->hide();
    grdCalendar->verticalHeader()->hide();
    grdCalendar->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdCalendar->setSelectionMode(QAbstractItemView::NoSelection);
    grdCalendar->setAcceptDrops(true);
    grdCalendar->viewport()->setAcceptDrops(true);
    // Drag, drop and context menu events of a scroll area arrive at its viewport, so eventFilter
    // has to watch that and not the table itself.
    grdCalendar->viewport()->installEventFilter(this);
    grdCalendar->setContextMenuPolicy(Qt::DefaultContextMenu);
    kwa::ui::passTabOn(grdCalendar);
    middle->addWidget(grdCalendar, 1);
    lstSchedulesOnDay = MakeList(this, "lstSchedulesOnDay");
    lstSchedulesOnDay->setSortingEnabled(true);
    lstSchedulesOnDay->setDragEnabled(true);
    lstSchedulesOnDay->hide();
    lstSchedulesOnDay->viewport()->installEventFilter(this);
    middle->addWidget(lstSchedulesOnDay);
    auto *nav = new QHBoxLayout;
    btnPrev = MakeButton(this, "btnPrev", QStringLiteral("<< Prev"));
    btnNext = MakeButton(this, "btnNext", QStringLiteral("Next >>"));
    btnClear = MakeButton(this, "btnClear", QStringLiteral("Clear"));
    btnAutoSets = MakeButton(this, "btnAutoSets", QStringLiteral("Auto scheduled sets"));
    btnShowBrowser = MakeButton(this, "btnShowBrowser", QStringLiteral("Show browser"));
    btnExit = MakeButton(this, "btnExit", QStringLiteral("Exit"));
    for (QPushButton *b : {btnPrev, btnNext, btnClear, btnAutoSets, btnShowBrowser, btnExit})
        nav->addWidget(b);
    middle->addLayout(nav);
    layout->addLayout(middle, 1);

    gbColorBrowser = new QGroupBox(QStringLiteral("Color scheme browser"), this);
    gbColorBrowser->setObjectName(QStringLiteral("gbColorBrowser"));
    gbColorBrowser->setProperty(HelpTopicProperty, ColorBrowserTopic);
    auto *browser = new QVBoxLayout(gbColorBrowser);
    edtColorSet = new QLineEdit(gbColorBrowser);
    edtColorSet->setObjectName(QStringLiteral("edtColorSet"));
    edtColorSet->setReadOnly(true);
    lstColorSet = MakeList(gbColorBrowser, "lstColorSet");
    lstColorSet->setSortingEnabled(true);
    pnlColorSample = new QLabel(gbColorBrowser);
    pnlColorSample->setObjectName(QStringLiteral("pnlColorSample"));
    pnlColorSample->setAutoFillBackground(true);
    pnlColorSample->setMinimumHeight(20);
    btnPrevSet = MakeButton(gbColorBrowser, "btnPrevSet", QStringLiteral("Previous set"));
    btnNextSet = MakeButton(gbColorBrowser, "btnNextSet", QStringLiteral("Next set"));
    btnChangeColor = MakeButton(gbColorBrowser, "btnChangeColor", QStringLiteral("Change color"));
    btnDeleteSet = MakeButton(gbColorBrowser, "btnDeleteSet", QStringLiteral("Delete set"));
    for (QWidget *w : std::initializer_list<QWidget *> {
             edtColorSet, lstColorSet, pnlColorSample, btnPrevSet, btnNextSet, btnChangeColor, btnDeleteSet})
        browser->addWidget(w);
    gbColorBrowser->hide();
    layout->addWidget(gbColorBrowser);

    // Created before the browser, which takes a reference to it; both work on the same list of
    // auto sets.
    AutoSchedule = new TfrmAutoSchedule(m_autoSets, this);
    AutoBrowser = new TAutoBrowser(m_autoSets, *AutoSchedule, this);

    m_dayMenu = new QMenu(this);
    m_gridMenu = new QMenu(this);

    connect(btnPrev, &QPushButton::clicked, this, &TfrmCalendar::btnPrevClick);
    connect(btnNext, &QPushButton::clicked, this, &TfrmCalendar::btnNextClick);
    connect(btnClear, &QPushButton::clicked, this, &TfrmCalendar::btnClearClick);
    connect(btnAutoSets, &QPushButton::clicked, this, &TfrmCalendar::btnAutoSetsClick);
    // isHidden() tells whether the box itself was hidden, whatever the state of the window around
    // it, so the button toggles correctly.
    connect(btnShowBrowser, &QPushButton::clicked, this, [this] { ShowColorBrowser(gbColorBrowser->isHidden()); });
    // Leaves through accept(), which calls done() and so Finish.
    connect(btnExit, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnPrevSet, &QPushButton::clicked, this, [this] { ShowColorLine(m_colorLine - 1); });
    connect(btnNextSet, &QPushButton::clicked, this, [this] { ShowColorLine(m_colorLine + 1); });
    connect(btnChangeColor, &QPushButton::clicked, this, &TfrmCalendar::btnChangeColorClick);
    connect(btnDeleteSet, &QPushButton::clicked, this, &TfrmCalendar::btnDeleteSetClick);
    // A click on a day selects it; a click on a weekday name, a month's panel or a blank cell
    // matches no slot and closes the day list.
    connect(grdCalendar, &QTableWidget::cellClicked, this, [this](int row, int column) {
        for (int slot = 0; slot < Days; ++slot) {
            if (m_cells[size_t(slot)] == std::make_pair(row, column)) {
                ClickDay(slot);
                return;
            }
        }
        CloseDayList();
    });
    connect(lstSchedules, &QListWidget::itemPressed, this, [this] { CloseDayList(); });

    // Has to come last: it uses the buttons, lists and color browser created above. It also parses
    // the lists, so an unreadable calendar line throws from here.
    Reactivate();
}

TfrmCalendar::~TfrmCalendar() = default;

// Runs the window modally and returns once it is closed. The day is taken from the program clock
// once, so a window left open past midnight keeps the day it was opened on as its today.
void TfrmCalendar::Execute(
    QStringList &autoSets, QStringList &colors, const QStringList &ids, QStringList &calendar, QWidget *parent)
{
    TfrmCalendar window(autoSets, colors, ids, calendar, std::floor(ProgramClock().Now()), parent);
    window.exec();
}

QStringList TfrmCalendar::ShownIds(int slot) const
{
    return IdsOfSet(m_shown[size_t(slot)], m_ids);
}

// The bits of the result are positions in m_ids, so sets can be compared only with others made
// from the same list of schedules.
TSchedSet TfrmCalendar::SetOfText(const QString &ids) const
{
    return AutoSetSchedules(ids, m_ids);
}

// Finds the color line of a set, or -1. It compares sets and not text, so a line that names the
// same schedules in another order still matches.
int TfrmCalendar::ColorLineIndex(const TSchedSet &set) const
{
    for (int i = 0; i < m_colors.size(); ++i) {
        const QString &line = m_colors[i];
        if (SetOfText(line.left(line.indexOf(QLatin1Char('=')))) == set)
            return i;
    }
    return -1;
}

// Reads the color back from the painted cell, so the answer is that of the last PaintDays: for the
// selected day it is BarColor and not its set's color. A slot without a cell gives -1.
int TfrmCalendar::DayColor(int slot) const
{
    const auto [row, column] = m_cells[size_t(slot)];
    const QTableWidgetItem *item = row >= 0 ? grdCalendar->item(row, column) : nullptr;
    if (!item)
        return -1;
    const QColor c = item->background().color();
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

std::pair<int, int> TfrmCalendar::CellOfDay(int slot) const
{
    return m_cells[size_t(slot)];
}

// The minimum height in pixels: 304 up to 11 rows and 25 more for each further row, so 13 rows
// need 354.
int TfrmCalendar::GridHeight() const
{
    return m_rows > 11 ? 304 + 25 * (m_rows - 11) : 304;
}

// Brings the window back to its opening state, starting at today, and reads the lists afresh; it
// also runs after the auto set dialogs, which may have changed m_autoSets. No edit of a day is
// lost, since each one has already gone through StoreCalendarDays. HeldSchedule is forgotten but
// HeldDay stays.
void TfrmCalendar::Reactivate()
{
    m_windowStart = m_today;
    btnPrev->setEnabled(false);
    ShowColorBrowser(false);
    m_colorLine = 0;
    HeldSchedule.clear();
    CloseDayList();
    RebuildDays();
    LayOutDays();
    PaintDays();
}

// Fills both sets of every slot from the lists. What is in m_manual but not yet stored is lost, so
// StoreCalendarDays has to run before this when days were edited.
void TfrmCalendar::RebuildDays()
{
    for (int i = 0; i < Days; ++i) {
        m_manual[size_t(i)].reset();
        m_shown[size_t(i)].reset();
    }
    if (!m_calendar.isEmpty()) {
        const double base = ParseShortDate(m_calendar.first());
        // In 64 bits: a line's number is any int, the base any day of the
        // years 1 to 9999.
        const qint64 shift = qint64(m_windowStart - base);
        for (int i = 1; i < m_calendar.size(); ++i) {
            const QString &line = m_calendar[i];
            // With the window starting 3 days after the base date, the line "5=..." falls on slot
            // 5 - 3 = 2. Days outside the window are skipped here but stay in m_calendar.
            const qint64 slot = LineNumber(line) - shift;
            if (slot < 0 || slot >= Days)
                continue;
            const TSchedSet set = SetOfText(line.mid(line.indexOf(QLatin1Char('=')) + 1));
            // Sets are merged, so two lines for the same day add up instead of the later one
            // replacing the earlier.
            m_manual[size_t(slot)] |= set;
            m_shown[size_t(slot)] |= set;
        }
    }
    for (const QString &line : m_autoSets) {
        // Start and End both belong to the set: one that ends on the window's first day, or starts
        // on its last, still counts.
        const TAutoSet set = ParseAutoSet(line);
        if (set.End < m_windowStart || set.Start > m_windowStart + Days - 1)
            continue;
        const TDaySet days = AutoSetDays(set, m_windowStart);
        const TSchedSet schedules = SetOfText(set.Ids);
        for (int i = 0; i < Days; ++i) {
            // Only m_shown takes the auto sets. Were they added to m_manual, StoreCalendarDays
            // would write them into the calendar as lines of their own.
            if (days[size_t(i)])
                m_shown[size_t(i)] |= schedules;
        }
    }
}

// Writes the window's days back into m_calendar and counts all lines from today. Lines inside the
// window are removed and written anew from m_manual, so an emptied day disappears and double lines
// become one; later days outside the window keep their schedules and only get a new number. It
// relies on m_windowStart still being the start of the days in m_manual.
void TfrmCalendar::StoreCalendarDays()
{
    if (m_calendar.isEmpty())
        m_calendar.append(FormatShortDate(m_today));
    const double base = ParseShortDate(m_calendar.first());
    // Runs from the end so that a removal does not shift the lines still to be visited.
    for (int i = int(m_calendar.size()) - 1; i >= 1; --i) {
        const QString line = m_calendar[i];
        const double day = LineNumber(line) + base;
        // Past days go, as do days past the year 9999 (none can come, and
        // their number from today might not fit the line).
        if (day < m_today || !IsDateTimeInRange(day) || (day >= m_windowStart && day <= m_windowStart + Days - 1)) {
            m_calendar.removeAt(i);
            continue;
        }
        // With a base date 2 days before today, "7=..." is the day 5 days from now and becomes
        // "5=...".
        m_calendar[i] = QString::number(int(day - m_today)) + line.mid(line.indexOf(QLatin1Char('=')));
    }
    m_calendar[0] = FormatShortDate(m_today);
    for (int slot = 0; slot < Days; ++slot) {
        if (m_manual[size_t(slot)].none())
            continue;
        // Slot 3 becomes "3=..." while the window starts at today and gets the number Days + 3
        // after one press of Next. The lines are appended, so the list is not kept in order of
        // days.
        m_calendar.append(QString::number(int(m_windowStart - m_today) + slot) + QLatin1Char('=')
            + IdsText(m_manual[size_t(slot)], m_ids));
    }
}

void TfrmCalendar::Finish()
{
    if (m_calendar.isEmpty())
        m_calendar.append(FormatShortDate(m_today));
    m_calendar[0] = FormatShortDate(m_today);
    // A list left with the date line alone holds no schedules and is handed back empty.
    if (m_calendar.size() == 1)
        m_calendar.clear();
    // Stored as a fraction of a day, the reverse of the constructor's conversion: 06:00 is
    // 21600000 ms and becomes 0.25.
    const QTime t = tmStartTime->time();
    WriteCalendarStartTime(t.msecsSinceStartOfDay() / 86400000.0);
}

// accept() and reject() both end here, so Finish runs for the Exit button and for Escape alike;
// there is no way to close the dialog that discards the edits.
void TfrmCalendar::done(int result)
{
    Finish();
    QDialog::done(result);
}

// Builds the grid for the present window and notes each slot's cell in m_cells. Row 0 holds the
// weekday names; each month then gets a panel row across all seven columns and its weeks below.
// The new cells have no set colors until PaintDays runs.
void TfrmCalendar::LayOutDays()
{
    grdCalendar->clear();
    // clear() leaves spans in place; without this the old panels would still cover cells that now
    // hold days.
    grdCalendar->clearSpans();
    m_cells.fill({-1, -1});
    const char *names[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    grdCalendar->setRowCount(1);
    for (int c = 0; c < 7; ++c) {
        auto *item = new QTableWidgetItem(QLatin1String(names[c]));
        item->setTextAlignment(Qt::AlignCenter);
        if (c == 0)
            item->setForeground(Qt::red);
        grdCalendar->setItem(0, c, item);
    }
    int row = 0;
    int month = -1;
    bool rowUsed = false;
    for (int slot = 0; slot < Days; ++slot) {
        const QDate date = DateOf(m_windowStart + slot);
        if (date.month() != month) {
            // The first month's panel goes to row 1 and its days start in row 2. If that month
            // ends in row 6, row 7 stays blank, the next panel is row 8 and its days start in row
            // 9.
            if (rowUsed)
                ++row;
            ++row; // the month's panel
            grdCalendar->setRowCount(row + 2);
            auto *panel = new QTableWidgetItem(QLocale(QLocale::English).monthName(date.month()) + QLatin1Char(' ')
                + QString::number(date.year()));
            panel->setBackground(QColor(Qt::yellow));
            panel->setTextAlignment(Qt::AlignCenter);
            grdCalendar->setItem(row, 0, panel);
            grdCalendar->setSpan(row, 0, 1, 7);
            ++row;
            month = date.month();
            rowUsed = false;
        }
        const int column = WeekdayOf(m_windowStart + slot);
        // A Sunday starts a new row only when the present one already holds a day; otherwise a
        // month beginning on a Sunday would leave an empty row under its panel.
        if (column == 0 && rowUsed)
            ++row;
        // The row must exist before setItem is called for it.
        grdCalendar->setRowCount(std::max(grdCalendar->rowCount(), row + 1));
        auto *item = new QTableWidgetItem(QString::number(date.day()));
        item->setTextAlignment(Qt::AlignCenter);
        grdCalendar->setItem(row, column, item);
        m_cells[size_t(slot)] = {row, column};
        rowUsed = true;
    }
    m_rows = grdCalendar->rowCount();
    grdCalendar->setMinimumHeight(GridHeight());
}

// Colors each day: BarColor for the selected one, white for one without schedules, otherwise the
// color of its set. A set without a color line gets one on the way, so later slots with the same
// set find it and match.
void TfrmCalendar::PaintDays()
{
    for (int slot = 0; slot < Days; ++slot) {
        const auto [row, column] = m_cells[size_t(slot)];
        QTableWidgetItem *item = grdCalendar->item(row, column);
        if (!item)
            continue;
        int color = White;
        if (slot == m_selectedDay)
            color = BarColor;
        else if (m_shown[size_t(slot)].any()) {
            const int line = ColorLineIndex(m_shown[size_t(slot)]);
            color = line >= 0 ? m_colors[line].mid(m_colors[line].indexOf(QLatin1Char('=')) + 1).toInt()
                              : ColorForDay(slot);
        }
        item->setBackground(TAHListBox::FromWindowsColor(color));
    }
    // Comes after the loop, when the sets on view have their color lines, and removes those
    // nothing uses any more.
    PruneColors();
}

// Gives the set's color, adding a line to m_colors if there is none: the first unused preset, or a
// random number once all 24 are taken.
int TfrmCalendar::ColorForDay(int slot)
{
    const TSchedSet &set = m_shown[size_t(slot)];
    const int existing = ColorLineIndex(set);
    if (existing >= 0)
        return m_colors[existing].mid(m_colors[existing].indexOf(QLatin1Char('=')) + 1).toInt();
    QSet<int> used;
    for (const QString &line : m_colors)
        used.insert(line.mid(line.indexOf(QLatin1Char('=')) + 1).toInt());
    int color = -1;
    for (int preset : PresetColors) {
        if (!used.contains(preset)) {
            color = preset;
            break;
        }
    }
    if (color < 0)
        color = int(QRandomGenerator::global()->bounded(16000000));
    m_colors.append(IdsText(set, m_ids) + QLatin1Char('=') + QString::number(color));
    return color;
}

// Keeps a color line only if its set is that of a calendar line, an auto set or a day in the
// window. Calendar lines outside the window count too, so paging does not lose their colors. The
// combination of a day's own schedules with an auto set is known only through m_shown, so it
// counts only while that day is in the window.
void TfrmCalendar::PruneColors()
{
    QList<TSchedSet> inUse;
    for (int i = 1; i < m_calendar.size(); ++i)
        inUse << SetOfText(m_calendar[i].mid(m_calendar[i].indexOf(QLatin1Char('=')) + 1));
    for (const QString &line : m_autoSets)
        inUse << SetOfText(line.left(line.indexOf(QLatin1Char('='))));
    for (const TSchedSet &set : m_shown)
        inUse << set;
    for (int i = int(m_colors.size()) - 1; i >= 0; --i) {
        const TSchedSet set = SetOfText(m_colors[i].left(m_colors[i].indexOf(QLatin1Char('='))));
        if (!inUse.contains(set))
            m_colors.removeAt(i);
    }
    // Removals can leave m_colorLine past the end, and ShowColorLine clamps it. While the browser
    // is hidden this can wait, as showing it calls ShowColorLine too.
    if (!gbColorBrowser->isHidden())
        ShowColorLine(m_colorLine);
}

// To be called after an edit of both sets of the slot. Storing comes first because PruneColors, at
// the end of PaintDays, reads m_calendar: the day's old line would otherwise keep the color of a
// set that is gone.
void TfrmCalendar::DayChanged(int slot)
{
    StoreCalendarDays();
    PaintDays();
    if (slot == m_selectedDay)
        FillDayList();
}

void TfrmCalendar::FillDayList()
{
    lstSchedulesOnDay->clear();
    if (m_selectedDay < 0)
        return;
    lstSchedulesOnDay->addItems(ShownIds(m_selectedDay));
}

// Adds a schedule to a day; adding one already there changes nothing. An unknown id gives position
// -1 and is ignored, and positions above 255 are refused, the limit the other edits keep to as
// well before they touch a set.
void TfrmCalendar::DropScheduleOnDay(const QString &id, int slot)
{
    const int position = m_ids.indexOf(id);
    if (position < 0 || position > 255 || slot < 0 || slot >= Days)
        return;
    m_manual[size_t(slot)].set(size_t(position));
    m_shown[size_t(slot)].set(size_t(position));
    // Selects the day first, so that DayChanged finds it selected and refills its list.
    ClickDay(slot);
    DayChanged(slot);
}

void TfrmCalendar::ClickDay(int slot)
{
    if (slot < 0 || slot >= Days)
        return;
    m_selectedDay = slot;
    FillDayList();
    lstSchedulesOnDay->show();
    PaintDays();
}

// Takes the selection away and repaints, so the day gets its set's color back.
void TfrmCalendar::CloseDayList()
{
    m_selectedDay = -1;
    lstSchedulesOnDay->hide();
    lstSchedulesOnDay->clear();
    // The constructor gets here through Reactivate before LayOutDays has run; with no rows yet
    // there are no cells to paint.
    if (grdCalendar->rowCount() > 0)
        PaintDays();
}

// Moves a schedule from the selected day to another one.
void TfrmCalendar::MoveSelectedSchedule(const QString &id, int toSlot)
{
    const int from = m_selectedDay;
    const int position = m_ids.indexOf(id);
    if (from < 0 || position < 0 || position > 255 || toSlot < 0 || toSlot >= Days)
        return;
    // This sets m_selectedDay to -1, which is why the day was copied into `from` above.
    CloseDayList();
    // Removing comes before adding, so a schedule dropped on its own day stays there.
    m_manual[size_t(from)].reset(size_t(position));
    m_shown[size_t(from)].reset(size_t(position));
    m_manual[size_t(toSlot)].set(size_t(position));
    m_shown[size_t(toSlot)].set(size_t(position));
    // One call is enough for both days, since it stores and repaints the whole window.
    DayChanged(toSlot);
}

void TfrmCalendar::DayListCopy()
{
    QListWidgetItem *item = lstSchedulesOnDay->currentItem();
    // A list can have a current item that is not selected, so both are tested.
    if (!item || !item->isSelected()) {
        kwa::ui::messageDlg(QStringLiteral("No item selected!"), kwa::ui::DialogType::Information, kwa::ui::DialogButton::Ok);
        return;
    }
    HeldSchedule = item->text();
}

void TfrmCalendar::DayListDelete()
{
    QListWidgetItem *item = lstSchedulesOnDay->currentItem();
    if (!item || !item->isSelected() || m_selectedDay < 0) {
        kwa::ui::messageDlg(QStringLiteral("No item selected!"), kwa::ui::DialogType::Information, kwa::ui::DialogButton::Ok);
        return;
    }
    const int position = m_ids.indexOf(item->text());
    if (position >= 0 && position < 256) {
        // The item goes by its position in m_ids, not its row in the list, which is sorted and
        // shows only this day's schedules.
        m_manual[size_t(m_selectedDay)].reset(size_t(position));
        m_shown[size_t(m_selectedDay)].reset(size_t(position));
    }
    // Deleting a QListWidgetItem also takes it out of its list, so the list needs no refill.
    delete item;
    StoreCalendarDays();
    PaintDays();
}

void TfrmCalendar::DayListCut()
{
    QListWidgetItem *item = lstSchedulesOnDay->currentItem();
    if (!item || !item->isSelected()) {
        kwa::ui::messageDlg(QStringLiteral("No item selected!"), kwa::ui::DialogType::Information, kwa::ui::DialogButton::Ok);
        return;
    }
    // Taken before DayListDelete, which destroys the item.
    HeldSchedule = item->text();
    DayListDelete();
}

void TfrmCalendar::DayListPaste()
{
    if (m_selectedDay < 0 || HeldSchedule.isEmpty())
        return;
    const int position = m_ids.indexOf(HeldSchedule);
    // A schedule the day already shows, by its own line or by an auto set, is not added again; the
    // list would otherwise name it twice.
    if (position < 0 || position > 255 || m_shown[size_t(m_selectedDay)][size_t(position)])
        return;
    m_manual[size_t(m_selectedDay)].set(size_t(position));
    m_shown[size_t(m_selectedDay)].set(size_t(position));
    lstSchedulesOnDay->addItem(HeldSchedule);
    StoreCalendarDays();
    PaintDays();
}

void TfrmCalendar::DayListAutoSchedule()
{
    TAutoSet preset;
    preset.Kind = 1;
    preset.N = 1;
    preset.Start = preset.End = m_today;
    QStringList names;
    for (int i = 0; i < lstSchedulesOnDay->count(); ++i)
        names << lstSchedulesOnDay->item(i)->text();
    // The dialog opens with the day's schedules chosen and today as both first and last day.
    AutoSchedule->Preset(m_ids, names, preset);
    AutoSchedule->exec();
    Reactivate();
}

// An empty day leaves the copy held so far as it is.
void TfrmCalendar::GridCopy(int slot)
{
    if (slot >= 0 && slot < Days && m_shown[size_t(slot)].any())
        HeldDay = m_shown[size_t(slot)];
}

void TfrmCalendar::GridCut(int slot)
{
    if (slot < 0 || slot >= Days || m_shown[size_t(slot)].none())
        return;
    HeldDay = m_shown[size_t(slot)];
    m_manual[size_t(slot)].reset();
    m_shown[size_t(slot)].reset();
    DayChanged(slot);
}

// Adds the held schedules to those of the day instead of replacing them. The copy was taken from
// m_shown, so schedules that came from an auto set become the target day's own. HeldDay is kept
// and can be pasted again.
void TfrmCalendar::GridPaste(int slot)
{
    if (slot < 0 || slot >= Days || !HeldDay)
        return;
    m_manual[size_t(slot)] |= *HeldDay;
    m_shown[size_t(slot)] |= *HeldDay;
    DayChanged(slot);
}

// Asks for a color and returns it only if no set has it and it is not reserved, so that a color
// picked by hand stands for one set. A set's own present color counts as in use as well. No value
// means that nothing should change.
std::optional<int> TfrmCalendar::CheckedColor(int current)
{
    if (!ChooseColor)
        return std::nullopt;
    const std::optional<int> chosen = ChooseColor(current);
    if (!chosen)
        return std::nullopt;
    // BarColor marks the selected day and White a day without schedules, so a set in either could
    // not be told apart from them.
    if (*chosen == BarColor || *chosen == 16776960 || *chosen == White) {
        kwa::ui::messageDlg(QStringLiteral("This color is reserved by the system!"), kwa::ui::DialogType::Error,
            kwa::ui::DialogButton::Ok);
        return std::nullopt;
    }
    for (const QString &line : m_colors) {
        if (line.mid(line.indexOf(QLatin1Char('=')) + 1).toInt() == *chosen) {
            kwa::ui::messageDlg(QStringLiteral("Color already in use"), kwa::ui::DialogType::Error, kwa::ui::DialogButton::Ok);
            return std::nullopt;
        }
    }
    return chosen;
}

// The color belongs to the set and not to the day: other days with the same schedules change with
// this one.
void TfrmCalendar::GridSetColorScheme(int slot)
{
    if (slot < 0 || slot >= Days || m_shown[size_t(slot)].none())
        return;
    const std::optional<int> color = CheckedColor(DayColor(slot));
    if (!color)
        return;
    const QString line = IdsText(m_shown[size_t(slot)], m_ids) + QLatin1Char('=') + QString::number(*color);
    const int index = ColorLineIndex(m_shown[size_t(slot)]);
    if (index >= 0)
        m_colors[index] = line;
    else
        m_colors.append(line);
    PaintDays();
}

// Empties the calendar beyond the window too, but leaves the auto sets.
void TfrmCalendar::btnClearClick()
{
    if (kwa::ui::messageDlg(QStringLiteral("Are you sure you want To clear the contents of the calendar?"),
            kwa::ui::DialogType::Confirmation, kwa::ui::DialogButton::Ok | kwa::ui::DialogButton::Cancel)
        != kwa::ui::ModalResult::Ok)
        return;
    CloseDayList();
    if (!m_calendar.isEmpty())
        m_calendar.erase(m_calendar.begin() + 1, m_calendar.end());
    // The sets must be empty before StoreCalendarDays, which would otherwise write the window's
    // days back.
    for (int i = 0; i < Days; ++i) {
        m_manual[size_t(i)].reset();
        m_shown[size_t(i)].reset();
    }
    StoreCalendarDays();
    // Brings the days of the auto sets back into m_shown.
    RebuildDays();
    PaintDays();
}

void TfrmCalendar::btnNextClick()
{
    // Must run before m_windowStart moves; afterwards the present days would be stored under the
    // dates of the next window.
    StoreCalendarDays();
    CloseDayList();
    m_windowStart += Days;
    RebuildDays();
    LayOutDays();
    PaintDays();
    btnPrev->setEnabled(true);
}

void TfrmCalendar::btnPrevClick()
{
    StoreCalendarDays();
    CloseDayList();
    // The window does not go back before today, and the button goes off once it is there.
    m_windowStart = std::max(m_today, m_windowStart - Days);
    RebuildDays();
    LayOutDays();
    PaintDays();
    btnPrev->setEnabled(m_windowStart > m_today);
}

void TfrmCalendar::btnAutoSetsClick()
{
    AutoBrowser->SetSchedules(m_ids);
    AutoBrowser->exec();
    // The auto sets may have changed, so the days are built again, starting from today.
    Reactivate();
}

void TfrmCalendar::ShowColorBrowser(bool show)
{
    gbColorBrowser->setVisible(show);
    btnShowBrowser->setText(show ? QStringLiteral("Hide browser") : QStringLiteral("Show browser"));
    if (show)
        ShowColorLine(m_colorLine);
}

// Shows one color line in the browser. The index is clamped, so the callers may ask for one beyond
// either end: with 3 lines, asking for index 3 shows index 2. An empty list gives index 0, a grey
// sample and disabled buttons.
void TfrmCalendar::ShowColorLine(int k)
{
    const int n = int(m_colors.size());
    m_colorLine = n == 0 ? 0 : std::clamp(k, 0, n - 1);
    lstColorSet->clear();
    QPalette p = pnlColorSample->palette();
    if (n == 0) {
        edtColorSet->setText(QStringLiteral("No sets available"));
        p.setColor(QPalette::Window, QColor(192, 192, 192));
    } else {
        const QString &line = m_colors[m_colorLine];
        edtColorSet->setText(QStringLiteral("Set %1 of %2").arg(m_colorLine + 1).arg(n));
        lstColorSet->addItems(IdsOfSet(SetOfText(line.left(line.indexOf(QLatin1Char('=')))), m_ids));
        p.setColor(QPalette::Window, TAHListBox::FromWindowsColor(line.mid(line.indexOf(QLatin1Char('=')) + 1).toInt()));
    }
    pnlColorSample->setPalette(p);
    btnPrevSet->setEnabled(m_colorLine > 0);
    btnNextSet->setEnabled(m_colorLine < n - 1);
    btnChangeColor->setEnabled(n > 0);
    btnDeleteSet->setEnabled(n > 0);
}

void TfrmCalendar::btnChangeColorClick()
{
    if (m_colors.isEmpty())
        return;
    // The index is in range here, because PruneColors and btnDeleteSetClick both end in
    // ShowColorLine while the browser is open.
    const QString line = m_colors[m_colorLine];
    const int eq = line.indexOf(QLatin1Char('='));
    const std::optional<int> color = CheckedColor(line.mid(eq + 1).toInt());
    if (!color)
        return;
    m_colors[m_colorLine] = line.left(eq + 1) + QString::number(*color);
    PaintDays();
}

// Deletes a set with its color: the calendar lines and auto sets that hold exactly these schedules
// go, also outside the window. Lines with only some of them, or more, stay. A day that shows the
// same schedules by combining such lines is left alone, and PaintDays gives it a color again.
void TfrmCalendar::btnDeleteSetClick()
{
    if (m_colors.isEmpty())
        return;
    if (kwa::ui::messageDlg(QStringLiteral("Are you sure you want To delete this set?"),
            kwa::ui::DialogType::Confirmation, kwa::ui::DialogButton::Ok | kwa::ui::DialogButton::Cancel)
        != kwa::ui::ModalResult::Ok)
        return;
    StoreCalendarDays();
    const QString line = m_colors[m_colorLine];
    const TSchedSet set = SetOfText(line.left(line.indexOf(QLatin1Char('='))));
    bool removed = false;
    for (int i = int(m_calendar.size()) - 1; i >= 1; --i) {
        if (SetOfText(m_calendar[i].mid(m_calendar[i].indexOf(QLatin1Char('=')) + 1)) == set) {
            m_calendar.removeAt(i);
            removed = true;
        }
    }
    for (int i = int(m_autoSets.size()) - 1; i >= 0; --i) {
        if (SetOfText(m_autoSets[i].left(m_autoSets[i].indexOf(QLatin1Char('=')))) == set) {
            m_autoSets.removeAt(i);
            removed = true;
        }
    }
    // The lists were changed directly, so the slots have to be read from them again before
    // painting.
    if (removed)
        RebuildDays();
    m_colors.removeAt(m_colorLine);
    if (m_colorLine >= m_colors.size())
        m_colorLine = std::max(0, int(m_colors.size()) - 1);
    PaintDays();
    ShowColorLine(m_colorLine);
}

// Gives the slot under a point of the grid's viewport, or -1 over weekday names, panels, blank
// cells and the space outside the cells.
int TfrmCalendar::SlotAt(const QPoint &viewportPos) const
{
    const QModelIndex index = grdCalendar->indexAt(viewportPos);
    if (!index.isValid())
        return -1;
    for (int slot = 0; slot < Days; ++slot) {
        if (m_cells[size_t(slot)] == std::make_pair(index.row(), index.column()))
            return slot;
    }
    return -1;
}

// Handles drops on days and the two context menus. Returning true keeps the event from the
// widget's own handling, which would otherwise act on a drag or drop as well.
bool TfrmCalendar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == grdCalendar->viewport()) {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            // Drag enter and drag move events both derive from QDropEvent, which has the source
            // and position used here.
            auto *drag = static_cast<QDropEvent *>(event);
            const bool fromList = drag->source() == lstSchedules || drag->source() == lstSchedulesOnDay;
            if (fromList && SlotAt(drag->position().toPoint()) >= 0)
                drag->acceptProposedAction();
            else
                drag->ignore();
            return true;
        }
        if (event->type() == QEvent::Drop) {
            auto *drop = static_cast<QDropEvent *>(event);
            const int slot = SlotAt(drop->position().toPoint());
            // The source is null for a drag from another program; the id then stays empty and
            // nothing is dropped.
            auto *source = qobject_cast<QListWidget *>(drop->source());
            // The schedule is taken from the source list's current item and not from the dragged
            // data.
            const QString id = source && source->currentItem() ? source->currentItem()->text() : QString();
            if (slot >= 0 && !id.isEmpty()) {
                // From the schedule list a drop adds the schedule; from the day list it moves it
                // off the selected day.
                if (source == lstSchedules)
                    DropScheduleOnDay(id, slot);
                else
                    MoveSelectedSchedule(id, slot);
                drop->acceptProposedAction();
            }
            return true;
        }
        if (event->type() == QEvent::ContextMenu) {
            auto *menuEvent = static_cast<QContextMenuEvent *>(event);
            m_menuSlot = SlotAt(menuEvent->pos());
            if (m_menuSlot < 0)
                return true;
            const bool has = m_shown[size_t(m_menuSlot)].any();
            // The menu object is reused; without clearing, its entries would pile up with each
            // opening.
            m_gridMenu->clear();
            // popup() returns at once and the actions run later, so they capture their own copy of
            // the slot instead of reading m_menuSlot then.
            const int slot = m_menuSlot;
            m_gridMenu->addAction(QStringLiteral("Cut"), this, [this, slot] { GridCut(slot); })->setEnabled(has);
            m_gridMenu->addAction(QStringLiteral("Copy"), this, [this, slot] { GridCopy(slot); })->setEnabled(has);
            // Stays enabled on an empty day, which can be pasted into; GridPaste does nothing when
            // no day is held.
            m_gridMenu->addAction(QStringLiteral("Paste"), this, [this, slot] { GridPaste(slot); });
            m_gridMenu->addAction(QStringLiteral("Set color scheme"), this, [this, slot] { GridSetColorScheme(slot); })
                ->setEnabled(has);
            m_gridMenu->popup(menuEvent->globalPos());
            return true;
        }
    }
    if (watched == lstSchedulesOnDay->viewport() && event->type() == QEvent::ContextMenu) {
        auto *menuEvent = static_cast<QContextMenuEvent *>(event);
        const bool has = lstSchedulesOnDay->count() > 0;
        m_dayMenu->clear();
        m_dayMenu->addAction(QStringLiteral("Cut"), this, &TfrmCalendar::DayListCut)->setEnabled(has);
        m_dayMenu->addAction(QStringLiteral("Copy"), this, &TfrmCalendar::DayListCopy)->setEnabled(has);
        m_dayMenu->addAction(QStringLiteral("Paste"), this, &TfrmCalendar::DayListPaste);
        m_dayMenu->addAction(QStringLiteral("Delete"), this, &TfrmCalendar::DayListDelete)->setEnabled(has);
        m_dayMenu->addAction(QStringLiteral("Auto schedule this set"), this, &TfrmCalendar::DayListAutoSchedule)
            ->setEnabled(has);
        m_dayMenu->popup(menuEvent->globalPos());
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// --- the Setup Menu's "&Calendar" -------------------------------------------------------------

void EditCalendarFiles(QWidget *parent)
{
    QStringList ids;
    LoadScheduleList(ids);
    QStringList calendar = ReadCalendarFile(CalendarFileName);
    QStringList colors = ReadCalendarFile(ColorsFileName);
    QStringList autoSets = ReadCalendarFile(AutoSetsFileName);
    // Auto sets that mention none of the present schedules are dropped before the window opens;
    // with no schedules at all, every one goes. The loop runs from the end because it removes
    // lines.
    for (int i = int(autoSets.size()) - 1; i >= 0; --i) {
        bool named = false;
        for (const QString &id : ids) {
            if (autoSets[i].contains(id)) {
                named = true;
                break;
            }
        }
        if (!named)
            autoSets.removeAt(i);
    }
    TfrmCalendar::Execute(autoSets, colors, ids, calendar, parent);
    // Written however the window was closed, as closing has no cancel. An exception from the
    // window skips these lines and leaves the three files as they were.
    WriteCalendarFile(CalendarFileName, calendar);
    WriteCalendarFile(ColorsFileName, colors);
    WriteCalendarFile(AutoSetsFileName, autoSets);
}
