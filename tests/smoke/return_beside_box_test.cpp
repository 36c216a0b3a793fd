// Return where the user works while the program has posted a box over the
// window (a DDE request for no machine, a calendar message), on a real X
// server without a window manager and with openbox or icewm, the keys typed
// as X key events: at each place the keys do what they do without the box. Where the
// focused control acts on Return (a multi-line edit takes a new line, a
// grid's cell takes what was typed into it, the keyboard designer opens the
// window of its key or of a new one), the box
// stays where it is, unanswered and without the focus, and the next keys go
// where they went without it. Where the control does nothing with Return (a
// read-only memo, the poll browser's grid), Return brings the box forward
// unanswered, Return again answers it, and the window gets the focus back
// as it was.
#include "app/exception_handler.h"
#include "app/main_menu.h"
#include "app/program_start.h"
#include "core/global_object_database.h"
#include "platform/dataui/data_controls.h"
#include "platform/dataui/db_grid.h"
#include "platform/db/table.h"
#include "platform/ui/message_dialogs.h"
#include "platform/ui/window_front.h"
#include "polling/machine.h"
#include "programming_ui/pep_btn.h"
#include "programming_ui/pep_designer.h"
#include "programming_ui/pep_dialogs.h"
#include "registers/ecr.h"
#include "registers/ecr_kwa3000_firmware.h"
#include "registers/ecr_prg.h"
#include "registers/ecr_rpt.h"
#include "registers/form_factories.h"
#include "tests/smoke/program_on_x.h"
#include "tests/smoke/x_display.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

using namespace xdisplay;

namespace {

// How long the focus may take to come where it goes, on a loaded machine.
constexpr int FocusWaitMs = 10000;

// The program's table maintained, as the machine window's Maintain opens it
// (modal: returns once its window has closed).
void Maintain(const QString &machineId, const QString &program)
{
    std::unique_ptr<tMachine> machine = FindMachine(machineId);
    std::unique_ptr<tEcrPrg> prg = machine && machine->Ecr() ? machine->Ecr()->FindPrgByName(program) : nullptr;
    if (prg)
        prg->Maintain();
}

// Runs `work` on the first window of the class that the X server maps, from
// the event loop that runs then (a modal window's own), polling every 20 ms
// while the object lives. A window is mapped once its own show is done: a
// window that pumps the loop while it is being shown (the poll browser) is
// not closed under its show, before its modal loop runs.
class WhenMapped : public QObject
{
public:
    WhenMapped(const char *className, std::function<void(QWidget &)> work)
        : m_className(className)
        , m_work(std::move(work))
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            for (QWidget *window : QApplication::topLevelWidgets())
                if (window->isVisible() && window->inherits(m_className) && XViewable(window)) {
                    m_timer.stop();
                    ran = true;
                    m_work(*window);
                    return;
                }
        });
        m_timer.start();
    }
    bool ran = false;

private:
    const char *m_className;
    std::function<void(QWidget &)> m_work;
    QTimer m_timer;
};

// One place where the user types Return.
struct Place
{
    QString name;
    // Opens the place by the program's own commands, runs `at` on the window
    // the keys go to once its control has the focus, closes it again and
    // returns then.
    std::function<void(const std::function<void(QWidget &)> &at, QStringList &faults)> open;
    // Typed at once, one after the other, Return among them.
    QStringList keys;
    // Typed once what the keys did has run its course (and a box they
    // brought forward is answered).
    QStringList next;
    // What the keys did, read after the next keys.
    std::function<QString(QWidget &)> outcome;
    // The outcome without a box.
    QString expected;
    // The focused control does nothing with Return: it brings the box
    // forward.
    bool reachesBox = false;
};

// The user closes the dialog by Escape once it has the focus (one that
// stays is rejected, with a fault); returns once it is closed.
void CloseByEscape(QWidget &window, const QString &what, QStringList &faults)
{
    QPointer<QWidget> shown(&window);
    if (!XFocusOn(shown, FocusWaitMs)) {
        faults << what + QStringLiteral(": it has not the focus: it is on ") + XFocusName();
        if (auto *dialog = qobject_cast<QDialog *>(shown.data()))
            dialog->reject();
        return;
    }
    XKeyboard::Start({QStringLiteral("Escape")});
    if (!QTest::qWaitFor([&] { return !shown || !shown->isVisible(); }, FocusWaitMs) && shown) {
        faults << what + QStringLiteral(": Escape does not close it");
        if (auto *dialog = qobject_cast<QDialog *>(shown.data()))
            dialog->reject();
    }
    (void)QTest::qWaitFor([] { return XKeyboard::Done(); }, FocusWaitMs);
}

