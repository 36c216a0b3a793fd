/*
 * Fetches install files over HTTP or HTTPS and keeps a register of the net locations. Download
 * first calls Connect, which checks the login and fires the login events without touching the
 * network, and then downloadHttp does the transfer. That method streams the body into a temporary
 * file, hashing and counting as it goes, and renames the file once the checks pass. The location
 * list, the last connected location and the abort flag are shared by the whole process without
 * locking, so everything here belongs on one thread.
 */
#include "installer/net_install_location.h"

#include "installer/engine_routines.h"
#include "platform/eventloop/event_loop.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace kwa::installer {

namespace {

// A static inside the function is built at first use, so a location created during start-up in
// another source file finds the list ready. The list does not own its entries; the constructor and
// destructor add and remove them.
QList<TCustomNetInstallLocation *> &locationList()
{
    static QList<TCustomNetInstallLocation *> list;
    return list;
}

// Returns a reference to the pointer, so callers can assign through it as well as read it.
TCustomNetInstallLocation *&lastConnected()
{
    static TCustomNetInstallLocation *location = nullptr;
    return location;
}

bool &abortFlag()
{
    static bool flag = false;
    return flag;
}

// Upper limit of one read. Abort check, progress and message handling happen once per piece: 20000
// waiting bytes are read as 8192, 8192 and 3616.
constexpr qint64 PieceSize = 8192;

// The message names the host of the last connected location, so Connect must have registered this
// location before a failure is raised. ENIL_WriteDestFile is thrown without this helper, because a
// local disk error has no server part.
template<class E> [[noreturn]] void fail(const QString &format, const QString &argument, const QString &errorName = {},
    const QString &response = {})
{
    throw E(ENIL::Complete(formatText(format, {argument}), errorName, response));
}

// A missing reply, a reply without an error and a value unknown to the enum all give the fallback
// text.
QString errorNameOf(QNetworkReply *reply)
{
    if (!reply || reply->error() == QNetworkReply::NoError)
        return QStringLiteral("Unregistered error code");
    const char *key = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error());
    return key ? QString::fromLatin1(key) : QStringLiteral("Unregistered error code");
}

// Without a status line the variant is invalid, which also covers a null reply before it is used
// below. Trimming matters when there is no reason phrase, as in HTTP/2: "404 " becomes "404".
QString responseOf(QNetworkReply *reply)
{
    const QVariant status = reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute) : QVariant();
    if (!status.isValid())
        return QStringLiteral("No server response");
    return QStringLiteral("%1 %2")
        .arg(status.toInt())
        .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString())
        .trimmed();
}

} // namespace

// True does not promise that Connect succeeds: a login that is not anonymous and has just a user
// name counts as filled in, yet Connect refuses an empty host name.
bool IsLoginFilledIn(const TLoginInformation &login)
{
    if (login.Anonymous)
        return !login.Hostname.trimmed().isEmpty();
    return !login.Hostname.trimmed().isEmpty() || !login.Password.trimmed().isEmpty()
        || !login.Username.trimmed().isEmpty();
}

QString ENIL::Complete(const QString &text, const QString &errorName, const QString &response)
{
    const TCustomNetInstallLocation *location = LastConnectedLocation();
    // The arg call with several arguments fills all places in one pass, so a "%2" inside a file
    // name or server text is not mistaken for a place.
    return QStringLiteral("%1. Error message %2. Server %3. Response from server %4")
        .arg(text, errorName.isEmpty() ? QStringLiteral("Unregistered error code") : errorName,
            location ? location->LoginInformation().Hostname : QString(),
            response.isEmpty() ? QStringLiteral("No server response") : response);
}

// Nothing in this file clears the flag. Pass false before a new download, or it ends as aborted.
void SetNetAbort(bool abort)
{
    abortFlag() = abort;
}

bool NetAbort()
{
    return abortFlag();
}

// This is the live list, so creating or deleting a location while walking through it changes it
// underfoot.
const QList<TCustomNetInstallLocation *> &AllNetLocations()
{
    return locationList();
}

TCustomNetInstallLocation *LastConnectedLocation()
{
    return lastConnected();
}

TCustomNetInstallLocation::TCustomNetInstallLocation(QObject *owner) : QObject(owner)
{
    locationList().append(this);
}

TCustomNetInstallLocation::~TCustomNetInstallLocation()
{
    // Error messages read the host name through this pointer, so it must not outlive the location.
    if (lastConnected() == this)
        lastConnected() = nullptr;
    Disconnect();
    locationList().removeAll(this);
}

