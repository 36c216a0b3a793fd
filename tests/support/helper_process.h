#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <string>

// A helper program run as a second process of its own, for tests that need
// another copy of the program (lock holders). It is killed when the object
// ends, if it has not ended by itself.
class HelperProcess
{
public:
    HelperProcess(const QString &program, const QStringList &arguments)
    {
        m_process.setProgram(program);
        m_process.setArguments(arguments);
        m_process.start();
    }
    ~HelperProcess() { kill(); }

    HelperProcess(const HelperProcess &) = delete;
    HelperProcess &operator=(const HelperProcess &) = delete;

    // True once the helper printed the line; false when it ends, or stays
    // silent for the timeout, before that.
    bool waitForLine(const QByteArray &line, int timeoutMs = 10000)
    {
        for (;;) {
            while (m_process.canReadLine()) {
                if (m_process.readLine().trimmed() == line)
                    return true;
            }
            if (!m_process.waitForReadyRead(timeoutMs))
                return false;
        }
    }

    // True once the helper has ended by itself (what it holds let go).
    bool waitForEnd(int timeoutMs = 10000)
    {
        return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(timeoutMs);
    }

    // SIGKILL: the process gets no chance to release anything itself.
    void kill()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    qint64 pid() const { return m_process.processId(); }

    // What the helper wrote to its error output, for failure messages.
    std::string errors() { return m_process.readAllStandardError().toStdString(); }

private:
    QProcess m_process;
};
