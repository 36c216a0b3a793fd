/*
 * Three list choosers: for a driver model, for one or more programs, and for a report. They share
 * AddSortedItem and answer Enter in the list as well as the mouse. TfmEcrGet delivers its result
 * through the caller's variable, which the clicked driver's GetModel sets; the other two keep the
 * chosen names in m_chosen for reading after exec(). For TfmEcrGet the order is AddModel, exec(),
 * RethrowFailure, and its destructor then settles who owns the drivers.
 */
#include "registers_ui/ecr_select_forms.h"

#include "platform/ui/item_keys.h"
#include "registers/ecr.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

// Looks for the first entry that sorts after the text and inserts before it; without one, the row
// stays at count() and the text goes last. Adding "beta" to "Alpha", "Beta", "Gamma" passes the
// equal "Beta", stops at "Gamma" and gives row 2. The list must already be in this order.
int AddSortedItem(QListWidget *list, const QString &text)
{
    int row = list->count();
    for (int i = 0; i < list->count(); ++i) {
        if (QString::compare(text, list->item(i)->text(), Qt::CaseInsensitive) < 0) {
            row = i;
            break;
        }
    }
    list->insertItem(row, text);
    return row;
}

// ---------------------------------------------------------------------------
// TfmEcrGet

TfmEcrGet::TfmEcrGet(tEcr *&chosen, const QString &caption, QWidget *parent)
    : QDialog(parent)
    , m_chosen(chosen)
    , m_list(new QListWidget(this))
{
    setObjectName(QStringLiteral("TfmEcrGet"));
    setWindowTitle(caption);
    m_list->setObjectName(QStringLiteral("lbMfgGet"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    connect(m_list, &QListWidget::itemClicked, this, &TfmEcrGet::itemClicked);
    kwa::ui::answerEnter(m_list, [this] { itemClicked(m_list->currentItem()); });
}

// The variable is read at this moment, so it must outlive the window. Releasing the matching
// driver keeps the vector from freeing it; if the variable holds null or a driver from a deeper
// level, all the listed ones are freed.
TfmEcrGet::~TfmEcrGet()
{
    for (std::unique_ptr<tEcr> &model : m_models)
        if (model.get() == m_chosen)
            (void)model.release();
}

void TfmEcrGet::AddModel(std::unique_ptr<tEcr> ecr, const QString &name)
{
    // Taken before the move, which leaves ecr null. The item carries the pointer itself because
    // sorted rows do not follow the order of m_models.
    tEcr *model = ecr.get();
    m_models.push_back(std::move(ecr));
    const int row = AddSortedItem(m_list, name);
    m_list->item(row)->setData(Qt::UserRole, QVariant::fromValue(static_cast<void *>(model)));
}

void TfmEcrGet::RethrowFailure()
{
    // The member is cleared before the throw, so one failure is raised once; without a failure the
    // call does nothing.
    if (m_failure) {
        std::exception_ptr failure = m_failure;
        m_failure = nullptr;
        std::rethrow_exception(failure);
    }
}

void TfmEcrGet::done(int result)
{
    // Also discards whatever a GetModel stored before it threw, and lets the destructor free all
    // the listed drivers.
    if (result != QDialog::Accepted)
        m_chosen = nullptr;
    QDialog::done(result);
}

void TfmEcrGet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    const int count = m_list->count();
    if (count == 0)
        return;
    // Five items of 20 pixels in a list 192 high need 100, so the height is fixed at 120, one item
    // more than needed. Ten such items need 200 and leave the height alone.
    const int itemHeight = m_list->sizeHintForRow(0);
    if (itemHeight > 0 && count * itemHeight < m_list->height())
        m_list->setFixedHeight(count * itemHeight + itemHeight);
    // Gives Enter a current item to act on; setting the row emits no itemClicked, so nothing is
    // chosen yet.
    m_list->setCurrentRow(count - 1);
}

void TfmEcrGet::itemClicked(QListWidgetItem *item)
{
    if (!item)
        return;
    auto *model = static_cast<tEcr *>(item->data(Qt::UserRole).value<void *>());
    if (!model)
        return;
    try {
        model->GetModel(m_chosen);
    } catch (...) {
        m_failure = std::current_exception();
        reject();
        return;
    }
    // Reached whatever GetModel stored, so an accepted window does not by itself prove that the
    // variable is set.
    accept();
}

// ---------------------------------------------------------------------------
// TfmEcrPrgSlct

TfmEcrPrgSlct::TfmEcrPrgSlct(bool multiple, QWidget *parent)
    : QDialog(parent)
    , m_multiple(multiple)
    , m_label(new QLabel(QStringLiteral("Select a program or cancel"), this))
    , m_list(new QListWidget(this))
    , m_btnAccept(new QPushButton(QStringLiteral("Accept"), this))
    , m_btnCancel(new QPushButton(QStringLiteral("Cancel"), this))
{
    setObjectName(QStringLiteral("TfmEcrPrgSlct"));
    setWindowTitle(QStringLiteral("Program Selector"));
    m_label->setObjectName(QStringLiteral("lblSelect"));
    m_label->setBuddy(m_list);
    m_list->setObjectName(QStringLiteral("lbPrgs"));
    m_btnAccept->setObjectName(QStringLiteral("btnAccept"));
    m_btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // An auto-default button would be clicked by Enter in the dialog; here Enter belongs to the
    // list.
    m_btnAccept->setAutoDefault(false);
    m_btnCancel->setAutoDefault(false);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    layout->addWidget(m_list);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_btnAccept);
    buttons->addWidget(m_btnCancel);
    layout->addLayout(buttons);

    m_btnAccept->setVisible(multiple);
    m_list->setSelectionMode(
        multiple ? QAbstractItemView::MultiSelection : QAbstractItemView::SingleSelection);
    connect(m_list, &QListWidget::itemClicked, this, &TfmEcrPrgSlct::itemClicked);
    // Enter chooses the current name, or accepts the selection.
    kwa::ui::answerEnter(m_list, [this] {
        if (m_multiple)
            accepted();
        else
            itemClicked(m_list->currentItem());
    });
    connect(m_btnAccept, &QPushButton::clicked, this, &TfmEcrPrgSlct::accepted);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfmEcrPrgSlct::~TfmEcrPrgSlct() = default;

void TfmEcrPrgSlct::SetNames(const QStringList &names)
{
    m_list->clear();
    for (const QString &name : names)
        AddSortedItem(m_list, name);
}

void TfmEcrPrgSlct::itemClicked(QListWidgetItem *item)
{
    // The signal is connected in both modes, but in multiple choice a click must only change the
    // selection. The item is null when Enter is pressed with no current entry.
    if (m_multiple || !item)
        return;
    m_chosen = QStringList {item->text()};
    accept();
}

void TfmEcrPrgSlct::accepted()
{
    if (!m_multiple || m_list->count() == 0)
        return;
    m_chosen.clear();
    // Walking the rows gives the names in list order. With nothing selected the window still
    // closes with OK, and m_chosen is empty.
    for (int i = 0; i < m_list->count(); ++i)
        if (m_list->item(i)->isSelected())
            m_chosen.append(m_list->item(i)->text());
    accept();
}

// ---------------------------------------------------------------------------
// TfmEcrRptSlct

TfmEcrRptSlct::TfmEcrRptSlct(QWidget *parent)
    : QDialog(parent)
    , m_list(new QListWidget(this))
    , m_btnCancel(new QPushButton(QStringLiteral("Cancel"), this))
{
    setObjectName(QStringLiteral("TfmEcrRptSlct"));
    setWindowTitle(QStringLiteral("Report Selection"));
    auto *label = new QLabel(QStringLiteral("Select a report  or cancel"), this);
    label->setObjectName(QStringLiteral("lblSelect"));
    label->setBuddy(m_list);
    m_list->setObjectName(QStringLiteral("lbRpts"));
    m_btnCancel->setObjectName(QStringLiteral("btnCancel"));
    m_btnCancel->setAutoDefault(false);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_list);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_btnCancel);
    layout->addLayout(buttons);

    connect(m_list, &QListWidget::itemClicked, this, &TfmEcrRptSlct::itemClicked);
    kwa::ui::answerEnter(m_list, [this] { itemClicked(m_list->currentItem()); });
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfmEcrRptSlct::~TfmEcrRptSlct() = default;

void TfmEcrRptSlct::SetNames(const QStringList &names)
{
    m_list->clear();
    for (const QString &name : names)
        AddSortedItem(m_list, name);
}

void TfmEcrRptSlct::itemClicked(QListWidgetItem *item)
{
    // Enter passes currentItem(), which is null in an empty list.
    if (!item)
        return;
    m_chosen = item->text();
    accept();
}
