// The osk subcommands over the profile store, run as a separate process with
// OSK_CONFIG_DIR pointing at a temporary folder.

#include "tempsettings.h"

#include "session/connection.h"
#include "support/gtmserver.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace {

// Result of one osk run. exitCode stays -1 when the process did not start, did not finish in time
// or did not exit normally.
struct OskRun {
    int exitCode = -1;
    QString out, err;
};

class OskProfilesTest : public TempSettingsTest {
protected:
    OskRun Osk(const QStringList &args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Points the tool at the test's temporary folder, so it reads and writes the same profile
        // store as this process.
        env.insert("OSK_CONFIG_DIR", m_dir.path());
        p.setProcessEnvironment(env);
        // OSK_BINARY_DIR must be set in the test environment; otherwise the start fails and the
        // run is reported as a failure.
        p.start(qEnvironmentVariable("OSK_BINARY_DIR") + "/tools/osk", args);
        OskRun r;
        // The tool gets up to 10 s to start and 60 s to finish. Either timeout adds a failure and
        // returns the -1 result.
        if (!p.waitForStarted(10000) || !p.waitForFinished(60000)) {
            ADD_FAILURE() << "osk did not run: " << p.errorString().toStdString();
            return r;
        }
        // A crash yields -1 rather than whatever exitCode holds.
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }
};

}  // namespace

TEST_F(OskProfilesTest, AddedProfilesAreListedAndReadByThePrograms)
{
    // An empty store lists nothing.
    EXPECT_EQ(Osk({"profiles"}).out, "");
    OskRun add = Osk({"profile-add", "Local demo", "127.0.0.1", "5002", "--encoding", "CP1251"});
    EXPECT_EQ(add.exitCode, 0) << add.err.toStdString();
    // An omitted encoding is stored as UTF-8, as the listing below shows.
    EXPECT_EQ(Osk({"profile-add", "Ünï", "db.example", "6000", "--database", "USER"}).exitCode, 0);
    // Adding again updates.
    EXPECT_EQ(Osk({"profile-add", "Local demo", "localhost", "5002", "--encoding", "KOI-8"}).exitCode, 0);

    const OskRun list = Osk({"profiles"});
    EXPECT_EQ(list.exitCode, 0);
    // Each listed line holds name, server, port and encoding separated by tabs, and sorting makes
    // the check independent of listing order. The second add of Local demo replaced its host and
    // encoding instead of adding a line.
    QStringList lines = list.out.split('\n', Qt::SkipEmptyParts);
    lines.sort();
    EXPECT_EQ(lines, (QStringList{"Local demo\tlocalhost\t5002\tKOI-8", "Ünï\tdb.example\t6000\tUTF-8"}));

    // The same store the dialogs read.
    TConnection c;
    // ReadConnection sees what the tool wrote, so both use one store.
    ReadConnection("Ünï", c);
    EXPECT_EQ(c.Server, "db.example");
    EXPECT_EQ(c.Database, "USER");
    EXPECT_EQ(c.Encoding, "UTF-8");
}

TEST_F(OskProfilesTest, BadArgumentsStoreNothing)
{
    // Status 1 is for arguments that parse but hold invalid values: a slash in the name, a bad or
    // out-of-range port, an empty host or an unknown encoding. Status 2 is for malformed command
    // lines: missing arguments, an option without its value, unknown options or extra words.
    const std::pair<QStringList, int> cases[] = {
        {{"profile-add", "a/b", "h", "5002"}, 1},
        {{"profile-add", "P", "h", "port"}, 1},
        {{"profile-add", "P", "h", "70000"}, 1},
        {{"profile-add", "P", "", "5002"}, 1},
        {{"profile-add", "P", "h", "5002", "--encoding", "EBCDIC-X"}, 1},
        {{"profile-add", "P", "h"}, 2},
        {{"profile-add", "P", "h", "5002", "--encoding"}, 2},
        {{"profile-add", "P", "h", "5002", "--colour", "red"}, 2},
        {{"profiles", "extra"}, 2},
    };
    for (const auto &[args, code] : cases) {
        const OskRun r = Osk(args);
        EXPECT_EQ(r.exitCode, code) << args.join(' ').toStdString();
        EXPECT_FALSE(r.err.isEmpty()) << args.join(' ').toStdString();
    }
    // None of the refused commands left a profile behind.
    EXPECT_TRUE(ListConnections().isEmpty());
}

