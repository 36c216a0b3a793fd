// Fuzz target: the inventory file that the older inventory program reads.
// The input is the file as found; a poll of items (their values taken from
// the input's first bytes) is added to it. Opening either works or raises
// EInventoryFileError; a poll that fails leaves the file as it was found, and
// one that is written makes a longer file of whole records that opens again.
#include "fuzz/fuzz_support.h"
#include "reports/inventory_file.h"

#include <QFile>

#include <cstdlib>
#include <cstring>

namespace {

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int64_t valueAt(const QByteArray &bytes, int index)
{
    int64_t value = 0;
    if (bytes.size() >= (index + 1) * 8)
        std::memcpy(&value, bytes.constData() + index * 8, sizeof value);
    return value;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    kwa::fuzz::MakeRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = kwa::fuzz::Bytes(data, size);
    const QString path = kwa::fuzz::WriteFile(QStringLiteral("inv.dat"), bytes);
    TInventoryFile file;
    try {
        file.OpenInventoryFile(path);
        TInventoryPollHeader header;
        header.StoreNumber = 5;
        header.MachineNumber = int(valueAt(bytes, 0) & 0xFFFF);
        header.MachineId = QStringLiteral("Front");
        file.WritePollHeader(header);
        for (int i = 0; i < 3; ++i)
            file.WriteItemRecord(i + 1, QStringLiteral("item %1").arg(i), valueAt(bytes, 2 * i), valueAt(bytes, 2 * i + 1));
        file.CloseInventoryFile();
    } catch (const EInventoryFileError &) {
        if (contents(path) != bytes)
            std::abort();
        return 0;
    }
    const QByteArray after = contents(path);
    if (after.size() <= bytes.size() || after.size() % TInventoryFile::RecordSize != 0)
        std::abort();
    TInventoryFile again;
    again.OpenInventoryFile(path);
    again.ReadInventoryRecord(again.CurrentHeader());
    return 0;
}
