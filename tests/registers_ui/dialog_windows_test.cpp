/*
 * Tests how option dialogs are registered under a class name, built for an owner, shown modally
 * and freed. ExecuteOptionsForm blocks until the dialog closes, so a test queues its answer on a
 * zero timer first and the dialog's own event loop runs it. The last test uses TDialogWindow
 * directly and destroys the dialog while it is up.
 */
#include "registers/ecr_fnct.h"
#include "registers_ui/dialog_windows.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <functional>
#include <gtest/gtest.h>

namespace {

// An option window as the report layer builds them: loads option 1 when made,
// stores it back on Accept.
class FakeOptionsDialog : public QDialog
{
public:
    explicit FakeOptionsDialog(tEcrFnct &owner)
    {
        auto *area = new QSpinBox(this);
        area->setObjectName(QStringLiteral("rgpArea"));
        area->setValue(owner.GetOption(1));
        auto *btnAccept = new QPushButton(QStringLiteral("Accept"), this);
        btnAccept->setObjectName(QStringLiteral("btnAccept"));
        connect(btnAccept, &QPushButton::clicked, this, [this, &owner, area] {
            owner.SetOption(1, area->value());
            accept();
        });
    }
};

// Answers the next modal dialog once it is up.
void AnswerModal(std::function<void(QDialog &)> answer)
{
    // Posts itself again until a modal dialog is active, so it must be called before the blocking
    // call. Whatever the answer captures by reference must live until it has run.
    QTimer::singleShot(0, [answer] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            answer(*dialog);
        else
            AnswerModal(answer);
    });
}

const QString TestOptionsClass = QStringLiteral("TfmEcrRptOptDialogTest");

class DialogWindows : public ::testing::Test
{
protected:
    // Runs even when an assertion ended the test early, so the next test doesn't meet this one's
    // creator.
    void TearDown() override { UnregisterOptionsForm(TestOptionsClass); }

    tEcrFnct owner;
};

} // namespace

TEST_F(DialogWindows, RegisteredOptionDialogIsShownModallyWithTheCaptionAndAcceptStoresTheOptions)
{
    RegisterOptionsDialog(
        TestOptionsClass, [](tEcrFnct &owner) { return std::make_unique<FakeOptionsDialog>(owner); });
    QString caption;
    AnswerModal([&](QDialog &dialog) {
        caption = dialog.windowTitle();
        dialog.findChild<QSpinBox *>(QStringLiteral("rgpArea"))->setValue(1);
        dialog.findChild<QPushButton *>(QStringLiteral("btnAccept"))->click();
    });
    EXPECT_TRUE(ExecuteOptionsForm(TOptionsFormClass(TestOptionsClass), owner, QStringLiteral("Cashier")));
    EXPECT_EQ(caption, QStringLiteral("Cashier"));
    EXPECT_EQ(owner.GetOption(1), 1);

    // Turns null when the dialog is destroyed, which tells freed from hidden. A QPointer also
    // starts out null, so answered has to prove that it was set.
    QPointer<QDialog> shown;
    bool answered = false;
    AnswerModal([&](QDialog &dialog) {
        shown = &dialog;
        answered = true;
        // This 0 must not reach option 1, since the fake stores the value in its Accept handler
        // alone.
        dialog.findChild<QSpinBox *>(QStringLiteral("rgpArea"))->setValue(0);
        dialog.reject();
    });
    EXPECT_FALSE(ExecuteOptionsForm(TOptionsFormClass(TestOptionsClass), owner, QStringLiteral("Cashier")));
    EXPECT_EQ(owner.GetOption(1), 1);
    // The window is freed with its handle.
    EXPECT_TRUE(answered);
    EXPECT_TRUE(shown.isNull());
}

TEST_F(DialogWindows, ACreatorThatMakesNoDialogMakesNoWindow)
{
    RegisterOptionsDialog(TestOptionsClass, [](tEcrFnct &) { return std::unique_ptr<QDialog>(); });
    EXPECT_EQ(CreateOptionsForm(TOptionsFormClass(TestOptionsClass), owner), nullptr);
    EXPECT_FALSE(ExecuteOptionsForm(TOptionsFormClass(TestOptionsClass), owner, QStringLiteral("x")));
}

TEST_F(DialogWindows, ADialogFreedWhileItIsUpEndsAsNotAcceptedAndIsFreedOnce)
{
    auto dialog = std::make_unique<QDialog>();
    QPointer<QDialog> watched = dialog.get();
    TDialogWindow window(std::move(dialog));
    EXPECT_EQ(DialogOf(&window), watched.data());
    QTimer::singleShot(0, watched.data(), [watched] {
        // accept() alone would make Exec report true; the delete that follows must win, and the
        // window must not free the dialog a second time.
        watched->accept();
        delete watched.data();
    });
    EXPECT_FALSE(window.Exec());
    EXPECT_TRUE(watched.isNull());
    EXPECT_EQ(window.Dialog(), nullptr);
    window.SetCaption(QStringLiteral("gone")); // nothing to caption, no crash
}
