// What routine files survive against a real GT.M server: any byte in a
// routine, a killed server job during an import, a full disk, a save over a
// symbolic link or a file with its own permission bits, a link planted where
// the compile output used to go, and directory names GT.M would expand.

#include "routine-core/compilecommands.h"
#include "routine-core/routinefiles.h"
#include "routine-core/searchfiles.h"
#include "session/oskconnect.h"
#include "session/textconv.h"
#include "support/gtmserver.h"
#include "support/runprogram.h"
#include "transfer/routinetransfer.h"
#include "filebytes.h"
#include "routineserverfixture.h"
#include "killrelay.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString Osk()
{
    return qEnvironmentVariable("OSK_BINARY_DIR") + "/tools/osk";
}

// Files in `dir` that a save may have left behind.
QStringList TemporaryFiles(const QString &dir)
{
    return QDir(dir).entryList({"*.tmp", "*.m.*"}, QDir::Files | QDir::Hidden);
}

// A routine transfer file (ANSI flavour) holding `routines` (name, lines).
QByteArray TransferFile(const QList<std::pair<QByteArray, QList<QByteArray>>> &routines)
{
    QByteArray file = "Saved by a test ~Format=ANSI.S~\r\nheader\r\n";
    for (const auto &[name, lines] : routines) {
        file += name + "^INT\r\n";
        for (const QByteArray &l : lines)
            file += l + "\r\n";
        file += "\r\n";
    }
    return file + "\r\n";
}

}  // namespace

class RoutineSafetyTest : public RoutineServerTest {
protected:
    RunResult RunOsk(const QStringList &args)
    {
        return RunProgram(Osk(), QStringList{"--server", "127.0.0.1", "--port", QString::number(server().port())} + args);
    }
};

TEST_F(RoutineSafetyTest, EveryByteOfARoutineReadsAndSavesBackAndTheNextReplyIsRight)
{
    // NUL, a CR inside a line, a CR before LF, bytes above 127, a long line.
    QByteArray bytes = "RFBYTE ;";
    bytes += '\0';
    bytes += "nul\n s x=\"a\rb\"\r\n s y=\"\xe9\xff\x80\"\n ;" + QByteArray(40000, 'z') + "\n q\n";
    PutFile(dir + "RFBYTE.m", bytes);

    const TRoutineText text = ReadRoutineSource(session, "RFBYTE", dir.toUtf8());
    ASSERT_EQ(text.Lines.size(), 5);
    EXPECT_EQ(text.Lines[0], QByteArray("RFBYTE ;\0nul", 12));
    EXPECT_EQ(text.Lines[1], QByteArray(" s x=\"a\rb\"\r"));
    EXPECT_TRUE(IsValidModStamp(text.Stamp));
    // The session is in step: the next replies belong to their requests.
    EXPECT_EQ(session.Evaluate("100+1"), QByteArray("101"));
    EXPECT_EQ(session.Evaluate("100+2"), QByteArray("102"));

    PutFile(dir + "RFBYTE.m", "RFBYTE ;other\n");
    WriteRoutineText(session, "RFBYTE", dir.toUtf8(), text.Lines);
    EXPECT_EQ(FileBytes(dir + "RFBYTE.m"), bytes);
    EXPECT_EQ(session.Evaluate("100+3"), QByteArray("103"));

    // osk get prints the text (in local UTF-8: the server's high bytes are
    // converted as the programs convert them); osk put stores a local file
    // (a CR LF line end becomes LF, a CR inside a line stays).
    const RunResult got = RunOsk({"get", "RFBYTE"});
    EXPECT_EQ(got.exitCode, 0) << got.err.toStdString();
    EXPECT_EQ(got.out, ServerToLocal(bytes));
    QTemporaryDir local;
    QByteArray in = "RFPUTB ;";
    in += '\0';
    in += "x\r y\xc3\xa9\r\n q\r\n";
    PutFile(local.filePath("in.m"), in);
    QByteArray stored = in;
    stored.replace("\r\n", "\n");
    const RunResult put = RunOsk({"put", "RFPUTB", local.filePath("in.m"), "--dir", dir});
    EXPECT_EQ(put.exitCode, 0) << put.err.toStdString();
    EXPECT_EQ(FileBytes(dir + "RFPUTB.m"), LocalToServer(stored));
    EXPECT_TRUE(FileBytes(dir + "RFPUTB.m").contains("x\r y\xe9\n"));
    EXPECT_EQ(RunOsk({"get", "RFPUTB"}).out, stored);
}

