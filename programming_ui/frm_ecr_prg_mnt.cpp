/*
 * Takes a table through the life of a maintenance window: binding the controls, entering edit
 * state when shown, checking, posting or cancelling, exporting, importing and printing. The
 * constructor hooks the table's new-record event, BindControls gives edits and grids their limits,
 * and each show runs FormActivate, which starts an edit or a new record. OK, export and import all
 * post through PostIfEditing, so CheckFields decides first whether the row may be stored. The
 * table belongs to the caller and its events are given back on destruction. Windows and print
 * layouts are created by class name from two registries.
 */
#include "programming_ui/frm_ecr_prg_mnt.h"

#include "core/code_page.h"
#include "core/global_databases.h"
#include "platform/base/field_utils.h"
#include "platform/dataui/db_grid.h"
#include "platform/dataui/user_touch.h"
#include "platform/ui/message_dialogs.h"
#include "programming/field_defaults.h"
#include "programming/field_rules.h"
#include "programming/prg_table_layout.h"
#include "programming/secret_fields.h"
#include "programming/text_rule.h"
#include "programming_ui/frm_ecr_prg_mnt_grd_qr.h"
#include "registers/ecr_prg.h"
#include "registers/ecr_prg_kwa3000.h"
#include "registers_ui/dialog_windows.h"

#include <QAction>
#include <QBoxLayout>
#include <QDir>
#include <QHash>
#include <QMenu>
#include <QMetaObject>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScopeGuard>
#include <QToolButton>

#include <cmath>
#include <utility>

using kwa::db::Table;

namespace {

// A local static is built on first use, so a registration made during static initialisation finds
// the map ready whichever source file is initialised first.
QHash<QString, TPrgWindowCreator> &Windows()
{
    static QHash<QString, TPrgWindowCreator> windows;
    return windows;
}

QHash<QString, TPrintLayoutCreator> &Layouts()
{
    static QHash<QString, TPrintLayoutCreator> layouts;
    return layouts;
}

} // namespace

// A rule that is not valid gives an untouched default format; callers test isValid() on the result
// before applying it.
kwa::dataui::NumberFormat RuleFormat(const kwa::prg::NumberRule &rule)
{
    kwa::dataui::NumberFormat format;
    if (!rule.isValid())
        return format;
    format.digits = rule.digits;
    format.decimals = rule.decimals;
    format.low = rule.low;
    format.high = rule.high;
    return format;
}

// The limits travel as dynamic properties, so a widget of any class can carry them.
// ControlLimitsOf reads the same property names back: a name changed here must change there too.
void SetControlLimits(QWidget *control, const TControlLimits &limits)
{
    // "dataField" also names the field in a picker's typing messages.
    control->setProperty("dataField", limits.field);
    control->setProperty("limitDigits", limits.format.digits);
    control->setProperty("limitDecimals", limits.format.decimals);
    control->setProperty("limitLow", limits.format.low);
    control->setProperty("limitHigh", limits.format.high);
    control->setProperty("limitWindowOnly", limits.windowOnly);
}

// The "dataField" property alone decides whether a control has limits. One that has the field name
// but none of the limit properties comes back with 0 for digits, decimals, low and high, and
// windowOnly false.
std::optional<TControlLimits> ControlLimitsOf(const QObject *control)
{
    const QString field = control ? control->property("dataField").toString() : QString();
    if (field.isEmpty())
        return std::nullopt;
    TControlLimits limits;
    limits.field = field;
    limits.format.digits = control->property("limitDigits").toInt();
    limits.format.decimals = control->property("limitDecimals").toInt();
    limits.format.low = control->property("limitLow").toDouble();
    limits.format.high = control->property("limitHigh").toDouble();
    limits.windowOnly = control->property("limitWindowOnly").toBool();
    return limits;
}

