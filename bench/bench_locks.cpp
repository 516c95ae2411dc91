// One refresh of an open Locks window against a private GT.M server while a
// job holds 50 locks (one of them waited for by a second job), each pass of
// ours interleaved with the reference in the same run:
//   request alone   - the reference: the same request (lke show on the
//                     server), its reply only gathered
//   refresh         - ours: the window's refresh with the list unchanged
//                     (the rows stay)
//   refresh, rows   - ours: the refresh after the rows were dropped, so every
//                     row is made again (the list changed)
// Prints the medians of wall time and of the client's CPU time (this thread),
// and the load average before and after. Goal: a refresh costs at most 2 ms
// of client CPU.

#include "jobs/jobqueries.h"
#include "jobs/ui/lockswindow.h"

#include "bench/benchserver.h"
#include "session/oskconnect.h"
#include "support/gtmserver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

namespace {

constexpr int kLocks = 50;

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double ThreadSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double WallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void PrintLoad(const char *when)
{
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

// Starts `mcode` as a job of the environment in the background; its pid.
qint64 StartJob(const GtmServer &server, const QString &mcode)
{
    const GtmServer::Result r = server.runShell(
        QStringLiteral("{ mumps -run %XCMD '%1' </dev/null >/dev/null 2>&1 & echo $!; }").arg(mcode));
    return r.output.trimmed().toLongLong();
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int passes = 30;
    if (argc > 1)
        passes = std::max(1, std::atoi(argv[1]));
    const std::unique_ptr<GtmServer> server = StartBenchServer();
    if (!server)
        return 1;
    const qint64 holder = StartJob(*server, QStringLiteral("f i=1:1:%1 l +^ZBENCH(i,\"lock \"_i) i i=%1 s ^ZBENCHOK=1 h 600")
                                                .arg(kLocks));
    Session s;
    QElapsedTimer wait;
    wait.start();
    while (s.session.Evaluate("$g(^ZBENCHOK)") != "1" && wait.elapsed() < 20000)
        QThread::msleep(50);
    const qint64 waiter = StartJob(*server, QStringLiteral("l +^ZBENCH(1,\"lock 1\") h 600"));
    // The two jobs end with the bench, however it ends.
    struct JobsGuard {
        const GtmServer &server;
        qint64 a, b;
        ~JobsGuard() { server.runShell(QStringLiteral("kill %1 %2 2>/dev/null").arg(a).arg(b)); }
    } guard{*server, holder, waiter};
    QThread::msleep(300);

    TLocksWindow window(s.session);
    window.show();  // the first refresh; the timer is left to run, as in the program
    if (window.lvLocks->topLevelItemCount() != kLocks) {
        std::fprintf(stderr, "the window shows %d locks, not %d\n", window.lvLocks->topLevelItemCount(), kLocks);
        return 1;
    }
    auto request = [&] {
        if (s.session.Execute(JobMText::ReadLocks()).count("Owned by") != kLocks)
            throw std::runtime_error("the request did not see every lock");
    };
    auto refresh = [&] { window.Refresh(); };
    auto rebuild = [&] {
        window.lvLocks->clear();
        window.Refresh();
        if (window.lvLocks->topLevelItemCount() != kLocks)
            throw std::runtime_error("the rows were not made again");
    };
    try {
        request();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    refresh();

    std::vector<double> reqWall, reqCpu, refWall, refCpu, rebWall, rebCpu;
    auto measure = [](const std::function<void()> &body, std::vector<double> &wall, std::vector<double> &cpu) {
        const double w0 = WallSeconds(), c0 = ThreadSeconds();
        body();
        cpu.push_back(ThreadSeconds() - c0);
        wall.push_back(WallSeconds() - w0);
    };
    PrintLoad("before");
    try {
        for (int i = 0; i < passes; ++i) {
            measure(request, reqWall, reqCpu);
            measure(refresh, refWall, refCpu);
            measure(rebuild, rebWall, rebCpu);
            app.processEvents();
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    PrintLoad("after");

    std::printf("\n%d locks (one with a waiter), %d passes each, interleaved\n", kLocks, passes);
    std::printf("%-40s %12s %16s\n", "", "median ms", "client CPU ms");
    std::printf("%-40s %12.2f %16.3f\n", "request alone (reference)", Median(reqWall) * 1e3, Median(reqCpu) * 1e3);
    std::printf("%-40s %12.2f %16.3f\n", "refresh, list unchanged", Median(refWall) * 1e3, Median(refCpu) * 1e3);
    std::printf("%-40s %12.2f %16.3f\n", "refresh, every row made again", Median(rebWall) * 1e3, Median(rebCpu) * 1e3);
    std::printf("goal: a refresh <= 2 ms of client CPU: %s\n",
                std::max(Median(refCpu), Median(rebCpu)) <= 0.002 ? "met" : "NOT met");
    return 0;
}
