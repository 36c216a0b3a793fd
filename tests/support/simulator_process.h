#pragma once

#include "platform/serial/serial_port.h"
#include "tests/support/simulator_paths.h"

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

// The register simulator run as a process of its own with "--stdin": it names
// its pseudo-terminal in its first line ("PTY <name>"), takes control lines on
// its input (answered "OK <line>") and ends when its input closes.
class SimulatorProcess
{
public:
    static constexpr int Wait = 10000; // generous: only a broken test waits this long

    // Starts the simulator with these arguments and opens the port on its
    // pseudo-terminal. Fatal failures when it cannot.
    void start(const QStringList &arguments, kwa::serial::SerialPort &port)
    {
        const QString program = simulatorProgram();
        ASSERT_FALSE(program.isEmpty()) << "kwa-simulator not found; build it or set KWA_SIMULATOR";
        process.start(program, arguments);
        ASSERT_TRUE(process.waitForStarted(Wait)) << program.toStdString();
        const QByteArray first = readLine();
        ASSERT_TRUE(first.startsWith("PTY ")) << first.constData();
        port.setPortName(QString::fromLocal8Bit(first.mid(4)));
        ASSERT_NO_THROW(port.open());
    }

    // The next line the simulator wrote; empty when none came in time.
    QByteArray readLine()
    {
        if (!QTest::qWaitFor([this] { return process.canReadLine(); }, Wait))
            return {};
        return process.readLine().trimmed();
    }

    // Changes a setting or fault of the running simulator.
    void control(const QByteArray &command)
    {
        process.write(command + '\n');
        EXPECT_EQ(readLine(), "OK " + command);
    }

    bool running() const { return process.state() != QProcess::NotRunning; }

    // Closes its input and waits for it to end; false (and killed) when it
    // does not end in time. True when it was not running.
    bool stop()
    {
        if (!running())
            return true;
        process.closeWriteChannel();
        if (process.waitForFinished(Wait))
            return true;
        process.kill();
        process.waitForFinished(Wait);
        return false;
    }

    QProcess process;
};
