/*
 * Connects one TCP stream socket to a numeric IPv4 or IPv6 address in the constructor and owns its
 * descriptor until close or destruction. ok() reports whether that connect succeeded. readUntil
 * polls in 20 ms slices and appends what arrives until the bytes end with the wanted suffix, the
 * peer closes, or the time runs out.
 */
#pragma once
// A plain TCP client for tests that look at the server's bytes themselves:
// connect to a numeric IPv4 or IPv6 address, send, read until an ending.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

class RawClient {
public:
    explicit RawClient(int port, const char *address = "127.0.0.1")
    {
        sockaddr_storage a{};
        socklen_t len = 0;
        auto *v4 = reinterpret_cast<sockaddr_in *>(&a);
        auto *v6 = reinterpret_cast<sockaddr_in6 *>(&a);
        if (::inet_pton(AF_INET, address, &v4->sin_addr) == 1) {
            v4->sin_family = AF_INET;
            v4->sin_port = htons(uint16_t(port));
            len = sizeof *v4;
        } else if (::inet_pton(AF_INET6, address, &v6->sin6_addr) == 1) {
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(uint16_t(port));
            len = sizeof *v6;
        } else {
            // Neither family parsed, so m_fd stays -1 and ok() is false.
            return;
        }
        m_fd = ::socket(a.ss_family, SOCK_STREAM, 0);
        // A failed connect closes the socket, so ok() reports false instead of keeping an
        // unconnected descriptor.
        if (m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr *>(&a), len) != 0)
            close();
    }
    ~RawClient() { close(); }
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    bool ok() const { return m_fd >= 0; }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    // A failed ASSERT_EQ returns from send only; the calling test goes on.
    void send(const QByteArray &bytes) { ASSERT_EQ(::send(m_fd, bytes.data(), size_t(bytes.size()), 0), bytes.size()); }
    // Reads until the received bytes end with `end` (or `ms` milliseconds pass).
    QByteArray readUntil(const QByteArray &end, int ms = 5000)
    {
        QByteArray got;
        QElapsedTimer t;
        t.start();
        // The suffix is checked against everything received so far. If bytes follow the suffix in
        // the same recv, the loop keeps reading until the time limit.
        while (!got.endsWith(end) && t.elapsed() < ms) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            char buf[65536];
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            // Zero means the peer closed and negative means an error. Either ends the read with
            // the bytes gathered so far.
            if (n <= 0)
                break;
            got.append(buf, int(n));
        }
        return got;
    }

private:
    int m_fd = -1;
};
