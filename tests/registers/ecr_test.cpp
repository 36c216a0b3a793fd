/*
 * Tests the register driver base classes by building drivers from fake programs and reports,
 * storing them in memory and reading them back. Two global class lists decide what the fake driver
 * tRecEcr adds to itself when it is created. A test can therefore store a driver under one pair of
 * lists, change the globals and read the record as a newer program would. The fixture registers
 * the fakes before their first use and resets the globals around each test. The remaining tests
 * cover lookups, capability lists, comparison, destruction order and the hook that supplies a
 * machine's identity.
 */
#include "core/containers.h"
#include "core/object_record.h"
#include "registers/ecr.h"
#include "registers/ecr_prg.h"
#include "registers/ecr_rpt.h"
#include "tests/support/qt_printers.h"
#include "tests/support/raised_message.h"

#include <QObject>

#include <gtest/gtest.h>
#include <vector>

namespace {

// Filled by the destructors of the fake objects below while a test listens.
QStringList *g_freed = nullptr;
// The fake "bad" classes fail to read while this is set.
bool g_failBadReaders = false;

// Base of the fake programs. Its destructor reports the object's tag, which makes the order of
// destruction visible to a test.
class tRecPrg : public tEcrPrg
{
    KWA_OBJECT(tRecPrg, tEcrPrg)

public:
    ~tRecPrg() override
    {
        // Fakes are destroyed in nearly all tests, but g_freed points to a list only while one
        // test listens. That list is a local, so the pointer has to go back to null before the
        // list dies.
        if (g_freed)
            g_freed->append(tag);
    }
    QString tag;
};

// Defines a program class that differs from its siblings only in display name and capabilities.
// The class token becomes the name used by class lookups, the Name argument the one used by name
// lookups, so tests can tell the two searches apart.
#define FAKE_PRG(Class, Name, Caps)                                                                          \
    class Class : public tRecPrg                                                                             \
    {                                                                                                        \
        KWA_OBJECT(Class, tRecPrg)                                                                           \
    public:                                                                                                  \
        QString PrgName() const override { return QStringLiteral(Name); }                                    \
        tEcrPrgCapSet PrgCapSet() const override { return Caps; }                                            \
    };

// The capabilities are spread so that each list built from them has a different result: A can be
// sent, received and maintained, B can be sent but is left out of "send all", and C can only be
// received. The lower case name of C serves the comparison test.
FAKE_PRG(tRecPrgA, "Prg A", tEcrPrgCapSet(EcrPrgSend) | EcrPrgReceive | EcrPrgMaint)
FAKE_PRG(tRecPrgB, "Prg B", tEcrPrgCapSet(EcrPrgSend) | EcrPrgNotSendAll)
FAKE_PRG(tRecPrgC, "prg c", tEcrPrgCapSet(EcrPrgReceive))
FAKE_PRG(tRecPrgBad, "Prg Bad", tEcrPrgCapSet(EcrPrgSend))
#undef FAKE_PRG

class tRecRpt : public tEcrRpt
{
    KWA_OBJECT(tRecRpt, tEcrRpt)

public:
    ~tRecRpt() override
    {
        // Same listening rule as for programs; both kinds append to one list, so the order between
        // programs and reports shows as well.
        if (g_freed)
            g_freed->append(tag);
    }
    QString tag;
};

#define FAKE_RPT(Class, Name)                                                                                \
    class Class : public tRecRpt                                                                             \
    {                                                                                                        \
        KWA_OBJECT(Class, tRecRpt)                                                                           \
    public:                                                                                                  \
        QString RptName() const override { return QStringLiteral(Name); }                                    \
    };

// tRecRptX and tRecRptX2 have names that differ only in case. They count as one name in the report
// list box but as two different names for CompareRpts.
FAKE_RPT(tRecRptX, "Rpt X")
FAKE_RPT(tRecRptY, "Rpt Y")
FAKE_RPT(tRecRptX2, "RPT X")
FAKE_RPT(tRecRptBad, "Rpt Bad")
#undef FAKE_RPT

// What the fake firmware's constructor adds today.
std::vector<const TClassRef *> g_prgClasses;
std::vector<const TClassRef *> g_rptClasses;

// Fake firmware driver whose contents depend on the two global lists at the moment Create runs.
// The same class can thus stand for an older and a newer firmware within one test.
class tRecEcr : public tEcrKwa
{
    KWA_OBJECT(tRecEcr, tEcrKwa)

public:
    void Create(TObject *owner) override
    {
        // The base Create has to come first, because a blank driver has no lists yet and the loops
        // below add to them.
        tEcrKwa::Create(owner);
        // CreateBlank hands back a TObject, so ownership is released and taken up again under the
        // program type. The cast is unchecked: g_prgClasses may hold nothing but program classes.
        // The order of the list becomes the order of the programs, counted from 1.
        for (const TClassRef *cls : g_prgClasses)
            AddPrg(std::unique_ptr<tEcrPrg>(static_cast<tEcrPrg *>(cls->CreateBlank().release())));
        for (const TClassRef *cls : g_rptClasses)
            AddRpt(std::unique_ptr<tEcrRpt>(static_cast<tEcrRpt *>(cls->CreateBlank().release())));
    }
    QString RomName() const override { return QStringLiteral("9.99"); }
    void GetModel(tEcr *&chosen) override { chosen = this; }

protected:
    // A protected constructor keeps tests from declaring a driver as a local variable; they get
    // one through tEcr::New or the record reader instead.
    tRecEcr() = default;
};

// Reads the object completely and only then throws, so the failure comes from the object itself
// and not from a damaged stream. With the flag off the class reads like an ordinary one.
void readBadPrg(TObject *object, TObjectReader &reader)
{
    ReadPrgObject(object, reader);
    if (g_failBadReaders)
        throw EReadError(QStringLiteral("Invalid property value"));
}

// The report counterpart of readBadPrg. Having both lets a case fail in the report list after the
// programs have already been read.
void readBadRpt(TObject *object, TObjectReader &reader)
{
    ReadRptObject(object, reader);
    if (g_failBadReaders)
        throw EReadError(QStringLiteral("Invalid property value"));
}

// Called from SetUp before each test, but the registrations belong to the whole process, so the
// static flag lets only the first call through.
void registerFakes()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    RegisterEcrClasses();
    for (const TClassRef *cls : {&tRecPrg::StaticClass(), &tRecPrgA::StaticClass(), &tRecPrgB::StaticClass(),
             &tRecPrgC::StaticClass()})
        RegisterPrgStreamable(*cls);
    // The bad class gets the ordinary writer and its own reader. Records containing it are
    // therefore well formed, and only reading them back fails.
    RegisterStreamable(tRecPrgBad::StaticClass(), {readBadPrg}, {WritePrgObject});
    for (const TClassRef *cls : {&tRecRpt::StaticClass(), &tRecRptX::StaticClass(), &tRecRptY::StaticClass(),
             &tRecRptX2::StaticClass()})
        RegisterRptStreamable(*cls);
    RegisterStreamable(tRecRptBad::StaticClass(), {readBadRpt}, {WriteRptObject});
    RegisterEcrStreamable(tRecEcr::StaticClass());
}

