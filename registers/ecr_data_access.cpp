// The data accessors of the register drivers (tEcr) and the maps of the Kwa
// 3000 line (tEcrKwa3000), declared in ecr.h and ecr_kwa3000.h.
#include "registers/ecr_data_access.h"

#include "core/global_databases.h"
#include "core/object_record.h"
#include "platform/db/query.h"
#include "platform/db/table.h"
#include "registers/ecr.h"
#include "registers/ecr_kwa3000.h"
#include "registers/ecr_prg.h"
#include "registers/ecr_rpt.h"

#include <QLocale>
#include <QtMath>

#include <cmath>
#include <memory>

using kwa::db::Field;
using kwa::db::FieldKind;
using kwa::db::Query;
using kwa::db::Table;

namespace {

// Numbers as the PC writes them: the system's decimal separator, no
// thousands separators.
QLocale numberLocale()
{
    // A default-constructed QLocale takes the application's default locale. OR-ing the flag in
    // keeps whatever number options that locale already carries.
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale;
}

// Fixed with no decimals: rounded, no thousands separators.
QString fixed0(double value)
{
    // llround takes halves away from zero, so 2.5 gives "3" and -2.5 gives "-3".
    return QString::number(std::llround(value));
}

// Two decimals are written even for whole values, so 1234.5 comes out as 1234.50 or 1234,50
// depending on the locale.
QString fixed2(double value)
{
    return numberLocale().toString(value, 'f', 2);
}

// Only the four kinds named here count as text or raw data. Every other kind falls to the default
// and is read through asFloat in general().
bool isNumeric(FieldKind kind)
{
    switch (kind) {
    case FieldKind::Alpha:
    case FieldKind::Memo:
    case FieldKind::Blob:
    case FieldKind::Bytes:
        return false;
    default:
        return true;
    }
}

// General format: the shortest exact decimal form of a number; text fields
// as they are.
QString general(const Field &field)
{
    // An invalid field gives "0", so a caller that writes a fixed number of lines per row keeps
    // its layout.
    if (!field.isValid())
        return QStringLiteral("0");
    if (!isNumeric(field.kind()))
        return field.asString();
    // This test comes after the text test on purpose: a null number becomes "0", while a null text
    // field goes through asString like any other text.
    if (field.isNull())
        return QStringLiteral("0");
    return numberLocale().toString(field.asFloat(), 'g', QLocale::FloatingPointShortest);
}

// The program table of the mapped class, open on its first row; null when the
// driver has no such program or its table cannot be opened.
Table *openProgram(const tEcr &ecr, const QString &className, tEcrPrg **program = nullptr)
{
    // A blank class name is how a field map says that the model has no such table, so it ends here
    // without a search.
    if (className.isEmpty())
        return nullptr;
    tEcrPrg *prg = ecr.FindPrgByClassName(className);
    if (!prg)
        return nullptr;
    Table *table = nullptr;
    // A std::exception from OpenTable is turned into null, which the list functions answer with
    // the single line "0". The poll readers do not come through here, and their database errors
    // reach the caller.
    try {
        prg->OpenTable(table);
    } catch (const std::exception &) {
        return nullptr;
    }
    // The out parameter is written only on success, so a caller may use the program object only
    // after it has checked that the returned table is not null.
    if (program)
        *program = prg;
    return table;
}

// Closes the table when the scope ends.
struct TableCloser
{
    // The guard closes the table but does not delete it. It also runs when reading a field throws
    // in the middle of a list, so the table does not stay open.
    Table *table;
    ~TableCloser()
    {
        if (table)
            table->close();
    }
};

// The field map a register model gives through one of its virtual getters.
template<class Map> Map mapOf(const tEcr &ecr, void (tEcr::*get)(Map &) const)
{
    // The map starts default-built, which matters for the overrides that set only some of its
    // fields. The call through the member pointer is still virtual, so a model's override is the
    // one that runs.
    Map map;
    (ecr.*get)(map);
    return map;
}

// The rows of one poll of a report table, through a query with the poll id
// bound as a parameter.
std::unique_ptr<Query> openPoll(const QString &databaseName, const QString &tableName, const QString &pollId)
{
    auto db = OpenEngineDatabase(databaseName);
    QString name = tableName;
    // The report's table name may carry the file extension in any case: "Sales.DB" and "Sales"
    // both look up "Sales".
    if (name.endsWith(QStringLiteral(".db"), Qt::CaseInsensitive))
        name.chop(3);
    const QString stored = db->storedName(name);
    // Table and column names cannot be bound as parameters, so they are quoted into the text and
    // only the poll id is bound. The order by rowid keeps the rows in a fixed sequence from one
    // read to the next.
    auto query = std::make_unique<Query>(db,
        QStringLiteral("SELECT * FROM ") + Query::quoteIdentifier(stored) + QStringLiteral(" WHERE ")
            + Query::quoteIdentifier(QStringLiteral("Poll Id")) + QStringLiteral(" = :id ORDER BY rowid"));
    bool ok = false;
    // An id that parses as a whole number is bound as an integer, so " 12 " is searched as 12.
    // Anything else is bound as the text the caller gave.
    const qint64 id = pollId.trimmed().toLongLong(&ok);
    query->bindValue(QStringLiteral("id"), ok ? QVariant(id) : QVariant(pollId));
    query->open();
    return query;
}

// The report object of the mapped class, or null.
tEcrRpt *findReport(const tEcr &ecr, const QString &className)
{
    return className.isEmpty() ? nullptr : ecr.FindRptByClassName(className);
}

// Shared by the PLU, PLU 2A and UPC lists, which differ only in their map. The result is the count
// line, then one line per item holding code, description and first price separated by tabs, such
// as 12, Coffee and 1.50.
void itemList(const tEcr &ecr, const TPLUPrgFields &map, QStringList &lines)
{
    lines.clear();
    Table *table = openProgram(ecr, map.PrgClass);
    if (!table) {
        lines << QStringLiteral("0");
        return;
    }
    TableCloser closer {table};
    lines << QString::number(table->recordCount());
    // value(0) gives an empty name when the map has no price fields. The loop then writes a price
    // of zero instead of looking up a field without a name.
    const QString price = map.PriceFields.value(0);
    for (bool more = table->first(); more; more = table->next()) {
        const double firstPrice = price.isEmpty() ? 0.0 : table->fieldByName(price).asFloat();
        lines << fixed0(table->fieldByName(map.CodeField).asFloat()) + u'\t'
                + table->fieldByName(map.DescField).asString() + u'\t' + fixed2(firstPrice);
    }
}

// Works like itemList without the price: a count line, then the code and description of each group
// separated by a tab.
void groupList(const tEcr &ecr, const TGroupPrgFields &map, QStringList &lines)
{
    lines.clear();
    Table *table = openProgram(ecr, map.PrgClass);
    if (!table) {
        lines << QStringLiteral("0");
        return;
    }
    TableCloser closer {table};
    lines << QString::number(table->recordCount());
    for (bool more = table->first(); more; more = table->next())
        lines << fixed0(table->fieldByName(map.CodeField).asFloat()) + u'\t'
                + table->fieldByName(map.DescField).asString();
}

// Each row kept adds exactly five lines: code, count, total, waste and promotion. The count in
// front is the number of rows and not of lines, so two rows give "2" followed by ten lines.
void itemPoll(const tEcr &ecr, const TPLURptFields &map, QStringList &lines, const QString &pollId)
{
    lines.clear();
    tEcrRpt *report = findReport(ecr, map.RptClass);
    if (!report) {
        lines << QStringLiteral("0");
        return;
    }
    auto query = openPoll(report->DataBaseName(), report->TableName(), pollId);
    int rows = 0;
    for (bool more = query->first(); more; more = query->next()) {
        // With a filter field in the map, only rows holding 1 in it are listed. This is why the
        // rows are counted in the loop and the count is put in front afterwards, instead of using
        // recordCount.
        if (!map.FilterField.isEmpty() && query->fieldByName(map.FilterField).asFloat() != 1.0)
            continue;
        ++rows;
        lines << general(query->fieldByName(map.CodeField)) << general(query->fieldByName(map.CountField))
              << general(query->fieldByName(map.TotalField));
        // A map without a waste or promotion field still gets a "0" line here, as a reader of the
        // list steps through it five lines at a time.
        lines << (map.WasteField.isEmpty() ? QStringLiteral("0") : general(query->fieldByName(map.WasteField)));
        lines << (map.PromoField.isEmpty() ? QStringLiteral("0") : general(query->fieldByName(map.PromoField)));
    }
    lines.prepend(QString::number(rows));
}

// Each row adds two lines, code and total, after the count of rows: three rows make seven lines.
// No row is filtered out, so recordCount can be written first.
void groupPoll(const tEcr &ecr, const TGroupRptFields &map, QStringList &lines, const QString &pollId)
{
    lines.clear();
    tEcrRpt *report = findReport(ecr, map.RptClass);
    if (!report) {
        lines << QStringLiteral("0");
        return;
    }
    auto query = openPoll(report->DataBaseName(), report->TableName(), pollId);
    lines << QString::number(query->recordCount());
    for (bool more = query->first(); more; more = query->next())
        lines << general(query->fieldByName(map.CodeField)) << general(query->fieldByName(map.TotalField));
}

void prgInfo(const TPLUPrgFields &map, const tEcr &ecr, QStringList &lines)
{
    lines.clear();
    tEcrPrg *program = nullptr;
    Table *table = openProgram(ecr, map.PrgClass, &program);
    if (!table) {
        // No such table (no Kwa model has a UPC table): the single line "0",
        // which a caller tells from the 18 lines of a table.
        lines << QStringLiteral("0");
        return;
    }
    // The table was opened only to prove that it can be reached; the lines below come from the map
    // and the program object, so it is closed at once.
    table->close();
    lines << GetDataAliasName() << program->PrgTableName() + QStringLiteral(".db") << map.CodeField << map.DescField;
    // Six price lines are written whatever the map holds, and value(i) gives a blank for a missing
    // one. With the 4 lines before and the 8 after, this makes the fixed 18. The Kwa 3000 map has
    // one price field, so its other five price lines are blank.
    for (int i = 0; i < 6; ++i)
        lines << map.PriceFields.value(i);
    lines << map.CodeField2 << QString::number(map.Number) << map.Spare1 << map.Spare2 << map.NegativeField
          << map.SubGroupField << map.ScaleField << map.FlagType;
}

// Both bounds are included and the number is padded with zeros to the width. Stem "AItmDisc" from
// 1 to 10 with width 2 gives "Sales-AItmDisc01 Total" to "Sales-AItmDisc10 Total"; width 1 leaves
// single digits unpadded.
void appendRange(QStringList &names, const QString &prefix, const QString &stem, int from, int to, int width,
    const QString &suffix)
{
    for (int i = from; i <= to; ++i)
        names << prefix + stem + QStringLiteral("%1").arg(i, width, 10, QLatin1Char('0')) + suffix;
}

} // namespace

