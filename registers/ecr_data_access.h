#pragma once

#include <QString>
#include <QStringList>

// The field maps through which a register driver answers other programs (the
// DDE server): which program or report table holds the data, and under which
// field names. A driver fills them in its virtual Get...Fields operations
// (tEcr and tEcrKwa3000); the lists, poll readers and table information of
// tEcr read the tables through them. An empty class name means the model has
// no such table.

// Items: GetPLUPrgFields, GetPLU2APrgFields, GetUPCPrgFields.
struct TPLUPrgFields
{
    QString PrgClass;
    QString CodeField;
    QString DescField;
    QStringList PriceFields;
    QString CodeField2;
    int Number = 0;
    QString Spare1;
    QString Spare2;
    QString NegativeField;
    QString SubGroupField;
    QString Spare3;
    QString ScaleField;
    QString FlagType;
};

// Item polls: GetPLURptFields, GetPLURpt2AFields.
struct TPLURptFields
{
    QString RptClass;
    QString CodeField;
    QString FilterField; // rows whose filter field is not 1 are skipped
    QString CountField;
    QString TotalField;
    QString WasteField;
    QString PromoField;
};

// The financial report: GetFnclRptFields. Fields holds the prefixed field
// names ("Sales-Item Sales Total", ...) followed by four lines: the report
// class, the firmware number, the firmware name and its first four
// characters; Count is the number of names.
struct TFnclRptFields
{
    QString RptClass;
    bool Flag = false;
    QStringList Fields;
    int Count = 0;
};

// Groups: GetGroupPrgFields, GetGroupPrg2AFields.
struct TGroupPrgFields
{
    QString PrgClass;
    QString CodeField;
    QString DescField;
};

// Group polls: GetGroupRptFields, GetGroupRpt2AFields.
struct TGroupRptFields
{
    QString RptClass;
    QString CodeField;
    QString TotalField;
};

// Employees: GetEmplPrgFields.
struct TEmplPrgFields
{
    QString PrgClass;
    QString NumberField;
    QStringList JobFields;
    QString NameField;
};

// Time keeping polls: GetEmplRptFields.
struct TEmplRptFields
{
    QString RptClass;
    bool JobsFromRow = false; // job codes come from the row, else the job's position
    QString EmployeeField;
    QStringList JobFields;
    QString RegularField;
    QString OvertimeField;
    bool Hundredths = false; // minutes are the fraction times 100, else times 60
};

// The financial report class of a firmware name: the first four characters
// read as a number times 100, rounded (0 when no number): 226 and 302 give
// "tEcrRptKwa3000Financial", 303 to 305 "tEcrRptKwa3000Fncl303", any other
// "tEcrRptKwa3000Fncl224".
int FirmwareNumber(const QString &romName);
QString Kwa3000FinancialClass(int firmwareNumber);
// The 146 prefixed names of the financial field map of the Kwa 3000.
QStringList Kwa3000FinancialFieldNames();
// The time of a time-keeping entry, "HH:MM" with at least two digits each.
QString TimeKeepingEntry(int hours, int minutes);
