// The GT.M session server through the session client, against a private
// server over a copy of the demo environment.

#include "support/gtmserver.h"

#include "session/oskconnect.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <optional>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

namespace {

// One request and its failure, when there is one.
std::optional<EMConnectError> errorOf(const std::function<void()> &request)
{
    try {
        request();
    } catch (const EMConnectError &e) {
        return e;
    }
    return std::nullopt;
}

// A value with every byte from 0 to 255 in it, `size` bytes long.
QByteArray allBytes(int size)
{
    QByteArray v(size, '\0');
    for (int i = 0; i < size; ++i)
        v[i] = char((i * 7 + i / 256) % 256);
    return v;
}

bool waitFor(const std::function<bool()> &done, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QThread::msleep(50);
    }
    return true;
}

}  // namespace

class ServerSession : public GtmServerTest {
protected:
    void SetUp() override
    {
        GtmServerTest::SetUp();
        server().connect(s);
        ASSERT_TRUE(s.Active());
    }
    TOskConnect s;
};

TEST_F(ServerSession, SessionIdIsTheServingJob)
{
    const qint64 job = s.SessionId().toLongLong();
    EXPECT_GT(job, 0);
    EXPECT_TRUE(server().connectionJobs().contains(job));
    EXPECT_EQ(s.Evaluate("$j"), s.SessionId());
}

TEST_F(ServerSession, SetVariableTakesAnyReference)
{
    // Names as the tools send them: an array grown with $i, a plain local, a
    // global with string and numeric subscripts.
    s.KillVariable("lines");
    s.SetVariable("lines($i(lines))", "first");
    s.SetVariable("lines($i(lines))", "");
    s.SetVariable("lines($i(lines))", " third; with \"quotes\"");
    EXPECT_EQ(s.Evaluate("lines"), "3");
    EXPECT_EQ(s.Evaluate("lines(1)_\"|\"_lines(2)_\"|\"_lines(3)"), "first|| third; with \"quotes\"");

    s.SetVariable("rpat", "A*");
    EXPECT_EQ(s.Evaluate("rpat"), "A*");

    // Every byte value, NUL and LF included, goes through unchanged.
    const QByteArray bytes = allBytes(512);
    s.SetVariable("^OSKT(\"a\",1)", bytes);
    EXPECT_EQ(s.Evaluate("^OSKT(\"a\",1)"), bytes);
    const GtmServer::Result r = server().runM("w $zl(^OSKT(\"a\",1)),\",\",$a(^OSKT(\"a\",1),2)");
    EXPECT_EQ(r.output.trimmed(), "512,7") << r.error.toStdString();
}

TEST_F(ServerSession, KillVariableOfLocalsAndGlobals)
{
    s.Execute("s k(1)=1,k(2)=2,^OSKT(\"k\",1)=1,^OSKT(\"k\",2)=2");
    s.KillVariable("k(1)");
    s.KillVariable("^OSKT(\"k\",2)");
    EXPECT_EQ(s.Evaluate("$d(k(1))_$d(k(2))_$d(^OSKT(\"k\",1))_$d(^OSKT(\"k\",2))"), "0110");
    s.KillVariable("k");
    EXPECT_EQ(s.Evaluate("$d(k)"), "0");
}

TEST_F(ServerSession, EvaluateAndExecute)
{
    EXPECT_EQ(s.Evaluate("1+2"), "3");
    EXPECT_EQ(s.Evaluate("\"\""), "");
    EXPECT_EQ(s.Execute("s a=6,b=7"), "");
    EXPECT_EQ(s.Evaluate("a*b"), "42");
    // Extrinsics and routines of the environment's own directories.
    EXPECT_EQ(s.Evaluate("$$ADD^CALC(2,3)_\",\"_$$POW^CALC(2,10)"), "5,1024");
    EXPECT_EQ(s.Evaluate("$$VERSION^%DEMO()"), "1.0");
    EXPECT_EQ(s.Evaluate("^X(\"a\",\"b\")"), "bee");
    EXPECT_EQ(s.Evaluate("$d(^X(\"a\"))"), "10");
}

TEST_F(ServerSession, LargeValuesComeBackInChunks)
{
    QList<QByteArray> chunks;
    s.OnGroupRead = [&](TOskConnect &, const QByteArray &v, bool &) { chunks.append(v); };
    const QByteArray v = s.Evaluate("$tr($j(\"\",102400),\" \",\"x\")");
    EXPECT_EQ(v, QByteArray(102400 - 3 * 32000, 'x'));
    ASSERT_EQ(chunks.size(), 3);
    for (const QByteArray &c : chunks)
        EXPECT_EQ(c, QByteArray(32000, 'x'));

    // A 100 KB value with every byte value, sent and read back whole.
    const QByteArray big = allBytes(100 * 1024);
    s.SetVariable("big", big);
    EXPECT_EQ(s.Evaluate("$zl(big)"), "102400");
    chunks.clear();
    const QByteArray last = s.Evaluate("big");
    QByteArray whole;
    for (const QByteArray &c : chunks)
        whole += c;
    EXPECT_EQ(whole + last, big);
}

