// Modal questions on the offscreen platform: the window that the program
// waits on stays on top of the program's windows, active and with the
// focus, whatever other windows of the program show or raise themselves
// meanwhile.
#include "platform/ui/window_front.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// The program's window on top: the one shown or raised last, as a window
// system stacks them (the offscreen platform keeps no stacking of its own).
class TopWindow : public QObject
{
public:
    TopWindow() { qApp->installEventFilter(this); }
    ~TopWindow() override { qApp->removeEventFilter(this); }
    QWidget *top = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if ((event->type() == QEvent::Show || event->type() == QEvent::ZOrderChange) && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->isWindow())
            top = static_cast<QWidget *>(watched);
        return false;
    }
};

// True once the window is on top and active.
bool InFront(const TopWindow &stack, QWidget &window)
{
    return QTest::qWaitFor(
        [&] { return stack.top == &window && QApplication::activeWindow() == &window; }, 1000);
}

} // namespace

TEST(QuestionsInFront, AModalQuestionStaysInFrontOfWindowsThatShowOrRaiseThemselves)
{
    kwa::ui::keepQuestionsInFront();
    TopWindow stack;
    QWidget main;
    main.setWindowTitle(QStringLiteral("main"));
    main.show();
    main.activateWindow();
    ASSERT_TRUE(InFront(stack, main));

    QWidget session; // a session's window, which shows and focuses itself
    session.setWindowTitle(QStringLiteral("session"));
    QDialog question;
    question.setWindowTitle(QStringLiteral("question"));
    auto *answer = new QLineEdit(&question);
    (new QVBoxLayout(&question))->addWidget(answer);

    struct
    {
        bool shown = false, afterShow = false, afterRaise = false, hasFocus = false, ownOnTop = false,
             afterNested = false;
    } seen;
    QTimer::singleShot(0, &question, [&] {
        seen.shown = InFront(stack, question);
        session.show();
        seen.afterShow = InFront(stack, question);
        session.raise();
        session.activateWindow();
        seen.afterRaise = InFront(stack, question);
        seen.hasFocus = QApplication::focusWidget() == answer;
        // A window that the question opens itself may go on top of it.
        QTest::qWait(50);
        auto *own = new QWidget(&question, Qt::Window);
        own->setWindowTitle(QStringLiteral("own"));
        own->show();
        own->activateWindow();
        seen.ownOnTop = InFront(stack, *own);
        delete own;
        // A question asked on top of it, once answered, gives it the front
        // back.
        QDialog nested;
        nested.setWindowTitle(QStringLiteral("nested"));
        QTimer::singleShot(0, &nested, [&] {
            (void)InFront(stack, nested);
            nested.accept();
        });
        nested.exec();
        seen.afterNested = InFront(stack, question);
        question.accept();
    });
    question.exec();
    EXPECT_TRUE(seen.shown);
    EXPECT_TRUE(seen.afterShow) << "a window that shows went on top of it";
    EXPECT_TRUE(seen.afterRaise) << "a window that raises itself went on top of it";
    EXPECT_TRUE(seen.hasFocus);
    EXPECT_TRUE(seen.ownOnTop);
    EXPECT_TRUE(seen.afterNested) << "the question lost the front to the one answered on top of it";

    // Once answered, the other windows are free to come to the front.
    session.raise();
    session.activateWindow();
    EXPECT_TRUE(InFront(stack, session));
}

// A window narrower than its title needs is widened when it shows and when
// its title grows; a wide one keeps its width.
TEST(TitlesWhole, AWindowIsAtLeastAsWideAsItsTitleNeeds)
{
    kwa::ui::keepTitlesWhole();
    QDialog narrow;
    narrow.setWindowTitle(QStringLiteral("Device Selection"));
    narrow.resize(140, 100);
    narrow.show();
    ASSERT_GT(kwa::ui::titleWidth(&narrow), 140);
    EXPECT_GE(narrow.width(), kwa::ui::titleWidth(&narrow));
    narrow.setWindowTitle(QStringLiteral("Communications Menu of the shop's second till"));
    EXPECT_GE(narrow.width(), kwa::ui::titleWidth(&narrow));

    // Fixed to a size: widened all the same.
    QDialog fixed;
    fixed.setWindowTitle(QStringLiteral("Communications Menu"));
    fixed.setFixedSize(140, 80);
    fixed.show();
    EXPECT_GE(fixed.width(), kwa::ui::titleWidth(&fixed));

    QDialog wide;
    wide.setWindowTitle(QStringLiteral("All"));
    wide.resize(900, 100);
    wide.show();
    EXPECT_EQ(wide.width(), 900);
}
