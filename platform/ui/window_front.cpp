#include "platform/ui/window_front.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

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

} // namespace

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