TEST_F(RoutineSafetyTest, ARoutineLargerThanAnOrdinaryReplyReadsAndSavesWhole)
{
    // A routine file may be far larger than the session allows an ordinary
    // reply to be; its read streams past that limit and leaves it as it was.
    QByteArray bytes = "RFBIG ;large\n";
    for (int i = 0; bytes.size() < 3 * session.ReplyLimit(); ++i)
        bytes += " s x(" + QByteArray::number(i) + ")=\"" + QByteArray(60, 'a' + i % 26) + "\"\n";
    bytes += " q\n";
    PutFile(dir + "RFBIG.m", bytes);
    const qsizetype limit = session.ReplyLimit();

    const TRoutineText text = ReadRoutineSource(session, "RFBIG", dir.toUtf8());
    EXPECT_EQ(session.ReplyLimit(), limit);
    ASSERT_TRUE(session.Active());
    EXPECT_EQ(text.Lines.join('\n') + '\n', bytes);

    PutFile(dir + "RFBIG.m", "RFBIG ;other\n");
    WriteRoutineText(session, "RFBIG", dir.toUtf8(), text.Lines);
    EXPECT_EQ(FileBytes(dir + "RFBIG.m"), bytes);
    EXPECT_EQ(session.Evaluate("100+1"), QByteArray("101"));
}

