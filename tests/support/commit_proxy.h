#pragma once

// A go-between for the throwaway PostgreSQL server's socket that loses a
// COMMIT on its way: the program connects to the proxy's socket folder as to
// the server's, and the proxy passes everything on until it is armed. Armed,
// the next COMMIT a client sends either reaches the server and its answer is
// dropped (the server has committed; the client hears nothing but the
// connection closing), or is dropped itself (the server sees the client
// go away and rolls back), or reaches the server and its answer is dropped
// while the connection stays open and silent (a network that went quiet:
// the client hears nothing at all). Armed with an answer's bytes instead,
// the cut falls on the next answer of the server that holds them (the answer
// to a change, "UPDATE 1"; a change outside a transaction is its own COMMIT:
// the ReadyForQuery that ends its answer, ReadyForQuery()). A COMMIT is one
// on its own or the last of several statements in one query ("...; COMMIT"),
// or one parsed in a pipeline of the extended protocol.
// RequestLost drops the next request holding the mark instead, as if it
// never reached the server. Connections made afterwards pass as before,
// unless the network went silent with the cut (RequestLostThenSilent).
// Told to refuse new connections, the proxy answers that many of the next
// ones as a server with no free connection does, and passes the rest.

#include "tests/support/socket_proxy.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

class CommitProxy : public SocketProxy
{
public:
    enum class Cut
    {
        None,
        AnswerLost, // the server commits, its answer never comes
        CommitLost, // the COMMIT never reaches the server
        AnswerSilent, // the server commits, its answer never comes, nor anything else
        RequestLost, // the request holding the mark never reaches the server
        // As RequestLost, the client's connection closed, while the server's
        // stays open (a middlebox that keeps the session): the server session
        // goes on with what it holds until the proxy ends.
        RequestLostSessionKept,
        // As RequestLostSessionKept, except that the client's connection
        // stays open and hears nothing more (a network gone silent) until
        // the client closes it.
        RequestSilentSessionKept,
        // As RequestLost, and the network goes silent from then on: each
        // connection made afterwards is taken and never answered, until the
        // proxy is armed again (connectionsUnanswered()).
        RequestLostThenSilent,
    };

    // The end of every answer of the server (ReadyForQuery, idle).
    static QByteArray ReadyForQuery() { return QByteArray("Z\0\0\0\x05I", 6); }

    // Listens in `folder` for the server whose socket is in `serverFolder`
    // (its port's: a pooler's).
    CommitProxy(const QString &folder, const QString &serverFolder, int serverPort = 5432)
        : SocketProxy(folder, serverFolder, serverPort)
    {
        start([this] { run(); });
    }
    ~CommitProxy() { stop(); }

    // The next COMMIT is cut so; with a mark, the next COMMIT of a
    // connection that sent those bytes since (a statement's words).
    // With an answer's bytes, the next answer holding them to such a
    // connection is cut instead of its COMMIT (AnswerLost or AnswerSilent).
    void arm(Cut cut, const QByteArray &mark = QByteArray(), const QByteArray &answer = QByteArray())
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_mark = mark;
        m_answer = answer;
        m_marked.clear();
        m_cut = cut;
        m_networkSilent = false;
    }
    // The next `count` connections are refused as the server refuses one
    // past its max_connections.
    void refuseNext(int count) { m_refuse = count; }
    // How many connections were refused so far.
    int refused() const { return m_refused; }
    // Every connection through the proxy is closed at both ends, at once
    // (the clients find theirs closed at their next request).
    void cutAll()
    {
        m_cutAll = true;
        while (m_cutAll)
            usleep(1000);
    }
    // How many connections the silent network took and never answered.
    int connectionsUnanswered() const { return m_unanswered; }
    // How many COMMITs were cut so far.
    int cuts() const { return m_cuts; }
    // How many requests the clients sent so far: a client that waits for
    // each answer before it sends again sends one a round trip.
    int requests() const { return m_requests; }

