#pragma once

#include "core/global_databases.h"
#include "platform/db/table.h"
#include "platform/dbconfig/engine_config.h"
#include "platform/paths/paths.h"
#include "registers/ecr_prg.h"
#include "registers_ui/register_windows.h"
#include "registers_ui/wait_windows.h"
#include "registers/work_file.h"
#include "tests/support/temp_root.h"

#include <QApplication>
#include <QByteArray>
#include <QList>
#include <QString>
#include <QWidget>

#include <initializer_list>

// Shared set-up of the register tests.

// The register layer shows its windows (wait and progress windows, choosers) in
// these tests.
inline const bool RegisterTestRegisterWindows = (RegisterRegisterWindows(), true);

// Makes the folder "Data" under the root and points the data alias
// ("Qd4_KWA_DATA") of the engine configuration at it; the engine's shared
// folder (where the settings files live) is made too. Answers the data folder.
inline QString ConfigureDataAlias(const TempRoot &root)
{
    root.makeDir(QStringLiteral("Program Files/Borland/Common Files/BDE"));
    const QString dataFolder = root.makeDir(QStringLiteral("Data"));
    auto config = kwa::dbconfig::EngineConfig::load();
    config.addAlias(GetDataAliasName(), QStringLiteral("PARADOX"),
        QStringLiteral("PATH:") + kwa::paths::toWindows(dataFolder));
    config.save();
    return dataFolder;
}

// Writes the work file afresh with these blocks, as the link leaves it after
// a receive, and closes it.
inline void WriteBlocks(TWorkFile &file, const QList<QByteArray> &blocks)
{
    file.Create();
    file.WriteCount(int32_t(blocks.size()));
    for (const QByteArray &block : blocks)
        file.WriteBlock(block);
    file.Close();
}

// Four-byte unsigned packed BCD amounts, one after the other.
inline QByteArray Amounts(std::initializer_list<int> amounts)
{
    QByteArray bytes;
    for (int amount : amounts)
        bytes += QByteArray::fromHex(QStringLiteral("%1").arg(amount, 8, 10, QLatin1Char('0')).toLatin1());
    return bytes;
}

// A program table of the tests with a simple fixed record layout of 11 bytes:
// the number as 3 BCD bytes, the name as 8 text bytes. Outgoing blocks: byte 0
// the block number, byte 1 the record count, records from byte 2 on, at most
// `recsInBlk` to a block. Received blocks carry their records from byte
// `receivedRecordsAt`, with `receivedOverhead` bytes of the block that are no
// record (2 and 2 for blocks laid out as the outgoing ones; whole link frames
// have their records from byte 4 and 8 bytes around them).
class tTestPrg : public tEcrPrg
{
    KWA_OBJECT(tTestPrg, tEcrPrg)

public:
    static constexpr int RecSize = 11;

    uint8_t PrgCode() const override { return code < 0 ? tEcrPrg::PrgCode() : uint8_t(code); }
    QString PrgName() const override { return name; }
    int16_t PrgRecSize() const override { return RecSize; }
    int16_t MaxRecsInBlk() const override { return int16_t(recsInBlk); }
    int DefaultRecCount() const override { return defaultRecs; }

    void DefineTable(kwa::db::TableDef &def) override
    {
        using kwa::db::FieldDef;
        using kwa::db::FieldKind;
        def.fields = {FieldDef {QStringLiteral("Number"), FieldKind::Long, 0, false},
            FieldDef {QStringLiteral("Name"), FieldKind::Alpha, 8, false}};
        def.indexes = {kwa::db::IndexDef {
            QString(), {QStringLiteral("Number")}, kwa::db::ixPrimary | kwa::db::ixUnique}};
    }
    kwa::db::TableDef DescribeTable() override
    {
        kwa::db::TableDef def = tEcrPrg::DescribeTable();
        DefineTable(def);
        return def;
    }

