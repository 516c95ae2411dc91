// Routine listing and reading against a private GT.M server.

#include "routine-core/routinefiles.h"
#include "routine-core/routinequeries.h"
#include "routine-core/routinerules.h"
#include "session/mvalue.h"
#include "session/oskconnect.h"
#include "support/gtmserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <optional>

using Bytes = QList<QByteArray>;

class RoutineQueries : public GtmServerTest {
protected:
    void SetUp() override
    {
        GtmServerTest::SetUp();
        server().connect(s);
        ASSERT_TRUE(s.Active());
    }
    QByteArray dir(int i) const { return server().routineDirs()[i].toLocal8Bit(); }
    TOskConnect s;
};

TEST_F(RoutineQueries, ListsByMaskPatternAfterPattern)
{
    const struct {
        QByteArray mask;
        Bytes names;
    } cases[] = {
        {"H*", {"HELLO"}},
        {"HELLO.INT", {"HELLO"}},
        {"DA*;H*", {"DATES", "HELLO"}},
        {"H*,DEM*,DA*", {"HELLO", "DEMO", "DATES"}},
        {"%DEM?", {"%DEMO"}},
        {"*LO*", {"HELLO", "LOOPS"}},
        {"H*;HEL*", {"HELLO", "HELLO"}},  // a name matching two patterns comes twice
        {"NOSUCH*", {}},
        {";;", {}},
        {".INT", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ListRoutines(s, c.mask), c.names) << c.mask.toStdString();

    // "*" lists the demo routines and GT.M's own, in collation order.
    const Bytes all = ListRoutines(s, "");
    for (const char *n : {"%DEMO", "%RSEL", "BADCOMP", "CALC", "GLB", "ZZLAST"})
        EXPECT_TRUE(all.contains(n)) << n;
    EXPECT_LT(all.indexOf("%DEMO"), all.indexOf("BADCOMP"));
    EXPECT_LT(all.indexOf("CALC"), all.indexOf("GLB"));
}

TEST_F(RoutineQueries, ListsManyNamesInBatchesOfAThousand)
{
    for (int i = 1; i <= 2500; ++i) {
        QFile f(server().routineDirs()[1] + QStringLiteral("ZB%1.m").arg(i, 4, 10, QLatin1Char('0')));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("ZB ;\n q\n");
    }
    QList<int> totals;
    const Bytes names = ListRoutines(s, "ZB*", [&](int n) { totals.append(n); });
    EXPECT_EQ(totals, (QList<int>{1000, 2000, 2500}));
    ASSERT_EQ(names.size(), 2500);
    EXPECT_EQ(names.first(), "ZB0001");
    EXPECT_EQ(names[1000], "ZB1001");
    EXPECT_EQ(names.last(), "ZB2500");

    // Batch by batch: the resume name is the last name of a full batch, and
    // empty after the last batch.
    PrepareRoutinePattern(s, "ZB*");
    Bytes batch;
    EXPECT_EQ(FetchRoutineBatch(s, "", batch), "ZB1000");
    EXPECT_EQ(FetchRoutineBatch(s, "ZB1000", batch), "ZB2000");
    EXPECT_EQ(FetchRoutineBatch(s, "ZB2000", batch), "");
    EXPECT_EQ(batch, names);
    EXPECT_FALSE(s.OnGroupRead);

    for (int i = 1; i <= 2500; ++i)
        QFile::remove(server().routineDirs()[1] + QStringLiteral("ZB%1.m").arg(i, 4, 10, QLatin1Char('0')));
}

TEST_F(RoutineQueries, FindsDirectories)
{
    // The environment's directories in $ZROUTINES order, then GT.M's. The
    // server's own routines come first in $ZROUTINES, but they are never a
    // place for the user's routines: that directory is left out, while the
    // routine list still shows %srv.
    const Bytes dirs = GetSourceDirectories(s);
    ASSERT_GE(dirs.size(), 3);
    EXPECT_FALSE(dirs.contains((GtmServer::serverDir() + "/routines/").toLocal8Bit()));
    EXPECT_EQ(dirs[0], dir(0));
    EXPECT_EQ(dirs[1], dir(1));
    EXPECT_TRUE(ListRoutines(s, "%srv").contains("%srv"));
    for (const QByteArray &d : dirs)
        EXPECT_EQ(dirs.count(d), 1) << d.toStdString();

}

TEST_F(RoutineQueries, ReadsRoutineText)
{
    QFile f(server().routineDirs()[0] + QStringLiteral("_DEMO.m"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray file = f.readAll();
    EXPECT_EQ(ReadRoutineText(s, "%DEMO"), file);
    EXPECT_EQ(ReadRoutineText(s, "%DEMO", dir(0)), file);
    QFile g(server().routineDirs()[1] + QStringLiteral("GLB.m"));
    ASSERT_TRUE(g.open(QIODevice::ReadOnly));
    EXPECT_EQ(ReadRoutineText(s, "GLB"), g.readAll());  // found in the second directory
    EXPECT_EQ(SplitRoutineLines(ReadRoutineText(s, "%DEMO")).first(), "%DEMO ; A percent routine: stored as _DEMO.m");

    // Nothing unsafe reaches the shell.
    EXPECT_THROW(ReadRoutineText(s, "A;touch x"), EBadRoutineArgument);
    // A quote in a directory is data: the (missing) file of that name is read.
    EXPECT_EQ(ReadRoutineText(s, "HELLO", dir(0) + "x'; touch y; '/"), QByteArray());
    EXPECT_EQ(ReadRoutineText(s, "HELLO", dir(0) + "x\"; touch y; \"/"), QByteArray());
    EXPECT_FALSE(QFile::exists(server().envDir() + QStringLiteral("/y")));
    EXPECT_THROW(ReadRoutineText(s, "HELLO", "USER"), EBadRoutineArgument);
    EXPECT_THROW(ReadRoutineText(s, "NOSUCH"), EBadRoutineArgument);
    // A directory with a blank in its path works.
    QDir(server().envDir()).mkdir(QStringLiteral("with blank"));
    QFile::copy(server().routineDirs()[0] + QStringLiteral("HELLO.m"),
                server().envDir() + QStringLiteral("/with blank/HELLO.m"));
    EXPECT_EQ(SplitRoutineLines(ReadRoutineText(s, "HELLO", (server().envDir() + "/with blank/").toLocal8Bit())),
              (Bytes{"HELLO ; The smallest routine", " w \"Hello, world!\",!", " q"}));
    EXPECT_EQ(s.Evaluate("1"), "1");
}

// osk get: a routine the server does not know is told apart from one it
// knows without a source file, and an empty source file is read as such.
TEST_F(RoutineQueries, ReadsAnExistingRoutineOnly)
{
    QFile f(server().routineDirs()[0] + QStringLiteral("_DEMO.m"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(ReadExistingRoutineText(s, "%DEMO"), std::optional<QByteArray>(f.readAll()));
    EXPECT_EQ(ReadExistingRoutineText(s, "NOSUCH"), std::nullopt);
    QFile empty(server().routineDirs()[1] + QStringLiteral("RQEMPTY.m"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    EXPECT_EQ(ReadExistingRoutineText(s, "RQEMPTY"), std::optional<QByteArray>(QByteArray()));
    // Linked in this job, then its file removed: known, but without a source.
    ASSERT_TRUE(QFile::remove(empty.fileName()));
    EXPECT_THROW(ReadExistingRoutineText(s, "RQEMPTY"), EBadRoutineArgument);
}

// pipe^%srv runs commands in the job's own shell: the output arrives byte for
// byte and whole, messages with it, in the job's current directory, a command
// that reads its standard input gets nothing (and cannot eat the next
// command), and the directory holding the output is the shell's own and goes
// with the job.
TEST_F(RoutineQueries, ShellCommandsSendTheirOutputByteForByte)
{
    const auto pipe = [this](const QByteArray &command) {
        QByteArray out;
        ExecuteChunked(s, "d pipe^%srv(" + QuoteMString(command) + ")",
                       [&out](const QByteArray &chunk) { out += chunk; });
        return out;
    };
    QByteArray bytes;
    for (int i = 0; i < 70000; ++i)
        bytes += char(i * 7 % 256);
    const QString file = server().envDir() + QStringLiteral("/bytes.bin");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    EXPECT_EQ(pipe("cat bytes.bin"), bytes);  // relative: the job's directory
    // Sizes around the records the output is read in.
    for (const int size : {1, 31985, 31990, 32000, 32001, 63990, 64000})
        EXPECT_EQ(pipe("head -c " + QByteArray::number(size) + " bytes.bin"), bytes.left(size)) << size;
    EXPECT_EQ(pipe("true"), QByteArray());
    EXPECT_EQ(pipe("cat; echo after"), QByteArray("after\n"));
    EXPECT_EQ(pipe("echo 'a # b' # a comment"), QByteArray("a # b\n"));
    // Messages come with the output, as the PIPE device of a shell of its own
    // sends them.
    EXPECT_EQ(pipe("echo out; echo err >&2"), QByteArray("out\nerr\n"));
    s.Execute("s $zd=\"/tmp\"");
    EXPECT_EQ(pipe("pwd"), QByteArray("/tmp\n"));
    s.Execute("s $zd=" + QuoteMString(server().envDir().toUtf8()));

    const QByteArray own = pipe("printf %s \"$oskdir\"");
    ASSERT_FALSE(own.isEmpty());
    EXPECT_TRUE(pipe("ls -ld \"$oskdir\"").startsWith("drwx------")) << own.toStdString();
    // Each output is deleted once sent.
    EXPECT_EQ(s.Evaluate("$$sh^%srv(\"ls -A \"\"$oskdir\"\"; echo END\",\"END\")"), QByteArray());
    // An output that cannot be written whole (here: its name taken by a
    // directory) is not sent in part: the command runs again without a file.
    s.Evaluate("$$sh^%srv(\"mkdir \"\"$oskdir/out\"\"; echo END\",\"END\")");
    EXPECT_EQ(pipe("cat bytes.bin"), bytes);
    s.Evaluate("$$sh^%srv(\"rmdir \"\"$oskdir/out\"\"; echo END\",\"END\")");
    EXPECT_EQ(s.Evaluate("1"), "1");
    s.SetActive(false);
    for (int i = 0; i < 100 && QFileInfo::exists(QString::fromUtf8(own)); ++i)
        QThread::msleep(50);
    EXPECT_FALSE(QFileInfo::exists(QString::fromUtf8(own)));
}
