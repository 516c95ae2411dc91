// The osk program: options, help, the session commands and their exit
// status, run as a separate process against the scripted fake server.

#include "support/runprogram.h"
#include "support/fakeserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Builds a QByteArray of exactly n bytes, so literals with NULs inside keep everything after the
// first \0. For example, Z("<ERROR>\0", 8) is seven characters and one NUL.
QByteArray Z(const char *s, int n) { return QByteArray(s, n); }

// Runs osk with the environment the tests run in, unlike RunOskWith.
RunResult RunOsk(const QStringList &args) { return RunProgram(QStringLiteral(OSK_PROGRAM), args); }

// osk with variables added to (or, with an empty value, taken out of) its
// environment.
RunResult RunOskWith(const QMap<QString, QString> &variables, const QStringList &args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The four OSK_ variables are always cleared first, so values set in the shell running the
    // tests cannot change a result. Only those passed in `variables` apply. OSK_CONFIG_DIR is not
    // among them and stays as inherited unless given.
    for (const QString &name : {QStringLiteral("OSK_PROFILE"), QStringLiteral("OSK_SERVER"), QStringLiteral("OSK_PORT"),
                                QStringLiteral("OSK_TIMEOUT")})
        env.remove(name);
    for (auto it = variables.begin(); it != variables.end(); ++it) {
        // An empty value removes the variable, so a case can state that it must be absent.
        if (it.value().isEmpty())
            env.remove(it.key());
        else
            env.insert(it.key(), it.value());
    }
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(OSK_PROGRAM), args);
    RunResult r;
    // A failed start, or a run longer than 30 seconds, kills osk, records a failure and returns a
    // default-constructed RunResult.
    if (!p.waitForStarted(10000) || !p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "osk did not run to its end";
        return r;
    }
    // A crash gives -1 rather than the value exitCode() holds.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// A port nothing listens on.
int ClosedPort()
{
    // Relies on the probe releasing its port when it is destroyed on return, just as the scope
    // block in UnreachableServersExitWithThree does.
    FakeServer probe;
    return probe.port();
}

// Puts --server and --port first, so any global option given in args, such as --timeout or
// --quiet, follows them.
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
    // Every session begins this way: osk takes the greeting, then asks for $zchset with an "r"
    // request. The answer "M" tells it the server stores bytes. The server is returned so callers
    // can chain the command's own exchange.
    return server.send(FakeServer::Greeting("1"))
        .expect(FakeServer::Request("r", "$zchset"))
        .send(FakeServer::GoOn("M") + FakeServer::Ok());
}

void ExpectScriptPlayed(FakeServer &server)
{
    // The whole script must have run to its end with no errors recorded.
    EXPECT_TRUE(server.waitDone());
    EXPECT_TRUE(server.errors().isEmpty()) << server.errors().join(QLatin1Char('\n')).toStdString();
}

