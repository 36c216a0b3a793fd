/*
 * Carries macros between processes over a Unix domain socket in a folder private to one user, and
 * holds both ends of the conversation. On the serving side listen() checks the folder and claims
 * the socket path, accept() turns away foreign peers and collects bytes, and whole frames become
 * entries of one queue shared by the connections. runQueue() takes macros from that queue one by
 * one, calls the handler and writes the reply. The calling side, execute(), blocks through
 * connecting, sending and reading, using the same framing helpers.
 */
#include "platform/dde/dde_channel.h"

#include "platform/eventloop/busy_flag.h"
#include "platform/paths/paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <QtEndian>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kwa::dde {

namespace {

// The limit counts the payload alone: 1 << 20 is 1,048,576 bytes, without the 4 length bytes.
constexpr quint32 MaxFrame = 1 << 20;
// How often macros that wait for a busy flag's holder look again.
constexpr int RetryWhileHeldMs = 50;

// The payload "AB" becomes the six bytes 00 00 00 02 41 42.
QByteArray frame(const QByteArray &payload)
{
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(quint32(payload.size()), bytes.data());
    return bytes + payload;
}

// Takes one whole frame off the front of the buffer; false while incomplete.
// A frame longer than MaxFrame sets `bad`.
bool takeFrame(QByteArray &buffer, QByteArray &payload, bool &bad)
{
    if (buffer.size() < 4)
        return false;
    const quint32 length = qFromBigEndian<quint32>(buffer.constData());
    // Judged from the length alone, before the payload has arrived, so a huge announced length
    // never makes the buffer grow towards it. It also keeps 4 + length below from wrapping round
    // in 32 bits.
    if (length > MaxFrame) {
        bad = true;
        return false;
    }
    if (quint32(buffer.size()) < 4 + length)
        return false;
    payload = buffer.mid(4, length);
    // Bytes of a following frame stay: with 10 bytes buffered and a length of 3, 7 are removed and
    // 3 remain as the start of the next frame.
    buffer.remove(0, 4 + length);
    return true;
}

// The folder exists, belongs to this user and only this user may open it.
bool ensurePrivateFolder(const QString &folder, QString &error)
{
    if (!QDir().mkpath(folder)) {
        error = QStringLiteral("Cannot create the folder %1.").arg(folder);
        return false;
    }
    // The result of chmod is not looked at; the owner and mode read back below decide.
    const QByteArray native = QFile::encodeName(folder);
    ::chmod(native.constData(), 0700);
    // lstat does not follow a symbolic link, so a link standing in the folder's place fails the
    // S_ISDIR test.
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = QStringLiteral("The folder %1 is no folder.").arg(folder);
        return false;
    }
    // The mask 0077 picks the rights of group and others: 0700 gives 0 and passes, 0750 gives 0050
    // and is refused.
    if (info.st_uid != ::getuid() || (info.st_mode & 0077) != 0) {
        error = QStringLiteral("The folder %1 is not private to this user.").arg(folder);
        return false;
    }
    return true;
}

// Asks the kernel for the peer's user, so nothing the peer sends has a say. A failed query counts
// as another user.
bool peerIsThisUser(QLocalSocket *socket)
{
    struct ucred credentials {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == ::getuid();
}

} // namespace

QString socketFolder()
{
    const QString given = qEnvironmentVariable("KWA_DDE_DIR");
    if (!given.isEmpty())
        return given;
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty() || !QFileInfo(base).isDir())
        base = QDir::tempPath();
    const QByteArray rootHash
        = QCryptographicHash::hash(paths::root().toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    return base + QStringLiteral("/kwa-dde-%1-%2").arg(::getuid()).arg(QString::fromLatin1(rootHash));
}

QString socketPath(const QString &service, const QString &topic)
{
    return socketFolder() + u'/' + service + u'.' + topic;
}

struct Server::Pending
{
    // Becomes null when the client hangs up and its socket is deleted. The queued macro is still
    // carried out then; only its reply is dropped.
    QPointer<QLocalSocket> socket;
    QString macro;
};

Server::Server(QString service, QString topic, QObject *parent)
    : QObject(parent)
    , m_service(std::move(service))
    , m_topic(std::move(topic))
{ }

Server::~Server()
{
    close();
}

bool Server::listen()
{
    // A server that already listens lets go first; otherwise the isServed() probe below would find
    // its own socket. As close() may remove the folder, this must precede ensurePrivateFolder().
    close();
    m_error.clear();
    if (!ensurePrivateFolder(socketFolder(), m_error))
        return false;
    const QString path = socketPath(m_service, m_topic);
    if (QFileInfo::exists(path)) {
        if (isServed(m_service, m_topic)) {
            m_error = QStringLiteral("The service %1 is served already.").arg(m_service);
            return false;
        }
        // Nobody accepts on this path, so the socket file is a leftover, and listening would fail
        // while it exists.
        QLocalServer::removeServer(path);
    }
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        m_error = m_server->errorString();
        m_server.reset();
        return false;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, &Server::accept);
    return true;
}

