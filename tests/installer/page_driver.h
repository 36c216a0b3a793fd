#pragma once

#include "installer/wizard_pages.h"

#include <QStringList>
#include <QTimer>

#include <functional>

// Walks the wizard while a test runs the install: whenever a page container
// is shown modally, it notes the current page and acts on it (by default it
// accepts a licence and presses "Next >").
class PageDriver
{
public:
    // What to do on a page: return false to leave the page alone this time.
    using Action = std::function<bool(kwa::installer::TBaseFormContainer *, kwa::installer::TBaseInstallForm *)>;

    PageDriver();
    ~PageDriver();

    // Every page seen, by object name, in the order shown (repeats dropped).
    QStringList seen;
    Action action;

    static bool pressNext(kwa::installer::TBaseInstallForm *page);
    static bool press(kwa::installer::TBaseInstallForm *page, const char *button);

private:
    void tick();
    QTimer m_timer;
    const kwa::installer::TBaseInstallForm *m_last = nullptr;
};
