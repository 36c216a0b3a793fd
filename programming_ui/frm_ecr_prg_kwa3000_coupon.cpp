#include "programming_ui/frm_ecr_prg_kwa3000_coupon.h"

#include "platform/dataui/user_touch.h"
#include "platform/ui/message_dialogs.h"
#include "programming/field_rules.h"
#include "programming/prg_table_layout.h"
#include "programming_ui/item_lookup.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QScopeGuard>

// The coupon window has more than a screen of code: the dates, the choices
// and the item descriptions are not fields of their own and are carried
// between the controls and the row by hand.

using kwa::db::Field;
using kwa::db::Table;

namespace {

const QString Descriptor = QStringLiteral("Descriptor");
const QString PriceHalo = QStringLiteral("Price/Halo");

// Sets each field that holds no value (an empty text counts as none) to its
// default; the row is in edit mode.
void FillEmpty(Table &table, const QList<QPair<QString, QVariant>> &defaults)
{
    for (const auto &[name, value] : defaults) {
        Field field = table.fieldByName(name);
        if (field.isNull() || (field.kind() == kwa::db::FieldKind::Alpha && field.asString().isEmpty()))
            field.setValue(value);
    }
}

QList<QPair<QString, QVariant>> Falses(const QStringList &names)
{
    QList<QPair<QString, QVariant>> values;
    for (const QString &name : names)
        values.append({name, false});
    return values;
}

bool Editing(const Table *table)
{
    return table && table->isOpen() && (table->state() == Table::Edit || table->state() == Table::Insert);
}

// Adds a captioned check box on a field to a grid cell.
kwa::dataui::DBCheckBox *Check(QWidget *parent, QGridLayout *grid, int row, int column, const QString &caption,
    const QString &field, const QString &name)
{
    auto *check = new kwa::dataui::DBCheckBox(caption, field, parent);
    check->setObjectName(name);
    grid->addWidget(check, row, column);
    return check;
}

const QString DateFormat = QStringLiteral("MM/dd/yyyy");

void ShowChoice(QComboBox *list, int index)
{
    list->setCurrentIndex(index);
    kwa::dataui::showUntouched(list);
}

} // namespace

// --- TCouponDateEdit ----------------------------------------------------------

TCouponDateEdit::TCouponDateEdit(QWidget *parent)
    : QLineEdit(parent)
{
    setInputMask(QStringLiteral("99/99/9999"));
}

QDate TCouponDateEdit::date() const
{
    return QDate::fromString(text(), DateFormat);
}

void TCouponDateEdit::setDate(const QDate &date)
{
    setText(date.toString(DateFormat));
    m_held = false;
}

void TCouponDateEdit::ShowStored(int month, int day, int year)
{
    setText(QStringLiteral("%1/%2/%3")
                .arg(month, 2, 10, QLatin1Char('0'))
                .arg(day, 2, 10, QLatin1Char('0'))
                .arg(year >= 90 ? 1900 + year : 2000 + year, 4, 10, QLatin1Char('0')));
    m_shown = text();
    m_held = true;
}

bool TCouponDateEdit::Unchanged() const
{
    return m_held && text() == m_shown;
}

// --- TFrmEcrPrgKwa3000Coupon --------------------------------------------------

