#pragma once

// Shared by the programming benchmarks: a Kwa 3000 register (firmware
// 4.03) whose data alias points into a private temporary folder (also the
// current folder), with the programming classes registered.

#include "core/global_databases.h"
#include "platform/dbconfig/engine_config.h"
#include "platform/paths/paths.h"
#include "programming/programming_startup.h"
#include "registers/ecr.h"

#include <QDir>
#include <QTemporaryDir>

#include <memory>

struct ProgramBenchRegister
{
    ProgramBenchRegister()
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
