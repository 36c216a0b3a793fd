#include "programming_ui/frm_ecr_prg_kwa3000_employee.h"

#include "platform/dataui/user_touch.h"
#include "platform/ui/message_dialogs.h"
#include "registers/ecr.h"
#include "registers/ecr_prg.h"

#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSignalBlocker>

using kwa::dataui::DBEdit;
using kwa::db::Table;

namespace {

// An edit of a field whose display text is masked: the stored text while the
// edit has the focus, the masked one otherwise.
class SecretEdit : public DBEdit
{
public:
    using DBEdit::DBEdit;

protected:
    void showField() override
    {
        DBEdit::showField();
        if (m_inside && field().isValid())
            setText(field().text());
    }
    void focusInEvent(QFocusEvent *event) override
    {
        DBEdit::focusInEvent(event);
        m_inside = true;
        showField();
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        DBEdit::focusOutEvent(event);
        m_inside = false;
        showField();
    }

private:
    bool m_inside = false;
};

const QString NotAssigned = QStringLiteral("Not Assigned");

// Reads every row of a program's table into two lists after their "none"
// entries, and closes the table.
void ReadRows(tEcrPrg &prg, const char *textField, QStringList &numbers, QStringList &texts, bool asNumber)
{
    Table *table = nullptr;
    prg.OpenTable(table);
    try {
        for (bool more = table->first(); more; more = table->next()) {
            numbers.append(table->fieldByName(QStringLiteral("Number")).asString());
            const kwa::db::Field text = table->fieldByName(QLatin1String(textField));
            texts.append(asNumber ? QString::number(text.asFloat(), 'g', 15) : text.asString());
        }
    } catch (...) {
        table->close();
        throw;
    }
    table->close();
}

} // namespace

