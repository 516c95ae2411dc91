// osk with "-" for a file, against a real server: a routine saved from
// standard input, globals exported to standard output and imported back
// from standard input; exports into a FIFO, a device and a process
// substitution, which are written in place and stay what they are.

#include "support/gtmserver.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDir>

namespace {

// Runs the osk program against the fixture's server; each call puts "--port" and server().port()
// before the test's arguments, so tests pass only a subcommand and its arguments.
class OskStreams : public GtmServerTest {
protected:
    // The outcome of one run. exitCode stays -1 when osk did not start, did not finish within 60
    // s, or did not exit normally, so any check for 0 fails in those cases too.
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
        // The whole input is written, then standard input is closed, so an osk reading "-" sees
        // end of file. Without the close, such a command would wait until the 60-second limit.
        p.write(input);
        p.closeWriteChannel();
        if (!p.waitForFinished(60000)) {
            // On a timeout the process is killed and then waited for, so the QProcess is not
            // destroyed while osk still runs.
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
    // "-" in place of a file makes put read the routine from standard input; --dir picks the first
    // of the server's routine directories.
    const Run put = Osk({QStringLiteral("put"), QStringLiteral("ZZSTDIN"), QStringLiteral("-"), QStringLiteral("--dir"),
                         server().routineDirs().first()},
                        text);
    ASSERT_EQ(put.exitCode, 0) << put.err.constData();
    // put names the saved file, "ZZSTDIN.m", on standard output.
    EXPECT_TRUE(put.out.contains("ZZSTDIN.m ")) << put.out.constData();
    const Run get = Osk({QStringLiteral("get"), QStringLiteral("ZZSTDIN")});
    EXPECT_EQ(get.exitCode, 0) << get.err.constData();
    EXPECT_EQ(get.out, "ZZSTDIN ; from a pipe\n W \"piped\",!\n Q\n");
}

TEST_F(OskStreams, GlobalsGoOutToStandardOutputAndComeBackFromStandardInput)
{
    // The K first drops any ^ZZPIPE left by an earlier run, so the export holds exactly these two
    // nodes.
    ASSERT_EQ(Osk({QStringLiteral("exec"), QStringLiteral("K ^ZZPIPE S ^ZZPIPE(1)=\"one\",^ZZPIPE(\"a\",2)=\"b c\"")})
                  .exitCode,
              0);
    // With "-" as the target, the extract goes to standard output; the zwr layout gives one line
    // per node, such as ^ZZPIPE(1)="one".
    const Run exported = Osk({QStringLiteral("export-globals"), QStringLiteral("-"), QStringLiteral("^ZZPIPE"),
                              QStringLiteral("--layout"), QStringLiteral("zwr")});
    ASSERT_EQ(exported.exitCode, 0) << exported.err.constData();
    EXPECT_TRUE(exported.out.contains("^ZZPIPE(1)=\"one\"\n")) << exported.out.constData();
    EXPECT_TRUE(exported.out.contains("^ZZPIPE(\"a\",2)=\"b c\"\n")) << exported.out.constData();

    // The global is killed before the import, so the values eval finds can only have come from the
    // import.
    ASSERT_EQ(Osk({QStringLiteral("exec"), QStringLiteral("K ^ZZPIPE")}).exitCode, 0);
    // The exact exported bytes go back in as standard input.
    const Run imported = Osk({QStringLiteral("import-globals"), QStringLiteral("-")}, exported.out);
    ASSERT_EQ(imported.exitCode, 0) << imported.err.constData();
    const Run value = Osk({QStringLiteral("eval"), QStringLiteral("^ZZPIPE(1)_\"/\"_^ZZPIPE(\"a\",2)")});
    EXPECT_EQ(value.out, "one/b c\n") << value.err.constData();

    // Routines too: an export to standard output is the transfer file itself.
    const Run routines = Osk({QStringLiteral("export-routines"), QStringLiteral("-"), QStringLiteral("HELLO")});
    EXPECT_EQ(routines.exitCode, 0) << routines.err.constData();
    EXPECT_TRUE(routines.out.contains("HELLO ; The smallest routine")) << routines.out.constData();
}

// The type bits of what `path` names (links followed), 0 when it is missing.
mode_t FileType(const QString &path)
{
    // stat, unlike lstat, follows symbolic links, so a link reports the type of its target.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    // Masking with S_IFMT keeps only the type: a FIFO created 0600 gives S_IFIFO, and its
    // permission bits are dropped.
    return st.st_mode & S_IFMT;
}

TEST_F(OskStreams, ExportsWriteIntoAFifoAndAProcessSubstitutionInPlace)
{
    ASSERT_EQ(Osk({QStringLiteral("exec"), QStringLiteral("K ^ZZFIFO S ^ZZFIFO(1)=\"one\"")}).exitCode, 0);
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("export.fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // A reader on the FIFO, as a pipeline's next program would be.
    QProcess reader;
    // The reader starts before osk because opening a FIFO for writing blocks until some process
    // opens it for reading; with no reader, osk would hang.
    reader.start(QStringLiteral("cat"), {fifo});
    ASSERT_TRUE(reader.waitForStarted(10000));
    const Run exported = Osk({QStringLiteral("export-globals"), fifo, QStringLiteral("^ZZFIFO"), QStringLiteral("--layout"),
                              QStringLiteral("zwr")});
    EXPECT_EQ(exported.exitCode, 0) << exported.err.constData();
    // cat reaches end of file only once the writer has closed the FIFO, so cat finishing shows
    // that osk closed its end.
    if (!reader.waitForFinished(10000)) {
        reader.kill();
        reader.waitForFinished();
        ADD_FAILURE() << "the FIFO's reader got no end of file";
    }
    const QByteArray got = reader.readAllStandardOutput();
    EXPECT_TRUE(got.startsWith("GT.M MUPIP EXTRACT\n")) << got.constData();
    EXPECT_TRUE(got.endsWith("\n^ZZFIFO(1)=\"one\"\n")) << got.constData();
    // The path is still a FIFO, so osk wrote into it and did not replace it with a regular file.
    EXPECT_EQ(FileType(fifo), mode_t(S_IFIFO)) << "the FIFO stays a FIFO";
    // QDir::System lets the listing include the FIFO, and Hidden covers dot files; only
    // export.fifo is present, so no temporary or backup file was left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden), QStringList{"export.fifo"});

    // The shell's >(...) hands over /dev/fd/N, a pipe.
    const QString out = dir.filePath(QStringLiteral("substituted.ro"));
    QProcess bash;
    // The paths go in as $1 to $3 after the $0 placeholder "bash", so a path with spaces needs no
    // quoting inside the script text.
    bash.start(QStringLiteral("bash"),
               {QStringLiteral("-c"), QStringLiteral("\"$1\" --port \"$2\" export-routines >(cat > \"$3\") HELLO"),
                QStringLiteral("bash"), QStringLiteral(OSK_PROGRAM), QString::number(server().port()), out});
    ASSERT_TRUE(bash.waitForFinished(60000));
    EXPECT_EQ(bash.exitCode(), 0) << bash.readAllStandardError().constData();
    // The substituted cat ends on its own, soon after osk.
    QByteArray routines;
    // Polls up to 100 times, 50 ms apart (about 5 s), until the file ends with three CRLF pairs,
    // because cat may still be writing after bash has finished.
    for (int i = 0; i < 100 && !routines.endsWith("\r\n\r\n\r\n"); ++i) {
        QThread::msleep(50);
        QFile f(out);
        routines = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    EXPECT_TRUE(routines.contains("HELLO ; The smallest routine")) << routines.constData();
}

TEST_F(OskStreams, AnExportIntoAFullDeviceFailsAndLeavesTheDevice)
{
    const QString full = QStringLiteral("/dev/full");
    // /dev/full is a character device that refuses every write; the test is skipped where it is
    // missing or of another type.
    if (FileType(full) != S_IFCHR)
        GTEST_SKIP() << "no /dev/full character device here";
    const Run exported = Osk({QStringLiteral("export-globals"), full, QStringLiteral("^SIB"), QStringLiteral("--layout"),
                              QStringLiteral("zwr")});
    // The write failure gives exit status 1.
    EXPECT_EQ(exported.exitCode, 1);
    EXPECT_TRUE(exported.err.contains("Cannot write /dev/full: ")) << exported.err.constData();
    // No "Exported" report follows the failed write.
    EXPECT_FALSE(exported.err.contains("Exported")) << exported.err.constData();
    EXPECT_EQ(FileType(full), mode_t(S_IFCHR)) << "the device node stays";
}

// On a terminal osk cat colours the source, unless NO_COLOR is set.
TEST_F(OskStreams, CatColoursATerminalUnlessNoColorIsSet)
{
    for (const bool noColor : {false, true}) {
        SCOPED_TRACE(noColor ? "NO_COLOR=1" : "no NO_COLOR");
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Any inherited NO_COLOR is removed first, so the false round really runs without it.
        env.remove(QStringLiteral("NO_COLOR"));
        if (noColor)
            env.insert(QStringLiteral("NO_COLOR"), QStringLiteral("1"));
        p.setProcessEnvironment(env);
        // script(1) gives osk a terminal for its standard output.
        const QString command = QStringLiteral("'%1' --port %2 cat HELLO").arg(QStringLiteral(OSK_PROGRAM)).arg(server().port());
        // script's -q keeps it quiet, -e passes on the child's exit status and -c runs the
        // command; /dev/null discards the typescript.
        p.start(QStringLiteral("script"), {QStringLiteral("-qec"), command, QStringLiteral("/dev/null")});
        ASSERT_TRUE(p.waitForStarted(10000));
        // Standard input is closed so that script gets end of file on its input.
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished(60000));
        const QByteArray out = p.readAllStandardOutput();
        EXPECT_EQ(p.exitCode(), 0) << out.constData();
        EXPECT_TRUE(out.contains("The smallest routine")) << out.constData();
        // "\x1b[" starts an ANSI escape sequence; it must appear exactly when NO_COLOR is unset.
        EXPECT_EQ(out.contains("\x1b["), !noColor) << out.constData();
    }
}

} // namespace
