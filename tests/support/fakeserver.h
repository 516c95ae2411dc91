#pragma once
// A scripted stand-in for the M server, for tests of the session client.
//
// It listens on a free loopback port and plays a script on its own thread:
// accept a connection, send bytes in the splits the test chooses, read and
// check what the client sends, pause, close. Everything the client sent is
// recorded per connection so tests can compare packets byte for byte.
//
//   FakeServer server;
//   server.send(FakeServer::Greeting("17"))
//         .expect(QByteArray("r\0" "1\0" "1", 5))
//         .send(FakeServer::GoOn("1") + FakeServer::Ok());
//   server.start();
//   ... connect a TOskConnect to server.port() ...
//   EXPECT_TRUE(server.waitDone());
//   EXPECT_TRUE(server.errors().isEmpty());
//
// After the last step the connection stays open and what the client sends is
// still recorded, until the client closes or the server is destroyed.

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class FakeServer {
public:
    // Listens on 127.0.0.1, or on ::1 when `ipv6` is set (listening() is
    // false where the machine has no IPv6 loopback).
    explicit FakeServer(bool ipv6 = false);
    ~FakeServer();
    FakeServer(const FakeServer &) = delete;
    FakeServer &operator=(const FakeServer &) = delete;

    int port() const { return m_port; }
    bool listening() const { return m_port != 0; }

    // Script steps, run in order once start() is called. The first step that
    // needs a connection accepts one.
    FakeServer &accept();                       // take the next connection
    FakeServer &send(const QByteArray &bytes);  // one send of these bytes
    FakeServer &expect(const QByteArray &bytes);// read exactly as many bytes; must be equal
    FakeServer &read(int count);                // read exactly `count` bytes, any content
    FakeServer &pause(int ms);
    FakeServer &close();                        // close the current connection
    FakeServer &reset();                        // abort it: the client sees a reset
    // Sends the bytes split into pieces of `size`, with `gapMs` between them.
    FakeServer &sendSplit(const QByteArray &bytes, int size, int gapMs = 15);

    void start();
    // Waits until the script has run to its end. False on time-out.
    bool waitDone(int timeoutMs = 5000);

    // Bytes received on connection `index` (0-based, in accept order).
    QByteArray received(int index = 0) const;
    int connectionCount() const;
    // Mismatches and time-outs met while playing the script.
    QStringList errors() const;

    // Server messages.
    static QByteArray Greeting(const QByteArray &sessionId) { return "<OK>:" + sessionId + '\0'; }
    static QByteArray Ok() { return QByteArray("<OK>", 5); }
    static QByteArray GoOn(const QByteArray &payload)
    {
        return "<GO ON>:" + QByteArray::number(payload.size()) + '\0' + payload;
    }
    static QByteArray Callback(const QByteArray &command)
    {
        return "<CALLBACK>:" + QByteArray::number(command.size()) + '\0' + command;
    }
    // A client request packet: kind, NUL, length, NUL, field.
    static QByteArray Request(const char *kind, const QByteArray &field)
    {
        return QByteArray(kind) + '\0' + QByteArray::number(field.size()) + '\0' + field;
    }

    // How long expect() and read() wait for their bytes.
    int readTimeoutMs = 5000;

private:
    struct Step {
        enum Kind { Accept, Send, Expect, Read, Pause, Close, Reset } kind;
        QByteArray bytes;
        int number = 0;
    };

    void run();
    bool ensureConnection();
    bool acceptOne();
    bool readExactly(int count, QByteArray &out);
    void drain();
    void closeClient();
    void addError(const QString &text);
    void record(const char *data, int size);

    int m_listenFd = -1;
    int m_clientFd = -1;
    int m_port = 0;
    QList<Step> m_steps;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};

    mutable std::mutex m_mutex;
    std::condition_variable m_doneCv;
    bool m_done = false;
    QList<QByteArray> m_received;
    QStringList m_errors;
};

// A loopback listener whose queue is full: it never accepts, and a new
// connect to it gets no answer at all (the system drops its SYN).
class FullListener {
public:
    FullListener();
    ~FullListener();
    FullListener(const FullListener &) = delete;
    FullListener &operator=(const FullListener &) = delete;
    int port() const { return m_port; }

private:
    int m_listenFd = -1;
    int m_port = 0;
    QList<int> m_fillers;
};
