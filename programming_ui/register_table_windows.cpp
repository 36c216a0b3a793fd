/*
 * Builds the entry windows for date and time, discount categories, sub groups and major groups in
 * code, and registers them under their class names. Each constructor passes the program object,
 * table and source to its base class and gives its data controls a field name at most, so those
 * names have to match the table's fields. TFrmEcrPrgKwa3000MajorGrp2Fm adds a tax rate that lives
 * in the settings file instead of the table: FormActivate reads it, btnUpdateTaxClick reveals it,
 * and btnOKClick checks and stores it before the base class takes over.
 */
#include "programming_ui/register_table_windows.h"

#include "core/settings_file.h"
#include "platform/help/help_system.h"
#include "platform/ui/message_dialogs.h"
#include "platform/ui/push_button.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QVBoxLayout>

using kwa::db::Table;

namespace {

const QString Quorvel = QStringLiteral("Quorvel");
const QString TaxKey = QStringLiteral("Tax");

// A group of check boxes, one per Logical field named by its caption.
QGroupBox *AddCheckGroup(QWidget *parent, QLayout *layout, const QString &title, const QStringList &fields)
{
    auto *group = new QGroupBox(title, parent);
    // The object name is the title without its blanks, letter case kept: "Day of Week" gives
    // "grpDayofWeek".
    group->setObjectName(QStringLiteral("grp") + QString(title).remove(QLatin1Char(' ')));
    auto *boxes = new QVBoxLayout(group);
    for (const QString &field : fields) {
        // One string serves as both field name and caption, so rewording a caption would also bind
        // the box to another field.
        auto *check = new kwa::dataui::DBCheckBox(field, field, group);
        check->setObjectName(QStringLiteral("chk") + field);
        boxes->addWidget(check);
    }
    layout->addWidget(group);
    return group;
}

} // namespace

TFrmEcrPrgKwa3000DateTime::TFrmEcrPrgKwa3000DateTime(
    QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgMnt(owner, prg, table, source)
{
    setObjectName(QStringLiteral("FrmEcrPrgKwa3000DateTime"));
    if (!prg)
        setWindowTitle(QStringLiteral("Date And Time"));
    auto *layout = new QVBoxLayout(this);
    auto *fields = new QFormLayout;
    edtTime = new kwa::dataui::DBEdit(QStringLiteral("Time"), this);
    edtTime->setObjectName(QStringLiteral("edtTime"));
    edtTime->setMaxLength(15);
    fields->addRow(QStringLiteral("Current Time"), edtTime);
    edtDate = new kwa::dataui::DBEdit(QStringLiteral("Date"), this);
    edtDate->setObjectName(QStringLiteral("edtDate"));
    edtDate->setMaxLength(15);
    fields->addRow(QStringLiteral("Current Date"), edtDate);
    layout->addLayout(fields);
    auto *groups = new QHBoxLayout;
    grpDayOfWeek = AddCheckGroup(this, groups, QStringLiteral("Day of Week"),
        {QStringLiteral("Sunday"), QStringLiteral("Monday"), QStringLiteral("Tuesday"), QStringLiteral("Wednesday"),
            QStringLiteral("Thursday"), QStringLiteral("Friday"), QStringLiteral("Saturday")});
    grpOrder = AddCheckGroup(
        this, groups, QStringLiteral("Order"), {QStringLiteral("MDY"), QStringLiteral("DMY"), QStringLiteral("YMD")});
    layout->addLayout(groups);
    auto *buttons = new QHBoxLayout;
    btnOK = kwa::ui::addPushButton(this, buttons, "btnOK", QStringLiteral("OK"));
    btnPrint = kwa::ui::addPushButton(this, buttons, "btnPrint", QStringLiteral("Print"));
    btnCancel = kwa::ui::addPushButton(this, buttons, "btnCancel", QStringLiteral("Cancel"));
    btnHelp = kwa::ui::addPushButton(this, buttons, "btnHelp", QStringLiteral("Help"));
    layout->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, [this]() { btnOKClick(btnOK); });
    connect(btnPrint, &QPushButton::clicked, this, [this]() { btnPrintClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this]() { btnCancelClick(); });
    connect(btnHelp, &QPushButton::clicked, this, []() { kwa::help::showTopic(QString()); });
}

