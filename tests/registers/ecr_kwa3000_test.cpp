/*
 * Follows a Kwa 3000 driver from its choice to its data: the chooser windows that lead to a
 * firmware class, the link modules a driver makes, the stored form and table names of its reports,
 * and the transfer file its programs write. The choosers are modal, so a timer-driven script has
 * to be in place before the call that opens them. Settings and tables live under a temporary root
 * that each test gets anew. The transfer test replaces the item and look-up classes with small
 * ones whose records can be read byte by byte.
 */
#include "core/global_databases.h"
#include "core/object_record.h"
#include "core/settings_file.h"
#include "platform/db/table.h"
#include "registers/comm_kwa.h"
#include "registers/ecr_kwa3000.h"
#include "registers/ecr_kwa3000_firmware.h"
#include "registers/kwa3000_program_classes.h"
#include "registers/kwa3000_report_classes.h"
#include "registers/work_file.h"
#include "tests/registers/register_test_support.h"
#include "tests/support/qt_printers.h"
#include "tests/support/temp_root.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QListWidget>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

// The registration runs once per suite, and the look-up suite below inherits it, so it can run
// twice in one process.
class Kwa3000ModelTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { RegisterEcrKwa3000Classes(); }
    // The settings file goes into the engine's shared folder under the root.
    void SetUp() override
    {
        root.makeDir(QStringLiteral("Program Files/Borland/Common Files/BDE"));
        // Stops the test before it can write switches into a settings file outside the temporary
        // root.
        ASSERT_TRUE(SettingsFilePath().startsWith(root.path()));
    }

    TempRoot root;
};

// Answers the model chooser windows as they open, one step each; a window
// beyond the steps is cancelled. Records each window's caption and entries.
class ChooserScript : public QObject
{
public:
    using Step = std::function<void(QDialog &, QListWidget &)>;

    explicit ChooserScript(std::vector<Step> steps)
        : m_steps(std::move(steps))
    {
        connect(&m_timer, &QTimer::timeout, this, &ChooserScript::poll);
        // GetModel blocks the test while its window is open, but the window's own event loop still
        // delivers timer events, so polling is how the script gets a turn.
        m_timer.start(5);
    }

    QStringList captions;
    QList<QStringList> entries;

private:
    void poll()
    {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        // A window stays active over many polls; the list of seen ones makes sure that it is
        // recorded and answered once.
        if (!dialog || !dialog->isVisible() || m_seen.contains(dialog))
            return;
        m_seen.append(dialog);
        auto *list = dialog->findChild<QListWidget *>(QStringLiteral("lbMfgGet"));
        captions.append(dialog->windowTitle());
        QStringList items;
        // Without a list the loop ends at once and an empty entry is added, so captions and
        // entries keep matching indexes.
        for (int i = 0; list && i < list->count(); ++i)
            items.append(list->item(i)->text());
        entries.append(items);
        // The step is fixed now, while the window is recorded: the first window gets step 0, the
        // second step 1, whatever the delayed call meets later.
        const size_t step = m_next++;
        // The delay lets poll return before the step acts on the window. With the dialog as
        // context, Qt drops the call if the dialog is destroyed first.
        QTimer::singleShot(0, dialog, [this, dialog, list, step] {
            if (step < m_steps.size() && list)
                m_steps[step](*dialog, *list);
            else
                dialog->reject();
        });
    }

    std::vector<Step> m_steps;
    size_t m_next = 0;
    // QPointer turns null when its dialog is destroyed, so a later dialog at the same address is
    // not taken for one already answered.
    QList<QPointer<QDialog>> m_seen;
    QTimer m_timer;
};

// The text must be the full entry and occur exactly once, so a renamed or doubled entry fails here
// and not in a later comparison.
ChooserScript::Step Click(const QString &text)
{
    return [text](QDialog &, QListWidget &list) {
        const QList<QListWidgetItem *> found = list.findItems(text, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << text.toStdString();
        // The rectangle is in viewport coordinates, so an entry that is scrolled out of view could
        // not be hit. Item views take mouse events on their viewport, which is why the click goes
        // there.
        list.scrollToItem(found.first());
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(found.first()).center());
    };
}

ChooserScript::Step PressEscape()
{
    return [](QDialog &dialog, QListWidget &) { QTest::keyClick(&dialog, Qt::Key_Escape); };
}

