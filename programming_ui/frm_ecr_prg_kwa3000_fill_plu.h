#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QHash>
#include <QLineEdit>
#include <QRadioButton>

// The two windows of Fill Blanks (the item grid's "&Fill Blanks"): the choice
// between the register's defaults and the user's, and the user's defaults,
// one control per item field.

class TEcrPrgKWA3000PLUFillerOpt : public QDialog
{
    Q_OBJECT

public:
    explicit TEcrPrgKWA3000PLUFillerOpt(QWidget *parent = nullptr);

    QGroupBox *rgOpts = nullptr;
    QRadioButton *rbRegister = nullptr;
    QRadioButton *rbUser = nullptr;
    // 0 register defaults, 1 user defined defaults.
    int ItemIndex() const { return rbUser->isChecked() ? 1 : 0; }
};

class TfrmEcrPrgKwa3000FillPLU : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmEcrPrgKwa3000FillPLU(QWidget *parent = nullptr);

    QLineEdit *edtDescriptor = nullptr;
    QCheckBox *chkAddNumber = nullptr;
    QComboBox *cbxCondimentType = nullptr;
    // The control of an item field (its objectName is "edt" or "chk" and the
    // field's name).
    QWidget *Control(const QString &field) const { return m_controls.value(field); }

    // The text a blank field of the item with that code takes.
    QString Default(const QString &field, qint64 code) const;

private:
    QHash<QString, QWidget *> m_controls;
};
