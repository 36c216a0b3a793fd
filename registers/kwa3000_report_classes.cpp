/*
 * Gives the Kwa 3000 report classes their identity (code, name, table, forms, next report in the
 * chain) and connects each report object to a decoding that handles its records. Macros generate
 * the identity overrides and a set of forwarders; a forwarder asks Decoding(), which on first use
 * looks up a maker by class name, walking up the ancestors, and keeps the result in the object.
 * Decodings that replace nothing hand each call back to the tEcrRptKwa3000 implementation. Makers
 * sit in one process-wide table filled by RegisterKwa3000RptDecoding, so a maker must be
 * registered before a report object first needs its decoding. RegisterKwa3000ReportClasses
 * separately registers the classes themselves.
 */
#include "registers/kwa3000_report_classes.h"

#include "core/object_record.h"
#include "core/settings_file.h"
#include "registers/work_file.h"

#include <QHash>

// One item of a report's identity: tEcrRptKwa3000<Short>'s override.
#define KWA3000_CODE(Short, Code)                                                                            \
    uint8_t tEcrRptKwa3000##Short::RptCode() const                                                           \
    {                                                                                                        \
        return Code;                                                                                         \
    }
// Name must be a quoted literal, since QStringLiteral builds the string data at compile time and
// does not accept a variable.
#define KWA3000_NAME(Short, Name)                                                                            \
    QString tEcrRptKwa3000##Short::RptName() const                                                           \
    {                                                                                                        \
        return QStringLiteral(Name);                                                                         \
    }
// Suits only a table name that is fixed at compile time. The major group, time keeping and time
// period reports choose theirs from a setting, so their TableName is written out by hand further
// down.
#define KWA3000_TABLE(Short, Name)                                                                           \
    QString tEcrRptKwa3000##Short::TableName() const                                                         \
    {                                                                                                        \
        return QStringLiteral(Name);                                                                         \
    }
