// The osk program: options, help, the session commands and their exit
// status, run as a separate process against the scripted fake server.

#include "support/runprogram.h"
#include "support/fakeserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <functional>

namespace {

QByteArray Z(const char *s, int n) { return QByteArray(s, n); }

RunResult RunOsk(const QStringList &args) { return RunProgram(QStringLiteral(OSK_PROGRAM), args); }

QStringList At(const FakeServer &server, QStringList args)
{
    return QStringList{QStringLiteral("--server"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                       QString::number(server.port())}
           + args;
}

// The greeting and the opening's question for the server's character set,
// answered "M" (a server that stores bytes).
FakeServer &Opened(FakeServer &server)
{
    return server.send(FakeServer::Greeting("1"))
        .expect(FakeServer::Request("r", "$zchset"))
        .send(FakeServer::GoOn("M") + FakeServer::Ok());
}

void ExpectScriptPlayed(FakeServer &server)
{
    EXPECT_TRUE(server.waitDone());
    EXPECT_TRUE(server.errors().isEmpty()) << server.errors().join(QLatin1Char('\n')).toStdString();
}

TEST(Osk, HelpListsEveryCommandWithSynopsisAndSummary)
{
    const RunResult r = RunOsk({QStringLiteral("--help")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.startsWith("usage: osk [--server HOST] [--port N] [--profile NAME] [--timeout SECONDS] "
                                 "COMMAND ARGS..."));
    EXPECT_TRUE(r.out.contains("  --timeout SECONDS\n")) << r.out.constData();
    EXPECT_TRUE(r.out.contains("\nExit status:\n  0  done\n  1  the operation failed (server error, refused input)\n"
                               "  2  usage error\n  3  the server could not be reached, dropped the connection or "
                               "stayed\n     silent past the timeout\n"))
        << r.out.constData();
    EXPECT_TRUE(r.out.contains("\n  eval EXPR\n      print the value of an M expression\n")) << r.out.constData();
    EXPECT_TRUE(r.out.contains("\n  exec CMD\n      run an M command line; print its result if it has one\n"))
        << r.out.constData();
    EXPECT_TRUE(r.out.contains("\n  term CMD\n      run an M command line, streaming its terminal output\n"))
        << r.out.constData();
}

TEST(Osk, VersionAndEveryCommandsHelpNeedNoServer)
{
    const RunResult version = RunOsk({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.out.startsWith("osk ")) << version.out.constData();
    EXPECT_TRUE(version.out.endsWith("\n"));

    // Every command the list names answers "--help" with its own synopsis,
    // wherever the option stands, and never reaches for the (closed) port.
    const RunResult help = RunOsk({QStringLiteral("--help")});
    const QByteArray list = help.out.mid(help.out.indexOf("\nCommands:\n"));
    QList<QByteArray> synopses;
    for (const QByteArray &line : list.split('\n'))
        if (line.startsWith("  ") && !line.startsWith("   "))
            synopses << line.trimmed();
    ASSERT_GT(synopses.size(), 10) << help.out.constData();
    for (const QByteArray &synopsis : synopses) {
        const QString name = QString::fromUtf8(synopsis.left(synopsis.indexOf(' ') < 0 ? synopsis.size()
                                                                                        : synopsis.indexOf(' ')));
        for (const QStringList &after : {QStringList{QStringLiteral("--help")},
                                         QStringList{QStringLiteral("X"), QStringLiteral("--help")}}) {
            SCOPED_TRACE((name + ' ' + after.join(' ')).toStdString());
            const RunResult r = RunOsk(QStringList{QStringLiteral("--port"), QStringLiteral("1"), name} + after);
            EXPECT_EQ(r.exitCode, 0) << r.err.constData();
            EXPECT_TRUE(r.out.startsWith("usage: osk [OPTIONS] " + synopsis + "\n")) << r.out.constData();
            EXPECT_EQ(r.err, "");
        }
    }
}

TEST(Osk, PutHelpStatesHowALocalFileIsConverted)
{
    const RunResult r = RunOsk({QStringLiteral("put"), QStringLiteral("--help")});
    EXPECT_EQ(r.exitCode, 0);
    const QByteArray text = r.out.simplified();
    for (const char *said : {"usage: osk [OPTIONS] put ROUTINE FILE [--dir DIR] [--replace]",
                             "DIR must be one of the server's routine source directories.",
                             "FILE is read as UTF-8 text. A server in UTF-8 mode stores its bytes unchanged.",
                             "(without --profile: Ansi, the system's code page,",
                             "A FILE that is not valid UTF-8, or that holds a character the encoding lacks, is "
                             "refused with the line named and nothing is written, unless --replace asks for \"?\""})
        EXPECT_TRUE(text.contains(said)) << said << "\n" << r.out.constData();
}

TEST(Osk, TokensReadsStandardInputForDash)
{
    // A file named "-" elsewhere is still a file: "./-" does not exist here.
    const RunResult missing = RunOsk({QStringLiteral("tokens"), QStringLiteral("./-")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.startsWith("Cannot open \"./-\"")) << missing.err.constData();

    QProcess p;
    p.start(QStringLiteral(OSK_PROGRAM), {QStringLiteral("tokens"), QStringLiteral("-")});
    ASSERT_TRUE(p.waitForStarted(10000));
    p.write("A ;x\n");
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    EXPECT_EQ(p.readAllStandardOutput(), "label\tLabel\tA\nspace\tSpace\t \ncomment\tComment\t;x\n\n");
}

TEST(Osk, EvalPrintsTheResultAndANewline)
{
    FakeServer server;
    Opened(server).expect(FakeServer::Request("r", "$zchset")).send(Z("<GO ON>:1\0M<OK>\0", 16));
    server.start();
    const RunResult r = RunOsk(At(server, {QStringLiteral("eval"), QStringLiteral("$zchset")}));
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(r.out, "M\n");
    EXPECT_EQ(r.err, "");
    ExpectScriptPlayed(server);
}

TEST(Osk, ExecPrintsOnlyAResultThatIsThere)
{
    struct Case {
        QByteArray reply;
        QByteArray out;
    } cases[] = {
        {FakeServer::Ok(), ""},
        {FakeServer::GoOn("") + FakeServer::Ok(), ""},
        {FakeServer::GoOn("12:00") + FakeServer::Ok(), "12:00\n"},
    };
    for (const Case &tc : cases) {
        FakeServer server;
        Opened(server).expect(FakeServer::Request("x", "D INT^%T")).send(tc.reply);
        server.start();
        const RunResult r = RunOsk(At(server, {QStringLiteral("exec"), QStringLiteral("D INT^%T")}));
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        EXPECT_EQ(r.out, tc.out);
        ExpectScriptPlayed(server);
    }
}

TEST(Osk, TermWritesTheTerminalOutput)
{
    const QByteArray output = QByteArray(3000, 'x') + "\nend\n";
    FakeServer server;
    Opened(server)
        .expect(FakeServer::Request("t", "zsystem \"cat f\""))
        .sendSplit(output + Z("\0<OK>\0", 6), 1000, 10);
    server.start();
    const RunResult r = RunOsk(At(server, {QStringLiteral("term"), QStringLiteral("zsystem \"cat f\"")}));
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(r.out, output);
    ExpectScriptPlayed(server);
}

TEST(Osk, ErrorsGoToStandardErrorWithTheirExactMessage)
{
    struct Case {
        const char *name;
        QStringList args;
        std::function<void(FakeServer &)> script;
        int exitCode;
        QByteArray err;
    } cases[] = {
        {"server error",
         {QStringLiteral("exec"), QStringLiteral("D INT^%T")},
         [](FakeServer &s) { s.read(12).send(Z("<ERROR>\0", 8)); },
         1,
         "Internal server error: '<ERROR>' while executing Last Executed Command: x_$C(0)_8_$C(0)_D INT^%T\n"},
        {"connection reset",
         {QStringLiteral("eval"), QStringLiteral("1")},
         [](FakeServer &s) { s.read(5).reset(); },
         3,
         "Windows socket error. Code 10054: Connection reset by peer.\n"},
        {"reply out of step after terminal output",
         {QStringLiteral("term"), QStringLiteral("w")},
         [](FakeServer &s) { s.read(5).send(Z("a\0b\0<OK>\0", 9)); },
         1,
         "the server's reply was out of step; the connection was closed\n"},
        {"terminal command failing on the server",
         {QStringLiteral("term"), QStringLiteral("w")},
         [](FakeServer &s) { s.read(5).send(Z("\0<ERROR>\0", 9)); },
         1,
         "Server error: <ERROR>\n"},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        FakeServer server;
        Opened(server);
        tc.script(server);
        server.start();
        const RunResult r = RunOsk(At(server, tc.args));
        EXPECT_EQ(r.exitCode, tc.exitCode);
        EXPECT_EQ(r.err, tc.err);
        ExpectScriptPlayed(server);
    }
}

TEST(Osk, UnreachableServersExitWithThree)
{
    int freePort;
    {
        FakeServer probe;
        freePort = probe.port();
    }
    const RunResult r = RunOsk({QStringLiteral("--server"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                                QString::number(freePort), QStringLiteral("eval"), QStringLiteral("1")});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.err, "Failed to connect to server \"127.0.0.1\".\nCannot connect to the server at 127.0.0.1 port "
                         + QByteArray::number(freePort)
                         + ": Windows socket error. Code 10061: Connection refused. Can't establish connection with "
                           "database.\rCheck server is running.\n");
    EXPECT_EQ(r.out, "");

    // A server that refuses the session at its greeting.
    FakeServer server;
    server.send(Z("<NO LICENSE>\0", 13));
    server.start();
    const RunResult refused = RunOsk(At(server, {QStringLiteral("eval"), QStringLiteral("1")}));
    EXPECT_EQ(refused.exitCode, 3);
    EXPECT_EQ(refused.err, "Failed to connect to server \"127.0.0.1\".\nCannot open a session with the server at "
                           "127.0.0.1 port "
                               + QByteArray::number(server.port()) + ": No server license.\n");
}

TEST(Osk, TimeoutEndsTheWaitForASilentServer)
{
    struct Case {
        const char *name;
        std::function<void(FakeServer &)> script;
        QStringList command;
        QByteArray out;
        QByteArray errEnd;
    } cases[] = {
        {"silent before the greeting", [](FakeServer &s) { s.accept().pause(5000); },
         {QStringLiteral("eval"), QStringLiteral("1")}, "", "did not answer within 1 second.\n"},
        {"silent mid-reply", [](FakeServer &s) { Opened(s).read(5).send("<GO ON>:3").pause(5000); },
         {QStringLiteral("eval"), QStringLiteral("1")}, "", "Windows socket error. Code 10060: Connection timed out.\n"},
        {"silent in terminal output",
         [](FakeServer &s) { Opened(s).read(5).send("half a line").pause(5000); },
         {QStringLiteral("term"), QStringLiteral("w")}, "half a line",
         "Windows socket error. Code 10060: Connection timed out.\n"},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        FakeServer server;
        tc.script(server);
        server.start();
        QElapsedTimer clock;
        clock.start();
        const RunResult r = RunOsk(At(server, QStringList{QStringLiteral("--timeout"), QStringLiteral("1")} + tc.command));
        const qint64 took = clock.elapsed();
        EXPECT_EQ(r.exitCode, 3) << r.err.constData();
        EXPECT_EQ(r.out, tc.out);
        EXPECT_TRUE(r.err.endsWith(tc.errEnd)) << r.err.constData();
        EXPECT_GE(took, 900);
        EXPECT_LT(took, 2500);
    }
}

TEST(Osk, TermWritesWhatArrivedBeforeADroppedConnection)
{
    const QByteArray output = QByteArray(1000, 'x') + "\nlast line";
    FakeServer server;
    Opened(server).read(5).send(output).pause(50).close();
    server.start();
    const RunResult r = RunOsk(At(server, {QStringLiteral("term"), QStringLiteral("w")}));
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out, output);
    EXPECT_EQ(r.err, "Windows socket error. Code 10054: Connection reset by peer.\n");
    ExpectScriptPlayed(server);
}

TEST(Osk, UsageErrors)
{
    struct Case {
        QStringList args;
        int exitCode;
        QByteArray errStart;
    } cases[] = {
        {{}, 2, "usage: osk"},
        {{QStringLiteral("frob")}, 2, "osk: unknown command \"frob\""},
        {{QStringLiteral("--port"), QStringLiteral("x"), QStringLiteral("eval"), QStringLiteral("1")}, 2, "osk: --port"},
        {{QStringLiteral("--port")}, 2, "osk: --port"},
        {{QStringLiteral("--bogus"), QStringLiteral("eval")}, 2, "osk: unknown option --bogus"},
        {{QStringLiteral("eval")}, 2, "usage: osk eval EXPR"},
        {{QStringLiteral("eval"), QStringLiteral("1"), QStringLiteral("2")}, 2, "usage: osk eval EXPR"},
        {{QStringLiteral("eval"), QStringLiteral("--"), QStringLiteral("--help"), QStringLiteral("2")}, 2,
         "usage: osk eval EXPR"},
        {{QStringLiteral("--profile")}, 2, "osk: --profile needs a name"},
        {{QStringLiteral("--timeout"), QStringLiteral("-1"), QStringLiteral("eval"), QStringLiteral("1")}, 2,
         "osk: --timeout needs a number of seconds"},
        {{QStringLiteral("--timeout=soon"), QStringLiteral("eval"), QStringLiteral("1")}, 2, "osk: --timeout"},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.args.join(' ').toStdString());
        const RunResult r = RunOsk(tc.args);
        EXPECT_EQ(r.exitCode, tc.exitCode);
        EXPECT_TRUE(r.err.startsWith(tc.errStart)) << r.err.constData();
        EXPECT_EQ(r.out, "");
    }
}

} // namespace