TFrmEcrPrgKwa3000Coupon::TFrmEcrPrgKwa3000Coupon(
    QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgMntCtrlDtl(owner, prg, table, source)
{
    setObjectName(QStringLiteral("FrmEcrPrgKwa3000Coupon"));
    if (!prg)
        setWindowTitle(QStringLiteral("Coupons"));
    AddEdit(QStringLiteral("edtCLU"), QStringLiteral("CLU Number"), QStringLiteral("CLU"), 7);
    AddEdit(QStringLiteral("edtDescriptor"), Descriptor, Descriptor, 12);
    AddEdit(QStringLiteral("edtPriceHalo"), PriceHalo, PriceHalo, 7);
    AddEdit(QStringLiteral("edtRepeat"), QStringLiteral("Repeat"), QStringLiteral("Repeat"), 3);
    AddEdit(QStringLiteral("edtDiscount"), QStringLiteral("Discount %"), QStringLiteral("Discount"));

    auto *flags = new QWidget(BodyWidget());
    flags->setObjectName(QStringLiteral("pnlFlags"));
    auto *flagGrid = new QGridLayout(flags);
    const QStringList captions {QStringLiteral("Tax 1"), QStringLiteral("Tax 2"), QStringLiteral("Tax 3"),
        QStringLiteral("Tax 4"), QStringLiteral("Preset"), QStringLiteral("Manager"), QStringLiteral("Net"),
        QStringLiteral("Inactive"), QStringLiteral("Exclusive"), QStringLiteral("Repl. $"),
        QStringLiteral("Display Qty Error")};
    const QStringList fields {QStringLiteral("Tax1"), QStringLiteral("Tax2"), QStringLiteral("Tax3"),
        QStringLiteral("Tax4"), QStringLiteral("Preset"), QStringLiteral("Manager"), QStringLiteral("Net"),
        QStringLiteral("Inactive"), QStringLiteral("Exclusive"), QStringLiteral("Replace Price"),
        QStringLiteral("Display Qty")};
    for (int i = 0; i < fields.size(); ++i)
        Check(flags, flagGrid, i / 4, i % 4, captions[i], fields[i],
            QStringLiteral("chk") + QString(fields[i]).remove(QLatin1Char(' ')));
    Body()->addRow(flags);

    auto *dates = new QWidget(BodyWidget());
    dates->setObjectName(QStringLiteral("pnlDates"));
    auto *dateGrid = new QGridLayout(dates);
    const auto picker = [&](const QString &name, const QString &caption, int row) {
        auto *p = new TCouponDateEdit(dates);
        p->setObjectName(name);
        auto *label = new QLabel(caption, dates);
        label->setBuddy(p);
        dateGrid->addWidget(label, row, 0);
        dateGrid->addWidget(p, row, 1);
        return p;
    };
    dtpStartDate = picker(QStringLiteral("dtpStartDate"), QStringLiteral("Start Date"), 0);
    chkStartDisable = Check(dates, dateGrid, 0, 2, QStringLiteral("Disable"), QStringLiteral("StartDisable"),
        QStringLiteral("chkStartDisable"));
    dtpEndDate = picker(QStringLiteral("dtpEndDate"), QStringLiteral("End Date"), 1);
    chkEndDisable = Check(dates, dateGrid, 1, 2, QStringLiteral("Disable"), QStringLiteral("EndDisable"),
        QStringLiteral("chkEndDisable"));
    Body()->addRow(dates);
    for (QWidget *control : std::initializer_list<QWidget *> {dtpStartDate, chkStartDisable, dtpEndDate, chkEndDisable})
        kwa::dataui::trackTouch(control);
    connect(chkStartDisable, &QCheckBox::clicked, this, [this](bool on) { dtpStartDate->setEnabled(!on); });
    connect(chkEndDisable, &QCheckBox::clicked, this, [this](bool on) { dtpEndDate->setEnabled(!on); });

    cbxAllAny = new QComboBox(BodyWidget());
    cbxAllAny->setObjectName(QStringLiteral("cbxAllAny"));
    cbxAllAny->addItems({QStringLiteral("All"), QStringLiteral("Any")});
    Body()->addRow(QStringLiteral("All/Any"), cbxAllAny);
    kwa::dataui::trackTouch(cbxAllAny);

    auto *links = new QGroupBox(QStringLiteral("Link Type"), BodyWidget());
    links->setObjectName(QStringLiteral("grpLinkType"));
    auto *linkGrid = new QGridLayout(links);
    auto *lblNumberHead = new QLabel(QStringLiteral("PLU/DC #"), links);
    auto *lblQuantityHead = new QLabel(QStringLiteral("Req Qty"), links);
    linkGrid->addWidget(lblNumberHead, 0, 2);
    linkGrid->addWidget(lblQuantityHead, 0, 4);
    for (int i = 0; i < Links; ++i) {
        const int row = i + 1;
        linkGrid->addWidget(new QLabel(QString::number(row), links), row, 0);
        cbxLink[i] = new QComboBox(links);
        cbxLink[i]->setObjectName(QStringLiteral("cbxLink%1").arg(row));
        cbxLink[i]->addItems({QStringLiteral("PLU"), QStringLiteral("DC")});
        linkGrid->addWidget(cbxLink[i], row, 1);
        kwa::dataui::trackTouch(cbxLink[i]);
        edtDC[i] = new kwa::dataui::DBEdit(QStringLiteral("DC%1").arg(row), links);
        edtDC[i]->setObjectName(QStringLiteral("edtDC%1").arg(row));
        edtDC[i]->setMaxLength(6);
        edtDC[i]->installEventFilter(this);
        linkGrid->addWidget(edtDC[i], row, 2);
        lblDesc[i] = new QLabel(links);
        lblDesc[i]->setObjectName(QStringLiteral("lblDesc%1").arg(row));
        linkGrid->addWidget(lblDesc[i], row, 3);
        auto *quantity = new kwa::dataui::DBEdit(QStringLiteral("ReqQty%1").arg(row), links);
        quantity->setObjectName(QStringLiteral("edtReqQty%1").arg(row));
        linkGrid->addWidget(quantity, row, 4);
        if (i == 0) {
            lblNumberHead->setBuddy(edtDC[i]);
            lblQuantityHead->setBuddy(quantity);
        }
        connect(cbxLink[i], &QComboBox::activated, this, [this]() { cbxLink1Change(); });
    }
    Body()->addRow(links);
}

TFrmEcrPrgKwa3000Coupon::~TFrmEcrPrgKwa3000Coupon() = default;

int TFrmEcrPrgKwa3000Coupon::StoredYear(int year)
{
    return year < 2000 ? year - 1900 : year - 2000;
}

void TFrmEcrPrgKwa3000Coupon::fillDefaults()
{
    QList<QPair<QString, QVariant>> defaults {{QStringLiteral("CLU"), 0}, {Descriptor, QStringLiteral("coupon")},
        {PriceHalo, 0}, {QStringLiteral("Repeat"), 0}, {QStringLiteral("Discount"), 0}};
    defaults += Falses({QStringLiteral("Tax1"), QStringLiteral("Tax2"), QStringLiteral("Tax3"), QStringLiteral("Tax4"),
        QStringLiteral("Compulsory CLU"), QStringLiteral("Preset"), QStringLiteral("Manager"), QStringLiteral("Net"),
        QStringLiteral("Inactive"), QStringLiteral("Exclusive"), QStringLiteral("Replace Price"),
        QStringLiteral("Display Qty")});
    for (int k = 1; k <= Links; ++k)
        defaults += {{QStringLiteral("DC%1").arg(k), 0}, {QStringLiteral("ReqQty%1").arg(k), 0}};
    FillEmpty(*tblToUse, defaults);
}

void TFrmEcrPrgKwa3000Coupon::FormActivate()
{
    TFrmEcrPrgMntCtrlDtl::FormActivate();
    try {
        if (!tblPLU)
            tblPLU = OpenItemCursor(Prg);
        EnterEditMode();
        if (!Editing(tblToUse))
            return;
        fillDefaults();
        showDate("Start", chkStartDisable, dtpStartDate);
        showDate("End", chkEndDisable, dtpEndDate);
        showChoices();
        cbxLink1Change();
    } catch (const Exception &e) {
        ShowActivationMessage(e.message());
    }
}

void TFrmEcrPrgKwa3000Coupon::showDate(const char *prefix, kwa::dataui::DBCheckBox *disable, TCouponDateEdit *picker)
{
    const QString p = QLatin1String(prefix);
    const int month = tblToUse->fieldByName(p + QStringLiteral("Month")).asInteger();
    const int day = tblToUse->fieldByName(p + QStringLiteral("Day")).asInteger();
    const int year = tblToUse->fieldByName(p + QStringLiteral("Year")).asInteger();
    const auto shown = qScopeGuard([disable, picker]() {
        kwa::dataui::showUntouched(disable);
        kwa::dataui::showUntouched(picker);
    });
    if (month == 0 && day == 0 && year == 0) {
        // No date (zeros or nulls): the box is shown checked, its field left
        // as stored on a stored coupon until the user acts on the box;
        // unchecking it offers today.
        {
            const QSignalBlocker quiet(disable);
            disable->setChecked(true);
        }
        picker->setDate(kwa::prg::Now().date());
        picker->setEnabled(false);
        return;
    }
    // As stored, also when the fields form no date.
    picker->ShowStored(month, day, year);
    picker->setEnabled(!disable->isChecked());
}

std::optional<QDate> TFrmEcrPrgKwa3000Coupon::TypedDate(
    const kwa::dataui::DBCheckBox *disable, const TCouponDateEdit *picker) const
{
    // A checked box writes no date (zeros) on a new coupon or once the user
    // acted on it; a stored coupon's box left alone keeps the date fields.
    if (disable->isChecked())
        return WritesShown(disable) ? std::optional<QDate>(QDate()) : std::nullopt;
    // The stored fields as they are shown: nothing to write.
    if (picker->Unchanged() || (!WritesShown(disable) && !WritesShown(picker)))
        return std::nullopt;
    // A typed date is one of the register's years, never the empty date
    // (that is the Disable box).
    const QDate date = picker->date();
    if (!date.isValid() || date < kwa::prg::FirstRegisterDate() || date > kwa::prg::LastRegisterDate())
        throw Exception(QStringLiteral("'%1' is not a valid date").arg(picker->text()));
    return date;
}

void TFrmEcrPrgKwa3000Coupon::storeDate(
    const char *prefix, const kwa::dataui::DBCheckBox *disable, const std::optional<QDate> &date)
{
    // The box stores what it shows (on a new coupon it shows checked over
    // an empty field).
    if (WritesShown(disable))
        tblToUse->fieldByName(disable->dataField()).setAsBool(disable->isChecked());
    if (!date)
        return;
    const QString p = QLatin1String(prefix);
    const bool none = !date->isValid();
    tblToUse->fieldByName(p + QStringLiteral("Month")).setAsInteger(none ? 0 : date->month());
    tblToUse->fieldByName(p + QStringLiteral("Day")).setAsInteger(none ? 0 : date->day());
    tblToUse->fieldByName(p + QStringLiteral("Year")).setAsInteger(none ? 0 : StoredYear(date->year()));
}

void TFrmEcrPrgKwa3000Coupon::showChoices()
{
    ShowChoice(cbxAllAny, tblToUse->fieldByName(QStringLiteral("AllAny")).asInteger() == 1 ? 0 : 1);
    for (int i = 0; i < Links; ++i)
        ShowChoice(
            cbxLink[i], tblToUse->fieldByName(QStringLiteral("PluDc%1").arg(i + 1)).asInteger() == 2 ? 1 : 0);
}

void TFrmEcrPrgKwa3000Coupon::storeChoices()
{
    if (WritesShown(cbxAllAny))
        tblToUse->fieldByName(QStringLiteral("AllAny")).setAsInteger(cbxAllAny->currentIndex() == 0 ? 1 : 2);
    for (int i = 0; i < Links; ++i)
        if (WritesShown(cbxLink[i]))
            tblToUse->fieldByName(QStringLiteral("PluDc%1").arg(i + 1)).setAsInteger(cbxLink[i]->currentIndex() + 1);
}

void TFrmEcrPrgKwa3000Coupon::cbxLink1Change()
{
    try {
        for (int i = 0; i < Links; ++i)
            lblDesc[i]->setText(cbxLink[i]->currentIndex() == 1
                    ? QString()
                    : TypedItemDescriptor(tblPLU.get(), edtDC[i]->text()));
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
    }
}

bool TFrmEcrPrgKwa3000Coupon::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyRelease) {
        for (QLineEdit *edit : edtDC)
            if (watched == edit)
                cbxLink1Change();
    }
    return TFrmEcrPrgMntCtrlDtl::eventFilter(watched, event);
}

