/*
 * Exercises a keyboard layout editor on a grid of 10 columns and 12 rows, checking cap placement,
 * moving, copying, filling, zooming, printing and the dialogs behind them. A test fills the
 * fixture's list, opens the designer over it, acts on widgets, and closes it to get the layout
 * written back into that same list. Dialogs run inside the click, key or menu action that opens
 * them, so their answers have to be queued in `steps` beforehand; message prompts and file choices
 * go through `answers`. List entries follow the grid row by row unless column order is set: column
 * c, row r is index r * 10 + c, and its position number is one more.
 */
#include "platform/report/report_output.h"
#include "platform/ui/alt_keys.h"
#include "platform/ui/test_answers.h"
#include "programming_ui/pep_designer.h"
#include "programming_ui/pep_dialogs.h"
#include "tests/support/qt_printers.h"
#include "tests/support/window_keys.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <memory>

// The keyboard layout designer on the offscreen platform, driven by mouse
// and key events and its menus; its dialogs are answered through the
// designer's dialog hook. Every test reads the button list back as the
// caller would.

namespace {

using kwa::ui::ModalResult;
using kwa::ui::TestAnswers;

// The literals 120, 51 and 43 in the tests rest on these and on the default key size: 10 * 12
// positions, set 50 + 1 pixels apart across and 42 + 1 down at zoom 1. A change here means
// reworking those numbers too.
constexpr int Cols = 10;
constexpr int Rows = 12;

// Builds a level with no caps on it. Only the title and the 1-based position are set; the shape
// and item fields keep their defaults, which is how a free cell is told from a cap with an empty
// title.
TButtonList EmptyLevel()
{
    TButtonList list(Cols * Rows);
    for (int i = 0; i < list.size(); ++i) {
        list[i].Title = QStringLiteral("Unused");
        list[i].Position = i + 1;
    }
    return list;
}

// Colours are integers with red in the low byte, so the default 255 is pure red and the font's
// 0x00FF00 is green. Position and OwnerItem are not set: storing the result in `buttons` replaces
// the number EmptyLevel put there, and the designer is expected to number entries by their index.
TButtonProps Key(int type, const QString &title, int item, int color = 255)
{
    TButtonProps p;
    p.BtnType = type;
    p.Title = title;
    p.ItemIndex = item;
    p.Color = color;
    p.Font.Name = QStringLiteral("Arial");
    p.Font.Size = 9;
    p.Font.Color = 0x00FF00;
    p.Font.Bold = true;
    return p;
}

// One flat colour, so reading a single pixel is enough to tell which picture a cap carries.
QImage Picture(QRgb rgb)
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(rgb);
    return image;
}

TButtonProps KeyWithPicture(int type, const QString &title, int item, QRgb rgb)
{
    TButtonProps p = Key(type, title, item);
    p.Picture = Picture(rgb);
    // The flag is separate from the image and has to be set with it; the tests ask the flag, not
    // the image, whether a cap has a picture.
    p.HasPicture = true;
    return p;
}

// Holds what the designer works on and what answers it. The helpers taking columns and rows count
// from 0, except AnswerRange, which takes the 1-based numbers typed in the range dialogs.
class PepDesignerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Four items, "PLU - A" to "PLU - D" with codes 10 to 13. ItemIndex 0 to 3 in the tests
        // points into this list, and -1 stands for no function.
        for (int i = 0; i < 4; ++i) {
            TPepItem item;
            item.Name = QStringLiteral("PLU - %1").arg(QChar('A' + i));
            item.PLU.Name = item.Name;
            item.PLU.Code = 10 + i;
            items.append(item);
        }
        buttons = EmptyLevel();
    }

    void TearDown() override
    {
        // Members are destroyed in reverse order of declaration, so `answers` and `steps` would go
        // before the designer whose hook uses them. Resetting it here makes the designer go first.
        designer.reset();
    }

    // Opens the designer over `buttons`.
    void Open(bool landscape = false)
    {
        TPepParams params;
        params.Landscape = landscape;
        // make_unique builds the new keyboard before the assignment destroys the one held so far.
        // Tests that open more than once reset `designer` first, so the old one is gone before
        // `buttons` is refilled.
        designer = std::make_unique<TKeyboard>(params, buttons, items);
        // A dialog without a queued answer fails the test and is rejected at once, so a surprise
        // dialog cannot leave the run waiting for a user.
        designer->ExecDialog = [this](QDialog &dialog) {
            if (steps.empty()) {
                ADD_FAILURE() << "unexpected dialog " << dialog.windowTitle().toStdString();
                return int(QDialog::Rejected);
            }
            // The step is moved out and removed before it runs. Calling it in place would leave it
            // at the front of the queue for a nested dialog, and popping it while it runs would
            // destroy the function being executed.
            auto step = std::move(steps.front());
            steps.pop_front();
            return step(dialog);
        };
        designer->show();
    }

    // Looked up on each call, since tests destroy and reopen the designer; a reference kept across
    // `designer.reset()` would dangle.
    TPepGrid &grid() const { return *designer->Grid(0); }

    // A key as the window system sends it: to the focus widget of the
    // designer, once it is the active window.
    void Press(int key)
    {
        // Key events follow the focus widget, which exists only while a window of the application
        // is active, so activation has to be waited for first. An ASSERT failing in this helper
        // ends Press only; the calling test runs on.
        if (QApplication::activeWindow() != designer.get()) {
            designer->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(designer.get()));
        }
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        ASSERT_EQ(focus->window(), designer.get()) << focus->objectName().toStdString();
        QTest::keyClick(focus, Qt::Key(key));
    }

    // Measured from a single cap whatever lies on the cell, so the point stays inside that one
    // cell at the current zoom. For column 4, row 3 at zoom 1 the rectangle starts at (204, 129)
    // and is 50 by 42.
    QPoint CellCentre(int col, int row) const
    {
        return grid().CapRect(col, row, btSingle).center();
    }

    // QTest hands the event straight to the widget it is given, without looking for what lies
    // under the point. The innermost child at the cell is therefore found here, the grid itself
    // serving for an empty cell, and the point is converted to that widget's coordinates.
    void Click(int col, int row, Qt::MouseButton button = Qt::LeftButton)
    {
        QWidget *target = grid().childAt(CellCentre(col, row));
        QWidget *on = target ? target : &grid();
        QTest::mouseClick(on, button, {}, on->mapFrom(&grid(), CellCentre(col, row)));
    }

    // Answers the next dialog: the key properties dialog with a cap.
    void AnswerKey(const TButtonProps &props)
    {
        // The properties are captured by value because the step runs later, when the caller's
        // temporary is gone. A dialog of another type makes the reference cast throw, which fails
        // the test. The picture in `props` is not passed on.
        steps.push_back([props](QDialog &dialog) {
            auto &d = dynamic_cast<TButtonType &>(dialog);
            d.edtTitle->setText(props.Title);
            d.cbxFunctions->setCurrentIndex(props.ItemIndex);
            d.cbxBtnType->setCurrentIndex(props.BtnType);
            d.SetColor(props.Color);
            d.SetFont(props.Font);
            return int(QDialog::Accepted);
        });
    }

    // Both ends count and start at 1: (1, 3, 1, 2) means columns 0 to 2 and rows 0 to 1 of the
    // grid. One helper serves the plain range dialog and TMultiSel, as the pointer cast yields
    // null for the former and the action is then skipped.
    void AnswerRange(int colFrom, int colTo, int rowFrom, int rowTo, TMultiSel::Action action = TMultiSel::None)
    {
        steps.push_back([=](QDialog &dialog) {
            auto &d = dynamic_cast<TPepRangeDialog &>(dialog);
            d.SetRange(colFrom, colTo, rowFrom, rowTo);
            if (auto *multi = dynamic_cast<TMultiSel *>(&dialog))
                multi->SetAction(action);
            return int(QDialog::Accepted);
        });
    }

    // A cap made by clicking its cell and answering the dialog.
    TPepBtn *Place(int col, int row, const TButtonProps &props)
    {
        // Queued before the click, because the click does not return until the dialog has been
        // answered. The result is null when the cap was refused and the cell stayed empty.
        AnswerKey(props);
        Click(col, row);
        return grid().CapAt(col, row);
    }

    // Right click on a cap, then one of its menu's actions.
    void CapMenu(int col, int row, QAction *action)
    {
        // The right click chooses the cap that the action will work on, so triggering the action
        // alone would not do. The menu is hidden again before the trigger, since an open popup
        // takes the mouse and key input that later steps send.
        Click(col, row, Qt::RightButton);
        designer->BtnPopup->hide();
        ASSERT_TRUE(action->isEnabled());
        action->trigger();
    }

    // Accepting writes the layout into the list the designer was opened over, so the returned
    // reference is the fixture's own `buttons`; refilling that list changes what the caller sees.
    // The designer object lives on and can still be asked for its state.
    const TButtonList &Close()
    {
        designer->done(QDialog::Accepted);
        return buttons;
    }

    // Spells a row as one string per column: the caption where a cap starts, "<" where it
    // continues, "-" for an empty cell. A dual cap "C" at column 0 gives "C", "<". Only the column
    // is compared, so the lower row of a quad shows its caption as well.
    QStringList Titles(int row) const
    {
        QStringList titles;
        for (int c = 0; c < grid().Columns(); ++c) {
            const TPepBtn *cap = grid().CapAt(c, row);
            titles << (!cap ? QStringLiteral("-") : cap->Col == c ? cap->Caption() : QStringLiteral("<"));
        }
        return titles;
    }

    TPepItemList items;
    TButtonList buttons;
    std::unique_ptr<TKeyboard> designer;
    // Answers in the order the dialogs will open, the next one at the front. Tests end with a
    // check that it is empty where an action failing to open its dialog would otherwise go
    // unnoticed.
    std::deque<std::function<int(QDialog &)>> steps;
    // Its prompts pile up over a whole test, also across several openings, so tests that repeat an
    // action compare against the count taken before it.
    TestAnswers answers;
};

