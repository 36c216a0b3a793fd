#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;

// The DDE conversation between other programs and the main program, over a
// local socket.
//
// A server serves one service and topic: a socket named "<service>.<topic>" in
// a folder that only the user who runs the program can open (created with mode
// 0700; a folder owned by someone else or open to others is refused). The
// server also accepts only connections whose peer runs as that same user.
//
// A client executes a macro: it connects, sends the macro and waits for the
// server's answer, which tells whether the macro was carried out or why not.
// What a macro does (answer files and the like) is the server owner's affair.
//
// Frames, both ways: a 4-byte big-endian length and that many bytes. The
// request is the macro in UTF-8; the reply is one status byte (0 done, 1
// failed) followed by a UTF-8 text (the reason of a failure).
//
// Servers run on the program's one thread: macros are executed one at a time,
// in the order they arrived, between other events. A handler must answer at
// once (nothing that waits for the user): every later request waits for it.
// A failure it does not catch fails that macro only.
namespace kwa::dde {

// The folder of the sockets: KWA_DDE_DIR when set; else a folder named after
// the user and the root folder (so that two installations never meet) in
// XDG_RUNTIME_DIR, or in the temporary folder when that is not set.
QString socketFolder();
// The socket path of a service and topic.
QString socketPath(const QString &service, const QString &topic);

// The outcome of executing a macro.
struct Result
{
    bool ok = false;
    QString message; // why it failed
};

class Server : public QObject
{
    Q_OBJECT

public:
    // Carries out a macro; returns the result the client is told.
    using Handler = std::function<Result(const QString &macro)>;

    Server(QString service, QString topic, QObject *parent = nullptr);
    ~Server() override;

    void setHandler(Handler handler) { m_handler = std::move(handler); }

    // Starts serving. False, with the reason in errorString(), when the
    // folder is unsafe, or when another living server serves the same service
    // and topic already. A stale socket left by a dead server is replaced.
    bool listen();
    void close();
    bool isListening() const;
    QString errorString() const { return m_error; }
    QString service() const { return m_service; }
    QString topic() const { return m_topic; }

    // Connections refused because their peer is another user.
    int refusedPeers() const { return m_refused; }

signals:
    // A client opened a conversation.
    void opened();

private:
    void accept();
    void readFrom(QLocalSocket *socket);
    void runQueue();

    QString m_service;
    QString m_topic;
    Handler m_handler;
    std::unique_ptr<QLocalServer> m_server;
    QString m_error;
    int m_refused = 0;
    struct Pending;
    QList<std::shared_ptr<Pending>> m_queue;
    bool m_running = false;
};

// Sends a macro to the server of a service and topic and waits for its
// result, at most timeoutMs for each step (connecting, the answer). A server
// that cannot be reached gives ok false with the reason.
Result execute(const QString &service, const QString &topic, const QString &macro, int timeoutMs = 30000);

// True when a living server answers on the service and topic.
bool isServed(const QString &service, const QString &topic);

} // namespace kwa::dde
