#include "schedule_test_support.h"

#include "app/calendar_window.h"
#include "platform/help/help_system.h"
#include "platform/paths/paths.h"
#include "platform/ui/alt_keys.h"
#include "platform/widgets/ah_list_box.h"
#include "tests/support/keyboard_typing.h"
#include "tests/support/next_modal.h"
#include "tests/support/window_keys.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>

namespace {

class CalendarWindowTest : public ScheduleTest
{
protected:
    const QStringList ids {"Alpha", "Beta", "Gamma"};
    // Wednesday 1 May 2024.
    const double today = At(2024, 5, 1);
};

TEST_F(CalendarWindowTest, DaysHoldTheirSchedulesAcrossMovesAndAreWrittenBack)
{
    QStringList autoSets;
    QStringList colors;
    // Saved a day earlier: day 1 is today, day 0 has passed.
    QStringList calendar {"4/30/2024", "0=Gamma", "1=Alpha", "3=alpha\tBeta"};
    TfrmCalendar window(autoSets, colors, ids, calendar, today);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Schedule Calendar"));
    EXPECT_FALSE(window.btnPrev->isEnabled());
    EXPECT_EQ(window.ShownIds(0), QStringList({"Alpha"}));
    EXPECT_EQ(window.ShownIds(2), QStringList({"Alpha", "Beta"}));
    // A colour per combination: the first presets.
    EXPECT_EQ(window.DayColor(0), 8421631);
    EXPECT_EQ(window.DayColor(2), 8454143);
    EXPECT_EQ(window.DayColor(1), TfrmCalendar::White);
    EXPECT_EQ(colors, QStringList({"Alpha=8421631", "Alpha\tBeta=8454143"}));

    // Day 70 from today, through "Next >>".
    window.btnNextClick();
    EXPECT_TRUE(window.btnPrev->isEnabled());
    EXPECT_EQ(window.WindowStart(), today + 61);
    window.DropScheduleOnDay(QStringLiteral("Beta"), 9);
    EXPECT_EQ(window.SelectedDay(), 9);
    EXPECT_EQ(window.DayColor(9), TfrmCalendar::BarColor);
    EXPECT_TRUE(calendar.contains(QStringLiteral("70=Beta")));
    // The line of the past day went, the others were re-based on today.
    EXPECT_EQ(calendar.first(), QStringLiteral("5/1/2024"));
    EXPECT_TRUE(calendar.contains(QStringLiteral("0=Alpha")));
    EXPECT_TRUE(calendar.contains(QStringLiteral("2=Alpha\tBeta")));
    EXPECT_FALSE(calendar.join(QLatin1Char(';')).contains(QStringLiteral("Gamma")));

    window.btnPrevClick();
    EXPECT_FALSE(window.btnPrev->isEnabled());
    EXPECT_TRUE(window.Manual(9).none());
    window.btnNextClick();
    EXPECT_EQ(window.ShownIds(9), QStringList({"Beta"}));

    // Clearing leaves the date line only, which is saved as an empty file.
    answers->answer(kwa::ui::ModalResult::Ok);
    window.btnClearClick();
    EXPECT_EQ(answers->prompts().last().text,
        QStringLiteral("Are you sure you want To clear the contents of the calendar?"));
    EXPECT_EQ(calendar, QStringList({"5/1/2024"}));
    EXPECT_TRUE(colors.isEmpty());
    window.Finish();
    EXPECT_TRUE(calendar.isEmpty());
}

TEST_F(CalendarWindowTest, FarDatesAndDayNumbersDoNotOverflow)
{
    QStringList autoSets;
    QStringList colors;
    // Saved on the first day of the year 1: today is day 739006 of it.
    QStringList calendar {"1/1/0001", "739006=Alpha", "2147483647=Beta", "-2147483648=Gamma"};
    TfrmCalendar window(autoSets, colors, ids, calendar, today);
    EXPECT_EQ(window.ShownIds(0), QStringList({"Alpha"}));
    window.btnNextClick();
    // Re-based on today; the day past the year 9999 and the past day went.
    EXPECT_EQ(calendar, QStringList({"5/1/2024", "0=Alpha"}));

    // Saved on the last day of the year 9999.
    calendar = QStringList {"12/31/9999", "2147483647=Beta", "-2913052=Gamma"};
    TfrmCalendar later(autoSets, colors, ids, calendar, today);
    EXPECT_EQ(later.ShownIds(0), QStringList({"Gamma"}));
}

TEST_F(CalendarWindowTest, DayListAndGridMenusMoveSchedulesBetweenDays)
{
    QStringList autoSets {"Gamma=5/1/2024,12/31/2024,3,22"};
    QStringList colors;
    QStringList calendar;
    TfrmCalendar window(autoSets, colors, ids, calendar, today);
    // The monthly set shows on the 22nd (slot 21), on no manual day.
    EXPECT_EQ(window.ShownIds(21), QStringList({"Gamma"}));
    EXPECT_TRUE(window.Manual(21).none());
    EXPECT_NE(window.DayColor(21), TfrmCalendar::White);

    window.DropScheduleOnDay(QStringLiteral("Alpha"), 3);
    window.DropScheduleOnDay(QStringLiteral("Beta"), 3);
    // Two days with the same schedules share one colour line.
    window.DropScheduleOnDay(QStringLiteral("Alpha"), 4);
    window.DropScheduleOnDay(QStringLiteral("Beta"), 4);
    window.CloseDayList();
    EXPECT_EQ(window.DayColor(3), window.DayColor(4));
    EXPECT_EQ(colors.filter(QStringLiteral("Alpha\tBeta=")).size(), 1);

    window.ClickDay(3);
    ASSERT_EQ(window.lstSchedulesOnDay->count(), 2);
    window.DayListCopy();
    EXPECT_EQ(answers->prompts().last().text, QStringLiteral("No item selected!"));
    window.lstSchedulesOnDay->setCurrentRow(0);
    window.DayListCut();
    EXPECT_EQ(window.HeldSchedule, QStringLiteral("Alpha"));
    EXPECT_EQ(window.ShownIds(3), QStringList({"Beta"}));
    window.ClickDay(5);
    window.DayListPaste();
    EXPECT_EQ(window.ShownIds(5), QStringList({"Alpha"}));
    window.DayListPaste(); // already there: nothing
    EXPECT_EQ(window.lstSchedulesOnDay->count(), 1);

    // Moving a name from the open day's list to another day.
    window.ClickDay(4);
    window.MoveSelectedSchedule(QStringLiteral("Beta"), 6);
    EXPECT_EQ(window.ShownIds(4), QStringList({"Alpha"}));
    EXPECT_EQ(window.ShownIds(6), QStringList({"Beta"}));
    EXPECT_EQ(window.SelectedDay(), -1);

    window.GridCut(6);
    EXPECT_TRUE(window.Shown(6).none());
    window.GridPaste(10);
    EXPECT_EQ(window.ShownIds(10), QStringList({"Beta"}));
    EXPECT_TRUE(calendar.contains(QStringLiteral("10=Beta")));
    // The combination Alpha+Beta is on no day any more: its colour line went.
    EXPECT_TRUE(colors.filter(QStringLiteral("Alpha\tBeta=")).isEmpty());

    // Colours the user picks: reserved and used ones are refused.
    int offered = 0;
    window.ChooseColor = [&offered](int) -> std::optional<int> {
        const int choices[] = {16777215, 8421631, 4242};
        return choices[offered++];
    };
    window.GridSetColorScheme(10);
    EXPECT_EQ(answers->prompts().last().text, QStringLiteral("This color is reserved by the system!"));
    const QString used = colors.first();
    window.ChooseColor = [&used](int) -> std::optional<int> { return used.mid(used.indexOf('=') + 1).toInt(); };
    window.GridSetColorScheme(10);
    EXPECT_EQ(answers->prompts().last().text, QStringLiteral("Color already in use"));
    window.ChooseColor = [](int) -> std::optional<int> { return 4242; };
    window.GridSetColorScheme(10);
    EXPECT_TRUE(colors.contains(QStringLiteral("Beta=4242")));
    EXPECT_EQ(window.DayColor(10), 4242);
}

TEST_F(CalendarWindowTest, ManyCombinationsRunOutOfPresetColours)
{
    QStringList many;
    for (int i = 0; i < 30; ++i)
        many << QStringLiteral("S%1").arg(i, 2, 10, QLatin1Char('0'));
    QStringList autoSets;
    QStringList colors;
    QStringList calendar {"5/1/2024"};
    for (int i = 0; i < 25; ++i)
        calendar << QStringLiteral("%1=%2").arg(i).arg(many[i]);
    TfrmCalendar window(autoSets, colors, many, calendar, today);
    EXPECT_EQ(colors.size(), 25);
    EXPECT_EQ(colors[23], QStringLiteral("S23=10661227"));
    const int last = colors[24].mid(colors[24].indexOf('=') + 1).toInt();
    EXPECT_GE(last, 0);
    EXPECT_LT(last, 16000000);
}

TEST_F(CalendarWindowTest, TheSetEditorBuildsLinesAndTheBrowserDescribesThem)
{
    QStringList autoSets;
    TfrmAutoSchedule editor(autoSets);
    TAutoSet preset;
    preset.Kind = 1;
    preset.N = 0;
    preset.Start = preset.End = today;
    editor.Preset(ids, {}, preset);
    editor.btnOkClick();
    EXPECT_EQ(answers->prompts().last().text, QStringLiteral("Empty set!"));
    editor.AddToSet(QStringLiteral("Gamma"));
    editor.AddToSet(QStringLiteral("alpha"));
    editor.AddToSet(QStringLiteral("GAMMA"));
    EXPECT_EQ(editor.CurrentSet(), QStringList({"alpha", "Gamma"}));
    editor.dtEnd->setDate(QDate(2024, 4, 30));
    editor.btnOkClick();
    EXPECT_EQ(answers->prompts().last().text, QStringLiteral("Illegal date range!"));
    editor.dtEnd->setDate(QDate(2024, 6, 30));
    editor.btnOkClick();
    EXPECT_EQ(answers->prompts().last().text, QStringLiteral("No weekdays selected!"));
    editor.SetKind(2);
    editor.spnEveryWeeks->setValue(2);
    editor.cbDays[1]->setChecked(true);
    editor.cbDays[5]->setChecked(true);
    editor.btnOkClick();
    ASSERT_EQ(autoSets.size(), 1);
    EXPECT_EQ(autoSets[0], QStringLiteral("alpha\tGamma=5/1/2024,6/30/2024,2,2,0100010"));

    const QStringList weekly = DescribeAutoSet(ParseAutoSet(autoSets[0]));
    EXPECT_EQ(weekly, QStringList({"Date range for this set: ", "5/1/2024 to 6/30/2024.",
                          "Performed every 2 weeks on the following days:", "Monday, Friday."}));
    struct Case
    {
        const char *line;
        const char *text;
    };
    const Case cases[] = {
        {"A=5/1/2024,6/30/2024,3,22", "Performed every 22-nd day of the month."},
        {"A=5/1/2024,6/30/2024,3,23", "Performed every 23-rd day of the month."},
        {"A=5/1/2024,6/30/2024,3,31", "Performed every 31-st day of the month."},
        {"A=5/1/2024,6/30/2024,3,11", "Performed every 11-th day of the month."},
        {"A=5/1/2024,6/30/2024,1,1", "Performed every day."},
        {"A=5/1/2024,6/30/2024,1,5", "Performed on every 5 days."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DescribeAutoSet(ParseAutoSet(QString::fromLatin1(c.line))).at(2), QString::fromLatin1(c.text));

    autoSets << QStringLiteral("Beta=5/1/2024,6/30/2024,1,1");
    TAutoBrowser browser(autoSets, editor);
    browser.SetSchedules(ids);
    EXPECT_EQ(browser.edtSet->text(), QStringLiteral("Set 1 of 2"));
    EXPECT_EQ(browser.lstSet->count(), 2);
    EXPECT_FALSE(browser.btnPrevious->isEnabled());
    browser.ShowAutoSet(2);
    EXPECT_FALSE(browser.btnNext->isEnabled());
    answers->answer(kwa::ui::ModalResult::Yes);
    browser.btnDeleteClick();
    EXPECT_EQ(answers->prompts().last().text, QStringLiteral("Are you sure you want to delete this AutoSchedSets set?"));
    EXPECT_EQ(autoSets.size(), 1);
    EXPECT_EQ(browser.edtSet->text(), QStringLiteral("Set 1 of 1"));
}

TEST_F(CalendarWindowTest, TheCalendarButtonReadsAndWritesTheFiles)
{
    MachineWithScript(QStringLiteral("M1"), QStringLiteral("S1"));
    StoreSchedule(QStringLiteral("Alpha"), QStringLiteral("M1"), QStringLiteral("S1"), 0.5);
    WriteCalendarFile(CalendarFileName, {"1/1/2020"});
    WriteCalendarFile(AutoSetsFileName, {"Alpha=1/1/2024,12/31/2030,1,1", "Removed=1/1/2024,12/31/2030,1,1"});
    // The window's days start from the program's clock.
    programClock.now = today + TimeFraction(17, 30);
    double start = 0;
    OnNextModal([&start](QDialog &dialog) {
        start = static_cast<TfrmCalendar &>(dialog).WindowStart();
        dialog.accept();
    });
    EditCalendarFiles(nullptr);
    EXPECT_EQ(start, today);
    EXPECT_TRUE(ReadCalendarFile(CalendarFileName).isEmpty());
    EXPECT_EQ(ReadCalendarFile(AutoSetsFileName), QStringList({"Alpha=1/1/2024,12/31/2030,1,1"}));
    EXPECT_EQ(ReadCalendarFile(ColorsFileName).size(), 1);
}

// A calendar file that is there but cannot be read (a folder in its place)
// stops the button before the window opens: the error names it, and the
// other files keep what they hold.
TEST_F(CalendarWindowTest, TheCalendarButtonWritesNothingOverAFileItCannotRead)
{
    WriteCalendarFile(CalendarFileName, {"3/12/2024", "0=Alpha"});
    WriteCalendarFile(AutoSetsFileName, {"Alpha=1/1/2024,12/31/2030,1,1"});
    const QString colors = QDir(dataFolder).filePath(ColorsFileName);
    ASSERT_TRUE(QDir().mkdir(colors));
    bool opened = false;
    OnNextModal([&opened](QDialog &dialog) {
        opened = true;
        dialog.accept();
    });
    try {
        EditCalendarFiles(nullptr);
        ADD_FAILURE() << "no error";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("The file %1 cannot be read: ").arg(colors)))
            << e.message().toStdString();
    }
    EXPECT_FALSE(opened);
    EXPECT_EQ(ReadCalendarFile(CalendarFileName), QStringList({"3/12/2024", "0=Alpha"}));
    EXPECT_EQ(ReadCalendarFile(AutoSetsFileName), QStringList({"Alpha=1/1/2024,12/31/2030,1,1"}));
    EXPECT_TRUE(QFileInfo(colors).isDir());
}

