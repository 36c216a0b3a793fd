/*
 * Builds a row of buttons and turns each press into one operation on the table behind the bound
 * data source. The constructor wires the buttons to click, which checks the table, asks the veto
 * handler, runs the operation and shows a failure as a message. It then emits its signal and calls
 * showField, which works out afresh which buttons are enabled from the table's state. The Button
 * value indexes the name, glyph and widget arrays alike, so their order must agree.
 */
#include "platform/dataui/db_navigator.h"

#include "platform/base/exception.h"
#include "platform/ui/message_dialogs.h"

#include <QHBoxLayout>

using kwa::db::Table;

namespace kwa::dataui {

DBNavigator::DBNavigator(QWidget *parent)
    : QWidget(parent)
{
    static const char *const names[ButtonCount]
        = {"First", "Prior", "Next", "Last", "Insert", "Delete", "Edit", "Post", "Cancel", "Refresh"};
    static const char *const glyphs[ButtonCount] = {"|<", "<", ">", ">|", "+", "-", "^", "\u2713", "x", "\u21bb"};
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < ButtonCount; ++i) {
        auto *b = new QToolButton(this);
        b->setObjectName(QStringLiteral("nb") + QLatin1String(names[i]));
        b->setText(QString::fromUtf8(glyphs[i]));
        b->setToolTip(QLatin1String(names[i]));
        // A press leaves the keyboard focus in the control being edited, so no focus change
        // commits its text; nbPost collects it explicitly.
        b->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(b);
        m_buttons[i] = b;
        connect(b, &QToolButton::clicked, this, [this, i]() { click(Button(i)); });
    }
    showField();
}

void DBNavigator::setHints(const QStringList &hints)
{
    for (int i = 0; i < ButtonCount && i < hints.size(); ++i)
        m_buttons[i]->setToolTip(hints[i]);
}

void DBNavigator::click(Button which)
{
    DataSource *source = dataSource();
    Table *table = source ? source->table() : nullptr;
    // Callers can run click directly, even while the button is disabled, so the conditions are
    // checked again here.
    if (!table || !table->isOpen() || !source->isEnabled())
        return;
    bool allow = true;
    if (beforeAction)
        beforeAction(which, allow);
    if (!allow)
        return;
    try {
        switch (which) {
        case nbFirst:
            table->first();
            break;
        case nbPrior:
            table->prior();
            break;
        case nbNext:
            table->next();
            break;
        case nbLast:
            table->last();
            break;
        case nbInsert:
            table->insert();
            break;
        case nbDelete:
            // Declining leaves the whole method, so neither the signal nor showField follows, just
            // as after a veto.
            if (confirmDelete
                && kwa::ui::messageDlg(QStringLiteral("Delete record?"), kwa::ui::DialogType::Confirmation,
                       kwa::ui::DialogButton::Ok | kwa::ui::DialogButton::Cancel)
                    != kwa::ui::ModalResult::Ok)
                return;
            // A record still being inserted is not stored yet, so deleting it means dropping the
            // insert.
            if (table->state() == Table::Insert)
                table->cancel();
            else
                table->deleteRecord();
            break;
        case nbEdit:
            table->edit();
            break;
        case nbPost:
            if (window())
                UpdateDataControls(window());
            // The state is read only after the controls have handed over their values, since that
            // can itself start an edit.
            if (table->state() == Table::Edit || table->state() == Table::Insert)
                table->post();
            break;
        case nbCancel:
            if (table->state() == Table::Edit || table->state() == Table::Insert)
                table->cancel();
            break;
        case nbRefresh:
            if (table->hasCurrentRow() && table->state() == Table::Browse)
                table->refresh();
            break;
        case ButtonCount:
            break;
        }
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
    }
    // Also reached after a failed action, so the signal does not mean success.
    emit clicked(which);
    showField();
}

void DBNavigator::showField()
{
    DataSource *source = dataSource();
    Table *table = source ? source->table() : nullptr;
    const bool active = table && table->isOpen() && source->isEnabled();
    const bool editing = active && (table->state() == Table::Edit || table->state() == Table::Insert);
    const bool rows = active && table->hasCurrentRow();
    // Moves stay enabled during an edit because a move settles it; Edit and Refresh need a record
    // at rest.
    const bool canMove = rows && !editing;
    m_buttons[nbFirst]->setEnabled(rows);
    m_buttons[nbPrior]->setEnabled(rows);
    m_buttons[nbNext]->setEnabled(rows);
    m_buttons[nbLast]->setEnabled(rows);
    m_buttons[nbInsert]->setEnabled(active);
    m_buttons[nbDelete]->setEnabled(rows || editing);
    m_buttons[nbEdit]->setEnabled(canMove);
    m_buttons[nbPost]->setEnabled(editing);
    m_buttons[nbCancel]->setEnabled(editing);
    m_buttons[nbRefresh]->setEnabled(canMove);
}

} // namespace kwa::dataui
