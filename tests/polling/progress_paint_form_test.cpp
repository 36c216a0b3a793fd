// The painting of the communication window: its progress memo's scroll bar
// shows what the style's own shows, in every state and after every change,
// while pictures come from the shared store; progress lines and blinking
// lights repaint only what changed.
#include "polling/poll_session.h"
#include "polling_ui/communicate_form.h"
#include "polling_ui/line_lights.h"
#include "polling_ui/progress_scroll_bar.h"
#include "tests/polling/polling_test_support.h"

#include <QApplication>
#include <QImage>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

#include <QThreadPool>

#include <dlfcn.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>

namespace {
// Work handed to a thread pool through QThreadPool::start(function), counted
// by the definition below.
std::atomic<int> PoolStarts {0};
}

// This program's own definition takes the place of the toolkit's for the
// toolkit's libraries: the raster paint engine hands its long fills to the GUI
// thread pool through it. It counts them and passes them on.
void QThreadPool::start(std::function<void()> functionToRun, int priority)
{
    ++PoolStarts;
    using Start = void (*)(QThreadPool *, std::function<void()>, int);
    static const auto toolkits
        = reinterpret_cast<Start>(dlsym(RTLD_NEXT, "_ZN11QThreadPool5startESt8functionIFvvEEi"));
    toolkits(this, std::move(functionToRun), priority);
}

namespace {

void Settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// "" when the two pictures are alike, else where they first differ.
std::string Difference(const QImage &shown, const QImage &expected)
{
    if (shown.size() != expected.size())
        return "sizes differ";
    const QImage a = shown.convertToFormat(QImage::Format_ARGB32);
    const QImage b = expected.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return QStringLiteral("at %1,%2: %3 instead of %4")
                    .arg(x)
                    .arg(y)
                    .arg(a.pixel(x, y), 8, 16)
                    .arg(b.pixel(x, y), 8, 16)
                    .toStdString();
    return {};
}

// A plain scroll bar and a progress scroll bar of one size side by side in
// one window, so that both share its activation and palette.
class TwoBars
{
public:
    explicit TwoBars(QStyle *style)
    {
        // Away from where the mouse rests, so that neither bar has it.
        host.setGeometry(400, 200, 60, 320);
        plain = new QScrollBar(Qt::Vertical, &host);
        ours = new TProgressScrollBar(&host);
        plain->setGeometry(4, 4, 16, 300);
        ours->setGeometry(32, 4, 16, 300);
        if (style) {
            plain->setStyle(style);
            ours->setStyle(style);
        }
        host.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
    }

    void Both(const std::function<void(QScrollBar &)> &change)
    {
        change(*plain);
        change(*ours);
        Settle();
    }

    // What the window shows of each bar once both are painted anew: the
    // plain one's, then ours.
    std::pair<QImage, QImage> Shown()
    {
        plain->update();
        ours->update();
        Settle();
        const QImage all = host.screen()->grabWindow(host.winId()).toImage();
        return {all.copy(plain->geometry()), all.copy(ours->geometry())};
    }