// F1 opens the topic of the window, or of the part of it that has the focus;
// the set browser's "New" starts its set on the program clock's day.
TEST_F(CalendarWindowTest, HelpTopicsOfTheWindowsAndTheColourBrowser)
{
    const QString pages = QDir(kwa::paths::programFolder()).filePath(QStringLiteral("Qd4help"));
    ASSERT_TRUE(QDir().mkpath(pages));
    for (const char *topic :
        {"setup__calendar_index", "setup__cal_func_show_browser", "setup__cal_func_auto_sched_set"}) {
        QFile page(QDir(pages).filePath(QLatin1String(topic) + QStringLiteral(".html")));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    }
    kwa::help::setHelpFile(QStringLiteral("Qd4help.hlp"));
    QStringList opened;
    kwa::help::setOpener([&opened](const QUrl &url) {
        opened.append(QFileInfo(url.toLocalFile()).completeBaseName());
        return true;
    });
    const auto pressF1 = [](QWidget &window, QWidget *focus) {
        window.show();
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_F1);
        window.hide();
    };

    QStringList autoSets;
    QStringList colors;
    QStringList calendar;
    TfrmCalendar window(autoSets, colors, ids, calendar, today);
    pressF1(window, window.lstSchedules);
    window.ShowColorBrowser(true);
    pressF1(window, window.lstColorSet);
    pressF1(window, window.tmStartTime);
    pressF1(*window.AutoSchedule, window.AutoSchedule->lstAvailable);
    pressF1(*window.AutoBrowser, window.AutoBrowser->lstSet);
    kwa::help::setOpener({});
    EXPECT_EQ(opened,
        QStringList({"setup__calendar_index", "setup__cal_func_show_browser", "setup__calendar_index",
            "setup__cal_func_auto_sched_set", "setup__cal_func_auto_sched_set"}));

    programClock.now = today + 3 + TimeFraction(9, 0);
    OnNextModal([](QDialog &dialog) { dialog.accept(); });
    window.AutoBrowser->SetSchedules(ids);
    window.AutoBrowser->btnNewClick();
    EXPECT_EQ(window.AutoSchedule->dtStart->date(), QDate(2024, 5, 4));
}