void TCustomNetInstallLocation::SetLoginInformation(const TLoginInformation &login)
{
    m_login = login;
    // The next Connect then fires the login events again for the new login.
    m_connected = false;
}

// No connection needs closing, because each download has its own network manager.
void TCustomNetInstallLocation::Disconnect()
{
    m_connected = false;
}

QString TCustomNetInstallLocation::RemoteUrl(const QString &remoteName) const
{
    QString host = m_login.Hostname.trimmed();
    if (!host.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive)
        && !host.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive))
        host = QStringLiteral("http://") + host;
    QUrl url(host);
    QString path = AddTrailingBackslash(m_login.Directory.trimmed());
    path.replace(u'\\', u'/');
    if (!path.startsWith(u'/'))
        path.prepend(u'/');
    // DecodedMode takes the name literally, so a percent sign in it is encoded too: "a b%.txt" is
    // requested as "a%20b%25.txt".
    url.setPath(path + remoteName, QUrl::DecodedMode);
    return url.toString(QUrl::FullyEncoded);
}

void TCustomNetInstallLocation::Connect()
{
    // Set before the checks, so that their error messages already name this host.
    lastConnected() = this;
    if (m_login.Protocol == ipFTP)
        fail<ENIL_FTP>(QStringLiteral("FTP downloads are not supported here: cannot connect to host %s"),
            m_login.Hostname);
    // The "x" is a dummy file name, used to see whether host and directory form a valid URL.
    if (m_login.Hostname.trimmed().isEmpty() || !QUrl(RemoteUrl(QStringLiteral("x"))).isValid())
        fail<ENIL_OpenService>(QStringLiteral("Cannot connect to host %s"), m_login.Hostname);
    if (m_connected)
        return;
    if (OnBeforeLogin)
        OnBeforeLogin(this);
    // Set after the handler because SetLoginInformation clears the flag; a login filled in by the
    // handler thus still counts as connected.
    m_connected = true;
    if (OnAfterLogin)
        OnAfterLogin(this);
}

bool TCustomNetInstallLocation::Download(const QString &remoteName, const QString &localFile,
    const TDownloadCheck *check, const ProgressHook &progress)
{
    Connect();
    m_remoteFile = remoteName;
    m_localFile = localFile;
    if (OnBeforeDownload)
        OnBeforeDownload(this);
    // An exception from here skips OnAfterDownload, so a handler must not count on one call for
    // each OnBeforeDownload.
    const bool done = downloadHttp(remoteName, localFile, check, progress);
    if (OnAfterDownload)
        OnAfterDownload(this, NetAbort());
    return done;
}

