#pragma once

#include "reports/ecr_rpt_opt_form.h"

class QCheckBox;
class QLabel;
class QSpinBox;

// The option window of the Kwa 3000 reports: options 1 to 5 of the report
// as "Area to Poll" (rgpArea), "Register Printing" (rgpPrintAtReg), the
// register range (OvcNFromReg, OvcNToReg in gbRange: 0 to 255) and "Reset
// Mode" (rgbRead). The variants below hide some of them; a hidden control
// saves back the value it was loaded with.
class TfmEcrRptOptKwa3000 : public TfmEcrRptOpt
{
    Q_OBJECT

public:
    explicit TfmEcrRptOptKwa3000(tEcrFnct &owner, QWidget *parent = nullptr);

    void SaveOptions() override;
    void LoadOptions() override;

    TRadioGroup *rgpArea;
    TRadioGroup *rgpPrintAtReg;
    QGroupBox *gbRange;
    QSpinBox *OvcNFromReg;
    QSpinBox *OvcNToReg;
    QLabel *lblFromReg;
    QLabel *lblToReg;
    TRadioGroup *rgbRead;
};

// Day Shift: all but "Area to Poll".
class TfmEcrRptOptKwa3000DayShft : public TfmEcrRptOptKwa3000
{
    Q_OBJECT

public:
    explicit TfmEcrRptOptKwa3000DayShft(tEcrFnct &owner, QWidget *parent = nullptr);
};

// Electronic Journal: "From Register" and "Reset Mode"; option 4 becomes
// option 3 (one register).
class TfmEcrRptOptKwa3000Ej : public TfmEcrRptOptKwa3000
{
    Q_OBJECT

public:
    explicit TfmEcrRptOptKwa3000Ej(tEcrFnct &owner, QWidget *parent = nullptr);
    void SaveOptions() override;
};

// Reports that cannot be consolidated: "Reset Mode" only.
class TfmEcrRptOptKwa3000NonCnsRpts : public TfmEcrRptOptKwa3000
{
    Q_OBJECT

public:
    explicit TfmEcrRptOptKwa3000NonCnsRpts(tEcrFnct &owner, QWidget *parent = nullptr);
};

// Time Keeping: "Reset Mode" and the group "Reports" with "Clock Punches"
// (CheckBox1) in option 6 (1 ticked, 0 not).
class TfmEcrRptOptKwa3000TimeKpng : public TfmEcrRptOptKwa3000
{
    Q_OBJECT

public:
    explicit TfmEcrRptOptKwa3000TimeKpng(tEcrFnct &owner, QWidget *parent = nullptr);
    void SaveOptions() override;
    void LoadOptions() override;

    QGroupBox *gbReports;
    QCheckBox *CheckBox1;

protected:
    int m_option6 = 0;
};

// Time Keeping Z2 and Z3: "Reset Mode" only; option 6 saved as loaded.
class TfmEcrRptOptKwa3000TimeKpngZ2Z3 : public TfmEcrRptOptKwa3000TimeKpng
{
    Q_OBJECT

public:
    explicit TfmEcrRptOptKwa3000TimeKpngZ2Z3(tEcrFnct &owner, QWidget *parent = nullptr);
    void SaveOptions() override;
};

// Time Period: all five and the group "Additional Reports": "Group",
// "Eat In", "Take Out", "Track 1", "Track 2" as bits 0 to 4 of option 6.
class TfmEcrRptOptKwa3000TimePrd : public TfmEcrRptOptKwa3000
{
    Q_OBJECT

public:
    explicit TfmEcrRptOptKwa3000TimePrd(tEcrFnct &owner, QWidget *parent = nullptr);
    void SaveOptions() override;
    void LoadOptions() override;

    QGroupBox *gbAdditional;
    QCheckBox *cbxGroup;
    QCheckBox *cbxEatIn;
    QCheckBox *cbxTakeOut;
    QCheckBox *cbxTrack1;
    QCheckBox *cbxTrack2;
};

// Registers every option window of the reports under its class name.
void RegisterReportOptionForms();
