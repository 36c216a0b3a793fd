/*
 * Runs the installer's wizard and its disk window as real windows and checks which pages appear,
 * how keys and buttons move between them, and what the install is told. The fixture makes an
 * install with one before-install manager, and page() attaches pages to a manager. ShowPages and
 * exec return when the windows are done, so a test hands over its steps beforehand, as the
 * PageDriver's action or a timer. OnUserAbort settles a Cancel: refused, the page stays; allowed,
 * ShowPages ends with EAIUserAbort.
 */
#include "installer/wizard_pages.h"

#include "installer/data_divide.h"
#include "installer/install_run.h"
#include "installer/kit_pages.h"
#include "platform/ui/test_answers.h"
#include "tests/installer/archive_fixture.h"
#include "tests/installer/page_driver.h"
#include "tests/support/qt_printers.h"
#include "tests/support/raised_message.h"
#include "tests/support/window_keys.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QRadioButton>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

using namespace kwa::installer;

class WizardPages : public InstallerTest
{
protected:
    QWidget form;
    TInstall *install = nullptr;
    TDialogManager *before = nullptr;

    void SetUp() override
    {
        // The installer's own pages are registered before a manager is made or shown.
        RegisterParlanPages();
        install = new TInstall(&form);
        install->setObjectName("Install1");
        before = manager("DialogManager", dmBeforeInstall);
    }

    // The manager has the install as its container, which is how events sent to the install reach
    // it.
    TDialogManager *manager(const QString &name, TManagerType type)
    {
        auto *m = new TDialogManager(&form);
        m->setObjectName(name);
        m->SetContainer(install);
        m->ManagerType = type;
        return m;
    }

    // A page is tied to both the install and its manager, and has its order number before it joins
    // the manager.
    template<class T> T *page(const QString &name, TDialogManager *m, int order)
    {
        auto *p = new T(&form);
        p->setObjectName(name);
        p->SetContainer(install);
        p->Order = order;
        p->SetDialogManager(m);
        return p;
    }
};

TEST_F(WizardPages, PagesComeInTheirOrderWithTheBeforeInstallPageFirst)
{
    // Made out of order: the order numbers decide.
    page<TSelectFolderDlg>("SelectFolderDlg", before, 60);
    page<TWelcomeDlg>("WelcomeDlg", before, 10);
    page<TReadmeDlg>("ReadmeDlg", before, 30);
    page<TLicenseDlg>("LicenseDlg", before, 20);
    PageDriver driver;
    before->ShowPages();
    // Made as 60, 10, 30, 20 and shown as 10, 20, 30, 60. The first two names are pages no test
    // makes; they open the before-install run ahead of the numbered ones.
    EXPECT_EQ(driver.seen, QStringList({"frmBeforeInstallDialog", "DataDivide", "WelcomeForm", "LicenseForm",
                               "ReadmeForm", "SelectFolderForm"}));
    // The current manager is set for the time of showing and must be gone afterwards.
    EXPECT_EQ(CurrentManager(), nullptr);
}

TEST_F(WizardPages, NavigationBackCancelAndClose)
{
    page<TWelcomeDlg>("WelcomeDlg", before, 10);
    kwa::ui::TestAnswers answers;
    bool asked = false;
    bool allowAbort = false;
    install->OnUserAbort = [&](TCustomInstall *, bool &flag) {
        asked = true;
        flag = allowAbort;
    };
    // Counts the driver's calls, not the pages. The way is first page, DataDivide, back to the
    // first, DataDivide again with a refused Cancel, and then an allowed Cancel.
    int step = 0;
    PageDriver driver;
    driver.action = [&](TBaseFormContainer *container, TBaseInstallForm *current) {
        auto *kit = dynamic_cast<TKitPageForm *>(current);
        switch (step++) {
        case 0:
            // The first page: no "< Previous"; Back stays; closing is refused.
            EXPECT_EQ(current->objectName(), "frmBeforeInstallDialog");
            EXPECT_FALSE(kit->btnPrevious->isVisible());
            container->GoBack();
            EXPECT_EQ(container->CurrentIndex(), 0);
            EXPECT_FALSE(container->close());
            // Escape is the page's Cancel: it asks, and answered no it
            // keeps the page.
            QTest::keyClick(container->windowHandle(), Qt::Key_Escape);
            EXPECT_TRUE(asked) << "Escape does not ask to cancel";
            // Cleared so that the later Cancel has to ask by itself to pass its check.
            asked = false;
            EXPECT_TRUE(container->isVisible());
            // The focus is drawn from the start.
            EXPECT_TRUE(container->testAttribute(Qt::WA_KeyboardFocusChange));
            PageDriver::pressNext(current);
            break;
        case 1:
            EXPECT_EQ(current->objectName(), "DataDivide");
            EXPECT_TRUE(kit->btnPrevious->isVisible());
            PageDriver::press(current, "btnPrevious");
            EXPECT_EQ(container->CurrentIndex(), 0);
            break;
        case 2:
            PageDriver::pressNext(current);
            break;
        case 3:
            // Cancel answered no keeps the page.
            PageDriver::press(current, "btnCancel");
            EXPECT_TRUE(asked);
            EXPECT_TRUE(container->isVisible());
            break;
        default:
            allowAbort = true;
            PageDriver::press(current, "btnCancel");
            break;
        }
        return true;
    };
    EXPECT_THROW(before->ShowPages(), EAIUserAbort);
    // Four steps and the allowed Cancel make five calls; fewer would mean the run ended too early.
    EXPECT_GE(step, 5);
}

