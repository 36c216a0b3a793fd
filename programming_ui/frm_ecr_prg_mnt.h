#pragma once

#include "core/kdb_backup.h"
#include "platform/dataui/data_controls.h"
#include "platform/db/table.h"
#include "programming/field_rules.h"

#include <QAbstractButton>
#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QKeySequence;
class QMenu;
class tEcrPrg;
class tEcrPrgMaint;
class TFrmEcrPrgMntGrdQr;

// The base of every window in which a register program table is edited.
//
// A window is made through CreateForPrg (window class, owner, program,
// table, data source): the window builds its controls in its constructor,
// naming in each data-aware control the field it shows; CreateForPrg then
// binds every data-aware control of the window to the data source (grids get
// one column per field, in field order). So a table's window only names its
// table's fields:
//
//     class TFrmEcrPrgKwa3000TareTbl : public TFrmEcrPrgMntCtrlDtl
//     {
//     public:
//         using TFrmEcrPrgMntCtrlDtl::TFrmEcrPrgMntCtrlDtl;
//         ... constructor: AddEdit("Descriptor", "Descriptor", 8); ...
//     };
//     RegisterPrgWindow<TFrmEcrPrgKwa3000TareTbl>("TFrmEcrPrgKwa3000TareTbl");
//
// Behaviour: showing the window puts the table into edit mode (a new record
// on an empty table); OK posts and closes, Cancel cancels and closes; Escape
// and the window's close button are Cancel; a new record gets the defaults
// of its field types (tblToUseNewRecord). Dataset events the window sets are
// put back as they were when the window goes.
//
// Field checks: a window hangs each leave-field check on its control
// (kwa::dataui::AddExitCheck). Every post of the window (PostIfEditing: OK,
// Next, Prev, First, Last, Save, Export, Import, their shortcuts, and in a
// grid window its navigator and grid moves) first runs CheckFields, and a
// failed check stops the post with the focus on its control.
//
// Numbers: an edit on a field with a number rule (programming/field_rules.h:
// the register record field's digits, sign and decimals narrowed by the
// table's range) takes the numbers of that rule (within the stored field's
// range); see kwa::dataui::NumberFormat.
//
// Everything runs on the GUI thread.
class TFrmEcrPrgMnt : public QDialog
{
    Q_OBJECT

public:
    // The constructor of the family (CreateForPrg without the binding): the
    // program may be null; without a data source the window makes its own
    // on the table.
    TFrmEcrPrgMnt(QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);
    ~TFrmEcrPrgMnt() override;

    // Makes a window of class W and binds its data-aware controls.
    template<class W>
    static std::unique_ptr<W> CreateForPrg(
        QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source)
    {
        auto window = std::make_unique<W>(owner, prg, table, source);
        window->BindControls();
        return window;
    }
    // Binds every data-aware control to dtsToUse; grids to default columns;
    // numeric edits and the grids' cells take the formats of their register
    // record fields.
    void BindControls();

    kwa::db::Table *tblToUse = nullptr;
    kwa::dataui::DataSource *dtsToUse = nullptr;
    tEcrPrg *Prg = nullptr;
    // The hidden menu of the window's shortcuts ("ShortCuts"), made by the
    // first AddShortcut.
    QMenu *mnuShortCuts = nullptr;

    // Activation: run when the window is shown and after an import.
    virtual void FormActivate();
    // OK (sender the pressed button: a "tag" property other than 0 means OK
    // was pressed on behalf of Next or Prev and only the result is set).
    virtual void btnOKClick(QObject *sender);
    virtual void btnCancelClick();
    virtual void btnPrintClick();
    // The defaults of a new record by field type; in a table whose records
    // the register numbers by their place, the number that goes out and
    // comes back at the new record's place (kwa::prg::NewRecordNumber; a
    // table that holds all the register takes refuses the new record).
    virtual void tblToUseNewRecord(kwa::db::Table &table);