namespace {

// A save keeps the old file's bits, owner and group, writes through a link
// to its target, and gives a new file the usual mode; `envDir` holds no
// routine directory.
void CheckSaveKeepsModeOwnerAndLinks(TOskConnect &session, const QString &dir, const QString &envDir)
{
    PutFile(dir + "RFMODE.m", "RFMODE ;old\n");
    ASSERT_EQ(::chmod(QFile::encodeName(dir + "RFMODE.m").constData(), 0640), 0);
    WriteRoutineText(session, "RFMODE", dir.toUtf8(), {"RFMODE ;new", " q"});
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(dir + "RFMODE.m").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(FileBytes(dir + "RFMODE.m"), QByteArray("RFMODE ;new\n q\n"));
    // Owner and group are kept too when only they differ from the new file's
    // (root may give the file away).
    if (::geteuid() == 0) {
        ASSERT_EQ(::chmod(QFile::encodeName(dir + "RFMODE.m").constData(), 0644), 0);
        ASSERT_EQ(::chown(QFile::encodeName(dir + "RFMODE.m").constData(), 65534, 65534), 0);
        const QByteArray stamp = WriteRoutineText(session, "RFMODE", dir.toUtf8(), {"RFMODE ;owned", " q"});
        ASSERT_EQ(::stat(QFile::encodeName(dir + "RFMODE.m").constData(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
        EXPECT_EQ(st.st_mode & 07777, 0644u);
        EXPECT_EQ(GetModStamp(session, "RFMODE", dir.toUtf8()), stamp);

        // Another group alone, with bits the new file would not get.
        ASSERT_EQ(::chown(QFile::encodeName(dir + "RFMODE.m").constData(), 0, 65534), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(dir + "RFMODE.m").constData(), 0640), 0);
        const QByteArray grouped = WriteRoutineText(session, "RFMODE", dir.toUtf8(), {"RFMODE ;grouped", " q"});
        ASSERT_EQ(::stat(QFile::encodeName(dir + "RFMODE.m").constData(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_gid, 65534u);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(FileBytes(dir + "RFMODE.m"), QByteArray("RFMODE ;grouped\n q\n"));
        EXPECT_EQ(GetModStamp(session, "RFMODE", dir.toUtf8()), grouped);
    }

    // A routine file linked to a shared file: the link stays, the shared file
    // (and so every name of it) gets the new text, with its own mode.
    const QString shared = envDir + "/shared";
    ASSERT_TRUE(QDir().mkpath(shared));
    PutFile(shared + "/RFLINK.m", "RFLINK ;shared old\n");
    ASSERT_EQ(::chmod(QFile::encodeName(shared + "/RFLINK.m").constData(), 0604), 0);
    QFile::remove(dir + "RFLINK.m");
    ASSERT_TRUE(QFile::link(shared + "/RFLINK.m", dir + "RFLINK.m"));
    const QByteArray stamp = WriteRoutineText(session, "RFLINK", dir.toUtf8(), {"RFLINK ;shared new", " q"});
    EXPECT_TRUE(QFileInfo(dir + "RFLINK.m").isSymLink());
    EXPECT_EQ(FileBytes(shared + "/RFLINK.m"), QByteArray("RFLINK ;shared new\n q\n"));
    ASSERT_EQ(::stat(QFile::encodeName(shared + "/RFLINK.m").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    // The stamp is the target's, as the change check reads it.
    EXPECT_EQ(GetModStamp(session, "RFLINK", dir.toUtf8()), stamp);
    EXPECT_EQ(TemporaryFiles(dir), QStringList());
    EXPECT_EQ(TemporaryFiles(shared), QStringList());

    // A new routine file gets the usual mode, not the temporary file's.
    WriteRoutineText(session, "RFFRESH", dir.toUtf8(), {"RFFRESH ;", " q"});
    ASSERT_EQ(::stat(QFile::encodeName(dir + "RFFRESH.m").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0444, 0444u);
}

}  // namespace

TEST_F(RoutineSafetyTest, ASaveKeepsThePermissionBitsAndWritesThroughASymbolicLink)
{
    CheckSaveKeepsModeOwnerAndLinks(session, dir, server().envDir());
    // The steps after the write went through the call-out library where the
    // build made one (a job without it, or whose library failed, says 0).
    if (!GtmServer::statLibraryPath().isEmpty()) {
        EXPECT_EQ(session.Evaluate("$g(oskxp)"), QByteArray("1"));
    }
}

// The same saves on a server without the call-out library, through the shell.
TEST(RoutineSafetyWithoutLibrary, ASaveKeepsThePermissionBitsAndWritesThroughASymbolicLink)
{
    GtmServer::Options options;
    options.statLibrary = false;
    std::unique_ptr<GtmServer> server;
    try {
        server = std::make_unique<GtmServer>(options);
    } catch (const std::exception &e) {
        FAIL() << "the server did not start: " << e.what();
    }
    TOskConnect session;
    server->connect(session);
    ASSERT_TRUE(session.Active());
    CheckSaveKeepsModeOwnerAndLinks(session, server->routineDirs().value(0), server->envDir());
    EXPECT_EQ(session.Evaluate("$g(oskxp)"), QByteArray("0"));
}

TEST_F(RoutineSafetyTest, AFullDiskLeavesTheOldFileAndNoTemporaryFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    QTemporaryDir mount;
    const QString small = mount.path() + "/";
    if (server().runShell("mount -t tmpfs -o size=256k tmpfs '" + mount.path() + "'").exitCode != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    struct Unmount {
        QString path;
        ~Unmount() { ::system(("umount '" + path + "'").toLocal8Bit().constData()); }
    } unmount{mount.path()};

    QByteArray oldBytes = "RFFULL ;old\n";
    for (int i = 0; i < 400; ++i)
        oldBytes += " s x(" + QByteArray::number(i) + ")=\"old text of the routine\"\n";
    PutFile(small + "RFFULL.m", oldBytes);
    // Fill what is left but a little.
    server().runShell("head -c 10000000 /dev/zero > '" + small + "filler' 2>/dev/null; true");
    QList<QByteArray> lines;
    for (int i = 0; i < 3000; ++i)
        lines.append(" s y(" + QByteArray::number(i) + ")=\"new text, larger than the room left\"");

    try {
        WriteRoutineText(session, "RFFULL", small.toUtf8(), lines);
        ADD_FAILURE() << "the save reported success";
    } catch (const std::exception &e) {
        EXPECT_NE(std::string(e.what()).find("RFFULL"), std::string::npos) << e.what();
    }
    EXPECT_EQ(FileBytes(small + "RFFULL.m"), oldBytes);
    EXPECT_EQ(TemporaryFiles(small), QStringList());
    EXPECT_EQ(session.Evaluate("1+1"), QByteArray("2"));
}

TEST_F(RoutineSafetyTest, AServerJobKilledDuringAnImportLeavesEveryRoutineOldOrNewNeverAPart)
{
    QList<std::pair<QByteArray, QList<QByteArray>>> routines;
    for (int r = 1; r <= 6; ++r) {
        const QByteArray name = "RFIMP" + QByteArray::number(r);
        QList<QByteArray> lines{name + " ;new"};
        for (int i = 0; i < 6000; ++i)
            lines.append(" s x(" + QByteArray::number(i) + ")=\"" + QByteArray(30, char('a' + r)) + "\"");
        routines.append({name, lines});
    }
    const QByteArray transfer = TransferFile(routines);
    auto newBytes = [](const QList<QByteArray> &lines) {
        QByteArray b;
        for (const QByteArray &l : lines)
            b += l + '\n';
        return b;
    };

    // Kill points spread over the whole import, inside the lines and near the
    // write commands.
    for (const double at : {0.1, 0.35, 0.5, 0.68, 0.9}) {
        SCOPED_TRACE(at);
        for (const auto &[name, lines] : routines)
            PutFile(dir + name + ".m", name + " ;old\n q\n");
        TKillRelay relay(server().port(), qint64(transfer.size() * at));
        TOskConnect s;
        s.SetServerAddress("127.0.0.1");
        s.SetServerPort(relay.port());
        s.SetActive(true);
        ASSERT_TRUE(s.Active());
        QBuffer file;
        file.setData(transfer);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        TRoutineImportOptions options;
        options.Directory = dir.toUtf8();
        options.Compile = false;
        for (const auto &[name, lines] : routines)
            options.Selected.append(name);
        EXPECT_ANY_THROW(ImportRoutines(s, file, options));
        EXPECT_TRUE(relay.killed());
        QThread::msleep(300);
        for (const auto &[name, lines] : routines) {
            const QByteArray now = FileBytes(dir + name + ".m");
            EXPECT_TRUE(now == name + " ;old\n q\n" || now == newBytes(lines)) << name.toStdString() << " " << now.size();
        }
    }
}

TEST_F(RoutineSafetyTest, CompileOutputNeverGoesThroughALinkPlantedInTmp)
{
    // Another local user plants links at the names the compile output once
    // had, for the job that will compile; the files they point at stay whole.
    QTemporaryDir victims;
    const QByteArray job = session.Evaluate("$j");
    const QString planted = "/tmp/oskre" + QString::fromLatin1(job) + ".output";
    PutFile(victims.filePath("victim"), "precious\n");
    QFile::remove(planted);
    ASSERT_TRUE(QFile::link(victims.filePath("victim"), planted));
    struct Remove {
        QString path;
        ~Remove() { QFile::remove(path); }
    } remove{planted};

    QByteArray output;
    CompileRoutine(session, "BADCOMP", dir.toUtf8(), [&](const QByteArray &t) { output += t; });
    EXPECT_TRUE(output.contains("BADCOMP")) << output.toStdString();  // the compiler's messages arrive

    // The import wizard's compile takes the same way.
    QBuffer file;
    file.setData(TransferFile({{"RFCOMP", {"RFCOMP ;", " w \"x\" q"}}}));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    TRoutineImportOptions options;
    options.Directory = dir.toUtf8();
    options.Selected = {"RFCOMP"};
    const TRoutineImportResult result = ImportRoutines(session, file, options);
    EXPECT_EQ(result.Memo.value(0), QByteArray("Routine RFCOMP compiled successfully.")) << result.Memo.join('|').toStdString();

    EXPECT_EQ(FileBytes(victims.filePath("victim")), QByteArray("precious\n"));
    EXPECT_TRUE(QFileInfo(planted).isSymLink());
    EXPECT_EQ(session.Evaluate("1+1"), QByteArray("2"));
}

TEST_F(RoutineSafetyTest, DirectoryNamesThatGtmWouldExpandAreRefusedOnEveryPath)
{
    const QString base = server().envDir() + "/dollar";
    const QString target = base + "$HOME$$/";
    ASSERT_TRUE(QDir().mkpath(target));
    QTemporaryDir local;
    PutFile(local.filePath("in.m"), "RFDOL ;\n q\n");
    PutFile(local.filePath("x.ro"), TransferFile({{"RFDOL", {"RFDOL ;", " q"}}}));

    struct Case {
        const char *what;
        QStringList args;
    } cases[] = {
        {"put", {"put", "RFDOL", local.filePath("in.m"), "--dir", target}},
        {"import-routines", {"import-routines", local.filePath("x.ro"), "--dir", target}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = RunOsk(c.args);
        EXPECT_NE(r.exitCode, 0);
        EXPECT_TRUE(r.err.contains("\"$\"")) << r.err.toStdString();
        EXPECT_FALSE(r.out.contains("All done.")) << r.out.toStdString();
    }
    // Nothing was written, neither in the named directory nor where GT.M's
    // expansion would have led.
    EXPECT_EQ(QDir(target).entryList(QDir::Files | QDir::Hidden), QStringList());
    EXPECT_FALSE(QDir(base).exists());

    EXPECT_THROW(WriteRoutineText(session, "RFDOL", target.toUtf8(), {"RFDOL ;"}), std::invalid_argument);
    EXPECT_THROW(ReadRoutineSource(session, "RFDOL", target.toUtf8()), std::invalid_argument);
    EXPECT_THROW(CompileRoutine(session, "RFDOL", target.toUtf8(), {}), std::invalid_argument);
}

TEST_F(RoutineSafetyTest, ALongDirectoryPathReadsWritesAndCompiles)
{
    // GT.M limits a PIPE's command to 255 bytes, and a file name to 255:
    // a routine file whose stat command is longer than a PIPE's still works.
    QString deep = server().envDir() + "/" + QString(100, 'd') + "/";
    deep += QString(230 - deep.size() - 8, 'e') + "/";
    ASSERT_TRUE(QDir().mkpath(deep));
    ASSERT_GT(("stat -L -c %y -- '" + deep + "RFDEEP.m' 2>/dev/null").size(), 255);
    const QByteArray stamp = WriteRoutineText(session, "RFDEEP", deep.toUtf8(), {"RFDEEP ;", " q"});
    EXPECT_TRUE(IsValidModStamp(stamp));
    const TRoutineText read = ReadRoutineSource(session, "RFDEEP", deep.toUtf8());
    EXPECT_EQ(read.Lines, (QList<QByteArray>{"RFDEEP ;", " q"}));
    EXPECT_EQ(read.Stamp, stamp);
    QByteArray output;
    CompileRoutine(session, "RFDEEP", deep.toUtf8(), [&](const QByteArray &t) { output += t; });
    EXPECT_EQ(output, QByteArray());
}

TEST(RoutineSafetyUtf8, AServerInUtf8ModeReadsWritesAndSearchesEveryByte)
{
    std::unique_ptr<GtmServer> utf8;
    TOskConnect session;
    ASSERT_NO_FATAL_FAILURE(startUtf8Server(utf8, &session));
    // As opening a session on a UTF-8 server does: text passes unconverted.
    SetPassThroughText(true);
    struct Restore {
        ~Restore() { SetPassThroughText(false); }
    } restore;
    const QString dir = utf8->routineDirs().value(0);
    // Valid UTF-8, a NUL, and a byte that is no UTF-8 at all.
    QByteArray bytes = "RFUTF ; caf\xc3\xa9 \xe2\x82\xac\n s x=\"";
    bytes += '\0';
    bytes += "\xff\"\n q\n";
    PutFile(dir + "RFUTF.m", bytes);
    const TRoutineText text = ReadRoutineSource(session, "RFUTF", dir.toUtf8());
    EXPECT_EQ(RoutineFileBytes(text.Lines), bytes);
    PutFile(dir + "RFUTF.m", "RFUTF ;\n");
    WriteRoutineText(session, "RFUTF", dir.toUtf8(), text.Lines);
    EXPECT_EQ(FileBytes(dir + "RFUTF.m"), bytes);

    TRoutineSearch search;
    search.Text = QStringLiteral("CAF\u00c9");  // not ASCII: every line is read and matched here
    search.Mask = QStringLiteral("RFUTF");
    search.Types = {QStringLiteral("INT")};
    QStringList hits;
    SearchRoutines(session, search, [&](const QString &l) { hits.append(l); });
    EXPECT_EQ(hits, QStringList{QString::fromUtf8("File RFUTF.INT, line 1: RFUTF ; caf\xc3\xa9 \xe2\x82\xac")});
    EXPECT_EQ(session.Evaluate("$zchset"), QByteArray("UTF-8"));
}
