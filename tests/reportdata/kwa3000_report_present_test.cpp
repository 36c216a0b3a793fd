// Showing and printing stored polls: the forms the report classes build, the
// program tables they bind, and the financial table's row.
#include "core/settings_file.h"
#include "platform/ui/test_answers.h"
#include "registers/ecr_kwa3000_firmware.h"
#include "tests/reportdata/report_test_support.h"

namespace {

// A report form that records what it was given.
class RecordingForm : public TReportForm
{
public:
    // A snapshot by value: it holds table names instead of table pointers, so it can be read after
    // the form and its tables are gone.
    struct Shown
    {
        QString form;
        QMap<QString, QString> tables; // component -> table name
        QString title;
        bool printed = false;
        bool previewed = false;
    };
    // One list for the whole process, in the order in which forms were printed or previewed. It
    // outlives each form and each test, so SetUp clears it and tests clear it again between cases.
    // References into it end with the next append or clear.
    static QList<Shown> &shown()
    {
        static QList<Shown> list;
        return list;
    }

    explicit RecordingForm(const QString &name)
        : m_name(name)
    { }
    // Keeps the pointer without owning the table. A second call for the same component replaces
    // the first, and true tells the report that the component was accepted.
    bool SetTable(const QString &component, kwa::db::Table *table) override
    {
        m_tables.insert(component, table);
        return true;
    }
    // Gives null for a component that was never set.
    kwa::db::Table *Table(const QString &component) const override { return m_tables.value(component); }
    void SetTitle(const QString &title) override { m_title = title; }
    void Print() override { record(true); }
    void Preview() override { record(false); }

private:
    // Runs only on Print or Preview, so a form that is made but never shown leaves no entry. Table
    // names are read here, which means the bound tables must still exist at this moment. A
    // component bound to null is stored with an empty name, and a lookup of an absent component
    // gives an empty name too.
    void record(bool print)
    {
        Shown s;
        s.form = m_name;
        for (auto it = m_tables.cbegin(); it != m_tables.cend(); ++it)
            s.tables.insert(it.key(), it.value() ? it.value()->tableName() : QString());
        s.title = m_title;
        s.printed = print;
        s.previewed = !print;
        shown().append(s);
    }

    QString m_name;
    QString m_title;
    QMap<QString, kwa::db::Table *> m_tables;
};

// SetUp registers a recording factory for each of these names and TearDown removes it again. A
// form that a new test wants to observe has to be added here, or its report will not reach
// RecordingForm.
const char *const FormNames[] {"TQrEcrRptKwa3000Financial", "TQrEcrRptKwa3000Financial2", "TQrEcrRptKwa3000Sales",
    "TQrEcrRptKwa3000Cshr", "TQrEcrRptKwa3000DayShift", "TQrEcrRptKwa3000Plu", "TQrEcrRptKwa3000PluBySubGroup",
    "TQrEcrRptKwa3000PMix", "TQrEcrRptKwa3000PProj", "TQrEcrRptKwa3000TimePrd", "TQrEcrRptKwa3000TimePrdGrp",
    "TQrEcrRptKwa3000TimeKpng", "TQrEcrRptKwa3000SlsLbr", "TQrEcrRptKwa3000SubGrp"};

class ReportPresent : public ReportDataTest
{
protected:
    void SetUp() override
    {
        ReportDataTest::SetUp();
        RecordingForm::shown().clear();
        for (const char *name : FormNames) {
            const QString form = QString::fromLatin1(name);
            // The lambda copies the name, because the factory is called long after this loop
            // variable is gone.
            RegisterReportForm(form, [form](tEcrRpt &) { return std::make_unique<RecordingForm>(form); });
        }
    }
    void TearDown() override
    {
        // Removes the factories by name, including those a test has replaced with its own, so none
        // is left for a later test.
        for (const char *name : FormNames)
            UnregisterReportForm(QString::fromLatin1(name));
        ReportDataTest::TearDown();
    }

    // A poll index row of this report class, as a read would leave it.
    int addPoll(tEcrRpt &rpt)
    {
        rpt.AddPollRow();
        return rpt.CurPollId;
    }
    // A program table of the driver's program of that class: one "Number".
    void programTable(tEcr &ecr, const char *programClass)
    {
        makeProgramTable(ecr, QString::fromLatin1(programClass),
            {{QStringLiteral("Number"), kwa::db::FieldKind::Long, 0}}, {{1}});
    }

