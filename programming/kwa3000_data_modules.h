#pragma once

#include <QObject>

class tEcrPrg;

namespace kwa::db {
class Table;
}

// The data modules of the register program tables that keep their table
// object in a module: plain holders of the table components the programs take
// as their tables (SetPrgTable), each putting the display texts of its fields
// on its tables every time they open (a table drops them when it closes).
//
// A module is made by its program's CreateTableObject, records the program
// and belongs to it (the program lets the table go before the module is
// freed). The module made last of each kind is reachable through the
// functions below, null once it is gone. One thread.
namespace kwa::prg {

// The report descriptors: tblEcrPrgKwa3000RptDesc.
class TdmEcrPrgKwa3000 : public QObject
{
    Q_OBJECT

public:
    explicit TdmEcrPrgKwa3000(tEcrPrg &program, QObject *parent = nullptr);
    ~TdmEcrPrgKwa3000() override;

    tEcrPrg &Prg() const { return m_program; }
    kwa::db::Table *tblEcrPrgKwa3000RptDesc() const { return m_rptDesc; }

private:
    tEcrPrg &m_program;
    kwa::db::Table *m_rptDesc;
};

// The RS-232 configuration: tblEcrPrgKwa3000RS232Config for the 122, 116
// and 124-byte records, tblEcrPrgKwa3000RS232Config305 for the 3.04 one
// (the same table of the machine). Both show the coded fields and switches
// as words (InstallRS232Texts).
class TdmEcrPrgKwa3000RS232Config : public QObject
{
    Q_OBJECT

public:
    explicit TdmEcrPrgKwa3000RS232Config(tEcrPrg &program, QObject *parent = nullptr);
    ~TdmEcrPrgKwa3000RS232Config() override;

    tEcrPrg &Prg() const { return m_program; }
    kwa::db::Table *tblEcrPrgKwa3000RS232Config() const { return m_config; }
    kwa::db::Table *tblEcrPrgKwa3000RS232Config305() const { return m_config305; }

private:
    tEcrPrg &m_program;
    kwa::db::Table *m_config;
    kwa::db::Table *m_config305;
};

// The card reader: tblEcrPrgKwa3000CardReader, its switches shown as words
// (InstallCardReaderTexts).
class TdmEcrPrgKwa3000CrdRdr : public QObject
{
    Q_OBJECT

public:
    explicit TdmEcrPrgKwa3000CrdRdr(tEcrPrg &program, QObject *parent = nullptr);
    ~TdmEcrPrgKwa3000CrdRdr() override;

    tEcrPrg &Prg() const { return m_program; }
    kwa::db::Table *tblEcrPrgKwa3000CardReader() const { return m_table; }

private:
    tEcrPrg &m_program;
    kwa::db::Table *m_table;
};

// The condiment tables: tblEcrPrgKwa3000CondimentTables, "Done" shown as
// "Done " or "Not Done" and "Mult" as "Yes" or "No"
// (InstallCondimentTableTexts).
class TdmEcrPrgKwa3000CondTables : public QObject
{
    Q_OBJECT

public:
    explicit TdmEcrPrgKwa3000CondTables(tEcrPrg &program, QObject *parent = nullptr);
    ~TdmEcrPrgKwa3000CondTables() override;

    tEcrPrg &Prg() const { return m_program; }
    kwa::db::Table *tblEcrPrgKwa3000CondimentTables() const { return m_table; }

private:
    tEcrPrg &m_program;
    kwa::db::Table *m_table;
};

TdmEcrPrgKwa3000 *dmEcrPrgKwa3000();
TdmEcrPrgKwa3000RS232Config *dmEcrPrgKwa3000RS232Config();
TdmEcrPrgKwa3000CrdRdr *dmEcrPrgKwa3000CrdRdr();
TdmEcrPrgKwa3000CondTables *dmEcrPrgKwa3000CondTables();

} // namespace kwa::prg
