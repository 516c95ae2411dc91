#pragma once
// What the benchmarks against a private GT.M server share: starting the
// server, opening sessions on it, and timing iterations by the wall clock.

#include "session/oskconnect.h"
#include "session/textconv.h"
#include "support/gtmserver.h"

#include <QtGlobal>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>

// The server the benchmark runs against, set by StartBenchServer.
inline GtmServer *gServer = nullptr;

// Starts the private server with text passed as bytes, unconverted, and
// points gServer at it; prints why and returns null when it does not start.
// The server starts as oskserver starts by default; OSK_BENCH_RELAY_BUFFER=N
// in the environment puts a socat relay with an N-byte buffer between each
// connection and its M job instead (bench/relay-compare runs a bench both ways).
inline std::unique_ptr<GtmServer> StartBenchServer()
{
    SetPassThroughText(false);
    SetConnectionEncoding(QString());
    GtmServer::Options options;
    options.relayBuffer = qEnvironmentVariableIntValue("OSK_BENCH_RELAY_BUFFER");
    if (options.relayBuffer > 0)
        std::fprintf(stderr, "server: socat relay with a %d-byte buffer per connection\n", options.relayBuffer);
    else
        std::fprintf(stderr, "server: each M job on its own connection (no relay)\n");
    std::unique_ptr<GtmServer> server;
    try {
        server = std::make_unique<GtmServer>(options);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "GT.M server did not start: %s\n", e.what());
        return nullptr;
    }
    gServer = server.get();
    return server;
}

// A session opened on gServer; throws when it does not open.
struct Session {
    TOskConnect session;
    Session()
    {
        gServer->connect(session);
        if (!session.Active())
            throw std::runtime_error("no session");
    }
};

// Runs `body` once an iteration of `state` and returns its mean wall-clock
// seconds, or nothing when no iteration ran.
template <class F>
std::optional<double> MeanSeconds(benchmark::State &state, F &&body)
{
    double total = 0;
    int n = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        body();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++n;
    }
    if (n == 0)
        return std::nullopt;
    return total / n;
}
