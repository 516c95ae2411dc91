/*
 * Tests OpenSession and its helpers against a closed port, a scripted fake server and the real
 * server. OpenSession applies the profile's address, namespace and encoding to the session and to
 * program-wide conversion state before it connects, then asks the server for $zchset. The answer
 * chooses between converting text through the profile's encoding and passing it through unchanged.
 * Because that state is program-wide, each test holds a ConversionState that puts it back when the
 * test ends.
 */
#include "session/opensession.h"
#include "session/oskconnect.h"
#include "session/textconv.h"
#include "support/fakeserver.h"
#include "support/gtmserver.h"

#include <QTcpServer>
#include <gtest/gtest.h>

namespace {

// Puts the program-wide conversion state back after each test.
struct ConversionState {
    // Captures both values at construction, so the destructor restores them even when an assertion
    // ends the test early.
    ConversionState() : encoding(ConnectionEncoding()), passThrough(PassThroughText()) {}
    ~ConversionState()
    {
        SetConnectionEncoding(encoding);
        SetPassThroughText(passThrough);
    }
    QString encoding;
    bool passThrough;
};

TConnection Profile(int port, const QString &encoding, const QString &database = "USER")
{
    // Builds a loopback profile named test; the port is passed as text, as TConnection stores it.
    return TConnection{"test", "127.0.0.1", QString::number(port), database, encoding};
}

// A loopback port with nothing listening on it.
int ClosedPort()
{
    // Listening on port 0 lets the system pick a free port. Closing it at once leaves a known port
    // with no listener.
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const int port = probe.serverPort();
    probe.close();
    return port;
}

const QByteArray kPrivet = QByteArray("Привет");

}  // namespace

TEST(PortFromText, DecimalPortsOnlyElse5000)
{
    // Only plain decimal text from 1 to 65535 is taken. Empty, hex, signed, zero and out-of-range
    // text all give 5000; for example, 70000 exceeds 65535.
    const std::pair<const char *, int> cases[] = {
        {"5002", 5002}, {"1", 1},       {"65535", 65535}, {"", 5000},    {"abc", 5000},
        {"50a2", 5000}, {"0x10", 5000}, {"-1", 5000},     {"0", 5000},   {"70000", 5000},
    };
    for (const auto &[text, port] : cases)
        EXPECT_EQ(PortFromText(text), port) << text;
}

TEST(CheckLogin, AcceptsAtOnceAndSendsNothing)
{
    TOskConnect inactive;
    // The check succeeds without any connection, and the session stays inactive.
    EXPECT_TRUE(CheckLogin(inactive, "USER"));
    EXPECT_FALSE(inactive.Active());
}

TEST(OpenSession, ClosedPortLeavesTheSessionInactiveWithoutAnException)
{
    ConversionState keep;
    TOskConnect session;
    bool opened = true;
    // A refused connection is reported by returning false, not by throwing.
    EXPECT_NO_THROW(opened = OpenSession(session, Profile(ClosedPort(), "KOI-8", "%SYS")));
    EXPECT_FALSE(opened);
    EXPECT_FALSE(session.Active());
    // The settings were made before the attempt.
    EXPECT_EQ(ConnectionEncoding(), "KOI-8");
    EXPECT_EQ(session.NameSpace(), "%SYS");
    EXPECT_EQ(session.ServerAddress(), "127.0.0.1");
}

TEST(OpenSession, FailingCharacterSetRequestClosesTheSession)
{
    ConversionState keep;
    FakeServer server;
    // The fake server greets, expects the $zchset read and then answers with an error. OpenSession
    // must count this as a failure and leave the session closed.
    server.send(FakeServer::Greeting("17"))
        .expect(FakeServer::Request("r", "$zchset"))
        .send(QByteArray("<ERROR>:%GTM-E-UNDEF", 21));
    server.start();
    TOskConnect session;
    bool opened = true;
    EXPECT_NO_THROW(opened = OpenSession(session, Profile(server.port(), "CP1251")));
    EXPECT_FALSE(opened);
    EXPECT_FALSE(session.Active());
    // waitDone confirms the script was played to its end, and errors() lists any request that
    // differed from it.
    EXPECT_TRUE(server.waitDone());
    EXPECT_TRUE(server.errors().isEmpty()) << server.errors().join("; ").toStdString();
}

