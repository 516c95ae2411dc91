/*
 * Plays a scripted TCP peer on a loopback port so client code can be tested against exact bytes.
 * The constructor binds to a port the system picks. The builder methods only queue steps, and
 * start() runs them in order on a thread of their own. Steps that need a connection accept one
 * when first needed, and each accept opens a new entry in the byte record, indexed in accept
 * order. The test thread reads results, errors and the done flag through accessors guarded by the
 * mutex. m_steps has no lock, so every step must be queued before start(). FullListener instead
 * fills its own accept queue with connections of its own.
 */
#include "support/fakeserver.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Every wait polls for at most this long, so a stop request is noticed within about 20 ms.
constexpr int kSlice = 20; // ms between checks of the stop flag

// Bytes for an error message: hex, the first 64 bytes only.
QString Shown(const QByteArray &bytes)
{
    QString text = QString::fromLatin1(bytes.left(64).toHex(' '));
    if (bytes.size() > 64)
        text += QStringLiteral(" ... (%1 bytes)").arg(bytes.size());
    return text;
}

} // namespace

FakeServer::FakeServer(bool ipv6)
{
    // The address is zeroed, so its port is 0 and the system picks a free one, which is read back
    // below. If socket, bind or listen fails, the error is recorded and m_port stays 0, so
    // listening() is false.
    m_listenFd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage storage{};
    socklen_t len;
    if (ipv6) {
        auto *addr = reinterpret_cast<sockaddr_in6 *>(&storage);
        addr->sin6_family = AF_INET6;
        addr->sin6_addr = in6addr_loopback;
        len = sizeof *addr;
    } else {
        auto *addr = reinterpret_cast<sockaddr_in *>(&storage);
        addr->sin_family = AF_INET;
        addr->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof *addr;
    }
    if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<sockaddr *>(&storage), len) != 0
        || ::listen(m_listenFd, 8) != 0) {
        addError(QStringLiteral("cannot listen: errno %1").arg(errno));
        return;
    }
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&storage), &len);
    m_port = ipv6 ? ntohs(reinterpret_cast<sockaddr_in6 *>(&storage)->sin6_port)
                  : ntohs(reinterpret_cast<sockaddr_in *>(&storage)->sin_port);
}

FakeServer::~FakeServer()
{
    // The stop flag is set first so the thread's polling loops end within one slice. The sockets
    // are closed only after the join, so the thread never uses a closed descriptor.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    closeClient();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

FakeServer &FakeServer::accept() { m_steps.append({Step::Accept, {}, 0}); return *this; }
FakeServer &FakeServer::send(const QByteArray &bytes) { m_steps.append({Step::Send, bytes, 0}); return *this; }
// Expect keeps its length in number, so Expect and Read share the same exact-count read.
FakeServer &FakeServer::expect(const QByteArray &bytes) { m_steps.append({Step::Expect, bytes, int(bytes.size())}); return *this; }
FakeServer &FakeServer::read(int count) { m_steps.append({Step::Read, {}, count}); return *this; }
FakeServer &FakeServer::pause(int ms) { m_steps.append({Step::Pause, {}, ms}); return *this; }
FakeServer &FakeServer::close() { m_steps.append({Step::Close, {}, 0}); return *this; }
FakeServer &FakeServer::reset() { m_steps.append({Step::Reset, {}, 0}); return *this; }

FakeServer &FakeServer::sendSplit(const QByteArray &bytes, int size, int gapMs)
{
    // Example: 10 bytes with size 4 send bytes 0–3, pause, 4–7, pause, then 8–9. There is no pause
    // before the first piece. size must be positive, because i only moves forward by size.
    for (qsizetype i = 0; i < bytes.size(); i += size) {
        if (i > 0)
            pause(gapMs);
        send(bytes.mid(i, size));
    }
    return *this;
}

void FakeServer::start()
{
    m_thread = std::thread([this] { run(); });
}

bool FakeServer::waitDone(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    // The predicate also covers a script that finished before the wait began. The result is false
    // if the time-out passes first.
    return m_doneCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_done; });
}

QByteArray FakeServer::received(int index) const
{
    std::lock_guard lock(m_mutex);
    return index < m_received.size() ? m_received.at(index) : QByteArray();
}

int FakeServer::connectionCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_received.size());
}

QStringList FakeServer::errors() const
{
    std::lock_guard lock(m_mutex);
    return m_errors;
}

void FakeServer::addError(const QString &text)
{
    std::lock_guard lock(m_mutex);
    m_errors.append(text);
}

void FakeServer::record(const char *data, int size)
{
    std::lock_guard lock(m_mutex);
    if (!m_received.isEmpty())
        m_received.last().append(data, size);
}

void FakeServer::closeClient()
{
    if (m_clientFd >= 0) {
        ::close(m_clientFd);
        m_clientFd = -1;
    }
}

