/*
 * Builds the pages and windows a user meets during an installation, and the components that hand
 * them to the rest of the installer. A page component's PageFormClass makes a new form for the
 * given owner. The type, component and folder pages fill their widgets from CurrentInstall() when
 * constructed; these and the restart page write the choice back in NextClicked, just before
 * NextPage, so until then it lives only in the widgets. The file copy and disk windows are reached
 * another way: their components keep a factory in a shared list for as long as they live. The
 * status component makes its window itself and drives it from push and pop events.
 */
#include "installer/kit_pages.h"

#include "installer/engine_routines.h"
#include "installer/install_run.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kwa::installer {

namespace {

// Installs the layout on the form's centre area. A widget holds one layout, so call this once per
// form and keep the pointer when more than one widget is to be added.
QVBoxLayout *centreLayout(TKitPageForm *form)
{
    auto *layout = new QVBoxLayout(form->Centre());
    return layout;
}

// The name is read anew on each call, so a page shows the name as it stood when the page was made.
// Without an install the name is empty and the page texts still work.
QString productName()
{
    TCustomInstall *install = CurrentInstall();
    return install ? install->Information.ProductName : QString();
}

// The text serves twice in TInstallTypeForm: as the button's label and as the tail of its object
// name. For itDefault that gives the label "Typical" and the name "rbTypical", so changing a text
// here renames the widget too.
QString typeName(TInstallType type)
{
    switch (type) {
    case itFull:
        return QStringLiteral("Full");
    case itDefault:
        return QStringLiteral("Typical");
    case itCompact:
        return QStringLiteral("Compact");
    case itCustom:
        return QStringLiteral("Custom");
    default:
        return QStringLiteral("Always");
    }
}

} // namespace

// --- forms -------------------------------------------------------------------------------

TWelcomeForm::TWelcomeForm(QWidget *owner) : TKitPageForm(owner, dmBeforeInstall, 10, QStringLiteral("Welcome"))
{
    setObjectName(QStringLiteral("WelcomeForm"));
    // The one arg call fills both places marked %1, because QString::arg replaces every occurrence
    // of the lowest marker.
    lblWelcome = new QLabel(QStringLiteral("Welcome to the installation of %1.\n\nThis program installs %1 on this "
                                           "computer. Choose Next to continue or Cancel to leave the installation.")
                                .arg(productName()),
        Centre());
    lblWelcome->setObjectName(QStringLiteral("lblWelcome"));
    lblWelcome->setWordWrap(true);
    centreLayout(this)->addWidget(lblWelcome);
}

TLicenseForm::TLicenseForm(QWidget *owner, const QStringList &lines)
    : TKitPageForm(owner, dmBeforeInstall, 20, QStringLiteral("License Agreement"))
{
    setObjectName(QStringLiteral("LicenseForm"));
    auto *layout = centreLayout(this);
    memLicense = new QPlainTextEdit(Centre());
    memLicense->setObjectName(QStringLiteral("memLicense"));
    memLicense->setReadOnly(true);
    memLicense->setPlainText(lines.join(u'\n'));
    rbAccept = new QRadioButton(QStringLiteral("I accept the agreement"), Centre());
    rbAccept->setObjectName(QStringLiteral("rbAccept"));
    rbDecline = new QRadioButton(QStringLiteral("I do not accept the agreement"), Centre());
    rbDecline->setObjectName(QStringLiteral("rbDecline"));
    // Starting with the refusal checked means that going on takes a deliberate choice. The two
    // radio buttons share a parent, so Qt keeps them exclusive without a button group.
    rbDecline->setChecked(true);
    layout->addWidget(memLicense, 1);
    layout->addWidget(rbAccept);
    layout->addWidget(rbDecline);
    // The toggled signal carries the new state, so accepting enables the button and going back to
    // the refusal disables it again.
    QObject::connect(rbAccept, &QRadioButton::toggled, btnNext, &QPushButton::setEnabled);
    // The signal has not fired yet, since rbAccept was never checked, so the first state has to be
    // set by hand.
    btnNext->setEnabled(false);
}

// Derives the state of the Next button from the radio button again each time the page appears. The
// base method runs first, so that the state set here is the one that remains.
void TLicenseForm::PageShown()
{
    TKitPageForm::PageShown();
    btnNext->setEnabled(rbAccept->isChecked());
    // Until the agreement is accepted "Next >" takes no focus: the choice
    // made has it.
    if (!btnNext->isEnabled())
        (rbAccept->isChecked() ? rbAccept : rbDecline)->setFocus();
}

