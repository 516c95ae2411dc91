// Round-trip latency of one request, four ways, 10,000 requests each:
//   loopback raw     - a 6-byte ping answered by an echo thread over loopback TCP
//   socat M loop     - the same ping through socat to a trivial M read/write loop
//   server raw       - an "r" packet (evaluate 1) to the session server, plain socket
//   Evaluate         - TOskConnect::Evaluate("1") against the session server
// then the last three again in turn, one request of each per round (the
// ratios to read on a busy machine). Prints mean, median, 99th percentile, the
// number of requests over 10 ms, and the ratios to the socat M loop (the goal
// is Evaluate within 1.2x of it).
//
// Then the counted fields: a "w" request carrying a 4 KB, 64 KB and 1 MB value,
// sent to the session server and to a reference M loop that reads the same
// packet with the NUL delimiter left on (READ #n stopping at every 1,024
// bytes), in turn, one request each per round. Prints MB/s of both and their
// ratio, with the load average.

#include "session/oskconnect.h"
#include "bench/benchserver.h"
#include "support/gtmserver.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRequests = 10000;
constexpr int kWarmup = 200;

std::map<std::string, std::vector<double>> gLatencies;  // microseconds

int connectLoopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Reads until the bytes received end with `end`.
bool readUntil(int fd, const QByteArray &end)
{
    QByteArray got;
    char buf[4096];
    while (!got.endsWith(end)) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        got.append(buf, int(n));
    }
    return true;
}

