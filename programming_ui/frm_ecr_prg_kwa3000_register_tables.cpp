/*
 * Builds the record windows for polling, price tables, price schedules, product mix, tares,
 * special item stock, time activation and X mode, and registers them by class name. Edits and
 * check boxes are bound to fields, while pickers and number lists are plain controls that need
 * care. FormActivate shows the record in them and marks them untouched; btnOKClick writes them
 * back inside WriteControls and calls the base OK if that succeeded. The helpers at the top hold
 * the shared rule: a stored value the user did not act on stays as stored, even when the control
 * can't show it.
 */
#include "programming_ui/frm_ecr_prg_kwa3000_register_tables.h"

#include "platform/dataui/user_touch.h"
#include "platform/ui/date_time_typing.h"
#include "platform/ui/item_keys.h"
#include "platform/ui/message_dialogs.h"
#include "programming/field_rules.h"
#include "programming/kwa3000_fnct_kys.h"
#include "programming_ui/frm_ecr_prg_kwa3000_func_keys.h"
#include "programming_ui/item_lookup.h"

#include <QEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>

#include <algorithm>
#include <type_traits>

using kwa::dataui::DBCheckBox;
using kwa::dataui::DBEdit;
using kwa::db::Field;
using kwa::db::Table;

namespace {

// Each name serves as caption, field name and end of the object name, so the spelling has to match
// the table's fields, and the order here is the order of the boxes.
const char *const Days[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

void AddDays(TFrmEcrPrgMntCtrl &window)
{
    for (const char *day : Days)
        window.AddCheck(QStringLiteral("chk") + QLatin1String(day), QLatin1String(day), QLatin1String(day));
}

// A date or time picker of a register field: it takes only what the register
// holds, by keys, wheel, arrows and typing alike (the dates of two year
// digits; hours and minutes), and tells what it cannot hold where it is
// typed, naming its field.
template<class Picker>
Picker *AddPicker(TFrmEcrPrgMntCtrl &window, const QString &name, const QString &caption, const QString &field)
{
    auto *picker = new Picker(window.BodyWidget());
    picker->setObjectName(name);
    SetControlLimits(picker, {field, {}});
    // Decided at compile time for each picker type. The start of the date range matters later too:
    // ShowDate uses minimumDate for a null date.
    if constexpr (std::is_same_v<Picker, QDateEdit>)
        picker->setDateRange(kwa::prg::FirstRegisterDate(), kwa::prg::LastRegisterDate());
    else
        picker->setDisplayFormat(QStringLiteral("HH:mm"));
    kwa::ui::typeDateTimeAsWritten(picker);
    // Tracking starts here so that WritesShown can later tell a picker the user changed from one
    // that was just filled by activation.
    kwa::dataui::trackTouch(picker);
    window.Body()->addRow(caption, picker);
    return picker;
}

// The field of the window's current record, or an invalid one without a
// record.
Field CurrentField(const TFrmEcrPrgMnt &window, const QString &name)
{
    Table *table = window.tblToUse;
    // A new record in an empty table has no current row, but its fields can be read, so the Insert
    // state counts as having a record.
    if (!table || !table->isOpen() || (!table->hasCurrentRow() && table->state() != Table::Insert))
        return Field();
    return table->findField(name);
}

// A picker shows a stored value it may not hold as it is: a null or empty
// date or time, a date beyond the register's years (shown at the nearest end
// of the picker's range). It writes what it shows on a new record and once
// the user acted on it (TFrmEcrPrgMnt::WritesShown); a stored record whose
// picker is left alone is stored and sent as it was.
void ShowTime(const TFrmEcrPrgMnt &window, QTimeEdit *picker, const QString &field)
{
    const Field f = CurrentField(window, field);
    // A null time, or no record at all, shows as 00:00. The user can't tell this from a stored
    // midnight, which is why an untouched picker must not write.
    picker->setTime(f.isValid() && !f.isNull() ? f.asTime() : QTime(0, 0));
    // Comes after the value is set, so that filling the picker is not taken for the user's own
    // change.
    kwa::dataui::showUntouched(picker);
}

void ShowDate(const TFrmEcrPrgMnt &window, QDateEdit *picker, const QString &field)
{
    const Field f = CurrentField(window, field);
    // A null date shows as the empty date does (the first of the range), not
    // as the date of the record shown before.
    picker->setDate(f.isValid() && !f.isNull() ? f.asDate() : picker->minimumDate());
    // Needed on each showing: a change made while an earlier record was shown must not cause a
    // write into this one.
    kwa::dataui::showUntouched(picker);
}

// Writes a picker's date into its field when it writes what it shows (or
// `also`: another control the user acted on made the picker's date part of
// what the window shows); a stored date the picker cannot show (null, empty,
// beyond the register's years) otherwise stays as it is (the post refuses
// one beyond the years by name).
void WriteDate(const TFrmEcrPrgMnt &window, const QString &field, const QDateEdit *picker, bool also = false)
{
    // With `also` set, the date is written even from an untouched picker; the price schedule uses
    // this when the user enables a schedule.
    if (also || window.WritesShown(picker))
        window.tblToUse->fieldByName(field).setAsDate(picker->date());
}

// The same for a time picker.
void WriteTime(const TFrmEcrPrgMnt &window, const QString &field, const QTimeEdit *picker)
{
    if (window.WritesShown(picker))
        window.tblToUse->fieldByName(field).setAsTime(picker->time());
}

// A list that stands for a number (its item's position plus `first`) shows a
// stored number it has no item for as no choice. It writes the number of the
// item it shows when it writes what it shows (a new record, or the user
// chose an item, also the one it first showed); a list without a choice, or
// left alone on a stored record, leaves its field as stored.
void WriteIndex(const TFrmEcrPrgMnt &window, const QString &field, const QComboBox *list, int first)
{
    // The parameter `first` is the number of the first item: "2 = DMY" at position 1 with first 1
    // stores 2, "1=Daily" at position 1 with first 0 stores 1. Position -1 means no choice, and
    // without the test it would store first - 1.
    if (list->currentIndex() >= 0 && window.WritesShown(list))
        window.tblToUse->fieldByName(field).setAsInteger(list->currentIndex() + first);
}

// Runs the writes of a window's OK into the record (edit mode taken); a
// refused value is reported and refuses the OK (and the move of Next/Prev).
bool WriteControls(TFrmEcrPrgMnt &window, const std::function<void(Table &)> &write)
{
    try {
        // Edit mode is taken inside the try, so a failure to enter it refuses the OK just as a bad
        // value does.
        window.EnterEditMode();
        write(*window.tblToUse);
        return true;
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
        // The result 0 goes with the returned false: the first marks the window's OK as refused,
        // the second tells the caller to skip the base OK.
        window.setResult(0);
        return false;
    }
}

// Sets a field the user left to its limit, with the message.
void Correct(TFrmEcrPrgMnt &window, const QString &field, double limit, const QString &message)
{
    // The message comes before the change, so the user reads it while the value that was too large
    // is still in the record. The limit is passed as a double and also serves the whole-number
    // levels of X mode.
    kwa::ui::showMessage(message);
    window.EnterEditMode();
    window.tblToUse->fieldByName(field).setAsFloat(limit);
}

} // namespace

// --- Polling ------------------------------------------------------------------

const QStringList TFrmEcrKwa3000Polling::LevelFields = {QStringLiteral("Financial"), QStringLiteral("Time Period"),
    QStringLiteral("Cashier"), QStringLiteral("PLU"), QStringLiteral("Sub Group"), QStringLiteral("Major Group"),
    QStringLiteral("Product Mix"), QStringLiteral("Coupon"), QStringLiteral("Sales and Labor"),
    QStringLiteral("Day Shift")};

TFrmEcrKwa3000Polling::TFrmEcrKwa3000Polling(QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgMntCtrlDtl(owner, prg, table, source)
{
    setObjectName(QStringLiteral("FrmEcrKwa3000Polling"));
    setWindowTitle(QStringLiteral("Polling"));
    edtNumber = AddEdit(QStringLiteral("edtNumber"), QStringLiteral("Number"), QStringLiteral("Number"), 4);
    edtDescriptor
        = AddEdit(QStringLiteral("edtDescriptor"), QStringLiteral("Descriptor"), QStringLiteral("Descriptor"), 18);
    dtpTime = AddPicker<QTimeEdit>(*this, QStringLiteral("dtpTime"), QStringLiteral("Time"), QStringLiteral("Time"));
    chkPrint = AddCheck(QStringLiteral("chkPrint"), QStringLiteral("Print"), QStringLiteral("Print"));
    chkNoPrePoll = AddCheck(QStringLiteral("chkNoPrePoll"), QStringLiteral("No Pre-Poll"), QStringLiteral("Disabled"));
    // The signal clicked comes from the user's click and not from a record being shown, so
    // FormActivate has to set the picker's enabled state as well.
    connect(chkNoPrePoll, &QCheckBox::clicked, this, [this](bool checked) { dtpTime->setEnabled(!checked); });
    // Remembers the last control in the tab chain; each level list is linked behind the one before
    // it, the first behind chkNoPrePoll.
    QWidget *previous = chkNoPrePoll;
    setTabOrder(edtNumber, edtDescriptor);
    setTabOrder(edtDescriptor, dtpTime);
    setTabOrder(dtpTime, chkPrint);
    setTabOrder(chkPrint, chkNoPrePoll);
    for (const QString &field : LevelFields) {
        auto *list = new QComboBox(BodyWidget());
        // Spaces are removed from a copy, because remove changes the string it is called on: "Sub
        // Group" gives "cbxSubGroup", while the field name keeps its space.
        list->setObjectName(QStringLiteral("cbx") + QString(field).remove(QLatin1Char(' ')));
        // Each item's position equals the number it begins with, which lets activation and OK use
        // the position as the stored value.
        list->addItems({QStringLiteral("0=No Polling"), QStringLiteral("1=Daily"), QStringLiteral("2=PD to Date")});
        kwa::dataui::trackTouch(list);
        Body()->addRow(field, list);
        setTabOrder(previous, list);
        previous = list;
        // The lists stand in the order of LevelFields, and the loops in FormActivate and
        // btnOKClick pair the two by index.
        cbxLevels.append(list);
    }
}

void TFrmEcrKwa3000Polling::FormActivate()
{
    TFrmEcrPrgMntCtrlDtl::FormActivate();
    for (int i = 0; i < LevelFields.size(); ++i) {
        const Field f = CurrentField(*this, LevelFields[i]);
        // Null or a missing field becomes -1. A stored 7 fails the range test on the next line, so
        // it shows as no choice too, and WriteIndex then leaves it in the record.
        const int level = f.isValid() && !f.isNull() ? f.asInteger() : -1;
        cbxLevels[i]->setCurrentIndex(level >= 0 && level < cbxLevels[i]->count() ? level : -1);
        kwa::dataui::showUntouched(cbxLevels[i]);
    }
    ShowTime(*this, dtpTime, QStringLiteral("Time"));
    // Read after the base activation, when the check box shows the state of the present record.
    dtpTime->setEnabled(!chkNoPrePoll->isChecked());
}

void TFrmEcrKwa3000Polling::btnOKClick(QObject *sender)
{
    const bool written = WriteControls(*this, [this](Table &) {
        for (int i = 0; i < LevelFields.size(); ++i)
            WriteIndex(*this, LevelFields[i], cbxLevels[i], 0);
        // The time is written by the picker's own state, whatever chkNoPrePoll says: a time
        // changed before the box was checked still goes into the record.
        WriteTime(*this, QStringLiteral("Time"), dtpTime);
    });
    // The base OK runs after all writes have succeeded; otherwise the window stays with the
    // message already shown.
    if (written)
        TFrmEcrPrgMntCtrlDtl::btnOKClick(sender);
}

// --- Price table ----------------------------------------------------------------

TFrmEcrPrgKwa3000PriceTableFm::TFrmEcrPrgKwa3000PriceTableFm(
    QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgMntCtrlDtl(owner, prg, table, source)
{
    setObjectName(QStringLiteral("FrmEcrPrgKwa3000PriceTableFm"));
    edtNumber = AddEdit(QStringLiteral("edtNumber"), QStringLiteral("Table Number"), QStringLiteral("Number"), 2);
    auto *group = new QGroupBox(QStringLiteral("Price Level"), BodyWidget());
    group->setObjectName(QStringLiteral("grpPriceLevel"));
    auto *levels = new QFormLayout(group);
    for (int k = 1; k <= 8; ++k) {
        auto *edit = new DBEdit(QStringLiteral("Price Level %1").arg(k), group);
        edit->setObjectName(QStringLiteral("edtLevel%1").arg(k));
        edit->setMaxLength(12);
        levels->addRow(QStringLiteral("Level %1").arg(k), edit);
        // Leaving any of the eight edits checks all the levels, not just the one being left.
        kwa::dataui::AddExitCheck(edit, [this]() { return CheckLevels(); });
        edtLevels.append(edit);
    }
    Body()->addRow(group);
}

// Checks the levels in the record and lowers those above MaxLevel to it. It returns false when
// something was corrected, so that the exit check learns the value was not accepted as typed.
bool TFrmEcrPrgKwa3000PriceTableFm::CheckLevels()
{
    const QString message = QStringLiteral("Max value is 99,999.99");
    // Reads the field, not the text of the edit. A null level passes, and so does one equal to
    // MaxLevel.
    const auto tooLarge = [this](int k) {
        const Field f = CurrentField(*this, QStringLiteral("Price Level %1").arg(k));
        return f.isValid() && !f.isNull() && f.asFloat() > MaxLevel;
    };
    // Levels 1 and 2 end the check at the first correction. If levels 1 and 4 are both too large,
    // this pass lowers level 1 and leaves level 4 for the next one.
    for (int k = 1; k <= 2; ++k)
        if (tooLarge(k)) {
            Correct(*this, QStringLiteral("Price Level %1").arg(k), MaxLevel, message);
            return false;
        }
    bool fine = true;
    // The remaining levels are all handled in one pass: with 5 and 7 too large, both are lowered
    // and the message appears twice.
    for (int k = 3; k <= 8; ++k)
        if (tooLarge(k)) {
            Correct(*this, QStringLiteral("Price Level %1").arg(k), MaxLevel, message);
            fine = false;
        }
    return fine;
}

// --- Price schedule -------------------------------------------------------------

TFrmEcrPrgKwa3000PriceScheduleFm::TFrmEcrPrgKwa3000PriceScheduleFm(
    QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgMntCtrlDtl(owner, prg, table, source)
{
    setObjectName(QStringLiteral("FrmEcrPrgKwa3000PriceScheduleFm"));
    edtNumber = AddEdit(QStringLiteral("edtNumber"), QStringLiteral("Schedule Number"), QStringLiteral("Number"), 1);
    dtpStart = AddPicker<QDateEdit>(
        *this, QStringLiteral("dtpStart"), QStringLiteral("Starting Date"), QStringLiteral("Start"));
    dtpStop = AddPicker<QDateEdit>(
        *this, QStringLiteral("dtpStop"), QStringLiteral("Ending Date "), QStringLiteral("Stop"));
    dtpStartTime = AddPicker<QTimeEdit>(
        *this, QStringLiteral("dtpStartTime"), QStringLiteral("Start Time"), QStringLiteral("Start Time"));
    dtpStopTime = AddPicker<QTimeEdit>(
        *this, QStringLiteral("dtpStopTime"), QStringLiteral("Stop Time"), QStringLiteral("Stop Time"));
    AddDays(*this);
    chkDisabled = AddCheck(QStringLiteral("chkDisabled"), QStringLiteral("Disable Schedule"), QStringLiteral("Disabled"));
    // The box is bound to its field, but it is tracked as well because btnOKClick has to know
    // whether the user, and not the record, set it.
    kwa::dataui::trackTouch(chkDisabled);
    // Disabling a schedule locks its two dates and leaves the times open to change; FormActivate
    // and btnOKClick draw the same line.
    connect(chkDisabled, &QCheckBox::clicked, this, [this](bool checked) {
        dtpStart->setEnabled(!checked);
        dtpStop->setEnabled(!checked);
    });
    // The pickers are linked in the order they are shown: number, both dates, then both times.
    setTabOrder(edtNumber, dtpStart);
    setTabOrder(dtpStart, dtpStop);
    setTabOrder(dtpStop, dtpStartTime);
    setTabOrder(dtpStartTime, dtpStopTime);
}

void TFrmEcrPrgKwa3000PriceScheduleFm::FormActivate()
{
    TFrmEcrPrgMntCtrlDtl::FormActivate();
    ShowTime(*this, dtpStartTime, QStringLiteral("Start Time"));
    ShowTime(*this, dtpStopTime, QStringLiteral("Stop Time"));
    // A disabled schedule shows its dates too, so that no other record's
    // dates stay in the pickers.
    ShowDate(*this, dtpStart, QStringLiteral("Start"));
    ShowDate(*this, dtpStop, QStringLiteral("Stop"));
    // A click on the box in an earlier record must not count for this one; otherwise OK would
    // write the dates shown into a record the user had not enabled.
    kwa::dataui::showUntouched(chkDisabled);
    // The base activation has run by now, so the box holds this record's value and not the last
    // one's.
    const bool enabled = !chkDisabled->isChecked();
    dtpStart->setEnabled(enabled);
    dtpStop->setEnabled(enabled);
}

void TFrmEcrPrgKwa3000PriceScheduleFm::btnOKClick(QObject *sender)
{
    const bool written = WriteControls(*this, [this](Table &) {
        // An enabled schedule shows its dates; a box the user turned off
        // enables the pickers with the dates they show.
        if (!chkDisabled->isChecked()) {
            // Example: a disabled schedule with a null "Start" shows the first date of the range.
            // When the user clears the box, both dates are written even if untouched, so the
            // enabled schedule holds what the window showed. While the box is checked, neither
            // date is written.
            const bool enabledByUser = kwa::dataui::isTouched(chkDisabled);
            WriteDate(*this, QStringLiteral("Start"), dtpStart, enabledByUser);
            WriteDate(*this, QStringLiteral("Stop"), dtpStop, enabledByUser);
        }
        // The times stand outside the test because their pickers stay enabled on a disabled
        // schedule.
        WriteTime(*this, QStringLiteral("Start Time"), dtpStartTime);
        WriteTime(*this, QStringLiteral("Stop Time"), dtpStopTime);
    });
    if (written)
        TFrmEcrPrgMntCtrlDtl::btnOKClick(sender);
}

// --- Product mix, tare table ----------------------------------------------------

TFrmEcrPrgKwa3000ProductMixFm::TFrmEcrPrgKwa3000ProductMixFm(
    QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgMntCtrlDtl(owner, prg, table, source)
{
    // All controls here are bound to their fields, so the window needs no activation or OK of its
    // own.
    setObjectName(QStringLiteral("FrmEcrPrgKwa3000ProductMixFm"));
    AddEdit(QStringLiteral("edtNumber"), QStringLiteral("Number"), QStringLiteral("Number"), 2);
    AddEdit(QStringLiteral("edtDescriptor"), QStringLiteral("Descriptor"), QStringLiteral("Descriptor"), 12);
    AddEdit(QStringLiteral("edtPieceCount"), QStringLiteral("Piece Count"), QStringLiteral("Piece Count/Unit"), 3);
    AddEdit(QStringLiteral("edtUnitDescriptor"), QStringLiteral("Unit Descriptor"), QStringLiteral("Unit Descriptor"), 4);
}

TFrmEcrPrgKwa3000TareTbl::TFrmEcrPrgKwa3000TareTbl(
    QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgMntCtrlDtl(owner, prg, table, source)
{
    setObjectName(QStringLiteral("FrmEcrPrgKwa3000TareTbl"));
    // As in the product mix window, bound edits do all the work and the base class loads and
    // stores them.
    AddEdit(QStringLiteral("edtNumber"), QStringLiteral("Number"), QStringLiteral("Number"));
    AddEdit(QStringLiteral("edtDescriptor"), QStringLiteral("Descriptor"), QStringLiteral("Descriptor"), 8);
    AddEdit(QStringLiteral("edtWeight"), QStringLiteral("Weight"), QStringLiteral("Weight"));
}

// --- Special item stock ---------------------------------------------------------

TFrmEcrPrgKwa3000SplItmStkFm::TFrmEcrPrgKwa3000SplItmStkFm(
    QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgMntCtrlDtl(owner, prg, table, source)
{
    setObjectName(QStringLiteral("FrmEcrPrgKwa3000SplItmStkFm"));
    setWindowTitle(QStringLiteral("Special Item Stock"));
    AddEdit(QStringLiteral("edtNumber"), QStringLiteral("Number"), QStringLiteral("Number"));
    AddEdit(QStringLiteral("edtStock"), QStringLiteral("Stock"), QStringLiteral("Stock"), 4);
    // The edit and the descriptor share one form row, so they sit in a widget of their own; its
    // margins are set to zero to keep it in line with the other rows.
    auto *row = new QWidget(BodyWidget());
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    edtPluCode = new DBEdit(QStringLiteral("PLU Code"), row);
    edtPluCode->setObjectName(QStringLiteral("edtPluCode"));
    // Released keys are caught by the filter so that the descriptor follows the typing, before the
    // code is in the record.
    edtPluCode->installEventFilter(this);
    lblPluDesc = new QLabel(row);
    lblPluDesc->setObjectName(QStringLiteral("lblPluDesc"));
    layout->addWidget(edtPluCode);
    layout->addWidget(lblPluDesc, 1);
    Body()->addRow(QStringLiteral("Plu Code"), row);
    // The form makes the caption the buddy of the whole row widget. Pointing it at the edit lets
    // the caption's Alt key lead to the box that takes the code.
    if (auto *caption = qobject_cast<QLabel *>(Body()->labelForField(row)))
        caption->setBuddy(edtPluCode);
    AddCheck(QStringLiteral("chkOut"), QStringLiteral("Out"), QStringLiteral("Out"));
}

bool TFrmEcrPrgKwa3000SplItmStkFm::eventFilter(QObject *watched, QEvent *event)
{
    // The descriptor is refreshed on the way, and the event still goes to the base filter.
    if (watched == edtPluCode && event->type() == QEvent::KeyRelease)
        edtPluCodeKeyUp();
    return TFrmEcrPrgMntCtrlDtl::eventFilter(watched, event);
}

void TFrmEcrPrgKwa3000SplItmStkFm::FormActivate()
{
    TFrmEcrPrgMntCtrlDtl::FormActivate();
    const Field code = CurrentField(*this, QStringLiteral("PLU Code"));
    // Without a code the label is emptied, or it would go on showing the item of the record
    // before.
    if (!code.isValid() || code.isNull()) {
        lblPluDesc->clear();
        return;
    }
    try {
        // The cursor is opened for this one lookup and freed when the block ends, also when the
        // lookup throws.
        std::unique_ptr<Table> items = OpenItemCursor(Prg);
        lblPluDesc->setText(ItemDescriptor(items.get(), code.asInt64()));
    } catch (const Exception &e) {
        ShowActivationMessage(e.message());
    }
}

void TFrmEcrPrgKwa3000SplItmStkFm::edtPluCodeKeyUp()
{
    // A text that is no item code yet ("-" before "-5") shows no item; the
    // field judges it when the user leaves it or the record is posted.
    try {
        std::unique_ptr<Table> items = OpenItemCursor(Prg);
        // Takes the text of the box, since the field may still hold the code from before the
        // typing; FormActivate uses the field instead.
        lblPluDesc->setText(TypedItemDescriptor(items.get(), edtPluCode->text()));
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
    }
}

// --- Time activation ------------------------------------------------------------

TFrmEcrPrgKwa3000TimeActivateFm::TFrmEcrPrgKwa3000TimeActivateFm(
    QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgMntCtrlDtl(owner, prg, table, source)
{
    setObjectName(QStringLiteral("FrmEcrPrgKwa3000TimeActivateFm"));
    setWindowTitle(QStringLiteral("Time Activate"));
    edtFunctionCode = AddEdit(
        QStringLiteral("edtFunctionCode"), QStringLiteral("Function Code"), QStringLiteral("Function Code"), 3);
    dtpStartTime = AddPicker<QTimeEdit>(
        *this, QStringLiteral("dtpStartTime"), QStringLiteral("Start Time"), QStringLiteral("Start Time"));
    chkDisableStart = AddCheck(QStringLiteral("chkDisableStart"), QStringLiteral("Disable"), QStringLiteral("Disable Start"));
    dtpStopTime = AddPicker<QTimeEdit>(
        *this, QStringLiteral("dtpStopTime"), QStringLiteral("Stop Time"), QStringLiteral("Stop Time"));
    chkDisableStop = AddCheck(QStringLiteral("chkDisableStop"), QStringLiteral("Disable"), QStringLiteral("Disable Stop"));
    edtEvery = AddEdit(QStringLiteral("edtEvery"), QStringLiteral("Code (Every)"), QStringLiteral("Every"), 3);
    AddDays(*this);
    connect(chkDisableStart, &QCheckBox::clicked, this, [this](bool checked) { dtpStartTime->setEnabled(!checked); });
    connect(chkDisableStop, &QCheckBox::clicked, this, [this](bool checked) { dtpStopTime->setEnabled(!checked); });
    // Puts each "Disable" box right behind its picker. The loop starts at 1 because it links each
    // entry to the one before it, so six entries make five links.
    QWidget *order[] = {edtFunctionCode, dtpStartTime, chkDisableStart, dtpStopTime, chkDisableStop, edtEvery};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    // Starts without rows; FormActivate fills it on each activation.
    grdFunctionFinder = new QTableWidget(0, 2, BodyWidget());
    grdFunctionFinder->setObjectName(QStringLiteral("grdFunctionFinder"));
    grdFunctionFinder->setHorizontalHeaderLabels({QStringLiteral("Function Finder"), QString()});
    grdFunctionFinder->verticalHeader()->hide();
    grdFunctionFinder->setColumnWidth(0, 105);
    grdFunctionFinder->setColumnWidth(1, 28);
    grdFunctionFinder->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A table widget by default uses Tab to go from cell to cell, which would hold keyboard users
    // inside this reference list.
    kwa::ui::passTabOn(grdFunctionFinder);
    Body()->addRow(grdFunctionFinder);
}

void TFrmEcrPrgKwa3000TimeActivateFm::FormActivate()
{
    TFrmEcrPrgMntCtrlDtl::FormActivate();
    ShowTime(*this, dtpStartTime, QStringLiteral("Start Time"));
    ShowTime(*this, dtpStopTime, QStringLiteral("Stop Time"));
    // The clicked handlers do not run when a record is shown, so the enabled state of both pickers
    // is set here from the boxes.
    dtpStartTime->setEnabled(!chkDisableStart->isChecked());
    dtpStopTime->setEnabled(!chkDisableStop->isChecked());
    // The definitions last until the end of this call, so nothing that outlives it may point into
    // them.
    const kwa::prg::TdmEcrPrgKwa3000FnctKys definitions;
    FillFunctionFinder(grdFunctionFinder, definitions);
}

void TFrmEcrPrgKwa3000TimeActivateFm::btnOKClick(QObject *sender)
{
    // Both times are written by the state of their pickers; the "Disable" boxes lock the pickers
    // but do not hold back a time changed earlier.
    const bool written = WriteControls(*this, [this](Table &) {
        WriteTime(*this, QStringLiteral("Start Time"), dtpStartTime);
        WriteTime(*this, QStringLiteral("Stop Time"), dtpStopTime);
    });
    if (written)
        TFrmEcrPrgMntCtrlDtl::btnOKClick(sender);
}

// --- X mode ---------------------------------------------------------------------

TFmEcrPrgKwa3000XMode::TFmEcrPrgKwa3000XMode(QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgMntCtrl(owner, prg, table, source)
{
    setObjectName(QStringLiteral("FmEcrPrgKwa3000XMode"));
    // The title is set for a window without a programming object; otherwise the base constructor's
    // title stays.
    if (!prg)
        setWindowTitle(QStringLiteral("X-Mode"));
    edtKeyboardLevel = AddEdit(
        QStringLiteral("edtKeyboardLevel"), QStringLiteral("Keyboard Level"), QStringLiteral("Keyboard Level"), 1);
    cbxDateOrder = new QComboBox(BodyWidget());
    cbxDateOrder->setObjectName(QStringLiteral("cbxDateOrder"));
    // The numbers begin at 1 while positions begin at 0, so loading takes 1 off and saving adds it
    // again.
    cbxDateOrder->addItems({QStringLiteral("1 = MDY"), QStringLiteral("2 = DMY"), QStringLiteral("3 = YMD")});
    kwa::dataui::trackTouch(cbxDateOrder);
    Body()->addRow(QStringLiteral("Date Order"), cbxDateOrder);
    edtSystemPassword = AddEdit(
        QStringLiteral("edtSystemPassword"), QStringLiteral("System Password"), QStringLiteral("System Password"), 4);
    edtPriceLevel
        = AddEdit(QStringLiteral("edtPriceLevel"), QStringLiteral("Price Level"), QStringLiteral("Price Level"), 1);
    edtDayShift = AddEdit(QStringLiteral("edtDayShift"), QStringLiteral("Day Shift"), QStringLiteral("Set Day Shift"), 2);
    // Both edits share one check, which looks at both fields whichever edit is left.
    for (DBEdit *level : {edtKeyboardLevel, edtPriceLevel})
        kwa::dataui::AddExitCheck(level, [this]() { return CheckLevels(); });
}

void TFmEcrPrgKwa3000XMode::FormActivate()
{
    TFrmEcrPrgMntCtrl::FormActivate();
    const Field order = CurrentField(*this, QStringLiteral("Date Order"));
    // A stored 3 gives position 2. A null gives -1, a stored 0 gives -1 and a stored 4 gives 3,
    // which is past the last item; all of these show as no choice.
    const int index = order.isValid() && !order.isNull() ? order.asInteger() - 1 : -1;
    cbxDateOrder->setCurrentIndex(index >= 0 && index < cbxDateOrder->count() ? index : -1);
    kwa::dataui::showUntouched(cbxDateOrder);
}

void TFmEcrPrgKwa3000XMode::btnOKClick(QObject *sender)
{
    // The last argument is the number of the first item, so position 0 is stored as 1.
    const bool written = WriteControls(
        *this, [this](Table &) { WriteIndex(*this, QStringLiteral("Date Order"), cbxDateOrder, 1); });
    if (written)
        TFrmEcrPrgMntCtrl::btnOKClick(sender);
}

// Corrects at most one level per call and returns false when it did. With both too large, the
// keyboard level is lowered first and the price level waits for the next check. A level equal to
// its limit passes, and so does a null.
bool TFmEcrPrgKwa3000XMode::CheckLevels()
{
    const Field keyboard = CurrentField(*this, QStringLiteral("Keyboard Level"));
    const Field price = CurrentField(*this, QStringLiteral("Price Level"));
    using kwa::prg::MostKeyboardLevel;
    using kwa::prg::MostPriceLevel;
    if (keyboard.isValid() && !keyboard.isNull() && keyboard.asInt64() > MostKeyboardLevel)
        Correct(*this, QStringLiteral("Keyboard Level"), MostKeyboardLevel,
            QStringLiteral("Max Value is %1").arg(MostKeyboardLevel));
    else if (price.isValid() && !price.isNull() && price.asInt64() > MostPriceLevel)
        Correct(*this, QStringLiteral("Price Level"), MostPriceLevel, QStringLiteral("Max Value is %1").arg(MostPriceLevel));
    else
        return true;
    return false;
}

void RegisterTableRecordWindows()
{
    // Each string repeats the name of the class beside it, so a renamed class needs its string
    // changed too.
    RegisterPrgWindow<TFrmEcrKwa3000Polling>(QStringLiteral("TFrmEcrKwa3000Polling"));
    RegisterPrgWindow<TFrmEcrPrgKwa3000PriceTableFm>(QStringLiteral("TFrmEcrPrgKwa3000PriceTableFm"));
    RegisterPrgWindow<TFrmEcrPrgKwa3000PriceScheduleFm>(QStringLiteral("TFrmEcrPrgKwa3000PriceScheduleFm"));
    RegisterPrgWindow<TFrmEcrPrgKwa3000ProductMixFm>(QStringLiteral("TFrmEcrPrgKwa3000ProductMixFm"));
    RegisterPrgWindow<TFrmEcrPrgKwa3000SplItmStkFm>(QStringLiteral("TFrmEcrPrgKwa3000SplItmStkFm"));
    RegisterPrgWindow<TFrmEcrPrgKwa3000TareTbl>(QStringLiteral("TFrmEcrPrgKwa3000TareTbl"));
    RegisterPrgWindow<TFrmEcrPrgKwa3000TimeActivateFm>(QStringLiteral("TFrmEcrPrgKwa3000TimeActivateFm"));
    RegisterPrgWindow<TFmEcrPrgKwa3000XMode>(QStringLiteral("TFmEcrPrgKwa3000XMode"));
}
