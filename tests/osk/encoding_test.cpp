// osk and the server's character set. On a server in UTF-8 mode text passes
// unchanged whatever the encoding of the profile, or of no profile, says:
// routines, terminal output, ZWR exports and searches keep every byte. On a
// server in M mode the encoding applies, and what it cannot represent is
// refused with the line named, unless replacement is asked for.

#include "support/gtmserver.h"

#include "session/textconv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Holds the result of one osk run. The code stays -1 when osk did not start, did not finish or did
// not exit normally, so a check against 0 or 1 fails instead of passing by default.
struct OskResult {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// Runs osk against `port` with the profiles stored in `configDir`; a
// non-empty `profile` is used instead of the port.
OskResult Osk(const QString &configDir, int port, const QString &profile, const QStringList &args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // OSK_CONFIG_DIR points osk at the test's temporary profile store, so profiles added here
    // never reach any other store and every fixture starts with none.
    env.insert(QStringLiteral("OSK_CONFIG_DIR"), configDir);
    // NO_COLOR is taken out so every run sees the same environment, whatever the shell running the
    // tests sets.
    env.remove(QStringLiteral("NO_COLOR"));
    p.setProcessEnvironment(env);
    // With a profile, the port argument plays no part, so callers reading through a profile pass
    // 0, as the CP1253 reads further down do.
    const QStringList where = profile.isEmpty()
                                  ? QStringList{QStringLiteral("--port"), QString::number(port)}
                                  : QStringList{QStringLiteral("--profile"), profile};
    p.start(QStringLiteral(OSK_PROGRAM), where + args);
    OskResult r;
    // A start or finish failure is reported as a non-fatal failure and returns the default result
    // with code -1, so the caller's own checks also fail and add their context.
    if (!p.waitForStarted(10000)) {
        ADD_FAILURE() << "osk did not start";
        return r;
    }
    // Standard input is closed at once, so a command that reads it sees end-of-file instead of
    // blocking until the 60-second limit.
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) {
        // A hung osk is killed and reaped before returning, so no process outlives the test.
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "osk did not finish: " << args.join(' ').toStdString();
        return r;
    }
    // A crash gives -1 rather than whatever exitCode() holds, keeping it apart from the statuses
    // osk itself returns.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

QByteArray Slurp(const QString &path)
{
    QFile f(path);
    // An unreadable or absent file yields the marker "<missing>", so a comparison fails visibly
    // instead of matching an empty expectation.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void Spill(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // ASSERT_TRUE inside this void helper only returns from the helper, so callers wrap Spill in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

// Characters of two (ü ï ø é), three (Ω is two; 漢 字) and four (😀) bytes in
// UTF-8, in a comment, in a written literal and in a $LENGTH.
const QByteArray kRoutine = "ZU8 ; ünïcødé Ω 漢字 😀\n"
                            " w \"ü Ω 漢 😀\",!\n"
                            " w $l(\"漢字😀\"),\" \",$a(\"漢\"),!\n"
                            " q\n";

// mupip's own ZWR extract of `global`, without its date line.
QByteArray MupipZwr(const GtmServer &server, const QString &global)
{
    // The shell drops mupip's standard error, so only the extract itself is in the output and can
    // be compared with osk's file.
    const GtmServer::Result r =
        server.runShell("mupip extract -format=zwr -select=" + global + " -stdout 2>/dev/null");
    EXPECT_EQ(r.exitCode, 0) << r.error.constData();
    QList<QByteArray> lines = r.output.split('\n');
    // Only the second line is removed. The header on the first line, which the export test checks,
    // and every data line stay. With fewer than two lines nothing is removed.
    if (lines.size() > 1)
        lines.removeAt(1);
    return lines.join('\n');
}

// Makes the same cut as MupipZwr, on osk's exported file, so both extracts can differ only in
// their data.
QByteArray WithoutDateLine(const QByteArray &file)
{
    QList<QByteArray> lines = file.split('\n');
    if (lines.size() > 1)
        lines.removeAt(1);
    return lines.join('\n');
}

// ---- a server in UTF-8 mode ----

class OskUtf8Server : public ::testing::Test {
protected:
    // The UTF-8 server is started once for the whole suite. A failure to start is kept in s_error
    // instead of being thrown, so each test fails in SetUp with the reason rather than the suite
    // aborting.
    static void SetUpTestSuite()
    {
        GtmServer::Options options;
        options.utf8 = true;
        try {
            s_server = std::make_unique<GtmServer>(options);
        } catch (const std::exception &e) {
            s_error = QString::fromUtf8(e.what());
        }
    }
    static void TearDownTestSuite() { s_server.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(s_server) << "UTF-8 server did not start: " << s_error.toStdString();
        // Confirms through $ZCHSET that the server really runs in UTF-8 mode before any test
        // relies on bytes passing through unchanged.
        ASSERT_EQ(s_server->runM("w $zchset").output.trimmed(), "UTF-8");
        ASSERT_TRUE(m_config.isValid());
        // No profile, and one profile per encoding the editor offers.
        m_profiles.append(QString());
        // Each profile is added through osk itself, run by port with no profile, one for every
        // name EncodingList returns. Because gtest makes a new fixture, and so a new m_config, for
        // each test, the names never collide between tests.
        for (const QString &encoding : EncodingList()) {
            const QString name = "Demo " + encoding;
            const OskResult add = Osk(m_config.path(), s_server->port(), QString(),
                                {"profile-add", name, "127.0.0.1", QString::number(s_server->port()), "--encoding",
                                 encoding});
            ASSERT_EQ(add.code, 0) << add.err.constData();
            m_profiles.append(name);
        }
    }

    // An empty profile runs osk by the server's port, exactly as Osk does.
    OskResult OskAs(const QString &profile, const QStringList &args)
    {
        return Osk(m_config.path(), s_server->port(), profile, args);
    }
    static GtmServer &server() { return *s_server; }
    // Gives SCOPED_TRACE a readable label, so a failure names the profile whose run broke.
    static std::string Named(const QString &profile)
    {
        return profile.isEmpty() ? std::string("no profile") : profile.toStdString();
    }

    QTemporaryDir m_config;
    QTemporaryDir m_local;
    QStringList m_profiles;
    // Shared by every test of the suite and set only in SetUpTestSuite.
    static std::unique_ptr<GtmServer> s_server;
    static QString s_error;
};

std::unique_ptr<GtmServer> OskUtf8Server::s_server;
QString OskUtf8Server::s_error;

TEST_F(OskUtf8Server, RoutineTextAndTerminalOutputKeepEveryByte)
{
    // Routines are put into the server's first routine source directory.
    const QString dir = server().routineDirs().first();
    const QString file = m_local.filePath("ZU8.m");
    ASSERT_NO_FATAL_FAILURE(Spill(file, kRoutine));
    // GT.M's own run of the routine, once it is stored.
    QByteArray theirs;
    for (const QString &profile : m_profiles) {
        SCOPED_TRACE(Named(profile));
        // The stored copy is removed on each round, so every profile's put is checked on a fresh
        // write rather than on the previous profile's file.
        QFile::remove(dir + "ZU8.m");
        const OskResult put = OskAs(profile, {"put", "ZU8", file, "--dir", dir});
        ASSERT_EQ(put.code, 0) << put.err.constData();
        EXPECT_EQ(Slurp(dir + "ZU8.m"), kRoutine);
        // GT.M's own run is taken once, after the first put. Every profile's terminal output must
        // then match it byte for byte.
        if (theirs.isEmpty()) {
            theirs = server().runM("d ^ZU8").output;
            // "3 28450" holds only if GT.M decodes the routine as UTF-8. $L counts 漢字😀 as 3
            // characters, and $A of 漢 gives its code point U+6F22, which is 28450.
            EXPECT_EQ(theirs, "ü Ω 漢 😀\n3 28450\n") << "GT.M reads the routine as UTF-8";
        }
        // get and cat must both return the stored bytes unchanged, whatever encoding the profile
        // names.
        const OskResult get = OskAs(profile, {"get", "ZU8"});
        EXPECT_EQ(get.code, 0) << get.err.constData();
        EXPECT_EQ(get.out, kRoutine);
        const OskResult cat = OskAs(profile, {"cat", "ZU8"});
        EXPECT_EQ(cat.code, 0) << cat.err.constData();
        EXPECT_EQ(cat.out, kRoutine);
        const OskResult term = OskAs(profile, {"term", "d ^ZU8"});
        EXPECT_EQ(term.code, 0) << term.err.constData();
        EXPECT_EQ(term.out, theirs);
    }
}

TEST_F(OskUtf8Server, ZwrExportIsMupipsAndImportsBack)
{
    // The subscripts and values mix two-, three- and four-byte characters with one numeric
    // subscript, which makes three nodes.
    ASSERT_EQ(server().runM("k ^ZU8 s ^ZU8(\"ünï\")=\"Ω 漢字 😀\",^ZU8(\"😀\",2)=\"ø\",^ZU8(3)=\"字\"").exitCode, 0);
    const QByteArray theirs = MupipZwr(server(), "ZU8");
    // The header shows that mupip worked in UTF-8 mode. The contains check shows that it wrote the
    // characters as their raw UTF-8 bytes.
    ASSERT_TRUE(theirs.startsWith("GT.M MUPIP EXTRACT UTF-8\n")) << theirs.constData();
    ASSERT_TRUE(theirs.contains("^ZU8(\"ünï\")=\"Ω 漢字 😀\"\n")) << theirs.constData();
    const QString file = m_local.filePath("u8.zwr");
    for (const QString &profile : m_profiles) {
        SCOPED_TRACE(Named(profile));
        // The file is removed first, so each profile's export must write it anew.
        QFile::remove(file);
        const OskResult exported = OskAs(profile, {"export-globals", file, "^ZU8", "--layout", "zwr"});
        ASSERT_EQ(exported.code, 0) << exported.err.constData();
        EXPECT_EQ(WithoutDateLine(Slurp(file)), theirs);
        // ^ZU8 is killed before the import, so the three nodes counted afterwards can only come
        // from the file.
        ASSERT_EQ(server().runM("k ^ZU8").exitCode, 0);
        const OskResult imported = OskAs(profile, {"import-globals", file});
        EXPECT_EQ(imported.code, 0) << imported.err.constData();
        EXPECT_EQ(imported.out, "Global's import done.\n3 node(s) set.\n");
        // After the import the database extracts exactly as before, so the round trip lost
        // nothing.
        EXPECT_EQ(MupipZwr(server(), "ZU8"), theirs);
    }
}

TEST_F(OskUtf8Server, SearchFindsAThreeByteCharacter)
{
    const QString dir = server().routineDirs().first();
    // The routine is written straight into the routine directory, without osk's put.
    ASSERT_NO_FATAL_FAILURE(Spill(dir + "ZU8S.m", "ZU8S ; 漢字\n q \"Ω\"\n"));
    for (const QString &profile : m_profiles) {
        SCOPED_TRACE(Named(profile));
        const OskResult found = OskAs(profile, {"search", "字", "--mask", "ZU8S"});
        EXPECT_EQ(found.code, 0) << found.out.constData() << found.err.constData();
        EXPECT_TRUE(found.out.contains("File ZU8S.INT, line 1: ZU8S ; 漢字\n")) << found.out.constData();
        EXPECT_FALSE(found.out.contains("line 2")) << found.out.constData();
    }
}

// ---- a server in M mode, no profile: the default encoding ----

class OskMModeServer : public GtmServerTest {
protected:
    // Runs osk by port with no profile, so the default encoding applies, which osk's messages call
    // Ansi.
    OskResult OskHere(const QStringList &args) { return Osk(m_config.path(), server().port(), QString(), args); }
    QString Local(const QString &name) { return m_local.filePath(name); }
    QTemporaryDir m_config;
    QTemporaryDir m_local;
};

TEST_F(OskMModeServer, WhatTheEncodingCannotHoldIsRefusedNamingTheLine)
{
    const QString dir = server().routineDirs().first();
    // Each case holds a source file that put must refuse, and the part of the message that follows
    // the local file's path.
    struct Case {
        const char *what;
        QByteArray file;
        QByteArray errStart;  // after "FILE, "
    } cases[] = {
        {"characters Windows-1252 lacks", "ZMOD ; ü\n w \"Ω 漢\"\n q\n",
         "line 2: the character \"Ω\" (U+03A9) has no form in Ansi"},
        {"a file that is no UTF-8", "ZMOD ; caf\xe9\n q\n", "line 1: the bytes E9 are no character of UTF-8"},
    };
    // For every case put must exit 1, name the local file and the line, say that nothing was
    // written, and leave the directory without any ZMOD file.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(Spill(Local("in.m"), c.file));
        QFile::remove(dir + "ZMOD.m");
        const OskResult put = OskHere({"put", "ZMOD", Local("in.m"), "--dir", dir});
        EXPECT_EQ(put.code, 1);
        // The message starts with the local path as given, then ", ", then the case's text.
        EXPECT_TRUE(put.err.startsWith(Local("in.m").toUtf8() + ", " + c.errStart)) << put.err.constData();
        EXPECT_TRUE(put.err.contains("Nothing was written")) << put.err.constData();
        EXPECT_FALSE(QFile::exists(dir + "ZMOD.m"));
        // QDir::Hidden also lists hidden files, so a leftover file from a partly done write would
        // make this check fail.
        EXPECT_EQ(QDir(dir).entryList({"ZMOD*"}, QDir::Files | QDir::Hidden), QStringList());
    }

    // Asked for: "?" for each character Windows-1252 lacks; ü is its 0xFC.
    ASSERT_NO_FATAL_FAILURE(Spill(Local("in.m"), cases[0].file));
    // The same refused file is put again with --replace, which must succeed.
    const OskResult replaced = OskHere({"put", "ZMOD", Local("in.m"), "--dir", dir, "--replace"});
    EXPECT_EQ(replaced.code, 0) << replaced.err.constData();
    EXPECT_EQ(Slurp(dir + "ZMOD.m"), "ZMOD ; \xfc\n w \"? ?\"\n q\n");

    // What the encoding holds is stored in it and read back as UTF-8.
    ASSERT_NO_FATAL_FAILURE(Spill(Local("in.m"), "ZMOD ; ünï € é\n q\n"));
    const OskResult put = OskHere({"put", "ZMOD", Local("in.m"), "--dir", dir});
    EXPECT_EQ(put.code, 0) << put.err.constData();
    // Each character is stored as one byte, so the file is shorter than its UTF-8 source. get then
    // converts it back to exactly the UTF-8 input.
    EXPECT_EQ(Slurp(dir + "ZMOD.m"), "ZMOD ; \xfcn\xef \x80 \xe9\n q\n");
    EXPECT_EQ(OskHere({"get", "ZMOD"}).out, "ZMOD ; ünï € é\n q\n");

    // A byte the encoding gives no character (0xFF in Greek CP1253; Windows-1252
    // has one for every byte) is named, not turned into U+FFFD.
    const OskResult add = OskHere({"profile-add", "Greek", "127.0.0.1", QString::number(server().port()), "--encoding",
                                   "CP1253"});
    // The profile named Greek points at the same server but reads with CP1253.
    ASSERT_EQ(add.code, 0) << add.err.constData();
    // Raw bytes are written straight into the directory, so no conversion by put can change them.
    ASSERT_NO_FATAL_FAILURE(Spill(dir + "ZMOD.m", "ZMOD ;\n ; \xe1\xff\n q\n"));
    for (const char *command : {"get", "cat"}) {
        // Port 0 is passed because --profile stands in its place.
        const OskResult read = Osk(m_config.path(), 0, "Greek", {command, "ZMOD"});
        EXPECT_EQ(read.code, 1) << command;
        EXPECT_EQ(read.out, "") << command;
        EXPECT_TRUE(read.err.startsWith("Routine ZMOD, line 2: the bytes FF are no character of CP1253"))
            << command << ": " << read.err.constData();
    }
    // The default encoding reads the same bytes without complaint, so the refusal comes from
    // CP1253 alone.
    EXPECT_EQ(OskHere({"get", "ZMOD"}).out, "ZMOD ;\n ; áÿ\n q\n") << "Windows-1252 reads both";
    // A routine export keeps such a byte: the transfer file holds the server's bytes.
    const OskResult exported = Osk(m_config.path(), 0, "Greek", {"export-routines", Local("z.ro"), "ZMOD"});
    EXPECT_EQ(exported.code, 0) << exported.err.constData();
    // The transfer file ends its lines with CRLF and carries 0xE1 0xFF unchanged, so the export
    // with the Greek profile succeeds where get failed.
    EXPECT_TRUE(Slurp(Local("z.ro")).contains("\r\nZMOD ;\r\n ; \xe1\xff\r\n q\r\n")) << Slurp(Local("z.ro")).constData();
}

TEST_F(OskMModeServer, PutDirMustNameARoutineSourceDirectory)
{
    ASSERT_NO_FATAL_FAILURE(Spill(Local("in.m"), "ZPDIR ;\n q\n"));
    // r2 is the server's second routine directory and ends in "/", as r2 + "ZPDIR.m" below
    // requires.
    const QString r2 = server().routineDirs()[1];
    const QString objects = server().envDir() + "/o1/";
    // Every directory refused here names no listed routine directory in the form given: two
    // relative paths, the object directory, the environment directory, and a path that climbs out
    // of r2 into o2.
    for (const QString &dir : {QStringLiteral("../"), QStringLiteral("r1/"), objects, server().envDir() + "/",
                               r2 + "../o2"}) {
        SCOPED_TRACE(dir.toStdString());
        const OskResult put = OskHere({"put", "ZPDIR", Local("in.m"), "--dir", dir});
        EXPECT_EQ(put.code, 1);
        // The message quotes the directory as given, then lists every routine source directory on
        // its own line, indented two spaces.
        EXPECT_TRUE(put.err.startsWith("\"" + dir.toUtf8() + "\" is not a routine source directory of the server. "
                                       "Choose one of:\n"))
            << put.err.constData();
        for (const QString &listed : server().routineDirs())
            EXPECT_TRUE(put.err.contains("\n  " + listed.toUtf8() + "\n")) << put.err.constData();
        EXPECT_EQ(put.out, "");
    }
    // Nothing may have been written anywhere a refused directory points to, including the parent
    // of the current directory for "../".
    EXPECT_EQ(QDir(server().envDir()).entryList({"ZPDIR*"}, QDir::Files), QStringList());
    EXPECT_EQ(QDir(objects).entryList({"ZPDIR*"}, QDir::Files), QStringList());
    EXPECT_FALSE(QFile::exists(QDir::currentPath() + "/../ZPDIR.m"));

    // One of them, with or without its final "/".
    for (const QString &dir : {r2, r2.chopped(1)}) {
        QFile::remove(r2 + "ZPDIR.m");
        const OskResult put = OskHere({"put", "ZPDIR", Local("in.m"), "--dir", dir});
        EXPECT_EQ(put.code, 0) << put.err.constData();
        EXPECT_EQ(Slurp(r2 + "ZPDIR.m"), "ZPDIR ;\n q\n");
    }
}

}  // namespace