// Expected sizes are whole keys plus the one-pixel step between them: two across give 2 * 50 + 1 =
// 101, two down 2 * 42 + 1 = 85, three across 3 * 50 + 2 = 152.
TEST_F(PepDesignerTest, SizesComeFromTheKeySizeAndEachShapeCoversItsPositions)
{
    Open();
    EXPECT_EQ(designer->BaseCellWidth(), 50);
    EXPECT_EQ(designer->BaseCellHeight(), 42);
    EXPECT_EQ(designer->HGapPixels(), 3);
    EXPECT_EQ(designer->VGapPixels(), 3);
    EXPECT_EQ(designer->MarginPixels(), 0);
    EXPECT_EQ(grid().size(), QSize(10 * 51, 12 * 43));
    EXPECT_FALSE(designer->mnuZoomOut->isEnabled());
    EXPECT_FALSE(designer->popPaste->isEnabled());
    designer.reset();

    struct Case
    {
        int type;
        QSize size;
        QList<int> covered; // positions covered besides the corner (4, 3 on the grid)
    };
    // The corner at column 4, row 3 is index 34, position 35. Hence 36 and 37 lie to its right, 45
    // is the cell below and 46 the one diagonal to it.
    const QList<Case> cases = {
        {btSingle, {50, 42}, {}},
        {btDualHorizontal, {101, 42}, {36}},
        {btDualVertical, {50, 85}, {45}},
        {btQuad, {101, 85}, {36, 45, 46}},
        {btTripleHorizontal, {152, 42}, {36, 37}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(PepBtnTypeName(c.type).toStdString());
        buttons = EmptyLevel();
        Open();
        const TPepBtn *cap = Place(4, 3, Key(c.type, QStringLiteral("Tea"), 2));
        ASSERT_NE(cap, nullptr);
        EXPECT_EQ(cap->geometry(), QRect(QPoint(4 * 51, 3 * 43), c.size));
        EXPECT_EQ(cap->Caption(), QStringLiteral("Tea"));
        EXPECT_EQ(cap->toolTip(), QStringLiteral("Tea"));
        const TButtonList &out = Close();
        ASSERT_EQ(out.size(), 120);
        // The corner entry alone carries the shape, font and colour of the cap; the other cells it
        // covers are written as fillers, checked below.
        const TButtonProps &own = out[3 * 10 + 4];
        EXPECT_EQ(own.BtnType, c.type);
        EXPECT_EQ(own.Title, QStringLiteral("Tea"));
        EXPECT_EQ(own.ItemIndex, 2);
        EXPECT_EQ(own.Color, 255);
        EXPECT_EQ(own.Font, Key(c.type, {}, 0).Font);
        for (int p = 0; p < 120; ++p) {
            EXPECT_EQ(out[p].Position, p + 1);
            if (p == 34)
                continue;
            // `covered` holds positions while p is an index, hence p + 1. A covered cell names the
            // cap's item, here 2, in both ItemIndex and OwnerItem; a free cell has -1 and -2. Both
            // have shape -1, so the shape does not tell them apart.
            const bool second = c.covered.contains(p + 1);
            EXPECT_EQ(out[p].Title, second ? QStringLiteral("second key") : QStringLiteral("Unused")) << p;
            EXPECT_EQ(out[p].BtnType, -1);
            EXPECT_EQ(out[p].ItemIndex, second ? 2 : -1);
            EXPECT_EQ(out[p].OwnerItem, second ? 2 : -2);
            EXPECT_EQ(out[p].Color, PepColorGray);
            EXPECT_FALSE(out[p].HasPicture);
        }
        designer.reset();
    }
}

// Each refused case needs a cell that is missing or taken: a triple at column 8 wants columns 8 to
// 10 of a grid ending at 9, and a dual at column 0 wants column 1, where "Busy" stands.
TEST_F(PepDesignerTest, CapsThatLeaveTheGridOrOverlapAreRefusedAndChangeNothing)
{
    buttons[1] = Key(btSingle, QStringLiteral("Busy"), 1);
    Open();
    struct Case
    {
        int col, row, type;
    };
    const QList<Case> cases = {
        {9, 5, btDualHorizontal}, // last column
        {8, 6, btTripleHorizontal},
        {3, 11, btDualVertical}, // last row
        {9, 11, btQuad},
        {0, 0, btDualHorizontal}, // onto the cap at column 2
        {0, 0, btTripleHorizontal},
        {1, 1, btDualVertical}, // below it: fits
    };
    int refused = 0;
    for (const Case &c : cases) {
        // Picks out the last case, the dual vertical at (1, 1): it takes rows 1 and 2 of column 1,
        // just under the single "Busy" cap in row 0.
        const bool fits = c.col == 1 && c.row == 1;
        const TPepBtn *cap = Place(c.col, c.row, Key(c.type, QStringLiteral("New"), 0));
        EXPECT_EQ(cap != nullptr, fits) << c.col << "," << c.row;
        refused += fits ? 0 : 1;
    }
    // One prompt per refusal and none for the cap that fitted; an extra message anywhere would
    // break the count.
    ASSERT_EQ(answers.prompts().size(), refused);
    for (const auto &prompt : answers.prompts()) {
        EXPECT_EQ(prompt.text, QStringLiteral("No room for this button here"));
        EXPECT_EQ(prompt.caption, QStringLiteral("ERROR!"));
    }
    // "Busy" and the one new cap that fitted. A refused cap left half placed would show up here as
    // a third.
    EXPECT_EQ(grid().Caps().size(), 2);
    EXPECT_EQ(grid().CapAt(1, 0)->Caption(), QStringLiteral("Busy"));
    EXPECT_EQ(grid().CapAt(1, 0)->BtnType, btSingle);
}

// The dragged cap is two cells wide and "Stay" is at index 27, column 7 of row 2. The cap can
// therefore stand at column 5, taking 5 and 6, but not at column 6, where it would need 7.
TEST_F(PepDesignerTest, DraggingMovesACapOnlyWhereItFits)
{
    buttons[0] = Key(btDualHorizontal, QStringLiteral("Drag"), 1);
    buttons[27] = Key(btSingle, QStringLiteral("Stay"), 2);
    Open();
    TPepBtn *cap = grid().CapAt(0, 0);
    ASSERT_NE(cap, nullptr);
    // The events go to the cap itself through the whole drag, as Qt keeps sending mouse events to
    // the widget that was pressed. Positions are relative to the cap and may lie outside it.
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, cap->mapToGlobal(at), button, buttons, {});
        QApplication::sendEvent(cap, &event);
    };
    auto drag = [&](int col, int row) {
        // Taken before the press, while the cap is still at its starting place; the position is
        // relative to the cap, so it would be wrong once the cap had moved.
        const QPoint target = cap->mapFrom(&grid(), CellCentre(col, row));
        send(QEvent::MouseButtonPress, cap->rect().center(), Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseMove, (cap->rect().center() + target) / 2, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseMove, target, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, target, Qt::LeftButton, Qt::NoButton);
    };
    drag(4, 2); // the cap's corner goes to the cell under the mouse
    EXPECT_EQ(QPoint(cap->Col, cap->Row), QPoint(4, 2));
    EXPECT_EQ(cap->pos(), QPoint(4 * 51, 2 * 43));
    // The new corner, column 5, is the cap's own second cell. The move works only if the cells the
    // cap holds now do not count as taken.
    drag(5, 2); // over itself: onto the grid beneath it
    EXPECT_EQ(QPoint(cap->Col, cap->Row), QPoint(5, 2));
    drag(6, 2); // its second cell would cover "Stay"
    EXPECT_EQ(QPoint(cap->Col, cap->Row), QPoint(5, 2));
    drag(7, 2); // onto "Stay"
    EXPECT_EQ(QPoint(cap->Col, cap->Row), QPoint(5, 2));
    drag(9, 7); // would leave the grid
    EXPECT_EQ(QPoint(cap->Col, cap->Row), QPoint(5, 2));
    const TButtonList &out = Close();
    EXPECT_EQ(out[0].Title, QStringLiteral("Unused"));
    // Row 2, column 5 is index 25, so the second cell is 26 and "Stay" follows at 27. Index 0,
    // where the cap came from, has to be free again.
    EXPECT_EQ(out[25].Title, QStringLiteral("Drag"));
    EXPECT_EQ(out[25].BtnType, btDualHorizontal);
    EXPECT_EQ(out[25].ItemIndex, 1);
    EXPECT_EQ(out[26].Title, QStringLiteral("second key"));
    EXPECT_EQ(out[27].Title, QStringLiteral("Stay"));
    EXPECT_TRUE(answers.prompts().isEmpty());
}

// A dual cap covers columns 0 and 1, which shows the asymmetry of the arrows: Right from it jumps
// to column 2, while Left from column 2 enters column 1 and thereby selects the cap again.
TEST_F(PepDesignerTest, KeysMoveTheCurrentCellEditAndDelete)
{
    buttons[0] = Key(btDualHorizontal, QStringLiteral("First"), 1);
    Open();
    designer->SelectCap(grid().CapAt(0, 0));
    Press(Qt::Key_Right); // off the cap's far edge
    EXPECT_EQ(designer->CurrentCell(), QPoint(2, 0));
    Press(Qt::Key_Down);
    EXPECT_EQ(designer->CurrentCell(), QPoint(2, 1));
    AnswerKey(Key(btSingle, QStringLiteral("Typed"), 3));
    Press(Qt::Key_Return);
    ASSERT_NE(grid().CapAt(2, 1), nullptr);
    EXPECT_EQ(grid().CapAt(2, 1)->Caption(), QStringLiteral("Typed"));
    Press(Qt::Key_Up);
    Press(Qt::Key_Left);
    EXPECT_EQ(designer->FocusedCap(), grid().CapAt(0, 0));
    Press(Qt::Key_Delete);
    // Lets events posted by the deletion run before the grid is read.
    QApplication::processEvents();
    EXPECT_EQ(grid().CapAt(0, 0), nullptr);
    ASSERT_EQ(designer->UsedKeys().size(), 1);
    // The deleted cap's properties are kept in the used keys, from where it can be pasted back.
    EXPECT_EQ(designer->UsedKeys()[0].Title, QStringLiteral("First"));
    EXPECT_TRUE(steps.empty());
}

