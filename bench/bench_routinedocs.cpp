// Opening and saving a 10,000-line routine through the routine document
// layer against a private GT.M server, beside the references of the same run:
//   floor      - an empty Evaluate (one request round trip)
//   native cat - ExecuteTerminal of zsystem "cat FILE" (the file's bytes, one request)
// Prints the times and the ratios: open against native cat plus one round
// trip, save against the floor times the number of requests a save makes.

#include "routinedocs/fakehost.h"

#include "routine-editor/core/routinefiles.h"
#include "session/oskconnect.h"
#include "session/textconv.h"
#include "bench/benchserver.h"
#include "support/gtmserver.h"

#include <benchmark/benchmark.h>

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QFile>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr int kLines = 10000;
QString gDir;
QList<QByteArray> gLines;
std::map<std::string, double> gSeconds;  // mean seconds per iteration

template <class F>
void Timed(benchmark::State &state, const std::string &name, F &&body)
{
    if (const std::optional<double> seconds = MeanSeconds(state, [&] { body(); }))
        gSeconds[name] = *seconds;
}

void Floor(benchmark::State &state)
{
    Session s;
    Timed(state, "floor (empty Evaluate)", [&] { benchmark::DoNotOptimize(s.session.Evaluate("\"\"")); });
}

void NativeCat(benchmark::State &state)
{
    Session s;
    QByteArray buffer;
    s.session.OnTerminalOutput = [&](TOskConnect &, const QByteArray &chunk) { buffer += chunk; };
    const QByteArray command = "zsystem \"cat " + (gDir + "RDBENCH.m").toUtf8() + "\"";
    Timed(state, "native cat", [&] {
        buffer.clear();
        s.session.ExecuteTerminal(command);
        benchmark::DoNotOptimize(buffer.size());
    });
    state.counters["bytes"] = double(buffer.size());
}

// What LoadRoutine sends: existence, directory, the read with its stamp.
void OpenRead(benchmark::State &state)
{
    Session s;
    size_t lines = 0;
    Timed(state, "open (server requests)", [&] {
        if (!RoutineExists(s.session, "RDBENCH"))
            throw std::runtime_error("RDBENCH missing");
        const QByteArray dir = GetRoutineDirectory(s.session, "RDBENCH");
        const TRoutineText t = ReadRoutineSource(s.session, "RDBENCH", dir);
        lines = size_t(t.Lines.size());
    });
    state.counters["lines"] = double(lines);
}

// The whole open into an editor window (text, highlighter, marks), then the
// window is freed.
void OpenWindow(benchmark::State &state)
{
    Session s;
    TFakeHost host(s.session);
    Timed(state, "open into a window", [&] {
        LoadRoutine(host, "RDBENCH", "INT", "USER");
        TChildForm *w = FindOpenEditor(host, "RDBENCH");
        if (!w)
            throw std::runtime_error("not opened");
        w->Editor().SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0L, -1L);
        host.ClosePageLater(w);
    });
}

void Save(benchmark::State &state)
{
    Session s;
    const QByteArray dir = gDir.toUtf8();
    Timed(state, "save", [&] { benchmark::DoNotOptimize(WriteRoutineText(s.session, "RDBENCH", dir, gLines)); });
    state.counters["requests"] = WriteRequestCount(gLines);
}

// The parts of a save: the lines alone (the chunk requests), and the
// zsystem mv and the stat PIPE alone.
void SaveParts(benchmark::State &state)
{
    Session s;
    QByteArray chunk;
    for (const QByteArray &l : gLines)
        chunk += l + '\n';
    chunk.chop(1);
    Timed(state, "save part: lines sent", [&] { s.session.SetVariable("osklines(1)", chunk); });
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i)
        s.session.Execute("zsystem \"true\"");
    gSeconds["save part: one zsystem"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / 10;
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i)
        GetModStamp(s.session, "RDBENCH", gDir.toUtf8());
    gSeconds["save part: stamp"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / 10;
}

// The form of one SetVariable per line followed by the write, for comparison.
void SavePerLine(benchmark::State &state)
{
    Session s;
    Timed(state, "save, one request a line", [&] {
        s.session.KillVariable("lines");
        for (const QByteArray &l : gLines)
            s.session.SetVariable("lines($i(lines))", l.isEmpty() ? QByteArray(" ") : l);
        s.session.Execute("s x=1");
    });
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const std::unique_ptr<GtmServer> server = StartBenchServer();
    if (!server)
        return 1;
    gDir = server->routineDirs().first();
    gLines.append("RDBENCH ;a routine of 10,000 lines");
    for (int i = 1; i < kLines; ++i)
        gLines.append(i % 50 == 0 ? QByteArray("L" + QByteArray::number(i) + " ;label")
                                  : " s x(" + QByteArray::number(i) + ")=$p(\"abc,def,ghi\",\",\"," +
                                        QByteArray::number(i % 3 + 1) + ") ; comment " + QByteArray::number(i));
    {
        QFile f(gDir + "RDBENCH.m");
        f.open(QIODevice::WriteOnly);
        f.write(RoutineFileBytes(gLines));
    }

    benchmark::RegisterBenchmark("Routine/Floor", Floor)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Routine/NativeCat", NativeCat)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Routine/OpenRead", OpenRead)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Routine/OpenWindow", OpenWindow)->Unit(benchmark::kMillisecond)->Iterations(10);
    benchmark::RegisterBenchmark("Routine/Save", Save)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Routine/SaveParts", SaveParts)->Unit(benchmark::kMillisecond)->Iterations(20);
    benchmark::RegisterBenchmark("Routine/SavePerLine", SavePerLine)->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    auto get = [](const char *name) { return gSeconds.count(name) ? gSeconds[name] : 0.0; };
    std::printf("\n%-30s %12s\n", "", "ms");
    for (const auto &[name, seconds] : gSeconds)
        std::printf("%-30s %12.3f\n", name.c_str(), seconds * 1000);
    const double floor = get("floor (empty Evaluate)"), cat = get("native cat");
    const int requests = WriteRequestCount(gLines);
    if (floor > 0 && cat > 0) {
        std::printf("open (server requests) / (native cat + 1 round trip): %.2f  (goal <= 2)\n",
                    get("open (server requests)") / (cat + floor));
        std::printf("open into a window     / (native cat + 1 round trip): %.2f\n",
                    get("open into a window") / (cat + floor));
        std::printf("save / (floor x %d requests): %.2f  (goal <= 1.2)\n", requests,
                    get("save") / (floor * requests));
        if (get("save, one request a line") > 0)
            std::printf("save, one request a line / save: %.1f\n", get("save, one request a line") / get("save"));
    }
    return 0;
}