// Reads the first four characters as a decimal with a point and scales it by 100: a name starting
// with "3.03" gives 303. The product is rounded because binary floating point may land just beside
// the whole number. A name without a number there gives 0.
int FirmwareNumber(const QString &romName)
{
    bool ok = false;
    const double value = romName.left(4).trimmed().toDouble(&ok);
    return ok ? int(std::lround(value * 100)) : 0;
}

// The choice made here also decides which set of part tables tEcrKwa3000::GetFnclPoll reads. 226
// and 302 share one class and 303 to 305 another.
QString Kwa3000FinancialClass(int firmwareNumber)
{
    if (firmwareNumber == 226 || firmwareNumber == 302)
        return QStringLiteral("tEcrRptKwa3000Financial");
    if (firmwareNumber >= 303 && firmwareNumber <= 305)
        return QStringLiteral("tEcrRptKwa3000Fncl303");
    // Every other number ends here, including the 0 that FirmwareNumber gives for an unreadable
    // ROM name.
    return QStringLiteral("tEcrRptKwa3000Fncl224");
}

// Both numbers are padded to two digits, so 9 and 5 give "09:05". Nothing is range-checked here;
// GetTKPoll caps the hours at 23 before calling.
QString TimeKeepingEntry(int hours, int minutes)
{
    return QStringLiteral("%1:%2").arg(hours, 2, 10, QLatin1Char('0')).arg(minutes, 2, 10, QLatin1Char('0'));
}