    // Posts the record when it is being edited or inserted, after the
    // controls wrote their pending input and the field checks passed; false
    // (nothing posted) when an input or a check was refused.
    bool PostIfEditing();
    // The window's pending input and field checks before a post (see above),
    // then CheckRecordRules and CheckRecordKeys.
    virtual bool CheckFields();
    // A record (new, or stored and edited) posts only under keys no other
    // stored record holds, and in a table numbered by place under a number
    // of a place of the register (kwa::prg::PlaceNumberRefusal,
    // kwa::prg::UniqueKeyRefusal): the record then goes out at the number it
    // shows. Else the reason is told (PlaceNumberMessage), the focus goes to
    // the field's control and the answer is false; the engine never refuses
    // the post for a taken key. A number taken while the register's memory
    // allocation is not known here is told once a window
    // (kwa::prg::UnknownAllocationNote).
    bool CheckRecordKeys();
    // After CheckRecordKeys took the record of a table numbered by place: a
    // text typed there that the register reads as its empty text
    // (tEcrPrgKwa3000::TextsSentAsEmpty: twelve "0" characters where it
    // sends zero bytes) is told, naming the record; the text is stored as
    // typed (as copied, where the new record holds the text a Copy gave it:
    // m_copiedTexts, the grid's for the record window it opened).
    void TellTextsSentAsEmpty();
    // Judges every field of the record being posted by its rule (changed by
    // the user or not); a value the rule refuses is told naming its field,
    // the focus goes to its control and the answer is false.
    bool CheckRecordRules();
    // The rules of the window's table (programming/field_rules.h).
    kwa::prg::RuleSource RuleSource() const;
    void CancelIfEditing();
    // Edit mode on the current record, or a new record on an empty table.
    void EnterEditMode();
    // Whether a control the window fills by hand (no data-aware control: a
    // picker, a list standing for a number, a grid of cells) writes what it
    // shows into the record: always on a new record (one being inserted),
    // on a stored record once the user acted on the control since it showed
    // the record (kwa::dataui::isTouched; the window tracks it with
    // kwa::dataui::trackTouch and showUntouched). A control left alone on a
    // stored record leaves its fields as stored.
    bool WritesShown(const QWidget *control) const;
    // True while the record being inserted is the one EnterEditMode made for
    // an empty table, with nothing changed since: a default row, no row the
    // user gave.
    bool EditingMadeRow() const;

    // Export and import of the table as text: "<data folder>/Program
    // Exports/<table>.txt". PrepareExport points it at the table's database
    // and that folder, and names the table's secret fields (written masked;
    // an import keeps their stored values).
    TKDBBackup TableExport;
    // The import judges each value by its field's rule; a number of a field
    // without one (a record's number, a value this firmware does not send)
    // by the limit of this window's own edit over it, as the edits show it
    // when the export is prepared, so that the import takes what the window
    // takes: 'The field "Number" cannot hold 10: it takes -9 to 9.'
    void PrepareExport();
    // The Export button: prepares the export and posts the record, asks
    // `choose` (when given) for the export's options, writes the table's file
    // and tells where it went; an error is shown. When `choose` answers
    // false nothing is written and the window is left as it is; otherwise
    // the table is back in edit mode afterwards.
    void ExportTable(const std::function<bool()> &choose = {});
    // The Import button, once the window has asked what it needs: prepares
    // the import, posts the record, closes the table and fills it through
    // `read` (given the table's name; without it, a restore from the file
    // the export writes). An error of the filling is shown after
    // `failureText`. The table is then opened again and the window
    // activated; when it cannot be opened the error is shown and the window
    // stays, without its table, until an import opens it again.
    // A row the window made (EditingMadeRow) is dropped, not posted: it is no
    // earlier value of the table's secret fields.
    void ImportTable(const QString &failureText, const std::function<void(const QString &table)> &read = {});

    // The "tag" of a control (0 when it has none).
    static int Tag(const QObject *object);
    static void SetTag(QObject *object, int tag);

