#pragma once

#include <QString>

#include <functional>
#include <memory>

// What the long steps of the register layer show the user while they work on
// the program's one thread: a wait message (opening a table) or a progress
// meter (decoding a received file). The register layer links no windows: the
// windows (registers_ui/wait_windows.h) are made through the makers set here
// at start-up; without them nothing is shown.
class TWaitFeedback
{
public:
    virtual ~TWaitFeedback();
    // The share done, 0 to 100 (a progress meter; a wait message ignores it).
    virtual void SetPercent(int percent);
};

using TWaitMessageMaker = std::function<std::unique_ptr<TWaitFeedback>(const QString &text)>;
using TSaveProgressMaker = std::function<std::unique_ptr<TWaitFeedback>()>;

// Set the makers (an empty function: nothing is shown).
void SetWaitMessageMaker(TWaitMessageMaker maker);
void SetSaveProgressMaker(TSaveProgressMaker maker);

// Shows the wait message with a text for the life of the scope, also when
// the work in it raises.
class TWaitMessageScope
{
public:
    explicit TWaitMessageScope(const QString &text);
    ~TWaitMessageScope();
    TWaitMessageScope(const TWaitMessageScope &) = delete;
    TWaitMessageScope &operator=(const TWaitMessageScope &) = delete;

private:
    std::unique_ptr<TWaitFeedback> m_feedback;
};

// Shows the progress meter for the life of the scope.
class TSaveProgressScope
{
public:
    TSaveProgressScope();
    ~TSaveProgressScope();
    TSaveProgressScope(const TSaveProgressScope &) = delete;
    TSaveProgressScope &operator=(const TSaveProgressScope &) = delete;

    void SetPercent(int percent);

private:
    std::unique_ptr<TWaitFeedback> m_feedback;
};
