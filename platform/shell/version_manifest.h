#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// Version information of a file, read from the small manifest that the build
// writes beside it: "<file>.version", an INI text.
//
//   [Version]
//   FileVersion=4.0.1.2
//   ProductVersion=4.0.1.2
//   FileOS=0x40004
//   FileType=1
//   FileSubType=0
//   Translation=040904E4
//
//   [StringFileInfo\040904E4]
//   CompanyName=Kwa
//   ProductVersion=4.0 beta
//
// A translation is the language and the code page as four hex digits each.
// A file without a manifest has no version information. Any thread may call.
namespace kwa::shell {

struct VersionManifest
{
    std::array<quint16, 4> fileVersion = {0, 0, 0, 0};
    std::array<quint16, 4> productVersion = {0, 0, 0, 0};
    quint32 fileOS = 0;
    quint32 fileType = 0;
    quint32 fileSubType = 0;
    // The translations the file declares, first one first ("040904E4").
    QStringList translations;
    // The string tables by translation (upper-case hex), each by value name.
    QMap<QString, QMap<QString, QString>> strings;

    // The manifest's path for a file (native path).
    static QString manifestPath(const QString &filePath);
    // Reads the manifest of a file; nothing when the file or its manifest is
    // missing or the manifest holds no valid file version.
    static std::optional<VersionManifest> read(const QString &filePath);
    // Writes the manifest beside the file; false when it cannot.
    bool write(const QString &filePath) const;
    // Removes the manifest of a file, if any.
    static void remove(const QString &filePath);

    // A string of a translation; nothing when the table or value is missing.
    std::optional<QString> string(const QString &translation, const QString &name) const;

    static QString versionText(const std::array<quint16, 4> &version);
    static std::optional<std::array<quint16, 4>> parseVersion(const QString &text);
};

} // namespace kwa::shell