// Gives the complete record as bytes. Tests keep these after the driver is gone, and compare them
// to show that a driver read back writes the same record.
QByteArray recordOf(const TObject &object)
{
    TObjectStream stream;
    WriteObjectRecord(stream, &object);
    return stream.Bytes();
}

// Returns null when the record holds no object or one that is not a driver; the object is then
// freed here. Ownership is released only after the type check, which is what makes the static cast
// valid.
std::unique_ptr<tEcr> driverFrom(const QByteArray &bytes)
{
    TObjectStream stream(bytes);
    std::unique_ptr<TObject> object = ReadObjectRecord(stream);
    if (!object || !object->Is<tEcr>())
        return nullptr;
    return std::unique_ptr<tEcr>(static_cast<tEcr *>(object.release()));
}

// Keeps the list order, so comparing the result checks the positions of the programs as well as
// their classes.
QStringList classNames(const QList<tEcrPrg *> &list)
{
    QStringList names;
    for (const tEcrPrg *p : list)
        names.append(p->ClassName());
    return names;
}

QStringList classNames(const QList<tEcrRpt *> &list)
{
    QStringList names;
    for (const tEcrRpt *r : list)
        names.append(r->ClassName());
    return names;
}

class EcrTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerFakes();
        // makeDriver leaves its lists in the globals. Without this reset they would also be added
        // to each tRecEcr that a later test creates.
        g_prgClasses.clear();
        g_rptClasses.clear();
        g_failBadReaders = false;
    }
    void TearDown() override
    {
        // TearDown also runs when an ASSERT ends a test early. Resetting here keeps g_freed and
        // the identity hook from referring to locals of a test that has already finished.
        g_freed = nullptr;
        g_failBadReaders = false;
        SetEcrOwnerIdentityHook(nullptr);
    }

    // A fake firmware driver made with today's lists.
    static std::unique_ptr<tEcr> makeDriver(
        std::vector<const TClassRef *> prgs, std::vector<const TClassRef *> rpts)
    {
        // The lists stay in place after the driver is made. Reading its record later in the test
        // therefore meets the same lists, unless the test changes them in between.
        g_prgClasses = std::move(prgs);
        g_rptClasses = std::move(rpts);
        return tEcr::New<tRecEcr>();
    }
};

