#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class TObject;
class tEcrFnct;
class tEcrPrg;
class tEcrPrgMaint;
class tEcrRpt;

namespace kwa::db {
class Table;
}

// Windows that the register classes open but that higher layers build: option
// windows (reports/), report forms (reports/), maintenance windows
// (programming_ui/, registers_ui/) and the poll browser's export (reports/). The
// register layer links no widgets: it sees a window only through the small
// interfaces below (TModalWindow, TReportForm). A window "class" is a name; the
// layer that builds the windows registers a creator under each name once at
// start-up, before any register object uses them:
//
//     RegisterOptionsForm("TfmEcrRptOptKwa3000",
//         [](tEcrFnct &owner) { return std::make_unique<MyOptionsWindow>(owner); });
//     RegisterReportForm("TQrEcrRptKwa3000Plu",
//         [](tEcrRpt &owner) { return std::make_unique<TQrEcrRptKwa3000Plu>(owner); });
//     RegisterMaintForm("TFmEcrPrgKwa3000MemAlloc",
//         [](tEcrPrg &prg, kwa::db::Table &table, tEcrPrgMaint &source) { ... });
//     SetAllPollsExportHook([](TObject *sender) { TfrmAllPolls browser; browser.btnExportClick(sender); });
//
// (MyOptionsWindow being a TModalWindow; registers_ui/dialog_windows.h wraps a
// dialog of the toolkit as one and registers dialog creators directly.)
//
// A class of a register object is then e.g. TReportFormClass("TQrEcrRptKwa3000Plu").
// A name nobody registered creates nothing (null); the caller treats that as it
// treats no class at all. Registering a name again replaces its creator.
//
// Everything here runs on the program's one thread.

// The name of a window class of one kind, or none (the empty name). The kinds
// are distinct types, so that a report form cannot stand where an option window
// is expected.
template<class Kind> class TFormClass
{
public:
    TFormClass() = default;
    explicit TFormClass(QString name)
        : m_name(std::move(name))
    { }

    const QString &Name() const { return m_name; }
    bool IsNone() const { return m_name.isEmpty(); }
    explicit operator bool() const { return !m_name.isEmpty(); }
    bool operator==(const TFormClass &) const = default;

private:
    QString m_name;
};

struct OptionsFormKind;
struct ReportFormKind;
struct MaintFormKind;
struct PrintFormKind;
struct DetailFormKind;

using TOptionsFormClass = TFormClass<OptionsFormKind>;
using TReportFormClass = TFormClass<ReportFormKind>;
using TMaintFormClass = TFormClass<MaintFormKind>;
// Print layouts and detail windows of program tables: programming_ui/ creates them
// itself; the program classes only name them.
using TPrintFormClass = TFormClass<PrintFormKind>;
using TDetailFormClass = TFormClass<DetailFormKind>;

// ---------------------------------------------------------------------------
// Modal windows

// What the register layer sees of a modal window that a higher layer made: a
// caption to set and a modal run. The window is freed with its handle.
class TModalWindow
{
public:
    virtual ~TModalWindow();

    virtual void SetCaption(const QString &caption) = 0;
    // Shows the window modally; returns when it is closed: true when it was
    // closed with OK (accepted).
    virtual bool Exec() = 0;
};

// ---------------------------------------------------------------------------
// Option windows

// "TfmEcrRptOptNone": the class that stands for an object without options.
// Nothing is registered under it; it creates no window.
TOptionsFormClass TfmEcrRptOptNone();

// Makes the option window of `owner` (a report or program object). The window
// loads the owner's options into its controls when made; its Accept stores them
// back with SetOption and closes it with OK.
using TOptionsFormCreator = std::function<std::unique_ptr<TModalWindow>(tEcrFnct &owner)>;

void RegisterOptionsForm(const QString &className, TOptionsFormCreator creator);
void UnregisterOptionsForm(const QString &className);
// Null for none, for TfmEcrRptOptNone and for a name nobody registered.
std::unique_ptr<TModalWindow> CreateOptionsForm(const TOptionsFormClass &formClass, tEcrFnct &owner);
// What MntPrgOpts and MntRptOpts do: true at once for TfmEcrRptOptNone (and for
// none); otherwise makes the window with `owner`, gives it the caption, shows
// it modally, frees it and answers whether it closed with OK. A name nobody
// registered (a program without its window layer) shows nothing and answers
// false.
bool ExecuteOptionsForm(const TOptionsFormClass &formClass, tEcrFnct &owner, const QString &caption);

// ---------------------------------------------------------------------------
// Report forms

