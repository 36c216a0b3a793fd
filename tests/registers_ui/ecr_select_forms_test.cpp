/*
 * Runs the driver's selection calls from end to end with fake programs, reports and firmware
 * classes. A call such as SelectAPrg blocks in a modal window, so a test first sets up a
 * ModalScript whose steps answer the windows in turn, then checks the captions seen and the object
 * returned. The choosers hand out new objects or copies that the caller owns, while the ID editor
 * changes the driver's own programs. Static switches on the fakes decide what they offer, and
 * SetUp resets them before every test.
 */
#include "core/object_record.h"
#include "registers/ecr.h"
#include "registers/ecr_prg.h"
#include "registers/ecr_rpt.h"
#include "registers_ui/ecr_select_forms.h"
#include "registers_ui/register_windows.h"
#include "tests/support/qt_printers.h"
#include "tests/support/modal_script.h"
#include "tests/support/raised_message.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

// --- Fakes -------------------------------------------------------------------

#define FAKE_PRG(Class, Name, Caps)                                                                          \
    class Class : public tEcrPrg                                                                             \
    {                                                                                                        \
        KWA_OBJECT(Class, tEcrPrg)                                                                           \
    public:                                                                                                  \
        QString PrgName() const override { return QStringLiteral(Name); }                                    \
        tEcrPrgCapSet PrgCapSet() const override { return Caps; }                                            \
    };

// The capabilities decide which mode offers a program: sending is mode 0, receiving mode 1,
// maintenance mode 2. This one has all three and appears in each mode; the two below appear in one
// each. The lower-case "clerks" is expected before "Function Keys", so the choosers can't sort by
// plain character code.
FAKE_PRG(tSelPrgKeys, "Function Keys", tEcrPrgCapSet(EcrPrgSend) | EcrPrgReceive | EcrPrgMaint)
FAKE_PRG(tSelPrgPlu, "PLU", tEcrPrgCapSet(EcrPrgSend))
FAKE_PRG(tSelPrgClerk, "clerks", tEcrPrgCapSet(EcrPrgReceive))
#undef FAKE_PRG

#define FAKE_RPT(Class, Name)                                                                                \
    class Class : public tEcrRpt                                                                             \
    {                                                                                                        \
        KWA_OBJECT(Class, tEcrRpt)                                                                           \
    public:                                                                                                  \
        QString RptName() const override { return QStringLiteral(Name); }                                    \
    };

FAKE_RPT(tSelRptFncl, "Financial")
FAKE_RPT(tSelRptHourly, "Hourly")
FAKE_RPT(tSelRptFncl2, "financial")
#undef FAKE_RPT

// A firmware-like leaf with programs and reports.
class tSelEcr : public tEcrKwa
{
    KWA_OBJECT(tSelEcr, tEcrKwa)

public:
    void Create(TObject *owner) override
    {
        // The base part is built first, then the lists. Programs and reports are added out of name
        // order, so the sorted names in the windows are the choosers' own work.
        tEcrKwa::Create(owner);
        if (!withLists)
            return;
        AddPrg(std::unique_ptr<tEcrPrg>(new tSelPrgPlu()));
        AddPrg(std::unique_ptr<tEcrPrg>(new tSelPrgKeys()));
        AddPrg(std::unique_ptr<tEcrPrg>(new tSelPrgClerk()));
        AddRpt(std::unique_ptr<tEcrRpt>(new tSelRptHourly()));
        AddRpt(std::unique_ptr<tEcrRpt>(new tSelRptFncl()));
        // Differs from the name of the report before it in case alone, and the report chooser must
        // show the two as one entry.
        AddRpt(std::unique_ptr<tEcrRpt>(new tSelRptFncl2()));
    }
    // Read in Create, so it must be set before the driver is made; a change has no effect on a
    // driver that already exists.
    static inline bool withLists = true;

protected:
    tSelEcr() = default;
};