// The order is that of GetModelClasses, oldest firmware first, because the first test pairs the
// two lists by index. The chooser shows them sorted instead.
const QStringList RomNames = {QStringLiteral("0.61 Not Supported"), QStringLiteral("0.77 Not Supported"),
    QStringLiteral("0.78 through 1.01 Not Supported"), QStringLiteral("2.18 Not Supported"),
    QStringLiteral("2.19 Not Supported"), QStringLiteral("2.20 Not Supported"),
    QStringLiteral("2.21 Not Recommended"), QStringLiteral("2.22 Not Recommended"), QStringLiteral("2.23"),
    QStringLiteral("2.24"), QStringLiteral("2.25"), QStringLiteral("2.26"), QStringLiteral("3.02"),
    QStringLiteral("3.03"), QStringLiteral("3.04"), QStringLiteral("3.05"), QStringLiteral("4.02"),
    QStringLiteral("4.03")};

// The cast is unchecked: the class passed in must descend from tEcr. Ownership moves from the
// blank object's pointer to the returned one.
std::unique_ptr<tEcr> Blank(const TClassRef &cls)
{
    return std::unique_ptr<tEcr>(static_cast<tEcr *>(cls.CreateBlank().release()));
}

} // namespace

TEST_F(Kwa3000ModelTest, ModelFirmwareAndRomNames)
{
    EXPECT_EQ(Blank(tEcrKwa3000::StaticClass())->ModelName(), QStringLiteral("3000"));
    // The manufacturer offers the model once it is registered.
    EXPECT_TRUE(Blank(tEcrKwa::StaticClass())->GetModelClasses().contains(&tEcrKwa3000::StaticClass()));

    const QList<const TClassRef *> classes = Blank(tEcrKwa3000::StaticClass())->GetModelClasses();
    // Equal sizes are required before the loop, which uses one index for both lists.
    ASSERT_EQ(classes.size(), RomNames.size());
    for (int i = 0; i < classes.size(); ++i) {
        const std::unique_ptr<tEcr> ecr = tEcr::CreateOfClass(*classes[i]);
        SCOPED_TRACE(ecr->ClassName().toStdString());
        EXPECT_TRUE(ecr->Is<tEcrKwa3000>());
        EXPECT_EQ(ecr->MfgName(), QStringLiteral("Kwa"));
        EXPECT_EQ(ecr->ModelName(), QStringLiteral("3000"));
        EXPECT_EQ(ecr->RomName(), RomNames[i]);
        // The version number leads every text: d.dd.
        bool number = false;
        // Four characters are enough even for a range: "0.78 through 1.01 Not Supported" yields
        // 0.78.
        ecr->RomName().left(4).toDouble(&number);
        EXPECT_TRUE(number && ecr->RomName().at(1) == u'.');
        // A leaf chooses itself.
        tEcr *chosen = nullptr;
        // Opens no window and hands back the driver itself. The pointer is still owned by ecr, so
        // it must not be wrapped a second time.
        ecr->GetModel(chosen);
        EXPECT_EQ(chosen, ecr.get());
    }
    EXPECT_EQ(classes.first()->Name(), QStringLiteral("tEcrKwa3000V0061"));
    EXPECT_EQ(classes.last()->Name(), QStringLiteral("tEcrKwa3000V0403"));
}

TEST_F(Kwa3000ModelTest, RomVersionChooserListsEveryFirmwareAndReturnsTheChoice)
{
    std::unique_ptr<tEcr> model = Blank(tEcrKwa3000::StaticClass());
    tEcr *chosen = nullptr;
    {
        // The script must exist before GetModel is called, since that call returns only after the
        // window has closed.
        ChooserScript script({Click(QStringLiteral("3.02"))});
        model->GetModel(chosen);
        ASSERT_EQ(script.captions, QStringList {QStringLiteral("Select ROM Version")});
        QStringList sorted = RomNames;
        sorted.sort(Qt::CaseInsensitive);
        EXPECT_EQ(script.entries.first(), sorted);
    }
    // Here the choice is a new driver, not the model object, and the caller has to free it.
    const std::unique_ptr<tEcr> owned(chosen);
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(owned->ClassName(), QStringLiteral("tEcrKwa3000V0302"));
    EXPECT_EQ(owned->PrgCount(), 52);
    EXPECT_EQ(owned->RptCount(), 27);
}

TEST_F(Kwa3000ModelTest, CancellingTheRomVersionChooserLeavesNoDriver)
{
    std::unique_ptr<tEcr> model = Blank(tEcrKwa3000::StaticClass());
    // Starts with a pointer that is not null, so the test shows that cancelling clears it and does
    // not merely leave it alone.
    tEcr *chosen = model.get();
    ChooserScript script({PressEscape()});
    model->GetModel(chosen);
    EXPECT_EQ(chosen, nullptr);
    EXPECT_EQ(script.captions.size(), 1);
}

