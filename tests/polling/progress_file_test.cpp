#include "platform/paths/paths.h"
#include "polling/poll_session.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

namespace {

// The progress file of a slot is the file the path mapping finds for
// "C:\CommError<slot>.txt": the exact name, else the first entry in name
// order that matches without regard to case, else the name as given; among
// many other entries, and seeing entries another program makes meanwhile.
TEST(ProgressFileName, IsTheEntryThePathMappingFindsInTheRoot)
{
    TempRoot root;
    for (int i = 0; i < 40; ++i)
        root.writeFile(QStringLiteral("sim%1.log").arg(i), "x");
    root.writeFile(QStringLiteral("CommError2.txt"), "");
    root.writeFile(QStringLiteral("commerror3.TXT"), "");
    root.writeFile(QStringLiteral("commError4.txt"), "");
    root.writeFile(QStringLiteral("COMMERROR4.txt"), "");
    root.writeFile(QStringLiteral("CommError6.txt"), "");
    root.writeFile(QStringLiteral("COMMERROR6.TXT"), "");
    root.makeDir(QStringLiteral("commerror5.txt"));
    struct Case
    {
        int slot;
        const char *entry;
    };
    const Case cases[] = {
        {1, "CommError1.txt"},
        {2, "CommError2.txt"},
        {3, "commerror3.TXT"},
        {4, "COMMERROR4.txt"},
        {5, "commerror5.txt"},
        {6, "CommError6.txt"},
    };
    for (const Case &c : cases) {
        const QString name = TPollSession::ProgressFileName(c.slot);
        EXPECT_EQ(name, root.file(QString::fromLatin1(c.entry))) << c.slot;
        EXPECT_EQ(name, kwa::paths::toNative(QStringLiteral("C:\\CommError%1.txt").arg(c.slot))) << c.slot;
    }
    root.writeFile(QStringLiteral("COMMERROR1.TXT"), "");
    EXPECT_EQ(TPollSession::ProgressFileName(1), root.file(QStringLiteral("COMMERROR1.TXT")));
}

} // namespace
