#include "session/oskconnect.h"

#include "session/messageframer.h"
#include "session/mvalue.h"
#include "session/socketerror.h"
#include "session/transport.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QTcpSocket>
#include <exception>
#include <utility>

std::string ConnectErrorMessage(TConnectError code)
{
    switch (code) {
    case ceNoJob: return "Can't create new job.";
    case ceBadFormat: return "Not compatible server data format.";
    case ceNotConnected: return "Connect does not exist.";
    case ceCannotChangeProperty: return "Can't change property.";
    case ceInvalidType: return "Invalid command type.";
    case ceNoServerLicense: return "No server license.";
    case ceNoSession: return "Can't create session.";
    case ceSocketNotConnected: return "Socket is not connected.";
    case ceDataNotSended: return "Socket data not sent.";
    case ceUnknown: return "Unknown error.";
    }
    return "Unknown error.";
}

void RaiseConnectError(TConnectError code)
{
    throw EMConnectError(ConnectErrorMessage(code), code);
}

QByteArray CutQuotedText(const QByteArray &text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    return text.left(limit) + "...";
}

namespace {

constexpr qsizetype kTerminalBlock = 2048;
constexpr qsizetype kReceiveChunk = 65536;
constexpr qsizetype kDefaultReplyLimit = 1024 * 1024 + 64 * 1024;
// How often a waiting request lets the wait handler run, in milliseconds.
constexpr qint64 kPumpInterval = 25;
// The socket errors of a silence past its limit and of a wait the user gave up.
constexpr int kSilenceCode = 10060;
constexpr int kCancelCode = 10053;

const char kReentered[] = "A request was started while another one was waiting for the server; it was not sent.";
const char kNoReply[] = "No reply of a request sent earlier is waiting.";
const char kOutOfStep[] = "the server's reply was out of step; the connection was closed";

TServerWaitHandler *g_waitHandler = nullptr;

// One request packet: kind, NUL, decimal length, NUL, the field.
QByteArray Packet(const char *kind, const QByteArray &field)
{
    QByteArray p(kind);
    p += '\0';
    p += QByteArray::number(field.size());
    p += '\0';
    p += field;
    return p;
}

// The request as the internal-error message shows it: bytes below 32 as
// _$C(n)_, every other byte as itself.
QByteArray RenderRequest(const QByteArray &request)
{
    QByteArray out;
    out.reserve(request.size() + 16);
    for (char ch : request) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 32) {
            out += "_$C(";
            out += QByteArray::number(int(c));
            out += ")_";
        } else {
            out += ch;
        }
    }
    return out;
}

// "Internal server error: '%s' while executing Last Executed Command: %s",
// with the server's message and the request cut to a readable length.
std::string InternalErrorMessage(const QByteArray &header, const QByteArray &request)
{
    constexpr qsizetype limit = 300;
    QByteArray shown = RenderRequest(request.left(limit));
    if (shown.size() > limit || request.size() > limit)
        shown = shown.left(limit) + "...";
    const QByteArray message = "Internal server error: '" + CutQuotedText(header, limit)
                               + "' while executing Last Executed Command: " + shown;
    return message.toStdString();
}

// A message that may end a request: "<OK>" or the server's report of an
// error, a tag of capitals and spaces at its very start. Routine text cut at
// a NUL byte of its own, a value chunk or an empty message is none.
bool IsFinalMessage(const QByteArray &header)
{
    if (!header.startsWith('<'))
        return false;
    const qsizetype close = header.indexOf('>');
    if (close < 2)
        return false;
    for (qsizetype i = 1; i < close; ++i) {
        const char c = header[i];
        if (!(c >= 'A' && c <= 'Z') && c != ' ')
            return false;
    }
    const QByteArray tag = header.left(close + 1);
    return tag != "<GO ON>" && tag != "<CALLBACK>" && tag != "<TERMINAL>";
}

struct GreetingMarker {
    const char *text;
    TConnectError code;
};

// Tried in this order; the first the greeting begins with decides.
constexpr GreetingMarker kGreetingMarkers[] = {
    {"<INVALID TYPE>", ceInvalidType},
    {"<NO JOB>", ceNoJob},
    {"<NO LICENSE>", ceNoServerLicense},
    {"<NO SESSION>", ceNoSession},
    {"<CONNECT>", ceUnknown},
};

} // namespace