TEST(Osk, HelpListsEveryCommandWithSynopsisAndSummary)
{
    const RunResult r = RunOsk({QStringLiteral("--help")});
    EXPECT_EQ(r.exitCode, 0);
    // The usage line must come first, with every global option in its order.
    EXPECT_TRUE(r.out.startsWith("usage: osk [--server HOST] [--port N] [--profile NAME] [--timeout SECONDS] "
                                 "COMMAND ARGS..."));
    EXPECT_TRUE(r.out.contains("  --timeout SECONDS\n")) << r.out.constData();
    // The exit statuses listed here, 0 to 3, are the ones the tests below check, case by case.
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
    // In the Commands section a line indented exactly two spaces is a synopsis, and deeper lines
    // are its summary.
    const QByteArray list = help.out.mid(help.out.indexOf("\nCommands:\n"));
    QList<QByteArray> synopses;
    for (const QByteArray &line : list.split('\n'))
        if (line.startsWith("  ") && !line.startsWith("   "))
            synopses << line.trimmed();
    // Requiring more than 10 synopses guards against a parse that found nothing, which would leave
    // the loop with nothing to check.
    ASSERT_GT(synopses.size(), 10) << help.out.constData();
    for (const QByteArray &synopsis : synopses) {
        // The command name is the synopsis up to its first space, or the whole synopsis when it
        // has none.
        const QString name = QString::fromUtf8(synopsis.left(synopsis.indexOf(' ') < 0 ? synopsis.size()
                                                                                        : synopsis.indexOf(' ')));
        // --help must win both right after the command name and after an argument such as X.
        for (const QStringList &after : {QStringList{QStringLiteral("--help")},
                                         QStringList{QStringLiteral("X"), QStringLiteral("--help")}}) {
            SCOPED_TRACE((name + ' ' + after.join(' ')).toStdString());
            // --port 1 names a port nothing should listen on, so exit 0 with an empty standard
            // error shows help never tried to connect.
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
    // simplified() joins the help's wrapped lines, so a sentence split across lines still matches.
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
    // A path that only ends in "-" is opened as a file and fails with exit 1.
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.startsWith("Cannot open \"./-\"")) << missing.err.constData();

    QProcess p;
    p.start(QStringLiteral(OSK_PROGRAM), {QStringLiteral("tokens"), QStringLiteral("-")});
    ASSERT_TRUE(p.waitForStarted(10000));
    // One line of M goes in on standard input. The output gives one token per line as three
    // tab-separated fields, then an empty line.
    p.write("A ;x\n");
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    EXPECT_EQ(p.readAllStandardOutput(), "label\tLabel\tA\nspace\tSpace\t \ncomment\tComment\t;x\n\n");
}

TEST(Osk, EvalPrintsTheResultAndANewline)
{
    FakeServer server;
    // After the opening's own $zchset question, eval asks the same thing again. Its reply is
    // spelled out as exactly 16 bytes, with a NUL after "1" and after "<OK>".
    Opened(server).expect(FakeServer::Request("r", "$zchset")).send(Z("<GO ON>:1\0M<OK>\0", 16));
    server.start();
    const RunResult r = RunOsk(At(server, {QStringLiteral("eval"), QStringLiteral("$zchset")}));
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    // eval adds a newline after the value.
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
        // An "x" request carries the command line, here "D INT^%T".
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
    // 3000 bytes of output end without a NUL and are sent in pieces, so osk must join output that
    // arrives over several reads. The trailing "\0<OK>\0" closes the stream and is not printed, as
    // the exact comparison shows.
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
    // Each case names the command, a script for the server after the opening, the expected exit
    // status and the exact standard error. Server-reported failures and out-of-step replies exit
    // 1, and a dropped connection exits 3.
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
        // The case's script follows Opened, so it covers only the command's own exchange.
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
    // The probe lives only inside the block, so its port is free again before osk tries it.
    int freePort;
    {
        FakeServer probe;
        freePort = probe.port();
    }
    const RunResult r = RunOsk({QStringLiteral("--server"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                                QString::number(freePort), QStringLiteral("eval"), QStringLiteral("1")});
    EXPECT_EQ(r.exitCode, 3);
    // The whole message is compared, with the port number filled in and the "\r" inside it kept.
    EXPECT_EQ(r.err, "Failed to connect to server \"127.0.0.1\".\nCannot connect to the server at 127.0.0.1 port "
                         + QByteArray::number(freePort)
                         + ": Windows socket error. Code 10061: Connection refused. Can't establish connection with "
                           "database.\rCheck server is running.\n");
    EXPECT_EQ(r.out, "");

    // A server that refuses the session at its greeting.
    FakeServer server;
    // The server answers the connection with this refusal instead of a greeting. osk exits 3, the
    // same status as for a refused connection, but with a different message.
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
    // Every case keeps the server silent for 5 seconds, and --timeout 1 must end osk long before
    // that. A silence before the greeting gives its own message, while one within a reply or
    // within terminal output gives the socket time-out message.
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
        // At least about the one second asked for, and well under the server's 5-second pause,
        // with room for starting the process.
        EXPECT_GE(took, 900);
        EXPECT_LT(took, 2500);
    }
}

TEST(Osk, TermWritesWhatArrivedBeforeADroppedConnection)
{
    const QByteArray output = QByteArray(1000, 'x') + "\nlast line";
    FakeServer server;
    // Output without an ending NUL is sent, then the connection is closed 50 ms later.
    Opened(server).read(5).send(output).pause(50).close();
    server.start();
    const RunResult r = RunOsk(At(server, {QStringLiteral("term"), QStringLiteral("w")}));
    EXPECT_EQ(r.exitCode, 3);
    // Everything received before the drop is written to standard output, and osk then exits 3.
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
        {{QStringLiteral("profiles"), QStringLiteral("--format"), QStringLiteral("xml")}, 2,
         "osk: --format needs text or json"},
        {{QStringLiteral("routines"), QStringLiteral("--format")}, 2, "osk: --format needs text or json"},
        {{QStringLiteral("search"), QStringLiteral("x"), QStringLiteral("--format=csv")}, 2,
         "osk: --format needs text or json"},
    };
    // Every case is a usage error: exit 2, the message on standard error and nothing on standard
    // output. In "eval -- --help 2", "--" turns "--help" into an argument, so eval gets two
    // arguments and fails instead of printing help.
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.args.join(' ').toStdString());
        const RunResult r = RunOsk(tc.args);
        EXPECT_EQ(r.exitCode, tc.exitCode);
        EXPECT_TRUE(r.err.startsWith(tc.errStart)) << r.err.constData();
        EXPECT_EQ(r.out, "");
    }
}

