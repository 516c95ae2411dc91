#pragma once
// The session with the M database server: one TCP connection carrying request
// packets separated by NUL bytes, answered by tagged, NUL-terminated messages.
// Every request blocks until the server's final message has arrived.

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

    // Requests. Each raises EMConnectError(ceNotConnected) on an inactive session.
    QByteArray Evaluate(const QByteArray &expression);
    QByteArray Execute(const QByteArray &commandLine);
    QByteArray SetVariable(const QByteArray &name, const QByteArray &value);
    QByteArray KillVariable(const QByteArray &name);
    QByteArray ExecuteTerminal(const QByteArray &commandLine);
    void ClearResult();
    QByteArray ReplyText() const;

    // Events, called on the requesting thread while a request is in progress.
    TMTerminalEvent OnTerminalOutput;
    TMConnectGroupRead OnGroupRead;
    TCallbackCommandEvent OnCallback;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
