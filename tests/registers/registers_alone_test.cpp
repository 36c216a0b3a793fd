// A program that links the register layer without its window layer
// (registers_ui): a driver asked for one of its windows fails with a clear
// error and changes nothing.
#include "core/object_record.h"
#include "platform/ui/test_answers.h"
#include "registers/ecr.h"
#include "registers/ecr_prg.h"
#include "registers/ecr_rpt.h"
#include "registers/ecr_windows.h"
#include "registers/registers_startup.h"
#include "tests/support/raised_message.h"

#include <QApplication>

#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

class RegistersAlone : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterRegisterClasses();
        ecr = tEcr::CreateOfClass(StreamableClassByName(QStringLiteral("tEcrKwa3000V0403")));
        ASSERT_NE(ecr, nullptr);
        ASSERT_GT(ecr->PrgCount(), 0);
        ASSERT_GT(ecr->RptCount(), 0);
    }

    std::unique_ptr<tEcr> ecr;
};

TEST_F(RegistersAlone, ChoosersAndEditorRaiseAClearErrorAndShowNothing)
{
    ASSERT_FALSE(EcrWindowsSet());
    QStringList prefixes;
    for (const tEcrPrg *prg : ecr->PrgList())
        prefixes.append(prg->TablePrefix());

    struct Case
    {
        const char *window;
        std::function<void()> ask;
    };
    const std::vector<Case> cases {
        {"program chooser", [&] { (void)ecr->SelectAPrg(0); }},
        {"program chooser", [&] { (void)ecr->SelectPrgs(1); }},
        {"report chooser", [&] { (void)ecr->SelectARpt(); }},
        {"program ID editor", [&] { ecr->EditProgramIds(QStringLiteral("Store9")); }},
        {"model chooser", [] { (void)tEcr::CreateBySelection(); }},
    };
    kwa::ui::TestAnswers answers;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.window);
        EXPECT_EQ(messageOf<ENoWindowLayer>(c.ask),
            QStringLiteral("The %1 cannot be shown: this program has no register windows.")
                .arg(QLatin1String(c.window)));
        EXPECT_EQ(QApplication::topLevelWidgets().size(), 0);
    }
    EXPECT_TRUE(answers.prompts().isEmpty());

    QStringList after;
    for (const tEcrPrg *prg : ecr->PrgList())
        after.append(prg->TablePrefix());
    EXPECT_EQ(after, prefixes);

    // A level of the model tree leaves no choice behind.
    tEcr *chosen = ecr.get();
    EXPECT_THROW(ecr->SelectModel(chosen, 2), ENoWindowLayer);
    EXPECT_EQ(chosen, nullptr);
}

TEST_F(RegistersAlone, OptionWindowsAnswerNotAcceptedWithoutAWindow)
{
    // A report whose option window is one of the report windows' classes.
    tEcrRpt *rpt = nullptr;
    for (tEcrRpt *candidate : ecr->RptList())
        if (!candidate->OptionsFormClass().IsNone() && candidate->OptionsFormClass() != TfmEcrRptOptNone())
            rpt = candidate;
    ASSERT_NE(rpt, nullptr);
    kwa::ui::TestAnswers answers;
    EXPECT_FALSE(rpt->MntRptOpts());
    EXPECT_TRUE(answers.prompts().isEmpty());
}

} // namespace