// One call opens three windows in turn, and each click decides what the next one lists. The model
// window also offers the 2000, so an entry has to be named by its full text.
TEST_F(Kwa3000ModelTest, TheWholeTreeLeadsToAFirmwareDriver)
{
    ChooserScript script(
        {Click(QStringLiteral("Kwa")), Click(QStringLiteral("3000")), Click(QStringLiteral("4.03"))});
    const std::unique_ptr<tEcr> ecr = tEcr::CreateBySelection();
    EXPECT_EQ(script.captions,
        (QStringList {QStringLiteral("Select Manufacturer"), QStringLiteral("Select Model"),
            QStringLiteral("Select ROM Version")}));
    // value() gives an empty list when the second window never opened, where an index would go out
    // of range.
    EXPECT_EQ(script.entries.value(1),
        (QStringList {QStringLiteral("2000 Not Supported"), QStringLiteral("3000")}));
    ASSERT_NE(ecr, nullptr);
    EXPECT_EQ(ecr->ClassName(), QStringLiteral("tEcrKwa3000V0403"));
}

TEST_F(Kwa3000ModelTest, EveryCallMakesANewLinkModuleOfTheOwner)
{
    RegisterKwaCommModule();
    // Owns both link modules as their parent and deletes them with itself. It is declared before
    // the driver, so the modules outlive the driver.
    QObject window;
    const std::unique_ptr<tEcr> ecr = tEcr::CreateOfClass(tEcrKwa3000V0226::StaticClass());
    QObject *first = ecr->MakeCommModule(&window);
    QObject *second = ecr->MakeCommModule(&window);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_NE(qobject_cast<TdmCommKwa *>(first), nullptr);
    EXPECT_EQ(first->parent(), &window);
    EXPECT_EQ(second->parent(), &window);
}

TEST_F(Kwa3000ModelTest, MemoryAllocationCopyIsEmptyUntilTheLinkFillsIt)
{
    const std::unique_ptr<tEcr> ecr = tEcr::CreateOfClass(tEcrKwa3000V0402::StaticClass());
    EXPECT_EQ(static_cast<tEcrKwa3000 &>(*ecr).MemAllocCopy, TMemAllocCopy());
}

// Report objects are stored with one reader and one writer: their records
// carry version 1 and read back with their options. (A record of version 0
// would name no reader.)
TEST_F(Kwa3000ModelTest, StoredReportsAreVersionOneRecords)
{
    QStringList classes;
    for (const TClassRef *firmware : Kwa3000FirmwareClasses()) {
        const std::unique_ptr<tEcr> ecr = tEcr::CreateOfClass(*firmware);
        // Firmware drivers share many report classes; each name is kept once, so each class makes
        // the round trip once.
        for (const tEcrRpt *rpt : ecr->RptList())
            if (!classes.contains(rpt->ClassName()))
                classes.append(rpt->ClassName());
    }
    // The parts of chains, read behind their heads.
    for (const char *part : {"tEcrRptKwa3000Sales", "tEcrRptKwa3000Rcpts224", "tEcrRptKwa3000Memo303",
             "tEcrRptKwa3000SysBal", "tEcrRptKwa3000TblSrvc303", "tEcrRptKwa3000ClkPnchs",
             "tEcrRptKwa3000TpEatIn", "tEcrRptKwa3000TpGrp", "tEcrRptKwa3000Lane12"})
        classes.append(QString::fromLatin1(part));

    for (const QString &name : classes) {
        SCOPED_TRACE(name.toStdString());
        std::unique_ptr<TObject> object = StreamableClassByName(name).CreateBlank();
        auto &rpt = static_cast<tEcrRpt &>(*object);
        // A blank report has other option values, so reading back 7 proves that the options were
        // stored.
        rpt.SetOption(2, 7);

        TObjectStream stream;
        WriteObjectRecord(stream, object.get());
        const QByteArray record = stream.Bytes();
        // The version follows six bytes and the class name, one byte per character: for
        // tEcrRptKwa3000SysBal, with 20 characters, it is at 26. It is stored low byte first, so
        // 01 00 is 1.
        const int versionAt = 4 + 2 + name.size();
        EXPECT_EQ(record.mid(versionAt, 2), QByteArray("\x01\x00", 2));

        // Writing leaves the position at the end of the record; reading has to begin at its start.
        stream.Rewind();
        const std::unique_ptr<TObject> read = ReadObjectRecord(stream);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->ClassName(), name);
        EXPECT_EQ(static_cast<tEcrRpt &>(*read).GetOption(2), 7);
    }
}

