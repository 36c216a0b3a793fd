#pragma once

#include "core/global_databases.h"
#include "core/global_object_database.h"
#include "platform/dbconfig/engine_config.h"
#include "platform/paths/paths.h"
#include "registers/form_factories.h"

#include <QDir>
#include <QTemporaryDir>

// A root of its own with the data alias, for the report benchmarks over
// tables; the poll index and the object database are let go at the end.
class BenchRoot
{
public:
    BenchRoot()
    {
        qputenv("KWA_ROOT", m_root.path().toUtf8());
        QDir(m_root.path()).mkpath(QStringLiteral("Program Files/Borland/Common Files/BDE"));
        const QString dataFolder = m_root.filePath(QStringLiteral("Data"));
        QDir().mkpath(dataFolder);
        auto config = kwa::dbconfig::EngineConfig::load();
        config.addAlias(
            GetDataAliasName(), QStringLiteral("PARADOX"), QStringLiteral("PATH:") + kwa::paths::toWindows(dataFolder));
        config.save();
    }
    ~BenchRoot()
    {
        FreeDmAllPolls();
        CloseObjectDatabase();
    }
    BenchRoot(const BenchRoot &) = delete;
    BenchRoot &operator=(const BenchRoot &) = delete;

    QString file(const QString &name) const { return m_root.filePath(name); }

private:
    QTemporaryDir m_root;
};
