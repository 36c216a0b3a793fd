#pragma once

#include <QApplication>

#include <exception>
#include <functional>

// The application-wide exception handler: an exception that no handler of the
// program caught is shown as "This program has generated an error - " and its
// message in a plain message box, and the program goes on.
void ExceptionHandler(const std::exception &error);
// The text shown for an exception.
QString ExceptionHandlerText(const std::exception &error);
// The same message, posted: its box does not wait for OK, so the caller (a
// server answering other programs) goes on at once.
void PostException(const std::exception &error);

// Runs a command of a window (a button, a menu item, a macro) and hands any
// exception it raises to ExceptionHandler.
void RunGuarded(const std::function<void()> &command);

// The application object of the program: every event handler runs inside the
// exception handler.
class TApplication : public QApplication
{
public:
    TApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};