// Builds 146 names: 48 for Sales, 48 for Rcpts, 19 for Memo, 15 for SysBal and 16 for TblSvc. The
// part up to the dash selects the part table in tEcrKwa3000::GetFnclPoll and the rest is the field
// name looked up there. A name spelled differently from its field would read as "0".
QStringList Kwa3000FinancialFieldNames()
{
    const QString total = QStringLiteral(" Total");
    QStringList n;
    QString p = QStringLiteral("Sales-");
    n << p + QStringLiteral("Item Sales Total") << p + QStringLiteral("Net Coupon Total");
    appendRange(n, p, QStringLiteral("AItmDisc"), 1, 10, 2, total);
    n << p + QStringLiteral("PLU Item Total") << p + QStringLiteral("Adjust PLU Total")
      << p + QStringLiteral("Ven Coupon Total");
    appendRange(n, p, QStringLiteral("BItmDisc"), 1, 10, 2, total);
    appendRange(n, p, QStringLiteral("St Disc"), 1, 5, 1, total);
    n << p + QStringLiteral("Net Sales Total");
    appendRange(n, p, QStringLiteral("Tax "), 1, 4, 1, total);
    appendRange(n, p, QStringLiteral("St Add On "), 1, 5, 1, total);
    appendRange(n, p, QStringLiteral("GC Sold "), 1, 3, 1, total);
    n << p + QStringLiteral("Promo Item Total") << p + QStringLiteral("PrmoItmSale Total")
      << p + QStringLiteral("Gross Sales Total") << p + QStringLiteral("Ystrday Gr Total")
      << p + QStringLiteral("GS Grand Total");

    // The prefix also keeps equal field names of different parts apart: "Gross Sales Total"
    // appears under both Sales and Rcpts.
    p = QStringLiteral("Rcpts-");
    appendRange(n, p, QStringLiteral("Cash "), 1, 5, 1, total);
    appendRange(n, p, QStringLiteral("Check "), 1, 5, 1, total);
    appendRange(n, p, QStringLiteral("Charge "), 1, 10, 2, total);
    n << p + QStringLiteral("A GC Redeem Total") << p + QStringLiteral("Gross Sales Total");
    appendRange(n, p, QStringLiteral("Recd Acct "), 1, 5, 1, total);
    appendRange(n, p, QStringLiteral("Paid Out "), 1, 8, 1, total);
    for (const char *name : {"CA In Dwr", "CA Dec", "CA Ovr Shrt", "Chk In Dwr", "Chk Dec", "Chk Ovr Shrt",
             "Chg In Dwr"})
        n << p + QString::fromLatin1(name) + total;
    appendRange(n, p, QStringLiteral("Frgn Curr "), 1, 5, 1, total);
    n << p + QStringLiteral("B GC Redeem Total");

    p = QStringLiteral("Memo-");
    n << p + QStringLiteral("Number Total") << p + QStringLiteral("Guests Total") << p + QStringLiteral("No Tax Sls Total")
      << p + QStringLiteral("NonTax Sls Total");
    appendRange(n, p, QStringLiteral("Sales Tax "), 1, 4, 1, total);
    for (const char *name : {"Eat In Sls Total", "TakeOut Sls Total", "Track1 Sls Total", "Track2 Sls Total",
             "Track 1 ST Total", "Track 1 RE Total", "Tr1 AvgTime Count", "Track 2 ST Total", "Track 2 RE Total",
             "Tr2 AvgTime Count", "Waste Total"})
        n << p + QString::fromLatin1(name);

    p = QStringLiteral("SysBal-");
    for (const char *name : {"Gross Sales", "Coupon", "Discount", "Refund", "Error Cor", "Void", "Cancel",
             "Trans Void", "PLU", "Negative Tax", "Neg Sales", "Daily Gross", "YesterdayGr", "NonReset Gr",
             "Training Gr"})
        n << p + QString::fromLatin1(name) + total;

    p = QStringLiteral("TblSvc-");
    for (const char *name : {"Service", "Transfer In", "Transfer Out", "Paid Check", "Est Tips", "Gr Chg Tips",
             "CC Tips Fee", "NetChg Tips", "Cash Tips", "All Tips", "ChgTips PO", "Round Acc", "Cash Dep",
             "Dep Unused", "GC Change", "Debit Card"})
        n << p + QString::fromLatin1(name) + total;
    return n;
}