    // Escape and the close button: the window's Cancel.
    void reject() override;

protected:
    // The texts a Copy gave the new record in hand, by field; emptied
    // whenever the table's state changes (the copy posted or cancelled,
    // another record inserted or edited).
    QHash<QString, QString> m_copiedTexts;
    // The field the table's records are numbered in by their place (empty:
    // none).
    virtual QString PlaceNumberField() const;
    // Whether a new record takes the first free place (the items count their
    // Memory Numbers themselves).
    virtual bool NumbersNewRecords() const { return true; }
    // What the window tells of a number the place check refused
    // (`refusal`): the refusal itself, unless the window has a message of
    // its own for the number.
    virtual QString PlaceNumberMessage(qint64 number, const QString &refusal) const;
    // An action of the shortcut menu, active anywhere in the window. The
    // action of a button (`button`, which runs the same command) holds the
    // key when it is also the button's mnemonic ("&OK" and Alt+O): the
    // button keeps its underlined letter and leaves the key to the action,
    // so that the key runs the command instead of being ambiguous (the
    // shortcut map then only moves the focus).
    QAction *AddShortcut(const QString &text, const QKeySequence &key, std::function<void()> handler,
        QAbstractButton *button = nullptr);
    // Showing the window: the buttons' keys as above, activation, and the
    // focus on the first field (the grid's current cell) unless the window
    // chose a control itself, shown as the keyboard's focus.
    void showEvent(QShowEvent *event) override;
    // Binds the base new-record defaults (done by the constructor).
    void BindNewRecord();
    // Shows a message box about the window's activation. Raised while the
    // window is being shown (its activation from showEvent), the box waits
    // until the window is on the screen at its size: a box run inside the
    // show would hold the window half made (no size, nothing painted)
    // behind it. The box then stands over the window, which keeps its
    // controls; at any other time the box shows at once.
    void ShowActivationMessage(const QString &text);

private:
    void ShareButtonKeys();
    void FocusFirstField();
    // The focus on the shown control that writes the field.
    void FocusFieldControl(const QString &field);
    QHash<QAction *, QPointer<QAbstractButton>> m_actionButtons;
    // Set while showEvent runs; the messages held until the show is done.
    bool m_showing = false;
    QStringList m_heldMessages;
    void ShowHeldMessages();

    // The record's values when EnterEditMode inserted it (empty: none made).
    QVariantList RecordValues() const;
    QVariantList m_madeRow;
    // Whether the window told that the register's memory allocation, which
    // a send holds the record numbers to, is not known here.
    bool m_toldAllocationUnknown = false;

    kwa::db::DatasetEvents m_savedEvents;
};

// The field a control that is no data-aware control writes (a list of cells,
// a date or time picker), and the numbers it takes there (invalid format: no
// number limits of its own). Held by the control itself, so that the
// window's checks read the limits they enforce from it, and a test reads
// every window's limits from its controls.
struct TControlLimits
{
    QString field;
    kwa::dataui::NumberFormat format;
    // A limit of this window that is no rule of the register's table, so
    // that import, restore and send do not judge by it (the discount
    // categories of firmware that keeps no category table: the count an
    // earlier item window left).
    bool windowOnly = false;
};
void SetControlLimits(QWidget *control, const TControlLimits &limits);
// Empty for a control that declares no field.
std::optional<TControlLimits> ControlLimitsOf(const QObject *control);
// The number format of a field's rule (invalid for a field without one).
kwa::dataui::NumberFormat RuleFormat(const kwa::prg::NumberRule &rule);

// Windows of program tables by class name: maintenance, detail and record
// windows. Registering a window also makes it a maintenance window of the
// register layer (RegisterMaintDialog), so tEcrPrg::Maintain opens it.
using TPrgWindowCreator = std::function<std::unique_ptr<TFrmEcrPrgMnt>(
    QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source)>;
void RegisterPrgWindow(const QString &className, TPrgWindowCreator creator);
bool PrgWindowRegistered(const QString &className);
// Null for a name nobody registered.
std::unique_ptr<TFrmEcrPrgMnt> CreatePrgWindow(const QString &className, QWidget *owner, tEcrPrg *prg,
    kwa::db::Table *table, kwa::dataui::DataSource *source);

template<class W> void RegisterPrgWindow(const QString &className)
{
    RegisterPrgWindow(className,
        [](QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source)
            -> std::unique_ptr<TFrmEcrPrgMnt> { return TFrmEcrPrgMnt::CreateForPrg<W>(owner, prg, table, source); });
}

// Print layouts of program tables by class name.
using TPrintLayoutCreator = std::function<std::unique_ptr<TFrmEcrPrgMntGrdQr>(QWidget *owner)>;
void RegisterPrintLayout(const QString &className, TPrintLayoutCreator creator);
bool PrintLayoutRegistered(const QString &className);
std::unique_ptr<TFrmEcrPrgMntGrdQr> CreatePrintLayout(const QString &className, QWidget *owner);
