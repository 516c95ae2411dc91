// Find references over every routine of an environment holding 1,000 extra
// routines of 40 lines (plus the demo's and GT.M's own), against a private
// GT.M server:
//   search in files  - the Search in Files reading and matching of the label
//                      (whole word, case), which lists every line naming it
//   find references  - the same reading, each candidate line confirmed with
//                      the tokenizer, so comments and strings drop out
// Every tenth line of the extra routines names TOTAL: a call, a local call, a
// comment or a string. Prints the times, the hit counts and the ratio.

#include "bench/benchserver.h"
#include "navigation/references.h"
#include "routine-core/searchfiles.h"

#include <QFile>

#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr int kRoutines = 1000;
constexpr int kLines = 40;

std::map<std::string, double> gSeconds;
std::map<std::string, long> gHits;

void SearchInFiles(benchmark::State &state)
{
    Session s;
    const TTextSearchEngine engine(QStringLiteral("TOTAL"), true, true, false);
    if (const auto seconds = MeanSeconds(state, [&] {
            long hits = 0;
            const QList<TServerRoutine> routines = ListSearchRoutines(s.session, "*");
            ReadRoutineSources(s.session, routines, [&](int, const QList<QByteArray> &lines) {
                for (const QByteArray &line : lines)
                    hits += engine.Matches(QString::fromUtf8(ServerToLocal(line))) ? 1 : 0;
                return true;
            });
            gHits["search in files"] = hits;
        }))
        gSeconds["search in files"] = *seconds;
}

void FindReferencesToTotal(benchmark::State &state)
{
    Session s;
    const TEntryReference target = *ParseEntryReference("TOTAL^DEMO");
    if (const auto seconds = MeanSeconds(state, [&] {
            gHits["find references"] = FindReferences(s.session, target).size();
        }))
        gSeconds["find references"] = *seconds;
}

void Populate()
{
    const QString dir = gServer->routineDirs()[1];
    const char *mentions[] = {" d TOTAL^DEMO", " s x=$$TOTAL^DEMO(y)", " ; TOTAL^DEMO in a comment",
                              " w \"TOTAL^DEMO\",!"};
    for (int i = 0; i < kRoutines; ++i) {
        const QByteArray name = "ZN" + QByteArray::number(i).rightJustified(4, '0');
        QByteArray text = name + " ; references benchmark routine\n";
        for (int l = 1; l < kLines; ++l) {
            if (l % 10 == 0)
                text += mentions[(i + l / 10) % 4];
            else
                text += " s x" + QByteArray::number(l) + "=$p(y,\",\"," + QByteArray::number(l) + ") d SUB(x)";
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
    std::printf("\nReferences to TOTAL^DEMO over every routine, mean per search:\n");
    for (const auto &[name, seconds] : gSeconds)
        std::printf("  %-16s %9.1f ms   %ld hit lines\n", name.c_str(), seconds * 1000, gHits[name]);
    if (gSeconds["search in files"] > 0)
        std::printf("  find references / search in files: %5.2f\n",
                    gSeconds["find references"] / gSeconds["search in files"]);
}

}  // namespace

BENCHMARK(SearchInFiles)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(FindReferencesToTotal)->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    const auto server = StartBenchServer();
    if (!server)
        return 1;
    try {
        Populate();
        benchmark::RunSpecifiedBenchmarks();
        Report();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_navigation: %s\n", e.what());
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
