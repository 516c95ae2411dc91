/*
 * Implements a blocking IPv4 TCP client on plain POSIX calls. Open resolves the host, connects and
 * then applies any stored receive time-out as SO_RCVTIMEO, so the wait happens inside recv itself
 * and a passed time-out comes back as 0. The descriptor m_fd is the shared state: -1 means closed,
 * and Receive and SendBuf refuse with 10057 until Open has set it.
 */
#include "session/tcpclient.h"

#include "session/socketerror.h"

#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/time.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

[[noreturn]] void RaiseFromErrno(int err)
{
    RaiseSocketError(SocketCodeFromErrno(err));
}

} // namespace

TTcpClient::~TTcpClient()
{
    Close();
}

void TTcpClient::Close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void TTcpClient::Open()
{
    Close();
    // An empty host would make the resolver pick the local machine; a session
    // without an address must not connect anywhere.
    if (m_host.isEmpty())
        RaiseSocketError(11001);

    bool portOk = false;
    const uint port = m_port.toUInt(&portOk);
    // "70000" parses but is beyond the 16-bit port range, and an empty or non-numeric text fails
    // to parse; both raise 10049.
    if (!portOk || port > 65535)
        RaiseSocketError(10049);

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo *found = nullptr;
    errno = 0;
    const int gai = ::getaddrinfo(m_host.constData(), nullptr, &hints, &found);
    if (gai != 0)
        RaiseSocketError(SocketCodeFromResolver(gai, errno));

    sockaddr_in address{};
    address = *reinterpret_cast<const sockaddr_in *>(found->ai_addr);
    ::freeaddrinfo(found);
    address.sin_port = htons(uint16_t(port));

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0)
        RaiseFromErrno(errno);
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        const int err = errno;
        ::close(fd);
        RaiseFromErrno(err);
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    m_fd = fd;
    // A time-out of 0 means no limit, which a fresh socket already has, so nothing is set. If
    // setting a time-out fails, the connection is closed, so Open either completes or leaves the
    // client closed.
    if (m_timeoutMs > 0) {
        try {
            ApplyTimeout();
        } catch (...) {
            Close();
            throw;
        }
    }
}

void TTcpClient::SetReceiveTimeout(int timeoutMs)
{
    timeoutMs = timeoutMs < 0 ? 0 : timeoutMs;
    if (timeoutMs == m_timeoutMs)
        return;
    m_timeoutMs = timeoutMs;
    if (m_fd >= 0)
        ApplyTimeout();
}

// The wait for readable bytes is the receive's own time-out rather than a
// poll before it: one system call per receive instead of two.
void TTcpClient::ApplyTimeout()
{
    timeval tv{};
    tv.tv_sec = m_timeoutMs / 1000;
    // For example, 2500 ms gives 2 s and 500000 µs.
    tv.tv_usec = (m_timeoutMs % 1000) * 1000;
    if (::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0)
        RaiseFromErrno(errno);
}

int TTcpClient::Receive(char *buffer, int size, int flags)
{
    if (m_fd < 0)
        RaiseSocketError(10057);
    ssize_t n;
    do {
        n = ::recv(m_fd, buffer, size_t(size), flags);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        // With SO_RCVTIMEO set, recv fails with EAGAIN or EWOULDBLOCK when the time-out passes
        // without any bytes.
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0; // the time-out passed
        RaiseFromErrno(errno);
    }
    // A request for zero bytes legitimately returns 0, so only a non-empty request that gets 0
    // bytes means the peer has closed.
    if (n == 0 && size > 0)
        RaiseSocketError(kPeerClosedCode); // orderly close by the peer
    return int(n);
}

int TTcpClient::ReceiveBuf(char *buffer, int size)
{
    return Receive(buffer, size, 0);
}

int TTcpClient::PeekBuf(char *buffer, int size)
{
    return Receive(buffer, size, MSG_PEEK);
}

void TTcpClient::SendBuf(const char *data, int size)
{
    if (m_fd < 0)
        RaiseSocketError(10057);
    while (size > 0) {
        // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE.
        // After a partial send the pointer advances and the loop sends the rest.
        const ssize_t n = ::send(m_fd, data, size_t(size), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            RaiseFromErrno(errno);
        }
        data += n;
        size -= int(n);
    }
}