struct TOskConnect::Impl {
    TOskConnect &self;
    std::unique_ptr<TTransport> link;
    TTcpTransport *tcp = nullptr; // link, when it is a TCP connection
    TMessageFramer reader;
    QByteArray scratch; // one receive at a time, fed on to the reader

    TTransportKind kind = TTransportKind::Tcp;
    QByteArray serverAddress; // TCP: host; SSH: [user@]host[:port]; local socket: its path
    int serverPort = 0;
    QByteArray remoteCommand;
    // While opening: since when; the whole handshake counts against the
    // connect timeout.
    QElapsedTimer openClock;
    QByteArray nameSpace = "%SYS";
    int timeOut = 200;
    int connectTimeout = 10000;
    int replyTimeout = 0;
    qsizetype replyLimit = kDefaultReplyLimit;
    bool active = false;
    bool opening = false;
    int busy = 0;
    // An ExecuteTerminal is on its way; a callback of it is being answered;
    // the program's input to send after that answer.
    bool terminal = false;
    bool answering = false;
    bool passOnPause = false;
    QByteArray inputAfterAnswer;
    QString openError;

    // The wait handler's view of the request on its way.
    QElapsedTimer requestClock;
    qint64 lastPump = 0;
    bool handlerCalled = false;

    QByteArray sessionId;
    QByteArray requestText;
    QByteArray replyText;
    // The message last read, in its two parts; Message() joins them as
    // header, NUL, payload.
    QByteArray header;
    QByteArray payload;

    QByteArray Message() const { return header + '\0' + payload; }

    // The reply of SendExecute: on its way (onWire), or read and held for
    // TakeReply (held: the value, or the error it brought).
    struct Deferred {
        bool onWire = false;
        bool wanted = false;  // false: read off and dropped when it comes
        bool held = false;
        QByteArray request;
        qsizetype limit = 0;
        QByteArray value;
        std::exception_ptr error;
    } deferred;

    explicit Impl(TOskConnect &owner) : self(owner) { scratch.resize(kReceiveChunk); }

    void Open();
    void OpenConnection();
    void OpenTcp();
    int ConnectTo(const QHostAddress &address, const QElapsedTimer &silence);
    void CloseConnection();
    void CloseSession();
    void Handshake();
    void Login();
    void SendRequest();
    void ReadMessage();
    TMessageFramer::Item NextItem(const std::function<void()> &beforeWait = {});
    void Receive();
    void WaitReadable();
    void WaitWritten();
    int WaitFailure(const QElapsedTimer &silence);
    bool Pump(bool waiting);
    [[noreturn]] void Lose(int code);
    int SilenceLimit() const { return opening ? connectTimeout : replyTimeout; }
    // The silence measured against SilenceLimit: while opening, all the time
    // since the opening began (bytes that come without a greeting, a banner,
    // do not extend it).
    qint64 Silent(const QElapsedTimer &silence) const
    {
        return opening ? openClock.elapsed() - (link ? link->PromptTime() : 0) : silence.elapsed();
    }
    int Slice(const QElapsedTimer &silence) const;
    bool Exchange();
    bool ReadReply(QByteArray *collect, qsizetype limit);
    void TakeInDeferred();
    void AnswerCallback();
    void TerminalPhase();
    void CheckActive() const
    {
        if (!active)
            RaiseConnectError(ceNotConnected);
        if (busy > 0)
            throw EMConnectError(kReentered, ceUnknown);
    }
    QString Where() const
    {
        switch (kind) {
        case TTransportKind::Ssh:
            return QStringLiteral("the server through SSH at %1").arg(QString::fromUtf8(serverAddress));
        case TTransportKind::LocalSocket:
            return QStringLiteral("the server at the local socket %1").arg(QString::fromUtf8(serverAddress));
        case TTransportKind::Tcp:
            break;
        }
        return QStringLiteral("the server at %1 port %2").arg(QString::fromUtf8(serverAddress)).arg(serverPort);
    }
};

// Marks a request (or an opening) as on its way for as long as it runs, also
// when it throws, and tells the wait handler when it ends.
class TOskConnect::BusyScope {
public:
    explicit BusyScope(Impl &impl) : d(impl)
    {
        ++d.busy;
        d.requestClock.start();
        d.lastPump = 0;
        d.handlerCalled = false;
    }
    ~BusyScope()
    {
        --d.busy;
        if (d.handlerCalled && g_waitHandler)
            g_waitHandler->WaitEnded(d.self);
        d.handlerCalled = false;
    }
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    Impl &d;
};

