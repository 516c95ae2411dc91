// The global tree over ^GEBENCH, a node with 10,000 children, against a
// private GT.M server, each pass of ours interleaved with a pass of the
// reference in the same run:
//   one walk      - the reference: the same $ORDER walk with $DATA and the
//                   caption's part of each value, done on the server in one
//                   request
//   Fetch Next    - ours: the level opened, then Fetch Next until it ends, as a
//                   user pressing Ctrl+N (every row shown, the value box filled;
//                   once the level is continued, each read goes out while the
//                   rows of the one before are made)
//   first batch   - ours: opening the node, its top row and first batch
// Prints the median time of each, the median of the per-pair ratios to the
// one walk, requests per batch and the load average before and after, and
// the floor: the level read and sent by the server with no rows made.
//
// Then the scaling: levels of 10,000, 100,000 and 200,000 children (and
// 1,000,000 with OSK_BENCH_MILLION=1) paged through to the end with Fetch
// Next, a tree view showing the level (laid out when the event loop runs,
// every 250 batches and at the end), each pass interleaved with a zwrite of
// the global to /dev/null on the server; the first batch against an M
// $ORDER of its rows; the client's heap per row (mallinfo2) with its
// caption's share.

#include "global-editor/globalmtext.h"
#include "global-editor/globaltree.h"

#include "bench/benchserver.h"
#include "session/oskconnect.h"
#include "support/gtmserver.h"

#include <QApplication>
#include <QFile>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <malloc.h>
#include <memory>
#include <vector>