bool TFrmEcrPrgKwa3000Coupon::storeShown()
{
    try {
        EnterEditMode();
        if (!Editing(tblToUse))
            return true;
        // Both dates are checked before either is stored.
        const std::optional<QDate> start = TypedDate(chkStartDisable, dtpStartDate);
        const std::optional<QDate> end = TypedDate(chkEndDisable, dtpEndDate);
        storeDate("Start", chkStartDisable, start);
        storeDate("End", chkEndDisable, end);
        storeChoices();
        return true;
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
        return false;
    }
}

void TFrmEcrPrgKwa3000Coupon::btnOKClick(QObject *sender)
{
    if (!storeShown()) {
        setResult(0);
        return;
    }
    TFrmEcrPrgMntCtrlDtl::btnOKClick(sender);
}

void TFrmEcrPrgKwa3000Coupon::btnCancelClick()
{
    // The choices go back to the row's values and nothing is posted.
    if (Editing(tblToUse))
        showChoices();
    TFrmEcrPrgMntCtrlDtl::btnCancelClick();
}

void TFrmEcrPrgKwa3000Coupon::closeEvent(QCloseEvent *event)
{
    try {
        // A refused value keeps the window open on its field, as for OK.
        if (isVisible() && Editing(tblToUse)) {
            if (!storeShown() || !PostIfEditing()) {
                event->ignore();
                return;
            }
        }
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
        event->ignore();
        return;
    }
    TFrmEcrPrgMntCtrlDtl::closeEvent(event);
}