// Walks down three class levels to show where each answer changes: the manufacturer at tEcrKwa,
// the model at tEcrKwa2000, and the ROM name at none of them. The model classes of a level name
// the level below, except that tEcrKwa2000 names itself.
TEST_F(EcrTest, BaseClassesAnswerTheirNamesAndModelLevels)
{
    struct Case
    {
        const TClassRef *cls;
        QString mfg, model, rom;
        QStringList modelClasses;
    };
    const std::vector<Case> cases {
        {&tEcr::StaticClass(), "Manufacturer Undefined", "Model Undefined", "ROM UNDEFINED", {"tEcrKwa"}},
        {&tEcrKwa::StaticClass(), "Kwa", "Model Undefined", "ROM UNDEFINED", {"tEcrKwa2000"}},
        {&tEcrKwa2000::StaticClass(), "Kwa", "2000 Not Supported", "ROM UNDEFINED", {"tEcrKwa2000"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cls->Name().toStdString());
        std::unique_ptr<tEcr> ecr = tEcr::CreateOfClass(*c.cls);
        EXPECT_EQ(ecr->MfgName(), c.mfg);
        EXPECT_EQ(ecr->ModelName(), c.model);
        EXPECT_EQ(ecr->RomName(), c.rom);
        EXPECT_EQ(ecr->GetClassSuffix(), QString());
        EXPECT_EQ(ecr->MakeCommModule(nullptr), nullptr);
        QStringList classes;
        for (const TClassRef *cls : ecr->GetModelClasses())
            classes.append(cls->Name());
        // The 3000 joins the Kwa models once its unit has registered it.
        classes.removeAll(QStringLiteral("tEcrKwa3000"));
        EXPECT_EQ(classes, c.modelClasses);
        ASSERT_NE(ecr->Prgs(), nullptr);
        ASSERT_NE(ecr->Rpts(), nullptr);
        // Neither count can be negative, so a sum of 0 means that both lists are empty. Together
        // with the two checks above, this separates an empty list from a missing one.
        EXPECT_EQ(ecr->PrgCount() + ecr->RptCount(), 0);
        // The comparison functions are attached when the lists are made, before the first item is
        // added.
        EXPECT_EQ(CompareFuncName(ecr->Prgs()->CompareFunc()), QStringLiteral("ComparePrgs"));
        EXPECT_EQ(CompareFuncName(ecr->Rpts()->CompareFunc()), QStringLiteral("CompareRpts"));
    }

    // A leaf puts itself into the variable.
    std::unique_ptr<tEcr> leaf = tEcr::New<tEcrKwa2000>();
    tEcr *chosen = nullptr;
    leaf->GetModel(chosen);
    EXPECT_EQ(chosen, leaf.get());

    // The blank instance (the record reader's) has no lists; adopting an
    // owner does not make them.
    std::unique_ptr<TObject> blank = tEcrKwa2000::StaticClass().CreateBlank();
    auto *ecr = static_cast<tEcr *>(blank.get());
    TObject owner;
    ecr->CreateWithoutLists(&owner);
    EXPECT_EQ(ecr->Owner(), &owner);
    EXPECT_EQ(ecr->Prgs(), nullptr);
    EXPECT_EQ(ecr->Rpts(), nullptr);
}

// Follows one name through the registry: unknown, registered, used twice and removed again.
TEST_F(EcrTest, LinkModulesComeFromTheirRegisteredCreator)
{
    QObject owner;
    EXPECT_EQ(CreateCommModule(QStringLiteral("TdmCommFake"), &owner), nullptr);
    RegisterCommModule(QStringLiteral("TdmCommFake"), [](QObject *parent) {
        // The parent passed in becomes the QObject parent, so both modules made here are deleted
        // together with owner at the end of the test.
        auto *module = new QObject(parent);
        module->setObjectName(QStringLiteral("TdmCommFake"));
        return module;
    });
    QObject *module = CreateCommModule(QStringLiteral("TdmCommFake"), &owner);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->parent(), &owner);
    // A second request has to run the creator again instead of returning the first module.
    EXPECT_NE(CreateCommModule(QStringLiteral("TdmCommFake"), &owner), module);
    // The registry outlives the test and the fixture does not touch it, so the fake creator has to
    // be removed here.
    UnregisterCommModule(QStringLiteral("TdmCommFake"));
    EXPECT_EQ(CreateCommModule(QStringLiteral("TdmCommFake"), &owner), nullptr);
}

