/*
 * Looks up names by number in the program tables of a register driver. The functions at the end
 * choose the program class, some by driver class or ROM name, and return a TPrgNames that has
 * opened nothing yet. The first Name, Table or Available call finds the program object and opens
 * its table, which is then reused until Close or destruction.
 */
#include "registers/prg_names.h"

#include "platform/db/table.h"
#include "registers/ecr.h"
#include "registers/ecr_prg.h"

namespace {

const QString Num = QStringLiteral("Number");
const QString Descriptor = QStringLiteral("Descriptor");

QString DriverClass(const TObject *ecr)
{
    return ecr ? ecr->ClassName() : QString();
}

} // namespace

// The driver pointer is only stored here and used at the first lookup, so the driver must still
// exist then.
TPrgNames::TPrgNames(const TObject *ecr, QString className, QString keyField, QString nameField)
    : m_ecr(ecr)
    , m_className(std::move(className))
    , m_keyField(std::move(keyField))
    , m_nameField(std::move(nameField))
{ }

TPrgNames::TPrgNames(TPrgNames &&other) noexcept
    : m_ecr(other.m_ecr)
    , m_className(std::move(other.m_className))
    , m_keyField(std::move(other.m_keyField))
    , m_nameField(std::move(other.m_nameField))
    , m_prg(other.m_prg)
    , m_table(other.m_table)
{
    // Without clearing these, the destructor of the moved-from object would close the table that
    // this one now uses.
    other.m_prg = nullptr;
    other.m_table = nullptr;
}

TPrgNames::~TPrgNames()
{
    Close();
}

bool TPrgNames::Available()
{
    if (m_table)
        return true;
    // A failed search is not remembered, so the next call tries again.
    m_prg = tEcr::FindPrgByClassName(m_ecr, m_className);
    if (!m_prg)
        return false;
    kwa::db::Table *table = nullptr;
    m_prg->OpenTable(table);
    m_table = table;
    return m_table != nullptr;
}

QString TPrgNames::Name(int64_t key, const QString &fallback)
{
    if (!Available())
        return fallback;
    // The table may have been closed since Available first obtained it, so it is reopened before
    // the search.
    if (!m_table->isOpen())
        m_table->open();
    if (!m_table->findKey({QVariant(qlonglong(key))}))
        return fallback;
    // A record found with an empty name returns that empty name, not the fallback.
    return m_table->fieldByName(m_nameField).asString();
}

kwa::db::Table *TPrgNames::Table()
{
    return Available() ? m_table : nullptr;
}

void TPrgNames::Close()
{
    if (m_table) {
        // The destructor runs this too, and an exception leaving it would end the program.
        try {
            m_table->close();
        } catch (...) { }
    }
    m_table = nullptr;
    m_prg = nullptr;
}

TPrgNames SubGroupNames(const TObject *ecr)
{
    return TPrgNames(ecr, QStringLiteral("tEcrPrgKwa3000Groups"), Num, Descriptor);
}

TPrgNames MajorGroupNames(const TObject *ecr)
{
    return TPrgNames(ecr, QStringLiteral("tEcrPrgKwa3000MajGrp"), Num, Descriptor);
}

TPrgNames ReportDescriptorNames(const TObject *ecr)
{
    // The class name is compared exactly; a null driver has an empty name and gets the general
    // table.
    const bool v221 = DriverClass(ecr) == QLatin1String("tEcrKwa3000V0221");
    return TPrgNames(ecr,
        v221 ? QStringLiteral("tEcrPrgKwa3000RptDesc221") : QStringLiteral("tEcrPrgKwa3000RptDesc"), Num,
        Descriptor);
}

TPrgNames EmployeeNames(const TObject *ecr)
{
    return TPrgNames(ecr, QStringLiteral("tEcrPrgKwa3000Employee"), Num, QStringLiteral("Name"));
}

TPrgNames JobCodeNames(const TObject *ecr)
{
    const QString driver = DriverClass(ecr);
    const bool v304
        = driver == QLatin1String("tEcrKwa3000V0304") || driver == QLatin1String("tEcrKwa3000V0305");
    return TPrgNames(ecr,
        v304 ? QStringLiteral("tEcrPrgKwa3000JobCodes304") : QStringLiteral("tEcrPrgKwa3000JobCodes"), Num,
        Descriptor);
}

TPrgNames CouponNames(const TObject *ecr)
{
    QString rom;
    // The type check must precede the cast. Without a tEcr the ROM name stays empty, which selects
    // tEcrPrgKwa3000Coupon.
    if (ecr && ecr->Is<tEcr>())
        rom = static_cast<const tEcr *>(ecr)->RomName();
    const bool v224 = rom == QLatin1String("2.21 Not Recommended") || rom == QLatin1String("2.23")
        || rom == QLatin1String("2.24");
    return TPrgNames(ecr,
        v224 ? QStringLiteral("tEcrPrgKwa3000Coupon224") : QStringLiteral("tEcrPrgKwa3000Coupon"), Num,
        Descriptor);
}

TPrgNames ProductMixNames(const TObject *ecr)
{
    return TPrgNames(ecr, QStringLiteral("tEcrPrgKwa3000ProductMix"), Num, Descriptor);
}