// Firmware leaves that count how many of them are alive.
int g_romsAlive = 0;

class tSelRom : public tEcrKwa
{
    KWA_OBJECT(tSelRom, tEcrKwa)

public:
    // Pairs with the increment in Create, not with the constructor, so the count holds as long as
    // each object made also goes through Create.
    ~tSelRom() override { --g_romsAlive; }
    void Create(TObject *owner) override
    {
        tEcrKwa::Create(owner);
        ++g_romsAlive;
    }
    // Ends the walk through the levels: a firmware leaf is itself the answer, so it hands out its
    // own address and asks nothing more.
    void GetModel(tEcr *&chosen) override { chosen = this; }

protected:
    tSelRom() = default;
};

#define FAKE_ROM(Class, Name)                                                                                \
    class Class : public tSelRom                                                                             \
    {                                                                                                        \
        KWA_OBJECT(Class, tSelRom)                                                                           \
    public:                                                                                                  \
        QString RomName() const override { return QStringLiteral(Name); }                                    \
                                                                                                             \
    protected:                                                                                               \
        Class() = default;                                                                                   \
    };

FAKE_ROM(tSelRomOne, "1.00")
FAKE_ROM(tSelRomTwo, "2.00")
FAKE_ROM(tSelRomThree, "3.00")
#undef FAKE_ROM

class tSelRomBroken : public tSelRom
{
    KWA_OBJECT(tSelRomBroken, tSelRom)

public:
    QString RomName() const override { return QStringLiteral("broken"); }
    // Fails once the entry has been picked, when the firmware objects behind the list are already
    // alive. That lets a test see whether they are freed on the way out.
    void GetModel(tEcr *&) override { throw Exception(QStringLiteral("cannot make the firmware")); }

protected:
    tSelRomBroken() = default;
};

// A model level whose firmware versions are the fakes above.
class tSelModel : public tEcrKwa
{
    KWA_OBJECT(tSelModel, tEcrKwa)

public:
    QList<const TClassRef *> GetModelClasses() const override
    {
        // The working version is offered too, so a second object has to be freed when the choice
        // of the broken one fails.
        if (broken)
            return {&tSelRomOne::StaticClass(), &tSelRomBroken::StaticClass()};
        // Given as 2, 3, 1, so the chooser has to sort to show 1.00, 2.00, 3.00.
        return {&tSelRomTwo::StaticClass(), &tSelRomThree::StaticClass(), &tSelRomOne::StaticClass()};
    }
    // Level 2 asks for the ROM version and is the highest one: SelectModel refuses 3.
    void GetModel(tEcr *&chosen) override { SelectModel(chosen, 2); }
    static inline bool broken = false;

protected:
    tSelModel() = default;
};

void registerFakes()
{
    // SetUp calls this before each test; the flag lets the registrations happen once per process.
    static bool done = false;
    if (done)
        return;
    done = true;
    RegisterRegisterWindows();
    RegisterEcrClasses();
    for (const TClassRef *cls :
        {&tSelPrgKeys::StaticClass(), &tSelPrgPlu::StaticClass(), &tSelPrgClerk::StaticClass()})
        RegisterPrgStreamable(*cls);
    for (const TClassRef *cls :
        {&tSelRptFncl::StaticClass(), &tSelRptHourly::StaticClass(), &tSelRptFncl2::StaticClass()})
        RegisterRptStreamable(*cls);
}

// --- Driving modal windows ----------------------------------------------------

QListWidget *listOf(QDialog &dialog, const char *name)
{
    // Gives null when the window has no list of that name. itemsOf turns that into an empty list
    // and clickItem into a test failure.
    return dialog.findChild<QListWidget *>(QLatin1String(name));
}

QStringList itemsOf(const QListWidget *list)
{
    QStringList items;
    for (int i = 0; list && i < list->count(); ++i)
        items.append(list->item(i)->text());
    return items;
}