// ---------------------------------------------------------------------------
// Opening and closing

void TOskConnect::Impl::Open()
{
    if (active)
        return;
    openError.clear();
    opening = true;
    openClock.start();
    try {
        OpenConnection();
        if (active)
            Handshake();
    } catch (const ESocketError &e) {
        // Opening never raises: the owner reads Active, and OpenError says why.
        active = false;
        if (e.Code == kSilenceCode) {
            openError = QStringLiteral("%1 did not answer within %2 %3.")
                            .arg(Where(), QString::number(connectTimeout / 1000.0),
                                 connectTimeout == 1000 ? QStringLiteral("second") : QStringLiteral("seconds"));
            openError[0] = openError[0].toUpper();
        } else if (e.Code == kCancelCode) {
            openError = QStringLiteral("The connection to %1 was cancelled.").arg(Where());
        } else if (kind != TTransportKind::Tcp) {
            // ssh's own words, or what the local socket said.
            openError = QStringLiteral("Cannot connect to %1:\n%2").arg(Where(), QString::fromStdString(e.what()));
        } else {
            openError = QStringLiteral("Cannot connect to %1: %2").arg(Where(), QString::fromStdString(e.what()));
        }
    } catch (const std::exception &e) {
        active = false;
        openError = QStringLiteral("Cannot open a session with %1: %2").arg(Where(), QString::fromStdString(e.what()));
    }
    opening = false;
    if (active)
        openError.clear(); // also what a refused nested opening left
    if (!active) {
        if (openError.isEmpty())
            openError = QStringLiteral("Cannot open a session with %1: %2")
                            .arg(Where(), QString::fromStdString(ConnectErrorMessage(ceBadFormat)));
        requestText.clear();
        replyText.clear();
        CloseConnection();
    }
}

void TOskConnect::Impl::OpenConnection()
{
    CloseConnection();
    // Bytes left over from an earlier connection belong to no request on
    // this one.
    reader.Clear();
    if (kind == TTransportKind::Tcp) {
        OpenTcp();
        return;
    }
    link.reset();
    tcp = nullptr;
    QString why;
    if (kind == TTransportKind::Ssh) {
        link = StartSshTransport(QString::fromUtf8(serverAddress), QString::fromUtf8(remoteCommand), why);
        if (!link)
            throw ESocketError(why.toStdString(), 10061);
    } else {
        if (serverAddress.isEmpty())
            throw ESocketError("No local socket path is given.", 11001);
        int code = 0;
        const int limit = SilenceLimit();
        link = ConnectLocalTransport(QString::fromUtf8(serverAddress), limit, code, why);
        if (!link)
            throw ESocketError(why.toStdString(), code);
    }
    active = true;
}

void TOskConnect::Impl::OpenTcp()
{
    // An empty host would make the resolver pick the local machine; a session
    // without an address must not connect anywhere.
    if (serverAddress.isEmpty())
        RaiseSocketError(11001);
    if (serverPort < 1 || serverPort > 65535)
        RaiseSocketError(10049);
    if (!tcp) {
        auto made = std::make_unique<TTcpTransport>();
        tcp = made.get();
        link = std::move(made);
    }
    // The system resolver's addresses, tried in its order (a name such as
    // localhost may stand for ::1 and 127.0.0.1) under one deadline.
    QList<QHostAddress> addresses;
    if (QHostAddress literal; literal.setAddress(QString::fromUtf8(serverAddress))) {
        addresses.append(literal);
    } else {
        const QHostInfo found = QHostInfo::fromName(QString::fromUtf8(serverAddress));
        addresses = found.addresses();
        if (found.error() != QHostInfo::NoError || addresses.isEmpty())
            RaiseSocketError(11001);
    }
    QElapsedTimer silence;
    silence.start();
    int failure = 0;
    for (const QHostAddress &address : addresses) {
        failure = ConnectTo(address, silence);
        if (failure == 0)
            break;
    }
    if (failure != 0)
        Lose(failure);
    tcp->Socket().setSocketOption(QAbstractSocket::LowDelayOption, 1);
    active = true;
}

