/*
 * Covers storing, finding, listing, renaming and deleting machines in the Machine table, along
 * with the driver object that each machine carries. The cases write through InsertMachine, Update,
 * RewriteMachine or plain SQL, and then look the machine up again, because a lookup builds a new
 * object from the stored row. The later cases also cover a record whose driver class is unknown
 * and the effect of a deletion on the poll queue.
 */
#include "foreign_sql.h"
#include "polling_test_support.h"

#include "registers/ecr_prg.h"

namespace {

using MachineTest = PollingTest;

TEST_F(MachineTest, StoresEveryFieldAndTheDriverAndReadsThemBack)
{
    tMachine machine(nullptr);
    machine.SetMachineId(QStringLiteral("Store 7 Front"));
    machine.SetROMVersion(QStringLiteral("rom"));
    machine.SetDialStr(QStringLiteral("555-1234"));
    machine.SetProgramID(QStringLiteral("Main"));
    machine.SetContact1(QStringLiteral("Ann"));
    machine.SetContact2(QStringLiteral("Bob"));
    machine.SetAddress(QStringLiteral("1 High St"));
    machine.SetState(QStringLiteral("NY"));
    machine.SetCity(QStringLiteral("Albany"));
    machine.SetSwitchType(QStringLiteral("4 Port"));
    machine.SetPhone(QStringLiteral("(518)555-0000"));
    machine.SetFax(QStringLiteral("(518)555-0001"));
    machine.SetZip(12207);
    machine.SetStoreNumber(42);
    machine.SetMachineNumber(7);
    machine.SetBaudRate(19200);
    machine.SetSwitchNumber(3);
    machine.SetCommPort(QStringLiteral("Direct to COM2"));
    machine.SetCurrency(255);
    machine.SetEcr(tEcr::CreateOfClass(tPollTestEcr::StaticClass()));
    // Only program 2 gets a prefix of its own, and it must be set before the insert to be part of
    // the stored record. Program 1 is left alone to show the fallback to the program ID.
    machine.GetEcr()->Prg(2)->SetTablePrefix(QStringLiteral("Own"));
    InsertMachine(machine);

    std::unique_ptr<tMachine> back = FindMachine(QStringLiteral("Store 7 Front"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->ROMVersion(), QStringLiteral("rom"));
    EXPECT_EQ(back->DialStr(), QStringLiteral("555-1234"));
    EXPECT_EQ(back->ProgramID(), QStringLiteral("Main"));
    // Joining the fields checks them in one step and still catches a swap, which would give
    // BobAnn.
    EXPECT_EQ(back->Contact1() + back->Contact2(), QStringLiteral("AnnBob"));
    EXPECT_EQ(back->Address() + back->State() + back->City(), QStringLiteral("1 High StNYAlbany"));
    EXPECT_EQ(back->SwitchType(), QStringLiteral("4 Port"));
    EXPECT_EQ(back->Phone(), QStringLiteral("(518)555-0000"));
    EXPECT_EQ(back->Fax(), QStringLiteral("(518)555-0001"));
    EXPECT_EQ(back->Zip(), 12207);
    EXPECT_EQ(back->StoreNumber(), 42);
    EXPECT_EQ(back->MachineNumber(), 7);
    EXPECT_EQ(back->BaudRate(), 19200);
    EXPECT_EQ(back->SwitchNumber(), 3);
    EXPECT_EQ(back->CommPort(), QStringLiteral("Direct to COM2"));
    EXPECT_EQ(back->Currency(), 255);
    ASSERT_NE(back->GetEcr(), nullptr);
    EXPECT_EQ(back->GetEcr()->ClassName(), QStringLiteral("tPollTestEcr"));
    // The driver must point back to the machine that was just loaded, since the identity check
    // further down gets its machine values by way of the driver.
    EXPECT_EQ(back->GetEcr()->Owner(), back.get());
    ASSERT_EQ(back->GetEcr()->PrgCount(), 3);
    // Programs stored without a prefix of their own follow the program ID.
    EXPECT_EQ(back->GetEcr()->Prg(1)->TablePrefix(), QStringLiteral("Main"));
    EXPECT_EQ(back->GetEcr()->Prg(2)->TablePrefix(), QStringLiteral("Own"));
    EXPECT_EQ(back->GetEcr()->RptCount(), 2);

    // The link and the poll index see the machine through its driver.
    const ILinkMachine &link = *back;
    EXPECT_EQ(link.MachineId(), QStringLiteral("Store 7 Front"));
    EXPECT_EQ(link.StoreNumber(), 42);
    EXPECT_EQ(link.Ecr(), back->GetEcr());
    TPollMachineIdentity identity;
    ASSERT_TRUE(back->GetEcr()->PollMachineIdentity(identity));
    EXPECT_EQ(identity.MachineId, QStringLiteral("Store 7 Front"));
    EXPECT_EQ(identity.StoreNumber, 42);
    EXPECT_EQ(identity.MachineNumber, 7);
}

TEST_F(MachineTest, LookupsHandOutIndependentCopiesAndCompareIdentifiersExactly)
{
    std::unique_ptr<tMachine> abc = AddMachine(QStringLiteral("ABC"));
    EXPECT_FALSE(FindMachine(QStringLiteral("nothing")));
    // Differs from the stored ABC only in case, so a match here would mean that lookups ignore
    // case.
    EXPECT_FALSE(FindMachine(QStringLiteral("abc")));

    std::unique_ptr<tMachine> one = FindMachine(QStringLiteral("ABC"));
    std::unique_ptr<tMachine> two = FindMachine(QStringLiteral("ABC"));
    ASSERT_TRUE(one && two);
    EXPECT_NE(one.get(), two.get());
    EXPECT_NE(one->GetEcr(), two->GetEcr());
    // This changes only the object in memory. Neither the other copy nor a new lookup may see it
    // until Update is called.
    one->SetCity(QStringLiteral("changed"));
    EXPECT_EQ(two->City(), QString());
    EXPECT_EQ(FindMachine(QStringLiteral("ABC"))->City(), QString());

    // Update writes the row.
    one->Update();
    EXPECT_EQ(FindMachine(QStringLiteral("ABC"))->City(), QStringLiteral("changed"));
    // Closing and reopening the files shows that the change reached storage and was not just held
    // by the open session.
    ClosePollingFiles();
    OpenMachineFile();
    EXPECT_EQ(FindMachine(QStringLiteral("ABC"))->City(), QStringLiteral("changed"));
}

// Another program rewrites a machine's row after it was looked up: the next
// lookup reads what that program stored.
TEST_F(MachineTest, ALookupSeesTheRowAnotherProgramRewrote)
{
    AddMachine(QStringLiteral("A"));
    std::unique_ptr<tMachine> b = AddMachine(QStringLiteral("B"));
    b->SetCity(QStringLiteral("Troy"));
    b->Update();
    // Looking A up before the outside change matters: a lookup that kept this result would return
    // the old empty city afterwards.
    EXPECT_EQ(FindMachine(QStringLiteral("A"))->City(), QString());
    // Copies B's stored object into A's row while the key stays A, so finding Troy under A can
    // only come from reading the row again.
    RunSql(dataFolder,
        "UPDATE Machine SET Object = (SELECT Object FROM Machine WHERE MachineId = 'B') WHERE MachineId = 'A'");
    EXPECT_EQ(FindMachine(QStringLiteral("A"))->City(), QStringLiteral("Troy"));
    RunSql(dataFolder, "DELETE FROM Machine WHERE MachineId = 'A'");
    EXPECT_FALSE(FindMachine(QStringLiteral("A")));
}

TEST_F(MachineTest, ListsIdentifiersInKeyOrderAndForgetsDeletedMachines)
{
    QStringList ids;
    ListMachineIds(ids);
    EXPECT_TRUE(ids.isEmpty());
    AddMachine(QStringLiteral("M2"));
    AddMachine(QStringLiteral("M1"));
    AddMachine(QStringLiteral("M3"));
    // The list starts with a stale entry to show that ListMachineIds replaces the contents and
    // does not append to them.
    ids = {QStringLiteral("old")};
    ListMachineIds(ids);
    EXPECT_EQ(ids, QStringList({"M1", "M2", "M3"}));

    // Finding M2 just before deleting it makes sure that the deletion also holds for a machine
    // that has already been looked up.
    ASSERT_TRUE(FindMachine(QStringLiteral("M2")));
    DeleteMachine(QStringLiteral("M2"));
    EXPECT_FALSE(FindMachine(QStringLiteral("M2")));
    ListMachineIds(ids);
    EXPECT_EQ(ids, QStringList({"M1", "M3"}));
}

TEST_F(MachineTest, RewritingUnderANewIdentifierMovesTheRow)
{
    std::unique_ptr<tMachine> machine = AddMachine(QStringLiteral("Old"));
    machine->SetMachineId(QStringLiteral("New"));
    // The machine already carries its new identifier, so the old one has to be passed separately
    // to say which row is being replaced.
    RewriteMachine(QStringLiteral("Old"), *machine);
    EXPECT_FALSE(FindMachine(QStringLiteral("Old")));
    EXPECT_TRUE(FindMachine(QStringLiteral("New")));
    // A taken identifier is refused on insert.
    EXPECT_ANY_THROW(InsertMachine(*machine));
}

// A driver class that the test registers under a name and then drops from
// the record: the stored class is no longer known.
TEST_F(MachineTest, AMachineWhoseDriverClassIsUnknownLoadsWithAPlainDriver)
{
    tMachine machine(nullptr);
    machine.SetMachineId(QStringLiteral("X"));
    machine.SetEcr(tEcr::CreateOfClass(tPollTestEcr::StaticClass()));
    TObjectStream stream;
    WriteObjectRecord(stream, &machine);
    QByteArray bytes = stream.Bytes();
    const QByteArray name("tPollTestEcr");
    const int at = bytes.indexOf(name);
    // indexOf returns -1 when the name is absent. Stopping here keeps the replace below from
    // working on a bad position.
    ASSERT_GT(at, 0);
    // The replacement name has the same length, twelve bytes, so the rest of the record keeps its
    // position and only the class lookup is affected.
    bytes.replace(at, name.size(), QByteArray("tPollTestEcX"));
    TObjectStream in(bytes);
    // release() hands the object over to back, which becomes its only owner. The cast is unchecked
    // and relies on the record having been written from a tMachine above.
    std::unique_ptr<tMachine> back(static_cast<tMachine *>(ReadObjectRecord(in).release()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->MachineId(), QStringLiteral("X"));
    ASSERT_NE(back->GetEcr(), nullptr);
    // An unknown class does not make the load fail: the machine keeps its own fields and gets a
    // base tEcr with no programs, still owned by the machine.
    EXPECT_EQ(back->GetEcr()->ClassName(), QStringLiteral("tEcr"));
    EXPECT_EQ(back->GetEcr()->PrgCount(), 0);
    EXPECT_EQ(back->GetEcr()->Owner(), back.get());
}

TEST_F(MachineTest, DeletingAMachineCancelsItsPendingEvents)
{
    std::unique_ptr<tMachine> gone = AddMachine(QStringLiteral("Gone"));
    std::unique_ptr<tMachine> kept = AddMachine(QStringLiteral("Kept"), QStringLiteral("Direct to COM2"));
    int failures = 0;
    // The callback holds failures by reference and counts only result 4, so the variable has to
    // outlive the queued event.
    Queue(*gone, QStringLiteral("Financial"), [&](int r) { failures += r == 4; });
    Queue(*kept);
    DeleteMachine(QStringLiteral("Gone"));
    const QStringList pending = HistoryQueue().GetPendingList();
    ASSERT_EQ(pending.size(), 1);
    EXPECT_EQ(FindPendingEvent(pending.front())->MachineId, QStringLiteral("Kept"));
    // The callback has run by the time DeleteMachine returns, and exactly once.
    EXPECT_EQ(failures, 1);
    const auto rows = HistoryRows();
    // Only the cancelled event has reached the history. The one for Kept is still pending and has
    // no row yet.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().second, HsUserCancel);
}

} // namespace
