#pragma once

#include <QString>

#include <cstdint>

class TObject;
class tEcrPrg;

namespace kwa::db {
class Table;
}

// Names that reports, the DDE server and the exports take from a machine's
// program tables: sub and major groups, report descriptors, employees, job
// codes, coupons and product-mix groups. A lookup finds the driver's program
// of one exact class name (tEcr::FindPrgByClassName), opens its table once
// (tEcrPrg::OpenTable, so the table of the machine's program ID) and answers
// the name field of the row whose key field (the primary index) holds a key.
// A driver without that program is asked again at the next lookup, as the
// report decoders expect; the table is closed when the lookup ends.
//
//     TPrgNames employees = EmployeeNames(report->Owner());
//     row.name = employees.Name(cashierNumber);          // "Undefined" if none
//
// Everything runs on the program's one thread.
class TPrgNames
{
public:
    TPrgNames(const TObject *ecr, QString className, QString keyField, QString nameField);
    TPrgNames(TPrgNames &&other) noexcept;
    TPrgNames &operator=(TPrgNames &&other) = delete;
    TPrgNames(const TPrgNames &) = delete;
    TPrgNames &operator=(const TPrgNames &) = delete;
    ~TPrgNames();

    const QString &ClassName() const { return m_className; }
    // True once the driver's program was found and its table opened.
    bool Available();
    // The name of the row whose key equals `key`; the fallback when the driver
    // has no such program or its table no such row. The name is as stored
    // (a register text keeps its trailing blanks).
    QString Name(int64_t key, const QString &fallback = QStringLiteral("Undefined"));
    // The program's open table (null while not available), for callers that
    // read more fields of the row Name last found.
    kwa::db::Table *Table();
    // Closes the table; a later lookup opens it again.
    void Close();

private:
    const TObject *m_ecr;
    QString m_className;
    QString m_keyField;
    QString m_nameField;
    tEcrPrg *m_prg = nullptr;
    kwa::db::Table *m_table = nullptr;
};

// The lookups by what they name, with the class the driver's firmware uses.
// Sub groups: "tEcrPrgKwa3000Groups", "Number" -> "Descriptor".
TPrgNames SubGroupNames(const TObject *ecr);
// Major groups: "tEcrPrgKwa3000MajGrp", "Number" -> "Descriptor".
TPrgNames MajorGroupNames(const TObject *ecr);
// Report descriptors: "tEcrPrgKwa3000RptDesc221" on a tEcrKwa3000V0221
// driver, else "tEcrPrgKwa3000RptDesc"; "Number" -> "Descriptor".
TPrgNames ReportDescriptorNames(const TObject *ecr);
// Employees: "tEcrPrgKwa3000Employee", "Number" -> "Name".
TPrgNames EmployeeNames(const TObject *ecr);
// Job codes: "tEcrPrgKwa3000JobCodes304" on a tEcrKwa3000V0304 or V0305
// driver, else "tEcrPrgKwa3000JobCodes"; "Number" -> "Descriptor".
TPrgNames JobCodeNames(const TObject *ecr);
// Coupons: "tEcrPrgKwa3000Coupon224" when the driver's RomName is "2.21 Not
// Recommended", "2.23" or "2.24", else "tEcrPrgKwa3000Coupon";
// "Number" -> "Descriptor".
TPrgNames CouponNames(const TObject *ecr);
// Product-mix groups: "tEcrPrgKwa3000ProductMix", "Number" -> "Descriptor".
TPrgNames ProductMixNames(const TObject *ecr);
