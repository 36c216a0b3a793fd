/*
 * Turns a file's version manifest into readable fields and decides whether one file should replace
 * another by version, by date or by both. A TVersionResource holds a file name, a language and a
 * character set, and setting one of them reads the manifest again. The overwrite tests share one
 * set of answers: 2 when the new file should go in, 1 when both are equal, 3 when the installed
 * file wins and 0 when the dates could not be compared.
 */
#include "installer/version_resource.h"

#include "installer/engine_routines.h"
#include "platform/shell/version_manifest.h"

#include <QCoreApplication>

namespace kwa::installer {

int LanguageId(TLanguage language)
{
    // The first 33 languages have consecutive identifiers, 0 giving 1025 and 32 giving 1057. The
    // rest do not, so 33 to 44 index this table, from 2052 to 4108. Its order must follow
    // TLanguage.
    static const int later[] = {2052, 2055, 2057, 2058, 2060, 2064, 2067, 2068, 2070, 2074, 3084, 4108};
    const int n = int(language);
    if (n >= 0 && n < 33)
        return 1025 + n;
    if (n >= 33 && n < 45)
        return later[n - 33];
    throw Exception(QStringLiteral("Unknown language %1").arg(n));
}

int CodePage(TCharacterSet characterSet)
{
    // Indexed by the value of TCharacterSet, so both must keep the same order and the bound below
    // must match the number of entries.
    static const int pages[] = {0, 932, 949, 950, 1200, 1250, 1251, 1252, 1253, 1254, 1255, 1256};
    const int n = int(characterSet);
    if (n >= 0 && n < 12)
        return pages[n];
    throw Exception(QStringLiteral("Unknown character set %1").arg(n));
}

namespace {

QString osText(quint32 os)
{
    // The high word names the operating system and the low word the windowing layer on it: 0x10004
    // is MS-Dos (0x10000) with 32 bit Windows (4). Combinations not listed read "Unknown".
    switch (os) {
    case 1: return QStringLiteral("Windows 3.0 or later");
    case 2: return QStringLiteral("16 bit OS/2 Presentation Manager");
    case 3: return QStringLiteral("32 bit OS/2 Presentation Manager");
    case 4: return QStringLiteral("32 bit Windows");
    case 0x10000: return QStringLiteral("MS-Dos");
    case 0x10001: return QStringLiteral("Windows 3.0 or later with MS-Dos");
    case 0x10004: return QStringLiteral("32 bit Windows with MS-Dos");
    case 0x20000: return QStringLiteral("16 bit OS/2");
    case 0x20002: return QStringLiteral("16 bit OS/2 with Presentation Manager");
    case 0x30000: return QStringLiteral("32 bit OS/2");
    case 0x30003: return QStringLiteral("32 bit OS/2 with Presentation Manager");
    case 0x40000: return QStringLiteral("Windows NT");
    case 0x40004: return QStringLiteral("Windows NT with 32 bit Windows");
    default: return QStringLiteral("Unknown");
    }
}

QString typeText(quint32 type)
{
    switch (type) {
    case 1: return QStringLiteral("Application");
    case 2: return QStringLiteral("Dynamic-Link Library");
    case 3: return QStringLiteral("Device Driver");
    case 4: return QStringLiteral("Font");
    case 5: return QStringLiteral("Virtual Device Driver");
    case 7: return QStringLiteral("Static-Link Library");
    default: return QStringLiteral("Unknown");
    }
}

QString subTypeText(quint32 type, quint32 sub)
{
    // Subtypes are numbered from 1 and mean something only together with the type: 2 is "Keyboard"
    // for a driver but "Vector" for a font. Other types give an empty text, not "Unknown".
    if (type == 3) {
        static const char *const drivers[] = {"Printer", "Keyboard", "Language", "Display", "Mouse", "Network",
            "System", "Installable", "Sound", "Communications"};
        return sub >= 1 && sub <= 10 ? QString::fromLatin1(drivers[sub - 1]) : QStringLiteral("Unknown");
    }
    if (type == 4) {
        static const char *const fonts[] = {"Raster", "Vector", "TrueType"};
        return sub >= 1 && sub <= 3 ? QString::fromLatin1(fonts[sub - 1]) : QStringLiteral("Unknown");
    }
    return {};
}

// The installer's own program file, the default file name.
QString ownProgram()
{
    // Qt knows the program's path only once an application object exists; before that the name
    // stays empty and read() finds nothing.
    return QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
}

} // namespace

TVersionResource::TVersionResource(QObject *owner, const QString &fileName)
    : QObject(owner), m_fileName(fileName.isEmpty() ? ownProgram() : fileName)
{
    read();
}

void TVersionResource::SetFileName(const QString &fileName)
{
    // An empty name is stored as it is here and leaves the fields empty; only the constructor
    // replaces it with the installer's own program.
    m_fileName = fileName;
    read();
}

void TVersionResource::SetLanguage(TLanguage language)
{
    // Called only for its range check: it throws before m_language changes, so a bad value leaves
    // the object as it was.
    LanguageId(language);
    m_language = language;
    read();
}

void TVersionResource::SetCharacterSet(TCharacterSet characterSet)
{
    // The same check as for the language, made before anything is stored.
    CodePage(characterSet);
    m_characterSet = characterSet;
    read();
}

void TVersionResource::read()
{
    // Cleared first, so that a blank name or a file without a manifest does not keep the details
    // of the file read before.
    m_info = TVersionInfo();
    if (m_fileName.trimmed().isEmpty())
        return;
    const auto manifest = shell::VersionManifest::read(NativePath(m_fileName));
    if (!manifest)
        return;
    m_info.FileVersion = shell::VersionManifest::versionText(manifest->fileVersion);
    m_info.ProductVersion = shell::VersionManifest::versionText(manifest->productVersion);
    m_info.FileOS = osText(manifest->fileOS);
    m_info.FileType = typeText(manifest->fileType);
    m_info.FileSubType = subTypeText(manifest->fileType, manifest->fileSubType);

    // The strings are looked up by language and code page, each as four hexadecimal digits: 1033
    // and 1252 give "040904E4".
    const QString translation = QStringLiteral("%1%2")
                                    .arg(LanguageId(m_language), 4, 16, QLatin1Char('0'))
                                    .arg(CodePage(m_characterSet), 4, 16, QLatin1Char('0'))
                                    .toUpper();
    const struct
    {
        const char *name;
        QString TVersionInfo::*field;
    } fields[] = {
        {"Comment", &TVersionInfo::Comment},
        {"CompanyName", &TVersionInfo::CompanyName},
        {"FileDescription", &TVersionInfo::FileDescription},
        {"InternalName", &TVersionInfo::InternalName},
        {"LegalCopyright", &TVersionInfo::LegalCopyright},
        {"LegalTradeMarks", &TVersionInfo::LegalTradeMarks},
        {"OriginalFileName", &TVersionInfo::OriginalFileName},
        {"PrivateBuild", &TVersionInfo::PrivateBuild},
        {"ProductName", &TVersionInfo::ProductName},
        {"ProductVersion", &TVersionInfo::ProductVersion},
        {"SpecialBuild", &TVersionInfo::SpecialBuild},
    };
    for (const auto &f : fields) {
        // Only strings the manifest has are copied. A ProductVersion string therefore replaces the
        // text made from the number above, which otherwise remains.
        if (const auto value = manifest->string(translation, QString::fromLatin1(f.name)))
            m_info.*(f.field) = *value;
    }
}

QString TVersionResource::FileVersionOf(const QString &fileName)
{
    // A blank name and a file without a manifest both give an empty version, which CompareVersions
    // ranks below a version that has text.
    if (fileName.trimmed().isEmpty())
        return {};
    const auto manifest = shell::VersionManifest::read(NativePath(fileName));
    return manifest ? shell::VersionManifest::versionText(manifest->fileVersion) : QString();
}

int TVersionResource::CompareVersions(const QString &a, const QString &b)
{
    // Splitting an empty text would give one empty field, so an empty version is made a list of
    // none. The result is 0 for equal, 1 when a is greater and 2 when b is.
    const QStringList fa = a.isEmpty() ? QStringList() : a.split(u'.');
    const QStringList fb = b.isEmpty() ? QStringList() : b.split(u'.');
    const qsizetype common = std::min(fa.size(), fb.size());
    for (qsizetype i = 0; i < common; ++i) {
        bool okA = false, okB = false;
        const qlonglong na = fa[i].toLongLong(&okA);
        const qlonglong nb = fb[i].toLongLong(&okB);
        // Numbers are compared by value, so "1.10" is greater than "1.9", which a text comparison
        // would reverse.
        if (okA && okB) {
            if (na != nb)
                return na > nb ? 1 : 2;
            continue;
        }
        // If either field is not a number, both are compared byte by byte, so "4b" is greater than
        // "4a".
        const QByteArray ba = fa[i].toLatin1();
        const QByteArray bb = fb[i].toLatin1();
        const int c = ba.compare(bb);
        if (c != 0)
            return c > 0 ? 1 : 2;
    }
    if (fa.size() == fb.size())
        return 0;
    // With all common fields equal the longer version is greater: "1.2" against "1.2.0" gives 2.
    return fa.size() > fb.size() ? 1 : 2;
}

namespace {

quint8 byVersion(const QString &archived, const QString &installed)
{
    // Shifts the comparison to the shared answers: equal 0 becomes 1, archived greater 1 becomes
    // 2, installed greater 2 becomes 3.
    switch (TVersionResource::CompareVersions(archived, installed)) {
    case 0: return 1;
    case 1: return 2;
    default: return 3;
    }
}

quint8 byDate(double archived, const QString &fileName)
{
    const auto installed = FileAge(fileName);
    // No date comparison is possible without an installed file and its date, nor when the file
    // cannot be opened for reading below; each case answers 0.
    if (!FileExists(fileName) || !installed)
        return 0;
    QFile file(NativePath(fileName));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const int c = CompareFileDates(archived, *installed);
    return c > 0 ? 2 : (c == 0 ? 1 : 3);
}

} // namespace

quint8 TVersionResource::IsNewerThanFile(const QString &version, const QString &fileName, TOverwriteType mode,
    double date)
{
    const bool exists = FileExists(fileName);
    switch (mode) {
    case owAlways:
        return 2;
    case owNever:
        return !fileName.trimmed().isEmpty() && exists ? 3 : 2;
    case owVersion:
        // Nothing to keep: a missing destination always receives the file.
        if (!exists)
            return 2;
        return byVersion(version, FileVersionOf(fileName));
    case owDate:
        return byDate(date, fileName);
    case owVersionDate: {
        // The date decides only when the versions are equal, which includes both being empty.
        const QString installed = FileVersionOf(fileName);
        if (CompareVersions(version, installed) != 0)
            return byVersion(version, installed);
        return byDate(date, fileName);
    }
    }
    return 2;
}

quint8 TVersionResource::IsFileNewerByName(const QString &newFile, const QString &oldFile, TOverwriteType mode)
{
    const auto newDate = FileAge(newFile);
    // Run only in the modes that need a date. The new file must have a date and be readable before
    // the old one is looked at; otherwise the answer is 0.
    auto dateTest = [&]() -> quint8 {
        if (!newDate)
            return 0;
        QFile source(NativePath(newFile));
        if (!source.open(QIODevice::ReadOnly))
            return 0;
        return byDate(*newDate, oldFile);
    };
    const bool exists = FileExists(oldFile);
    switch (mode) {
    case owAlways:
        return 2;
    case owNever:
        return !oldFile.trimmed().isEmpty() && exists ? 3 : 2;
    case owVersion:
        if (!exists)
            return 2;
        return byVersion(FileVersionOf(newFile), FileVersionOf(oldFile));
    case owDate:
        return dateTest();
    case owVersionDate: {
        // Both versions come from the files themselves here; as above, the dates are used only to
        // break a tie.
        const QString a = FileVersionOf(newFile);
        const QString b = FileVersionOf(oldFile);
        if (CompareVersions(a, b) != 0)
            return byVersion(a, b);
        return dateTest();
    }
    }
    // Reached only with a mode outside the cases above, which is treated like owAlways.
    return 2;
}

} // namespace kwa::installer