    kwa::ui::TestAnswers answers;
};

TEST_F(ReportPresent, FinancialFormTablesAndRow)
{
    // The head class is shown under the given firmware, and the last two members are the table
    // names expected on the form. These are what differs between the versions: the 304 driver uses
    // the 303 table service, and the 221 driver has its own descriptor table.
    struct Case
    {
        const TClassRef *firmware;
        const char *head;
        const char *descriptor;
        const char *tableService;
    };
    const Case cases[] {
        {&tEcrKwa3000V0304::StaticClass(), "tEcrRptKwa3000Fncl303", "Default.tEcrPrgKwa3000RptDesc",
            "tEcrRptKwa3000TblSrvc303"},
        {&tEcrKwa3000V0402::StaticClass(), "tEcrRptKwa3000Fncl224", "Default.tEcrPrgKwa3000RptDesc",
            "tEcrRptKwa3000TblSrvc"},
        {&tEcrKwa3000V0221::StaticClass(), "tEcrRptKwa3000Fncl224", "Default.tEcrPrgKwa3000RptDesc221",
            "tEcrRptKwa3000TblSrvc"},
    };
    // The program tables are shared by the cases, so each is made once: the first case makes
    // RptDesc and FnctKys, the second nothing, the third only RptDesc221. The 221 case must not
    // come first, because it would set the flag without making the plain RptDesc table.
    bool tablesMade = false;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.head);
        RecordingForm::shown().clear();
        tEcr &ecr = driver(*c.firmware);
        if (QLatin1String(c.descriptor).endsWith(QLatin1String("221")))
            programTable(ecr, "tEcrPrgKwa3000RptDesc221");
        else if (!tablesMade)
            programTable(ecr, "tEcrPrgKwa3000RptDesc");
        if (!tablesMade)
            programTable(ecr, "tEcrPrgKwa3000FnctKys");
        tablesMade = true;
        tEcrRpt &financial = report(ecr, QString::fromLatin1(c.head));
        const int poll = addPoll(financial);

        // False asks for a preview and true for a print, so entry 0 is the previewed form and
        // entry 1 the printed one. No row was stored for this poll beforehand; Present adds it to
        // the financial table itself.
        financial.Present(false, poll);
        financial.Present(true, poll);
        ASSERT_EQ(RecordingForm::shown().size(), 2);
        const RecordingForm::Shown &shown = RecordingForm::shown()[0];
        EXPECT_EQ(shown.form, QStringLiteral("TQrEcrRptKwa3000Financial"));
        EXPECT_TRUE(shown.previewed);
        EXPECT_TRUE(RecordingForm::shown()[1].printed);
        EXPECT_EQ(shown.tables.value(QStringLiteral("TheTable")), QStringLiteral("tEcrRptKwa3000Financial"));
        EXPECT_EQ(shown.tables.value(QStringLiteral("tblSales")), QStringLiteral("tEcrRptKwa3000Sales"));
        EXPECT_EQ(shown.tables.value(QStringLiteral("tblReceipts")), QStringLiteral("tEcrRptKwa3000Receipts"));
        EXPECT_EQ(shown.tables.value(QStringLiteral("tblMemo")), QStringLiteral("tEcrRptKwa3000Memo"));
        EXPECT_EQ(shown.tables.value(QStringLiteral("tblSysBal")), QStringLiteral("tEcrRptKwa3000SysBal"));
        EXPECT_EQ(shown.tables.value(QStringLiteral("tblTblSrvc")), QString::fromLatin1(c.tableService));
        EXPECT_EQ(shown.tables.value(QStringLiteral("tblDesc")), QString::fromLatin1(c.descriptor));
        EXPECT_EQ(shown.tables.value(QStringLiteral("tblFunc")), QStringLiteral("Default.tEcrPrgKwa3000FnctKys"));
        // Shown twice, one row.
        EXPECT_EQ(rows(QStringLiteral("tEcrRptKwa3000Financial"), poll).size(), 1);
    }

    // A poll the index lacks: the row is added, nothing shown.
    RecordingForm::shown().clear();
    tEcr &ecr = driver(tEcrKwa3000V0302::StaticClass());
    tEcrRpt &financial = report(ecr, QStringLiteral("tEcrRptKwa3000Financial"));
    // 999 stands for an id that addPoll never returned here.
    financial.Present(false, 999);
    EXPECT_TRUE(RecordingForm::shown().isEmpty());
    EXPECT_EQ(rows(QStringLiteral("tEcrRptKwa3000Financial"), 999).size(), 1);

    // "Quorvel": the second form.
    OpenSettingsFile(QStringLiteral("Quorvel"))->writeBool(QStringLiteral("Value"), true);
    financial.Present(true, addPoll(financial));
    // The call with 999 recorded nothing, so the list cleared before it holds just this one print.
    ASSERT_EQ(RecordingForm::shown().size(), 1);
    EXPECT_EQ(RecordingForm::shown()[0].form, QStringLiteral("TQrEcrRptKwa3000Financial2"));
}

