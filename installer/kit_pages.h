/*
 * Declares the windows a set-up wizard shows and the components that produce them. A page
 * component's PageFormClass returns the form for a given owner, and the forms steer the wizard
 * through overrides such as MayGoOn, PageShown and NextClicked. The copy and disk-change windows
 * build on base forms of their own, and their components carry a manager pointer. The status
 * window has no form class here: its component reacts to InformationEvent and keeps its own
 * widgets and message list.
 */
#pragma once

#include "installer/wizard_pages.h"

#include <QStringList>

// Forward declarations are enough because the forms hold these widgets by pointer. Code that calls
// a widget's members must include its Qt header itself.
class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QRadioButton;

// The ready-made pages of the wizard: welcome, licence, readme, install type,
// file groups, folder selection, good and bad installation, restart, and the
// copy-status, disk-change and status windows. Each page component makes its
// page form; a form joins the manager of its moment with its order.
namespace kwa::installer {

class TCustomInstall;

// --- page forms ----------------------------------------------------------------------

class TWelcomeForm : public TKitPageForm
{
public:
    explicit TWelcomeForm(QWidget *owner);
    QLabel *lblWelcome = nullptr;
};

class TLicenseForm : public TKitPageForm
{
public:
    // The agreement text arrives as separate lines, the same shape as the Lines field of the page
    // components.
    explicit TLicenseForm(QWidget *owner, const QStringList &lines);
    void PageShown() override;
    // Only an accepted agreement lets the wizard go on.
    bool MayGoOn() override;
    QPlainTextEdit *memLicense = nullptr;
    QRadioButton *rbAccept = nullptr;
    QRadioButton *rbDecline = nullptr;
};

class TReadmeForm : public TKitPageForm
{
public:
    explicit TReadmeForm(QWidget *owner, const QStringList &lines);
    QPlainTextEdit *memReadme = nullptr;
};

class TInstallTypeForm : public TKitPageForm
{
public:
    explicit TInstallTypeForm(QWidget *owner);
    // Starts empty, so check an index against the list's size before using it.
    QList<QRadioButton *> TypeButtons;

protected:
    void NextClicked() override;
};

class TInstallFileGroupsForm : public TKitPageForm
{
public:
    explicit TInstallFileGroupsForm(QWidget *owner);
    QList<QCheckBox *> GroupBoxes;

protected:
    void NextClicked() override;
};

class TSelectFolderForm : public TKitPageForm
{
public:
    explicit TSelectFolderForm(QWidget *owner);
    QLineEdit *edtFolder = nullptr;

protected:
    void NextClicked() override;
};

class TFinishForm : public TKitPageForm
{
public:
    // The moment is a parameter here, unlike in the other page forms, so one class can serve
    // several endings, each with its own caption and text.
    TFinishForm(QWidget *owner, TManagerType moment, const QString &caption, const QString &text);
    QLabel *lblMessage = nullptr;
};

class TRebootForm : public TKitPageForm
{
public:
    explicit TRebootForm(QWidget *owner);
    QRadioButton *rbRestartNow = nullptr;
    QRadioButton *rbRestartLater = nullptr;

protected:
    void NextClicked() override;
};

class TCopyFileForm : public TBaseDuringCopyForm
{
public:
    explicit TCopyFileForm(QWidget *owner);
    void UpdateCopyStatus(const TFileStatusParameter *file, const TDownloadStatusParameter *download) override;
    QLabel *lblFile = nullptr;
    QProgressBar *prgTotal = nullptr;
    QPushButton *btnCancel = nullptr;
};

class TChangeDiskForm : public TBaseChangeDiskForm
{
public:
    explicit TChangeDiskForm(QWidget *owner);
    // Overrides the base form's exec, so code that holds a TBaseChangeDiskForm pointer still runs
    // this version.
    int exec() override;
    QLabel *lblPrompt = nullptr;
    QLineEdit *edtPath = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;
};

// --- page components ----------------------------------------------------------------------

#define KWA_PAGE_COMPONENT(Class)                                                             \
    class Class : public TCustomBaseInstallDlg                                                \
    {                                                                                         \
    public:                                                                                   \
        using TCustomBaseInstallDlg::TCustomBaseInstallDlg;                                   \
        QString ClassName() const override { return QStringLiteral(#Class); }                 \
        TBaseInstallForm *PageFormClass(QWidget *owner) override;                             \
        QStringList Lines;                                                                    \
    };

// Each use expands to a whole class, closing semicolon included, with the constructors of
// TCustomBaseInstallDlg. ClassName is made from the macro argument, so this one returns
// "TWelcomeDlg" and renaming the class changes that text too. PageFormClass is only declared by
// the macro: a new component also needs its own definition of it.
KWA_PAGE_COMPONENT(TWelcomeDlg)
KWA_PAGE_COMPONENT(TLicenseDlg)
KWA_PAGE_COMPONENT(TReadmeDlg)
KWA_PAGE_COMPONENT(TInstallTypeDlg)
KWA_PAGE_COMPONENT(TInstallFileGroupsDlg)
KWA_PAGE_COMPONENT(TSelectFolderDlg)
KWA_PAGE_COMPONENT(TGoodInstallationDlg)
KWA_PAGE_COMPONENT(TBadInstallationDlg)
KWA_PAGE_COMPONENT(TRebootDlg)

#undef KWA_PAGE_COMPONENT

// The copy-status and disk-change windows: components that give their manager a window.
class TKitWindowDlg : public TInstallObject
{
public:
    explicit TKitWindowDlg(QObject *owner = nullptr);
    // The copy-status and disk-change components inherit this number and TInstallStatusDlg returns
    // the same one, so it cannot tell the three apart; ClassName can.
    int RegisteredType() const override { return 9000; }
    // Null until someone assigns it, so code that works through the manager must allow for a
    // component without one.
    TDialogManager *DialogManager = nullptr;
};

class TCopyFileDlg : public TKitWindowDlg
{
public:
    explicit TCopyFileDlg(QObject *owner = nullptr);
    ~TCopyFileDlg() override;
    QString ClassName() const override { return QStringLiteral("TCopyFileDlg"); }
};

class TChangeDiskDlg : public TKitWindowDlg
{
public:
    explicit TChangeDiskDlg(QObject *owner = nullptr);
    ~TChangeDiskDlg() override;
    QString ClassName() const override { return QStringLiteral("TChangeDiskDlg"); }
};

// The stand-alone status window: shows the latest status message (−974) and
// takes it away again (−973).
class TInstallStatusDlg : public TInstallObject
{
public:
    explicit TInstallStatusDlg(QObject *owner = nullptr);
    ~TInstallStatusDlg() override;
    QString ClassName() const override { return QStringLiteral("TInstallStatusDlg"); }
    int RegisteredType() const override { return 9000; }
    void InformationEvent(TInstallContainer *sender, int code, TEventParam *param) override;
    // Returns the list by value, so a caller's copy stays unchanged when later events alter
    // m_messages.
    QStringList Messages() const { return m_messages; }
    // Can be null, as m_window starts without a window. The component's own pointer is handed out,
    // so callers should not keep it beyond the component's life.
    QWidget *Window() const { return m_window; }

private:
    QStringList m_messages;
    QWidget *m_window = nullptr;
    QLabel *m_label = nullptr;
};

} // namespace kwa::installer