TFrmEcrPrgMnt::TFrmEcrPrgMnt(QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : QDialog(owner)
    , tblToUse(table)
    , Prg(prg)
{
    setObjectName(QStringLiteral("FrmEcrPrgMnt"));
    // Taken before BindNewRecord puts this window's handler in, so the destructor can restore what
    // the table had.
    if (table)
        m_savedEvents = table->events();
    // A source made here is a child of the window and goes with it; one passed in stays with its
    // owner.
    dtsToUse = source ? source : new kwa::dataui::DataSource(table, this);
    if (!source)
        dtsToUse->setObjectName(QStringLiteral("dtsToUse"));
    // A window sharing its owner's source keeps the owner's new-record rules.
    if (table && !source)
        BindNewRecord();
    if (prg)
        setWindowTitle(prg->PrgName());
}

// The new-record handler captures this window, and the table may live longer: left in place, it
// would be called on a destroyed object. Windows opened over the same table must go in reverse
// order of creation, since each puts back the events it found.
TFrmEcrPrgMnt::~TFrmEcrPrgMnt()
{
    if (tblToUse)
        tblToUse->events() = m_savedEvents;
}

// Replaces the newRecord handler only; the table's other events stay as they were.
void TFrmEcrPrgMnt::BindNewRecord()
{
    if (tblToUse)
        tblToUse->events().newRecord = [this](Table &table) { tblToUseNewRecord(table); };
}

// Works on the children that exist when it is called, so it must run after the window has created
// its edits and grids. A control added later gets neither the character filter nor a number format
// from here.
void TFrmEcrPrgMnt::BindControls()
{
    kwa::dataui::BindDataControls(this, dtsToUse);
    // A register's text field holds printable code page 1252 characters
    // only: anything else is refused, never sent as another character.
    for (QWidget *child : findChildren<QWidget *>()) {
        if (auto *aware = dynamic_cast<kwa::dataui::DataAware *>(child))
            aware->takesCharacter = IsPrintableCp1252;
        if (auto *grid = qobject_cast<kwa::dataui::DBGrid *>(child))
            grid->gridModel()->takesCharacter = IsPrintableCp1252;
    }
    if (!tblToUse)
        return;
    const kwa::prg::RuleSource rules = RuleSource();
    for (auto *edit : findChildren<kwa::dataui::DBEdit *>()) {
        // The search also reaches into dialogs owned by this window; comparing window() leaves
        // their controls alone. BCD edits are passed over as well, although they are DBEdits.
        if (qobject_cast<kwa::dataui::DBBcdEdit *>(edit) || edit->window() != this)
            continue;
        const kwa::dataui::NumberFormat format
            = RuleFormat(kwa::prg::FieldNumberRule(rules, kwa::db::fieldColumnName(edit->dataField())));
        if (format.isValid())
            edit->setNumberFormat(format);
    }
    // The grids over the table check their cells as the edits do.
    for (auto *grid : findChildren<kwa::dataui::DBGrid *>()) {
        if (grid->window() != this)
            continue;
        for (int i = 0; i < tblToUse->fieldCount(); ++i) {
            const QString name = kwa::db::fieldColumnName(tblToUse->fieldDef(i).name);
            kwa::dataui::NumberFormat format = RuleFormat(kwa::prg::FieldNumberRule(rules, name));
            // Within what the stored field holds, as an edit's format is.
            if (format.isValid())
                format = format.within(kwa::dataui::NumberFormat::ofKind(tblToUse->fieldDef(i).kind));
            // A column format set before this call wins over the field's rule.
            if (format.isValid() && !grid->gridModel()->numberFormat(name).isValid())
                grid->setNumberFormat(name, format);
        }
    }
}

// Gives 0 for a null object and for one that never had a tag. btnOKClick relies on this: 0 means
// the ordinary OK that posts and closes.
int TFrmEcrPrgMnt::Tag(const QObject *object)
{
    return object ? object->property("tag").toInt() : 0;
}

void TFrmEcrPrgMnt::SetTag(QObject *object, int tag)
{
    object->setProperty("tag", tag);
}

QAction *TFrmEcrPrgMnt::AddShortcut(
    const QString &text, const QKeySequence &key, std::function<void()> handler, QAbstractButton *button)
{
    if (!mnuShortCuts) {
        mnuShortCuts = new QMenu(QStringLiteral("ShortCuts"), this);
        mnuShortCuts->setObjectName(QStringLiteral("mnuShortCuts"));
    }
    auto *action = new QAction(text, this);
    action->setShortcut(key);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, [handler]() { handler(); });
    mnuShortCuts->addAction(action);
    // The menu is only a container here; adding the action to the window itself is what makes its
    // key work while the window is active.
    addAction(action);
    // Remembered for ShareButtonKeys, which decides at each show whether the action or the button
    // holds the key.
    if (button)
        m_actionButtons.insert(action, button);
    return action;
}

