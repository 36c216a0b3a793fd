#pragma once

#include "programming_ui/frm_ecr_prg_mnt_ctrl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>

// The windows of the register's serial devices: the RS-232 configuration
// (two windows, by record kind), the printer tables and the card reader.
// RegisterRs232ConfigWindows registers all four by their class names.

// An edit on a number field that holds at most `most`: a larger number the
// user leaves is set to the limit with "Max Value is " and the limit.
class TDBMaxEdit : public kwa::dataui::DBEdit
{
    Q_OBJECT

public:
    TDBMaxEdit(const QString &fieldName, int most, QWidget *parent = nullptr);
    int Most() const { return m_most; }
    bool updateRecord() override;

protected:
    void showField() override;

private:
    int m_most;
    bool m_typed = false;
};

// A list of words on a field that shows the field's text as the item of the
// same word (blanks at the ends and case aside), else as the item that
// begins the text ("Enabled" for "Enabled:"); no item when none fits.
class TDBWordComboBox : public kwa::dataui::DBComboBox
{
    Q_OBJECT

public:
    using DBComboBox::DBComboBox;

protected:
    void showField() override;
};

// The controls both RS-232 windows share, on the fields of the table:
// printer types, retries, kitchen video routing, pole display, scale and
// credit card control. The first window sets them in group boxes, the
// 305 window under bold headings with the debit card controls added.
class TFrmEcrPrgKwa3000Rs232ConfigBase : public TFrmEcrPrgMntCtrl
{
    Q_OBJECT

public:
    // The sections (group boxes, or panels under a heading).
    QWidget *grpPrinterTypes = nullptr;
    QWidget *grpRetries = nullptr;
    QWidget *grpKitchenVideo = nullptr;
    QWidget *grpPoleDisplay = nullptr;
    QWidget *grpScale = nullptr;
    QWidget *grpCreditCard = nullptr;

    TDBWordComboBox *cmbPrinterType1 = nullptr;
    TDBWordComboBox *cmbPrinterType2 = nullptr;
    TDBWordComboBox *cmbPrinterType3 = nullptr;
    TDBMaxEdit *edtFirstRetry = nullptr;
    TDBMaxEdit *edtBackUpRetry = nullptr;
    TDBWordComboBox *cmbKvsMethod = nullptr;
    TDBMaxEdit *edtKvsDataPort = nullptr;
    TDBMaxEdit *edtKvsBackUpPort = nullptr;
    TDBMaxEdit *edtPolePort = nullptr;
    TDBMaxEdit *edtMessage1Secs = nullptr;
    TDBMaxEdit *edtMessage2Secs = nullptr;
    kwa::dataui::DBEdit *edtMessage11 = nullptr;
    kwa::dataui::DBEdit *edtMessage12 = nullptr;
    kwa::dataui::DBEdit *edtMessage21 = nullptr;
    kwa::dataui::DBEdit *edtMessage22 = nullptr;
    TDBMaxEdit *edtScalePort = nullptr;
    TDBWordComboBox *cmbScaleEnable = nullptr;
    TDBWordComboBox *cmbScaleAuto = nullptr;
    TDBWordComboBox *cmbManualEntry = nullptr;
    QLabel *lblWeight = nullptr;
    TDBWordComboBox *cmbBaseWeight = nullptr;
    QLabel *lblRounding = nullptr;
    TDBWordComboBox *cmbRounding = nullptr;
    QLabel *lblDecimalPoint = nullptr;
    TDBMaxEdit *edtDecimalPoint = nullptr;
    QLabel *lblRptDecimalPos = nullptr;
    TDBMaxEdit *edtRptDecimalPos = nullptr;
    TDBMaxEdit *edtCreditCardPort = nullptr;
    TDBMaxEdit *edtLogPort = nullptr;
    TDBMaxEdit *edtResponseTimeOut = nullptr;
    QLabel *lblSettlementCopies = nullptr;
    TDBMaxEdit *edtSettlementCopies = nullptr;
    kwa::dataui::DBCheckBox *chkEnableCredit = nullptr;
    kwa::dataui::DBCheckBox *chkPrntCustCpy = nullptr;
    kwa::dataui::DBCheckBox *chkPrntItmsOnRcpt = nullptr;
    kwa::dataui::DBCheckBox *chkRestaurant = nullptr;
    kwa::dataui::DBCheckBox *chkPrntDtlAtBatch = nullptr;

protected:
    // `boxes`: sections as group boxes, else under bold headings.
    TFrmEcrPrgKwa3000Rs232ConfigBase(
        QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source, bool boxes);

    // A new section in the next place of the window's two columns.
    QWidget *AddSection(const QString &name, const QString &caption);
    // A captioned control in the next row of a section.
    QLabel *AddRow(QWidget *section, const QString &caption, QWidget *control);
    TDBMaxEdit *AddNumber(
        QWidget *section, const QString &name, const QString &caption, const QString &field, int maxLength);
    kwa::dataui::DBEdit *AddTextEdit(
        QWidget *section, const QString &name, const QString &caption, const QString &field);
    TDBWordComboBox *AddList(QWidget *section, const QString &name, const QString &caption,
        const QString &field, const QStringList &items);
    kwa::dataui::DBCheckBox *AddFlag(
        QWidget *section, const QString &name, const QString &caption, const QString &field);

private:
    bool m_boxes;
    QGridLayout *m_sections = nullptr;
    int m_sectionCount = 0;
};

// The window of the 122, 116 and 124-byte records. Its activation shows the
// controls of the register's firmware and leaves the table as it is (the
// first change of a control starts editing).
class TFrmEcrPrgKwa3000Rs232Config : public TFrmEcrPrgKwa3000Rs232ConfigBase
{
    Q_OBJECT

public:
    TFrmEcrPrgKwa3000Rs232Config(
        QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);

    void FormActivate() override;
    // The rule of a firmware name (1 to 5), by ordinal comparison: up to
    // "2.22 Z", "2.22Z1" to "2.23 Z", "2.24", above "2.24" and below "3.02",
    // anything else.
    static int FirmwareRule(const QString &romName);
    // Shows the controls of a rule.
    void ApplyFirmwareRule(int rule);
    // The firmware name of the register that owns the program ("" without).
    QString RomName() const;
};

// The window of the 3.04 record: every control always shown, with the debit
// card reader and the two receipt flags; the base activation.
class TFrmEcrPrgKwa3000Rs232Config305 : public TFrmEcrPrgKwa3000Rs232ConfigBase
{
    Q_OBJECT

public:
    TFrmEcrPrgKwa3000Rs232Config305(
        QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);

    QWidget *grpDebitCard = nullptr;
    TDBMaxEdit *edtDbtCrdPort = nullptr;
    TDBMaxEdit *edtDbtLogPort = nullptr;
    kwa::dataui::DBCheckBox *chkPrntXOnAcctNum = nullptr;
    kwa::dataui::DBCheckBox *chkPrntExpDate = nullptr;
};

// Registers the RS-232 windows, the printer table window and the card reader
// window.
void RegisterRs232ConfigWindows();
