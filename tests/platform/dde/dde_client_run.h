#pragma once

#include "kwa_test_paths.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

// Runs the DDE client tool as a process of its own while this process keeps
// dispatching its events (the server answers from them). The client inherits
// the environment (KWA_ROOT), so it finds the test's server.
struct ClientRun
{
    int exitCode = -1;
    QString errors;
};

inline ClientRun RunDdeClient(const QStringList &arguments, const QByteArray &input = QByteArray())
{
    QProcess process;
    process.start(QStringLiteral(KWA_DDE_CLIENT), arguments);
    ClientRun run;
    if (!process.waitForStarted(30000))
        return run;
    if (!input.isEmpty()) {
        process.write(input);
        process.closeWriteChannel();
    }
    QElapsedTimer clock;
    clock.start();
    while (process.state() != QProcess::NotRunning && clock.elapsed() < 120000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        process.waitForFinished(5);
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}