// The table name often differs from the class name, because several classes share one table:
// TblSrvc224 uses the table of TblSrvc, while TblSrvc303 has its own. The next class links the
// parts of a financial report, and null ends the chain.
TEST_F(Kwa3000ModelTest, ChainedAndSwitchedReportIdentity)
{
    struct Case
    {
        const char *className;
        const char *tableName;
        const char *next;
    };
    const std::vector<Case> cases = {
        {"tEcrRptKwa3000Fncl224", "tEcrRptKwa3000Financial", "tEcrRptKwa3000Sales224"},
        {"tEcrRptKwa3000Sales303", "tEcrRptKwa3000Sales", "tEcrRptKwa3000Rcpts303"},
        {"tEcrRptKwa3000SysBal", "tEcrRptKwa3000SysBal", "tEcrRptKwa3000TblSrvc"},
        {"tEcrRptKwa3000TblSrvc224", "tEcrRptKwa3000TblSrvc", nullptr},
        {"tEcrRptKwa3000TblSrvc303", "tEcrRptKwa3000TblSrvc303", nullptr},
        {"tEcrRptKwa3000Cshr303", "tEcrRptKwa3000Cshr303", nullptr},
        {"tEcrRptKwa3000DayShift303", "tEcrRptKwa3000DaySh303", nullptr},
        {"tEcrRptKwa3000OpnOrdTrk2V4", "tEcrRptKwa3000Lane12", nullptr},
        {"tEcrRptKwa3000PrdPrjWed", "tEcrRptKwa3000ProdPrj", nullptr},
        {"tEcrRptKwa3000TpTrack2", "tEcrRptKwa3000TimePer", nullptr},
        {"tEcrRptKwa3000TimeKeepingZ3", "tEcrRptKwa3000TimeKeep", nullptr},
        {"tEcrRptKwa3000MajorGroup", "tEcrRptKwa3000MajGroup", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.className);
        const auto object = StreamableClassByName(QString::fromLatin1(c.className)).CreateBlank();
        const auto &rpt = static_cast<const tEcrRptKwa3000 &>(*object);
        EXPECT_EQ(rpt.TableName(), QString::fromLatin1(c.tableName));
        const TClassRef *next = rpt.NextRptClass();
        // A null name turns into a null QString, so the end of a chain compares equal on both
        // sides.
        EXPECT_EQ(next ? next->Name() : QString(), QString::fromLatin1(c.next));
    }

    // "Quelby" switches to the long table names, "Quorvel" to the second major
    // group form; both are read afresh.
    const auto majorGroup = StreamableClassByName(QStringLiteral("tEcrRptKwa3000MajorGroup")).CreateBlank();
    // The same object is asked before and after the switches are written, which shows that it
    // keeps neither the table name nor the form class.
    const auto &group = static_cast<const tEcrRpt &>(*majorGroup);
    EXPECT_EQ(group.ReportFormClass().Name(), QStringLiteral("TQrEcrRptKwa3000MjrGrp"));
    OpenSettingsFile(QStringLiteral("Quelby"))->writeBool(QStringLiteral("Value"), true);
    OpenSettingsFile(QStringLiteral("Quorvel"))->writeBool(QStringLiteral("Value"), true);
    EXPECT_EQ(group.TableName(), QStringLiteral("tEcrRptKwa3000MajorGroup"));
    EXPECT_EQ(group.ReportFormClass().Name(), QStringLiteral("TQrEcrRptKwa3000MjrGrp2"));
    EXPECT_EQ(tEcrRptKwa3000TpTakeOut().TableName(), QStringLiteral("tEcrRptKwa3000TimePeriod"));
    EXPECT_EQ(tEcrRptKwa3000TimeKeepingZ2().TableName(), QStringLiteral("tEcrRptKwa3000TimeKeeping"));
}

