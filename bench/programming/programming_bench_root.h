#pragma once

#include "core/global_databases.h"
#include "platform/dbconfig/engine_config.h"
#include "platform/paths/paths.h"
#include "programming/programming_startup.h"
#include "registers/ecr.h"

#include <QDir>
#include <QTemporaryDir>

#include <memory>

// What the programming benchmarks stand on: a temporary root, made current,
// whose data alias points at its "Data" folder; the programming classes
// registered; a register driver of firmware 4.03.
struct ProgrammingBenchRoot
{
    ProgrammingBenchRoot()
    {
        qputenv("KWA_ROOT", dir.path().toLocal8Bit());
        QDir(dir.path()).mkpath(QStringLiteral("Data"));
        auto config = kwa::dbconfig::EngineConfig::load();
        config.addAlias(GetDataAliasName(), QStringLiteral("PARADOX"),
            QStringLiteral("PATH:") + kwa::paths::toWindows(dir.path() + QStringLiteral("/Data")));
        config.save();
        QDir::setCurrent(dir.path());
        RegisterProgrammingClasses();
        ecr = tEcr::CreateOfClass(StreamableClassByName(QStringLiteral("tEcrKwa3000V0403")));
    }

    QTemporaryDir dir;
    std::unique_ptr<tEcr> ecr;
};