// Names are ordered by character value, with no regard to letters being the same apart from case.
// "prg c" follows "Prg B" because 'p' (112) is greater than 'P' (80) at the first character. "Rpt
// X" and "RPT X" are decided in the same way at the second.
TEST_F(EcrTest, ComparePrgsAndRptsCompareNamesByteByByte)
{
    std::unique_ptr<tEcr> ecr
        = makeDriver({&tRecPrgA::StaticClass(), &tRecPrgB::StaticClass(), &tRecPrgC::StaticClass()},
            {&tRecRptX::StaticClass(), &tRecRptX2::StaticClass()});
    tEcrPrg *a = ecr->Prg(1); // "Prg A"
    tEcrPrg *b = ecr->Prg(2); // "Prg B"
    tEcrPrg *c = ecr->Prg(3); // "prg c": lower case sorts after upper case
    EXPECT_EQ(ComparePrgs(a, a), CompareResult::Equal);
    EXPECT_EQ(ComparePrgs(a, b), CompareResult::Less);
    EXPECT_EQ(ComparePrgs(b, a), CompareResult::Greater);
    EXPECT_EQ(ComparePrgs(c, b), CompareResult::Greater);
    EXPECT_EQ(CompareRpts(ecr->Rpt(1), ecr->Rpt(2)), CompareResult::Greater); // "Rpt X" > "RPT X"
    EXPECT_EQ(CompareRpts(ecr->Rpt(2), ecr->Rpt(1)), CompareResult::Less);
}

// Checks which capability puts a program on which list, and whether a call adds to the caller's
// list or replaces it. The entries "kept" and "dropped" are put in beforehand to show the
// difference.
TEST_F(EcrTest, CapabilityListsFollowTheProgramOrder)
{
    std::unique_ptr<tEcr> ecr
        = makeDriver({&tRecPrgA::StaticClass(), &tRecPrgB::StaticClass(), &tRecPrgC::StaticClass()}, {});

    QStringList send {QStringLiteral("kept")};
    ecr->PrgsToSend(send);
    EXPECT_EQ(send, (QStringList {"kept", "Prg A", "Prg B"}));

    // B has EcrPrgSend, which put it on the list above, but EcrPrgNotSendAll takes it off this
    // one.
    QStringList sendAll {QStringLiteral("kept")};
    ecr->PrgsToSendAll(sendAll);
    EXPECT_EQ(sendAll, (QStringList {"kept", "Prg A"}));

    // Saving goes by EcrPrgReceive, which A and C have and B lacks.
    QStringList save;
    ecr->PrgsToSave(save);
    EXPECT_EQ(save, (QStringList {"Prg A", "prg c"}));

    // Unlike the two send lists, this one is emptied first, so the earlier entry has to disappear.
    QStringList maint {QStringLiteral("dropped")};
    ecr->PrgsToMaint(maint);
    EXPECT_EQ(maint, (QStringList {"Prg A"}));
}

// Four reports give two names: the second tRecRptX repeats the first, and "RPT X" matches it apart
// from case. The spelling met first stays, and the entry already in the list is dropped.
TEST_F(EcrTest, ReportListNamesEachReportOnce)
{
    std::unique_ptr<tEcr> ecr = makeDriver({},
        {&tRecRptX::StaticClass(), &tRecRptY::StaticClass(), &tRecRptX::StaticClass(),
            &tRecRptX2::StaticClass()});
    QStringList names {QStringLiteral("dropped")};
    ecr->MakeRptLstBx(names);
    // "RPT X" is the same name as "Rpt X" to the list.
    EXPECT_EQ(names, (QStringList {"Rpt X", "Rpt Y"}));
}

