// Global export and import through the session against a private GT.M
// server, beside GT.M's own tools on the same global, at 10,000, 100,000 and
// 1,000,000 nodes (^TRB(i\100,i#100) = a 24-byte value):
//   export 5V / export ZWR   - ExportGlobals into a file on the local disk
//   mupip extract            - mupip extract -format=zwr of the same global
//   floor: M walk            - the fastest M walk of the same nodes through the
//                              session, its reply dropped (what GT.M and the
//                              connection cost before any client work)
//   import 5V / import ZWR   - ImportGlobals of those files (global killed first)
//   mupip load               - mupip load of mupip's ZWR file
// The machine is shared: each round runs ours and the reference back to
// back, the medians of the rounds are compared, and the load average is
// printed beside every row. Per-node times give the scaling curve.
//
//   build/bench/bench_transfer [--sizes 10000,100000,1000000] [--rounds N] [--exports]
// (--exports: the export rows only)

#include "bench/benchserver.h"
#include "transfer/globaltransfer.h"
#include "transfer/sessionhelpers.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

double Seconds(const std::function<void()> &body)
{
    const auto t0 = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::string LoadAverage()
{
    QFile f("/proc/loadavg");
    if (!f.open(QIODevice::ReadOnly))
        return "?";
    return f.readLine().split(' ').mid(0, 3).join(' ').toStdString();
}

// CPU seconds (user + system) of process `pid` so far.
QList<QByteArray> ProcessStat(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray stat = f.readAll();
    return stat.mid(stat.lastIndexOf(')') + 2).split(' ');
}

double ProcessCpu(qint64 pid)
{
    const QList<QByteArray> fields = ProcessStat(pid);
    return fields.size() > 12 ? (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK)) : 0;
}

// Where the time of our side goes: this process (the client), the server's
// M job and the relay between them (the job's parent, socat).
struct TCpuSplit {
    qint64 Job = 0, Relay = 0;
    double Client = 0, Server = 0, Socat = 0;
    void Start()
    {
        Client = ProcessCpu(getpid());
        Server = ProcessCpu(Job);
        Socat = ProcessCpu(Relay);
    }
    void Stop()
    {
        Client = ProcessCpu(getpid()) - Client;
        Server = ProcessCpu(Job) - Server;
        Socat = ProcessCpu(Relay) - Socat;
    }
};

void Shell(const QString &command)
{
    const auto r = gServer->runShell(command);
    if (r.exitCode != 0)
        throw std::runtime_error("failed: " + command.toStdString() + ": " + r.error.toStdString());
}

// Seconds the last ExportTo spent in QSaveFile's commit (the file flushed
// to disk and renamed over the target).
double gCommitSeconds = 0;

TTransferResult ExportTo(TOskConnect &session, const QString &path, TGlobalLayout layout)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + path.toStdString());
    TGlobalExportOptions options;
    options.Layout = layout;
    const TTransferResult r = ExportGlobals(session, file, {"^TRB"}, options);
    const auto t0 = std::chrono::steady_clock::now();
    const bool committed = file.commit();
    gCommitSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!committed)
        throw std::runtime_error("cannot commit " + path.toStdString());
    return r;
}

TTransferResult ImportFrom(TOskConnect &session, const QString &path, TGlobalLayout layout)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return ImportGlobals(session, file, layout);
}

// The floor of an export through the session: the fastest M walk of ^TRB's
// two levels ($ORDER, the node's bytes in the streamed form, 4,000-byte
// chunks) in one request, the reply received and dropped. No file, no
// parsing: what GT.M and the connection alone cost for these nodes.
void ExportFloor(TOskConnect &session)
{
    qsizetype received = 0;
    TReplyLimitScope limit(session, qsizetype(1) << 30);
    ExecuteStreamed(session,
                    "s r=\"\",a=\"\" f  s a=$o(^TRB(a)) q:a=\"\"  s b=\"\" f  s b=$o(^TRB(a,b)) q:b=\"\"  "
                    "s v=^TRB(a,b),n=\"^TRB(\"_a_\",\"_b_\")\",r=r_$zl(n)_\":\"_n_$zl(v)_\":\"_v "
                    "i $zl(r)>4000 d wo^%srv(r) s r=\"\"",
                    [&](const QByteArray &chunk) {
                        received += chunk.size();
                        return true;
                    });
    if (received == 0)
        throw std::runtime_error("the floor walk sent nothing");
}

struct TRow {
    const char *name;
    const char *reference;
    double goal;
};

const TRow kRows[] = {
    {"export 5V", "mupip extract", 3.0},
    {"export ZWR", "mupip extract", 3.0},
    {"floor: M walk", "mupip extract", 3.0},
    {"import 5V", "mupip load", 2.5},
    {"import ZWR", "mupip load", 2.5},
};

} // namespace