// Asks the radio button itself rather than the state of btnNext, so the answer holds whatever else
// enables or disables that button.
bool TLicenseForm::MayGoOn()
{
    return rbAccept->isChecked();
}

TReadmeForm::TReadmeForm(QWidget *owner, const QStringList &lines)
    : TKitPageForm(owner, dmBeforeInstall, 30, QStringLiteral("Read Me"))
{
    setObjectName(QStringLiteral("ReadmeForm"));
    memReadme = new QPlainTextEdit(Centre());
    memReadme->setObjectName(QStringLiteral("memReadme"));
    memReadme->setReadOnly(true);
    memReadme->setPlainText(lines.join(u'\n'));
    centreLayout(this)->addWidget(memReadme);
}

// Offers one radio button for each type in the install's set of types, in the fixed order typical,
// compact, full, custom. TypeButtons keeps the same order, which decides the fallback choice
// below.
TInstallTypeForm::TInstallTypeForm(QWidget *owner)
    : TKitPageForm(owner, dmBeforeInstall, 40, QStringLiteral("Installation Type"))
{
    setObjectName(QStringLiteral("InstallTypeForm"));
    auto *layout = centreLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Choose the type of installation:"), Centre()));
    auto *group = new QButtonGroup(this);
    TCustomInstall *install = CurrentInstall();
    // The types form a bit set, tested one bit at a time in the loop. With no install the page
    // still shows a single choice, Full.
    const TInstallTypes types = install ? install->InstallTypes() : InstallTypeBit(itFull);
    for (TInstallType t : {itDefault, itCompact, itFull, itCustom}) {
        if (!(types & InstallTypeBit(t)))
            continue;
        auto *button = new QRadioButton(typeName(t), Centre());
        button->setObjectName(QStringLiteral("rb") + typeName(t));
        // The type travels with its button as an int property; NextClicked casts it back, so the
        // property name must be the same in both places.
        button->setProperty("installType", int(t));
        button->setChecked(install && install->CurrentInstallType() == t);
        group->addButton(button);
        layout->addWidget(button);
        TypeButtons << button;
    }
    // The current type may not be among those offered. With Full and Custom offered and Compact
    // current, no button is checked by the loop, and Full, the first one made, is checked here.
    // NextClicked therefore finds a checked button whenever there are buttons at all.
    if (!TypeButtons.isEmpty() && !group->checkedButton())
        TypeButtons.first()->setChecked(true);
    layout->addStretch(1);
}

// Hands the checked button's type to the install before moving on. Without an install nothing is
// stored, but the page still advances.
void TInstallTypeForm::NextClicked()
{
    if (TCustomInstall *install = CurrentInstall()) {
        for (QRadioButton *b : TypeButtons) {
            if (b->isChecked())
                install->SetCurrentInstallType(TInstallType(b->property("installType").toInt()));
        }
    }
    NextPage();
}

TInstallFileGroupsForm::TInstallFileGroupsForm(QWidget *owner)
    : TKitPageForm(owner, dmBeforeInstall, 50, QStringLiteral("Select Components"))
{
    setObjectName(QStringLiteral("InstallFileGroupsForm"));
    auto *layout = centreLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Choose the parts to install:"), Centre()));
    if (TCustomInstall *install = CurrentInstall()) {
        for (int i = 0; i < install->FileContainerCount(); ++i) {
            TFileContainer *group = install->FileContainers(i);
            // A group that drops out although Include is set was ruled out by something other than
            // the user's choice, so a box for it would have no effect. A group with Include off is
            // listed in any case, since otherwise the user could not switch it back on.
            if (!group->WillBeInstalled() && group->Include)
                continue;
            auto *box = new QCheckBox(group->GroupName, Centre());
            box->setObjectName(QStringLiteral("chk") + group->Name());
            box->setChecked(group->Include);
            // A group without a free choice is still shown, but greyed. The user cannot alter its
            // box, so NextClicked writes back the value read here.
            box->setEnabled(group->AllowChoice);
            box->setToolTip(group->Description.join(u'\n'));
            // Stored as a QObject pointer, which NextClicked casts back to the container. The box
            // does not own the group and is not told of its end, so the group must live until the
            // page is done.
            box->setProperty("group", QVariant::fromValue<QObject *>(group));
            layout->addWidget(box);
            GroupBoxes << box;
        }
    }
    layout->addStretch(1);
}

