/*
 * Builds small trees of install objects under a root TestInstall and checks how the tree orders,
 * filters and processes them, then how destination paths and % macros are worked out from an
 * object's place in it. Helper classes write to a shared log or collect events, so a test can
 * compare what Process did with an expected list. Objects get one common QObject as owner and are
 * linked into the tree separately, through SetContainer. Registry values and the install host are
 * state outside the tree, which some tests change to reach the override and error cases.
 */
#include "installer/install_container.h"

#include "installer/engine_routines.h"
#include "installer/install_file.h"
#include "installer/path_specifiers.h"
#include "tests/installer/archive_fixture.h"
#include "tests/installer/test_install.h"
#include "tests/support/qt_printers.h"
#include "tests/support/raised_message.h"

using namespace kwa::installer;

namespace {

// A group that records what it is told.
class RecordingGroup : public TInstallFileGroup
{
public:
    using TInstallFileGroup::TInstallFileGroup;
    // Borrowed from the test, whose list must outlive the processing; with null nothing is
    // recorded.
    QStringList *log = nullptr;
    void Install() override
    {
        if (log)
            *log << "install " + Name();
        TInstallFileGroup::Install();
    }
};

// A dialog child: receives the information events of its container.
class RecordingDialog : public TInstallObject
{
public:
    using TInstallObject::TInstallObject;
    // The order test expects this number to sort after 3000 and after the file groups, so the
    // dialog comes last among its siblings.
    int RegisteredType() const override { return 9000; }
    void InformationEvent(TInstallContainer *sender, int code, TEventParam *param) override
    {
        events << QStringLiteral("%1 %2").arg(sender->Name()).arg(code);
        // The cast gives null for a null or different parameter, so such an event adds to events
        // but not to percents, and the two lists can differ in length.
        if (auto *status = dynamic_cast<TFileStatusParameter *>(param))
            percents << status->Percent;
    }
    QStringList events;
    QList<int> percents;
};

// Differs from a plain group in its class name alone. The order test adds it after G1 and G0 and
// still expects it at index 0.
class FakeBDE : public TInstallFileGroup
{
public:
    using TInstallFileGroup::TInstallFileGroup;
    QString ClassName() const override { return QStringLiteral("TInstallBDE"); }
};

class AliasLike : public TInstallObject
{
public:
    // RecordingDialog does not set this flag. The order test expects the root's Process to install
    // this object and to leave the dialog uninstalled.
    explicit AliasLike(QObject *owner) : TInstallObject(owner) { m_processedByContainer = true; }
    int RegisteredType() const override { return 3000; }
    void Install() override
    {
        if (log)
            *log << "install " + Name();
        TInstallObject::Install();
    }
    QStringList *log = nullptr;
};

} // namespace

class InstallTree : public InstallerTest
{
protected:
    QObject form;
    TestInstall *install = nullptr;

    void SetUp() override
    {
        install = new TestInstall(&form);
        install->setObjectName("Install");
    }

    // The name is set before the object joins the container, so events and messages that quote it
    // have it from the start. The owner is form, not the container: the two relations are
    // independent.
    template<class T> T *make(const QString &name, TInstallContainer *container)
    {
        auto *o = new T(&form);
        o->setObjectName(name);
        o->SetContainer(container);
        return o;
    }
};

TEST_F(InstallTree, ChildrenAreOrderedByTypeThenOrder)
{
    QStringList log;
    auto *alias = make<AliasLike>("Alias", install);
    alias->log = &log;
    auto *g1 = new RecordingGroup(&form);
    g1->setObjectName("G1");
    g1->log = &log;
    // G1 joins first with order 1, then G0 joins with order 0 and is expected in front of it, so
    // the order decides and not the time of joining.
    g1->SetOrder(1);
    g1->SetContainer(install);
    auto *g0 = new RecordingGroup(&form);
    g0->setObjectName("G0");
    g0->log = &log;
    g0->SetOrder(0);
    g0->SetContainer(install);
    auto *bde = make<FakeBDE>("BDE", install);
    auto *dialog = make<RecordingDialog>("Dialog", install);

    ASSERT_EQ(install->Children().size(), 5);
    EXPECT_EQ(install->Child(0), bde);
    EXPECT_EQ(install->Child(1), g0);
    EXPECT_EQ(install->Child(2), g1);
    EXPECT_EQ(install->Child(3), alias);
    EXPECT_EQ(install->Child(4), dialog);
    // Order counts within a type, not over all children: the three groups hold 0, 1 and 2, and the
    // alias starts again at 0 although it is child 3.
    EXPECT_EQ(bde->Order(), 0);
    EXPECT_EQ(g0->Order(), 1);
    EXPECT_EQ(g1->Order(), 2);
    EXPECT_EQ(alias->Order(), 0);

    // Moving by Order.
    g1->SetOrder(0);
    // G1 asked for 0 but lands at index 1, because the BDE group keeps the front; G0 moves back to
    // 2.
    EXPECT_EQ(install->Child(0), bde);
    EXPECT_EQ(install->Child(1), g1);
    EXPECT_EQ(install->FileContainerCount(), 3);
    EXPECT_EQ(install->Comp<TInstallFileGroup>(2), g0);
    // Comp indexes only the children of the given type: three file groups make 0 to 2 valid, and 3
    // throws instead of returning null.
    EXPECT_THROW(install->Comp<TInstallFileGroup>(3), IEInstallContainer);

    install->Process();
    // The BDE group is a plain FakeBDE without a log, so it leaves no line here.
    EXPECT_EQ(log, QStringList({"install G1", "install G0", "install Alias"}));
    // The dialog saw the root's own events, in order.
    EXPECT_EQ(dialog->events, QStringList({"Install -990", "Install -999", "Install -992", "Install -996", "Install -989"}));
    EXPECT_FALSE(dialog->Installed());
}

