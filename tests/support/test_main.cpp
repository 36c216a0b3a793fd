// Shared main of every test executable: a QApplication on the offscreen
// platform (unless the caller chose another) and GoogleTest.
#include "platform/ui/message_boxes.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    kwa::ui::installMessageBoxes();
    return RUN_ALL_TESTS();
}
