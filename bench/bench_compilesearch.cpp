// Search in Files and the routine list against a private GT.M server, each
// timed in turns with its reference on the same machine, in the same run:
//   search N routines - SearchRoutines (the editor's Search in Files and osk
//                       search), plain text, over 1,000 and 5,000 routines of
//                       about 1.6 KB, beside `grep -n TEXT FILES` plus one
//                       request round trip (the scaling curve); again as the
//                       first search of a new session, which also starts the
//                       job's shell
//   regular expression - the same search as a regular expression, matching
//                       case and ignoring it, beside `grep -n -E` (-i) plus
//                       one round trip: the server passes on only the lines
//                       holding a text every match holds
//   routine list       - ListRoutines("*") (the list loader's batches of
//                       1,000 names) beside one SILENT^%RSEL run whose names
//                       come back in one request
// with the hit counts (which must agree), the ratios, the goals and the load
// average beside every figure.

#include "bench/benchserver.h"
#include "bench/interleave.h"
#include "routine-core/routinequeries.h"
#include "routine-core/searchfiles.h"
#include "session/oskconnect.h"
#include "support/gtmserver.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <memory>

namespace {

// `count` routines PREFIX0000... in `dir`, 40 lines of about 40 bytes; every
// other one holds NEEDLE on 3 lines. Returns the file paths.
std::vector<std::string> Populate(const QString &dir, const QByteArray &prefix, int count)
{
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) {
        const QByteArray name = prefix + QByteArray::number(i).rightJustified(4, '0');
        QByteArray text = name + " ; search benchmark routine\n";
        for (int l = 1; l < 40; ++l) {
            text += " s x" + QByteArray::number(l) + "=\"" + QByteArray(30, char('a' + l % 26)) + "\"";
            if (l % 13 == 0 && i % 2 == 0)
                text += " ; NEEDLE";
            text += '\n';
        }
        QFile f(dir + QString::fromLatin1(name) + ".m");
        if (!f.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write " + f.fileName().toStdString());
        f.write(text);
        files.push_back(f.fileName().toStdString());
    }
    return files;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::unique_ptr<GtmServer> server = StartBenchServer();
    if (!server)
        return 1;
    try {
        Session s;
        const auto roundTrip = [&] { s.session.Evaluate("\"\""); };
        // The 1,000 routines and the 5,000 live in directories of their own.
        const std::vector<std::string> small = Populate(server->routineDirs()[1], "ZA", 1000);
        const std::vector<std::string> large = Populate(server->routineDirs()[0], "ZB", 5000);

        std::printf("Search in Files and the routine list against GT.M; ours and the reference in turns, medians;"
                    " load = 1/5/15 min\n");
        QList<std::pair<int, TInterleaved>> curve;
        for (const auto &[mask, files] : {std::pair{QStringLiteral("ZA*"), &small}, std::pair{QStringLiteral("ZB*"), &large}}) {
            TRoutineSearch search;
            search.Text = QStringLiteral("NEEDLE");
            search.Mask = mask;
            search.Types = {QStringLiteral("INT")};
            search.CaseSensitive = true;
            int hits = 0;
            std::vector<std::string> grep{"grep", "-n", "NEEDLE"};
            grep.insert(grep.end(), files->begin(), files->end());
            const TInterleaved t = Interleave(
                7,
                [&] {
                    hits = 0;
                    SearchRoutines(s.session, search, [&](const QString &) { ++hits; });
                },
                [&] { RunQuiet(grep); }, roundTrip);
            const int n = int(files->size());
            PrintRow(("search " + std::to_string(n) + " routines, plain text").c_str(), t, "grep -n + 1 round trip", 2);
            std::printf("    %d hit lines (expected %d)\n", hits, (n + 1) / 2 * 3);
            curve.append({n, t});

            // The first search of a session (osk search: one per process)
            // also starts the job's shell, a copy of the M process.
            std::vector<double> first, firstRef, firstRatio;
            for (int round = 0; round < 5; ++round) {
                Session fresh;
                const double o = SecondsOf([&] { SearchRoutines(fresh.session, search, [](const QString &) {}); });
                const double r = SecondsOf([&] { RunQuiet(grep); }) + SecondsOf(roundTrip);
                first.push_back(o);
                firstRef.push_back(r);
                firstRatio.push_back(o / r);
            }
            PrintRow(("  first search of a session (" + std::to_string(n) + ")").c_str(),
                     TInterleaved{Median(first), Median(firstRef), Median(firstRatio), LoadAverage()},
                     "grep -n + 1 round trip", 2);

            // A regular expression: the server passes on the lines holding
            // a text every match holds ("NEE"), the client confirms them.
            search.RegularExpression = true;
            search.Text = QStringLiteral("NEE[D]LE");
            for (const bool cs : {true, false}) {
                search.CaseSensitive = cs;
                std::vector<std::string> grepE{"grep", "-n", "-E"};
                if (!cs)
                    grepE.push_back("-i");
                grepE.push_back("NEE[D]LE");
                grepE.insert(grepE.end(), files->begin(), files->end());
                const TInterleaved re = Interleave(
                    7,
                    [&] {
                        hits = 0;
                        SearchRoutines(s.session, search, [&](const QString &) { ++hits; });
                    },
                    [&] { RunQuiet(grepE); }, roundTrip);
                PrintRow(("  regular expression, " + std::string(cs ? "case" : "any case") + " ("
                          + std::to_string(n) + ")").c_str(),
                         re, cs ? "grep -n -E + 1 round trip" : "grep -n -E -i + 1 round trip", 2);
                std::printf("    %d hit lines (expected %d)\n", hits, (n + 1) / 2 * 3);
            }
        }
        std::printf("\nSearch scaling (median ms, and ms per 1,000 routines):\n");
        for (const auto &[n, t] : curve)
            std::printf("  %5d routines  %8.2f ms  (%6.2f /1k)   grep %7.2f ms   load %s\n", n, t.Ours * 1000,
                        t.Ours * 1e6 / n, t.Reference * 1000, t.Load.constData());

        int names = 0;
        const QByteArray reference =
            "k %ZR,%ZE d SILENT^%RSEL(\"*\",\"SRC\") n n,b s n=\"\",b=\"\" "
            "x \"f  s n=$o(%ZR(n)) q:n=\"\"\"\"  s b=b_n_$c(10)\" d wo^%srv(b)";
        const TInterleaved list = Interleave(
            9, [&] { names = int(ListRoutines(s.session, "*").size()); },
            [&] {
                QByteArray all;
                s.session.OnGroupRead = [&all](TOskConnect &, const QByteArray &v, bool &) { all += v; };
                s.session.Execute(reference);
                s.session.OnGroupRead = nullptr;
            });
        std::printf("\n");
        PrintRow(("routine list, " + std::to_string(names) + " names").c_str(), list, "SILENT^%RSEL + transfer", 2);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_compilesearch: %s\n", e.what());
        return 1;
    }
    return 0;
}
