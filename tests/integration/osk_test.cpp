// osk routines and osk cat against the private server, and a burst of osk
// clients at once.

#include "support/gtmserver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <iostream>

namespace {

GtmServer::Result osk(int port, const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(OSK_TOOL), QStringList{QStringLiteral("--port"), QString::number(port)} + args);
    p.waitForFinished(60000);
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

}  // namespace

class OskRoutines : public GtmServerTest {};

TEST_F(OskRoutines, ListsAndPrintsRoutines)
{
    GtmServer::Result r = osk(server().port(), {QStringLiteral("routines"), QStringLiteral("H*;%DEM*,ZZ*")});
    EXPECT_EQ(r.exitCode, 0) << r.error.toStdString();
    EXPECT_EQ(r.output, "HELLO\n%DEMO\nZZLAST\n");

    r = osk(server().port(), {QStringLiteral("routines")});
    EXPECT_TRUE(r.output.contains("\nCALC\n") && r.output.contains("\n%RSEL\n")) << r.output.left(200).toStdString();

    QFile f(server().routineDirs()[0] + QStringLiteral("_DEMO.m"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    r = osk(server().port(), {QStringLiteral("cat"), QStringLiteral("%DEMO.INT")});
    EXPECT_EQ(r.exitCode, 0) << r.error.toStdString();
    EXPECT_EQ(r.output, f.readAll());

    const QString marker = server().envDir() + QStringLiteral("/injected");
    r = osk(server().port(), {QStringLiteral("cat"), QStringLiteral("A;touch ") + marker});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.error.contains("is not valid routine name")) << r.error.toStdString();
    EXPECT_FALSE(QFile::exists(marker));

    r = osk(server().port(), {QStringLiteral("cat"), QStringLiteral("NOSUCH")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.output.isEmpty());
}

// A burst of clients that connect at once (started by one shell loop, so
// their connects fall within a few milliseconds): the listen queue holds
// them and each gets its own job's answer (later ones wait for the client cap).
TEST_F(OskRoutines, BurstOf120EvalsAllAnswered)
{
    constexpr int kClients = 120;
    QTemporaryDir out;
    QElapsedTimer t;
    t.start();
    QProcess burst;
    burst.start(QStringLiteral("bash"),
                {QStringLiteral("-c"),
                 QStringLiteral("for i in $(seq 1 \"$3\"); do { timeout 120 \"$1\" --port \"$2\" eval '$j' >\"$4/$i.out\" 2>&1;"
                                " echo $? >\"$4/$i.rc\"; } & done; wait"),
                 QStringLiteral("bash"), QStringLiteral(OSK_TOOL), QString::number(server().port()),
                 QString::number(kClients), out.path()});
    ASSERT_TRUE(burst.waitForFinished(180000));
    QSet<QByteArray> jobs;
    for (int i = 1; i <= kClients; ++i) {
        QFile rc(out.path() + QStringLiteral("/%1.rc").arg(i)), answer(out.path() + QStringLiteral("/%1.out").arg(i));
        ASSERT_TRUE(rc.open(QIODevice::ReadOnly) && answer.open(QIODevice::ReadOnly)) << i;
        const QByteArray status = rc.readAll().trimmed(), text = answer.readAll().trimmed();
        bool number = false;
        text.toLongLong(&number);
        EXPECT_TRUE(status == "0" && number) << "client " << i << " exit " << status.toStdString() << ": " << text.toStdString();
        jobs.insert(text);
    }
    EXPECT_EQ(jobs.size(), kClients);
    std::cout << kClients << " clients answered in " << t.elapsed() << " ms\n";
}
