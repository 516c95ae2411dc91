// osk routines and osk cat against the private server, a burst of osk
// clients at once, and the manners of a command line: JSON lines, messages
// and progress only where they belong.

#include "support/gtmserver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>

#include <iostream>

namespace {

// Runs osk against the given port with the rest of the arguments and waits up to 60 seconds. It
// returns the exit code, with standard output and error kept apart. The arguments go straight to
// the process, so no shell reads them.
GtmServer::Result osk(int port, const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(OSK_TOOL), QStringList{QStringLiteral("--port"), QString::number(port)} + args);
    p.waitForFinished(60000);
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

// osk through script(1), so that it writes to a terminal: what the terminal
// got (standard output and error together).
GtmServer::Result oskOnTerminal(int port, const QStringList &args, const QProcessEnvironment &env)
{
    // Each argument is put in single quotes so that the shell run by script takes spaces and
    // semicolons literally; the arguments must therefore hold no single quote of their own.
    QString command = QStringLiteral("'%1' --port %2").arg(QStringLiteral(OSK_TOOL)).arg(port);
    for (const QString &a : args)
        command += QStringLiteral(" '") + a + QLatin1Char('\'');
    QProcess p;
    p.setProcessEnvironment(env);
    // -q keeps script's own start and end notes out, -e passes on osk's exit status, and -c runs
    // the command; /dev/null discards the typescript, so standard output carries all the terminal
    // received.
    p.start(QStringLiteral("script"), {QStringLiteral("-qec"), command, QStringLiteral("/dev/null")});
    // Closing the write channel gives script an end of input, so it does not wait on standard
    // input while osk runs.
    p.closeWriteChannel();
    // The limit is twice osk's 60 seconds because the terminal runs include the long export.
    p.waitForFinished(120000);
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

// True when script(1) is on PATH; without it the terminal cases are skipped or cut short.
bool HasScript()
{
    return !QStandardPaths::findExecutable(QStringLiteral("script")).isEmpty();
}

// Each line of `out` as a JSON object; a line that is none fails the test.
QList<QJsonObject> JsonLines(const QByteArray &out)
{
    // Splitting "a\nb\n" gives "a", "b" and a trailing empty piece. Checking that piece makes a
    // missing final line end fail the test, and removing it keeps it from being parsed. Empty
    // output yields an empty list.
    QList<QJsonObject> objects;
    QList<QByteArray> lines = out.split('\n');
    EXPECT_TRUE(lines.last().isEmpty()) << "the output ends with a line end";
    lines.removeLast();
    for (const QByteArray &line : lines) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        // A bad line is reported but still appended, as an empty object, so the list always has
        // one entry per line and the size checks in the tests keep counting lines.
        EXPECT_TRUE(error.error == QJsonParseError::NoError && doc.isObject()) << line.toStdString();
        objects << doc.object();
    }
    return objects;
}

}  // namespace

// Adds no members of its own: server(), with its port, routine directories and env directory,
// comes from GtmServerTest.
class OskRoutines : public GtmServerTest {};

