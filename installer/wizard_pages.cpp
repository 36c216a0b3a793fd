/*
 * Runs the windows of an installation: the wizard pages, the copy status forms and the change-disk
 * form. Pages enter one global list, as plain classes through RegisterPageClass() or as components
 * that add themselves on construction. A TDialogManager reacts to the information events that
 * belong to its ManagerType; for pages it makes itself the current manager and opens a
 * TBaseFormContainer, whose CreatePages() picks the entries of that manager. The pages then steer
 * the container through NextPage(), PreviousPage() and CancelPage(). An abort comes back as the
 * ResultAbort dialog result, which ShowPages() turns into EAIUserAbort unless the installation has
 * already ended.
 */
#include "installer/wizard_pages.h"

#include "installer/install_file.h"
#include "installer/install_run.h"
#include "installer/net_install_location.h"
#include "platform/ui/alt_keys.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kwa::installer {

namespace {

// The static is built on the first call, so a page class can be registered from a static
// initialiser in another source file, whatever the order of initialisation.
QList<TPageEntry> &pageList()
{
    static QList<TPageEntry> list;
    return list;
}

QStringList &registeredClasses()
{
    static QStringList names;
    return names;
}

// Returns the pointer itself by reference, so that callers can assign it. It is set only while
// ShowPages() or ShowChangeDisk() runs and is null otherwise; CreatePages() and CancelPage()
// depend on it.
TDialogManager *&currentManagerSlot()
{
    static TDialogManager *manager = nullptr;
    return manager;
}

} // namespace

int PageListCount()
{
    return int(pageList().size());
}

// The reference points into the list and holds only until an entry is added or removed. With 3
// entries the valid indexes are 0 to 2; 3 raises, and so does an entry without a Create function.
const TPageEntry &PageListEntry(int index)
{
    if (index < 0 || index >= pageList().size())
        throw IEInstall(QStringLiteral("%d is an invalid index in the BIFList"), {QString::number(index)});
    if (!pageList()[index].Create)
        throw IEInstall(QStringLiteral("The %d 'th entry in the BIFList is NIL"), {QString::number(index)});
    return pageList()[index];
}

void AddPageEntry(const TPageEntry &entry)
{
    pageList().append(entry);
}

// Matches by component, so a null argument would remove the plain classes, whose Component is
// null.
void RemovePageEntries(TCustomBaseInstallDlg *component)
{
    pageList().removeIf([component](const TPageEntry &e) { return e.Component == component; });
}

QList<TCopyFormEntry> &CopyFormList()
{
    static QList<TCopyFormEntry> list;
    return list;
}

QList<TChangeDiskEntry> &ChangeDiskList()
{
    static QList<TChangeDiskEntry> list;
    return list;
}

// The first registration of a name wins; a later one is ignored even with another create function.
// The null component marks a plain class, whose manager is known only from the DM of a created
// form.
void RegisterPageClass(const QString &className, const std::function<TBaseInstallForm *(QWidget *)> &create)
{
    if (registeredClasses().contains(className))
        return;
    registeredClasses() << className;
    AddPageEntry(TPageEntry {create, nullptr, 0});
}

// Gives the first manager of the type that belongs to the current installation. Without a current
// installation the result is null, even if managers of that type exist.
TDialogManager *FindManager(TManagerType type)
{
    TCustomInstall *install = CurrentInstall();
    for (TInstallContainer *c : AllInstallContainers()) {
        auto *manager = dynamic_cast<TDialogManager *>(c);
        if (manager && manager->ManagerType == type && install && manager->Container() == install)
            return manager;
    }
    return nullptr;
}

TDialogManager *CurrentManager()
{
    return currentManagerSlot();
}

