#pragma once

#include "installer/install_container.h"

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QTabBar;

// The wizard: dialog managers show the pages of one moment of the run (before
// the install, after a good or a bad one, during the copy, at a disk change,
// before a restart) when the install sends them its information events. A
// manager's pages live in a container window that steps through them in their
// order; leaving it by Cancel ends the run as aborted.
namespace kwa::installer {

enum TManagerType { dmBeforeInstall, dmAfterGoodInstall, dmAfterBadInstall, dmDuringCopyFiles, dmChangeDisk, dmReboot };

enum TBrimwellDialogPosition {
    bdpCenterLeft,
    bdpCenter,
    bdpCenterRight,
    bdpBottomLeft,
    bdpBottomCenter,
    bdpBottomRight,
    bdpTopLeft,
    bdpTopCenter,
    bdpTopRight
};

class TBaseInstallForm;
class TBaseDuringCopyForm;
class TBaseChangeDiskForm;
class TBaseFormContainer;
class TCustomBaseInstallDlg;
class TDialogManager;

// --- registration lists -------------------------------------------------------------

template<class Form> struct TFormEntry
{
    std::function<Form *(QWidget *owner)> Create;
    TCustomBaseInstallDlg *Component = nullptr;
    int Value = 0;
    // The object whose entry it is (for its removal).
    const QObject *Owner = nullptr;
};
using TPageEntry = TFormEntry<TBaseInstallForm>;
using TCopyFormEntry = TFormEntry<TBaseDuringCopyForm>;
using TChangeDiskEntry = TFormEntry<TBaseChangeDiskForm>;

// The page list: count, entry by index (IEInstall for a bad index), add, remove.
int PageListCount();
const TPageEntry &PageListEntry(int index);
void AddPageEntry(const TPageEntry &entry);
void RemovePageEntries(TCustomBaseInstallDlg *component);
QList<TCopyFormEntry> &CopyFormList();
QList<TChangeDiskEntry> &ChangeDiskList();

// Registers the page classes that have no component (the before-install page,
// the data-divide page); once per program.
void RegisterPageClass(const QString &className, const std::function<TBaseInstallForm *(QWidget *)> &create);

// The first manager of that type whose container is the install; nothing when none.
TDialogManager *FindManager(TManagerType type);
// The manager whose pages are being shown, or none.
TDialogManager *CurrentManager();

// Where a window of a size goes on a screen of a size.
QPoint PlacePosition(TBrimwellDialogPosition position, QSize screen, QSize size, int leftOffset, int topOffset,
    int captionHeight);

// --- TDialogManager --------------------------------------------------------------------

class TDialogManager : public TInstallObject
{
public:
    explicit TDialogManager(QObject *owner = nullptr);
    ~TDialogManager() override;
    QString ClassName() const override { return QStringLiteral("TDialogManager"); }
    int RegisteredType() const override { return 9000; }

    void InformationEvent(TInstallContainer *sender, int code, TEventParam *param) override;
    void ForgetObject(TInstallContainer *obj) override;

    virtual void ShowPages();
    virtual void ShowChangeDisk(TEventParam *param);
    virtual void AddPage(TCustomBaseInstallDlg *page);
    virtual void RemovePage(TCustomBaseInstallDlg *page);

    TManagerType ManagerType = dmBeforeInstall;
    int Height = 395;
    int Width = 478;
    TBrimwellDialogPosition Position = bdpCenter;
    int RelativeLeftOffset = 0;
    int RelativeTopOffset = 0;

    const QList<TCustomBaseInstallDlg *> &Pages() const { return m_pages; }
    const QList<QPointer<TBaseDuringCopyForm>> &CopyForms() const { return m_copyForms; }

private:
    void updateCopyForms(TEventParam *param, bool download);
    void closeCopyForms();

    QList<QPointer<TBaseDuringCopyForm>> m_copyForms;
    QList<TCustomBaseInstallDlg *> m_pages;
};

// --- page forms -------------------------------------------------------------------------

class TBaseInstallForm : public QWidget
{
public:
    explicit TBaseInstallForm(QWidget *owner = nullptr);

    virtual bool IsFirstPage();
    virtual bool IsLastPage();
    virtual void PageLeaving() {}
    virtual void MarkAbort();
    virtual void NextPage();
    virtual void PreviousPage();
    virtual void PageShown();
    virtual bool SkipPage() { return false; }
    // Whether the wizard may go on past this page (the licence: only once
    // accepted). Asked whichever way the user goes on.
    virtual bool MayGoOn() { return true; }
    virtual void CancelPage();
    void LoadThemeBitmap(QImage &picture) const;

    TCustomBaseInstallDlg *DC = nullptr;
    TDialogManager *DM = nullptr;
    int Order = 0;

    TBaseFormContainer *Container() const;
};

class TBaseDuringCopyForm : public QWidget
{
public:
    explicit TBaseDuringCopyForm(QWidget *owner = nullptr);
    virtual void CancelCopy();
    virtual void UpdateCopyStatus(const TFileStatusParameter *file, const TDownloadStatusParameter *download);
    TDialogManager *DM = nullptr;
    bool AbortRequested() const { return m_abort; }

protected:
    // The window's close (its close button, Alt+F4) is its Cancel.
    void closeEvent(QCloseEvent *event) override;

