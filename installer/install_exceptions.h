#pragma once

#include "platform/base/exception.h"

#include <QString>
#include <QStringList>

#include <functional>

// The install engine's exception classes. Every engine error is reported through
// one of them; the class names are the engine's own and stay as they are.
namespace kwa::installer {

// The silent abort: ends the step that raised it (an install object's processing,
// an archive operation) without a message.
class EAbort : public Exception
{
public:
    EAbort() : Exception(QStringLiteral("Operation aborted")) {}
    using Exception::Exception;
};

KWA_DECLARE_EXCEPTION(EAI, Exception)

class EAIUserAbort : public EAI
{
public:
    EAIUserAbort() : EAI(QStringLiteral("Installation aborted by the user")) {}
    using EAI::EAI;
};

KWA_DECLARE_EXCEPTION(EAICannotExpandContainerDirMV, EAI)
KWA_DECLARE_EXCEPTION(EAICannotExpandInstallDirMV, EAI)

KWA_DECLARE_EXCEPTION(ECustomBrimwellAbnormal, Exception)
KWA_DECLARE_EXCEPTION(EBrimwellAbnormal, ECustomBrimwellAbnormal)
KWA_DECLARE_EXCEPTION(EBmwlCompress, EBrimwellAbnormal)

class EbcDiskFull : public EBmwlCompress
{
public:
    EbcDiskFull() : EBmwlCompress(QStringLiteral("The disk is full")) {}
    using EBmwlCompress::EBmwlCompress;
};

class EbcAborted : public EBmwlCompress
{
public:
    EbcAborted() : EBmwlCompress(QStringLiteral("Operation aborted by user")) {}
    using EBmwlCompress::EBmwlCompress;
};

KWA_DECLARE_EXCEPTION(EAPIRoutines, EBrimwellAbnormal)

// The installer's text translation: every install-object error message (or its
// format) passes through it before it is formatted. No translator: unchanged.
using TextTranslator = std::function<QString(const QString &)>;
void setTextTranslator(TextTranslator translator);
QString translateText(const QString &text);

// Fills "%s" and "%d" in order with the arguments ("%%" is one "%").
QString formatText(const QString &format, const QStringList &arguments);

// Base of the install-object errors: the message is translated first.
class IException : public ECustomBrimwellAbnormal
{
public:
    explicit IException(const QString &message) : ECustomBrimwellAbnormal(translateText(message)) {}
    // The format is translated, then filled with the arguments.
    IException(const QString &format, const QStringList &arguments)
        : ECustomBrimwellAbnormal(formatText(translateText(format), arguments))
    {
    }
};

KWA_DECLARE_EXCEPTION(IEInstall, IException)
KWA_DECLARE_EXCEPTION(IEInstallNetLocNil, IEInstall)
KWA_DECLARE_EXCEPTION(IEInstallContainer, IException)
KWA_DECLARE_EXCEPTION(IEFileRelated, IException)
KWA_DECLARE_EXCEPTION(IEFileRel_NoNetLocation, IEFileRelated)
KWA_DECLARE_EXCEPTION(IEFileContainer, IException)
KWA_DECLARE_EXCEPTION(IEfcDuplicateFile, IEFileContainer)
KWA_DECLARE_EXCEPTION(IENoBrimwellPath, IException)
KWA_DECLARE_EXCEPTION(IECustomInstallFile, IException)
KWA_DECLARE_EXCEPTION(IECustomInstallFileList, IException)
KWA_DECLARE_EXCEPTION(IEContainerList, IException)
KWA_DECLARE_EXCEPTION(IEPathSpecifier, IException)
KWA_DECLARE_EXCEPTION(IEPathSpecifierList, IException)
KWA_DECLARE_EXCEPTION(IEUninstallEXE, IException)

KWA_DECLARE_EXCEPTION(IEInstallBDE, IException)
KWA_DECLARE_EXCEPTION(IEBDEFileDoesNotExist, IEInstallBDE)
KWA_DECLARE_EXCEPTION(IEBDEDLLMissing, IEInstallBDE)
KWA_DECLARE_EXCEPTION(IEBDEVersionInvalid, IEInstallBDE)
KWA_DECLARE_EXCEPTION(IEBDENoDLLEntry, IEInstallBDE)
KWA_DECLARE_EXCEPTION(IEBDENoResourceDLLEntry, IEInstallBDE)
KWA_DECLARE_EXCEPTION(IEBDELanguageDifferent, IEInstallBDE)
KWA_DECLARE_EXCEPTION(IEInstallAlias, IException)
KWA_DECLARE_EXCEPTION(IEAliasBDEOpenError, IEInstallAlias)
KWA_DECLARE_EXCEPTION(IEAliasBDEDuplicate, IEInstallAlias)
KWA_DECLARE_EXCEPTION(IEAliasBDEIsContainer, IEInstallAlias)
KWA_DECLARE_EXCEPTION(IEInstallShellLink, IException)
KWA_DECLARE_EXCEPTION(IEShellLinkGroup, IException)
KWA_DECLARE_EXCEPTION(IEInstallShellLinkList, IException)
KWA_DECLARE_EXCEPTION(EAIPMError, EAI)
KWA_DECLARE_EXCEPTION(EAIPMCannotOpen, EAIPMError)
KWA_DECLARE_EXCEPTION(EAIPMCannotOpenGroup, EAIPMError)
KWA_DECLARE_EXCEPTION(EAIPMCannotCreateGroup, EAIPMError)
KWA_DECLARE_EXCEPTION(EAIPMCannotAddItem, EAIPMError)
KWA_DECLARE_EXCEPTION(EAIPMCannotReplaceItem, EAIPMError)

KWA_DECLARE_EXCEPTION(EIRCannotWriteValue, Exception)

} // namespace kwa::installer