TEST_F(ReportPresent, PartsCashierAndDayShiftBindTheirTables)
{
    tEcr &ecr = driver(tEcrKwa3000V0305::StaticClass());
    // The tables have to exist before the reports are shown, as the forms are expected to name
    // them.
    for (const char *program : {"tEcrPrgKwa3000RptDesc", "tEcrPrgKwa3000FnctKys", "tEcrPrgKwa3000MajGrp",
             "tEcrPrgKwa3000PrntCtrl304"})
        programTable(ecr, program);

    // A part poll with its row, and one whose row was deleted.
    std::unique_ptr<TObject> object = StreamableClassByName(QStringLiteral("tEcrRptKwa3000Sales303")).CreateBlank();
    auto &sales = static_cast<tEcrRpt &>(*object);
    sales.SetOwner(&ecr);
    const int poll = addPoll(sales);
    {
        // The block closes the table before Present opens the data. The appended row is stored
        // only by post, and Poll Id ties it to the poll made above.
        auto table = sales.OpenRptTable();
        table->append();
        table->fieldByName(QStringLiteral("Poll Id")).setAsInteger(poll);
        table->post();
    }
    sales.Present(false, poll);
    ASSERT_EQ(RecordingForm::shown().size(), 1);
    EXPECT_EQ(RecordingForm::shown()[0].form, QStringLiteral("TQrEcrRptKwa3000Sales"));
    EXPECT_EQ(RecordingForm::shown()[0].tables.value(QStringLiteral("TheTable")), QStringLiteral("tEcrRptKwa3000Sales"));
    EXPECT_EQ(RecordingForm::shown()[0].tables.value(QStringLiteral("tblDesc")),
        QStringLiteral("Default.tEcrPrgKwa3000RptDesc"));
    EXPECT_EQ(RecordingForm::shown()[0].tables.value(QStringLiteral("tblFunc")),
        QStringLiteral("Default.tEcrPrgKwa3000FnctKys"));
    // Only the index row exists for this poll. The list still has the one entry from before, and
    // the notice is message 0, which shows that the first Present raised none.
    const int empty = addPoll(sales);
    sales.Present(false, empty);
    EXPECT_EQ(RecordingForm::shown().size(), 1);
    EXPECT_EQ(answers.messages().value(0), QStringLiteral("No Data Available"));

    // Cashier (3.05: print control 304, whose table is the print control
    // table) and day/shift (no print control).
    struct Case
    {
        const char *className;
        const char *form;
        bool printControl;
    };
    const Case cases[] {{"tEcrRptKwa3000Cshr303", "TQrEcrRptKwa3000Cshr", true},
        {"tEcrRptKwa3000DayShift303", "TQrEcrRptKwa3000DayShift", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.className);
        RecordingForm::shown().clear();
        tEcrRpt &rpt = report(ecr, QString::fromLatin1(c.className));
        const int id = addPoll(rpt);
        auto table = rpt.OpenRptTable();
        table->append();
        table->fieldByName(QStringLiteral("Poll Id")).setAsInteger(id);
        // Set by position, so the loop need not know what the second field is called in either
        // table.
        table->field(1).setAsInteger(1);
        table->post();
        // Releases the table before Present, as the inner block does for the sales part above.
        table.reset();
        rpt.Present(true, id);
        ASSERT_EQ(RecordingForm::shown().size(), 1);
        const RecordingForm::Shown &shown = RecordingForm::shown()[0];
        EXPECT_EQ(shown.form, QString::fromLatin1(c.form));
        EXPECT_TRUE(shown.printed);
        EXPECT_EQ(shown.tables.value(QStringLiteral("tblGrp")), QStringLiteral("Default.tEcrPrgKwa3000MajGrp"));
        EXPECT_EQ(shown.tables.value(QStringLiteral("tblDesc")), QStringLiteral("Default.tEcrPrgKwa3000RptDesc"));
        EXPECT_EQ(shown.tables.value(QStringLiteral("tblOpts")),
            c.printControl ? QStringLiteral("Default.tEcrPrgKwa3000PrntCtrl") : QString());
    }
}

