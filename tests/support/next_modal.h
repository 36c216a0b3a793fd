#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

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
