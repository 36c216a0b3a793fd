/*
 * Builds the windows that edit a register's serial port settings: printers, retries, kitchen
 * video, pole display, scale and cards. The base constructor lays out the sections, and its
 * helpers each create a control bound to one field of the table and hand it to AddRow, which
 * places it in its section's grid. Number edits cap what the user typed just before it goes to the
 * record, and word lists pick the item that fits the stored text. One window hides controls by the
 * register's ROM name on activation; the other adds debit card settings to the same base.
 */
#include "programming_ui/frm_ecr_prg_kwa3000_rs232_config_fm.h"

#include "platform/ui/message_dialogs.h"
#include "programming_ui/frm_ecr_prg_kwa3000_card_reader_fm.h"
#include "programming_ui/frm_ecr_prg_kwa3000_prntr_tbl_fm.h"
#include "registers/ecr.h"
#include "registers/ecr_prg.h"

#include <QGroupBox>
#include <QSignalBlocker>

using kwa::dataui::DBCheckBox;
using kwa::dataui::DBEdit;

namespace {

// The largest number a packed BCD field of `bytes` bytes holds.
constexpr int MostOfBcd(int bytes)
{
    // Packed BCD holds two decimal digits in a byte, so one byte ends at 99 and two bytes at 9999.
    // Every argument other than 1 gets the two-byte limit.
    return bytes == 1 ? 99 : 9999;
}

// The three printer type lists share these words, so a printer added here appears in all of them.
const QStringList &PrinterWords()
{
    static const QStringList words = {QStringLiteral("IDP3541"), QStringLiteral("DP8340"),
        QStringLiteral("TM-300"), QStringLiteral("TM-T80")};
    return words;
}

} // namespace

// --- TDBMaxEdit ---------------------------------------------------------------

TDBMaxEdit::TDBMaxEdit(const QString &fieldName, int most, QWidget *parent)
    : DBEdit(fieldName, parent)
    , m_most(most)
{
    // Qt emits textEdited for the user's edits but not for setText, so showing a stored value or
    // putting in the corrected one does not count as typing.
    connect(this, &QLineEdit::textEdited, this, [this]() { m_typed = true; });
}

void TDBMaxEdit::showField()
{
    // The text about to be shown comes from the record, so an earlier edit must no longer trigger
    // the check in updateRecord.
    m_typed = false;
    DBEdit::showField();
}

// Caps a typed number before DBEdit writes it. With a limit of 99, a typed 150 brings up "Max
// Value is 99" and the text becomes 99, which is what the base class then finds. A stored value
// above the limit that nobody edited passes without a message, and text that does not parse as a
// number goes to DBEdit as it is.
bool TDBMaxEdit::updateRecord()
{
    if (m_typed) {
        // Cleared before the message appears, so a further call made while the message is open
        // does not check the same edit and report it a second time.
        m_typed = false;
        bool ok = false;
        const qlonglong value = text().trimmed().toLongLong(&ok);
        if (ok && value > m_most) {
            kwa::ui::showMessage(QStringLiteral("Max Value is %1").arg(m_most));
            setText(QString::number(m_most));
        }
    }
    return DBEdit::updateRecord();
}

// --- TDBWordComboBox ----------------------------------------------------------

void TDBWordComboBox::showField()
{
    // Chooses the list item for the stored text in two passes, an exact match first and then a
    // match on the beginning. A field that is not valid counts as empty text.
    const kwa::db::Field f = field();
    // Selecting an item to show a record is not a choice by the user, so the list's change signals
    // are held back until this method returns.
    const QSignalBlocker block(this);
    const QString text = f.isValid() ? f.text().trimmed() : QString();
    int at = -1;
    // Both sides are trimmed and case is ignored, so the item "Pounds ", which ends in a space,
    // matches a stored "pounds". The loop stops at the first match.
    for (int i = 0; i < count() && at < 0; ++i)
        if (itemText(i).trimmed().compare(text, Qt::CaseInsensitive) == 0)
            at = i;
    // Runs only when no item matched exactly. A stored "DP8340X" would select "DP8340", because
    // the stored text starts with the item.
    for (int i = 0; i < count() && at < 0 && !text.isEmpty(); ++i) {
        const QString item = itemText(i).trimmed();
        // Every text starts with the empty string, so without the first test an empty item would
        // match whatever is stored.
        if (!item.isEmpty() && text.startsWith(item, Qt::CaseInsensitive))
            at = i;
    }
    // An index of -1 leaves the list without a choice, so a stored word that is not in the list is
    // not shown as some other item.
    setCurrentIndex(at);
}