    QWidget host;
    QScrollBar *plain;
    TProgressScrollBar *ours;
};

// The styles whose resting pictures the store keeps.
const char *const StoredStyles[] = {"fusion", "windows"};

std::unique_ptr<QStyle> MakeStyle(const char *name)
{
    std::unique_ptr<QStyle> style(QStyleFactory::create(QString::fromLatin1(name)));
    EXPECT_TRUE(style) << name;
    return style;
}

class ProgressScrollBarLooks : public ::testing::TestWithParam<const char *>
{ };

struct BarState
{
    const char *name;
    std::function<void(QScrollBar &)> set;
};

TEST_P(ProgressScrollBarLooks, AsTheStylesOwnInEveryState)
{
    std::unique_ptr<QStyle> style = MakeStyle(GetParam());
    ASSERT_TRUE(style);
    const BarState states[] = {
        {"an empty range", [](QScrollBar &bar) { bar.setPageStep(12); }},
        {"at the top",
            [](QScrollBar &bar) {
                bar.setRange(0, 100);
                bar.setPageStep(20);
            }},
        {"in the middle",
            [](QScrollBar &bar) {
                bar.setRange(0, 100);
                bar.setValue(50);
            }},
        {"at the bottom",
            [](QScrollBar &bar) {
                bar.setRange(0, 7);
                bar.setPageStep(35);
                bar.setValue(7);
            }},
        {"disabled",
            [](QScrollBar &bar) {
                bar.setRange(0, 100);
                bar.setValue(30);
                bar.setEnabled(false);
            }},
        {"right to left",
            [](QScrollBar &bar) {
                bar.setRange(0, 100);
                bar.setValue(30);
                bar.setLayoutDirection(Qt::RightToLeft);
            }},
        {"see-through colours",
            [](QScrollBar &bar) {
                // Painted over what lies beneath, also where the style
                // takes its scroll bars for opaque.
                bar.setAttribute(Qt::WA_OpaquePaintEvent, false);
                QPalette palette = bar.palette();
                palette.setColor(QPalette::Button, QColor(0, 0, 255, 60));
                palette.setColor(QPalette::Window, QColor(255, 0, 0, 0));
                bar.setPalette(palette);
                bar.setRange(0, 100);
            }},
        {"dark colours",
            [](QScrollBar &bar) {
                QPalette palette(QColor(30, 30, 40));
                palette.setColor(QPalette::Base, QColor(10, 10, 10));
                bar.setPalette(palette);
                bar.setRange(0, 10);
                bar.setValue(4);
            }},
    };
    for (const BarState &state : states) {
        SCOPED_TRACE(state.name);
        TwoBars bars(style.get());
        bars.Both(state.set);
        const auto [plain, drawn] = bars.Shown();
        const int hits = TProgressScrollBar::PictureHits();
        const auto [plainAgain, stored] = bars.Shown();
        EXPECT_EQ(Difference(drawn, plain), "");
        EXPECT_EQ(Difference(stored, plainAgain), "");
        EXPECT_GT(TProgressScrollBar::PictureHits(), hits) << "the second paint copies the stored picture";
    }
}

TEST_P(ProgressScrollBarLooks, FollowsEveryChangeMadeAfterItsPictureWasStored)
{
    std::unique_ptr<QStyle> style = MakeStyle(GetParam());
    ASSERT_TRUE(style);
    std::unique_ptr<QStyle> other = MakeStyle(std::string_view(GetParam()) == "fusion" ? "windows" : "fusion");
    ASSERT_TRUE(other);
    TwoBars bars(style.get());
    bars.Both([](QScrollBar &bar) { bar.setRange(0, 40); });
    QImage before = bars.Shown().second;
    const BarState changes[] = {
        {"the position", [](QScrollBar &bar) { bar.setValue(25); }},
        {"the range", [](QScrollBar &bar) { bar.setRange(0, 400); }},
        {"the page step", [](QScrollBar &bar) { bar.setPageStep(200); }},
        {"the colours",
            [](QScrollBar &bar) {
                QPalette palette = bar.palette();
                palette.setColor(QPalette::Button, QColor(200, 120, 40));
                palette.setColor(QPalette::Window, QColor(20, 160, 90));
                bar.setPalette(palette);
            }},
        {"the size", [](QScrollBar &bar) { bar.resize(bar.width(), 200); }},
        {"enabled", [](QScrollBar &bar) { bar.setEnabled(false); }},
        {"the style", [&other](QScrollBar &bar) { bar.setStyle(other.get()); }},
    };
    for (const BarState &change : changes) {
        SCOPED_TRACE(change.name);
        bars.Both(change.set);
        const auto [plain, ours] = bars.Shown();
        EXPECT_EQ(Difference(ours, plain), "");
        EXPECT_NE(ours, before) << "the change shows";
        before = ours;
    }

    // A style that goes away takes its pictures along, even when a new style
    // is made at the same place.
    bars.Both([](QScrollBar &bar) { bar.setStyle(nullptr); });
    other.reset();
    other = MakeStyle(GetParam());
    bars.Both([&other](QScrollBar &bar) { bar.setStyle(other.get()); });
    const auto [plain, ours] = bars.Shown();
    EXPECT_EQ(Difference(ours, plain), "");
}

TEST_P(ProgressScrollBarLooks, ThePressedAndTheHoveredBarAreTheStylesOwnAndItsRestingPictureComesBack)
{
    std::unique_ptr<QStyle> style = MakeStyle(GetParam());
    ASSERT_TRUE(style);
    TwoBars bars(style.get());
    bars.Both([](QScrollBar &bar) {
        bar.setRange(0, 100);
        bar.setPageStep(50);
        bar.setValue(50);
    });
    const QPoint onUpArrow(8, 5);

    // Each bar in turn: pressed on its up arrow (one step up), the mouse
    // still on it once released, then the mouse gone.
    struct Looks
    {
        QImage pressed, hovered, resting;
    };
    auto pressAndLeave = [&bars, onUpArrow](QScrollBar *bar) {
        auto shown = [&bars, bar] { return bar == bars.plain ? bars.Shown().first : bars.Shown().second; };
        Looks looks;
        QTest::mouseMove(bar, onUpArrow);
        QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, onUpArrow);
        looks.pressed = shown();
        QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, onUpArrow);
        looks.hovered = shown();
        QTest::mouseMove(&bars.host, QPoint(bars.host.width() - 2, bars.host.height() - 2));
        looks.resting = shown();
        return looks;
    };
    const Looks plain = pressAndLeave(bars.plain);
    const Looks ours = pressAndLeave(bars.ours);
    EXPECT_EQ(bars.ours->value(), 49);
    EXPECT_EQ(Difference(ours.pressed, plain.pressed), "");
    EXPECT_EQ(Difference(ours.hovered, plain.hovered), "");
    EXPECT_EQ(Difference(ours.resting, plain.resting), "");
    EXPECT_NE(ours.pressed, ours.resting) << "pressed, the arrow looks pressed";
}