// Connects the socket to one address: 0, or the socket code of the failure.
// Silence past the limit and Cancel raise.
int TOskConnect::Impl::ConnectTo(const QHostAddress &address, const QElapsedTimer &silence)
{
    QTcpSocket *socket = &tcp->Socket();
    socket->abort();
    // Unbuffered: a read takes the bytes from the system and a write hands
    // them to it, without a copy in between (and without the extra calls
    // that cost more than the copies).
    socket->connectToHost(address, quint16(serverPort), QIODevice::ReadWrite | QIODevice::Unbuffered);
    const int limit = SilenceLimit();
    if (!QAbstractEventDispatcher::instance()) {
        // No event loop in this thread (a plain test program): one blocking
        // wait, as a timed-out waitForConnected gives the attempt up.
        if (socket->waitForConnected(limit > 0 ? int(qMax<qint64>(1, limit - silence.elapsed())) : -1))
            return 0;
        if (socket->error() == QAbstractSocket::SocketTimeoutError)
            Lose(kSilenceCode);
        return SocketCodeFromQt(socket->error());
    }
    // The connect completes through the event loop; meanwhile the wait
    // handler keeps the windows alive, user input waits.
    if (socket->state() == QAbstractSocket::UnconnectedState)
        return SocketCodeFromQt(socket->error());
    // Events are processed by hand rather than in a nested QEventLoop: a
    // QEventLoop returns at once once the application has been told to quit,
    // which would turn every later connect into a failure.
    int outcome = -1;
    QObject context;
    QTimer tick;
    tick.setInterval(int(kPumpInterval));
    const auto finish = [&](int code) {
        if (outcome < 0)
            outcome = code;
    };
    QObject::connect(socket, &QAbstractSocket::connected, &context, [&] { finish(0); });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, &context,
                     [&](QAbstractSocket::SocketError error) { finish(SocketCodeFromQt(error)); });
    QObject::connect(&tick, &QTimer::timeout, &context, [&] {
        if (limit > 0 && silence.elapsed() >= limit)
            finish(kSilenceCode);
        else if (!Pump(true))
            finish(kCancelCode);
    });
    tick.start();
    while (outcome < 0)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    if (outcome == kSilenceCode || outcome == kCancelCode)
        Lose(outcome);
    return outcome;
}

void TOskConnect::Impl::CloseConnection()
{
    if (link)
        link->Close();
    active = false;
    // A reply still on its way goes with the connection.
    if (deferred.onWire)
        deferred = {};
}

void TOskConnect::Impl::CloseSession()
{
    CloseConnection();
    requestText.clear();
    replyText.clear();
}

void TOskConnect::Impl::Handshake()
{
    replyText.clear();
    SendRequest();
    ReadMessage();
    replyText = Message();

    QByteArray greeting = replyText;
    const qsizetype lt = greeting.indexOf('<');
    if (lt > 0)
        greeting.remove(0, lt);
    greeting.chop(1); // the terminating NUL

    const TMPiece pieces(greeting, ':');
    if (pieces.Count() == 1) {
        for (const GreetingMarker &marker : kGreetingMarkers) {
            if (greeting.startsWith(marker.text))
                RaiseConnectError(marker.code);
        }
        RaiseConnectError(ceBadFormat);
    }
    if (pieces.Count() == 2 && pieces.GetPiece(0) == "<OK>") {
        sessionId = pieces.GetPiece(1);
        return;
    }
    if (pieces.Count() == 3 && pieces.GetPiece(0) == "<CONNECT>") {
        Login();
        return;
    }
    CloseSession();
}

void TOskConnect::Impl::Login()
{
    // The login goes out on the connection that delivered the greeting.
    requestText = "lg:" + sessionId + '\0';
    SendRequest();
    ReadMessage();
    replyText = Message();
    const QByteArray tag = TMessageFramer::Tag(header);
    if (tag == "<OK>")
        return;
    CloseConnection();
    RaiseConnectError(tag == "<INVALID TYPE>" ? ceBadFormat : ceInvalidType);
}

// ---------------------------------------------------------------------------
// Wire

