// The Alt keys a dialog gets: every button and labelled field one, one
// owner per key, around the keys the window holds already; the key then
// works as the user presses it.
#include "platform/ui/alt_keys.h"

#include "tests/support/window_keys.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

TEST(AltKeys, EveryButtonAndLabelledFieldGetsAKeyOfItsOwn)
{
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Change File Name"));
    auto *form = new QFormLayout(&dialog);
    auto *name = new QLineEdit(&dialog);
    form->addRow(QStringLiteral("File Name"), name);
    auto *first = new QLineEdit(&dialog);
    form->addRow(QStringLiteral("First Store"), first);
    auto *open = new QCheckBox(QStringLiteral("Open after"), &dialog);
    form->addRow(open);
    auto *ok = new QPushButton(QStringLiteral("OK"), &dialog);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
    auto *browse = new QPushButton(QStringLiteral("Browse"), &dialog);
    auto *kept = new QPushButton(QStringLiteral("&Find"), &dialog);
    form->addRow(ok);
    form->addRow(cancel);
    form->addRow(browse);
    form->addRow(kept);
    // A key the window's own action holds is no control's.
    auto *action = new QAction(QStringLiteral("Copy"), &dialog);
    action->setShortcut(QKeySequence(Qt::ALT | Qt::Key_C));
    dialog.addAction(action);

    kwa::ui::giveAltKeys(&dialog);
    kwa::ui::giveAltKeys(&dialog); // again: nothing changes
    EXPECT_EQ(ok->text(), QStringLiteral("&OK"));
    EXPECT_EQ(cancel->text(), QStringLiteral("C&ancel"));
    EXPECT_EQ(browse->text(), QStringLiteral("&Browse"));
    EXPECT_EQ(kept->text(), QStringLiteral("&Find"));
    EXPECT_FALSE(QKeySequence::mnemonic(open->text()).isEmpty());
    auto *nameLabel = qobject_cast<QLabel *>(form->labelForField(name));
    auto *firstLabel = qobject_cast<QLabel *>(form->labelForField(first));
    ASSERT_TRUE(nameLabel && firstLabel);
    EXPECT_FALSE(QKeySequence::mnemonic(nameLabel->text()).isEmpty()) << nameLabel->text().toStdString();
    EXPECT_FALSE(QKeySequence::mnemonic(firstLabel->text()).isEmpty()) << firstLabel->text().toStdString();

    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    EXPECT_TRUE(kwa::test::KeyClashes(dialog).isEmpty()) << kwa::test::KeyClashes(dialog).join(u'\n').toStdString();

    // Pressed as the user presses it: the labelled field takes the focus, the
    // button is clicked.
    const QKeySequence firstKey = QKeySequence::mnemonic(firstLabel->text());
    QTest::keyClick(dialog.windowHandle(), firstKey[0].key(), Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), first);
    bool browsed = false;
    QObject::connect(browse, &QPushButton::clicked, [&browsed] { browsed = true; });
    QTest::keyClick(dialog.windowHandle(), Qt::Key_B, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&browsed] { return browsed; }, 1000)); // the button shows itself pressed first
}

// A caption with no letter left keeps its text; a literal '&' is left alone.
TEST(AltKeys, ACaptionWithoutAFreeLetterStaysAsItIs)
{
    QDialog dialog;
    auto *a = new QPushButton(QStringLiteral("&Ab"), &dialog);
    auto *b = new QPushButton(QStringLiteral("&Ba"), &dialog);
    auto *clash = new QPushButton(QStringLiteral("Ab"), &dialog);
    auto *literal = new QPushButton(QStringLiteral("History && Pending"), &dialog);
    kwa::ui::giveAltKeys(&dialog);
    EXPECT_EQ(a->text(), QStringLiteral("&Ab"));
    EXPECT_EQ(b->text(), QStringLiteral("&Ba"));
    EXPECT_EQ(clash->text(), QStringLiteral("Ab"));
    EXPECT_EQ(literal->text(), QStringLiteral("History && Pending"));
}

// The caption of a value shown (a label whose buddy takes no focus) gets no
// key: pressed, it would do nothing. The caption of a field beside it does.
TEST(AltKeys, ACaptionOfAValueShownGetsNoKey)
{
    QDialog dialog;
    auto *form = new QFormLayout(&dialog);
    auto *number = new QLabel(QStringLiteral("12"), &dialog);
    form->addRow(QStringLiteral("Number"), number);
    auto *name = new QLineEdit(&dialog);
    form->addRow(QStringLiteral("Name"), name);
    kwa::ui::giveAltKeys(&dialog);
    auto *numberLabel = qobject_cast<QLabel *>(form->labelForField(number));
    auto *nameLabel = qobject_cast<QLabel *>(form->labelForField(name));
    ASSERT_TRUE(numberLabel && nameLabel);
    EXPECT_EQ(numberLabel->text(), QStringLiteral("Number"));
    EXPECT_EQ(nameLabel->text(), QStringLiteral("&Name"));
    dialog.show();
    EXPECT_TRUE(kwa::test::WithoutAltKey(dialog).isEmpty()) << kwa::test::WithoutAltKey(dialog).join(u'\n').toStdString();
}