// Pressing OK in the properties dialog has three outcomes here: nothing changed, so nothing is
// recorded; the new shape does not fit, so the cap stays as it was; or the change is applied and
// the former cap goes to the used keys.
TEST_F(PepDesignerTest, ShowModifyKeepsTheOldCapOnlyWhenSomethingChanged)
{
    buttons[0] = KeyWithPicture(btSingle, QStringLiteral("Old"), 1, qRgb(1, 2, 3));
    buttons[2] = Key(btSingle, QStringLiteral("Right"), 2);
    Open();
    TPepBtn *cap = grid().CapAt(0, 0);
    // Double-clicks the cap and lets `change` edit the open dialog. Each round first checks that
    // the title is still "Old", so a refused change that had altered the title would be caught in
    // the next round. The same cap pointer is used throughout: the cap is altered in place, not
    // replaced.
    auto modify = [&](std::function<void(TButtonType &)> change) {
        steps.push_back([change](QDialog &dialog) {
            auto &d = dynamic_cast<TButtonType &>(dialog);
            EXPECT_EQ(d.edtTitle->text(), QStringLiteral("Old"));
            change(d);
            return int(QDialog::Accepted);
        });
        QTest::mouseDClick(cap, Qt::LeftButton, {}, cap->rect().center());
    };
    modify([](TButtonType &) { });
    EXPECT_TRUE(designer->UsedKeys().isEmpty());
    modify([](TButtonType &d) { d.cbxBtnType->setCurrentIndex(btTripleHorizontal); }); // covers "Right"
    EXPECT_EQ(answers.messages(), QStringList {QStringLiteral("No room for this button here")});
    EXPECT_EQ(cap->BtnType, btSingle);
    EXPECT_TRUE(designer->UsedKeys().isEmpty());
    modify([](TButtonType &d) {
        d.ClearPicture();
        d.cbxBtnType->setCurrentIndex(btQuad);
    });
    // A quad takes columns 0 and 1 of two rows and so stops short of "Right" at column 2, unlike
    // the triple tried before it.
    EXPECT_EQ(cap->BtnType, btQuad);
    EXPECT_FALSE(cap->HasPicture);
    ASSERT_EQ(designer->UsedKeys().size(), 1);
    // The used key is the cap as it was before the change, with the picture and the single shape.
    EXPECT_TRUE(designer->UsedKeys()[0].HasPicture);
    EXPECT_EQ(designer->UsedKeys()[0].BtnType, btSingle);
}