// Qt treats one key held by two enabled shortcuts of a window as ambiguous and triggers neither.
// With a button "&Print" and an enabled action on Alt+P, the button gives its key up; if the
// action is disabled or has another key, the button gets Alt+P back.
void TFrmEcrPrgMnt::ShareButtonKeys()
{
    // A descendant may change an action's key or enable it after the
    // constructor: the keys are settled each time the window shows.
    for (auto it = m_actionButtons.cbegin(); it != m_actionButtons.cend(); ++it) {
        QAbstractButton *button = it.value();
        if (!button)
            continue;
        const QKeySequence mnemonic = QKeySequence::mnemonic(button->text());
        const bool actionHolds = it.key()->isEnabled() && it.key()->shortcut() == mnemonic;
        button->setShortcut(actionHolds ? QKeySequence() : mnemonic);
    }
}

// Does nothing to the focus when a widget already has it, so a choice made in FormActivate stands.
// The focus chain is a ring, hence the walk ends on coming back to the window; if no control
// qualifies, the focus is left unset.
void TFrmEcrPrgMnt::FocusFirstField()
{
    if (!focusWidget()) {
        // The first control of the tab order that takes input: a field or
        // the grid, not a button of the window's panels.
        for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
            if (w->window() != this || !(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(this)
                || !w->isEnabled() || qobject_cast<QPushButton *>(w) || qobject_cast<QToolButton *>(w))
                continue;
            w->setFocus(Qt::TabFocusReason);
            break;
        }
    }
    // The focus is drawn from the start, as after a Tab.
    setAttribute(Qt::WA_KeyboardFocusChange);
}

void TFrmEcrPrgMnt::showEvent(QShowEvent *event)
{
    ShareButtonKeys();
    QDialog::showEvent(event);
    {
        m_showing = true;
        // Clears the flag even when FormActivate throws; otherwise later messages would be held
        // and not shown at once.
        const auto shown = qScopeGuard([this]() { m_showing = false; });
        FormActivate();
        FocusFirstField();
    }
    // The show event comes before the window is put on the screen: a box
    // the activation raised shows from the event loop, once it is there.
    if (!m_heldMessages.isEmpty())
        QMetaObject::invokeMethod(this, &TFrmEcrPrgMnt::ShowHeldMessages, Qt::QueuedConnection);
}

// Holds the text while the show event is running and shows it at once otherwise, so EnterEditMode
// can use the same call on activation and after an export.
void TFrmEcrPrgMnt::ShowActivationMessage(const QString &text)
{
    if (m_showing) {
        m_heldMessages.append(text);
        return;
    }
    kwa::ui::showMessage(text);
}

void TFrmEcrPrgMnt::ShowHeldMessages()
{
    // Taken first: a box's own event loop may show the window again.
    const QStringList messages = std::exchange(m_heldMessages, {});
    for (const QString &text : messages)
        kwa::ui::showMessage(text);
}

// Acts only from the browse state, so a record already being edited or inserted keeps its values
// when this is called again. A table without a current row gets a new record.
void TFrmEcrPrgMnt::EnterEditMode()
{
    if (!tblToUse || !tblToUse->isOpen() || tblToUse->state() != Table::Browse)
        return;
    // Emptied first, so a snapshot of an earlier record cannot make EditingMadeRow true for this
    // one.
    m_madeRow.clear();
    try {
        if (tblToUse->hasCurrentRow()) {
            tblToUse->edit();
        } else {
            tblToUse->append();
            // Taken after append(), so the snapshot includes the defaults and the number the new
            // record was given.
            m_madeRow = RecordValues();
        }
    } catch (const Exception &e) {
        ShowActivationMessage(e.message());
    }
}

// Uses the table without a test: callers make sure that it exists and is open.
QVariantList TFrmEcrPrgMnt::RecordValues() const
{
    QVariantList values;
    for (int i = 0; i < tblToUse->fieldCount(); ++i)
        values.append(tblToUse->field(i).value());
    return values;
}

// Tells whether the new record begun by EnterEditMode still holds exactly its starting values. A
// value typed and then set back counts as unchanged. ImportTable uses this to drop such a record
// where it would post an edited one.
bool TFrmEcrPrgMnt::EditingMadeRow() const
{
    return !m_madeRow.isEmpty() && tblToUse && tblToUse->isOpen() && tblToUse->state() == Table::Insert
        && RecordValues() == m_madeRow;
}