TEST_F(ServerSession, TerminalOutputArrivesWhole)
{
    QByteArray text;
    for (int i = 1; i <= 5000; ++i)
        text += "line " + QByteArray::number(i) + " of the file; ^X(\"a\")=\"one\"\n";
    const QString path = server().envDir() + QStringLiteral("/big.txt");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();

    QByteArray out;
    s.OnTerminalOutput = [&](TOskConnect &, const QByteArray &v) { out += v; };
    const QByteArray reply = s.ExecuteTerminal("zsystem \"cat " + path.toLocal8Bit() + "\"");
    EXPECT_EQ(out.size(), text.size());
    EXPECT_EQ(out, text);
    EXPECT_TRUE(reply.startsWith("<OK>")) << reply.toStdString();

    // WRITE output, new lines included, goes to the connection as well.
    out.clear();
    s.ExecuteTerminal("w \"one\",!,\"two\" zsystem \"echo three\"");
    EXPECT_EQ(out, "one\ntwothree\n");
    EXPECT_EQ(s.Evaluate("1"), "1");
}

TEST_F(ServerSession, ErrorIsReportedAndSessionGoesOn)
{
    s.Execute("s keep=\"kept\"");
    const auto e = errorOf([&] { s.Evaluate("1/0"); });
    ASSERT_TRUE(e.has_value());
    EXPECT_NE(std::string(e->what()).find("Internal server error: '<ERROR>:"), std::string::npos) << e->what();
    EXPECT_NE(std::string(e->what()).find("DIVZERO"), std::string::npos) << e->what();

    const auto e2 = errorOf([&] { s.Execute("s y=undefinedvar"); });
    ASSERT_TRUE(e2.has_value());
    EXPECT_NE(std::string(e2->what()).find("UNDEF"), std::string::npos) << e2->what();
    const auto e3 = errorOf([&] { s.SetVariable("1bad", "v"); });
    EXPECT_TRUE(e3.has_value());

    EXPECT_TRUE(s.Active());
    EXPECT_EQ(s.Evaluate("keep"), "kept");
    EXPECT_EQ(s.Evaluate("$ec"), "");

    // An error during terminal output ends the output first; the result is
    // the error message and the session stays usable.
    QByteArray out;
    s.OnTerminalOutput = [&](TOskConnect &, const QByteArray &v) { out += v; };
    const QByteArray reply = s.ExecuteTerminal("w \"before\" s x=1/0");
    EXPECT_EQ(out, "before");
    EXPECT_TRUE(reply.startsWith("<ERROR>:")) << reply.toStdString();
    EXPECT_EQ(s.Evaluate("2*2"), "4");
}

TEST_F(ServerSession, WoSendsOneChunkPerCall)
{
    QList<QByteArray> names;
    s.OnGroupRead = [&](TOskConnect &, const QByteArray &v, bool &) { names.append(v); };
    s.Execute("f i=1:1:5 d wo^%srv(\"N\"_i)");
    EXPECT_EQ(names, (QList<QByteArray>{"N1", "N2", "N3", "N4", "N5"}));

    // After %RSEL moved $IO, wo^%srv still writes to the connection and puts
    // $IO back.
    names.clear();
    s.Execute("k %ZR,%ZE d SILENT^%RSEL(\"*\",\"SRC\") s r=\"\" f  s r=$o(%ZR(r)) q:r=\"\"  d:r?1\"H\".E wo^%srv(r)");
    EXPECT_TRUE(names.contains("HELLO"));
    EXPECT_EQ(s.Evaluate("1"), "1");
}

TEST_F(ServerSession, CallbackAsksTheClient)
{
    QByteArray asked;
    s.OnCallback = [&](TOskConnect &, const QByteArray &cmd, QByteArray &answer) {
        asked = cmd;
        answer = "pong";
    };
    EXPECT_EQ(s.Evaluate("$$cb^%srv(\"ping\")_\"!\""), "pong!");
    EXPECT_EQ(asked, "ping");
}

