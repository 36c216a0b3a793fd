/*
 * Lets the user put together one recurring set of schedules and turns it into a text line. Preset
 * loads the controls from a TAutoSet, SetKind and UpdateOptions keep the visible options in step
 * with the chosen kind, and btnOkClick checks the input, builds a TAutoSet and appends its line to
 * the caller's list. That list is held by reference, so it must outlive the dialog. The dialog can
 * be shown repeatedly if Preset is called before each run, since the controls keep their last
 * state.
 */
#include "app/auto_schedule_window.h"

#include "app/schedule.h"
#include "app/schedule_window_parts.h"
#include "platform/ui/date_time_typing.h"
#include "platform/ui/message_dialogs.h"

#include <QAction>
#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

using namespace kwa::schedule_ui;

// --- TfrmAutoSchedule -----------------------------------------------------------------------

TfrmAutoSchedule::TfrmAutoSchedule(QStringList &autoSets, QWidget *parent)
    : QDialog(parent)
    , m_autoSets(autoSets)
{
    setObjectName(QStringLiteral("frmAutoSchedule"));
    setWindowTitle(QStringLiteral("Auto Schedule options"));
    AddHelpKey(this, AutoSetTopic);
    auto *layout = new QGridLayout(this);
    auto *lblAvailable = new QLabel(QStringLiteral("Available schedules:"), this);
    auto *lblCurrentSet = new QLabel(QStringLiteral("Current set:"), this);
    layout->addWidget(lblAvailable, 0, 0);
    layout->addWidget(lblCurrentSet, 0, 2);
    lstAvailable = MakeList(this, "lstAvailable");
    lstAvailable->setDragEnabled(true);
    lstCurrentSet = MakeList(this, "lstCurrentSet");
    lstCurrentSet->setAcceptDrops(true);
    lblAvailable->setBuddy(lstAvailable);
    lblCurrentSet->setBuddy(lstCurrentSet);
    lstCurrentSet->viewport()->installEventFilter(this);
    // With this policy Qt builds the context menu from the widget's own actions, so adding an
    // action to the list is enough to offer it there.
    lstCurrentSet->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *del = new QAction(QStringLiteral("Delete"), lstCurrentSet);
    auto *clear = new QAction(QStringLiteral("Clear"), lstCurrentSet);
    lstCurrentSet->addAction(del);
    lstCurrentSet->addAction(clear);
    connect(del, &QAction::triggered, this, &TfrmAutoSchedule::RemoveSelected);
    connect(clear, &QAction::triggered, this, &TfrmAutoSchedule::ClearSet);
    auto *middle = new QVBoxLayout;
    btnAdd = MakeButton(this, "btnAdd", QStringLiteral(">"));
    btnRemove = MakeButton(this, "btnRemove", QStringLiteral("<"));
    middle->addWidget(btnAdd);
    middle->addWidget(btnRemove);
    layout->addWidget(lstAvailable, 1, 0);
    layout->addLayout(middle, 1, 1);
    layout->addWidget(lstCurrentSet, 1, 2);

    // Radio buttons with the same parent exclude one another. The kind and the daily options
    // therefore sit in separate group boxes: with one shared parent, checking Weekday would
    // uncheck Daily.
    auto *kind = new QGroupBox(this);
    auto *kindLayout = new QHBoxLayout(kind);
    rbDaily = new QRadioButton(QStringLiteral("Daily"), kind);
    rbDaily->setObjectName(QStringLiteral("rbDaily"));
    rbWeekly = new QRadioButton(QStringLiteral("Weekly"), kind);
    rbWeekly->setObjectName(QStringLiteral("rbWeekly"));
    rbMonthly = new QRadioButton(QStringLiteral("Monthly"), kind);
    rbMonthly->setObjectName(QStringLiteral("rbMonthly"));
    kindLayout->addWidget(rbDaily);
    kindLayout->addWidget(rbWeekly);
    kindLayout->addWidget(rbMonthly);
    layout->addWidget(kind, 2, 0, 1, 3);

    auto *options = new QGroupBox(this);
    auto *optionsLayout = new QGridLayout(options);
    rbEveryday = new QRadioButton(QStringLiteral("Everyday"), options);
    rbEveryday->setObjectName(QStringLiteral("rbEveryday"));
    rbWeekday = new QRadioButton(QStringLiteral("Weekday"), options);
    rbWeekday->setObjectName(QStringLiteral("rbWeekday"));
    rbEvery = new QRadioButton(QStringLiteral("Every"), options);
    rbEvery->setObjectName(QStringLiteral("rbEvery"));
    spnEveryDays = new QSpinBox(options);
    spnEveryDays->setObjectName(QStringLiteral("spnEveryDays"));
    // Starts at 2 because the stored N gives 0 and 1 their own meaning for daily sets: 0 is the
    // chosen weekdays, 1 is every day.
    spnEveryDays->setRange(2, 99);
    spnEveryDays->setValue(3);
    spnEveryWeeks = new QSpinBox(options);
    spnEveryWeeks->setObjectName(QStringLiteral("spnEveryWeeks"));
    spnEveryWeeks->setRange(2, 52);
    spnEveryWeeks->setValue(2);
    spnDate = new QSpinBox(options);
    spnDate->setObjectName(QStringLiteral("spnDate"));
    spnDate->setRange(1, 31);
    spnDate->setValue(1);
    optionsLayout->addWidget(rbEveryday, 0, 0);
    optionsLayout->addWidget(rbWeekday, 1, 0);
    optionsLayout->addWidget(rbEvery, 2, 0);
    optionsLayout->addWidget(spnEveryDays, 2, 1);
    optionsLayout->addWidget(new QLabel(QStringLiteral("days"), options), 2, 2);
    optionsLayout->addWidget(spnEveryWeeks, 3, 1);
    optionsLayout->addWidget(new QLabel(QStringLiteral("weeks"), options), 3, 2);
    auto *lblDate = new QLabel(QStringLiteral("Date"), options);
    lblDate->setBuddy(spnDate);
    optionsLayout->addWidget(lblDate, 4, 0);
    optionsLayout->addWidget(spnDate, 4, 1);
    // Index i is also the index into TAutoSet::Days, so the order of the boxes must stay that of
    // WeekdayNames. Four boxes go in a row: i = 5 lands in row 6, column 1.
    for (int i = 0; i < 7; ++i) {
        cbDays[size_t(i)] = new QCheckBox(QLatin1String(WeekdayNames[i]), options);
        cbDays[size_t(i)]->setObjectName(QStringLiteral("cb") + QLatin1String(WeekdayNames[i]));
        optionsLayout->addWidget(cbDays[size_t(i)], 5 + i / 4, i % 4);
    }
    layout->addWidget(options, 3, 0, 1, 3);

    auto *lblStart = new QLabel(QStringLiteral("Starting date"), this);
    auto *lblEnd = new QLabel(QStringLiteral("Ending date"), this);
    layout->addWidget(lblStart, 4, 0);
    layout->addWidget(lblEnd, 4, 2);
    dtStart = new QDateEdit(this);
    dtStart->setObjectName(QStringLiteral("dtStart"));
    kwa::ui::typeDateTimeAsWritten(dtStart);
    dtEnd = new QDateEdit(this);
    dtEnd->setObjectName(QStringLiteral("dtEnd"));
    kwa::ui::typeDateTimeAsWritten(dtEnd);
    lblStart->setBuddy(dtStart);
    lblEnd->setBuddy(dtEnd);
    layout->addWidget(dtStart, 5, 0);
    layout->addWidget(dtEnd, 5, 2);
    auto *buttons = new QHBoxLayout;
    btnOk = MakeButton(this, "btnOk", QStringLiteral("OK"));
    btnCancel = MakeButton(this, "btnCancel", QStringLiteral("Cancel"));
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons, 6, 0, 1, 3);

    connect(btnAdd, &QPushButton::clicked, this, [this] {
        if (QListWidgetItem *item = lstAvailable->currentItem())
            AddToSet(item->text());
        else
            kwa::ui::messageDlg(QStringLiteral("No item selected"), kwa::ui::DialogType::Error, kwa::ui::DialogButton::Ok);
    });
    connect(btnRemove, &QPushButton::clicked, this, &TfrmAutoSchedule::RemoveSelected);
    connect(rbDaily, &QRadioButton::clicked, this, [this] { SetKind(1); });
    connect(rbWeekly, &QRadioButton::clicked, this, [this] { SetKind(2); });
    connect(rbMonthly, &QRadioButton::clicked, this, [this] { SetKind(3); });
    // clicked is emitted for the user's clicks but not for setChecked, so code that checks a
    // button itself has to call UpdateOptions afterwards.
    for (QRadioButton *rb : {rbEveryday, rbWeekday, rbEvery})
        connect(rb, &QRadioButton::clicked, this, [this] { UpdateOptions(); });
    connect(btnOk, &QPushButton::clicked, this, &TfrmAutoSchedule::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    rbDaily->setChecked(true);
    rbWeekday->setChecked(true);
    UpdateOptions();
}