// For a new record every control counts as written, since its shown defaults are to be stored; for
// an existing record only a control the user touched does.
bool TFrmEcrPrgMnt::WritesShown(const QWidget *control) const
{
    const bool inserting = tblToUse && tblToUse->isOpen() && tblToUse->state() == Table::Insert;
    return inserting || kwa::dataui::isTouched(control);
}

// Runs at every show and again after an import, so an override must bear being called more than
// once.
void TFrmEcrPrgMnt::FormActivate()
{
    EnterEditMode();
}

kwa::prg::RuleSource TFrmEcrPrgMnt::RuleSource() const
{
    if (kwa::prg::LayoutOf(Prg))
        return kwa::prg::ProgramRuleSource(*Prg);
    // The table's own name, without the database alias in front of it.
    const QString name = tblToUse ? tblToUse->tableName() : QString();
    // With "Data.TaxTable" the last dot is at 4, so mid(5) gives "TaxTable". Without a dot the
    // index is -1 and mid(0) keeps the whole name.
    return {name.mid(name.lastIndexOf(QLatin1Char('.')) + 1), nullptr};
}

// Stops at the first check that fails, so the user gets one refusal at a time. The key check comes
// last because it may also tell notes about a record that is otherwise ready to post.
bool TFrmEcrPrgMnt::CheckFields()
{
    if (!kwa::dataui::CheckFields(this))
        return false;
    return CheckRecordRules() && CheckRecordKeys();
}

bool TFrmEcrPrgMnt::CheckRecordRules()
{
    // Every value of the record being posted is judged by its field's rule,
    // whether the user changed it or not: a stored value the window did not
    // judge is refused here, naming its field, before it is stored or sent.
    if (!tblToUse || !tblToUse->isOpen()
        || (tblToUse->state() != Table::Edit && tblToUse->state() != Table::Insert))
        return true;
    const std::optional<kwa::prg::RuleBreak> broken = kwa::prg::FirstRuleBreak(RuleSource(), *tblToUse);
    if (!broken)
        return true;
    kwa::ui::showMessage(broken->message);
    FocusFieldControl(broken->field);
    return false;
}

// An empty name means that records are not numbered by place. A non-empty one proves that Prg has
// a layout, which is why callers dereference LayoutOf(Prg) only after testing the name or a field
// found by it.
QString TFrmEcrPrgMnt::PlaceNumberField() const
{
    const kwa::prg::TableLayout *layout = kwa::prg::LayoutOf(Prg);
    return layout && layout->numberField ? QLatin1String(layout->numberField) : QString();
}

// Hook for a window that words the refusal itself; the number is passed for overrides to use, and
// the base keeps the text as it is.
QString TFrmEcrPrgMnt::PlaceNumberMessage(qint64, const QString &refusal) const
{
    return refusal;
}

bool TFrmEcrPrgMnt::CheckRecordKeys()
{
    if (!tblToUse || !tblToUse->isOpen()
        || (tblToUse->state() != Table::Insert && tblToUse->state() != Table::Edit))
        return true;
    const QString field = PlaceNumberField();
    const kwa::db::Field number = field.isEmpty() ? kwa::db::Field() : tblToUse->findField(field);
    // Not valid when there is no place number field or the table lacks it; the unique keys are
    // still checked then.
    if (number.isValid()) {
        const QString why = kwa::prg::PlaceNumberRefusal(*Prg, *kwa::prg::LayoutOf(Prg), *tblToUse, number.asInt64());
        if (!why.isEmpty()) {
            kwa::ui::showMessage(PlaceNumberMessage(number.asInt64(), why));
            FocusFieldControl(field);
            return false;
        }
        // Taken, but a send may refuse it: told once a window.
        if (!m_toldAllocationUnknown)
            if (const QString note
                = kwa::prg::UnknownAllocationNote(*Prg, *kwa::prg::LayoutOf(Prg), *tblToUse, number.asInt64());
                !note.isEmpty()) {
                m_toldAllocationUnknown = true;
                kwa::ui::showMessage(note);
            }
    }
    const QString taken = kwa::prg::UniqueKeyRefusal(*tblToUse);
    if (taken.isEmpty()) {
        TellTextsSentAsEmpty();
        return true;
    }
    kwa::ui::showMessage(taken);
    // Finds the index by the start of the refusal text. For fields Number and Group it looks for
    // "Number, Group "; the closing space keeps an index on Number alone from matching that text.
    // Changing how UniqueKeyRefusal begins its message would lose the focus move, not the refusal.
    for (const kwa::db::IndexDef &index : tblToUse->tableDef().indexes)
        if (taken.startsWith(index.fields.join(QStringLiteral(", ")) + QLatin1Char(' '))) {
            FocusFieldControl(index.fields.first());
            break;
        }
    return false;
}