// The environment gives the options the command line leaves out.
TEST(OskEnvironment, VariablesApplyAndTheCommandLineWins)
{
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    // closed is the port of a probe already destroyed, so a case that connects there fails with
    // exit 3.
    const QString closed = QString::number(ClosedPort());
    struct Case {
        const char *name;
        QMap<QString, QString> env;
        QStringList options;  // before "eval 1"
        bool reachesServer;
    };
    // Each case runs against a fresh fake server; "PORT" stands for its port.
    const Case cases[] = {
        {"OSK_PORT", {{"OSK_PORT", "PORT"}}, {}, true},
        {"OSK_SERVER and OSK_PORT", {{"OSK_SERVER", "127.0.0.1"}, {"OSK_PORT", "PORT"}}, {}, true},
        {"--port wins over OSK_PORT", {{"OSK_PORT", closed}}, {"--port", "PORT"}, true},
        {"--port wins over a good OSK_PORT", {{"OSK_PORT", "PORT"}}, {"--port", closed}, false},
        {"--server wins over OSK_SERVER", {{"OSK_SERVER", "unresolvable.invalid"}, {"OSK_PORT", "PORT"}},
         {"--server", "127.0.0.1"}, true},
        {"OSK_PROFILE", {{"OSK_PROFILE", "envprofile"}}, {}, true},
        {"OSK_PROFILE before OSK_PORT", {{"OSK_PROFILE", "envprofile"}, {"OSK_PORT", closed}}, {}, true},
        {"--port sets OSK_PROFILE aside", {{"OSK_PROFILE", "closedprofile"}}, {"--port", "PORT"}, true},
        {"--profile wins over OSK_PROFILE", {{"OSK_PROFILE", "closedprofile"}}, {"--profile", "envprofile"}, true},
        {"--timeout wins over a bad OSK_TIMEOUT", {{"OSK_TIMEOUT", "soon"}, {"OSK_PORT", "PORT"}},
         {"--timeout", "5"}, true},
    };
    // The cases show the order osk follows: the command line wins over the environment,
    // OSK_PROFILE wins over OSK_PORT, a --port on the command line sets OSK_PROFILE aside, and a
    // bad OSK_TIMEOUT does not matter once --timeout is given.
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        FakeServer server;
        // Only a case expected to reach this server gets a script. In the others osk must connect
        // elsewhere and fail.
        if (tc.reachesServer)
            Opened(server).expect(FakeServer::Request("r", "1")).send(FakeServer::GoOn("1") + FakeServer::Ok());
        server.start();
        const QString port = QString::number(server.port());
        QMap<QString, QString> env{{QStringLiteral("OSK_CONFIG_DIR"), config.path()}};
        for (auto it = tc.env.begin(); it != tc.env.end(); ++it)
            env.insert(it.key(), it.value() == QLatin1String("PORT") ? port : it.value());
        // Profiles are added with only OSK_CONFIG_DIR set, so the case's variables cannot affect
        // profile-add.
        const QMap<QString, QString> store{{QStringLiteral("OSK_CONFIG_DIR"), config.path()}};
        // The two profiles are added again on every case, and the asserts require that adding a
        // name that already exists succeeds. envprofile uses this case's fresh server, and
        // closedprofile uses the closed port.
        ASSERT_EQ(RunOskWith(store, {QStringLiteral("profile-add"), QStringLiteral("envprofile"),
                                     QStringLiteral("127.0.0.1"), port, QStringLiteral("--encoding"),
                                     QStringLiteral("UTF-8")}).exitCode, 0);
        ASSERT_EQ(RunOskWith(store, {QStringLiteral("profile-add"), QStringLiteral("closedprofile"),
                                     QStringLiteral("127.0.0.1"), closed}).exitCode, 0);
        QStringList args;
        for (const QString &o : tc.options)
            args << (o == QLatin1String("PORT") ? port : o);
        const RunResult r = RunOskWith(env, args + QStringList{QStringLiteral("eval"), QStringLiteral("1")});
        if (tc.reachesServer) {
            EXPECT_EQ(r.exitCode, 0) << r.err.constData();
            EXPECT_EQ(r.out, "1\n");
            ExpectScriptPlayed(server);
        } else {
            EXPECT_EQ(r.exitCode, 3) << r.err.constData();
        }
    }
}