private:
    void run()
    {
        // client fd -> server fd, and back.
        std::map<int, int> peer;
        std::map<int, bool> isClient;
        // The server ends of sessions kept after their client's went.
        std::vector<int> kept;
        // The clients' ends of connections taken on a silent network.
        std::vector<int> unanswered;
        const auto drop = [&](int fd) {
            const int other = peer[fd];
            for (int end : {fd, other}) {
                m_marked.erase(end);
                m_silent.erase(end);
                close(end);
                peer.erase(end);
                isClient.erase(end);
            }
        };
        for (;;) {
            std::vector<pollfd> fds {{stopFd(), POLLIN, 0}, {listenFd(), POLLIN, 0}};
            for (const auto &[fd, other] : peer)
                fds.push_back({fd, POLLIN, 0});
            if (poll(fds.data(), fds.size(), 20) < 0)
                continue;
            if (fds[0].revents)
                break;
            const std::lock_guard<std::mutex> hold(m_lock);
            if (m_cutAll) {
                for (auto it = peer.begin(); it != peer.end(); it = peer.begin())
                    drop(it->first);
                m_cutAll = false;
                continue;
            }
            if (fds[1].revents & POLLIN) {
                const int client = accept4(listenFd(), nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0 && m_networkSilent) {
                    unanswered.push_back(client);
                    ++m_unanswered;
                    continue;
                }
                const bool refused = client >= 0 && m_refuse > 0;
                if (refused) {
                    --m_refuse;
                    ++m_refused;
                    refuse(client);
                }
                const int server = client >= 0 && !refused ? connectServer() : -1;
                if (client >= 0 && server >= 0) {
                    peer[client] = server;
                    peer[server] = client;
                    isClient[client] = true;
                    isClient[server] = false;
                } else {
                    for (int fd : {client, server})
                        if (fd >= 0)
                            close(fd);
                }
            }
            for (size_t i = 2; i < fds.size(); ++i) {
                const int fd = fds[i].fd;
                if (!fds[i].revents || !peer.count(fd))
                    continue;
                char buffer[65536];
                const ssize_t got = read(fd, buffer, sizeof buffer);
                if (got <= 0) {
                    drop(fd);
                    continue;
                }
                const QByteArray bytes(buffer, got);
                if (isClient[fd])
                    ++m_requests;
                // A connection gone silent passes nothing on either way.
                if (m_silent.count(fd))
                    continue;
                const Cut cut = m_cut;
                if (isClient[fd]
                    && (cut == Cut::RequestLost || cut == Cut::RequestLostSessionKept
                        || cut == Cut::RequestSilentSessionKept || cut == Cut::RequestLostThenSilent)
                    && bytes.contains(m_mark)) {
                    m_cut = Cut::None;
                    ++m_cuts;
                    m_networkSilent = cut == Cut::RequestLostThenSilent;
                    if (cut == Cut::RequestLostSessionKept || cut == Cut::RequestSilentSessionKept) {
                        const int server = peer[fd];
                        kept.push_back(server);
                        peer.erase(server);
                        isClient.erase(server);
                        peer[fd] = -1;
                    }
                    if (cut == Cut::RequestSilentSessionKept)
                        m_silent.insert(fd);
                    else
                        drop(fd);
                    continue;
                }
                if (isClient[fd] && cut != Cut::None && (m_mark.isEmpty() || bytes.contains(m_mark)))
                    m_marked.insert(fd);
                if (!isClient[fd] && cut != Cut::None && !m_answer.isEmpty() && m_marked.count(peer[fd])
                    && bytes.contains(m_answer)) {
                    m_cut = Cut::None;
                    ++m_cuts;
                    if (cut == Cut::AnswerSilent) {
                        m_silent.insert(fd);
                        m_silent.insert(peer[fd]);
                    } else {
                        drop(fd);
                    }
                    continue;
                }
                if (isClient[fd] && cut != Cut::None && m_answer.isEmpty() && m_marked.count(fd)
                    && (bytes.contains(QByteArray("Q\0\0\0\x0b" "COMMIT\0", 12))
                        || bytes.contains(QByteArray("; COMMIT\0", 9))
                        || bytes.contains(QByteArray("P\0\0\0\x0e\0" "COMMIT\0\0\0", 14)))) {
                    m_cut = Cut::None;
                    if (cut == Cut::AnswerLost || cut == Cut::AnswerSilent) {
                        // The COMMIT goes on; the proxy waits for the server's
                        // answer (ready for the next query) and drops it.
                        const int server = peer[fd];
                        (void)!::send(server, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
                        QByteArray answer;
                        while (!answer.contains(QByteArray("Z\0\0\0\x05", 5))) {
                            const ssize_t more = read(server, buffer, sizeof buffer);
                            if (more <= 0)
                                break;
                            answer.append(buffer, more);
                        }
                    }
                    ++m_cuts;
                    if (cut == Cut::AnswerSilent) {
                        m_silent.insert(fd);
                        m_silent.insert(peer[fd]);
                    } else {
                        drop(fd);
                    }
                    continue;
                }
                // A peer that has gone only loses the bytes (no SIGPIPE).
                (void)!::send(peer[fd], bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
            }
        }
        for (auto it = peer.begin(); it != peer.end(); it = peer.begin())
            drop(it->first);
        for (int fd : kept)
            close(fd);
        for (int fd : unanswered)
            close(fd);
    }

    // Reads the client's start-up message and answers it as the server does
    // when every connection it allows is taken; then closes.
    static void refuse(int client)
    {
        char buffer[1024];
        pollfd wait {client, POLLIN, 0};
        if (poll(&wait, 1, 5000) > 0)
            (void)!read(client, buffer, sizeof buffer);
        const QByteArray fields = QByteArray("SFATAL", 7) + QByteArray("VFATAL", 7) + QByteArray("C53300", 7)
            + QByteArray("Msorry, too many clients already", 33) + QByteArray(1, '\0');
        const quint32 length = quint32(fields.size() + 4);
        QByteArray message(1, 'E');
        for (int shift = 24; shift >= 0; shift -= 8)
            message.append(char((length >> shift) & 0xff));
        message.append(fields);
        (void)!::send(client, message.constData(), size_t(message.size()), MSG_NOSIGNAL);
        close(client);
    }

    // What arm() sets, under the lock.
    std::mutex m_lock;
    QByteArray m_mark;
    QByteArray m_answer;
    std::set<int> m_marked;
    std::set<int> m_silent;
    std::atomic<Cut> m_cut {Cut::None};
    std::atomic<int> m_cuts {0};
    std::atomic<int> m_requests {0};
    std::atomic<int> m_refuse {0};
    std::atomic<int> m_refused {0};
    bool m_networkSilent = false;
    std::atomic<bool> m_cutAll {false};
    std::atomic<int> m_unanswered {0};
};