// Works out the top left corner of a window. Offsets push inwards from the named edge, and from
// the centre they push right and down. For a 478 x 395 window on a 1024 x 768 screen with zero
// offsets, bdpCenter gives (273, 187), and a bottom position with a caption of 24 gives top 768 -
// 24 - 395 = 349.
QPoint PlacePosition(TBrimwellDialogPosition position, QSize screen, QSize size, int leftOffset, int topOffset,
    int captionHeight)
{
    // Halves round away from zero: 384 - 197.5 = 186.5 becomes 187. A window larger than the
    // screen gets a negative coordinate.
    const int cx = int(std::lround(screen.width() / 2.0 - size.width() / 2.0));
    const int cy = int(std::lround(screen.height() / 2.0 - size.height() / 2.0));
    int left = 0;
    int top = 0;
    switch (position) {
    case bdpCenterLeft:
    case bdpBottomLeft:
    case bdpTopLeft:
        left = leftOffset;
        break;
    case bdpCenter:
    case bdpBottomCenter:
    case bdpTopCenter:
        left = cx + leftOffset;
        break;
    default:
        left = screen.width() - size.width() - leftOffset;
        break;
    }
    switch (position) {
    case bdpCenterLeft:
    case bdpCenter:
    case bdpCenterRight:
        top = cy + topOffset;
        break;
    case bdpTopLeft:
    case bdpTopCenter:
    case bdpTopRight:
        top = topOffset;
        break;
    default:
        // The caption is taken off because the size passed in is that of the window without its
        // title bar.
        top = screen.height() - captionHeight - size.height() - topOffset;
        break;
    }
    return {left, top};
}

namespace {

void placeWindow(QWidget *window, TBrimwellDialogPosition position, int leftOffset, int topOffset)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QSize screenSize = screen ? screen->size() : QSize(1024, 768);
    const int caption = window->style()->pixelMetric(QStyle::PM_TitleBarHeight);
    window->move(PlacePosition(position, screenSize, window->size(), leftOffset, topOffset, caption));
}

} // namespace

// --- TDialogManager --------------------------------------------------------------------

TDialogManager::TDialogManager(QObject *owner) : TInstallObject(owner) {}

// Managers and pages hold plain pointers to each other, so whichever goes first must tell the
// other: here each page drops its manager, and the destructor of a page calls RemovePage().
TDialogManager::~TDialogManager()
{
    closeCopyForms();
    // The loop runs over a copy of the list, so a change to m_pages during the calls cannot
    // disturb it.
    for (TCustomBaseInstallDlg *page : QList<TCustomBaseInstallDlg *>(m_pages))
        page->ForgetObject(this);
    if (currentManagerSlot() == this)
        currentManagerSlot() = nullptr;
}

void TDialogManager::ForgetObject(TInstallContainer *obj)
{
    TInstallObject::ForgetObject(obj);
    if (auto *page = dynamic_cast<TCustomBaseInstallDlg *>(obj))
        m_pages.removeAll(page);
}

void TDialogManager::AddPage(TCustomBaseInstallDlg *page)
{
    if (!page)
        throw IEInstall(QStringLiteral("Cannot add a NIL Dialog to the Dialog Manager %s"), {Name()});
    if (!m_pages.contains(page))
        m_pages.append(page);
}

void TDialogManager::RemovePage(TCustomBaseInstallDlg *page)
{
    m_pages.removeAll(page);
}

// Each handled code acts for one ManagerType only, so several managers can receive the same event
// and just the matching one opens its windows. The status events create the copy forms when
// needed, and iePassOver closes them.
void TDialogManager::InformationEvent(TInstallContainer *, int code, TEventParam *param)
{
    switch (code) {
    case -980:
        if (ManagerType == dmBeforeInstall)
            ShowPages();
        break;
    case -979:
        if (ManagerType == dmAfterGoodInstall)
            ShowPages();
        break;
    case -978:
        if (ManagerType == dmAfterBadInstall)
            ShowPages();
        break;
    case -987:
        if (ManagerType == dmReboot)
            ShowPages();
        break;
    case ieFileStatus:
        if (ManagerType == dmDuringCopyFiles)
            updateCopyForms(param, false);
        break;
    case ieDownloadStatus:
        if (ManagerType == dmDuringCopyFiles)
            updateCopyForms(param, true);
        break;
    case iePassOver:
        if (ManagerType == dmDuringCopyFiles)
            closeCopyForms();
        break;
    case ieNewDisk:
        if (ManagerType == dmChangeDisk)
            ShowChangeDisk(param);
        break;
    default:
        break;
    }
}