void Server::close()
{
    if (m_server) {
        m_server->close();
        // Accepted sockets are children of the QLocalServer and are deleted with it, which ends
        // open conversations.
        m_server.reset();
        // The folder goes once its last socket has gone.
        QDir().rmdir(socketFolder());
    }
}

bool Server::isListening() const
{
    return m_server && m_server->isListening();
}

void Server::accept()
{
    // One signal may stand for several waiting connections. m_server is tested each round because
    // a slot of opened() may have called close().
    while (m_server && m_server->hasPendingConnections()) {
        QLocalSocket *socket = m_server->nextPendingConnection();
        if (!peerIsThisUser(socket)) {
            ++m_refused;
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Owned by the lambda, so a frame that arrives in pieces is kept from one readyRead to the
        // next, separately for each connection.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            QByteArray payload;
            bool bad = false;
            while (takeFrame(*buffer, payload, bad)) {
                auto pending = std::make_shared<Pending>();
                pending->socket = socket;
                pending->macro = QString::fromUtf8(payload);
                m_queue.append(pending);
            }
            if (bad) {
                socket->abort();
                return;
            }
            runQueue();
        });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        emit opened();
    }
}

void Server::runQueue()
{
    // A handler that dispatches events can lead back here through readyRead. The new macro is
    // already queued, and the outer loop takes it in its turn.
    if (m_running)
        return;
    m_running = true;
    // Whatever a macro does, the server goes on with the next one.
    const auto done = qScopeGuard([this] { m_running = false; });
    while (!m_queue.isEmpty()) {
        // Asked inside an event loop that a holder of a busy flag runs (a box
        // shown while it works on a file): a macro would meet that flag, freed
        // only once this call has returned. The macros wait, in their order,
        // and are carried out once the holder is done.
        if (kwa::eventloop::flagsHeldInScope() > 0) {
            // Returning clears m_running through the guard, so the timer's call can go on with the
            // untouched queue.
            QTimer::singleShot(RetryWhileHeldMs, this, &Server::runQueue);
            return;
        }
        const std::shared_ptr<Pending> pending = m_queue.takeFirst();
        Result result;
        if (!m_handler) {
            result.message = QStringLiteral("The server carries out no macros.");
        } else {
            // A failure the handler did not catch fails this macro only.
            try {
                result = m_handler(pending->macro);
            } catch (const std::exception &error) {
                result = Result {false, QStringLiteral("The macro failed: ") + QString::fromLocal8Bit(error.what())};
            } catch (...) {
                result = Result {false, QStringLiteral("The macro failed.")};
            }
        }
        if (pending->socket) {
            QByteArray reply(1, result.ok ? '\0' : '\1');
            reply += result.message.toUtf8();
            pending->socket->write(frame(reply));
            // Sends the reply now; otherwise it could wait until the remaining macros are done and
            // the event loop runs again.
            pending->socket->flush();
        }
    }
}

// The waits run no event loop, so a server living in the calling thread cannot answer during this
// call.
Result execute(const QString &service, const QString &topic, const QString &macro, int timeoutMs)
{
    Result result;
    QLocalSocket socket;
    socket.connectToServer(socketPath(service, topic));
    if (!socket.waitForConnected(timeoutMs)) {
        result.message = QStringLiteral("No server answers for %1|%2: %3").arg(service, topic, socket.errorString());
        return result;
    }
    socket.write(frame(macro.toUtf8()));
    if (!socket.waitForBytesWritten(timeoutMs)) {
        result.message = QStringLiteral("The macro could not be sent: %1").arg(socket.errorString());
        return result;
    }
    QByteArray buffer;
    QByteArray payload;
    bool bad = false;
    while (!takeFrame(buffer, payload, bad)) {
        // Each piece that arrives starts the time limit anew, so a reply in several pieces may
        // take longer than timeoutMs altogether.
        if (bad || !socket.waitForReadyRead(timeoutMs)) {
            result.message = QStringLiteral("The server did not answer.");
            return result;
        }
        buffer += socket.readAll();
    }
    // A frame of length 0 is well formed but lacks the status byte read below. A plain success is
    // one zero byte and an empty message.
    if (payload.isEmpty()) {
        result.message = QStringLiteral("The server's answer is damaged.");
        return result;
    }
    result.ok = payload.at(0) == '\0';
    result.message = QString::fromUtf8(payload.mid(1));
    socket.disconnectFromServer();
    return result;
}

bool isServed(const QString &service, const QString &topic)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath(service, topic));
    // Connecting is proof enough and no macro is sent, though the probed server may still emit
    // opened() for it.
    const bool served = socket.waitForConnected(2000);
    socket.abort();
    return served;
}

} // namespace kwa::dde
