// osk with "-" for a file, against a real server: a routine saved from
// standard input, globals exported to standard output and imported back
// from standard input.

#include "support/gtmserver.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

class OskStreams : public GtmServerTest {
protected:
    struct Run {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };
    Run Osk(const QStringList &args, const QByteArray &input = QByteArray())
    {
        QProcess p;
        p.start(QStringLiteral(OSK_PROGRAM),
                QStringList{QStringLiteral("--port"), QString::number(server().port())} + args);
        Run r;
        if (!p.waitForStarted(10000)) {
            ADD_FAILURE() << "osk did not start";
            return r;
        }
        p.write(input);
        p.closeWriteChannel();
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "osk did not finish";
            return r;
        }
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }
};

TEST_F(OskStreams, PutReadsTheRoutineFromStandardInput)
{
    const QByteArray text = "ZZSTDIN ; from a pipe\r\n W \"piped\",!\n Q\n";
    const Run put = Osk({QStringLiteral("put"), QStringLiteral("ZZSTDIN"), QStringLiteral("-"), QStringLiteral("--dir"),
                         server().routineDirs().first()},
                        text);
    ASSERT_EQ(put.exitCode, 0) << put.err.constData();
    EXPECT_TRUE(put.out.contains("ZZSTDIN.m ")) << put.out.constData();
    const Run get = Osk({QStringLiteral("get"), QStringLiteral("ZZSTDIN")});
    EXPECT_EQ(get.exitCode, 0) << get.err.constData();
    EXPECT_EQ(get.out, "ZZSTDIN ; from a pipe\n W \"piped\",!\n Q\n");
}

TEST_F(OskStreams, GlobalsGoOutToStandardOutputAndComeBackFromStandardInput)
{
    ASSERT_EQ(Osk({QStringLiteral("exec"), QStringLiteral("K ^ZZPIPE S ^ZZPIPE(1)=\"one\",^ZZPIPE(\"a\",2)=\"b c\"")})
                  .exitCode,
              0);
    const Run exported = Osk({QStringLiteral("export-globals"), QStringLiteral("-"), QStringLiteral("^ZZPIPE"),
                              QStringLiteral("--layout"), QStringLiteral("zwr")});
    ASSERT_EQ(exported.exitCode, 0) << exported.err.constData();
    EXPECT_TRUE(exported.out.contains("^ZZPIPE(1)=\"one\"\n")) << exported.out.constData();
    EXPECT_TRUE(exported.out.contains("^ZZPIPE(\"a\",2)=\"b c\"\n")) << exported.out.constData();

    ASSERT_EQ(Osk({QStringLiteral("exec"), QStringLiteral("K ^ZZPIPE")}).exitCode, 0);
    const Run imported = Osk({QStringLiteral("import-globals"), QStringLiteral("-")}, exported.out);
    ASSERT_EQ(imported.exitCode, 0) << imported.err.constData();
    const Run value = Osk({QStringLiteral("eval"), QStringLiteral("^ZZPIPE(1)_\"/\"_^ZZPIPE(\"a\",2)")});
    EXPECT_EQ(value.out, "one/b c\n") << value.err.constData();

    // Routines too: an export to standard output is the transfer file itself.
    const Run routines = Osk({QStringLiteral("export-routines"), QStringLiteral("-"), QStringLiteral("HELLO")});
    EXPECT_EQ(routines.exitCode, 0) << routines.err.constData();
    EXPECT_TRUE(routines.out.contains("HELLO ; The smallest routine")) << routines.out.constData();
}

// On a terminal osk cat colours the source, unless NO_COLOR is set.
TEST_F(OskStreams, CatColoursATerminalUnlessNoColorIsSet)
{
    for (const bool noColor : {false, true}) {
        SCOPED_TRACE(noColor ? "NO_COLOR=1" : "no NO_COLOR");
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("NO_COLOR"));
        if (noColor)
            env.insert(QStringLiteral("NO_COLOR"), QStringLiteral("1"));
        p.setProcessEnvironment(env);
        // script(1) gives osk a terminal for its standard output.
        const QString command = QStringLiteral("'%1' --port %2 cat HELLO").arg(QStringLiteral(OSK_PROGRAM)).arg(server().port());
        p.start(QStringLiteral("script"), {QStringLiteral("-qec"), command, QStringLiteral("/dev/null")});
        ASSERT_TRUE(p.waitForStarted(10000));
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished(60000));
        const QByteArray out = p.readAllStandardOutput();
        EXPECT_EQ(p.exitCode(), 0) << out.constData();
        EXPECT_TRUE(out.contains("The smallest routine")) << out.constData();
        EXPECT_EQ(out.contains("\x1b["), !noColor) << out.constData();
    }
}

} // namespace