// --- TFrmEcrPrgKwa3000Rs232ConfigBase -----------------------------------------

TFrmEcrPrgKwa3000Rs232ConfigBase::TFrmEcrPrgKwa3000Rs232ConfigBase(
    QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source, bool boxes)
    : TFrmEcrPrgMntCtrl(owner, prg, table, source)
    , m_boxes(boxes)
{
    // The grid must exist before the first AddSection, which places its section there. Sections
    // fill two columns in the order they are added, so moving a block below also moves its section
    // on the screen.
    auto *sections = new QWidget(BodyWidget());
    sections->setObjectName(QStringLiteral("PnlSections"));
    m_sections = new QGridLayout(sections);
    m_sections->setContentsMargins(0, 0, 0, 0);
    Body()->addRow(sections);

    grpPrinterTypes = AddSection(QStringLiteral("grpPrinterTypes"),
        boxes ? QStringLiteral("Printer Types") : QStringLiteral("Printer Type"));
    cmbPrinterType1 = AddList(grpPrinterTypes, QStringLiteral("cmbPrinterType1"), QStringLiteral("One"),
        QStringLiteral("Printer Type1"), PrinterWords());
    cmbPrinterType2 = AddList(grpPrinterTypes, QStringLiteral("cmbPrinterType2"), QStringLiteral("Two"),
        QStringLiteral("printer Type2"), PrinterWords());
    cmbPrinterType3 = AddList(grpPrinterTypes, QStringLiteral("cmbPrinterType3"), QStringLiteral("Three"),
        QStringLiteral("printer Type3"), PrinterWords());

    grpRetries = AddSection(QStringLiteral("grpRetries"), QStringLiteral("Retries"));
    // A length of 0 sets no limit on the characters typed; the value is then held only by the
    // check in TDBMaxEdit, here at 99.
    edtFirstRetry = AddNumber(grpRetries, QStringLiteral("edtFirstRetry"), QStringLiteral("Primary"),
        QStringLiteral("Print First Retry"), 0);
    edtBackUpRetry = AddNumber(grpRetries, QStringLiteral("edtBackUpRetry"), QStringLiteral("Backup"),
        QStringLiteral("Print Back-Up Retry"), 0);

    grpKitchenVideo = AddSection(QStringLiteral("grpKitchenVideo"), QStringLiteral("Kitchen Video Routing"));
    cmbKvsMethod = AddList(grpKitchenVideo, QStringLiteral("cmbKvsMethod"), QStringLiteral("Method"),
        QStringLiteral("KVS Method"),
        {QStringLiteral("Line"), QStringLiteral("Subtotal"), QStringLiteral("Tender")});
    edtKvsDataPort = AddNumber(grpKitchenVideo, QStringLiteral("edtKvsDataPort"),
        QStringLiteral("Primary Port"), QStringLiteral("KVS Data Port"), 0);
    edtKvsBackUpPort = AddNumber(grpKitchenVideo, QStringLiteral("edtKvsBackUpPort"),
        QStringLiteral("Backup Port"), QStringLiteral("KVS Back-Up Port"), 0);

    grpPoleDisplay = AddSection(QStringLiteral("grpPoleDisplay"), QStringLiteral("Pole Display"));
    // With one character the largest number that can be typed is 9, so the limit of 99 is never
    // reached here.
    edtPolePort = AddNumber(
        grpPoleDisplay, QStringLiteral("edtPolePort"), QStringLiteral("Port"), QStringLiteral("Port"), 1);
    edtMessage1Secs = AddNumber(grpPoleDisplay, QStringLiteral("edtMessage1Secs"),
        QStringLiteral("Message Second 1"), QStringLiteral("Message1Secs"), 2);
    edtMessage2Secs = AddNumber(grpPoleDisplay, QStringLiteral("edtMessage2Secs"),
        QStringLiteral("Message Second 2"), QStringLiteral("Message2Secs"), 2);
    edtMessage11 = AddTextEdit(grpPoleDisplay, QStringLiteral("edtMessage11"), QStringLiteral("Message 1-1"),
        QStringLiteral("Message1-1"));
    edtMessage12 = AddTextEdit(grpPoleDisplay, QStringLiteral("edtMessage12"), QStringLiteral("Message 1-2"),
        QStringLiteral("Message1-2"));
    edtMessage21 = AddTextEdit(grpPoleDisplay, QStringLiteral("edtMessage21"), QStringLiteral("Message 2-1"),
        QStringLiteral("Message2-1"));
    edtMessage22 = AddTextEdit(grpPoleDisplay, QStringLiteral("edtMessage22"), QStringLiteral("Message 2-2"),
        QStringLiteral("Message2-2"));

    grpScale = AddSection(QStringLiteral("grpScale"), QStringLiteral("Scale"));
    edtScalePort = AddNumber(
        grpScale, QStringLiteral("edtScalePort"), QStringLiteral("Port"), QStringLiteral("Scale Port"), 1);
    cmbScaleEnable = AddList(grpScale, QStringLiteral("cmbScaleEnable"),
        boxes ? QStringLiteral("Scale") : QStringLiteral("Enable"), QStringLiteral("ScaleEnable"),
        {QStringLiteral("Enabled"), QStringLiteral("Disabled")});
    cmbScaleAuto = AddList(grpScale, QStringLiteral("cmbScaleAuto"),
        boxes ? QStringLiteral("Scale") : QStringLiteral("Auto"), QStringLiteral("ScaleAuto"),
        {QStringLiteral("Manual Entry"), QStringLiteral("Automatic Entry")});
    cmbManualEntry = AddList(grpScale, QStringLiteral("cmbManualEntry"), QStringLiteral("Manual Entry"),
        QStringLiteral("ManualEntry"), {QStringLiteral("Allowed"), QStringLiteral("Disallowed")});
    cmbBaseWeight = AddList(grpScale, QStringLiteral("cmbBaseWeight"), QStringLiteral("Weight"),
        QStringLiteral("BaseWeight"), {QStringLiteral("Pounds "), QStringLiteral("Kilograms")});
    // AddRow leaves the label in the control's "label" property. It is kept as a member for the
    // rows that ApplyFirmwareRule shows and hides, so that label and control disappear together.
    lblWeight = qobject_cast<QLabel *>(cmbBaseWeight->property("label").value<QObject *>());
    cmbRounding = AddList(grpScale, QStringLiteral("cmbRounding"), QStringLiteral("Rounding"),
        QStringLiteral("Rounding"),
        {QStringLiteral("Up"), QStringLiteral("Down"), QStringLiteral("Standard")});
    lblRounding = qobject_cast<QLabel *>(cmbRounding->property("label").value<QObject *>());
    edtDecimalPoint = AddNumber(grpScale, QStringLiteral("edtDecimalPoint"), QStringLiteral("Decimal Point"),
        QStringLiteral("Decimal Point for Weight"), 1);
    lblDecimalPoint = qobject_cast<QLabel *>(edtDecimalPoint->property("label").value<QObject *>());
    edtRptDecimalPos = AddNumber(grpScale, QStringLiteral("edtRptDecimalPos"),
        QStringLiteral("Rpt Decimal Pos"), QStringLiteral("Dec Pos on Reports"), 1);
    lblRptDecimalPos = qobject_cast<QLabel *>(edtRptDecimalPos->property("label").value<QObject *>());

    grpCreditCard = AddSection(QStringLiteral("grpCreditCard"), QStringLiteral("Credit Card Control"));
    edtCreditCardPort = AddNumber(grpCreditCard, QStringLiteral("edtCreditCardPort"),
        QStringLiteral("Credit Card Port"), QStringLiteral("CrdtCrdPort"), 3);
    edtLogPort = AddNumber(grpCreditCard, QStringLiteral("edtLogPort"), QStringLiteral("Log Port"),
        QStringLiteral("LogPort"), 1);
    edtResponseTimeOut = AddNumber(grpCreditCard, QStringLiteral("edtResponseTimeOut"),
        QStringLiteral("Response Time Out"), QStringLiteral("RspTimOut"), 2);
    // Five characters fit, but the field is one byte: a typed 12345 is corrected to 99 when the
    // record is updated.
    edtSettlementCopies = AddNumber(grpCreditCard, QStringLiteral("edtSettlementCopies"),
        QStringLiteral("Settlement Copies"), QStringLiteral("StlmntCps"), 5);
    lblSettlementCopies = qobject_cast<QLabel *>(edtSettlementCopies->property("label").value<QObject *>());
    chkEnableCredit = AddFlag(grpCreditCard, QStringLiteral("chkEnableCredit"),
        QStringLiteral("Enable Credit"), QStringLiteral("EnableCredit"));
    chkPrntCustCpy = AddFlag(grpCreditCard, QStringLiteral("chkPrntCustCpy"),
        QStringLiteral("Print Customer Copy"), QStringLiteral("PrntCustCpy"));
    chkPrntItmsOnRcpt = AddFlag(grpCreditCard, QStringLiteral("chkPrntItmsOnRcpt"),
        QStringLiteral("Print Items on Receipt"), QStringLiteral("PrntItmsOnRcpt"));
    chkRestaurant = AddFlag(grpCreditCard, QStringLiteral("chkRestaurant"), QStringLiteral("Restaurant"),
        QStringLiteral("Restaurant"));
    chkPrntDtlAtBatch = AddFlag(grpCreditCard, QStringLiteral("chkPrntDtlAtBatch"),
        QStringLiteral("Print Detail at Batch"), QStringLiteral("PrntDtlAtBatch"));
}