TEST(OpenSession, ReopeningAnOpenSessionMovesItToTheNewProfile)
{
    ConversionState keep;
    FakeServer first, second;
    first.send(FakeServer::Greeting("1")).expect(FakeServer::Request("r", "$zchset"))
        .send(FakeServer::GoOn("M") + FakeServer::Ok());
    second.send(FakeServer::Greeting("2")).expect(FakeServer::Request("r", "$zchset"))
        .send(FakeServer::GoOn("UTF-8") + FakeServer::Ok());
    first.start();
    second.start();
    TOskConnect session;
    // The first server answers M, so text is converted and pass-through is off. The second answers
    // UTF-8, which turns pass-through on.
    ASSERT_TRUE(OpenSession(session, Profile(first.port(), "CP866")));
    EXPECT_FALSE(PassThroughText());
    ASSERT_TRUE(OpenSession(session, Profile(second.port(), "CP866")));
    EXPECT_EQ(session.ServerPort(), second.port());
    // Port and session id now come from the second server, so the first connection was replaced.
    EXPECT_EQ(session.SessionId(), "2");
    EXPECT_TRUE(PassThroughText());
    EXPECT_TRUE(first.waitDone());
    EXPECT_TRUE(second.waitDone());
}

// Against the real server: an M-mode server stores bytes, so text is
// converted to the profile's encoding on the way.
class OpenSessionGtm : public GtmServerTest {};

TEST_F(OpenSessionGtm, MModeServerConvertsThroughTheProfilesEncoding)
{
    ConversionState keep;
    // Starting from true shows that OpenSession resets the flag for an M-mode server.
    SetPassThroughText(true);  // a stale value from an earlier opening
    TOskConnect session;
    ASSERT_TRUE(OpenSession(session, Profile(server().port(), "CP1251", "USER")));
    EXPECT_TRUE(session.Active());
    EXPECT_EQ(session.ServerPort(), server().port());
    EXPECT_EQ(session.NameSpace(), "USER");
    EXPECT_EQ(ConnectionEncoding(), "CP1251");
    EXPECT_FALSE(PassThroughText());

    session.SetVariable("t", LocalToServer(kPrivet));
    // $zl counts bytes on the server, so six letters stored as six bytes show the text was
    // converted before it was sent.
    EXPECT_EQ(session.Evaluate("$zl(t)"), "6");  // one byte a letter on the server
    EXPECT_EQ(session.Evaluate("$a(t,1)"), "207");  // CP1251 "П"
    // The server concatenates, and the result is converted back to the original text with the
    // appended mark.
    EXPECT_EQ(ServerToLocal(session.Evaluate("t_\"!\"")), kPrivet + "!");
    session.SetActive(false);
}

TEST(OpenSessionGtmUtf8, Utf8ServerPassesTextThrough)
{
    ConversionState keep;
    std::unique_ptr<GtmServer> server;
    ASSERT_NO_FATAL_FAILURE(startUtf8Server(server));
    TOskConnect session;
    // The profile says CP1251, but the server's own character set wins.
    ASSERT_TRUE(OpenSession(session, Profile(server->port(), "CP1251")));
    EXPECT_TRUE(PassThroughText());
    // With pass-through on, LocalToServer returns the bytes unchanged.
    EXPECT_EQ(LocalToServer(kPrivet), kPrivet);

    session.SetVariable("t", LocalToServer(kPrivet));
    EXPECT_EQ(session.Evaluate("$l(t)"), "6");    // characters
    EXPECT_EQ(session.Evaluate("$zl(t)"), "12");  // UTF-8 bytes
    EXPECT_EQ(ServerToLocal(session.Evaluate("t")), kPrivet);
    session.SetActive(false);
}