int main(int argc, char **argv)
{
    std::vector<int> sizes = {10000, 100000, 1000000};
    int rounds = 0;
    bool importsToo = true;
    for (int i = 1; i < argc; ++i) {
        const bool valued = i + 1 < argc;
        if (std::strcmp(argv[i], "--exports") == 0) {
            importsToo = false;
        } else if (valued && std::strcmp(argv[i], "--sizes") == 0) {
            sizes.clear();
            for (const QString &s : QString::fromLatin1(argv[++i]).split(','))
                sizes.push_back(s.toInt());
        } else if (valued && std::strcmp(argv[i], "--rounds") == 0) {
            rounds = std::atoi(argv[++i]);
        }
    }
    const std::unique_ptr<GtmServer> server = StartBenchServer();
    if (!server)
        return 1;
    Session s;
    TOskConnect &session = s.session;
    const QString dir = gServer->envDir();
    const QString ours5v = dir + "/bench.5v", oursZwr = dir + "/bench-ours.zwr", mupipZwr = dir + "/bench.zwr";

    TCpuSplit cpu;
    cpu.Job = session.Evaluate("$j").toLongLong();
    if (const QList<QByteArray> stat = ProcessStat(cpu.Job); stat.size() > 1)
        cpu.Relay = stat[1].toLongLong();

    std::printf("%-9s %-11s %10s %-14s %10s %8s %6s %10s %10s %8s %8s %8s %9s  %s\n", "nodes", "ours", "ms",
                "reference", "ms", "ratio", "goal", "us/node", "ref us/n", "client", "M job", "socat", "commit ms",
                "load average");
    std::printf("%-9s %-11s %10s %-14s %10s %8s %6s %10s %10s %26s\n", "", "", "", "", "", "", "", "", "",
                "(CPU us/node of ours)");
    for (const int n : sizes) {
        session.Execute("k ^TRB f i=1:1:" + QByteArray::number(n) + " s ^TRB(i\\100,i#100)=\"value number \"_$j(i,10)");
        const int count = rounds > 0 ? rounds : (n >= 1000000 ? 3 : 5);
        std::map<std::string, std::vector<double>> times, client, server, socat, commit;
        const auto ours = [&](const char *name, const std::function<void()> &body) {
            gCommitSeconds = 0;
            cpu.Start();
            times[name].push_back(Seconds(body));
            cpu.Stop();
            client[name].push_back(cpu.Client);
            server[name].push_back(cpu.Server);
            socat[name].push_back(cpu.Socat);
            commit[name].push_back(gCommitSeconds);
        };
        for (int round = 0; round < count; ++round) {
            ours("export 5V", [&] { ExportTo(session, ours5v, TGlobalLayout::CacheVariable); });
            QFile::remove(mupipZwr);
            times["mupip extract"].push_back(Seconds([&] {
                Shell("mupip extract -format=zwr -select=TRB \"" + mupipZwr + "\" 2>/dev/null");
            }));
            ours("export ZWR", [&] { ExportTo(session, oursZwr, TGlobalLayout::Zwr); });
            ours("floor: M walk", [&] { ExportFloor(session); });

            if (!importsToo)
                continue;
            session.Execute("k ^TRB");
            ours("import 5V", [&] { ImportFrom(session, ours5v, TGlobalLayout::CacheVariable); });
            session.Execute("k ^TRB");
            times["mupip load"].push_back(
                Seconds([&] { Shell("mupip load \"" + mupipZwr + "\" >/dev/null 2>&1"); }));
            session.Execute("k ^TRB");
            ours("import ZWR", [&] { ImportFrom(session, oursZwr, TGlobalLayout::Zwr); });
        }
        const QByteArray check = session.Evaluate("$g(^TRB(" + QByteArray::number(n / 100) + "," +
                                                  QByteArray::number(n % 100) + "))");
        if (importsToo && !check.startsWith("value number"))
            std::fprintf(stderr, "the last import did not set ^TRB's last node\n");
        for (const TRow &row : kRows) {
            if (times[row.name].empty())
                continue;
            const double o = Median(times[row.name]);
            const double ref = Median(times[row.reference]);
            std::printf("%-9d %-11s %10.1f %-14s %10.1f %8.2f %6.1f %10.3f %10.3f %8.3f %8.3f %8.3f %9.1f  %s\n", n,
                        row.name, o * 1000, row.reference, ref * 1000, ref > 0 ? o / ref : 0.0, row.goal, o * 1e6 / n,
                        ref * 1e6 / n, Median(client[row.name]) * 1e6 / n, Median(server[row.name]) * 1e6 / n,
                        Median(socat[row.name]) * 1e6 / n, Median(commit[row.name]) * 1000, LoadAverage().c_str());
        }
        std::fflush(stdout);
    }
    session.Execute("k ^TRB");
    for (const QString &f : {ours5v, oursZwr, mupipZwr})
        QFile::remove(f);
    return 0;
}
