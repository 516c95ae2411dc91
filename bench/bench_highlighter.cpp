// Lines per second of the M tokenizer alone, and of styling a whole document
// through the QScintilla adapter, beside QScintilla's own C++ lexer styling the
// same text in the same run. The text is every .m routine of the GT.M
// distribution, concatenated (or the files named on the command line after
// the benchmark options).
//
// Prints Google Benchmark's table, then the best and median thread CPU time
// per pass of each, the lines per second and the ratio adapter : C++ lexer.

#include "highlighter/gtmlexer.h"
#include "highlighter/gtmtokenizer.h"

#include <benchmark/benchmark.h>

#include <Qsci/qscilexercpp.h>
#include <Qsci/qsciscintilla.h>
#include <QApplication>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string gText;
long gLines = 0;
std::map<std::string, std::vector<double>> gPasses;  // seconds of every pass, by benchmark

void LoadCorpus()
{
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto &dir : fs::directory_iterator(OSK_GTM_DIST_DIR, ec))
        if (dir.is_directory())
            for (const auto &f : fs::directory_iterator(dir.path(), ec))
                if (f.is_regular_file() && f.path().extension() == ".m")
                    files.push_back(f.path());
    std::sort(files.begin(), files.end());
    for (const auto &f : files) {
        std::ifstream in(f, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        gText += ss.str();
        if (!gText.empty() && gText.back() != '\n')
            gText += '\n';
    }
    gLines = long(std::count(gText.begin(), gText.end(), '\n'));
    std::printf("corpus: %zu routines, %ld lines, %zu bytes\n", files.size(), gLines, gText.size());
}

// CPU time of this thread: the machine may be shared, and every pass is
// single-threaded work, so wall time would mostly measure the neighbours.
double ThreadSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

class PassTimer {
public:
    explicit PassTimer(const char *name) : fName(name) {}
    ~PassTimer()
    {
        auto &all = gPasses[fName];
        all.insert(all.end(), fTimes.begin(), fTimes.end());
    }
    template <class F> void Run(benchmark::State &state, F &&pass)
    {
        for (auto _ : state) {
            const double t0 = ThreadSeconds();
            pass();
            fTimes.push_back(ThreadSeconds() - t0);
        }
        state.counters["lines/s"] = benchmark::Counter(double(gLines), benchmark::Counter::kIsIterationInvariantRate);
    }

private:
    std::string fName;
    std::vector<double> fTimes;
};

void BM_Tokenizer(benchmark::State &state)
{
    TGTMTokenizer h;
    PassTimer timer("tokenizer");
    timer.Run(state, [&] {
        long tokens = 0;
        std::string_view text(gText);
        int line = 0;
        while (!text.empty()) {
            const std::size_t lf = text.find('\n');
            h.SetLine(text.substr(0, lf), line++);
            while (!h.GetEol()) {
                ++tokens;
                h.Next();
            }
            if (lf == std::string_view::npos)
                break;
            text.remove_prefix(lf + 1);
        }
        benchmark::DoNotOptimize(tokens);
    });
}

// One editor holding the whole corpus, styled by the given lexer.
struct StyledEditor {
    explicit StyledEditor(QsciLexer *(*makeLexer)(QObject *))
    {
        editor.setUtf8(true);
        editor.setLexer(makeLexer(&editor));
        editor.setText(QString::fromUtf8(gText.data(), qsizetype(gText.size())));
        length = editor.SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    }
    // Styles the whole document (SCI_COLOURISE 0,-1 restyles from the start);
    // returns the thread CPU seconds it took, or -1 when it did not finish.
    double Pass()
    {
        const double t0 = ThreadSeconds();
        editor.SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0, -1);
        const double t = ThreadSeconds() - t0;
        return editor.SendScintilla(QsciScintillaBase::SCI_GETENDSTYLED) == length ? t : -1;
    }
    QsciScintilla editor;
    long length = 0;
};

// The adapter and the C++ lexer take turns pass by pass, so that both see the
// same conditions on a shared machine; each pair gives one ratio.
void BM_StylingAdapterVsCppLexer(benchmark::State &state)
{
    StyledEditor adapter([](QObject *parent) -> QsciLexer * { return new TGTMLexer(parent); });
    StyledEditor cpp([](QObject *parent) -> QsciLexer * { return new QsciLexerCPP(parent); });
    std::vector<double> &a = gPasses["adapter"];
    std::vector<double> &c = gPasses["cpplexer"];
    for (auto _ : state) {
        const double ta = adapter.Pass();
        const double tc = cpp.Pass();
        if (ta < 0 || tc < 0) {
            state.SkipWithError("document not styled to the end");
            break;
        }
        a.push_back(ta);
        c.push_back(tc);
    }
    state.counters["lines/s each"] =
        benchmark::Counter(double(gLines) * 2, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_Tokenizer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StylingAdapterVsCppLexer)->Unit(benchmark::kMillisecond)->MinTime(3.0);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    LoadCorpus();
    if (gLines == 0) {
        std::fprintf(stderr, "no GT.M routines found under %s\n", OSK_GTM_DIST_DIR);
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Best and median pass of each; the machine may be shared, so both.
    struct Figures {
        double best = 0, median = 0;
    };
    auto figures = [](const char *key) {
        Figures f;
        auto it = gPasses.find(key);
        if (it == gPasses.end() || it->second.empty())
            return f;
        std::vector<double> t = it->second;
        std::sort(t.begin(), t.end());
        f.best = t.front();
        f.median = t[t.size() / 2];
        return f;
    };
    auto report = [&](const char *key, const char *what) {
        const Figures f = figures(key);
        if (f.best > 0)
            std::printf("%-40s best %7.1f ms (%9.0f lines/s)  median %7.1f ms (%9.0f lines/s)\n", what,
                        f.best * 1e3, double(gLines) / f.best, f.median * 1e3, double(gLines) / f.median);
        return f;
    };
    std::printf("\npasses over %ld lines, thread CPU time:\n", gLines);
    const Figures tokenizer = report("tokenizer", "tokenizer alone");
    const Figures adapter = report("adapter", "adapter styling the whole document");
    const Figures cpp = report("cpplexer", "QsciLexerCPP styling the whole document");
    if (adapter.best > 0 && cpp.best > 0) {
        const auto &a = gPasses["adapter"];
        const auto &c = gPasses["cpplexer"];
        std::vector<double> ratios;
        for (std::size_t i = 0; i < a.size() && i < c.size(); ++i)
            ratios.push_back(c[i] / a[i]);
        std::sort(ratios.begin(), ratios.end());
        std::printf("adapter : C++ lexer speed ratio %.2fx (median of %zu interleaved pairs; lowest %.2fx, "
                    "highest %.2fx)\n",
                    ratios[ratios.size() / 2], ratios.size(), ratios.front(), ratios.back());
    }
    if (tokenizer.best > 0 && adapter.best > 0)
        std::printf("tokenizer share of the adapter's time %.0f%% (best passes)\n", 100.0 * tokenizer.best / adapter.best);
    return 0;
}
