/*
 * Keeps one process-wide set of window hooks; the two helpers answer null when theirs is empty, so
 * callers must test the result.
 */
#include "polling/polling_hooks.h"

IPollProgress::~IPollProgress() = default;

namespace {

TPollingUi &Hooks()
{
    static TPollingUi ui;
    return ui;
}

} // namespace

const TPollingUi &PollingUi()
{
    return Hooks();
}

TPollingUi SetPollingUi(TPollingUi ui)
{
    // Moving out leaves unspecified contents, which the next line replaces.
    TPollingUi old = std::move(Hooks());
    Hooks() = std::move(ui);
    return old;
}

std::unique_ptr<IPollProgress> ShowPollProgress(const QString &title)
{
    return PollingUi().Progress ? PollingUi().Progress(title) : nullptr;
}

std::unique_ptr<IPollProgress> ShowPollWait(const QString &text)
{
    return PollingUi().Wait ? PollingUi().Wait(text) : nullptr;
}