// Informs only and never stops the post. It applies to the KWA3000 codec and to tables numbered by
// place, as the message names the record by its number.
void TFrmEcrPrgMnt::TellTextsSentAsEmpty()
{
    auto *codec = dynamic_cast<tEcrPrgKwa3000 *>(Prg);
    const QString number = PlaceNumberField();
    if (!codec || number.isEmpty())
        return;
    QStringList fields = codec->TextsSentAsEmpty(*tblToUse);
    if (fields.isEmpty())
        return;
    // A stored text the user left as it was is not told again.
    if (tblToUse->state() == Table::Edit) {
        // The table being edited already holds the new values, so a second Table on the same data
        // is opened and moved to the same row to read the stored ones.
        Table stored(tblToUse->database(), tblToUse->tableName());
        stored.open();
        stored.gotoBookmark(tblToUse->bookmark());
        fields.removeIf([&](const QString &field) {
            return stored.fieldByName(field).asString() == tblToUse->fieldByName(field).asString();
        });
    }
    // A record window saves the record its grid's Copy gave it: the grid
    // (the window that opened it, on the same table) holds the copied texts.
    const QHash<QString, QString> *copiedTexts = &m_copiedTexts;
    for (QWidget *opener = parentWidget(); opener && copiedTexts->isEmpty(); opener = opener->parentWidget())
        if (const auto *form = dynamic_cast<const TFrmEcrPrgMnt *>(opener);
            form && form->tblToUse == tblToUse)
            copiedTexts = &form->m_copiedTexts;
    // A text counts as copied only in a new record and while it still equals the copy; once
    // changed it is told as typed.
    for (const QString &field : fields) {
        const QString text = tblToUse->fieldByName(field).asString();
        const bool copied = tblToUse->state() == Table::Insert && copiedTexts->contains(field)
            && copiedTexts->value(field) == text;
        kwa::ui::showMessage(
            QStringLiteral("Record %1: \"%2\" holds %3, which the register reads as its empty "
                           "text: the register keeps this record with \"%2\" empty. It is stored "
                           "as %4.")
                .arg(tblToUse->fieldByName(number).asString(), field, text,
                    copied ? QStringLiteral("copied") : QStringLiteral("typed")));
    }
}

// Limits declared on a control name its field ahead of its data binding. Only visible controls of
// this very window qualify, the first match is taken, and without a match the focus stays where it
// is.
void TFrmEcrPrgMnt::FocusFieldControl(const QString &field)
{
    for (QWidget *child : findChildren<QWidget *>()) {
        // The control of the field, or of the number inside it that it
        // declares it writes (a function key's "Fixed Percent").
        const auto *aware = dynamic_cast<kwa::dataui::DataAware *>(child);
        const std::optional<TControlLimits> declared = ControlLimitsOf(child);
        const QString written = declared ? declared->field
            : aware                      ? kwa::db::fieldColumnName(aware->dataField())
                                         : QString();
        if (child->window() == this && child->isVisible() && !written.isEmpty()
            && written.compare(field, Qt::CaseInsensitive) == 0) {
            child->setFocus(Qt::OtherFocusReason);
            break;
        }
    }
}

// Returns false only when a check refused, its message already shown; true also covers a table
// with nothing to post. The checks run in either case. An exception from post() goes through to
// the caller, which has to catch it.
bool TFrmEcrPrgMnt::PostIfEditing()
{
    if (!CheckFields())
        return false;
    if (tblToUse && (tblToUse->state() == Table::Edit || tblToUse->state() == Table::Insert))
        tblToUse->post();
    return true;
}

void TFrmEcrPrgMnt::CancelIfEditing()
{
    if (tblToUse && (tblToUse->state() == Table::Edit || tblToUse->state() == Table::Insert))
        tblToUse->cancel();
}

