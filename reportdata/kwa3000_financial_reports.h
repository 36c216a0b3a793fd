#pragma once

#include "reportdata/kwa3000_report_decoding.h"

#include <memory>
#include <vector>

class tEcrRpt;

namespace kwa::db {
class Table;
}

// The financial report of the Kwa 3000 register and its chain.
//
// The register sends the financial report as a header block and one data
// block holding one composite record, whose length depends on the firmware
// family: 1296 bytes (base classes, firmware 2.26 and 3.02), 1290 (the 224
// classes) or 1305 (the 303 classes, firmware 3.03 to 3.05). The record holds
// five parts one after the other: Sales (409 bytes at 0), Receipts (435 at
// 409), Memo (168 at 844), System Balancing (125 at 1012) and Table Service
// (159, 153 or 168 at 1137). The financial report and each part read the same
// work file one after the other (Financial, Sales, Receipts, Memo, System
// Balancing, Table Service), each making its own poll-index row and, the parts,
// one row of their own table cut out of the record.

// Bytes of the financial record of a firmware family.
enum class TFinancialFamily
{
    Base,
    V224,
    V303,
};
int FinancialRecordBytes(TFinancialFamily family);

// The financial report itself: checks that each data block holds exactly one
// financial record and makes the poll-index row; its table
// ("tEcrRptKwa3000Financial": "Poll Id", "Dummy Field") gets a row only when
// the poll is first shown or printed. After its read it lets the parts read the
// same file; when one of them fails, the parts already stored are removed
// again, so that a financial poll is stored whole or not at all. When its own
// read failed, no part is read. A poll with more than one data block fails
// with ERecMismatch (its parts, keyed by "Poll Id", hold one row a poll).
class tKwa3000FinancialDecoding : public tKwa3000ReportDecoding
{
public:
    tKwa3000FinancialDecoding(tEcrRptKwa3000 &report, TFinancialFamily family);
    ~tKwa3000FinancialDecoding() override;

    int16_t PrgRecSize() const override;
    int16_t TrailerBytes() const override;
    kwa::db::TableDef DescribeTable() const override;
    void AfterReadTransfer(TWorkFile &file) override;
    // Builds TQrEcrRptKwa3000Financial (TQrEcrRptKwa3000Financial2 when
    // "Value" of section "Quorvel" is true) with the function key and report
    // descriptor tables and the five part tables bound, adds the financial
    // table's row of the poll when it is missing, and prints or previews it.
    void Present(bool print, int32_t pollId) override;

protected:
    void DecodeOneBlock(kwa::db::Table &table, const TRecBuffer &buffer) override;

private:
    TFinancialFamily m_family;
    // The header of the current read was decoded and no block failed.
    bool m_headerRead = false;
    bool m_blockFailed = false;
    // The part objects and tables Present made; kept until the next Present.
    std::vector<std::unique_ptr<tEcrRpt>> m_parts;
    std::vector<std::unique_ptr<kwa::db::Table>> m_partTables;
};

// One part of the financial record: its slice (HeaderBytes its offset in the
// record, TrailerBytes the rest of the record), its table keyed by "Poll Id"
// with one row per poll, and its form (TQrEcrRptKwa3000Sales, ...), which
// Present binds to the report descriptor and function key tables.
class tKwa3000FinancialPartDecoding : public tKwa3000ReportDecoding
{
public:
    tKwa3000FinancialPartDecoding(tEcrRptKwa3000 &report, const TCountTotalLayout &layout, int offset,
        TFinancialFamily family, const QString &formClass);

    int16_t PrgRecSize() const override;
    int16_t TrailerBytes() const override;
    int16_t HeaderBytes() const override;
    kwa::db::TableDef DescribeTable() const override;
    void DecodeRecord(kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position) override;
    void Present(bool print, int32_t pollId) override;

protected:
    void DecodeOneBlock(kwa::db::Table &table, const TRecBuffer &buffer) override;
    const TCountTotalLayout &Layout() const { return m_layout; }

private:
    const TCountTotalLayout &m_layout;
    int m_offset;
    TFinancialFamily m_family;
    QString m_formClass;
};

// The table service part: the base layout reads "GC Change", the 224 layout
// ends before it (its "GC Change Total" is 0), the 303 layout adds "Debit
// Card"; the layout is chosen by the exact class of the report.
class tKwa3000TableServiceDecoding : public tKwa3000FinancialPartDecoding
{
public:
    tKwa3000TableServiceDecoding(tEcrRptKwa3000 &report, TFinancialFamily family);

    int16_t PrgRecSize() const override;
    kwa::db::TableDef DescribeTable() const override;
    void DecodeRecord(kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position) override;
};

// The record layouts of the five parts (the table service layout of the 303
// family; the others end earlier).
const TCountTotalLayout &SalesLayout();
const TCountTotalLayout &ReceiptsLayout();
const TCountTotalLayout &MemoLayout();
const TCountTotalLayout &SystemBalancingLayout();
const TCountTotalLayout &TableServiceLayout();

// Registers the decodings of the financial classes and their parts.
void RegisterFinancialDecodings();
