/*
 * Drives the program ID grid as a user would and checks what ends up in the program objects. The
 * form gets pointers to programs that the fixture keeps, plus a default ID. Cell edits, the button
 * that sets all rows and the closing of the form write table prefixes back to those programs, and
 * refused IDs show up in the fixture's answers.
 */
#include "platform/ui/test_answers.h"
#include "registers/ecr_prg.h"
#include "registers_ui/ecr_prg_opts_form.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <deque>
#include <gtest/gtest.h>

namespace {

class tNamedPrg : public tEcrPrg
{
    KWA_OBJECT(tNamedPrg, tEcrPrg)

public:
    QString PrgName() const override { return name; }
    QString name;
};

class PrgOptsFormTest : public ::testing::Test
{
protected:
    // Without an id the prefix is empty, which the grid shows as "Default".
    tNamedPrg &Add(const QString &name, const QString &id = {})
    {
        programs.emplace_back();
        programs.back().name = name;
        programs.back().SetTablePrefix(id);
        return programs.back();
    }
    QList<tEcrPrg *> List()
    {
        QList<tEcrPrg *> list;
        for (auto &p : programs)
            list.append(&p);
        return list;
    }
    // Types into the "Program ID" cell of a row through the grid's editor.
    static void TypeId(TfmEcrPrgOpts &form, int row, const QString &text)
    {
        QTableWidget *grid = form.Grid();
        grid->setCurrentCell(row, 1);
        // Opening the editor gives it the focus, which is how the next line finds it.
        grid->editItem(grid->item(row, 1));
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        ASSERT_NE(editor, nullptr);
        // Makes the typed text replace the old ID instead of adding to it.
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        // The view commits the edit through a queued call.
        QCoreApplication::processEvents();
    }

