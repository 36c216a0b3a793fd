#pragma once

// A go-between for the throwaway PostgreSQL server's socket that gives each
// client two server sessions: the client's transactions (a request that
// begins with BEGIN) go to the two sessions in turn, every other request to
// the first, and each SET or set_config() the client sends is run on both
// sessions, so that the settings of the two look alike.
// The client is told the first session's process (BackendKeyData). Only
// login without a password (the test server's trust) is passed through.
// Without copying, the settings go only where the request goes, as through
// a pooler in transaction mode. Each simple query is kept with the server
// process it went to (queries()).

#include "tests/support/socket_proxy.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

class CopyingProxy : public SocketProxy
{
public:
    // Listens in `folder` for the server whose socket is in `serverFolder`.
    CopyingProxy(const QString &folder, const QString &serverFolder, bool copySettings = true)
        : SocketProxy(folder, serverFolder)
        , m_copySettings(copySettings)
    {
        start([this] { run(); });
    }
    ~CopyingProxy() { stop(); }

    // The simple queries the clients sent, each with the server process it
    // went to (the text as sent; not those copied to the other session).
    std::vector<std::pair<int, QByteArray>> queries() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_queries;
    }

    // From now on every client's requests, from the next one that begins
    // outside a transaction, go to its session `session` (0 or 1), as
    // through a pooler in transaction mode that gives a client whichever
    // server session it has free; and, as such a pooler's, the server
    // sessions stay open when their client goes (until the proxy stops).
    void steer(int session) { m_steer = session; }

