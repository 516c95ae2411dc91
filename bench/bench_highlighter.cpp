// Lines per second of the M tokenizer alone, and of styling a whole document
// through the QScintilla adapter, beside QScintilla's own C++ lexer styling the
// same text in the same run. The text is every .m routine of the GT.M
// distribution, concatenated (or the files named on the command line after
// the benchmark options).
//
// Prints Google Benchmark's table, then the best thread CPU time per pass of
// each, the lines per second and the ratio adapter : C++ lexer.

#include "highlighter/gtmlexer.h"
#include "highlighter/synhighlightergtm.h"

#include <benchmark/benchmark.h>

#include <Qsci/qscilexercpp.h>
#include <Qsci/qsciscintilla.h>
#include <QApplication>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string gText;
long gLines = 0;
std::map<std::string, double> gBest;  // best seconds per pass, by benchmark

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
        auto &best = gBest.try_emplace(fName, std::numeric_limits<double>::max()).first->second;
        best = std::min(best, fMin);
    }
    template <class F> void Run(benchmark::State &state, F &&pass)
    {
        for (auto _ : state) {
            const double t0 = ThreadSeconds();
            pass();
            fMin = std::min(fMin, ThreadSeconds() - t0);
        }
        state.counters["lines/s"] = benchmark::Counter(double(gLines), benchmark::Counter::kIsIterationInvariantRate);
    }

private:
    std::string fName;
    double fMin = std::numeric_limits<double>::max();
};

void BM_Tokenizer(benchmark::State &state)
{
    TSynGTM h;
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

// Whole-document styling of one editor with the given lexer.
template <class MakeLexer> void StyleDocument(benchmark::State &state, const char *name, MakeLexer makeLexer)
{
    QsciScintilla editor;
    editor.setUtf8(true);
    QsciLexer *lexer = makeLexer(&editor);
    editor.setLexer(lexer);
    editor.setText(QString::fromUtf8(gText.data(), qsizetype(gText.size())));
    const long length = editor.SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    PassTimer timer(name);
    timer.Run(state, [&] {
        editor.SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0, -1);
        if (editor.SendScintilla(QsciScintillaBase::SCI_GETENDSTYLED) != length)
            state.SkipWithError("document not styled to the end");
    });
}

void BM_AdapterStyling(benchmark::State &state)
{
    StyleDocument(state, "adapter", [](QObject *parent) { return new TGTMLexer(parent); });
}

void BM_CppLexerStyling(benchmark::State &state)
{
    StyleDocument(state, "cpplexer", [](QObject *parent) { return new QsciLexerCPP(parent); });
}

}  // namespace

BENCHMARK(BM_Tokenizer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdapterStyling)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CppLexerStyling)->Unit(benchmark::kMillisecond);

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

    auto report = [](const char *key, const char *what) {
        const auto it = gBest.find(key);
        if (it == gBest.end() || it->second <= 0)
            return 0.0;
        const double rate = double(gLines) / it->second;
        std::printf("%-40s %9.1f ms/pass %12.0f lines/s\n", what, it->second * 1e3, rate);
        return rate;
    };
    std::printf("\nbest pass (thread CPU time) over %ld lines:\n", gLines);
    const double tokenizer = report("tokenizer", "tokenizer alone");
    const double adapter = report("adapter", "adapter styling the whole document");
    const double cpp = report("cpplexer", "QsciLexerCPP styling the whole document");
    if (adapter > 0 && cpp > 0)
        std::printf("adapter : C++ lexer speed ratio %.2fx\n", adapter / cpp);
    if (tokenizer > 0 && adapter > 0)
        std::printf("tokenizer share of the adapter's time %.0f%%\n", 100.0 * adapter / tokenizer);
    return 0;
}
