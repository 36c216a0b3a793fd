/*
 * Answers message and file prompts without showing them. The constructor makes a hook the current
 * one and the destructor restores the one before it, so hooks form a chain. Each prompt passed to
 * respond takes the next scripted reply, or asks the responder once the script is empty; a reply
 * that does not fit gives way to the default. Every prompt is recorded with its answer.
 */
#include "platform/ui/test_answers.h"

#include "platform/ui/file_dialogs.h"

#include <QtGlobal>

namespace kwa::ui {

namespace {

TestAnswers *s_current = nullptr;

QString describe(const Reply &reply)
{
    if (const auto *result = std::get_if<ModalResult>(&reply))
        return QStringLiteral("button %1").arg(int(*result));
    return QStringLiteral("file \"%1\"").arg(std::get<QString>(reply));
}

// Compares results, not flags, since the two number the buttons differently: Yes is flag 1 but
// result 6.
bool hasResult(DialogButtons buttons, ModalResult result)
{
    for (DialogButton button : buttonsInOrder(buttons)) {
        if (resultOf(button) == result)
            return true;
    }
    return false;
}

} // namespace

TestAnswers::TestAnswers()
    : m_previous(s_current)
{
    s_current = this;
}

TestAnswers::~TestAnswers()
{
    // Hooks are expected to die in the reverse order of their birth.
    if (s_current == this)
        s_current = m_previous;
    if (!m_script.empty())
        qWarning("TestAnswers: %d scripted replies were never used", int(m_script.size()));
}

void TestAnswers::answer(ModalResult result)
{
    m_script.emplace_back(result);
}

void TestAnswers::answerFile(const QString &path)
{
    m_script.emplace_back(path);
}

void TestAnswers::cancelFile()
{
    // An empty name counts as a fitting reply, so the prompt is still marked as scripted.
    m_script.emplace_back(QString());
}

void TestAnswers::setResponder(Responder responder)
{
    m_responder = std::move(responder);
}

QStringList TestAnswers::messages() const
{
    QStringList texts;
    for (const Prompt &prompt : m_prompts) {
        if (prompt.kind == PromptKind::Message)
            texts << prompt.text;
    }
    return texts;
}

TestAnswers *TestAnswers::current()
{
    return s_current;
}

void TestAnswers::respond(Prompt &prompt)
{
    std::optional<Reply> reply;
    if (!m_script.empty()) {
        reply = std::move(m_script.front());
        // The reply is used up even if it turns out not to fit, so the next prompt gets the one
        // after it.
        m_script.pop_front();
    } else if (m_responder) {
        reply = m_responder(prompt);
    }

    const bool isMessage = prompt.kind == PromptKind::Message;
    bool fits = false;
    if (reply) {
        if (isMessage) {
            const auto *result = std::get_if<ModalResult>(&*reply);
            fits = result && hasResult(prompt.buttons, *result);
            if (fits)
                prompt.result = *result;
        } else if (const auto *name = std::get_if<QString>(&*reply)) {
            fits = true;
            prompt.chosen = prompt.kind == PromptKind::Directory
                ? *name
                : withDefaultExtension(*name, prompt.defaultExt);
        } else {
            // Cancel is the one button result a file prompt accepts.
            fits = std::get<ModalResult>(*reply) == ModalResult::Cancel;
            prompt.chosen.clear();
        }
        if (!fits) {
            m_problems << QStringLiteral("%1 does not fit the prompt \"%2\"")
                              .arg(describe(*reply), isMessage ? prompt.text : prompt.caption);
        }
    }
    // Stays false for a misfit, although a reply was taken.
    prompt.scripted = fits;
    if (!fits) {
        if (isMessage)
            prompt.result = prompt.defaultResult;
        else
            prompt.chosen.clear();
    }
    // Recorded last, so the copy holds the final answer; a responder looking at prompts() does not
    // yet find the current one.
    m_prompts << prompt;
}

} // namespace kwa::ui