TfrmEcrPrgKwa3000Employee::TfrmEcrPrgKwa3000Employee(
    QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgMntCtrlDtl(owner, prg, table, source)
{
    setObjectName(QStringLiteral("frmEcrPrgKwa3000Employee"));
    if (!prg)
        setWindowTitle(QStringLiteral("Employee"));

    DBEdit1 = AddEdit(QStringLiteral("DBEdit1"), QStringLiteral("Descriptor"), QStringLiteral("Name"));
    DBEdit2 = AddEdit(QStringLiteral("DBEdit2"), QStringLiteral("Code"), QStringLiteral("Number"), 11);
    edtKey = AddEdit(QStringLiteral("edtKey"), QStringLiteral("Key"), QStringLiteral("Key"), 10);
    DBEdit11 = new SecretEdit(QStringLiteral("SS Num"), BodyWidget());
    DBEdit11->setObjectName(QStringLiteral("DBEdit11"));
    DBEdit11->setMaxLength(10);
    Body()->addRow(QStringLiteral("SSN"), DBEdit11);
    DBEdit12 = AddEdit(QStringLiteral("DBEdit12"), QStringLiteral("Cashier Code"), QStringLiteral("Cashier Code"), 3);
    DBEdit13 = AddEdit(QStringLiteral("DBEdit13"), QStringLiteral("Authority Level"), QStringLiteral("Authority Level"), 2);
    const QStringList entry {QStringLiteral("Optional"), QStringLiteral("Compulsory")};
    cbxEntry = AddCombo(QStringLiteral("cbxEntry"), QStringLiteral("Job Code Entry"), QStringLiteral("Job Entry"), entry);
    cbxTips = AddCombo(QStringLiteral("cbxTips"), QStringLiteral("Tips"), QStringLiteral("Tips Entry"), entry);

    const auto group = [this](const char *name, const char *caption, const char *label, QComboBox *(&numbers)[4],
                           const char *numberName, QComboBox *(&texts)[4], const char *textName) {
        auto *box = new QGroupBox(QLatin1String(caption), BodyWidget());
        box->setObjectName(QLatin1String(name));
        auto *grid = new QGridLayout(box);
        for (int i = 0; i < 4; ++i) {
            auto *caption = new QLabel(QStringLiteral("%1 %2").arg(QLatin1String(label)).arg(i + 1), box);
            grid->addWidget(caption, i, 0);
            numbers[i] = new QComboBox(box);
            caption->setBuddy(numbers[i]);
            numbers[i]->setObjectName(QStringLiteral("%1%2").arg(QLatin1String(numberName)).arg(i + 1));
            texts[i] = new QComboBox(box);
            texts[i]->setObjectName(QStringLiteral("%1%2").arg(QLatin1String(textName)).arg(i + 1));
            grid->addWidget(numbers[i], i, 1);
            grid->addWidget(texts[i], i, 2);
            kwa::dataui::trackTouch(numbers[i]);
            kwa::dataui::trackTouch(texts[i]);
        }
        Body()->addRow(box);
    };
    group("grpJobCodes", "Job Code Numbers", "Job", cbxJob, "cbxJob", cbxDesc, "cbxDesc");
    group("grpPayRates", "Pay Rate Numbers", "Rate", cbxRCode, "cbxRCode", cbxRate, "cbxRate");

    for (int i = 0; i < 4; ++i) {
        connect(cbxJob[i], &QComboBox::currentIndexChanged, this, [this]() { Follow(cbxJob, cbxDesc); });
        connect(cbxDesc[i], &QComboBox::currentIndexChanged, this, [this]() { Follow(cbxDesc, cbxJob); });
        connect(cbxRCode[i], &QComboBox::currentIndexChanged, this, [this]() { Follow(cbxRCode, cbxRate); });
        connect(cbxRate[i], &QComboBox::currentIndexChanged, this, [this]() { Follow(cbxRate, cbxRCode); });
    }
}

void TfrmEcrPrgKwa3000Employee::Follow(QComboBox *const *from, QComboBox *const *to)
{
    for (int i = 0; i < 4; ++i) {
        const QSignalBlocker block(to[i]);
        to[i]->setCurrentIndex(from[i]->currentIndex());
    }
}

bool TfrmEcrPrgKwa3000Employee::LoadLists()
{
    JobNumbers = {QStringLiteral("0")};
    JobNames = {NotAssigned};
    RateNumbers = {QStringLiteral("0")};
    Rates = {NotAssigned};
    const TObject *ecr = Prg ? Prg->Owner() : nullptr;
    const auto *driver = dynamic_cast<const tEcr *>(ecr);
    const QString rom = driver ? driver->RomName() : QString();
    const bool v304 = rom == QLatin1String("3.04") || rom == QLatin1String("3.05");
    tEcrPrg *jobCodes = tEcr::FindPrgByClassName(
        ecr, v304 ? QStringLiteral("tEcrPrgKwa3000JobCodes304") : QStringLiteral("tEcrPrgKwa3000JobCodes"));
    tEcrPrg *payRates = tEcr::FindPrgByClassName(
        ecr, v304 ? QStringLiteral("tEcrPrgKwa3000PayRates304") : QStringLiteral("tEcrPrgKwa3000PayRates"));
    try {
        if (!jobCodes || !payRates)
            throw Exception(QStringLiteral("no time and attendance programs"));
        ReadRows(*jobCodes, "Descriptor", JobNumbers, JobNames, false);
        ReadRows(*payRates, "Rate", RateNumbers, Rates, true);
    } catch (const Exception &) {
        JobNumbers.clear();
        JobNames.clear();
        RateNumbers.clear();
        Rates.clear();
        // The window stays, without the lists: the record's other fields are
        // edited as ever and OK keeps the stored jobs and rates.
        ShowActivationMessage(QStringLiteral("Could not open Job Codes table and/or Pay Rates table"));
        return false;
    }
    return true;
}

void TfrmEcrPrgKwa3000Employee::FillBoxes()
{
    // A stored record, or the new one being inserted.
    const bool record = tblToUse && tblToUse->isOpen()
        && (tblToUse->hasCurrentRow() || tblToUse->state() == kwa::db::Table::Insert);
    const auto position = [this, record](const QString &field, int count) {
        if (!record)
            return -1;
        const kwa::db::Field f = tblToUse->fieldByName(field);
        const int value = f.isNull() ? 0 : f.asInteger();
        return value >= 0 && value < count ? value : -1;
    };
    for (int i = 0; i < 4; ++i) {
        const int job = position(QStringLiteral("Job Code%1").arg(i + 1), int(JobNumbers.size()));
        const int rate = position(QStringLiteral("Pay Rate%1").arg(i + 1), int(RateNumbers.size()));
        const struct
        {
            QComboBox *box;
            const QStringList &items;
            int at;
        } fills[] = {{cbxJob[i], JobNumbers, job}, {cbxDesc[i], JobNames, job}, {cbxRCode[i], RateNumbers, rate},
            {cbxRate[i], Rates, rate}};
        for (const auto &fill : fills) {
            const QSignalBlocker block(fill.box);
            fill.box->clear();
            fill.box->addItems(fill.items);
            fill.box->setCurrentIndex(fill.at);
            kwa::dataui::showUntouched(fill.box);
        }
    }
}

void TfrmEcrPrgKwa3000Employee::FormActivate()
{
    TFrmEcrPrgMntCtrlDtl::FormActivate();
    LoadLists();
    FillBoxes();
}

void TfrmEcrPrgKwa3000Employee::btnOKClick(QObject *sender)
{
    try {
        if (tblToUse && tblToUse->isOpen()) {
            EnterEditMode();
            for (int i = 0; i < 4; ++i) {
                const struct
                {
                    QString field;
                    QComboBox *number;
                    QComboBox *text;
                } pairs[] = {{QStringLiteral("Job Code%1").arg(i + 1), cbxJob[i], cbxDesc[i]},
                    {QStringLiteral("Pay Rate%1").arg(i + 1), cbxRCode[i], cbxRate[i]}};
                for (const auto &pair : pairs) {
                    // No choice, or a pair left alone on a stored record: the
                    // stored number stands.
                    const int chosen = pair.number->currentIndex();
                    if (chosen >= 0 && (WritesShown(pair.number) || WritesShown(pair.text)))
                        tblToUse->fieldByName(pair.field).setAsInteger(chosen);
                }
            }
        }
    } catch (const Exception &e) {
        setResult(0);
        kwa::ui::showMessage(e.message());
        return;
    }
    TFrmEcrPrgMntCtrlDtl::btnOKClick(sender);
}
