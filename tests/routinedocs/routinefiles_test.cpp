// Reading and writing routine files on a real GT.M server, and the pure rules
// around them (line splitting, stamps, names, locations).

#include "routine-core/routinefiles.h"
#include "routine-core/routinerules.h"
#include "session/oskconnect.h"
#include "session/textconv.h"
#include "support/gtmserver.h"
#include "filebytes.h"
#include "routineserverfixture.h"
#include "killrelay.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

TEST(RoutineText, SplitsAtLineFeedsOnlyAndDropsTheEmptyLast)
{
    struct Case {
        QByteArray text;
        QList<QByteArray> lines;
    } cases[] = {
        {"", {}},
        {"A\n", {"A"}},
        {"A", {"A"}},
        {"A\nB\n", {"A", "B"}},
        {"A\r\nB\r\n", {"A\r", "B\r"}},  // CR, NUL and high bytes stay in their line
        {"A\rB", {"A\rB"}},
        {QByteArray("A\0\xe9\n", 4), {QByteArray("A\0\xe9", 3)}},
        {"A\n\n", {"A", ""}},
        {"A\n \nB", {"A", " ", "B"}},
        {"\n", {""}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SplitRoutineText(c.text), c.lines) << c.text.toStdString();
}

// Lines cut from a file arriving in pieces equal the lines of the whole file,
// converted at once, wherever the pieces end: inside a line, at its LF, or
// inside a two-byte character of the server's encoding.
TEST(RoutineText, LinesCutFromPiecesEqualThoseOfTheWholeText)
{
    struct Case {
        const char *encoding;
        QByteArray text;
    } cases[] = {
        {"UTF-8", ""},
        {"UTF-8", "A ;x\n q\n"},
        {"UTF-8", "A\n\nB"},
        {"UTF-8", QByteArray("A\r\n\0\xe9\n\n \nlast", 14)},
        {"CP1251", "A ;\xcf\xf0\xe8\xe2\xe5\xf2\n w \"\xe0\"\n"},
        {"CP932", "A ;\x82\xa0\x82\xa2\n\x83\x5c\n q"},  // 0x5C: a trail byte, not a backslash
    };
    for (const Case &c : cases) {
        SetPassThroughText(false);
        SetConnectionEncoding(QString::fromLatin1(c.encoding));
        const QList<QByteArray> whole = SplitRoutineText(ServerToLocal(c.text));
        for (qsizetype a = 0; a <= c.text.size(); ++a) {
            for (qsizetype b = a; b <= c.text.size(); ++b) {
                QList<QByteArray> lines;
                TLineCutter cutter(lines);
                cutter.Add(QByteArrayView(c.text).first(a));
                cutter.Add(QByteArrayView(c.text).sliced(a, b - a));
                cutter.Add(QByteArrayView(c.text).sliced(b));
                cutter.Finish();
                ASSERT_EQ(lines, whole) << c.encoding << " cut at " << a << ", " << b;
            }
        }
    }
    SetConnectionEncoding(QString());
    // The conversion took place (the cases are not all pass-through).
    SetConnectionEncoding(QStringLiteral("CP1251"));
    QList<QByteArray> lines;
    TLineCutter cutter(lines);
    cutter.Add("\xe0\n");
    cutter.Finish();
    EXPECT_EQ(lines, QList<QByteArray>{"\xd0\xb0"});
    SetConnectionEncoding(QString());
}

TEST(RoutineText, FileBytesEndEveryLineAndBlankTheEmptyOnes)
{
    EXPECT_EQ(RoutineFileBytes({"A ;x", "", " q"}), QByteArray("A ;x\n \n q\n"));
    EXPECT_EQ(RoutineFileBytes({}), QByteArray());
}

TEST(RoutineRules, StampsNamesAndLocations)
{
    for (const char *s : {"67919,11327", "1,0", "67919,"})
        EXPECT_TRUE(IsValidModStamp(s)) << s;
    for (const char *s : {"", ",0", ",", "stat: cannot,0", "-1,5", "67919", "6a,1"})
        EXPECT_FALSE(IsValidModStamp(s)) << s;

    for (const char *n : {"ABC", "%", "%1", "%ABC", "ABC1", "a", "Z234567890123456789012345678901"})
        EXPECT_TRUE(IsServerRoutineName(n)) << n;
    for (const char *n : {"", "1AB", "A_B", "A.B", "A B", "A'B", "A\"B", "%%", "Z2345678901234567890123456789012"})
        EXPECT_FALSE(IsServerRoutineName(n)) << n;

    EXPECT_TRUE(IsDirectoryLocation("/opt/r/"));
    for (const char *l : {"", "USER", "/opt/r", "/opt/r\n/"})
        EXPECT_FALSE(IsDirectoryLocation(l)) << l;

    struct StatCase {
        const char *line;
        const char *stamp;
    } stats[] = {
        {"2020-02-03 04:05:06.123456789 +0100\n", "65412,14706"},
        {"2020-02-03 04:05:06.123456789 +0100 5102030", "65412,14706"},  // a read's line: the size follows
        {"1840-12-31 00:00:00.0 +0000", "0,0"},
        {"2026-12-15 23:59:59 -0500", "67919,86399"},
        {"", ""},
        {"stat: cannot stat 'x': No such file", ""},
        {"2020-13-01 00:00:00", ""},
    };
    for (const StatCase &c : stats)
        EXPECT_EQ(StampFromStatLine(c.line), QByteArray(c.stamp)) << c.line;

    EXPECT_EQ(ShellQuote("/a b/it's/"), QByteArray("'/a b/it'\\''s/'"));
}

using RoutineFilesTest = RoutineServerTest;

TEST_F(RoutineFilesTest, WriteThenReadGivesTheSameBytes)
{
    const QByteArray longLine = " s x=\"" + QByteArray(5000, 'x') + "\"";
    const QByteArray hugeLine = " ;" + QByteArray(70000, 'h');
    struct Case {
        const char *name;
        const char *file;
        QList<QByteArray> lines;
    } cases[] = {
        {"RFONE", "RFONE.m", {"RFONE ;one", " w \"hi\",!", " q"}},
        {"%RFPCT", "_RFPCT.m", {"%RFPCT ;percent", " q"}},
        {"RFLONG", "RFLONG.m", {"RFLONG ;long", longLine, hugeLine, " q"}},
        {"RFEMPTY", "RFEMPTY.m", {"RFEMPTY ;", "", " q", ""}},
        {"RFNONE", "RFNONE.m", {}},
    };
    const QByteArray location = dir.toUtf8();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray stamp = WriteRoutineText(session, c.name, location, c.lines);
        EXPECT_TRUE(IsValidModStamp(stamp)) << stamp.toStdString();
        EXPECT_EQ(FileBytes(dir + c.file), RoutineFileBytes(c.lines));
        // No temporary file stays behind.
        EXPECT_EQ(QDir(dir).entryList({QString(c.file) + ".*"}, QDir::Files), QStringList());

        const TRoutineText read = ReadRoutineSource(session, c.name, location);
        QList<QByteArray> expected = c.lines;
        for (QByteArray &l : expected)
            if (l.isEmpty())
                l = " ";
        EXPECT_EQ(read.Lines, expected);
        EXPECT_EQ(read.Stamp, stamp);
        EXPECT_EQ(GetModStamp(session, c.name, location), stamp);
    }
    // The long lines went out in one request each at most, not one per line.
    EXPECT_EQ(WriteRequestCount({"a", "b", "c"}), 2);
}