// --- tEcr: the base maps ------------------------------------------------------

void tEcr::GetPLUPrgFields(TPLUPrgFields &map) const
{
    // The class name stays blank, so a model that does not override this getter answers "0" to the
    // list and information calls built on it.
    map = TPLUPrgFields();
    map.Number = 13;
    map.FlagType = QStringLiteral("Integer");
}

void tEcr::GetPLU2APrgFields(TPLUPrgFields &map) const
{
    // The qualified call skips virtual dispatch. With a plain call, a model that overrides only
    // GetPLUPrgFields would show its PLU table as its 2A table too.
    tEcr::GetPLUPrgFields(map);
}

void tEcr::GetUPCPrgFields(TPLUPrgFields &map) const
{
    // Qualified for the same reason as in GetPLU2APrgFields: the PLU table of a model must not
    // appear as its UPC table.
    tEcr::GetPLUPrgFields(map);
}

void tEcr::GetPLURptFields(TPLURptFields &map) const
{
    // A blank report class makes findReport return null, which the poll readers answer with "0".
    // The other report maps below work the same way.
    map = TPLURptFields();
}

void tEcr::GetPLURpt2AFields(TPLURptFields &map) const
{
    map = TPLURptFields();
}

void tEcr::GetFnclRptFields(TFnclRptFields &map) const
{
    map = TFnclRptFields();
}