// Replaces the whole content of the dialog. The names go through AddToSet, so they end up sorted
// and without doubles whatever order the caller gives.
void TfrmAutoSchedule::Preset(const QStringList &allIds, const QStringList &set, const TAutoSet &options)
{
    lstAvailable->clear();
    lstAvailable->addItems(allIds);
    lstCurrentSet->clear();
    for (const QString &id : set)
        AddToSet(id);
    // Must come before the options below: SetKind checks Weekday for a daily set and clears the
    // day boxes, which would undo what they load.
    SetKind(options.Kind);
    if (options.Kind == 1) {
        if (options.N == 1)
            rbEveryday->setChecked(true);
        else if (options.N == 0)
            rbWeekday->setChecked(true);
        else {
            rbEvery->setChecked(true);
            spnEveryDays->setValue(options.N);
        }
    } else if (options.Kind == 2) {
        spnEveryWeeks->setValue(options.N);
    } else {
        spnDate->setValue(options.N);
    }
    // A monthly set has no weekdays, so its boxes are cleared whatever the flags hold.
    for (int i = 0; i < 7; ++i)
        cbDays[size_t(i)]->setChecked(options.Kind != 3 && options.Days[size_t(i)]);
    dtStart->setDate(DateOf(options.Start));
    dtEnd->setDate(DateOf(options.End));
    UpdateOptions();
}