INSTANTIATE_TEST_SUITE_P(Styles, ProgressScrollBarLooks, ::testing::ValuesIn(StoredStyles),
    [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

// --- the communication window ------------------------------------------------------------

class NoHost : public ISessionHost
{
public:
    QObject *CtrlWindow() override { return &ctrl; }
    void ReleaseSession(uint8_t) override { }
    QObject ctrl;
};

class PaintCounter : public QObject
{
public:
    explicit PaintCounter(std::initializer_list<QObject *> watched)
    {
        for (QObject *object : watched) {
            object->installEventFilter(this);
            counts[object] = 0;
        }
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++counts[watched];
        return false;
    }
    void Reset()
    {
        for (auto &entry : counts)
            entry.second = 0;
    }
    std::map<QObject *, int> counts;
};

class CommunicatePaintTest : public PollingTest
{
protected:
    void SetUp() override
    {
        PollingTest::SetUp();
        machine = AddMachine(QStringLiteral("M1"));
        std::unique_ptr<tActn> action = ReportAction(*machine);
        event = tHistoryEvent::Create(nullptr, TEventCallback(), *action, machine->CommPort(), machine->MachineId(),
            QStringLiteral("Prompted"), QStringLiteral("User"), false);
    }

    void TearDown() override
    {
        windows.clear();
        sessions.clear();
        PollingTest::TearDown();
    }

    TfrmCommunicate &ShowWindow()
    {
        sessions.push_back(std::make_unique<TPollSession>(host, uint8_t(sessions.size() + 1),
            CloneObject<tMachine>(machine.get()), CloneObject<tHistoryEvent>(event.get()),
            [](TPollSession &) -> ICommWindow * { return nullptr; }));
        windows.push_back(std::make_unique<TfrmCommunicate>(*sessions.back(), &host.ctrl));
        TfrmCommunicate &window = *windows.back();
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        Settle();
        return window;
    }

    static QPlainTextEdit &Memo(TfrmCommunicate &window)
    {
        auto *memo = window.findChild<QPlainTextEdit *>(QStringLiteral("mmoProgress"));
        EXPECT_TRUE(memo);
        return *memo;
    }

    NoHost host;
    std::unique_ptr<tMachine> machine;
    std::unique_ptr<tHistoryEvent> event;
    std::vector<std::unique_ptr<TPollSession>> sessions;
    std::vector<std::unique_ptr<TfrmCommunicate>> windows;
};

TEST_F(CommunicatePaintTest, TheWindowShowsWhatItShowsWithTheStylesOwnScrollBar)
{
    for (int lines : {0, 3, 80}) {
        SCOPED_TRACE(lines);
        TfrmCommunicate &window = ShowWindow();
        QPlainTextEdit &memo = Memo(window);
        ASSERT_TRUE(qobject_cast<TProgressScrollBar *>(memo.verticalScrollBar()));
        for (int n = 1; n <= lines; ++n)
            memo.appendPlainText(QStringLiteral("12:00:%1 Block %1 received").arg(n));
        Settle();
        TProgressScrollBar::ForgetPictures();
        const QImage drawn = window.grab().toImage();
        const QImage stored = window.grab().toImage();

        memo.setVerticalScrollBar(new QScrollBar);
        Settle();
        const QImage plain = window.grab().toImage();
        EXPECT_EQ(Difference(drawn, plain), "");
        EXPECT_EQ(Difference(stored, plain), "");
        window.hide();
    }
}

// Drawn in one piece, the memo's scroll bar would hand its tall fills to the
// toolkit's worker threads and wait for them, a few dozen times per picture.
TEST_F(CommunicatePaintTest, TheWindowPaintsOnItsOwnThreadWhileItsScrollBarPicturesAreDrawn)
{
    TProgressScrollBar::ForgetPictures();
    PoolStarts = 0;
    TfrmCommunicate &window = ShowWindow();
    for (int n = 1; n <= 40; ++n) {
        window.AddStatusLine(QStringLiteral("Block %1 received").arg(n));
        Settle();
    }
    EXPECT_GE(TProgressScrollBar::StoredPictures(), 10);
    EXPECT_EQ(PoolStarts, 0);
}

// Lines and marks go into the memo when the loop is idle, in the order they
// came, as appending each at once would have put them; whoever reads the
// window's lines meanwhile reads them all.
TEST_F(CommunicatePaintTest, MemoLinesAndMarksComeInTheOrderTheyCame)
{
    TfrmCommunicate &window = ShowWindow();
    QPlainTextEdit &memo = Memo(window);
    window.AddStatusLine(QStringLiteral("a"));
    window.ShowStatusMsg(QStringLiteral("xy"));
    window.AddStatusLine(QStringLiteral("b"), true);
    window.ShowStatusMsg(QStringLiteral("z"));
    window.AddStatusLine(QStringLiteral("c"));
    const QStringList told = window.ProgressLines();
    ASSERT_EQ(told.size(), 4);
    EXPECT_TRUE(told[0].endsWith(QStringLiteral(" axy"))) << told[0].toStdString();
    EXPECT_TRUE(told[1].endsWith(QStringLiteral(" b"))) << told[1].toStdString();
    EXPECT_EQ(told[2], QStringLiteral("z"));
    EXPECT_TRUE(told[3].endsWith(QStringLiteral(" c"))) << told[3].toStdString();
    Settle();
    EXPECT_EQ(memo.toPlainText(), told.join(QLatin1Char('\n')));
    EXPECT_EQ(window.ProgressLines(), told);

    // Marks first, then a line, into a memo that already has text.
    window.ShowStatusMsg(QStringLiteral("!"));
    window.AddStatusLine(QStringLiteral("d"));
    Settle();
    const QStringList lines = memo.toPlainText().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral(" c!")));
    EXPECT_TRUE(lines[4].endsWith(QStringLiteral(" d")));
}