// The keys typed at the place, with a box posted over its window or
// without one: what they did. The box's faults go into `faults`.
QString TypeAt(const Place &place, bool posted, QStringList &faults)
{
    static int postedCount = 0;
    QString outcome = QStringLiteral("(the place did not open)");
    const QString run = place.name + (posted ? QStringLiteral(", a box posted") : QStringLiteral(", no box"));
    place.open(
        [&](QWidget &window) {
            if (!XFocusOn(&window, FocusWaitMs))
                faults << run + QStringLiteral(": its window has not the focus: it is on ") + XFocusName();
            QPointer<QWidget> box;
            if (posted) {
                const QString text = QStringLiteral("Posted over %1 (%2)").arg(place.name).arg(++postedCount);
                kwa::ui::postMessage(text);
                box = ShownBox(text);
                if (!box || !QTest::qWaitFor([&] { return !box || XViewable(box); }, FocusWaitMs) || !box) {
                    faults << run + QStringLiteral(": the posted box is not mapped");
                    return;
                }
                (void)XSettled();
                if (XFocusWindow() != &window)
                    faults << run + QStringLiteral(": the posted box took the focus: it is on ") + XFocusName();
            }
            XKeyboard::Type(place.keys, 150);
            if (posted) {
                if (!box || !box->isVisible()) {
                    faults << run + QStringLiteral(": Return answered the posted box");
                } else if (place.reachesBox) {
                    if (!XFocusOn(box, FocusWaitMs)) {
                        faults << run + QStringLiteral(": Return does not bring the box forward: the focus is on ")
                                + XFocusName();
                    } else {
                        XKeyboard::Type({QStringLiteral("Return")});
                        if (!QTest::qWaitFor([&] { return !box || !box->isVisible(); }, FocusWaitMs))
                            faults << run + QStringLiteral(": Return on the box does not answer it");
                    }
                } else if (XFocusWindow() == box) {
                    faults << run + QStringLiteral(": Return brought the posted box forward");
                }
            }
            if (!XFocusOn(&window, FocusWaitMs))
                faults << run + QStringLiteral(": before the next keys the focus is on ") + XFocusName();
            if (!place.next.isEmpty())
                XKeyboard::Type(place.next, 150);
            if (posted && !place.reachesBox) {
                if (!box || !box->isVisible())
                    faults << run + QStringLiteral(": the next keys answered the posted box");
                else if (XFocusWindow() == box)
                    faults << run + QStringLiteral(": the next keys brought the posted box forward");
            }
            outcome = place.outcome(window);
            if (box)
                box->close();
            (void)XFocusOn(&window, FocusWaitMs);
        },
        faults);
    return outcome;
}

