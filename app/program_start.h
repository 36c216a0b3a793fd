#pragma once

#include <QString>

#include <memory>

class QWidget;
class TApplication;
class TdmEffector;
class TfrmMainMenu;

// The program block of the main program.
//
// Start-up order: the application and its help file ("Qd4help.hlp"); the
// engine configuration and the data alias (a missing alias ends the program
// with its message); then, as application-owned objects and in this order,
// the main window, the hidden session controller (the window class
// "TfmComCtrl", made when the polling layer registered it) and the command
// dispatcher; then the message loop. The main window's first activation opens
// the machine file and moves the events an earlier run left pending into the
// history.
struct TProgramObjects
{
    std::unique_ptr<TdmEffector> Effector;
    std::unique_ptr<QWidget> ComCtrl;
    std::unique_ptr<TfrmMainMenu> MainMenu;

    TProgramObjects();
    ~TProgramObjects();
    TProgramObjects(TProgramObjects &&) noexcept;
    // Frees what this holds first (in the order of Free), then takes over.
    TProgramObjects &operator=(TProgramObjects &&other) noexcept;
    // Frees the main window, then the session controller, then the
    // dispatcher.
    void Free() noexcept;
};

// Registers what the layers provide (classes, windows, commands, the modem
// dialler), as the program does before it makes its objects. Later calls do
// nothing.
void RegisterProgramParts();

// Makes the three objects in their order and shows the main window. Raises
// the engine's error when the data alias cannot be found.
TProgramObjects CreateProgramObjects(const QString &ddeService = QStringLiteral("KwaParlan"));

// What the application object of the program is given once it exists: the
// real message boxes, the program's name and version, its help file
// ("Qd4help.hlp").
void SetUpApplication();

// The program on its application object (set up by SetUpApplication): the
// registrations, the one-copy check on the DDE service, the data alias, the
// objects, the message loop, then the files closed. Answers the exit code.
// The program serves "KwaParlan"; a caller that runs it beside another copy
// (a test) gives a service of its own.
int RunProgramOn(TApplication &app, const QString &ddeService = QStringLiteral("KwaParlan"));

// The whole program: arguments, start-up, message loop; the exit code.
int RunProgram(int argc, char **argv);
