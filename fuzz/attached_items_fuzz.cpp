// Fuzz target: the items attached to the end of the program file. The input is
// the program file; the harness puts right the stream checks of the trailers
// and item headers it finds (the fuzzer would hardly hit them), and the
// session "PreReleaseData" is extracted into files and into a stream. Either
// works or raises the attachment errors; nothing is ever written outside the
// extraction folder.
#include "app/exe_attachment.h"
#include "fuzz/fuzz_support.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>

#include <cstdlib>

namespace {

QString root;

uint32_t u32(const QByteArray &bytes, qint64 at)
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= uint32_t(uint8_t(bytes[at + i])) << (8 * i);
    return value;
}

// Puts the check of the frame of `size` bytes at `at` right.
void fixFrame(QByteArray &bytes, qint64 at, int size)
{
    const uint32_t check = AttachmentChecksum(bytes.constData() + at, size - 8);
    for (int i = 0; i < 4; ++i)
        bytes[at + size - 8 + i] = char((check >> (8 * i)) & 0xFF);
}

QByteArray withChecks(QByteArray bytes)
{
    qint64 trailerAt = bytes.size() - JrtTrailerSize;
    for (int session = 0; session < 4 && trailerAt >= 0; ++session) {
        fixFrame(bytes, trailerAt, JrtTrailerSize);
        const qint64 first = u32(bytes, trailerAt + 62);
        const uint32_t count = u32(bytes, trailerAt + 70);
        qint64 at = first;
        for (uint32_t item = 0; item < count && item < 16 && at >= 0 && at + JrtItemHeaderSize <= trailerAt; ++item) {
            fixFrame(bytes, at, JrtItemHeaderSize);
            at += JrtItemHeaderSize + qint64(u32(bytes, at + 520));
        }
        if (first > trailerAt)
            break;
        trailerAt = first - JrtTrailerSize;
    }
    return bytes;
}

// Only the program file and the extraction folder "out" may be in the root.
void checkRoot()
{
    for (QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
             QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString relative = QDir(root).relativeFilePath(it.next());
        if (relative != QStringLiteral("prog.exe") && relative != QStringLiteral("out")
            && !relative.startsWith(QStringLiteral("out/")))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    root = kwa::fuzz::MakeRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString exe = kwa::fuzz::WriteFile(QStringLiteral("prog.exe"), withChecks(kwa::fuzz::Bytes(data, size)));
    QDir(root + QStringLiteral("/out")).removeRecursively();
    QDir().mkpath(root + QStringLiteral("/out"));

    TJrtExeAttachment attachment;
    attachment.SetExeFile(exe);
    attachment.ExtractPath = root + QStringLiteral("/out");
    try {
        attachment.Extract(QStringLiteral("PreReleaseData"));
    } catch (const EJrtError &) {
    }
    checkRoot();

    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    attachment.SetTargetStream(&buffer);
    try {
        attachment.Extract(QStringLiteral("PreReleaseData"));
    } catch (const EJrtError &) {
    }
    checkRoot();
    return 0;
}