// The places where the user types Return, each opened by the program's own
// commands.
std::vector<Place> Places(TfrmMainMenu &main)
{
    std::vector<Place> places;
    QPointer<TfrmMainMenu> mainWindow(&main);

    // A memo the user types into: "ab" Return "c" is two lines. (The
    // program's windows show their memos read-only; the data layer's memo
    // is the one its windows type into, here in a window of its own on the
    // main window.)
    places.push_back({QStringLiteral("a memo the user types into"),
        [mainWindow](const std::function<void(QWidget &)> &at, QStringList &faults) {
            QWidget window(mainWindow, Qt::Window);
            window.setWindowTitle(QStringLiteral("Memo"));
            auto *layout = new QVBoxLayout(&window);
            auto *memo = new kwa::dataui::DBMemo(QString(), &window);
            memo->setObjectName(QStringLiteral("memNotes"));
            layout->addWidget(memo);
            window.resize(400, 300);
            window.show();
            // The user goes to it (clicks it).
            (void)QTest::qWaitFor([&] { return XViewable(&window); }, FocusWaitMs);
            XKeyboard::Run(XKeyboard::GoTo(xcb_window_t(window.internalWinId()), WindowManagerRuns()));
            if (!QTest::qWaitFor([&] { return XFocusWindow() == &window && QApplication::activeWindow() == &window; }, FocusWaitMs)) {
                faults << QStringLiteral("the memo's window does not get the focus: it is on ") + XFocusName();
                return;
            }
            memo->setFocus();
            at(window);
        },
        {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("Return"), QStringLiteral("c")}, {},
        [](QWidget &window) {
            auto *memo = window.findChild<QPlainTextEdit *>(QStringLiteral("memNotes"));
            return memo ? memo->toPlainText() : QStringLiteral("(no memo)");
        },
        QStringLiteral("ab\nc"), false});

    // The polling log's memo, read-only: Return does nothing there; Tab
    // goes on to the next control (the navigator's first button).
    places.push_back({QStringLiteral("the polling log's read-only memo"),
        [mainWindow](const std::function<void(QWidget &)> &at, QStringList &faults) {
            if (!mainWindow)
                return;
            mainWindow->findChild<QAction *>(QStringLiteral("mniPollingLogs"))->trigger();
            QPointer<QWidget> log;
            (void)QTest::qWaitFor([&] { return (log = ShownOf("TfrmViewComLog")) != nullptr && XViewable(log); }, FocusWaitMs);
            if (!log) {
                faults << QStringLiteral("Polling Logs shows no log window");
                return;
            }
            auto *memo = log->findChild<QPlainTextEdit *>(QStringLiteral("DBMemo1"));
            if (!memo || !XFocusOn(log, FocusWaitMs)) {
                faults << QStringLiteral("the log window has no memo, or not the focus: it is on ") + XFocusName();
                log->close();
                return;
            }
            memo->setFocus();
            at(*log);
            if (log)
                log->close();
        },
        {QStringLiteral("Return")}, {QStringLiteral("Tab")},
        [](QWidget &) {
            const QWidget *focus = QApplication::focusWidget();
            return QStringLiteral("the focus on %1").arg(focus ? focus->objectName() : QStringLiteral("none"));
        },
        QStringLiteral("the focus on nbFirst"), true});

    // The keyboard designer, run by Return on "Level 1" of the keyboard
    // table's window: Return on a key cap opens the cap's window (Show/
    // Modify), on an empty place the window of a new key there, as a click
    // there does; Escape closes it, and Right goes on to the next place.
    const auto [machineId, program] = MachineWithProgramWindow(QStringLiteral("Return"), QStringLiteral("TfrmEcrPrgKwa3000KbdLayout"));
    auto shownKey = std::make_shared<QString>();
    const auto designerAt = [machineId, program, shownKey](bool onCap) {
        return [machineId, program, shownKey, onCap](const std::function<void(QWidget &)> &at, QStringList &faults) {
            if (machineId.isEmpty()) {
                faults << QStringLiteral("no machine with a keyboard table");
                return;
            }
            shownKey->clear();
            bool designerRan = false;
            WhenMapped layout("TfrmEcrPrgKwa3000KbdLayout", [&](QWidget &window) {
                QPointer<QWidget> guard(&window);
                WhenMapped designer("TKeyboard", [&](QWidget &shown) {
                    designerRan = true;
                    QPointer<TKeyboard> keyboard(static_cast<TKeyboard *>(&shown));
                    TPepGrid *grid = keyboard->Grid(0);
                    if (!grid || !XFocusOn(keyboard, FocusWaitMs)) {
                        faults << QStringLiteral("the designer has no grid, or not the focus: it is on ") + XFocusName();
                        keyboard->reject();
                        return;
                    }
                    // The first place of the grid: a cap "RET" on it, or
                    // none.
                    if (TPepBtn *cap = grid->CapAt(0, 0)) {
                        keyboard->SelectCap(cap);
                        keyboard->Delete1Click();
                    }
                    if (onCap) {
                        TButtonProps props;
                        props.BtnType = btSingle;
                        props.Title = QStringLiteral("RET");
                        (void)keyboard->BtnCreate(0, 0, 0, props);
                    }
                    keyboard->SetCurrentCell(0, 0, 0);
                    grid->setFocus();
                    // The window Return opens, closed by Escape.
                    WhenMapped keyWindow("TButtonType", [&](QWidget &opened) {
                        auto *title = opened.findChild<QLineEdit *>(QStringLiteral("edtTitle"));
                        *shownKey = QStringLiteral("the key's window on \"%1\"").arg(title ? title->text() : QString());
                        CloseByEscape(opened, QStringLiteral("the key's window"), faults);
                    });
                    at(*keyboard);
                    if (keyboard)
                        CloseByEscape(*keyboard, QStringLiteral("the designer"), faults);
                });
                auto *level = window.findChild<QPushButton *>(QStringLiteral("btnLevel1"));
                if (level && XFocusOn(&window, FocusWaitMs)) {
                    level->setFocus();
                    XKeyboard::Type({QStringLiteral("Return")});
                }
                if (!designerRan)
                    faults << QStringLiteral("Return on \"Level 1\" does not run the designer: the focus is on ") + XFocusName();
                if (guard)
                    CloseByEscape(*guard, QStringLiteral("the keyboard table's window"), faults);
            });
            Maintain(machineId, program);
            if (!layout.ran)
                faults << QStringLiteral("the keyboard table shows no window");
        };
    };
    const auto designerOutcome = [shownKey](QWidget &window) {
        auto *keyboard = qobject_cast<TKeyboard *>(&window);
        const QPoint cell = keyboard ? keyboard->CurrentCell() : QPoint(-1, -1);
        return QStringLiteral("%1; then the cell %2,%3")
            .arg(shownKey->isEmpty() ? QStringLiteral("no window") : *shownKey)
            .arg(cell.x())
            .arg(cell.y());
    };
    places.push_back({QStringLiteral("the designer's key cap"), designerAt(true), {QStringLiteral("Return")},
        {QStringLiteral("Right")}, designerOutcome, QStringLiteral("the key's window on \"RET\"; then the cell 1,0"), false});
    places.push_back({QStringLiteral("the designer's empty place"), designerAt(false), {QStringLiteral("Return")},
        {QStringLiteral("Right")}, designerOutcome, QStringLiteral("the key's window on \"\"; then the cell 1,0"), false});

    // The PLU grid, a cell of its Descriptor column: "x" starts an edit of
    // the cell, Return takes it into the grid, Right goes on to the next
    // column.
    const auto [pluMachine, pluProgram] = MachineWithPluGrid(QStringLiteral("Return cell"));
    places.push_back({QStringLiteral("the PLU grid's cell"),
        [pluMachine, pluProgram](const std::function<void(QWidget &)> &at, QStringList &faults) {
            WhenMapped shown("TFrmEcrPrgMntGrd", [&](QWidget &window) {
                QPointer<QWidget> guard(&window);
                auto *grid = window.findChild<kwa::dataui::DBGrid *>(QStringLiteral("DBGrid1"));
                const int column = grid ? grid->columnOf(QStringLiteral("Descriptor")) : -1;
                if (!grid || column < 0 || grid->model()->rowCount() == 0 || !XFocusOn(&window, FocusWaitMs)) {
                    faults << QStringLiteral("the PLU grid has no Descriptor cell, or not the focus: it is on ") + XFocusName();
                } else {
                    grid->setCurrentIndex(grid->model()->index(0, column));
                    grid->setFocus();
                    at(window);
                }
                if (guard)
                    CloseByEscape(*guard, QStringLiteral("the PLU grid"), faults);
            });
            Maintain(pluMachine, pluProgram);
            if (!shown.ran)
                faults << QStringLiteral("the PLU grid did not show");
        },
        {QStringLiteral("x"), QStringLiteral("Return")}, {QStringLiteral("Right")},
        [](QWidget &window) {
            auto *grid = window.findChild<kwa::dataui::DBGrid *>(QStringLiteral("DBGrid1"));
            if (!grid)
                return QStringLiteral("(no grid)");
            // A cell's editor stands open in the grid.
            const auto editing = [](const QAbstractItemView &view) {
                const QList<QWidget *> editors = view.viewport()->findChildren<QWidget *>();
                return std::any_of(editors.cbegin(), editors.cend(), [](const QWidget *w) { return w->isVisible(); });
            };
            const QModelIndex current = grid->currentIndex();
            const int descriptor = grid->columnOf(QStringLiteral("Descriptor"));
            return QStringLiteral("Descriptor \"%1\"%2; the current column %3")
                .arg(grid->model()->index(0, descriptor).data().toString(),
                    editing(*grid) ? QStringLiteral(" (editing)") : QString(),
                    current.column() == descriptor + 1 ? QStringLiteral("the next") : grid->columnField(current.column()));
        },
        QStringLiteral("Descriptor \"x\"; the current column the next"), false});

    // The poll browser's grid, on the last of its polls: Return does
    // nothing there (no button of the window is its default); Up goes to
    // the poll before.
    places.push_back({QStringLiteral("the poll browser's grid"),
        [mainWindow](const std::function<void(QWidget &)> &at, QStringList &faults) {
            if (!mainWindow)
                return;
            WhenMapped browser("TfrmAllPolls", [&](QWidget &window) {
                QPointer<QWidget> guard(&window);
                auto *grid = window.findChild<QTableView *>(QStringLiteral("DBGrid1"));
                if (!grid || !XFocusOn(&window, FocusWaitMs)) {
                    faults << QStringLiteral("the poll browser has no grid, or not the focus: it is on ") + XFocusName();
                } else {
                    grid->setFocus();
                    at(window);
                }
                if (guard)
                    CloseByEscape(*guard, QStringLiteral("the poll browser"), faults);
            });
            mainWindow->bbtnData->click();
            if (!browser.ran)
                faults << QStringLiteral("Data shows no poll browser");
        },
        {QStringLiteral("Return")}, {QStringLiteral("Up")},
        [](QWidget &window) {
            auto *grid = window.findChild<QTableView *>(QStringLiteral("DBGrid1"));
            if (!grid || !grid->currentIndex().isValid())
                return QStringLiteral("no current poll");
            const int row = grid->currentIndex().row();
            const int rows = grid->model()->rowCount();
            return row == rows - 2 ? QStringLiteral("the poll before the last")
                                   : QStringLiteral("the poll %1 of %2").arg(row + 1).arg(rows);
        },
        QStringLiteral("the poll before the last"), true});
    return places;
}

