#pragma once

#include <QObject>
#include <QString>

#include <optional>

// The version information of a file (its version manifest, platform/shell) and
// the overwrite decision built on it: whether an archived file replaces the
// file already installed.
namespace kwa::installer {

enum TOverwriteType { owAlways, owNever, owVersion, owDate, owVersionDate };

enum TLanguage {
    lnArabic, lnBulgarian, lnCatalan, lnTraditionalChinese, lnCzech, lnDanish, lnGerman, lnGreek, lnUSEnglish,
    lnCastilianSpanish, lnFinnish, lnFrench, lnHebrew, lnHungarian, lnIcelandic, lnItalian, lnJapanese, lnKorean,
    lnDutch, lnNorwegianBokmal, lnPolish, lnBrazilianPortuguese, lnRhaetoRomanic, lnRomanian, lnRussian,
    lnCroatoSerbian, lnSlovak, lnAlbanian, lnSwedish, lnThai, lnTurkish, lnUrdu, lnBahasa, lnSimplifiedChinese,
    lnSwissGerman, lnUKEnglish, lnMexicanSpanish, lnBelgianFrench, lnSwissItalian, lnBelgianDutch,
    lnNorwegianNynorsk, lnPortuguese, lnSerboCroatian, lnCanadianFrench, lnSwissFrench
};

enum TCharacterSet {
    csASCII, csJapan, csKorea, csTaiwan, csUnicode, csLatin2, csCyrillic, csMultilingual, csGreek, csTurkish,
    csHebrew, csArabic
};

// The Windows language identifier and code page; a value outside the lists raises.
int LanguageId(TLanguage language);
int CodePage(TCharacterSet characterSet);

// The fields read from a file's version information; all empty without one.
struct TVersionInfo
{
    QString Comment, CompanyName, FileDescription, FileVersion, InternalName, LegalCopyright, LegalTradeMarks,
        OriginalFileName, PrivateBuild, ProductName, ProductVersion, SpecialBuild, FileOS, FileType, FileSubType;
};

// Reads the version information of one file. Setting the file name, language
// or character set reads it again at once.
class TVersionResource : public QObject
{
public:
    explicit TVersionResource(QObject *owner = nullptr, const QString &fileName = QString());

    const QString &FileName() const { return m_fileName; }
    void SetFileName(const QString &fileName);
    TLanguage Language() const { return m_language; }
    void SetLanguage(TLanguage language);
    TCharacterSet CharacterSet() const { return m_characterSet; }
    void SetCharacterSet(TCharacterSet characterSet);
    const TVersionInfo &VersionInfo() const { return m_info; }

    // The file's version text ("4.0.1.2"), empty without version information.
    static QString FileVersionOf(const QString &fileName);

    // 1 when A is the greater version, 2 when B is, 0 when they are equal.
    static int CompareVersions(const QString &a, const QString &b);
    // The overwrite decision for an archived file of the version and date over the
    // destination file: 0 and 2 install the new file, 1 and 3 keep the existing one.
    static quint8 IsNewerThanFile(const QString &version, const QString &fileName, TOverwriteType mode, double date);
    // The same with both versions and dates read from the two files.
    static quint8 IsFileNewerByName(const QString &newFile, const QString &oldFile, TOverwriteType mode);

private:
    void read();

    QString m_fileName;
    TLanguage m_language = lnUSEnglish;
    TCharacterSet m_characterSet = csMultilingual;
    TVersionInfo m_info;
};

} // namespace kwa::installer