void clickItem(QListWidget *list, const QString &text)
{
    // A failed ASSERT returns from this helper alone; the script step that called it goes on.
    ASSERT_NE(list, nullptr);
    const QList<QListWidgetItem *> found = list->findItems(text, Qt::MatchExactly);
    ASSERT_FALSE(found.isEmpty()) << text.toStdString();
    // The item has to be in view before its rectangle is taken. visualItemRect is relative to the
    // viewport, which is also the widget that takes an item view's mouse events.
    list->scrollToItem(found.first());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found.first()).center());
}

void clickButton(QDialog &dialog, const char *name)
{
    auto *button = dialog.findChild<QPushButton *>(QLatin1String(name));
    ASSERT_NE(button, nullptr) << name;
    QTest::mouseClick(button, Qt::LeftButton);
}

// Has the signature of a script step, so it can stand in a step list by itself. Escape rejects a
// QDialog, which the choosers report as a cancel.
void pressEscape(QDialog &dialog)
{
    QTest::keyClick(&dialog, Qt::Key_Escape);
}

class EcrSelectFormsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerFakes();
        g_romsAlive = 0;
        tSelModel::broken = false;
        tSelEcr::withLists = true;
    }
};

// --- Model chooser -------------------------------------------------------------

TEST_F(EcrSelectFormsTest, ModelChooserWalksFromManufacturerToAModel)
{
    QStringList manufacturers;
    QStringList models;
    // Qt also gives -1 for a list without a current row, so the 0 expected below proves that the
    // window opened with its one entry current.
    int selectedRow = -1;
    // One step per window, in the order they open. The script must exist before CreateBySelection,
    // which doesn't return until the last window is answered.
    ModalScript script({
        [&](QDialog &d) {
            QListWidget *list = listOf(d, "lbMfgGet");
            manufacturers = itemsOf(list);
            selectedRow = list ? list->currentRow() : -1;
            clickItem(list, QStringLiteral("Kwa"));
        },
        [&](QDialog &d) {
            models = itemsOf(listOf(d, "lbMfgGet"));
            clickItem(listOf(d, "lbMfgGet"), QStringLiteral("2000 Not Supported"));
        },
    });
    std::unique_ptr<tEcr> chosen = tEcr::CreateBySelection();

    EXPECT_EQ(script.captions, (QStringList {"Select Manufacturer", "Select Model"}));
    EXPECT_EQ(manufacturers, QStringList {"Kwa"});
    EXPECT_EQ(selectedRow, 0);
    EXPECT_TRUE(models.contains(QStringLiteral("2000 Not Supported")));
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->ClassName(), QStringLiteral("tEcrKwa2000"));
    EXPECT_EQ(chosen->PrgCount() + chosen->RptCount(), 0);
}

TEST_F(EcrSelectFormsTest, CancellingAnyLevelOfTheModelChooserLeavesNoDriver)
{
    // The first case dismisses the first window. The second picks a manufacturer and then
    // dismisses the model window.
    const std::vector<std::pair<const char *, std::vector<ModalScript::Step>>> cases {
        {"manufacturer", {pressEscape}},
        {"model", {[](QDialog &d) { clickItem(listOf(d, "lbMfgGet"), QStringLiteral("Kwa")); }, pressEscape}},
    };
    for (const auto &[level, steps] : cases) {
        SCOPED_TRACE(level);
        ModalScript script(steps);
        EXPECT_EQ(tEcr::CreateBySelection(), nullptr);
        // Shows that all steps were used; without this the second case would also pass if the
        // model window had not opened.
        EXPECT_TRUE(script.Done());
    }
}

