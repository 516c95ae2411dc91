#pragma once
// The session with the M database server: one TCP connection carrying request
// packets separated by NUL bytes, answered by tagged, NUL-terminated messages.
// Every request blocks until the server's final message has arrived.
//
// How the session meets a failing server:
// - A failing socket call during a request closes the session and raises
//   ESocketError ("Windows socket error. Code %d: %s"); a failing send of a
//   request raises EMConnectError(ceDataNotSended) instead.
// - The server closing the connection while a reply is awaited (in a reply
//   or in the terminal output of ExecuteTerminal) counts as a failing call:
//   ESocketError 10054, "Connection reset by peer.".
// - A message that cannot fit the 32768-byte receive buffer (a header without
//   its NUL filling it, or a counted payload larger than it) closes the
//   session and raises EMConnectError(ceBadFormat) with the message "Server
//   message does not fit into the receive buffer of 32768 bytes.".
// - The wait for a reply polls every TimeOut milliseconds without an overall
//   limit: a server that stalls forever keeps the request waiting.
// Opening a connection drops any bytes left from an earlier one, and the login
// that a "<CONNECT>" greeting asks for goes out on that same connection.

#include <QByteArray>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

enum TConnectError {
    ceNoJob = 0,
    ceBadFormat,
    ceNotConnected,
    ceCannotChangeProperty,
    ceInvalidType,
    ceNoServerLicense,
    ceNoSession,
    ceSocketNotConnected,
    ceDataNotSended,
    ceUnknown,
};

// The session's own exception: a message and one of the ten codes.
class EMConnectError : public std::runtime_error {
public:
    EMConnectError(const std::string &message, TConnectError code)
        : std::runtime_error(message), ErrorCode(code) {}
    TConnectError ErrorCode;
};

// A failing socket call ("Windows socket error. Code %d: %s"). Not an
// EMConnectError: callers that care tell the two apart by type.
class ESocketError : public std::runtime_error {
public:
    ESocketError(const std::string &message, int code)
        : std::runtime_error(message), Code(code) {}
    int Code;
};

// Message of a connection error code ("Can't create new job." ...).
std::string ConnectErrorMessage(TConnectError code);
[[noreturn]] void RaiseConnectError(TConnectError code);

class TTcpClient;
class TMessageFramer;

class TOskConnect {
public:
    using TMTerminalEvent = std::function<void(TOskConnect &sender, const QByteArray &value)>;
    using TMConnectGroupRead = std::function<void(TOskConnect &sender, const QByteArray &value, bool &cont)>;
    using TCallbackCommandEvent = std::function<void(TOskConnect &sender, const QByteArray &command, QByteArray &result)>;

    TOskConnect();
    ~TOskConnect();
    TOskConnect(const TOskConnect &) = delete;
    TOskConnect &operator=(const TOskConnect &) = delete;

    // Settings. Changing address or port while active raises ceCannotChangeProperty.
    QByteArray ServerAddress() const;
    void SetServerAddress(const QByteArray &address);
    int ServerPort() const;
    void SetServerPort(int port);
    QByteArray NameSpace() const;
    void SetNameSpace(const QByteArray &ns);
    int TimeOut() const;
    void SetTimeOut(int ms);

    // Assigning true opens the session (never raises: read Active afterwards);
    // assigning false closes it.
    bool Active() const;
    void SetActive(bool active);

    QByteArray SessionId() const;

    // True while a request is on its way (between sending it and reading its
    // final message). The protocol carries one request at a time: code that
    // may run inside a request's wait (a timer, a click handled by a nested
    // event loop) checks this and leaves the session alone.
    bool Busy() const;

    // Requests. Each raises EMConnectError(ceNotConnected) on an inactive session.
    QByteArray Evaluate(const QByteArray &expression);
    QByteArray Execute(const QByteArray &commandLine);
    QByteArray SetVariable(const QByteArray &name, const QByteArray &value);
    QByteArray KillVariable(const QByteArray &name);
    QByteArray ExecuteTerminal(const QByteArray &commandLine);
    void ClearResult();
    QByteArray ReplyText() const;

    // Events, called on the requesting thread while a request is in progress.
    // OnGroupRead receives every chunk of a chunked reply except the last,
    // which is the result (Execute passes it too, after the request). A
    // handler that sets `cont` to false ends the delivery: the chunk that had
    // just arrived becomes the result, the rest of the reply up to "<OK>" is
    // read and dropped (callbacks in it are still answered), and Execute does
    // not pass its result.
    TMTerminalEvent OnTerminalOutput;
    TMConnectGroupRead OnGroupRead;
    TCallbackCommandEvent OnCallback;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
