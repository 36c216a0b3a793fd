/*
 * Checks how a message call gets its answer along three routes: a TestAnswers hook, the real
 * QMessageBox, and a presenter set by setMessagePresenter. A live hook answers from its queue
 * first, then from its responder, and otherwise with the default button, recording a Prompt for
 * each call. Tests of the real box start a polling timer before the call, because the call blocks
 * until the box is answered. The presenter and the application's display name are shared by the
 * whole process, so a test that replaces the presenter puts the message boxes back with
 * installMessageBoxes().
 */
#include "platform/ui/message_boxes.h"
#include "platform/ui/message_dialogs.h"
#include "platform/ui/test_answers.h"
#include "platform/ui/window_front.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kwa::ui;

namespace {

// One row of the table below: a call to make and what the hook must have recorded for it.
struct UnscriptedCase
{
    const char *name;
    // Kept as a callable so that the message is asked inside the loop, once the row's hook exists;
    // asked while the table is built, it would go past the hook.
    std::function<ModalResult()> ask;
    QString caption; // empty: the application's title
    DialogType type;
    DialogButtons buttons;
    // Compared with the returned answer and with the prompt's default and result.
    ModalResult expected; // the default answer
};

} // namespace

// Without a scripted reply each kind of message records what it showed and is
// answered with its default button.
TEST(MessageDialogs, UnscriptedPromptsGetTheirDefaultButton)
{
    const QList<UnscriptedCase> cases = {
        {"plain message",
            [] {
                // The lambda supplies Ok by itself here, so for this row the real check is
                // prompt.result in the loop.
                showMessage(QStringLiteral("Empty set!"));
                return ModalResult::Ok;
            },
            {}, DialogType::Custom, DialogButton::Ok, ModalResult::Ok},
        {"warning yes/no",
            [] {
                return messageDlg(
                    QStringLiteral("t"), DialogType::Warning, DialogButton::Yes | DialogButton::No);
            },
            QStringLiteral("Warning"), DialogType::Warning, DialogButton::Yes | DialogButton::No,
            ModalResult::Yes},
        {"OK wins over Yes",
            [] {
                // Ok is preferred as the default even though Yes is in the set as well.
                return messageDlg(QStringLiteral("t"), DialogType::Confirmation,
                    DialogButton::Yes | DialogButton::Ok | DialogButton::Cancel);
            },
            QStringLiteral("Confirmation"), DialogType::Confirmation,
            DialogButton::Yes | DialogButton::Ok | DialogButton::Cancel, ModalResult::Ok},
        {"given default",
            [] {
                // A default named by the caller beats the usual choice, which would be Yes.
                return messageDlg(QStringLiteral("t"), DialogType::Information,
                    DialogButton::Yes | DialogButton::No | DialogButton::YesToAll, DialogButton::No);
            },
            QStringLiteral("Information"), DialogType::Information,
            DialogButton::Yes | DialogButton::No | DialogButton::YesToAll, ModalResult::No},
        {"default not in the set",
            [] {
                // Cancel is not among the buttons, so the named default is ignored and the usual
                // choice, Ok, applies.
                return messageDlg(
                    QStringLiteral("t"), DialogType::Error, DialogButton::Ok, DialogButton::Cancel);
            },
            QStringLiteral("Error"), DialogType::Error, DialogButton::Ok, ModalResult::Ok},
        {"empty set shows OK", [] { return messageDlg(QStringLiteral("t"), DialogType::Error, {}); },
            QStringLiteral("Error"), DialogType::Error, DialogButton::Ok, ModalResult::Ok},
        {"first button otherwise",
            [] {
                // With neither Ok nor Yes in the set the first button is the default. The order in
                // which the flags are joined does not matter: Retry is written first, yet Abort is
                // taken.
                return messageDlg(
                    QStringLiteral("t"), DialogType::Custom, DialogButton::Retry | DialogButton::Abort);
            },
            {}, DialogType::Custom, DialogButton::Abort | DialogButton::Retry, ModalResult::Abort},
        {"box, second default",
            [] {
                // The default is a position counted from 1: the second of Yes, No, Cancel is No.
                return messageBox(QStringLiteral("t"), QStringLiteral("Cap"), BoxButtons::YesNoCancel,
                    DialogType::Warning, 2);
            },
            QStringLiteral("Cap"), DialogType::Warning,
            DialogButton::Yes | DialogButton::No | DialogButton::Cancel, ModalResult::No},
        {"box, default out of range",
            [] {
                // Position 4 lies beyond the three buttons, so the first one, Abort, is the
                // default.
                return messageBox(QStringLiteral("t"), QStringLiteral("Cap"), BoxButtons::AbortRetryIgnore,
                    DialogType::Error, 4);
            },
            QStringLiteral("Cap"), DialogType::Error,
            DialogButton::Abort | DialogButton::Retry | DialogButton::Ignore, ModalResult::Abort},
        {"box, OK only", [] { return messageBox(QStringLiteral("t"), QStringLiteral("Cap")); },
            QStringLiteral("Cap"), DialogType::Custom, DialogButton::Ok, ModalResult::Ok},
    };

    // Messages without a caption of their own show this name, so it is set before the first row
    // runs.
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Kwaparlan"));
    for (const UnscriptedCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new hook for each row, so its list holds just that row's prompt.
        TestAnswers answers;
        EXPECT_EQ(c.ask(), c.expected);
        // constFirst() below needs a prompt to be there.
        ASSERT_EQ(answers.prompts().size(), 1);
        const Prompt &prompt = answers.prompts().constFirst();
        EXPECT_EQ(prompt.kind, PromptKind::Message);
        EXPECT_EQ(prompt.caption, c.caption.isEmpty() ? QStringLiteral("Kwaparlan") : c.caption);
        EXPECT_EQ(prompt.type, c.type);
        EXPECT_EQ(prompt.buttons, c.buttons);
        EXPECT_EQ(prompt.defaultResult, c.expected);
        EXPECT_EQ(prompt.result, c.expected);
        EXPECT_FALSE(prompt.scripted);
        // Falling back to the default because nothing was scripted is not reported as a problem;
        // only a reply that does not fit is.
        EXPECT_TRUE(answers.problems().isEmpty());
    }
}