// Works on the properties dialog alone, without a designer, so only `items` and `answers` of the
// fixture are used.
TEST_F(PepDesignerTest, PicturesThatCannotBeReadAreRefused)
{
    QTemporaryDir dir;
    const QString bmp = dir.filePath(QStringLiteral("key.bmp"));
    ASSERT_TRUE(Picture(qRgb(0, 0, 255)).save(bmp, "BMP"));
    const QString wmf = dir.filePath(QStringLiteral("key.wmf"));
    QFile file(wmf);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\xD7\xCD\xC6\x9A not a picture");
    file.close();

    TButtonType dialog(items);
    dialog.SetValues(Key(btSingle, QStringLiteral("Pic"), 0));
    // The file choice must be waiting before the click, because the click asks for it at once.
    answers.answerFile(bmp);
    dialog.btnIcon->click();
    ASSERT_TRUE(dialog.Values().HasPicture);
    EXPECT_EQ(dialog.Values().Picture.pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_TRUE(dialog.Changed());
    answers.answerFile(wmf);
    dialog.btnIcon->click();
    ASSERT_EQ(answers.messages().size(), 1);
    EXPECT_TRUE(answers.messages()[0].startsWith(QStringLiteral("The picture key.wmf cannot be read")));
    EXPECT_EQ(dialog.Values().Picture.pixel(0, 0), qRgb(0, 0, 255)); // kept
    dialog.btnClear->click();
    EXPECT_FALSE(dialog.Values().HasPicture);
    // Changed compares with the values given to SetValues, not with a record of clicks. Loading a
    // picture and clearing it again leads back to those values and counts as no change.
    EXPECT_FALSE(dialog.Changed());
}

TEST_F(PepDesignerTest, CopyingARangeAndPastingItReproducesItRowByRow)
{
    // Row 1: A _ B, row 2: C C (a dual cap) _ ; pasted at column 5 of row 6,
    // where a cap lies under a "There is No Key" cell and must stay.
    buttons[0] = Key(btSingle, QStringLiteral("A"), 0);
    buttons[2] = Key(btSingle, QStringLiteral("B"), 1);
    buttons[10] = Key(btDualHorizontal, QStringLiteral("C"), 2);
    // Row 6, column 6. The pasted block covers columns 4 to 6 of rows 5 and 6, so this is where
    // its sixth entry, an empty cell, falls.
    buttons[66] = Key(btSingle, QStringLiteral("Keep"), 3, 77);
    Open();
    AnswerRange(1, 3, 1, 2, TMultiSel::Copy);
    designer->mnuMultiSelect->trigger();
    // The buffer holds the whole rectangle row by row, 3 * 2 = 6 entries, empty cells included.
    // Together with the width of 3, this lets a paste work out the column and row of each entry.
    ASSERT_EQ(designer->PasteBuffer().size(), 6);
    EXPECT_EQ(designer->PasteBufferWidth(), 3);
    EXPECT_EQ(designer->PasteBuffer()[1].Title, QStringLiteral("There is No Key"));
    EXPECT_TRUE(designer->popPaste->isEnabled());
    Click(4, 5, Qt::RightButton);
    designer->GridPopup->hide();
    ASSERT_TRUE(designer->gridPaste->isEnabled());
    designer->gridPaste->trigger();
    EXPECT_EQ(Titles(5).mid(4, 3), (QStringList {"A", "-", "B"}));
    // The dual cap takes columns 4 and 5; the empty entry after it leaves "Keep" alone instead of
    // clearing the cell.
    EXPECT_EQ(Titles(6).mid(4, 3), (QStringList {"C", "<", "Keep"}));
    EXPECT_EQ(grid().CapAt(6, 6)->Color, 77);
    EXPECT_EQ(grid().CapAt(4, 6)->BtnType, btDualHorizontal);
    EXPECT_TRUE(answers.prompts().isEmpty());

    // Special paste from a cap: the look only, title and function stay.
    CapMenu(0, 0, designer->popCopy);
    CapMenu(6, 6, designer->popSpecialPaste);
    EXPECT_EQ(grid().CapAt(6, 6)->Caption(), QStringLiteral("Keep"));
    EXPECT_EQ(grid().CapAt(6, 6)->ItemIndex, 3);
    // 255 is the colour of "A", the cap copied just before. The look that was replaced, with
    // colour 77, goes to the used keys.
    EXPECT_EQ(grid().CapAt(6, 6)->Color, 255);
    ASSERT_EQ(designer->UsedKeys().size(), 1);
    EXPECT_EQ(designer->UsedKeys()[0].Color, 77);
    // Special paste on an empty cell: no title, no function.
    Click(9, 9, Qt::RightButton);
    designer->GridPopup->hide();
    designer->gridSpecialPaste->trigger();
    ASSERT_NE(grid().CapAt(9, 9), nullptr);
    EXPECT_EQ(grid().CapAt(9, 9)->Caption(), QString());
    EXPECT_EQ(grid().CapAt(9, 9)->ItemIndex, -1);
}

// A range that touches one cell of a larger cap takes the whole cap: columns 2 to 3 of row 2 hold
// only the lower right cell of the quad at the top left corner.
TEST_F(PepDesignerTest, CutAndDeleteMoveTheRangeToTheUsedKeys)
{
    buttons[0] = Key(btQuad, QStringLiteral("Q"), 0);
    buttons[5] = Key(btSingle, QStringLiteral("S"), 1);
    Open();
    AnswerRange(2, 3, 2, 2, TMultiSel::Cut); // one cell of the quad
    designer->mnuMultiSelect->trigger();
    EXPECT_EQ(grid().Caps().size(), 1);
    // Two cells were asked for, so two entries are kept: the quad, and a blank for the empty cell
    // beside it.
    ASSERT_EQ(designer->PasteBuffer().size(), 2);
    EXPECT_EQ(designer->PasteBuffer()[0].Title, QStringLiteral("Q"));
    EXPECT_EQ(designer->PasteBuffer()[1].Title, QStringLiteral("There is No Key"));
    AnswerRange(1, 10, 1, 12, TMultiSel::Delete);
    designer->mnuMultiSelect->trigger();
    EXPECT_TRUE(grid().Caps().isEmpty());
    ASSERT_EQ(designer->UsedKeys().size(), 2);
    // UsedKeys lists the oldest first: "Q", cut earlier, is entry 0 and "S" comes after it.
    EXPECT_EQ(designer->UsedKeys()[1].Title, QStringLiteral("S"));
    // "Close" leaves without action.
    steps.push_back([](QDialog &) { return int(QDialog::Rejected); });
    designer->mnuMultiSelect->trigger();
    EXPECT_EQ(designer->UsedKeys().size(), 2);
}

// Copies are set side by side from the first column of the range, in steps of the cap's width. A
// cap standing where a copy's corner goes is replaced; one that only the rest of a copy would
// touch makes that copy fail.
TEST_F(PepDesignerTest, FillPlacesCopiesByTheCapsShape)
{
    struct Case
    {
        int type;
        int old; // column of a cap in the way, -1: none
        QStringList row; // titles along row 1 after filling columns 1-10
        int noRoom;
        int replaced;
    };
    const QString o = QStringLiteral("Fill");
    // For the triple, copies start at columns 0, 3 and 6; the next, at 9, would need columns 10
    // and 11, which gives one refusal and an empty cell. For the last case, the copy at column 2
    // would reach "Old" at 3, so column 2 stays empty and filling goes on at column 4.
    const QList<Case> cases = {
        {btSingle, 4, {o, o, o, o, o, o, o, o, o, o}, 0, 1},
        {btDualHorizontal, 4, {o, "<", o, "<", o, "<", o, "<", o, "<"}, 0, 1},
        {btTripleHorizontal, -1, {o, "<", "<", o, "<", "<", o, "<", "<", "-"}, 1, 0},
        // A copy that would cover part of another cap leaves that cap.
        {btDualHorizontal, 3, {o, "<", "-", "Old", o, "<", o, "<", o, "<"}, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(PepBtnTypeName(c.type).toStdString());
        buttons = EmptyLevel();
        buttons[0] = Key(c.type, o, 1);
        if (c.old >= 0)
            buttons[c.old] = Key(btSingle, QStringLiteral("Old"), 2);
        Open();
        // Prompts from earlier cases are still in the list, so only the growth belongs to this
        // case.
        const qsizetype before = answers.prompts().size();
        AnswerRange(1, 10, 1, 1);
        CapMenu(0, 0, designer->popFill);
        EXPECT_EQ(Titles(0), c.row);
        EXPECT_EQ(answers.prompts().size() - before, c.noRoom);
        EXPECT_EQ(designer->UsedKeys().size(), c.replaced);
        designer.reset();
    }

    // Dual vertical and quad: every other row.
    buttons = EmptyLevel();
    buttons[0] = Key(btQuad, o, 1);
    Open();
    AnswerRange(1, 4, 1, 4);
    CapMenu(0, 0, designer->popFill);
    QList<QPoint> corners;
    for (const TPepBtn *cap : grid().Caps())
        corners << QPoint(cap->Col, cap->Row);
    // The order in which the grid lists its caps is not part of the check, so the corners are
    // sorted by row, then column, before comparing.
    std::sort(corners.begin(), corners.end(), [](QPoint a, QPoint b) { return std::pair(a.y(), a.x()) < std::pair(b.y(), b.x()); });
    EXPECT_EQ(corners, (QList<QPoint> {{0, 0}, {2, 0}, {0, 2}, {2, 2}}));
}

// The special fill spreads the look only. The cap at column 1 takes colour 123 but keeps its title
// and item 2; the empty cell at column 2 gets a cap without a title and with item -1.
TEST_F(PepDesignerTest, SpecialFillKeepsTheTitlesItReplaces)
{
    buttons[0] = Key(btSingle, QStringLiteral("Look"), 1, 123);
    buttons[1] = Key(btSingle, QStringLiteral("Mine"), 2, 5);
    Open();
    AnswerRange(1, 3, 1, 1);
    CapMenu(0, 0, designer->popSpecialFill);
    EXPECT_EQ(Titles(0).mid(0, 3), (QStringList {"Look", "Mine", ""}));
    EXPECT_EQ(grid().CapAt(1, 0)->ItemIndex, 2);
    EXPECT_EQ(grid().CapAt(1, 0)->Color, 123);
    EXPECT_EQ(grid().CapAt(2, 0)->ItemIndex, -1);
    EXPECT_EQ(grid().CapAt(2, 0)->Color, 123);
}

TEST_F(PepDesignerTest, ClearAllAsksFirst)
{
    buttons[0] = Key(btSingle, QStringLiteral("A"), 0);
    buttons[1] = Key(btSingle, QStringLiteral("B"), 1);
    Open();
    // The answer is queued first because the prompt is answered within the trigger. With No,
    // neither the caps nor the used keys may change.
    answers.answer(ModalResult::No);
    designer->mnuClearAll->trigger();
    EXPECT_EQ(answers.messages(), QStringList {QStringLiteral("Are you sure you want to clear the entire keyboard?")});
    EXPECT_EQ(grid().Caps().size(), 2);
    EXPECT_TRUE(designer->UsedKeys().isEmpty());
    answers.answer(ModalResult::Yes);
    designer->mnuClearAll->trigger();
    EXPECT_TRUE(grid().Caps().isEmpty());
    EXPECT_EQ(designer->UsedKeys().size(), 2);
    const TButtonList &out = Close();
    EXPECT_EQ(out[0].Title, QStringLiteral("Unused"));
}

// "Older" is deleted first and "Gone" second, so the window listing the newest first shows "Gone"
// at the corner. That cap is two rows high and fills column 0, and "Older" lands at column 1.
TEST_F(PepDesignerTest, ADeletedCapComesBackFromTheUsedKeys)
{
    buttons[0] = KeyWithPicture(btDualVertical, QStringLiteral("Gone"), 2, qRgb(9, 9, 9));
    buttons[1] = Key(btSingle, QStringLiteral("Older"), 1);
    Open();
    CapMenu(1, 0, designer->popDelete);
    CapMenu(0, 0, designer->popDelete);
    designer->mnuViewUsedKeys->trigger();
    TClipboardfrm *used = designer->UsedKeysWindow();
    ASSERT_TRUE(used->isVisible());
    EXPECT_EQ(used->windowTitle(), QStringLiteral("Clipboard For Recently Used Keys"));
    // Newest first, each at the first cell where it fits.
    ASSERT_NE(used->StringGrid->CapAt(0, 0), nullptr);
    EXPECT_EQ(used->StringGrid->CapAt(0, 0)->Caption(), QStringLiteral("Gone"));
    EXPECT_EQ(used->StringGrid->CapAt(1, 0)->Caption(), QStringLiteral("Older"));
    TPepBtn *gone = used->StringGrid->CapAt(0, 0);
    QTest::mouseClick(gone, Qt::RightButton, {}, gone->rect().center());
    used->BtnPopup->hide();
    used->popCopy->trigger();
    used->btnClose->click();
    EXPECT_FALSE(used->isVisible());
    // Copying in the used keys window fills the paste buffer the designer uses too, so its own
    // paste action becomes available.
    EXPECT_TRUE(designer->gridPaste->isEnabled());

    Click(0, 0, Qt::RightButton);
    designer->GridPopup->hide();
    designer->gridPaste->trigger();
    const TButtonList &out = Close();
    EXPECT_EQ(out[0].Title, QStringLiteral("Gone"));
    EXPECT_EQ(out[0].BtnType, btDualVertical);
    EXPECT_TRUE(out[0].HasPicture);
    EXPECT_EQ(out[0].Picture.pixel(0, 0), qRgb(9, 9, 9));
    // Index 10 is the cell under index 0, covered by the lower half of the restored dual vertical
    // cap.
    EXPECT_EQ(out[10].Title, QStringLiteral("second key"));
    EXPECT_EQ(out[1].Title, QStringLiteral("Unused"));
}

TEST_F(PepDesignerTest, PastingIntoTheUsedKeysAddsToThem)
{
    buttons[0] = Key(btSingle, QStringLiteral("One"), 0);
    Open();
    CapMenu(0, 0, designer->popCopy);
    designer->mnuViewUsedKeys->trigger();
    TClipboardfrm *used = designer->UsedKeysWindow();
    // Column 12 does not exist on the designer's 10-column grid; the used keys window has a larger
    // one of its own, so its cells have to be worked out from that grid.
    const QPoint cell = used->StringGrid->CapRect(12, 6, btSingle).center();
    QTest::mouseClick(used->StringGrid, Qt::RightButton, {}, cell);
    used->GridPopup->hide();
    used->gridPaste->trigger();
    ASSERT_NE(used->StringGrid->CapAt(12, 6), nullptr);
    ASSERT_EQ(designer->UsedKeys().size(), 1);
    EXPECT_EQ(designer->UsedKeys()[0].Title, QStringLiteral("One"));
}

TEST_F(PepDesignerTest, ZoomScalesEverythingAndClosingCollectsTheSameLayout)
{
    buttons[0] = Key(btQuad, QStringLiteral("Big"), 1);
    buttons[0].Font.Size = 10;
    buttons[7] = Key(btTripleHorizontal, QStringLiteral("Wide"), 2);
    Open();
    // The reference result comes from a second keyboard, opened over a copy and closed at once at
    // zoom 1. The copy is needed because closing writes into the list, and `buttons` is still in
    // use by the open designer.
    const TButtonList plain = [&] {
        TButtonList out = buttons;
        TKeyboard other(TPepParams(), out, items);
        other.done(QDialog::Accepted);
        return out;
    }();
    designer->mnuZoomIn->trigger();
    designer->mnuZoomIn->trigger();
    EXPECT_EQ(designer->ZoomLevel(), 3);
    EXPECT_FALSE(designer->mnuZoomIn->isEnabled());
    EXPECT_TRUE(designer->mnuZoomOut->isEnabled());
    const TPepBtn *big = grid().CapAt(0, 0);
    // Each zoom step doubles the sizes, so level 3 is four times level 1: keys of 50 by 42 become
    // 200 by 168 and the one-pixel step becomes 4. A quad is then 2 * 200 + 4 wide, and the 10
    // point font shows at 40.
    EXPECT_EQ(big->geometry(), QRect(0, 0, 2 * 200 + 4, 2 * 168 + 4));
    EXPECT_EQ(grid().CapAt(7, 0)->pos(), QPoint(7 * 204, 0));
    EXPECT_EQ(big->Label->font().pointSize(), 40);
    designer->mnuZoomOut->trigger();
    EXPECT_EQ(big->geometry(), QRect(0, 0, 2 * 100 + 2, 2 * 84 + 2));
    designer->mnuZoomIn->trigger();
    const TButtonList &out = Close();
    // Closing goes back to zoom 1 before the layout is collected. Otherwise the enlarged font
    // would end up in the list, 40 instead of 10.
    EXPECT_EQ(designer->ZoomLevel(), 1);
    for (int p = 0; p < 120; ++p) {
        EXPECT_EQ(out[p].Title, plain[p].Title) << p;
        EXPECT_EQ(out[p].BtnType, plain[p].BtnType) << p;
        EXPECT_EQ(out[p].Font, plain[p].Font) << p;
    }
    EXPECT_EQ(out[0].Font.Size, 10);
}

// Millimetres of hundredths of an inch.
double Mm(double hundredths)
{
    return hundredths * 0.254;
}

// The two rectangles come in different units: `actual` in millimetres as the report holds it, the
// expected one in hundredths of an inch, converted here. The small tolerance absorbs
// floating-point rounding.
void ExpectRect(const QRectF &actual, const QRectF &hundredths)
{
    EXPECT_NEAR(actual.left(), Mm(hundredths.left()), 1e-6);
    EXPECT_NEAR(actual.top(), Mm(hundredths.top()), 1e-6);
    EXPECT_NEAR(actual.width(), Mm(hundredths.width()), 1e-6);
    EXPECT_NEAR(actual.height(), Mm(hundredths.height()), 1e-6);
}

// Returns the first item with that name, or null, which the tests also use to prove that something
// was not printed. The pointer refers into `page` and is good only as long as that page exists.
const kwa::report::PlacedItem *Item(const kwa::report::LaidOutPage &page, const QString &name)
{
    for (const auto &item : page.items)
        if (item.name == name)
            return &item;
    return nullptr;
}

TEST_F(PepDesignerTest, PrintsAtRealSize)
{
    buttons[0] = Key(btSingle, QStringLiteral("Tea"), 0, 0x0000FF);
    // Index 11 is the second column of the second row, printed as "G1.Key.2.2": item names give
    // column, then row, both counted from 1. Index 5 below becomes "G1.Key.6.1" in the same way.
    buttons[11] = Key(btDualHorizontal, QStringLiteral("A rather long caption that wraps over lines"), 1);
    buttons[11].Font.Size = 16;
    buttons[5] = KeyWithPicture(btSingle, QStringLiteral("Pic"), 2, qRgb(0, 255, 0));
    Open();
    designer->mnuZoomIn->trigger(); // printing works from the zoom-1 sizes
    // Has to exist before printing is triggered, as it collects the reports that the print action
    // would otherwise send on.
    kwa::report::PrintHook hook;
    designer->mnuPrint->trigger();
    ASSERT_EQ(hook.printed().size(), 1);
    const kwa::report::LaidOutReport &report = hook.printed()[0];
    ASSERT_EQ(report.pageCount(), 1);
    EXPECT_FALSE(report.landscape);
    const kwa::report::LaidOutPage &page = report.pages[0];

    // A position is 50 x 42 pixels, 1.5 hundredths of an inch each, and each
    // column or row before it adds a gap of 3.
    const auto *tea = Item(page, QStringLiteral("G1.Key.1.1"));
    ASSERT_NE(tea, nullptr);
    ExpectRect(tea->rect, QRectF(0, 0, 75, 63));
    // 0x0000FF has its low byte full, which is red in this colour order, not blue.
    EXPECT_EQ(tea->fillColor, QColor(255, 0, 0));
    EXPECT_EQ(tea->color, QColor(255, 0, 0)); // without grids the outline takes the colour
    const auto *teaText = Item(page, QStringLiteral("G1.Key.1.1.Caption"));
    ASSERT_NE(teaText, nullptr);
    EXPECT_EQ(teaText->text, QStringLiteral("Tea"));
    EXPECT_EQ(teaText->alignment, int(Qt::AlignCenter));
    EXPECT_FALSE(teaText->wordWrap);
    // 1.5 * 9 is 13.5 points, rounded up to a whole size.
    EXPECT_EQ(teaText->font.pointSize(), 14); // 1.5 x 9
    EXPECT_EQ(teaText->font.family(), QStringLiteral("Arial"));
    EXPECT_EQ(teaText->color, QColor(0, 255, 0));

    const auto *wide = Item(page, QStringLiteral("G1.Key.2.2"));
    ASSERT_NE(wide, nullptr);
    // One column on is 51 * 1.5 + 3 = 79.5 and one row down 43 * 1.5 + 3 = 67.5. The dual cap is
    // 101 * 1.5 = 151.5 wide, without the extra gap of 3 in its middle.
    ExpectRect(wide->rect, QRectF(51 * 1.5 + 3, 43 * 1.5 + 3, 101 * 1.5, 63));
    const auto *wideText = Item(page, QStringLiteral("G1.Key.2.2.Caption"));
    ASSERT_NE(wideText, nullptr);
    EXPECT_TRUE(wideText->wordWrap);

    const auto *picture = Item(page, QStringLiteral("G1.Key.6.1.Picture"));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->kind, kwa::report::ItemKind::Image);
    EXPECT_EQ(picture->image.pixel(0, 0), qRgb(0, 255, 0));
    ExpectRect(picture->rect, QRectF(5 * (51 * 1.5 + 3), 0, 75, 63));
    // A cap with a picture prints no caption, and without grids there is neither a frame nor a box
    // for empty cells.
    EXPECT_EQ(Item(page, QStringLiteral("G1.Key.6.1.Caption")), nullptr);
    EXPECT_EQ(Item(page, QStringLiteral("G1.Frame")), nullptr);
    EXPECT_EQ(Item(page, QStringLiteral("G1.Cell.2.1")), nullptr);

    // With grids: black outlines, every empty cell framed, a frame round the
    // grid; the orientation chosen is the page's.
    designer->mnuGrids->trigger();
    steps.push_back([](QDialog &dialog) {
        auto &d = dynamic_cast<TPageSetup &>(dialog);
        EXPECT_TRUE(d.rbPortrait->isChecked());
        d.rbLandscape->setChecked(true);
        return int(QDialog::Accepted);
    });
    designer->mnuPageOrientation->trigger();
    designer->mnuPrint->trigger();
    ASSERT_EQ(hook.printed().size(), 2);
    const kwa::report::LaidOutReport &framed = hook.printed()[1];
    EXPECT_TRUE(framed.landscape);
    const kwa::report::LaidOutPage &gridPage = framed.pages[0];
    EXPECT_EQ(Item(gridPage, QStringLiteral("G1.Key.1.1"))->color, QColor(Qt::black));
    const auto *cell = Item(gridPage, QStringLiteral("G1.Cell.10.12"));
    ASSERT_NE(cell, nullptr);
    // The last cell: 9 * 79.5 = 715.5 across and 11 * 67.5 = 742.5 down.
    ExpectRect(cell->rect, QRectF(9 * (51 * 1.5 + 3), 11 * (43 * 1.5 + 3), 75, 63));
    EXPECT_EQ(Item(gridPage, QStringLiteral("G1.Cell.1.1")), nullptr);
    // The dual cap at column 2, row 2 also covers column 3, so no empty cell is drawn there.
    EXPECT_EQ(Item(gridPage, QStringLiteral("G1.Cell.3.2")), nullptr); // under the dual cap
    const auto *frame = Item(gridPage, QStringLiteral("G1.Frame"));
    ASSERT_NE(frame, nullptr);
    // The frame ends with the last key, not with a gap after it: 715.5 + 75 = 790.5 wide and 742.5
    // + 63 = 805.5 high.
    ExpectRect(frame->rect, QRectF(0, 0, 9 * (51 * 1.5 + 3) + 75, 11 * (43 * 1.5 + 3) + 63));

    // The same layout as a PDF file.
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("keys.pdf"));
    kwa::report::WritePdf(framed, pdf);
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(5).startsWith("%PDF"));
}