// Closes the session and raises the socket error of `code`.
void TOskConnect::Impl::Lose(int code)
{
    // An ssh that ended says why in its own words: those are the message.
    QString words;
    if (link && code != kSilenceCode && code != kCancelCode)
        words = link->FailureText();
    CloseSession();
    if (!words.isEmpty())
        throw ESocketError(words.toStdString(), code);
    RaiseSocketError(code);
}

// How long one wait of the socket may block: the poll interval, shorter when
// a wait handler wants to keep the windows alive, never past the silence
// limit.
int TOskConnect::Impl::Slice(const QElapsedTimer &silence) const
{
    qint64 slice = g_waitHandler ? kPumpInterval : (timeOut > 0 ? timeOut : 200);
    const int limit = SilenceLimit();
    if (limit > 0)
        slice = qBound<qint64>(1, limit - Silent(silence), slice);
    return int(slice);
}

// Lets the wait handler run; false when the user gave up. `waiting`: called
// from a wait that timed out, rather than between bytes that keep coming.
bool TOskConnect::Impl::Pump(bool waiting)
{
    if (!g_waitHandler)
        return true;
    const qint64 now = requestClock.elapsed();
    if (!waiting && now - lastPump < kPumpInterval)
        return true;
    lastPump = now;
    handlerCalled = true;
    return g_waitHandler->Waiting(self, now);
}

void TOskConnect::Impl::SendRequest()
{
    if (!active) {
        Open();
        if (!active)
            RaiseConnectError(ceSocketNotConnected);
    }
    if (requestText.isEmpty())
        return;
    try {
        if (link->Device().write(requestText) != requestText.size())
            RaiseSocketError(link->FailureCode());
        WaitWritten();
    } catch (const ESocketError &e) {
        CloseSession();
        if (e.Code == kSilenceCode || e.Code == kCancelCode)
            throw;
        RaiseConnectError(ceDataNotSended);
    }
}

// Waits until the socket has handed every byte written to the system.
void TOskConnect::Impl::WaitWritten()
{
    if (tcp)
        tcp->Socket().flush();
    QElapsedTimer silence;
    silence.start();
    while (link->BytesToWrite() > 0) {
        if (link->WaitWritten(Slice(silence))) {
            silence.restart();
            continue;
        }
        if (const int code = WaitFailure(silence))
            RaiseSocketError(code);
    }
    // A write the system refused drops the connection and empties the buffer.
    if (!link->Connected())
        RaiseSocketError(link->FailureCode());
}

// Waits until the socket holds bytes to read. Raises when the connection is
// lost, silent past its limit, or the user gives up.
void TOskConnect::Impl::WaitReadable()
{
    QElapsedTimer silence;
    silence.start();
    for (;;) {
        if (link->WaitReadable(Slice(silence)))
            return;
        if (const int code = WaitFailure(silence))
            Lose(code);
    }
}

// After a wait of the socket that timed out: 0 when waiting may go on, else
// the socket code that ends it (the connection lost, silence past the limit,
// or the user gave up).
int TOskConnect::Impl::WaitFailure(const QElapsedTimer &silence)
{
    if (!link->Connected())
        return link->FailureCode();
    const int limit = SilenceLimit();
    if (limit > 0 && Silent(silence) >= limit)
        return kSilenceCode;
    if (!Pump(true))
        return kCancelCode;
    return 0;
}

// Feeds the reader with what the socket has, waiting for bytes if needed.
void TOskConnect::Impl::Receive()
{
    WaitReadable();
    const qint64 n = link->Device().read(scratch.data(), scratch.size());
    if (n > 0)
        reader.Feed(QByteArrayView(scratch.constData(), n));
    else if (n < 0 || !link->Connected())
        Lose(link->FailureCode());
    // A long transfer that keeps sending still lets the windows paint.
    if (!Pump(false))
        Lose(kCancelCode);
}

// The next item from the reader, receiving as many bytes as it takes;
// `beforeWait` is called when the bytes at hand are used up.
TMessageFramer::Item TOskConnect::Impl::NextItem(const std::function<void()> &beforeWait)
{
    TMessageFramer::Item item;
    while (!reader.Take(item)) {
        if (reader.Failed()) {
            // Waiting could never complete this message: give the session up.
            const std::string error = reader.Error();
            CloseSession();
            throw EMConnectError(error, ceBadFormat);
        }
        // A session closed under a pending reply has no connection that could
        // still deliver it; reconnecting would wait forever for a reply to a
        // request the new connection never saw.
        if (!active)
            RaiseConnectError(ceSocketNotConnected);
        if (beforeWait && link->Device().bytesAvailable() == 0)
            beforeWait();
        Receive();
    }
    return item;
}

