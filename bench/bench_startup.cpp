// Start-up of the routine editor against a private GT.M server holding 5,000
// routines: from OK in the connection chooser to a routine list filled with
// every name, beside `osk routines '*'` (a process that connects, lists the
// same names and prints them) on the same server. The two run in turns and
// the ratio printed is the median of the pairs' ratios, so a busy moment of
// the shared machine falls on both sides of a pair.

#include "routine-editor/mainform.h"
#include "routine-editor/routinelistloader.h"
#include "session/connection.h"
#include "session/settings.h"
#include "session/ui/connectform.h"
#include "session/ui/scriptedmessages.h"
#include "bench/benchserver.h"
#include "support/gtmserver.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRoutines = 5000;
int gListed = 0;  // names `osk routines '*'` prints
std::vector<double> gOskSeconds, gStartupSeconds, gRatios;

int CountLines(const QByteArray &text) { return int(text.count('\n')); }

// One run of `osk routines '*'`: seconds, and the names it printed.
double RunOsk(int &names)
{
    QProcess osk;
    const auto t0 = std::chrono::steady_clock::now();
    osk.start(QStringLiteral(OSK_PROGRAM),
              {QStringLiteral("--server"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
               QString::number(gServer->port()), QStringLiteral("routines"), QStringLiteral("*")});
    if (!osk.waitForFinished(60000) || osk.exitCode() != 0)
        throw std::runtime_error("osk routines failed: " + osk.readAllStandardError().toStdString());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    names = CountLines(osk.readAllStandardOutput());
    return seconds;
}

// One start of the main window: the chooser is answered OK with the profile
// at once; the time runs from that answer to the filled, idle list.
double RunStartup(TScriptedMessages &messages)
{
    std::chrono::steady_clock::time_point t0;
    messages.OnDialog([&t0](QDialog &dialog) {
        auto &chooser = dynamic_cast<TConnectForm &>(dialog);
        chooser.FormShow();
        chooser.lwConnections->setCurrentItem(chooser.lwConnections->topLevelItem(0));
        chooser.lwConnections->topLevelItem(0)->setSelected(true);
        t0 = std::chrono::steady_clock::now();
        return int(QDialog::Accepted);
    });
    TMainForm form(QStringList{QStringLiteral("--no-welcome")});
    form.show();
    const auto filled = [&] {
        return form.Session().Active() && !form.Loader().Running()
               && form.lwRoutines->topLevelItemCount() == gListed;
    };
    QElapsedTimer limit;
    limit.start();
    while (!filled()) {
        if (limit.hasExpired(60000))
            throw std::runtime_error("the routine list was not filled");
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    form.close();
    return seconds;
}

void StartupPairs(benchmark::State &state)
{
    TScriptedMessages messages;
    messages.OnFailure = [](const QString &s) { std::fprintf(stderr, "%s\n", qPrintable(s)); };
    TScopedMessageLayer layer(messages);
    for (auto _ : state) {
        int names = 0;
        const double osk = RunOsk(names);
        const double startup = RunStartup(messages);
        gOskSeconds.push_back(osk);
        gStartupSeconds.push_back(startup);
        gRatios.push_back(startup / osk);
    }
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const std::unique_ptr<GtmServer> server = StartBenchServer();
    if (!server)
        return 1;

    // Routines enough for a list of 5,000 names in all.
    const QString dir = server->routineDirs().first();
    int names = 0;
    RunOsk(names);
    for (int i = 1; names + i - 1 < kRoutines; ++i) {
        const QByteArray name = "RB" + QByteArray::number(i).rightJustified(5, '0');
        QFile f(dir + QString::fromLatin1(name) + QStringLiteral(".m"));
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(name + " ;bench\n q\n");
    }
    RunOsk(gListed);
    std::printf("routines listed by osk: %d\n", gListed);

    QTemporaryDir settings;
    SetSettingsDirectory(settings.path());
    TConnection profile;
    profile.Name = QStringLiteral("Bench");
    profile.Server = QStringLiteral("127.0.0.1");
    profile.Port = QString::number(server->port());
    WriteConnection(profile);

    benchmark::RegisterBenchmark("Startup/OskAndWindowPairs", StartupPairs)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(9);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n%-44s %10s\n", "median of 9", "ms");
    std::printf("%-44s %10.1f\n", "osk routines '*'", Median(gOskSeconds) * 1000);
    std::printf("%-44s %10.1f\n", "window: chooser OK -> filled list", Median(gStartupSeconds) * 1000);
    std::printf("window / osk (median of pair ratios): %.2f  (goal <= 1.2)\n", Median(gRatios));
    SetSettingsDirectory(QString());
    return 0;
}
