#pragma once

#include <QMainWindow>
#include <QStringList>

#include <functional>

class QAction;
class QMenu;
class QPushButton;
class QTimer;
class TDdeMacros;
class TdmEffector;

namespace kwa::dde {
class Server;
}

// The main window: six large buttons, the main menu, the timer of the
// calendar scheduler and the DDE server. Every command ends in a method of
// the dispatcher (TdmEffector) or opens a window directly.
//
// On creation it learns the data folder once (from the data alias) and starts
// the DDE server. On its first activation it opens the machine file, makes the
// pending queue and moves the events an earlier run left pending into the
// history as failed (through the hooks of the polling data model; without them
// it opens the object database itself). Every activation then announces
// "ParlanOpen".
class TfrmMainMenu : public QMainWindow
{
    Q_OBJECT

public:
    // The DDE service is the program's file name ("KwaParlan").
    TfrmMainMenu(TdmEffector &effector, QWidget *parent = nullptr,
        const QString &ddeService = QStringLiteral("KwaParlan"));
    ~TfrmMainMenu() override;

    bool FirstActivation = true;
    // The data alias's folder with its trailing separator.
    QString DataDir;
    // When the calendar scheduler next builds a day's run list; 0 until then.
    double NextBuild = 0;
    // The day's pending calendar runs (schedule ids), kept by the scheduler.
    QStringList RunTimes;

    QPushButton *bbtnComm;
    QPushButton *bbtnData;
    QPushButton *bbtnMaint;
    QPushButton *bbtnSetup;
    QPushButton *bbtnHelp;
    QPushButton *BBtnClose;
    QMenuBar *mnuMain;
    QTimer *theTimer;
    kwa::dde::Server *ddeQBServer;

    // The activation step (also run after the Setup Menu closes).
    void FormActivate();
    // How often "ParlanOpen" was announced.
    int ParlanOpenCount() const { return m_parlanOpen; }
    // One tick of the scheduler's timer: the calendar tick with the clock's
    // time; the next tick follows 60 s later.
    void theTimerTimer();
    // Rebuilds the Data menu's port entries after its fourth entry.
    void mniDataClick();
    // The command of a button or menu item, inside the exception handler.
    void bbtnCommClick();
    void bbtnSetupClick();
    void HelpContents();
    void OpenDataDirectory();
    // Why the DDE server does not serve (empty while it serves).
    QString DdeError() const { return m_ddeError; }

signals:
    // The window was activated (the registered message "ParlanOpen").
    void ParlanOpen();

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QAction *AddItem(QMenu *menu, const QString &objectName, const QString &caption, std::function<void()> command);
    QPushButton *AddButton(const QString &objectName, const QString &caption, const QString &hint);
    void FirstActivationSteps();
    // The start's steps, once: at the first activation, or at the calendar
    // timer's first tick when that comes first.
    void RunStartSteps();

    TdmEffector &m_effector;
    QMenu *m_mniData = nullptr;
    TDdeMacros *m_macros = nullptr;
    QString m_ddeError;
    int m_parlanOpen = 0;
    bool m_activating = false;
    bool m_inStartSteps = false;
};
