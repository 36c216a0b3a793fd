/*
 * Splits the register's one financial record into five report tables and presents them together.
 * The head, tKwa3000FinancialDecoding, stores no figures itself; after a read without failure its
 * AfterReadTransfer starts the parts, each of which decodes its own stretch of the record from a
 * fixed offset. Polls stored by the parts are noted on a shared stack, so that a failure in one
 * part removes what the others stored. The layouts fix byte order, columns and part sizes and must
 * agree with the offsets.
 */
#include "reportdata/kwa3000_financial_reports.h"

#include "core/object_record.h"
#include "platform/db/table.h"
#include "registers/ecr.h"
#include "registers/stored_polls.h"

#include <exception>

using kwa::db::FieldKind;
using kwa::db::Table;

namespace {

const QString PollIdField = QStringLiteral("Poll Id");

// Where each part starts in the record. The parts lie back to back: 409 bytes of sales, 435 of
// receipts, 168 of memo and 125 of system balancing bring the table service part to 1137. A layout
// that changes length moves the offsets after it.
constexpr int SalesAt = 0;
constexpr int ReceiptsAt = 409;
constexpr int MemoAt = 844;
constexpr int SystemBalancingAt = 1012;
constexpr int TableServiceAt = 1137;

// Bytes of the table service part by family.
int TableServiceBytes(TFinancialFamily family)
{
    // Up to "Dep Unused" the part takes 153 bytes; the "GC Change" total adds 6, and total and
    // count of "Debit Card" add 9 more.
    switch (family) {
    case TFinancialFamily::V224:
        return 153;
    case TFinancialFamily::V303:
        return 168;
    case TFinancialFamily::Base:
        break;
    }
    return 159;
}

// "Name 1" .. "Name n" (digits as given), or with two digits ("Name 01").
QString Numbered(const char *stem, int n, bool twoDigits, bool blank = true)
{
    return QString::fromLatin1(stem) + (blank ? QStringLiteral(" ") : QString())
        + (twoDigits ? QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')) : QString::number(n));
}

// The polls that the parts of the financial chains being read have stored, one
// list per chain; chains nest when another session's financial read runs while
// this one lets window messages run.
struct TChainPolls
{
    // Report class name and poll id, in the order stored.
    QList<std::pair<QString, int32_t>> Polls;
};
// Holds the addresses of local TChainPolls objects, the innermost chain last; each must be taken
// off before the AfterReadTransfer that owns it ends.
QList<TChainPolls *> &ChainStack()
{
    static QList<TChainPolls *> stack;
    return stack;
}

// The register sends a financial poll as its header and one data block; a
// second data block would give the parts a second row of the same poll.
void CheckOneDataBlock(const tEcrRptKwa3000 &report)
{
    // Block 1 is the header and block 2 the data, so block 3 is the first one refused.
    if (report.BlkNo > 2)
        throw ERecMismatch(
            QStringLiteral("Block %1: a financial poll holds one data block").arg(report.BlkNo));
}

// Removes the polls the parts of a failed chain stored (report rows and poll
// index rows), the last first.
void RemoveChainPolls(const tEcrRptKwa3000 &head, const TChainPolls &chain)
{
    for (auto it = chain.Polls.crbegin(); it != chain.Polls.crend(); ++it) {
        // One try for each poll, so a deletion that fails does not keep the remaining polls from
        // being removed.
        try {
            // The stored class name is enough to start from: a blank object of that class, given
            // the owner and the poll id, deletes the row.
            std::unique_ptr<TObject> object = StreamableClassByName(it->first).CreateBlank();
            auto *part = dynamic_cast<tEcrRpt *>(object.get());
            // A class that is no report has no poll row to delete.
            if (!part)
                continue;
            part->SetOwner(head.Owner());
            part->CurPollId = it->second;
            part->DeletePollRow();
        } catch (const std::exception &) {
            // The chain's own failure is what the caller reports.
        }
    }
}

// The arguments are captured by value because the factory is called later; each call makes a new
// decoding for the report it is given.
template<class Decoding, class... Args> void registerDecoding(const char *className, Args... args)
{
    RegisterKwa3000RptDecoding(QString::fromLatin1(className),
        [=](tEcrRptKwa3000 &report) { return std::make_unique<Decoding>(report, args...); });
}

} // namespace

// The first four parts take 1137 bytes in each family and the table service part makes the
// difference: 1137 + 153 = 1290, 1137 + 159 = 1296 and 1137 + 168 = 1305. A change here has to go
// along with TableServiceBytes.
int FinancialRecordBytes(TFinancialFamily family)
{
    switch (family) {
    case TFinancialFamily::V224:
        return 1290;
    case TFinancialFamily::V303:
        return 1305;
    case TFinancialFamily::Base:
        break;
    }
    return 1296;
}

// ---------------------------------------------------------------------------
// Layouts

const TCountTotalLayout &SalesLayout()
{
    // Adds up to 409 bytes, the offset at which the receipts begin. A total takes 6 bytes and its
    // count 3 or 5. Where an item has two names, the short one comes first.
    static const TCountTotalLayout layout = [] {
        TCountTotalLayout l {TotalCount(QStringLiteral("Item Sales"), 5),
            TotalCount(QStringLiteral("Net Coupon"), 3)};
        // Ten items of 9 bytes each, "AItmDisc01" beside "A Item Discount 01" and so on to 10.
        for (int n = 1; n <= 10; ++n)
            l.append(TotalCount(QStringLiteral("AItmDisc%1").arg(n, 2, 10, QLatin1Char('0')), 3,
                Numbered("A Item Discount", n, true)));
        l.append(TotalCount(QStringLiteral("PLU Item"), 5));
        l.append(TotalOnly(QStringLiteral("Adjust PLU"), QStringLiteral("Adjusted PLU")));
        l.append(TotalCount(QStringLiteral("Ven Coupon"), 3, QStringLiteral("Vendor Coupon")));
        for (int n = 1; n <= 10; ++n)
            l.append(TotalCount(QStringLiteral("BItmDisc%1").arg(n, 2, 10, QLatin1Char('0')), 3,
                Numbered("B Item Discount", n, true)));
        // Here the short name drops the blank before the digit: "St Disc1" beside "Subtotal
        // Discount 1".
        for (int n = 1; n <= 5; ++n)
            l.append(TotalCount(Numbered("St Disc", n, false, false), 3, Numbered("Subtotal Discount", n, false)));
        l.append(TotalOnly(QStringLiteral("Net Sales")));
        for (int n = 1; n <= 4; ++n)
            l.append(TotalOnly(Numbered("Tax", n, false)));
        for (int n = 1; n <= 5; ++n)
            l.append(TotalCount(Numbered("St Add On", n, false), 3, Numbered("Subtotal Add On", n, false)));
        for (int n = 1; n <= 3; ++n)
            l.append(TotalCount(Numbered("GC Sold", n, false), 3, Numbered("Guest Check Sold", n, false)));
        l.append(TotalCount(QStringLiteral("Promo Item"), 3));
        l.append(TotalCount(QStringLiteral("PrmoItmSale"), 3, QStringLiteral("Promo Item Sale")));
        l.append(TotalOnly(QStringLiteral("Gross Sales")));
        l.append(TotalOnly(QStringLiteral("Ystrday Gr"), QStringLiteral("Yesterday Grand")));
        l.append(TotalOnly(QStringLiteral("GS Grand"), QStringLiteral("Gross Sales Grand")));
        return l;
    }();
    return layout;
}

const TCountTotalLayout &ReceiptsLayout()
{
    // Adds up to 435 bytes and so ends where the memo part begins: 409 + 435 = 844.
    static const TCountTotalLayout layout = [] {
        TCountTotalLayout l;
        for (int n = 1; n <= 5; ++n)
            l.append(TotalCount(Numbered("Cash", n, false), 3));
        for (int n = 1; n <= 5; ++n)
            l.append(TotalCount(Numbered("Check", n, false), 3));
        for (int n = 1; n <= 10; ++n)
            l.append(TotalCount(Numbered("Charge", n, true), 3));
        // These bytes become no field but have to be stepped over, or the items after them would
        // be read 18 bytes too early.
        l.append(SkipBytes(18));
        l.append(TotalCount(QStringLiteral("A GC Redeem"), 3, QStringLiteral("A G.C. Redeem")));
        l.append(TotalOnly(QStringLiteral("Gross Sales")));
        for (int n = 1; n <= 5; ++n)
            l.append(TotalCount(Numbered("Recd Acct", n, false), 3, Numbered("Received Account", n, false)));
        for (int n = 1; n <= 8; ++n)
            l.append(TotalCount(Numbered("Paid Out", n, false), 3));
        l.append(TotalCount(QStringLiteral("CA In Dwr"), 3, QStringLiteral("Cash In Drawer")));
        l.append(TotalOnly(QStringLiteral("CA Dec"), QStringLiteral("Cash Declare")));
        l.append(TotalOnly(QStringLiteral("CA Ovr Shrt"), QStringLiteral("Cash Over Short")));
        l.append(TotalCount(QStringLiteral("Chk In Dwr"), 3, QStringLiteral("Check In Drawer")));
        l.append(TotalOnly(QStringLiteral("Chk Dec"), QStringLiteral("Check Declare")));
        l.append(TotalOnly(QStringLiteral("Chk Ovr Shrt"), QStringLiteral("Check Over Short")));
        l.append(TotalCount(QStringLiteral("Chg In Dwr"), 3, QStringLiteral("Charge In Drawer")));
        for (int n = 1; n <= 5; ++n)
            l.append(TotalCount(Numbered("Frgn Curr", n, false), 3, Numbered("Foreign Currency", n, false)));
        l.append(TotalCount(QStringLiteral("B GC Redeem"), 3, QStringLiteral("B G.C. Redeem")));
        return l;
    }();
    return layout;
}

const TCountTotalLayout &MemoLayout()
{
    // Adds up to 168 bytes and so ends where system balancing begins: 844 + 168 = 1012.
    static const TCountTotalLayout layout = [] {
        // For totals that are plain numbers and not money: with a divisor of 1 the digits 125 stay
        // 125 and do not become 1.25.
        auto wholeTotal = [](const char *name) {
            TCountTotalItem item = TotalCount(QString::fromLatin1(name), 3);
            item.TotalDivisor = 1;
            return item;
        };
        TCountTotalLayout l {CountOnly(QStringLiteral("Customers"), 3), wholeTotal("Number"),
            wholeTotal("Guests"), CountOnly(QStringLiteral("No Sale"), 3),
            TotalCount(QStringLiteral("No Tax Sls"), 3, QStringLiteral("No Tax Sales")),
            TotalOnly(QStringLiteral("NonTax Sls"), QStringLiteral("Non Taxable Sales"))};
        for (int n = 1; n <= 4; ++n)
            l.append(TotalOnly(Numbered("Sales Tax", n, false)));
        l.append(TotalCount(QStringLiteral("Eat In Sls"), 3, QStringLiteral("Eat In Sales")));
        l.append(TotalCount(QStringLiteral("TakeOut Sls"), 3, QStringLiteral("Take Out Sales")));
        l.append(TotalCount(QStringLiteral("Track1 Sls"), 3, QStringLiteral("Track 1 Sales")));
        l.append(TotalCount(QStringLiteral("Track2 Sls"), 3, QStringLiteral("Track 2 Sales")));
        l.append(TotalCount(QStringLiteral("Track 1 ST"), 3));
        l.append(TotalCount(QStringLiteral("Track 1 RE"), 3));
        l.append(CountOnly(QStringLiteral("Tr1 AvgTime"), 6, QStringLiteral("Track 1 Avg Time")));
        l.append(TotalCount(QStringLiteral("Track 2 ST"), 3));
        l.append(TotalCount(QStringLiteral("Track 2 RE"), 3));
        l.append(CountOnly(QStringLiteral("Tr2 AvgTime"), 6, QStringLiteral("Track 2 Avg Time")));
        l.append(TotalCount(QStringLiteral("Waste"), 3));
        l.append(CountOnly(QStringLiteral("Pr Change"), 3, QStringLiteral("Price Change")));
        l.append(TotalCount(QStringLiteral("Cpn Trans"), 3, QStringLiteral("Coupon Transaction")));
        return l;
    }();
    return layout;
}

const TCountTotalLayout &SystemBalancingLayout()
{
    // Adds up to 125 bytes, which puts table service at 1012 + 125 = 1137. "PLU" is the one item
    // here with a 5-byte count and takes 11 bytes; the other counted items take 9.
    static const TCountTotalLayout layout {
        TotalOnly(QStringLiteral("Gross Sales")),
        TotalCount(QStringLiteral("Coupon"), 3),
        TotalCount(QStringLiteral("Discount"), 3),
        TotalCount(QStringLiteral("Refund"), 3),
        TotalCount(QStringLiteral("Error Cor"), 3, QStringLiteral("Error Correct")),
        TotalCount(QStringLiteral("Void"), 3),
        TotalCount(QStringLiteral("Cancel"), 3),
        TotalCount(QStringLiteral("Trans Void"), 3, QStringLiteral("Transaction Void")),
        TotalCount(QStringLiteral("PLU"), 5),
        TotalCount(QStringLiteral("Negative Tax"), 3),
        TotalCount(QStringLiteral("Neg Sales"), 3, QStringLiteral("Negative Sales")),
        TotalOnly(QStringLiteral("Daily Gross")),
        TotalOnly(QStringLiteral("YesterdayGr"), QStringLiteral("Yesterday Gross")),
        TotalOnly(QStringLiteral("NonReset Gr"), QStringLiteral("Non Reset Gross")),
        TotalCount(QStringLiteral("Training Gr"), 3, QStringLiteral("Training Gross")),
    };
    return layout;
}

const TCountTotalLayout &TableServiceLayout()
{
    // The longest form, 168 bytes with the debit card. "GC Change" and "Debit Card" must stay last
    // and in this order, because tKwa3000TableServiceDecoding cuts them off by position for
    // records that lack them.
    static const TCountTotalLayout layout {
        CountOnly(QStringLiteral("Guest"), 6),
        CountOnly(QStringLiteral("Begin Check"), 3),
        TotalCount(QStringLiteral("Service"), 3),
        TotalCount(QStringLiteral("Transfer In"), 3),
        TotalCount(QStringLiteral("Transfer Out"), 3),
        TotalCount(QStringLiteral("Paid Check"), 3),
        TotalOnly(QStringLiteral("Est Tips"), QStringLiteral("Estimated Tips")),
        TotalCount(QStringLiteral("Gr Chg Tips"), 3, QStringLiteral("Gross Charge Tips")),
        TotalOnly(QStringLiteral("CC Tips Fee")),
        TotalOnly(QStringLiteral("NetChg Tips"), QStringLiteral("Net Charge Tips")),
        TotalCount(QStringLiteral("Cash Tips"), 3),
        TotalOnly(QStringLiteral("All Tips")),
        TotalCount(QStringLiteral("ChgTips PO"), 3, QStringLiteral("Charge Tips PO")),
        SkipBytes(18),
        CountOnly(QStringLiteral("Avg Time"), 6, QStringLiteral("Average Time")),
        TotalOnly(QStringLiteral("Round Acc"), QStringLiteral("Round Account")),
        CountOnly(QStringLiteral("Daily Edit"), 3),
        CountOnly(QStringLiteral("Weekly Edit"), 3),
        CountOnly(QStringLiteral("Period Edit"), 3),
        TotalCount(QStringLiteral("Cash Dep"), 3, QStringLiteral("Cash Deposit")),
        TotalCount(QStringLiteral("Dep Unused"), 3, QStringLiteral("Deposit Unused")),
        TotalOnly(QStringLiteral("GC Change"), QStringLiteral("G.C. Change")),
        TotalCount(QStringLiteral("Debit Card"), 3),
    };
    return layout;
}

// ---------------------------------------------------------------------------
// The financial report

tKwa3000FinancialDecoding::tKwa3000FinancialDecoding(tEcrRptKwa3000 &report, TFinancialFamily family)
    : tKwa3000ReportDecoding(report)
    , m_family(family)
{ }

tKwa3000FinancialDecoding::~tKwa3000FinancialDecoding()
{
    // The tables before the part objects whose tables they are.
    m_partTables.clear();
    m_parts.clear();
}

int16_t tKwa3000FinancialDecoding::PrgRecSize() const
{
    // The head has no record of its own; TrailerBytes accounts for the whole 1290, 1296 or 1305
    // bytes of the data block instead.
    return 0;
}

int16_t tKwa3000FinancialDecoding::TrailerBytes() const
{
    return int16_t(FinancialRecordBytes(m_family));
}

// One row per poll, keyed by its id; the figures lie in the part tables.
kwa::db::TableDef tKwa3000FinancialDecoding::DescribeTable() const
{
    return ReportTableDescription(Report().TableName(),
        {{PollIdField, FieldKind::Long, 0}, {QStringLiteral("Dummy Field"), FieldKind::Long, 0}}, {PollIdField});
}

// Keeps track of whether the transfer was read whole, which AfterReadTransfer checks before it
// starts the parts. Block 1 clears what an earlier read left behind. An exception, including the
// one for a third block, sets m_blockFailed and goes on to the caller.
void tKwa3000FinancialDecoding::DecodeOneBlock(Table &table, const TRecBuffer &buffer)
{
    if (Report().BlkNo == 1) {
        m_headerRead = false;
        m_blockFailed = false;
    }
    try {
        CheckOneDataBlock(Report());
        tKwa3000ReportDecoding::DecodeOneBlock(table, buffer);
    } catch (...) {
        m_blockFailed = true;
        throw;
    }
    // Reached only when the header block was decoded without an exception.
    if (Report().BlkNo == 1)
        m_headerRead = true;
}

// Treats the parts as one unit: if one of them fails, the polls already noted in the chain are
// removed before the failure is passed on. After a read that broke off, the parts are not started.
void tKwa3000FinancialDecoding::AfterReadTransfer(TWorkFile &file)
{
    const bool readWhole = m_headerRead && !m_blockFailed;
    // Cleared before the chain runs, so the result counts for one transfer even when a part
    // throws.
    m_headerRead = false;
    m_blockFailed = false;
    if (!readWhole)
        return;

    TChainPolls chain;
    // Pushed before the parts run, since their DecodeOneBlock notes polls in the last entry of the
    // stack.
    ChainStack().append(&chain);
    try {
        tKwa3000ReportDecoding::AfterReadTransfer(file);
    } catch (...) {
        // Chain is a local object, so its address must leave the stack on this path too; the list
        // itself is still needed for the removal that follows.
        ChainStack().removeOne(&chain);
        RemoveChainPolls(Report(), chain);
        throw;
    }
    ChainStack().removeOne(&chain);
}

// Opens the head's form with its own table and the tables of the five parts. The tables are bound
// before ShowPollForm displays the poll. With an owner that is no tEcr, the program and part
// tables are left out and the form gets just the head's table.
void tKwa3000FinancialDecoding::Present(bool print, int32_t pollId)
{
    tEcrRptKwa3000 &report = Report();
    const TReportFormClass formClass(SettingsValue(QStringLiteral("Quorvel"))
            ? QStringLiteral("TQrEcrRptKwa3000Financial2")
            : QStringLiteral("TQrEcrRptKwa3000Financial"));
    // The table outlives the form that reads it.
    std::unique_ptr<Table> table;
    std::unique_ptr<TReportForm> form;
    try {
        // A form that cannot be made, whether by exception or by a null result, ends the call
        // before any table is opened.
        form = CreateReportForm(formClass, report);
    } catch (const std::exception &) {
        return;
    }
    if (!form)
        return;

    report.OpenAllPolls();
    Table &polls = *dmAllPolls()->tblAllPolls();

    if (report.Owner() && report.Owner()->Is<tEcr>()) {
        BindProgramTable(report, *form, QStringLiteral("tblFunc"), QStringLiteral("tEcrPrgKwa3000FnctKys"));
        BindProgramTable(report, *form, QStringLiteral("tblDesc"), ReportDescriptorClass(report));

        // Drops what an earlier call left, tables before part objects as in the destructor.
        m_partTables.clear();
        m_parts.clear();
        const QString rom = DriverRomName(report);
        const bool tableService303 = rom == QLatin1String("3.03") || rom == QLatin1String("3.04")
            || rom == QLatin1String("3.05");
        // Pairs each part's report class with the name under which the form takes its table. Table
        // service has a class of its own for firmware 3.03 to 3.05, whose records go on to the
        // debit card.
        const std::pair<const TClassRef *, const char *> parts[] {
            {&tEcrRptKwa3000Sales::StaticClass(), "tblSales"},
            {&tEcrRptKwa3000Receipts::StaticClass(), "tblReceipts"},
            {&tEcrRptKwa3000Memo::StaticClass(), "tblMemo"},
            {&tEcrRptKwa3000SysBal::StaticClass(), "tblSysBal"},
            {tableService303 ? &tEcrRptKwa3000TblSrvc303::StaticClass() : &tEcrRptKwa3000TblSrvc::StaticClass(),
                "tblTblSrvc"},
        };
        for (const auto &[cls, component] : parts) {
            // The object is handed on to m_parts, and its table to m_partTables. Both stay until
            // the next Present or the destructor, because the form gets a plain pointer to a table
            // it does not own and must find it alive while it is shown.
            std::unique_ptr<TObject> object = cls->CreateBlank();
            auto *part = static_cast<tEcrRpt *>(object.release());
            m_parts.emplace_back(part);
            part->SetOwner(report.Owner());
            m_partTables.push_back(part->OpenRptTable());
            form->SetTable(QString::fromLatin1(component), m_partTables.back().get());
        }
    }

    table = report.OpenRptTable();
    // A poll without a row in the head's table gets one that holds just its id, so that the link
    // to the poll index below has a row to match.
    if (table->isOpen() && !table->locate(PollIdField, pollId)) {
        table->append();
        table->fieldByName(PollIdField).setAsInteger(pollId);
        table->post();
    }
    if (table->isOpen())
        table->setMasterSource(&polls, PollIdField, PollIdField);
    form->SetTable(QStringLiteral("TheTable"), table.get());
    // The poll's row was added above when missing, so an open table has the
    // poll id field here.
    ShowPollForm(*form, polls, *table, pollId, print);
}

// ---------------------------------------------------------------------------
// The parts

tKwa3000FinancialPartDecoding::tKwa3000FinancialPartDecoding(tEcrRptKwa3000 &report,
    const TCountTotalLayout &layout, int offset, TFinancialFamily family, const QString &formClass)
    : tKwa3000ReportDecoding(report)
    , m_layout(layout)
    , m_offset(offset)
    , m_family(family)
    , m_formClass(formClass)
{ }

// Taken from the layout. tKwa3000TableServiceDecoding overrides this, since its classes share one
// layout but differ in record length.
int16_t tKwa3000FinancialPartDecoding::PrgRecSize() const
{
    return int16_t(LayoutBytes(m_layout));
}

// Together with PrgRecSize this gives the family's whole record, for the Base receipts 435 + 861 =
// 1296. The 861 bytes thus include the 409 that lie before the part.
int16_t tKwa3000FinancialPartDecoding::TrailerBytes() const
{
    return int16_t(FinancialRecordBytes(m_family) - PrgRecSize());
}

// The bytes taken by the parts before this one: 0 for sales, 409 for receipts.
int16_t tKwa3000FinancialPartDecoding::HeaderBytes() const
{
    return int16_t(m_offset);
}

kwa::db::TableDef tKwa3000FinancialPartDecoding::DescribeTable() const
{
    // "Poll Id" alone is the key, so a poll has one row in each part table; this is why a second
    // data block is refused.
    QList<kwa::db::FieldDef> fields {{PollIdField, FieldKind::Long, 0}};
    fields += LayoutFields(m_layout);
    return ReportTableDescription(Report().TableName(), fields, {PollIdField});
}

// The record index goes unused, as a poll holds one record of each part.
void tKwa3000FinancialPartDecoding::DecodeRecord(Table &table, const TRecBuffer &buffer, int, int &position)
{
    StoreRecordField(table, PollIdField, Report().CurPollId);
    ReadLayout(Report(), table, buffer, position, m_layout);
}

void tKwa3000FinancialPartDecoding::DecodeOneBlock(Table &table, const TRecBuffer &buffer)
{
    CheckOneDataBlock(Report());
    tKwa3000ReportDecoding::DecodeOneBlock(table, buffer);
    // Noted after the base class has handled the header block without an exception, so a header
    // that failed leaves no entry. The entry goes to the innermost chain; when no financial chain
    // is running, the stack is empty and nothing is noted.
    if (Report().BlkNo == 1 && !ChainStack().isEmpty())
        ChainStack().last()->Polls.append({Report().ClassName(), Report().CurPollId});
}

// Shows one part by itself in its own form, while the head's Present shows the five parts
// together.
void tKwa3000FinancialPartDecoding::Present(bool print, int32_t pollId)
{
    tEcrRptKwa3000 &report = Report();
    PresentPoll(report, print, pollId, TReportFormClass(m_formClass), [&report](TReportForm &form) {
        BindProgramTable(report, form, QStringLiteral("tblDesc"), ReportDescriptorClass(report));
        BindProgramTable(report, form, QStringLiteral("tblFunc"), QStringLiteral("tEcrPrgKwa3000FnctKys"));
    });
}

tKwa3000TableServiceDecoding::tKwa3000TableServiceDecoding(tEcrRptKwa3000 &report, TFinancialFamily family)
    : tKwa3000FinancialPartDecoding(report, TableServiceLayout(), TableServiceAt, family,
        QStringLiteral("TQrEcrRptKwa3000TblSrvc"))
{ }

// The shared layout describes 168 bytes, so the length follows from the class name: 153 for the
// 224 class, 168 for the 303 class, otherwise 159. The inherited TrailerBytes calls this override,
// and 1290 - 153, 1296 - 159 and 1305 - 168 each leave 1137.
int16_t tKwa3000TableServiceDecoding::PrgRecSize() const
{
    const QString name = Report().ClassName();
    if (name == QLatin1String("tEcrRptKwa3000TblSrvc224"))
        return int16_t(TableServiceBytes(TFinancialFamily::V224));
    if (name == QLatin1String("tEcrRptKwa3000TblSrvc303"))
        return int16_t(TableServiceBytes(TFinancialFamily::V303));
    return int16_t(TableServiceBytes(TFinancialFamily::Base));
}

kwa::db::TableDef tKwa3000TableServiceDecoding::DescribeTable() const
{
    // Every layout has the fields of the longest one.
    return tKwa3000FinancialPartDecoding::DescribeTable();
}

// Reads the layout in up to three steps, because shorter records end before its last items: 153
// bytes for the 224 class, 153 + 6 for the base class and 153 + 6 + 9 for the 303 class. Each
// ReadLayout call goes on from the position the one before it left.
void tKwa3000TableServiceDecoding::DecodeRecord(Table &table, const TRecBuffer &buffer, int, int &position)
{
    const QString name = Report().ClassName();
    const TCountTotalLayout &layout = Layout();
    // Up to "Dep Unused"; then "GC Change" and "Debit Card" by class.
    const qsizetype common = layout.size() - 2;
    StoreRecordField(table, PollIdField, Report().CurPollId);
    // The first 21 of the 23 items, which the three classes have in common.
    ReadLayout(Report(), table, buffer, position, layout.mid(0, common));
    if (name == QLatin1String("tEcrRptKwa3000TblSrvc224")) {
        // This record has no bytes for the field, so it is set to zero and not left empty.
        StoreRecordField(table, QStringLiteral("GC Change Total"), 0.0);
        return;
    }
    ReadLayout(Report(), table, buffer, position, layout.mid(common, 1));
    // In the other classes the debit card fields exist in the table but get no value here.
    if (name == QLatin1String("tEcrRptKwa3000TblSrvc303"))
        ReadLayout(Report(), table, buffer, position, layout.mid(common + 1, 1));
}

// Registers 18 report classes: three heads, four parts in three families each, and three table
// service classes. The class name given here decides which decoding, layout, offset and record
// length a report gets.
void RegisterFinancialDecodings()
{
    using F = TFinancialFamily;
    registerDecoding<tKwa3000FinancialDecoding>("tEcrRptKwa3000Financial", F::Base);
    registerDecoding<tKwa3000FinancialDecoding>("tEcrRptKwa3000Fncl224", F::V224);
    registerDecoding<tKwa3000FinancialDecoding>("tEcrRptKwa3000Fncl303", F::V303);

    struct Part
    {
        // In the order Base, V224, V303, which must match the families array below because one
        // index runs through both.
        const char *names[3];
        const TCountTotalLayout &(*layout)();
        int offset;
        const char *form;
    };
    const Part parts[] {
        {{"tEcrRptKwa3000Sales", "tEcrRptKwa3000Sales224", "tEcrRptKwa3000Sales303"}, SalesLayout, SalesAt,
            "TQrEcrRptKwa3000Sales"},
        {{"tEcrRptKwa3000Receipts", "tEcrRptKwa3000Rcpts224", "tEcrRptKwa3000Rcpts303"}, ReceiptsLayout,
            ReceiptsAt, "TQrEcrRptKwa3000Receipts"},
        {{"tEcrRptKwa3000Memo", "tEcrRptKwa3000Memo224", "tEcrRptKwa3000Memo303"}, MemoLayout, MemoAt,
            "TQrEcrRptKwa3000Memo"},
        {{"tEcrRptKwa3000SysBal", "tEcrRptKwa3000SysBal224", "tEcrRptKwa3000SysBal303"}, SystemBalancingLayout,
            SystemBalancingAt, "TQrEcrRptKwa3000SysBal"},
    };
    const F families[] {F::Base, F::V224, F::V303};
    for (const Part &part : parts) {
        for (int i = 0; i < 3; ++i) {
            const TCountTotalLayout &layout = part.layout();
            const int offset = part.offset;
            const F family = families[i];
            const QString form = QString::fromLatin1(part.form);
            // Here layout refers to the static object inside the layout function and not to a loop
            // variable, so capturing it by reference stays valid after the loop; the other values
            // are copied.
            RegisterKwa3000RptDecoding(QString::fromLatin1(part.names[i]), [&layout, offset, family, form](tEcrRptKwa3000 &report) {
                return std::make_unique<tKwa3000FinancialPartDecoding>(report, layout, offset, family, form);
            });
        }
    }
    // Kept out of the parts array because these classes need their own decoding, which picks the
    // record length and cuts the layout by class.
    registerDecoding<tKwa3000TableServiceDecoding>("tEcrRptKwa3000TblSrvc", F::Base);
    registerDecoding<tKwa3000TableServiceDecoding>("tEcrRptKwa3000TblSrvc224", F::V224);
    registerDecoding<tKwa3000TableServiceDecoding>("tEcrRptKwa3000TblSrvc303", F::V303);
}