TEST(MessageDialogs, ScriptedRepliesAnswerInOrder)
{
    TestAnswers answers;
    answers.answer(ModalResult::No);
    answers.answer(ModalResult::YesToAll);
    answers.answer(ModalResult::Retry);

    const QString replace = QStringLiteral("/data/KWA already contains a file named: X.DB.  Are you sure you "
                                           "want to replace the file?");
    // Holds both replies queued for it; a reply without a matching button would be replaced by the
    // default.
    const auto yesNoAll = DialogButton::Yes | DialogButton::No | DialogButton::YesToAll;
    EXPECT_EQ(messageDlg(replace, DialogType::Confirmation, yesNoAll), ModalResult::No);
    EXPECT_EQ(messageDlg(replace, DialogType::Confirmation, yesNoAll), ModalResult::YesToAll);
    // messageBox draws on the same queue as messageDlg, so the third reply reaches it.
    EXPECT_EQ(messageBox(QStringLiteral("Port busy"), QStringLiteral("Comm"), BoxButtons::RetryCancel),
        ModalResult::Retry);

    EXPECT_EQ(answers.scriptedLeft(), 0);
    EXPECT_EQ(answers.messages(), QStringList({replace, replace, QStringLiteral("Port busy")}));
    for (const Prompt &prompt : answers.prompts())
        EXPECT_TRUE(prompt.scripted);
    EXPECT_TRUE(answers.problems().isEmpty());
}