void tEcr::GetGroupPrgFields(TGroupPrgFields &map) const
{
    map = TGroupPrgFields();
}

void tEcr::GetGroupPrg2AFields(TGroupPrgFields &map) const
{
    map = TGroupPrgFields();
}

void tEcr::GetGroupRptFields(TGroupRptFields &map) const
{
    map = TGroupRptFields();
}

void tEcr::GetGroupRpt2AFields(TGroupRptFields &map) const
{
    map = TGroupRptFields();
}

void tEcr::GetEmplPrgFields(TEmplPrgFields &map) const
{
    map = TEmplPrgFields();
}

void tEcr::GetEmplRptFields(TEmplRptFields &map) const
{
    map = TEmplRptFields();
}

// --- tEcr: lists ----------------------------------------------------------------

void tEcr::GetFnclList(QStringList &lines) const
{
    TFnclRptFields map;
    GetFnclRptFields(map);
    // Takes the whole field list, including entries a model adds beyond Count. For the Kwa 3000
    // that is 146 names and 4 extra entries, which with the two lines put in front makes 152
    // lines.
    lines = map.Fields;
    lines.prepend(map.Flag ? QStringLiteral("1") : QStringLiteral("0"));
    // Put in front last so that the count is the first line and the flag the second.
    lines.prepend(QString::number(map.Count));
}

void tEcr::GetPLUList(QStringList &lines) const
{
    itemList(*this, mapOf(*this, &tEcr::GetPLUPrgFields), lines);
}

void tEcr::GetPLU2AList(QStringList &lines) const
{
    itemList(*this, mapOf(*this, &tEcr::GetPLU2APrgFields), lines);
}

void tEcr::GetUPCList(QStringList &lines) const
{
    itemList(*this, mapOf(*this, &tEcr::GetUPCPrgFields), lines);
}

void tEcr::GetGroupList(QStringList &lines) const
{
    groupList(*this, mapOf(*this, &tEcr::GetGroupPrgFields), lines);
}

void tEcr::GetGroup2AList(QStringList &lines) const
{
    groupList(*this, mapOf(*this, &tEcr::GetGroupPrg2AFields), lines);
}

void tEcr::GetEmplList(QStringList &lines) const
{
    lines.clear();
    // Both employee maps are needed: the program map names the table and its fields, while the
    // report map tells whether job codes come from the row and whether overtime is kept.
    TEmplRptFields rptMap;
    GetEmplRptFields(rptMap);
    TEmplPrgFields prgMap;
    GetEmplPrgFields(prgMap);
    Table *table = openProgram(*this, prgMap.PrgClass);
    if (!table) {
        lines << QStringLiteral("0");
        return;
    }
    TableCloser closer {table};
    // At most ten job fields are used. A model without job fields gets the employee number alone
    // as its label.
    const QStringList jobs = prgMap.JobFields.mid(0, 10);
    for (bool more = table->first(); more; more = table->next()) {
        const QString number = fixed0(table->fieldByName(prgMap.NumberField).asFloat());
        const QString name = table->fieldByName(prgMap.NameField).asString();
        QStringList heads;
        if (jobs.isEmpty()) {
            heads << number;
        } else {
            for (int i = 0; i < jobs.size(); ++i) {
                // Either the job code stored in the row or the position of the job field counted
                // from 1. Employee 12 with code 7 in the first field gives "12, Job 7", the label
                // form GetTKPoll uses as well.
                const QString job = rptMap.JobsFromRow ? QString::number(table->fieldByName(jobs[i]).asInteger())
                                                       : QString::number(i + 1);
                heads << number + QStringLiteral(", Job ") + job;
            }
        }
        for (const QString &head : heads) {
            lines << head + u'\t' + name;
            // The overtime line directly follows its regular line. With the four job fields of the
            // Kwa 3000 each employee therefore takes eight lines.
            if (!rptMap.OvertimeField.isEmpty())
                lines << head + QStringLiteral(", OT") + u'\t' + name;
        }
    }
    // The count is the number of label lines and not of employees: two employees on a Kwa 3000
    // give 16. An empty table gives "0".
    lines.prepend(QString::number(lines.size()));
}

