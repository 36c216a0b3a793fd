#pragma once

#include "programming/kwa3000_data_modules.h"
#include "programming/prg_table_layout.h"
#include "registers/kwa3000_program_classes.h"

#include <QHash>
#include <QStringList>
#include <QVariant>

#include <memory>

class TWorkFile;

// The register's serial devices (program 29): one block whose data holds the
// three printer tables (Kitchen, Receipt, Journal; 79 bytes each from data
// byte 0) and then the RS-232 record (from data byte 237):
//
//   122 bytes  firmware 2.24 to 3.02 (and the unsupported 0.77 to 2.20)
//   116 bytes  firmware 2.21 to 2.23, 4.02, 4.03
//   124 bytes  firmware 3.03 (the 122-byte fields, the card fields left out)
//              and 3.04, 3.05 (every field, the debit card reader included)
//
// The RS-232 configuration heads the transfer and writes its record first;
// the printer table, linked after it, re-reads the block, writes its three
// records before it and marks the block with the record count 9 (11 with the
// 3.03 family). The printer table holds exactly three rows: a send with any
// other count is refused (ETableRowCount). A firmware without printer tables
// (no linked program in its driver) sends zero bytes in their place, and a
// receive names the bytes that came there otherwise.
//
// The 116-byte record ends before the credit-card flags at offset 116: they
// are neither sent nor read, and a receive keeps the values the table held.
//
// Six coded fields are shown as words (RS232CodeText, RS232CodeFromText).
//
// Everything runs on the program's one thread.
namespace kwa::prg {

class tEcrPrgKwa3000RS232Config : public TLayoutPrg<::tEcrPrgKwa3000RS232Config>
{
    KWA_OBJECT(tEcrPrgKwa3000RS232Config, TLayoutPrg<::tEcrPrgKwa3000RS232Config>)

public:
    explicit tEcrPrgKwa3000RS232Config(TObject *owner = nullptr)
        : TLayoutPrg(owner)
    { }
    ~tEcrPrgKwa3000RS232Config() override;
    const TableLayout &Layout() const override;
    // The table object is a table component of a data module of the
    // program's own (TdmEcrPrgKwa3000RS232Config; the 3.04 one for the 3.04
    // record), which shows the coded fields and switches as words
    // (InstallRS232Texts) each time the table opens.
    void CreateTableObject() override;
    TdmEcrPrgKwa3000RS232Config *DataModule() const { return m_dataModule.get(); }
    // The card fields the record does not carry read as 0.
    void DecodeRecord(
        kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position) override;

private:
    std::unique_ptr<TdmEcrPrgKwa3000RS232Config> m_dataModule;
};

// The 116-byte record: the credit-card flags keep their stored values.
class tEcrPrgKwa3000RS232Config221 : public tEcrPrgKwa3000RS232Config
{
    KWA_OBJECT(tEcrPrgKwa3000RS232Config221, tEcrPrgKwa3000RS232Config)

public:
    explicit tEcrPrgKwa3000RS232Config221(TObject *owner = nullptr)
        : tEcrPrgKwa3000RS232Config(owner)
    { }
    const TableLayout &Layout() const override;
    const TClassRef *LinkedPrgClass() const override;
    void DecodeRecord(
        kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position) override;
    void ReadTransferFile(TWorkFile &file) override;

private:
    // The flags of the row before the receive, while a receive runs.
    QVariantList m_keptFlags;
};

class tEcrPrgKwa3000RS232Config303 : public tEcrPrgKwa3000RS232Config
{
    KWA_OBJECT(tEcrPrgKwa3000RS232Config303, tEcrPrgKwa3000RS232Config)

public:
    explicit tEcrPrgKwa3000RS232Config303(TObject *owner = nullptr)
        : tEcrPrgKwa3000RS232Config(owner)
    { }
    const TableLayout &Layout() const override;
    const TClassRef *LinkedPrgClass() const override;
};

class tEcrPrgKwa3000RS232Config305 : public tEcrPrgKwa3000RS232Config303
{
    KWA_OBJECT(tEcrPrgKwa3000RS232Config305, tEcrPrgKwa3000RS232Config303)

public:
    explicit tEcrPrgKwa3000RS232Config305(TObject *owner = nullptr)
        : tEcrPrgKwa3000RS232Config303(owner)
    { }
    const TableLayout &Layout() const override;
};

class tEcrPrgKwa3000PrntrTbl : public TLayoutPrg<::tEcrPrgKwa3000PrntrTbl>
{
    KWA_OBJECT(tEcrPrgKwa3000PrntrTbl, TLayoutPrg<::tEcrPrgKwa3000PrntrTbl>)

public:
    explicit tEcrPrgKwa3000PrntrTbl(TObject *owner = nullptr)
        : TLayoutPrg(owner)
    { }
    const TableLayout &Layout() const override;
};

KWA_PRG_LAYOUT_CLASS(tEcrPrgKwa3000PrntrTbl221, tEcrPrgKwa3000PrntrTbl)
KWA_PRG_LAYOUT_CLASS(tEcrPrgKwa3000PrntrTbl303, tEcrPrgKwa3000PrntrTbl)

// The words of a coded field ("Printer Type1", "printer Type2", "printer
// Type3", "KVS Method", "BaseWeight", "Rounding"; names compared without
// regard to case), in code order; empty for any other field.
QStringList RS232CodeWords(const QString &field);
// The text a coded field shows: empty for a null field or a code without a
// word.
QString RS232CodeText(const QString &field, const QVariant &code);
// The code a text gives the field: the first word (in code order) that
// contains the trimmed text, without regard to case; `current` (unchanged)
// when the field is null or no word contains the text.
QVariant RS232CodeFromText(const QString &field, const QString &text, const QVariant &current);

// The texts of an open RS-232 table: the six coded fields as their words,
// and "ScaleEnable" ("Enabled;Disabled"), "ScaleAuto" ("Automatic
// Entry;Manual Entry") and "ManualEntry" ("Allowed;Disallowed") through
// BooleanTexts.
void InstallRS232Texts(kwa::db::Table &table);

// Shows a Logical field as one of two words and takes a typed text back: an
// empty text empties the field; otherwise the text, without regard to case,
// as the start of the false word, else of the true word. Any other text is
// refused with an Exception naming the field.
void BooleanTexts(kwa::db::Field field, const QString &trueText, const QString &falseText);

void RegisterKwa3000RS232Config();

} // namespace kwa::prg