void TDialogManager::ShowPages()
{
    currentManagerSlot() = this;
    auto *container = new TBaseFormContainer(nullptr);
    // The destructor runs on each way out, including the early return and the exceptions, so
    // neither the current manager nor the container outlives this call.
    struct Cleanup
    {
        TBaseFormContainer *container;
        ~Cleanup()
        {
            currentManagerSlot() = nullptr;
            delete container;
        }
    } cleanup {container};
    // The size has to be set before PlaceForm(), which computes the position from the window's
    // current size.
    container->resize(Width, Height);
    container->PlaceForm(Position, RelativeLeftOffset, RelativeTopOffset);
    // With no page for this manager, no window opens and the installation carries on.
    if (container->CreatePages() == 0)
        return;
    // Cancel on the page that tells how the installation ended only closes
    // it: the installation stands as it is, and its end (the clean-up, the
    // record) goes on.
    if (container->exec() == TBaseFormContainer::ResultAbort && ManagerType != dmAfterGoodInstall
        && ManagerType != dmAfterBadInstall)
        throw EAIUserAbort();
    if (TCustomInstall *install = CurrentInstall(); install && install->MainForm())
        install->MainForm()->repaint();
    QCoreApplication::processEvents();
}

void TDialogManager::ShowChangeDisk(TEventParam *param)
{
    if (ChangeDiskList().isEmpty())
        return;
    // Only the first registered form is used. Any further entries in the list are never created
    // here.
    TBaseChangeDiskForm *form = ChangeDiskList().first().Create(nullptr);
    currentManagerSlot() = this;
    struct Cleanup
    {
        TBaseChangeDiskForm *form;
        ~Cleanup()
        {
            delete form;
            currentManagerSlot() = nullptr;
        }
    } cleanup {form};
    // The form belongs to another manager. It is still deleted on return, as the cleanup is
    // already in place.
    if (form->DM != this)
        return;
    if (!param)
        throw IEInstall(QStringLiteral("The ParameterObject is Nil in the TDialogManager. Cannot show the change disk form"));
    // The event must carry a TParamList whose Object is the install file and whose Param is the
    // disk parameter. Each part is checked before use, and a mismatch raises instead of showing a
    // half-filled form.
    auto *list = dynamic_cast<TParamList *>(param);
    if (!list)
        throw IEInstall(QStringLiteral("TChangeDiskDlg--PO is not a TList object"));
    if (!list->Object || !list->Param)
        throw IEInstall(QStringLiteral("TChangeDiskDlg--Not engouh parameters for status event"));
    auto *file = dynamic_cast<TCustomInstallFile *>(list->Object);
    if (!file)
        throw IEInstall(QStringLiteral("TChangeDiskDlg says bad first parameter"));
    auto *disk = dynamic_cast<TDiskParameter *>(list->Param);
    if (!disk)
        throw IEInstall(QStringLiteral("TChangeDiskDlg says bad second parameter"));
    file->setProperty("Tag", 1);
    form->DiskParameter = disk;
    if (form->exec() == TBaseFormContainer::ResultAbort)
        throw EAIUserAbort();
}

// Passes one progress event to the copy forms, creating them on the first event. After the checks
// exactly one of file and net is set, so a form can tell a copy from a download by which pointer
// is not null.
void TDialogManager::updateCopyForms(TEventParam *param, bool download)
{
    if (!param)
        throw IEInstall(QStringLiteral("%s got a nil PO parameter"), {Name()});
    auto *file = download ? nullptr : dynamic_cast<TFileStatusParameter *>(param);
    auto *net = download ? dynamic_cast<TDownloadStatusParameter *>(param) : nullptr;
    if (!download && !file)
        throw IEInstall(QStringLiteral("The PO object passed to %s is not a TFileStatusParameter object"), {Name()});
    if (download && !net)
        throw IEInstall(QStringLiteral("The PO object passed to %s is not a TDownloadStatusParameter object"), {Name()});
    if (m_copyForms.isEmpty()) {
        for (const TCopyFormEntry &entry : CopyFormList()) {
            TBaseDuringCopyForm *form = entry.Create(nullptr);
            // The manager of a form is known only once it has been constructed, so each one is
            // created and those of other managers are deleted again, unseen.
            if (form->DM != this) {
                delete form;
                continue;
            }
            placeWindow(form, Position, RelativeLeftOffset, RelativeTopOffset);
            form->show();
            m_copyForms << form;
        }
    }
    // The list holds QPointers, which turn null when a form is deleted elsewhere; such an entry is
    // passed over.
    for (const QPointer<TBaseDuringCopyForm> &form : m_copyForms) {
        if (form)
            form->UpdateCopyStatus(file, net);
    }
}

void TDialogManager::closeCopyForms()
{
    for (const QPointer<TBaseDuringCopyForm> &form : m_copyForms)
        delete form.data();
    m_copyForms.clear();
}

