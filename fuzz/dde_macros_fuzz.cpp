// Fuzz target: a macro another program sends over DDE. The macro is carried
// out, or refused with its reason, and the program's own messages are answered
// at once; an answer file is written only inside the answer folder (and a
// failure only to the DDE log).
#include "app/dde_macros.h"
#include "core/global_databases.h"
#include "core/settings_file.h"
#include "platform/dbconfig/engine_config.h"
#include "fuzz/fuzz_support.h"
#include "platform/ui/test_answers.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

#include <cstdlib>

namespace {

QString root;
QSet<QString> before;

QSet<QString> filesOfRoot()
{
    QSet<QString> files;
    for (QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories); it.hasNext();)
        files.insert(QDir(root).relativeFilePath(it.next()));
    return files;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    root = kwa::fuzz::MakeRoot();
    // The program runs only with its data alias.
    QDir().mkpath(root + QStringLiteral("/Program Files/Borland/Common Files/BDE"));
    QDir().mkpath(root + QStringLiteral("/Data"));
    auto config = kwa::dbconfig::EngineConfig::load();
    config.addAlias(GetDataAliasName(), QStringLiteral("PARADOX"), QStringLiteral("PATH:C:\\Data"));
    config.save();
    OpenSettingsFile(QStringLiteral("DDE"))->writeString(QStringLiteral("AnswerFolder"), QStringLiteral("C:\\Answers"));
    QDir().mkpath(root + QStringLiteral("/Answers"));
    before = filesOfRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    kwa::ui::TestAnswers answers;
    TDdeMacros macros;
    const kwa::dde::Result result = macros.Execute(QString::fromLatin1(kwa::fuzz::Bytes(data, size)));
    if (!result.ok && result.message.isEmpty())
        std::abort();
    // Beside the answers only the server's own log is written (and its
    // earlier part once it has rolled).
    const QString log = QDir(root).relativeFilePath(TDdeMacros::LogPath());
    const QString earlier = QDir(root).relativeFilePath(TDdeMacros::EarlierLogPath());
    for (const QString &file : filesOfRoot()) {
        if (!before.contains(file) && !file.startsWith(QStringLiteral("Answers/")) && file != log
            && file != earlier)
            std::abort();
    }
    if (QFileInfo(TDdeMacros::LogPath()).size() > TDdeMacros::LogLimit
        || QFileInfo(TDdeMacros::EarlierLogPath()).size() > TDdeMacros::LogLimit)
        std::abort();
    QDir(root + QStringLiteral("/Answers")).removeRecursively();
    QDir().mkpath(root + QStringLiteral("/Answers"));
    return 0;
}
