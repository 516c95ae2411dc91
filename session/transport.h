#pragma once
// The byte streams a session runs over. The protocol is the same on each:
//   TCP           a QTcpSocket to a server's address and port;
//   SSH           the standard input and output of the system's OpenSSH
//                 client, "ssh -T [-p PORT] [USER@]HOST -- REMOTE-COMMAND",
//                 which runs the session server as the user logging in;
//   Local socket  a Unix socket of a server on this machine (QLocalSocket).
// The session's request loop sees them all as a TTransport.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QIODevice;
class QTcpSocket;

enum class TTransportKind { Tcp, Ssh, LocalSocket };

// "TCP", "SSH", "Local socket"; and back (any case; anything else is TCP).
QString TransportKindName(TTransportKind kind);
TTransportKind TransportKindFromName(const QString &name);

// The remote command an SSH connection runs when its profile names none.
inline QString DefaultRemoteCommand() { return QStringLiteral("oskserver connection"); }

// An SSH destination "[USER@]HOST[:PORT]" taken apart ("[::1]:2222" for an
// IPv6 address with a port). A destination that could be read as an option
// of ssh (beginning with "-"), or holds blanks or control characters, is
// refused.
struct TSshTarget {
    QString user;  // empty: ssh's own choice (~/.ssh/config, the login name)
    QString host;
    int port = 0;  // 0: ssh's own choice
    // Parses `text`; false with `why` (a user-facing sentence) when refused.
    bool Parse(const QString &text, QString *why = nullptr);
    QString Destination() const { return user.isEmpty() ? host : user + QLatin1Char('@') + host; }
};

// How ssh may ask the user for a password, a passphrase or whether to trust
// an unknown host key.
enum class TSshPrompting {
    None,      // it may not ask: BatchMode=yes
    Terminal,  // on the terminal the program runs in (ssh opens /dev/tty)
    Askpass,   // through the program itself as ssh's askpass helper, answered by the ask handler
};
void SetSshPrompting(TSshPrompting prompting);
TSshPrompting SshPrompting();

// Answers one of ssh's prompts (an unknown host key with its fingerprint, a
// password, a key's passphrase), worded as ssh words it: true with the
// answer, false when the user declines. With prompting Askpass, ssh runs this
// very program as its SSH_ASKPASS (SSH_ASKPASS_REQUIRE=force); that copy
// hands the prompt over a private Unix socket to the session waiting for
// ssh, which calls the handler, and prints the answer for ssh. Without a
// handler, Askpass falls back to None.
using TSshAskHandler = std::function<bool(const QString &prompt, QString &answer)>;
void SetSshAskHandler(TSshAskHandler handler);

// The program and arguments that run the remote command: ssh from the PATH
// with -T, keep-alive options and BatchMode when it may not ask; or, when
// OSK_SSH_COMMAND is set, that command line run by /bin/sh with the same
// arguments after it (as git's GIT_SSH_COMMAND), through exec so that the
// process started is ssh itself.
void SshCommandLine(const TSshTarget &target, const QString &remoteCommand, QString &program,
                    QStringList &arguments);

class TTransport {
public:
    virtual ~TTransport() = default;
    virtual TTransportKind Kind() const = 0;
    virtual QIODevice &Device() = 0;
    // Whether the stream still carries the session: open, or holding bytes
    // not read yet.
    virtual bool Connected() const = 0;
    // Why it does not: a socket code (socketerror.h).
    virtual int FailureCode() const = 0;
    // The failure in the words of the other side (ssh's own message), or
    // empty when there are none.
    virtual QString FailureText() { return {}; }
    // Blocks at most `ms` for bytes to read (true at once when some are
    // waiting) or for written bytes to leave.
    virtual bool WaitReadable(int ms) = 0;
    virtual bool WaitWritten(int ms) = 0;
    virtual qint64 BytesToWrite() const = 0;
    // Milliseconds spent so far waiting for the user to answer a prompt of
    // ssh (not counted against the connect timeout).
    virtual qint64 PromptTime() const { return 0; }
    // Ends the stream; an ssh process is ended and reaped.
    virtual void Close() = 0;
};

// A TCP socket, unconnected; the session connects it.
class TTcpTransport : public TTransport {
public:
    TTcpTransport();
    ~TTcpTransport() override;
    QTcpSocket &Socket() { return *m_socket; }
    TTransportKind Kind() const override { return TTransportKind::Tcp; }
    QIODevice &Device() override;
    bool Connected() const override;
    int FailureCode() const override;
    bool WaitReadable(int ms) override;
    bool WaitWritten(int ms) override;
    qint64 BytesToWrite() const override;
    void Close() override;

private:
    std::unique_ptr<QTcpSocket> m_socket;
};

// Starts ssh for `target` running `remoteCommand`. Returns the transport
// once the process runs; nullptr with `why` when it cannot start (ssh not
// found, a destination refused).
std::unique_ptr<TTransport> StartSshTransport(const QString &target, const QString &remoteCommand,
                                              QString &why);

// Connects to the Unix socket at `path` (a relative one from the current
// folder), waiting at most `ms` (0: without limit). nullptr with the socket
// code and `why` when it fails.
std::unique_ptr<TTransport> ConnectLocalTransport(const QString &path, int ms, int &code, QString &why);
