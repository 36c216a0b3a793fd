#pragma once

#include "platform/ui/message_dialogs.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <variant>

// The test hook of the message boxes and file dialogs. While a TestAnswers object
// lives, no message box or file dialog is shown: each one is answered from the
// object's script of replies, else by its responder, else by a fixed default
// (a message: its default button; a file dialog: cancel), and recorded. Nothing
// ever blocks. Hooks nest: the newest living one answers.
//
// The program's own modal windows are not answered here.

namespace kwa::ui {

enum class PromptKind
{
    Message,
    OpenFile,
    SaveFile,
    Directory
};

// One message box or file dialog as it was asked and answered.
struct Prompt
{
    PromptKind kind = PromptKind::Message;
    QString caption;

    // Messages.
    QString text;
    DialogType type = DialogType::Custom;
    DialogButtons buttons;
    ModalResult defaultResult = ModalResult::None; // what Enter would have pressed
    ModalResult result = ModalResult::None; // the answer given

    // File dialogs (the filter as the caller gave it).
    QString folder;
    QString fileName;
    QString filter;
    QString defaultExt;
    bool overwritePrompt = false;
    QString chosen; // the answer given, empty when cancelled

    bool scripted = false; // answered from the script or the responder
};

// A reply: a button for a message, a file or folder name for a file dialog (an
// empty name, or ModalResult::Cancel, cancels a file dialog).
using Reply = std::variant<ModalResult, QString>;

class TestAnswers
{
public:
    using Responder = std::function<Reply(const Prompt &)>;

    TestAnswers();
    ~TestAnswers();

    TestAnswers(const TestAnswers &) = delete;
    TestAnswers &operator=(const TestAnswers &) = delete;

    // Queues replies, used in order by the next prompts of any kind.
    void answer(ModalResult result);
    void answerFile(const QString &path);
    void cancelFile();

    // Answers the prompts that find the script empty.
    void setResponder(Responder responder);

    // Every prompt so far, oldest first.
    const QList<Prompt> &prompts() const { return m_prompts; }
    // The texts of the message prompts so far, oldest first.
    QStringList messages() const;
    // Replies that did not fit their prompt (a button the message does not have, a
    // file name for a message, ...). Such a prompt gets its fixed default.
    const QStringList &problems() const { return m_problems; }
    qsizetype scriptedLeft() const { return qsizetype(m_script.size()); }

    // The living hook, or none. Used by the dialog functions.
    static TestAnswers *current();

    // Answers and records a prompt; fills its result or chosen name. Used by the
    // dialog functions.
    void respond(Prompt &prompt);

private:
    TestAnswers *m_previous;
    std::deque<Reply> m_script;
    Responder m_responder;
    QList<Prompt> m_prompts;
    QStringList m_problems;
};

} // namespace kwa::ui