TEST_F(PepDesignerTest, ExecuteRunsTheDesignerModallyOverTheList)
{
    buttons[0] = KeyWithPicture(btQuad, QStringLiteral("Quad"), 3, qRgb(7, 8, 9));
    // These three cells belong to the quad but arrive with a title only. The designer is expected
    // to fill in the item numbers on closing, taken from the quad that covers them.
    buttons[1].Title = QStringLiteral("second key");
    buttons[10].Title = QStringLiteral("second key");
    buttons[11].Title = QStringLiteral("second key");
    // A cap with no title and no function is still a cap because it has a shape. It must come back
    // as such and not as "Unused".
    buttons[119] = Key(btSingle, QString(), -1);
    // A copy, since Execute writes its result into `buttons`.
    const TButtonList given = buttons;
    TPEP pep;
    bool shown = false;
    // Execute does not return while the keyboard is open, so the checks on it run in this
    // callback, which also has to close it.
    pep.OnShown = [&](TKeyboard &keyboard) {
        shown = true;
        EXPECT_TRUE(keyboard.isModal());
        EXPECT_EQ(keyboard.Grid(0)->Caps().size(), 2);
        keyboard.close();
    };
    pep.Execute(false, 10, 12, 0, 0, 0.75, 0.625, 0.03, 0.03, 0, false, buttons, items, false, false);
    EXPECT_TRUE(shown);
    ASSERT_EQ(buttons.size(), 120);
    EXPECT_EQ(buttons[0].Title, QStringLiteral("Quad"));
    EXPECT_EQ(buttons[0].Font, given[0].Font);
    EXPECT_EQ(buttons[0].Picture.pixel(0, 0), qRgb(7, 8, 9));
    for (int p : {1, 10, 11}) {
        EXPECT_EQ(buttons[p].Title, QStringLiteral("second key"));
        EXPECT_EQ(buttons[p].ItemIndex, 3);
        EXPECT_EQ(buttons[p].OwnerItem, 3);
    }
    EXPECT_EQ(buttons[119].Title, QString());
    EXPECT_EQ(buttons[119].BtnType, btSingle);
    EXPECT_EQ(buttons[119].ItemIndex, -1);
    EXPECT_EQ(buttons[50].Title, QStringLiteral("Unused"));
}

// With 12 rows per column, index 1 is column 0, row 1, and index 12 is the top of the second
// column. Counted row by row, index 1 would be column 1 of the first row.
TEST_F(PepDesignerTest, ColumnOrderNumbersThePositionsColumnByColumn)
{
    buttons[1] = Key(btSingle, QStringLiteral("Below"), 0); // second position: row 2 of column 1
    TPepParams params;
    params.ColumnOrder = true;
    TKeyboard keyboard(params, buttons, items);
    EXPECT_NE(keyboard.Grid(0)->CapAt(0, 1), nullptr);
    keyboard.done(QDialog::Accepted);
    EXPECT_EQ(buttons[1].Title, QStringLiteral("Below"));
    EXPECT_EQ(buttons[12].Title, QStringLiteral("Unused"));
}

