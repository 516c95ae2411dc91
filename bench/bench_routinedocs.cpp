// Reading and saving routines against a private GT.M server, each timed in
// turns with its reference on the same machine, in the same run:
//   osk get N lines - ReadExistingRoutineText (what osk get runs) beside
//                     `cat FILE` plus one request round trip
//   read N lines    - ReadRoutineSource (the editor's read, cut into lines)
//                     beside the same
//   put N lines     - WriteRoutineText (osk put, Save, import: the safe write)
//                     beside `cp FILE COPY` plus one round trip; at 1,000
//                     lines also into a new file each time
//   open 10k        - LoadRoutine into an editor window, coloured, beside
//                     `cat FILE` plus one round trip
// for 1,000, 10,000 and 100,000 lines (the scaling curve), with the ratios,
// the goals and the load average beside every figure. The round trip is an
// empty Evaluate. Where the time goes is printed for the largest routine and
// for the open (the file's stamp beside a stat process in the job's shell,
// the way of a server without the call-out library), and get and put are
// measured again through a second listener whose socat relays with a 128 KiB buffer instead of its default 8 KiB (the
// relay the server's launcher starts per connection).

#include "routinedocs/fakehost.h"

#include "bench/benchserver.h"
#include "bench/interleave.h"
#include "routine-core/routinefiles.h"
#include "routine-core/routinequeries.h"
#include "session/mvalue.h"
#include "session/oskconnect.h"
#include "session/textconv.h"
#include "support/gtmserver.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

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

// A free loopback port (closed again at once).
quint16 FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A second listener over the same environment whose relay copies with a
// `buffer`-byte buffer: socat, as the server's launcher starts it, with -b.
// Stopped (and its relays with it) when destroyed.
class TRelayListener {
public:
    TRelayListener(const GtmServer &server, int buffer) : m_port(FreePort())
    {
        const QString library = GtmServer::statLibraryPath();
        const QString exec = GtmServer::serverDir() + "/oskserver connection --env " + server.envDir()
                             + (library.isEmpty() ? QString() : " --stat-library " + library);
        m_socat.start(QStringLiteral("socat"),
                      {QStringLiteral("-b"), QString::number(buffer),
                       QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr,fork,nodelay").arg(m_port),
                       QStringLiteral("EXEC:") + exec});
        m_socat.waitForStarted();
        for (int i = 0; i < 100; ++i) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, m_port);
            if (probe.waitForConnected(100))
                return;
            QThread::msleep(20);
        }
    }
    ~TRelayListener()
    {
        m_socat.terminate();
        m_socat.waitForFinished(5000);
    }
    void Connect(TOskConnect &session) const
    {
        session.SetServerAddress("127.0.0.1");
        session.SetServerPort(m_port);
        session.SetActive(true);
    }

private:
    quint16 m_port;
    QProcess m_socat;
};

// A request that takes a file's time by stat in the job's shell, as a job
// without the call-out library does.
QByteArray StatInJobShell(const std::string &path)
{
    return "$$sh^%srv(" + QuoteMString("stat -L -c '%y' -- " + ShellQuote(QByteArray::fromStdString(path)) + "; echo END")
           + ",\"END\")";
}

// How the session's job took its last stamp.
const char *StampWay(TOskConnect &session)
{
    return session.Evaluate("$g(oskxc)") == "1" ? "the call-out library" : "stat in the job's shell";
}

