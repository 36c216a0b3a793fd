/*
 * Checks the two small windows shown during long work, a message and a progress meter, and the
 * scope object that puts the message up for the length of a block. The first two tests build their
 * window directly, while the scope test finds its window by scanning the application's top-level
 * widgets, so no other wait window may exist when it starts.
 */
#include "registers_ui/wait_windows.h"

#include "registers/wait_feedback.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QObject>
#include <QTimer>

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// Hidden windows are listed too, so an empty result means destroyed and not merely hidden.
QList<TfrmWaitMessage *> WaitWindows()
{
    QList<TfrmWaitMessage *> found;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<TfrmWaitMessage *>(widget))
            found.append(window);
    return found;
}

void ExpectCentredOnScreen(const QWidget &window)
{
    const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
    const QPoint centre = window.frameGeometry().center();
    // Allows two pixels in total for rounding: one off in each direction passes, two in one and
    // one in the other fails.
    EXPECT_LE((centre - screenCentre).manhattanLength(), 2)
        << centre.x() << "," << centre.y() << " vs " << screenCentre.x() << "," << screenCentre.y();
}

} // namespace

TEST(WaitWindows, WaitWindowShowsItsMessageCentredWithoutBorderIcons)
{
    TfrmWaitMessage window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Database Message"));
    auto *label = window.findChild<QLabel *>(QStringLiteral("OpenMessage"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Opening Database... Please Wait"));
    EXPECT_TRUE(label->wordWrap());
    EXPECT_EQ(label->alignment(), Qt::AlignCenter);

    const Qt::WindowFlags flags = window.windowFlags();
    // Qt::Tool is made of several bits shared with other window types, so the type is masked out
    // and compared whole.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
    EXPECT_FALSE(
        flags & (Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint));

    window.show();
    ExpectCentredOnScreen(window);
}

TEST(WaitWindows, ProgressMeterShowsItsPercentageWithTheUsedPartInLime)
{
    TfmSaveProgress window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Save Progress"));
    auto *meter = window.findChild<QProgressBar *>(QStringLiteral("OvcMSaveProgress"));
    ASSERT_NE(meter, nullptr);
    EXPECT_EQ(meter->orientation(), Qt::Horizontal);
    EXPECT_EQ(meter->value(), 0);
    EXPECT_EQ(meter->text(), QStringLiteral("0%"));

    window.show();
    ExpectCentredOnScreen(window);

    meter->setValue(50);
    EXPECT_EQ(meter->text(), QStringLiteral("50%"));
    const QImage image = meter->grab().toImage();
    const int y = image.height() / 2;
    const QColor lime(0, 255, 0);
    // With half the bar used, samples at one eighth and seven eighths of the width fall well
    // inside the used and unused parts: at 25 and 175 in an image 200 pixels wide.
    EXPECT_EQ(image.pixelColor(image.width() / 8, y), lime);
    EXPECT_NE(image.pixelColor(image.width() * 7 / 8, y), lime);
}

// The scope paints its window at once and lets no other message run: it is
// shown around long steps that may run inside a session's step.
TEST(WaitWindows, ScopeShowsTheTextRunsNothingElseAndFreesTheWindowAlsoOnFailure)
{
    ASSERT_TRUE(WaitWindows().isEmpty());
    bool dispatched = false;
    // Ends with the test: the call is not run while the scope's window shows,
    // and must not run after the test either.
    QObject context;
    QTimer::singleShot(0, &context, [&] { dispatched = true; });
    {
        RegisterWaitWindows();
        TWaitMessageScope scope(QStringLiteral("Opening New Table... Please Wait"));
        EXPECT_FALSE(dispatched);
        ASSERT_EQ(WaitWindows().size(), 1);
        TfrmWaitMessage *window = WaitWindows().front();
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->OpenMessage()->text(), QStringLiteral("Opening New Table... Please Wait"));
    }
    // No events run between the closing brace and this check, so a window only queued for deletion
    // would still be listed.
    EXPECT_TRUE(WaitWindows().isEmpty());

    // The throw unwinds through the scope's destructor before EXPECT_THROW catches it.
    EXPECT_THROW(
        {
            TWaitMessageScope scope(QStringLiteral("Loading Scripts..."));
            throw std::runtime_error("work failed");
        },
        std::runtime_error);
    EXPECT_TRUE(WaitWindows().isEmpty());
}