bool FakeServer::acceptOne()
{
    // Any current client is closed first, so an explicit accept step moves on to the next
    // connection. Poll time-outs and failed accepts are retried until stop. TCP_NODELAY makes
    // small sends leave at once, so split pieces are not merged by the sender.
    closeClient();
    while (!m_stop) {
        pollfd p{m_listenFd, POLLIN, 0};
        const int rc = ::poll(&p, 1, kSlice);
        if (rc <= 0)
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        m_clientFd = fd;
        std::lock_guard lock(m_mutex);
        m_received.append(QByteArray());
        return true;
    }
    return false;
}

bool FakeServer::ensureConnection()
{
    return m_clientFd >= 0 || acceptOne();
}

bool FakeServer::readExactly(int count, QByteArray &out)
{
    out.clear();
    // The deadline covers the whole read, not each recv. On failure, out holds whatever arrived,
    // for the error text.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(readTimeoutMs);
    char buf[65536];
    while (out.size() < count) {
        if (m_stop || std::chrono::steady_clock::now() > deadline)
            return false;
        pollfd p{m_clientFd, POLLIN, 0};
        if (::poll(&p, 1, kSlice) <= 0)
            continue;
        // Reads never go past the remaining count, so bytes meant for the next step stay in the
        // socket.
        const int want = qMin<int>(int(sizeof buf), count - int(out.size()));
        const ssize_t n = ::recv(m_clientFd, buf, size_t(want), 0);
        if (n <= 0)
            return false; // client closed or failed
        record(buf, int(n));
        out.append(buf, int(n));
    }
    return true;
}

// After the script: keep recording what the client sends until it closes.
void FakeServer::drain()
{
    char buf[4096];
    while (!m_stop && m_clientFd >= 0) {
        pollfd p{m_clientFd, POLLIN, 0};
        if (::poll(&p, 1, kSlice) <= 0)
            continue;
        const ssize_t n = ::recv(m_clientFd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        record(buf, int(n));
    }
}

void FakeServer::run()
{
    // A failed step records an error and the script goes on with the next step.
    for (int i = 0; i < m_steps.size() && !m_stop; ++i) {
        const Step &step = m_steps.at(i);
        switch (step.kind) {
        case Step::Accept:
            if (!acceptOne())
                addError(QStringLiteral("step %1: no connection").arg(i));
            break;
        case Step::Send:
            if (!ensureConnection()) {
                addError(QStringLiteral("step %1: no connection to send on").arg(i));
                break;
            }
            // MSG_NOSIGNAL stops a peer that already closed from raising SIGPIPE in the test
            // process. A short send counts as a failure.
            if (::send(m_clientFd, step.bytes.constData(), size_t(step.bytes.size()), MSG_NOSIGNAL)
                != ssize_t(step.bytes.size()))
                addError(QStringLiteral("step %1: send failed").arg(i));
            break;
        case Step::Expect:
        case Step::Read: {
            if (!ensureConnection()) {
                addError(QStringLiteral("step %1: no connection to read from").arg(i));
                break;
            }
            QByteArray got;
            if (!readExactly(step.number, got))
                addError(QStringLiteral("step %1: wanted %2 bytes, got %3: %4")
                             .arg(i).arg(step.number).arg(got.size()).arg(Shown(got)));
            else if (step.kind == Step::Expect && got != step.bytes)
                addError(QStringLiteral("step %1: expected %2, got %3")
                             .arg(i)
                             .arg(Shown(step.bytes), Shown(got)));
            break;
        }
        case Step::Pause: {
            // In slices, so that a server destroyed early does not keep its
            // test waiting out the pause.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(step.number);
            while (!m_stop && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(qMin(std::chrono::milliseconds(kSlice),
                                                 std::chrono::duration_cast<std::chrono::milliseconds>(
                                                     until - std::chrono::steady_clock::now())));
            break;
        }
        case Step::Close:
            // If no client is connected yet, one is accepted first, so the next client sees an
            // immediate close.
            ensureConnection();
            closeClient();
            break;
        case Step::Reset:
            if (ensureConnection()) {
                // Closing with a zero linger time sends RST instead of FIN.
                const linger hard{1, 0};
                ::setsockopt(m_clientFd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            }
            closeClient();
            break;
        }
    }
    {
        // m_done is set under the lock before notifying, so waitDone cannot miss it. waitDone
        // returns as soon as the script ends, while drain goes on recording.
        std::lock_guard lock(m_mutex);
        m_done = true;
    }
    m_doneCv.notify_all();
    drain();
}

FullListener::FullListener()
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // If bind or listen fails, m_port stays 0.
    if (::bind(m_listenFd, reinterpret_cast<sockaddr *>(&addr), len) != 0 || ::listen(m_listenFd, 0) != 0)
        return;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    // A backlog of 0 holds one connection; the others fill the queue of
    // half-open ones, or wait in vain like the next one will.
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, so each connect returns at once instead of waiting on a queue that is
        // already full.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        m_fillers.append(fd);
    }
    // Gives the handshakes time to reach the queue before the test connects.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

FullListener::~FullListener()
{
    for (int fd : m_fillers)
        ::close(fd);
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}