// A search by class name returns the driver's own object, while a search by display name makes a
// new one. The two searches also treat case differently, programs and reports included.
TEST_F(EcrTest, FindsProgramsAndReportsByClassAndByName)
{
    std::unique_ptr<tEcr> ecr = makeDriver({&tRecPrgA::StaticClass(), &tRecPrgB::StaticClass()},
        {&tRecRptX::StaticClass(), &tRecRptY::StaticClass()});
    // A prefix other than "Default" is needed here; otherwise the copy checked below could not be
    // told from a newly created program.
    ecr->Prg(2)->SetTablePrefix(QStringLiteral("Store5"));

    // Programs by exact class name; reports ignoring case.
    EXPECT_EQ(ecr->FindPrgByClassName(QStringLiteral("tRecPrgB")), ecr->Prg(2));
    EXPECT_EQ(ecr->FindPrgByClassName(QStringLiteral("trecprgb")), nullptr);
    // The static form accepts a plain TObject pointer. It answers null for a null pointer and for
    // an object that is not a driver, so callers need no check of their own.
    EXPECT_EQ(tEcr::FindPrgByClassName(ecr.get(), QStringLiteral("tRecPrgA")), ecr->Prg(1));
    EXPECT_EQ(tEcr::FindPrgByClassName(nullptr, QStringLiteral("tRecPrgA")), nullptr);
    TObject notADriver;
    EXPECT_EQ(tEcr::FindPrgByClassName(&notADriver, QStringLiteral("tRecPrgA")), nullptr);
    EXPECT_EQ(ecr->FindRptByClassName(QStringLiteral("TRECRPTY")), ecr->Rpt(2));
    EXPECT_EQ(ecr->FindRptByClassName(QStringLiteral("tRecRptZ")), nullptr);

    // By display name, ignoring case: a copy of its own, owned by the caller.
    std::unique_ptr<tEcrPrg> copy = ecr->FindPrgByName(QStringLiteral("PRG B"));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy.get(), ecr->Prg(2));
    EXPECT_EQ(copy->ClassName(), QStringLiteral("tRecPrgB"));
    EXPECT_EQ(copy->TablePrefix(), QStringLiteral("Store5"));
    // The copy names the driver as its Owner although it is not in the driver's list and the
    // caller has to free it. Here copy and report are declared after ecr, so they are destroyed
    // before it.
    EXPECT_EQ(copy->Owner(), ecr.get());
    EXPECT_EQ(ecr->FindPrgByName(QStringLiteral("Prg Z")), nullptr);
    std::unique_ptr<tEcrRpt> report = ecr->FindRptByName(QStringLiteral("rpt y"));
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->ClassName(), QStringLiteral("tRecRptY"));
    EXPECT_EQ(report->Owner(), ecr.get());
    // The lookups must leave CurrentEcr null, so that it does not point to this driver once the
    // test has destroyed it.
    EXPECT_EQ(CurrentEcr, nullptr);
}

// The expected order is P3, P2, P1, R2, R1: the program list goes first, and each list is emptied
// from its end.
TEST_F(EcrTest, DestroyingFreesProgramsThenReportsLastToFirst)
{
    std::unique_ptr<tEcr> ecr
        = makeDriver({&tRecPrgA::StaticClass(), &tRecPrgB::StaticClass(), &tRecPrgC::StaticClass()},
            {&tRecRptX::StaticClass(), &tRecRptY::StaticClass()});
    const QStringList tags {"P1", "P2", "P3"};
    // Programs are counted from 1 and tags from 0, hence i - 1.
    for (int i = 1; i <= 3; ++i)
        static_cast<tRecPrg *>(ecr->Prg(i))->tag = tags[i - 1];
    static_cast<tRecRpt *>(ecr->Rpt(1))->tag = QStringLiteral("R1");
    static_cast<tRecRpt *>(ecr->Rpt(2))->tag = QStringLiteral("R2");

    QStringList freed;
    // Listening starts just before the reset and ends right after it, so the list holds the
    // destructors run by this driver and no others.
    g_freed = &freed;
    ecr.reset();
    g_freed = nullptr;
    EXPECT_EQ(freed, (QStringList {"P3", "P2", "P1", "R2", "R1"}));
}

