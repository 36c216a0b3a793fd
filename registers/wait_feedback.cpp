/*
 * Keeps one process-wide maker per kind of feedback and lets each scope own what its maker
 * returned, so the feedback goes away with the scope.
 */
#include "registers/wait_feedback.h"

namespace {

TWaitMessageMaker &WaitMessageMaker()
{
    // Built on first use, so a setter may run even during static initialisation.
    static TWaitMessageMaker maker;
    return maker;
}

TSaveProgressMaker &SaveProgressMaker()
{
    static TSaveProgressMaker maker;
    return maker;
}

} // namespace

TWaitFeedback::~TWaitFeedback() = default;

void TWaitFeedback::SetPercent(int) { }

void SetWaitMessageMaker(TWaitMessageMaker maker)
{
    WaitMessageMaker() = std::move(maker);
}

void SetSaveProgressMaker(TSaveProgressMaker maker)
{
    SaveProgressMaker() = std::move(maker);
}

TWaitMessageScope::TWaitMessageScope(const QString &text)
{
    // Calling an empty std::function would throw std::bad_function_call.
    if (WaitMessageMaker())
        m_feedback = WaitMessageMaker()(text);
}

TWaitMessageScope::~TWaitMessageScope() = default;

TSaveProgressScope::TSaveProgressScope()
{
    if (SaveProgressMaker())
        m_feedback = SaveProgressMaker()();
}

TSaveProgressScope::~TSaveProgressScope() = default;

void TSaveProgressScope::SetPercent(int percent)
{
    if (m_feedback)
        m_feedback->SetPercent(percent);
}
