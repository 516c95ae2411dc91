// A 100,000-node global (^TRBENCH(i\100,i#100) = a 24-byte value) moved
// through transfer files against a private GT.M server:
//   osk export / import            - batched, the default batch sizes
//   per-node export                - the plain form, three requests a node:
//                                    s name=$q(@name), then name, then @name
//   per-node import                - the plain form, one SetVariable a node
//                                    (both on a 5,000-node global, scaled)
//   mupip extract / load           - GT.M's own tools, -format=go, same global
// Prints the times, requests per node and the ratios to mupip.

#include "session/oskconnect.h"
#include "session/textconv.h"
#include "bench/benchserver.h"
#include "support/gtmserver.h"
#include "transfer/globaltransfer.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QFile>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr int kNodes = 100000;
constexpr int kSmallNodes = 5000;

std::map<std::string, double> gSeconds;  // mean seconds per iteration, scaled to kNodes
std::map<std::string, double> gRequestsPerNode;
QByteArray gExported;       // the batched export, for the import runs
QByteArray gSmallExported;  // ^TRSMALL, for the per-node import

void Shell(const QString &command)
{
    const auto r = gServer->runShell(command);
    if (r.exitCode != 0)
        throw std::runtime_error("failed: " + command.toStdString() + ": " + r.error.toStdString());
}

// Runs `body` and adds its time to name's mean; `prepare` runs untimed first.
template <class P, class F>
void Measure(benchmark::State &state, const std::string &name, double scale, P &&prepare, F &&body)
{
    double total = 0;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        prepare();
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        body();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++n;
    }
    if (n)
        gSeconds[name] = total / n * scale;
}

TTransferResult Export(TOskConnect &session, const QByteArray &global, int batch, QByteArray &out)
{
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    TGlobalExportOptions options;
    options.Layout = TGlobalLayout::CacheStream;
    options.BatchBytes = batch;
    const TTransferResult r = ExportGlobals(session, buf, {global}, options);
    out = buf.data();
    return r;
}

TTransferResult Import(TOskConnect &session, const QByteArray &data, int batch)
{
    QBuffer buf;
    buf.setData(data);
    buf.open(QIODevice::ReadOnly);
    return ImportGlobals(session, buf, TGlobalLayout::CacheStream, {}, batch);
}

void OskExport(benchmark::State &state)
{
    Session s;
    TTransferResult r;
    Measure(state, "osk export", 1, [] {}, [&] { r = Export(s.session, "^TRBENCH", TGlobalExportOptions().BatchBytes, gExported); });
    gRequestsPerNode["osk export"] = double(r.Requests) / double(r.Nodes);
    state.counters["nodes"] = double(r.Nodes);
}

void OskExportPerNode(benchmark::State &state)
{
    Session s;
    qint64 requests = 0, nodes = 0;
    Measure(state, "per-node export", double(kNodes) / kSmallNodes, [] {}, [&] {
        QBuffer buf;
        buf.open(QIODevice::WriteOnly);
        TGlobalFileWriter writer(buf, TGlobalLayout::CacheStream);
        requests = nodes = 0;
        s.session.SetVariable("name", "^TRSMALL");
        ++requests;
        for (;;) {
            s.session.Execute("s name=$q(@name)");
            const QByteArray ref = s.session.Evaluate("name");
            requests += 2;
            if (ref.isEmpty())
                break;
            writer.WriteNode(ref, s.session.Evaluate("@name"));
            ++requests;
            ++nodes;
        }
        gSmallExported = buf.data();
    });
    gRequestsPerNode["per-node export"] = double(requests) / double(nodes);
}

void MupipExtract(benchmark::State &state)
{
    const QString file = gServer->envDir() + "/bench.go";
    Measure(state, "mupip extract", 1, [&] { QFile::remove(file); },
            [&] { Shell("mupip extract -format=go -select=TRBENCH \"" + file + "\" 2>/dev/null"); });
}

void OskImport(benchmark::State &state)
{
    Session s;
    TTransferResult r;
    Measure(state, "osk import", 1, [&] { s.session.Execute("k ^TRBENCH"); },
            [&] { r = Import(s.session, gExported, 32000); });
    gRequestsPerNode["osk import"] = double(r.Requests) / double(r.Nodes);
    state.counters["nodes"] = double(r.Nodes);
}

void OskImportPerNode(benchmark::State &state)
{
    Session s;
    qint64 requests = 0, nodes = 0;
    Measure(state, "per-node import", double(kNodes) / kSmallNodes, [&] { s.session.Execute("k ^TRSMALL"); }, [&] {
        QBuffer buf;
        buf.setData(gSmallExported);
        buf.open(QIODevice::ReadOnly);
        TGlobalFileReader reader(buf, TGlobalLayout::CacheStream);
        QByteArray h1, h2, ref, value;
        reader.ReadHeader(h1, h2);
        requests = nodes = 0;
        while (reader.Next(ref, value) == TGlobalFileReader::giNode) {
            s.session.SetVariable(ref, value);
            ++requests;
            ++nodes;
        }
    });
    gRequestsPerNode["per-node import"] = double(requests) / double(nodes);
}

void MupipLoad(benchmark::State &state)
{
    const QString file = gServer->envDir() + "/bench.go";
    Session s;
    Measure(state, "mupip load", 1, [&] { s.session.Execute("k ^TRBENCH"); },
            [&] { Shell("mupip load -format=go \"" + file + "\" >/dev/null 2>&1"); });
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    const std::unique_ptr<GtmServer> server = StartBenchServer();
    if (!server)
        return 1;
    {
        Session s;
        for (const auto &[global, count] : {std::pair{"^TRBENCH", kNodes}, std::pair{"^TRSMALL", kSmallNodes}})
            s.session.Execute(QByteArray("k ") + global + " f i=1:1:" + QByteArray::number(count) + " s " + global +
                              "(i\\100,i#100)=\"value number \"_$j(i,10)");
    }

    benchmark::RegisterBenchmark("Transfer/OskExport", OskExport)->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("Transfer/PerNodeExport5000", OskExportPerNode)->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::RegisterBenchmark("Transfer/MupipExtract", MupipExtract)->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("Transfer/OskImport", OskImport)->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("Transfer/PerNodeImport5000", OskImportPerNode)->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::RegisterBenchmark("Transfer/MupipLoad", MupipLoad)->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n%-24s %14s %16s %12s\n", "(100,000 nodes)", "ms", "requests/node", "x mupip");
    for (const auto &[name, seconds] : gSeconds) {
        const bool isExport = name.find("export") != std::string::npos || name.find("extract") != std::string::npos;
        const std::string ref = isExport ? "mupip extract" : "mupip load";
        const double base = gSeconds.count(ref) ? gSeconds[ref] : 0;
        std::printf("%-24s %14.1f %16.4f %12.2f\n", name.c_str(), seconds * 1000, gRequestsPerNode[name],
                    base > 0 ? seconds / base : 0.0);
    }
    if (gSeconds.count("osk export") && gSeconds.count("per-node export"))
        std::printf("batching: export %.1fx faster than the per-node form\n",
                    gSeconds["per-node export"] / gSeconds["osk export"]);
    if (gSeconds.count("osk import") && gSeconds.count("per-node import"))
        std::printf("batching: import %.1fx faster than the per-node form\n",
                    gSeconds["per-node import"] / gSeconds["osk import"]);
    return 0;
}