void TOskConnect::Impl::ReadMessage()
{
    replyText.clear();
    TMessageFramer::Item item = NextItem();
    header = std::move(item.header);
    payload = std::move(item.payload);
}

// Returns true when the request ran to its end, false when OnGroupRead
// stopped it (the rest of the reply was then read and dropped).
bool TOskConnect::Impl::Exchange()
{
    SendRequest();
    return ReadReply(nullptr, replyLimit);
}

// Reads the reply to the request sent last, up to its final message. Value
// chunks go to OnGroupRead and replyText, or, when `collect` is given, are
// appended to it and nothing else.
bool TOskConnect::Impl::ReadReply(QByteArray *collect, qsizetype limit)
{
    QByteArray valueChunk;
    int chunkCounter = 0;
    qsizetype replyBytes = 0;
    bool cont = true;
    bool stopped = false;
    for (;;) {
        ReadMessage();
        if (header.isEmpty())
            continue; // empty message: a NUL alone
        const QByteArray tag = TMessageFramer::Tag(header);
        if (tag == "<TERMINAL>") {
            if (self.OnTerminalOutput)
                self.OnTerminalOutput(self, payload);
        } else if (tag == "<OK>") {
            if (!collect)
                replyText = valueChunk;
            return !stopped;
        } else if (tag == "<GO ON>") {
            replyBytes += payload.size();
            if (replyBytes > limit) {
                CloseSession();
                throw EMConnectError("The server's reply is larger than " + std::to_string(limit)
                                         + " bytes; the connection was closed.",
                                     ceBadFormat);
            }
            if (collect) {
                collect->append(payload);
                continue;
            }
            if (stopped)
                continue; // dropping the rest of a reply the handler gave up on
            if (chunkCounter > 0 && self.OnGroupRead && !valueChunk.isEmpty()) {
                self.OnGroupRead(self, valueChunk, cont);
                // The handler gave up: this chunk, the last one received,
                // is the result; the others up to "<OK>" are read and dropped
                // so that the next request starts on a clean connection.
                stopped = !cont;
            }
            valueChunk = std::move(payload);
            ++chunkCounter;
        } else if (tag == "<CALLBACK>") {
            AnswerCallback();
        } else {
            throw EMConnectError(InternalErrorMessage(header, requestText), TConnectError(0));
        }
    }
}

// Reads the reply of SendExecute off the connection, before another request
// goes out or for TakeReply: held when wanted, else dropped. An error the
// server reported is held; one that closed the session is raised, and the
// reply is gone.
void TOskConnect::Impl::TakeInDeferred()
{
    if (!deferred.onWire)
        return;
    const QByteArray ownRequest = std::exchange(requestText, deferred.request);
    QByteArray value;
    std::exception_ptr error;
    try {
        ReadReply(&value, deferred.limit);
    } catch (...) {
        error = std::current_exception();
    }
    requestText = ownRequest;
    if (error && !active) {
        deferred = {};
        std::rethrow_exception(error);
    }
    deferred.onWire = false;
    deferred.held = deferred.wanted;
    deferred.value = deferred.held && !error ? std::move(value) : QByteArray();
    deferred.error = deferred.held ? error : nullptr;
}

void TOskConnect::Impl::AnswerCallback()
{
    QByteArray answer;
    answering = true;
    try {
        if (self.OnCallback)
            self.OnCallback(self, payload, answer);
    } catch (...) {
        answering = false;
        inputAfterAnswer.clear();
        throw;
    }
    answering = false;
    requestText = Packet("c", answer) + std::exchange(inputAfterAnswer, QByteArray());
    SendRequest();
}

