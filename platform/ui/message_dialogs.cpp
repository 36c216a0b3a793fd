/*
 * Works out a button set, a default and a closing answer for each message, then passes it to the
 * first outlet that is there: the living test hook, the installed presenter or poster, or the log.
 * showMessage, messageDlg and messageBox meet in ask, which returns the answer; postMessage goes
 * to the poster and uses ask only under a test hook. The presenter and the poster are the state
 * kept here, and until they are set messages are only logged. The button tables below serve the
 * test hook as well.
 */
#include "platform/ui/message_dialogs.h"

#include "platform/eventloop/no_wait.h"
#include "platform/ui/test_answers.h"

#include <QDebug>
#include <QGuiApplication>

namespace kwa::ui {

namespace {

// Held as a function-local static, so it exists from the first call on, even one made during
// static initialization. It starts empty, which ask tests for.
MessagePresenter &presenter()
{
    static MessagePresenter current;
    return current;
}

MessagePoster &poster()
{
    static MessagePoster current;
    return current;
}

// buttonsInOrder walks this table, so a button missing from it is not listed, and the test hook
// refuses its result as unknown to the message.
constexpr DialogButton kShownOrder[] = {
    DialogButton::Yes,
    DialogButton::No,
    DialogButton::Ok,
    DialogButton::Cancel,
    DialogButton::Abort,
    DialogButton::Retry,
    DialogButton::Ignore,
    DialogButton::All,
    DialogButton::NoToAll,
    DialogButton::YesToAll,
};

// The button that closing the dialog (Escape, the close box) stands for.
DialogButton escapeButton(DialogButtons buttons, DialogButton defaultButton)
{
    // The order decides: Yes, No and Cancel close as Cancel, Yes and No as No. Abort, Retry and
    // Ignore hold none of the three, so closing gives the default button.
    for (DialogButton candidate : {DialogButton::Cancel, DialogButton::No, DialogButton::Ok}) {
        if (buttons.testFlag(candidate))
            return candidate;
    }
    return defaultButton;
}

// Message texts use carriage returns as line breaks; the dialog wants line feeds.
QString displayText(QString text)
{
    // The pairs go first: replacing single carriage returns first would turn one CR LF into two
    // line feeds, an empty line in the dialog.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

ModalResult ask(const QString &text, const QString &caption, DialogType type, DialogButtons buttons,
    DialogButton defaultButton)
{
    const DialogButton escape = escapeButton(buttons, defaultButton);

    // Asked before the presenter, so no dialog appears while a hook lives, even with a presenter
    // installed.
    if (TestAnswers *hook = TestAnswers::current()) {
        Prompt prompt;
        prompt.kind = PromptKind::Message;
        prompt.caption = caption;
        // The hook records the caller's text unchanged; only the presenter and the poster get the
        // line breaks converted by displayText.
        prompt.text = text;
        prompt.type = type;
        prompt.buttons = buttons;
        prompt.defaultResult = resultOf(defaultButton);
        hook->respond(prompt);
        return prompt.result;
    }

    if (const MessagePresenter &present = presenter())
        return present(MessageRequest {caption, displayText(text), type, buttons, defaultButton, escape});
    // No way to ask: the program runs without its window layer (a tool or a
    // test without the hook). Say what would have been asked and take the
    // answer that closing the box gives.
    qWarning().noquote() << caption << ":" << text;
    return resultOf(escape);
}

} // namespace

// An empty function takes the presenter away again, and ask falls back to logging.
void setMessagePresenter(MessagePresenter present)
{
    presenter() = std::move(present);
}

void setMessagePoster(MessagePoster post)
{
    poster() = std::move(post);
}

ModalResult resultOf(DialogButton button)
{
    switch (button) {
    case DialogButton::Yes:
        return ModalResult::Yes;
    case DialogButton::No:
        return ModalResult::No;
    case DialogButton::Ok:
        return ModalResult::Ok;
    case DialogButton::Cancel:
        return ModalResult::Cancel;
    case DialogButton::Abort:
        return ModalResult::Abort;
    case DialogButton::Retry:
        return ModalResult::Retry;
    case DialogButton::Ignore:
        return ModalResult::Ignore;
    case DialogButton::All:
        return ModalResult::All;
    case DialogButton::NoToAll:
        return ModalResult::NoToAll;
    case DialogButton::YesToAll:
        return ModalResult::YesToAll;
    }
    // Reached only by a value that is no single button, such as several flags combined.
    return ModalResult::None;
}

QList<DialogButton> buttonsInOrder(DialogButtons buttons)
{
    QList<DialogButton> list;
    for (DialogButton button : kShownOrder) {
        if (buttons.testFlag(button))
            list << button;
    }
    return list;
}

// The ampersand marks the shortcut letter. "No to All" takes the O, so that it does not compete
// with the N of "No".
QString buttonText(DialogButton button)
{
    switch (button) {
    case DialogButton::Yes:
        return QStringLiteral("&Yes");
    case DialogButton::No:
        return QStringLiteral("&No");
    case DialogButton::Ok:
        return QStringLiteral("OK");
    case DialogButton::Cancel:
        return QStringLiteral("Cancel");
    case DialogButton::Abort:
        return QStringLiteral("&Abort");
    case DialogButton::Retry:
        return QStringLiteral("&Retry");
    case DialogButton::Ignore:
        return QStringLiteral("&Ignore");
    case DialogButton::All:
        return QStringLiteral("&All");
    case DialogButton::NoToAll:
        return QStringLiteral("N&o to All");
    case DialogButton::YesToAll:
        return QStringLiteral("Yes to &All");
    }
    return QString();
}

QString applicationTitle()
{
    return QGuiApplication::applicationDisplayName();
}

QString dialogCaption(DialogType type)
{
    switch (type) {
    case DialogType::Warning:
        return QStringLiteral("Warning");
    case DialogType::Error:
        return QStringLiteral("Error");
    case DialogType::Information:
        return QStringLiteral("Information");
    case DialogType::Confirmation:
        return QStringLiteral("Confirmation");
    case DialogType::Custom:
        break;
    }
    return applicationTitle();
}

void showMessage(const QString &text)
{
    // A step that must not wait gets the message without waiting for it.
    if (!kwa::eventloop::waitsAllowed()) {
        // The poster is used instead of the presenter because a modal box would wait inside the
        // step.
        postMessage(text);
        return;
    }
    ask(text, applicationTitle(), DialogType::Custom, DialogButton::Ok, DialogButton::Ok);
}

void postMessage(const QString &text)
{
    const QString caption = applicationTitle();
    // Under a hook the message goes through ask, to be recorded like a shown one. The answer is
    // dropped, as the caller expects none.
    if (TestAnswers::current()) {
        ask(text, caption, DialogType::Custom, DialogButton::Ok, DialogButton::Ok);
        return;
    }
    if (const MessagePoster &post = poster()) {
        post(MessageRequest {caption, displayText(text), DialogType::Custom, DialogButton::Ok, DialogButton::Ok,
            DialogButton::Ok});
        return;
    }
    qWarning().noquote() << caption << ":" << text;
}

ModalResult messageDlg(
    const QString &text, DialogType type, DialogButtons buttons, std::optional<DialogButton> defaultButton)
{
    // Must come before the default is chosen: with an empty set, constFirst below would read from
    // an empty list.
    if (buttons == DialogButtons())
        buttons = DialogButton::Ok;
    DialogButton chosenDefault;
    // A default outside the set is passed over: Cancel asked for with Yes and No gives Yes.
    if (defaultButton && buttons.testFlag(*defaultButton))
        chosenDefault = *defaultButton;
    else if (buttons.testFlag(DialogButton::Ok))
        chosenDefault = DialogButton::Ok;
    else if (buttons.testFlag(DialogButton::Yes))
        chosenDefault = DialogButton::Yes;
    else
        chosenDefault = buttonsInOrder(buttons).constFirst();
    return ask(text, dialogCaption(type), type, buttons, chosenDefault);
}

ModalResult messageBox(
    const QString &text, const QString &caption, BoxButtons buttons, DialogType icon, int defaultButton)
{
    // Kept as a list because defaultButton counts in this order, which flags would lose. It is not
    // the order of buttonsInOrder: for RetryCancel number 1 is Retry, while buttonsInOrder puts
    // Cancel first.
    QList<DialogButton> set;
    switch (buttons) {
    case BoxButtons::Ok:
        set = {DialogButton::Ok};
        break;
    case BoxButtons::OkCancel:
        set = {DialogButton::Ok, DialogButton::Cancel};
        break;
    case BoxButtons::YesNo:
        set = {DialogButton::Yes, DialogButton::No};
        break;
    case BoxButtons::YesNoCancel:
        set = {DialogButton::Yes, DialogButton::No, DialogButton::Cancel};
        break;
    case BoxButtons::RetryCancel:
        set = {DialogButton::Retry, DialogButton::Cancel};
        break;
    case BoxButtons::AbortRetryIgnore:
        set = {DialogButton::Abort, DialogButton::Retry, DialogButton::Ignore};
        break;
    }
    DialogButtons flags;
    for (DialogButton button : set)
        flags |= button;
    // From 1-based to 0-based: with YesNoCancel, 2 gives index 1, No, while 0 or 4 gives index 0,
    // Yes.
    const qsizetype index = defaultButton >= 1 && defaultButton <= set.size() ? defaultButton - 1 : 0;
    return ask(text, caption, icon, flags, set.at(index));
}

} // namespace kwa::ui
