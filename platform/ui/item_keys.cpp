#include "platform/ui/item_keys.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QKeyEvent>

namespace kwa::ui {

namespace {

class EnterAnswer : public QObject
{
public:
    EnterAnswer(QAbstractItemView *view, std::function<void()> answer)
        : QObject(view)
        , m_view(view)
        , m_answer(std::move(answer))
    {
        view->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_view || event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || !m_view->currentIndex().isValid())
            return false;
        // The answer may close the window and free the view with this filter.
        const std::function<void()> answer = m_answer;
        answer();
        return true;
    }

private:
    QAbstractItemView *m_view;
    std::function<void()> m_answer;
};

} // namespace

void answerEnter(QAbstractItemView *view, std::function<void()> answer)
{
    if (view && answer)
        new EnterAnswer(view, std::move(answer));
}

} // namespace kwa::ui
