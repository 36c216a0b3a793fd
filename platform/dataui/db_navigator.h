#pragma once

#include "platform/dataui/data_controls.h"

#include <QToolButton>
#include <QWidget>

#include <functional>

// The record navigator: First, Prior, Next, Last, Insert, Delete, Edit, Post,
// Cancel and Refresh buttons on a DataSource's cursor. Before each action the
// beforeAction handler may veto it (set allow to false); Delete asks
// "Delete record?" first unless confirmDelete is off. Buttons are enabled by
// the cursor's state (moves while rows are there, Post and Cancel while
// editing, ...). Errors of an action are shown and leave the cursor as the
// table left it.
//
// Everything runs on the GUI thread.
namespace kwa::dataui {

class DBNavigator : public QWidget, public DataAware
{
    Q_OBJECT

public:
    enum Button
    {
        nbFirst,
        nbPrior,
        nbNext,
        nbLast,
        nbInsert,
        nbDelete,
        nbEdit,
        nbPost,
        nbCancel,
        nbRefresh,
        ButtonCount
    };

    explicit DBNavigator(QWidget *parent = nullptr);

    QToolButton *button(Button which) const { return m_buttons[which]; }
    // Hints of the buttons in button order; missing entries stay as they are.
    void setHints(const QStringList &hints);
    bool confirmDelete = true;
    std::function<void(Button button, bool &allow)> beforeAction;
    // Runs an action as a click of its button does (the veto included).
    void click(Button which);

signals:
    void clicked(kwa::dataui::DBNavigator::Button button);

protected:
    void showField() override;
    QObject *self() override { return this; }

private:
    QToolButton *m_buttons[ButtonCount];
};

} // namespace kwa::dataui
