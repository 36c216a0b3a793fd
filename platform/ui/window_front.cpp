#include "platform/ui/window_front.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <set>
#include <utility>

namespace kwa::ui {

namespace {

// Raised and activated once the event that called for it has run its
// course (a window that shows or activates itself does so after its event).
void frontLater(QWidget *window)
{
    QTimer::singleShot(0, window, [guard = QPointer<QWidget>(window)] {
        if (guard && guard->isVisible())
            bringToFront(guard);
    });
}

bool isWindowOfItsOwn(const QWidget *widget)
{
    const Qt::WindowType type = widget->windowType();
    return widget->isWindow() && (type == Qt::Window || type == Qt::Dialog);
}

// True when the window is the modal one or stands on it (a window it opened).
bool standsOn(const QWidget *window, const QWidget *modal)
{
    for (const QWidget *w = window; w; w = w->parentWidget()) {
        if (w == modal)
            return true;
    }
    return false;
}

class QuestionKeeper : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if ((type != QEvent::Show && type != QEvent::Hide && type != QEvent::WindowActivate)
            || !watched->isWidgetType())
            return false;
        auto *window = static_cast<QWidget *>(watched);
        if (!isWindowOfItsOwn(window))
            return false;
        if (type == QEvent::Hide) {
            // A question answered: the one it stood on waits again, in front.
            if (window->windowModality() != Qt::NonModal)
                QTimer::singleShot(0, this, [] {
                    QWidget *modal = QApplication::activeModalWidget();
                    if (modal && modal->isVisible() && QApplication::activeWindow() != modal)
                        bringToFront(modal);
                });
            return false;
        }
        if (type == QEvent::Show && window->windowModality() != Qt::NonModal) {
            frontLater(window);
            return false;
        }
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal->windowModality() == Qt::ApplicationModal && !standsOn(window, modal))
            frontLater(modal);
        return false;
    }
};

// Gives the main window the focus when it shows and when the last other
// window goes (keepFocusHome).
class FocusHome : public QObject
{
public:
    using QObject::QObject;

    QPointer<QWidget> home;
    bool shown = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if ((type != QEvent::Show && type != QEvent::Hide) || !watched->isWidgetType() || !home)
            return false;
        auto *window = static_cast<QWidget *>(watched);
        if (window == home) {
            if (type == QEvent::Show && !shown) {
                shown = true;
                frontLater(window);
            }
            return false;
        }
        if (type != QEvent::Hide || !isWindowOfItsOwn(window))
            return false;
        QWidget *active = QApplication::activeWindow();
        if (active && active != window)
            return false;
        QTimer::singleShot(0, this, [this] {
            QWidget *now = QApplication::activeWindow();
            if (!home || !home->isVisible() || home->isMinimized() || (now && now->isVisible()))
                return;
            for (QWidget *other : QApplication::topLevelWidgets()) {
                if (other != home && other->isVisible() && isWindowOfItsOwn(other))
                    return;
            }
            bringToFront(home);
        });
        return false;
    }
};

// Widens a window that is narrower than its title needs.
class TitleKeeper : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if ((type != QEvent::Show && type != QEvent::WindowTitleChange) || !watched->isWidgetType())
            return false;
        auto *window = static_cast<QWidget *>(watched);
        if (!isWindowOfItsOwn(window) || window->windowTitle().isEmpty())
            return false;
        if (type == QEvent::WindowTitleChange && !window->isVisible())
            return false; // measured when it shows
        const int need = titleWidth(window);
        if (window->minimumWidth() >= need)
            return false;
        if (window->maximumWidth() < need)
            window->setMaximumWidth(need);
        window->setMinimumWidth(need);
        return false;
    }
};

} // namespace

void placeApart(QWidget *window)
{
    const QRect area = window->screen()->availableGeometry();
    const QPoint place = window->testAttribute(Qt::WA_Moved)
        ? window->pos()
        : area.center() - QPoint(window->width() / 2, window->height() / 2);
    std::set<std::pair<int, int>> taken;
    for (const QWidget *other : QApplication::topLevelWidgets()) {
        const bool open = other->isVisible() || !other->testAttribute(Qt::WA_WState_ExplicitShowHide);
        if (other != window && open && other->metaObject() == window->metaObject())
            taken.emplace(other->x(), other->y());
    }
    const auto isFree = [&taken](const QPoint &at) { return !taken.count({at.x(), at.y()}); };
    if (isFree(place)) {
        window->move(place);
        return;
    }
    // Down and right of it, a title bar's height at a time, while the title
    // bar stays on the screen; then the first free place of that grid from
    // the top left corner.
    const int step = std::max(16, QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight));
    const QRect titles = area.adjusted(0, 0, -step, -step);
    for (QPoint at = place + QPoint(step, step); titles.contains(at); at += QPoint(step, step)) {
        if (isFree(at)) {
            window->move(at);
            return;
        }
    }
    for (int y = area.top(); y <= titles.bottom(); y += step) {
        for (int x = area.left(); x <= titles.right(); x += step) {
            if (isFree(QPoint(x, y))) {
                window->move(x, y);
                return;
            }
        }
    }
    window->move(place);
}

int titleWidth(const QWidget *window)
{
    if (!window || window->windowTitle().isEmpty())
        return 0;
    QFont font = QApplication::font();
    font.setBold(true);
    const QFontMetrics metrics(font);
    const int bar = std::max(window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window),
        metrics.height() + 8);
    // The icon and three buttons, a margin on either side of the text.
    return metrics.horizontalAdvance(window->windowTitle()) + 4 * bar + 2 * metrics.averageCharWidth() + 16;
}

void keepTitlesWhole()
{
    static QPointer<TitleKeeper> keeper;
    if (keeper || !qApp)
        return;
    keeper = new TitleKeeper(qApp);
    qApp->installEventFilter(keeper);
}

void keepFocusHome(QWidget *home)
{
    static QPointer<FocusHome> keeper;
    if (!qApp)
        return;
    if (!keeper) {
        keeper = new FocusHome(qApp);
        qApp->installEventFilter(keeper);
    }
    keeper->home = home;
    keeper->shown = home && home->isVisible();
}

void bringToFront(QWidget *window)
{
    if (!window)
        return;
    if (window->isMinimized())
        window->showNormal();
    window->raise();
    window->activateWindow();
}

void keepQuestionsInFront()
{
    static QPointer<QuestionKeeper> keeper;
    if (keeper || !qApp)
        return;
    keeper = new QuestionKeeper(qApp);
    qApp->installEventFilter(keeper);
}

} // namespace kwa::ui
