// Fuzz target: what the installer reads from its set-up folder: the archive
// "files.1" (head, header chain and the files' zlib streams), the
// self-extractor trailer at the end of a program, and the remote file list
// "filelist.lst". The input is each of them in turn. Reading raises the
// installer's errors or works; every file of the archive is extracted, and
// nothing is ever written outside the extraction folder; a file list that
// reads writes back to the same records.
#include "fuzz/fuzz_support.h"
#include "installer/bmwl_compress.h"
#include "installer/install_run.h"

#include <QDir>
#include <QDirIterator>

#include <cstdlib>
#include <cstring>

using namespace kwa::installer;

namespace {

QString root;

// Only the input and the extraction folder "out" may be in the root.
void checkRoot()
{
    for (QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
             QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString relative = QDir(root).relativeFilePath(it.next());
        if (relative != QStringLiteral("files.1") && relative != QStringLiteral("out")
            && !relative.startsWith(QStringLiteral("out/")))
            std::abort();
    }
}

bool sameRecords(const QList<TRemoteFileRecord> &a, const QList<TRemoteFileRecord> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].Size != b[i].Size || std::memcmp(&a[i].Date, &b[i].Date, sizeof(double)) != 0
            || a[i].Name != b[i].Name || a[i].Version != b[i].Version)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    root = kwa::fuzz::MakeRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = kwa::fuzz::Bytes(data, size);
    QDir(root + QStringLiteral("/out")).removeRecursively();
    const QString path = kwa::fuzz::WriteFile(QStringLiteral("files.1"), bytes);

    try {
        TBmwlCompress archive;
        archive.SetCompressedFile(QStringLiteral("C:\\files.1"));
        archive.ExtractDirectory = QStringLiteral("C:\\out");
        const int count = archive.FileCount();
        for (int i = 0; i < count && i < 64; ++i) {
            try {
                archive.ExtractUniqueId(archive.Headers().GetFileHeaders(i).UniqueID());
            } catch (const Exception &) {
            }
        }
    } catch (const Exception &) {
    }
    checkRoot();

    try {
        TSelfExtractTrailer::read(path);
    } catch (const Exception &) {
    }
    if (const auto trailer = TSelfExtractTrailer::decode(bytes.right(TSelfExtractTrailer::Size))) {
        if (TSelfExtractTrailer::decode(trailer->encode()).has_value() == false)
            std::abort();
    }

    try {
        const QList<TRemoteFileRecord> records = DecodeRemoteFileList(bytes, QStringLiteral("filelist.lst"));
        if (!sameRecords(DecodeRemoteFileList(EncodeRemoteFileList(records), QStringLiteral("filelist.lst")), records))
            std::abort();
    } catch (const Exception &) {
    }
    return 0;
}