TEST_F(OskProfilesTest, ProfileOptionOpensTheSessionFromTheStoredProfile)
{
    std::unique_ptr<GtmServer> server;
    // A server that fails to start fails the test with its reason instead of an uncaught
    // exception.
    try {
        server = std::make_unique<GtmServer>();
    } catch (const std::exception &e) {
        FAIL() << "GT.M server did not start: " << e.what();
    }
    WriteConnection(TConnection{"Demo", "127.0.0.1", QString::number(server->port()), "USER", "CP1251"});
    // The eval joins the server's character set and 1+2 with a bar. M|3 shows that the stored
    // profile's address and port were used.
    const OskRun ok = Osk({"--profile", "Demo", "eval", "$zchset_\"|\"_(1+2)"});
    EXPECT_EQ(ok.exitCode, 0) << ok.err.toStdString();
    EXPECT_EQ(ok.out.trimmed(), "M|3");

    const OskRun unknown = Osk({"--profile", "Nobody", "eval", "1"});
    // An unknown profile name is a usage error, and the message names it.
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_TRUE(unknown.err.contains("Nobody"));

    // --profile cannot be combined with an explicit --port.
    const OskRun mixed = Osk({"--profile", "Demo", "--port", "5002", "eval", "1"});
    EXPECT_EQ(mixed.exitCode, 2);

    server->stop();
    // The server out of reach: status 3, the reason naming server and port.
    const OskRun closed = Osk({"--profile", "Demo", "eval", "1"});
    EXPECT_EQ(closed.exitCode, 3);
    EXPECT_TRUE(closed.err.contains("Cannot connect to the server at 127.0.0.1 port ")) << closed.err.toStdString();
    EXPECT_TRUE(closed.err.contains("Failed to connect to server \"127.0.0.1\"."));
}

// Profiles that connect through SSH or a local socket: added, listed with
// their kind, read by the programs; what ssh would misread is refused.
TEST_F(OskProfilesTest, SshAndSocketProfiles)
{
    EXPECT_EQ(Osk({"profile-add", "Team", "--ssh", "ann@db:2222", "--remote-command", "oskserver connection --env /srv/m"})
                  .exitCode,
              0);
    EXPECT_EQ(Osk({"profile-add", "Mine", "--socket", "/run/user/1000/oskel/server.sock"}).exitCode, 0);
    EXPECT_EQ(Osk({"profile-add", "Tcp", "db.example", "5002"}).exitCode, 0);
    QStringList lines = Osk({"profiles"}).out.split('\n', Qt::SkipEmptyParts);
    lines.sort();
    // SSH and socket profiles show their kind and target in the server column with an empty port,
    // and their encoding defaults to UTF-8.
    EXPECT_EQ(lines, (QStringList{"Mine\tsocket /run/user/1000/oskel/server.sock\t\tUTF-8",
                                  "Tcp\tdb.example\t5002\tUTF-8", "Team\tssh ann@db:2222\t\tUTF-8"}));
    TConnection team;
    ReadConnection("Team", team);
    EXPECT_EQ(team.Transport, TTransportKind::Ssh);
    EXPECT_EQ(team.RemoteCommand, "oskserver connection --env /srv/m");

    struct Refused {
        QStringList args;
        int status;
    };
    // Status 1 refuses a target that starts with '-', which ssh would read as an option, and a
    // port above 65535. Status 2 refuses two transports at once, a remote command without SSH, a
    // host beside --ssh, and transport options mixed with --port or --profile on the command line.
    // The same option-like target on the command line, and --remote-command without SSH there,
    // also give 2.
    const Refused refused[] = {
        {{"profile-add", "X", "--ssh", "-oProxyCommand=sh"}, 1},
        {{"profile-add", "X", "--ssh", "db:99999"}, 1},
        {{"profile-add", "X", "--ssh", "db", "--socket", "/s"}, 2},
        {{"profile-add", "X", "--socket", "/s", "--remote-command", "c"}, 2},
        {{"profile-add", "X", "db", "--ssh", "db"}, 2},
        {{"--ssh", "db", "--port", "5002", "eval", "1"}, 2},
        {{"--socket", "/s", "--profile", "Team", "eval", "1"}, 2},
        {{"--remote-command", "c", "eval", "1"}, 2},
        {{"--ssh", "-oProxyCommand=sh", "eval", "1"}, 2},
    };
    for (const Refused &r : refused) {
        SCOPED_TRACE(r.args.join(' ').toStdString());
        EXPECT_EQ(Osk(r.args).exitCode, r.status);
    }
    // Only the three profiles added above remain, so no refused command stored anything.
    EXPECT_EQ(Osk({"profiles"}).out.count('\n'), 3);

    // A socket nobody listens at: status 3 and the reason.
    const OskRun none = Osk({"--socket", m_dir.filePath("none.sock"), "eval", "1"});
    EXPECT_EQ(none.exitCode, 3);
    EXPECT_TRUE(none.err.contains("No server listens at the local socket")) << none.err.toStdString();
}