TEST_F(InstallTree, InstallTypeFilterAndInclude)
{
    QStringList log;
    auto *full = make<AliasLike>("Full", install);
    full->log = &log;
    full->SetInstallTypes(InstallTypeBit(itFull));
    auto *always = make<AliasLike>("Always", install);
    always->log = &log;

    struct Case
    {
        TInstallType chosen;
        QStringList installed;
    };
    // Full is limited to itFull, yet itCustom installs it too, while itCompact and itDefault pass
    // over it. Always was given no types and is installed in each case.
    const Case cases[] = {
        {itCompact, {"install Always"}},
        {itFull, {"install Full", "install Always"}},
        {itCustom, {"install Full", "install Always"}},
        {itDefault, {"install Always"}},
    };
    for (const Case &c : cases) {
        log.clear();
        install->SetCurrentInstallType(c.chosen);
        // The type was set on the root only; the child reports the same one.
        EXPECT_EQ(full->CurrentInstallType(), c.chosen);
        install->Process();
        EXPECT_EQ(log, c.installed) << int(c.chosen);
    }

    // Include False: only the before-process event and -990.
    auto *dialog = make<RecordingDialog>("Dialog", always);
    // OnBeforeProcess runs even for an excluded object, so its handler must not count on
    // OnAfterProcess following.
    int before = 0, after = 0;
    always->OnBeforeProcess = [&](TInstallContainer *) { ++before; };
    always->OnAfterProcess = [&](TInstallContainer *) { ++after; };
    always->Include = false;
    always->Process();
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 0);
    EXPECT_EQ(dialog->events, QStringList({"Always -990"}));
}

TEST_F(InstallTree, InstallTypesSetter)
{
    auto *o = make<AliasLike>("O", install);
    o->SetInstallTypes(0);
    EXPECT_EQ(o->InstallTypes(), InstallTypeBit(itAlways));
    o->SetInstallTypes(InstallTypeBit(itFull));
    EXPECT_EQ(o->InstallTypes(), InstallTypeBit(itFull));
    // The result depends on the value before the call. From itFull, adding itAlways leaves
    // itAlways alone; two lines below the same two bits, set while itAlways is current, leave
    // itFull alone. The newly added side wins, so the two are never held together here.
    o->SetInstallTypes(InstallTypeBit(itFull) | InstallTypeBit(itAlways));
    EXPECT_EQ(o->InstallTypes(), InstallTypeBit(itAlways));
    o->SetInstallTypes(InstallTypeBit(itAlways) | InstallTypeBit(itFull));
    EXPECT_EQ(o->InstallTypes(), InstallTypeBit(itFull));
}

TEST_F(InstallTree, EAbortSkipsOnlyTheObject)
{
    QStringList log;
    auto *a = make<AliasLike>("A", install);
    a->log = &log;
    // EAbort ends the processing of A before its Install, and the root goes on with B.
    // EAIUserAbort below must instead leave Process, so a handler for EAbort must not swallow it.
    a->OnBeforeProcess = [](TInstallContainer *) { throw EAbort(); };
    auto *b = make<AliasLike>("B", install);
    b->log = &log;
    install->Process();
    EXPECT_EQ(log, QStringList({"install B"}));

    a->OnBeforeProcess = [](TInstallContainer *) { throw EAIUserAbort(); };
    EXPECT_THROW(install->Process(), EAIUserAbort);
}

