/*
 * Edits the numbered options of a Kwa 3000 report in one full window and several variants that
 * hide or add controls. LoadOptions copies the owner's options into the controls and SaveOptions
 * writes them back, hidden controls included, so loading has to come before saving. Variants call
 * the base method first and then treat options 4 or 6 in their own way. RegisterReportOptionForms
 * ties each window to a name, through which it is created and loaded.
 */
#include "reports/ecr_rpt_opt_kwa3000.h"

#include "registers/ecr_fnct.h"
#include "registers_ui/dialog_windows.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Options of the report item.
constexpr int AreaOption = 1;
constexpr int PrintAtRegOption = 2;
constexpr int FromRegOption = 3;
constexpr int ToRegOption = 4;
constexpr int ResetOption = 5;
// Its meaning depends on the window: a 0 or 1 flag for time keeping, a set of bits for time
// periods. The base window neither reads nor writes it.
constexpr int ExtraOption = 6;

QSpinBox *RegisterField(const char *name, QWidget *parent)
{
    auto *field = new QSpinBox(parent);
    field->setObjectName(QLatin1String(name));
    // QSpinBox clamps to this range, so a stored 300 would show as 255 and be saved as 255.
    field->setRange(0, 255); // a byte, picture "999"
    return field;
}

QCheckBox *Box(const char *name, const QString &text, QWidget *parent)
{
    auto *box = new QCheckBox(text, parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

} // namespace

TfmEcrRptOptKwa3000::TfmEcrRptOptKwa3000(tEcrFnct &owner, QWidget *parent)
    : TfmEcrRptOpt(owner, parent)
{
    setObjectName(QStringLiteral("fmEcrRptOptKwa3000"));
    // The cast relies on the base constructor giving pnlMain a QVBoxLayout. The variants append
    // their own groups to this same layout, below the ones added here.
    auto *layout = static_cast<QVBoxLayout *>(pnlMain->layout());
    rgpArea = new TRadioGroup(
        QStringLiteral("Area to Poll"), {QStringLiteral("Daily (Z1 area)"), QStringLiteral("Periodic (Z2 area)")}, pnlMain);
    rgpArea->setObjectName(QStringLiteral("rgpArea"));
    rgpPrintAtReg = new TRadioGroup(QStringLiteral("Register Printing"),
        {QStringLiteral("Do NOT print the report at the register"), QStringLiteral("PRINT the report at the register")},
        pnlMain);
    rgpPrintAtReg->setObjectName(QStringLiteral("rgpPrintAtReg"));
    gbRange = new QGroupBox(QStringLiteral("Register Range"), pnlMain);
    gbRange->setObjectName(QStringLiteral("gbRange"));
    auto *range = new QGridLayout(gbRange);
    lblFromReg = new QLabel(QStringLiteral("From Register"), gbRange);
    lblFromReg->setObjectName(QStringLiteral("lblFromReg"));
    lblToReg = new QLabel(QStringLiteral("To Register"), gbRange);
    lblToReg->setObjectName(QStringLiteral("lblToReg"));
    OvcNFromReg = RegisterField("OvcNFromReg", gbRange);
    OvcNToReg = RegisterField("OvcNToReg", gbRange);
    range->addWidget(lblFromReg, 0, 0);
    range->addWidget(OvcNFromReg, 0, 1);
    range->addWidget(lblToReg, 1, 0);
    range->addWidget(OvcNToReg, 1, 1);
    lblFromReg->setBuddy(OvcNFromReg);
    lblToReg->setBuddy(OvcNToReg);
    rgbRead = new TRadioGroup(QStringLiteral("Reset Mode"),
        {QStringLiteral("Read (X report, Do Not Clear register Data)"),
            QStringLiteral("Reset (Z report, Clear register Data)")},
        pnlMain);
    rgbRead->setObjectName(QStringLiteral("rgbRead"));
    // The casts give the braced list a single element type, which the range-for needs to deduce
    // it. The order of the list is the order on screen.
    for (QWidget *w : {static_cast<QWidget *>(rgpArea), static_cast<QWidget *>(rgpPrintAtReg),
             static_cast<QWidget *>(gbRange), static_cast<QWidget *>(rgbRead)})
        layout->addWidget(w);
}

void TfmEcrRptOptKwa3000::LoadOptions()
{
    tEcrFnct &o = Owner();
    // The stored number is the item index: 0 selects the daily area, 1 the periodic one, and a
    // value outside the items leaves none chosen.
    rgpArea->SetItemIndex(o.GetOption(AreaOption));
    rgpPrintAtReg->SetItemIndex(o.GetOption(PrintAtRegOption));
    OvcNFromReg->setValue(o.GetOption(FromRegOption));
    OvcNToReg->setValue(o.GetOption(ToRegOption));
    rgbRead->SetItemIndex(o.GetOption(ResetOption));
}

// Hidden controls are written too. Without an earlier LoadOptions the spin boxes would still be at
// 0 and overwrite options 3 and 4 with it.
void TfmEcrRptOptKwa3000::SaveOptions()
{
    tEcrFnct &o = Owner();
    // A radio group the stored value did not fit (no item chosen) keeps it.
    auto store = [&](int option, int index) {
        if (index >= 0)
            o.SetOption(option, index);
    };
    store(AreaOption, rgpArea->ItemIndex());
    store(PrintAtRegOption, rgpPrintAtReg->ItemIndex());
    // A spin box has a value at all times, so the range needs no check for "none chosen".
    o.SetOption(FromRegOption, OvcNFromReg->value());
    o.SetOption(ToRegOption, OvcNToReg->value());
    store(ResetOption, rgbRead->ItemIndex());
}

TfmEcrRptOptKwa3000DayShft::TfmEcrRptOptKwa3000DayShft(tEcrFnct &owner, QWidget *parent)
    : TfmEcrRptOptKwa3000(owner, parent)
{
    // Hidden, not removed: LoadOptions and SaveOptions still use the group, which carries option 1
    // through unchanged.
    rgpArea->hide();
}

TfmEcrRptOptKwa3000Ej::TfmEcrRptOptKwa3000Ej(tEcrFnct &owner, QWidget *parent)
    : TfmEcrRptOptKwa3000(owner, parent)
{
    setWindowTitle(QStringLiteral("EJ Report Options"));
    rgpArea->hide();
    rgpPrintAtReg->hide();
    OvcNToReg->hide();
    lblToReg->hide();
}

void TfmEcrRptOptKwa3000Ej::SaveOptions()
{
    // The base call writes option 4 from the hidden OvcNToReg, so the copy must follow it. With
    // options 3 and 4 loaded as 2 and 9 and "From Register" set to 6, the base stores 6 and 9,
    // then option 4 becomes 6.
    TfmEcrRptOptKwa3000::SaveOptions();
    Owner().SetOption(ToRegOption, Owner().GetOption(FromRegOption));
}

TfmEcrRptOptKwa3000NonCnsRpts::TfmEcrRptOptKwa3000NonCnsRpts(tEcrFnct &owner, QWidget *parent)
    : TfmEcrRptOptKwa3000(owner, parent)
{
    rgpArea->hide();
    rgpPrintAtReg->hide();
    gbRange->hide();
}

TfmEcrRptOptKwa3000TimeKpng::TfmEcrRptOptKwa3000TimeKpng(tEcrFnct &owner, QWidget *parent)
    : TfmEcrRptOptKwa3000(owner, parent)
{
    setWindowTitle(QStringLiteral("Time Keeping Report Options"));
    rgpArea->hide();
    rgpPrintAtReg->hide();
    gbRange->hide();
    gbReports = new QGroupBox(QStringLiteral("Reports"), pnlMain);
    gbReports->setObjectName(QStringLiteral("gbReports"));
    auto *layout = new QVBoxLayout(gbReports);
    CheckBox1 = Box("CheckBox1", QStringLiteral("Clock Punches"), gbReports);
    layout->addWidget(CheckBox1);
    pnlMain->layout()->addWidget(gbReports);
}

void TfmEcrRptOptKwa3000TimeKpng::LoadOptions()
{
    TfmEcrRptOptKwa3000::LoadOptions();
    // The raw value is kept because the check box reduces it to ticked or not. A stored 3 shows as
    // ticked and this window saves 1, while the Z2/Z3 window needs the 3 to write it back.
    m_option6 = Owner().GetOption(ExtraOption);
    CheckBox1->setChecked(m_option6 != 0);
}

void TfmEcrRptOptKwa3000TimeKpng::SaveOptions()
{
    TfmEcrRptOptKwa3000::SaveOptions();
    Owner().SetOption(ExtraOption, CheckBox1->isChecked() ? 1 : 0);
}

TfmEcrRptOptKwa3000TimeKpngZ2Z3::TfmEcrRptOptKwa3000TimeKpngZ2Z3(tEcrFnct &owner, QWidget *parent)
    : TfmEcrRptOptKwa3000TimeKpng(owner, parent)
{
    setWindowTitle(QStringLiteral("Time Keeping Reports Z1, Z2"));
    // CheckBox1 is still loaded inside the hidden group, but its state is not used when this
    // window saves.
    gbReports->hide();
}

void TfmEcrRptOptKwa3000TimeKpngZ2Z3::SaveOptions()
{
    // Calls the common base directly, passing over the time keeping version, which would first
    // turn option 6 into 0 or 1. m_option6 holds what LoadOptions read, so that must have run, or
    // 0 would be stored.
    TfmEcrRptOptKwa3000::SaveOptions();
    Owner().SetOption(ExtraOption, m_option6);
}

TfmEcrRptOptKwa3000TimePrd::TfmEcrRptOptKwa3000TimePrd(tEcrFnct &owner, QWidget *parent)
    : TfmEcrRptOptKwa3000(owner, parent)
{
    setWindowTitle(QStringLiteral("Time Period Report Options"));
    gbAdditional = new QGroupBox(QStringLiteral("Additional Reports"), pnlMain);
    gbAdditional->setObjectName(QStringLiteral("gbAdditional"));
    auto *layout = new QVBoxLayout(gbAdditional);
    cbxGroup = Box("cbxGroup", QStringLiteral("Group"), gbAdditional);
    cbxEatIn = Box("cbxEatIn", QStringLiteral("Eat In"), gbAdditional);
    cbxTakeOut = Box("cbxTakeOut", QStringLiteral("Take Out"), gbAdditional);
    cbxTrack1 = Box("cbxTrack1", QStringLiteral("Track 1"), gbAdditional);
    cbxTrack2 = Box("cbxTrack2", QStringLiteral("Track 2"), gbAdditional);
    for (QCheckBox *box : {cbxGroup, cbxEatIn, cbxTakeOut, cbxTrack1, cbxTrack2})
        layout->addWidget(box);
    pnlMain->layout()->addWidget(gbAdditional);
}

void TfmEcrRptOptKwa3000TimePrd::LoadOptions()
{
    TfmEcrRptOptKwa3000::LoadOptions();
    const int bits = Owner().GetOption(ExtraOption);
    // The place in the array is the bit number, and SaveOptions must list the boxes in the same
    // order. A stored 9 (bits 0 and 3) ticks "Group" and "Track 1".
    const QCheckBox *boxes[] = {cbxGroup, cbxEatIn, cbxTakeOut, cbxTrack1, cbxTrack2};
    for (int bit = 0; bit < 5; ++bit)
        const_cast<QCheckBox *>(boxes[bit])->setChecked(bits & (1 << bit));
}

void TfmEcrRptOptKwa3000TimePrd::SaveOptions()
{
    TfmEcrRptOptKwa3000::SaveOptions();
    const QCheckBox *boxes[] = {cbxGroup, cbxEatIn, cbxTakeOut, cbxTrack1, cbxTrack2};
    // Built from zero, not from the stored value, so only bits 0 to 4 can be set afterwards: "Eat
    // In" and "Track 2" give 2 + 16 = 18.
    int bits = 0;
    for (int bit = 0; bit < 5; ++bit)
        if (boxes[bit]->isChecked())
            bits |= 1 << bit;
    Owner().SetOption(ExtraOption, bits);
}

// Each creator goes through Create with the exact class, so the virtual LoadOptions runs on the
// finished window. A new variant needs its own line here, with the name and the template argument
// matching.
void RegisterReportOptionForms()
{
    auto add = [](const char *name, TOptionsDialogCreator creator) {
        RegisterOptionsDialog(QLatin1String(name), std::move(creator));
    };
    add("TfmEcrRptOpt", [](tEcrFnct &o) { return TfmEcrRptOpt::Create<TfmEcrRptOpt>(o); });
    add("TfmEcrRptOptKwa3000", [](tEcrFnct &o) { return TfmEcrRptOpt::Create<TfmEcrRptOptKwa3000>(o); });
    add("TfmEcrRptOptKwa3000DayShft",
        [](tEcrFnct &o) { return TfmEcrRptOpt::Create<TfmEcrRptOptKwa3000DayShft>(o); });
    add("TfmEcrRptOptKwa3000Ej", [](tEcrFnct &o) { return TfmEcrRptOpt::Create<TfmEcrRptOptKwa3000Ej>(o); });
    add("TfmEcrRptOptKwa3000NonCnsRpts",
        [](tEcrFnct &o) { return TfmEcrRptOpt::Create<TfmEcrRptOptKwa3000NonCnsRpts>(o); });
    add("TfmEcrRptOptKwa3000TimeKpng",
        [](tEcrFnct &o) { return TfmEcrRptOpt::Create<TfmEcrRptOptKwa3000TimeKpng>(o); });
    add("TfmEcrRptOptKwa3000TimeKpngZ2Z3",
        [](tEcrFnct &o) { return TfmEcrRptOpt::Create<TfmEcrRptOptKwa3000TimeKpngZ2Z3>(o); });
    add("TfmEcrRptOptKwa3000TimePrd",
        [](tEcrFnct &o) { return TfmEcrRptOpt::Create<TfmEcrRptOptKwa3000TimePrd>(o); });
}