TEST(OskEnvironment, TimeoutAndBadValues)
{
    FakeServer server;
    // The server accepts the connection and then stays silent for 5 seconds.
    server.accept().pause(5000);
    server.start();
    QElapsedTimer clock;
    clock.start();
    // OSK_TIMEOUT=1 must end the wait as --timeout 1 does, with the same message and in under 2.5
    // seconds.
    const RunResult r = RunOskWith({{QStringLiteral("OSK_TIMEOUT"), QStringLiteral("1")},
                                    {QStringLiteral("OSK_PORT"), QString::number(server.port())}},
                                   {QStringLiteral("eval"), QStringLiteral("1")});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(r.err.endsWith("did not answer within 1 second.\n")) << r.err.constData();
    EXPECT_LT(clock.elapsed(), 2500);

    QTemporaryDir config;
    const struct {
        const char *variable;
        const char *value;
        QByteArray err;
    } bad[] = {
        {"OSK_PORT", "70000", "osk: OSK_PORT needs a number from 1 to 65535\n"},
        {"OSK_PORT", "x", "osk: OSK_PORT needs a number from 1 to 65535\n"},
        {"OSK_TIMEOUT", "-1", "osk: OSK_TIMEOUT needs a number of seconds from 0 to 86400\n"},
        {"OSK_PROFILE", "nosuch", "osk: no connection profile \"nosuch\" (OSK_PROFILE)\n"},
    };
    for (const auto &tc : bad) {
        SCOPED_TRACE(tc.variable);
        const RunResult u = RunOskWith({{QString::fromLatin1(tc.variable), QString::fromLatin1(tc.value)},
                                        {QStringLiteral("OSK_CONFIG_DIR"), config.path()}},
                                       {QStringLiteral("eval"), QStringLiteral("1")});
        EXPECT_EQ(u.exitCode, 2);
        EXPECT_EQ(u.err, tc.err);
        EXPECT_EQ(u.out, "");
        // Commands that need no server run whatever the environment holds:
        // a profile named in OSK_PROFILE can still be made.
        const RunResult add = RunOskWith({{QString::fromLatin1(tc.variable), QString::fromLatin1(tc.value)},
                                          {QStringLiteral("OSK_CONFIG_DIR"), config.path()}},
                                         {QStringLiteral("profile-add"), QStringLiteral("other"),
                                          QStringLiteral("127.0.0.1"), QStringLiteral("5002")});
        EXPECT_EQ(add.exitCode, 0) << add.err.constData();
    }
}

// --quiet: a good run says nothing on standard error; errors still do.
TEST(OskManners, QuietKeepsStandardErrorForErrors)
{
    FakeServer server;
    Opened(server).expect(FakeServer::Request("r", "1")).send(FakeServer::GoOn("1") + FakeServer::Ok());
    server.start();
    // --quiet follows --server and --port as a global option before the command.
    const RunResult good = RunOsk(At(server, {QStringLiteral("--quiet"), QStringLiteral("eval"), QStringLiteral("1")}));
    EXPECT_EQ(good.exitCode, 0);
    EXPECT_EQ(good.out, "1\n");
    EXPECT_EQ(good.err, "");
    ExpectScriptPlayed(server);

    // Even with --quiet, a connection failure still writes its message and exits 3.
    const RunResult bad = RunOsk({QStringLiteral("--quiet"), QStringLiteral("--port"), QString::number(ClosedPort()),
                                  QStringLiteral("eval"), QStringLiteral("1")});
    EXPECT_EQ(bad.exitCode, 3);
    EXPECT_TRUE(bad.err.startsWith("Failed to connect to server")) << bad.err.constData();
}

