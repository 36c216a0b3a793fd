#include "polling_test_support.h"

#include "core/containers.h"

namespace {

using ActionTest = PollingTest;

TEST_F(ActionTest, TitlesOfEachKind)
{
    std::unique_ptr<tMachine> machine = AddMachine(QStringLiteral("M"));
    tEcr &ecr = *machine->GetEcr();
    EXPECT_EQ(tActn::CreateFor(tActn::StaticClass(), machine.get(), ecr)->DispTitle(), QStringLiteral("UNDEFINED"));
    EXPECT_EQ(ReportAction(*machine, QStringLiteral("PLU"))->DispTitle(), QStringLiteral("REPORT POLL - PLU"));
    auto send = tActn::CreateFor(tActnPrgSnd::StaticClass(), machine.get(), ecr);
    EXPECT_EQ(send->DispTitle(), QStringLiteral("PROGRAM SEND"));
    send->SetItem(*ecr.Prg(1));
    // The title is the kind, then " - " and the item's name once an item is set; without one the
    // kind stands alone, as just above.
    EXPECT_EQ(send->DispTitle(), QStringLiteral("PROGRAM SEND - Items"));
    // No machine is given here, only the register. The item still resolves and shows in the title,
    // but the action does not count as attached.
    auto receive = tActn::CreateFor(tActnPrgRec::StaticClass(), nullptr, ecr);
    receive->SetItem(*ecr.Prg(3));
    EXPECT_EQ(receive->DispTitle(), QStringLiteral("PROGRAM RECEIVE - Tax Table"));
    EXPECT_FALSE(receive->IsAttached());
    EXPECT_TRUE(send->IsAttached());
    EXPECT_EQ(send->Item()->Owner(), send->Machine()->GetEcr());

    // What the register link reads.
    const TLinkAction link = send->ToLinkAction();
    EXPECT_EQ(link.Kind, TLinkActionKind::PrgSnd);
    EXPECT_EQ(link.Item, send->Item());
    EXPECT_EQ(ReportAction(*machine)->ToLinkAction().Kind, TLinkActionKind::Rpt);
    EXPECT_EQ(receive->ToLinkAction().Kind, TLinkActionKind::PrgRec);
}

TEST_F(ActionTest, ACopyAttachesItsItemToTheCurrentMachine)
{
    std::unique_ptr<tMachine> machine = AddMachine(QStringLiteral("M"));
    std::unique_ptr<tActn> action = ReportAction(*machine);
    action->RptItem()->SetOption(0, 5);
    action->PrintAfterRead = 1;

    // The clone looks up its machine by this id, so it must be set before CloneObject runs.
    SetCurrentMachineId(QStringLiteral("M"));
    std::unique_ptr<tActn> copy = CloneObject<tActn>(action.get());
    ASSERT_TRUE(copy->Machine());
    EXPECT_EQ(copy->Machine()->MachineId(), QStringLiteral("M"));
    EXPECT_TRUE(copy->IsAttached());
    // The copy's item must belong to the register of the copy's own machine; otherwise item and
    // machine could refer to different registers.
    EXPECT_EQ(copy->Item()->Owner(), copy->Machine()->GetEcr());
    EXPECT_EQ(copy->RptItem()->GetOption(0), 5);
    // The options of a schedule are never stored.
    EXPECT_EQ(copy->PrintAfterRead, 0);

    // No machine is stored under this id, so the clone ends up with none. It must still load and
    // keep its item, which the title shows.
    SetCurrentMachineId(QStringLiteral("not stored"));
    std::unique_ptr<tActn> loose = CloneObject<tActn>(action.get());
    EXPECT_FALSE(loose->Machine());
    EXPECT_FALSE(loose->IsAttached());
    EXPECT_EQ(loose->DispTitle(), QStringLiteral("REPORT POLL - Financial"));
}

using ScriptTest = PollingTest;

// Builds an unstored script of three actions, each obtained from make by report name. "Financial"
// comes twice on purpose: a script that merged equal actions or reordered them would fail the
// callers' checks.
std::unique_ptr<tScrpt> ThreeReportScript(const tMachine &machine, const QString &id,
    const std::function<std::unique_ptr<tActn>(const QString &)> &make)
{
    std::unique_ptr<tScrpt> script = tScrpt::CreateFor(nullptr, machine.GetEcr());
    script->ScrptID = id;
    for (const QString &name : {QStringLiteral("Financial"), QStringLiteral("PLU"), QStringLiteral("Financial")})
        script->AddAction(*make(name));
    return script;
}

TEST_F(ScriptTest, ARunQueuesOneEventPerActionInOrderAndStartsThePortOnce)
{
    std::unique_ptr<tMachine> machine = AddMachine(QStringLiteral("M"));
    auto script = ThreeReportScript(*machine, QStringLiteral("Nightly"),
        [&](const QString &name) { return ReportAction(*machine, name); });
    InsertScript(*script);
    ScriptMachineId() = QStringLiteral("M");
    std::unique_ptr<tScrpt> stored = FindScript(QStringLiteral("Nightly"));
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->ActionCount(), 3);