// The terminal output up to its NUL, in blocks of at most 2048 bytes: a block
// is passed as soon as it is full, and what is left at the NUL. When the
// connection is lost the output received so far is still passed before the
// error goes on. Then the final message, read into header and payload; a
// callback in its place is answered and the output goes on.
void TOskConnect::Impl::TerminalPhase()
{
    QByteArray block;
    const auto pass = [&] {
        if (!block.isEmpty() && self.OnTerminalOutput)
            self.OnTerminalOutput(self, block);
        block.clear();
    };
    for (;;) {
        reader.StartTerminal();
        try {
            for (;;) {
                TMessageFramer::Item item = passOnPause ? NextItem(pass) : NextItem();
                if (item.kind == TMessageFramer::Item::OutputEnd)
                    break;
                qsizetype from = 0;
                while (from < item.payload.size()) {
                    const qsizetype take = qMin(kTerminalBlock - block.size(), item.payload.size() - from);
                    block.append(item.payload.constData() + from, take);
                    from += take;
                    if (block.size() == kTerminalBlock)
                        pass();
                }
            }
        } catch (...) {
            pass();
            throw;
        }
        pass();
        ReadMessage();
        if (TMessageFramer::Tag(header) == "<CALLBACK>" && header.startsWith('<')) {
            AnswerCallback();
            continue;
        }
        if (!IsFinalMessage(header)) {
            CloseSession();
            throw EMConnectError(kOutOfStep, ceBadFormat);
        }
        return;
    }
}

// ---------------------------------------------------------------------------
// TOskConnect

TOskConnect::TOskConnect()
    : d(std::make_unique<Impl>(*this))
{
}

TOskConnect::~TOskConnect()
{
    if (d->active)
        d->CloseSession();
}

TTransportKind TOskConnect::Transport() const { return d->kind; }

void TOskConnect::SetTransport(TTransportKind kind)
{
    if (d->active)
        RaiseConnectError(ceCannotChangeProperty);
    d->kind = kind;
}

QByteArray TOskConnect::RemoteCommand() const { return d->remoteCommand; }

void TOskConnect::SetRemoteCommand(const QByteArray &command)
{
    if (d->active)
        RaiseConnectError(ceCannotChangeProperty);
    d->remoteCommand = command;
}

void TOskConnect::CopyEndpoint(const TOskConnect &other)
{
    if (d->active)
        RaiseConnectError(ceCannotChangeProperty);
    d->kind = other.d->kind;
    d->serverAddress = other.d->serverAddress;
    d->serverPort = other.d->serverPort;
    d->remoteCommand = other.d->remoteCommand;
}

QByteArray TOskConnect::ServerAddress() const { return d->serverAddress; }

void TOskConnect::SetServerAddress(const QByteArray &address)
{
    if (d->active)
        RaiseConnectError(ceCannotChangeProperty);
    d->serverAddress = address;
}

int TOskConnect::ServerPort() const { return d->serverPort; }

void TOskConnect::SetServerPort(int port)
{
    if (d->active)
        RaiseConnectError(ceCannotChangeProperty);
    d->serverPort = port;
}

QByteArray TOskConnect::NameSpace() const { return d->nameSpace; }
void TOskConnect::SetNameSpace(const QByteArray &ns) { d->nameSpace = ns; }
int TOskConnect::TimeOut() const { return d->timeOut; }
void TOskConnect::SetTimeOut(int ms) { d->timeOut = ms; }
int TOskConnect::ConnectTimeout() const { return d->connectTimeout; }
void TOskConnect::SetConnectTimeout(int ms) { d->connectTimeout = qMax(0, ms); }
int TOskConnect::ReplyTimeout() const { return d->replyTimeout; }
void TOskConnect::SetReplyTimeout(int ms) { d->replyTimeout = qMax(0, ms); }
qsizetype TOskConnect::ReplyLimit() const { return d->replyLimit; }
void TOskConnect::SetReplyLimit(qsizetype bytes) { d->replyLimit = qMax<qsizetype>(0, bytes); }
void TOskConnect::SetWaitHandler(TServerWaitHandler *handler) { g_waitHandler = handler; }
TServerWaitHandler *TOskConnect::WaitHandler() { return g_waitHandler; }
bool TOskConnect::Active() const { return d->active; }
QString TOskConnect::OpenError() const { return d->openError; }

void TOskConnect::SetActive(bool active)
{
    if (active) {
        if (d->active)
            return;
        // Opening never raises; one started while a request or another
        // opening waits for the server is refused like a nested request.
        if (d->busy > 0) {
            d->openError = QString::fromLatin1(kReentered);
            return;
        }
        BusyScope opening(*d);
        d->Open();
    } else if (d->active) {
        d->CloseSession();
    }
}

