/*
 * Changes what Enter and Tab do in an item view through event filters, so the view needs no
 * subclass. Each filter object is a child of the view and installs itself on it when constructed.
 * Returning false leaves the key to the view; returning true ends it there. For Tab, the filter
 * sends the view a second key press with cell navigation off, and the toolkit's own focus change
 * does the rest.
 */
#include "platform/ui/item_keys.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTableView>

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
        // The keypad's Enter carries KeypadModifier, so that one is masked out; with Shift, Ctrl
        // or Alt held the key stays the view's.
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

// Gives Tab on to the window at the grid's edges (passTabOn).
class TabPasser : public QObject
{
public:
    explicit TabPasser(QAbstractItemView *view)
        : QObject(view)
        , m_view(view)
    {
        view->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The key sent below comes through this filter again; m_passing lets it reach the view
        // instead of being handled twice.
        if (watched != m_view || event->type() != QEvent::KeyPress || m_passing)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab) || (key->modifiers() & Qt::AltModifier))
            return false;
        const bool back = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
        if (!(key->modifiers() & Qt::ControlModifier) && !atEdge(back))
            return false;
        // The view's own Tab, without its cell moves: the window's focus
        // chain.
        m_passing = true;
        const bool cells = m_view->tabKeyNavigation();
        m_view->setTabKeyNavigation(false);
        // Built without Ctrl, so that Ctrl+Tab too arrives as a plain Tab.
        QKeyEvent plain(QEvent::KeyPress, back ? Qt::Key_Backtab : Qt::Key_Tab,
            back ? Qt::ShiftModifier : Qt::NoModifier);
        QCoreApplication::sendEvent(m_view, &plain);
        m_view->setTabKeyNavigation(cells);
        m_passing = false;
        return true;
    }

private:
    // True at the first (back) or the last shown column, or with no current
    // cell.
    bool atEdge(bool back) const
    {
        const QModelIndex current = m_view->currentIndex();
        auto *table = qobject_cast<QTableView *>(m_view);
        // A view that is no QTableView counts as at its edge, so Tab leaves it at once.
        if (!current.isValid() || !table)
            return true;
        const QHeaderView *header = table->horizontalHeader();
        const int count = header->count();
        for (int i = 0; i < count; ++i) {
            // Walks in shown order, as columns may be moved: of 4 columns going forward, visual 3
            // is tried first, then 2 if that one is hidden.
            const int logical = header->logicalIndex(back ? i : count - 1 - i);
            if (!header->isSectionHidden(logical))
                return current.column() == logical;
        }
        return true;
    }

    QAbstractItemView *m_view;
    bool m_passing = false;
};

} // namespace

void answerEnter(QAbstractItemView *view, std::function<void()> answer)
{
    if (view && answer)
        new EnterAnswer(view, std::move(answer));
}

void passTabOn(QAbstractItemView *view)
{
    if (view)
        new TabPasser(view);
}

} // namespace kwa::ui
