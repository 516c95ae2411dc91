#pragma once
// The session with the M database server: one connection (TCP, an ssh
// process's standard input and output, or a Unix socket: transport.h)
// carrying request packets separated by NUL bytes, answered by tagged,
// NUL-terminated messages.
// Every request blocks until the server's final message has arrived, except
// SendExecute, whose reply is taken later (TakeReply).
//
// How the session meets a failing server:
// - A failing socket call during a request closes the session and raises
//   ESocketError ("Windows socket error. Code %d: %s"); a failing send of a
//   request raises EMConnectError(ceDataNotSended) instead.
// - The server closing the connection while a reply is awaited (in a reply
//   or in the terminal output of ExecuteTerminal) counts as a failing call:
//   ESocketError 10054, "Connection reset by peer.". Terminal output received
//   before the loss is still passed to OnTerminalOutput.
// - Silence: opening (connect, ssh's own handshake and the greeting) gives up
//   when it has taken ConnectTimeout, a request after ReplyTimeout (ESocketError 10060,
//   "Connection timed out."); a transfer that keeps sending never times out.
//   A request the user cancels through the wait handler closes the session
//   with ESocketError 10053, "Software caused connection abort.".
// - A message that cannot fit the 32768-byte receive window (a header without
//   its NUL filling it, or a larger counted payload) closes the session and
//   raises EMConnectError(ceBadFormat) with the message "Server message does
//   not fit into the receive buffer of 32768 bytes.".
// - A reply whose value chunks together pass ReplyLimit closes the session
//   with EMConnectError(ceBadFormat).
// - When the message after the terminal output of ExecuteTerminal is not a
//   final one ("<OK>" or the server's error), the reply is out of step with
//   the requests: the session closes with EMConnectError(ceBadFormat), "the
//   server's reply was out of step; the connection was closed".
// - A request started while another one is still on its way (from a handler
//   or a nested event loop) is refused with EMConnectError(ceUnknown) and
//   sends nothing.
// Opening a connection drops any bytes left from an earlier one, and the login
// that a "<CONNECT>" greeting asks for goes out on that same connection.
//
// A "<CALLBACK>" message that follows the NUL ending terminal output is
// answered through OnCallback as in any request, and the terminal output then
// goes on up to the next NUL.

#include "session/transport.h"

#include <QByteArray>
#include <QString>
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

class TOskConnect;

// Runs while a request waits for the server, so that a program can keep its
// windows painted and let the user give up. One handler serves the whole
// program (SetWaitHandler); the session calls it from inside its requests.
class TServerWaitHandler {
public:
    virtual ~TServerWaitHandler() = default;
    // Called every few milliseconds while a request is on its way, with the
    // time since it started. Returning false gives up: the session closes
    // and the request raises the lost-connection error.
    virtual bool Waiting(TOskConnect &session, qint64 elapsedMs) = 0;
    // The request that called Waiting has ended, however it ended.
    virtual void WaitEnded(TOskConnect &session) = 0;
};

// Cuts a text quoted in a message to `limit` bytes, marking the cut with
// "...".
QByteArray CutQuotedText(const QByteArray &text, qsizetype limit = 300);

class TOskConnect {
public:
    using TMTerminalEvent = std::function<void(TOskConnect &sender, const QByteArray &value)>;
    using TMConnectGroupRead = std::function<void(TOskConnect &sender, const QByteArray &value, bool &cont)>;
    using TCallbackCommandEvent = std::function<void(TOskConnect &sender, const QByteArray &command, QByteArray &result)>;

    TOskConnect();
    ~TOskConnect();
    TOskConnect(const TOskConnect &) = delete;
    TOskConnect &operator=(const TOskConnect &) = delete;

