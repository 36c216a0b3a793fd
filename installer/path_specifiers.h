#pragma once

#include "installer/install_exceptions.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

// Destination path specifiers: an install object names a specifier and a
// relative rest; the specifier gives the base folder on this machine (a
// Windows folder, a shell folder, the database engine's folder, the folder of
// the containing group, the source of the installation). Texts not bound to a
// specifier use "%" macros (ExpandMacros). Folders come back in Windows form,
// without a trailing backslash; the drive mapping turns them into files.
namespace kwa::installer {

class TInstallContainer;

class TCustomPathSpecifier : public QObject
{
public:
    using PathHandler = std::function<void(QObject *asking, QString &path)>;

    explicit TCustomPathSpecifier(QObject *owner = nullptr);
    ~TCustomPathSpecifier() override;

    virtual QString ClassName() const { return QStringLiteral("TCustomPathSpecifier"); }
    // Raises IEPathSpecifier when the specifier cannot serve the object.
    virtual void Validate(QObject *obj);
    virtual QString Description() const;
    virtual QString DescriptionFor(QObject *obj);
    // The base folder for the object.
    virtual QString Path(QObject *obj);

    PathHandler OnPath;
    const QString &StandardName() const { return m_standardName; }

protected:
    QString m_standardName;
};

class TStandardPathSpecifier : public TCustomPathSpecifier
{
public:
    explicit TStandardPathSpecifier(QObject *owner, const QString &standardName, const QString &description);
    ~TStandardPathSpecifier() override;
    QString ClassName() const override { return QStringLiteral("TStandardPathSpecifier"); }
    QString Description() const override { return m_description; }
    QString Path(QObject *obj) override;

protected:
    // The folder itself, after validation.
    virtual QString Folder(QObject *obj) = 0;

private:
    QString m_description;
};

#define KWA_PATH_SPECIFIER(Class)                                                                 \
    class Class : public TStandardPathSpecifier                                                   \
    {                                                                                             \
    public:                                                                                       \
        explicit Class(QObject *owner = nullptr);                                                 \
        QString ClassName() const override { return QStringLiteral(#Class); }                    \
        void Validate(QObject *obj) override;                                                     \
        QString DescriptionFor(QObject *obj) override;                                            \
                                                                                                  \
    protected:                                                                                    \
        QString Folder(QObject *obj) override;                                                    \
    };

KWA_PATH_SPECIFIER(TpsBDEDLL)
KWA_PATH_SPECIFIER(TpsCommonFiles)
KWA_PATH_SPECIFIER(TpsContainerArchiveFile)
KWA_PATH_SPECIFIER(TpsContainerDestDir)
KWA_PATH_SPECIFIER(TpsDesktopMenu)
KWA_PATH_SPECIFIER(TpsInstallSource)
KWA_PATH_SPECIFIER(TpsMainInstall)
KWA_PATH_SPECIFIER(TpsProgramFiles)
KWA_PATH_SPECIFIER(TpsProgramMenu)
KWA_PATH_SPECIFIER(TpsStartMenu)
KWA_PATH_SPECIFIER(TpsStartupMenu)
KWA_PATH_SPECIFIER(TpsSystem)
KWA_PATH_SPECIFIER(TpsMainArchiveFile)
KWA_PATH_SPECIFIER(TpsWindow)

#undef KWA_PATH_SPECIFIER

// Every path specifier alive, and the standard ones, in creation order.
const QList<TCustomPathSpecifier *> &AllPathSpecifiers();
const QList<TStandardPathSpecifier *> &StandardPathSpecifiers();

// The first standard specifier of the class (or derived from it); raises
// IEPathSpecifierList "Could not find the path specifier" when there is none.
template<class T> T *FindStandard()
{
    for (TStandardPathSpecifier *s : StandardPathSpecifiers()) {
        if (auto *t = dynamic_cast<T *>(s))
            return t;
    }
    throw IEPathSpecifierList(QStringLiteral("Could not find the path specifier"));
}

// Makes sure the owner holds one specifier of each standard class, creating
// the missing ones named by their standard names.
void EnsureStandardSpecifiers(QObject *owner);

// The shell folders and the other folders the specifiers give, also used by
// the macros.
QString ProgramFilesFolder();
QString CommonFilesFolder();
QString ShellFolder(const QString &name, const QString &defaultPath);
QString DesktopFolder();
QString StartMenuFolder();
QString ProgramMenuFolder();
QString StartupFolder();
QString BDEDLLFolder();

// Expands "%" macros: "%%" is "%", "%a" the object's destination folder, "%b"
// Programs, "%c" the container's destination, "%d" Desktop, "%f" common files,
// "%i" the install's destination, "%m" Start Menu, "%p" program files, "%s"
// system, "%w" Windows; any other "%x", and a final "%", yield nothing.
QString ExpandMacros(const QString &text, QObject *obj);

} // namespace kwa::installer