// The calendar's start time and the set's dates typed on a real keyboard,
// the ":" of the time with Shift, the digits from the main keys and from the
// keypad: what is typed is kept.
TEST_F(CalendarWindowTest, TheTimeAndDatesTypedAreKept)
{
    QStringList autoSets;
    QStringList colors;
    QStringList calendar;
    TfrmCalendar window(autoSets, colors, ids, calendar, today);
    EXPECT_EQ(kwa::test::FieldsThatChangeWhatIsTyped(window), QStringList());
    window.hide();
    EXPECT_EQ(kwa::test::FieldsThatChangeWhatIsTyped(*window.AutoSchedule), QStringList());
    window.AutoSchedule->hide();
}

} // namespace

// Every label that captions a field of the calendar and its set dialogs is
// the field's buddy: its Alt key, pressed as the user presses it, puts the
// focus on the field.
TEST_F(CalendarWindowTest, CaptionsAreTheirFieldsBuddies)
{
    QStringList autoSets {QStringLiteral("Beta=5/1/2024,6/30/2024,1,1")};
    QStringList colors;
    QStringList calendar;
    TfrmCalendar window(autoSets, colors, ids, calendar, today);
    TfrmAutoSchedule editor(autoSets);
    TAutoBrowser browser(autoSets, editor);
    browser.SetSchedules(ids);
    QStringList faults;
    for (QWidget *shown : {static_cast<QWidget *>(&window), static_cast<QWidget *>(&editor),
             static_cast<QWidget *>(&browser)}) {
        shown->show();
        // Its Alt keys, as the program gives them when a window shows.
        kwa::ui::giveAltKeys(shown);
        faults << kwa::test::CaptionsWithoutBuddy(*shown) << kwa::test::CaptionKeysMissTheirField(*shown);
        shown->hide();
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
}