TEST_F(EcrTest, PollIndexGetsTheMachineIdentityThroughTheOwner)
{
    std::unique_ptr<tEcr> ecr = tEcr::New<tEcrKwa2000>();
    // Goes through TObject on purpose: the dynamic cast has to find the interface from the base
    // pointer, without knowing the driver's class.
    const auto *driver = dynamic_cast<const IPollDriver *>(static_cast<TObject *>(ecr.get()));
    ASSERT_NE(driver, nullptr);

    TPollMachineIdentity identity;
    EXPECT_FALSE(driver->PollMachineIdentity(identity)); // no owner, no hook

    TObject machine;
    // Called on a finished driver only to give it an owner. The hook is still missing, so the next
    // query has to fail.
    ecr->CreateWithoutLists(&machine);
    EXPECT_FALSE(driver->PollMachineIdentity(identity)); // no hook yet

    // The hook compares addresses, so it succeeds only if the driver passes on its own owner. A
    // different object would make it return false and fail the check below.
    SetEcrOwnerIdentityHook([&machine](const TObject &owner, TPollMachineIdentity &id) {
        if (&owner != &machine)
            return false;
        id.MachineId = QStringLiteral("REG01");
        id.StoreNumber = 12;
        id.MachineNumber = 3;
        return true;
    });
    ASSERT_TRUE(driver->PollMachineIdentity(identity));
    EXPECT_EQ(identity.MachineId, QStringLiteral("REG01"));
    EXPECT_EQ(identity.StoreNumber, 12);
    EXPECT_EQ(identity.MachineNumber, 3);
}

// Stores values in one program and one report, reads the driver back and compares them, then
// writes it again. The second program keeps its defaults, to show that nothing spills over to a
// neighbour.
TEST_F(EcrTest, DriverRecordReadsBackWithEveryStoredValue)
{
    std::unique_ptr<tEcr> stored
        = makeDriver({&tRecPrgA::StaticClass(), &tRecPrgB::StaticClass()}, {&tRecRptX::StaticClass()});
    // Two different times are used, so that a mix-up between last sent and last saved would show.
    const QDateTime sent(QDate(2024, 3, 4), QTime(14, 5));
    const QDateTime saved(QDate(2023, 12, 31), QTime(9, 30));
    tEcrPrg *a = stored->Prg(1);
    a->SetTablePrefix(QStringLiteral("Store5"));
    a->SetLastSnt(sent);
    a->SetLastSvd(saved);
    a->SetOption(4, -17);
    // This number does not fit into 32 bits, so a wide option cut short while writing or reading
    // would come back changed.
    a->SetWideOption(9, 1234567890123LL);
    tEcrRpt *x = stored->Rpt(1);
    x->LastRead = saved;
    x->SetOption(1, 2);
    x->SetWideOption(0, -5);

    const QByteArray bytes = recordOf(*stored);
    EXPECT_EQ(CurrentEcr, nullptr);
    std::unique_ptr<tEcr> read = driverFrom(bytes);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(CurrentEcr, nullptr);
    EXPECT_EQ(read->ClassName(), QStringLiteral("tRecEcr"));
    // These have to be ASSERTs, because the checks below fetch programs and reports by position
    // and need them to exist.
    ASSERT_EQ(classNames(read->PrgList()), (QStringList {"tRecPrgA", "tRecPrgB"}));
    ASSERT_EQ(classNames(read->RptList()), (QStringList {"tRecRptX"}));

    const tEcrPrg *ra = read->Prg(1);
    EXPECT_EQ(ra->TablePrefix(), QStringLiteral("Store5"));
    EXPECT_EQ(ra->LastSnt(), sent);
    EXPECT_EQ(ra->LastSvd(), saved);
    EXPECT_EQ(ra->IntOptions, a->IntOptions);
    EXPECT_EQ(ra->WideOptions, a->WideOptions);
    EXPECT_EQ(read->Prg(2)->TablePrefix(), QStringLiteral("Default"));
    const tEcrRpt *rx = read->Rpt(1);
    EXPECT_EQ(rx->LastRead, saved);
    EXPECT_EQ(rx->IntOptions, x->IntOptions);
    EXPECT_EQ(rx->WideOptions, x->WideOptions);
    // The objects read must belong to the new driver and not to the one that wrote them, which
    // still exists at this point.
    for (tEcrPrg *p : read->PrgList())
        EXPECT_EQ(p->Owner(), read.get());
    for (tEcrRpt *r : read->RptList())
        EXPECT_EQ(r->Owner(), read.get());

    // Written again, the record is the same bytes.
    EXPECT_EQ(recordOf(*read), bytes);
}

