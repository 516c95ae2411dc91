// osk routines and osk cat against the private server.

#include "support/gtmserver.h"

#include <QFile>
#include <QProcess>

namespace {

// Runs the OSK_TOOL program directly, without a shell, with --port first. It waits up to 60
// seconds and returns the exit code and both streams.
GtmServer::Result osk(int port, const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(OSK_TOOL), QStringList{QStringLiteral("--port"), QString::number(port)} + args);
    p.waitForFinished(60000);
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

}  // namespace

class OskRoutines : public GtmServerTest {};

TEST_F(OskRoutines, ListsAndPrintsRoutines)
{
    // The pattern list mixes ';' and ',' as separators and uses '*' as a wildcard. The result is
    // one routine per line: HELLO from H*, %DEMO from %DEM*, and ZZLAST from ZZ*.
    GtmServer::Result r = osk(server().port(), {QStringLiteral("routines"), QStringLiteral("H*;%DEM*,ZZ*")});
    EXPECT_EQ(r.exitCode, 0) << r.error.toStdString();
    EXPECT_EQ(r.output, "HELLO\n%DEMO\nZZLAST\n");

    r = osk(server().port(), {QStringLiteral("routines")});
    EXPECT_TRUE(r.output.contains("\nCALC\n") && r.output.contains("\n%RSEL\n")) << r.output.left(200).toStdString();

    // %DEMO is stored as _DEMO.m, so cat of %DEMO.INT must return that file's bytes unchanged.
    QFile f(server().routineDirs()[0] + QStringLiteral("_DEMO.m"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    r = osk(server().port(), {QStringLiteral("cat"), QStringLiteral("%DEMO.INT")});
    EXPECT_EQ(r.exitCode, 0) << r.error.toStdString();
    EXPECT_EQ(r.output, f.readAll());

    const QString marker = server().envDir() + QStringLiteral("/injected");
    // A name that carries a shell command is refused as a routine name with exit code 1. The
    // absent marker file shows the command did not run.
    r = osk(server().port(), {QStringLiteral("cat"), QStringLiteral("A;touch ") + marker});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.error.contains("is not valid routine name")) << r.error.toStdString();
    EXPECT_FALSE(QFile::exists(marker));

    // An unknown routine gives exit code 1 and writes nothing to standard output.
    r = osk(server().port(), {QStringLiteral("cat"), QStringLiteral("NOSUCH")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.output.isEmpty());
}
