// Global export and import through the session against a private GT.M
// server, beside GT.M's own tools on the same global, at 10,000, 100,000 and
// 1,000,000 nodes (^TRB(i\100,i#100) = a 24-byte value):
//   export 5V / export ZWR   - ExportGlobals into a file on the local disk
//   mupip extract            - mupip extract -format=zwr of the same global
//   import 5V / import ZWR   - ImportGlobals of those files (global killed first)
//   mupip load               - mupip load of mupip's ZWR file
// The machine is shared: each round runs ours and the reference back to
// back, the medians of the rounds are compared, and the load average is
// printed beside every row. Per-node times give the scaling curve.
//
//   build/bench/bench_transfer [--sizes 10000,100000,1000000] [--rounds N]

#include "bench/benchserver.h"
#include "transfer/globaltransfer.h"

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

void Shell(const QString &command)
{
    const auto r = gServer->runShell(command);
    if (r.exitCode != 0)
        throw std::runtime_error("failed: " + command.toStdString() + ": " + r.error.toStdString());
}

TTransferResult ExportTo(TOskConnect &session, const QString &path, TGlobalLayout layout)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + path.toStdString());
    TGlobalExportOptions options;
    options.Layout = layout;
    const TTransferResult r = ExportGlobals(session, file, {"^TRB"}, options);
    if (!file.commit())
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

struct TRow {
    const char *name;
    const char *reference;
    double goal;
};

const TRow kRows[] = {
    {"export 5V", "mupip extract", 3.0},
    {"export ZWR", "mupip extract", 3.0},
    {"import 5V", "mupip load", 2.5},
    {"import ZWR", "mupip load", 2.5},
};

} // namespace

int main(int argc, char **argv)
{
    std::vector<int> sizes = {10000, 100000, 1000000};
    int rounds = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--sizes") == 0) {
            sizes.clear();
            for (const QString &s : QString::fromLatin1(argv[i + 1]).split(','))
                sizes.push_back(s.toInt());
        } else if (std::strcmp(argv[i], "--rounds") == 0) {
            rounds = std::atoi(argv[i + 1]);
        }
    }
    const std::unique_ptr<GtmServer> server = StartBenchServer();
    if (!server)
        return 1;
    Session s;
    TOskConnect &session = s.session;
    const QString dir = gServer->envDir();
    const QString ours5v = dir + "/bench.5v", oursZwr = dir + "/bench-ours.zwr", mupipZwr = dir + "/bench.zwr";

    std::printf("%-9s %-11s %10s %-14s %10s %8s %6s %10s %10s  %s\n", "nodes", "ours", "ms", "reference", "ms", "ratio",
                "goal", "us/node", "ref us/n", "load average");
    for (const int n : sizes) {
        session.Execute("k ^TRB f i=1:1:" + QByteArray::number(n) + " s ^TRB(i\\100,i#100)=\"value number \"_$j(i,10)");
        const int count = rounds > 0 ? rounds : (n >= 1000000 ? 3 : 5);
        std::map<std::string, std::vector<double>> times;
        for (int round = 0; round < count; ++round) {
            times["export 5V"].push_back(Seconds([&] { ExportTo(session, ours5v, TGlobalLayout::CacheVariable); }));
            QFile::remove(mupipZwr);
            times["mupip extract"].push_back(Seconds([&] {
                Shell("mupip extract -format=zwr -select=TRB \"" + mupipZwr + "\" 2>/dev/null");
            }));
            times["export ZWR"].push_back(Seconds([&] { ExportTo(session, oursZwr, TGlobalLayout::Zwr); }));

            session.Execute("k ^TRB");
            times["import 5V"].push_back(Seconds([&] { ImportFrom(session, ours5v, TGlobalLayout::CacheVariable); }));
            session.Execute("k ^TRB");
            times["mupip load"].push_back(
                Seconds([&] { Shell("mupip load \"" + mupipZwr + "\" >/dev/null 2>&1"); }));
            session.Execute("k ^TRB");
            times["import ZWR"].push_back(Seconds([&] { ImportFrom(session, oursZwr, TGlobalLayout::Zwr); }));
        }
        const QByteArray check = session.Evaluate("$g(^TRB(" + QByteArray::number(n / 100) + "," +
                                                  QByteArray::number(n % 100) + "))");
        if (!check.startsWith("value number"))
            std::fprintf(stderr, "the last import did not set ^TRB's last node\n");
        for (const TRow &row : kRows) {
            const double ours = Median(times[row.name]);
            const double ref = Median(times[row.reference]);
            std::printf("%-9d %-11s %10.1f %-14s %10.1f %8.2f %6.1f %10.3f %10.3f  %s\n", n, row.name, ours * 1000,
                        row.reference, ref * 1000, ref > 0 ? ours / ref : 0.0, row.goal, ours * 1e6 / n,
                        ref * 1e6 / n, LoadAverage().c_str());
        }
        std::fflush(stdout);
    }
    session.Execute("k ^TRB");
    for (const QString &f : {ours5v, oursZwr, mupipZwr})
        QFile::remove(f);
    return 0;
}