// --- tEcr: poll readers -----------------------------------------------------------

void tEcr::GetPLUPoll(QStringList &lines, const QString &pollId) const
{
    itemPoll(*this, mapOf(*this, &tEcr::GetPLURptFields), lines, pollId);
}

void tEcr::GetPLU2APoll(QStringList &lines, const QString &pollId) const
{
    itemPoll(*this, mapOf(*this, &tEcr::GetPLURpt2AFields), lines, pollId);
}

void tEcr::GetGroupPoll(QStringList &lines, const QString &pollId) const
{
    groupPoll(*this, mapOf(*this, &tEcr::GetGroupRptFields), lines, pollId);
}

void tEcr::GetGroup2APoll(QStringList &lines, const QString &pollId) const
{
    groupPoll(*this, mapOf(*this, &tEcr::GetGroupRpt2AFields), lines, pollId);
}

void tEcr::GetFnclPoll(QStringList &lines, const QString &pollId) const
{
    lines.clear();
    TFnclRptFields map;
    GetFnclRptFields(map);
    tEcrRpt *report = findReport(*this, map.RptClass);
    if (!report) {
        lines << QStringLiteral("0");
        return;
    }
    auto query = openPoll(report->DataBaseName(), report->TableName(), pollId);
    // Entries past Count are not fields of the report table, so they are cut off before the
    // lookup.
    const QStringList names = map.Fields.mid(0, map.Count);
    for (bool more = query->first(); more; more = query->next())
        for (const QString &name : names)
            lines << name << general(query->fieldByName(name));
    // Each value takes two lines, the name and then the value, so half the lines is the number of
    // pairs over all rows.
    lines.prepend(QString::number(lines.size() / 2));
}

void tEcr::GetTKPoll(QStringList &lines, const QString &pollId) const
{
    lines.clear();
    TEmplRptFields map;
    GetEmplRptFields(map);
    tEcrRpt *report = findReport(*this, map.RptClass);
    if (!report) {
        lines << QStringLiteral("0");
        return;
    }
    auto query = openPoll(report->DataBaseName(), report->TableName(), pollId);
    // Writes one amount of hours as one or more pairs of label and time, since an entry holds at
    // most 23 hours.
    const auto entries = [&](const QString &label, double value) {
        // The register keeps hours in hundredths: the minutes come from the
        // stored hundredths in whole numbers, as a fraction in binary
        // floating point would lose one now and then (1.15 h is 1 h 9 min).
        const qint64 hundredths = std::llround(value * 100);
        qint64 hours = hundredths / 100;
        const qint64 fraction = hundredths % 100;
        // With Hundredths set the part after the colon stays in hundredths of an hour, otherwise
        // it becomes whole minutes, rounded down: 7.75 hours gives "07:75" or "07:45".
        const int minutes = int(map.Hundredths ? fraction : fraction * 60 / 100);
        lines << label << TimeKeepingEntry(int(qMin<qint64>(hours, 23)), minutes);
        // The minutes went into the first entry, so the further ones carry 0 and the sum stays
        // right: 50.5 hours gives "23:30", "23:00" and "04:00". An amount of exactly 23 hours is
        // followed by a "00:00" entry.
        for (hours -= 23; hours >= 0; hours -= 23)
            lines << label << TimeKeepingEntry(int(qMin<qint64>(hours, 23)), 0);
    };
    for (bool more = query->first(); more; more = query->next()) {
        const QString employee = query->fieldByName(map.EmployeeField).asString();
        for (int i = 0; i < map.JobFields.size(); ++i) {
            // The job is named by the code stored in the row or by its position counted from 1,
            // under the same flag that GetEmplList follows.
            const QString job = map.JobsFromRow ? query->fieldByName(map.JobFields[i]).asString() : QString::number(i + 1);
            const QString label = employee + QStringLiteral(", Job ") + job;
            entries(label, query->fieldByName(map.RegularField).asFloat());
            if (!map.OvertimeField.isEmpty())
                entries(label + QStringLiteral(", OT"), query->fieldByName(map.OvertimeField).asFloat());
        }
    }
    // Counts pairs of label and time, so an amount split over three entries counts three times.
    lines.prepend(QString::number(lines.size() / 2));
}

