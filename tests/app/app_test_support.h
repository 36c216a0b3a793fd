#pragma once

#include "platform/commands/command_registry.h"
#include "tests/registers/register_test_support.h"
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

// Runs `action` on the next modal dialog that opens within `waitMs` (found
// by polling the active modal widget; one already open when this is called
// is not the next), e.g. to close it. Past that it stops
// looking: a poll left running would act on a later test's dialog. The poll
// is returned, for a caller that gives up sooner to delete.
inline QPointer<QTimer> OnNextModal(std::function<void(QDialog &)> action, int waitMs = 10000)
{
    // The application owns it: its deleteLater, made in the dialog's own
    // loop, may find no later loop to run in before the program ends.
    auto *timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(10);
    const QPointer<QWidget> open = QApplication::activeModalWidget();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action, open, left = waitMs / 10]() mutable {
        QWidget *modal = QApplication::activeModalWidget();
        auto *dialog = modal != open ? qobject_cast<QDialog *>(modal) : nullptr;
        if (dialog || --left < 0) {
            timer->stop();
            timer->deleteLater();
        }
        if (dialog)
            action(*dialog);
    });
    timer->start();
    return timer;
}

// A DDE service name of its own for each test, so that tests running side by
// side never meet.
inline QString TestService()
{
    static int n = 0;
    return QStringLiteral("KwaTest%1x%2").arg(QCoreApplication::applicationPid()).arg(++n);
}