// What a report object sees of its report form. The form reads its rows from
// table components that the report object binds before it runs: "TheTable"
// (the report's table, a detail of the poll index by "Poll Id") and the
// program tables a form names ("tblDesc", "tblFunc", "GroupTbl", ...). The
// tables stay the caller's and must outlive the form.
class TReportForm
{
public:
    virtual ~TReportForm();

    // Binds a table component by its name; false when the form has no
    // component of that name.
    virtual bool SetTable(const QString &componentName, kwa::db::Table *table) = 0;
    // The table bound to a component, or null.
    virtual kwa::db::Table *Table(const QString &componentName) const = 0;
    // The text of the title field QRSysData1.
    virtual void SetTitle(const QString &text) = 0;
    // Prints the form without a dialog.
    virtual void Print() = 0;
    // Shows the preview; returns when the user has closed it.
    virtual void Preview() = 0;
};

// Makes the report form of `owner`.
using TReportFormCreator = std::function<std::unique_ptr<TReportForm>(tEcrRpt &owner)>;

void RegisterReportForm(const QString &className, TReportFormCreator creator);
void UnregisterReportForm(const QString &className);
// The form made for a report whose form class names a form nobody registered
// (the base form over the report table's columns); none by default.
void SetDefaultReportForm(TReportFormCreator creator);
// Null for none; for a name nobody registered, the default form (null when
// there is none). A creator's exception passes to the caller.
std::unique_ptr<TReportForm> CreateReportForm(const TReportFormClass &formClass, tEcrRpt &owner);

// ---------------------------------------------------------------------------
// Maintenance windows

// Makes the maintenance window of a program table, bound to the program's open
// table and to its data source (TFrmEcrPrgMnt.CreateForPrg with no owner). The
// caller sets the caption and shows it modally.
using TMaintFormCreator = std::function<std::unique_ptr<TModalWindow>(
    tEcrPrg &program, kwa::db::Table &table, tEcrPrgMaint &source)>;

void RegisterMaintForm(const QString &className, TMaintFormCreator creator);
void UnregisterMaintForm(const QString &className);
// Null for none and for a name nobody registered.
std::unique_ptr<TModalWindow> CreateMaintForm(
    const TMaintFormClass &formClass, tEcrPrg &program, kwa::db::Table &table, tEcrPrgMaint &source);

// ---------------------------------------------------------------------------
// Poll index and poll browser

// The poll index's data module: one instance (dmAllPolls), made by the first
// report object that needs the poll index and kept to the end of the run (it is
// a child of the application object).
//
// It holds `tblAllPolls`, the table object on "AllPolls", which the report
// object that opens the poll index sets (its database is only known then). A
// table serves as its own data source here: every report table is its detail
// by "Poll Id" through setMasterSource(tblAllPolls, ...).
class TdmAllPolls : public QObject
{
    Q_OBJECT

public:
    explicit TdmAllPolls(QObject *parent = nullptr);
    ~TdmAllPolls() override;

    // Null until a report object has set it.
    kwa::db::Table *tblAllPolls() const { return m_tblAllPolls.get(); }
    // Takes the table object; the table's before-delete handler becomes the
    // module's (below). Any previous table object is freed.
    void SetTblAllPolls(std::unique_ptr<kwa::db::Table> table);

    // The poll browser's handler run before a poll-index row is deleted
    // (tblAllPollsBeforeDelete); given to the current table object and to
    // every later one.
    void SetBeforeDelete(std::function<void(kwa::db::Table &)> handler);

private:
    std::unique_ptr<kwa::db::Table> m_tblAllPolls;
    std::function<void(kwa::db::Table &)> m_beforeDelete;
};

// The one data module, or null before it was made.
TdmAllPolls *dmAllPolls();
// Makes the data module, a child of the application object, when there is
// none; answers it.
TdmAllPolls &CreateDmAllPolls();
// Frees the data module (at program end, and between tests).
void FreeDmAllPolls();

// The export file of the poll browser: the automatic export after a read sets
// it to the report's export file name; empty makes the export ask for a file.
extern QString AllPollsExportFile;

// The report forms' zero-skip switch: when true, a line whose values are all
// zero is not printed. Set before every preview or print; never reset.
extern bool ReportZeroSkip;

// Runs the export of the poll browser (TfrmAllPolls.btnExportClick) on the row
// that is current in tblAllPolls, with `sender` as its sender: makes the
// browser, exports, frees it.
using TAllPollsExportHook = std::function<void(TObject *sender)>;
void SetAllPollsExportHook(TAllPollsExportHook hook);
// False, doing nothing, when no poll browser is registered.
bool RunAllPollsExport(TObject *sender);