// Entries the designer cannot place (an unknown shape, a cap leaving the
// grid, a cap over an earlier one) are named in one message and come back as
// they were given, with the filler entries of the free cells they would
// cover; a cap the user puts on such a cell replaces the entry.
TEST_F(PepDesignerTest, EntriesThatCannotBePlacedAreReportedOnceAndKept)
{
    // Mirrors what the designer writes for a cell covered by a cap: the title "second key" and the
    // covering cap's item in both item fields.
    auto filler = [](int item) {
        TButtonProps p;
        p.Title = QStringLiteral("second key");
        p.ItemIndex = item;
        p.OwnerItem = item;
        return p;
    };
    buttons[4] = Key(7, QStringLiteral("Odd"), 1); // unknown shape
    buttons[6] = Key(7, QStringLiteral("Gone"), 1);
    buttons[9] = Key(btDualHorizontal, QStringLiteral("Edge"), 2); // last column
    buttons[20] = Key(btQuad, QStringLiteral("Q1"), 0);
    buttons[21] = Key(btQuad, QStringLiteral("Q2"), 3); // its corner lies on Q1
    buttons[22] = filler(3); // Q2's free cells
    buttons[32] = filler(3);
    buttons[30] = filler(0); // Q1's
    buttons[31] = filler(0);
    // The reference for the entries that must come back untouched, copied before the designer can
    // write to the list.
    const TButtonList given = buttons;
    Open();
    // The message may come only once posted events have run, so they are run before it is looked
    // for.
    QApplication::processEvents();
    ASSERT_EQ(answers.messages().size(), 1);
    const QString message = answers.messages()[0];
    // The message counts from 1: indexes 4 and 6 are keys 5 and 7, index 9 is key 10 and index 21
    // is key 22.
    EXPECT_TRUE(message.contains(QStringLiteral("Unknown shape: keys 5, 7"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("Leaving the grid: keys 10"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("Covering another key: keys 22"))) << message.toStdString();
    EXPECT_EQ(grid().Caps().size(), 1);
    // Q2 would cover indexes 21, 22, 31 and 32. Its corner 21 is kept as an entry, 22 and 32 as
    // its free fillers, giving positions 22, 23 and 33; index 31 belongs to Q1, which was placed,
    // and is not kept.
    EXPECT_EQ(designer->KeptPositions(), (QList<int> {5, 7, 10, 22, 23, 33}));

    // A cap of the user's own on one of the cells replaces what stood there;
    // zooming and moving Q1 away change nothing for the others.
    Place(6, 0, Key(btSingle, QStringLiteral("Mine"), 2));
    designer->mnuZoomIn->trigger();
    // Moves Q1 from row 2 to row 8, index 80, which frees the cells it shared with Q2.
    designer->BtnDragDrop(grid().CapAt(0, 2), 0, 8);
    const TButtonList &out = Close();
    for (int p : {4, 9, 21, 22, 32}) {
        SCOPED_TRACE(p);
        EXPECT_EQ(out[p].Title, given[p].Title);
        EXPECT_EQ(out[p].BtnType, given[p].BtnType);
        EXPECT_EQ(out[p].ItemIndex, given[p].ItemIndex);
        EXPECT_EQ(out[p].Color, given[p].Color);
        EXPECT_EQ(out[p].Position, p + 1);
    }
    EXPECT_EQ(out[6].Title, QStringLiteral("Mine"));
    EXPECT_EQ(out[6].BtnType, btSingle);
    EXPECT_EQ(out[80].Title, QStringLiteral("Q1"));
    // Q1's old cells 20 and 31 become free, while 21, also under Q1 before, gives back the corner
    // of Q2 that was kept for it.
    EXPECT_EQ(out[20].Title, QStringLiteral("Unused"));
    EXPECT_EQ(out[31].Title, QStringLiteral("Unused"));
    EXPECT_EQ(answers.messages().size(), 1);
}

// A level of 120 four-cell caps: one message, and every key keeps its shape
// and function.
TEST_F(PepDesignerTest, ALevelOfQuadCapsKeepsEveryKey)
{
    for (int p = 0; p < 120; ++p)
        buttons[p] = Key(btQuad, QStringLiteral("K%1").arg(p + 1), p % 4);
    Open();
    QApplication::processEvents();
    EXPECT_EQ(answers.prompts().size(), 1);
    // Quads fit at every other column and row, 5 * 6 = 30. The other 90 entries have no cap on the
    // grid and return from what was kept, even where a placed quad covers their cell.
    EXPECT_EQ(grid().Caps().size(), 30);
    const TButtonList &out = Close();
    for (int p = 0; p < 120; ++p) {
        EXPECT_EQ(out[p].Title, QStringLiteral("K%1").arg(p + 1));
        EXPECT_EQ(out[p].BtnType, btQuad) << p;
        EXPECT_EQ(out[p].ItemIndex, p % 4) << p;
    }
}

// Zooming out gives the window back the size it had at that zoom; a zoom
// whose grid is larger than the screen keeps the window on the screen and
// scrolls the grid to the current cell.
TEST_F(PepDesignerTest, ZoomSizesTheWindowAndLargeGridsScroll)
{
    Open();
    QApplication::processEvents();
    const QSize room = designer->screen()->availableGeometry().size();
    const QSize plain = designer->size();
    ASSERT_LE(plain.width(), room.width());
    ASSERT_LE(plain.height(), room.height());
    // At zoom 1 the whole grid fits in the viewport, so no scrolling is needed yet.
    EXPECT_GE(designer->ScrollArea()->viewport()->width(), grid().width());
    EXPECT_GE(designer->ScrollArea()->viewport()->height(), grid().height());

    designer->mnuZoomIn->trigger();
    const QSize twice = designer->size();
    designer->mnuZoomIn->trigger();
    EXPECT_LE(designer->width(), room.width());
    EXPECT_LE(designer->height(), room.height());
    // At zoom 3 the grid is 10 * 204 = 2040 by 12 * 172 = 2064 pixels. A maximum above 0 on both
    // bars shows that the window, held within the screen, leaves part of the grid outside the
    // view.
    EXPECT_GT(designer->ScrollArea()->horizontalScrollBar()->maximum(), 0);
    EXPECT_GT(designer->ScrollArea()->verticalScrollBar()->maximum(), 0);
    // The arrows take the current cell to the far corner; it comes into view.
    for (int i = 0; i < 9; ++i)
        Press(Qt::Key_Right);
    for (int i = 0; i < 11; ++i)
        Press(Qt::Key_Down);
    ASSERT_EQ(designer->CurrentCell(), QPoint(9, 11));
    QWidget *viewport = designer->ScrollArea()->viewport();
    // Mapping to the viewport takes the scroll offset into account, so the cell is inside the
    // viewport's rectangle only when it is really in view.
    const QRect cell(grid().mapTo(viewport, grid().CellOrigin(9, 11)), QSize(grid().CellWidth(), grid().CellHeight()));
    EXPECT_TRUE(viewport->rect().contains(cell)) << cell.x() << "," << cell.y();

    designer->mnuZoomOut->trigger();
    // Compared exactly: the window must return to the size it had at level 2, not to the
    // screen-limited size of level 3.
    EXPECT_EQ(designer->size(), twice);
    designer->mnuZoomOut->trigger();
    EXPECT_EQ(designer->size(), plain);
}

// The arrow keys move the current cell at every zoom, from the focus the
// designer opens with, and the view follows it; the first cell is marked
// (its cap selected) when the designer opens.
TEST_F(PepDesignerTest, ArrowKeysMoveTheCurrentCellAtEveryZoom)
{
    buttons[0] = Key(btSingle, QStringLiteral("First"), 1);
    for (int zoom = 1; zoom <= TKeyboard::MaxZoomLevel; ++zoom) {
        SCOPED_TRACE(zoom);
        Open();
        designer->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(designer.get()));
        ASSERT_NE(grid().CapAt(0, 0), nullptr);
        EXPECT_EQ(designer->FocusedCap(), grid().CapAt(0, 0));
        EXPECT_EQ(designer->CurrentCell(), QPoint(0, 0));
        // Runs zoom - 1 times, so the first round stays at the opening zoom.
        for (int z = 1; z < zoom; ++z)
            designer->mnuZoomIn->trigger();
        QWidget *viewport = designer->ScrollArea()->viewport();
        auto inView = [&](int col, int row) {
            const QRect cell(
                grid().mapTo(viewport, grid().CellOrigin(col, row)), QSize(grid().CellWidth(), grid().CellHeight()));
            return viewport->rect().contains(cell);
        };
        for (int i = 0; i < Cols - 1; ++i)
            Press(Qt::Key_Right);
        EXPECT_EQ(designer->CurrentCell(), QPoint(Cols - 1, 0));
        for (int i = 0; i < Rows - 1; ++i)
            Press(Qt::Key_Down);
        ASSERT_EQ(designer->CurrentCell(), QPoint(Cols - 1, Rows - 1));
        EXPECT_TRUE(inView(Cols - 1, Rows - 1));
        // No cap lies on the last cell yet, and the cap at the first cell must have lost its
        // selection.
        EXPECT_EQ(designer->FocusedCap(), nullptr);
        // Enter asks for a cap on the current cell, not on the first one.
        AnswerKey(Key(btSingle, QStringLiteral("Last"), 2));
        Press(Qt::Key_Return);
        ASSERT_NE(grid().CapAt(Cols - 1, Rows - 1), nullptr);
        EXPECT_EQ(grid().CapAt(Cols - 1, Rows - 1)->Caption(), QStringLiteral("Last"));
        for (int i = 0; i < Rows - 1; ++i)
            Press(Qt::Key_Up);
        for (int i = 0; i < Cols - 1; ++i)
            Press(Qt::Key_Left);
        EXPECT_EQ(designer->CurrentCell(), QPoint(0, 0));
        EXPECT_EQ(designer->FocusedCap(), grid().CapAt(0, 0));
        EXPECT_TRUE(inView(0, 0));
        // Shows that Enter opened the dialog: an unanswered step would still be queued.
        EXPECT_TRUE(steps.empty());
        designer.reset();
    }
}

// Looks down the middle of the cell over its top five pixel rows and reports the first pixel that
// is not white. It works only where the cell's own surface is white.
bool Marked(const QImage &image, const QRect &cell)
{
    // The frame of the current cell, a few pixels inside its edge.
    for (int y = cell.top(); y < cell.top() + 5; ++y)
        if (image.pixel(cell.center().x(), y) != qRgb(255, 255, 255))
            return true;
    return false;
}

// The current cell shows on the grid, empty or not, as the arrows, Enter
// and Delete move it.
TEST_F(PepDesignerTest, TheCurrentCellIsDrawn)
{
    // White, so that the cap's own colour is not mistaken for the frame by Marked.
    buttons[0] = Key(btSingle, QStringLiteral("Cap"), 1, 0xFFFFFF);
    Open();
    auto cell = [&](int col, int row) {
        return QRect(grid().CellOrigin(col, row), QSize(grid().CellWidth(), grid().CellHeight()));
    };
    EXPECT_EQ(designer->CurrentCell(), QPoint(0, 0));
    Press(Qt::Key_Right);
    Press(Qt::Key_Down);
    QImage shown = grid().grab().toImage();
    EXPECT_TRUE(Marked(shown, cell(1, 1)));
    // The neighbour has to be blank, otherwise ordinary drawing near the cell edge would pass for
    // the frame.
    EXPECT_FALSE(Marked(shown, cell(2, 1)));
    Press(Qt::Key_Up);
    Press(Qt::Key_Left);
    ASSERT_NE(designer->FocusedCap(), nullptr);
    Press(Qt::Key_Delete);
    QApplication::processEvents();
    shown = grid().grab().toImage();
    EXPECT_TRUE(Marked(shown, cell(0, 0))); // the cap's cell, now empty
    EXPECT_FALSE(Marked(shown, cell(1, 1)));
}

// The dotted frame of the current cap stands out on every cap colour: on a
// navy or black cap as on a white one.
TEST_F(PepDesignerTest, TheCurrentCapsFrameShowsOnDarkCaps)
{
    // Windows colours: blue in the high byte.
    const int colours[] = {0x800000, 0x000000, 0xFFFFFF, 0x00FFFF};
    for (int colour : colours) {
        SCOPED_TRACE(colour);
        buttons = EmptyLevel();
        // The title is empty so that no text can add contrast to the row of pixels examined.
        buttons[0] = Key(btSingle, QString(), 1, colour);
        Open();
        ASSERT_EQ(designer->CurrentCell(), QPoint(0, 0));
        TPepBtn *cap = designer->FocusedCap();
        ASSERT_NE(cap, nullptr);
        const QImage shown = cap->grab().toImage();
        const QColor face = PepColorToQColor(colour);
        // The WCAG relative luminance, with the contrast ratio formed below as (lighter + 0.05) /
        // (darker + 0.05). White on black gives 1.05 / 0.05 = 21; 4.5 is the level that standard
        // asks for normal text.
        const auto luminance = [](const QColor &c) {
            const auto channel = [](qreal v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
        };
        // The frame's top line, two pixels inside the cap.
        qreal best = 1;
        // The frame is dotted, so many pixels on this line show the cap's own colour with a ratio
        // of 1. The best one counts; the first and last three pixels are left out to avoid the
        // corners.
        for (int x = 3; x < shown.width() - 3; ++x) {
            const qreal a = luminance(face);
            const qreal b = luminance(QColor(shown.pixel(x, 2)));
            best = std::max(best, (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05));
        }
        EXPECT_GE(best, 4.5);
        designer.reset();
    }
}

// A title shows whole on its cap: smaller or wrapped, never cut at its
// sides nor at its last line.
TEST_F(PepDesignerTest, TitlesFitTheirCaps)
{
    const QStringList titles = {QStringLiteral("Undefined"), QStringLiteral("Keyboard Level 1"),
        QStringLiteral("Keyboard Level 2"), QStringLiteral("Keyboard Level 5"), QStringLiteral("Subtotal"),
        QStringLiteral("Electronic Journal Report")};
    for (int size : {8, 10, 12}) {
        SCOPED_TRACE(size);
        buttons = EmptyLevel();
        // One title per column along the first row, in black on white and not bold, so dark pixels
        // are text.
        for (int i = 0; i < titles.size(); ++i) {
            buttons[i] = Key(btSingle, titles[i], 0, 0xFFFFFF);
            buttons[i].Font.Size = size;
            buttons[i].Font.Color = 0;
            buttons[i].Font.Bold = false;
        }
        Open();
        QList<QImage> shown;
        for (int i = 0; i < titles.size(); ++i) {
            SCOPED_TRACE(titles[i].toStdString());
            TPepBtn *cap = grid().CapAt(i, 0);
            // Each cap is grabbed alone, and the images are kept because the level captions are
            // compared with one another further down.
            const QImage image = cap->grab().toImage();
            shown.append(image);
            // No ink right inside the cap's frame: the text was not cut there.
            bool inked = false;
            for (int y = 1; y < image.height() - 1; ++y)
                for (int x : {1, image.width() - 2})
                    inked = inked || qGray(image.pixel(x, y)) < 128;
            for (int x = 1; x < image.width() - 1; ++x)
                for (int y : {1, image.height() - 2})
                    inked = inked || qGray(image.pixel(x, y)) < 128;
            EXPECT_FALSE(inked);
        }
        // The levels' digits show.
        EXPECT_NE(shown[1], shown[2]);
        EXPECT_NE(shown[1], shown[3]);
        designer.reset();
    }
}

// A long title is drawn whole at every zoom: broken at its spaces in
// smaller type, and broken inside a word only when that word alone is wider
// than the cap.
TEST_F(PepDesignerTest, LongTitlesAreDrawnWholeAndBrokenAtTheirSpaces)
{
    struct Case
    {
        QString title;
        bool words; // it has spaces: never broken inside a word
    };
    // The 50 letters without a space are as long as a title can be, and cannot be broken at a word
    // end. The others test wrapping at spaces with words of different lengths.
    const QList<Case> cases {{QString(50, QLatin1Char('W')), false},
        {QStringLiteral("Whole Milk Chocolate With Hazelnuts And Almonds 1L"), true},
        {QStringLiteral("Milk Shake"), true}, {QStringLiteral("Semi Skimmed Milk"), true}};
    for (int i = 0; i < cases.size(); ++i) {
        buttons[i] = Key(btSingle, cases[i].title, 0, 0xFFFFFF);
        buttons[i].Font.Color = 0;
        buttons[i].Font.Size = 10;
    }
    Open();
    // One designer is used for all levels and zoomed in step by step, so each level's caption is
    // fitted after the previous one.
    for (int zoom = 1; zoom <= TKeyboard::MaxZoomLevel; ++zoom) {
        SCOPED_TRACE(zoom);
        if (zoom > 1)
            designer->mnuZoomIn->trigger();
        for (int i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].title.toStdString());
            const TPepCaption *label = grid().CapAt(i, 0)->Label;
            const QRect room = label->rect().adjusted(
                TPepCaption::Margin, TPepCaption::Margin, -TPepCaption::Margin, -TPepCaption::Margin);
            // Drawn without clipping on a larger canvas: no ink outside the
            // room the cap gives it.
            const int pad = 40;
            // With 40 spare pixels on each side, text that overflows its room leaves ink on the
            // canvas instead of vanishing at the edge of the label.
            QImage canvas(label->size() + QSize(2 * pad, 2 * pad), QImage::Format_RGB32);
            canvas.fill(Qt::white);
            {
                // The inner scope ends the painter before the pixels are read.
                QPainter painter(&canvas);
                painter.setFont(label->font());
                painter.setPen(Qt::black);
                // Repeats the label's drawing with its own font and flags, adding only
                // TextDontClip, so an overflow the label would hide becomes visible.
                painter.drawText(room.translated(pad, pad), label->Flags() | Qt::TextDontClip, cases[i].title);
            }
            const QRect inside = room.translated(pad, pad);
            int outside = 0, ink = 0;
            for (int y = 0; y < canvas.height(); ++y)
                for (int x = 0; x < canvas.width(); ++x)
                    if (qGray(canvas.pixel(x, y)) < 160) {
                        ++ink;
                        outside += inside.contains(x, y) ? 0 : 1;
                    }
            // Guards the next check: a caption that drew nothing would have no ink outside either.
            EXPECT_GT(ink, 0);
            EXPECT_EQ(outside, 0) << "at " << label->font().pointSizeF() << " pt";
            if (cases[i].words) {
                EXPECT_TRUE(label->Flags() & Qt::TextWordWrap);
                EXPECT_FALSE(label->Flags() & Qt::TextWrapAnywhere);
            } else {
                // A word wider than the cap is broken inside at a readable
                // size before the type gets smaller still: lines of ink, not
                // one thin line.
                int top = canvas.height(), bottom = -1;
                for (int y = 0; y < canvas.height(); ++y)
                    for (int x = 0; x < canvas.width(); ++x)
                        if (qGray(canvas.pixel(x, y)) < 160) {
                            top = std::min(top, y);
                            bottom = std::max(bottom, y);
                        }
                EXPECT_TRUE(label->Flags() & Qt::TextWrapAnywhere);
                EXPECT_GE(bottom - top + 1, room.height() / 2) << "at " << label->font().pointSizeF() << " pt";
            }
        }
    }
}