double MedianOf(int rounds, const std::function<void()> &body)
{
    std::vector<double> t;
    for (int i = 0; i < rounds; ++i)
        t.push_back(SecondsOf(body));
    return Median(t);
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
    struct TCurvePoint {
        int Lines;
        TInterleaved Get, Read, Put;
    };
    QList<TCurvePoint> curve;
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
        const qsizetype bytes = RoutineFileBytes(lines).size();

        const TInterleaved get = Interleave(
            Rounds(count),
            [&] {
                if (ReadExistingRoutineText(s.session, name).value_or(QByteArray()).size() != bytes)
                    throw std::runtime_error("short get");
            },
            [&] { RunQuiet({"cat", path}); }, roundTrip);
        const TInterleaved read = Interleave(
            Rounds(count),
            [&] {
                if (ReadRoutineSource(s.session, name, location).Lines.size() != lines.size())
                    throw std::runtime_error("short read");
            },
            [&] { RunQuiet({"cat", path}); }, roundTrip);
        const TInterleaved put = Interleave(
            Rounds(count), [&] { WriteRoutineText(s.session, name, location, lines); },
            [&] { RunQuiet({"cp", path, copy}); }, roundTrip);
        PrintRow(("osk get " + std::to_string(count) + " lines").c_str(), get, "cat + 1 round trip", 3);
        PrintRow(("  editor read, " + std::to_string(count) + " lines").c_str(), read, "cat + 1 round trip", 3);
        PrintRow(("put " + std::to_string(count) + " lines").c_str(), put, "cp + 1 round trip",
                 count == 1000 ? 1.3 : 2);
        curve.append({count, get, read, put});
        if (count == 1000) {
            // A save that creates the file (each round a new name): the save
            // of a new routine, whose time is taken after the rename.
            int fresh = 0;
            const TInterleaved created = Interleave(
                Rounds(count),
                [&] { WriteRoutineText(s.session, "RDBNEW" + QByteArray::number(++fresh), location, lines); },
                [&] { RunQuiet({"cp", path, copy}); }, roundTrip);
            PrintRow("put 1000 lines as a new routine", created, "cp + 1 round trip", 1.3);
        }
    }

    // Opening into a window: the routine list's double click, coloured.
    {
        TFakeHost host(s.session);
        const std::string path = (dir + "RDB10000.m").toStdString();
        // Closing the window is not part of the open: it runs after each
        // round's two timings.
        std::vector<double> opened, referenced, ratios;
        for (int round = 0; round < 10; ++round) {
            TChildForm *w = nullptr;
            const double o = SecondsOf([&] {
                LoadRoutine(host, "RDB10000", "INT", "USER");
                w = FindOpenEditor(host, "RDB10000");
                if (!w)
                    throw std::runtime_error("not opened");
                w->Editor().SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0L, -1L);
            });
            const double r = SecondsOf([&] { RunQuiet({"cat", path}); }) + SecondsOf(roundTrip);
            host.ClosePageLater(w);
            QApplication::processEvents();
            if (round == 0)
                continue;  // the warm-up
            opened.push_back(o);
            referenced.push_back(r);
            ratios.push_back(o / r);
        }
        const TInterleaved open{Median(opened), Median(referenced), Median(ratios), LoadAverage()};
        PrintRow("open 10000 lines into a window", open, "cat + 1 round trip", 2);
        const TInterleaved requests = Interleave(
            15,
            [&] {
                RoutineExists(s.session, "RDB10000");
                ReadRoutineSource(s.session, "RDB10000", GetRoutineDirectory(s.session, "RDB10000"));
            },
            [&] { RunQuiet({"cat", path}); }, roundTrip);
        PrintRow("open 10000 lines, server requests only", requests, "cat + 1 round trip", 2);

        // The window's part, step by step: a new editor page, the lines as
        // text (QString::fromUtf8 per line, as the editor's read does), the
        // text into the editor (SetLines: joined, back to UTF-8 and handed to
        // the editor without an undo copy), colouring, and the document's
        // RefreshWindow after it with a second colouring (the open itself
        // colours once).
        const TRoutineText text = ReadRoutineSource(s.session, "RDB10000", location);
        std::vector<double> pages, converts, sets, colours, refreshes;
        for (int i = 0; i < 9; ++i) {
            TChildForm *w = nullptr;
            QStringList asText;
            pages.push_back(SecondsOf([&] { w = NewEditor(host); }));
            converts.push_back(SecondsOf([&] {
                asText.reserve(text.Lines.size());
                for (const QByteArray &l : text.Lines)
                    asText.append(QString::fromUtf8(l));
            }));
            sets.push_back(SecondsOf([&] { w->SetLines(asText); }));
            colours.push_back(SecondsOf([&] { w->Editor().SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0L, -1L); }));
            refreshes.push_back(SecondsOf([&] {
                w->RefreshWindow();
                w->Editor().SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0L, -1L);
            }));
            host.ClosePageLater(w);
            QApplication::processEvents();
        }
        const double stamp = MedianOf(9, [&] { GetModStamp(s.session, "RDB10000", location); });
        const double process = MedianOf(9, [&] { s.session.Evaluate(StatInJobShell(path)); });
        const double exists = MedianOf(9, [&] { RoutineExists(s.session, "RDB10000"); });
        std::printf("    where it goes: new page %.2f ms, lines to QString %.2f ms, SetLines %.2f ms, colouring %.2f ms,"
                    " RefreshWindow and colouring again %.2f ms; RoutineExists %.2f ms, the stamp %.2f ms (%s;"
                    " a stat process in the job's shell %.2f ms)  load %s\n",
                    Median(pages) * 1000, Median(converts) * 1000, Median(sets) * 1000, Median(colours) * 1000,
                    Median(refreshes) * 1000, exists * 1000, stamp * 1000, StampWay(s.session), process * 1000,
                    LoadAverage().constData());
    }

    std::printf("\nScaling (median ms, and ms per 1,000 lines):\n");
    for (const TCurvePoint &p : curve)
        std::printf("  %6d lines   osk get %8.2f ms (%6.3f /1k)   read %8.2f ms (%6.3f /1k)   put %8.2f ms (%6.3f /1k)"
                    "   load %s\n",
                    p.Lines, p.Get.Ours * 1000, p.Get.Ours * 1e6 / p.Lines, p.Read.Ours * 1000,
                    p.Read.Ours * 1e6 / p.Lines, p.Put.Ours * 1000, p.Put.Ours * 1e6 / p.Lines,
                    p.Put.Load.constData());

    // Where a get of the largest routine goes: the file's stamp (taken before
    // the read; beside it a stat process in the job's shell), the bytes
    // (requests, the stamp and the transfer), the same number of bytes
    // streamed from a string in the job (no file, no stamp: the floor of the
    // connection), and the cut into lines on the client.
    const QByteArray bigPath = LocalToServer((dir + "RDB100000.m").toUtf8());
    QByteArray bytes;
    const double fetch = MedianOf(5, [&] { bytes = ReadRoutineFileBytes(s.session, bigPath); });
    const double stat = MedianOf(5, [&] { GetModStamp(s.session, "RDB100000", location); });
    const double statProcess = MedianOf(5, [&] { s.session.Evaluate(StatInJobShell(bigPath.toStdString())); });
    const QByteArray stream = "n x,i s x=$j(\"\",32000) f i=1:1:" + QByteArray::number(bytes.size() / 32000)
                              + " d wo^%srv(x)";
    const double streamed = MedianOf(5, [&] { ExecuteChunked(s.session, stream, [](const QByteArray &) {}); });
    const double cut = MedianOf(5, [&] {
        QList<QByteArray> lines;
        TLineCutter cutter(lines);
        for (qsizetype at = 0; at < bytes.size(); at += 32000)
            cutter.Add(QByteArrayView(bytes).sliced(at, qMin<qsizetype>(32000, bytes.size() - at)));
        cutter.Finish();
    });
    std::printf("\nget 100000 lines (%lld bytes): bytes fetched %.2f ms (the stamp %.2f ms, by %s; by a stat process"
                " %.2f ms), the same bytes streamed from the job without file or stamp %.2f ms, cut into lines %.2f ms"
                "  load %s\n",
                static_cast<long long>(bytes.size()), fetch * 1000, stat * 1000, StampWay(s.session),
                statProcess * 1000, streamed * 1000, cut * 1000, LoadAverage().constData());

    // Where a save of the largest routine goes: the lines sent in chunks of
    // kWriteChunkBytes (counted reads on the server), and one command in the
    // job's shell (a save without the call-out library starts two: stat and
    // mv; with it, none).
    const QByteArray &text = bytes;
    const auto sendAll = [&] {
        for (qsizetype at = 0; at < text.size(); at += kWriteChunkBytes)
            s.session.SetVariable("oskbench", text.mid(at, kWriteChunkBytes));
    };
    const double send = MedianOf(5, sendAll);
    s.session.KillVariable("oskbench");
    const double process = MedianOf(5, [&] { s.session.Evaluate("$$sh^%srv(\"/bin/true; echo END\",\"END\")"); });
    std::printf("put 100000 lines (%lld bytes): sending the lines %.2f ms (%.1f ms per MB), one process in the job's"
                " shell %.2f ms  load %s\n",
                static_cast<long long>(text.size()), send * 1000, send * 1000 / (text.size() / 1e6), process * 1000,
                LoadAverage().constData());

    // The same get and put through a relay with a 128 KiB buffer: socat's
    // default 8 KiB makes every 32,000-byte chunk four relay passes each way.
    {
        TRelayListener relay(*server, 131072);
        TOskConnect wide;
        relay.Connect(wide);
        const std::string path = (dir + "RDB100000.m").toStdString();
        const std::string copy = (dir + "copy.txt").toStdString();
        const QList<QByteArray> lines = RoutineLines("RDB100000", 100000);
        const auto trip = [&] { wide.Evaluate("\"\""); };
        const TInterleaved get = Interleave(
            7, [&] { ReadExistingRoutineText(wide, "RDB100000"); }, [&] { RunQuiet({"cat", path}); }, trip);
        const TInterleaved put = Interleave(
            7, [&] { WriteRoutineText(wide, "RDB100000", location, lines); },
            [&] { RunQuiet({"cp", path, copy}); }, trip);
        std::printf("\nThrough socat -b 131072 (the launcher's relay with a 128 KiB buffer):\n");
        PrintRow("osk get 100000 lines", get, "cat + 1 round trip", 3);
        PrintRow("put 100000 lines", put, "cp + 1 round trip", 2);
        wide.SetActive(false);
    }
    return 0;
}