TEST(OskManners, ProfilesAsJsonLines)
{
    QTemporaryDir config;
    const QMap<QString, QString> env{{QStringLiteral("OSK_CONFIG_DIR"), config.path()}};
    // The profile names hold a space and double quotes, so the JSON output must escape them.
    ASSERT_EQ(RunOskWith(env, {QStringLiteral("profile-add"), QStringLiteral("Local demo"), QStringLiteral("::1"),
                               QStringLiteral("5002")}).exitCode, 0);
    ASSERT_EQ(RunOskWith(env, {QStringLiteral("profile-add"), QStringLiteral("other \"q\""),
                               QStringLiteral("host.example"), QStringLiteral("6000"), QStringLiteral("--encoding"),
                               QStringLiteral("Ansi")}).exitCode, 0);
    for (const QStringList &format : {QStringList{QStringLiteral("--format"), QStringLiteral("json")},
                                      QStringList{QStringLiteral("--format=json")}}) {
        const RunResult r = RunOskWith(env, QStringList{QStringLiteral("profiles")} + format);
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        EXPECT_EQ(r.err, "");
        const QList<QByteArray> lines = r.out.split('\n');
        // Two objects, each on its own line, plus the empty piece that split leaves after the
        // final newline, make three parts.
        ASSERT_EQ(lines.size(), 3) << r.out.constData();
        EXPECT_EQ(lines[2], "");
        QList<QJsonObject> objects;
        for (int i = 0; i < 2; ++i) {
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(lines[i], &error);
            ASSERT_EQ(error.error, QJsonParseError::NoError) << lines[i].constData();
            ASSERT_TRUE(doc.isObject());
            objects << doc.object();
        }
        EXPECT_EQ(objects[0].value("name").toString(), "Local demo");
        EXPECT_EQ(objects[0].value("server").toString(), "::1");
        EXPECT_EQ(objects[0].value("port").toInt(), 5002);
        // A profile added without --encoding is reported with the encoding UTF-8.
        EXPECT_EQ(objects[0].value("encoding").toString(), "UTF-8");
        EXPECT_EQ(objects[1].value("name").toString(), "other \"q\"");
        EXPECT_EQ(objects[1].value("port").toInt(), 6000);
        EXPECT_EQ(objects[1].value("encoding").toString(), "Ansi");
    }
    // Text stays the default.
    const RunResult text = RunOskWith(env, {QStringLiteral("profiles"), QStringLiteral("--format"), QStringLiteral("text")});
    // The text format gives name, server, port and encoding, separated by tabs.
    EXPECT_TRUE(text.out.startsWith("Local demo\t::1\t5002\tUTF-8\n")) << text.out.constData();
}

// Every command's help names each of its options with what it takes, and
// gives an example.
TEST(OskManners, CommandHelpExplainsEveryOptionAndGivesAnExample)
{
    const RunResult help = RunOsk({QStringLiteral("--help")});
    const QByteArray list = help.out.mid(help.out.indexOf("\nCommands:\n"));
    int commands = 0;
    for (const QByteArray &line : list.split('\n')) {
        // Synopses are found as in VersionAndEveryCommandsHelpNeedNoServer: indented exactly two
        // spaces.
        if (!line.startsWith("  ") || line.startsWith("   "))
            continue;
        const QByteArray synopsis = line.trimmed();
        const QByteArray name = synopsis.left(synopsis.indexOf(' ') < 0 ? synopsis.size() : synopsis.indexOf(' '));
        SCOPED_TRACE(name.constData());
        ++commands;
        const RunResult r = RunOsk({QString::fromUtf8(name), QStringLiteral("--help")});
        // The body starts after the usage line, so an option counts only if the body itself
        // explains it.
        const QByteArray body = r.out.mid(r.out.indexOf('\n'));
        EXPECT_TRUE(body.contains("\nExample:\n  osk ")) << r.out.constData();
        // Each --option in the synopsis must start a line in the body, indented two spaces. The
        // expression is static, so it is compiled only once.
        static const QRegularExpression kOption(QStringLiteral("--[a-z-]+"));
        for (const QRegularExpressionMatch &m : kOption.globalMatch(QString::fromUtf8(synopsis)))
            EXPECT_TRUE(body.contains("\n  " + m.captured().toUtf8())) << m.captured().toStdString() << "\n"
                                                                         << r.out.constData();
    }
    // More than 10 commands must have been checked, so an empty parse cannot pass.
    EXPECT_GT(commands, 10);
}

