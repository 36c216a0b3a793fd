#pragma once

#include "reportdata/kwa3000_report_decoding.h"

// The cashier report (tEcrRptKwa3000Cashier, tEcrRptKwa3000Cshr303) and the
// day/shift report (tEcrRptKwa3000DayShift, tEcrRptKwa3000DayShift303) of the
// Kwa 3000 register: one 763-byte record per cashier or day/shift memory, two
// a block, of signed packed BCD amount/count pairs; the 303 classes (firmware
// 3.03 to 3.05) add "Debit Card" and 6 bytes read past (778 bytes). One row
// each, keyed by "Poll Id" and "Memory Number" ("Day Shift Id" for day/shift),
// with "Name" copied from the employee table ("tEcrPrgKwa3000Employee", key
// "Number") or "Undefined".
class tKwa3000CashierDecoding : public tKwa3000ReportDecoding
{
public:
    tKwa3000CashierDecoding(tEcrRptKwa3000 &report, bool dayShift, bool debitCard);

    int16_t PrgRecSize() const override;
    int16_t RecsPerBlock() const override;
    kwa::db::TableDef DescribeTable() const override;
    void DecodeRecord(kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position) override;
    // The cashier form TQrEcrRptKwa3000Cshr with the report descriptor, print
    // control (by firmware), function key and major group tables; the
    // day/shift form TQrEcrRptKwa3000DayShift with the same but print control.
    void Present(bool print, int32_t pollId) override;

    // The employee program and its table (NamePrg, NameTable).
    TProgramNameTable Names;

private:
    bool m_dayShift;
    bool m_debitCard;
};

// The items of the cashier record in record order (763 bytes).
const TCountTotalLayout &CashierLayout();

void RegisterCashierDecodings();
