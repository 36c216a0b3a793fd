/*
 * Keeps one table of type-erased functions in which commands, hooks and windows are found by name.
 * Commands are stored as void() hooks, while windows go under a prefixed key, so both can share a
 * name. Lookups use the header's hook template, for which a wrong signature reads the same as a
 * missing entry.
 */
#include "platform/commands/command_registry.h"

#include "platform/ui/message_dialogs.h"

#include <QHash>

#include <algorithm>

namespace kwa::commands {

namespace {

QHash<QString, std::any> &entries()
{
    // Built on first use, so registrations made during static initialisation find it ready.
    static QHash<QString, std::any> table;
    return table;
}

QString windowKey(const QString &className)
{
    return QStringLiteral("window:") + className;
}

} // namespace

void registerAny(const QString &name, std::any function)
{
    entries().insert(name, std::move(function));
}

void unregister(const QString &name)
{
    entries().remove(name);
    entries().remove(windowKey(name));
}

bool isRegistered(const QString &name)
{
    return entries().contains(name);
}

QStringList registeredNames()
{
    QStringList names = entries().keys();
    std::sort(names.begin(), names.end());
    return names;
}

// The pointer leads into the table and may dangle after the next insert or removal.
const std::any *findAny(const QString &name)
{
    const auto it = entries().constFind(name);
    return it == entries().constEnd() ? nullptr : &it.value();
}

void registerCommand(const QString &name, Command command)
{
    registerHook<void()>(name, std::move(command));
}

bool runCommand(const QString &name)
{
    // Runs a copy, so the command may replace or unregister its own entry.
    const Command command = hook<void()>(name);
    if (!command)
        return false;
    command();
    return true;
}

QString notAvailableText(const QString &what)
{
    return what + QStringLiteral(" is not available in this version.");
}

bool runCommandOrTell(const QString &name, const QString &what)
{
    if (runCommand(name))
        return true;
    kwa::ui::showMessage(notAvailableText(what));
    return false;
}

void registerWindow(const QString &className, WindowFactory factory)
{
    registerHook<QWidget *(QWidget *)>(windowKey(className), std::move(factory));
}

QStringList registeredWindows()
{
    QStringList classes;
    for (const QString &name : registeredNames()) {
        // "window:TfrmAllPolls" is listed as "TfrmAllPolls"; the shared prefix leaves the sorted
        // order intact.
        if (name.startsWith(windowKey(QString())))
            classes << name.mid(windowKey(QString()).size());
    }
    return classes;
}

QWidget *createWindow(const QString &className, QWidget *parent)
{
    const auto factory = hook<QWidget *(QWidget *)>(windowKey(className));
    return factory ? factory(parent) : nullptr;
}

} // namespace kwa::commands
