#pragma once
// The debug dialogue byte for byte: a client of the session protocol that
// answers the callbacks inside terminal output itself, so the server's
// debugger routine can be driven without the session class. Tests of the
// server side use it; the session-level tests use TOskConnect.

#include "session/messageframer.h"

#include <QByteArray>
#include <QList>
#include <QTcpSocket>
#include <functional>
#include <stdexcept>
#include <utility>

#include <gtest/gtest.h>

class DebugWire {
public:
    explicit DebugWire(int port)
    {
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
        if (!m_socket.waitForConnected(10000))
            throw std::runtime_error("cannot connect to the server");
        const Item greeting = Next();
        m_pid = greeting.header.mid(5).toLongLong();
    }
    qint64 pid() const { return m_pid; }
    void close() { m_socket.abort(); }

    static QByteArray Packet(const char *kind, const QByteArray &field)
    {
        return QByteArray(kind) + '\0' + QByteArray::number(field.size()) + '\0' + field;
    }
    // An x or r request: its final message's header ("<OK>", "<ERROR>:..."),
    // the value chunks kept for evaluate().
    QByteArray request(const char *kind, const QByteArray &field)
    {
        send(Packet(kind, field));
        for (;;) {
            const Item m = Next();
            if (!m.header.startsWith("<GO ON>"))
                return m.header;
            m_lastValue = m.payload;
        }
    }
    QByteArray evaluate(const QByteArray &expression)
    {
        m_lastValue.clear();
        const QByteArray end = request("r", expression);
        EXPECT_EQ(end, "<OK>");
        return m_lastValue;
    }

    struct Run {
        QByteArray output;             // all terminal output
        QList<QByteArray> payloads;    // callback payloads in order
        QByteArray end;                // the final message's header
        bool ended = false;            // the end callback came (answered "ok" here)
    };
    // A t request: terminal output until NUL, then either the final message
    // or a callback answered by `answer` (after which output resumes); the
    // end callback after the program is answered here, as a client does.
    // `input` goes out right after the request.
    Run terminal(const QByteArray &command, const std::function<QByteArray(const QByteArray &payload)> &answer,
                 const QByteArray &input = QByteArray())
    {
        Run run;
        send(Packet("t", command) + input);
        for (;;) {
            m_framer.StartTerminal();
            for (Item item = Next(); item.kind != Item::OutputEnd; item = Next())
                run.output += item.payload;
            const Item m = Next();
            if (!m.header.startsWith("<CALLBACK>")) {
                run.end = m.header;
                return run;
            }
            if (m.payload == "end") {
                run.ended = true;
                send(Packet("c", "ok"));
                continue;
            }
            run.payloads.append(m.payload);
            const QByteArray field = answer(m.payload);
            send(Packet("c", field) + std::exchange(m_afterAnswer, QByteArray()));
        }
    }

    // Bytes that go out right behind the answer being made (input for the
    // program when the answer lets it go on).
    void sendAfterAnswer(const QByteArray &bytes) { m_afterAnswer += bytes; }

    void send(const QByteArray &bytes)
    {
        m_socket.write(bytes);
        m_socket.waitForBytesWritten(10000);
    }

private:
    using Item = TMessageFramer::Item;
    Item Next()
    {
        Item item;
        while (!m_framer.Take(item)) {
            if (m_framer.Failed() || !m_socket.waitForReadyRead(10000))
                throw std::runtime_error("no answer from the server within 10 s");
            m_framer.Feed(m_socket.readAll());
        }
        return item;
    }

    QTcpSocket m_socket;
    TMessageFramer m_framer;
    QByteArray m_lastValue;
    QByteArray m_afterAnswer;
    qint64 m_pid = 0;
};