    // A deque keeps its elements in place when it grows at the end; a vector could move them and
    // break the references from Add and the pointers from List.
    std::deque<tNamedPrg> programs;
    kwa::ui::TestAnswers answers;
};

TEST_F(PrgOptsFormTest, ShowsOneRowPerProgramWithIdsAndStamps)
{
    Add(QStringLiteral("PLU"), QStringLiteral("Store5"));
    tNamedPrg &keys = Add(QStringLiteral("Function Keys"));
    // The stamps lie on either side of noon, so both halves of the 12-hour format are seen: 14:05
    // becomes 02:05 PM, 9:30 becomes 09:30 AM.
    keys.SetLastSnt(QDateTime(QDate(2024, 3, 4), QTime(14, 5)));
    keys.SetLastSvd(QDateTime(QDate(2023, 12, 31), QTime(9, 30)));

    // The default ID is not filled in for programs that have none: the second row shows "Default",
    // not "Store9".
    TfmEcrPrgOpts form(List(), QStringLiteral("Store9"));
    form.show();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Edit Ecr - Program ID's"));
    QTableWidget *grid = form.Grid();
    QStringList headings;
    for (int c = 0; c < grid->columnCount(); ++c)
        headings.append(grid->horizontalHeaderItem(c)->text());
    EXPECT_EQ(headings,
        (QStringList {QStringLiteral("Program Name"), QStringLiteral("Program ID"),
            QStringLiteral("Last Sent"), QStringLiteral("Last Saved")}));
    ASSERT_EQ(grid->rowCount(), 2);
    const auto cell = [grid](int r, int c) { return grid->item(r, c)->text(); };
    EXPECT_EQ(cell(0, 0), QStringLiteral("PLU"));
    EXPECT_EQ(cell(0, 1), QStringLiteral("Store5"));
    EXPECT_EQ(cell(0, 2), QStringLiteral("Never"));
    EXPECT_EQ(cell(0, 3), QStringLiteral("Never"));
    EXPECT_EQ(cell(1, 1), QStringLiteral("Default"));
    EXPECT_EQ(cell(1, 2), QStringLiteral("Monday, March 4, 2024, 02:05 PM"));
    EXPECT_EQ(cell(1, 3), QStringLiteral("Sunday, December 31, 2023, 09:30 AM"));
    EXPECT_FALSE(grid->item(0, 0)->flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(grid->item(0, 1)->flags() & Qt::ItemIsEditable);
    EXPECT_EQ(form.findChild<QPushButton *>(QStringLiteral("btnSetDefault"))->text(),
        QStringLiteral("&Set All Program ID's to Default"));
    EXPECT_EQ(form.findChild<QPushButton *>(QStringLiteral("btnExit"))->text(), QStringLiteral("E&xit"));
}

TEST_F(PrgOptsFormTest, ListsAtMostEightyPrograms)
{
    // Five more than the grid takes: rows 0 to 79 hold P0 to P79, and P80 to P84 are left out.
    for (int i = 0; i < 85; ++i)
        Add(QStringLiteral("P%1").arg(i));
    TfmEcrPrgOpts form(List(), QString());
    form.show();
    EXPECT_EQ(form.Grid()->rowCount(), 80);
    EXPECT_EQ(form.Grid()->item(79, 0)->text(), QStringLiteral("P79"));
}

TEST_F(PrgOptsFormTest, EditedIdBecomesThePrefixAtOnceUnsafeOnesAreRefused)
{
    tNamedPrg &plu = Add(QStringLiteral("PLU"), QStringLiteral("Store5"));
    TfmEcrPrgOpts form(List(), QStringLiteral("Store5"));
    form.show();
    // TypeId finds the cell editor by focus, and without an active window there is no focus
    // widget.
    QApplication::setActiveWindow(&form);

    TypeId(form, 0, QStringLiteral("Store5B"));
    EXPECT_EQ(plu.TablePrefix(), QStringLiteral("Store5B"));
    EXPECT_TRUE(answers.messages().isEmpty());

    // The edit cell takes at most 20 characters.
    TypeId(form, 0, QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    EXPECT_EQ(plu.TablePrefix(), QStringLiteral("ABCDEFGHIJKLMNOPQRST"));

    // A refusal gives one message that names the text, leaves the prefix alone and puts the last
    // good ID back in the cell.
    TypeId(form, 0, QStringLiteral("../etc"));
    ASSERT_EQ(answers.messages().size(), 1);
    EXPECT_TRUE(answers.messages().first().contains(QStringLiteral("../etc")));
    EXPECT_EQ(plu.TablePrefix(), QStringLiteral("ABCDEFGHIJKLMNOPQRST"));
    EXPECT_EQ(form.Grid()->item(0, 1)->text(), QStringLiteral("ABCDEFGHIJKLMNOPQRST"));

    // Closing writes the rows' IDs: the refused one does not come back.
    form.findChild<QPushButton *>(QStringLiteral("btnExit"))->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(plu.TablePrefix(), QStringLiteral("ABCDEFGHIJKLMNOPQRST"));
}

TEST_F(PrgOptsFormTest, SetAllGivesEveryProgramTheDefaultId)
{
    tNamedPrg &a = Add(QStringLiteral("A"), QStringLiteral("Own1"));
    tNamedPrg &b = Add(QStringLiteral("B"));
    TfmEcrPrgOpts form(List(), QStringLiteral("Store7"));
    form.show();
    form.findChild<QPushButton *>(QStringLiteral("btnSetDefault"))->click();
    EXPECT_EQ(a.TablePrefix(), QStringLiteral("Store7"));
    EXPECT_EQ(b.TablePrefix(), QStringLiteral("Store7"));
    EXPECT_EQ(form.Grid()->item(0, 1)->text(), QStringLiteral("Store7"));
    EXPECT_EQ(form.Ids(), (QStringList {QStringLiteral("Store7"), QStringLiteral("Store7")}));

    // A default ID that may not name a table changes nothing.
    TfmEcrPrgOpts bad(List(), QStringLiteral("a.b"));
    bad.show();
    bad.findChild<QPushButton *>(QStringLiteral("btnSetDefault"))->click();
    EXPECT_EQ(answers.messages().size(), 1);
    EXPECT_EQ(a.TablePrefix(), QStringLiteral("Store7"));
}

} // namespace
