#pragma once

#include "platform/commands/command_registry.h"
#include "tests/registers/register_test_support.h"
#include "tests/support/next_modal.h"
#include "tests/support/temp_root.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>

// Registers hooks for a test and removes them again when it ends.
class HookScope
{
public:
    ~HookScope()
    {
        for (const QString &name : m_names)
            kwa::commands::unregister(name);
    }
    template<class Signature> void add(const QString &name, std::function<Signature> function)
    {
        kwa::commands::registerHook<Signature>(name, std::move(function));
        m_names << name;
    }
    void command(const QString &name, std::function<void()> command)
    {
        kwa::commands::registerCommand(name, std::move(command));
        m_names << name;
    }

private:
    QStringList m_names;
};

// A DDE service name of its own for each test, so that tests running side by
// side never meet.
inline QString TestService()
{
    static int n = 0;
    return QStringLiteral("KwaTest%1x%2").arg(QCoreApplication::applicationPid()).arg(++n);
}