// A reply that the prompt cannot take is reported and the prompt gets its default;
// the script moves on.
TEST(MessageDialogs, MisfitRepliesAreReportedAndDefaulted)
{
    TestAnswers answers;
    answers.answer(ModalResult::Yes); // no Yes button
    answers.answerFile(QStringLiteral("/tmp/x.txt")); // a file for a message
    answers.answer(ModalResult::Cancel);

    const auto okCancel = DialogButton::Ok | DialogButton::Cancel;
    // Yes has no button here, so the default, Ok, is given. The misfit is used up all the same:
    // the second call meets the file reply, and the third gets the Cancel that fits.
    EXPECT_EQ(
        messageDlg(QStringLiteral("Confirm Delete"), DialogType::Confirmation, okCancel), ModalResult::Ok);
    EXPECT_EQ(
        messageDlg(QStringLiteral("Confirm Delete"), DialogType::Confirmation, okCancel), ModalResult::Ok);
    EXPECT_EQ(messageDlg(QStringLiteral("Confirm Delete"), DialogType::Confirmation, okCancel),
        ModalResult::Cancel);

    EXPECT_EQ(answers.problems().size(), 2);
    // A prompt that fell back to its default counts as unscripted, even though a reply was queued
    // for it.
    EXPECT_FALSE(answers.prompts().at(0).scripted);
    EXPECT_FALSE(answers.prompts().at(1).scripted);
    EXPECT_TRUE(answers.prompts().at(2).scripted);
}

TEST(MessageDialogs, ResponderAnswersWhatTheScriptDoesNot)
{
    TestAnswers answers;
    // Asked only when the queue has no reply left: the first message takes the scripted No,
    // although this function would have said Yes to it.
    answers.setResponder([](const Prompt &prompt) -> Reply {
        return prompt.text.contains(QLatin1String("IRREVERSIBLE")) ? ModalResult::No : ModalResult::Yes;
    });
    answers.answer(ModalResult::No);

    const auto yesNo = DialogButton::Yes | DialogButton::No;
    EXPECT_EQ(messageDlg(QStringLiteral("first"), DialogType::Warning, yesNo), ModalResult::No); // script
    EXPECT_EQ(messageDlg(QStringLiteral("second"), DialogType::Warning, yesNo), ModalResult::Yes);
    EXPECT_EQ(messageDlg(QStringLiteral("This process is IRREVERSIBLE."), DialogType::Warning, yesNo),
        ModalResult::No);
    // An answer from the responder is marked as scripted too; the flag is false only for a
    // default.
    EXPECT_TRUE(answers.prompts().at(1).scripted);
}

TEST(MessageDialogs, NestedHooksAnswerInnermostFirst)
{
    TestAnswers outer;
    outer.answer(ModalResult::Cancel);
    {
        // Takes over from the outer hook until the end of this block. The outer one neither
        // records message "a" nor gives up its queued Cancel for it.
        TestAnswers inner;
        inner.answer(ModalResult::Ok);
        EXPECT_EQ(
            messageDlg(QStringLiteral("a"), DialogType::Warning, DialogButton::Ok | DialogButton::Cancel),
            ModalResult::Ok);
        EXPECT_EQ(inner.prompts().size(), 1);
    }
    // With the inner hook destroyed, the outer one answers again and its reply is still waiting.
    EXPECT_EQ(messageDlg(QStringLiteral("b"), DialogType::Warning, DialogButton::Ok | DialogButton::Cancel),
        ModalResult::Cancel);
    EXPECT_EQ(outer.messages(), QStringList {QStringLiteral("b")});
}

namespace {

// Runs `act` on the message box once it is shown modally.
void whenMessageBoxShows(std::function<void(QMessageBox *)> act)
{
    // Must be started before the call that opens the box, whose event loop delivers the ticks. The
    // action is copied into the timer's lambda because this function returns long before it runs;
    // whatever the action captures by reference has to live until the box is done.
    auto *poll = new QTimer(QCoreApplication::instance());
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            // Stopped before the action, which may close the box or run events itself: a further
            // tick during such a wait would run the action a second time. Each call of this
            // function therefore serves one box.
            poll->stop();
            poll->deleteLater();
            act(box);
        }
    });
    poll->start();
}

// Returns the texts with their "&" shortcut marks, sorted so that a comparison does not depend on
// the order in which the box lists its buttons.
QStringList buttonTexts(const QMessageBox *box)
{
    QStringList texts;
    for (QAbstractButton *button : box->buttons())
        texts << button->text();
    texts.sort();
    return texts;
}

} // namespace

