#pragma once
// Our operation and its reference timed in turns (ours, reference, ours, ...)
// so that a noisy, shared machine slows both alike; medians, the median of
// the per-round ratios, and the load average beside each figure.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <cstdio>
#include <functional>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char **environ;

struct TInterleaved {
    double Ours = 0;       // median seconds
    double Reference = 0;  // median seconds
    double Ratio = 0;      // median of ours / reference over the rounds
    QByteArray Load;       // load average when the figure was taken
};

inline double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The 1, 5 and 15 minute load averages.
inline QByteArray LoadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return "?";
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.mid(0, 3).join(' ');
}

inline double SecondsOf(const std::function<void()> &body)
{
    const auto t0 = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// `rounds` rounds of ours then the reference (after one warm-up of each).
// The reference's time includes `extra` (e.g. one request round trip),
// measured in the same round.
inline TInterleaved Interleave(int rounds, const std::function<void()> &ours, const std::function<void()> &reference,
                               const std::function<void()> &extra = {})
{
    ours();
    reference();
    std::vector<double> a, b, r;
    for (int i = 0; i < rounds; ++i) {
        const double o = SecondsOf(ours);
        double ref = SecondsOf(reference);
        if (extra)
            ref += SecondsOf(extra);
        a.push_back(o);
        b.push_back(ref);
        r.push_back(o / ref);
    }
    return {Median(a), Median(b), Median(r), LoadAverage()};
}

// Runs a program (no shell) with its standard output to /dev/null and waits
// for it; throws when it cannot start or fails.
inline void RunQuiet(const std::vector<std::string> &argv)
{
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1)  // grep gives 1 for no match
        throw std::runtime_error(argv[0] + " failed");
}

inline void PrintRow(const char *what, const TInterleaved &t, const char *reference, double goal)
{
    std::printf("%-40s %9.2f ms  %-24s %9.2f ms  ratio %5.2f (goal <= %g)  load %s\n", what, t.Ours * 1000,
                reference, t.Reference * 1000, t.Ratio, goal, t.Load.constData());
}
