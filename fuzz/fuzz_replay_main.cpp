// Runs a fuzz target over files instead of under libFuzzer: each argument is
// a file or a folder of files, fed to the target one by one. The test build
// uses it to replay the seed corpora and the reproducers of past findings as
// ordinary tests; under the sanitizers a finding ends the program.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);

namespace {

bool runFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return false;
    }
    const QByteArray bytes = file.readAll();
    std::fprintf(stderr, "%s (%lld bytes)\n", qPrintable(path), static_cast<long long>(bytes.size()));
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    LLVMFuzzerInitialize(&argc, &argv);
    int files = 0;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        const QFileInfo info(QString::fromLocal8Bit(argv[i]));
        if (info.isDir()) {
            const QStringList names = QDir(info.filePath()).entryList(QDir::Files, QDir::Name);
            for (const QString &name : names) {
                ok = runFile(info.filePath() + u'/' + name) && ok;
                ++files;
            }
        } else {
            ok = runFile(info.filePath()) && ok;
            ++files;
        }
    }
    std::fprintf(stderr, "%d input(s) run\n", files);
    return ok && files > 0 ? 0 : 1;
}