// The bash completion lists commands, options, option values and profile
// names from the osk it completes.
TEST(OskManners, CompletionListsCommandsOptionsAndProfiles)
{
    // Without bash on the PATH the completion script cannot run, so the test is skipped rather
    // than failed.
    if (QStandardPaths::findExecutable(QStringLiteral("bash")).isEmpty())
        GTEST_SKIP() << "no bash here";
    QTemporaryDir config;
    const QMap<QString, QString> env{{QStringLiteral("OSK_CONFIG_DIR"), config.path()}};
    ASSERT_EQ(RunOskWith(env, {QStringLiteral("profile-add"), QStringLiteral("Local demo"), QStringLiteral("::1"),
                               QStringLiteral("5002")}).exitCode, 0);
    ASSERT_EQ(RunOskWith(env, {QStringLiteral("profile-add"), QStringLiteral("Lab"), QStringLiteral("lab"),
                               QStringLiteral("5003")}).exitCode, 0);
    struct Case {
        const char *words;  // the command line, the last word the one completed
        QByteArray reply;
    } cases[] = {
        {"osk e", "eval\nexec\nexport-globals\nexport-routines\n"},
        {"osk --port 1 prof", "profile-add\nprofiles\n"},
        {"osk --q", "--quiet\n"},
        {"osk --profile L", "Lab\nLocal\\ demo\n"},
        {"osk --profile Loc", "Local\\ demo\n"},
        {"osk search x --t", "--type\n"},
        {"osk search x --type M", "MAC\n"},
        {"osk profiles --format ", "text\njson\n"},
        {"osk export-routines out.rtn A --format c", "cache\n"},
    };
    // osk's absolute path becomes the first completion word, so the completion calls this osk,
    // with this test's profiles, whatever bash's working directory is.
    const QString program = QFileInfo(QStringLiteral(OSK_PROGRAM)).absoluteFilePath();
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.words);
        QStringList words = QString::fromLatin1(tc.words).split(QLatin1Char(' '));
        words[0] = program;
        // Each word is put in single quotes to build the bash array. A trailing space leaves an
        // empty last word: "osk profiles --format " gives four words, and COMP_CWORD becomes 3.
        QString array;
        for (const QString &w : words)
            array += QLatin1Char('\'') + w + QStringLiteral("' ");
        QProcess bash;
        QProcessEnvironment penv = QProcessEnvironment::systemEnvironment();
        penv.insert(QStringLiteral("OSK_CONFIG_DIR"), config.path());
        bash.setProcessEnvironment(penv);
        // The completion file is passed as $1, after "bash" as $0, so source reads it without any
        // quoting inside the script. _osk fills COMPREPLY, and printf writes each entry on its own
        // line.
        bash.start(QStringLiteral("bash"),
                   {QStringLiteral("-c"),
                    QStringLiteral("source \"$1\" && COMP_WORDS=(%1) && COMP_CWORD=%2 && _osk && "
                                   "printf '%s\\n' \"${COMPREPLY[@]}\"")
                        .arg(array)
                        .arg(words.size() - 1),
                    QStringLiteral("bash"), QStringLiteral(OSK_COMPLETION)});
        ASSERT_TRUE(bash.waitForFinished(30000));
        EXPECT_EQ(bash.exitCode(), 0) << bash.readAllStandardError().constData();
        // The replies are compared exactly, order included, and a profile name's space appears
        // escaped with a backslash.
        EXPECT_EQ(bash.readAllStandardOutput(), tc.reply);
    }
}

} // namespace