// Creates an empty section and places it in the next free cell. The section carries its own row
// counter in the "nextRow" property, which AddRow reads and advances, so rows can still be added
// after other sections have been created.
QWidget *TFrmEcrPrgKwa3000Rs232ConfigBase::AddSection(const QString &name, const QString &caption)
{
    QWidget *section;
    QGridLayout *grid;
    if (m_boxes) {
        section = new QGroupBox(caption, m_sections->parentWidget());
        grid = new QGridLayout(section);
        // A group box draws its caption in its frame, so the controls can start in row 0.
        section->setProperty("nextRow", 0);
    } else {
        section = new QWidget(m_sections->parentWidget());
        grid = new QGridLayout(section);
        auto *heading = new QLabel(caption, section);
        heading->setObjectName(name + QStringLiteral("Heading"));
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
        // Without a box the caption is a bold label across both columns of row 0, which is why the
        // controls start in row 1 here.
        grid->addWidget(heading, 0, 0, 1, 2);
        section->setProperty("nextRow", 1);
    }
    section->setObjectName(name);
    grid->setAlignment(Qt::AlignTop);
    // Two sections share a row: the fifth one has count 4 and goes to row 2, column 0, and the
    // sixth to row 2, column 1. Top alignment keeps a short section level with the top of a taller
    // neighbour.
    m_sections->addWidget(section, m_sectionCount / 2, m_sectionCount % 2, Qt::AlignTop);
    ++m_sectionCount;
    return section;
}

