// The Alt keys a dialog gets: every button and labelled field one, one
// owner per key, around the keys the window holds already; the key then
// works as the user presses it.
#include "platform/ui/alt_keys.h"

#include "tests/support/window_keys.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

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