// The wizard as the keyboard drives it: Return, sent to the wizard's window,
// presses the shown page's "Next >" on every page; on the licence page
// neither Return nor Enter goes on until the agreement is accepted.
TEST_F(WizardPages, ReturnPressesNextAndTheLicenceHoldsUntilAccepted)
{
    page<TWelcomeDlg>("WelcomeDlg", before, 10);
    page<TLicenseDlg>("LicenseDlg", before, 20)->Lines = QStringList {"Terms"};
    page<TReadmeDlg>("ReadmeDlg", before, 30);
    const auto key = [](TBaseFormContainer *container, Qt::Key k) {
        QTest::keyClick(container->windowHandle(), k);
    };
    QStringList wentOnUnaccepted;
    int presses = 0;
    PageDriver driver;
    driver.action = [&](TBaseFormContainer *container, TBaseInstallForm *current) {
        // Ends a run in which Return no longer moves on; without the limit ShowPages would not
        // come back.
        if (++presses > 40) {
            ADD_FAILURE() << "stuck on " << current->objectName().toStdString();
            container->MarkAbort();
            return true;
        }
        // True just for a licence page that is not yet accepted; other pages go straight to the
        // Return below.
        if (auto *licence = dynamic_cast<TLicenseForm *>(current); licence && !licence->rbAccept->isChecked()) {
            // The page opens with the focus on the choice made, drawn.
            EXPECT_EQ(QApplication::focusWidget(), licence->rbDecline);
            EXPECT_TRUE(container->testAttribute(Qt::WA_KeyboardFocusChange));
            // Return is the main key and Enter the one on the number pad; Qt reports them as
            // different keys, so both are tried.
            for (const Qt::Key k : {Qt::Key_Return, Qt::Key_Enter}) {
                key(container, k);
                if (container->CurrentPage() != current)
                    wentOnUnaccepted << QString::number(k, 16);
            }
            // The page has already changed, so the steps below would act on one no longer shown.
            if (container->CurrentPage() != current)
                return true;
            // Accepted with the mouse, as the user does; Return then goes on.
            QRadioButton *accept = licence->rbAccept;
            // The click goes to the window, so the point inside the button is mapped to window
            // coordinates: 8 pixels in from its left edge, at half its height.
            QTest::mouseClick(container->windowHandle(), Qt::LeftButton, {},
                accept->mapTo(container, QPoint(8, accept->height() / 2)));
            EXPECT_TRUE(accept->isChecked());
        }
        key(container, Qt::Key_Return);
        return true;
    };
    EXPECT_NO_THROW(before->ShowPages());
    EXPECT_EQ(driver.seen,
        QStringList({"frmBeforeInstallDialog", "DataDivide", "WelcomeForm", "LicenseForm", "ReadmeForm"}));
    EXPECT_TRUE(wentOnUnaccepted.isEmpty()) << wentOnUnaccepted.join(u',').toStdString();
}

TEST_F(WizardPages, AManagerWithoutPagesShowsNothing)
{
    TDialogManager *good = manager("DialogManager1", dmAfterGoodInstall);
    PageDriver driver;
    // With no pages attached it returns at once and opens no window.
    good->ShowPages();
    EXPECT_TRUE(driver.seen.isEmpty());
    // Events for other moments are ignored; wrong parameters are refused.
    TDialogManager *copy = manager("DialogManager3", dmDuringCopyFiles);
    TMessageParameter wrong;
    // An event meant for this manager must bring the matching parameter object; another type and a
    // null one are refused with different messages.
    EXPECT_EQ(messageOf<IEInstall>([&] { copy->InformationEvent(install, ieFileStatus, &wrong); }),
        "The PO object passed to DialogManager3 is not a TFileStatusParameter object");
    EXPECT_EQ(messageOf<IEInstall>([&] { copy->InformationEvent(install, ieDownloadStatus, nullptr); }),
        "DialogManager3 got a nil PO parameter");
    // The null parameter does not matter here, because the event is not one this manager acts on.
    good->InformationEvent(install, -980, nullptr);
    EXPECT_TRUE(driver.seen.isEmpty());
}

