/*
 * Builds the two button menus opened from the main window and binds each button to a dispatcher
 * call. The base class lays the buttons out in one column and runs their commands through
 * RunGuarded. It also looks after windows that are opened from a menu and outlive it: Keep places
 * them on the menu, and the destructor hands them to the window below.
 */
#include "app/menu_windows.h"

#include "app/effector.h"
#include "app/exception_handler.h"
#include "platform/commands/shell_hooks.h"
#include "platform/ui/alt_keys.h"
#include "platform/ui/window_front.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

TMenuWindow::TMenuWindow(QWidget *parent)
    : QDialog(parent)
    , m_layout(new QVBoxLayout(this))
{
    kwa::ui::drawFocusFromTheStart(this);
}

TMenuWindow::~TMenuWindow()
{
    // Once the menu has closed: moved on while the menu was still the modal
    // window, a window would be blocked by it meanwhile.
    QWidget *owner = kwa::ui::ownerWindow(this);
    // Qt returns this list by value, so moving windows inside the loop does not disturb it.
    // Windows with a parent are skipped, since they belong to that parent.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window != this && !window->parentWidget() && kwa::ui::ownerWindow(window) == this)
            kwa::ui::standOn(window, owner);
    }
}

void TMenuWindow::Keep(QWidget *window)
{
    kwa::ui::standOn(window, this);
    // The lifetime is tied to the window under the menu, not to the menu, which may be destroyed
    // while the kept window is still in use.
    kwa::ui::freeWith(window, kwa::ui::ownerWindow(this));
}

QPushButton *TMenuWindow::AddButton(const QString &objectName, const QString &caption, std::function<void()> command)
{
    auto *button = new QPushButton(caption, this);
    button->setObjectName(objectName);
    // Inside a QDialog push buttons are auto-default, so Enter would click one without this.
    button->setAutoDefault(false);
    button->setMinimumHeight(32);
    m_layout->addWidget(button);
    // An empty command leaves the click unconnected, so a caller can attach its own handler, as
    // TfmSetup does for Schedules and Calendar.
    if (command)
        connect(button, &QPushButton::clicked, this, [command = std::move(command)] { RunGuarded(command); });
    return button;
}

void TMenuWindow::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_X && (event->modifiers() & Qt::AltModifier)) {
        close();
        return;
    }
    QDialog::keyReleaseEvent(event);
}

TfmSetup::TfmSetup(TdmEffector &effector, QWidget *parent)
    : TMenuWindow(parent)
{
    setObjectName(QStringLiteral("fmSetup"));
    setWindowTitle(QStringLiteral("Setup Menu"));
    // The click handlers copy this pointer, so the dispatcher must outlive the menu.
    TdmEffector *e = &effector;
    btnSchedules = AddButton(QStringLiteral("btnSchedules"), QStringLiteral("&Schedules"), {});
    // Disabled while the schedule list is open, enabled again also after a
    // failure.
    connect(btnSchedules, &QPushButton::clicked, this, [this, e] {
        btnSchedules->setEnabled(false);
        RunGuarded([e] { e->DoSchedMaint(); });
        btnSchedules->setEnabled(true);
    });
    btnMachines = AddButton(QStringLiteral("btnMachines"), QStringLiteral("&Machines"), [e] { e->DoMachineMaint(); });
    btnScripts = AddButton(QStringLiteral("btnScripts"), QStringLiteral("Sc&ripts"), [e] { e->ScriptMaint(); });
    btnExports = AddButton(QStringLiteral("btnExports"), QStringLiteral("&Exports"), [e] { e->DoExports(); });
    btnPreferences
        = AddButton(QStringLiteral("btnPreferences"), QStringLiteral("&Preferences"), [e] { e->DoFileNames(); });
    btnCalendar = AddButton(QStringLiteral("btnCalendar"), QStringLiteral("&Calendar"), {});
    connect(btnCalendar, &QPushButton::clicked, this, [this] {
        btnCalendar->setEnabled(false);
        // The calendar is reached through its registered command name, not through the dispatcher.
        RunGuarded([] {
            kwa::commands::runCommandOrTell(kwa::hooks::names::EditCalendar, QStringLiteral("The calendar"));
        });
        btnCalendar->setEnabled(true);
    });
}

TfrmCommMenu::TfrmCommMenu(TdmEffector &effector, QWidget *parent)
    : TMenuWindow(parent)
{
    setObjectName(QStringLiteral("frmCommMenu"));
    setWindowTitle(QStringLiteral("Communications Menu"));
    // This call replaces the whole set of flags, so each wanted title bar element has to be named.
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    TdmEffector *e = &effector;
    // The underlined letters differ within the menu and leave X free for Alt+X. A repeated letter
    // would make Qt move the focus instead of clicking.
    AddButton(QStringLiteral("btnPrompted"), QStringLiteral("&Prompted"), [e] { e->PromptedPoll(); });
    AddButton(QStringLiteral("btnScript"), QStringLiteral("S&cript"), [e] { e->PollAScript(); });
    AddButton(QStringLiteral("btnSchedule"), QStringLiteral("Sc&hedule"), [e] { e->PollASchedule(); });
    AddButton(QStringLiteral("btnSaveAPrg"), QStringLiteral("S&ave a Program"), [e] { e->SaveAPrg(); });
    AddButton(QStringLiteral("btnSavePrgs"), QStringLiteral("Sa&ve Programs"), [e] { e->SaveSelectedPrgs(); });
    AddButton(QStringLiteral("btnSaveAllPrgs"), QStringLiteral("Save A&ll Programs"), [e] { e->SaveAllPrg(); });
    AddButton(QStringLiteral("btnSendAPrg"), QStringLiteral("S&end a Program"), [e] { e->SendAPrg(); });
    AddButton(QStringLiteral("btnSendPrgs"), QStringLiteral("Sen&d Programs"), [e] { e->SendSelectedPrgs(); });
    AddButton(QStringLiteral("btnSendAllPrgs"), QStringLiteral("Send All P&rograms"), [e] { e->SendAllPrg(); });
}
