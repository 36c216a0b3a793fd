// Fuzz target: the database engine's configuration file. A file either loads
// or raises EDbConfigError; a file that loads answers every alias it lists,
// takes a new alias (a path with ";" in it) and reads it back after saving.
#include "fuzz/fuzz_support.h"
#include "platform/dbconfig/engine_config.h"
#include "platform/registry/registry.h"

#include <cstdlib>

using namespace kwa::dbconfig;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    kwa::fuzz::MakeRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = kwa::fuzz::WriteFile(QStringLiteral("c.cfg"), kwa::fuzz::Bytes(data, size));
    try {
        EngineConfig config = EngineConfig::load(path);
        for (const QString &name : config.aliases())
            config.alias(name);
        const QString folder = QStringLiteral("C:\\Shop;2");
        const bool existed = config.addAlias(QStringLiteral("Fuzz Alias"), QStringLiteral("PARADOX"),
            QList<AliasParam> {{QStringLiteral("PATH"), folder}});
        config.save();
        const Alias alias = EngineConfig::load(path).alias(QStringLiteral("fuzz alias"));
        if (!existed && alias.path != folder)
            std::abort();
    } catch (const EDbConfigError &) {
    } catch (const kwa::EIniError &) {
    } catch (const kwa::registry::ERegistryError &) {
    }
    return 0;
}
