// A file's time and size as the server's M jobs take them: through the
// call-out library oskstat where the server has it, through stat in the job's
// shell where it has not. Both must give the text stat prints, so the stamps
// the client keeps compare equal whichever way a server took them.

#include "routine-core/routinefiles.h"
#include "session/mvalue.h"
#include "session/oskconnect.h"
#include "support/gtmserver.h"
#include "filebytes.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A zone with a half-hour offset and no daylight saving, known without tzdata:
// a library that printed UTC or dropped the minutes would differ from stat.
const char *const kZone = "IST-5:30";

// What stat prints for `path` (format '%y' or '%y %s'), without its line end,
// in kZone; empty when stat cannot read the file. No shell sees the path.
QByteArray StatText(const QString &path, const char *format)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TZ"), QString::fromLatin1(kZone));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("stat"), {QStringLiteral("-L"), QStringLiteral("-c"), QString::fromLatin1(format),
                                     QStringLiteral("--"), path});
    p.waitForFinished(10000);
    QByteArray out = p.readAllStandardOutput();
    if (out.endsWith('\n'))
        out.chop(1);
    return out;
}

// $$fs^%srv for `path` with the stat command a client sends for a job
// without the call-out.
QByteArray JobStatText(TOskConnect &session, const QByteArray &path, bool withSize)
{
    const QByteArray command = QByteArray("stat -L -c '") + (withSize ? "%y %s" : "%y") + "' -- " + ShellQuote(path)
                               + " 2>/dev/null; echo OSK-T-END";
    return session.Evaluate("$$fs^%srv(" + QuoteMString(path) + "," + QuoteMString(command) + ",\"OSK-T-END\","
                            + (withSize ? "1" : "0") + ")");
}

// A server of its own, started in kZone; the zone is put back for the test
// process afterwards.
std::unique_ptr<GtmServer> ServerInZone(GtmServer::Options options)
{
    const QByteArray old = qgetenv("TZ");
    const bool had = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", kZone);
    std::unique_ptr<GtmServer> server;
    try {
        server = std::make_unique<GtmServer>(options);
    } catch (const std::exception &e) {
        ADD_FAILURE() << "the server did not start: " << e.what();
    }
    if (had)
        qputenv("TZ", old);
    else
        qunsetenv("TZ");
    return server;
}

// Files of every kind the stamps meet, in `dir` (ends with "/"); returns their
// paths. The link's own time differs from its target's: stat -L reports the
// target's.
QStringList MakeFiles(const QString &dir)
{
    const QString script = QStringLiteral(
        "set -e; cd \"$1\"\n"
        "printf 'P ;plain\\n q\\n' > plain.m; touch -d '2021-06-07 08:09:10.123456789' plain.m\n"
        "printf 'x' > old.m; touch -d '1969-07-20 20:17:40.5' old.m\n"
        "printf 'late' > late.m; touch -d '2100-01-01 00:00:00' late.m\n"
        "printf 'odd' > \"$2\"; touch -d '2019-01-01 12:00:00.000000001' \"$2\"\n"
        "ln -s plain.m link.m; touch -h -d '2001-01-01' link.m\n"
        "ln -s gone.m dangling.m\n"
        "mkdir sub.m\n");
    const QString odd = QStringLiteral("a b'c\"d$HOME $(x)\ne.m");
    QProcess p;
    p.start(QStringLiteral("bash"), {QStringLiteral("-c"), script, QStringLiteral("bash"), dir, odd});
    p.waitForFinished(20000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QStringList paths;
    for (const QString &name : {QStringLiteral("plain.m"), QStringLiteral("old.m"), QStringLiteral("late.m"), odd,
                                QStringLiteral("link.m"), QStringLiteral("dangling.m"), QStringLiteral("missing.m"),
                                QStringLiteral("sub.m")})
        paths.append(dir + name);
    return paths;
}

// Every file's text from the job equals stat's, with and without the size,
// and the job took it the way `viaCallout` says.
void ExpectStatTexts(TOskConnect &session, const QStringList &paths, bool viaCallout)
{
    for (const QString &path : paths) {
        SCOPED_TRACE(path.toStdString());
        const QByteArray serverPath = path.toUtf8();
        EXPECT_EQ(JobStatText(session, serverPath, true).toStdString(), StatText(path, "%y %s").toStdString());
        EXPECT_EQ(JobStatText(session, serverPath, false).toStdString(), StatText(path, "%y").toStdString());
    }
    // A name with a NUL names no file, even where the bytes before it do.
    EXPECT_EQ(JobStatText(session, paths.first().toUtf8() + QByteArray("\0x", 2), true).toStdString(), "");
    EXPECT_EQ(session.Evaluate("$g(oskxc)"), viaCallout ? "1" : "0");
}

}  // namespace

