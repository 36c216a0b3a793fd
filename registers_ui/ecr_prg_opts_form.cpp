/*
 * Lets the user edit the table prefixes of a list of programs in a grid. fillGrid reads the
 * programs into m_ids and the cells; from then on m_ids holds the last accepted text of each row,
 * and itemChanged and setAllToDefault carry changes to the program, to m_ids and to the cell. When
 * the window closes, done writes m_ids into the programs once more. m_filling marks changes the
 * code itself makes to the grid, so that itemChanged acts on the user's edits alone.
 */
#include "registers_ui/ecr_prg_opts_form.h"

#include "core/value_formats.h"
#include "platform/ui/item_keys.h"
#include "platform/ui/message_dialogs.h"
#include "registers/ecr_prg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

enum Column
{
    ColName,
    ColId,
    ColSent,
    ColSaved,
    ColumnCount
};

// The edit cell of the "Program ID" column takes at most 20 characters.
class IdDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget *createEditor(
        QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        // The limit applies to typing in the cell; an ID read from a program or the default ID can
        // be longer.
        if (auto *line = qobject_cast<QLineEdit *>(editor))
            line->setMaxLength(TfmEcrPrgOpts::MaxTypedIdLength);
        return editor;
    }
};

QTableWidgetItem *ReadOnlyItem(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

} // namespace

// Programs after the first MaxRows are left out of m_programs, so they are neither shown nor
// written on closing. The list holds plain pointers and frees nothing.
TfmEcrPrgOpts::TfmEcrPrgOpts(const QList<tEcrPrg *> &programs, const QString &defaultId, QWidget *parent)
    : QDialog(parent)
    , m_programs(programs.mid(0, MaxRows))
    , m_defaultId(defaultId.left(MaxIdLength))
    , m_grid(new QTableWidget(this))
    , m_btnSetDefault(new QPushButton(QStringLiteral("&Set All Program ID's to Default"), this))
    , m_btnExit(new QPushButton(QStringLiteral("E&xit"), this))
{
    setObjectName(QStringLiteral("TfmEcrPrgOpts"));
    setWindowTitle(QStringLiteral("Edit Ecr - Program ID's"));

    m_grid->setObjectName(QStringLiteral("grdPrograms"));
    m_grid->setColumnCount(ColumnCount);
    m_grid->setHorizontalHeaderLabels({QStringLiteral("Program Name"), QStringLiteral("Program ID"),
        QStringLiteral("Last Sent"), QStringLiteral("Last Saved")});
    m_grid->verticalHeader()->hide();
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    kwa::ui::passTabOn(m_grid);
    // The grid does not take ownership of a delegate set this way; being its parent is what frees
    // it.
    m_grid->setItemDelegateForColumn(ColId, new IdDelegate(m_grid));
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_btnSetDefault->setObjectName(QStringLiteral("btnSetDefault"));
    m_btnExit->setObjectName(QStringLiteral("btnExit"));

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_btnSetDefault);
    buttons->addStretch();
    buttons->addWidget(m_btnExit);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_grid);
    layout->addLayout(buttons);
    resize(720, 360);

    // Connected before the first fillGrid, whose setItem calls also emit itemChanged; m_filling
    // keeps them out.
    connect(m_grid, &QTableWidget::itemChanged, this, &TfmEcrPrgOpts::itemChanged);
    connect(m_btnSetDefault, &QPushButton::clicked, this, &TfmEcrPrgOpts::setAllToDefault);
    connect(m_btnExit, &QPushButton::clicked, this, &QDialog::accept);

    fillGrid();
}

TfmEcrPrgOpts::~TfmEcrPrgOpts() = default;

QString TfmEcrPrgOpts::StampText(const QDateTime &when)
{
    if (!when.isValid() || DateTimeToDays(when) == 0.0)
        return QStringLiteral("Never");
    // The fixed locale keeps day and month names English whatever the system language is. With
    // "AP" the hour runs on a twelve-hour clock, so 14:05 is shown as "02:05 PM".
    return QLocale(QLocale::English, QLocale::UnitedStates)
        .toString(when, QStringLiteral("dddd, MMMM d, yyyy, hh:mm AP"));
}

void TfmEcrPrgOpts::showEvent(QShowEvent *event)
{
    // The constructor has filled the grid already; filling it again on each show picks up IDs and
    // stamps that changed in between.
    fillGrid();
    QDialog::showEvent(event);
}

void TfmEcrPrgOpts::fillGrid()
{
    m_filling = true;
    m_ids.clear();
    m_grid->setRowCount(int(m_programs.size()));
    for (int row = 0; row < m_programs.size(); ++row) {
        const tEcrPrg *prg = m_programs.at(row);
        // Appended in row order, so that an index into m_ids, m_programs and the grid means the
        // same program.
        m_ids.append(prg->TablePrefix());
        m_grid->setItem(row, ColName, ReadOnlyItem(prg->PrgName()));
        m_grid->setItem(row, ColId, new QTableWidgetItem(m_ids.last()));
        m_grid->setItem(row, ColSent, ReadOnlyItem(StampText(prg->LastSnt())));
        m_grid->setItem(row, ColSaved, ReadOnlyItem(StampText(prg->LastSvd())));
    }
    m_filling = false;
}

void TfmEcrPrgOpts::itemChanged(QTableWidgetItem *item)
{
    if (m_filling || item->column() != ColId)
        return;
    const int row = item->row();
    if (row < 0 || row >= m_programs.size())
        return;
    const QString text = item->text().left(MaxIdLength);
    if (text == m_ids.at(row))
        return;
    try {
        // The program is set first: if it throws, m_ids still has the old text, which the handler
        // puts back into the cell.
        m_programs.at(row)->SetTablePrefix(text);
        m_ids[row] = text;
    } catch (const EInvalidProgramId &e) {
        kwa::ui::showMessage(e.message());
        m_filling = true;
        item->setText(m_ids.at(row));
        m_filling = false;
    }
}

void TfmEcrPrgOpts::setAllToDefault()
{
    // Checked once ahead of the loop, so that an invalid default leaves all rows as they were.
    if (!tEcrPrg::IsSafeProgramId(m_defaultId)) {
        kwa::ui::showMessage(QStringLiteral("Invalid Program ID \"%1\": use only letters, digits, blanks, "
                                            "\"-\" and \"_\".")
                                 .arg(m_defaultId));
        return;
    }
    m_filling = true;
    for (int row = 0; row < m_programs.size(); ++row) {
        m_ids[row] = m_defaultId;
        m_programs.at(row)->SetTablePrefix(m_defaultId);
        m_grid->item(row, ColId)->setText(m_defaultId);
    }
    m_filling = false;
    m_grid->viewport()->update();
}

void TfmEcrPrgOpts::writeIds()
{
    for (int row = 0; row < m_programs.size(); ++row) {
        try {
            m_programs.at(row)->SetTablePrefix(m_ids.at(row));
        } catch (const EInvalidProgramId &) {
            // Every row's text was checked when it was set; a program that
            // refuses it keeps its own ID.
        }
    }
}

// accept() and reject() both end here, so the IDs are written after Exit and after Escape alike.
void TfmEcrPrgOpts::done(int result)
{
    writeIds();
    QDialog::done(result);
}

void ExecuteProgramIdEditor(const QList<tEcrPrg *> &programs, const QString &defaultId, QWidget *parent)
{
    TfmEcrPrgOpts form(programs, defaultId, parent);
    form.exec();
}
