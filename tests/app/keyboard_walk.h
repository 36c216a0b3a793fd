#pragma once

// A user's first hour, by keyboard alone: from the main window a new machine
// is added (Setup, Machines, Add Machine, the model choosers, the maintenance
// window and its port chooser), a prompted poll of one report is run against
// the register simulator (Communicate, Prompted, the machine, the action,
// the report, its options), and the poll is previewed from the browser (Data,
// Preview). Every window is answered with key events sent to it as the
// window system sends them; what the windows show is read, never clicked.
//
// The walk reacts to each modal window as it comes up, by its title, from
// the event loop (a key that opens the next window runs that window's nested
// loop, in which the walk goes on), and to the main window whenever no modal
// window is up.

#include "polling/history.h"
#include "platform/db/table.h"
#include "registers/ecr_kwa3000_firmware.h"
#include "registers/form_factories.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeySequence>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <map>
#include <memory>

class KeyboardWalk : public QObject
{
public:
    struct Plan
    {
        QString machineId;
        QString port; // the port chooser's entry: "Direct to COM5"
        QString model; // the model chooser's entries
        QString rom;
        QString report; // the report polled and previewed
        // The report polled when the session offers another (none when
        // empty): the browser then opens on its poll, and the arrow keys move
        // the highlight to the poll of `report`, which is previewed.
        QString secondReport;
        QString programId = QStringLiteral("KEYS");
        // True once the poll has ended; the walk waits for it (pumping) before
        // it leaves the communications menu.
        std::function<bool()> polled;
        // Checks the preview window once it is up (before it is closed).
        std::function<void(QDialog &preview)> previewed;
        int pollWaitMs = 120000;
        // True once a window of the program has the focus; asked after each
        // window the walk answered has gone (none when empty).
        std::function<bool()> focusKept;
        // Runs over each window before the walk answers it (something the
        // program raises by itself over it, closed again); none when empty.
        std::function<void(QDialog &window)> over;
    };

    // The walk of the tests: machine "KEYS1" (or the one named), a 3.02 register on the port
    // chooser's entry (the simulator's), its "Inventory" polled and then its
    // "Financial" when the session offers another; the poll has ended once
    // no event is pending, the port is free and the history holds the
    // machine's event.
    static Plan InventoryPoll(const QString &port, const QString &machineId = QStringLiteral("KEYS1"))
    {
        const std::unique_ptr<tEcr> firmware = tEcr::CreateOfClass(tEcrKwa3000V0302::StaticClass());
        Plan plan;
        plan.machineId = machineId;
        plan.port = port;
        plan.model = firmware->ModelName();
        plan.rom = firmware->RomName();
        plan.report = QStringLiteral("Inventory");
        plan.secondReport = QStringLiteral("Financial");
        plan.polled = [port, machineId] {
            tHistory *queue = HistoryQueueIfAny();
            if (!queue || !queue->GetPendingList().isEmpty() || queue->IsPortBusy(port))
                return false;
            bool ended = false;
            queue->WalkHistory([&](const tHistoryEvent &event, int, int) {
                ended = ended || event.MachineId == machineId;
                return true;
            });
            return ended;
        };
        return plan;
    }

