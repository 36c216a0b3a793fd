// The financial report forms over polls decoded from a financial record as
// the register sends it: the five sections in columns, on roll paper and as
// single-part forms; captions from the report descriptor and function key
// tables (and the design captions without a record), counts, amounts and
// averages worked out by hand, the average service times, Zero Skip on and
// off, and a part whose row is missing.
#include "core/settings_file.h"
#include "platform/ini/ini_file.h"
#include "reportdata/kwa3000_financial_reports.h"
#include "reports/kwa3000_financial_forms.h"
#include "tests/platform/db/engines.h"
#include "tests/reports/kwa3000_form_test_support.h"

#include "platform/db/table_model.h"

#include <QRegularExpression>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <optional>

using kwa::db::FieldKind;
using kwa::report::LaidOutReport;

namespace {

// Where each part's slice starts in the financial record.
constexpr int PartAt[FinancialPartCount] = {0, 409, 844, 1012, 1137};

const TCountTotalLayout &PartLayout(TFinancialPart part)
{
    switch (part) {
    case fpSales:
        return SalesLayout();
    case fpReceipts:
        return ReceiptsLayout();
    case fpMemo:
        return MemoLayout();
    case fpSysBal:
        return SystemBalancingLayout();
    default:
        return TableServiceLayout();
    }
}

// A financial record of the base family (1296 bytes) with the values put in
// by field stem: the total (in cents, or whole for the memo's "Number" and
// "Guests") in its 6 bytes, then the count.
struct TFinancialRecord
{
    QByteArray bytes = QByteArray(1296, '\0');

    TFinancialRecord &put(TFinancialPart part, const char *stem, std::optional<qint64> total,
        std::optional<qint64> count = std::nullopt)
    {
        int at = PartAt[part];
        for (const TCountTotalItem &item : PartLayout(part)) {
            if (item.Name == QLatin1String(stem)) {
                if (total)
                    bytes.replace(at, item.TotalWidth, Bcd(*total, item.TotalWidth));
                if (count)
                    bytes.replace(at + item.TotalWidth, item.CountWidth, Bcd(*count, item.CountWidth));
                return *this;
            }
            at += item.Bytes();
        }
        ADD_FAILURE() << "no field " << stem;
        return *this;
    }
};

// The poll of every test: each value chosen for a rule of the forms.
TFinancialRecord Record()
{
    TFinancialRecord r;
    r.put(fpSales, "Item Sales", 1000, 3)
        .put(fpSales, "Net Coupon", 0, 3)
        .put(fpSales, "AItmDisc01", 1200, 0)
        .put(fpSales, "BItmDisc01", 250, 1)
        .put(fpSales, "GC Sold 1", 100, 1)
        .put(fpSales, "Net Sales", 50)
        .put(fpSales, "Ystrday Gr", 123456789);
    r.put(fpReceipts, "Cash 1", 2550, 2)
        .put(fpReceipts, "CA In Dwr", 500, 0)
        .put(fpReceipts, "Chk In Dwr", 500, 0)
        .put(fpReceipts, "Chg In Dwr", 500, 0)
        .put(fpReceipts, "A GC Redeem", 0, 2)
        .put(fpReceipts, "CA Ovr Shrt", 100)
        .put(fpReceipts, "Chk Ovr Shrt", 200);
    r.put(fpMemo, "Number", 1234, 2)
        .put(fpMemo, "NonTax Sls", 1000)
        .put(fpMemo, "Track 1 RE", 0, 2)
        .put(fpMemo, "Tr1 AvgTime", std::nullopt, 7450)
        .put(fpMemo, "Track 2 RE", 0, 2)
        .put(fpMemo, "Tr2 AvgTime", std::nullopt, 5);
    r.put(fpSysBal, "Void", 0, 2).put(fpSysBal, "Refund", 100, 1);
    r.put(fpTblSrvc, "Service", 1000, 4).put(fpTblSrvc, "Avg Time", std::nullopt, 90);
    return r;
}

class FinancialForms : public Kwa3000FormTest
{
protected:
    void SetUp() override
    {
        Kwa3000FormTest::SetUp();
        ecr = &driver(tEcrKwa3000V0302::StaticClass());
        // Descriptor 92 holds an empty text; function key 35 is missing.
        makeProgramTable(*ecr, QStringLiteral("tEcrPrgKwa3000RptDesc"),
            {{QStringLiteral("Number"), FieldKind::Short, 0}, {QStringLiteral("Descriptor"), FieldKind::Alpha, 12}},
            {{1, QStringLiteral("ITEMS")}, {14, QStringLiteral("YESTERDAY")}, {19, QStringLiteral("O/S")},
                {67, QStringLiteral("GUESTS")}, {92, QString()}});
        makeProgramTable(*ecr, QStringLiteral("tEcrPrgKwa3000FnctKys"),
            {{QStringLiteral("KeyNumber"), FieldKind::Short, 0}, {QStringLiteral("Descriptor"), FieldKind::Alpha, 12}},
            {{84, QStringLiteral("DISC1")}, {113, QStringLiteral("CASHX")}});
        financial = &report(*ecr, QStringLiteral("tEcrRptKwa3000Financial"));
    }

