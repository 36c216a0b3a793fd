#pragma once

// The report of the benchmarks that decode and store polls: item records of
// three 4-byte BCD numbers (memory number, count, total in cents), 40 to a
// block, into a table of the items' numbers; block 1 is the poll header.
#include "platform/db/table.h"
#include "registers/ecr_rpt.h"

#include <QByteArray>
#include <QString>

class tEcrRptBenchItems : public tEcrRpt
{
    KWA_OBJECT(tEcrRptBenchItems, tEcrRpt)

public:
    static constexpr int RecordsPerBlock = 40;
    static constexpr int RecordSize = 12;

    tEcrRptBenchItems() = default;

    QString RptName() const override { return QStringLiteral("Bench Items"); }
    QString TableName() const override { return QStringLiteral("BenchItems"); }
    int16_t PrgRecSize() const override { return RecordSize; }
    kwa::db::TableDef DescribeTable() const override
    {
        using kwa::db::FieldKind;
        kwa::db::TableDef def = tEcrRpt::DescribeTable();
        def.fields = {{QStringLiteral("Poll Id"), FieldKind::Long}, {QStringLiteral("Memory Number"), FieldKind::Long},
            {QStringLiteral("Item Count"), FieldKind::Long}, {QStringLiteral("Item Total"), FieldKind::Money}};
        def.indexes = {{QString(), {QStringLiteral("Poll Id"), QStringLiteral("Memory Number")},
            kwa::db::ixPrimary | kwa::db::ixUnique}};
        return def;
    }
    void DecodeBlock(kwa::db::Table &table, const TRecBuffer &buffer) override
    {
        if (BlkNo == 1) {
            AddPollRow();
            return;
        }
        const int count = CheckBlockSize(BlkLen, RecordSize, RecordsPerBlock);
        for (int i = 0; i < count; ++i) {
            const int position = i * RecordSize;
            table.append();
            table.fieldByName(QStringLiteral("Poll Id")).setAsInteger(CurPollId);
            table.fieldByName(QStringLiteral("Memory Number")).setAsInt64(DecodeBcd(buffer, position, 4, false));
            table.fieldByName(QStringLiteral("Item Count")).setAsInt64(DecodeBcd(buffer, position + 4, 4, true));
            table.fieldByName(QStringLiteral("Item Total"))
                .setAsFloat(double(DecodeBcd(buffer, position + 8, 4, true)) / 100.0);
            table.post();
        }
    }

    // Packed BCD of 4 bytes: 8 digits, or 7 digits and the plus sign.
    static QByteArray Bcd(qint64 value, bool isSigned)
    {
        const QString digits = QStringLiteral("%1").arg(value, isSigned ? 7 : 8, 10, QLatin1Char('0'));
        return QByteArray::fromHex((isSigned ? digits + QLatin1Char('C') : digits).toLatin1());
    }
};