// --- TFrmEcrPrgKwa3000Coupon224 -----------------------------------------------

TFrmEcrPrgKwa3000Coupon224::TFrmEcrPrgKwa3000Coupon224(
    QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgMntCtrlDtl(owner, prg, table, source)
{
    setObjectName(QStringLiteral("FrmEcrPrgKwa3000Coupon224"));
    if (!prg)
        setWindowTitle(QStringLiteral("Coupons"));
    AddEdit(QStringLiteral("edtDescriptor"), Descriptor, Descriptor, 12);
    edtPriceHalo = AddEdit(QStringLiteral("edtPriceHalo"), PriceHalo, PriceHalo, 7);
    for (int k = 1; k <= 4; ++k)
        AddCheck(QStringLiteral("chkTax%1").arg(k), QStringLiteral("Tax %1").arg(k), QStringLiteral("Tax%1").arg(k));
    for (const char *flag : {"Preset", "Manager", "Net"})
        AddCheck(QStringLiteral("chk") + QLatin1String(flag), QLatin1String(flag), QLatin1String(flag));
    kwa::dataui::AddExitCheck(edtPriceHalo, [this]() { return edtPriceHaloExit(); });
}

void TFrmEcrPrgKwa3000Coupon224::FormActivate()
{
    TFrmEcrPrgMntCtrlDtl::FormActivate();
    if (!Editing(tblToUse))
        return;
    try {
        FillEmpty(*tblToUse,
            QList<QPair<QString, QVariant>> {{Descriptor, QStringLiteral("coupon")}, {PriceHalo, 0}}
                + Falses({QStringLiteral("Tax1"), QStringLiteral("Tax2"), QStringLiteral("Tax3"),
                    QStringLiteral("Tax4"), QStringLiteral("Preset"), QStringLiteral("Manager"), QStringLiteral("Net")}));
    } catch (const Exception &e) {
        ShowActivationMessage(e.message());
    }
}

bool TFrmEcrPrgKwa3000Coupon224::edtPriceHaloExit()
{
    constexpr double Most = kwa::prg::MostCouponPrice;
    if (!Editing(tblToUse))
        return true;
    Field price = tblToUse->fieldByName(PriceHalo);
    if (price.isNull() || price.asFloat() <= Most)
        return true;
    kwa::ui::showMessage(QStringLiteral("Max Value is 9999.99"));
    price.setAsFloat(Most);
    return false;
}

void TFrmEcrPrgKwa3000Coupon224::closeEvent(QCloseEvent *event)
{
    try {
        // A refused value keeps the window open on its field, as for OK.
        if (isVisible() && !PostIfEditing()) {
            event->ignore();
            return;
        }
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
        event->ignore();
        return;
    }
    TFrmEcrPrgMntCtrlDtl::closeEvent(event);
}

void RegisterCouponWindows()
{
    RegisterPrgWindow<TFrmEcrPrgKwa3000Coupon>(QStringLiteral("TFrmEcrPrgKwa3000Coupon"));
    RegisterPrgWindow<TFrmEcrPrgKwa3000Coupon224>(QStringLiteral("TFrmEcrPrgKwa3000Coupon224"));
}
