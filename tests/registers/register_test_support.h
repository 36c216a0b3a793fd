#pragma once

#include "core/global_databases.h"
#include "platform/dbconfig/engine_config.h"
#include "platform/paths/paths.h"
#include "registers/work_file.h"
#include "tests/support/temp_root.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <initializer_list>

// Shared set-up of the register tests.

// Makes the folder "Data" under the root and points the data alias
// ("Qd4_KWA_DATA") of the engine configuration at it; the engine's shared
// folder (where the settings files live) is made too. Answers the data folder.
inline QString ConfigureDataAlias(const TempRoot &root)
{
    root.makeDir(QStringLiteral("Program Files/Borland/Common Files/BDE"));
    const QString dataFolder = root.makeDir(QStringLiteral("Data"));
    auto config = kwa::dbconfig::EngineConfig::load();
    config.addAlias(GetDataAliasName(), QStringLiteral("PARADOX"),
        QStringLiteral("PATH:") + kwa::paths::toWindows(dataFolder));
    config.save();
    return dataFolder;
}

// Writes the work file afresh with these blocks, as the link leaves it after
// a receive, and closes it.
inline void WriteBlocks(TWorkFile &file, const QList<QByteArray> &blocks)
{
    file.Create();
    file.WriteCount(int32_t(blocks.size()));
    for (const QByteArray &block : blocks)
        file.WriteBlock(block);
    file.Close();
}

// Four-byte unsigned packed BCD amounts, one after the other.
inline QByteArray Amounts(std::initializer_list<int> amounts)
{
    QByteArray bytes;
    for (int amount : amounts)
        bytes += QByteArray::fromHex(QStringLiteral("%1").arg(amount, 8, 10, QLatin1Char('0')).toLatin1());
    return bytes;
}