// A driver is stored under one set of lists and read under another. Today's lists decide which
// objects exist and in what order, and stored values are carried over to objects of the same
// class. The cases cover growth, removal, replacement, repeated classes, failed reads and an empty
// list of today.
TEST_F(EcrTest, ReadingReconcilesStoredListsWithTodaysByClass)
{
    const TClassRef *A = &tRecPrgA::StaticClass();
    const TClassRef *B = &tRecPrgB::StaticClass();
    const TClassRef *C = &tRecPrgC::StaticClass();
    const TClassRef *Bad = &tRecPrgBad::StaticClass();
    const TClassRef *X = &tRecRptX::StaticClass();
    const TClassRef *Y = &tRecRptY::StaticClass();
    const TClassRef *BadR = &tRecRptBad::StaticClass();

    // Stored program i carries the ID "S<i>", stored report i the option
    // 200 + i; today's objects come with "Default" and 0.
    struct Case
    {
        const char *name;
        // The stored lists are in force while the record is written, the fresh ones while it is
        // read.
        std::vector<const TClassRef *> storedPrgs, freshPrgs, storedRpts, freshRpts;
        bool failReading;
        // Expected results in list order: each ID belongs to the class at the same position, and
        // likewise for the report options.
        QStringList prgClasses, prgIds;
        QStringList rptClasses;
        QList<int> rptOptions;
    };
    // In the "added" case A and B are stored with S1 and S2 and today's list is A, C, B, which
    // gives S1, Default, S2. With A, A, B stored, both of today's A objects get S2, the later
    // value. A failed read resets only its own list: bad programs leave report option 201 in
    // place, and bad reports leave S1. When today's program list is empty, the stored reports are
    // kept as well.
    const std::vector<Case> cases {
        {"same lists", {A, B}, {A, B}, {X, Y}, {X, Y}, false, {"tRecPrgA", "tRecPrgB"}, {"S1", "S2"},
            {"tRecRptX", "tRecRptY"}, {201, 202}},
        {"a program and a report added", {A, B}, {A, C, B}, {X}, {X, Y}, false,
            {"tRecPrgA", "tRecPrgC", "tRecPrgB"}, {"S1", "Default", "S2"}, {"tRecRptX", "tRecRptY"},
            {201, 0}},
        {"a program and a report removed", {A, B, C}, {A, C}, {X, Y}, {Y}, false, {"tRecPrgA", "tRecPrgC"},
            {"S1", "S3"}, {"tRecRptY"}, {202}},
        {"same length, one class replaced", {A, B}, {A, C}, {X, Y}, {Y, X}, false, {"tRecPrgA", "tRecPrgC"},
            {"S1", "Default"}, {"tRecRptY", "tRecRptX"}, {202, 201}},
        // Several stored objects of one class: the last of them wins.
        {"one class twice", {A, A, B}, {A, B, A}, {}, {}, false, {"tRecPrgA", "tRecPrgB", "tRecPrgA"},
            {"S2", "S3", "S2"}, {}, {}},
        {"one class twice, the list grown", {A, B, A}, {A, B, C}, {X, X}, {X, Y, X}, false,
            {"tRecPrgA", "tRecPrgB", "tRecPrgC"}, {"S3", "S2", "Default"}, {"tRecRptX", "tRecRptY", "tRecRptX"},
            {202, 0, 202}},
        {"programs cannot be read", {A, Bad}, {A, B}, {X}, {X}, true, {"tRecPrgA", "tRecPrgB"},
            {"Default", "Default"}, {"tRecRptX"}, {201}},
        {"reports cannot be read", {A}, {A}, {X, BadR}, {X, Y}, true, {"tRecPrgA"}, {"S1"},
            {"tRecRptX", "tRecRptY"}, {0, 0}},
        {"class without programs keeps what was stored", {A}, {}, {Y}, {X}, false, {"tRecPrgA"}, {"S1"},
            {"tRecRptY"}, {201}},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<tEcr> stored = makeDriver(c.storedPrgs, c.storedRpts);
        for (int i = 1; i <= stored->PrgCount(); ++i)
            stored->Prg(i)->SetTablePrefix(QStringLiteral("S%1").arg(i));
        for (int i = 1; i <= stored->RptCount(); ++i)
            stored->Rpt(i)->SetOption(1, 200 + i);
        const QByteArray bytes = recordOf(*stored);
        // Destroyed before reading, so that the result can come from nothing but the bytes.
        stored.reset();

        // Changing the globals between writing and reading plays the part of a program update. It
        // has to happen before driverFrom, because the lists are consulted when the new driver is
        // created.
        g_prgClasses = c.freshPrgs;
        g_rptClasses = c.freshRpts;
        g_failBadReaders = c.failReading;
        std::unique_ptr<tEcr> read = driverFrom(bytes);
        g_failBadReaders = false;
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(CurrentEcr, nullptr);

        EXPECT_EQ(classNames(read->PrgList()), c.prgClasses);
        QStringList ids;
        for (const tEcrPrg *p : read->PrgList()) {
            ids.append(p->TablePrefix());
            EXPECT_EQ(p->Owner(), read.get());
        }
        EXPECT_EQ(ids, c.prgIds);
        EXPECT_EQ(classNames(read->RptList()), c.rptClasses);
        QList<int> options;
        for (const tEcrRpt *r : read->RptList()) {
            options.append(r->GetOption(1));
            EXPECT_EQ(r->Owner(), read.get());
        }
        EXPECT_EQ(options, c.rptOptions);
    }
}

