// Writes an archive made by the installer's own compressor, a seed of the
// installer_archive target (corpus/installer_archive/compressor_made):
//
//   installer_archive_seed <output file>
//
// Three small files, one Compress call each with the unique ids 1, 2, 3 (the
// first replacing, the others adding, as the installer builds its archive): a
// text, an empty file and a library with a version manifest, all dated
// 14 July 2019 09:30:12 local time.
#include "fuzz/fuzz_support.h"
#include "installer/bmwl_compress.h"
#include "installer/engine_routines.h"
#include "platform/shell/version_manifest.h"

#include <QDateTime>
#include <QFile>

#include <cstdio>

using namespace kwa::installer;

namespace {

QString source(const QString &name, const QByteArray &bytes)
{
    const QString path = kwa::fuzz::WriteFile(QStringLiteral("src/") + name, bytes);
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)
        || !file.setFileTime(QDateTime(QDate(2019, 7, 14), QTime(9, 30, 12)), QFileDevice::FileModificationTime))
        std::fprintf(stderr, "cannot date %s\n", qPrintable(path));
    return QStringLiteral("C:\\src\\") + name;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
        return 2;
    }
    kwa::fuzz::MakeRoot();
    const QString text = source(QStringLiteral("readme.txt"), QByteArray("Kwa text line\r\n").repeated(20));
    const QString empty = source(QStringLiteral("empty.dat"), QByteArray());
    const QString library = source(QStringLiteral("kwa.dll"), QByteArray("MZ library bytes ").repeated(8));
    kwa::shell::VersionManifest manifest;
    manifest.fileVersion = {4, 0, 1, 2};
    manifest.productVersion = manifest.fileVersion;
    if (!manifest.write(NativePath(library))) {
        std::fprintf(stderr, "cannot write the version manifest\n");
        return 1;
    }

    try {
        TBmwlCompress compressor;
        compressor.SetCompressedFile(QStringLiteral("C:\\files.1"));
        const QStringList files = {text, empty, library};
        for (int i = 0; i < files.size(); ++i) {
            compressor.SetFilesToProcess({files[i]});
            if (!compressor.Compress(i == 0 ? lzcOverwrite : lzcOnlyAdd, i + 1)) {
                std::fprintf(stderr, "compression aborted\n");
                return 1;
            }
        }
    } catch (const Exception &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }

    QFile archive(NativePath(QStringLiteral("C:\\files.1")));
    QFile output(QString::fromLocal8Bit(argv[1]));
    if (!archive.open(QIODevice::ReadOnly) || !output.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || output.write(archive.readAll()) != archive.size()) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