TEST_F(InstallTree, CircularReferencesAndBlankObjects)
{
    auto *outer = make<TInstallFileGroup>("Outer", install);
    auto *inner = make<TInstallFileGroup>("Inner", outer);
    // Inner already sits in Outer, so this link would close a loop, as would Outer in itself. A
    // refused call keeps the old link: Outer is still in Install afterwards.
    EXPECT_EQ(messageOf<IEInstallContainer>([&] { outer->SetContainer(inner); }), "Circular reference");
    EXPECT_EQ(messageOf<IEInstallContainer>([&] { outer->SetContainer(outer); }), "Circular reference");
    EXPECT_EQ(messageOf<IEInstallContainer>([&] { inner->AddObject(nullptr); }),
        "Cannot add a blank base helper component to Inner");
    EXPECT_EQ(outer->Container(), install);

    // A destroyed container is forgotten by its children and its container.
    delete inner;
    EXPECT_EQ(outer->Children().size(), 0);
    delete outer;
    EXPECT_EQ(install->FileContainerCount(), 0);
}

TEST_F(InstallTree, StatusRollsUpWithPercentsOfTheContainer)
{
    auto *group = make<TInstallFileGroup>("Group", install);
    auto *dialog = make<RecordingDialog>("Dialog", group);
    // A file of another group, as the parameter of the notifications.
    auto *file = TCustomInstallFile::CreateFromPath(&form, "C:\\src\\a.txt");

    // Idle: notifications are ignored.
    TFileStatusParameter status;
    status.BytesDone = 10;
    TParamList list(file, &status);
    group->DoInformationEventControl(file, ncStatusInstalling, &list);
    EXPECT_TRUE(dialog->events.isEmpty());

    // While installing with a total of 0 bytes: 0 percent, no division fault.
    group->OnBeforeInstallObjects = [&](TInstallContainer *) {
        // No file was added to the group, so the total is 0 while BytesDone is 10; the expected
        // result is 0 percent.
        group->DoInformationEventControl(file, ncStatusInstalling, &list);
        TObjectParam wrong(group);
        EXPECT_EQ(messageOf<IEFileContainer>([&] { group->DoInformationEventControl(file, ncKeptByRules, &wrong); }),
            "DoInformationEventControl parameter is not TInstallFile");
        EXPECT_EQ(messageOf<IEFileContainer>(
                      [&] { group->DoInformationEventControl(file, ncStatusInstalling, nullptr); }),
            "Group got a nil PO parameter");
        // Ends the group's processing once the checks are done. Process takes the EAbort itself,
        // so the call below returns normally.
        throw EAbort();
    };
    group->Process();
    // Exactly one entry: the idle call and the two refused calls must not have reached the dialog.
    EXPECT_EQ(dialog->percents, QList<int>({0}));
    EXPECT_TRUE(dialog->events.contains("Group -998"));
}

class PathSpecifiers : public InstallTree
{
};

TEST_F(PathSpecifiers, StandardFoldersAndRegistryOverrides)
{
    EXPECT_EQ(ProgramFilesFolder(), "C:\\Program Files");
    EXPECT_EQ(BDEDLLFolder(), "C:\\Program Files\\Borland\\Common Files\\BDE");
    // DLLPath may hold several folders separated by semicolons; the first one, D:\BDE, is taken.
    WriteRegString(rkLocalMachine, "\\Software\\Borland\\Database Engine", "DLLPath", "D:\\BDE;E:\\Other");
    EXPECT_EQ(BDEDLLFolder(), "D:\\BDE");
    // The trailing backslash is dropped, so a caller can append a part that begins with one.
    WriteRegString(rkLocalMachine, "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir", "D:\\Progs\\");
    EXPECT_EQ(ProgramFilesFolder(), "D:\\Progs");
    EXPECT_EQ(StartMenuFolder(), "C:\\Windows\\Startmen");
    EXPECT_EQ(ProgramMenuFolder(), "C:\\Windows\\Startmen\\Programs");
    WriteRegString(rkCurrentUser, "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", "Desktop",
        "C:\\Users\\Me\\Desktop");
    EXPECT_EQ(DesktopFolder(), "C:\\Users\\Me\\Desktop");
}

TEST_F(PathSpecifiers, OneOfEachStandardSpecifierPerOwner)
{
    // Specifiers are children of the form, so counting them there shows whether a second group
    // made a duplicate.
    int systems = 0;
    for (QObject *child : form.children())
        systems += dynamic_cast<TpsSystem *>(child) ? 1 : 0;
    EXPECT_EQ(systems, 1);
    make<TInstallFileGroup>("Another", install);
    systems = 0;
    for (QObject *child : form.children())
        systems += dynamic_cast<TpsSystem *>(child) ? 1 : 0;
    EXPECT_EQ(systems, 1);
    for (QObject *child : form.children()) {
        if (dynamic_cast<TpsSystem *>(child)) {
            EXPECT_EQ(child->objectName(), "psSystem");
        }
    }
}