// Runs `request` kWarmup + kRequests times, timing the last kRequests.
void timeRequests(benchmark::State &state, const std::string &name, const std::function<bool()> &request)
{
    std::vector<double> &lat = gLatencies[name];
    for (auto _ : state) {
        lat.clear();
        lat.reserve(kRequests);
        for (int i = 0; i < kWarmup; ++i) {
            if (!request()) {
                state.SkipWithError("request failed");
                return;
            }
        }
        for (int i = 0; i < kRequests; ++i) {
            const auto t0 = Clock::now();
            if (!request()) {
                state.SkipWithError("request failed");
                return;
            }
            lat.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRequests);
}

int gBarePort = 0;
qint64 gBarePid = 0;
const QByteArray kPing("r\0" "1\0" "1\0", 6);
const QByteArray kOk("<OK>\0", 5);

void BM_LoopbackRaw(benchmark::State &state)
{
    const int lfd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(lfd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ::listen(lfd, 1);
    ::getsockname(lfd, reinterpret_cast<sockaddr *>(&a), &len);
    std::thread echo([lfd] {
        const int c = ::accept(lfd, nullptr, nullptr);
        int one = 1;
        ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const QByteArray reply("<GO ON>:1\0" "1<OK>\0", 16);
        char buf[64];
        int have = 0;
        for (;;) {
            const ssize_t n = ::recv(c, buf + have, sizeof buf - size_t(have), 0);
            if (n <= 0)
                break;
            have += int(n);
            while (have >= kPing.size()) {
                ::send(c, reply.constData(), size_t(reply.size()), 0);
                std::memmove(buf, buf + kPing.size(), size_t(have - kPing.size()));
                have -= int(kPing.size());
            }
        }
        ::close(c);
    });
    const int fd = connectLoopback(ntohs(a.sin_port));
    timeRequests(state, "loopback raw", [fd] {
        return ::send(fd, kPing.constData(), size_t(kPing.size()), 0) == kPing.size() && readUntil(fd, kOk);
    });
    ::close(fd);
    echo.join();
    ::close(lfd);
}

void BM_SocatMLoop(benchmark::State &state)
{
    const int fd = connectLoopback(gBarePort);
    if (fd < 0) {
        state.SkipWithError("no bare M loop");
        return;
    }
    readUntil(fd, QByteArray(1, '\0'));
    timeRequests(state, "socat M loop", [fd] {
        return ::send(fd, kPing.constData(), size_t(kPing.size()), 0) == kPing.size() && readUntil(fd, kOk);
    });
    ::close(fd);
}

void BM_ServerRaw(benchmark::State &state)
{
    const int fd = connectLoopback(gServer->port());
    readUntil(fd, QByteArray(1, '\0'));
    const QByteArray packet("r\0" "1\0" "1", 5);
    timeRequests(state, "server raw", [fd, &packet] {
        return ::send(fd, packet.constData(), size_t(packet.size()), 0) == packet.size() && readUntil(fd, kOk);
    });
    ::close(fd);
}

void BM_Evaluate(benchmark::State &state)
{
    TOskConnect session;
    gServer->connect(session);
    if (!session.Active()) {
        state.SkipWithError("session did not open");
        return;
    }
    timeRequests(state, "Evaluate", [&session] { return session.Evaluate("1") == "1"; });
}

// The three server paths in turn, one request each per round, so that load
// from other processes on the machine falls on all of them alike: the ratios
// from this run are the ones to read on a busy machine.
void BM_Interleaved(benchmark::State &state)
{
    const int bare = connectLoopback(gBarePort);
    const int raw = connectLoopback(gServer->port());
    TOskConnect session;
    gServer->connect(session);
    if (bare < 0 || raw < 0 || !session.Active()) {
        state.SkipWithError("no connection");
        return;
    }
    readUntil(bare, QByteArray(1, '\0'));
    readUntil(raw, QByteArray(1, '\0'));
    const QByteArray packet("r\0" "1\0" "1", 5);
    std::vector<double> &lb = gLatencies["socat M loop (interleaved)"];
    std::vector<double> &lr = gLatencies["server raw (interleaved)"];
    std::vector<double> &le = gLatencies["Evaluate (interleaved)"];
    auto timed = [](std::vector<double> &into, const std::function<bool()> &request, bool keep) {
        const auto t0 = Clock::now();
        const bool ok = request();
        if (keep)
            into.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        return ok;
    };
    for (auto _ : state) {
        for (int i = 0; i < kWarmup + kRequests; ++i) {
            const bool keep = i >= kWarmup;
            const bool ok = timed(lb, [&] {
                return ::send(bare, kPing.constData(), size_t(kPing.size()), 0) == kPing.size() && readUntil(bare, kOk);
            }, keep) && timed(lr, [&] {
                return ::send(raw, packet.constData(), size_t(packet.size()), 0) == packet.size() && readUntil(raw, kOk);
            }, keep) && timed(le, [&] { return session.Evaluate("1") == "1"; }, keep);
            if (!ok) {
                state.SkipWithError("request failed");
                break;
            }
        }
    }
    ::close(bare);
    ::close(raw);
}

// Starts routine `name` (M source `source`, in a folder of its own in the
// environment) as a per-connection loop behind socat on a free loopback
// port; sets socat's pid and the port, or prints why and returns false.
bool startMLoop(const QString &name, const QByteArray &source, qint64 &pid, int &port)
{
    const QString folder = name.toLower();
    QDir(gServer->envDir()).mkpath(folder);
    QFile f(gServer->envDir() + QLatin1Char('/') + folder + QLatin1Char('/') + name + QStringLiteral(".m"));
    if (!f.open(QIODevice::WriteOnly) || f.write(source) != source.size())
        return false;
    f.close();
    const GtmServer::Result r = gServer->runShell(
        QStringLiteral("port=%1 name=%2; set -e; cd %3\n").arg(freeLoopbackPort()).arg(name, folder) + QStringLiteral(
        "mumps \"$name.m\"\n"
        "printf '#!/usr/bin/env bash\\nexport gtm_etrap=HALT\\nexec \"$gtm_dist/mumps\" -run %s\\n' \"$name\" > run.sh\n"
        "chmod +x run.sh\n"
        "export gtmroutines=\"$PWD $gtmroutines\"\n"
        "setsid socat TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr,fork,nodelay EXEC:$PWD/run.sh "
        "</dev/null >/dev/null 2>&1 & echo $! $port"));
    const QList<QByteArray> parts = r.output.trimmed().split(' ');
    if (r.exitCode != 0 || parts.size() != 2) {
        std::fprintf(stderr, "%s did not start: %s\n", qPrintable(name), r.error.constData());
        return false;
    }
    pid = parts[0].toLongLong();
    port = parts[1].toInt();
    for (int i = 0; i < 50; ++i) {
        const int fd = connectLoopback(port);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// A trivial M loop: reads three NUL-terminated fields, answers with the same
// bytes the server sends for "1".
bool startBareLoop()
{
    return startMLoop(QStringLiteral("OSKBARE"),
                      "OSKBARE ; trivial request loop\n"
                      " u $p:(delim=$c(0)) w (\"<OK>:\"_$j_$c(0))\n"
                      " f  r k,n,x q:$zeof  w (\"<GO ON>:1\"_$c(0)_\"1<OK>\"_$c(0))\n"
                      " h\n",
                      gBarePid, gBarePort);
}

// The reference for counted fields: the same packet read with the NUL
// delimiter left active, a short read standing for a NUL of the field.
bool startCountedLoop(qint64 &pid, int &port)
{
    return startMLoop(QStringLiteral("OSKCREF"),
                      "OSKCREF ; counted fields read with the delimiter on\n"
                      " u $p:(delim=$c(0)) w (\"<OK>:\"_$j_$c(0))\n"
                      " f  r k q:$zeof  s n=$$get(+$$fld),v=$$get(+$$fld) w (\"<OK>\"_$c(0))\n"
                      " h\n"
                      "fld() n x r x h:$zeof  q x\n"
                      "get(n) n f,x s f=\"\" q:n<1 \"\"\n"
                      " f  r x#(n-$zl(f)) h:$zeof  s f=f_x q:$zl(f)'<n  s f=f_$c(0) q:$zl(f)'<n\n"
                      " q f\n",
                      pid, port);
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

QByteArray loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readLine().trimmed() : QByteArray("?");
}

// Sets a local to values of 4 KB, 64 KB and 1 MB through a "w" request, on the
// server and on the reference loop in turn, and prints MB/s of each.
void benchCountedFields()
{
    qint64 refPid = 0;
    int refPort = 0;
    if (!startCountedLoop(refPid, refPort))
        return;
    const int server = connectLoopback(gServer->port());
    const int ref = connectLoopback(refPort);
    if (server < 0 || ref < 0) {
        std::fprintf(stderr, "counted fields: no connection\n");
        ::kill(pid_t(refPid), SIGTERM);
        return;
    }
    readUntil(server, QByteArray(1, '\0'));
    readUntil(ref, QByteArray(1, '\0'));
    std::printf("\ncounted field of a \"w\" request (median of pairs; load average %s before)\n",
                loadAverage().constData());
    std::printf("%-10s %14s %16s %8s\n", "size", "server MB/s", "delimiter on MB/s", "ratio");
    for (const int size : {4 * 1024, 64 * 1024, 1000 * 1000}) {
        // Routine-like text: lines of printable bytes, no NUL.
        QByteArray value;
        value.reserve(size);
        while (value.size() < size)
            value += " s x=$p(y,\"^\",2) i x]\"\" d work^ROUTINE(x) ; a routine line\n";
        value.truncate(size);
        const QByteArray packet = QByteArray("w\0" "1\0" "v", 5) + QByteArray::number(size) + '\0' + value;
        const int rounds = size > 100000 ? 15 : 100;
        std::vector<double> ts, tr;
        auto once = [&packet](int fd) {
            const auto t0 = Clock::now();
            qsizetype sent = 0;
            while (sent < packet.size()) {
                const ssize_t n = ::send(fd, packet.constData() + sent, size_t(packet.size() - sent), 0);
                if (n <= 0)
                    return -1.0;
                sent += n;
            }
            if (!readUntil(fd, kOk))
                return -1.0;
            return std::chrono::duration<double>(Clock::now() - t0).count();
        };
        for (int i = 0; i < rounds + 2; ++i) {
            const double a = once(server), b = once(ref);
            if (a < 0 || b < 0) {
                std::fprintf(stderr, "counted fields: request failed\n");
                break;
            }
            if (i >= 2) {
                ts.push_back(a);
                tr.push_back(b);
            }
        }
        const double ms = median(ts), mr = median(tr);
        if (ms <= 0 || mr <= 0)
            continue;
        std::printf("%-10d %14.1f %16.1f %7.2fx\n", size, size / ms / 1e6, size / mr / 1e6, mr / ms);
    }
    std::printf("(ratio: reference time / server time; load average %s after)\n", loadAverage().constData());
    ::close(server);
    ::close(ref);
    ::kill(pid_t(refPid), SIGTERM);
}

struct Stats {
    double mean = 0, median = 0, p99 = 0;
    int over10ms = 0;
};

Stats statsOf(std::vector<double> v)
{
    Stats s;
    if (v.empty())
        return s;
    double sum = 0;
    for (double x : v) {
        sum += x;
        s.over10ms += x > 10000.0;
    }
    std::sort(v.begin(), v.end());
    s.mean = sum / double(v.size());
    s.median = v[v.size() / 2];
    s.p99 = v[std::min(v.size() - 1, size_t(double(v.size()) * 0.99))];
    return s;
}

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    std::unique_ptr<GtmServer> server = StartBenchServer();
    if (!server)
        return 1;
    if (!startBareLoop())
        return 1;

    for (auto [name, fn] : {std::pair{"loopback raw", &BM_LoopbackRaw}, std::pair{"socat M loop", &BM_SocatMLoop},
                            std::pair{"server raw", &BM_ServerRaw}, std::pair{"Evaluate", &BM_Evaluate},
                            std::pair{"interleaved", &BM_Interleaved}})
        benchmark::RegisterBenchmark(name, fn)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    benchCountedFields();

    ::kill(pid_t(gBarePid), SIGTERM);
    server.reset();

    std::printf("\n%-28s %10s %10s %10s %14s\n", "request", "mean us", "median us", "p99 us", "over 10 ms");
    for (const auto &[name, lat] : gLatencies) {
        const Stats s = statsOf(lat);
        std::printf("%-28s %10.1f %10.1f %10.1f %8d/%d\n", name.c_str(), s.mean, s.median, s.p99, s.over10ms,
                    int(lat.size()));
    }
    for (const char *suffix : {"", " (interleaved)"}) {
        const Stats bare = statsOf(gLatencies[std::string("socat M loop") + suffix]);
        if (bare.mean <= 0)
            continue;
        std::printf("\nratio to the socat M loop%s (mean / median), goal Evaluate <= 1.2x:\n", suffix);
        for (const char *name : {"loopback raw", "server raw", "Evaluate"}) {
            const auto it = gLatencies.find(std::string(name) + suffix);
            if (it == gLatencies.end())
                continue;
            const Stats s = statsOf(it->second);
            std::printf("  %-12s %.2fx / %.2fx\n", name, s.mean / bare.mean, s.median / bare.median);
        }
    }
    return 0;
}
