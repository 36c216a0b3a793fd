/*
 * Starts the program, runs its message loop and takes it down again. RunProgram makes the
 * application object, reads the arguments and hands over to RunProgramOn, which registers the
 * parts, makes the windows and enters the loop. TProgramObjects owns the main window, the session
 * controller and the dispatcher, while a global pointer, reached through dmEffector(), refers to
 * the same dispatcher without owning it. Registration has to come before the objects are made,
 * because the session controller is created by its class name.
 */
#include "app/program_start.h"

#include "app/comm_log_viewer.h"
#include "app/effector.h"
#include "app/exception_handler.h"
#include "app/main_menu.h"
#include "app/polling_commands.h"
#include "app/schedule.h"
#include "app/schedule_commands.h"
#include "core/global_databases.h"
#include "core/global_object_database.h"
#include "platform/commands/command_registry.h"
#include "platform/dde/dde_channel.h"
#include "platform/help/help_system.h"
#include "platform/eventloop/event_loop.h"
#include "platform/ui/alt_keys.h"
#include "platform/ui/message_boxes.h"
#include "platform/ui/message_dialogs.h"
#include "programming_ui/program_windows.h"
#include "programming/programming_startup.h"
#include "polling/polling_startup.h"
#include "polling/serial_modem_dialler.h"
#include "polling_ui/polling_windows.h"
#include "registers/registers_startup.h"
#include "reportdata/reportdata_startup.h"
#include "reports/all_polls_browser.h"
#include "registers_ui/register_windows.h"

#include <QCommandLineParser>
#include <QWidget>

#include <cstdio>

#ifndef KWA_VERSION
// Stands in when the build defines no version; a definition from the build must be a string
// literal too, as QStringLiteral needs one.
#define KWA_VERSION "0.1"
#endif

TProgramObjects::TProgramObjects() = default;
TProgramObjects::~TProgramObjects()
{
    Free();
}

TProgramObjects::TProgramObjects(TProgramObjects &&) noexcept = default;

TProgramObjects &TProgramObjects::operator=(TProgramObjects &&other) noexcept
{
    // Without this test, assigning an object to itself would free its members and then move null
    // pointers into them.
    if (this != &other) {
        Free();
        Effector = std::move(other.Effector);
        ComCtrl = std::move(other.ComCtrl);
        MainMenu = std::move(other.MainMenu);
    }
    return *this;
}

void TProgramObjects::Free() noexcept
{
    // The main window goes first, then the session controller and the
    // dispatcher it uses.
    MainMenu.reset();
    ComCtrl.reset();
    // The global pointer is cleared only by the holder that owns its dispatcher. A moved-from
    // holder has a null Effector, so its destruction leaves the pointer set for the new owner.
    if (Effector && dmEffector() == Effector.get())
        SetDmEffector(nullptr);
    Effector.reset();
}

TProgramObjects CreateProgramObjects(const QString &ddeService)
{
    // Should a later step throw, this local's destructor frees whatever was made up to then.
    TProgramObjects objects;
    // The dispatcher exists before the main window's buttons can reach it,
    // but is announced third, as the program block makes it.
    objects.Effector = std::make_unique<TdmEffector>();
    objects.MainMenu = std::make_unique<TfrmMainMenu>(*objects.Effector, nullptr, ddeService);
    objects.ComCtrl.reset(kwa::commands::createWindow(QStringLiteral("TfmComCtrl"), nullptr));
    if (objects.ComCtrl)
        objects.ComCtrl->hide();
    SetDmEffector(objects.Effector.get());
    objects.MainMenu->show();
    return objects;
}

void RegisterProgramParts()
{
    static bool done = false;
    if (done)
        return;
    // Set before the calls, so a registration that throws is not tried again by a later call.
    done = true;
    RegisterProgrammingClasses();
    RegisterProgramWindows();
    RegisterRegisterClasses();
    RegisterReportDataClasses();
    RegisterReportWindows();
    RegisterRegisterWindows();
    RegisterPollingClasses();
    RegisterPollingWindows();
    RegisterPollingCommands();
    SetModemDiallerMaker(MakeSerialModemDialler);
    RegisterScheduleCommands();
    RegisterCommLogViewer();
}

void SetUpApplication()
{
    kwa::ui::installMessageBoxes();
    kwa::ui::keepAltKeys();
    QCoreApplication::setApplicationName(QStringLiteral("KwaParlan"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KWA_VERSION));
    kwa::help::setHelpFile(QStringLiteral("Qd4help.hlp"));
}

int RunProgramOn(TApplication &app, const QString &ddeService)
{
    RegisterProgramParts();

    // One copy of the program per user and installation: a second start
    // leaves the running one alone.
    if (kwa::dde::isServed(ddeService, QStringLiteral("ddeQBServer"))) {
        kwa::ui::showMessage(QStringLiteral("KwaParlan is already running."));
        return 0;
    }

    // Declared outside the try block, so the objects live on through the message loop.
    TProgramObjects objects;
    try {
        // The engine configuration and the data alias.
        AliasPath(GetDataAliasName());
        objects = CreateProgramObjects(ddeService);
    } catch (const std::exception &error) {
        kwa::ui::showMessage(ExceptionHandlerText(error));
        return 1;
    }
    if (!objects.MainMenu->DdeError().isEmpty())
        std::fprintf(stderr, "KwaParlan: the DDE server is not available: %s\n",
            qPrintable(objects.MainMenu->DdeError()));
    // A quit asked for while the objects were being made ends the run here, since exec() would not
    // heed a quit that came before it.
    if (kwa::eventloop::quitRequested())
        return kwa::eventloop::requestedExitCode();
    const int code = app.exec();
    // Assigning an empty holder runs Free, so the windows are gone before the files below are
    // closed.
    objects = TProgramObjects();
    CloseSchedFile();
    ClosePollingFiles();
    FreeProgDatabase();
    return code;
}

int RunProgram(int argc, char **argv)
{
    TApplication app(argc, argv);
    SetUpApplication();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("KwaParlan: polling and programming of Kwa cash registers."));
    parser.addHelpOption();
    parser.addVersionOption();
    // With --help, --version or an unknown option this call ends the process, so no window is
    // made; the version it prints was set by SetUpApplication.
    parser.process(app);

    return RunProgramOn(app);
}
