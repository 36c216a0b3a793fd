#pragma once

#include "programming/prg_table_layout.h"
#include "registers/kwa3000_program_classes.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The four tax tables (program 15): one 166-byte record each, all four in one
// block, numbered by their place. A table taxes by a percentage ("Max Non-Tax
// Amt", "Tax Percent") or, tables 1 and 2, by a break-point table ("Tax Calc
// First Num", "Tax Calc Second Num", "Max Non Tax", "First Tax" and the
// breaks).
//
// The break-point list travels as 72 positions of two bytes: the
// non-repeating breaks, the separator 0xFF 0xFF, the repeating breaks, the
// terminator 0xFF 0xFF, then zeros (an empty list: 0xFF 0xFF 0xFF 0xFF). The
// row keeps the breaks without the marks in "Break 01" to "Break 72" and the
// number of non-repeating breaks in "Flag"; a "Flag" of 0 sends the empty
// list.
//
// The functions below are the checks and conversions of the tax table's
// window, usable without it.
namespace kwa::prg {

class tEcrPrgKwa3000TaxTable : public TLayoutPrg<::tEcrPrgKwa3000TaxTable>
{
    KWA_OBJECT(tEcrPrgKwa3000TaxTable, TLayoutPrg<::tEcrPrgKwa3000TaxTable>)

public:
    static constexpr int Positions = 72;

    explicit tEcrPrgKwa3000TaxTable(TObject *owner = nullptr)
        : TLayoutPrg(owner)
    { }
    const TableLayout &Layout() const override;
    void DecodeRecord(
        kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position) override;
    void EncodeRecord(TRecBuffer &buffer, kwa::db::Table &table, int recordIndex, int &position) override;
    // A free place: zero values and the empty break list, as a new table's
    // row sends it (zero bytes would carry a break list without its marks).
    void EncodeBlankRecord(TRecBuffer &buffer, int position) override;

private:
    // While a receive decodes: tells it of a break list the send would write
    // back as other bytes (named by the first break position that differs).
    void NoteBreaksNotSentBack(kwa::db::Table &table, const TRecBuffer &buffer, int position);
};

// The name of break field n (1 to 72): "Break 01" .. "Break 72".
QString TaxBreakField(int n);

// The choices of the tax type list for a table number ("1" to "4"; the list
// of tables 1 and 2 for any other).
QStringList TaxTypeChoices(int tableNumber);
// The text the list shows for a type and table number; empty for a type
// outside 1 to 3.
QString TaxTypeText(int type, int tableNumber);
// The type a list text stands for (compared in capitals), or nothing.
std::optional<int> TaxTypeFromText(const QString &text);
// Whether a table of this type and number uses the break-point fields.
bool UsesBreakTable(int type, int tableNumber);

// A correction of a value the user left: the value it becomes and the
// message shown; no message when the value stands.
struct TaxCheck
{
    QString field;
    double value = 0;
    QString message;
};
// The first of the four amounts ("Max Non-Tax Amt" 99.99, "Tax Percent"
// 99.999, "Max Non Tax" 99.99, "First Tax" 99.99, in that order) that lies
// above its limit, or nothing.
std::optional<TaxCheck> CheckTaxAmounts(
    double maxNonTaxAmt, double taxPercent, double maxNonTax, double firstTax);

// The check of one break cell left by the user, against the breaks' rule
// (programming/field_rules.h: `least` LeastTaxBreak, `most` MostTaxBreak): a
// text that is no integer (empty included) becomes "1" with "Not a valid
// integer value"; above the most it becomes the most with "Max Value is 99";
// below the least, the least with "Min Value is -999". `message` is empty
// when the text stands.
struct BreakCellCheck
{
    QString text;
    QString message;
};
BreakCellCheck CheckBreakCell(const QString &text, int least, int most);

// The breaks of the two lists, as the window holds them: rows up to the first
// empty or "0" cell count.
int CountBreaks(const QStringList &cells);
// The most breaks a row holds.
constexpr int MostTaxBreaks = 70;
// The message OK shows when the two lists hold more breaks than a row keeps;
// empty when they fit.
QString CheckBreakTotal(const QStringList &nonRepeat, const QStringList &repeat);

// A row's break list: "Break 01" onwards and "Flag".
struct TaxBreaks
{
    QList<int> breaks; // MostTaxBreaks values, 0 where unused
    int flag = 0;
};
// The row's list from the two lists of the window: the non-repeating breaks,
// then the repeating ones. "Flag" is the number of non-repeating breaks
// whenever the list holds any break; 0 for an empty list.
TaxBreaks BreaksFromLists(const QStringList &nonRepeat, const QStringList &repeat);
// The cells of the two lists from a row's list: breaks 1 to "Flag" go to the
// non-repeating list, the others up to break 70 to the repeating one (65535,
// the "none" value, as "0"); both empty when "Break 01" is 65535.
void ListsFromBreaks(const TaxBreaks &row, QStringList &nonRepeat, QStringList &repeat);

void RegisterKwa3000TaxTable();

} // namespace kwa::prg