    explicit KeyboardWalk(Plan plan)
        : m_plan(std::move(plan))
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, &KeyboardWalk::poll);
    }

    // Starts the walk on the main window; Finished() tells when it is over.
    void Start(QWidget &main)
    {
        m_main = &main;
        m_timer.start();
    }
    bool Finished() const { return m_mainStep >= 3 && !m_mainBusy; }
    // Answers no more windows.
    void Stop() { m_timer.stop(); }

    // Titles of the windows answered, in order, and what went wrong.
    QStringList seen;
    QStringList faults;
    // The poll ids the browser's highlighted row showed when it opened and
    // after the keys; the titles of the previews and the polls they present.
    QString openedOn;
    QString highlighted;
    QStringList previewTitles;
    QStringList previewedPolls;

    // The longest wait for a window or a list to get the focus: on a busy
    // machine the window system may give it a while after the window shows.
    static constexpr int FocusWaitMs = 15000;

    // --- keys --------------------------------------------------------------------------

    static void Type(QWidget &window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(window.windowHandle(), key, modifiers);
    }

    // Alt and the underlined letter of a button: the button is pressed once
    // its press has been shown (a tenth of a second), and what it opens runs
    // before this returns.
    static void PressMnemonic(QWidget &window, Qt::Key key)
    {
        // The button the keys press, so that a busy machine, on which the
        // shown press lasts longer, is waited for until the press is over.
        QPointer<QAbstractButton> pressed;
        for (QAbstractButton *button : window.findChildren<QAbstractButton *>()) {
            if (button->isVisible() && button->isEnabled()
                && QKeySequence::mnemonic(button->text()) == QKeySequence(Qt::ALT | key))
                pressed = button;
        }
        Type(window, key, Qt::AltModifier);
        QTest::qWait(300);
        if (pressed)
            (void)QTest::qWaitFor([&] { return !pressed || !pressed->isDown(); }, FocusWaitMs);
    }

    static void TypeText(QWidget &window, const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(window.windowHandle(), c.toLatin1());
    }

    // The control of the window that takes its keys: the window's own focus
    // child (the walk answers a window once it is active).
    static QWidget *FocusOf(QWidget &window) { return window.focusWidget(); }

    // Tabs through the window until the named control has the focus.
    bool TabTo(QWidget &window, const QString &name)
    {
        for (int i = 0; i < 80; ++i) {
            QWidget *focus = FocusOf(window);
            if (focus && focus->window() == &window && focus->objectName() == name)
                return true;
            Type(window, Qt::Key_Tab);
        }
        faults << window.windowTitle() + QStringLiteral(": no focus on ") + name;
        return false;
    }

    // Moves the current entry of the window's list (the one with the focus)
    // to the text with the arrow keys.
    bool ArrowTo(QWidget &window, const QString &text)
    {
        auto *list = qobject_cast<QListWidget *>(FocusOf(window));
        if (!list && QTest::qWaitFor([&] { return qobject_cast<QListWidget *>(FocusOf(window)); }, FocusWaitMs))
            list = qobject_cast<QListWidget *>(FocusOf(window));
        if (!list || list->window() != &window) {
            faults << window.windowTitle() + QStringLiteral(": the list has no focus");
            return false;
        }
        Type(window, Qt::Key_Home);
        for (int i = 0; i <= list->count() && (!list->currentItem() || list->currentItem()->text() != text); ++i)
            Type(window, Qt::Key_Down);
        if (list->currentItem() && list->currentItem()->text() == text)
            return true;
        QStringList entries;
        for (int i = 0; i < list->count(); ++i)
            entries << list->item(i)->text();
        faults << window.windowTitle() + QStringLiteral(": no entry ") + text + QStringLiteral(" in ")
                + entries.join(u'|');
        return false;
    }

    // The grid of the window: the control with the focus.
    QAbstractItemView *FocusGrid(QWidget &window)
    {
        auto grid = [&] { return qobject_cast<QAbstractItemView *>(FocusOf(window)); };
        if (!grid())
            (void)QTest::qWaitFor([&] { return grid() != nullptr; }, FocusWaitMs);
        if (!grid() || grid()->window() != &window || !grid()->model()) {
            faults << window.windowTitle() + QStringLiteral(": the grid has no focus");
            return nullptr;
        }
        return grid();
    }
    static int ColumnOf(const QAbstractItemModel &model, const QString &title)
    {
        for (int c = 0; c < model.columnCount(); ++c)
            if (model.headerData(c, Qt::Horizontal).toString() == title)
                return c;
        return -1;
    }
    // What the grid's one highlighted row shows in the column.
    QString GridShows(QWidget &window, const QString &column)
    {
        QAbstractItemView *grid = FocusGrid(window);
        const int at = grid ? ColumnOf(*grid->model(), column) : -1;
        if (at < 0)
            return QString();
        const QModelIndexList rows = grid->selectionModel()->selectedRows(at);
        return rows.size() == 1 ? rows.first().data().toString() : QString();
    }
    // The poll id the grid shows on the first row of the report.
    QString FirstPollOf(QWidget &window, const QString &report)
    {
        QAbstractItemView *grid = FocusGrid(window);
        if (!grid)
            return QString();
        const QAbstractItemModel &model = *grid->model();
        const int name = ColumnOf(model, QStringLiteral("Report Name"));
        const int id = ColumnOf(model, QStringLiteral("Poll Id"));
        for (int r = 0; name >= 0 && id >= 0 && r < model.rowCount(); ++r)
            if (model.index(r, name).data().toString() == report)
                return model.index(r, id).data().toString();
        faults << window.windowTitle() + QStringLiteral(": no poll of ") + report;
        return QString();
    }
    // Moves the highlight of the window's grid up with the arrow keys to
    // the row whose column shows the text; answers what it shows there.
    QString GridTo(QWidget &window, const QString &column, const QString &text)
    {
        for (int i = 0; i < 50 && GridShows(window, column) != text; ++i)
            Type(window, Qt::Key_Up);
        if (GridShows(window, column) != text)
            faults << window.windowTitle() + QStringLiteral(": no row shows ") + text;
        return GridShows(window, column);
    }

    void EnterOn(QWidget &window, const QString &text)
    {
        if (ArrowTo(window, text))
            Type(window, Qt::Key_Return);
        else
            Type(window, Qt::Key_Escape);
    }

