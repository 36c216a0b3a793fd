#include "core/settings_file.h"

#include "platform/paths/paths.h"

#include <QFileInfo>

namespace {

const QString EngineSharedFolder = QStringLiteral("C:\\Program Files\\Borland\\Common Files\\BDE");
const QString EngineFolderSettings = QStringLiteral("ipkw624.cgr");
const QString ProgramFolderSettings = QStringLiteral("ipkw626.cgr");

} // namespace

QString SettingsFilePath()
{
    // A file that exists under its own name is the one a match without case
    // finds first; only a missing one is looked for among its folder's names.
    const QString engineFolder = kwa::paths::toNative(EngineSharedFolder);
    if (QFileInfo(engineFolder).isDir()) {
        const QString file = engineFolder + u'/' + EngineFolderSettings;
        return QFileInfo::exists(file) ? file : kwa::paths::toNative(EngineSharedFolder + u'\\' + EngineFolderSettings);
    }

    // The program file's folder; an existing file is matched without case.
    const QString file = QFileInfo(kwa::paths::programFile()).absolutePath() + u'/' + ProgramFolderSettings;
    if (QFileInfo::exists(file))
        return file;
    const QString existing = kwa::paths::findExisting(file);
    return existing.isEmpty() ? file : existing;
}

std::unique_ptr<kwa::IniSection> OpenSettingsFile(const QString &section)
{
    auto settings = std::make_unique<kwa::IniSection>(SettingsFilePath(), section);
    if (!settings->file().sectionExists(section))
        settings->file().ensureSection(section);
    return settings;
}
