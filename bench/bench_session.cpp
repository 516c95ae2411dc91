// What the session client costs per request.
//
// An echo server on a thread of its own answers every "r" request with its
// expression as one "<GO ON>" chunk and "<OK>". Two clients talk to it:
//   Raw      - a bare socket: one send of the request packet, blocking
//              receives until the whole reply is there (the reference);
//   Evaluate - TOskConnect::Evaluate with the same packet and reply.
// Both use the same server, so the difference in the client thread's CPU time
// per request is what the session adds (framing, poll, copies). After the
// benchmarks a table prints the figures side by side with their ratio, and a
// latency run counts requests over 10 ms among 10,000 and the longest one.

#include "session/oskconnect.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>

namespace {

// Builds a request packet: "r", NUL, the expression's length in decimal, NUL, then the expression;
// for "abc" that is r NUL 3 NUL abc, 7 bytes.
QByteArray Packet(const QByteArray &expr)
{
    return "r" + QByteArray(1, '\0') + QByteArray::number(expr.size()) + '\0' + expr;
}

// Builds the server's reply to one packet: "<GO ON>:", the length, NUL, the expression, and "<OK>"
// with its terminating NUL, hence the 5; for 8 bytes of expression that is 8+1+1+8+5 = 23 bytes.
QByteArray Reply(const QByteArray &expr)
{
    return "<GO ON>:" + QByteArray::number(expr.size()) + '\0' + expr + QByteArray("<OK>", 5);
}

// Serves one connection: greeting, then an echo for every "r" packet.
class EchoServer {
public:
    // Binds loopback with port 0, left zero by addr{}, so the kernel picks a free port, which
    // getsockname reads back.
    EchoServer()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(m_listen, 1);
        socklen_t len = sizeof addr;
        ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        // The thread starts only after m_listen and m_port are set, because Serve reads m_listen.
        m_thread = std::thread([this] { Serve(); });
    }
    // join returns only once the client has closed its connection, so every client must be gone
    // before this runs; BM_Raw's inner scope and the declaration order in main arrange that.
    ~EchoServer()
    {
        m_thread.join(); // ends when the client closes
        ::close(m_listen);
    }
    int Port() const { return m_port; }

private:
    void Serve()
    {
        // Accepts exactly one connection, so each client needs a server of its own.
        const int fd = ::accept(m_listen, nullptr, nullptr);
        // TCP_NODELAY lets small replies go out at once instead of waiting for more data.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        static const char greeting[] = "<OK>:1";
        ::send(fd, greeting, sizeof greeting, MSG_NOSIGNAL); // with its NUL
        // in keeps bytes across receives, since a packet may arrive split or several may arrive
        // together; out gathers every reply from one receive into a single send.
        QByteArray in;
        QByteArray out;
        char buf[65536];
        for (;;) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            in.append(buf, int(n));
            out.clear();
            // Answer every complete packet: r NUL digits NUL expression.
            qsizetype pos = 0;
            // Example: in = r NUL 3 NUL abc gives nul1 = 1, nul2 = 3, len = 3, needs size >= 7,
            // echoes "abc" and moves pos to 7; an incomplete packet breaks out with pos at its
            // start.
            for (;;) {
                const qsizetype nul1 = in.indexOf('\0', pos);
                const qsizetype nul2 = nul1 < 0 ? -1 : in.indexOf('\0', nul1 + 1);
                if (nul2 < 0)
                    break;
                const int len = in.mid(nul1 + 1, nul2 - nul1 - 1).toInt();
                if (in.size() < nul2 + 1 + len)
                    break;
                const QByteArray expr = in.mid(nul2 + 1, len);
                out += Reply(expr);
                pos = nul2 + 1 + len;
            }
            // Drops only the bytes already answered, keeping a partial packet for the next
            // receive.
            in.remove(0, pos);
            if (!out.isEmpty())
                ::send(fd, out.constData(), size_t(out.size()), MSG_NOSIGNAL);
        }
        ::close(fd);
    }

    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
};

// The reference client: no framing or parsing, it only counts reply bytes.
class RawClient {
public:
    explicit RawClient(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(uint16_t(port));
        ::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Consumes the 7-byte greeting here so it is not counted in the first timed round trip.
        Receive(7); // the greeting "<OK>:1" and its NUL
    }
    ~RawClient() { ::close(m_fd); }
    void RoundTrip(const QByteArray &packet, int replySize)
    {
        ::send(m_fd, packet.constData(), size_t(packet.size()), MSG_NOSIGNAL);
        // The caller supplies the exact reply size, since Receive stops only after that many
        // bytes.
        Receive(replySize);
    }

private:
    // Reads into m_buf and discards the bytes, counting size down to zero; a closed or failed
    // socket aborts, because the run cannot go on without the reply.
    void Receive(int size)
    {
        while (size > 0) {
            const ssize_t n = ::recv(m_fd, m_buf, std::min<size_t>(sizeof m_buf, size_t(size)), 0);
            if (n <= 0)
                std::abort();
            size -= int(n);
        }
    }
    int m_fd = -1;
    char m_buf[65536];
};

// Fills size bytes with a..z repeating; Expression(3) is "abc" and byte 26 wraps back to 'a'.
QByteArray Expression(int size)
{
    QByteArray e(size, 'x');
    for (int i = 0; i < size; ++i)
        e[i] = char('a' + i % 26);
    return e;
}