// Copies every box back into its group's Include, ticked or not, so clearing a box takes the group
// out just as ticking it puts it in.
void TInstallFileGroupsForm::NextClicked()
{
    for (QCheckBox *box : GroupBoxes) {
        if (auto *group = dynamic_cast<TFileContainer *>(box->property("group").value<QObject *>()))
            group->Include = box->isChecked();
    }
    NextPage();
}

TSelectFolderForm::TSelectFolderForm(QWidget *owner)
    : TKitPageForm(owner, dmBeforeInstall, 60, QStringLiteral("Select Destination Folder"))
{
    setObjectName(QStringLiteral("SelectFolderForm"));
    auto *layout = centreLayout(this);
    auto *caption = new QLabel(QStringLiteral("The program will be installed into this folder:"), Centre());
    layout->addWidget(caption);
    edtFolder = new QLineEdit(Centre());
    caption->setBuddy(edtFolder);
    edtFolder->setObjectName(QStringLiteral("edtFolder"));
    if (TCustomInstall *install = CurrentInstall()) {
        edtFolder->setText(install->DestinationPath());
        // The folder stays visible when it may not be changed. NextClicked tests AllowChangeDir
        // again and does not rely on the field being read-only.
        edtFolder->setReadOnly(!install->AllowChangeDir);
    }
    layout->addWidget(edtFolder);
    layout->addStretch(1);
}

// Changes the destination only for a real change. An empty field, or a folder equal to
// DestinationPath apart from letter case, leaves the install as it was: with "C:\Kit" as
// destination, typing " c:\kit " changes nothing, while "D:\Kit" replaces it. The page advances in
// each case.
void TSelectFolderForm::NextClicked()
{
    TCustomInstall *install = CurrentInstall();
    const QString folder = RemoveTrailingBackslash(edtFolder->text().trimmed());
    if (install && install->AllowChangeDir && !folder.isEmpty()
        && folder.compare(install->DestinationPath(), Qt::CaseInsensitive) != 0) {
        // The folder entered stands on its own, so the destination type is cleared along with
        // setting the new folder.
        install->SetDestDirType(nullptr);
        install->SetDestDir(folder);
    }
    NextPage();
}

// Serves both endings of a run. The caller supplies the moment, caption and text, and also sets
// the object name, which tells the two uses apart.
TFinishForm::TFinishForm(QWidget *owner, TManagerType moment, const QString &caption, const QString &text)
    : TKitPageForm(owner, moment, 10, caption)
{
    lblMessage = new QLabel(text, Centre());
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    lblMessage->setWordWrap(true);
    centreLayout(this)->addWidget(lblMessage);
    btnNext->setText(QStringLiteral("Finish"));
}

TRebootForm::TRebootForm(QWidget *owner) : TKitPageForm(owner, dmReboot, 10, QStringLiteral("Restart"))
{
    setObjectName(QStringLiteral("RebootForm"));
    auto *layout = centreLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Some files were in use and are replaced when the installation is "
                                                "finished after a restart."),
        Centre()));
    rbRestartNow = new QRadioButton(QStringLiteral("Yes, restart now."), Centre());
    rbRestartNow->setObjectName(QStringLiteral("rbRestartNow"));
    // Restarting now is the preselected answer, so pressing Finish without touching the page asks
    // for a restart.
    rbRestartNow->setChecked(true);
    rbRestartLater = new QRadioButton(QStringLiteral("No, I will restart later."), Centre());
    rbRestartLater->setObjectName(QStringLiteral("rbRestartLater"));
    layout->addWidget(rbRestartNow);
    layout->addWidget(rbRestartLater);
    layout->addStretch(1);
    btnNext->setText(QStringLiteral("Finish"));
}

// Writes the answer either way: choosing to restart later also clears a Reboot flag that was set
// earlier in the run.
void TRebootForm::NextClicked()
{
    if (TCustomInstall *install = CurrentInstall())
        install->Reboot = rbRestartNow->isChecked();
    NextPage();
}

TCopyFileForm::TCopyFileForm(QWidget *owner) : TBaseDuringCopyForm(owner)
{
    setObjectName(QStringLiteral("CopyFileForm"));
    setWindowTitle(QStringLiteral("Copying Files"));
    resize(360, 120);
    auto *layout = new QVBoxLayout(this);
    lblFile = new QLabel(this);
    lblFile->setObjectName(QStringLiteral("lblFile"));
    prgTotal = new QProgressBar(this);
    prgTotal->setObjectName(QStringLiteral("prgTotal"));
    prgTotal->setRange(0, 100);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    layout->addWidget(lblFile);
    layout->addWidget(prgTotal);
    layout->addWidget(btnCancel);
    QObject::connect(btnCancel, &QPushButton::clicked, this, [this] { CancelCopy(); });
}

