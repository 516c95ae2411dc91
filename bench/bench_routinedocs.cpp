// Reading and saving routines against a private GT.M server, each timed in
// turns with its reference on the same machine, in the same run:
//   get N lines   - ReadRoutineSource (what osk get and the editor read)
//                   beside `cat FILE` plus one request round trip
//   put N lines   - WriteRoutineText (osk put, Save, import: the safe write)
//                   beside `cp FILE COPY` plus one round trip
//   open 10k      - LoadRoutine into an editor window, coloured, beside
//                   `cat FILE` plus one round trip
// for 1,000, 10,000 and 100,000 lines (the scaling curve), with the ratios,
// the goals and the load average beside every figure. The round trip is an
// empty Evaluate. Where the time goes is printed for the largest routine.

#include "routinedocs/fakehost.h"

#include "bench/benchserver.h"
#include "bench/interleave.h"
#include "routine-core/routinefiles.h"
#include "session/oskconnect.h"
#include "support/gtmserver.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QFile>

#include <cstdio>
#include <memory>

namespace {

QList<QByteArray> RoutineLines(const QByteArray &name, int count)
{
    QList<QByteArray> lines{name + " ;a routine of " + QByteArray::number(count) + " lines"};
    for (int i = 1; i < count; ++i)
        lines.append(i % 50 == 0 ? QByteArray("L" + QByteArray::number(i) + " ;label")
                                 : " s x(" + QByteArray::number(i) + ")=$p(\"abc,def,ghi\",\",\"," +
                                       QByteArray::number(i % 3 + 1) + ") ; comment " + QByteArray::number(i));
    return lines;
}

int Rounds(int lines)
{
    return lines >= 100000 ? 7 : lines >= 10000 ? 15 : 31;
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::unique_ptr<GtmServer> server = StartBenchServer();
    if (!server)
        return 1;
    const QString dir = server->routineDirs().first();
    const QByteArray location = dir.toUtf8();
    Session s;
    const auto roundTrip = [&] { s.session.Evaluate("\"\""); };

    std::printf("Routine get/put against GT.M; ours and the reference in turns, medians; load = 1/5/15 min\n");
    QList<std::pair<int, TInterleaved>> gets, puts;
    for (const int count : {1000, 10000, 100000}) {
        const QByteArray name = "RDB" + QByteArray::number(count);
        const QList<QByteArray> lines = RoutineLines(name, count);
        const QString file = dir + QString::fromLatin1(name) + ".m";
        {
            QFile f(file);
            if (!f.open(QIODevice::WriteOnly))
                return 1;
            f.write(RoutineFileBytes(lines));
        }
        const std::string path = file.toStdString();
        const std::string copy = (dir + "copy.txt").toStdString();

        const TInterleaved get = Interleave(
            Rounds(count),
            [&] {
                if (ReadRoutineSource(s.session, name, location).Lines.size() != lines.size())
                    throw std::runtime_error("short read");
            },
            [&] { RunQuiet({"cat", path}); }, roundTrip);
        const TInterleaved put = Interleave(
            Rounds(count), [&] { WriteRoutineText(s.session, name, location, lines); },
            [&] { RunQuiet({"cp", path, copy}); }, roundTrip);
        PrintRow(("get " + std::to_string(count) + " lines").c_str(), get, "cat + 1 round trip", 3);
        PrintRow(("put " + std::to_string(count) + " lines").c_str(), put, "cp + 1 round trip", 4);
        gets.append({count, get});
        puts.append({count, put});
    }

    // Opening into a window: the routine list's double click, coloured.
    {
        TFakeHost host(s.session);
        const std::string path = (dir + "RDB10000.m").toStdString();
        const TInterleaved open = Interleave(
            9,
            [&] {
                LoadRoutine(host, "RDB10000", "INT", "USER");
                TChildForm *w = FindOpenEditor(host, "RDB10000");
                if (!w)
                    throw std::runtime_error("not opened");
                w->Editor().SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0L, -1L);
                host.ClosePageLater(w);
                QApplication::processEvents();
            },
            [&] { RunQuiet({"cat", path}); }, roundTrip);
        PrintRow("open 10000 lines into a window", open, "cat + 1 round trip", 2);
        const TInterleaved requests = Interleave(
            15,
            [&] {
                RoutineExists(s.session, "RDB10000");
                ReadRoutineSource(s.session, "RDB10000", GetRoutineDirectory(s.session, "RDB10000"));
            },
            [&] { RunQuiet({"cat", path}); }, roundTrip);
        PrintRow("open 10000 lines, server requests only", requests, "cat + 1 round trip", 2);
    }

    std::printf("\nScaling (median ms, and ms per 1,000 lines):\n");
    for (int i = 0; i < gets.size(); ++i)
        std::printf("  %6d lines   get %8.2f ms (%6.3f /1k)   put %8.2f ms (%6.3f /1k)   load %s\n", gets[i].first,
                    gets[i].second.Ours * 1000, gets[i].second.Ours * 1e6 / gets[i].first, puts[i].second.Ours * 1000,
                    puts[i].second.Ours * 1e6 / puts[i].first, puts[i].second.Load.constData());

    // Where a get of the largest routine goes: the bytes alone (requests and
    // transfer), then the conversion and the split into lines on the client.
    const QByteArray bigPath = LocalToServer((dir + "RDB100000.m").toUtf8());
    QByteArray bytes;
    const auto fetch = [&] { bytes = ReadRoutineFileBytes(s.session, bigPath); };
    const double fetchOnly = Median({SecondsOf(fetch), SecondsOf(fetch), SecondsOf(fetch)});
    QByteArray local;
    const auto convert = [&] { local = ServerToLocal(bytes); };
    const double conversion = Median({SecondsOf(convert), SecondsOf(convert), SecondsOf(convert)});
    const auto split = [&] { benchmark::DoNotOptimize(SplitRoutineText(local).size()); };
    const double splitting = Median({SecondsOf(split), SecondsOf(split), SecondsOf(split)});
    std::printf("\nget 100000 lines (%lld bytes): bytes fetched %.2f ms, converted %.2f ms, split %.2f ms  load %s\n",
                static_cast<long long>(bytes.size()), fetchOnly * 1000, conversion * 1000, splitting * 1000,
                LoadAverage().constData());

    // Where a save of the largest routine goes: the lines sent in chunks of
    // kWriteChunkBytes (counted reads on the server), and one zsystem (the
    // rename and stat of a save).
    const QByteArray &text = bytes;
    const auto sendAll = [&] {
        for (qsizetype at = 0; at < text.size(); at += kWriteChunkBytes)
            s.session.SetVariable("oskbench", text.mid(at, kWriteChunkBytes));
    };
    const double send = Median({SecondsOf(sendAll), SecondsOf(sendAll), SecondsOf(sendAll)});
    s.session.KillVariable("oskbench");
    const auto zsystem = [&] { s.session.Execute("zsystem \"true\""); };
    const double fork = Median({SecondsOf(zsystem), SecondsOf(zsystem), SecondsOf(zsystem)});
    std::printf("\nput 100000 lines (%lld bytes): sending the lines %.2f ms (%.1f ms per MB), one zsystem %.2f ms"
                "  load %s\n",
                static_cast<long long>(text.size()), send * 1000, send * 1000 / (text.size() / 1e6), fork * 1000,
                LoadAverage().constData());
    return 0;
}
