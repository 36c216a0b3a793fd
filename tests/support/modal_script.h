#pragma once

#include <QApplication>
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <vector>

// Runs one step on each modal window as it comes up, in order. A step runs
// from the event loop (not inside the poll), so that a step that opens the
// next window lets the script go on there. A window left up with no step for
// it is rejected after a while, so that a failing test cannot hang.
class ModalScript : public QObject
{
public:
    using Step = std::function<void(QDialog &)>;

    explicit ModalScript(std::vector<Step> steps)
        : m_steps(std::move(steps))
    {
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, &ModalScript::poll);
        m_timer.start();
    }

    QStringList captions;
    bool Done() const { return m_next == m_steps.size(); }

private:
    void poll()
    {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) {
            m_idle = 0;
            return;
        }
        const bool seen = std::any_of(
            m_seen.cbegin(), m_seen.cend(), [dialog](const QPointer<QDialog> &d) { return d == dialog; });
        if (!seen && m_next < m_steps.size()) {
            m_idle = 0;
            m_seen.append(dialog);
            captions.append(dialog->windowTitle());
            Step step = m_steps[m_next++];
            QTimer::singleShot(0, dialog, [dialog, step] { step(*dialog); });
            return;
        }
        // A window that stays up with no step for it (a failing test).
        if (++m_idle > 400) {
            m_idle = 0;
            dialog->reject();
        }
    }

    std::vector<Step> m_steps;
    size_t m_next = 0;
    int m_idle = 0;
    QList<QPointer<QDialog>> m_seen;
    QTimer m_timer;
};