// #Form turns the argument into text, so a form is named without quotes and its class need not be
// declared here. The compiler therefore does not notice a misspelt form name: KWA3000_FORM(Ej,
// TQrEcrRptKwa3000Ej) just yields the string "TQrEcrRptKwa3000Ej".
#define KWA3000_FORM(Short, Form)                                                                            \
    TReportFormClass tEcrRptKwa3000##Short::ReportFormClass() const                                          \
    {                                                                                                        \
        return TReportFormClass(QStringLiteral(#Form));                                                      \
    }
// The option window is also passed as unquoted text and is not checked by the compiler, as with
// KWA3000_FORM.
#define KWA3000_OPTIONS(Short, Form)                                                                         \
    TOptionsFormClass tEcrRptKwa3000##Short::OptionsFormClass() const                                        \
    {                                                                                                        \
        return TOptionsFormClass(QStringLiteral(#Form));                                                     \
    }
// Next is pasted into a class name, so unlike the form macros this one needs a declared report
// class: KWA3000_NEXT(Sales, Receipts) returns the address of the class reference of
// tEcrRptKwa3000Receipts. The result points at the class, not at a report object, so the caller
// has nothing to free.
#define KWA3000_NEXT(Short, Next)                                                                            \
    const TClassRef *tEcrRptKwa3000##Short::NextRptClass() const                                             \
    {                                                                                                        \
        return &tEcrRptKwa3000##Next::StaticClass();                                                         \
    }

// The forwarders of a class whose decoding comes from its tKwa3000RptDecoding.
#define KWA3000_DECODED(Short)                                                                               \
    tKwa3000RptDecoding &tEcrRptKwa3000##Short::Decoding() const                                             \
    {                                                                                                        \
        if (!m_decoding)                                                                                     \
            m_decoding = MakeKwa3000RptDecoding(const_cast<tEcrRptKwa3000##Short &>(*this));                 \
        return *m_decoding;                                                                                  \
    }                                                                                                        \
    int16_t tEcrRptKwa3000##Short::PrgRecSize() const                                                        \
    {                                                                                                        \
        return Decoding().PrgRecSize();                                                                      \
    }                                                                                                        \
    int16_t tEcrRptKwa3000##Short::TrailerBytes() const                                                      \
    {                                                                                                        \
        return Decoding().TrailerBytes();                                                                    \
    }                                                                                                        \
    int16_t tEcrRptKwa3000##Short::HeaderBytes() const                                                       \
    {                                                                                                        \
        return Decoding().HeaderBytes();                                                                     \
    }                                                                                                        \
    int16_t tEcrRptKwa3000##Short::RecsPerBlock() const                                                      \
    {                                                                                                        \
        return Decoding().RecsPerBlock();                                                                    \
    }                                                                                                        \
    kwa::db::TableDef tEcrRptKwa3000##Short::DescribeTable() const                                           \
    {                                                                                                        \
        return Decoding().DescribeTable();                                                                   \
    }                                                                                                        \
    void tEcrRptKwa3000##Short::DecodeRecord(                                                                \
        kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position)                     \
    {                                                                                                        \
        Decoding().DecodeRecord(table, buffer, recordIndex, position);                                       \
    }                                                                                                        \
    void tEcrRptKwa3000##Short::DecodeBlock(kwa::db::Table &table, const TRecBuffer &buffer)                 \
    {                                                                                                        \
        Decoding().DecodeBlock(table, buffer);                                                               \
    }                                                                                                        \
    void tEcrRptKwa3000##Short::AfterReadTransfer(TWorkFile &file)                                           \
    {                                                                                                        \
        Decoding().AfterReadTransfer(file);                                                                  \
    }                                                                                                        \
    void tEcrRptKwa3000##Short::Present(bool print, int32_t pollId)                                          \
    {                                                                                                        \
        Decoding().Present(print, pollId);                                                                   \
    }                                                                                                        \
    void tEcrRptKwa3000##Short::SetSQLGroupList()                                                            \
    {                                                                                                        \
        m_SQLGroupList = Decoding().ConsolidationGroupList();                                                \
    }                                                                                                        \
    void tEcrRptKwa3000##Short::SetSQLFieldsList()                                                           \
    {                                                                                                        \
        m_SQLFieldsList = Decoding().ConsolidationFieldsList();                                              \
    }                                                                                                        \
    void tEcrRptKwa3000##Short::SetSQLSumFieldsList()                                                        \
    {                                                                                                        \
        m_SQLSumFieldsList = Decoding().ConsolidationSumFieldsList();                                        \
    }

namespace {

// Holds the single table of makers, keyed by report class name. It is returned by reference
// because RegisterKwa3000RptDecoding inserts into the same table that MakeKwa3000RptDecoding
// searches.
QHash<QString, TKwa3000RptDecodingMaker> &DecodingMakers()
{
    // A static inside the function is built on the first call, so a registration made while other
    // translation units are still initialising their globals finds a constructed table. A global
    // at namespace scope would depend on the initialisation order.
    static QHash<QString, TKwa3000RptDecodingMaker> makers;
    return makers;
}

// The decoding registered for the report's class or its nearest ancestor;
// the base behaviour when there is none.
std::unique_ptr<tKwa3000RptDecoding> MakeKwa3000RptDecoding(tEcrRptKwa3000 &report)
{
    // Bound as const, so that the search cannot alter the shared table.
    const auto &makers = DecodingMakers();
    // Starts at the object's own class and climbs until Parent() gives null, so the most specific
    // registration wins. With a maker only for tEcrRptKwa3000TimePeriod, a tEcrRptKwa3000TpTrack1
    // object tries its own name, then tEcrRptKwa3000TpEatIn, then finds the one of
    // tEcrRptKwa3000TimePeriod.
    for (const TClassRef *cls = &report.ClassType(); cls; cls = cls->Parent()) {
        const auto found = makers.constFind(cls->Name());
        // *found tests whether the std::function holds a target. An empty maker counts as no
        // registration and the climb goes on; calling it would throw std::bad_function_call. A
        // maker that is called must return an object, because Decoding() dereferences the result
        // without testing it.
        if (found != makers.constEnd() && *found)
            return (*found)(report);
    }
    // The plain tKwa3000RptDecoding sends each call back to the 3000 base, so Decoding() has an
    // object to return even for a class nobody registered.
    return std::make_unique<tKwa3000RptDecoding>(report);
}

// "Value" of a settings section, read afresh at every call (default false).
bool settingsValue(const QString &section)
{
    // Nothing is cached, so a changed setting takes effect at the next call. It also means that
    // two calls within one operation can give different answers if the setting changes between
    // them; code that needs one consistent answer has to keep the first.
    return OpenSettingsFile(section)->readBool(QStringLiteral("Value"), false);
}

// The long table names of the major group, time keeping and time period
// reports.
bool longTableNames()
{
    // One switch governs all three tables, so they change between long and short names together.
    // Nothing here renames a table that already exists under the other name.
    return settingsValue(QStringLiteral("Quelby"));
}

} // namespace

// Each line below defines an override that the class declares in the header with the matching
// KWA3000_RPT_ macro; add or remove the two together, or the build fails. What a class lacks here
// it inherits: tEcrRptKwa3000TpTrack1 has its own code 0x3A and name, takes its option window from
// tEcrRptKwa3000TpEatIn and its form and table from tEcrRptKwa3000TimePeriod. The 224 and 303
// classes repeat NEXT to stay within their variant: without its own line tEcrRptKwa3000Fncl224
// would go on to tEcrRptKwa3000Sales instead of tEcrRptKwa3000Sales224.
KWA3000_CODE(Cashier, 0x22)
KWA3000_NAME(Cashier, "Cashier")
KWA3000_FORM(Cashier, TQrEcrRptKwa3000Cshr)

KWA3000_CODE(Coupon, 0x2C)
KWA3000_NAME(Coupon, "Coupon")
KWA3000_FORM(Coupon, TQrEcrRptKwa3000Cpn)

KWA3000_CODE(ClkPnchs, 0x50)
KWA3000_NAME(ClkPnchs, "Clock Punches")
KWA3000_FORM(ClkPnchs, TQrEcrRptKwa3000ClrkPnchs)

KWA3000_CODE(DayShift, 0x3C)
KWA3000_NAME(DayShift, "Day Shift")
KWA3000_FORM(DayShift, TQrEcrRptKwa3000DayShift)
KWA3000_OPTIONS(DayShift, TfmEcrRptOptKwa3000DayShft)

KWA3000_TABLE(DayShift303, "tEcrRptKwa3000DaySh303")

KWA3000_CODE(Ej, 0x60)
KWA3000_NAME(Ej, "Electronic Journal")
KWA3000_FORM(Ej, TQrEcrRptKwa3000Ej)
KWA3000_OPTIONS(Ej, TfmEcrRptOptKwa3000Ej)

KWA3000_CODE(Invt, 0x2F)
KWA3000_NAME(Invt, "Inventory")
KWA3000_FORM(Invt, TQrEcrRptKwa3000Invt)
KWA3000_OPTIONS(Invt, TfmEcrRptOptKwa3000NonCnsRpts)

KWA3000_CODE(MajorGroup, 0x2A)
KWA3000_NAME(MajorGroup, "Major Group")

KWA3000_CODE(Financial, 0x21)
KWA3000_NAME(Financial, "Financial")
KWA3000_TABLE(Financial, "tEcrRptKwa3000Financial")
KWA3000_NEXT(Financial, Sales)

KWA3000_NEXT(Fncl224, Sales224)

KWA3000_NEXT(Fncl303, Sales303)

KWA3000_NAME(Sales, "Sales")
KWA3000_TABLE(Sales, "tEcrRptKwa3000Sales")
KWA3000_FORM(Sales, TQrEcrRptKwa3000Sales)
KWA3000_NEXT(Sales, Receipts)

KWA3000_NEXT(Sales224, Rcpts224)

KWA3000_NEXT(Sales303, Rcpts303)

KWA3000_NAME(Receipts, "Receipts")
KWA3000_TABLE(Receipts, "tEcrRptKwa3000Receipts")
KWA3000_FORM(Receipts, TQrEcrRptKwa3000Receipts)
KWA3000_NEXT(Receipts, Memo)

KWA3000_NEXT(Rcpts224, Memo224)

KWA3000_NEXT(Rcpts303, Memo303)

KWA3000_NAME(Memo, "Memo")
KWA3000_TABLE(Memo, "tEcrRptKwa3000Memo")
KWA3000_FORM(Memo, TQrEcrRptKwa3000Memo)
KWA3000_NEXT(Memo, SysBal)

KWA3000_NEXT(Memo224, SysBal224)

KWA3000_NEXT(Memo303, SysBal303)

KWA3000_NAME(SysBal, "System Balancing")
KWA3000_TABLE(SysBal, "tEcrRptKwa3000SysBal")
KWA3000_FORM(SysBal, TQrEcrRptKwa3000SysBal)
KWA3000_NEXT(SysBal, TblSrvc)

KWA3000_NEXT(SysBal224, TblSrvc224)

KWA3000_NEXT(SysBal303, TblSrvc303)

KWA3000_NAME(TblSrvc, "Table Service")
KWA3000_TABLE(TblSrvc, "tEcrRptKwa3000TblSrvc")
KWA3000_FORM(TblSrvc, TQrEcrRptKwa3000TblSrvc)

KWA3000_TABLE(TblSrvc303, "tEcrRptKwa3000TblSrvc303")

KWA3000_NAME(Lane12, "Open Orders")
KWA3000_TABLE(Lane12, "tEcrRptKwa3000Lane12")
KWA3000_FORM(Lane12, TQrEcrRptKwa3000Trk12)
KWA3000_OPTIONS(Lane12, TfmEcrRptOptKwa3000NonCnsRpts)

KWA3000_CODE(OpnOrdTrk1, 0x40)
KWA3000_NAME(OpnOrdTrk1, "Open Orders Track 1")

KWA3000_CODE(OpnOrdTrk2, 0x41)
KWA3000_NAME(OpnOrdTrk2, "Open Orders Track 2")

KWA3000_CODE(OpnOrdTrk3, 0x42)
KWA3000_NAME(OpnOrdTrk3, "Open Orders Track 3")
KWA3000_TABLE(OpnOrdTrk3, "tEcrRptKwa3000OpnOrd3")
KWA3000_FORM(OpnOrdTrk3, TQrEcrRptKwa3000OpnOrd3)
KWA3000_OPTIONS(OpnOrdTrk3, TfmEcrRptOptKwa3000NonCnsRpts)

KWA3000_CODE(PLU, 0x26)
KWA3000_NAME(PLU, "PLU")
KWA3000_FORM(PLU, TQrEcrRptKwa3000Plu)

KWA3000_NAME(PLUBySubGroup, "PLU By Subgroup")
KWA3000_FORM(PLUBySubGroup, TQrEcrRptKwa3000PluBySubGroup)

KWA3000_CODE(ProductMix, 0x2B)
KWA3000_NAME(ProductMix, "Product Mix")
KWA3000_TABLE(ProductMix, "tEcrRptKwa3000ProdMix")
KWA3000_FORM(ProductMix, TQrEcrRptKwa3000PMix)

KWA3000_NAME(ProductProjection, "Product Projection")
KWA3000_TABLE(ProductProjection, "tEcrRptKwa3000ProdPrj")
KWA3000_FORM(ProductProjection, TQrEcrRptKwa3000PProj)
KWA3000_OPTIONS(ProductProjection, TfmEcrRptOptKwa3000NonCnsRpts)

KWA3000_CODE(PrdPrjSun, 0x31)
KWA3000_NAME(PrdPrjSun, "Prod. Prjctn Sun")

KWA3000_CODE(PrdPrjMon, 0x32)
KWA3000_NAME(PrdPrjMon, "Prod. Prjctn Mon")

KWA3000_CODE(PrdPrjTue, 0x33)
KWA3000_NAME(PrdPrjTue, "Prod. Prjctn Tue")

KWA3000_CODE(PrdPrjWed, 0x34)
KWA3000_NAME(PrdPrjWed, "Prod. Prjctn Wed")

KWA3000_CODE(PrdPrjThu, 0x35)
KWA3000_NAME(PrdPrjThu, "Prod. Prjctn Thu")

KWA3000_CODE(PrdPrjFri, 0x36)
KWA3000_NAME(PrdPrjFri, "Prod. Prjctn Fri")

KWA3000_CODE(PrdPrjSat, 0x37)
KWA3000_NAME(PrdPrjSat, "Prod. Prjctn Sat")

KWA3000_CODE(SalesLabor, 0x2D)
KWA3000_NAME(SalesLabor, "Sales And Labor")
KWA3000_TABLE(SalesLabor, "tEcrRptKwa3000SalesLab")
KWA3000_FORM(SalesLabor, TQrEcrRptKwa3000SlsLbr)

KWA3000_CODE(SpcItmStk, 0x3D)
KWA3000_NAME(SpcItmStk, "Special Item Stock")
KWA3000_FORM(SpcItmStk, TQrEcrRptKwa3000SplItmStk)
KWA3000_OPTIONS(SpcItmStk, TfmEcrRptOptKwa3000NonCnsRpts)

KWA3000_CODE(SubGroup, 0x29)
KWA3000_NAME(SubGroup, "Sub Group Report")
KWA3000_FORM(SubGroup, TQrEcrRptKwa3000SubGrp)

KWA3000_CODE(TimeKeeping, 0x51)
KWA3000_NAME(TimeKeeping, "Time Keeping")
KWA3000_FORM(TimeKeeping, TQrEcrRptKwa3000TimeKpng)
KWA3000_OPTIONS(TimeKeeping, TfmEcrRptOptKwa3000TimeKpng)

KWA3000_CODE(TimeKeepingZ2, 0x52)
KWA3000_NAME(TimeKeepingZ2, "Time Keeping Z2")
KWA3000_OPTIONS(TimeKeepingZ2, TfmEcrRptOptKwa3000TimeKpngZ2Z3)

KWA3000_CODE(TimeKeepingZ3, 0x53)
KWA3000_NAME(TimeKeepingZ3, "Time Keeping Z3")

KWA3000_CODE(TimePeriod, 0x23)
KWA3000_NAME(TimePeriod, "Time Period")
KWA3000_FORM(TimePeriod, TQrEcrRptKwa3000TimePrd)
KWA3000_OPTIONS(TimePeriod, TfmEcrRptOptKwa3000TimePrd)

KWA3000_CODE(TpEatIn, 0x38)
KWA3000_NAME(TpEatIn, "Time Period Eat In")
KWA3000_OPTIONS(TpEatIn, TfmEcrRptOptKwa3000)

KWA3000_CODE(TpTakeOut, 0x39)
KWA3000_NAME(TpTakeOut, "Time Period Take Out")

KWA3000_CODE(TpTrack1, 0x3A)
KWA3000_NAME(TpTrack1, "Time Period Track 1")

KWA3000_CODE(TpTrack2, 0x3B)
KWA3000_NAME(TpTrack2, "Time Period Track 2")

KWA3000_CODE(TpGrp, 0x24)
KWA3000_NAME(TpGrp, "Time Period Group")
KWA3000_FORM(TpGrp, TQrEcrRptKwa3000TimePrdGrp)

// ---------------------------------------------------------------------------
// Decodings

tKwa3000RptDecoding::~tKwa3000RptDecoding() = default;

// These defaults are independent of one another: a decoding that overrides some of them keeps the
// base behaviour for the rest.
int16_t tKwa3000RptDecoding::PrgRecSize() const
{
    // The tEcrRptKwa3000:: qualifier switches off virtual dispatch and is essential in all these
    // defaults. A plain m_report.PrgRecSize() would reach the report's forwarder, which calls
    // Decoding().PrgRecSize(), which comes back here, and so on until the stack is exhausted. For
    // the same reason an override that wants the base result should call
    // tKwa3000RptDecoding::PrgRecSize(), not Report().PrgRecSize().
    return m_report.tEcrRptKwa3000::PrgRecSize();
}

int16_t tKwa3000RptDecoding::TrailerBytes() const
{
    return m_report.tEcrRptKwa3000::TrailerBytes();
}

int16_t tKwa3000RptDecoding::HeaderBytes() const
{
    return m_report.tEcrRptKwa3000::HeaderBytes();
}

int16_t tKwa3000RptDecoding::RecsPerBlock() const
{
    return m_report.tEcrRptKwa3000::RecsPerBlock();
}

// Replacing the table description does not replace the code that fills the table. A decoding with
// columns of its own has to see to it that DecodeRecord or DecodeBlock matches them.
kwa::db::TableDef tKwa3000RptDecoding::DescribeTable() const
{
    return m_report.tEcrRptKwa3000::DescribeTable();
}

// position is passed on by reference, so whatever the base does to it is seen by the caller; an
// override shares that same variable.
void tKwa3000RptDecoding::DecodeRecord(
    kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position)
{
    m_report.tEcrRptKwa3000::DecodeRecord(table, buffer, recordIndex, position);
}

// Only this one call is bound to the base. Virtual calls the base makes on the report from inside
// it still go to the report's forwarders and from there to this decoding, so overrides of the
// other steps remain in force.
void tKwa3000RptDecoding::DecodeBlock(kwa::db::Table &table, const TRecBuffer &buffer)
{
    m_report.tEcrRptKwa3000::DecodeBlock(table, buffer);
}

// The base works on the caller's own TWorkFile object, not on a copy.
void tKwa3000RptDecoding::AfterReadTransfer(TWorkFile &file)
{
    m_report.tEcrRptKwa3000::AfterReadTransfer(file);
}

// No value is different from an empty list: nullopt says that the report supplies no grouping,
// while an empty QStringList would be a supplied list without fields. SetSQLGroupList stores the
// answer unchanged in the report's m_SQLGroupList.
std::optional<QStringList> tKwa3000RptDecoding::ConsolidationGroupList() const
{
    return std::nullopt;
}

// Stored by SetSQLSumFieldsList, with the same distinction between no value and an empty list.
std::optional<QStringList> tKwa3000RptDecoding::ConsolidationSumFieldsList() const
{
    return std::nullopt;
}

// Stored by SetSQLFieldsList. The three lists are asked for separately, so a decoding that
// supports consolidation has to override each one it wants to supply.
std::optional<QStringList> tKwa3000RptDecoding::ConsolidationFieldsList() const
{
    return std::nullopt;
}

// Reached when a report class or its descendants have no presentation of their own in the
// decoding; the print flag and poll id go to the base unchanged.
void tKwa3000RptDecoding::Present(bool print, int32_t pollId)
{
    m_report.tEcrRptKwa3000::Present(print, pollId);
}

// The name is matched exactly, including case, and is not checked against the known classes. A
// misspelt name gives no error: the search misses it and the report falls back to an ancestor's
// decoding or the base behaviour. Registering an empty maker effectively withdraws the earlier one
// for that name.
void RegisterKwa3000RptDecoding(const QString &className, TKwa3000RptDecodingMaker maker)
{
    // insert overwrites the value of an existing key, which is what makes a second registration
    // replace the first. The maker was taken by value, so it can be moved into the table.
    DecodingMakers().insert(className, std::move(maker));
}

// One line for each class derived directly from tEcrRptKwa3000, matching KWA3000_RPT_DECODED in
// the header. Descendants get no line: they inherit the forwarders and m_decoding, yet can still
// have a decoding of their own, because the maker is looked up by the object's actual class. Thus
// a tEcrRptKwa3000Cshr303 object runs the Cashier forwarders but uses a maker registered for
// tEcrRptKwa3000Cshr303 if there is one. Decoding() is const and creates the object on demand,
// hence the mutable member and the const_cast.
KWA3000_DECODED(Cashier)
KWA3000_DECODED(Coupon)
KWA3000_DECODED(ClkPnchs)
KWA3000_DECODED(DayShift)
KWA3000_DECODED(Ej)
KWA3000_DECODED(Invt)
KWA3000_DECODED(MajorGroup)
KWA3000_DECODED(Financial)
KWA3000_DECODED(Sales)
KWA3000_DECODED(Receipts)
KWA3000_DECODED(Memo)
KWA3000_DECODED(SysBal)
KWA3000_DECODED(TblSrvc)
KWA3000_DECODED(Lane12)
KWA3000_DECODED(OpnOrdTrk3)
KWA3000_DECODED(PLU)
KWA3000_DECODED(ProductMix)
KWA3000_DECODED(ProductProjection)
KWA3000_DECODED(SalesLabor)
KWA3000_DECODED(SpcItmStk)
KWA3000_DECODED(SubGroup)
KWA3000_DECODED(TimeKeeping)
KWA3000_DECODED(TimePeriod)
KWA3000_DECODED(TpGrp)

QString tEcrRptKwa3000MajorGroup::TableName() const
{
    return longTableNames() ? QStringLiteral("tEcrRptKwa3000MajorGroup")
                            : QStringLiteral("tEcrRptKwa3000MajGroup");
}

// The form depends on a different section from the table name, so the two vary independently: with
// "Quelby" true and "Quorvel" false the report uses the long table name together with
// TQrEcrRptKwa3000MjrGrp. KWA3000_FORM cannot express this, since it fixes one name at compile
// time.
TReportFormClass tEcrRptKwa3000MajorGroup::ReportFormClass() const
{
    return TReportFormClass(settingsValue(QStringLiteral("Quorvel"))
            ? QStringLiteral("TQrEcrRptKwa3000MjrGrp2")
            : QStringLiteral("TQrEcrRptKwa3000MjrGrp"));
}

// The Z2 and Z3 classes inherit this, so all three time keeping reports answer with the same table
// name.
QString tEcrRptKwa3000TimeKeeping::TableName() const
{
    return longTableNames() ? QStringLiteral("tEcrRptKwa3000TimeKeeping")
                            : QStringLiteral("tEcrRptKwa3000TimeKeep");
}

// Inherited by the eat in, take out and track reports, which thereby share this table.
// tEcrRptKwa3000TpGrp derives directly from tEcrRptKwa3000 and so is not affected by this choice.
QString tEcrRptKwa3000TimePeriod::TableName() const
{
    return longTableNames() ? QStringLiteral("tEcrRptKwa3000TimePeriod")
                            : QStringLiteral("tEcrRptKwa3000TimePer");
}

// Registers only the classes; the makers of their decodings arrive separately through
// RegisterKwa3000RptDecoding.
void RegisterKwa3000ReportClasses()
{
    // A plain flag is enough because everything runs on one thread.
    static bool done = false;
    if (done)
        return;
    // Set before the work starts, so a nested call made during registration returns at once
    // instead of registering the classes again. It also means that a run cut short by an exception
    // is not repeated by a later call.
    done = true;
    RegisterEcrRptKwa3000Classes();
    // The list is kept by hand: a report class added to the header must be added here too, as
    // nothing else in this function would register it. Classes that override nothing, such as
    // tEcrRptKwa3000Cshr303 and tEcrRptKwa3000OpnOrdTrk1V4, are listed as well, because stored
    // records can carry their names. Each parent stands before its descendants; keep that order
    // when adding one.
    for (const TClassRef *cls : {
             &tEcrRptKwa3000Cashier::StaticClass(),
             &tEcrRptKwa3000Cshr303::StaticClass(),
             &tEcrRptKwa3000Coupon::StaticClass(),
             &tEcrRptKwa3000ClkPnchs::StaticClass(),
             &tEcrRptKwa3000DayShift::StaticClass(),
             &tEcrRptKwa3000DayShift303::StaticClass(),
             &tEcrRptKwa3000Ej::StaticClass(),
             &tEcrRptKwa3000Invt::StaticClass(),
             &tEcrRptKwa3000MajorGroup::StaticClass(),
             &tEcrRptKwa3000Financial::StaticClass(),
             &tEcrRptKwa3000Fncl224::StaticClass(),
             &tEcrRptKwa3000Fncl303::StaticClass(),
             &tEcrRptKwa3000Sales::StaticClass(),
             &tEcrRptKwa3000Sales224::StaticClass(),
             &tEcrRptKwa3000Sales303::StaticClass(),
             &tEcrRptKwa3000Receipts::StaticClass(),
             &tEcrRptKwa3000Rcpts224::StaticClass(),
             &tEcrRptKwa3000Rcpts303::StaticClass(),
             &tEcrRptKwa3000Memo::StaticClass(),
             &tEcrRptKwa3000Memo224::StaticClass(),
             &tEcrRptKwa3000Memo303::StaticClass(),
             &tEcrRptKwa3000SysBal::StaticClass(),
             &tEcrRptKwa3000SysBal224::StaticClass(),
             &tEcrRptKwa3000SysBal303::StaticClass(),
             &tEcrRptKwa3000TblSrvc::StaticClass(),
             &tEcrRptKwa3000TblSrvc224::StaticClass(),
             &tEcrRptKwa3000TblSrvc303::StaticClass(),
             &tEcrRptKwa3000Lane12::StaticClass(),
             &tEcrRptKwa3000OpnOrdTrk1::StaticClass(),
             &tEcrRptKwa3000OpnOrdTrk1V4::StaticClass(),
             &tEcrRptKwa3000OpnOrdTrk2::StaticClass(),
             &tEcrRptKwa3000OpnOrdTrk2V4::StaticClass(),
             &tEcrRptKwa3000OpnOrdTrk3::StaticClass(),
             &tEcrRptKwa3000PLU::StaticClass(),
             &tEcrRptKwa3000PLUBySubGroup::StaticClass(),
             &tEcrRptKwa3000ProductMix::StaticClass(),
             &tEcrRptKwa3000ProductProjection::StaticClass(),
             &tEcrRptKwa3000PrdPrjSun::StaticClass(),
             &tEcrRptKwa3000PrdPrjMon::StaticClass(),
             &tEcrRptKwa3000PrdPrjTue::StaticClass(),
             &tEcrRptKwa3000PrdPrjWed::StaticClass(),
             &tEcrRptKwa3000PrdPrjThu::StaticClass(),
             &tEcrRptKwa3000PrdPrjFri::StaticClass(),
             &tEcrRptKwa3000PrdPrjSat::StaticClass(),
             &tEcrRptKwa3000SalesLabor::StaticClass(),
             &tEcrRptKwa3000SpcItmStk::StaticClass(),
             &tEcrRptKwa3000SubGroup::StaticClass(),
             &tEcrRptKwa3000TimeKeeping::StaticClass(),
             &tEcrRptKwa3000TimeKeepingZ2::StaticClass(),
             &tEcrRptKwa3000TimeKeepingZ3::StaticClass(),
             &tEcrRptKwa3000TimePeriod::StaticClass(),
             &tEcrRptKwa3000TpEatIn::StaticClass(),
             &tEcrRptKwa3000TpTakeOut::StaticClass(),
             &tEcrRptKwa3000TpTrack1::StaticClass(),
             &tEcrRptKwa3000TpTrack2::StaticClass(),
             &tEcrRptKwa3000TpGrp::StaticClass(),
         })
        RegisterRptStreamable(*cls);
}