    // Holding the sessions keeps the first event from finishing, so all three are still pending
    // when the list is read below.
    sessions.hold = true;
    stored->Run(*machine, 0, 0, 0, QString(), QStringLiteral("User"), false, nullptr);
    const QStringList pending = HistoryQueue().GetPendingList();
    ASSERT_EQ(pending, QStringList({"000001", "000002", "000003"}));
    QStringList items;
    for (const QString &id : pending) {
        std::unique_ptr<tHistoryEvent> event = FindPendingEvent(id);
        EXPECT_EQ(event->SchedId, QStringLiteral("User"));
        EXPECT_EQ(event->ScriptId, QStringLiteral("Nightly"));
        EXPECT_EQ(event->ComPort, machine->CommPort());
        items.append(event->Action()->ItemName());
    }
    EXPECT_EQ(items, QStringList({"Financial", "PLU", "Financial"}));
    // Three events are queued but one session starts: the port stays busy with 000001 until that
    // session ends.
    ASSERT_EQ(sessions.starts.size(), 1u);
    EXPECT_EQ(sessions.starts.front().EventId, QStringLiteral("000001"));
}

TEST_F(ScriptTest, AScheduledRunReportsEachFinishedEventWithItsCount)
{
    std::unique_ptr<tMachine> machine = AddMachine(QStringLiteral("M"));
    auto script = ThreeReportScript(*machine, QStringLiteral("S"),
        [&](const QString &name) { return ReportAction(*machine, name); });
    std::vector<std::pair<int, int>> calls;
    script->Run(*machine, 1, 1, 0, QStringLiteral("out.txt"), QStringLiteral("Sched1"), true,
        [&](int result, int count) { calls.emplace_back(result, count); });
    // Sessions finish through the event loop, so the test has to pump it. They are not held here,
    // so each end lets the port start the next event.
    ASSERT_TRUE(PumpUntil([&] { return calls.size() == 3; }));
    // The last call carries result 2, the value for success, and count 3, for the third event to
    // finish.
    EXPECT_EQ(calls.back(), std::make_pair(2, 3));
    EXPECT_EQ(sessions.starts.size(), 3u);
    EXPECT_EQ(sessions.starts.front().SchedId, QStringLiteral("Sched1"));
}

TEST_F(ScriptTest, ListingFiltersByRegisterClassAndKeepsScriptsThatCannotBeUsed)
{
    std::unique_ptr<tMachine> a = AddMachine(QStringLiteral("A"));
    std::unique_ptr<tMachine> b = AddMachine(QStringLiteral("B"), QStringLiteral("Direct to COM1"),
        tPollTestEcr2::StaticClass());
    auto first = tScrpt::CreateFor(nullptr, a->GetEcr());
    first->ScrptID = QStringLiteral("ForA");
    InsertScript(*first);
    auto second = tScrpt::CreateFor(nullptr, b->GetEcr());
    second->ScrptID = QStringLiteral("ForB");
    InsertScript(*second);
    auto plain = tScrpt::CreateFor(nullptr, b->GetEcr());
    plain->ScrptID = QStringLiteral("Plain");
    // The base register class makes this script unusable, while the other two keep the classes of
    // machines A and B.
    plain->SetEcrClass(&tEcr::StaticClass());
    InsertScript(*plain);

    QStringList list;
    ListScripts(list, a->GetEcr());
    EXPECT_EQ(list, QStringList({"ForA"}));
    list.clear();
    QStringList unusable;
    // A null register turns the class filter off. "Plain" then appears in both lists: it is still
    // listed, and also named as unusable.
    ListScripts(list, nullptr, &unusable);
    EXPECT_EQ(list, QStringList({"ForA", "ForB", "Plain"}));
    EXPECT_EQ(unusable, QStringList({"Plain"}));
    // Still stored after listing.
    ASSERT_TRUE(FindScript(QStringLiteral("Plain")));
    EXPECT_FALSE(FindScript(QStringLiteral("Plain"))->IsUsable());
}

TEST_F(ScriptTest, AScriptOfAnUnknownClassKeepsItsClassNameWhenStoredAgain)
{
    std::unique_ptr<tMachine> a = AddMachine(QStringLiteral("A"));
    auto script = tScrpt::CreateFor(nullptr, a->GetEcr());
    script->ScrptID = QStringLiteral("S");
    TObjectStream stream;
    WriteObjectRecord(stream, script.get());
    QByteArray bytes = stream.Bytes();
    const int at = bytes.lastIndexOf(QByteArray("tPollTestEcr"));
    // lastIndexOf gives -1 when the name is absent, so this stops the test before replace gets a
    // bad position.
    ASSERT_GT(at, 0);
    // Both names are 12 bytes long, so everything after the name keeps its place in the record and
    // only the class name changes.
    bytes.replace(at, 12, QByteArray("tGoneEcrXYZW"));
    TObjectStream in(bytes);
    std::unique_ptr<tScrpt> back(static_cast<tScrpt *>(ReadObjectRecord(in).release()));
    EXPECT_FALSE(back->IsUsable());
    EXPECT_EQ(back->EcrClassName(), QStringLiteral("tGoneEcrXYZW"));
    // Cloning writes the script out again. No register class matches the name, so it has to come
    // from the text kept at reading.
    std::unique_ptr<tScrpt> again = CloneObject<tScrpt>(back.get());
    EXPECT_EQ(again->EcrClassName(), QStringLiteral("tGoneEcrXYZW"));
}

} // namespace