// The client lives in an inner scope so it closes before the server's destructor joins the serving
// thread.
void BM_Raw(benchmark::State &state)
{
    EchoServer server;
    const QByteArray expr = Expression(int(state.range(0)));
    const QByteArray packet = Packet(expr);
    // Taken from Reply so it matches what the server sends byte for byte.
    const int replySize = int(Reply(expr).size());
    {
        RawClient client(server.Port());
        for (auto _ : state)
            client.RoundTrip(packet, replySize);
    }
    state.SetItemsProcessed(state.iterations());
    // Counts both directions, request plus reply, for each iteration.
    state.SetBytesProcessed(state.iterations() * (packet.size() + replySize));
}

void BM_Evaluate(benchmark::State &state)
{
    EchoServer server;
    const QByteArray expr = Expression(int(state.range(0)));
    {
        TOskConnect session;
        session.SetServerAddress("127.0.0.1");
        session.SetServerPort(server.Port());
        session.SetActive(true);
        if (!session.Active()) {
            state.SkipWithError("session did not open");
            return;
        }
        // Each Evaluate sends the same packet and receives the same reply as RoundTrip, so the two
        // benchmarks differ only in the client.
        for (auto _ : state) {
            QByteArray result = session.Evaluate(expr);
            benchmark::DoNotOptimize(result);
        }
        session.SetActive(false);
    }
    state.SetItemsProcessed(state.iterations());
    // The same byte count as BM_Raw, so the two throughputs compare directly.
    state.SetBytesProcessed(state.iterations() * (Packet(expr).size() + Reply(expr).size()));
}

// UseRealTime adds "/real_time" to the run names, which main builds its lookup keys from; the
// three Args must match main's size list.
BENCHMARK(BM_Raw)->Arg(8)->Arg(1024)->Arg(30000)->UseRealTime();
BENCHMARK(BM_Evaluate)->Arg(8)->Arg(1024)->Arg(30000)->UseRealTime();

// Keeps each run's per-iteration times for the comparison table.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    // Average times per iteration in nanoseconds.
    struct Times {
        double realNs = 0;
        double cpuNs = 0;
    };
    std::map<std::string, Times> times;

    // Passes the runs on to the console first, then stores averages; aggregate rows and runs with
    // no iterations are skipped, which also avoids dividing by zero. Example: 0.5 s accumulated
    // over 100,000 iterations gives 5,000 ns.
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0)
                continue;
            const double it = double(run.iterations);
            times[run.benchmark_name()] = {run.real_accumulated_time * 1e9 / it,
                                           run.cpu_accumulated_time * 1e9 / it};
        }
    }
};

// Times each call on steady_clock in microseconds, so 10000 us is the 10 ms threshold.
template <typename RoundTrip>
void LatencyRun(const char *name, RoundTrip &&roundTrip)
{
    constexpr int kRequests = 10000;
    int over10ms = 0;
    double maxUs = 0;
    double totalUs = 0;
    for (int i = 0; i < kRequests; ++i) {
        const auto start = std::chrono::steady_clock::now();
        roundTrip();
        const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        totalUs += us;
        maxUs = std::max(maxUs, us);
        if (us > 10000)
            ++over10ms;
    }
    std::printf("%-10s %6d requests: mean %8.1f us, max %9.1f us, over 10 ms: %d\n", name, kRequests,
                totalUs / kRequests, maxUs, over10ms);
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nEvaluate against a raw socket round trip of the same bytes (per request):\n");
    std::printf("%8s %12s %12s %8s %14s %14s %16s\n", "size", "raw real us", "eval real us", "ratio",
                "raw cpu us", "eval cpu us", "added cpu us");
    // A size is left out of the table when either run is missing, for example one filtered out by
    // --benchmark_filter.
    for (const int size : {8, 1024, 30000}) {
        const std::string suffix = "/" + std::to_string(size) + "/real_time";
        const auto raw = reporter.times.find("BM_Raw" + suffix);
        const auto eval = reporter.times.find("BM_Evaluate" + suffix);
        if (raw == reporter.times.end() || eval == reporter.times.end())
            continue;
        // Divides by 1000 to turn ns into us; with raw at 20,000 ns and eval at 25,000 ns the row
        // reads 20.00, 25.00, ratio 1.25 and 5.00 us added.
        std::printf("%8d %12.2f %12.2f %8.2f %14.2f %14.2f %16.2f\n", size, raw->second.realNs / 1000,
                    eval->second.realNs / 1000, eval->second.realNs / raw->second.realNs,
                    raw->second.cpuNs / 1000, eval->second.cpuNs / 1000,
                    (eval->second.cpuNs - raw->second.cpuNs) / 1000);
    }

    std::printf("\nLatency, expression of 8 bytes:\n");
    const QByteArray expr = Expression(8);
    {
        EchoServer server;
        RawClient client(server.Port());
        const QByteArray packet = Packet(expr);
        const int replySize = int(Reply(expr).size());
        LatencyRun("raw", [&] { client.RoundTrip(packet, replySize); });
    }
    {
        EchoServer server;
        TOskConnect session;
        session.SetServerAddress("127.0.0.1");
        session.SetServerPort(server.Port());
        session.SetActive(true);
        // DoNotOptimize keeps the returned result from being optimized away.
        LatencyRun("Evaluate", [&] { benchmark::DoNotOptimize(session.Evaluate(expr)); });
        session.SetActive(false);
    }
    return 0;
}