// Two polls in the poll index, so that the browser opens on the second.
void StoreTwoPolls()
{
    tEcrRpt reports;
    reports.OpenAllPolls();
    kwa::db::Table &polls = *dmAllPolls()->tblAllPolls();
    for (int i = 0; i < 2; ++i) {
        polls.append();
        polls.fieldByName(QStringLiteral("EcrRptClass")).setAsString(QStringLiteral("tEcrRptKwa3000Plu"));
        polls.fieldByName(QStringLiteral("Report Name")).setAsString(QStringLiteral("PLU"));
        polls.fieldByName(QStringLiteral("Machine Id")).setAsString(QStringLiteral("Return %1").arg(i + 1));
        polls.fieldByName(QStringLiteral("Poll Date")).setAsDateTime(QDateTime(QDate(2026, 5, 1), QTime(9, 30 + i)));
        polls.post();
    }
}

QStringList ReturnBesideAPostedBox(TfrmMainMenu &main)
{
    QStringList faults;
    StoreTwoPolls();
    // The program has started: the main window has the focus.
    if (!XFocusOn(&main, FocusWaitMs) || !XSettled())
        faults << QStringLiteral("at the start the focus is on ") + XFocusName();
    for (const Place &place : Places(main)) {
        QStringList placeFaults;
        const QString without = TypeAt(place, false, placeFaults);
        const QString with = TypeAt(place, true, placeFaults);
        if (!place.expected.isEmpty() && without != place.expected)
            placeFaults << QStringLiteral("%1, no box: the keys did \"%2\", not \"%3\"").arg(place.name, without, place.expected);
        if (with != without)
            placeFaults << QStringLiteral("%1: with a box posted the keys did \"%2\", without one \"%3\"").arg(place.name, with, without);
        faults << placeFaults;
        if (!XFocusOn(&main, FocusWaitMs))
            faults << place.name + QStringLiteral(": afterwards the focus is on ") + XFocusName();
    }
    return faults;
}

using ReturnBesideBoxTest = XKeysTest;

TEST_F(ReturnBesideBoxTest, ReturnDoesWhatItDidWithoutAWindowManager)
{
    ExpectWalkWithoutFaults([](TfrmMainMenu &main) { return ReturnBesideAPostedBox(main); }, false);
}

TEST_F(ReturnBesideBoxTest, ReturnDoesWhatItDidWithAWindowManager)
{
    ExpectWalkWithoutFaults([](TfrmMainMenu &main) { return ReturnBesideAPostedBox(main); }, true);
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    TApplication app(argc, argv);
    SetUpApplication();
    return RUN_ALL_TESTS();
}