// Puts a control in the section's next row and returns its label, or null when the caption is a
// null string. The control needs its object name beforehand, because the label's name is made from
// it.
QLabel *TFrmEcrPrgKwa3000Rs232ConfigBase::AddRow(QWidget *section, const QString &caption, QWidget *control)
{
    // The cast is not checked, so the section must be one made by AddSection, which gives each of
    // its sections a QGridLayout.
    auto *grid = static_cast<QGridLayout *>(section->layout());
    const int row = section->property("nextRow").toInt();
    section->setProperty("nextRow", row + 1);
    // The test is for a null string, not an empty one: QString() lets the control span both
    // columns, while an empty literal would still create a label.
    if (caption.isNull()) {
        grid->addWidget(control, row, 0, 1, 2);
        return nullptr;
    }
    auto *label = new QLabel(caption, section);
    // Drops the three-letter prefix of the control's name, so "edtPolePort" gives "lblPolePort".
    label->setObjectName(QStringLiteral("lbl") + control->objectName().mid(3));
    label->setBuddy(control);
    grid->addWidget(label, row, 0);
    grid->addWidget(control, row, 1);
    // Stored as a plain QObject pointer, so it has to be read back with that same type and then
    // cast to QLabel, as the base constructor does.
    control->setProperty("label", QVariant::fromValue<QObject *>(label));
    return label;
}