// Enter in the key properties dialog is OK, whichever of its buttons had
// the focus.
TEST_F(PepDesignerTest, EnterIsOkWhereverTheFocusIs)
{
    // Serves only to name the buttons. Each round builds a new dialog and finds its button by
    // object name, as one already accepted would not show which key press did it.
    TButtonType probe(items);
    for (QPushButton *which : {probe.btnColor, probe.btnFont, probe.btnFontColor, probe.btnIcon, probe.btnClear,
             probe.btnOK}) {
        const QString name = which->objectName();
        SCOPED_TRACE(name.toStdString());
        TButtonType dialog(items);
        int chosen = 0;
        // Counts instead of opening a chooser; returning no colour changes nothing. If Enter
        // pressed the focused button, the count would give it away.
        dialog.ChooseColor = [&](int) -> std::optional<int> {
            ++chosen;
            return std::nullopt;
        };
        dialog.ChooseFont = [&](const TPepFont &) -> std::optional<TPepFont> {
            ++chosen;
            return std::nullopt;
        };
        // The picture is there for the Clear button: had Enter pressed it, the picture would be
        // gone at the end.
        dialog.SetValues(KeyWithPicture(btSingle, QStringLiteral("Pic"), 0, qRgb(1, 2, 3)));
        dialog.show();
        auto *button = dialog.findChild<QPushButton *>(name);
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Return);
        EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
        EXPECT_EQ(chosen, 0);
        EXPECT_TRUE(dialog.Values().HasPicture);
    }
    EXPECT_TRUE(answers.prompts().isEmpty());
}

