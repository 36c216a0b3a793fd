#pragma once

#include "platform/ui/message_boxes.h"
#include "platform/ui/message_dialogs.h"
#include "platform/ui/test_answers.h"

#include <QStringList>

#include <memory>

// Records the messages shown (a box that waits for OK) apart from those
// posted (waiting for nobody) while it lives, in place of the test's answers:
// the messages reach the program's own presenters. The answers and the
// message boxes are put back as it goes.
class TShownAndPosted
{
public:
    explicit TShownAndPosted(std::unique_ptr<kwa::ui::TestAnswers> &answers)
        : m_answers(answers)
    {
        m_answers.reset();
        kwa::ui::setMessagePresenter([this](const kwa::ui::MessageRequest &request) {
            shown << request.text;
            return kwa::ui::ModalResult::Ok;
        });
        kwa::ui::setMessagePoster([this](const kwa::ui::MessageRequest &request) { posted << request.text; });
    }
    ~TShownAndPosted()
    {
        kwa::ui::installMessageBoxes();
        m_answers = std::make_unique<kwa::ui::TestAnswers>();
    }
    TShownAndPosted(const TShownAndPosted &) = delete;
    TShownAndPosted &operator=(const TShownAndPosted &) = delete;

    QStringList shown;
    QStringList posted;

private:
    std::unique_ptr<kwa::ui::TestAnswers> &m_answers;
};
