// The global tree over ^GEBENCH, a node with 10,000 children, against a
// private GT.M server:
//   first level    - OpenReference: the top row and its first batch (41 rows)
//   whole level    - OpenReference, then every placeholder continued to the end
//   per-value form - the first 41 rows read the plain way: set the reference,
//                    $ORDER, set again, $DATA, value: five requests a row
//   native walk    - the same $ORDER walk with $DATA and values, on the server
//                    in one request
// Prints the times, requests per row and the ratios to the native walk.

#include "global-editor/globaltree.h"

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

constexpr int kChildren = 10000;

std::map<std::string, double> gSeconds;  // mean seconds per iteration
std::map<std::string, double> gRequestsPerRow;

template <class F>
void Timed(benchmark::State &state, const std::string &name, F &&body)
{
    if (const std::optional<double> seconds = MeanSeconds(state, [&] { body(state); }))
        gSeconds[name] = *seconds;
}

void FirstLevel(benchmark::State &state)
{
    Session s;
    TGlobalTree tree(s.session);
    int rows = 0, requests = 0;
    Timed(state, "first level", [&](benchmark::State &) {
        const int before = tree.RequestCount();
        tree.OpenReference(QStringLiteral("^GEBENCH"));
        requests = tree.RequestCount() - before;
        rows = tree.Model().Top(0)->ChildCount() - 1;
    });
    state.counters["rows"] = rows;
    state.counters["requests/row"] = gRequestsPerRow["first level"] = double(requests) / rows;
}

void WholeLevel(benchmark::State &state)
{
    Session s;
    TGlobalTree tree(s.session);
    int rows = 0, requests = 0;
    Timed(state, "whole level", [&](benchmark::State &st) {
        const int before = tree.RequestCount();
        tree.OpenReference(QStringLiteral("^GEBENCH"));
        TGlobalRow *top = tree.Model().Top(0);
        while (top->LastChild() && top->LastChild()->IsPlaceholder())
            tree.ContinueLevel(top->LastChild());
        requests = tree.RequestCount() - before;
        rows = top->ChildCount();
        if (rows != kChildren)
            st.SkipWithError("not every row arrived");
    });
    state.counters["rows"] = rows;
    state.counters["requests/row"] = gRequestsPerRow["whole level"] = double(requests) / rows;
}

// The first batch read one value at a time, as a plain client would.
void PerValueForm(benchmark::State &state)
{
    Session s;
    int requests = 0;
    Timed(state, "per-value form (41 rows)", [&](benchmark::State &) {
        requests = 0;
        QByteArray sub;
        for (int round = 0; round <= 40; ++round) {
            s.session.SetVariable("getmp", "^GEBENCH(\"" + sub + "\")");
            sub = s.session.Evaluate("$O(@getmp)");
            s.session.SetVariable("getmp", "^GEBENCH(\"" + sub + "\")");
            const QByteArray d = s.session.Evaluate("$d(@getmp)");
            requests += 4;
            if (d == "1" || d == "11") {
                benchmark::DoNotOptimize(s.session.Evaluate("@getmp"));
                ++requests;
            }
        }
    });
    state.counters["requests/row"] = gRequestsPerRow["per-value form (41 rows)"] = requests / 41.0;
}

void NativeWalk(benchmark::State &state)
{
    Session s;
    Timed(state, "native walk", [&](benchmark::State &st) {
        const QByteArray n = s.session.Evaluate("$$walk^%GEBENCH()");
        if (n.toInt() != kChildren)
            st.SkipWithError("walk count wrong");
    });
    gRequestsPerRow["native walk"] = 1.0 / kChildren;
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    const std::unique_ptr<GtmServer> server = StartBenchServer();
    if (!server)
        return 1;
    // The data, and a routine doing the native walk ($ORDER, $DATA, value) in one call.
    const QString routineDir = server->routineDirs().first();
    QFile routine(routineDir + QStringLiteral("_GEBENCH.m"));
    if (!routine.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write the walk routine\n");
        return 1;
    }
    routine.write("%GEBENCH ; the whole level of ^GEBENCH walked on the server\n"
                  "walk() n s,c,d,v s s=\"\",c=0 f  s s=$o(^GEBENCH(s)) q:s=\"\"  s d=$d(^GEBENCH(s)),c=c+1 s:d#10 v=$e(^GEBENCH(s),1,201)\n"
                  " q c\n");
    routine.close();
    {
        Session s;
        s.session.Execute("k ^GEBENCH f i=1:1:" + QByteArray::number(kChildren)
                          + " s ^GEBENCH(i)=\"value of row \"_i");
    }

    benchmark::RegisterBenchmark("GlobalTree/FirstLevel", FirstLevel)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("GlobalTree/WholeLevel", WholeLevel)->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("GlobalTree/PerValueForm41Rows", PerValueForm)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("GlobalTree/NativeWalk", NativeWalk)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const double native = gSeconds.count("native walk") ? gSeconds["native walk"] : 0;
    std::printf("\n%-28s %12s %14s %18s\n", "", "ms", "requests/row", "x native walk");
    for (const auto &[name, seconds] : gSeconds)
        std::printf("%-28s %12.3f %14.4f %18.2f\n", name.c_str(), seconds * 1000, gRequestsPerRow[name],
                    native > 0 ? seconds / native : 0.0);
    if (gSeconds.count("first level") && gSeconds.count("per-value form (41 rows)"))
        std::printf("first batch of 41 rows: %.1fx faster than the per-value form\n",
                    gSeconds["per-value form (41 rows)"] / gSeconds["first level"]);
    return 0;
}