void TFrmEcrPrgMnt::btnOKClick(QObject *sender)
{
    setResult(QDialog::Accepted);
    // A button with a tag other than 0 only sets the result: nothing is posted or closed here.
    if (Tag(sender) != 0)
        return;
    try {
        if (!PostIfEditing()) {
            // The result was set to Accepted at the start, so each failure has to set it back. The
            // window stays open with the record still in edit.
            setResult(QDialog::Rejected);
            return;
        }
    } catch (const Exception &e) {
        setResult(QDialog::Rejected);
        kwa::ui::showMessage(e.message());
        return;
    }
    done(QDialog::Accepted);
}

// QDialog calls this for Escape and for the window's close box, so both cancel the edit just as
// the Cancel button does.
void TFrmEcrPrgMnt::reject()
{
    btnCancelClick();
}

void TFrmEcrPrgMnt::btnCancelClick()
{
    try {
        CancelIfEditing();
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
    }
    // Closes even when the cancel failed. It must be done() and not reject(), which leads back
    // into this method.
    done(QDialog::Rejected);
}

void TFrmEcrPrgMnt::btnPrintClick()
{
    const QPixmap image = grab();
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    QPainter painter(&printer);
    const QRect page = painter.viewport();
    // The largest size of the image's proportions that fits the page: 800 x 600 on a page of 4000
    // x 6000 gives 4000 x 3000. With the painter's window set to the image's own rectangle,
    // drawing at 0,0 fills that area.
    const QSize size = image.size().scaled(page.size(), Qt::KeepAspectRatio);
    painter.setViewport(page.x(), page.y(), size.width(), size.height());
    painter.setWindow(image.rect());
    painter.drawPixmap(0, 0, image);
}

void TFrmEcrPrgMnt::tblToUseNewRecord(Table &table)
{
    // The defaults come first, so that the place number set below is not overwritten by one of
    // them.
    kwa::prg::SetKindDefaults(table, kwa::prg::KindDefaults::Dated);
    // A number the register would give another place is never shown: the
    // record goes out, and comes back, under the number it shows.
    const QString field = NumbersNewRecords() ? PlaceNumberField() : QString();
    kwa::db::Field number = field.isEmpty() ? kwa::db::Field() : table.findField(field);
    if (number.isValid())
        number.setAsInt64(kwa::prg::NewRecordNumber(*Prg, *kwa::prg::LayoutOf(Prg), table));
}

// --- Registries ---------------------------------------------------------------

void RegisterPrgWindow(const QString &className, TPrgWindowCreator creator)
{
    // A second registration under the same name replaces the first.
    Windows().insert(className, creator);
    RegisterMaintDialog(className, [creator](tEcrPrg &prg, Table &table, tEcrPrgMaint &source) {
        // Passing no source makes the window create its own, so the auto-edit and enabled settings
        // copied below affect this window alone.
        std::unique_ptr<TFrmEcrPrgMnt> window = creator(nullptr, &prg, &table, nullptr);
        window->dtsToUse->setAutoEdit(source.AutoEdit());
        window->dtsToUse->setEnabled(source.Enabled());
        return std::unique_ptr<QDialog>(window.release());
    });
}

bool PrgWindowRegistered(const QString &className)
{
    return Windows().contains(className);
}