// --- TBaseInstallForm --------------------------------------------------------------------

TBaseInstallForm::TBaseInstallForm(QWidget *owner) : QWidget(owner)
{
    // The pages share their container window, one shown at a time: each
    // gets its Alt keys apart, with the same letters for the same buttons.
    kwa::ui::markAltKeyPage(this);
    // Qt shows child widgets together with their parent unless they were hidden explicitly.
    // Without hide() all pages would appear at once when the container opens; showOnly() later
    // picks the one to see.
    if (owner) {
        setAutoFillBackground(true);
        move(0, 0);
        hide();
    }
}

// Climbs the whole parent chain, because the direct parent of a page is the container's
// DisplayPanel and not the container. Null means that the page is in no container, and the
// navigation methods then do nothing.
TBaseFormContainer *TBaseInstallForm::Container() const
{
    for (QObject *p = parent(); p; p = p->parent()) {
        if (auto *c = dynamic_cast<TBaseFormContainer *>(p))
            return c;
    }
    return nullptr;
}

// A page counts as first when all pages before it are skipped: with page 0 skipped, page 1 is
// first. SkipPage() is asked anew on each call, so the answer can change while the wizard runs.
bool TBaseInstallForm::IsFirstPage()
{
    TBaseFormContainer *c = Container();
    if (!c)
        return true;
    const int current = int(c->PageForms().indexOf(this));
    for (int i = 0; i < current; ++i) {
        if (!c->PageForms()[i]->SkipPage())
            return false;
    }
    return true;
}

bool TBaseInstallForm::IsLastPage()
{
    TBaseFormContainer *c = Container();
    return !c || c->PageForms().indexOf(this) == c->PageForms().size() - 1;
}

void TBaseInstallForm::MarkAbort()
{
    if (TBaseFormContainer *c = Container())
        c->MarkAbort();
}

void TBaseInstallForm::NextPage()
{
    if (TBaseFormContainer *c = Container())
        c->GoNext();
}

void TBaseInstallForm::PreviousPage()
{
    if (TBaseFormContainer *c = Container())
        c->GoBack();
}

void TBaseInstallForm::PageShown()
{
    if (Container()) {
        update();
        raise();
    }
}

// Ends the wizard through MarkAbort() if the user agrees, or at once if there is no installation
// to ask through. With no current manager, as for a page that ExecutePage() shows on its own, the
// question is asked too.
void TBaseInstallForm::CancelPage()
{
    // Once the files are in place (the pages shown after the run), there is
    // nothing left to stop: Cancel only closes the wizard, without asking.
    const TDialogManager *manager = currentManagerSlot();
    const bool afterTheRun = manager && manager->ManagerType != dmBeforeInstall;
    TCustomInstall *install = CurrentInstall();
    if (!install || afterTheRun || install->QueryUserAbort())
        MarkAbort();
}

// Without a current installation the picture is left as the caller passed it, so the caller should
// start with a null image and test it afterwards.
void TBaseInstallForm::LoadThemeBitmap(QImage &picture) const
{
    if (TCustomInstall *install = CurrentInstall())
        picture = install->DialogThemeBitmap;
}

// --- copy and disk forms ---------------------------------------------------------------------

TBaseDuringCopyForm::TBaseDuringCopyForm(QWidget *owner) : QWidget(owner, Qt::Dialog) {}

void TBaseDuringCopyForm::CancelCopy()
{
    TCustomInstall *install = CurrentInstall();
    if (!install || install->QueryUserAbort()) {
        // The archive reader's flag stops a copy, the global one a download.
        SharedCompressor().Abort = true;
        SetNetAbort(true);
        m_abort = true;
    }
}

void TBaseDuringCopyForm::UpdateCopyStatus(const TFileStatusParameter *, const TDownloadStatusParameter *) {}

namespace {

// Presses the window's own Cancel when it shows one to press; false when not.
bool pressCancel(QWidget *window)
{
    // The button is found by its object name at any depth, so a form that names its button
    // differently is handled by the fallback of the caller. Hidden or disabled buttons do not
    // count, as click() has no effect on a disabled one.
    auto *cancel = window->findChild<QPushButton *>(QStringLiteral("btnCancel"));
    if (!cancel || !cancel->isVisible() || !cancel->isEnabled())
        return false;
    cancel->click();
    return true;
}

} // namespace

