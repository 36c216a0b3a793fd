/*
 * Turns an exception that reached the top of a command or an event handler into one message for
 * the user and lets the program go on. RunGuarded and notify catch it and call ExceptionHandler;
 * PostException builds the same text for callers that must not wait. An EAbort ends its command
 * without a message.
 */
#include "app/exception_handler.h"

#include "core/process_helpers.h"
#include "platform/base/exception.h"
#include "platform/ui/message_dialogs.h"

QString ExceptionHandlerText(const std::exception &error)
{
    QString message;
    if (const auto *own = dynamic_cast<const Exception *>(&error))
        message = own->message();
    else
        message = QString::fromLocal8Bit(error.what());
    return QStringLiteral("This program has generated an error - ") + message;
}

void ExceptionHandler(const std::exception &error)
{
    if (dynamic_cast<const EAbort *>(&error))
        return;
    kwa::ui::showMessage(ExceptionHandlerText(error));
}

void PostException(const std::exception &error)
{
    if (dynamic_cast<const EAbort *>(&error))
        return;
    kwa::ui::postMessage(ExceptionHandlerText(error));
}

// Catches std::exception and what derives from it; anything else thrown passes on to the caller.
void RunGuarded(const std::function<void()> &command)
{
    try {
        command();
    } catch (const std::exception &error) {
        ExceptionHandler(error);
    }
}

TApplication::TApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{ }

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        ExceptionHandler(error);
        // The handler did not finish, so the event is reported as not handled.
        return false;
    }
}