// --- tEcr: table information ------------------------------------------------------

void tEcr::GetPLUPrgInfo(QStringList &lines) const
{
    prgInfo(mapOf(*this, &tEcr::GetPLUPrgFields), *this, lines);
}

void tEcr::GetUPCPrgInfo(QStringList &lines) const
{
    prgInfo(mapOf(*this, &tEcr::GetUPCPrgFields), *this, lines);
}

// --- tEcrKwa3000 ----------------------------------------------------------------------

void tEcrKwa3000::GetPLUPrgFields(TPLUPrgFields &map) const
{
    // Clears the map first, so that fields not set below, such as the spare ones, do not keep
    // values from the caller.
    map = TPLUPrgFields();
    map.PrgClass = QStringLiteral("tEcrPrgKwa3000PLU");
    map.CodeField = QStringLiteral("PluCode");
    map.DescField = QStringLiteral("Descriptor");
    // The only price field; itemList shows it as the price of the item.
    map.PriceFields = {QStringLiteral("PriceHalo")};
    map.CodeField2 = QStringLiteral("PluCode");
    map.Number = 6;
    map.NegativeField = QStringLiteral("Negative");
    map.SubGroupField = QStringLiteral("SubGrp");
    map.ScaleField = QStringLiteral("Scale");
    map.FlagType = QStringLiteral("Boolean");
}

void tEcrKwa3000::GetPLURptFields(TPLURptFields &map) const
{
    map = TPLURptFields();
    map.RptClass = QStringLiteral("tEcrRptKwa3000PLU");
    map.CodeField = QStringLiteral("PluCode");
    map.CountField = QStringLiteral("Count");
    map.TotalField = QStringLiteral("Total");
    map.WasteField = QStringLiteral("Waste");
    map.PromoField = QStringLiteral("Promotion");
}

void tEcrKwa3000::GetFnclRptFields(TFnclRptFields &map) const
{
    map = TFnclRptFields();
    // RomName is virtual, so the firmware class of the driver decides which financial report is
    // mapped.
    const QString rom = RomName();
    const int number = FirmwareNumber(rom);
    map.RptClass = Kwa3000FinancialClass(number);
    map.Flag = false;
    map.Fields = Kwa3000FinancialFieldNames();
    // Must be taken before the extra entries are added, because readers use Count to separate the
    // real field names from them.
    map.Count = int(map.Fields.size());
    // Four entries after the names: report class, firmware number, full ROM name and its first
    // four characters. They show up in GetFnclList, while the poll readers cut them off.
    map.Fields << map.RptClass << QString::number(number) << rom << rom.left(4);
}

void tEcrKwa3000::GetGroupPrgFields(TGroupPrgFields &map) const
{
    // Only these three fields are set and the rest of the map is left as it came in. mapOf passes
    // a fresh map, and a direct caller should do the same.
    map.PrgClass = QStringLiteral("tEcrPrgKwa3000MajGrp");
    map.CodeField = QStringLiteral("Number");
    map.DescField = QStringLiteral("Descriptor");
}

void tEcrKwa3000::GetGroupRptFields(TGroupRptFields &map) const
{
    map.RptClass = QStringLiteral("tEcrRptKwa3000MajorGroup");
    map.CodeField = QStringLiteral("Memory Number");
    map.TotalField = QStringLiteral("Total");
}

void tEcrKwa3000::GetEmplPrgFields(TEmplPrgFields &map) const
{
    // Sets fields without clearing the map first, so it expects a fresh one such as GetEmplList
    // passes.
    map.PrgClass = QStringLiteral("tEcrPrgKwa3000Employee");
    map.NumberField = QStringLiteral("Number");
    map.JobFields = {QStringLiteral("Job Code1"), QStringLiteral("Job Code2"), QStringLiteral("Job Code3"),
        QStringLiteral("Job Code4")};
    map.NameField = QStringLiteral("Name");
}