namespace {

// Items and look-ups with a small record: number (2 BCD bytes) and name.
template<class Base> class tKwa3000TestItems : public Base
{
public:
    // Two bytes of number and four of name; EncodeRecord must move the position by the same six.
    int16_t PrgRecSize() const override { return 6; }
    // Room for four records is the point of the setup: two items and one look-up fill 18 of 24
    // bytes, so the look-up has to share the items' block.
    int16_t MaxRecsInBlk() const override { return 4; }
    void DefineTable(kwa::db::TableDef &def) override
    {
        using kwa::db::FieldDef;
        using kwa::db::FieldKind;
        def.fields = {FieldDef {QStringLiteral("Number"), FieldKind::Long, 0, false},
            FieldDef {QStringLiteral("Name"), FieldKind::Alpha, 4, false}};
        def.indexes = {kwa::db::IndexDef {
            QString(), {QStringLiteral("Number")}, kwa::db::ixPrimary | kwa::db::ixUnique}};
    }
    // Starts from the base's description and then replaces its fields and indexes, so the
    // remaining settings stay those of the real program class.
    kwa::db::TableDef DescribeTable() override
    {
        kwa::db::TableDef def = Base::DescribeTable();
        DefineTable(def);
        return def;
    }
    // Moves the caller's position past the record; without that the next record would be written
    // over this one. The prefix this-> is needed because the base is a template parameter, and its
    // members are not found by plain name.
    void EncodeRecord(TRecBuffer &buffer, kwa::db::Table &table, int, int &position) override
    {
        this->EncodeBcd(buffer, position, 2, false, table.fieldByName(QStringLiteral("Number")).asInteger());
        this->EncodeText(buffer, position + 2, 4, table.fieldByName(QStringLiteral("Name")).asString());
        position += 6;
    }
    void AddRow(int number, const QString &name)
    {
        kwa::db::Table *table = nullptr;
        this->OpenTable(table);
        table->append();
        table->fieldByName(QStringLiteral("Number")).setAsInteger(number);
        table->fieldByName(QStringLiteral("Name")).setAsString(name);
        table->post();
        table->close();
    }
};

class tKwa3000TestLkup : public tKwa3000TestItems<tEcrPrgKwa3000Lkup>
{
    KWA_OBJECT(tKwa3000TestLkup, tEcrPrgKwa3000Lkup)

public:
    tKwa3000TestLkup() = default;
};

class tKwa3000TestPlu : public tKwa3000TestItems<tEcrPrgKwa3000PLU>
{
    KWA_OBJECT(tKwa3000TestPlu, tEcrPrgKwa3000PLU)

public:
    tKwa3000TestPlu() = default;
    // Ties the items to the test look-ups instead of the class the base would name, so the small
    // records are used for both.
    const TClassRef *LinkedPrgClass() const override { return &tKwa3000TestLkup::StaticClass(); }
};

class Kwa3000LookupTest : public Kwa3000ModelTest
{
protected:
    void SetUp() override
    {
        // The base prepares root first, and the data alias is then set up in that same root.
        Kwa3000ModelTest::SetUp();
        const QString dataFolder = ConfigureDataAlias(root);
    }
    // Runs before the fixture's members are destroyed, so the database is released while its
    // folder under root is still there.
    void TearDown() override { FreeProgDatabase(); }

    // Writes the transfer that begins at head and reads the file back as bytes. If it cannot be
    // opened the result is empty, and the searches in the test fail.
    QByteArray Transfer(tEcrPrg &head)
    {
        TWorkFile file(root.file(QStringLiteral("KwaparlanWORKFILE1.ECR")));
        head.WriteTransferFile(file, true);
        QFile written(file.FileName());
        return written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray();
    }
};

} // namespace

// The look-ups travel behind the items in the items' transfer, on the first
// transfer of the objects and on every later one: they never overwrite the
// items' records in a block they share.
TEST_F(Kwa3000LookupTest, LookupsFollowTheItemsInEveryTransfer)
{
    const std::unique_ptr<tEcr> ecr = tEcr::New<tEcrKwa2000>();
    auto plu = std::make_unique<tKwa3000TestPlu>();
    auto lkup = std::make_unique<tKwa3000TestLkup>();
    // Taken before the moves: the driver becomes the owner, but the objects stay where they are,
    // so the references remain valid as long as ecr lives.
    tKwa3000TestPlu &items = *plu;
    tKwa3000TestLkup &lookups = *lkup;
    ecr->AddPrg(std::move(plu));
    ecr->AddPrg(std::move(lkup));
    // Set once both programs belong to the driver: the look-ups continue the items' block instead
    // of starting their own.
    EXPECT_TRUE(lookups.ContinueBlock);
    items.AddRow(1, QStringLiteral("AAAA"));
    items.AddRow(2, QStringLiteral("BBBB"));
    lookups.AddRow(7, QStringLiteral("LKUP"));

    // Three rounds on the same objects, because a position or flag left over from one transfer
    // would only show in the next.
    for (int transfer = 1; transfer <= 3; ++transfer) {
        SCOPED_TRACE(transfer);
        const QByteArray file = Transfer(items);
        // The length is given because the bytes contain zeros, where a plain C string would end.
        // The literal is split after \x01 and \x02 because A and B are hex digits and would be
        // read as part of the escape.
        EXPECT_TRUE(file.contains(QByteArray("\x00\x01"
                                             "AAAA\x00\x02"
                                             "BBBB",
            12)));
        EXPECT_TRUE(file.contains(QByteArray("\x00\x07"
                                             "LKUP",
            6)));
    }
}