private:
    int Visit(const QString &title) { return ++m_visits[title]; }

    // One window, by its title.
    void Answer(QDialog &window)
    {
        const QString title = window.windowTitle();
        seen << title;
        const int visit = Visit(title);
        if (title == QLatin1String("Setup Menu")) {
            PressMnemonic(window, Qt::Key_M); // &Machines
            Escape(window);
        } else if (title == QLatin1String("Machine List")) {
            if (visit == 1) {
                PressMnemonic(window, Qt::Key_A); // &Add Machine
                Escape(window);
            } else {
                EnterOn(window, m_plan.machineId);
            }
        } else if (title == QLatin1String("Select Manufacturer")) {
            EnterOn(window, QStringLiteral("Kwa"));
        } else if (title == QLatin1String("Select Model")) {
            EnterOn(window, m_plan.model);
        } else if (title == QLatin1String("Select ROM Version")) {
            EnterOn(window, m_plan.rom);
        } else if (title == QLatin1String("Machine Maintenance")) {
            if (TabTo(window, QStringLiteral("edtMachineId")))
                TypeText(window, m_plan.machineId);
            if (TabTo(window, QStringLiteral("edtProgramId")))
                TypeText(window, m_plan.programId);
            if (TabTo(window, QStringLiteral("cbBaudRate"))) {
                auto *baud = static_cast<QComboBox *>(FocusOf(window));
                Type(window, Qt::Key_Home);
                for (int i = 0; i < baud->count() && baud->currentText() != QLatin1String("9600"); ++i)
                    Type(window, Qt::Key_Down);
            }
            if (TabTo(window, QStringLiteral("edtCommPort")))
                Type(window, Qt::Key_Return); // the port chooser
            PressMnemonic(window, Qt::Key_S); // &Save
            if (window.isVisible()) {
                QStringList fields;
                for (const char *name : {"edtMachineId", "edtProgramId", "edtCommPort"})
                    if (auto *edit = window.findChild<QLineEdit *>(QLatin1String(name)))
                        fields << edit->text();
                faults << QStringLiteral("Machine Maintenance: not saved: ") + fields.join(u'|');
            }
            Escape(window);
        } else if (title == QLatin1String("Device Selection")) {
            auto *devices = window.findChild<QComboBox *>();
            for (int i = 0; devices && i < devices->count() && devices->currentText() != m_plan.port; ++i)
                Type(window, Qt::Key_Down);
            if (!devices || devices->currentText() != m_plan.port)
                faults << QStringLiteral("Device Selection: no entry ") + m_plan.port;
            Type(window, Qt::Key_Return);
            Escape(window);
        } else if (title == QLatin1String("Communications Menu")) {
            PressMnemonic(window, Qt::Key_P); // &Prompted
            if (m_plan.polled && !QTest::qWaitFor(m_plan.polled, m_plan.pollWaitMs))
                faults << QStringLiteral("the poll did not end");
            Escape(window);
        } else if (title == QLatin1String("Select Action")) {
            EnterOn(window, QStringLiteral("REPORT POLL"));
        } else if (title == QLatin1String("Report Selection")) {
            // The first one chooses the report, the first that the session
            // offers afterwards the second report; the next is declined.
            if (visit == 1)
                EnterOn(window, m_plan.report);
            else if (visit == 2 && !m_plan.secondReport.isEmpty())
                EnterOn(window, m_plan.secondReport);
            else
                Type(window, Qt::Key_Escape);
        } else if (title == m_plan.report || (!m_plan.secondReport.isEmpty() && title == m_plan.secondReport)) {
            Type(window, Qt::Key_Return); // its options as they stand: Accept
            Escape(window);
        } else if (title == QLatin1String("All Polls")) {
            // The first poll of the report, highlighted by the arrow keys.
            openedOn = GridShows(window, QStringLiteral("Poll Id"));
            highlighted = GridTo(window, QStringLiteral("Poll Id"), FirstPollOf(window, m_plan.report));
            PressMnemonic(window, Qt::Key_V); // Pre&view
            Escape(window);
        } else if (title.startsWith(QLatin1String("Print Preview"))) {
            previewTitles << title;
            // The poll the preview presents: the poll index stands on it.
            if (TdmAllPolls *polls = dmAllPolls(); polls && polls->tblAllPolls()->isOpen())
                previewedPolls << polls->tblAllPolls()->fieldByName(QStringLiteral("Poll Id")).asString();
            if (m_plan.previewed)
                m_plan.previewed(window);
            Type(window, Qt::Key_Escape);
        } else {
            faults << QStringLiteral("unexpected window: ") + title;
            Type(window, Qt::Key_Escape);
        }
    }

    // Escape on a window that is still up once its work is done.
    void Escape(QDialog &window)
    {
        QPointer<QDialog> guard(&window);
        if (guard && guard->isVisible())
            Type(*guard, Qt::Key_Escape);
        if (guard && guard->isVisible()) {
            faults << guard->windowTitle() + QStringLiteral(": Escape does not close it");
            guard->reject();
        }
    }

    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *dialog = qobject_cast<QDialog *>(modal); dialog && dialog->isVisible()) {
            if (m_known.contains(dialog))
                return;
            m_known.insert(dialog);
            connect(dialog, &QObject::destroyed, this, [this, dialog] { m_known.remove(dialog); });
            QPointer<QDialog> guard(dialog);
            QTimer::singleShot(0, this, [this, guard] {
                // As a user does: the keys once the window has the focus. A
                // key sent before reaches a window that is not active yet,
                // where Alt and a letter press no button (on a busy display
                // the activation may come a while after the window shows).
                if (!QTest::qWaitFor([&] { return !guard || !guard->isVisible() || QApplication::activeWindow() == guard; },
                        FocusWaitMs))
                    faults << guard->windowTitle() + QStringLiteral(": never had the focus");
                if (!guard || !guard->isVisible())
                    return;
                const QString title = guard->windowTitle();
                if (m_plan.over)
                    m_plan.over(*guard);
                if (!guard || !guard->isVisible())
                    return;
                Answer(*guard);
                // Whatever window went, in whatever order, a window of the
                // program has the focus once it has.
                if (m_plan.focusKept && !QTest::qWaitFor(m_plan.focusKept, FocusWaitMs))
                    faults << QStringLiteral("after ") + title + QStringLiteral(": no window of the program has the focus");
            });
            return;
        }
        if (modal || m_mainBusy || m_mainStep >= 3 || !m_main)
            return;
        // The main window: Setup, Communicate, Data, by their shortcuts.
        static const Qt::Key keys[] = {Qt::Key_S, Qt::Key_M, Qt::Key_D};
        const Qt::Key key = keys[m_mainStep++];
        m_mainBusy = true;
        QTimer::singleShot(0, this, [this, key] {
            if (m_main) {
                // Back on the main window, as the window system gives it
                // the focus again once a dialog has gone.
                if (QApplication::activeWindow() != m_main) {
                    m_main->activateWindow();
                    (void)QTest::qWaitForWindowActive(m_main.data(), FocusWaitMs);
                }
                Type(*m_main, key, Qt::ControlModifier);
            }
            m_mainBusy = false;
        });
    }

    Plan m_plan;
    QPointer<QWidget> m_main;
    QTimer m_timer;
    int m_mainStep = 0;
    bool m_mainBusy = false;
    std::map<QString, int> m_visits;
    QSet<QDialog *> m_known;
};
