#pragma once
// A loopback relay between a session and a GT.M server that kills the
// connection's M job once the client has sent a given number of bytes, then
// drops both sides. It shows what a save does when the server dies midway.

#include <QByteArray>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

class TKillRelay {
public:
    TKillRelay(int serverPort, long long killAfterClientBytes)
        : m_serverPort(serverPort), m_limit(killAfterClientBytes)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(m_listen, 1);
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Run(); });
    }
    ~TKillRelay()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }
    int port() const { return m_port; }
    bool killed() const { return m_killed; }
    long long clientBytes() const { return m_clientBytes; }
    // Moves the point at which the job is killed (bytes from the client).
    void SetLimit(long long bytes) { m_limit = bytes; }

private:
    void Run()
    {
        pollfd p{m_listen, POLLIN, 0};
        while (!m_stop && ::poll(&p, 1, 50) <= 0) {}
        if (m_stop)
            return;
        const int c = ::accept(m_listen, nullptr, nullptr);
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(quint16(m_serverPort));
        ::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
        QByteArray greeting;
        char buf[65536];
        pollfd fds[2] = {{c, POLLIN, 0}, {s, POLLIN, 0}};
        while (!m_stop) {
            if (::poll(fds, 2, 50) <= 0)
                continue;
            if (fds[1].revents) {
                const ssize_t n = ::read(s, buf, sizeof buf);
                if (n <= 0)
                    break;
                if (m_job == 0) {
                    // The greeting "<OK>:" + $JOB + NUL names the M job.
                    greeting.append(buf, int(n));
                    const int ok = greeting.indexOf("<OK>:");
                    const int nul = greeting.indexOf('\0', ok);
                    if (ok >= 0 && nul > ok)
                        m_job = greeting.mid(ok + 5, nul - ok - 5).toLongLong();
                }
                (void)!::write(c, buf, size_t(n));
            }
            if (fds[0].revents) {
                const ssize_t n = ::read(c, buf, sizeof buf);
                if (n <= 0)
                    break;
                const long long room = m_limit - m_clientBytes;
                if (room <= n) {
                    if (room > 0)
                        (void)!::write(s, buf, size_t(room));
                    if (room > 0)
                        ::usleep(2000);  // the request reaches the job before it dies
                    if (m_job > 0)
                        ::kill(pid_t(m_job), SIGKILL);
                    m_killed = true;
                    break;
                }
                m_clientBytes += n;
                (void)!::write(s, buf, size_t(n));
            }
        }
        ::close(c);
        ::close(s);
    }

    int m_serverPort;
    std::atomic<long long> m_limit;
    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_killed{false};
    std::atomic<long long> m_clientBytes{0};
    long long m_job = 0;
};
