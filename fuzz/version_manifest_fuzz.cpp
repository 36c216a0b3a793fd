// Fuzz target: the version manifest beside a file. A manifest either reads or
// is no manifest; what reads is written beside another file, and that one
// reads as the same version information.
#include "fuzz/fuzz_support.h"
#include "platform/shell/version_manifest.h"

#include <cstdlib>

using kwa::shell::VersionManifest;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    kwa::fuzz::MakeRoot();
    kwa::fuzz::WriteFile(QStringLiteral("a.dll"), "a");
    kwa::fuzz::WriteFile(QStringLiteral("b.dll"), "b");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString a = kwa::fuzz::WriteFile(QStringLiteral("a.dll.version"), kwa::fuzz::Bytes(data, size));
    const std::optional<VersionManifest> read = VersionManifest::read(a.chopped(8));
    if (!read)
        return 0;
    const QString b = a.chopped(13) + QStringLiteral("b.dll");
    if (!read->write(b))
        std::abort();
    const std::optional<VersionManifest> back = VersionManifest::read(b);
    if (!back || back->fileVersion != read->fileVersion || back->productVersion != read->productVersion
        || back->fileOS != read->fileOS || back->fileType != read->fileType || back->fileSubType != read->fileSubType
        || back->translations != read->translations || back->strings != read->strings)
        std::abort();
    return 0;
}