// Walks to the first name that sorts after the new one and inserts there: "beta" goes to position
// 1 between "Alpha" and "Delta". A name that compares equal on the way ends the call with the list
// unchanged.
void TfrmAutoSchedule::AddToSet(const QString &id)
{
    int at = 0;
    for (; at < lstCurrentSet->count(); ++at) {
        const int order = QString::compare(id, lstCurrentSet->item(at)->text(), Qt::CaseInsensitive);
        if (order == 0)
            return;
        if (order < 0)
            break;
    }
    // The first loop stops at the first greater name. The rest is searched as well, so that a
    // double is found even if the list is not in order.
    for (int i = at; i < lstCurrentSet->count(); ++i) {
        if (QString::compare(id, lstCurrentSet->item(i)->text(), Qt::CaseInsensitive) == 0)
            return;
    }
    lstCurrentSet->insertItem(at, id);
}

void TfrmAutoSchedule::RemoveSelected()
{
    QListWidgetItem *item = lstCurrentSet->currentItem();
    // An item can be current without being selected, for instance after its selection was taken
    // away, so both are asked before anything is removed.
    if (!item || !item->isSelected()) {
        kwa::ui::messageDlg(QStringLiteral("No item selected"), kwa::ui::DialogType::Error, kwa::ui::DialogButton::Ok);
        return;
    }
    // The destructor of a list item takes it out of its list, so no separate removal is needed.
    delete item;
}

void TfrmAutoSchedule::ClearSet()
{
    lstCurrentSet->clear();
}

