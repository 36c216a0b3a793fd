// kwa-prepare-root [root folder]
//
// Prepares a root folder (the stand-in for drive C:; else KWA_ROOT, else the
// default root) for a first run without the installer: when the database
// engine has no configuration there yet, writes one with the program's data
// aliases, creates their data folder and registers the engine. An existing
// configuration is left alone.
#include "platform/dbconfig/engine_config.h"
#include "platform/paths/paths.h"
#include "platform/registry/registry.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace {

const QString DataFolder = QStringLiteral("C:\\Program Files\\VANTILL SYSTEMS\\Qd4_KWA_DATA");

void makeFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        throw Exception(QStringLiteral("Cannot create the folder %1").arg(path));
}

int prepare()
{
    using namespace kwa;
    const QString configFile = paths::toNative(dbconfig::EngineConfig::registeredFile());
    if (QFileInfo::exists(configFile)) {
        std::printf("kwa-prepare-root: keeping the engine configuration %s\n", qPrintable(configFile));
        return 0;
    }

    auto key = registry::Key::open(registry::Root::LocalMachine, dbconfig::EngineKey, true);
    if (key->readString(dbconfig::DllPathValue).trimmed().isEmpty())
        key->writeString(dbconfig::DllPathValue, dbconfig::DefaultEngineFolder);
    const QString engineFolder = key->readString(dbconfig::DllPathValue).section(u';', 0, 0).trimmed();
    makeFolder(paths::toNative(engineFolder));

    dbconfig::EngineConfig config = dbconfig::EngineConfig::load(configFile);
    const QString params = QStringLiteral("PATH:") + DataFolder;
    config.addAlias(QStringLiteral("Qd4_KWA_DATA"), QStringLiteral("PARADOX"), params);
    config.addAlias(QStringLiteral("Parlan Data"), QStringLiteral("PARADOX"), params);
    config.save();

    const QString data = paths::toNative(DataFolder);
    makeFolder(data);
    makeFolder(data + QStringLiteral("/Program Data"));
    std::printf("kwa-prepare-root: wrote the engine configuration %s\n", qPrintable(configFile));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 2) {
        std::fprintf(stderr, "usage: kwa-prepare-root [root folder]\n");
        return 2;
    }
    if (argc == 2)
        qputenv("KWA_ROOT", QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath().toLocal8Bit());
    try {
        return prepare();
    } catch (const Exception &e) {
        std::fprintf(stderr, "kwa-prepare-root: %s\n", qPrintable(e.message()));
        return 1;
    }
}
