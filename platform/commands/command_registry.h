#pragma once

#include <QString>
#include <QStringList>

#include <any>
#include <functional>
#include <typeinfo>

class QWidget;

// Name-keyed entry points that the program's shell calls and that the layers
// providing them register at start-up: commands (the machine list, a prompted
// poll, the poll browser, ...), windows made by name, and hooks with a typed
// signature (the machine lookup of the DDE server, the start-up steps of the
// polling data model, the calendar tick).
//
// The shell never includes the providing layer: it asks the registry for a
// name and, when nobody registered it, tells the user plainly that the
// function is not available (RunCommandOrTell). Registering a name again
// replaces it; unregistering is for tests and for program end.
//
// Everything here runs on the program's one thread.
namespace kwa::commands {

// --- Hooks: a function of a fixed signature under a name ---------------------

void registerAny(const QString &name, std::any function);
void unregister(const QString &name);
bool isRegistered(const QString &name);
// The names registered now, sorted.
QStringList registeredNames();
const std::any *findAny(const QString &name);

template<class Signature> void registerHook(const QString &name, std::function<Signature> function)
{
    registerAny(name, std::any(std::move(function)));
}

// The function registered under the name with exactly this signature; an empty
// function when there is none (or it was registered with another signature).
template<class Signature> std::function<Signature> hook(const QString &name)
{
    const std::any *found = findAny(name);
    if (!found)
        return {};
    if (const auto *function = std::any_cast<std::function<Signature>>(found))
        return *function;
    return {};
}

// --- Commands: hooks of the signature void() ---------------------------------

using Command = std::function<void()>;
void registerCommand(const QString &name, Command command);
// Runs the command; false, doing nothing, when none is registered.
bool runCommand(const QString &name);
// Runs the command, or shows "<what> is not available in this version." when
// none is registered; answers whether it ran.
bool runCommandOrTell(const QString &name, const QString &what);

// --- Windows made by name -----------------------------------------------------

// Makes a window with the given parent (null: a top-level window of its own).
using WindowFactory = std::function<QWidget *(QWidget *parent)>;
void registerWindow(const QString &className, WindowFactory factory);
// The classes registered, sorted.
QStringList registeredWindows();
// The new window, or null when nobody registered the class.
QWidget *createWindow(const QString &className, QWidget *parent);

// The message shown for a function that nobody provides.
QString notAvailableText(const QString &what);

} // namespace kwa::commands
