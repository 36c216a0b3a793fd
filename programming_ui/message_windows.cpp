/*
 * Builds the windows that edit a register's texts. Four of them are plain forms: the constructor
 * makes parallel lists of captions and field names with Numbered, and AddEditGroup turns each pair
 * into a data-bound edit. The system descriptor window instead has one edit, and choosing a list
 * entry binds it to another field. RegisterMessageWindows makes all five classes known by name.
 */
#include "programming_ui/message_windows.h"

#include <QFormLayout>

using kwa::db::Table;

namespace {

// A group of captioned edits in the window's body; captions[i] edits fields[i].
void AddEditGroup(TFrmEcrPrgMntCtrl &window, const QString &title, const QStringList &captions,
    const QStringList &fields, int maxLength)
{
    // Without a title the edits go straight into the window's own form; with one, a group box and
    // a form inside it take over as parent and layout.
    QWidget *parent = window.BodyWidget();
    QFormLayout *form = window.Body();
    if (!title.isEmpty()) {
        auto *group = new QGroupBox(title, window.BodyWidget());
        group->setObjectName(QStringLiteral("grp") + QString(title).remove(QLatin1Char(' ')));
        form = new QFormLayout(group);
        window.Body()->addRow(group);
        parent = group;
    }
    for (int i = 0; i < fields.size(); ++i) {
        auto *edit = new kwa::dataui::DBEdit(fields[i], parent);
        edit->setObjectName(QStringLiteral("edt") + QString(fields[i]).remove(QLatin1Char(' ')));
        edit->setMaxLength(maxLength);
        form->addRow(captions[i], edit);
    }
}

// "<prefix>1" .. "<prefix><count>"; with `width` 2 the numbers have two digits.
QStringList Numbered(const QString &prefix, int count, int width = 1)
{
    QStringList names;
    for (int k = 1; k <= count; ++k)
        names.append(prefix + QStringLiteral("%1").arg(k, width, 10, QLatin1Char('0')));
    return names;
}

} // namespace

TfrmEcrPrgKwa3000LogoMsgs::TfrmEcrPrgKwa3000LogoMsgs(
    QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgMntCtrl(owner, prg, table, source)
{
    setObjectName(QStringLiteral("frmEcrPrgKwa3000LogoMsgs"));
    const QStringList lines
        = Numbered(QStringLiteral("Preamble Logo "), 4) + Numbered(QStringLiteral("Postamble Logo "), 4);
    AddEditGroup(*this, QStringLiteral("Logos"), lines, lines, 24);
}

TfrmEcrPrgKwa3000AgrmntMsg::TfrmEcrPrgKwa3000AgrmntMsg(
    QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgMntCtrl(owner, prg, table, source)
{
    setObjectName(QStringLiteral("frmEcrPrgKwa3000AgrmntMsg"));
    const QStringList credit = Numbered(QStringLiteral("Credit Line "), 10);
    const QStringList bottom {QStringLiteral("Bottom Line")};
    AddEditGroup(*this, QString(), Numbered(QStringLiteral("Acceptance Line "), 5) + credit + bottom,
        Numbered(QStringLiteral("Accept Line "), 5) + credit + bottom, 40);
}

TfrmEcrPrgKwa3000TaxDesc::TfrmEcrPrgKwa3000TaxDesc(
    QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgMntCtrl(owner, prg, table, source)
{
    setObjectName(QStringLiteral("frmEcrPrgKwa3000TaxDesc"));
    AddEditGroup(*this, QString(), Numbered(QStringLiteral("Tax Descriptor "), 4),
        Numbered(QStringLiteral("Tax "), 4), 8);
}

TfrmEcrPrgKwa3000MnthDesc::TfrmEcrPrgKwa3000MnthDesc(
    QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgMntCtrl(owner, prg, table, source)
{
    setObjectName(QStringLiteral("frmEcrPrgKwa3000MnthDesc"));
    // The captions count without padding while the field names have two digits: "Month Descriptor
    // 3" edits "Month 03".
    AddEditGroup(*this, QString(), Numbered(QStringLiteral("Month Descriptor "), 12),
        Numbered(QStringLiteral("Month "), 12, 2), 3);
}

TfrmEcrPrgKwa3000SysDesc::TfrmEcrPrgKwa3000SysDesc(
    QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgMntCtrl(owner, prg, table, source)
{
    setObjectName(QStringLiteral("frmEcrPrgKwa3000SysDesc"));
    if (!prg)
        setWindowTitle(QStringLiteral("Maintain System Descriptor"));
    lstDescriptors = new QListWidget(BodyWidget());
    lstDescriptors->setObjectName(QStringLiteral("lstDescriptors"));
    // "System Descriptor  1" .. "System Descriptor 60": the numbers right-aligned.
    for (int n = 1; n <= Descriptors; ++n)
        lstDescriptors->addItem(QStringLiteral("System Descriptor %1").arg(n, 2));
    Body()->addRow(lstDescriptors);
    grpEdit = new QGroupBox(QStringLiteral("Edit Current Descriptor"), BodyWidget());
    grpEdit->setObjectName(QStringLiteral("grpEdit"));
    auto *form = new QFormLayout(grpEdit);
    // Starts without a field; lstDescriptorsClick gives it one.
    edtDescriptor = new kwa::dataui::DBEdit(QString(), grpEdit);
    edtDescriptor->setObjectName(QStringLiteral("edtDescriptor"));
    edtDescriptor->setMaxLength(8);
    form->addRow(edtDescriptor);
    Body()->addRow(grpEdit);
    // Connected before the first row is chosen below, because that change of row is what binds the
    // edit to "Descriptor01".
    connect(lstDescriptors, &QListWidget::currentRowChanged, this, [this](int row) { lstDescriptorsClick(row); });
    lstDescriptors->setCurrentRow(0);
}

void TfrmEcrPrgKwa3000SysDesc::lstDescriptorsClick(int row)
{
    // Qt reports row -1 when the list has no current entry; the edit then stays on the field it
    // had.
    if (row < 0 || row >= Descriptors)
        return;
    // The text typed for the entry left goes to its own field first.
    edtDescriptor->updateRecord();
    // Rows count from 0 and fields from 1, with two digits: row 0 gives "Descriptor01", row 59
    // "Descriptor60".
    edtDescriptor->setDataField(QStringLiteral("Descriptor%1").arg(row + 1, 2, 10, QLatin1Char('0')));
    edtDescriptor->setFocus();
}

// The names registered are the class names with their leading T, unlike the object names the
// constructors set.
void RegisterMessageWindows()
{
    RegisterPrgWindow<TfrmEcrPrgKwa3000LogoMsgs>(QStringLiteral("TfrmEcrPrgKwa3000LogoMsgs"));
    RegisterPrgWindow<TfrmEcrPrgKwa3000AgrmntMsg>(QStringLiteral("TfrmEcrPrgKwa3000AgrmntMsg"));
    RegisterPrgWindow<TfrmEcrPrgKwa3000TaxDesc>(QStringLiteral("TfrmEcrPrgKwa3000TaxDesc"));
    RegisterPrgWindow<TfrmEcrPrgKwa3000MnthDesc>(QStringLiteral("TfrmEcrPrgKwa3000MnthDesc"));
    RegisterPrgWindow<TfrmEcrPrgKwa3000SysDesc>(QStringLiteral("TfrmEcrPrgKwa3000SysDesc"));
}
