// Search in Files over every routine of an environment holding 1,000 extra
// routines of 40 lines (plus the demo's and GT.M's own), against a private
// GT.M server:
//   list only        - the names and directories (%RSEL walk, in batches)
//   batched search   - list, then read the sources many files a request, match
//   per-routine read - list, then one cat request per routine, match
//   native grep      - grep -n over the same source files, run on the server
//                      machine (bash start included)
//   shell start      - an empty command of the same launcher, to tell grep's
//                      own time from the launch
// Prints the times, the hit counts (which must agree) and the ratios.

#include "routine-editor/core/routinefiles.h"
#include "routine-editor/core/routinequeries.h"
#include "routine-editor/core/searchfiles.h"
#include "session/oskconnect.h"
#include "session/textconv.h"
#include "bench/benchserver.h"
#include "support/gtmserver.h"

#include <benchmark/benchmark.h>

#include <QFile>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr int kRoutines = 1000;
constexpr int kLines = 40;

std::map<std::string, double> gSeconds;
std::map<std::string, long> gHits;
std::map<std::string, int> gRoutines;

template <class F>
void Timed(benchmark::State &state, const std::string &name, F &&body)
{
    if (const std::optional<double> seconds = MeanSeconds(state, [&] { body(); }))
        gSeconds[name] = *seconds;
}

const TTextSearchEngine &Engine()
{
    static const TTextSearchEngine engine(QStringLiteral("NEEDLE"), true, false, false);
    return engine;
}

long CountHits(const QList<QByteArray> &lines)
{
    long hits = 0;
    for (const QByteArray &line : lines)
        hits += Engine().Matches(QString::fromUtf8(ServerToLocal(line))) ? 1 : 0;
    return hits;
}

void ListOnly(benchmark::State &state)
{
    Session s;
    Timed(state, "list only", [&] {
        gRoutines["list only"] = int(ListSearchRoutines(s.session, "*").size());
    });
}

void BatchedSearch(benchmark::State &state)
{
    Session s;
    Timed(state, "batched search", [&] {
        const QList<TServerRoutine> routines = ListSearchRoutines(s.session, "*");
        long hits = 0;
        ReadRoutineSources(s.session, routines, [&](int, const QList<QByteArray> &lines) {
            hits += CountHits(lines);
            return true;
        });
        gHits["batched search"] = hits;
        gRoutines["batched search"] = int(routines.size());
    });
}

void PerRoutineRead(benchmark::State &state)
{
    Session s;
    Timed(state, "per-routine read", [&] {
        const QList<TServerRoutine> routines = ListSearchRoutines(s.session, "*");
        long hits = 0;
        for (const TServerRoutine &r : routines)
            hits += CountHits(SplitRoutineLines(ReadRoutineText(s.session, r.Name, r.Directory)));
        gHits["per-routine read"] = hits;
    });
}

QString GrepCommand()
{
    QString files;
    for (const QString &dir : gServer->routineDirs())
        files += QLatin1Char(' ') + dir + QStringLiteral("*.m");
    return QStringLiteral("grep -n NEEDLE") + files + QStringLiteral(" \"$gtm_dist\"/*.m | wc -l");
}

void NativeGrep(benchmark::State &state)
{
    const QString command = GrepCommand();
    Timed(state, "native grep", [&] {
        const GtmServer::Result r = gServer->runShell(command);
        gHits["native grep"] = r.output.trimmed().toLong();
    });
}

void ShellStart(benchmark::State &state)
{
    Timed(state, "shell start", [&] { gServer->runShell(QStringLiteral("true")); });
}

void Populate()
{
    const QString dir = gServer->routineDirs()[0];
    for (int i = 0; i < kRoutines; ++i) {
        const QByteArray name = "ZB" + QByteArray::number(i).rightJustified(4, '0');
        QByteArray text = name + " ; search benchmark routine\n";
        for (int l = 1; l < kLines; ++l) {
            text += " s x" + QByteArray::number(l) + "=\"" + QByteArray(30, char('a' + l % 26)) + "\"";
            if (l % 13 == 0 && i % 2 == 0)
                text += " ; NEEDLE";
            text += '\n';
        }
        QFile f(dir + QString::fromLatin1(name) + ".m");
        if (!f.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write " + f.fileName().toStdString());
        f.write(text);
    }
}

void Report()
{
    std::printf("\nSearch in Files over every routine (%d routines listed), mean per search:\n",
                gRoutines["batched search"]);
    for (const auto &[name, seconds] : gSeconds) {
        std::printf("  %-18s %9.1f ms", name.c_str(), seconds * 1000);
        if (gHits.count(name))
            std::printf("   %ld hit lines", gHits[name]);
        std::printf("\n");
    }
    const double grep = gSeconds["native grep"];
    const double grepOnly = grep - gSeconds["shell start"];
    if (grep > 0) {
        std::printf("  batched search / native grep:            %6.1f\n", gSeconds["batched search"] / grep);
        std::printf("  per-routine read / native grep:          %6.1f\n", gSeconds["per-routine read"] / grep);
        std::printf("  per-routine read / batched search:       %6.1f\n",
                    gSeconds["per-routine read"] / gSeconds["batched search"]);
        if (grepOnly > 0)
            std::printf("  batched search / grep without launch:    %6.1f\n", gSeconds["batched search"] / grepOnly);
        std::printf("  listing share of the batched search:     %5.0f %%\n",
                    100.0 * gSeconds["list only"] / gSeconds["batched search"]);
    }
}

}  // namespace

BENCHMARK(ListOnly)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BatchedSearch)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(PerRoutineRead)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(NativeGrep)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(ShellStart)->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    try {
        GtmServer server;
        gServer = &server;
        Populate();
        benchmark::RunSpecifiedBenchmarks();
        Report();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_compilesearch: %s\n", e.what());
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