TEST_F(OskRoutines, ListsAndPrintsRoutines)
{
    // The mask mixes ';' and ',' as separators and includes a '%' name; the exact match also fixes
    // the order HELLO, %DEMO, ZZLAST.
    GtmServer::Result r = osk(server().port(), {QStringLiteral("routines"), QStringLiteral("H*;%DEM*,ZZ*")});
    EXPECT_EQ(r.exitCode, 0) << r.error.toStdString();
    EXPECT_EQ(r.output, "HELLO\n%DEMO\nZZLAST\n");

    r = osk(server().port(), {QStringLiteral("routines")});
    // Matching with a line end on both sides checks whole names rather than prefixes of longer
    // ones.
    EXPECT_TRUE(r.output.contains("\nCALC\n") && r.output.contains("\n%RSEL\n")) << r.output.left(200).toStdString();

    // %DEMO is stored as _DEMO.m in the first routine directory, so cat of %DEMO.INT must return
    // that file byte for byte.
    QFile f(server().routineDirs()[0] + QStringLiteral("_DEMO.m"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    r = osk(server().port(), {QStringLiteral("cat"), QStringLiteral("%DEMO.INT")});
    EXPECT_EQ(r.exitCode, 0) << r.error.toStdString();
    EXPECT_EQ(r.output, f.readAll());

    const QString marker = server().envDir() + QStringLiteral("/injected");
    // A name with a shell command appended must be refused with exit 1, and the missing marker
    // file shows that the command never ran.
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
    // Each client evaluates '$j' (the quotes stop bash from expanding it), so every answer is that
    // client's own job number.
    constexpr int kClients = 120;
    QTemporaryDir out;
    QElapsedTimer t;
    t.start();
    QProcess burst;
    // Values reach the script as $1 to $4 (tool, port, count, directory) after "bash" fills $0.
    // Each client runs in the background, writing its combined output to i.out and its exit status
    // to i.rc; timeout bounds one client, and wait holds the loop until all finish.
    burst.start(QStringLiteral("bash"),
                {QStringLiteral("-c"),
                 QStringLiteral("for i in $(seq 1 \"$3\"); do { timeout 120 \"$1\" --port \"$2\" eval '$j' >\"$4/$i.out\" 2>&1;"
                                " echo $? >\"$4/$i.rc\"; } & done; wait"),
                 QStringLiteral("bash"), QStringLiteral(OSK_TOOL), QString::number(server().port()),
                 QString::number(kClients), out.path()});
    // 180 seconds covers the 120-second timeout of a single client plus start-up.
    ASSERT_TRUE(burst.waitForFinished(180000));
    QSet<QByteArray> jobs;
    for (int i = 1; i <= kClients; ++i) {
        QFile rc(out.path() + QStringLiteral("/%1.rc").arg(i)), answer(out.path() + QStringLiteral("/%1.out").arg(i));
        ASSERT_TRUE(rc.open(QIODevice::ReadOnly) && answer.open(QIODevice::ReadOnly)) << i;
        // trimmed drops the line ends written by echo and osk; toLongLong only confirms that the
        // answer is a whole number.
        const QByteArray status = rc.readAll().trimmed(), text = answer.readAll().trimmed();
        bool number = false;
        text.toLongLong(&number);
        EXPECT_TRUE(status == "0" && number) << "client " << i << " exit " << status.toStdString() << ": " << text.toStdString();
        jobs.insert(text);
    }
    // Any two clients that got the same job number would shrink the set below 120.
    EXPECT_EQ(jobs.size(), kClients);
    std::cout << kClients << " clients answered in " << t.elapsed() << " ms\n";
}

// --format json: one compact JSON object a line, with the fields the text
// lines hold.
TEST_F(OskRoutines, JsonLinesForScripts)
{
    // The option is tried in both forms: "--format=json" here and "--format" "json" as two words
    // below.
    const QString json = QStringLiteral("--format=json");
    GtmServer::Result r = osk(server().port(), {QStringLiteral("routines"), QStringLiteral("H*;%DEM*"), json});
    EXPECT_EQ(r.exitCode, 0) << r.error.toStdString();
    QList<QJsonObject> lines = JsonLines(r.output);
    ASSERT_EQ(lines.size(), 2) << r.output.toStdString();
    EXPECT_EQ(lines[0], (QJsonObject{{"name", "HELLO"}}));
    EXPECT_EQ(lines[1], (QJsonObject{{"name", "%DEMO"}}));

    r = osk(server().port(), {QStringLiteral("definition"), QStringLiteral("TOTAL+2^DEMO"), QStringLiteral("--format"),
                              QStringLiteral("json")});
    EXPECT_EQ(r.exitCode, 0) << r.error.toStdString();
    lines = JsonLines(r.output);
    ASSERT_EQ(lines.size(), 1) << r.output.toStdString();
    // "line" must be a JSON number rather than a string, and "text" keeps the routine line's
    // leading space.
    EXPECT_EQ(lines[0], (QJsonObject{{"routine", "DEMO"}, {"line", 14},
                                     {"text", " f i=1:1:$l(list,\",\") s t=t+$p(list,\",\",i)"}}));

    r = osk(server().port(), {QStringLiteral("references"), QStringLiteral("TOTAL^DEMO"), json});
    EXPECT_EQ(r.exitCode, 0) << r.error.toStdString();
    lines = JsonLines(r.output);
    ASSERT_EQ(lines.size(), 1) << r.output.toStdString();
    EXPECT_EQ(lines[0], (QJsonObject{{"routine", "CALC"}, {"type", "INT"}, {"line", 10},
                                     {"text", " q $$TOTAL^DEMO(list)/n"}}));

    // search: the hits alone on standard output, the header and the totals
    // on standard error; the exit statuses stay.
    r = osk(server().port(), {QStringLiteral("search"), QStringLiteral("$$TOTAL^DEMO"), QStringLiteral("--mask"),
                              QStringLiteral("C*"), json});
    EXPECT_EQ(r.exitCode, 0) << r.error.toStdString();
    lines = JsonLines(r.output);
    ASSERT_EQ(lines.size(), 1) << r.output.toStdString();
    EXPECT_EQ(lines[0], (QJsonObject{{"routine", "CALC"}, {"type", "INT"}, {"line", 10},
                                     {"text", " q $$TOTAL^DEMO(list)/n"}}));
    // With JSON output the search header goes to standard error, so standard output stays
    // parseable one line at a time.
    EXPECT_TRUE(r.error.startsWith("Searching for $$TOTAL^DEMO in C*.INT")) << r.error.toStdString();

    r = osk(server().port(), {QStringLiteral("search"), QStringLiteral("$$TOTAL^DEMO"), QStringLiteral("--mask"),
                              QStringLiteral("C*")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "File CALC.INT, line 10:  q $$TOTAL^DEMO(list)/n\n");
    // --quiet is given before the subcommand. No hit means exit 1 with both streams empty.
    r = osk(server().port(), {QStringLiteral("--quiet"), QStringLiteral("search"), QStringLiteral("NO SUCH TEXT")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.error, "");
    // An unbalanced "(" is a bad regular expression, which gives exit 2, distinct from exit 1 for
    // no hits.
    r = osk(server().port(), {QStringLiteral("search"), QStringLiteral("("), QStringLiteral("--regex")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.output, "");
    EXPECT_TRUE(r.error.contains("Search error: ")) << r.error.toStdString();
}

// An export long enough to draw progress: a redirected standard error gets
// the final message alone, --quiet not even that; a terminal gets progress
// wiped before the final message, which starts its own line.
TEST_F(OskRoutines, ExportProgressOnlyOnATerminal)
{
    // Kills ^ZZBIG, then fills it with 400000 nodes of 40-character padded numbers, so the export
    // lasts long enough for progress to be drawn.
    ASSERT_EQ(osk(server().port(), {QStringLiteral("exec"), QStringLiteral("K ^ZZBIG F I=1:1:400000 S ^ZZBIG(I)=$J(I,40)")})
                  .exitCode,
              0);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("big.zwr"));
    const QStringList exportArgs{QStringLiteral("export-globals"), file, QStringLiteral("^ZZBIG"),
                                 QStringLiteral("--layout"), QStringLiteral("zwr")};
    QElapsedTimer clock;
    clock.start();
    GtmServer::Result r = osk(server().port(), exportArgs);
    // The time of this redirected run decides below whether the terminal run must show progress;
    // under one second none may have been drawn.
    const qint64 took = clock.elapsed();
    EXPECT_EQ(r.exitCode, 0) << r.error.toStdString();
    // With standard error going to a pipe, it must hold the final message alone, with no progress
    // text.
    EXPECT_EQ(r.error, "Exported 400000 node(s) of 1 global(s) to " + file.toUtf8() + "\n");
    EXPECT_EQ(r.output, "");
    if (took < 1000)
        std::cout << "the export took only " << took << " ms: progress would hardly have been drawn\n";

    r = osk(server().port(), QStringList{QStringLiteral("--quiet")} + exportArgs);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.output, "");

    if (!HasScript()) {
        std::cout << "no script(1) here: the terminal case is not run\n";
        return;
    }
    r = oskOnTerminal(server().port(), exportArgs, QProcessEnvironment::systemEnvironment());
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
    // On a terminal both streams arrive merged in r.output; final marks where the closing message
    // begins.
    const qsizetype final = r.output.indexOf("Exported 400000 node(s)");
    ASSERT_GE(final, 0) << r.output.toStdString();
    if (final > 0) {
        // The character before the message must be a carriage return or a line end, so that
        // progress never shares its line.
        EXPECT_TRUE(r.output[final - 1] == '\r' || r.output[final - 1] == '\n')
            << "the final message starts its own line: " << r.output.toStdString();
        if (took >= 1000) {
            // Progress is demanded only if the redirected export took a second or more.
            EXPECT_TRUE(r.output.left(final).contains("Exporting globals:")) << r.output.toStdString();
        }
    }
    // Nothing from the final message onward may be progress text.
    EXPECT_FALSE(r.output.mid(final).contains("Exporting")) << r.output.toStdString();
}

// Colours only on a terminal, and not with NO_COLOR or TERM=dumb.
TEST_F(OskRoutines, CatColoursOnlyATerminalThatWantsThem)
{
    // Piped output must hold the routine's text but no escape character (0x1b), which every colour
    // sequence begins with.
    const GtmServer::Result piped = osk(server().port(), {QStringLiteral("cat"), QStringLiteral("HELLO")});
    EXPECT_EQ(piped.exitCode, 0);
    EXPECT_TRUE(piped.output.contains("The smallest routine"));
    EXPECT_FALSE(piped.output.contains("\x1b")) << piped.output.toStdString();
    if (!HasScript())
        GTEST_SKIP() << "no script(1) here to give osk a terminal";
    // noColor null leaves NO_COLOR unset; the "NO_COLOR empty" case expects colours, so an empty
    // value counts as unset.
    const struct {
        const char *name;
        const char *noColor;
        const char *term;
        bool coloured;
    } cases[] = {
        {"a terminal", nullptr, "xterm", true},
        {"NO_COLOR=1", "1", "xterm", false},
        {"NO_COLOR empty", "", "xterm", true},
        {"TERM=dumb", nullptr, "dumb", false},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.name);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Removing NO_COLOR first stops a value inherited from the test's own environment from
        // deciding a case.
        env.remove(QStringLiteral("NO_COLOR"));
        if (tc.noColor)
            env.insert(QStringLiteral("NO_COLOR"), QString::fromLatin1(tc.noColor));
        env.insert(QStringLiteral("TERM"), QString::fromLatin1(tc.term));
        const GtmServer::Result r = oskOnTerminal(server().port(), {QStringLiteral("cat"), QStringLiteral("HELLO")}, env);
        EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
        EXPECT_TRUE(r.output.contains("The smallest routine")) << r.output.toStdString();
        EXPECT_EQ(r.output.contains("\x1b"), tc.coloured) << r.output.toStdString();
    }
}

// The bash completion asks the server the command line names for routine
// names; an unreachable server gives none, in about the two seconds allowed.
TEST_F(OskRoutines, CompletionAsksTheServerForRoutineNames)
{
    // Sources the completion script given as $1, fills COMP_WORDS with the quoted words and
    // COMP_CWORD with the index of the last word, runs _osk, and prints one COMPREPLY entry per
    // line; the words must hold no single quote.
    const auto complete = [](const QStringList &words) {
        QString array;
        for (const QString &w : words)
            array += QLatin1Char('\'') + w + QStringLiteral("' ");
        QProcess bash;
        bash.start(QStringLiteral("bash"),
                   {QStringLiteral("-c"),
                    QStringLiteral("source \"$1\" && COMP_WORDS=(%1) && COMP_CWORD=%2 && _osk && "
                                   "printf '%s\\n' \"${COMPREPLY[@]}\"")
                        .arg(array)
                        .arg(words.size() - 1),
                    QStringLiteral("bash"), QStringLiteral(OSK_COMPLETION)});
        // Only standard output is returned. An empty COMPREPLY still makes printf write one empty
        // line, so "no names" reads as "\n".
        bash.waitForFinished(30000);
        return bash.readAllStandardOutput();
    };
    const QString program = QStringLiteral(OSK_TOOL);
    const QString port = QString::number(server().port());
    // Names are completed after cat, after the output file of export-routines, and after --mask of
    // search, each from the live server.
    EXPECT_EQ(complete({program, QStringLiteral("--port"), port, QStringLiteral("cat"), QStringLiteral("HE")}),
              "HELLO\n");
    EXPECT_EQ(complete({program, QStringLiteral("--port"), port, QStringLiteral("export-routines"),
                        QStringLiteral("out.rtn"), QStringLiteral("%DE")}),
              "%DEMO\n");
    EXPECT_EQ(complete({program, QStringLiteral("--port"), port, QStringLiteral("search"), QStringLiteral("x"),
                        QStringLiteral("--mask"), QStringLiteral("CA")}),
              "CALC\n");

    // A server that accepts and stays silent: no names, and no long wait.
    QTcpServer silent;
    // The listen queue takes the connection, but nothing here reads or answers, so the
    // completion's query can only end by its own time limit.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(complete({program, QStringLiteral("--port"), QString::number(silent.serverPort()), QStringLiteral("cat"),
                        QStringLiteral("HE")}),
              "\n");
    // The limit leaves room beyond the two seconds allowed, for starting bash and osk.
    EXPECT_LT(clock.elapsed(), 6000);
}