bool TCustomNetInstallLocation::downloadHttp(const QString &remoteName, const QString &localFile,
    const TDownloadCheck *check, const ProgressHook &progress)
{
    const QUrl url(RemoteUrl(remoteName));
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "*/*");
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Redirects are followed, except from HTTPS down to HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    if (!m_login.Anonymous && !(m_login.Username.isEmpty() && m_login.Password.isEmpty())) {
        // Basic authentication merely encodes the password in Base64, so over plain HTTP it would
        // be readable on the way.
        if (url.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) != 0)
            fail<ENIL_HTTPSendRequest>(
                QStringLiteral("Cannot send request for file %s to the server: a login is only sent over HTTPS"),
                remoteName);
        request.setRawHeader("Authorization",
            "Basic " + (m_login.Username + u':' + m_login.Password).toUtf8().toBase64());
    }

    const QString nativeLocal = NativePath(localFile);
    ForceDirectories(ExtractFileDir(localFile));
    // Placed in the target's folder so that the final rename stays within one file system. The
    // object deletes the file on every early exit, exceptions included.
    QTemporaryFile temp(QFileInfo(nativeLocal).absolutePath() + QStringLiteral("/.download.XXXXXX"));
    if (!temp.open())
        throw ENIL_WriteDestFile(formatText(
            QStringLiteral("%s could not write to the local dest file %s"), {objectName(), localFile}));

    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(request);
    // The wait at the end of the loop sleeps until an event arrives. This tick wakes it every 50
    // ms, so a cancel is noticed even when the server sends nothing.
    QTimer wake;
    wake.start(50);

    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 total = 0;
    qint64 received = 0;
    bool statusChecked = false;
    auto checkStatus = [&] {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // No status yet just means the headers are still on their way, and the loop asks again. A
        // reply that finished without one never got an answer.
        if (!status.isValid()) {
            if (reply->isFinished())
                fail<ENIL_OpenService>(QStringLiteral("Cannot connect to host %s"), m_login.Hostname,
                    errorNameOf(reply), responseOf(reply));
            return;
        }
        statusChecked = true;
        const int code = status.toInt();
        if (code == 404 || code == 410)
            fail<ENIL_FileNotFound>(QStringLiteral("Could not find the file %s on the server"), remoteName,
                errorNameOf(reply), responseOf(reply));
        if (code < 200 || code > 299)
            fail<ENIL_ReadFile>(QStringLiteral("Could not read from file %s on the server"), remoteName,
                errorNameOf(reply), responseOf(reply));
        // Stays 0 when the server announces no length, so the early size check is skipped and the
        // received bytes decide.
        total = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (check && check->Size >= 0 && total > 0 && total != check->Size)
            fail<ENIL_CheckFailed>(
                QStringLiteral("The file %s on the server is not the one the install definition describes"),
                remoteName, errorNameOf(reply), responseOf(reply));
    };

    bool aborted = false;
    for (;;) {
        if (!statusChecked)
            checkStatus();
        while (statusChecked && reply->bytesAvailable() > 0) {
            if (NetAbort()) {
                aborted = true;
                break;
            }
            const QByteArray piece = reply->read(PieceSize);
            received += piece.size();
            hash.addData(piece);
            // Stops an overlong body before the extra piece is stored. With an expected size of
            // 10000, a second full piece brings the count to 16384 and fails here.
            if (check && check->Size >= 0 && received > check->Size)
                fail<ENIL_CheckFailed>(
                    QStringLiteral("The file %s on the server is not the one the install definition describes"),
                    remoteName, errorNameOf(reply), responseOf(reply));
            if (OnDataReceived)
                OnDataReceived(this, remoteName, piece, total, received, piece.size());
            if (progress)
                progress(remoteName, total, received, 0);
            if (temp.write(piece) != piece.size())
                throw ENIL_WriteDestFile(formatText(
                    QStringLiteral("%s could not write to the local dest file %s"), {objectName(), localFile}));
            // Lets a Cancel click set the abort flag between pieces. Handlers run inside this
            // call, so they must not delete the location.
            eventloop::processMessages();
        }
        if (aborted || NetAbort() || eventloop::quitRequested()) {
            aborted = true;
            break;
        }
        // A finished reply can still hold unread bytes, so both conditions are needed.
        if (reply->isFinished() && reply->bytesAvailable() == 0)
            break;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    // The temporary file goes away with its object, and a local file from an earlier download
    // stays as it was.
    if (aborted) {
        reply->abort();
        return false;
    }
    if (reply->error() != QNetworkReply::NoError)
        fail<ENIL_ReadFile>(QStringLiteral("Could not read from file %s on the server"), remoteName,
            errorNameOf(reply), responseOf(reply));
    // An empty body counts as a missing file, even if the caller expects size 0.
    if (received < 1)
        fail<ENIL_FileNotFound>(QStringLiteral("Could not find the file %s on the server"), remoteName,
            errorNameOf(reply), responseOf(reply));
    // Catches a body that ended short. toHex gives lower case, so the expected checksum is lowered
    // before comparing.
    if (check
        && ((check->Size >= 0 && received != check->Size)
            || (!check->SHA256.isEmpty()
                && hash.result().toHex().compare(check->SHA256.toLatin1().toLower()) != 0)))
        fail<ENIL_CheckFailed>(
            QStringLiteral("The file %s on the server is not the one the install definition describes"), remoteName,
            errorNameOf(reply), responseOf(reply));

    // Buffered bytes must reach the file before it gets its final name; a full disk may show up
    // only here.
    if (!temp.flush())
        throw ENIL_WriteDestFile(
            formatText(QStringLiteral("%s could not write to the local dest file %s"), {objectName(), localFile}));
    const QByteArray from = QFile::encodeName(temp.fileName());
    const QByteArray to = QFile::encodeName(nativeLocal);
    // On POSIX systems rename replaces an existing file in one step, so readers see the old file
    // or the whole new one.
    if (QFileInfo(nativeLocal).isDir() || std::rename(from.constData(), to.constData()) != 0)
        throw ENIL_WriteDestFile(
            formatText(QStringLiteral("%s could not write to the local dest file %s"), {objectName(), localFile}));
    // Switched off only after the rename succeeded, so a failed rename still gets its temporary
    // file removed.
    temp.setAutoRemove(false);
    return true;
}

} // namespace kwa::installer
