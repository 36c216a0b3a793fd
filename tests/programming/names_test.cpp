/*
 * Checks the lookups that turn a number into a name from a driver's program table, and the masking
 * of secret fields. The first test edits rows through the fixture and then reads them through the
 * lookups, so each edit must precede the lookup that expects it. The second tries the masking
 * functions on plain strings, then on an open employee table, where shown text and stored value
 * are compared.
 */
#include "programming/secret_fields.h"
#include "registers/prg_names.h"
#include "tests/programming/programming_test_support.h"

// The names other parts of the program read from the program tables, and the
// secrets that listings and exports mask.

namespace {

class NamesTest : public ProgrammingTest
{
};

TEST_F(NamesTest, LookupsFindTheFirmwaresTableAndRow)
{
    // Rows are edited by place from 0 but names are asked for by number, so the edit of row 4 is
    // what Name(5) returns.
    tEcr &v221 = Driver(QStringLiteral("tEcrKwa3000V0221"));
    EditRow(Program(v221, QStringLiteral("tEcrPrgKwa3000RptDesc221")), 4,
        {{QStringLiteral("Descriptor"), QStringLiteral("NET SALES")}});
    {
        TPrgNames descriptors = ReportDescriptorNames(&v221);
        EXPECT_EQ(descriptors.ClassName(), QStringLiteral("tEcrPrgKwa3000RptDesc221"));
        EXPECT_EQ(descriptors.Name(5), QStringLiteral("NET SALES"));
        // An untouched row answers with its default of twelve zeros; a number without a row, here
        // 100, answers "Undefined".
        EXPECT_EQ(descriptors.Name(6), QStringLiteral("000000000000"));
        EXPECT_EQ(descriptors.Name(100), QStringLiteral("Undefined"));
    }
    // The same table for a later firmware.
    tEcr &v302 = Driver(QStringLiteral("tEcrKwa3000V0302"));
    EXPECT_EQ(ReportDescriptorNames(&v302).ClassName(), QStringLiteral("tEcrPrgKwa3000RptDesc"));
    // Nothing was edited through this driver: the name written through the 2.21 class comes back,
    // so both classes read the same stored table.
    EXPECT_EQ(ReportDescriptorNames(&v302).Name(5), QStringLiteral("NET SALES"));

    SetRows(Program(v302, QStringLiteral("tEcrPrgKwa3000Employee")),
        {{{QStringLiteral("Number"), 3}, {QStringLiteral("Name"), QStringLiteral("ANNA")}}});
    EXPECT_EQ(EmployeeNames(&v302).Name(3), QStringLiteral("ANNA"));
    EXPECT_EQ(EmployeeNames(&v302).Name(4, QStringLiteral("?")), QStringLiteral("?"));

    EditRow(Program(v302, QStringLiteral("tEcrPrgKwa3000MajGrp")), 1,
        {{QStringLiteral("Descriptor"), QStringLiteral("DRINKS")}});
    EXPECT_EQ(MajorGroupNames(&v302).Name(2), QStringLiteral("DRINKS"));
    EXPECT_EQ(SubGroupNames(&v302).Name(99), QStringLiteral("000000000000"));

    tEcr &v305 = Driver(QStringLiteral("tEcrKwa3000V0305"));
    EXPECT_EQ(JobCodeNames(&v305).ClassName(), QStringLiteral("tEcrPrgKwa3000JobCodes304"));
    EXPECT_EQ(JobCodeNames(&v305).Name(20), QStringLiteral("0000000000"));
    EXPECT_EQ(JobCodeNames(&v302).ClassName(), QStringLiteral("tEcrPrgKwa3000JobCodes"));

    // Coupons by firmware name; a firmware without coupons names none.
    EXPECT_EQ(CouponNames(&Driver(QStringLiteral("tEcrKwa3000V0223"))).ClassName(),
        QStringLiteral("tEcrPrgKwa3000Coupon224"));
    // With no table, or no driver at all, Name still answers "Undefined" instead of failing.
    TPrgNames none = CouponNames(&Driver(QStringLiteral("tEcrKwa3000V0222")));
    EXPECT_FALSE(none.Available());
    EXPECT_EQ(none.Name(1), QStringLiteral("Undefined"));
    EXPECT_EQ(ProductMixNames(nullptr).Name(1), QStringLiteral("Undefined"));
}

TEST_F(NamesTest, SecretsAreMaskedForListingsButStoredInTheClear)
{
    // The match ignores the case of the field name and a qualifier such as "Default." before the
    // table.
    EXPECT_TRUE(
        kwa::prg::IsSecretField(QStringLiteral("Default.EcrPrgKwa3000Employee"), QStringLiteral("SS NUM")));
    EXPECT_TRUE(
        kwa::prg::IsSecretField(QStringLiteral("EciBiwHoq7533ICqjc"), QStringLiteral("System Password")));
    EXPECT_FALSE(kwa::prg::IsSecretField(QStringLiteral("EcrPrgKwa3000Employee"), QStringLiteral("Name")));
    EXPECT_EQ(kwa::prg::MaskSecret(QStringLiteral("123456789")), QStringLiteral("*****6789"));
    // Beyond four characters the last four stay readable, so nine digits give five stars and 6789.
    // A text of just four is starred throughout, as it would otherwise show whole.
    EXPECT_EQ(kwa::prg::MaskSecret(QStringLiteral("1234")), QStringLiteral("****"));
    EXPECT_EQ(kwa::prg::MaskSecret(QString()), QString());

    tEcrPrg &employees
        = Program(QStringLiteral("tEcrKwa3000V0403"), QStringLiteral("tEcrPrgKwa3000Employee"));
    SetRows(employees,
        {{{QStringLiteral("Number"), 1}, {QStringLiteral("Name"), QStringLiteral("ANNA")},
            {QStringLiteral("SS Num"), 123456789.0}}});
    kwa::db::Table *table = nullptr;
    employees.OpenTable(table);
    const int ssn = table->fieldByName(QStringLiteral("SS Num")).index();
    EXPECT_EQ(kwa::prg::ExportText(*table, employees.PrgTableName(), ssn), QStringLiteral("*****6789"));
    EXPECT_EQ(kwa::prg::ExportText(*table, employees.PrgTableName(), 1), QStringLiteral("ANNA"));
    kwa::prg::MaskSecretFields(*table, employees.TableName());
    EXPECT_EQ(table->field(ssn).displayText(), QStringLiteral("*****6789"));
    // Masking changes what is displayed; text and asFloat still give all nine digits.
    EXPECT_EQ(table->field(ssn).text(), QStringLiteral("123456789"));
    EXPECT_EQ(table->field(ssn).asFloat(), 123456789.0);
    table->close();
}

} // namespace