TFrmEcrPrgKwa3000DiscoCatFm::TFrmEcrPrgKwa3000DiscoCatFm(
    QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgMnt(owner, prg, table, source)
{
    setObjectName(QStringLiteral("FrmEcrPrgKwa3000DiscoCatFm"));
    if (!prg)
        setWindowTitle(QStringLiteral("Discount Category"));
    resize(420, 480);
    auto *layout = new QVBoxLayout(this);
    DBNavigator1 = new kwa::dataui::DBNavigator(this);
    DBNavigator1->setObjectName(QStringLiteral("DBNavigator1"));
    layout->addWidget(DBNavigator1);
    DBGrid1 = new kwa::dataui::DBGrid(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    // The stretch of 1 gives the grid the spare height when the window grows; the navigator and
    // the button row keep theirs.
    layout->addWidget(DBGrid1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOK = kwa::ui::addPushButton(this, buttons, "btnOK", QStringLiteral("&OK"));
    btnCancel = kwa::ui::addPushButton(this, buttons, "btnCancel", QStringLiteral("C&ancel"));
    layout->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, [this]() { btnOKClick(btnOK); });
    connect(btnCancel, &QPushButton::clicked, this, [this]() { btnCancelClick(); });
}

TFrmEcrPrgKwa3000SubGrpFm::TFrmEcrPrgKwa3000SubGrpFm(
    QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgMntCtrlDtl(owner, prg, table, source)
{
    setObjectName(QStringLiteral("FrmEcrPrgKwa3000SubGrpFm"));
    if (!prg)
        setWindowTitle(QStringLiteral("Sub Group"));
    AddEdit(QStringLiteral("edtNumber"), QStringLiteral("Number"), QStringLiteral("Number"), 2);
    AddEdit(QStringLiteral("edtDescriptor"), QStringLiteral("Descriptor"), QStringLiteral("Descriptor"), 12);
    auto *group = new QGroupBox(QStringLiteral("Major Group"), BodyWidget());
    group->setObjectName(QStringLiteral("grpMajorGroup"));
    auto *form = new QFormLayout(group);
    // Counts from 1 because the field names do: k = 2 binds "Major Group 2", names the edit
    // "edtMajorGroup2" and labels it "Group 2".
    for (int k = 1; k <= 3; ++k) {
        auto *edit = new kwa::dataui::DBEdit(QStringLiteral("Major Group %1").arg(k), group);
        edit->setObjectName(QStringLiteral("edtMajorGroup%1").arg(k));
        edit->setMaxLength(2);
        form->addRow(QStringLiteral("Group %1").arg(k), edit);
    }
    Body()->addRow(group);
}

TFrmEcrPrgKwa3000MajorGrpFm::TFrmEcrPrgKwa3000MajorGrpFm(
    QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgMntCtrlDtl(owner, prg, table, source)
{
    setObjectName(QStringLiteral("FrmEcrPrgKwa3000MajorGrpFm"));
    if (!prg)
        setWindowTitle(QStringLiteral("Major Group"));
    AddEdit(QStringLiteral("edtNumber"), QStringLiteral("Number"), QStringLiteral("Number"), 2);
    AddEdit(QStringLiteral("edtDescriptor"), QStringLiteral("Descriptor"), QStringLiteral("Descriptor"), 12);
    AddCheck(QStringLiteral("chkTimePeriodPrint"), QStringLiteral("Time Period Print"),
        QStringLiteral("Time Period Print"));
}

TFrmEcrPrgKwa3000MajorGrp2Fm::TFrmEcrPrgKwa3000MajorGrp2Fm(
    QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgKwa3000MajorGrpFm(owner, prg, table, source)
{
    // The base constructor has already named the window and added Number, Descriptor and Time
    // Period Print. This replaces the name alone, and the rows below are added to those.
    setObjectName(QStringLiteral("FrmEcrPrgKwa3000MajorGrp2Fm"));
    AddEdit(QStringLiteral("edtPercent"), QStringLiteral("Percent"), QStringLiteral("Percent"));
    btnUpdateTax = new QPushButton(QStringLiteral("Update Tax"), BodyWidget());
    btnUpdateTax->setObjectName(QStringLiteral("btnUpdateTax"));
    Body()->addRow(btnUpdateTax);
    // The label and the edit sit in a panel of their own so that FormActivate and
    // btnUpdateTaxClick can hide and show both with one call.
    pnlTax = new QWidget(BodyWidget());
    pnlTax->setObjectName(QStringLiteral("pnlTax"));
    auto *form = new QFormLayout(pnlTax);
    form->setContentsMargins(0, 0, 0, 0);
    // A plain QLineEdit, not a DBEdit: the rate is no field of the table, so FormActivate has to
    // fill it and btnOKClick has to store it.
    edtTax = new QLineEdit(pnlTax);
    edtTax->setObjectName(QStringLiteral("edtTax"));
    form->addRow(QStringLiteral("Tax %"), edtTax);
    Body()->addRow(pnlTax);
    connect(btnUpdateTax, &QPushButton::clicked, this, [this]() { btnUpdateTaxClick(); });
}

void TFrmEcrPrgKwa3000MajorGrp2Fm::FormActivate()
{
    TFrmEcrPrgKwa3000MajorGrpFm::FormActivate();
    try {
        const double tax = OpenSettingsFile(Quorvel)->readFloat(TaxKey, 0.0);
        // Written in the C locale because btnOKClick parses in it: the decimal sign is a point
        // whatever the system's locale. Fifteen digits hide binary rounding, so 8.1 appears as
        // "8.1" and not as 8.0999999999999996.
        edtTax->setText(QLocale::c().toString(tax, 'g', 15));
    } catch (const Exception &e) {
        // A failed read leaves edtTax as it was; activation goes on, and the panel is hidden below
        // either way.
        ShowActivationMessage(e.message());
    }
    pnlTax->hide();
}

void TFrmEcrPrgKwa3000MajorGrp2Fm::btnUpdateTaxClick()
{
    // Shown before the focus is set, because a widget takes the keyboard focus only while it is
    // visible.
    pnlTax->show();
    edtTax->setFocus();
}

// Checks and stores the rate first and calls the base method last, so a rate that cannot be parsed
// or written keeps the base method from running. The check is made whether or not the panel has
// been shown, on the text that FormActivate put there. Blanks around the number are ignored, and
// an empty edit is refused like any other text that is no number.
void TFrmEcrPrgKwa3000MajorGrp2Fm::btnOKClick(QObject *sender)
{
    bool ok = false;
    const QString text = edtTax->text().trimmed();
    const double tax = QLocale::c().toDouble(text, &ok);
    if (!ok) {
        kwa::ui::showMessage(QStringLiteral("'%1' is not a valid floating point value").arg(edtTax->text()));
        setResult(0);
        return;
    }
    try {
        OpenSettingsFile(Quorvel)->writeFloat(TaxKey, tax);
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
        setResult(0);
        return;
    }
    TFrmEcrPrgKwa3000MajorGrpFm::btnOKClick(sender);
}

// Each string repeats the class name letter for letter, as it is the name the window is registered
// under; renaming a class alone would leave the old name in use. The two major group windows have
// separate entries although one derives from the other.
void RegisterRegisterTableWindows()
{
    RegisterPrgWindow<TFrmEcrPrgKwa3000DateTime>(QStringLiteral("TFrmEcrPrgKwa3000DateTime"));
    RegisterPrgWindow<TFrmEcrPrgKwa3000DiscoCatFm>(QStringLiteral("TFrmEcrPrgKwa3000DiscoCatFm"));
    RegisterPrgWindow<TFrmEcrPrgKwa3000SubGrpFm>(QStringLiteral("TFrmEcrPrgKwa3000SubGrpFm"));
    RegisterPrgWindow<TFrmEcrPrgKwa3000MajorGrpFm>(QStringLiteral("TFrmEcrPrgKwa3000MajorGrpFm"));
    RegisterPrgWindow<TFrmEcrPrgKwa3000MajorGrp2Fm>(QStringLiteral("TFrmEcrPrgKwa3000MajorGrp2Fm"));
}