    // Decodes a financial poll; its poll id.
    int decodeFinancial(const TFinancialRecord &record)
    {
        decode(*financial, {StoredBlock(record.bytes)});
        return financial->CurPollId;
    }

    // The printed line bands ("ChildBand<n>", and DetailBand1 of the
    // single-part forms) as "<band>=<texts>".
    static QStringList printedLines(const LaidOutReport &layout)
    {
        QStringList out;
        for (int p = 0; p < layout.pageCount(); ++p)
            for (int b = 0; b < layout.pages[p].bands.size(); ++b) {
                const QString name = layout.pages[p].bands[b].name;
                if (name.startsWith(QLatin1String("ChildBand")) || name == QLatin1String("DetailBand1"))
                    out.append(name + QLatin1Char('=') + layout.bandTexts(p, b).join(QLatin1Char('|')));
            }
        return out;
    }
    static int count(const QStringList &lines, const QString &prefix)
    {
        return int(std::count_if(lines.begin(), lines.end(), [&](const QString &l) { return l.startsWith(prefix); }));
    }

    tEcr *ecr = nullptr;
    tEcrRpt *financial = nullptr;
};

// In columns: only the Sales captions are looked up, averages in the
// currency format, the walk through the five parts, and a second run the
// same as the first.
TEST_F(FinancialForms, ColumnsPrintTheFiveSections)
{
    decodeFinancial(Record());
    const LaidOutReport layout = presentAndWritePdf(*financial, true);
    EXPECT_EQ(title(layout), QStringLiteral("Financial"));
    EXPECT_EQ(bands(layout, QStringLiteral("ColumnHeaderBand1")).value(0),
        QStringLiteral("Description|Count|Amount|Average"));
    for (const auto &[band, heading] : {std::pair("DetailBand1", "Sales"), std::pair("SectionReceipts", "Receipts"),
             std::pair("SectionMemo", "Memo"), std::pair("SectionSysBal", "Sys Bal"),
             std::pair("SectionTblSrvc", "Table Service")})
        EXPECT_EQ(bands(layout, QLatin1String(band)), QStringList {QLatin1String(heading)}) << band;

    const QStringList expected {QStringLiteral("DetailBand1=Sales"),
        // 10.00 over 3; a count without an amount; an amount without a count.
        QStringLiteral("ChildBand1=ITEMS|3|$10.00|$3.33"), QStringLiteral("ChildBand2=Net Coupon|3|$.00|$0.00"),
        QStringLiteral("ChildBand3=DISC1|0|$12.00|$0.00"), QStringLiteral("ChildBand16=DISC1(2)|1|$2.50|$2.50"),
        QStringLiteral("ChildBand31=Net Sales|$.50"), QStringLiteral("ChildBand41=|1|$1.00|$1.00"),
        QStringLiteral("ChildBand47=YESTERDAY|$1,234,567.89"),
        // Receipts keep their design captions (key 113 and descriptor 19 exist).
        QStringLiteral("ChildBand49=Cash 1|2|$25.50|$12.75"), QStringLiteral("ChildBand83=Cash In Drawer|0|$5.00|$0.00"),
        QStringLiteral("ChildBand85=Cash Over or Short|$1.00"),
        QStringLiteral("ChildBand86=Check In Drawer|0|$5.00|$0.00"),
        QStringLiteral("ChildBand88=Check Over Or Short|$2.00"),
        QStringLiteral("ChildBand89=Charge in Drawer|0|$5.00|$0.00"),
        QStringLiteral("ChildBand90=A Guest Check Redeem|2|$.00|$0.00"),
        // Memo amounts in the currency format; 1234 over 2; 7450 s over 2.
        QStringLiteral("ChildBand98=Number|2|$1,234.00|$617.00"),
        QStringLiteral("ChildBand102=Non Taxable Sales|$10.00"),
        QStringLiteral("ChildBand112=Track 01 RE|2|$0.00|$0.00"),
        QStringLiteral("ChildBand113=Track 01 Total Time Count|1:02:05"),
        QStringLiteral("ChildBand115=Track 02 RE|2|$0.00|$0.00"),
        QStringLiteral("ChildBand116=Track 02 Total Time Count|0:00:02"),
        // No customers: no sales per customer.
        QStringLiteral("ChildBand124=Refund|1|$1.00|$1.00"), QStringLiteral("ChildBand126=Void|2|$.00|$0.00"),
        QStringLiteral("ChildBand138=Service|4|$10.00|$2.50"), QStringLiteral("ChildBand149=Average Time Total|90")};
    EXPECT_EQ(printedLines(layout), expected);
    EXPECT_EQ(printedLines(present(*financial, true)), expected);

    // Zero Skip off: all 157 lines, blank fields and zero averages included.
    const QStringList all = printedLines(present(*financial, false));
    EXPECT_EQ(count(all, QStringLiteral("ChildBand")), 157);
    for (const char *line : {"ChildBand32=Tax 01|$.00", "ChildBand120=Avg $/Cust|$0.00",
             "ChildBand157=Debit Card|||$0.00", "ChildBand97=Number of Customers Count|0"})
        EXPECT_TRUE(all.contains(QLatin1String(line))) << line;
    EXPECT_TRUE(bands(present(*financial, true), QStringLiteral("NoteSales")).isEmpty());
}

// Averages keep ten significant digits: 987,654,321.01 over 7 is
// 141,093,474.43, shown as 141,093,474.40.
TEST_F(FinancialForms, AveragesKeepTenSignificantDigits)
{
    TFinancialRecord record = Record();
    record.put(fpReceipts, "Cash 2", 98765432101, 7);
    decodeFinancial(record);
    const QStringList lines = printedLines(present(*financial, true));
    EXPECT_TRUE(lines.contains(QStringLiteral("ChildBand50=Cash 2|7|$987,654,321.01|$141,093,474.40")))
        << lines.filter(QStringLiteral("Cash 2")).join(u'/').toStdString();
}

// The widest amounts and counts of every part stay in their columns.
TEST_F(FinancialForms, TheWidestValuesStayInTheirColumns)
{
    // Every amount and count as wide as its bytes hold, negative (a count at
    // most as wide as its long integer field holds); every other line's
    // count 1, so that its average is the whole amount.
    const auto widest = [](int bytes, int digits = 11) -> std::optional<qint64> {
        if (bytes == 0)
            return std::nullopt;
        qint64 value = 0;
        for (int digit = 0; digit < std::min(2 * bytes - 1, digits); ++digit)
            value = value * 10 + 9;
        return -value;
    };
    TFinancialRecord record;
    for (int part = 0; part < FinancialPartCount; ++part) {
        bool one = true;
        for (const TCountTotalItem &item : PartLayout(TFinancialPart(part))) {
            if (item.Name.isEmpty())
                continue;
            const std::optional<qint64> count
                = item.CountWidth && one ? std::optional<qint64>(1) : widest(item.CountWidth, 9);
            record.put(TFinancialPart(part), item.Name.toLatin1().constData(), widest(item.TotalWidth), count);
            one = !one;
        }
    }
    // The Table Service layout runs past the record of this family.
    record.bytes.truncate(1296);
    decodeFinancial(record);
    const LaidOutReport layout = present(*financial, false);
    expectTextsApart(layout);
    EXPECT_TRUE(printedLines(layout).contains(
        QStringLiteral("ChildBand1=ITEMS|1|-$999,999,999.99|-$1,000,000,000.00")));
}

// A part whose row is not found prints its lines blank under a note, and
// never the values of another poll.
TEST_F(FinancialForms, MissingPartPrintsBlankLinesWithANote)
{
    TFinancialRecord first = Record();
    first.put(fpMemo, "Number", 99, 9);
    decodeFinancial(first);
    const int second = decodeFinancial(Record());
    {
        kwa::db::Table memo(data, QStringLiteral("tEcrRptKwa3000Memo"));
        memo.open();
        ASSERT_TRUE(memo.locate(QStringLiteral("Poll Id"), second + 3));
        memo.deleteRecord();
    }

    const LaidOutReport all = present(*financial, false);
    const QStringList note = bands(all, QStringLiteral("NoteMemo"));
    ASSERT_EQ(note.size(), 1);
    EXPECT_TRUE(note[0].contains(QStringLiteral("Memo"))) << note[0].toStdString();
    EXPECT_TRUE(note[0].contains(QString::number(second + 3))) << note[0].toStdString();
    const QStringList lines = printedLines(all);
    EXPECT_TRUE(lines.contains(QStringLiteral("ChildBand98=Number|||")));
    EXPECT_TRUE(lines.contains(QStringLiteral("ChildBand113=Track 01 Total Time Count|")));
    EXPECT_TRUE(lines.contains(QStringLiteral("ChildBand126=Void|2|$.00|$0.00")));
    for (const QString &line : lines)
        EXPECT_FALSE(line.contains(QStringLiteral("$99.00"))) << line.toStdString();

    // Zero Skip on: the note alone stands for the section.
    const LaidOutReport skipped = present(*financial, true);
    EXPECT_EQ(bands(skipped, QStringLiteral("NoteMemo")).size(), 1);
    EXPECT_EQ(bands(skipped, QStringLiteral("SectionMemo")), QStringList {QStringLiteral("Memo")});
    const QStringList printed = printedLines(skipped);
    for (int n = 97; n <= 120; ++n)
        EXPECT_EQ(count(printed, QStringLiteral("ChildBand%1=").arg(n)), 0) << n;
    EXPECT_TRUE(printed.contains(QStringLiteral("ChildBand126=Void|2|$.00|$0.00")));
}

// On a roll: one column, a block a line with its own headings, no averages
// but the times, and the "Sales" title only with the "Item Sales" line.
TEST_F(FinancialForms, RollPaperBlocks)
{
    OpenSettingsFile(QStringLiteral("Quorvel"))->writeBool(QStringLiteral("Value"), true);
    TFinancialRecord record = Record();
    record.put(fpSales, "Item Sales", 0, 0).put(fpMemo, "Tr1 AvgTime", std::nullopt, 130);
    decodeFinancial(record);

    const LaidOutReport layout = presentAndWritePdf(*financial, true);
    EXPECT_EQ(layout.paper, QSizeF(97.9, 6350));
    EXPECT_EQ(title(layout), QStringLiteral("Financial"));
    const QString rule(37, QLatin1Char('_'));
    const QStringList header = layout.bandTexts(0, layout.bandsNamed(QStringLiteral("TitleBand1")).value(0).second);
    ASSERT_GE(header.size(), 10);
    EXPECT_EQ(header.first(), rule);
    EXPECT_EQ(header.last(), rule);
    EXPECT_EQ(header.mid(1, 3), QStringList({QStringLiteral("Financial"), QStringLiteral("Date Printed:"),
                                    QStringLiteral("Page:")}));
    EXPECT_LT(header.indexOf(QStringLiteral("Machine ID:")), header.indexOf(QStringLiteral("Totalizer:")));
    for (const kwa::report::PlacedItem &item : layout.pages[0].items)
        EXPECT_LE(item.rect.right(), 97.9 - 3.81 + 0.01) << item.name.toStdString();

    const QStringList printed = printedLines(layout);
    EXPECT_EQ(count(printed, QStringLiteral("DetailBand1=")), 0);
    EXPECT_EQ(count(printed, QStringLiteral("ChildBand1=")), 0);
    EXPECT_TRUE(printed.contains(QStringLiteral("ChildBand2=Description|Count|Net Coupon|3|Amount|$.00")));
    EXPECT_TRUE(printed.contains(QStringLiteral("ChildBand49=Description|Count|Cash 1|2|Amount|$25.50")));
    EXPECT_TRUE(printed.contains(QStringLiteral("ChildBand98=Description|Count|Number|2|Amount|$1,234.00")));
    // 130 s over 2 orders.
    EXPECT_TRUE(printed.contains(QStringLiteral("ChildBand113=Description|Count|Track 01 Total Time Count|0:01:05")));
    EXPECT_TRUE(printed.contains(QStringLiteral("ChildBand120=Description|Avg $/Cust")));
    EXPECT_TRUE(printed.contains(QStringLiteral("ChildBand149=Description|Count|Average Time Total|90|Amount")));

    const LaidOutReport whole = present(*financial, false);
    const QStringList all = printedLines(whole);
    EXPECT_EQ(count(all, QStringLiteral("ChildBand")), 157);
    // The roll as a PDF: pages no longer than the format allows (14400 units).
    const QString pdf = root.file(QStringLiteral("roll.pdf"));
    kwa::report::WritePdf(whole, pdf);
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QRegularExpression box(QStringLiteral("/MediaBox\\s*\\[\\s*0\\s+0\\s+([\\d.]+)\\s+([\\d.]+)"));
    int pages = 0;
    for (const QRegularExpressionMatch &m : box.globalMatch(QString::fromLatin1(file.readAll()))) {
        ++pages;
        EXPECT_NEAR(m.captured(1).toDouble(), 97.9 / 25.4 * 72, 1);
        EXPECT_LE(m.captured(2).toDouble(), 14400);
    }
    EXPECT_GE(pages, 1);
    for (const char *line : {"DetailBand1=Sales", "ChildBand84=Description|Count|Cash Declare|Amount|$.00",
             "ChildBand116=Description|Count|Track 02 Total Time Count|0:00:02|Amount",
             "ChildBand118=Description|Count|Price Change|0|Amount", "ChildBand31=Description|Net Sales|Amount|$.50",
             "ChildBand97=Description|Count|Number of Customers Count|0"})
        EXPECT_TRUE(all.contains(QLatin1String(line))) << line;
}

// The single-part forms: every caption looked up, their own zero-skip
// fields, averages through the amount mask.
TEST_F(FinancialForms, SinglePartForms)
{
    const int head = decodeFinancial(Record());
    struct Case
    {
        TFinancialPart part;
        const char *className;
        const char *title;
        int lines;
        QStringList printed; // with Zero Skip on
    };
    const Case cases[] {
        {fpSales, "tEcrRptKwa3000Sales", "Sales", 48,
            {"DetailBand1=ITEMS|3|$10.00|$3.33", "ChildBand1=Net Coupon|3|$.00|$.00", "ChildBand2=DISC1|0|$12.00|$.00",
                "ChildBand15=DISC1(2)|1|$2.50|$2.50", "ChildBand30=Net Sales|$.50", "ChildBand40=|1|$1.00|$1.00",
                "ChildBand46=YESTERDAY|$1,234,567.89"}},
        // Check In Drawer tests its count, A Guest Check Redeem its total.
        {fpReceipts, "tEcrRptKwa3000Receipts", "Receipts", 48,
            {"DetailBand1=CASHX|2|$25.50|$12.75", "ChildBand34=Cash In Drawer|0|$5.00|$.00", "ChildBand36=O/S|$1.00",
                "ChildBand39=O/S|$2.00", "ChildBand40=Charge in Drawer|0|$5.00|$.00"}},
        // No customers: a zero sales per customer that still prints.
        {fpMemo, "tEcrRptKwa3000Memo", "Memo", 24,
            {"ChildBand1=Number|2|$1,234.00|$617.00", "ChildBand5=Non Taxable Sales|$10.00",
                "ChildBand15=Track 01 RE|2|$0.00|$.00", "ChildBand16=Track 01 Total Time Count|1:02:05",
                "ChildBand18=Track 02 RE|2|$0.00|$.00", "ChildBand19=Track 02 Total Time Count|0:00:02",
                "ChildBand23=Avg $/Cust|$.00"}},
        {fpSysBal, "tEcrRptKwa3000SysBal", "System Balancing", 15,
            {"ChildBand3=Refund|1|$1.00|$1.00", "ChildBand5=Void|2|$.00|$.00"}},
        {fpTblSrvc, "tEcrRptKwa3000TblSrvc", "Table Service", 22,
            {"ChildBand2=Service|4|$10.00|$2.50", "ChildBand13=Average Time Total|90"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.className);
        tEcrRpt &part = chainPart(*ecr, QLatin1String(c.className));
        part.CurPollId = head + 1 + int(c.part);
        const LaidOutReport layout = presentAndWritePdf(part, true);
        EXPECT_EQ(title(layout), QLatin1String(c.title));
        EXPECT_EQ(bands(layout, QStringLiteral("ColumnHeaderBand1")).value(0),
            QStringLiteral("Description|Count|Amount|Average"));
        EXPECT_EQ(printedLines(layout), c.printed);
        const QStringList all = printedLines(present(part, false));
        EXPECT_EQ(all.size(), c.lines);
        if (c.part == fpTblSrvc) {
            EXPECT_EQ(all.value(0), QStringLiteral("DetailBand1=GUESTS|0"));
        }
        if (c.part == fpSysBal) {
            EXPECT_EQ(all.value(14), QStringLiteral("ChildBand14=Training Gross|0|$.00|$.00"));
        }
    }
}

// On a database server, another PC takes a poll id while a financial poll is
// stored (a trigger on the poll index steps its counter as the head goes
// in): the chain's six ids are taken together before, so its parts still
// follow the head, the composite form prints them, and deleting the head in
// the All Polls window deletes all six and their rows.
class FinancialFormsOnServer : public FinancialForms
{
protected:
    void SetUp() override
    {
        KWA_USE_ENGINE(scope, EngineKind::PostgreSQL, root.path());
        FinancialForms::SetUp();
    }
    EngineScope scope;
};

TEST_F(FinancialFormsOnServer, AnotherPcsIdInTheMiddleOfTheStoreLeavesTheChainWholeForTheFormAndTheDelete)
{
    const int first = decodeFinancial(Record());
    PgServer *server = PgServer::instance();
    ASSERT_NE(server, nullptr);
    ASSERT_EQ(server->runSql(QStringLiteral(R"(
        CREATE FUNCTION public.kwa_other_pc() RETURNS trigger LANGUAGE plpgsql AS $$
        BEGIN
            PERFORM nextval((SELECT seq FROM "/Data"._kwa_counters WHERE lower(tbl) = 'allpolls')::regclass);
            RETURN NEW;
        END $$;
        CREATE TRIGGER kwa_other_pc BEFORE INSERT ON "/Data"."AllPolls" FOR EACH ROW
            WHEN (NEW."EcrRptClass" = 'tEcrRptKwa3000Financial') EXECUTE FUNCTION public.kwa_other_pc();
        SELECT 'ok';)"),
                  scope.login.database),
        QStringLiteral("ok"));
    const int head = decodeFinancial(Record());
    QMap<int, QString> names;
    for (const TRow &poll : polls())
        names.insert(poll.value(QStringLiteral("Poll Id")).toInt(), poll.value(QStringLiteral("Report Name")).toString());
    const QStringList chain {QStringLiteral("Financial"), QStringLiteral("Sales"), QStringLiteral("Receipts"),
        QStringLiteral("Memo"), QStringLiteral("System Balancing"), QStringLiteral("Table Service")};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(names.value(head + i), chain[i]) << head + i;
    EXPECT_EQ(rows(QStringLiteral("tEcrRptKwa3000Memo"), head + 3).size(), 1);
    // The composite form finds every part.
    const QStringList printed = printedLines(present(*financial, true));
    EXPECT_TRUE(printed.contains(QStringLiteral("ChildBand2=Net Coupon|3|$.00|$0.00")))
        << printed.join(QLatin1Char('\n')).toStdString();

    TfrmAllPolls browser;
    browser.show();
    kwa::db::TableModel *model = browser.GridModel();
    while (model->canFetchMore())
        model->fetchMore();
    int row = -1;
    for (int r = 0; r < model->rowCount(); ++r) {
        if (model->data(model->index(r, 0), Qt::EditRole).toInt() == head)
            row = r;
    }
    ASSERT_GE(row, 0);
    const QModelIndex cell = model->index(row, 1);
    browser.DBGrid1->scrollTo(cell);
    QTest::mouseClick(browser.DBGrid1->viewport(), Qt::LeftButton, {}, browser.DBGrid1->visualRect(cell).center());
    answers.answer(kwa::ui::ModalResult::Ok);
    QTest::mouseClick(browser.DBNavigator->findChild<QToolButton *>(QStringLiteral("nbDelete")), Qt::LeftButton);
    QList<int> left;
    for (const TRow &poll : polls())
        left.append(poll.value(QStringLiteral("Poll Id")).toInt());
    EXPECT_EQ(left, QList<int>({first, first + 1, first + 2, first + 3, first + 4, first + 5}));
    for (const char *part : {"tEcrRptKwa3000Sales", "tEcrRptKwa3000Receipts", "tEcrRptKwa3000Memo",
             "tEcrRptKwa3000SysBal", "tEcrRptKwa3000TblSrvc"})
        EXPECT_EQ(allRows(QString::fromLatin1(part)).size(), 1) << part;
}

// Average times and the texts of the values, worked by hand.
TEST(FinancialLines, ValueTexts)
{
    struct TimeCase
    {
        QVariant total;
        QVariant orders;
        const char *shown;
    };
    const TimeCase times[] {{3725, 1, "1:02:05"}, {125, 2, "0:01:02"}, {0, 3, "0:00:00"}, {QVariant(), 3, "0:00:00"},
        {5, 2, "0:00:02"}, {7, 2, "0:00:03"}, {40 * 3600, 1, "40:00:00"}, {59, 1, "0:00:59"},
        // A time over no orders stops nothing.
        {100, 0, "0:00:00"}};
    for (const TimeCase &c : times)
        EXPECT_EQ(AverageTimeText(c.total, c.orders), QLatin1String(c.shown)) << c.shown;

    kwa::report::SetCurrencyFormat(kwa::report::CurrencyFormat());
    EXPECT_EQ(AmountText(0.5, EcrRptMasks::Amount), QStringLiteral("$.50"));
    EXPECT_EQ(AmountText(0.0, EcrRptMasks::Amount), QStringLiteral("$.00"));
    EXPECT_EQ(AmountText(1234567.89, EcrRptMasks::Amount), QStringLiteral("$1,234,567.89"));
    EXPECT_EQ(AmountText(-12.5, QString()), QStringLiteral("-$12.50"));
    EXPECT_EQ(AmountText(QVariant(), EcrRptMasks::Amount), QString());
    EXPECT_DOUBLE_EQ(LineAverage(10.0, 3), 10.0 / 3);
    EXPECT_EQ(kwa::report::FormatCurrency(LineAverage(10.0, 3)), QStringLiteral("$3.33"));
    EXPECT_EQ(kwa::report::FormatCurrency(LineAverage(-10.0, 3)), QStringLiteral("-$3.33"));
    EXPECT_EQ(LineAverage(12.0, 0), 0);
    EXPECT_EQ(LineAverage(QVariant(), 4), 0);
    EXPECT_EQ(CountText(QVariant()), QString());
    EXPECT_EQ(CountText(qint64(42)), QStringLiteral("42"));

    // 48 + 48 + 24 + 15 + 22 lines.
    int lines = 0;
    for (const TFinancialSection &section : FinancialSections())
        lines += int(section.lines.size());
    EXPECT_EQ(lines, 157);
}

} // namespace