void TBaseDuringCopyForm::closeEvent(QCloseEvent *event)
{
    // The copy goes on unless the answer stops it; the window goes when the
    // copy ends (the program deletes it then).
    event->ignore();
    if (!pressCancel(this))
        CancelCopy();
}

TBaseChangeDiskForm::TBaseChangeDiskForm(QWidget *owner) : QDialog(owner) {}

// Closing with ResultAbort makes exec() in ShowChangeDisk() return that value, which raises
// EAIUserAbort there. If the user declines, the form stays open.
void TBaseChangeDiskForm::CancelDisk()
{
    TCustomInstall *install = CurrentInstall();
    if (!install || install->QueryUserAbort())
        done(TBaseFormContainer::ResultAbort);
}

void TBaseChangeDiskForm::reject()
{
    // Not a disk given: the question of Cancel, and the run stops only when
    // the answer says so.
    if (!pressCancel(this))
        CancelDisk();
}

// Cancels whatever the running installation shows, in this order: a modal wizard or disk form,
// then the first visible copy form, and finally the run itself with no window of its own. Nothing
// happens unless an installation is running.
void CancelShownWindow()
{
    TCustomInstall *install = CurrentInstall();
    if (!install || !install->Running())
        return;
    QWidget *modal = QApplication::activeModalWidget();
    // A dynamic_cast of a null pointer gives null, so having no modal window simply leads on to
    // the copy forms. Both accepted types derive from QDialog, which makes the static_cast below
    // valid.
    if (dynamic_cast<TBaseFormContainer *>(modal) || dynamic_cast<TBaseChangeDiskForm *>(modal)) {
        static_cast<QDialog *>(modal)->reject();
        return;
    }
    if (TDialogManager *copy = FindManager(dmDuringCopyFiles)) {
        for (const QPointer<TBaseDuringCopyForm> &form : copy->CopyForms()) {
            if (form && form->isVisible()) {
                if (!pressCancel(form))
                    form->CancelCopy();
                return;
            }
        }
    }
    // With no window to carry the question it is asked here, and both flags are set, as
    // CancelCopy() does, since either a copy or a download may be under way.
    if (install->QueryUserAbort()) {
        SharedCompressor().Abort = true;
        SetNetAbort(true);
    }
}

// --- TBaseFormContainer ---------------------------------------------------------------------

