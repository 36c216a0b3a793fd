#pragma once

// The frame of a go-between for the throwaway PostgreSQL server's socket
// (tests/support/pg_server.h): it listens in a folder of its own under the
// server's socket name, so that the program connects to that folder as to
// the server's, and runs the derived proxy's loop on a thread of its own.
// Its sockets stay out of the processes the test starts, so that a closed
// one is closed for the client.
//
// A derived proxy starts its loop at the end of its constructor (start())
// and stops it first thing in its destructor (stop()), while its own members
// still live. The loop polls stopFd() beside the listening socket and ends
// once it can read it.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstring>
#include <functional>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

class SocketProxy
{
public:
    SocketProxy(const SocketProxy &) = delete;
    SocketProxy &operator=(const SocketProxy &) = delete;

    bool listening() const { return m_thread.joinable(); }

protected:
    // Listens in `folder` for the server whose socket is in `serverFolder`
    // (its port's).
    SocketProxy(const QString &folder, const QString &serverFolder, int serverPort = 5432)
        : m_serverPath(QFile::encodeName(serverFolder + QStringLiteral("/.s.PGSQL.%1").arg(serverPort)))
    {
        const QByteArray path = QFile::encodeName(folder + QStringLiteral("/.s.PGSQL.5432"));
        m_listen = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = unixAddress(path);
        m_ready = m_listen >= 0 && bind(m_listen, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
            && listen(m_listen, 16) == 0 && pipe2(m_stop, O_CLOEXEC) == 0;
    }
    ~SocketProxy()
    {
        stop();
        for (int fd : {m_listen, m_stop[0], m_stop[1]})
            if (fd >= 0)
                close(fd);
    }

    // Runs the proxy's loop on its thread, when the socket listens.
    void start(std::function<void()> loop)
    {
        if (m_ready)
            m_thread = std::thread(std::move(loop));
    }
    // Ends the loop and waits for its thread.
    void stop()
    {
        if (m_thread.joinable()) {
            const char byte = 0;
            (void)!write(m_stop[1], &byte, 1);
            m_thread.join();
        }
    }

    int listenFd() const { return m_listen; }
    int stopFd() const { return m_stop[0]; }

    static sockaddr_un unixAddress(const QByteArray &path)
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
        return address;
    }

    // A new connection to the server's socket; -1 when it fails.
    int connectServer() const
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = unixAddress(m_serverPath);
        if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
            return fd;
        if (fd >= 0)
            close(fd);
        return -1;
    }

private:
    QByteArray m_serverPath;
    int m_listen = -1;
    int m_stop[2] = {-1, -1};
    bool m_ready = false;
    std::thread m_thread;
};
