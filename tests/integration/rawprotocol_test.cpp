// The server's side of the protocol seen byte for byte, through a plain
// socket: what the session client does not send on its own (login, callback
// answers out of turn, unknown kinds, broken connections).

#include "integration/rawclient.h"
#include "support/gtmserver.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QThread>

namespace {

// A byte string from a literal, NUL bytes included.
template <size_t N>
QByteArray B(const char (&s)[N])
{
    return QByteArray(s, int(N - 1));
}

QByteArray packet(const char *kind, const QByteArray &field)
{
    return QByteArray(kind) + '\0' + QByteArray::number(field.size()) + '\0' + field;
}

const QByteArray OK = B("<OK>\0");

bool waitNoJobs(const GtmServer &server, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!server.connectionJobs().isEmpty()) {
        if (t.elapsed() > ms)
            return false;
        QThread::msleep(50);
    }
    return true;
}

}  // namespace

class RawProtocol : public GtmServerTest {};

TEST_F(RawProtocol, GreetsWithJobNumberAndAnswersEveryKind)
{
    RawClient c(server().port());
    ASSERT_TRUE(c.ok());
    const QByteArray greeting = c.readUntil(QByteArray(1, '\0'));
    ASSERT_TRUE(greeting.startsWith("<OK>:")) << greeting.toStdString();
    const qint64 job = greeting.mid(5, greeting.size() - 6).toLongLong();
    EXPECT_TRUE(server().connectionJobs().contains(job));

    struct Case {
        const char *what;
        QByteArray request;
        QByteArray reply;
    };
    const QList<Case> cases{
        {"evaluate", packet("r", "1+2"), B("<GO ON>:1\0" "3<OK>\0")},
        {"empty value", packet("r", "\"\""), OK},
        {"execute", packet("x", "s a=\"x\"_$c(0)_\"y\""), OK},
        {"set with NUL in value, length right after the name",
         B("w\0" "1\0" "b" "3\0" "p\0q"), OK},
        {"both values back", packet("r", "$l(a)_$l(b)_$a(b,2)"), B("<GO ON>:3\0" "330<OK>\0")},
        {"kill", packet("k", "b"), OK},
        {"killed", packet("r", "$d(b)"), B("<GO ON>:1\0" "0<OK>\0")},
        {"login", B("lg:123\0"), OK},
        {"terminal", packet("t", "w \"a\",!,\"b\""), B("a\nb\0<OK>\0")},
        {"unknown kind", B("q\0"), B("<INVALID TYPE>\0")},
        // A callback answer with no callback waiting is dropped: no reply,
        // and the next request is answered as usual.
        {"stray callback answer and next request", packet("c", "zz") + packet("r", "7"),
         B("<GO ON>:1\0" "7<OK>\0")},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        c.send(k.request);
        EXPECT_EQ(c.readUntil(k.reply), k.reply);
    }
}

TEST_F(RawProtocol, ReadsCountedFieldsThatArriveInPieces)
{
    RawClient c(server().port());
    ASSERT_TRUE(c.ok());
    c.readUntil(QByteArray(1, '\0'));
    // The request arrives split inside its count and inside its field.
    const QByteArray req = packet("r", "\"abc\"_$c(0)_\"def\"");
    for (int i = 0; i < req.size(); i += 3) {
        c.send(req.mid(i, 3));
        QThread::msleep(5);
    }
    EXPECT_EQ(c.readUntil(OK), B("<GO ON>:7\0" "abc\0def<OK>\0"));
    // Two requests in one send are answered in order.
    c.send(packet("r", "1") + packet("r", "2"));
    EXPECT_EQ(c.readUntil(B("2<OK>\0")),
              B("<GO ON>:1\0" "1<OK>\0" "<GO ON>:1\0" "2<OK>\0"));
}

TEST_F(RawProtocol, CountedFieldsKeepNulBytesAnywhere)
{
    RawClient c(server().port());
    ASSERT_TRUE(c.ok());
    c.readUntil(B("\0"));
    // Short fields and long ones (past 1,024 bytes the server reads them
    // another way), with NULs at both ends and at the length where the
    // ways part.
    const QList<QByteArray> values{B("\0"), B("\0\0\0"), B("\0ab"), B("ab\0"), B("a\0\0b"), B("\n\0\n"), "",
                                   QByteArray(1023, 'x') + B("\0"), B("\0") + QByteArray(1024, 'x'),
                                   QByteArray(1024, 'x') + B("\0"), B("a\0").repeated(3000) + B("\0")};
    for (const QByteArray &v : values) {
        SCOPED_TRACE(QByteArray(v.left(12)).replace('\0', '~').toStdString() + " (" + std::to_string(v.size()) + " bytes)");
        c.send("w" + B("\0") + "1" + B("\0") + "v" + QByteArray::number(v.size()) + B("\0") + v);
        EXPECT_EQ(c.readUntil(OK), OK);
        // The value as the server holds it, NULs shown as ~, then a request
        // that shows the stream is still in step.
        c.send(packet("r", "$zl(v)_\":\"_$tr(v,$c(0),\"~\")") + packet("r", "\"next\""));
        const QByteArray shown = QByteArray::number(v.size()) + ":" + QByteArray(v).replace('\0', '~');
        EXPECT_EQ(c.readUntil(B("next<OK>\0")), "<GO ON>:" + QByteArray::number(shown.size()) + B("\0") + shown
                                                   + B("<OK>\0<GO ON>:4\0next<OK>\0"));
    }
}

TEST_F(RawProtocol, FieldLongerThanAnMStringFailsAndKeepsStep)
{
    RawClient c(server().port());
    ASSERT_TRUE(c.ok());
    c.readUntil(B("\0"));
    const QByteArray v = B("ab\0").repeated(400000);  // 1.2 MB, NULs inside
    c.send("w" + B("\0") + "1" + B("\0") + "u" + QByteArray::number(v.size()) + B("\0") + v);
    const QByteArray reply = c.readUntil(B("\0"));
    EXPECT_TRUE(reply.startsWith("<ERROR>:")) << reply.toStdString();
    EXPECT_TRUE(reply.contains("FIELD-LONGER-THAN-1MiB")) << reply.toStdString();
    c.send(packet("r", "$d(u)_\"ok\""));
    EXPECT_EQ(c.readUntil(OK), B("<GO ON>:3\0" "0ok<OK>\0"));
}

TEST_F(RawProtocol, JobEndsWhenClientGoesAwayAtAnyPoint)
{
    ASSERT_TRUE(waitNoJobs(server()));
    struct Case {
        const char *what;
        QByteArray sent;
    };
    const QList<Case> cases{
        {"between requests", packet("r", "1")},
        {"inside a counted field", B("r\0" "10\0" "1+")},
        {"inside the length", B("x\0" "1")},
        {"during a running request", packet("x", "h 1")},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        {
            RawClient c(server().port());
            ASSERT_TRUE(c.ok());
            c.readUntil(QByteArray(1, '\0'));
            EXPECT_EQ(server().connectionJobs().size(), 1);
            c.send(k.sent);
        }
        EXPECT_TRUE(waitNoJobs(server())) << "a mumps job is left behind";
    }
}