QByteArray TOskConnect::SessionId() const { return d->sessionId; }
bool TOskConnect::Busy() const { return d->busy > 0; }

QByteArray TOskConnect::Evaluate(const QByteArray &expression)
{
    d->CheckActive();
    BusyScope inFlight(*d);
    d->TakeInDeferred();
    d->requestText = Packet("r", expression);
    d->replyText.clear();
    d->Exchange();
    return d->replyText;
}

QByteArray TOskConnect::Execute(const QByteArray &commandLine)
{
    d->CheckActive();
    BusyScope inFlight(*d);
    d->TakeInDeferred();
    d->requestText = Packet("x", commandLine);
    d->replyText.clear();
    const bool completed = d->Exchange();
    // The result is a chunk too: pass it on, unless the handler asked to stop.
    if (completed && OnGroupRead && !d->replyText.isEmpty()) {
        bool cont = true;
        OnGroupRead(*this, d->replyText, cont);
    }
    return d->replyText;
}

QByteArray TOskConnect::SetVariable(const QByteArray &name, const QByteArray &value)
{
    d->CheckActive();
    BusyScope inFlight(*d);
    d->TakeInDeferred();
    QByteArray packet = Packet("w", name);
    packet += QByteArray::number(value.size());
    packet += '\0';
    packet += value;
    d->requestText = packet;
    d->replyText.clear();
    d->Exchange();
    return d->replyText;
}

QByteArray TOskConnect::KillVariable(const QByteArray &name)
{
    d->CheckActive();
    BusyScope inFlight(*d);
    d->TakeInDeferred();
    d->requestText = Packet("k", name);
    d->replyText.clear();
    d->Exchange();
    return d->replyText;
}

QByteArray TOskConnect::ExecuteTerminal(const QByteArray &commandLine)
{
    d->CheckActive();
    BusyScope inFlight(*d);
    d->TakeInDeferred();
    d->requestText = Packet("t", commandLine);
    // input given from a wait of the request's send goes out behind it
    d->terminal = true;
    try {
        d->SendRequest();
        d->TerminalPhase();
    } catch (...) {
        d->terminal = false;
        throw;
    }
    d->terminal = false;
    d->replyText = d->Message();
    return d->replyText;
}

bool TOskConnect::TerminalPassOnPause() const { return d->passOnPause; }
void TOskConnect::SetTerminalPassOnPause(bool on) { d->passOnPause = on; }

void TOskConnect::SendTerminalInput(const QByteArray &bytes)
{
    if (!d->terminal || !d->active || bytes.isEmpty())
        return;
    if (d->answering) {
        d->inputAfterAnswer += bytes;
        return;
    }
    // Not waited for: the wait for the program's output sends what is left.
    d->link->Device().write(bytes);
    if (d->tcp)
        d->tcp->Socket().flush();
}

void TOskConnect::ClearResult() { d->replyText.clear(); }
QByteArray TOskConnect::ReplyText() const { return d->replyText; }

void TOskConnect::SendExecute(const QByteArray &commandLine)
{
    d->CheckActive();
    BusyScope inFlight(*d);
    d->deferred.wanted = false;
    d->TakeInDeferred();
    d->deferred = {};
    d->requestText = Packet("x", commandLine);
    d->replyText.clear();
    d->SendRequest();
    d->deferred.onWire = true;
    d->deferred.wanted = true;
    d->deferred.request = d->requestText;
    d->deferred.limit = d->replyLimit;
}

bool TOskConnect::ReplyOutstanding() const
{
    return d->deferred.held || (d->deferred.onWire && d->deferred.wanted);
}

QByteArray TOskConnect::TakeReply()
{
    if (d->busy > 0)
        throw EMConnectError(kReentered, ceUnknown);
    if (!ReplyOutstanding())
        throw EMConnectError(kNoReply, ceUnknown);
    if (d->deferred.onWire) {
        BusyScope inFlight(*d);
        d->TakeInDeferred();
    }
    Impl::Deferred taken = std::exchange(d->deferred, {});
    if (taken.error)
        std::rethrow_exception(taken.error);
    return std::move(taken.value);
}

void TOskConnect::DropReply()
{
    d->deferred.wanted = false;
    d->deferred.held = false;
    d->deferred.value.clear();
    d->deferred.error = nullptr;
}