TEST_F(WizardPages, CopyFormsFollowTheStatusAndCloseAtTheEnd)
{
    TDialogManager *copy = manager("DialogManager3", dmDuringCopyFiles);
    auto *dlg = new TCopyFileDlg(&form);
    dlg->SetContainer(install);
    dlg->DialogManager = copy;
    TFileStatusParameter status;
    status.FileName = "KwaParlan.exe";
    status.Percent = 40;
    // The event goes to the install, which passes it on to the manager. The first status opens the
    // copy form and already fills it.
    install->SendInformationEvent(install, ieFileStatus, &status);
    ASSERT_EQ(copy->CopyForms().size(), 1);
    auto *shown = dynamic_cast<TCopyFileForm *>(copy->CopyForms().first().data());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->lblFile->text(), "KwaParlan.exe");
    EXPECT_EQ(shown->prgTotal->value(), 40);
    // Marks the end of copying: the form closes and leaves the manager's list.
    install->SendInformationEvent(install, iePassOver, nullptr);
    EXPECT_TRUE(copy->CopyForms().isEmpty());
}

TEST_F(WizardPages, RebootPageSetsTheInstallsChoice)
{
    TDialogManager *reboot = manager("DialogManager5", dmReboot);
    page<TRebootDlg>("RebootDlg", reboot, 10);
    for (bool now : {true, false}) {
        // Starting from true makes the second round prove that the page itself turns the wish off.
        install->Reboot = true;
        PageDriver driver;
        driver.action = [now](TBaseFormContainer *, TBaseInstallForm *current) {
            auto *form = dynamic_cast<TRebootForm *>(current);
            (now ? form->rbRestartNow : form->rbRestartLater)->setChecked(true);
            return PageDriver::pressNext(current);
        };
        reboot->ShowPages();
        EXPECT_EQ(install->Reboot, now);
    }
}

TEST_F(WizardPages, Placing)
{
    const QSize screen(1024, 768), size(478, 395);
    struct Case
    {
        TBrimwellDialogPosition position;
        QPoint at;
    };
    // Centred across is (1024 - 478) / 2 = 273, and down is (768 - 395) / 2 = 186.5, which comes
    // out as 187. The offsets 5 and 7 are added at the left, top and centre and subtracted at the
    // right and bottom. The 20 is taken off the height for the bottom position, giving 541, 346,
    // and leaves the centre alone.
    const Case cases[] = {{bdpCenter, {273 + 5, 187 + 7}}, {bdpTopLeft, {5, 7}}, {bdpBottomRight, {1024 - 478 - 5, 768 - 20 - 395 - 7}},
        {bdpCenterLeft, {5, 187 + 7}}, {bdpTopCenter, {273 + 5, 7}}};
    for (const Case &c : cases)
        EXPECT_EQ(PlacePosition(c.position, screen, size, 5, 7, 20), c.at) << int(c.position);
    EXPECT_EQ(messageOf<IEInstall>([] { PageListEntry(-1); }), "-1 is an invalid index in the BIFList");
}

// The captions of the installer's fields are their buddies: the line above
// the folder is the folder's, the disk prompt its path's.
TEST_F(WizardPages, CaptionsAreTheirFieldsBuddies)
{
    page<TSelectFolderDlg>("SelectFolderDlg", before, 60);
    QStringList faults;
    // An empty fault list would also result if the folder page were not shown, so its appearance
    // is checked separately.
    bool folderSeen = false;
    PageDriver driver;
    driver.action = [&](TBaseFormContainer *container, TBaseInstallForm *current) {
        if (dynamic_cast<TSelectFolderForm *>(current)) {
            folderSeen = true;
            faults << kwa::test::CaptionsWithoutBuddy(*container);
        }
        return PageDriver::pressNext(current);
    };
    EXPECT_NO_THROW(before->ShowPages());
    EXPECT_TRUE(folderSeen) << driver.seen.join(u',').toStdString();

    TChangeDiskForm disk(&form);
    TDiskParameter parameter;
    parameter.DiskNumber = 2;
    disk.DiskParameter = &parameter;
    // exec blocks until the window closes, so the check waits in a timer that fires once the
    // window's event loop runs; reject then ends it.
    QTimer::singleShot(0, &disk, [&] {
        faults << kwa::test::CaptionsWithoutBuddy(disk);
        disk.reject();
    });
    disk.exec();
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
}

// The disk window's close (its close button, Alt+F4) and Escape are its
// Cancel: each asks; answered No the window stays and waits for the disk,
// answered Yes the run stops.
TEST_F(WizardPages, ClosingTheDiskWindowAsksAsItsCancelDoes)
{
    int asked = 0;
    bool stop = false;
    install->OnUserAbort = [&](TCustomInstall *, bool &flag) {
        ++asked;
        flag = stop;
    };
    TChangeDiskForm disk(&form);
    TDiskParameter parameter;
    parameter.DiskNumber = 2;
    disk.DiskParameter = &parameter;
    bool stayed = false;
    // Three requests in one go: a close and an Escape while the answer is no, then a close after
    // it has turned to yes, which makes the count of 3 below.
    QTimer::singleShot(0, &disk, [&] {
        disk.close();
        QTest::keyClick(disk.windowHandle(), Qt::Key_Escape);
        stayed = disk.isVisible();
        stop = true;
        disk.close();
    });
    EXPECT_EQ(disk.exec(), TBaseFormContainer::ResultAbort);
    EXPECT_TRUE(stayed);
    EXPECT_EQ(asked, 3);
    // No disk was supplied, so the request must not be marked as handled.
    EXPECT_FALSE(parameter.Handled);
}