TEST_F(CommunicatePaintTest, ProgressLinesAndBlinkingLightsRepaintNothingBeneathThem)
{
    TfrmCommunicate &window = ShowWindow();
    QPlainTextEdit &memo = Memo(window);
    TStatusLight *txd = window.Lights()->LightOf(TLineLights::Txd);
    PaintCounter paints {&window, &memo, memo.viewport(), memo.verticalScrollBar(), txd};

    for (int n = 1; n <= 40; ++n) {
        window.AddStatusLine(QStringLiteral("Block %1 received").arg(n));
        Settle();
    }
    EXPECT_GE(paints.counts[memo.viewport()], 40);
    EXPECT_GE(paints.counts[memo.verticalScrollBar()], 1);
    EXPECT_EQ(paints.counts[&window], 0);
    EXPECT_EQ(paints.counts[&memo], 0);

    paints.Reset();
    window.Lights()->SetMonitoring(true);
    Settle();
    for (int n = 0; n < 10; ++n) {
        txd->SetLit(n % 2 == 0);
        Settle();
    }
    EXPECT_GE(paints.counts[txd], 10);
    EXPECT_EQ(paints.counts[&window], 0);

    // Lit or not, the light paints every one of its pixels: its frame and
    // its colour.
    for (bool lit : {true, false}) {
        txd->SetLit(lit);
        Settle();
        const QImage shown = window.grab(txd->geometry().translated(txd->parentWidget()->mapTo(&window, QPoint())))
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QColor pixel = shown.pixelColor(x, y);
                const bool edge = x == 0 || y == 0 || x == shown.width() - 1 || y == shown.height() - 1;
                ASSERT_EQ(pixel, edge ? QColor(Qt::black) : txd->Color()) << x << "," << y << (lit ? " lit" : " unlit");
            }
    }
}

} // namespace