void tEcrKwa3000::GetEmplRptFields(TEmplRptFields &map) const
{
    map = TEmplRptFields();
    map.RptClass = QStringLiteral("tEcrRptKwa3000TimeKeeping");
    // Makes GetEmplList and GetTKPoll label jobs by the code stored in the row. In the report each
    // row carries a single job, hence the one entry in JobFields below.
    map.JobsFromRow = true;
    map.EmployeeField = QStringLiteral("Employee No");
    map.JobFields = {QStringLiteral("Job Code")};
    map.RegularField = QStringLiteral("Regular Hrs");
    map.OvertimeField = QStringLiteral("Over Time Hrs");
    // The part of an hour is written as minutes, so 7.75 hours is reported as "07:45".
    map.Hundredths = false;
}

void tEcrKwa3000::GetFnclPoll(QStringList &lines, const QString &pollId) const
{
    // Replaces the base reader because the values lie in five part tables instead of one. The
    // mapped financial report supplies only the database name; each part is read under its own
    // poll id, derived from the given one.
    lines.clear();
    TFnclRptFields map;
    GetFnclRptFields(map);
    const QStringList names = map.Fields.mid(0, map.Count);
    QStringList parts;
    if (map.RptClass == QStringLiteral("tEcrRptKwa3000Financial")) {
        parts = {QStringLiteral("tEcrRptKwa3000Sales"), QStringLiteral("tEcrRptKwa3000Receipts"),
            QStringLiteral("tEcrRptKwa3000Memo"), QStringLiteral("tEcrRptKwa3000SysBal"),
            QStringLiteral("tEcrRptKwa3000TblSrvc")};
    } else {
        // Reports of class Fncl224 use the part classes ending in 224; the only other class that
        // gets here is Fncl303.
        const QString v = map.RptClass == QStringLiteral("tEcrRptKwa3000Fncl224") ? QStringLiteral("224")
                                                                                   : QStringLiteral("303");
        parts = {QStringLiteral("tEcrRptKwa3000Sales") + v, QStringLiteral("tEcrRptKwa3000Rcpts") + v,
            QStringLiteral("tEcrRptKwa3000Memo") + v, QStringLiteral("tEcrRptKwa3000SysBal") + v,
            QStringLiteral("tEcrRptKwa3000TblSrvc") + v};
    }
    // Runs parallel to parts: entry i is the name prefix of the values kept in part i, so the two
    // lists must keep the same order and length.
    const QStringList prefixes = {QStringLiteral("Sales-"), QStringLiteral("Rcpts-"), QStringLiteral("Memo-"),
        QStringLiteral("SysBal-"), QStringLiteral("TblSvc-")};
    tEcrRpt *financial = findReport(*this, map.RptClass);
    if (!financial) {
        lines << QStringLiteral("0");
        return;
    }
    const QString databaseName = financial->DataBaseName();
    bool ok = false;
    const qint64 head = pollId.trimmed().toLongLong(&ok);
    // The ids of the parts are calculated from this one, so text that is no number cannot be used
    // as it can in openPoll. A driver without the financial report has already answered "0" by
    // now.
    if (!ok)
        throw Exception(QStringLiteral("'%1' is not a valid poll id.").arg(pollId));
    for (int i = 0; i < parts.size(); ++i) {
        // A blank instance is enough because it is asked only for its table name. The part classes
        // therefore need not be among the driver's own reports.
        const std::unique_ptr<TObject> part = StreamableClassByName(parts[i]).CreateBlank();
        const auto *fnct = dynamic_cast<const tEcrFnct *>(part.get());
        if (!fnct)
            continue;
        // The parts are stored under the ids that follow the given one: id 100 reads Sales from
        // 101, receipts from 102 and so on to table service from 105. A skipped part does not
        // shift the ids of the later ones.
        auto query = openPoll(databaseName, fnct->TableName(), QString::number(head + i + 1));
        for (bool more = query->first(); more; more = query->next()) {
            for (const QString &name : names) {
                if (!name.startsWith(prefixes[i]))
                    continue;
                // A field that is missing or cannot be read still gives its name with "0", so one
                // bad field does not cost the rest of the poll.
                QString value = QStringLiteral("0");
                try {
                    // The prefix is cut off to get the field name: "Sales-Tax 1 Total" is looked
                    // up as "Tax 1 Total" in the Sales part.
                    const Field field = query->findField(name.mid(prefixes[i].size()));
                    if (field.isValid())
                        value = general(field);
                } catch (const std::exception &) {
                    value = QStringLiteral("0");
                }
                lines << name << value;
            }
        }
    }
    // Counts pairs of name and value. A part without rows adds none, and when no part has rows the
    // answer is the single line "0".
    lines.prepend(QString::number(lines.size() / 2));
}