TBaseFormContainer::TBaseFormContainer(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("BaseFormContainer"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFont(QFont(QStringLiteral("Arial")));
    // The tab bar is never seen. It serves as the store of the current page index, which
    // CurrentIndex() reads and goToPage() sets.
    Tabs = new QTabBar(this);
    Tabs->setObjectName(QStringLiteral("Tabs"));
    Tabs->setFixedHeight(0);
    Tabs->hide();
    DisplayPanel = new QWidget(this);
    DisplayPanel->setObjectName(QStringLiteral("DisplayPanel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(DisplayPanel);
    m_sizing = true;
    resize(478, 395);
    m_sizing = false;
}

// Builds the pages of the current manager, sorts them and returns their number. A component's
// entry is judged before its form is created, by manager and IsPageShown(); a plain class must be
// created first, because only the form knows its DM.
int TBaseFormContainer::CreatePages()
{
    TDialogManager *current = CurrentManager();
    if (!current)
        throw IEInstall(QStringLiteral("The current dialog manager is not defined"));
    for (int i = 0; i < PageListCount(); ++i) {
        // Taken as a copy, because Create runs page code, and a reference into the list would
        // dangle if that code registered or removed an entry.
        const TPageEntry entry = PageListEntry(i);
        if (entry.Component
            && (entry.Component->DialogManager() != current || !entry.Component->IsPageShown()))
            continue;
        TBaseInstallForm *form = entry.Create(DisplayPanel);
        if (!entry.Component && form->DM != current) {
            delete form;
            continue;
        }
        form->DC = entry.Component;
        if (entry.Component) {
            form->Order = entry.Component->Order;
            // PageForm must be set before the next call, which raises when it is null.
            entry.Component->PageForm = form;
            entry.Component->AssignDialogProperties();
        }
        Tabs->addTab(form->objectName());
        form->setGeometry(DisplayPanel->rect());
        m_pages.append(form);
    }
    // An exchange sort into ascending Order. Pages of equal Order may change places: orders 2a,
    // 2b, 1 end as 1, 2b, 2a. Give pages distinct values where their sequence matters.
    for (int i = 0; i < m_pages.size(); ++i) {
        for (int j = i + 1; j < m_pages.size(); ++j) {
            if (m_pages[j]->Order < m_pages[i]->Order)
                m_pages.swapItemsAt(i, j);
        }
    }
    return int(m_pages.size());
}

// Adds a single ready-made page for the stand-alone case, without the manager check or the sorting
// of CreatePages(). The tab and the page are added together so that tab indexes stay valid for
// m_pages.
void TBaseFormContainer::AdoptPage(TBaseInstallForm *form)
{
    Tabs->addTab(form->objectName());
    form->setGeometry(DisplayPanel->rect());
    m_pages.append(form);
}

int TBaseFormContainer::CurrentIndex() const
{
    return Tabs->currentIndex();
}

TBaseInstallForm *TBaseFormContainer::CurrentPage() const
{
    const int i = CurrentIndex();
    return i >= 0 && i < m_pages.size() ? m_pages[i] : nullptr;
}

void TBaseFormContainer::showOnly(TBaseInstallForm *page)
{
    for (TBaseInstallForm *p : m_pages) {
        if (p != page)
            p->hide();
    }
    page->setGeometry(DisplayPanel->rect());
    page->show();
}

// Shows the page at the index or, while pages ask to be skipped, the next one in the given
// direction. Running off either end returns false and leaves the current page as it was, so
// callers can then try the other direction.
bool TBaseFormContainer::goToPage(int index, bool back)
{
    if (index < 0 || index >= m_pages.size())
        return false;
    TBaseInstallForm *page = m_pages[index];
    if (page->SkipPage())
        return goToPage(back ? index - 1 : index + 1, back);
    // This must come before the tab index changes, since CurrentPage() is derived from that index.
    // Showing the same page again is not a leave.
    if (TBaseInstallForm *leaving = CurrentPage(); leaving && leaving != page)
        leaving->PageLeaving();
    {
        // Keeps the tab bar from emitting currentChanged for a change made by the container
        // itself.
        const QSignalBlocker block(Tabs);
        Tabs->setCurrentIndex(index);
    }
    setWindowTitle(page->windowTitle());
    showOnly(page);
    page->PageShown();
    return true;
}

// Asks the pages that a move forward leaves behind, from up to but not including to: from 1 to 3
// asks pages 1 and 2 and stops at the first refusal. Skipped pages are not asked, and a move back
// passes freely because the loop is empty.
bool TBaseFormContainer::mayPass(int from, int to) const
{
    for (int i = std::max(from, 0); i < to && i < m_pages.size(); ++i) {
        if (!m_pages[i]->SkipPage() && !m_pages[i]->MayGoOn())
            return false;
    }
    return true;
}

void TBaseFormContainer::SelectTab(int index)
{
    if (!mayPass(CurrentIndex(), index))
        return;
    // If the wanted page is skipped, an earlier page is preferred and a later one is taken only
    // when there is none. The later one needs no further check, as only skipped pages lie between.
    if (!goToPage(index, true))
        goToPage(index, false);
}

void TBaseFormContainer::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_shownOnce)
        return;
    // Only the first show opens the first page; showing the window again later keeps the page the
    // user was on. If page 0 is skipped, the second call searches forward.
    m_shownOnce = true;
    if (!goToPage(0, true))
        goToPage(0, false);
}

// Moves on, or finishes the wizard when no page is left. The finish is recognised by the index
// being unchanged after both attempts. On the last of 3 pages, index 3 is out of range both ways,
// the index stays 2, and the dialog ends with ResultOk.
void TBaseFormContainer::GoNext()
{
    const int before = CurrentIndex();
    if (!mayPass(before, before + 1))
        return;
    // When the remaining pages are all skipped, this walks back to the current page and shows it
    // again, so the index still equals before.
    if (!goToPage(before + 1, false))
        goToPage(before + 1, true);
    if (CurrentIndex() == before) {
        // Set before done(), so that a close event or reject() from here on closes the window
        // without asking.
        m_finished = true;
        done(ResultOk);
    }
}

// Going back never asks MayGoOn(), so an incomplete page does not hold the user. On the first page
// both calls fail and the page stays.
void TBaseFormContainer::GoBack()
{
    const int before = CurrentIndex();
    if (!goToPage(before - 1, true))
        goToPage(before - 1, false);
}

void TBaseFormContainer::PlaceForm(TBrimwellDialogPosition position, int leftOffset, int topOffset)
{
    placeWindow(this, position, leftOffset, topOffset);
}

void TBaseFormContainer::MarkAbort()
{
    // closeEvent() and reject() read this result to let the window close without repeating the
    // question.
    setResult(ResultAbort);
    done(ResultAbort);
}

void TBaseFormContainer::closeEvent(QCloseEvent *event)
{
    if (m_finished || result() == ResultAbort) {
        event->accept();
        return;
    }
    // The window's close (its close button, Alt+F4) is the shown page's
    // Cancel, as Escape is: it asks, and the wizard stays unless the answer
    // ends it.
    event->ignore();
    reject();
}

void TBaseFormContainer::reject()
{
    // Escape and the window's close button end nothing before the last page
    // by themselves: they are the shown page's Cancel, which asks first.
    if (m_finished || result() == ResultAbort) {
        QDialog::reject();
        return;
    }
    TBaseInstallForm *page = CurrentPage();
    // With no page to ask, the request is dropped and the window stays open.
    if (!page)
        return;
    auto *cancel = page->findChild<QPushButton *>(QStringLiteral("btnCancel"));
    if (cancel && cancel->isVisible() && cancel->isEnabled())
        cancel->click();
    else
        page->CancelPage();
}

void TBaseFormContainer::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    if (m_sizing)
        return;
    // The pages lie in DisplayPanel without a layout, so they have to be fitted by hand. Hidden
    // ones are resized too.
    for (TBaseInstallForm *page : m_pages)
        page->setGeometry(DisplayPanel->rect());
}

