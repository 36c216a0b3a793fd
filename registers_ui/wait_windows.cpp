/*
 * Shows wait messages and save progress in small windows that the register layer drives through
 * TWaitFeedback. RegisterWaitWindows installs two maker functions; each creates a window inside a
 * TWindowFeedback, shows it and returns it as the abstract type. The receiver reports progress
 * through SetPercent and closes the window by destroying the feedback object.
 */
#include "registers_ui/wait_windows.h"

#include "registers/wait_feedback.h"


#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

#include <memory>
#include <type_traits>

namespace {

// Centres the outer frame in the screen area left free by task bars: a 320 by 90 frame in a 1920
// by 1040 area starting at 0, 0 lands at 800, 475. Without a screen the window stays where it is.
void CentreOnScreen(QWidget *window)
{
    QScreen *screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

} // namespace

TfrmWaitMessage::TfrmWaitMessage(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_openMessage(new QLabel(QStringLiteral("Opening Database... Please Wait"), this))
{
    setObjectName(QStringLiteral("frmWaitMessage"));
    setWindowTitle(QStringLiteral("Database Message"));
    m_openMessage->setObjectName(QStringLiteral("OpenMessage"));
    m_openMessage->setAlignment(Qt::AlignCenter);
    m_openMessage->setWordWrap(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_openMessage);
    setFixedSize(320, 90);
}

TfrmWaitMessage::~TfrmWaitMessage() = default;

void TfrmWaitMessage::showEvent(QShowEvent *event)
{
    // Runs on each show event, so a window hidden and shown again is centred anew.
    CentreOnScreen(this);
    QWidget::showEvent(event);
}

TfmSaveProgress::TfmSaveProgress(QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_meter(new QProgressBar(this))
{
    setObjectName(QStringLiteral("fmSaveProgress"));
    setWindowTitle(QStringLiteral("Save Progress"));
    m_meter->setObjectName(QStringLiteral("OvcMSaveProgress"));
    m_meter->setOrientation(Qt::Horizontal);
    m_meter->setRange(0, 100);
    m_meter->setValue(0);
    m_meter->setTextVisible(true);
    m_meter->setFormat(QStringLiteral("%p%"));
    m_meter->setAlignment(Qt::AlignCenter);
    m_meter->setStyleSheet(
        QStringLiteral("QProgressBar { border: 1px solid gray; background-color: palette(window); "
                       "text-align: center; }"
                       "QProgressBar::chunk { background-color: lime; }"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_meter);
    setFixedSize(320, 70);
}

TfmSaveProgress::~TfmSaveProgress() = default;

void TfmSaveProgress::showEvent(QShowEvent *event)
{
    CentreOnScreen(this);
    QWidget::showEvent(event);
}

namespace {

// Owns the window, which therefore disappears together with the feedback object.
template<class Window> class TWindowFeedback : public TWaitFeedback
{
public:
    TWindowFeedback()
        : m_window(std::make_unique<Window>())
    { }
    Window &window() { return *m_window; }
    void SetPercent(int percent) override
    {
        // Decided at compile time: TfrmWaitMessage has no meter, so the call must not even be
        // compiled for it, and a percentage given to a wait message is ignored.
        if constexpr (std::is_same_v<Window, TfmSaveProgress>)
            m_window->OvcMSaveProgress()->setValue(percent);
    }

private:
    std::unique_ptr<Window> m_window;
};

} // namespace

void RegisterWaitWindows()
{
    // The initialiser of a local static runs once, even with concurrent first calls; later calls
    // leave the installed makers alone.
    static const bool done = [] {
        SetWaitMessageMaker([](const QString &text) -> std::unique_ptr<TWaitFeedback> {
            auto feedback = std::make_unique<TWindowFeedback<TfrmWaitMessage>>();
            // The text goes in before the window is shown and painted, or the default text would
            // appear first.
            feedback->window().OpenMessage()->setText(text);
            feedback->window().show();
            // Painted now, without letting other messages run: the long step
            // it is shown for may run inside a session's step.
            feedback->window().repaint();
            return feedback;
        });
        SetSaveProgressMaker([]() -> std::unique_ptr<TWaitFeedback> {
            auto feedback = std::make_unique<TWindowFeedback<TfmSaveProgress>>();
            feedback->window().show();
            return feedback;
        });
        return true;
    }();
    (void)done;
}
