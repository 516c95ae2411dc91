// Reading and saving routine files where the routine folder's path or its
// neighbours are unusual: quotes in the folder's path, temporary files that a
// killed save left behind.

#include "support/gtmserver.h"

#include "routine-core/compilecommands.h"
#include "routine-core/routinefiles.h"
#include "routine-core/routinequeries.h"
#include "session/oskconnect.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <memory>

namespace {

GtmServer::Result osk(int port, const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(OSK_TOOL), QStringList{QStringLiteral("--port"), QString::number(port)} + args);
    p.waitForFinished(60000);
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

bool putFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace

// A routine folder whose path holds ' and " is read as every other: the
// quotes are data (osk get and cat, the library's read the debugger and the
// editor use), as put, search and compile already take it.
TEST(RoutineReads, FolderWithQuotesIsReadLikeAnyOther)
{
    std::unique_ptr<GtmServer> server;
    try {
        server = std::make_unique<GtmServer>();
    } catch (const std::exception &e) {
        FAIL() << e.what();
    }
    const QString folder = QStringLiteral("q'u\"o");
    const QString dir = server->envDir() + QLatin1Char('/') + folder + QLatin1Char('/');
    ASSERT_TRUE(QDir().mkpath(dir));
    const QByteArray text = "QUOTED ; in a folder with quotes\n w \"it's\"\n q\n";
    ASSERT_TRUE(putFile(dir + QStringLiteral("QUOTED.m"), text));
    // The folder goes on the jobs' routine path (source and objects in it).
    QFile conf(server->envDir() + QStringLiteral("/oskel.conf"));
    ASSERT_TRUE(conf.open(QIODevice::ReadOnly));
    QByteArray settings = conf.readAll();
    conf.close();
    const qsizetype end = settings.indexOf('\n', settings.indexOf("\nroutines=") + 1);
    ASSERT_GT(end, 0);
    settings.insert(end, " " + folder.toUtf8() + "(" + folder.toUtf8() + ")");
    ASSERT_TRUE(putFile(conf.fileName(), settings));
    ASSERT_NO_THROW(server->restart());

    TOskConnect session;
    server->connect(session);
    ASSERT_TRUE(session.Active());
    ASSERT_EQ(GetRoutineDirectory(session, "QUOTED"), dir.toUtf8()) << session.Evaluate("$zro").toStdString();

    GtmServer::Result r = osk(server->port(), {QStringLiteral("get"), QStringLiteral("QUOTED")});
    EXPECT_EQ(r.exitCode, 0) << r.error.toStdString();
    EXPECT_EQ(r.output, text);
    r = osk(server->port(), {QStringLiteral("cat"), QStringLiteral("QUOTED")});
    EXPECT_EQ(r.exitCode, 0) << r.error.toStdString();
    EXPECT_TRUE(r.output.contains("in a folder with quotes")) << r.output.toStdString();

    EXPECT_EQ(ReadRoutineText(session, "QUOTED"), text);
    const TRoutineText read = ReadRoutineSource(session, "QUOTED", QByteArray());
    EXPECT_EQ(read.Location, dir.toUtf8());
    EXPECT_EQ(read.Lines, SplitRoutineText(text));
    EXPECT_TRUE(IsValidModStamp(read.Stamp));

    // The compiler (the debugger compiles before it runs) gets the name whole.
    QByteArray messages;
    EXPECT_NO_THROW(CompileRoutine(session, "QUOTED", QByteArray(), [&](const QByteArray &b) { messages += b; }));
    EXPECT_TRUE(messages.trimmed().isEmpty()) << messages.toStdString();
    QProcess debug;
    debug.start(QStringLiteral(OSK_TOOL), {QStringLiteral("--port"), QString::number(server->port()), QStringLiteral("debug"),
                                           QStringLiteral("D ^QUOTED"), QStringLiteral("--break"), QStringLiteral("^QUOTED:2")});
    debug.write("continue\n");
    debug.closeWriteChannel();
    ASSERT_TRUE(debug.waitForFinished(30000));
    const QByteArray out = debug.readAllStandardOutput();
    EXPECT_EQ(debug.exitCode(), 0) << debug.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains("stopped at QUOTED+1^QUOTED")) << out.toStdString();
    EXPECT_TRUE(out.contains("it's")) << out.toStdString();
}

// A save removes the temporary files an earlier save of the same routine left
// when its job was killed before the rename: regular files of exactly the
// name pattern, older than a minute. Fresh ones (a save may be writing
// them), other names, other routines' and links stay.
TEST(RoutineReads, SaveRemovesStaleTemporariesOfItsRoutine)
{
    // Through the call-out library where the build made one, and through the shell.
    for (const bool library : {true, false}) {
        SCOPED_TRACE(library ? "with the library" : "without the library");
        std::unique_ptr<GtmServer> server;
        try {
            GtmServer::Options options;
            options.statLibrary = library;
            server = std::make_unique<GtmServer>(options);
        } catch (const std::exception &e) {
            FAIL() << e.what();
        }
        const QString r1 = server->routineDirs()[0];
        QProcess make;
        make.start(QStringLiteral("bash"),
                   {QStringLiteral("-c"),
                    QStringLiteral("set -e; cd \"$1\"\n"
                                   "old() { printf 'x\\n' > \"$1\"; touch -d '-2 minutes' \"$1\"; }\n"
                                   "old HELLO.m.0123456789abcdef.tmp; old HELLO.m.00000000000000aa.tmp\n"
                                   "printf 'x\\n' > HELLO.m.fedcba9876543210.tmp\n"
                                   "old HELLO.m.0123456789ABCDEF.tmp; old HELLO.m.0123456789abcdef.tmpx\n"
                                   "old CALC.m.0123456789abcdef.tmp; old ../outside.txt\n"
                                   "ln -s ../outside.txt HELLO.m.00000000000000bb.tmp\n"
                                   "touch -h -d '-2 minutes' HELLO.m.00000000000000bb.tmp\n"),
                    QStringLiteral("bash"), r1});
        ASSERT_TRUE(make.waitForFinished(20000));
        ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();

        TOskConnect session;
        server->connect(session);
        ASSERT_TRUE(session.Active());
        const QByteArray stamp = WriteRoutineText(session, "HELLO", r1.toUtf8(), {"HELLO ; saved", " q"});
        EXPECT_TRUE(IsValidModStamp(stamp));

        for (const char *gone : {"HELLO.m.0123456789abcdef.tmp", "HELLO.m.00000000000000aa.tmp"})
            EXPECT_FALSE(QFileInfo::exists(r1 + QLatin1String(gone))) << gone;
        for (const char *kept : {"HELLO.m.fedcba9876543210.tmp", "HELLO.m.0123456789ABCDEF.tmp",
                                 "HELLO.m.0123456789abcdef.tmpx", "CALC.m.0123456789abcdef.tmp", "../outside.txt"})
            EXPECT_TRUE(QFileInfo::exists(r1 + QLatin1String(kept))) << kept;
        EXPECT_TRUE(QFileInfo(r1 + QStringLiteral("HELLO.m.00000000000000bb.tmp")).isSymLink());
        // Nothing else of the save is left beside the routine.
        const QStringList temporaries = QDir(r1).entryList({QStringLiteral("HELLO.m.*")}, QDir::Files | QDir::System);
        EXPECT_EQ(temporaries.size(), 4) << temporaries.join(QLatin1Char(' ')).toStdString();
        const bool byLibrary = library && !GtmServer::statLibraryPath().isEmpty();
        EXPECT_EQ(session.Evaluate("$g(oskxp)"), QByteArray(byLibrary ? "1" : "0"));
    }
}
