// osk tokens FILE, run as a program: the listing of a local file, and the exit
// status for a missing argument and an unreadable file.

#include "support/runprogram.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs the program whose path is built in as OSK_PROGRAM with the given arguments; the tests read
// the exit status, standard output and standard error from the RunResult.
RunResult RunOsk(const QStringList &args) { return RunProgram(QStringLiteral(OSK_PROGRAM), args); }

TEST(OskTokens, ListsEveryTokenOfEveryLineAsItStands)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("ROU.m"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The bytes hold a CRLF line end, an empty line, a tab before a dot level and a two-byte UTF-8
    // character, so the listing shows that each is kept as it stands.
    f.write("ROU ;x\r\n\n\t.W \"\xC3\xA9\"\n");
    f.close();

    const RunResult r = RunOsk({QStringLiteral("tokens"), path});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // One line per token: kind, attribute name and text, separated by tabs, with an empty line
    // after each source line. The CR LF stays inside its space token, and the empty source line
    // adds only its separating empty line.
    EXPECT_EQ(r.out, QByteArray("label\tLabel\tROU\nspace\tSpace\t \ncomment\tComment\t;x\nspace\tSpace\t\r\n\n"
                                "\n"
                                "space\tSpace\t\t\nsymbol\tSymbol\t.\nreserved\tReserved word\tW\n"
                                "space\tSpace\t \nstring\tString\t\"\xC3\xA9\"\n\n"));
}

TEST(OskTokens, UsageAndUnreadableFile)
{
    // With no file argument the program prints nothing on standard output, prints the usage on
    // standard error and exits with status 2.
    const RunResult none = RunOsk({QStringLiteral("tokens")});
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_TRUE(none.out.isEmpty());
    EXPECT_TRUE(none.err.contains("usage: osk tokens FILE")) << none.err.toStdString();

    // A path that cannot be read gives status 1, and the error message names that path.
    const RunResult missing = RunOsk({QStringLiteral("tokens"), QStringLiteral("/nonexistent/ROU.m")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.out.isEmpty());
    EXPECT_TRUE(missing.err.contains("/nonexistent/ROU.m")) << missing.err.toStdString();
}

}  // namespace
