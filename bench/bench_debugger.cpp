// Stepping through a loop under the debugger: 1,000 steps (Step Into, one
// callback exchange each) through LOOP^DBGFIX, beside the debug
// connection's own request round trip (Evaluate of 1) in the same run. The
// two are measured in turn, five rounds each, so both see the same load.
// Prints the median time per step, per round trip and their ratio (goal: a
// step within 3 round trips), with the load average.

#include "bench/benchserver.h"
#include "debugger/debugrun.h"
#include "tests/debugger/fixtureroutines.h"

#include <QFile>

#include <algorithm>
#include <vector>

namespace {

constexpr int kSteps = 1000;
constexpr int kRounds = 5;

std::vector<double> gStep, gTrip;  // microseconds, one value a round

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// One debug run stepping kSteps times; the mean microseconds a step.
double StepRound(TOskConnect &session)
{
    TDebugRun run(session);
    run.SetBreakpoints({{"DBGFIX", 0, "LOOP+2^DBGFIX", {}, 1}});
    int stops = 0;
    std::chrono::steady_clock::time_point first;
    run.OnMessage = [&](const TDebugMessage &) {
        if (++stops == 1)
            first = std::chrono::steady_clock::now();
        return stops <= kSteps ? CommandAnswer(TDebugCommand::StepInto) : CommandAnswer(TDebugCommand::Continue);
    };
    run.Run("S %=$$LOOP^DBGFIX(100000)", false);
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - first).count();
    if (stops <= kSteps)
        throw std::runtime_error("the loop ended before the steps did");
    return us / kSteps;
}

// kSteps evaluations on the same connection; the mean microseconds each.
double TripRound(TOskConnect &session)
{
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kSteps; ++i)
        session.Evaluate("1");
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / kSteps;
}

void BM_StepsBesideRoundTrips(benchmark::State &state)
{
    Session debug;
    for (auto _ : state) {
        for (int r = 0; r < kRounds; ++r) {
            gTrip.push_back(TripRound(debug.session));
            gStep.push_back(StepRound(debug.session));
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    std::unique_ptr<GtmServer> server = StartBenchServer();
    if (!server)
        return 1;
    InstallFixtureRoutines(*server);
    benchmark::RegisterBenchmark("steps beside round trips", &BM_StepsBesideRoundTrips)
        ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    server.reset();

    QFile load(QStringLiteral("/proc/loadavg"));
    const QByteArray loadavg = load.open(QIODevice::ReadOnly) ? load.readAll().trimmed() : QByteArray("?");
    const double step = Median(gStep), trip = Median(gTrip);
    std::printf("\n%d steps a round, %d rounds, load average %s\n", kSteps, kRounds, loadavg.constData());
    std::printf("  step (Step Into)        median %8.1f us\n", step);
    std::printf("  round trip (Evaluate 1) median %8.1f us\n", trip);
    if (trip > 0)
        std::printf("  a step takes %.2f round trips (goal <= 3)\n", step / trip);
    return 0;
}
