// Fuzz target: a work file as the link leaves it for a report to decode. The
// blocks are read as the report base reads them, the header block checked for
// its length and its fields decoded, every later block cut into records of an
// inventory report (35 bytes, at most 50 a block) whose fields are decoded.
// Damaged files raise the work file's or the codec's errors, nothing else.
#include "fuzz/fuzz_support.h"
#include "registers/ecr_rpt_kwa3000.h"
#include "registers/link_frames.h"
#include "registers/work_file.h"

#include <cstring>

namespace {

constexpr int HeaderDataBytes = 36;
constexpr int InventoryRecord = 35;
constexpr int InventoryPerBlock = 50;

void decodeBlock(tEcrRptKwa3000 &report, int blockNumber, const QByteArray &block)
{
    TRecBuffer buffer {};
    std::memcpy(buffer.data(), block.constData(), size_t(block.size()));
    const int start = kwa::link::ReceivedDataStart;
    if (blockNumber == 1) {
        if (report.CheckBlockSize(int(block.size()), HeaderDataBytes, 1) != 1)
            return;
        report.DecodeText(buffer, 5, 1);
        report.DecodeBcd(buffer, 7, 1, false);
        report.DecodeBcd(buffer, 8, 1, false);
        report.DecodeBcd(buffer, 9, 1, false);
        report.DecodeBcd(buffer, 10, 2, true);
        report.DecodeBcd(buffer, 12, 2, false);
        report.DecodeBcd(buffer, 15, 1, false);
        report.DecodeText(buffer, 16, 24);
        return;
    }
    const int count = report.CheckBlockSize(int(block.size()), InventoryRecord, InventoryPerBlock);
    for (int i = 0; i < count; ++i) {
        const int at = start + i * InventoryRecord;
        report.DecodeBcd(buffer, at, 2, false);
        report.DecodeText(buffer, at + 2, 12);
        report.DecodeBcd(buffer, at + 14, 5, true);
        report.DecodeBcd(buffer, at + 19, 4, true);
        try {
            report.DecodeBcdDate(buffer, at + 23, 3, 1);
        } catch (const EConvertError &) {
        }
        report.DecodeBits(buffer, at + 26, 0, 8);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    kwa::fuzz::MakeRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = kwa::fuzz::WriteFile(QStringLiteral("KwaparlanWORKFILE1.ECR"), kwa::fuzz::Bytes(data, size));
    TWorkFile file(path);
    tEcrRptKwa3000 report;
    try {
        file.OpenRead();
        file.ReadCount();
        QByteArray block;
        for (int number = 1; !file.AtEnd() && number <= 1000; ++number) {
            file.ReadBlock(block);
            try {
                decodeBlock(report, number, block);
            } catch (const ERecMismatch &) {
            }
        }
    } catch (const EInOutError &) {
    }
    file.Close();
    return 0;
}
