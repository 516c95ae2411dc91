#pragma once
// The debug dialogue byte for byte: a client of the session protocol that
// answers the callbacks inside terminal output itself, so the server's
// debugger routine can be driven without the session class. Tests of the
// server side use it; the session-level tests use TOskConnect.

#include "session/messageframer.h"
#include "session/tcpclient.h"

#include <QByteArray>
#include <QList>
#include <functional>

#include <gtest/gtest.h>

class DebugWire {
public:
    explicit DebugWire(int port)
    {
        m_socket.SetRemoteHost("127.0.0.1");
        m_socket.SetRemotePort(QByteArray::number(port));
        m_socket.SetReceiveTimeout(10000);
        m_socket.Open();
        const QByteArray greeting = Message();
        m_pid = greeting.mid(5, greeting.indexOf('\0') - 5).toLongLong();
    }
    qint64 pid() const { return m_pid; }
    void close() { m_socket.Close(); }

    static QByteArray Packet(const char *kind, const QByteArray &field)
    {
        return QByteArray(kind) + '\0' + QByteArray::number(field.size()) + '\0' + field;
    }
    // An x or r request: its final message ("<OK>", "<ERROR>:..."), the
    // value chunks dropped.
    QByteArray request(const char *kind, const QByteArray &field)
    {
        send(Packet(kind, field));
        for (;;) {
            const QByteArray m = Message();
            if (!m.startsWith("<GO ON>"))
                return m;
            m_lastValue = TMessageFramer::Payload(m);
        }
    }
    QByteArray evaluate(const QByteArray &expression)
    {
        m_lastValue.clear();
        const QByteArray end = request("r", expression);
        EXPECT_TRUE(end.startsWith("<OK>")) << end.constData();
        return m_lastValue;
    }

    struct Run {
        QByteArray output;             // all terminal output
        QList<QByteArray> payloads;    // callback payloads in order
        QByteArray end;                // the final message
    };
    // A t request: terminal output until NUL, then either the final message
    // or a callback answered by `answer` (after which output resumes).
    Run terminal(const QByteArray &command, const std::function<QByteArray(const QByteArray &payload)> &answer)
    {
        Run run;
        send(Packet("t", command));
        for (;;) {
            run.output += OutputUpToNul();
            const QByteArray m = Message();
            if (!m.startsWith("<CALLBACK>")) {
                run.end = m;
                return run;
            }
            run.payloads.append(TMessageFramer::Payload(m));
            send(Packet("c", answer(run.payloads.last())));
        }
    }

    void send(const QByteArray &bytes) { m_socket.SendBuf(bytes.constData(), int(bytes.size())); }

private:
    // Terminal output: the bytes before the next NUL (buffered bytes first).
    QByteArray OutputUpToNul()
    {
        QByteArray out;
        for (;;) {
            const QByteArray buffered = m_framer.Buffered();
            const int nul = buffered.indexOf('\0');
            if (nul >= 0) {
                out += buffered.left(nul);
                m_framer.Clear();
                m_framer.Feed(buffered.mid(nul + 1));
                return out;
            }
            out += buffered;
            m_framer.Clear();
            Receive();
        }
    }
    QByteArray Message()
    {
        m_framer.BeginMessage();
        while (m_framer.TakeMessage() != TMessageFramer::TakeResult::Complete)
            Receive();
        return m_framer.TakeReply();
    }
    void Receive()
    {
        const int n = m_socket.ReceiveBuf(m_framer.WritePointer(), m_framer.FreeSpace());
        if (n == 0)
            throw std::runtime_error("no answer from the server within 10 s");
        m_framer.Commit(n);
    }

    TTcpClient m_socket;
    TMessageFramer m_framer;
    QByteArray m_lastValue;
    qint64 m_pid = 0;
};