// The title's font colour has a button of its own; what it picks is the
// cap's title colour and a change of the cap.
TEST_F(PepDesignerTest, TheTitlesColourCanBeChosen)
{
    buttons[0] = Key(btSingle, QStringLiteral("Red"), 1);
    Open();
    TPepBtn *cap = grid().CapAt(0, 0);
    steps.push_back([](QDialog &dialog) {
        auto &d = dynamic_cast<TButtonType &>(dialog);
        // The chooser is handed the title's colour, green, not the cap's red 255, which shows that
        // the right field is being edited. It answers 0x0000FF, red with the low byte full.
        d.ChooseColor = [](int current) -> std::optional<int> {
            EXPECT_EQ(current, 0x00FF00);
            return 0x0000FF;
        };
        d.btnFontColor->click();
        EXPECT_EQ(d.pnlTest->palette().color(QPalette::WindowText), QColor(255, 0, 0));
        EXPECT_EQ(d.Values().Color, 255); // the cap's colour stays
        return int(QDialog::Accepted);
    });
    QTest::mouseDClick(cap, Qt::LeftButton, {}, cap->rect().center());
    EXPECT_EQ(cap->Label->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_EQ(designer->UsedKeys().size(), 1);
    EXPECT_EQ(Close()[0].Font.Color, 0x0000FF);
}

// A title the register's texts cannot hold is refused where it is typed, as
// the program windows' text edits refuse it: on leaving the title (Tab) and
// at OK (Enter), naming the field and the character; the dialog stays open
// on the title it showed. A title shown with a control character the
// register sent keeps it when the user types on. A font whose name the code
// page cannot hold is refused too.
TEST_F(PepDesignerTest, ATitleTheRegisterCannotHoldIsRefusedWhereItIsTyped)
{
    // Pairs of the pasted text and the character as the message names it. The first is two UTF-16
    // units and has to be named as one code point; the tab has no visible form, so only its number
    // appears.
    const struct
    {
        const char16_t *pasted;
        const char *character;
    } refused[] = {{u"A\U0001F600B", "\"\U0001F600\" (U+1F600)"}, {u"\u4E2D", "\"\u4E2D\" (U+4E2D)"},
        {u"AB\tCD", "U+0009"}};
    for (const Qt::Key leave : {Qt::Key_Tab, Qt::Key_Return}) {
        for (const auto &c : refused) {
            SCOPED_TRACE(std::string(c.character) + (leave == Qt::Key_Tab ? " Tab" : " Enter"));
            TButtonType dialog(items);
            dialog.SetValues(Key(btSingle, QStringLiteral("Old"), 0));
            dialog.show();
            QApplication::setActiveWindow(&dialog);
            ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
            dialog.edtTitle->setFocus();
            dialog.edtTitle->selectAll();
            QApplication::clipboard()->setText(QString::fromUtf16(c.pasted));
            QTest::keySequence(dialog.edtTitle, QKeySequence::Paste);
            // The edit accepts the text as pasted; the refusal comes only on leaving the field or
            // at OK.
            ASSERT_EQ(dialog.edtTitle->text(), QString::fromUtf16(c.pasted));
            const qsizetype said = answers.messages().size();
            QTest::keyClick(QApplication::focusWidget(), leave);
            EXPECT_EQ(answers.messages().mid(said),
                QStringList {QStringLiteral("The field \"Title\" cannot hold the character %1: it takes "
                                            "printable Windows-1252 characters only.")
                                 .arg(QString::fromUtf8(c.character))});
            EXPECT_TRUE(dialog.isVisible());
            // Rejected is also the result of a dialog not yet finished, so this check needs the
            // visibility check before it: together they show that Enter did not close the dialog.
            EXPECT_EQ(dialog.result(), int(QDialog::Rejected));
            EXPECT_EQ(dialog.edtTitle->text(), QStringLiteral("Old"));
            EXPECT_EQ(QApplication::focusWidget(), dialog.edtTitle);
        }
    }

    TButtonType dialog(items);
    // The literal is split because a hex escape takes in every hex digit that follows, and the B
    // would otherwise become part of the number.
    dialog.SetValues(Key(btSingle, QStringLiteral("A\x1B" "B"), 0));
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    dialog.edtTitle->setFocus();
    dialog.edtTitle->end(false);
    const qsizetype said = answers.messages().size();
    QTest::keyClicks(dialog.edtTitle, QStringLiteral("C"));
    dialog.ChooseFont = [](const TPepFont &current) -> std::optional<TPepFont> {
        TPepFont font = current;
        font.Name = QStringLiteral("\u5B8B\u4F53");
        return font;
    };
    QTest::keyClick(dialog.edtTitle, Qt::Key_Tab);
    dialog.btnFont->click();
    // One message for the whole sequence: leaving the title with its old control character by Tab
    // caused none, and the font name is refused at its first character that cannot be held.
    EXPECT_EQ(answers.messages().mid(said),
        QStringList {QStringLiteral("The field \"FontName\" cannot hold the character \"\u5B8B\" (U+5B8B): it "
                                    "takes printable Windows-1252 characters only.")});
    dialog.edtTitle->setFocus();
    QTest::keyClick(dialog.edtTitle, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
    EXPECT_EQ(dialog.Values().Title, QStringLiteral("A\x1B" "BC"));
    // The refused font is dropped whole; the name from before the choice remains.
    EXPECT_EQ(dialog.Values().Font.Name, QStringLiteral("Arial"));
}

// A title takes no more characters than the layout keeps.
TEST_F(PepDesignerTest, TitlesHoldFiftyCharacters)
{
    TButtonType dialog(items);
    dialog.SetValues(Key(btSingle, QString(), 0));
    // Ten characters more than fit; the surplus is dropped while typing, without a message.
    QTest::keyClicks(dialog.edtTitle, QString(60, QLatin1Char('W')));
    EXPECT_EQ(dialog.edtTitle->text(), QString(50, QLatin1Char('W')));
    EXPECT_EQ(dialog.Values().Title.size(), 50);
}

// A picture is kept at no more than the largest size a cap shows on the
// grid (three cells wide, two high, at the highest zoom); a smaller one as
// it is.
TEST_F(PepDesignerTest, PicturesAreKeptAtTheSizeACapShows)
{
    QTemporaryDir dir;
    buttons[0] = Key(btSingle, QStringLiteral("Pic"), 1);
    Open();
    const QSize largest = designer->LargestCapSize();
    // Three keys and the two steps between them give 3 * 200 + 2 * 4 = 608 across; two keys and
    // one step give 2 * 168 + 4 = 340 down.
    EXPECT_EQ(largest, QSize(3 * 200 + 2 * 4, 2 * 168 + 4));
    struct Case
    {
        QSize file;
        QSize kept;
    };
    // Each side is limited by itself and the proportions are not kept: 4000 by 3000 becomes 608 by
    // 340, and 700 by 20 loses width only. A picture within both limits is not enlarged.
    for (const Case &c : {Case {{4000, 3000}, largest}, Case {{700, 20}, {608, 20}}, Case {{40, 30}, {40, 30}}}) {
        const QString path = dir.filePath(QStringLiteral("big.png"));
        QImage image(c.file, QImage::Format_RGB32);
        image.fill(qRgb(10, 20, 30));
        ASSERT_TRUE(image.save(path, "PNG"));
        TPepBtn *cap = grid().CapAt(0, 0);
        // The path is copied into the step, and the file answer is queued inside it, just before
        // the button that asks for the file is clicked.
        steps.push_back([this, path](QDialog &dialog) {
            auto &d = dynamic_cast<TButtonType &>(dialog);
            answers.answerFile(path);
            d.btnIcon->click();
            return int(QDialog::Accepted);
        });
        QTest::mouseDClick(cap, Qt::LeftButton, {}, cap->rect().center());
        ASSERT_TRUE(cap->HasPicture);
        EXPECT_EQ(cap->Picture.size(), c.kept);
        EXPECT_EQ(cap->Picture.pixel(5, 5), qRgb(10, 20, 30));
    }
}

} // namespace

// The captions of the key dialog ("Title", "Functions", "Btn Type") and of
// the range dialog ("Columns:", "to", "Rows:", "to") are their fields'
// buddies: their Alt keys, pressed as the user presses them, put the focus
// on the fields.
TEST(PepDialogs, CaptionsAreTheirFieldsBuddies)
{
    // The braces matter: with parentheses alone the line could be read as a function declaration.
    TButtonType key(TPepItemList {});
    TMultiSel range(8, 6);
    QStringList faults;
    // The casts give both pointers one type, which the initializer list needs.
    for (QDialog *dialog : {static_cast<QDialog *>(&key), static_cast<QDialog *>(&range)}) {
        dialog->show();
        // Its Alt keys, as the program gives them when a window shows.
        kwa::ui::giveAltKeys(dialog);
        // Faults from both dialogs are gathered and reported together at the end, so one run lists
        // each caption that fails.
        faults << kwa::test::CaptionsWithoutBuddy(*dialog) << kwa::test::CaptionKeysMissTheirField(*dialog);
        dialog->hide();
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
}