// --- TCustomBaseInstallDlg ----------------------------------------------------------------------

TCustomBaseInstallDlg::TCustomBaseInstallDlg(QObject *owner) : TInstallObject(owner)
{
    m_processedByContainer = false;
    // The entry captures this, so it must not outlive the component; the destructor removes it for
    // that reason.
    AddPageEntry(TPageEntry {[this](QWidget *o) { return PageFormClass(o); }, this, 0});
}

TCustomBaseInstallDlg::~TCustomBaseInstallDlg()
{
    RemovePageEntries(this);
    if (m_manager)
        m_manager->RemovePage(this);
}

void TCustomBaseInstallDlg::ForgetObject(TInstallContainer *obj)
{
    TInstallObject::ForgetObject(obj);
    if (obj == m_manager)
        m_manager = nullptr;
}

void TCustomBaseInstallDlg::SetDialogManager(TDialogManager *manager)
{
    if (manager == m_manager)
        return;
    // The new manager gets the page before the old one loses it. A null manager only detaches the
    // page.
    if (manager)
        manager->AddPage(this);
    if (m_manager)
        m_manager->RemovePage(this);
    m_manager = manager;
}

void TCustomBaseInstallDlg::AssignDialogProperties()
{
    if (!PageForm)
        throw IEInstall(QStringLiteral("Cannot AssignDialogProperties for %s because the Dialog is Nil"), {Name()});
    PageForm->DC = this;
    ApplyTranslation();
}

// Runs the page by itself between the two handlers. A page that is not to be shown counts as
// success, and both handlers still run. An EAbort gives false and skips OnAfterExecute.
bool TCustomBaseInstallDlg::ExecutePage()
{
    try {
        if (OnBeforeExecute)
            OnBeforeExecute(this);
        const bool result = ShowPageForm();
        QCoreApplication::processEvents();
        if (OnAfterExecute)
            OnAfterExecute(this);
        return result;
    } catch (const EAbort &) {
        return false;
    }
}

bool TCustomBaseInstallDlg::ShowPageForm()
{
    if (!IsPageShown())
        return true;
    // Stand-alone: the page in a container of its own.
    TBaseFormContainer container;
    TBaseInstallForm *form = PageFormClass(container.DisplayPanel);
    container.AdoptPage(form);
    // AssignDialogProperties() raises on a null PageForm, so this comes first.
    PageForm = form;
    AssignDialogProperties();
    const int result = container.exec();
    // The form was made with the panel of the local container as its owner and goes with it, so
    // the pointer must not be kept.
    PageForm = nullptr;
    if (result == TBaseFormContainer::ResultOk)
        return true;
    throw EAIUserAbort();
}

// --- TKitPageForm ----------------------------------------------------------------------------------

