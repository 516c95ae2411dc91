#pragma once
// A private GT.M session server for integration tests.
//
// GtmServer copies the demo environment (server/demo-setup, built once per
// test binary in a temporary directory) into a fresh temporary directory,
// starts server/oskserver on a free loopback port over the copy, and stops
// the server and removes the copy when destroyed. A watchdog process also
// stops it when the test binary dies without running destructors (a crash,
// an abort), so no socat or mumps process outlives the tests.
//
// Typical use: one server per suite through GtmServerTest.
//
//   #include "support/gtmserver.h"
//
//   class MyTest : public GtmServerTest {};   // starts one server per suite
//
//   TEST_F(MyTest, ReadsAGlobal) {
//       TOskConnect session;
//       server().connect(session);            // 127.0.0.1:port, Active = true
//       ASSERT_TRUE(session.Active());
//       EXPECT_EQ(session.Evaluate("^X(1)"), "first");
//       // Check results outside the protocol:
//       EXPECT_EQ(server().runM("w $g(^X(1))").output.trimmed(), "first");
//       EXPECT_TRUE(QFile::exists(server().routineDirs()[0] + "HELLO.m"));
//   }
//
// A test that needs its own server (to stop it, or to change the environment
// before start) makes a GtmServer directly. Construction throws
// std::runtime_error with the launcher's message when GT.M or socat is
// missing or the server does not start.
//
// The demo environment: routine directories r1/ (objects o1/) and r2/ (o2/)
// with sample routines (DEMO, HELLO, CALC, STRS, LOOPS, BADCOMP with a compile
// error, %DEMO in _DEMO.m, DATES; GLB, UTIL, REPORT, MENU, ZZLAST), and the
// globals ^X (^X("a") has children and no data), ^DEMO (nested levels, numeric
// and string subscripts, a quote and a $C(1) in subscripts, control
// characters in a value, a 1,650-byte value) and ^SIB("items",1..100).

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

class TOskConnect;

class GtmServer {
public:
    struct Options {
        bool utf8 = false;  // run the environment in UTF-8 mode
        // 0: each M job reads its connection itself, as oskserver starts by
        // default; N: a socat relay with an N-byte buffer in between
        // (oskserver --relay-buffer N), for comparisons.
        int relayBuffer = 0;
        // Whether the jobs read file times through the build's call-out
        // library (oskserver --stat-library) or, without it, through stat as
        // a server set up without the library does. The build's library is
        // taken only when the build made one (statLibraryPath()).
        bool statLibrary = true;
        // 0: the launcher's default cap on simultaneous clients; N: at most
        // N (oskserver --max-clients N).
        int maxClients = 0;
    };
    struct Result {
        int exitCode = -1;
        QByteArray output;  // standard output
        QByteArray error;   // standard error
    };

    GtmServer();
    explicit GtmServer(Options options);
    ~GtmServer();
    GtmServer(const GtmServer &) = delete;
    GtmServer &operator=(const GtmServer &) = delete;

    int port() const { return m_port; }
    // The environment directory (absolute, no trailing "/").
    QString envDir() const { return m_env; }
    // Routine source directories, each ending with "/", in $ZROUTINES order.
    QStringList routineDirs() const;
    // Directory of the server scripts and routines (server/ in the sources).
    static QString serverDir();
    // The call-out library the build made for the server, or empty when
    // GT.M's call-out header was not found and none was built.
    static QString statLibraryPath();

    // Points `session` at this server and opens it (Active = true).
    void connect(TOskConnect &session) const;

    // Runs a bash command line with the environment's GT.M variables set
    // (gtm_dist, gtmgbldir, gtmroutines, PATH with $gtm_dist), in envDir().
    Result runShell(const QString &command) const;
    // Runs M command text in a new job of the environment (mumps -run %XCMD).
    // GT.M ends the output with a line feed when the last WRITE left $X > 0.
    Result runM(const QString &mcode) const;

    // Pids of the M jobs currently serving connections of this server.
    QList<qint64> connectionJobs() const;

    bool running() const { return m_running; }
    // Stops the server (also done by the destructor); the copy stays until
    // destruction.
    void stop();
    // Stops the server and starts it again over the same copy (after a test
    // changed the environment, e.g. its oskel.conf); throws as construction.
    void restart();

private:
    void start();
    QString m_tmp;   // temporary directory holding the copy
    QString m_env;
    int m_port = 0;
    bool m_running = false;
    qint64 m_watchdog = 0;
    Options m_options;
};

// A free TCP port on 127.0.0.1 at the time of the call (0 when none was
// found). Another process may take it before the caller binds it.
int freeLoopbackPort();

// Starts `server` as a private server in UTF-8 mode, for a test that needs
// one of its own. With `session`, also opens the session there and checks
// that GT.M runs it in UTF-8. Failures are fatal: call it through
// ASSERT_NO_FATAL_FAILURE.
void startUtf8Server(std::unique_ptr<GtmServer> &server, TOskConnect *session = nullptr);

// Base fixture: one GtmServer shared by the tests of a suite, started in
// SetUpTestSuite and stopped in TearDownTestSuite. When the server cannot
// start, every test of the suite fails with the launcher's message.
class GtmServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    static GtmServer &server();

private:
    static std::unique_ptr<GtmServer> s_server;
    static QString s_error;
};