namespace {

constexpr int kChildren = 10000;

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Seconds(const std::function<void()> &body)
{
    const auto t0 = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double ThreadSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void PrintLoad(const char *when)
{
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

bool WriteWalkRoutine(const QString &directory)
{
    QFile routine(directory + QStringLiteral("_GEBENCH.m"));
    if (!routine.open(QIODevice::WriteOnly))
        return false;
    routine.write("%GEBENCH ; the whole level of ^GEBENCH walked on the server\n"
                  "walk() n s,c,d,v s s=\"\",c=0 f  s s=$o(^GEBENCH(s)) q:s=\"\"  s d=$d(^GEBENCH(s)),c=c+1 s:d#10 v=$e(^GEBENCH(s),1,201)\n"
                  " q c\n"
                  "first(n) n s,c,d,v s s=\"\",c=0 f  s s=$o(^GEBENCH(s)) q:s=\"\"  s d=$d(^GEBENCH(s)),c=c+1 s:d#10 v=$e(^GEBENCH(s),1,201) q:c=n\n"
                  " q c\n"
                  "zw() q:$io'=\"/dev/null\" 0 zwrite ^GEBENCH\n"
                  " q 1\n");
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);  // the tree shows the hourglass as in the program
    int passes = 15;
    if (argc > 1)
        passes = std::max(1, std::atoi(argv[1]));
    const std::unique_ptr<GtmServer> server = StartBenchServer();
    if (!server)
        return 1;
    if (!WriteWalkRoutine(server->routineDirs().first())) {
        std::fprintf(stderr, "cannot write the walk routine\n");
        return 1;
    }
    Session s;
    s.session.Execute("k ^GEBENCH f i=1:1:" + QByteArray::number(kChildren) + " s ^GEBENCH(i)=\"value of row \"_i");

    TGlobalTree tree(s.session);
    auto walk = [&] {
        if (s.session.Evaluate("$$walk^%GEBENCH()").toInt() != kChildren)
            throw std::runtime_error("the walk counted wrong");
    };
    int batches = 0, requests = 0;
    auto fetchNext = [&] {
        tree.OpenReference(QStringLiteral("^GEBENCH"));
        TGlobalRow *top = tree.Model().Top(0);
        tree.SetSelected(top);
        batches = 1;
        const int before = tree.RequestCount();
        while (top->LastChild() && top->LastChild()->IsPlaceholder()) {
            tree.FetchNext(nullptr);
            ++batches;
        }
        requests = tree.RequestCount() - before;
        if (top->ChildCount() != kChildren)
            throw std::runtime_error("not every row arrived");
    };
    auto firstBatch = [&] { tree.OpenReference(QStringLiteral("^GEBENCH")); };
    // One read of the level as the tree asks for it, the reply only gathered:
    // the server's walk and the transfer, without the client's rows.
    int readRows = 0;
    auto oneRead = [&] {
        QByteArray reply;
        const auto saved = s.session.OnGroupRead;
        s.session.OnGroupRead = [&](TOskConnect &, const QByteArray &chunk, bool &) { reply += chunk; };
        s.session.Execute(GlobalM::FetchBatch("^GEBENCH", "", kChildren, tree.MaxLen + 1));
        s.session.OnGroupRead = saved;
        readRows = int(reply.count(',') / 3);
    };

    // Warm up both (routine compiled and linked, database pages cached).
    walk();
    fetchNext();

    PrintLoad("before");
    std::vector<double> walkTimes, nextTimes, firstTimes, nextRatios, firstRatios, nextCpu, readTimes;
    for (int i = 0; i < passes; ++i) {
        const double w = Seconds(walk);
        const double cpu0 = ThreadSeconds();
        const double n = Seconds(fetchNext);
        nextCpu.push_back(ThreadSeconds() - cpu0);
        const double w2 = Seconds(walk);
        const double f = Seconds(firstBatch);
        readTimes.push_back(Seconds(oneRead));
        walkTimes.push_back(w);
        walkTimes.push_back(w2);
        nextTimes.push_back(n);
        firstTimes.push_back(f);
        nextRatios.push_back(n / w);
        firstRatios.push_back(f / w2);
    }
    PrintLoad("after");

    std::printf("\n%d children, %d passes each, ours and the reference interleaved\n", kChildren, passes);
    std::printf("%-44s %10s %16s\n", "", "median ms", "x one walk");
    std::printf("%-44s %10.2f %16s\n", "one walk on the server (reference)", Median(walkTimes) * 1e3, "1.00");
    std::printf("%-44s %10.2f %16.2f\n", "whole level through Fetch Next", Median(nextTimes) * 1e3, Median(nextRatios));
    std::printf("%-44s %10.2f\n", "  of it client CPU", Median(nextCpu) * 1e3);
    std::printf("%-44s %10.2f %16.2f\n", "first batch (open the node)", Median(firstTimes) * 1e3, Median(firstRatios));
    std::printf("%-44s %10.2f   (%d rows; %.2f us a row, one walk %.2f us a row)\n",
                "one read of the level, reply only", Median(readTimes) * 1e3, readRows,
                Median(readTimes) * 1e6 / std::max(readRows, 1), Median(walkTimes) * 1e6 / kChildren);
    // The floor of any client: the server's reading of the whole level and
    // its transfer, with no rows made (scaled to every child when the read
    // stopped at its reply limit).
    const double readWhole = Median(readTimes) * kChildren / std::max(readRows, 1);
    std::printf("%-44s %10.2f %16.2f\n", "floor: the level read and sent, no rows", readWhole * 1e3,
                readWhole / std::max(Median(walkTimes), 1e-9));
    std::printf("Fetch Next: %d batches of %d rows, %d requests (%.3f a batch); goal: whole level <= 3x one walk\n",
                batches, tree.FetchTimes + 1, requests, double(requests) / batches);

    // --- Scaling, with a view on the tree ---
    tree.ClearTree();
    QTreeView view;
    view.setModel(&tree.Model());
    view.setUniformRowHeights(true);
    view.setHeaderHidden(true);
    view.resize(600, 800);
    view.show();
    std::vector<int> sizes{10000, 100000, 200000};
    if (qEnvironmentVariableIntValue("OSK_BENCH_MILLION") == 1)
        sizes.push_back(1000000);
    const int scalePasses = std::max(3, passes / 5);
    std::printf("\nPaging through a level with a view, %d passes each, interleaved with zwrite of the global\n",
                scalePasses);
    std::printf("%9s %11s %11s %8s %12s %13s %10s %10s %8s  %s\n", "children", "zwrite ms", "paging ms", "x zwrite",
                "us a row", "first batch", "$ORDER ms", "x $ORDER", "B a row", "of it caption / rest");
    for (const int n : sizes) {
        s.session.Execute("k ^GEBENCH f i=1:1:" + QByteArray::number(n) + " s ^GEBENCH(i)=\"value of row \"_i");
        // A request runs with /dev/null as the current device: zwrite writes there.
        auto zwrite = [&] {
            if (s.session.Evaluate("$$zw^%GEBENCH()") != "1")
                throw std::runtime_error("zwrite did not write to /dev/null");
        };
        auto firstOrder = [&] {
            if (s.session.Evaluate("$$first^%GEBENCH(" + QByteArray::number(tree.FetchTimes + 1) + ")").toInt() !=
                tree.FetchTimes + 1)
                throw std::runtime_error("the first rows counted wrong");
        };
        size_t heapBefore = 0, heapAfter = 0;
        double captionBytes = 0;
        auto page = [&] {
            tree.ClearTree();
            QCoreApplication::processEvents();
            heapBefore = mallinfo2().uordblks;
            tree.OpenReference(QStringLiteral("^GEBENCH"));
            TGlobalRow *top = tree.Model().Top(0);
            view.expand(tree.Model().IndexOf(top));
            tree.SetSelected(top);
            int k = 0;
            while (top->LastChild() && top->LastChild()->IsPlaceholder()) {
                tree.FetchNext(nullptr);
                if (++k % 250 == 0)
                    QCoreApplication::processEvents();
            }
            QCoreApplication::processEvents();
            view.scrollTo(tree.Model().IndexOf(top->LastChild()));
            heapAfter = mallinfo2().uordblks;
            if (top->ChildCount() != n)
                throw std::runtime_error("not every row arrived");
            captionBytes = 0;
            for (const auto &row : top->Children)
                captionBytes += 16 + 2 * double(row->Caption.capacity() + 1);
        };
        zwrite();
        page();
        std::vector<double> zw, pg, ratios, fb, ord, fbRatios;
        PrintLoad("before");
        for (int i = 0; i < scalePasses; ++i) {
            const double z = Seconds(zwrite);
            const double p = Seconds(page);
            const double o = Seconds(firstOrder);
            // The rows of the pass before go first, outside the time.
            tree.ClearTree();
            QCoreApplication::processEvents();
            const double f = Seconds(firstBatch);
            zw.push_back(z);
            pg.push_back(p);
            ratios.push_back(p / z);
            ord.push_back(o);
            fb.push_back(f);
            fbRatios.push_back(f / o);
        }
        PrintLoad("after");
        std::sort(ratios.begin(), ratios.end());
        const double perRow = double(heapAfter - heapBefore) / n;
        std::printf("%9d %11.2f %11.2f %8.2f %12.2f %13.3f %10.3f %10.2f %8.0f  %.0f / %.0f\n", n, Median(zw) * 1e3,
                    Median(pg) * 1e3, Median(ratios), Median(pg) * 1e6 / n, Median(fb) * 1e3, Median(ord) * 1e3,
                    Median(fbRatios), perRow, captionBytes / n, perRow - captionBytes / n);
        std::printf("          x zwrite over the passes: %.2f .. %.2f\n", ratios.front(), ratios.back());
    }
    std::printf("goals: paging <= 2x zwrite; the first batch <= 2x the $ORDER of its rows; <= 150 B a row besides "
                "its caption\n");
    tree.ClearTree();
    s.session.Execute("k ^GEBENCH");
    return 0;
}