TKitPageForm::TKitPageForm(QWidget *owner, TManagerType moment, int order, const QString &caption)
    : TBaseInstallForm(owner)
{
    // CreatePages() compares this with the current manager and deletes the form when they differ.
    // It is null when the current installation has no manager for the moment.
    DM = FindManager(moment);
    Order = order;
    setWindowTitle(caption);
    setFont(QFont(QStringLiteral("Arial"), 8));
    resize(478, 395);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *top = new QHBoxLayout;
    imgTheme = new QLabel(this);
    imgTheme->setObjectName(QStringLiteral("imgTheme"));
    imgTheme->setFixedWidth(136);
    QImage picture;
    LoadThemeBitmap(picture);
    // Without a theme picture the label stays empty but keeps its fixed width, so the page layout
    // does not shift.
    if (!picture.isNull())
        imgTheme->setPixmap(QPixmap::fromImage(picture));
    top->addWidget(imgTheme);
    m_centre = new QWidget(this);
    m_centre->setObjectName(QStringLiteral("pnlCentre"));
    top->addWidget(m_centre, 1);
    outer->addLayout(top, 1);

    auto *bottom = new QFrame(this);
    bottom->setObjectName(QStringLiteral("pnlBottom"));
    bottom->setFixedHeight(52);
    bottom->setFrameShape(QFrame::NoFrame);
    auto *buttons = new QHBoxLayout(bottom);
    buttons->addStretch(1);
    btnPrevious = new QPushButton(QStringLiteral("< Previous"), bottom);
    btnPrevious->setObjectName(QStringLiteral("btnPrevious"));
    btnNext = new QPushButton(QStringLiteral("Next >"), bottom);
    btnNext->setObjectName(QStringLiteral("btnNext"));
    btnNext->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), bottom);
    // The name matters: reject() of the container finds the button by it, so that Escape does the
    // same as a click.
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(btnPrevious);
    buttons->addWidget(btnNext);
    buttons->addWidget(btnCancel);
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    outer->addWidget(line);
    outer->addWidget(bottom);

    QObject::connect(btnPrevious, &QPushButton::clicked, this, [this] { PreviousPage(); });
    QObject::connect(btnNext, &QPushButton::clicked, this, [this] { NextClicked(); });
    QObject::connect(btnCancel, &QPushButton::clicked, this, [this] { CancelPage(); });
}

void TKitPageForm::PageShown()
{
    TBaseInstallForm::PageShown();
    // Decided on each showing, because the pages before this one may have become skipped or wanted
    // since.
    btnPrevious->setVisible(!IsFirstPage());
    // Every page has a "Next >" of its own; the one shown is the default.
    btnNext->setDefault(true);
    // goToPage() calls this after showing the page, which is why isVisible() can already be true
    // here.
    if (btnNext->isVisible() && btnNext->isEnabled())
        btnNext->setFocus();
    // The focus is drawn from the start, as after a Tab.
    window()->setAttribute(Qt::WA_KeyboardFocusChange);
}

// --- the before-install page --------------------------------------------------------------------------

TfrmBeforeInstallDialog::TfrmBeforeInstallDialog(QWidget *owner)
    : TKitPageForm(owner, dmBeforeInstall, 0, QStringLiteral("Parlan Install"))
{
    // CreatePages() reads the object name right after construction for the tab text, so it is set
    // here.
    setObjectName(QStringLiteral("frmBeforeInstallDialog"));
    auto *frame = new QFrame(Centre());
    frame->setObjectName(QStringLiteral("pnlFrame"));
    frame->setFrameShape(QFrame::Panel);
    // The page's own content goes into the centre widget, as the form itself already has the
    // layout with the picture and the button row.
    auto *layout = new QVBoxLayout(Centre());
    layout->addWidget(frame);
    auto *labels = new QVBoxLayout(frame);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(21);
    lblMaker = new QLabel(MakerName, frame);
    lblMaker->setObjectName(QStringLiteral("lblMaker"));
    lblMaker->setFont(font);
    lblMaker->setStyleSheet(QStringLiteral("color: navy"));
    lblTitle = new QLabel(QStringLiteral("Parlan: KWA Full Install"), frame);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    lblTitle->setFont(font);
    lblTitle->setStyleSheet(QStringLiteral("color: red"));
    labels->addWidget(lblMaker);
    labels->addWidget(lblTitle);
    labels->addStretch(1);
}

} // namespace kwa::installer