TEST_F(PathSpecifiers, DestinationPathsThroughTheTree)
{
    install->SetDestDirType(FindStandard<TpsProgramFiles>());
    install->SetDestDir("\\KwaParlan");
    EXPECT_EQ(install->DestinationPath(), "C:\\Program Files\\KwaParlan");
    auto *group = new TInstallFileGroup(&form, install);
    group->setObjectName("Data");
    EXPECT_EQ(group->DestinationPath(), "C:\\Program Files\\KwaParlan");
    group->SetDestDir("\\Data\\");
    EXPECT_EQ(group->DestinationPath(), "C:\\Program Files\\KwaParlan\\Data");
    auto *file = TCustomInstallFile::CreateInContainer(&form, group, "C:\\src\\x.txt");
    // The text shows the group by type and position, not by its object name Data.
    EXPECT_EQ(FindStandard<TpsContainerDestDir>()->DescriptionFor(file), "Path of the <Group #0> group");
    EXPECT_EQ(file->DestinationFile(), "C:\\Program Files\\KwaParlan\\Data\\x.txt");

    auto *loose = new TInstallFileGroup(&form);
    loose->setObjectName("Loose");
    EXPECT_EQ(messageOf<IEPathSpecifier>([&] { FindStandard<TpsContainerDestDir>()->Path(loose); }),
        "Cannot use ddContainerDestDir for Loose unless you assign a Container");
    EXPECT_EQ(FindStandard<TpsContainerDestDir>()->DescriptionFor(loose), "Path of the group (container)");
    EXPECT_EQ(messageOf<IEPathSpecifier>([&] { FindStandard<TpsMainInstall>()->Path(install); }),
        "Cannot use the ddMainInstallDir path specifier for a TInstall component");
    EXPECT_EQ(FindStandard<TpsMainInstall>()->Path(group), "C:\\Program Files\\KwaParlan");
    EXPECT_EQ(FindStandard<TpsMainArchiveFile>()->Path(group), "C:\\Source\\files.1");

    // The host is global state. It is taken away for one check and put back, since the specifiers
    // look it up at each call.
    SetInstallHost(nullptr);
    EXPECT_EQ(messageOf<IEPathSpecifier>([&] { FindStandard<TpsInstallSource>()->Path(group); }),
        "There is no TInstall component so the path specifier could not be expanded for Data");
    SetInstallHost(install);
}

TEST_F(PathSpecifiers, Macros)
{
    install->SetDestDirType(FindStandard<TpsProgramFiles>());
    install->SetDestDir("\\Kwa");
    auto *group = make<TInstallFileGroup>("G", install);
    group->SetDestDir("\\Sub");
    struct Case
    {
        QString text;
        QString expanded;
    };
    // %% gives one percent sign, an unknown letter vanishes with its sign (a%xb becomes ab), and a
    // lone sign at the end is dropped. %a is the group's own path and %c its container's; %c and
    // %i agree here only because the group sits directly in the root.
    const Case cases[] = {
        {"%p\\%%Data", "C:\\Program Files\\%Data"},
        {"a%xb", "ab"},
        {"end%", "end"},
        {"%W|%S", "C:\\Windows|C:\\Windows\\System"},
        {"%a", "C:\\Program Files\\Kwa\\Sub"},
        {"%c", "C:\\Program Files\\Kwa"},
        {"%i\\x", "C:\\Program Files\\Kwa\\x"},
        {"%f %m %b %d", "C:\\Program Files\\Common Files C:\\Windows\\Startmen C:\\Windows\\Startmen\\Programs "
                        "C:\\Windows\\Desktop"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ExpandMacros(c.text, group), c.expanded) << c.text.toStdString();

    EXPECT_EQ(messageOf<EAICannotExpandContainerDirMV>([] { ExpandMacros("%a", nullptr); }),
        "Cannot expand the %a meta variable because the component is Nil");
    // A group without a container can be expanded for, but %c has nothing to refer to and throws.
    auto *loose = new TInstallFileGroup(&form);
    EXPECT_EQ(messageOf<EAICannotExpandContainerDirMV>([&] { ExpandMacros("%c", loose); }),
        "Cannot expand the %c meta variable because the Container property is Nil");
    SetInstallHost(nullptr);
    EXPECT_EQ(messageOf<EAICannotExpandInstallDirMV>([&] { ExpandMacros("%i", group); }),
        "Cannot expand the %i meta variable because there is no TInstall component");
    SetInstallHost(install);
}