    void FillDefaultRecords(kwa::db::Table &table) override
    {
        ++fills;
        for (int i = 1; i <= DefaultRecCount(); ++i)
            AddRow(table, i, QStringLiteral("DEF"));
    }

    void EncodeRecord(TRecBuffer &buffer, kwa::db::Table &table, int, int &position) override
    {
        const int number = table.fieldByName(QStringLiteral("Number")).asInteger();
        if (number == failEncodeAt)
            throw Exception(QStringLiteral("cannot encode %1").arg(number));
        EncodeBcd(buffer, position, 3, false, number);
        EncodeText(buffer, position + 3, 8, table.fieldByName(QStringLiteral("Name")).asString());
        position += RecSize;
    }

    // Continues the block that is in hand when `continueBlock` is set (the
    // append case), else starts its own blocks.
    void EncodeBlock(TRecBuffer &buffer, int32_t &blkNo, kwa::db::Table &table, int32_t &blkLen) override
    {
        int position = 2;
        if (!m_started) {
            m_started = true;
            m_more = table.first();
            if (continueBlock && blkLen > 0)
                position = blkLen;
        }
        if (!m_more) {
            m_started = false;
            blkLen = 0;
            return;
        }
        int i = 0;
        while (m_more && i < MaxRecsInBlk()) {
            EncodeRecord(buffer, table, i, position);
            ++i;
            m_more = table.next();
        }
        ++blkNo;
        buffer[0] = uint8_t(blkNo);
        buffer[1] = uint8_t(i);
        blkLen = position;
    }

    void DecodeRecord(kwa::db::Table &table, const TRecBuffer &buffer, int, int &position) override
    {
        const auto number = int(DecodeBcd(buffer, position, 3, false));
        if (number == failDecodeAt)
            throw ERecMismatch(QStringLiteral("bad record %1").arg(number));
        table.fieldByName(QStringLiteral("Number")).setAsInteger(number);
        table.fieldByName(QStringLiteral("Name")).setAsString(DecodeText(buffer, position + 3, 8).trimmed());
        position += RecSize;
    }

    void DecodeBlock(kwa::db::Table &table, const TRecBuffer &buffer) override
    {
        ++decodedBlocks;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<TfmSaveProgress *>(w) && w->isVisible())
                progressSeen = true;
        const int count = CheckBlockSize(BlkLen - receivedOverhead, RecSize, MaxRecsInBlk());
        int position = receivedRecordsAt;
        for (int i = 0; i < count; ++i) {
            table.append();
            DecodeRecord(table, buffer, i, position);
            table.post();
        }
    }

    void AfterWriteTransfer(TWorkFile &file) override
    {
        if (linked)
            linked->WriteTransferFile(file, false);
    }
    void AfterReadTransfer(TWorkFile &file) override
    {
        if (linked)
            linked->ReadTransferFile(file);
    }

    static void AddRow(kwa::db::Table &table, int number, const QString &name)
    {
        table.append();
        table.fieldByName(QStringLiteral("Number")).setAsInteger(number);
        table.fieldByName(QStringLiteral("Name")).setAsString(name);
        table.post();
    }

    // The shape of the program: its code (below zero: the default), display
    // name, records per block, rows of a new table and received block layout.
    int code = -1;
    QString name = QStringLiteral("Test Items");
    int recsInBlk = 4;
    int defaultRecs = 2;
    int receivedRecordsAt = 2;
    int receivedOverhead = 2;

    // Failure hooks: the record with this number does not encode / decode.
    int failEncodeAt = -1;
    int failDecodeAt = -1;
    // EncodeBlock goes on in the block in hand instead of starting its own.
    bool continueBlock = false;
    // Written and read after this program in the same transfer file.
    tEcrPrg *linked = nullptr;

    // What the program saw: default fills, decoded blocks, a visible save
    // progress window during decoding.
    int fills = 0;
    int decodedBlocks = 0;
    bool progressSeen = false;

private:
    bool m_started = false;
    bool m_more = false;
};