// Shows the progress of a file copy or of a download in the same label and bar. When both
// parameters are given the file wins; when both are null the window keeps what it shows.
void TCopyFileForm::UpdateCopyStatus(const TFileStatusParameter *file, const TDownloadStatusParameter *download)
{
    if (file) {
        lblFile->setText(file->FileName);
        // QProgressBar ignores a value outside its range, so without the clamp a Percent of 104
        // would leave the bar at its former position instead of at 100.
        prgTotal->setValue(std::clamp(file->Percent, 0, 100));
    } else if (download) {
        lblFile->setText(download->RemoteFile);
        prgTotal->setValue(std::clamp(download->Percent, 0, 100));
    }
}

TChangeDiskForm::TChangeDiskForm(QWidget *owner) : TBaseChangeDiskForm(owner)
{
    setObjectName(QStringLiteral("ChangeDiskForm"));
    setWindowTitle(QStringLiteral("Insert Disk"));
    auto *layout = new QVBoxLayout(this);
    lblPrompt = new QLabel(this);
    lblPrompt->setObjectName(QStringLiteral("lblPrompt"));
    edtPath = new QLineEdit(this);
    edtPath->setObjectName(QStringLiteral("edtPath"));
    lblPrompt->setBuddy(edtPath);
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    layout->addWidget(lblPrompt);
    layout->addWidget(edtPath);
    layout->addWidget(btnOK);
    layout->addWidget(btnCancel);
    // The answer goes back through DiskParameter: the folder as typed, unchecked, and Handled to
    // say that the request was answered. Both are set before done ends the dialog, so the caller
    // finds them ready.
    QObject::connect(btnOK, &QPushButton::clicked, this, [this] {
        if (DiskParameter) {
            DiskParameter->Folder = edtPath->text();
            DiskParameter->Handled = true;
        }
        done(1);
    });
    QObject::connect(btnCancel, &QPushButton::clicked, this, [this] { CancelDisk(); });
}

// Fills the prompt and the path from DiskParameter on each call, not in the constructor, so one
// form can ask for several disks. DiskParameter must be set before the call; otherwise the old
// texts stay.
int TChangeDiskForm::exec()
{
    if (DiskParameter) {
        lblPrompt->setText(QStringLiteral("Please insert disk %1").arg(DiskParameter->DiskNumber));
        edtPath->setText(DiskParameter->Folder);
    }
    return TBaseChangeDiskForm::exec();
}

// --- components ---------------------------------------------------------------------------

TBaseInstallForm *TWelcomeDlg::PageFormClass(QWidget *owner)
{
    return new TWelcomeForm(owner);
}

TBaseInstallForm *TLicenseDlg::PageFormClass(QWidget *owner)
{
    return new TLicenseForm(owner, Lines);
}

TBaseInstallForm *TReadmeDlg::PageFormClass(QWidget *owner)
{
    return new TReadmeForm(owner, Lines);
}

TBaseInstallForm *TInstallTypeDlg::PageFormClass(QWidget *owner)
{
    return new TInstallTypeForm(owner);
}

TBaseInstallForm *TInstallFileGroupsDlg::PageFormClass(QWidget *owner)
{
    return new TInstallFileGroupsForm(owner);
}

TBaseInstallForm *TSelectFolderDlg::PageFormClass(QWidget *owner)
{
    return new TSelectFolderForm(owner);
}

// The object name is set here because TFinishForm is shared with TBadInstallationDlg. The product
// name is put into the text now, when the page is made.
TBaseInstallForm *TGoodInstallationDlg::PageFormClass(QWidget *owner)
{
    auto *form = new TFinishForm(owner, dmAfterGoodInstall, QStringLiteral("Installation Complete"),
        QStringLiteral("%1 was installed successfully.").arg(productName()));
    form->setObjectName(QStringLiteral("GoodInstallationForm"));
    return form;
}

TBaseInstallForm *TBadInstallationDlg::PageFormClass(QWidget *owner)
{
    auto *form = new TFinishForm(owner, dmAfterBadInstall, QStringLiteral("Installation Incomplete"),
        QStringLiteral("%1 was not installed completely.").arg(productName()));
    form->setObjectName(QStringLiteral("BadInstallationForm"));
    return form;
}