TEST_F(EcrTest, StoredProgramIdIsReadWhateverItsCharacters)
{
    // An ID that cannot name a table (stored by an older program) loses
    // nothing: neither the other programs' IDs nor the report list.
    std::unique_ptr<tEcr> stored
        = makeDriver({&tRecPrgA::StaticClass(), &tRecPrgB::StaticClass()}, {&tRecRptX::StaticClass()});
    // LoadTablePrefix takes the ID with its '#' unchanged, which is how this test gets such an ID
    // into a record.
    stored->Prg(1)->LoadTablePrefix(QStringLiteral("Store#5"));
    stored->Prg(2)->SetTablePrefix(QStringLiteral("Store6"));
    stored->Rpt(1)->SetOption(1, 9);
    const QByteArray bytes = recordOf(*stored);

    // Today's list is longer, so the stored IDs are carried over by class.
    for (bool grown : {false, true}) {
        SCOPED_TRACE(grown);
        if (grown)
            g_prgClasses.push_back(&tRecPrgC::StaticClass());
        std::unique_ptr<tEcr> read = driverFrom(bytes);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->Prg(1)->TablePrefix(), QStringLiteral("Store#5"));
        EXPECT_EQ(read->Prg(2)->TablePrefix(), QStringLiteral("Store6"));
        ASSERT_EQ(read->RptCount(), 1);
        EXPECT_EQ(read->Rpt(1)->GetOption(1), 9);
        // With the list grown, the driver has a third program that the stored record lacks, so the
        // bytes can be compared only in the first pass.
        if (!grown) {
            EXPECT_EQ(recordOf(*read), bytes);
        }
    }
}

// Empty lists must come back as empty lists and not as null, since a blank driver starts without
// them.
TEST_F(EcrTest, StoredKwa2000ReadsBackWithItsEmptyLists)
{
    std::unique_ptr<tEcr> stored = tEcr::New<tEcrKwa2000>();
    std::unique_ptr<tEcr> read = driverFrom(recordOf(*stored));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->ClassName(), QStringLiteral("tEcrKwa2000"));
    ASSERT_NE(read->Prgs(), nullptr);
    ASSERT_NE(read->Rpts(), nullptr);
    EXPECT_EQ(read->PrgCount() + read->RptCount(), 0);
}

// Three places have to refuse a wrong class: replacing the whole list, adding one object, and
// creating a driver from a program class.
TEST_F(EcrTest, ListsAcceptOnlyTheirItemClass)
{
    std::unique_ptr<tEcr> ecr = tEcr::New<tEcrKwa2000>();
    EXPECT_THROW(ecr->SetPrgs(std::make_unique<TArray>(tEcrRpt::StaticClass(), CompareRpts, 1, 1)),
        EInvalidObjectType);
    // A refused replacement must not cost the driver its program list.
    EXPECT_NE(ecr->Prgs(), nullptr);
    auto report = std::make_unique<tRecRptX>();
    // Add gets a bare pointer and throws, so the object stays with the unique_ptr, which frees it
    // once at the end of the test.
    EXPECT_THROW(ecr->Prgs()->Add(report.get()), EInvalidObjectType);
    EXPECT_THROW(tEcr::CreateOfClass(tRecPrgA::StaticClass()), EInvalidObjectType);
}

} // namespace