// Without the hook the real dialog is shown; clicking its button answers.
TEST(MessageDialogs, RealDialogReturnsTheClickedButton)
{
    // Filled while the box is open and checked after messageDlg has returned, when the box can no
    // longer be asked.
    QString title;
    QString text;
    QStringList texts;
    QString defaultText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    whenMessageBoxShows([&](QMessageBox *box) {
        title = box->windowTitle();
        text = box->text();
        texts = buttonTexts(box);
        defaultText = box->defaultButton() ? box->defaultButton()->text() : QString();
        icon = box->icon();
        // The button is found by its full text, shortcut mark included. If none matched, nothing
        // would close the box and the call would go on waiting.
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == QLatin1String("N&o to All"))
                QTest::mouseClick(button, Qt::LeftButton);
        }
    });

    const ModalResult result = messageDlg(QStringLiteral("Line one\rLine two"), DialogType::Confirmation,
        DialogButton::Yes | DialogButton::No | DialogButton::NoToAll | DialogButton::YesToAll);

    // The default is Yes, so this answer can only come from the click.
    EXPECT_EQ(result, ModalResult::NoToAll);
    EXPECT_EQ(title, QStringLiteral("Confirmation"));
    // The carriage return in the given text reaches the box as a line feed.
    EXPECT_EQ(text, QStringLiteral("Line one\nLine two"));
    EXPECT_EQ(texts,
        QStringList({QStringLiteral("&No"), QStringLiteral("&Yes"), QStringLiteral("N&o to All"),
            QStringLiteral("Yes to &All")}));
    EXPECT_EQ(defaultText, QStringLiteral("&Yes"));
    EXPECT_EQ(icon, QMessageBox::Question);
}

TEST(MessageDialogs, RealDialogClosedWithEscapeAnswersCancelOrNo)
{
    // Yes/No has no Cancel button, so Escape has to answer No.
    whenMessageBoxShows([](QMessageBox *box) { QTest::keyClick(box, Qt::Key_Escape); });
    EXPECT_EQ(
        messageBox(QStringLiteral("Retry?"), QStringLiteral("Comm"), BoxButtons::YesNo, DialogType::Warning),
        ModalResult::No);

    // The first action was spent on the first box, so the second needs its own. With Cancel in the
    // set, Escape gives Cancel although No is there too.
    whenMessageBoxShows([](QMessageBox *box) { QTest::keyClick(box, Qt::Key_Escape); });
    EXPECT_EQ(messageDlg(QStringLiteral("Sure?"), DialogType::Warning,
                  DialogButton::Yes | DialogButton::No | DialogButton::Cancel),
        ModalResult::Cancel);
}

// The box's parent is the active window; when the window's own work frees it
// while the box waits, the box goes with it and answers as closing it would.
TEST(MessageDialogs, ABoxWhoseWindowIsFreedWhileItWaitsAnswersAsClosed)
{
    // Created with new because the action below deletes it while the box is open.
    auto *window = new QWidget;
    window->show();
    window->activateWindow();
    // The box takes the active window as its parent, so the window must really be active before
    // the message is asked.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QWidget *parent = nullptr;
    whenMessageBoxShows([&](QMessageBox *box) {
        // Read before the delete: the box is a child of the window and is destroyed with it, so
        // the pointer is of no use afterwards.
        parent = box->parentWidget();
        delete window;
    });
    // The answer has to come without a button and without a box left to ask; for Yes/No that is
    // No, the same as for Escape.
    EXPECT_EQ(
        messageBox(QStringLiteral("Retry?"), QStringLiteral("Comm"), BoxButtons::YesNo, DialogType::Warning),
        ModalResult::No);
    // Compares addresses only, as the window is gone by now.
    EXPECT_EQ(parent, window);
}