TBaseInstallForm *TRebootDlg::PageFormClass(QWidget *owner)
{
    return new TRebootForm(owner);
}

TKitWindowDlg::TKitWindowDlg(QObject *owner) : TInstallObject(owner)
{
    m_processedByContainer = false;
}

// Registers a factory rather than a window: the form is made only when the factory is called.
// DialogManager is read at that time too, so it may be assigned after this constructor has run.
TCopyFileDlg::TCopyFileDlg(QObject *owner) : TKitWindowDlg(owner)
{
    CopyFormList().append(TCopyFormEntry {[this](QWidget *o) {
                                              auto *form = new TCopyFileForm(o);
                                              form->DM = DialogManager;
                                              return form;
                                          },
        nullptr, 0, this});
}

// The factory captured this object, so its entry must go before the object does; a later call
// would otherwise read DialogManager from a destroyed component. Matching on Owner leaves the
// entries of other components in place.
TCopyFileDlg::~TCopyFileDlg()
{
    CopyFormList().removeIf([this](const TCopyFormEntry &e) { return e.Owner == this; });
}

// Works like TCopyFileDlg, but with the list of disk windows; the entry again carries this object
// as Owner so that the destructor can find it.
TChangeDiskDlg::TChangeDiskDlg(QObject *owner) : TKitWindowDlg(owner)
{
    ChangeDiskList().append(TChangeDiskEntry {[this](QWidget *o) {
                                                  auto *form = new TChangeDiskForm(o);
                                                  form->DM = DialogManager;
                                                  return form;
                                              },
        nullptr, 0, this});
}

TChangeDiskDlg::~TChangeDiskDlg()
{
    ChangeDiskList().removeIf([this](const TChangeDiskEntry &e) { return e.Owner == this; });
}

namespace {

// The status window: while the installation runs, its close is the Cancel
// of the window the run shows.
class TStatusWindow : public QWidget
{
public:
    // The window has no parent to delete it, so TInstallStatusDlg deletes it in its destructor.
    TStatusWindow() : QWidget(nullptr, Qt::Dialog) {}

protected:
    void closeEvent(QCloseEvent *event) override
    {
        TCustomInstall *install = CurrentInstall();
        if (install && install->Running()) {
            // Ignoring the event keeps the window on screen while the cancel request is dealt
            // with. The hide in InformationEvent does not pass through closeEvent, so it works
            // during a run as well.
            event->ignore();
            CancelShownWindow();
            return;
        }
        QWidget::closeEvent(event);
    }
};

} // namespace

TInstallStatusDlg::TInstallStatusDlg(QObject *owner) : TInstallObject(owner)
{
    m_processedByContainer = false;
}

TInstallStatusDlg::~TInstallStatusDlg()
{
    delete m_window;
}

// Keeps the status texts as a stack, so that nested steps can each show their own text and then
// give way to the outer one. Pushing "Copying" and then "Registering" shows "Registering"; the
// first pop brings back "Copying", and the second hides the window. Other event codes are ignored.
void TInstallStatusDlg::InformationEvent(TInstallContainer *, int code, TEventParam *param)
{
    if (code == iePushStatus) {
        auto *message = dynamic_cast<TMessageParameter *>(param);
        // A parameter of another kind, or none, still pushes an empty text, so that the pop
        // belonging to it does not remove the text of an outer step.
        const QString text = message ? message->Text : QString();
        m_messages << text;
        // The window is made at the first push and afterwards only hidden and shown, so a run
        // without status texts never creates one.
        if (!m_window) {
            m_window = new TStatusWindow;
            m_window->setObjectName(QStringLiteral("InstallStatusForm"));
            m_window->setWindowTitle(MakerName);
            auto *layout = new QVBoxLayout(m_window);
            m_label = new QLabel(m_window);
            m_label->setObjectName(QStringLiteral("lblStatus"));
            layout->addWidget(m_label);
        }
        m_label->setText(text);
        m_window->show();
    } else if (code == iePopStatus) {
        // A pop without a matching push is harmless: the stack stays empty, and a window that
        // exists is simply hidden.
        if (!m_messages.isEmpty())
            m_messages.removeLast();
        if (m_window) {
            if (m_messages.isEmpty())
                m_window->hide();
            else
                m_label->setText(m_messages.last());
        }
    }
}

} // namespace kwa::installer
