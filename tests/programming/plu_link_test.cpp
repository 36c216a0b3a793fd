/*
 * Sends the item program through the link, compares the blocks the simulator stored with those in
 * the link's work file, then empties both tables and receives the program back. The item program
 * carries the look-ups with it, so one send and one get serve both tables. The rows read before
 * the send are the measure for the rows received.
 */
#include "tests/programming/program_link_test_support.h"

// The items and look-ups sent to the register simulator over a
// pseudo-terminal under program code 11 and received back.

namespace {

using PluLinkTest = ProgramLinkTest;

TEST_F(PluLinkTest, ItemsAndLookupsRoundTrip)
{
    tEcr &ecr = Driver(QStringLiteral("tEcrKwa3000V0403"));
    QList<QVariantMap> items;
    // 45 items run past one block of 40, so they take two blocks and the look-ups a third. Prices
    // step by 0.25, which a double holds exactly, so they can be compared with ==.
    for (int n = 1; n <= 45; ++n)
        items.append({{QStringLiteral("Memory Number"), n}, {QStringLiteral("PluCode"), 1000 + n},
            {QStringLiteral("Descriptor"), QStringLiteral("ITEM %1").arg(n).leftJustified(12)},
            {QStringLiteral("PriceHalo"), n * 0.25}, {QStringLiteral("Tax1"), n % 2 == 1},
            {QStringLiteral("SubGrp"), n % 7}});
    SetRows(Program(ecr, QStringLiteral("tEcrPrgKwa3000PLU")), items);
    QList<QVariantMap> lookups;
    // n - 1 gives one look-up of each type, 0 to 2.
    for (int n = 1; n <= 3; ++n)
        lookups.append({{QStringLiteral("PluCode"), n}, {QStringLiteral("Descriptor"), QStringLiteral("LOOKUP      ")},
            {QStringLiteral("Lookup Type"), n - 1}, {QStringLiteral("Function/Menu Code1"), 10 + n}});
    SetRows(Program(ecr, QStringLiteral("tEcrPrgKwa3000Lkup")), lookups);
    const QList<QVariantMap> itemsBefore = Rows(Program(ecr, QStringLiteral("tEcrPrgKwa3000PLU")));
    const QList<QVariantMap> lookupsBefore = Rows(Program(ecr, QStringLiteral("tEcrPrgKwa3000Lkup")));
    start(ecr);
    tEcrPrg &prg = Program(ecr, QStringLiteral("tEcrPrgKwa3000PLU"));
    link->SendProgram(&prg);
    ASSERT_EQ(result(), MpmSuccessfull) << progress.toPlainText().toStdString();
    const QList<QByteArray> written = BlocksOf(link->WorkFileName());
    const QList<QByteArray> arrived = BlocksOf(QDir(simState).filePath(QStringLiteral("prg_0B.blocks")));
    ASSERT_EQ(written.size(), 3);
    ASSERT_EQ(arrived.size(), 3);
    // Byte 0 is left out because the link puts the number of blocks still to come there.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(arrived[i].mid(1).toHex(), written[i].mid(1).toHex()) << "block " << i + 1;

    // With both tables emptied, the rows found afterwards can only come from the receive.
    SetRows(Program(ecr, QStringLiteral("tEcrPrgKwa3000PLU")), {});
    SetRows(Program(ecr, QStringLiteral("tEcrPrgKwa3000Lkup")), {});
    link->GetProgram(&prg);
    ASSERT_EQ(result(), MpmSuccessfull) << progress.toPlainText().toStdString();
    QList<QVariantMap> itemsAfter = Rows(Program(ecr, QStringLiteral("tEcrPrgKwa3000PLU")));
    ASSERT_EQ(itemsAfter.size(), itemsBefore.size());
    for (int i = 0; i < itemsAfter.size(); ++i) {
        for (const char *field : {"Memory Number", "PluCode", "Descriptor", "PriceHalo", "Tax1", "SubGrp"})
            EXPECT_EQ(itemsAfter[i].value(QLatin1String(field)), itemsBefore[i].value(QLatin1String(field)))
                << field << " row " << i;
    }
    EXPECT_EQ(Rows(Program(ecr, QStringLiteral("tEcrPrgKwa3000Lkup"))), lookupsBefore);
}

} // namespace