std::unique_ptr<TFrmEcrPrgMnt> CreatePrgWindow(
    const QString &className, QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
{
    // An unregistered name gives a null pointer, which the caller must test for.
    const auto it = Windows().constFind(className);
    return it == Windows().constEnd() ? nullptr : (*it)(owner, prg, table, source);
}

void RegisterPrintLayout(const QString &className, TPrintLayoutCreator creator)
{
    Layouts().insert(className, std::move(creator));
}

bool PrintLayoutRegistered(const QString &className)
{
    return Layouts().contains(className);
}

std::unique_ptr<TFrmEcrPrgMntGrdQr> CreatePrintLayout(const QString &className, QWidget *owner)
{
    const auto it = Layouts().constFind(className);
    return it == Layouts().constEnd() ? nullptr : (*it)(owner);
}

void TFrmEcrPrgMnt::PrepareExport()
{
    TableExport.SetDatabaseName(tblToUse->database()->folder());
    TableExport.WorkDir = QDir(AliasPath(GetDataAliasName())).filePath(QStringLiteral("Program Exports"));
    // Passwords and the like leave the table masked only.
    TableExport.SecretColumns = kwa::prg::SecretFields(tblToUse->tableName());
    // An import takes what the window takes: each field's rule (numbers,
    // dates), and the texts the table holds (what the register sent among
    // them).
    // The limits of the window's own number edits over fields without a
    // rule, read while the table is open (an import closes it).
    const kwa::prg::RuleSource rules = RuleSource();
    // Holds limits only for fields that have no rule, keyed by lower-case name because the check
    // looks them up in lower case.
    QHash<QString, kwa::prg::NumberRule> edits;
    for (auto *edit : findChildren<kwa::dataui::DBEdit *>()) {
        const QString name = kwa::db::fieldColumnName(edit->dataField());
        if (edit->window() != this || qobject_cast<kwa::dataui::DBBcdEdit *>(edit) || name.isEmpty()
            || kwa::prg::FieldNumberRule(rules, name).isValid())
            continue;
        const kwa::dataui::NumberFormat format = edit->numberFormat();
        if (!format.isValid())
            continue;
        kwa::prg::NumberRule rule;
        rule.digits = format.digits;
        rule.decimals = format.decimals;
        rule.low = format.low;
        rule.high = format.high;
        edits.insert(name.toLower(), rule);
    }
    // A table numbered by place takes the numbers of the register's places.
    const QString placeField = PlaceNumberField();
    // The check is kept in TableExport after this method returns, so rules, limits and field name
    // are captured by value; Prg is held as a pointer and must still exist when an import runs.
    // Order matters: the place number is judged first, then texts, then numbers by rule or by the
    // edit's limits.
    TableExport.FieldCheck = [prg = Prg, rules, edits, placeField](const kwa::db::Field &field) -> QString {
        if (!placeField.isEmpty() && field.name().compare(placeField, Qt::CaseInsensitive) == 0)
            if (const QString why = kwa::prg::ImportedPlaceRefusal(*prg, *kwa::prg::LayoutOf(prg), field.asInt64());
                !why.isEmpty())
                return why;
        if (field.kind() == kwa::db::FieldKind::Alpha)
            return kwa::prg::TextRefusal(prg, field);
        const auto edit = edits.constFind(field.name().toLower());
        // The rule is asked for again with the field itself; if it is valid then, it takes
        // precedence over the edit's limits.
        if (edit == edits.constEnd() || kwa::prg::FieldNumberRule(rules, field.name(), &field).isValid())
            return kwa::prg::FieldRuleRefusal(rules, field);
        const double value = field.asFloat();
        const QString why = edit->refusal(value);
        if (why.isEmpty())
            return {};
        // Fifteen significant digits keep the number readable: 1234567 stays "1234567", where the
        // default six would give "1.23457e+06".
        return QStringLiteral("The field \"%1\" cannot hold %2: %3.").arg(field.name(), QString::number(value, 'g', 15), why);
    };
}

void TFrmEcrPrgMnt::ExportTable(const std::function<bool()> &choose)
{
    try {
        PrepareExport();
        // The pending record is posted before the copy is made, so the file holds what the window
        // shows; a refused record stops the export.
        if (!PostIfEditing())
            return;
        if (choose && !choose())
            return;
        const QString name = tblToUse->tableName();
        TableExport.BackupTable(name, name);
        const QString path = TableExport.TextFileName(name);
        kwa::ui::showMessage(QStringLiteral("Data exported to ") + QDir::toNativeSeparators(path));
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
    }
    // Reached after a failed export too, so the user can go on editing.
    EnterEditMode();
}

void TFrmEcrPrgMnt::ImportTable(const QString &failureText, const std::function<void(const QString &)> &read)
{
    QString name;
    try {
        PrepareExport();
        // An untouched new record is dropped, since posting it would store a row the user never
        // filled in, or have the checks stop the import.
        if (EditingMadeRow())
            tblToUse->cancel();
        if (!PostIfEditing())
            return;
        // Kept in a variable because the table is closed before the name is used.
        name = tblToUse->tableName();
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
        return;
    }
    tblToUse->close();
    try {
        if (read)
            read(name);
        else
            TableExport.RestoreTable(name, name);
    } catch (const Exception &e) {
        // No return here: the table has to be opened again whether the import worked or not.
        kwa::ui::showMessage(failureText + QLatin1Char('\n') + e.message());
    }
    // The table may be held by another user meanwhile, or gone: the window
    // then stays without it rather than carry on over a closed table.
    try {
        tblToUse->open();
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
        return;
    }
    // FormActivate and not just EnterEditMode, so that a window overriding it can bring its own
    // controls in line with the imported rows.
    FormActivate();
}