    bool m_abort = false;
};

class TBaseChangeDiskForm : public QDialog
{
public:
    explicit TBaseChangeDiskForm(QWidget *owner = nullptr);
    virtual void CancelDisk();
    // Escape and the window's close are its Cancel.
    void reject() override;
    TDiskParameter *DiskParameter = nullptr;
    TDialogManager *DM = nullptr;
};

// The window's close of a window of the installer that has no Cancel of its
// own (the installer's main window, the status window) while the
// installation runs: the Cancel of the window the run shows now (the
// wizard's page, the disk window, the copy window), or with none shown the
// copy's question and stop.
void CancelShownWindow();

// --- the container -------------------------------------------------------------------------

class TBaseFormContainer : public QDialog
{
public:
    static constexpr int ResultOk = 1;
    static constexpr int ResultAbort = 3;

    explicit TBaseFormContainer(QWidget *owner = nullptr);

    // Creates the current manager's pages, in their order; the count.
    int CreatePages();
    // Takes a page made outside CreatePages (a page shown on its own).
    void AdoptPage(TBaseInstallForm *form);
    virtual void GoNext();
    virtual void GoBack();
    virtual void PlaceForm(TBrimwellDialogPosition position, int leftOffset, int topOffset);
    // Selects a page by its tab (as a click on the tab would).
    void SelectTab(int index);

    const QList<TBaseInstallForm *> &PageForms() const { return m_pages; }
    int CurrentIndex() const;
    TBaseInstallForm *CurrentPage() const;
    bool Finished() const { return m_finished; }
    void MarkAbort();

    QWidget *DisplayPanel = nullptr;
    QTabBar *Tabs = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void reject() override;

private:
    bool goToPage(int index, bool back);
    // False when a page from `from` up to before `to` holds the wizard back.
    bool mayPass(int from, int to) const;
    void showOnly(TBaseInstallForm *page);

    QList<TBaseInstallForm *> m_pages;
    bool m_sizing = false;
    bool m_finished = false;
    bool m_shownOnce = false;
};

// --- page components -------------------------------------------------------------------------

class TCustomBaseInstallDlg : public TInstallObject
{
public:
    using NotifyEvent = std::function<void(TCustomBaseInstallDlg *sender)>;

    explicit TCustomBaseInstallDlg(QObject *owner = nullptr);
    ~TCustomBaseInstallDlg() override;
    QString ClassName() const override { return QStringLiteral("TCustomBaseInstallDlg"); }
    int RegisteredType() const override { return 9000; }
    void ForgetObject(TInstallContainer *obj) override;

    virtual void SetDialogManager(TDialogManager *manager);
    TDialogManager *DialogManager() const { return m_manager; }
    virtual void ApplyTranslation() {}
    virtual void AssignDialogProperties();
    virtual bool ExecutePage();
    virtual bool ShowPageForm();
    // Makes the page form of this component.
    virtual TBaseInstallForm *PageFormClass(QWidget *owner) = 0;
    virtual bool IsPageShown() { return true; }

    bool AutoSetFont = true;
    bool AutoTranslate = true;
    bool OverrideMainTranslator = false;
    int TranslateIntoLanguage = 15;
    int Order = 0;
    TBrimwellDialogPosition Position = bdpCenter;
    QImage ThemeBitmap;
    QPointer<TBaseInstallForm> PageForm;
    NotifyEvent OnBeforeExecute, OnAfterExecute;

protected:
    TDialogManager *m_manager = nullptr;
};

// --- the kit's page layout and the before-install page ---------------------------------------------

// A wizard page as the kit lays it out: the theme picture on the left (136
// pixels), the page's own area in the centre, and at the bottom "< Previous",
// "Next >" (default) and "Cancel". The shown page's "Next >" is the default
// button of the wizard's window: Return presses it while it is enabled.
class TKitPageForm : public TBaseInstallForm
{
public:
    TKitPageForm(QWidget *owner, TManagerType moment, int order, const QString &caption);

    void PageShown() override;
    QWidget *Centre() const { return m_centre; }

    QLabel *imgTheme = nullptr;
    QPushButton *btnPrevious = nullptr;
    QPushButton *btnNext = nullptr;
    QPushButton *btnCancel = nullptr;

protected:
    // Runs when "Next >" is pressed; the base goes to the next page.
    virtual void NextClicked() { NextPage(); }

private:
    QWidget *m_centre = nullptr;
};

class TfrmBeforeInstallDialog : public TKitPageForm
{
public:
    explicit TfrmBeforeInstallDialog(QWidget *owner = nullptr);
    QLabel *lblMaker = nullptr;
    QLabel *lblTitle = nullptr;
};

// The maker's name shown on the pages and windows.
inline const QString MakerName = QStringLiteral("Vantill Systems");

} // namespace kwa::installer