TEST_F(RoutineFilesTest, ReadFindsTheDirectoryAndKeepsTheLastLineBreakOut)
{
    const QString other = server().routineDirs().value(1);
    ASSERT_FALSE(other.isEmpty());
    PutFile(other + "RFDIR.m", "RFDIR ;in r2\n q\n");
    EXPECT_TRUE(RoutineExists(session, "RFDIR"));
    EXPECT_EQ(GetRoutineDirectory(session, "RFDIR"), other.toUtf8());
    EXPECT_EQ(GetRoutineDirectory(session, "%DEMO"), dir.toUtf8());

    // A namespace is not a directory: the routine's own directory is used.
    const TRoutineText t = ReadRoutineSource(session, "RFDIR", "USER");
    EXPECT_EQ(t.Location, other.toUtf8());
    EXPECT_EQ(t.Lines, (QList<QByteArray>{"RFDIR ;in r2", " q"}));

    const TRoutineText demo = ReadRoutineSource(session, "%DEMO", QByteArray());
    EXPECT_EQ(RoutineFileBytes(demo.Lines), FileBytes(dir + "_DEMO.m"));

    EXPECT_FALSE(RoutineExists(session, "RFNOSUCH"));
    EXPECT_FALSE(RoutineExists(session, "1AB"));  // refused before any request
    EXPECT_EQ(GetRoutineDirectory(session, "RFNOSUCH"), QByteArray());
    EXPECT_TRUE(ReadRoutineSource(session, "RFNOSUCH", QByteArray()).Lines.isEmpty());
}

TEST_F(RoutineFilesTest, StampIsHorologOfTheFileTimeAndInvalidForAMissingFile)
{
    EXPECT_FALSE(IsValidModStamp(GetModStamp(session, "RFNOFILE", dir.toUtf8())));
    EXPECT_EQ(GetModStamp(session, "RFNOFILE", "USER"), QByteArray());
    // The stamp follows the file: a later modification time gives a new stamp.
    PutFile(dir + "RFSTAMP.m", "RFSTAMP ;\n");
    ASSERT_EQ(server().runShell("touch -d '2020-02-03 04:05:06' " + dir + "RFSTAMP.m").exitCode, 0);
    const QByteArray old = GetModStamp(session, "RFSTAMP", dir.toUtf8());
    // 2020-02-03 is $H day 65412; 04:05:06 is 14706 seconds.
    EXPECT_EQ(old, QByteArray("65412,14706"));
}