QStringList TfrmAutoSchedule::CurrentSet() const
{
    QStringList set;
    for (int i = 0; i < lstCurrentSet->count(); ++i)
        set << lstCurrentSet->item(i)->text();
    return set;
}

// Takes 1 for daily, 2 for weekly and 3 for monthly. Qt ignores setChecked(false) on the checked
// button of an exclusive group; the old kind goes off when the new one is checked. Another number
// therefore leaves the kind as it was. The day boxes are cleared in either case, so a caller that
// wants days must set them afterwards.
void TfrmAutoSchedule::SetKind(int kind)
{
    rbDaily->setChecked(kind == 1);
    rbWeekly->setChecked(kind == 2);
    rbMonthly->setChecked(kind == 3);
    if (kind == 1)
        rbWeekday->setChecked(true);
    for (QCheckBox *box : cbDays)
        box->setChecked(false);
    UpdateOptions();
}

// Derives visibility and enabling from the radio buttons alone, so it can be called at any time
// and as often as needed. The values in hidden controls are kept.
void TfrmAutoSchedule::UpdateOptions()
{
    const bool daily = rbDaily->isChecked();
    const bool weekly = rbWeekly->isChecked();
    const bool monthly = rbMonthly->isChecked();
    for (QRadioButton *rb : {rbEveryday, rbWeekday, rbEvery})
        rb->setVisible(daily);
    spnEveryDays->setVisible(daily);
    spnEveryDays->setEnabled(daily && rbEvery->isChecked());
    spnEveryWeeks->setVisible(weekly);
    spnDate->setVisible(monthly);
    // Days can be picked for weekly sets and for daily sets on Weekday. With Everyday or Every the
    // boxes stay visible but are greyed out.
    const bool boxes = weekly || (daily && rbWeekday->isChecked());
    for (QCheckBox *box : cbDays) {
        box->setVisible(!monthly);
        box->setEnabled(boxes);
    }
}

// Each failed check shows its message and returns with the dialog open and nothing appended, so
// the caller's list changes only together with an accepted result.
void TfrmAutoSchedule::btnOkClick()
{
    const QStringList set = CurrentSet();
    auto error = [](const QString &text) {
        kwa::ui::messageDlg(text, kwa::ui::DialogType::Error, kwa::ui::DialogButton::Ok);
    };
    if (set.isEmpty()) {
        error(QStringLiteral("Empty set!"));
        return;
    }
    // Equal dates pass, which gives a set that covers a single day.
    if (dtEnd->date() < dtStart->date()) {
        error(QStringLiteral("Illegal date range!"));
        return;
    }
    TAutoSet line;
    line.Ids = set.join(QLatin1Char('\t'));
    line.Start = DayOf(dtStart->date());
    line.End = DayOf(dtEnd->date());
    bool anyDay = false;
    for (int i = 0; i < 7; ++i) {
        line.Days[size_t(i)] = cbDays[size_t(i)]->isChecked();
        anyDay = anyDay || line.Days[size_t(i)];
    }
    if (rbDaily->isChecked()) {
        line.Kind = 1;
        // Packs the three daily choices into one number, the reverse of what Preset unpacks:
        // Everyday gives 1, Weekday gives 0, and Every with 5 in its box gives 5.
        line.N = rbEveryday->isChecked() ? 1 : rbWeekday->isChecked() ? 0 : spnEveryDays->value();
    } else if (rbWeekly->isChecked()) {
        line.Kind = 2;
        line.N = spnEveryWeeks->value();
    } else {
        line.Kind = 3;
        line.N = spnDate->value();
    }
    // Only the kinds whose line carries weekday flags need a day. "Every 3 days" and monthly sets
    // pass without one.
    if (((line.Kind == 1 && line.N == 0) || line.Kind == 2) && !anyDay) {
        error(QStringLiteral("No weekdays selected!"));
        return;
    }
    // The new line goes to the end of the list. TAutoBrowser relies on this when it shows the last
    // set after an edit.
    m_autoSets.append(AutoSetLine(line));
    accept();
}