TDBMaxEdit *TFrmEcrPrgKwa3000Rs232ConfigBase::AddNumber(
    QWidget *section, const QString &name, const QString &caption, const QString &field, int maxLength)
{
    // The ports of the kitchen video and the credit card port are two-byte
    // numbers in the record; every other number is one byte.
    const bool twoBytes = field == QLatin1String("KVS Data Port")
        || field == QLatin1String("KVS Back-Up Port") || field == QLatin1String("CrdtCrdPort");
    // The limit follows from the field name, compared exactly and with case. A further two-byte
    // field has to be added to the test above, or its numbers will be cut to 99.
    auto *edit = new TDBMaxEdit(field, MostOfBcd(twoBytes ? 2 : 1), section);
    edit->setObjectName(name);
    if (maxLength > 0)
        edit->setMaxLength(maxLength);
    AddRow(section, caption, edit);
    return edit;
}

DBEdit *TFrmEcrPrgKwa3000Rs232ConfigBase::AddTextEdit(
    QWidget *section, const QString &name, const QString &caption, const QString &field)
{
    auto *edit = new DBEdit(field, section);
    edit->setObjectName(name);
    AddRow(section, caption, edit);
    return edit;
}

TDBWordComboBox *TFrmEcrPrgKwa3000Rs232ConfigBase::AddList(QWidget *section, const QString &name,
    const QString &caption, const QString &field, const QStringList &items)
{
    auto *list = new TDBWordComboBox(field, section);
    list->setObjectName(name);
    list->addItems(items);
    AddRow(section, caption, list);
    return list;
}

DBCheckBox *TFrmEcrPrgKwa3000Rs232ConfigBase::AddFlag(
    QWidget *section, const QString &name, const QString &caption, const QString &field)
{
    auto *check = new DBCheckBox(caption, field, section);
    check->setObjectName(name);
    // A check box carries its own caption, so the null string asks AddRow for no label and the
    // full width of the section.
    AddRow(section, QString(), check);
    return check;
}

// --- TFrmEcrPrgKwa3000Rs232Config ---------------------------------------------