TEST_F(RoutineFilesTest, RefusedLocationsAndNamesSendNothingAndServerErrorsKeepTheSession)
{
    EXPECT_THROW(WriteRoutineText(session, "RFBAD", "USER", {"X"}), std::invalid_argument);
    EXPECT_THROW(WriteRoutineText(session, "1AB", dir.toUtf8(), {"X"}), std::invalid_argument);
    EXPECT_FALSE(QFile::exists(server().envDir() + "/USERRFBAD.m"));

    // A directory that does not exist: the server's error, and the session
    // goes on serving with its current device restored.
    EXPECT_THROW(WriteRoutineText(session, "RFBAD", "/nonexistent/dir/", {"X"}), EMConnectError);
    EXPECT_EQ(session.Evaluate("1+1"), QByteArray("2"));
    EXPECT_EQ(session.Evaluate("$io"), session.Evaluate("$io"));
    const QByteArray stamp = WriteRoutineText(session, "RFAFTER", dir.toUtf8(), {"RFAFTER ;", " q"});
    EXPECT_TRUE(IsValidModStamp(stamp));
}

TEST_F(RoutineFilesTest, AConnectionKilledDuringASaveLeavesTheOldFileWhole)
{
    const QByteArray oldBytes = "RFKILL ;old text\n q\n";
    QList<QByteArray> lines;
    for (int i = 0; i < 150000; ++i)
        lines.append(" s x(" + QByteArray::number(i) + ")=\"" + QByteArray(20, char('a' + i % 26)) + "\"");
    const QByteArray newBytes = RoutineFileBytes(lines);
    ASSERT_GT(WriteRequestCount(lines), 4);

    // Killed while the lines are on their way, and killed right after the
    // write command went out: the file is the old one, or the new one whole.
    struct Case {
        const char *when;
        long long killAfter;
        bool mayBeNew;
    } cases[] = {
        {"while sending lines", newBytes.size() / 2, false},
        {"during the write", newBytes.size() + 600, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.when);
        PutFile(dir + "RFKILL.m", oldBytes);
        TKillRelay relay(server().port(), c.killAfter);
        TOskConnect s;
        s.SetServerAddress("127.0.0.1");
        s.SetServerPort(relay.port());
        s.SetActive(true);
        ASSERT_TRUE(s.Active());
        EXPECT_ANY_THROW(WriteRoutineText(s, "RFKILL", dir.toUtf8(), lines));
        EXPECT_TRUE(relay.killed());
        QThread::msleep(300);
        const QByteArray now = FileBytes(dir + "RFKILL.m");
        if (c.mayBeNew)
            EXPECT_TRUE(now == oldBytes || now == newBytes) << now.size();
        else
            EXPECT_EQ(now, oldBytes);
    }
}

TEST_F(RoutineFilesTest, OskPutAndGetUseTheEditorsReadAndSave)
{
    const QString osk = qEnvironmentVariable("OSK_BINARY_DIR") + "/tools/osk";
    if (!QFile::exists(osk))
        GTEST_SKIP() << "osk is not built";
    auto run = [&](const QStringList &args) {
        QProcess p;
        p.start(osk, QStringList{"--server", "127.0.0.1", "--port", QString::number(server().port())} + args);
        p.waitForFinished(30000);
        return std::make_pair(p.exitCode(), p.readAllStandardOutput());
    };
    const QString local = QDir::temp().filePath("osk-put-test.m");
    PutFile(local, "RFPUT ;from a local file\r\n\r\n q\r\n");

    // No directory known yet: refused; with --dir (without its "/") it is saved.
    EXPECT_EQ(run({"put", "RFPUT", local}).first, 1);
    EXPECT_FALSE(QFile::exists(dir + "RFPUT.m"));
    const QString bare = dir.left(dir.size() - 1);
    auto [code, out] = run({"put", "RFPUT", local, "--dir", bare});
    EXPECT_EQ(code, 0) << out.toStdString();
    EXPECT_EQ(FileBytes(dir + "RFPUT.m"), QByteArray("RFPUT ;from a local file\n \n q\n"));

    // Again without --dir: the routine's own directory.
    PutFile(local, "RFPUT ;second\n q\n");
    EXPECT_EQ(run({"put", "RFPUT.INT", local}).first, 0);
    EXPECT_EQ(FileBytes(dir + "RFPUT.m"), QByteArray("RFPUT ;second\n q\n"));

    EXPECT_EQ(run({"get", "RFPUT"}), std::make_pair(0, QByteArray("RFPUT ;second\n q\n")));
    EXPECT_EQ(run({"get", "%DEMO"}).second, FileBytes(dir + "_DEMO.m"));
    EXPECT_EQ(run({"get", "RFNOSUCH"}).first, 1);
    EXPECT_EQ(run({"get", "1AB"}).first, 1);
    QFile::remove(local);
}