    // Settings. Changing the transport, address, port or remote command while
    // active raises ceCannotChangeProperty.
    // How the session reaches its server (default TCP). The address is, by
    // transport: TCP the host; SSH the destination "[USER@]HOST[:PORT]";
    // local socket the socket's path. The port is TCP's only.
    TTransportKind Transport() const;
    void SetTransport(TTransportKind kind);
    // What ssh runs on the server (empty: DefaultRemoteCommand()).
    QByteArray RemoteCommand() const;
    void SetRemoteCommand(const QByteArray &command);
    // Takes transport, address, port and remote command of `other`: a
    // second connection to the same server.
    void CopyEndpoint(const TOskConnect &other);
    QByteArray ServerAddress() const;
    void SetServerAddress(const QByteArray &address);
    int ServerPort() const;
    void SetServerPort(int port);
    QByteArray NameSpace() const;
    void SetNameSpace(const QByteArray &ns);
    // Poll interval of a reply wait in milliseconds (the wait handler, when
    // one is installed, is called more often).
    int TimeOut() const;
    void SetTimeOut(int ms);
    // Longest silence accepted while opening (connect and greeting), in
    // milliseconds; 0 waits without limit. Default 10000.
    int ConnectTimeout() const;
    void SetConnectTimeout(int ms);
    // Longest silence accepted while a request waits for its reply, in
    // milliseconds; 0 (the default) waits without limit.
    int ReplyTimeout() const;
    void SetReplyTimeout(int ms);
    // The payload bytes one reply may carry, all its "<GO ON>" chunks counted
    // (those passed to OnGroupRead too). Default 1 MiB + 64 KiB.
    qsizetype ReplyLimit() const;
    void SetReplyLimit(qsizetype bytes);

    // The handler every session of the program calls while it waits (not
    // owned; nullptr: none).
    static void SetWaitHandler(TServerWaitHandler *handler);
    static TServerWaitHandler *WaitHandler();

    // Assigning true opens the session (never raises: read Active afterwards);
    // assigning false closes it.
    bool Active() const;
    void SetActive(bool active);
    // Why the last opening failed, naming server and port; empty after one
    // that succeeded.
    QString OpenError() const;

    QByteArray SessionId() const;

    // True while a request is on its way (between sending it and reading its
    // final message) and while the session opens; not for a reply of
    // SendExecute waiting to be taken. The protocol carries one
    // request at a time: code that may run inside a wait (a timer, a click
    // handled by the wait window's event processing) checks this and leaves
    // the session alone; a request started anyway is refused.
    bool Busy() const;

    // Requests. Each raises EMConnectError(ceNotConnected) on an inactive session.
    QByteArray Evaluate(const QByteArray &expression);
    QByteArray Execute(const QByteArray &commandLine);
    QByteArray SetVariable(const QByteArray &name, const QByteArray &value);
    QByteArray KillVariable(const QByteArray &name);
    QByteArray ExecuteTerminal(const QByteArray &commandLine);
    // While true, ExecuteTerminal also passes the output it holds whenever
    // the server pauses, so a prompt shows before the program waits for
    // input; otherwise output comes in full blocks and the rest at its end.
    // Default false.
    bool TerminalPassOnPause() const;
    void SetTerminalPassOnPause(bool on);
    // Bytes for the program an ExecuteTerminal runs, which it reads from the
    // connection: written at once while the output runs; from inside
    // OnCallback, right after the callback's answer. Dropped when no terminal
    // request is on its way.
    void SendTerminalInput(const QByteArray &bytes);
    void ClearResult();
    QByteArray ReplyText() const;

    // An Execute whose reply is taken later, so the server can work while
    // the program does something else. SendExecute sends the request and
    // returns at once; TakeReply waits for the reply (as any request waits:
    // ReplyTimeout, the wait handler) and returns its value chunks joined,
    // or raises the error the reply brought. OnGroupRead is not called for
    // such a reply, and ReplyLimit is the one in force when it was sent.
    // Any other request made meanwhile first reads the outstanding reply off
    // the connection and holds it for TakeReply, so requests and replies
    // never get out of step; an error in it is held too, unless it closed
    // the session (then the request that read it raises it, and the reply
    // is gone). One reply is outstanding at a time: SendExecute drops an
    // earlier one. A reply on its way when the connection closes goes with
    // it: ReplyOutstanding turns false.
    void SendExecute(const QByteArray &commandLine);
    // Whether a reply of SendExecute waits for TakeReply (on its way or held).
    bool ReplyOutstanding() const;
    // Raises EMConnectError(ceUnknown) when no reply is outstanding.
    QByteArray TakeReply();
    // Gives the outstanding reply up: held, it goes; on its way, it is read
    // off and dropped by the next request.
    void DropReply();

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
    class BusyScope;
    std::unique_ptr<Impl> d;
};
