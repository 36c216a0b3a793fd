#pragma once

#include "installer/install_exceptions.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

// A net install location: a server from which install files are fetched
// instead of, or besides, the archives shipped with the set-up. Downloads go
// through Qt Network: HTTP, and HTTPS when the host name starts with
// "https://" (a host may carry a port, "host:8080"). FTP is not offered by the
// platform here: an FTP location fails with a clear message.
//
// A download is judged by the HTTP status, is written under a temporary name
// and appears under its local name only when it is whole and, when the caller
// gives them, has the expected size and SHA-256 checksum. Credentials are only
// ever sent over HTTPS. One thread; reading lets window messages run, so a
// Cancel can set the global abort flag.
namespace kwa::installer {

enum TInternetProtocol { ipFTP, ipHTTP };

struct TLoginInformation
{
    bool Anonymous = true;
    QString Directory;
    QString Hostname;
    QString Password;
    TInternetProtocol Protocol = ipHTTP;
    QString Username;
};

// Anonymous: a host name; else at least one of host name, password, user name.
bool IsLoginFilledIn(const TLoginInformation &login);

// What a downloaded file must be: its size (negative: any) and its SHA-256
// checksum in hex (empty: any).
struct TDownloadCheck
{
    qint64 Size = -1;
    QString SHA256;
};

// Net location errors. Their message is completed as "<text>. Error message
// <error>. Server <host>. Response from server <response>".
class ENIL : public Exception
{
public:
    using Exception::Exception;
    static QString Complete(const QString &text, const QString &errorName, const QString &response);
};

KWA_DECLARE_EXCEPTION(ENIL_OpenSession, ENIL)
KWA_DECLARE_EXCEPTION(ENIL_OpenService, ENIL)
KWA_DECLARE_EXCEPTION(ENIL_FailDataQuery, ENIL)
KWA_DECLARE_EXCEPTION(ENIL_ReadFile, ENIL)
KWA_DECLARE_EXCEPTION(ENIL_FileNotFound, ENIL)
KWA_DECLARE_EXCEPTION(ENIL_FTP, ENIL)
KWA_DECLARE_EXCEPTION(ENIL_FTPSetDir, ENIL_FTP)
KWA_DECLARE_EXCEPTION(ENIL_FTPOpenFile, ENIL_FTP)
KWA_DECLARE_EXCEPTION(ENIL_FTPCloseFile, ENIL_FTP)
KWA_DECLARE_EXCEPTION(ENIL_HTTP, ENIL)
KWA_DECLARE_EXCEPTION(ENIL_HTTPOpenFile, ENIL_HTTP)
KWA_DECLARE_EXCEPTION(ENIL_HTTPSendRequest, ENIL_HTTP)
KWA_DECLARE_EXCEPTION(ENIL_CheckFailed, ENIL)
KWA_DECLARE_EXCEPTION(IENetList, ENIL)
KWA_DECLARE_EXCEPTION(ENIL_WriteDestFile, Exception)
KWA_DECLARE_EXCEPTION(ENIL_FailLoadWININET, Exception)
KWA_DECLARE_EXCEPTION(ENIL_FailLoadDLLProc, Exception)

// The global abort flag, set by the copy pages' Cancel.
void SetNetAbort(bool abort);
bool NetAbort();

class TCustomNetInstallLocation : public QObject
{
public:
    using LoginEvent = std::function<void(TCustomNetInstallLocation *sender)>;
    using NotifyEvent = std::function<void(TCustomNetInstallLocation *sender)>;
    using AfterDownloadEvent = std::function<void(TCustomNetInstallLocation *sender, bool aborted)>;
    using DataReceivedEvent = std::function<void(TCustomNetInstallLocation *sender, const QString &remoteFile,
        const QByteArray &data, qint64 totalSize, qint64 bytesRead, qint64 pieceSize)>;
    // The engine's progress hook: remote name, total, received, a passed-through value.
    using ProgressHook = std::function<void(const QString &remoteFile, qint64 total, qint64 received, int value)>;

    explicit TCustomNetInstallLocation(QObject *owner = nullptr);
    ~TCustomNetInstallLocation() override;

    const TLoginInformation &LoginInformation() const { return m_login; }
    virtual void SetLoginInformation(const TLoginInformation &login);

    // Checks that the location can be reached: a known protocol and a host.
    virtual void Connect();
    // Copies the remote file of the location's directory into the local file.
    // True when done; false when aborted through the global abort flag (no local
    // file is left then). Failures raise ENIL classes.
    virtual bool Download(const QString &remoteName, const QString &localFile, const TDownloadCheck *check = nullptr,
        const ProgressHook &progress = {});
    void Disconnect();

    // The URL a remote file is fetched from.
    QString RemoteUrl(const QString &remoteName) const;

    LoginEvent OnBeforeLogin, OnAfterLogin;
    NotifyEvent OnBeforeDownload;
    AfterDownloadEvent OnAfterDownload;
    DataReceivedEvent OnDataReceived;

private:
    bool downloadHttp(const QString &remoteName, const QString &localFile, const TDownloadCheck *check,
        const ProgressHook &progress);

    TLoginInformation m_login;
    bool m_connected = false;
    QString m_localFile;
    QString m_remoteFile;
};

class TNetInstallLocation : public TCustomNetInstallLocation
{
public:
    using TCustomNetInstallLocation::TCustomNetInstallLocation;
};

const QList<TCustomNetInstallLocation *> &AllNetLocations();
// The location most recently connected (named in error messages).
TCustomNetInstallLocation *LastConnectedLocation();

} // namespace kwa::installer