TEST_F(ServerSession, PatternOfRoutineMasks)
{
    const QList<QByteArray> names{"A", "AB", "ABC", "AXC", "BAC", "%ABC", "A1C", "ZZLAST", "ABCD"};
    struct Case {
        QByteArray mask;
        QByteArray pattern;  // empty: not checked
        QList<QByteArray> matches;
    };
    const QList<Case> cases{
        {"A*", "1\"A\".E", {"A", "AB", "ABC", "AXC", "A1C", "ABCD"}},
        {"A?C", "1\"A\"1E1\"C\"", {"ABC", "AXC", "A1C"}},
        {"*", ".E", names},
        {"?", "", {"A"}},
        {"*C", "", {"ABC", "AXC", "BAC", "%ABC", "A1C"}},
        {"%*", "", {"%ABC"}},
        {"A*C*", "", {"ABC", "AXC", "A1C", "ABCD"}},
        {"ABC", "1\"ABC\"", {"ABC"}},
        {"??", "", {"AB"}},
        {"Z*T", "", {"ZZLAST"}},
        {"a*", "", {}},
        {"A\"B*", "1\"A\"\"B\".E", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mask.toStdString());
        s.SetVariable("rpat", c.mask);
        s.Execute("s rpat=$$pat^%srv(rpat)");
        if (!c.pattern.isEmpty()) {
            EXPECT_EQ(s.Evaluate("rpat"), c.pattern);
        }
        QList<QByteArray> got;
        for (const QByteArray &n : names) {
            if (s.Evaluate("\"" + n + "\"?@rpat") == "1")
                got.append(n);
        }
        EXPECT_EQ(got, c.matches);
    }
    // A mask with a quote matches a name with that quote.
    s.SetVariable("rpat", "A\"*");
    EXPECT_EQ(s.Evaluate("\"A\"\"Z\"?@$$pat^%srv(rpat)"), "1");
}

TEST_F(ServerSession, UserCodeCannotBreakTheServer)
{
    // An argumentless KILL, the user's own variables with short names, output
    // to the current device, and a device switch left behind.
    s.Execute("k  s x=1");
    EXPECT_EQ(s.Evaluate("x"), "1");
    s.Execute("s (i,k,n,v,io,x,name,dir,mask,cmd,p,l,c)=\"user\"");
    s.SetVariable("w1", "v");
    s.KillVariable("w1");
    s.Execute("d wo^%srv(\"a\")");
    s.Evaluate("$$pat^%srv(\"A*\")");
    s.ExecuteTerminal("w \"t\"");
    EXPECT_EQ(s.Evaluate("i_k_n_v_io_x_name_dir_mask_cmd_p_l_c"), QByteArray("user").repeated(13));

    EXPECT_EQ(s.Execute("w \"<GO ON>:5\",$c(0),\"junk<OK>\",$c(0),!"), "");
    EXPECT_EQ(s.Evaluate("\"clean\""), "clean");

    const QByteArray file = (server().envDir() + QStringLiteral("/out.txt")).toLocal8Bit();
    s.Execute("s f=\"" + file + "\" o f:(newversion) u f w \"in file\",!");
    EXPECT_EQ(s.Evaluate("\"still\"_\" here\""), "still here");
    s.Execute("c f");
    EXPECT_TRUE(QFile::exists(QString::fromLocal8Bit(file)));

    // Error traps set by the user's code last for its request only; an
    // empty trap does not end the job.
    for (const QByteArray &cmd : {QByteArray("s $etrap=\"\" s x=1/0"), QByteArray("s $ztrap=\"\" s x=1/0"),
                                  QByteArray("s $etrap=\"\""), QByteArray("s $etrap=\"h\"")}) {
        SCOPED_TRACE(cmd.toStdString());
        try {
            s.Execute(cmd);
        } catch (const EMConnectError &) {
        }
        EXPECT_TRUE(errorOf([&] { s.Evaluate("1/0"); }).has_value());
        EXPECT_EQ(s.Evaluate("\"alive\""), "alive");
    }

    // The server's own locals are gone between requests: after a KILL of
    // everything, no local is left at all.
    s.Execute("k  s first=$o(%)");
    EXPECT_EQ(s.Evaluate("$g(first)"), "");
    EXPECT_EQ(s.Evaluate("$o(%)"), "first");
    s.Execute("k ");
    EXPECT_EQ(s.Evaluate("1+1"), "2");
}

TEST_F(ServerSession, TwoClientsHaveTheirOwnVariables)
{
    TOskConnect other;
    server().connect(other);
    ASSERT_TRUE(other.Active());
    EXPECT_NE(other.SessionId(), s.SessionId());
    s.Execute("s mine=\"first\"");
    other.Execute("s mine=\"second\"");
    EXPECT_EQ(s.Evaluate("mine"), "first");
    EXPECT_EQ(other.Evaluate("mine"), "second");
    other.Execute("k mine");
    EXPECT_EQ(s.Evaluate("$d(mine)"), "1");
    // Globals are shared.
    other.Execute("s ^OSKT(\"shared\")=42");
    EXPECT_EQ(s.Evaluate("^OSKT(\"shared\")"), "42");
}

