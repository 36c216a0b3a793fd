/*
 * Checks how text typed as a phone number is reduced to what a modem may be sent, and how a
 * modem's name leads to its port. The first is a plain table of inputs and results; the second
 * fills a temporary registry and looks names up in it.
 */
#include "platform/registry/registry.h"
#include "platform/serial/modem_dialler.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

using kwa::serial::ModemDialler;
namespace registry = kwa::registry;

namespace {

TEST(ModemDialler, DialableAddressKeepsWhatAModemDials)
{
    const struct
    {
        const char *text;
        const char *address;
    } table[] = {
        {"(555) 123-4567", "5551234567"},
        {"+1 555.123.4567", "15551234567"},
        {"9,w5551234", "9,W5551234"}, // outside line, pause, wait for the dial tone
        {"*70,5551234#", "*70,5551234#"},
        {"t555p1234", "T555P1234"},
        {"555;\r\nATH0", "555AT0"}, // nothing that ends the dial command or starts another
        {"", ""},
        {"( ) -", ""},
        {"12345678901234567890123456789012345678901234567890", "1234567890123456789012345678901234567890"},
    };
    // In "555;\r\nATH0" the semicolon, the line end and the H are dropped, while A, T and the
    // digits stay. The last row's 50 digits are cut to 40.
    for (const auto &row : table)
        EXPECT_EQ(ModemDialler::dialableAddress(QString::fromLatin1(row.text)), QLatin1String(row.address))
            << row.text;
}

TEST(ModemDialler, DevicesAreListedInTheRegistryOrArePortNames)
{
    // Must come before any registry access, so that the list starts empty and the entries written
    // below stay in the test's own root.
    TempRoot root;
    EXPECT_TRUE(ModemDialler::deviceNames().isEmpty());
    auto key = registry::Key::open(registry::Root::LocalMachine, QStringLiteral("Software\\KwaParlan\\Modems"), true);
    ASSERT_TRUE(key);
    key->writeString(QStringLiteral("Kwa 56K Modem"), QStringLiteral("COM4"));
    key->writeString(QStringLiteral("USB Modem"), QStringLiteral("/dev/ttyACM0"));
    EXPECT_EQ(ModemDialler::deviceNames(), QStringList({QStringLiteral("Kwa 56K Modem"), QStringLiteral("USB Modem")}));
    EXPECT_EQ(ModemDialler::devicePortName(QStringLiteral("Kwa 56K Modem")), QStringLiteral("COM4"));
    EXPECT_EQ(ModemDialler::devicePortName(QStringLiteral("USB Modem")), QStringLiteral("/dev/ttyACM0"));
    // A port name without an entry comes back exactly as spelled, in lower case too; a name that
    // is neither gives an empty string.
    EXPECT_EQ(ModemDialler::devicePortName(QStringLiteral("com2")), QStringLiteral("com2"));
    EXPECT_EQ(ModemDialler::devicePortName(QStringLiteral("/dev/ttyS1")), QStringLiteral("/dev/ttyS1"));
    EXPECT_EQ(ModemDialler::devicePortName(QStringLiteral("Unknown Modem")), QString());
}

} // namespace