TEST_F(EcrSelectFormsTest, RomChooserListsEveryVersionSortedAndKeepsOnlyTheChoice)
{
    std::unique_ptr<tEcr> model = tEcr::New<tSelModel>();
    QStringList roms;
    int selectedRow = -1;
    int listHeight = 0;
    int rowHeight = 0;
    ModalScript script({[&](QDialog &d) {
        QListWidget *list = listOf(d, "lbMfgGet");
        roms = itemsOf(list);
        selectedRow = list->currentRow();
        listHeight = list->maximumHeight();
        rowHeight = list->sizeHintForRow(0);
        // One object per version is alive while the window is up, since the entries come from
        // RomName(), which needs an instance.
        EXPECT_EQ(g_romsAlive, 3);
        clickItem(list, QStringLiteral("2.00"));
    }});
    tEcr *chosen = nullptr;
    model->SelectModel(chosen, 2);
    // SelectModel hands out a raw pointer that the caller has to free.
    std::unique_ptr<tEcr> owned(chosen);

    EXPECT_EQ(script.captions, QStringList {"Select ROM Version"});
    EXPECT_EQ(roms, (QStringList {"1.00", "2.00", "3.00"}));
    // Rows count from 0, so the last entry, 3.00, is current when the window opens, and the click
    // on 2.00 really changes the choice.
    EXPECT_EQ(selectedRow, 2);
    // Three short items: the list shrinks to them plus one row.
    EXPECT_EQ(listHeight, 4 * rowHeight);
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(owned->ClassName(), QStringLiteral("tSelRomTwo"));
    // The chosen version is left; SelectModel freed the two others before it returned.
    EXPECT_EQ(g_romsAlive, 1);
    owned.reset();
    EXPECT_EQ(g_romsAlive, 0);

    // Cancelled: nothing chosen, nothing left over.
    ModalScript cancel({pressEscape});
    // Starts as a valid pointer, so the null expected below proves that a cancel overwrites the
    // caller's variable.
    tEcr *none = model.get();
    model->SelectModel(none, 2);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(g_romsAlive, 0);
}