TEST_F(ServerSession, ClosingTheSessionEndsItsJob)
{
    const qint64 job = s.SessionId().toLongLong();
    ASSERT_TRUE(server().connectionJobs().contains(job));
    s.Execute("s x=1");
    s.SetActive(false);
    EXPECT_TRUE(waitFor([&] { return !server().connectionJobs().contains(job); }));
    EXPECT_TRUE(waitFor([&] { return QFile::exists(QStringLiteral("/proc/%1").arg(job)) == false; }));
}

// The call-out library gives a file's time as stat prints it also for years
// before 1000 (padded to four characters, a minus sign included) and after
// 9999. Such times stay only on a file system that keeps 64-bit times
// (tmpfs: /dev/shm); where none is found, the test says so and skips.
TEST_F(ServerSession, CallOutPrintsEveryYearAsStatDoes)
{
    if (GtmServer::statLibraryPath().isEmpty())
        GTEST_SKIP() << "the build made no call-out library (GT.M's gtmxc_types.h not found)";
    QByteArray dir = "/dev/shm/oskel-year-XXXXXX";
    if (!QFile::exists(QStringLiteral("/dev/shm")) || !mkdtemp(dir.data()))
        GTEST_SKIP() << "no /dev/shm to keep times before 1901";
    struct RemoveDir {
        QByteArray dir;
        ~RemoveDir() { QDir(QString::fromLocal8Bit(dir)).removeRecursively(); }
    } remove{dir};
    // Seconds since the epoch, UTC: years 999, 5, 0, -5 (astronomical), 12000.
    const qint64 times[] = {-30641760000LL, -62009366400LL, -62167219200LL, -62324985600LL, 316503676800LL};
    int kept = 0;
    for (const qint64 t : times) {
        SCOPED_TRACE(t);
        const QByteArray path = dir + "/f" + QByteArray::number(t);
        QFile f(QString::fromLocal8Bit(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        const timespec ts[2] = {{time_t(t), 5}, {time_t(t), 5}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), ts, 0), 0);
        struct stat st {};
        if (::stat(path.constData(), &st) != 0 || st.st_mtim.tv_sec != t)
            continue;  // the file system cut the time
        ++kept;
        const GtmServer::Result stat = server().runShell(QStringLiteral("stat -L -c '%y %s' -- ") + QString::fromLocal8Bit(path));
        ASSERT_EQ(stat.exitCode, 0) << stat.error.toStdString();
        const QByteArray fromJob =
            s.Evaluate("$$fs^%srv(\"" + path + "\",\"echo no-callout; echo E\",\"E\",1)");
        EXPECT_EQ(fromJob.toStdString(), stat.output.trimmed().toStdString());
    }
    EXPECT_EQ(s.Evaluate("oskxc"), "1");
    if (kept == 0)
        GTEST_SKIP() << "/dev/shm does not keep such times";
}

TEST(ServerUtf8, CountsBytesAndSplitsChunksAnywhere)
{
    std::unique_ptr<GtmServer> server;
    try {
        server = std::make_unique<GtmServer>(GtmServer::Options{true});
    } catch (const std::exception &e) {
        FAIL() << e.what();
    }
    TOskConnect s;
    server->connect(s);
    ASSERT_TRUE(s.Active());
    EXPECT_EQ(s.Evaluate("$zchset"), "UTF-8");

    const QByteArray text = "\xc3\xa4\xc3\xb6\xc3\xbc\xe2\x82\xac";  // four characters, nine bytes
    s.SetVariable("u", text);
    EXPECT_EQ(s.Evaluate("$l(u)_\",\"_$zl(u)_\",\"_u"), "4,9," + text);

    // 40,000 two-byte characters: the 32,000-byte chunks fall on character
    // boundaries or not, the bytes come back whole.
    QList<QByteArray> chunks;
    s.OnGroupRead = [&](TOskConnect &, const QByteArray &v, bool &) { chunks.append(v); };
    const QByteArray last = s.Evaluate("$tr($j(\"\",40000),\" \",\"\xc3\xa9\")");
    QByteArray whole;
    for (const QByteArray &c : chunks)
        whole += c;
    EXPECT_EQ(whole + last, QByteArray("\xc3\xa9").repeated(40000));
    s.OnGroupRead = nullptr;
    // A value with an odd byte count ending inside a character.
    s.SetVariable("odd", QByteArray("\xe2\x82\xac").repeated(10667));
    EXPECT_EQ(s.Evaluate("$zl(odd)"), "32001");

    QByteArray out;
    s.OnTerminalOutput = [&](TOskConnect &, const QByteArray &v) { out += v; };
    s.ExecuteTerminal("w u,! zsystem \"echo \xc3\xa9\"");
    EXPECT_EQ(out, text + "\n\xc3\xa9\n");
}