TFrmEcrPrgKwa3000Rs232Config::TFrmEcrPrgKwa3000Rs232Config(
    QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgKwa3000Rs232ConfigBase(owner, prg, table, source, true)
{
    setObjectName(QStringLiteral("FrmEcrPrgKwa3000Rs232Config"));
}

// Finds the register through the program's owner. Without a program, or with an owner that is not
// a tEcr, the name is empty; that sorts before every other text, so FirmwareRule answers 1.
QString TFrmEcrPrgKwa3000Rs232Config::RomName() const
{
    const TObject *owner = Prg ? Prg->Owner() : nullptr;
    return owner && owner->Is<tEcr>() ? static_cast<const tEcr *>(owner)->RomName() : QString();
}

// Sorts a ROM name into one of five rules by comparing it as text, character by character and with
// case, not as a number. A space sorts before letters, so "2.22 Z" still gets rule 1 while
// "2.22Z1" gets rule 2. "2.23" also gets 2, "2.24" alone gets 3, "2.24A" and "3.01" get 4, and
// "3.02" gets 5.
int TFrmEcrPrgKwa3000Rs232Config::FirmwareRule(const QString &romName)
{
    const auto cmp = [&romName](const char *text) { return romName.compare(QLatin1String(text)); };
    if (cmp("2.22 Z") <= 0)
        return 1;
    if (cmp("2.22Z1") >= 0 && cmp("2.23 Z") <= 0)
        return 2;
    if (cmp("2.24") == 0)
        return 3;
    if (cmp("2.24") > 0 && cmp("3.02") < 0)
        return 4;
    // Takes every name that none of the tests above accepted, so the order and the bounds of those
    // tests decide what arrives here.
    return 5;
}

// Each rule shows what the lower ones show and more: 2 adds the weight, rounding and decimal rows
// of the scale, 3 the credit card section, 4 the settlement copies and 5 the detail at batch.
// Visibility is set in both directions, so a later call with another rule brings hidden controls
// back.
void TFrmEcrPrgKwa3000Rs232Config::ApplyFirmwareRule(int rule)
{
    grpCreditCard->setVisible(rule >= 3);
    if (rule >= 3)
        grpCreditCard->setMinimumHeight(rule == 3 ? 102 : 137);
    // The scale section needs the greater height from rule 2 on, when the four additional rows
    // below become visible.
    grpScale->setMinimumHeight(rule == 1 ? 123 : 233);
    // The casts give all the entries one type; a braced list of different pointer types would not
    // compile in this loop.
    for (QWidget *w : {static_cast<QWidget *>(lblWeight), static_cast<QWidget *>(cmbBaseWeight),
             static_cast<QWidget *>(lblRounding), static_cast<QWidget *>(cmbRounding),
             static_cast<QWidget *>(lblDecimalPoint), static_cast<QWidget *>(edtDecimalPoint),
             static_cast<QWidget *>(lblRptDecimalPos), static_cast<QWidget *>(edtRptDecimalPos)})
        w->setVisible(rule >= 2);
    lblSettlementCopies->setVisible(rule >= 4);
    edtSettlementCopies->setVisible(rule >= 4);
    chkPrntDtlAtBatch->setVisible(rule == 5);
}

// The rule is worked out again on each activation, so the window follows the ROM name the register
// has at that moment.
void TFrmEcrPrgKwa3000Rs232Config::FormActivate()
{
    // Only the controls change: the table is left as it is.
    ApplyFirmwareRule(FirmwareRule(RomName()));
}

// --- TFrmEcrPrgKwa3000Rs232Config305 ------------------------------------------

TFrmEcrPrgKwa3000Rs232Config305::TFrmEcrPrgKwa3000Rs232Config305(
    QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgKwa3000Rs232ConfigBase(owner, prg, table, source, false)
{
    setObjectName(QStringLiteral("FrmEcrPrgKwa3000Rs232Config305"));
    // The base constructor has already filled the credit card section, so these two flags continue
    // below its last row.
    chkPrntXOnAcctNum = AddFlag(grpCreditCard, QStringLiteral("chkPrntXOnAcctNum"),
        QStringLiteral("Print X on Account Number"), QStringLiteral("PrntXOnAcctNum"));
    chkPrntExpDate = AddFlag(grpCreditCard, QStringLiteral("chkPrntExpDate"),
        QStringLiteral("Print Expiration Date"), QStringLiteral("PrntExpDate"));
    // This is the seventh section, so it starts a new row on the left, at row 3, column 0.
    grpDebitCard = AddSection(QStringLiteral("grpDebitCard"), QStringLiteral("Debit Card Control"));
    edtDbtCrdPort = AddNumber(grpDebitCard, QStringLiteral("edtDbtCrdPort"), QStringLiteral("Reader Port"),
        QStringLiteral("DbtCrdPort"), 0);
    edtDbtLogPort = AddNumber(grpDebitCard, QStringLiteral("edtDbtLogPort"), QStringLiteral("Log Port"),
        QStringLiteral("DbtLogPort"), 0);
}

// --- Registration -------------------------------------------------------------

void RegisterRs232ConfigWindows()
{
    // Each class is registered together with its name as text. The compiler does not compare the
    // two, so renaming a class leaves the text as it was.
    RegisterPrgWindow<TFrmEcrPrgKwa3000Rs232Config>(QStringLiteral("TFrmEcrPrgKwa3000Rs232Config"));
    RegisterPrgWindow<TFrmEcrPrgKwa3000Rs232Config305>(QStringLiteral("TFrmEcrPrgKwa3000Rs232Config305"));
    RegisterPrgWindow<TFmEcrPrgKwa3000PrntrTbl>(QStringLiteral("TFmEcrPrgKwa3000PrntrTbl"));
    RegisterPrgWindow<TFrmEcrPrgKwa3000CardReader>(QStringLiteral("TFrmEcrPrgKwa3000CardReader"));
}
