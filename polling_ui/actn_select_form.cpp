/*
 * Creates the listed actions up front and ties each row to its action by an index stored in the
 * item. Mouse click and Enter both end in itemClicked, which lets the action choose its item and
 * then closes the dialog.
 */
#include "polling_ui/actn_select_form.h"

#include "core/object_record.h"
#include "platform/ui/item_keys.h"
#include "polling/action.h"

#include <QListWidget>
#include <QVBoxLayout>

TfmActnSelect::TfmActnSelect(
    tEcr &ecr, const std::vector<const TClassRef *> &classes, std::unique_ptr<tActn> &result, QWidget *parent)
    : QDialog(parent)
    , m_ecr(ecr)
    , m_result(result)
{
    setObjectName(QStringLiteral("fmActnSelect"));
    setWindowTitle(QStringLiteral("Select Action"));
    auto *layout = new QVBoxLayout(this);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("lbActions"));
    layout->addWidget(m_list);
    for (const TClassRef *cls : classes) {
        m_actions.push_back(tActn::CreateFor(*cls, nullptr, ecr));
        auto *item = new QListWidgetItem(m_actions.back()->Title(), m_list);
        item->setData(Qt::UserRole, int(m_actions.size() - 1));
    }
    connect(m_list, &QListWidget::itemClicked, this, &TfmActnSelect::itemClicked);
    kwa::ui::answerEnter(m_list, [this] { itemClicked(m_list->currentItem()); });
}

TfmActnSelect::~TfmActnSelect() = default;

void TfmActnSelect::itemClicked(QListWidgetItem *item)
{
    // Enter on a list without a current row arrives here as null.
    if (!item)
        return;
    tActn &action = *m_actions[size_t(item->data(Qt::UserRole).toInt())];
    if (action.SelectItem(m_ecr)) {
        std::unique_ptr<tActn> copy = CloneObject<tActn>(&action);
        // The options are carried over in a step of their own, before the caller's variable is
        // replaced.
        copy->CopyOptions(action);
        m_result = std::move(copy);
        accept();
    } else {
        // The caller's variable keeps what it held before.
        reject();
    }
}