// The table of files against three jobs: one with the call-out, one of a
// server set up without the library, and one whose call-out table names a
// library that is gone (its first call fails and the job turns to stat).
// Nothing but the way differs: the same texts, no error, the session goes on.
TEST(StatCallout, TheJobsTextIsStatsForEveryKindOfFileWithAndWithoutTheLibrary)
{
    if (GtmServer::statLibraryPath().isEmpty())
        GTEST_SKIP() << "the build made no call-out library (GT.M's gtmxc_types.h not found)";
    struct Case {
        const char *what;
        bool library;
        bool brokenTable;
    } cases[] = {
        {"with the library", true, false},
        {"without the library", false, false},
        {"with a table naming a missing library", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        GtmServer::Options options;
        options.statLibrary = c.library;
        const std::unique_ptr<GtmServer> server = ServerInZone(options);
        ASSERT_TRUE(server);
        const QString table = server->envDir() + QStringLiteral("/oskstat.xc");
        ASSERT_EQ(QFile::exists(table), c.library);
        if (c.brokenTable)
            PutFile(table, server->envDir().toUtf8() + "/gone/liboskstat.so\n"
                           "stat: void oskstat_stat(I:gtm_char_t*,I:gtm_int_t,O:gtm_char_t*[128])\n");
        const QString dir = server->envDir() + QStringLiteral("/files/");
        ASSERT_TRUE(QDir().mkpath(dir));
        const QStringList paths = MakeFiles(dir);
        TOskConnect session;
        server->connect(session);
        ASSERT_TRUE(session.Active());
        ExpectStatTexts(session, paths, c.library && !c.brokenTable);
        EXPECT_EQ(session.Evaluate("1+1"), "2");

        // The client's own reads: the stamp of a read and of the change
        // check are those of stat's time.
        const QByteArray location = dir.toUtf8();
        const QByteArray stamp = StampFromStatLine(StatText(dir + "plain.m", "%y"));
        ASSERT_FALSE(stamp.isEmpty());
        EXPECT_EQ(GetModStamp(session, "plain", location), stamp);
        const TRoutineText read = ReadRoutineSource(session, "plain", location);
        EXPECT_EQ(read.Stamp, stamp);
        EXPECT_EQ(read.Lines, (QList<QByteArray>{"P ;plain", " q"}));
        EXPECT_EQ(GetModStamp(session, "link", location), stamp);
        EXPECT_EQ(GetModStamp(session, "missing", location), QByteArray());
        // A save's stamp, taken by the save's own stat, equals the next
        // change check's.
        const QByteArray saved = WriteRoutineText(session, "plain", location, {"P ;saved", " q"});
        EXPECT_TRUE(IsValidModStamp(saved));
        EXPECT_EQ(GetModStamp(session, "plain", location), saved);
    }
}

// In UTF-8 mode the path reaches the library as the bytes of its characters.
TEST(StatCallout, AUtf8JobPassesTheNameAsItsBytes)
{
    if (GtmServer::statLibraryPath().isEmpty())
        GTEST_SKIP() << "the build made no call-out library (GT.M's gtmxc_types.h not found)";
    GtmServer::Options options;
    options.utf8 = true;
    const std::unique_ptr<GtmServer> server = ServerInZone(options);
    ASSERT_TRUE(server);
    const QString path = server->envDir() + QStringLiteral("/r1/Zé Ω.m");
    PutFile(path, "x\n");
    TOskConnect session;
    server->connect(session);
    ASSERT_TRUE(session.Active());
    ASSERT_EQ(session.Evaluate("$zchset"), "UTF-8");
    ExpectStatTexts(session, {path, path + QStringLiteral(".missing")}, true);
}