private:
    struct Link
    {
        int client = -1;
        int server[2] = {-1, -1};
        QByteArray fromClient;
        QByteArray fromServer[2];
        bool started = false;
        // The session the client's requests go to now, and the one its
        // next transaction goes to.
        int active = 0;
        int turn = 0;
        // Requests (a Query, or a Sync) the active session has not answered
        // yet, and whether a request of several messages is under way.
        int pending = 0;
        bool inRequest = false;
        char status = 'I';
        // Answers of the other session to copied settings, not passed on.
        int swallow[2] = {0, 0};
        // The other session's login, not passed on.
        bool loggingIn[2] = {true, true};
        // Each session's server process (its BackendKeyData).
        int pid[2] = {0, 0};
    };

    static void sendAll(int fd, const QByteArray &bytes)
    {
        (void)!::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
    }

    static quint32 length(const QByteArray &bytes, int at)
    {
        return (quint32(quint8(bytes[at])) << 24) | (quint32(quint8(bytes[at + 1])) << 16)
            | (quint32(quint8(bytes[at + 2])) << 8) | quint32(quint8(bytes[at + 3]));
    }

    // Whether a request, from its first message on (the rest of it in
    // `more`), begins a transaction: a query, or the first statement parsed
    // before its Sync, that starts with BEGIN.
    static bool beginsTransaction(const QByteArray &first, const QByteArray &more)
    {
        QByteArray all = first + more;
        while (all.size() >= 5 && all.size() >= 1 + qsizetype(length(all, 1))) {
            const qsizetype size = 1 + length(all, 1);
            const char type = all[0];
            QByteArray text;
            if (type == 'Q')
                text = all.mid(5, size - 5);
            else if (type == 'P') {
                const QByteArray body = all.mid(5, size - 5);
                const qsizetype nul = body.indexOf('\0');
                text = body.mid(nul + 1, body.indexOf('\0', nul + 1) - nul - 1);
            }
            if (type == 'Q' || type == 'P')
                return text.trimmed().toUpper().startsWith("BEGIN");
            if (type == 'S')
                return false;
            all.remove(0, size);
        }
        return false;
    }

    // The client's messages that are whole, handled; false: the link ends.
    bool fromClient(Link &link)
    {
        QByteArray &in = link.fromClient;
        if (!link.started) {
            if (in.size() < 8 || in.size() < qsizetype(length(in, 0)))
                return true;
            const qsizetype size = length(in, 0);
            const QByteArray startup = in.left(size);
            in.remove(0, size);
            const quint32 code = length(startup, 4);
            if (code == 80877103 || code == 80877104) { // SSL or GSS encryption asked: refused
                sendAll(link.client, QByteArray("N"));
                return fromClient(link);
            }
            if (code == 80877102) // a cancel request
                return false;
            link.started = true;
            sendAll(link.server[0], startup);
            sendAll(link.server[1], startup);
        }
        while (in.size() >= 5 && in.size() >= 1 + qsizetype(length(in, 1))) {
            const qsizetype size = 1 + length(in, 1);
            const QByteArray message = in.left(size);
            in.remove(0, size);
            const char type = message[0];
            if (type == 'X' && m_steer >= 0)
                return false;
            if (type == 'X') {
                sendAll(link.server[0], message);
                sendAll(link.server[1], message);
                return false;
            }
            if (!link.inRequest && link.pending == 0 && link.status == 'I') {
                if (const int steered = m_steer; steered >= 0) {
                    link.active = steered;
                } else if (beginsTransaction(message, in)) {
                    link.active = link.turn;
                    link.turn = 1 - link.turn;
                } else {
                    link.active = 0;
                }
            }
            sendAll(link.server[link.active], message);
            if (type == 'Q' || type == 'S')
                ++link.pending;
            else
                link.inRequest = true;
            if (type == 'Q') {
                {
                    const std::lock_guard<std::mutex> lock(m_mutex);
                    m_queries.emplace_back(link.pid[link.active], message.mid(5).chopped(1));
                }
                const QByteArray text = message.mid(5).trimmed().toLower();
                if (m_copySettings && (text.startsWith("set ") || text.contains("set_config("))) {
                    const int other = 1 - link.active;
                    ++link.swallow[other];
                    sendAll(link.server[other], message);
                }
            }
        }
        return true;
    }

    static bool fromServer(Link &link, int which)
    {
        QByteArray &in = link.fromServer[which];
        while (in.size() >= 5 && in.size() >= 1 + qsizetype(length(in, 1))) {
            const qsizetype size = 1 + length(in, 1);
            const QByteArray message = in.left(size);
            in.remove(0, size);
            const bool ready = message[0] == 'Z';
            if (link.loggingIn[which]) {
                if (message[0] == 'K' && size >= 9)
                    link.pid[which] = int(length(message, 5));
                if (ready)
                    link.loggingIn[which] = false;
                if (which == 0)
                    sendAll(link.client, message);
                continue;
            }
            if (which != link.active || link.swallow[which] > 0) {
                if (ready && link.swallow[which] > 0)
                    --link.swallow[which];
                continue;
            }
            sendAll(link.client, message);
            if (ready) {
                link.status = message[5];
                if (link.pending > 0)
                    --link.pending;
                if (link.pending == 0)
                    link.inRequest = false;
            }
        }
        return true;
    }

    void run()
    {
        std::vector<std::unique_ptr<Link>> links;
        std::vector<int> kept;
        const auto drop = [&](size_t i) {
            for (int fd : {links[i]->client, links[i]->server[0], links[i]->server[1]}) {
                if (fd >= 0 && fd != links[i]->client && m_steer >= 0)
                    kept.push_back(fd);
                else if (fd >= 0)
                    close(fd);
            }
            links.erase(links.begin() + qsizetype(i));
        };
        for (;;) {
            std::vector<pollfd> fds {{stopFd(), POLLIN, 0}, {listenFd(), POLLIN, 0}};
            for (const auto &link : links)
                for (int fd : {link->client, link->server[0], link->server[1]})
                    fds.push_back({fd, POLLIN, 0});
            if (poll(fds.data(), fds.size(), -1) < 0)
                continue;
            if (fds[0].revents)
                break;
            if (fds[1].revents & POLLIN) {
                auto link = std::make_unique<Link>();
                link->client = accept4(listenFd(), nullptr, nullptr, SOCK_CLOEXEC);
                link->server[0] = connectServer();
                link->server[1] = connectServer();
                if (link->client >= 0 && link->server[0] >= 0 && link->server[1] >= 0) {
                    links.push_back(std::move(link));
                } else {
                    for (int fd : {link->client, link->server[0], link->server[1]})
                        if (fd >= 0)
                            close(fd);
                }
            }
            for (size_t i = links.size(); i-- > 0;) {
                Link &link = *links[i];
                bool keep = true;
                for (int end = 0; end < 3 && keep; ++end) {
                    const int fd = end == 0 ? link.client : link.server[end - 1];
                    const auto polled = std::find_if(fds.begin() + 2, fds.end(), [fd](const pollfd &p) {
                        return p.fd == fd;
                    });
                    if (polled == fds.end() || !polled->revents)
                        continue;
                    char buffer[65536];
                    const ssize_t got = read(fd, buffer, sizeof buffer);
                    if (got <= 0) {
                        keep = false;
                        break;
                    }
                    if (end == 0) {
                        link.fromClient.append(buffer, got);
                        keep = fromClient(link);
                    } else {
                        link.fromServer[end - 1].append(buffer, got);
                        keep = fromServer(link, end - 1);
                    }
                }
                if (!keep)
                    drop(i);
            }
        }
        while (!links.empty())
            drop(links.size() - 1);
        for (int fd : kept)
            close(fd);
    }

    const bool m_copySettings;
    std::atomic<int> m_steer {-1};
    mutable std::mutex m_mutex;
    std::vector<std::pair<int, QByteArray>> m_queries;
};
