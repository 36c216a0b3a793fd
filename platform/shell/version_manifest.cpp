/*
 * Turns the INI text beside a file into a VersionManifest and back. Reading normalises line ends,
 * parses the document, then fills the fixed fields from one section and the string tables from the
 * sections that share a prefix. Only a bad file version makes a readable manifest count as absent;
 * the other fields fall back to defaults. Translation ids are put in upper case on reading and on
 * lookup, so both meet at the same table key.
 */
#include "platform/shell/version_manifest.h"

#include "platform/ini/ini_file.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace kwa::shell {

namespace {
const QString versionSection = QStringLiteral("Version");
const QString stringPrefix = QStringLiteral("StringFileInfo\\");

// Translation ids in upper case, letters a to z only: any other letter could
// become a character the manifest cannot hold ("\u00ff" becomes U+0178).
QString upperId(const QString &id)
{
    QString upper = id;
    for (QChar &c : upper) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - (u'a' - u'A'));
    }
    return upper;
}

std::optional<quint32> parseNumber(const QString &text)
{
    bool ok = false;
    // Base 0 lets the prefix choose the base: "0x40004" gives 262148 and "1" gives 1. Empty or
    // out-of-range text leaves ok false.
    const quint32 value = text.trimmed().toUInt(&ok, 0);
    return ok ? std::optional<quint32>(value) : std::nullopt;
}
} // namespace

QString VersionManifest::manifestPath(const QString &filePath)
{
    // The suffix follows the whole name, extension included, so "a.exe" and "a.dll" keep separate
    // manifests.
    return filePath + QStringLiteral(".version");
}

QString VersionManifest::versionText(const std::array<quint16, 4> &version)
{
    return QStringLiteral("%1.%2.%3.%4").arg(version[0]).arg(version[1]).arg(version[2]).arg(version[3]);
}

std::optional<std::array<quint16, 4>> VersionManifest::parseVersion(const QString &text)
{
    // Empty parts are kept by the split, so "4.0..1" has four parts and fails at the empty one,
    // while "4.0.1" fails on the count.
    const QStringList parts = text.trimmed().split(u'.');
    if (parts.size() != 4)
        return std::nullopt;
    std::array<quint16, 4> version = {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const uint n = parts[i].toUInt(&ok);
        // Checked before narrowing: 65536 would otherwise wrap to 0.
        if (!ok || n > 0xFFFF)
            return std::nullopt;
        version[i] = quint16(n);
    }
    return version;
}

std::optional<VersionManifest> VersionManifest::read(const QString &filePath)
{
    const QFileInfo file(filePath);
    const QFileInfo manifestFile(manifestPath(filePath));
    if (!file.isFile() || !manifestFile.isFile())
        return std::nullopt;
    QFile text(manifestFile.filePath());
    if (!text.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A line ends at CR, LF or CR LF alike, so that no value read holds a
    // line break (which the writer could not write back).
    QByteArray bytes = text.readAll();
    // Pairs go first; replacing lone CRs first would turn each CR LF into two line breaks.
    bytes.replace("\r\n", "\n");
    bytes.replace('\r', '\n');
    const IniDocument doc = IniDocument::parse(bytes);
    // A missing key becomes an empty text, which parseVersion rejects just as it does a malformed
    // one.
    const auto fileVersion = parseVersion(doc.value(versionSection, QStringLiteral("FileVersion")).value_or(QString()));
    if (!fileVersion)
        return std::nullopt;
    VersionManifest m;
    m.fileVersion = *fileVersion;
    m.productVersion = parseVersion(doc.value(versionSection, QStringLiteral("ProductVersion")).value_or(QString()))
                           .value_or(*fileVersion);
    // Zero stands for a missing or unreadable number as well as for a written 0.
    m.fileOS = parseNumber(doc.value(versionSection, QStringLiteral("FileOS")).value_or(QString())).value_or(0);
    m.fileType = parseNumber(doc.value(versionSection, QStringLiteral("FileType")).value_or(QString())).value_or(0);
    m.fileSubType = parseNumber(doc.value(versionSection, QStringLiteral("FileSubType")).value_or(QString())).value_or(0);
    const QString translations = doc.value(versionSection, QStringLiteral("Translation")).value_or(QString());
    for (const QString &t : translations.split(u',')) {
        if (!t.trimmed().isEmpty())
            m.translations << upperId(t.trimmed());
    }
    for (const QString &section : doc.sections()) {
        if (!section.startsWith(stringPrefix, Qt::CaseInsensitive))
            continue;
        // The lookup creates the table, so a section without entries still yields an empty one.
        // Ids that differ only in case share a table.
        QMap<QString, QString> &table = m.strings[upperId(section.mid(stringPrefix.size()).trimmed())];
        // Names match without case: the first of equal ones counts, also
        // across sections that name one translation.
        for (const IniEntry &entry : doc.entries(section)) {
            const auto same = [&](const QString &name) { return name.compare(entry.key, Qt::CaseInsensitive) == 0; };
            // The map's own keys are case-sensitive, hence the scan: "companyname" after
            // "CompanyName" is dropped.
            if (std::none_of(table.keyBegin(), table.keyEnd(), same))
                table.insert(entry.key, entry.value);
        }
    }
    return m;
}

bool VersionManifest::write(const QString &filePath) const
{
    try {
    IniDocument doc;
    doc.setValue(versionSection, QStringLiteral("FileVersion"), versionText(fileVersion));
    doc.setValue(versionSection, QStringLiteral("ProductVersion"), versionText(productVersion));
    // The "0x" is needed for reading back: parseNumber would take a bare "40004" as decimal.
    doc.setValue(versionSection, QStringLiteral("FileOS"), QStringLiteral("0x%1").arg(fileOS, 0, 16));
    doc.setValue(versionSection, QStringLiteral("FileType"), QString::number(fileType));
    doc.setValue(versionSection, QStringLiteral("FileSubType"), QString::number(fileSubType));
    if (!translations.isEmpty())
        doc.setValue(versionSection, QStringLiteral("Translation"), translations.join(u','));
    for (auto table = strings.cbegin(); table != strings.cend(); ++table) {
        // A table without values is written too: its header alone.
        doc.ensureSection(stringPrefix + table.key());
        for (auto value = table.value().cbegin(); value != table.value().cend(); ++value)
            doc.setValue(stringPrefix + table.key(), value.key(), value.value());
    }
        IniFile(manifestPath(filePath)).save(doc);
        return true;
    } catch (const Exception &) {
        // Only an Exception becomes false; one of another type reaches the caller.
        return false;
    }
}

void VersionManifest::remove(const QString &filePath)
{
    QFile::remove(manifestPath(filePath));
}

std::optional<QString> VersionManifest::string(const QString &translation, const QString &name) const
{
    // Only the argument is put in upper case, so a table stored under a lower-case id is not
    // found.
    const auto table = strings.constFind(upperId(translation));
    if (table == strings.cend())
        return std::nullopt;
    for (auto value = table->cbegin(); value != table->cend(); ++value) {
        if (value.key().compare(name, Qt::CaseInsensitive) == 0)
            return value.value();
    }
    return std::nullopt;
}

} // namespace kwa::shell
