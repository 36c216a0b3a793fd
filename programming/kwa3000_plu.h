#pragma once

#include "programming/dm_ecr_prg_kwa3000_plu.h"
#include "programming/field_rules.h"
#include "programming/prg_table_layout.h"
#include "registers/kwa3000_program_classes.h"

#include <QHash>
#include <QList>
#include <memory>
#include <optional>

class TWorkFile;

// The register's items (PLUs) and look-ups, which travel together under
// program code 11 (10 for a PLU Replace, which the register takes as a new
// item memory), and the PC's own dated sale price lists.
//
// Receiving: every block is decoded by both the item and the look-up program;
// item records carry codes 1 to 998999 and become rows numbered by their slot
// in the register's memory ("Memory Number": (block - 1) x 40 + place + 1,
// gaps kept); look-up records carry 999000 + their number; a code 0 is an
// empty slot.
//
// Sending: the items go out in memory order, 40 records of 50 bytes a block,
// the look-ups after them. While a sale list is in force its price replaces
// an item's regular price in the record sent (the table keeps the regular
// price). While the items were renumbered on the PC ("PLUReplace" /
// "MustSendReplace" set), a PLU send is refused with its message and nothing
// is sent, until a PLU Replace was written.
//
// Item Booleans show and take "Yes" and "No" (CndmntTyp "Chain" and
// "Table"); a look-up's type shows and takes "FUNCTION", "PLU" and "MLU".
namespace kwa::prg {

// The item codec shared by the item program and the PLU Replace.
template<class Base> class TPluPrg : public TLayoutPrg<Base>
{
public:
    explicit TPluPrg(TObject *owner = nullptr)
        : TLayoutPrg<Base>(owner)
    { }
    ~TPluPrg() override;
    const TableLayout &Layout() const override;
    // The program's table is the item table of its data module.
    void CreateTableObject() override;
    // The data module, made by the first OpenTable; null before.
    TdmEcrPrgKwa3000Plu *DataModule() const { return m_dataModule.get(); }
    void DecodeBlock(kwa::db::Table &table, const TRecBuffer &buffer) override;
    void EncodeRecord(TRecBuffer &buffer, kwa::db::Table &table, int recordIndex, int &position) override;
    void WriteTransferFile(TWorkFile &file, bool newFile) override;
    // The record's rules, the discount categories of the register among
    // them (counted once a send, at its start).
    void CheckRecord(kwa::db::Table &table) override;

protected:
    // Checks MustSendReplace (the item program) or clears it (PLU Replace).
    virtual void BeforeSend() = 0;
    virtual void AfterSend() { }

private:
    std::unique_ptr<TdmEcrPrgKwa3000Plu> m_dataModule;
    // Sale prices in hundredths by item code, read at the first record of a
    // send; unset until then.
    std::optional<QHash<qint64, qint64>> m_salePrices;
    // The rules of the send under way; unset outside a send.
    std::optional<RuleSource> m_sendRules;
};

class tEcrPrgKwa3000PLU : public TPluPrg<::tEcrPrgKwa3000PLU>
{
    KWA_OBJECT(tEcrPrgKwa3000PLU, TPluPrg<::tEcrPrgKwa3000PLU>)

public:
    explicit tEcrPrgKwa3000PLU(TObject *owner = nullptr)
        : TPluPrg(owner)
    { }

protected:
    void BeforeSend() override;
};

class tEcrPrgKwa3000PLUReplace : public TPluPrg<::tEcrPrgKwa3000PLUReplace>
{
    KWA_OBJECT(tEcrPrgKwa3000PLUReplace, TPluPrg<::tEcrPrgKwa3000PLUReplace>)

public:
    explicit tEcrPrgKwa3000PLUReplace(TObject *owner = nullptr)
        : TPluPrg(owner)
    { }
    tEcrPrgCapSet PrgCapSet() const override { return tEcrPrgCapSet(EcrPrgSend) | EcrPrgNotSendAll; }
    TMaintFormClass MaintFormClass() const override { return {}; }

protected:
    void BeforeSend() override { }
    void AfterSend() override;
};

class tEcrPrgKwa3000Lkup : public TLayoutPrg<::tEcrPrgKwa3000Lkup>
{
    KWA_OBJECT(tEcrPrgKwa3000Lkup, TLayoutPrg<::tEcrPrgKwa3000Lkup>)

public:
    explicit tEcrPrgKwa3000Lkup(TObject *owner = nullptr)
        : TLayoutPrg(owner)
    { }
    ~tEcrPrgKwa3000Lkup() override;
    const TableLayout &Layout() const override;
    // Opens the register's item table first (so that it exists), then takes
    // the look-up table of a data module of its own.
    void CreateTableObject() override;
    TdmEcrPrgKwa3000Plu *DataModule() const { return m_dataModule.get(); }
    void DecodeBlock(kwa::db::Table &table, const TRecBuffer &buffer) override;
    void DecodeRecord(kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position) override;
    void EncodeRecord(TRecBuffer &buffer, kwa::db::Table &table, int recordIndex, int &position) override;
    void ReadTransferFile(TWorkFile &file) override;
    // Once every block is decoded: tells the receive of each look-up that a
    // send writes at another place than the one it came at (the place read
    // from the blocks the look-ups' own write builds, in its cursor's
    // order), of the bytes of each that a send writes otherwise than they
    // came, and of each look-up the send refuses.
    void AfterReadTransfer(TWorkFile &file) override;

private:
    std::unique_ptr<TdmEcrPrgKwa3000Plu> m_dataModule;
    // While a receive tells what a send writes back otherwise: the look-ups
    // by number, with the record they came at (from 1, counted over the
    // items' blocks as the items' Memory Numbers are) and their bytes; the
    // last record the items took; the table the rows were decoded into.
    struct ReceivedLookup
    {
        qint64 record = 0;
        QByteArray bytes;
    };
    QHash<qint64, ReceivedLookup> m_receivedLookups;
    qint64 m_lastItemRecord = 0;
    std::shared_ptr<kwa::db::Database> m_decodedInto;
    QString m_decodedTable;
};

class tEcrPrgKwa3000PLUSale : public ::tEcrPrgKwa3000PLUSale
{
    KWA_OBJECT(tEcrPrgKwa3000PLUSale, ::tEcrPrgKwa3000PLUSale)

public:
    explicit tEcrPrgKwa3000PLUSale(TObject *owner = nullptr)
        : ::tEcrPrgKwa3000PLUSale(owner)
    { }
    QString TableName() const override { return QStringLiteral("tEcrPrgKwa3000PLUSale"); }
    tEcrPrgCapSet PrgCapSet() const override { return tEcrPrgCapSet(EcrPrgMaint); }
    TMaintFormClass MaintFormClass() const override { return TMaintFormClass(QStringLiteral("TFrmEcrPrgMntGrd")); }
    TDetailFormClass DetailFormClass() const override
    {
        return TDetailFormClass(QStringLiteral("TfrmEcrPrgKwa3000PLUSale"));
    }
    kwa::db::TableDef DescribeTable() override;
};

// One item of a sale list.
struct SaleListItem
{
    qint64 code = 0;
    QString descriptor;
    double regularPrice = 0;
    double salePrice = 0;
};
// The "List Items" text of a sale list: the count, then four lines per item
// (code, descriptor, regular and sale price, the prices in the fixed form
// "0.99").
QByteArray SaleListItemsText(const QList<SaleListItem> &items);
// Reads a "List Items" text; prices in the fixed form or in the currency
// text of older lists ("$0.99", "1,234.50", "0,99"). Lines that do not fit
// are skipped.
QList<SaleListItem> ReadSaleListItems(const QByteArray &text);
// A price text in either form; nullopt when it is none.
std::optional<double> ParsePriceText(const QString &text);

// The look-up type as text and back ("FUNCTION", "PLU", "MLU").
QString LookupTypeText(const QVariant &stored);
// The type a typed text sets; nullopt leaves the value as it was.
std::optional<int> LookupTypeFromText(const QString &text);

// Settings of the item tables.
bool MustSendReplace();
void SetMustSendReplace(bool value);

void RegisterKwa3000Plu();

} // namespace kwa::prg
