#pragma once

#include <QFlags>
#include <QString>

#include <functional>
#include <optional>

// Message boxes. Every message box of the program goes through one of the three
// functions below, so that a test can answer it through `TestAnswers`
// (test_answers.h) and read what it said; without that hook the presenter
// shows it: the real dialog, modally, once the window layer installed it
// (message_boxes.h). Nothing here needs widgets, so models may ask too.

namespace kwa::ui {

// What the user pressed. The values of the buttons match the classic dialog
// results (OK 1, Cancel 2, Abort 3, Retry 4, Ignore 5, Yes 6, No 7, ...).
enum class ModalResult
{
    None = 0,
    Ok = 1,
    Cancel = 2,
    Abort = 3,
    Retry = 4,
    Ignore = 5,
    Yes = 6,
    No = 7,
    All = 8,
    NoToAll = 9,
    YesToAll = 10,
};

// The kind of a message dialog: its icon and, except for Custom, its caption.
enum class DialogType
{
    Warning,
    Error,
    Information,
    Confirmation,
    Custom
};

enum class DialogButton : unsigned
{
    Yes = 0x001,
    No = 0x002,
    Ok = 0x004,
    Cancel = 0x008,
    Abort = 0x010,
    Retry = 0x020,
    Ignore = 0x040,
    All = 0x080,
    NoToAll = 0x100,
    YesToAll = 0x200,
};
Q_DECLARE_FLAGS(DialogButtons, DialogButton)

// The button sets of the plain message box.
enum class BoxButtons
{
    Ok,
    OkCancel,
    YesNo,
    YesNoCancel,
    RetryCancel,
    AbortRetryIgnore
};

// A plain message with an OK button; the caption is the application's title.
void showMessage(const QString &text);

// The same message without waiting for it to be read: the box stands on its
// own, without blocking anything, and the caller goes on at once. For code
// that must keep serving while nobody is there to press OK (a server that
// answers other programs). A box that still shows the same text is brought
// to the front instead of adding another. The test hook answers and records
// it like showMessage.
void postMessage(const QString &text);

// A message dialog of a type with a set of buttons. The caption is the type's name
// ("Warning", "Error", "Information", "Confirmation"; the application's title for
// Custom). Without a default button the default is OK, else Yes, else the first
// button of the set. An empty set shows an OK button. Closing the dialog without a
// button answers Cancel when the set has it, else No, else OK, else the default.
ModalResult messageDlg(const QString &text, DialogType type, DialogButtons buttons,
    std::optional<DialogButton> defaultButton = std::nullopt);

// A message box with a caption, a button set, an icon (Custom: none) and the
// number of the default button (1 to 3, counted in the set's order; anything
// else means the first). Closing it without a button answers as messageDlg does.
ModalResult messageBox(const QString &text, const QString &caption, BoxButtons buttons = BoxButtons::Ok,
    DialogType icon = DialogType::Custom, int defaultButton = 1);

// One message as the presenter gets it: the text with line feeds as line
// breaks, the buttons, the default one and the one that closing it stands for.
struct MessageRequest
{
    QString caption;
    QString text;
    DialogType type;
    DialogButtons buttons;
    DialogButton defaultButton;
    DialogButton escapeButton;
};
using MessagePresenter = std::function<ModalResult(const MessageRequest &request)>;
// Sets what shows messages when no test hook lives; without one a message is
// logged and answered as closing the box would.
void setMessagePresenter(MessagePresenter present);
// Sets what shows posted messages (postMessage) when no test hook lives;
// without one a posted message is logged.
using MessagePoster = std::function<void(const MessageRequest &request)>;
void setMessagePoster(MessagePoster post);

// Helpers shared with the test hook.
ModalResult resultOf(DialogButton button);
// The buttons of a set in the order they are shown.
QList<DialogButton> buttonsInOrder(DialogButtons buttons);
// The button text the user sees ("&Yes", "OK", "N&o to All", ...).
QString buttonText(DialogButton button);
// The caption of a message dialog of the type ("Warning", ...; the application's
// title for Custom).
QString dialogCaption(DialogType type);
// The application's title, the caption of plain messages.
QString applicationTitle();

} // namespace kwa::ui

Q_DECLARE_OPERATORS_FOR_FLAGS(kwa::ui::DialogButtons)