// Without the window layer a message is logged and answered as closing the
// box would; a presenter gets what the box would show.
TEST(MessageDialogs, WithoutMessageBoxesThePresenterOrTheCloseAnswerDecides)
{
    // An empty presenter takes the message boxes away. The answers are then those of closing the
    // box: No for Yes/No, Cancel for Retry/Cancel, not the default button, which would be Yes for
    // the first.
    setMessagePresenter({});
    EXPECT_EQ(messageDlg(QStringLiteral("Sure?"), DialogType::Warning, DialogButton::Yes | DialogButton::No),
        ModalResult::No);
    EXPECT_EQ(messageBox(QStringLiteral("Retry?"), QStringLiteral("Comm"), BoxButtons::RetryCancel),
        ModalResult::Cancel);

    QList<MessageRequest> asked;
    // The presenter holds a reference to the local list, so it must be replaced before this test
    // ends.
    setMessagePresenter([&asked](const MessageRequest &request) {
        asked.append(request);
        return ModalResult::Retry;
    });
    EXPECT_EQ(messageBox(QStringLiteral("Line one\rLine two"), QStringLiteral("Comm"), BoxButtons::RetryCancel,
                  DialogType::Error, 2),
        ModalResult::Retry);
    // Put back before the ASSERT, which leaves the test at once when it fails and would otherwise
    // keep the presenter in place for later tests.
    installMessageBoxes();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].caption, QStringLiteral("Comm"));
    // The line break is converted before the presenter sees the text, so a presenter gets the same
    // text as the real box.
    EXPECT_EQ(asked[0].text, QStringLiteral("Line one\nLine two"));
    EXPECT_EQ(asked[0].buttons, DialogButton::Retry | DialogButton::Cancel);
    // Default position 2 of Retry, Cancel arrives as the button itself.
    EXPECT_EQ(asked[0].defaultButton, DialogButton::Cancel);
    // Chosen separately from the default: it is the answer for closing the box, and here the two
    // happen to be the same.
    EXPECT_EQ(asked[0].escapeButton, DialogButton::Cancel);
    EXPECT_EQ(asked[0].type, DialogType::Error);
}

// A box shows its title whole, also once the events that follow its showing
// have run (the box fixes its size anew whenever its layout is redone):
// "Confirm Delete" under the caption of a confirmation, and a short text
// under the application's title.
TEST(MessageDialogs, ABoxShowsItsTitleWhole)
{
    // Makes sure that real boxes are shown, whatever presenter was set before.
    installMessageBoxes();
    for (const DialogType type : {DialogType::Confirmation, DialogType::Custom}) {
        QString title;
        int width = 0;
        int need = 0;
        whenMessageBoxShows([&](QMessageBox *box) {
            (void)QTest::qWaitForWindowExposed(box);
            // Lets the events that follow the showing run, so the width is measured after the
            // layout has settled and not on the first frame.
            QTest::qWait(50);
            title = box->windowTitle();
            width = box->width();
            // Measured while the box is open, since it needs the box itself.
            need = titleWidth(box);
            // Any button would do: the click only ends the wait, and the answer is not used.
            box->buttons().value(0)->click();
        });
        messageDlg(type == DialogType::Custom ? QStringLiteral("No help is installed.") : QStringLiteral("Confirm Delete"),
            type, DialogButton::Ok | DialogButton::Cancel);
        EXPECT_EQ(title, dialogCaption(type));
        // Without this a needed width of 0 would let the next check pass for any box.
        EXPECT_GT(need, 0);
        EXPECT_GE(width, need) << title.toStdString();
    }
}

// A posted message returns at once: its box is not modal and stays until it
// is closed; the same text again raises that box. The test hook records it.
TEST(MessageDialogs, APostedMessageNeverWaits)
{
    // Collects the message boxes on screen afresh at each call. Hidden ones are left out, so a
    // closed box no longer counts even if its object still exists.
    const auto posted = [] {
        QList<QMessageBox *> boxes;
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
                boxes.append(box);
        return boxes;
    };
    // Three messages give two boxes: the second has the text of the first and raises that box,
    // while "Other" opens its own.
    postMessage(QStringLiteral("Line one\rLine two"));
    postMessage(QStringLiteral("Line one\rLine two"));
    postMessage(QStringLiteral("Other"));
    const QList<QMessageBox *> boxes = posted();
    ASSERT_EQ(boxes.size(), 2);
    for (QMessageBox *box : boxes) {
        EXPECT_FALSE(box->isModal());
        EXPECT_EQ(box->windowTitle(), applicationTitle());
        box->close();
    }
    // Deferred deletions are normally carried out by an event loop, and the test is not running
    // one here, so pending ones are handled by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(posted().isEmpty());

    // From here on a posted message goes to the hook: its text is recorded and no box appears.
    TestAnswers answers;
    postMessage(QStringLiteral("Machine not found"));
    EXPECT_EQ(answers.messages(), QStringList {QStringLiteral("Machine not found")});
    EXPECT_TRUE(posted().isEmpty());
}
