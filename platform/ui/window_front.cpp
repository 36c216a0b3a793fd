#include "platform/ui/window_front.h"

#include <QApplication>
#include <QEvent>
#include <QList>
#include <QFontMetrics>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <set>
#include <utility>

namespace kwa::ui {

namespace {

constexpr char PlacedProperty[] = "kwaPlacedAt";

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
    return widget->isWindow() && (type == Qt::Window || type == Qt::Dialog || type == Qt::Tool);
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
        if ((type != QEvent::Show && type != QEvent::WindowActivate) || !watched->isWidgetType())
            return false;
        auto *window = static_cast<QWidget *>(watched);
        if (!isWindowOfItsOwn(window))
            return false;
        if (type == QEvent::Show && window->windowModality() != Qt::NonModal) {
            frontLater(window);
            return false;
        }
        // An activation that arrives once the window has hidden again is the
        // focus keeper's: the window it stood on gets the focus back.
        if (!window->isVisible())
            return false;
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal->windowModality() == Qt::ApplicationModal && !standsOn(window, modal))
            frontLater(modal);
        return false;
    }
};

bool isShown(const QWidget *window)
{
    return window && window->isVisible() && !window->isMinimized();
}

// Keeps the keyboard focus with a window of the program while one is shown
// (keepFocus): the window a closing one stood on gets it back, else the one
// that had it last; the home window takes it when it first shows.
class FocusKeeper : public QObject
{
public:
    using QObject::QObject;

    QPointer<QWidget> home;
    bool homeShown = false;

    // The window to give the focus to once `gone` has gone: the window it
    // stood on (its parent's), else the shown window that had the focus
    // last, else the home window; a window that an application-modal one
    // blocks cannot take keys, so then the modal one.
    QWidget *heir(const QWidget *stoodOn) const
    {
        QWidget *target = nullptr;
        if (isShown(stoodOn))
            target = const_cast<QWidget *>(stoodOn);
        for (auto it = m_order.crbegin(); !target && it != m_order.crend(); ++it) {
            if (isShown(*it))
                target = *it;
        }
        if (!target && isShown(home))
            target = home;
        QWidget *modal = QApplication::activeModalWidget();
        if (isShown(modal) && modal->windowModality() == Qt::ApplicationModal && (!target || !standsOn(target, modal)))
            target = modal;
        return target;
    }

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
        QPointer<QWidget> stoodOn = window->parentWidget() ? window->parentWidget()->window() : nullptr;
        if (type == QEvent::WindowActivate) {
            m_order.removeIf([window](const QPointer<QWidget> &w) { return w.isNull() || w == window; });
            // An activation asked for while the window showed (by the
            // window system or by us) may arrive once it has hidden again,
            // after its hiding was dealt with: it has taken the focus from
            // the window it stood on, which gets it back.
            if (!window->isVisible())
                giveBackLater(stoodOn, true);
            else
                m_order.append(window);
            return false;
        }
        if (type == QEvent::Show) {
            if (window == home && !homeShown) {
                homeShown = true;
                frontLater(window);
            }
            return false;
        }
        // Gone: once its hiding has run its course, the window it stood on
        // gets the focus back when it had it, whatever window the window
        // system chose meanwhile; a window that stood on none leaves the
        // choice to the window system, and only when no window has the
        // focus does the heir take it. Qt gives the window its focused
        // control back.
        giveBackLater(stoodOn, !m_order.isEmpty() && m_order.constLast() == window);
        return false;
    }

private:
    void giveBackLater(const QPointer<QWidget> &stoodOn, bool hadFocus)
    {
        QTimer::singleShot(0, this, [this, stoodOn, hadFocus] {
            QWidget *active = QApplication::activeWindow();
            const bool taken = active && active->isVisible();
            if (taken && !(hadFocus && isShown(stoodOn)))
                return;
            QWidget *target = heir(hadFocus ? stoodOn.data() : nullptr);
            if (target && target != active)
                bringToFront(target);
        });
    }

    QList<QPointer<QWidget>> m_order;
};

FocusKeeper *focusKeeper()
{
    static QPointer<FocusKeeper> keeper;
    if (!keeper && qApp) {
        keeper = new FocusKeeper(qApp);
        qApp->installEventFilter(keeper);
    }
    return keeper;
}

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

// Where a window's frame stands. A window placed apart is moved frame and
// all (its frame's place given); shown, the window system may report its
// inner place before the frame around it (a window manager frames it a
// moment later), so until its frame is known the place it was given stands.
QPoint framePlace(const QWidget *window)
{
    const QVariant given = window->property(PlacedProperty);
    if (given.isValid() && window->frameGeometry() == window->geometry())
        return given.toPoint();
    return window->frameGeometry().topLeft();
}

} // namespace

void placeApart(QWidget *window)
{
    const QRect area = window->screen()->availableGeometry();
    const QPoint place = window->testAttribute(Qt::WA_Moved)
        ? framePlace(window)
        : area.center() - QPoint(window->width() / 2, window->height() / 2);
    std::set<std::pair<int, int>> taken;
    for (const QWidget *other : QApplication::topLevelWidgets()) {
        const bool open = other->isVisible() || !other->testAttribute(Qt::WA_WState_ExplicitShowHide);
        if (other != window && open && other->metaObject() == window->metaObject()) {
            const QPoint at = framePlace(other);
            taken.emplace(at.x(), at.y());
        }
    }
    const auto moveTo = [window](const QPoint &at) {
        window->setProperty(PlacedProperty, at);
        window->move(at);
    };
    const auto isFree = [&taken](const QPoint &at) { return !taken.count({at.x(), at.y()}); };
    if (isFree(place)) {
        moveTo(place);
        return;
    }
    // Down and right of it, a title bar's height at a time, while the title
    // bar stays on the screen; then the first free place of that grid from
    // the top left corner.
    const int step = std::max(16, QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight));
    const QRect titles = area.adjusted(0, 0, -step, -step);
    for (QPoint at = place + QPoint(step, step); titles.contains(at); at += QPoint(step, step)) {
        if (isFree(at)) {
            moveTo(at);
            return;
        }
    }
    for (int y = area.top(); y <= titles.bottom(); y += step) {
        for (int x = area.left(); x <= titles.right(); x += step) {
            if (isFree(QPoint(x, y))) {
                moveTo(QPoint(x, y));
                return;
            }
        }
    }
    moveTo(place);
}

int titleWidth(const QWidget *window)
{
    if (!window || window->windowTitle().isEmpty())
        return 0;
    QFont font = QApplication::font();
    font.setBold(true);
    const QFontMetrics metrics(font);
    // The title bar a window manager drew around the shown window, when it
    // is taller than the style's: its buttons are as wide as it is high.
    const int decoration = window->geometry().top() - window->frameGeometry().top();
    const int bar = std::max({window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window),
        metrics.height() + 8, decoration});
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
    FocusKeeper *keeper = focusKeeper();
    if (!keeper)
        return;
    keeper->home = home;
    keeper->homeShown = home && home->isVisible();
}

QWidget *boxParent()
{
    if (QWidget *active = QApplication::activeWindow(); active && active->isVisible())
        return active;
    if (QWidget *modal = QApplication::activeModalWidget(); modal && modal->isVisible())
        return modal;
    return nullptr;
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
    focusKeeper();
    if (keeper || !qApp)
        return;
    keeper = new QuestionKeeper(qApp);
    qApp->installEventFilter(keeper);
}

} // namespace kwa::ui