TEST_F(EcrSelectFormsTest, ModelChooserRejectsUnknownLevels)
{
    std::unique_ptr<tEcr> ecr = tEcr::New<tEcr>();
    // 3 is the first number past the ROM level, and -1 lies below zero. A refused level must leave
    // chosen null and no window up.
    for (int level : {-1, 3, 7}) {
        SCOPED_TRACE(level);
        tEcr *chosen = nullptr;
        EXPECT_EQ(messageOf<EAssertionFailed>([&] { ecr->SelectModel(chosen, level); }),
            QStringLiteral("Unknown Mode in SelectModel"));
        EXPECT_EQ(chosen, nullptr);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

TEST_F(EcrSelectFormsTest, FailureOfAChoiceReachesTheCallerWithNothingLeft)
{
    tSelModel::broken = true;
    std::unique_ptr<tEcr> model = tEcr::New<tSelModel>();
    // The error arises while the choice is being carried out, and must come out of SelectModel
    // with its own message.
    ModalScript script({[](QDialog &d) { clickItem(listOf(d, "lbMfgGet"), QStringLiteral("broken")); }});
    tEcr *chosen = nullptr;
    EXPECT_EQ(messageOf<Exception>([&] { model->SelectModel(chosen, 2); }),
        QStringLiteral("cannot make the firmware"));
    EXPECT_EQ(chosen, nullptr);
    // Both firmware objects, the failing one and the one not picked, must be gone although no
    // result came back.
    EXPECT_EQ(g_romsAlive, 0);
}

// --- Program and report choosers -------------------------------------------------

TEST_F(EcrSelectFormsTest, SingleProgramChooserOffersTheProgramsOfTheMode)
{
    std::unique_ptr<tEcr> ecr = tEcr::New<tSelEcr>();
    // Marks the driver's own program, so the test can see that the copy takes over its settings.
    ecr->FindPrgByClassName(QStringLiteral("tSelPrgKeys"))->SetTablePrefix(QStringLiteral("Store5"));

    struct Case
    {
        int mode;
        QStringList names;
    };
    const std::vector<Case> cases {
        {0, {"Function Keys", "PLU"}},
        {1, {"clerks", "Function Keys"}},
        {2, {"Function Keys"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        QStringList names;
        QString label;
        // Starts as true, so a step that did not run can't pass for a hidden button.
        bool acceptShown = true;
        ModalScript script({[&](QDialog &d) {
            names = itemsOf(listOf(d, "lbPrgs"));
            label = d.findChild<QLabel *>(QStringLiteral("lblSelect"))->text();
            acceptShown = d.findChild<QPushButton *>(QStringLiteral("btnAccept"))->isVisible();
            // One click answers this window and closes it, which is why it needs no Accept button.
            clickItem(listOf(d, "lbPrgs"), QStringLiteral("Function Keys"));
        }});
        std::unique_ptr<tEcrPrg> chosen = ecr->SelectAPrg(c.mode);

        EXPECT_EQ(script.captions, QStringList {"Program Selector"});
        EXPECT_EQ(label, QStringLiteral("Select a program or cancel"));
        EXPECT_FALSE(acceptShown);
        EXPECT_EQ(names, c.names);
        ASSERT_NE(chosen, nullptr);
        // A different object of the same class with the same prefix: the caller owns the copy, yet
        // its Owner() is still the driver.
        EXPECT_NE(chosen.get(), ecr->FindPrgByClassName(QStringLiteral("tSelPrgKeys")));
        EXPECT_EQ(chosen->ClassName(), QStringLiteral("tSelPrgKeys"));
        EXPECT_EQ(chosen->TablePrefix(), QStringLiteral("Store5"));
        EXPECT_EQ(chosen->Owner(), ecr.get());
    }

    ModalScript cancel({[](QDialog &d) { clickButton(d, "btnCancel"); }});
    EXPECT_EQ(ecr->SelectAPrg(0), nullptr);
}

TEST_F(EcrSelectFormsTest, MultipleProgramChooserReturnsTheSelectedNamesWithCopies)
{
    std::unique_ptr<tEcr> ecr = tEcr::New<tSelEcr>();
    const std::vector<std::pair<int, QString>> captions {
        {0, "Programs To Send"}, {1, "Programs To Save"}, {2, "Programs To Maintain"}};
    for (const auto &[mode, caption] : captions) {
        ModalScript script({pressEscape});
        // No value means cancelled. An optional that holds an empty vector means accepted with
        // nothing selected, and callers must keep the two apart.
        EXPECT_FALSE(ecr->SelectPrgs(mode).has_value());
        EXPECT_EQ(script.captions, QStringList {caption});
    }

    bool acceptShown = false;
    ModalScript script({[&](QDialog &d) {
        acceptShown = d.findChild<QPushButton *>(QStringLiteral("btnAccept"))->isVisible();
        // Clicks only select.
        clickItem(listOf(d, "lbPrgs"), QStringLiteral("PLU"));
        // PLU was clicked first, but the result follows the order of the list: Function Keys, then
        // PLU.
        clickItem(listOf(d, "lbPrgs"), QStringLiteral("Function Keys"));
        EXPECT_TRUE(d.isVisible());
        clickButton(d, "btnAccept");
    }});
    std::optional<std::vector<TPrgChoice>> chosen = ecr->SelectPrgs(0);
    EXPECT_TRUE(acceptShown);
    ASSERT_TRUE(chosen.has_value());
    ASSERT_EQ(chosen->size(), 2u);
    EXPECT_EQ((*chosen)[0].Name, QStringLiteral("Function Keys"));
    EXPECT_EQ((*chosen)[1].Name, QStringLiteral("PLU"));
    // Needs ASSERT: after a failed EXPECT the next line would go through a null pointer.
    ASSERT_NE((*chosen)[1].Prg, nullptr);
    EXPECT_EQ((*chosen)[1].Prg->ClassName(), QStringLiteral("tSelPrgPlu"));
    EXPECT_NE((*chosen)[1].Prg.get(), ecr->FindPrgByClassName(QStringLiteral("tSelPrgPlu")));

    // Nothing selected: an empty choice, not a cancel.
    ModalScript none({[](QDialog &d) { clickButton(d, "btnAccept"); }});
    chosen = ecr->SelectPrgs(0);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_TRUE(chosen->empty());
}

TEST_F(EcrSelectFormsTest, AcceptDoesNothingWhileTheProgramListIsEmpty)
{
    tSelEcr::withLists = false;
    std::unique_ptr<tEcr> ecr = tEcr::New<tSelEcr>();
    bool stillOpen = false;
    ModalScript script({[&](QDialog &d) {
        // With no entries Accept leaves the window open, unlike a filled list with nothing
        // selected, which it accepts. The step must therefore end with Cancel, or SelectPrgs would
        // not return.
        clickButton(d, "btnAccept");
        stillOpen = d.isVisible();
        clickButton(d, "btnCancel");
    }});
    EXPECT_FALSE(ecr->SelectPrgs(0).has_value());
    EXPECT_TRUE(stillOpen);
}

TEST_F(EcrSelectFormsTest, ReportChooserListsEachNameOnceAndReturnsACopy)
{
    std::unique_ptr<tEcr> ecr = tEcr::New<tSelEcr>();
    // Reports count from 1 in the order they were added, so this is the hourly one. Its option
    // value 9 has to turn up in the copy.
    ecr->Rpt(1)->SetOption(2, 9);
    QStringList names;
    QString label;
    ModalScript script({[&](QDialog &d) {
        names = itemsOf(listOf(d, "lbRpts"));
        label = d.findChild<QLabel *>(QStringLiteral("lblSelect"))->text();
        clickItem(listOf(d, "lbRpts"), QStringLiteral("Hourly"));
    }});
    std::unique_ptr<tEcrRpt> chosen = ecr->SelectARpt();

    EXPECT_EQ(script.captions, QStringList {"Report Selection"});
    EXPECT_EQ(label, QStringLiteral("Select a report  or cancel"));
    // Three reports give two entries: "financial" falls together with "Financial", whose spelling
    // is shown.
    EXPECT_EQ(names, (QStringList {"Financial", "Hourly"}));
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->ClassName(), QStringLiteral("tSelRptHourly"));
    EXPECT_EQ(chosen->GetOption(2), 9);
    EXPECT_NE(chosen.get(), ecr->Rpt(1));

    ModalScript cancel({[](QDialog &d) { clickButton(d, "btnCancel"); }});
    EXPECT_EQ(ecr->SelectARpt(), nullptr);
}

// --- Keyboard ---------------------------------------------------------------------

// A key typed on the window as the window system delivers it: to the widget
// with the focus.
void type(QDialog &dialog, Qt::Key key)
{
    // Goes through the QWindow, so Qt itself picks the widget with the focus. A key sent straight
    // to a widget, as in pressEscape, would hide a list that lacks the focus.
    QTest::keyClick(dialog.windowHandle(), key);
}

// Moves the list's current entry to the text with the arrow keys; Space
// selects it too when asked.
void keyTo(QDialog &dialog, const char *list, const QString &text, bool select = false)
{
    QListWidget *l = listOf(dialog, list);
    ASSERT_NE(l, nullptr);
    // The focus may arrive a little after the window shows, so up to two seconds are allowed
    // before keys are sent.
    ASSERT_TRUE(QTest::qWaitFor([&] { return l->hasFocus(); }, 2000)) << "the list has no focus";
    // Starts the search at the top. At most count() steps down then pass every entry, so a missing
    // text ends the loop and fails the check after it.
    type(dialog, Qt::Key_Home);
    for (int i = 0; i < l->count() && (!l->currentItem() || l->currentItem()->text() != text); ++i)
        type(dialog, Qt::Key_Down);
    ASSERT_TRUE(l->currentItem() && l->currentItem()->text() == text) << text.toStdString();
    if (select)
        type(dialog, Qt::Key_Space);
}

ModalScript::Step enterOn(const char *list, const char *text)
{
    // Copies the two pointers, not the characters, so both strings must outlive the script. String
    // literals do.
    return [=](QDialog &d) {
        keyTo(d, list, QLatin1String(text));
        type(d, Qt::Key_Return);
    };
}

// Every chooser that a click answers is answered by Enter on its current
// entry: the keyboard alone picks a model, a program, several programs and
// a report.
TEST_F(EcrSelectFormsTest, EnterAnswersEveryChooserAsAClickDoes)
{
    {
        ModalScript script({enterOn("lbMfgGet", "Kwa"), enterOn("lbMfgGet", "2000 Not Supported")});
        std::unique_ptr<tEcr> chosen = tEcr::CreateBySelection();
        ASSERT_NE(chosen, nullptr);
        EXPECT_EQ(chosen->ClassName(), QStringLiteral("tEcrKwa2000"));
    }
    std::unique_ptr<tEcr> ecr = tEcr::New<tSelEcr>();
    {
        ModalScript script({enterOn("lbPrgs", "PLU")});
        std::unique_ptr<tEcrPrg> chosen = ecr->SelectAPrg(0);
        ASSERT_NE(chosen, nullptr);
        EXPECT_EQ(chosen->ClassName(), QStringLiteral("tSelPrgPlu"));
    }
    {
        // Here the current entry and the selection are separate: Space selects PLU and the keypad
        // Enter accepts. One name comes back, although the arrow keys passed Function Keys on the
        // way.
        ModalScript script({[](QDialog &d) {
            keyTo(d, "lbPrgs", QStringLiteral("PLU"), true);
            type(d, Qt::Key_Enter);
        }});
        std::optional<std::vector<TPrgChoice>> chosen = ecr->SelectPrgs(0);
        ASSERT_TRUE(chosen.has_value());
        ASSERT_EQ(chosen->size(), 1u);
        EXPECT_EQ((*chosen)[0].Name, QStringLiteral("PLU"));
    }
    {
        ModalScript script({enterOn("lbRpts", "Hourly")});
        std::unique_ptr<tEcrRpt> chosen = ecr->SelectARpt();
        ASSERT_NE(chosen, nullptr);
        EXPECT_EQ(chosen->ClassName(), QStringLiteral("tSelRptHourly"));
    }
}

// --- Program-ID editor -----------------------------------------------------------

TEST_F(EcrSelectFormsTest, ProgramIdEditorWorksOnTheDriversOwnPrograms)
{
    std::unique_ptr<tEcr> ecr = tEcr::New<tSelEcr>();
    // One program has an ID of its own and the others have none, so the final loop covers both a
    // replaced ID and a new one.
    ecr->Prg(2)->SetTablePrefix(QStringLiteral("Old"));
    int rows = -1;
    ModalScript script({[&](QDialog &d) {
        rows = d.findChild<QTableWidget *>(QStringLiteral("grdPrograms"))->rowCount();
        // Fills all rows first, then closes the window, which is what lets EditProgramIds return.
        clickButton(d, "btnSetDefault");
        clickButton(d, "btnExit");
    }});
    ecr->EditProgramIds(QStringLiteral("Store9"));

    EXPECT_EQ(script.captions, QStringList {"Edit Ecr - Program ID's"});
    EXPECT_EQ(rows, ecr->PrgCount());
    // Reads the driver's own list. The editor returns nothing, so the new IDs must have reached
    // the originals and not copies such as the choosers make.
    for (const tEcrPrg *prg : ecr->PrgList())
        EXPECT_EQ(prg->TablePrefix(), QStringLiteral("Store9"));
}

} // namespace
