/*
 * Polls every 2 ms from the event loop a modal wizard runs, so a blocking install gets its pages
 * recorded and answered by the action or a Next click.
 */
#include "tests/installer/page_driver.h"

#include "installer/kit_pages.h"

#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace kwa::installer;

PageDriver::PageDriver()
{
    m_timer.setInterval(2);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    m_timer.start();
}

PageDriver::~PageDriver()
{
    m_timer.stop();
}

bool PageDriver::press(TBaseInstallForm *page, const char *button)
{
    auto *b = page->findChild<QPushButton *>(QLatin1String(button));
    if (!b || !b->isEnabled())
        return false;
    QTest::mouseClick(b, Qt::LeftButton);
    return true;
}

bool PageDriver::pressNext(TBaseInstallForm *page)
{
    // Accepted before the press, so btnNext's enabled state is checked with the licence already
    // accepted.
    if (auto *licence = dynamic_cast<TLicenseForm *>(page))
        licence->rbAccept->setChecked(true);
    return press(page, "btnNext");
}

void PageDriver::tick()
{
    auto *container = dynamic_cast<TBaseFormContainer *>(QApplication::activeModalWidget());
    if (!container || !container->isVisible())
        return;
    TBaseInstallForm *page = container->CurrentPage();
    if (!page)
        return;
    // A page shown over several ticks is added once, while going A, B, A adds three entries;
    // m_last is only compared, never dereferenced.
    if (page != m_last || seen.isEmpty() || seen.last() != page->objectName())
        seen << page->objectName();
    m_last = page;
    if (action) {
        action(container, page);
        return;
    }
    pressNext(page);
}