// Which labels the display walk takes for the caption of a field: the label
// right before the field in its layout (at its left, or above it), not a
// message, a value, a unit after its field or a row's number.
TEST(AltKeys, ACaptionIsTheLabelRightBeforeItsField)
{
    QWidget window;
    auto *box = new QVBoxLayout(&window);
    // A grid: captions at the left, column headings above.
    auto *grid = new QGridLayout;
    box->addLayout(grid);
    auto *left = new QLabel(QStringLiteral("Code 1"), &window);
    auto *code = new QLineEdit(&window);
    auto *unit = new QLabel(QStringLiteral("hrs"), &window);
    grid->addWidget(left, 0, 0);
    grid->addWidget(code, 0, 1);
    grid->addWidget(unit, 0, 2);
    auto *headingA = new QLabel(QStringLiteral("Primary"), &window);
    auto *headingB = new QLabel(QStringLiteral("Backup"), &window);
    auto *row = new QLabel(QStringLiteral("1"), &window);
    auto *primary = new QLineEdit(&window);
    auto *backup = new QLineEdit(&window);
    grid->addWidget(headingA, 1, 1);
    grid->addWidget(headingB, 1, 2);
    grid->addWidget(row, 2, 0);
    grid->addWidget(primary, 2, 1);
    grid->addWidget(backup, 2, 2);
    // A column: a caption above its list, a message above a field, a caption
    // before a value shown.
    auto *above = new QLabel(QStringLiteral("Scheduled Events"), &window);
    auto *list = new QListWidget(&window);
    auto *message = new QLabel(QStringLiteral("Choose NEXT to go on."), &window);
    auto *shown = new QLineEdit(&window);
    box->addWidget(above);
    box->addSpacing(4);
    box->addWidget(list);
    box->addWidget(message);
    box->addWidget(shown);
    auto *line = new QHBoxLayout;
    box->addLayout(line);
    auto *toFile = new QLabel(QStringLiteral("To File:"), &window);
    auto *fileName = new QLabel(QStringLiteral("a.txt"), &window);
    line->addWidget(toFile);
    line->addWidget(fileName);
    // A form: a caption beside a row of its own (the field and a value), a
    // heading on a row of its own above a grid.
    auto *form = new QFormLayout;
    box->addLayout(form);
    auto *rowOfItsOwn = new QWidget(&window);
    auto *inner = new QHBoxLayout(rowOfItsOwn);
    auto *plu = new QLineEdit(rowOfItsOwn);
    inner->addWidget(plu);
    inner->addWidget(new QLabel(QStringLiteral("description"), rowOfItsOwn));
    auto *pluCaption = new QLabel(QStringLiteral("Plu Code"), &window);
    form->addRow(pluCaption, rowOfItsOwn);
    auto *finder = new QLabel(QStringLiteral("Function Finder"), &window);
    auto *table = new QTableWidget(&window);
    form->addRow(finder);
    form->addRow(table);

    const struct
    {
        QLabel *label;
        QWidget *field;
    } cases[] = {{left, code}, {unit, nullptr}, {headingA, primary}, {headingB, backup}, {row, nullptr},
        {above, list}, {message, nullptr}, {toFile, nullptr}, {pluCaption, plu}, {finder, table}};
    for (const auto &c : cases)
        EXPECT_EQ(kwa::test::CaptionedField(*c.label), c.field) << c.label->text().toStdString();

    // Judged: each caption without its buddy; a buddy that takes no focus
    // (the row of its own) counts as none.
    window.show();
    EXPECT_EQ(kwa::test::CaptionsWithoutBuddy(window).size(), 6);
    for (const auto &c : cases)
        if (c.field)
            c.label->setBuddy(c.field);
    EXPECT_TRUE(kwa::test::CaptionsWithoutBuddy(window).isEmpty())
        << kwa::test::CaptionsWithoutBuddy(window).join(u'\n').toStdString();
    pluCaption->setBuddy(rowOfItsOwn);
    EXPECT_EQ(kwa::test::CaptionsWithoutBuddy(window).size(), 1);
}