// The item, product, time and labour reports: each form with the program
// tables it reads and its title; a poll without rows shows "No Data
// Available".
TEST_F(ReportPresent, ItemProductTimeAndLabourFormsBindTheirTables)
{
    // The map names program classes, not tables. The loop turns each class into the table name its
    // driver uses, so the list stays the same whatever that name is. An empty title means that the
    // form must be left without one.
    struct Case
    {
        const TClassRef *firmware;
        const char *className;
        const char *form;
        QMap<QString, QString> tables; // component -> program class
        const char *title;
    };
    const QString timeRange = QStringLiteral("tEcrPrgKwa3000TimeRange");
    const QList<Case> cases {
        {&tEcrKwa3000V0302::StaticClass(), "tEcrRptKwa3000PLU", "TQrEcrRptKwa3000Plu", {}, ""},
        {&tEcrKwa3000V0302::StaticClass(), "tEcrRptKwa3000PLUBySubGroup", "TQrEcrRptKwa3000PluBySubGroup",
            {{QStringLiteral("GroupTbl"), QStringLiteral("tEcrPrgKwa3000Groups")}}, ""},
        {&tEcrKwa3000V0302::StaticClass(), "tEcrRptKwa3000ProductMix", "TQrEcrRptKwa3000PMix",
            {{QStringLiteral("tblDesc"), timeRange}}, ""},
        {&tEcrKwa3000V0302::StaticClass(), "tEcrRptKwa3000PrdPrjWed", "TQrEcrRptKwa3000PProj",
            {{QStringLiteral("tblDesc"), timeRange}}, "Prod. Prjctn Wed"},
        {&tEcrKwa3000V0302::StaticClass(), "tEcrRptKwa3000TimePeriod", "TQrEcrRptKwa3000TimePrd",
            {{QStringLiteral("tblDesc"), timeRange}}, "Time Period"},
        {&tEcrKwa3000V0302::StaticClass(), "tEcrRptKwa3000TpEatIn", "TQrEcrRptKwa3000TimePrd",
            {{QStringLiteral("tblDesc"), timeRange}}, "Time Period Eat In"},
        {&tEcrKwa3000V0302::StaticClass(), "tEcrRptKwa3000TpGrp", "TQrEcrRptKwa3000TimePrdGrp",
            {{QStringLiteral("tblDesc"), timeRange}, {QStringLiteral("tblGroup"), QStringLiteral("tEcrPrgKwa3000MajGrp")}},
            ""},
        {&tEcrKwa3000V0302::StaticClass(), "tEcrRptKwa3000SalesLabor", "TQrEcrRptKwa3000SlsLbr",
            {{QStringLiteral("tblDesc"), timeRange}}, ""},
        {&tEcrKwa3000V0302::StaticClass(), "tEcrRptKwa3000TimeKeeping", "TQrEcrRptKwa3000TimeKpng",
            {{QStringLiteral("tblDesc"), QStringLiteral("tEcrPrgKwa3000PayRates")},
                {QStringLiteral("tblEmp"), QStringLiteral("tEcrPrgKwa3000Employee")},
                {QStringLiteral("tblAtt"), QStringLiteral("tEcrPrgKwa3000TaFls")}},
            ""},
        {&tEcrKwa3000V0305::StaticClass(), "tEcrRptKwa3000TimeKeepingZ2", "TQrEcrRptKwa3000TimeKpng",
            {{QStringLiteral("tblDesc"), QStringLiteral("tEcrPrgKwa3000PayRates304")},
                {QStringLiteral("tblEmp"), QStringLiteral("tEcrPrgKwa3000Employee")},
                {QStringLiteral("tblAtt"), QStringLiteral("tEcrPrgKwa3000TaFls304")}},
            ""},
        {&tEcrKwa3000V0302::StaticClass(), "tEcrRptKwa3000SubGroup", "TQrEcrRptKwa3000SubGrp", {}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.className);
        RecordingForm::shown().clear();
        tEcr &ecr = driver(*c.firmware);
        QMap<QString, QString> expected;
        for (auto it = c.tables.cbegin(); it != c.tables.cend(); ++it) {
            tEcrPrg *program = ecr.FindPrgByClassName(it.value());
            // Stops the test here, since the next lines use the program pointer.
            ASSERT_NE(program, nullptr) << it.value().toStdString();
            // Several cases read the same program table, so it is made only if absent. The product
            // mix case makes the time range table, and the projection, time period and labour
            // cases after it find it there.
            if (!OpenEngineDatabase(program->DataBaseName())->tableExists(program->PrgTableName()))
                programTable(ecr, it.value().toLatin1().constData());
            expected.insert(it.key(), program->PrgTableName());
        }
        tEcrRpt &rpt = chainPart(ecr, QString::fromLatin1(c.className));
        // A poll without rows.
        const int empty = addPoll(rpt);
        // Messages from earlier cases are still in the list, so the new one is checked by
        // position. In the first case the list is empty: it must grow to 1 and hold the notice at
        // index 0.
        const qsizetype messages = answers.messages().size();
        rpt.Present(false, empty);
        EXPECT_TRUE(RecordingForm::shown().isEmpty());
        EXPECT_EQ(answers.messages().size(), messages + 1);
        EXPECT_EQ(answers.messages().value(messages), QStringLiteral("No Data Available"));

        // A poll with a row (its key fields 1).
        const int poll = addPoll(rpt);
        {
            auto table = rpt.OpenRptTable();
            ASSERT_TRUE(table->isOpen());
            table->append();
            // The key fields come from the table definition, so one loop serves tables with
            // different keys. Poll Id gets the real id and each other key field gets 1, giving the
            // row a complete key.
            const kwa::db::TableDef def = rpt.DescribeTable();
            for (const QString &field : def.primaryIndex()->fields)
                table->fieldByName(field).setAsInteger(field == QLatin1String("Poll Id") ? poll : 1);
            table->post();
        }
        rpt.Present(true, poll);
        ASSERT_EQ(RecordingForm::shown().size(), 1);
        const RecordingForm::Shown &shown = RecordingForm::shown()[0];
        EXPECT_EQ(shown.form, QString::fromLatin1(c.form));
        EXPECT_TRUE(shown.printed);
        EXPECT_EQ(shown.title, QString::fromLatin1(c.title));
        EXPECT_EQ(shown.tables.value(QStringLiteral("TheTable")), rpt.TableName());
        // Checks that each expected component is bound to its table; other components the report
        // may bind are not looked at. For the cases with an empty map, TheTable above is the only
        // binding checked.
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            EXPECT_EQ(shown.tables.value(it.key()), it.value()) << it.key().toStdString();
    }

    // A PLU By Subgroup form that cannot be made fails the call; a time
    // period form that cannot be made ends it silently.
    RegisterReportForm(QStringLiteral("TQrEcrRptKwa3000PluBySubGroup"),
        [](tEcrRpt &) -> std::unique_ptr<TReportForm> { throw Exception(QStringLiteral("no printer")); });
    RegisterReportForm(QStringLiteral("TQrEcrRptKwa3000TimePrd"),
        [](tEcrRpt &) -> std::unique_ptr<TReportForm> { throw Exception(QStringLiteral("no printer")); });
    tEcr &ecr = driver(tEcrKwa3000V0302::StaticClass());
    tEcrRpt &bySubGroup = report(ecr, QStringLiteral("tEcrRptKwa3000PLUBySubGroup"));
    // This poll has no rows, so the exception also shows that the form is made before the report
    // gives up on an empty poll.
    EXPECT_THROW(bySubGroup.Present(false, addPoll(bySubGroup)), Exception);
    tEcrRpt &timePeriod = report(ecr, QStringLiteral("tEcrRptKwa3000TimePeriod"));
    EXPECT_NO_THROW(timePeriod.Present(false, addPoll(timePeriod)));
}

} // namespace
