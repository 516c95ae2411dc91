#include "session/oskconnect.h"

#include "session/messageframer.h"
#include "session/mvalue.h"
#include "session/socketerror.h"
#include "session/tcpclient.h"

#include <cstring>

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

namespace {

constexpr int kTerminalBlock = 2048;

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
    TTcpClient socket;
    TMessageFramer framer;

    QByteArray serverAddress;
    int serverPort = 0;
    QByteArray nameSpace = "%SYS";
    int timeOut = 200;
    bool active = false;
    int busy = 0;

    QByteArray sessionId;
    QByteArray requestText;
    QByteArray replyText;
    // The message last read, in its two parts; Message() joins them as
    // header, NUL, payload.
    QByteArray header;
    QByteArray payload;

    QByteArray Message() const { return header + '\0' + payload; }

    explicit Impl(TOskConnect &owner) : self(owner) {}

    void Open();
    void OpenConnection();
    void CloseConnection();
    void CloseSession();
    void Handshake();
    void Login();
    void SendRequest();
    void ReadMessage();
    bool Exchange();
    void TerminalPhase();
    void CheckActive() const
    {
        if (!active)
            RaiseConnectError(ceNotConnected);
    }

    // Runs a socket call; when it fails the session closes before the
    // socket error goes on to the caller.
    template <typename F>
    auto Guarded(F &&call)
    {
        try {
            return call();
        } catch (const ESocketError &) {
            CloseSession();
            throw;
        }
    }
};

// ---------------------------------------------------------------------------
// Opening and closing

void TOskConnect::Impl::Open()
{
    if (active)
        return;
    try {
        OpenConnection();
        if (active)
            Handshake();
    } catch (const std::exception &) {
        // Opening never raises: the owner reads Active afterwards.
        active = false;
    }
    if (!active) {
        requestText.clear();
        replyText.clear();
        socket.Close();
    }
}

void TOskConnect::Impl::OpenConnection()
{
    CloseConnection();
    // Bytes left over from an earlier connection belong to no request on
    // this one.
    framer.Clear();
    socket.SetRemotePort(QByteArray::number(serverPort));
    socket.SetRemoteHost(serverAddress);
    socket.Open();
    active = socket.Connected();
}

void TOskConnect::Impl::CloseConnection()
{
    socket.Close();
    active = false;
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
        socket.SendBuf(requestText.constData(), int(requestText.size()));
    } catch (const ESocketError &) {
        CloseSession();
        RaiseConnectError(ceDataNotSended);
    }
}

void TOskConnect::Impl::ReadMessage()
{
    replyText.clear();
    header.clear();
    payload.clear();
    framer.BeginMessage();
    for (;;) {
        switch (framer.TakeMessage()) {
        case TMessageFramer::TakeResult::Complete:
            header = framer.Header();
            payload = framer.TakePayload();
            return;
        case TMessageFramer::TakeResult::Overflow:
            // Waiting could never complete this message: give the session up.
            CloseSession();
            throw EMConnectError("Server message does not fit into the receive buffer of "
                                     + std::to_string(TMessageFramer::kCapacity) + " bytes.",
                                 ceBadFormat);
        case TMessageFramer::TakeResult::Incomplete:
            break;
        }
        // A session closed under a pending reply has no connection that could
        // still deliver it; reconnecting would wait forever for a reply to a
        // request the new connection never saw.
        if (!active)
            RaiseConnectError(ceSocketNotConnected);
        // Wait up to TimeOut for bytes and take whatever has arrived, up to
        // the free space of the buffer; nothing limits the number of waits.
        Guarded([this] {
            socket.SetReceiveTimeout(timeOut);
            framer.Commit(socket.ReceiveBuf(framer.WritePointer(), framer.FreeSpace()));
        });
    }
}

// Returns true when the request ran to its end, false when OnGroupRead
// stopped it (the rest of the reply was then read and dropped).
bool TOskConnect::Impl::Exchange()
{
    QByteArray valueChunk;
    int chunkCounter = 0;
    bool cont = true;
    bool stopped = false;
    SendRequest();
    for (;;) {
        ReadMessage();
        if (header.isEmpty())
            continue; // empty message: a NUL alone
        const QByteArray tag = TMessageFramer::Tag(header);
        if (tag == "<TERMINAL>") {
            if (self.OnTerminalOutput)
                self.OnTerminalOutput(self, payload);
        } else if (tag == "<OK>") {
            replyText = valueChunk;
            return !stopped;
        } else if (tag == "<GO ON>") {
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
            QByteArray answer;
            if (self.OnCallback)
                self.OnCallback(self, payload, answer);
            requestText = Packet("c", answer);
            SendRequest();
        } else {
            const QByteArray message = "Internal server error: '" + header
                                       + "' while executing Last Executed Command: "
                                       + RenderRequest(requestText);
            throw EMConnectError(message.toStdString(), TConnectError(0));
        }
    }
}

void TOskConnect::Impl::TerminalPhase()
{
    // Reads straight from the socket up to the NUL that ends the output and
    // no further, so the final message stays on the socket for ReadMessage.
    // Output goes out in blocks of at most 2048 bytes: a block is passed as
    // soon as it is full, and what is left when the NUL arrives.
    socket.SetReceiveTimeout(timeOut);
    QByteArray block;
    block.reserve(kTerminalBlock);
    char buf[kTerminalBlock];
    for (;;) {
        const int want = kTerminalBlock - int(block.size());
        int peeked = 0;
        while (peeked == 0)
            peeked = Guarded([&] { return socket.PeekBuf(buf, want); });
        const char *nul = static_cast<const char *>(std::memchr(buf, 0, size_t(peeked)));
        const int take = nul ? int(nul - buf) + 1 : peeked;
        int got = 0;
        while (got < take)
            got += Guarded([&] { return socket.ReceiveBuf(buf + got, take - got); });
        block.append(buf, nul ? take - 1 : take);
        if (block.size() == kTerminalBlock || (nul && !block.isEmpty())) {
            if (self.OnTerminalOutput)
                self.OnTerminalOutput(self, block);
            block.clear();
        }
        if (nul)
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
bool TOskConnect::Active() const { return d->active; }

void TOskConnect::SetActive(bool active)
{
    if (active)
        d->Open();
    else if (d->active)
        d->CloseSession();
}

QByteArray TOskConnect::SessionId() const { return d->sessionId; }
bool TOskConnect::Busy() const { return d->busy > 0; }

namespace {
// Marks a request as on its way for as long as it runs, also when it throws.
struct BusyScope {
    int &count;
    explicit BusyScope(int &c) : count(c) { ++count; }
    ~BusyScope() { --count; }
};
} // namespace

QByteArray TOskConnect::Evaluate(const QByteArray &expression)
{
    d->CheckActive();
    BusyScope inFlight(d->busy);
    d->requestText = Packet("r", expression);
    d->replyText.clear();
    d->Exchange();
    return d->replyText;
}

QByteArray TOskConnect::Execute(const QByteArray &commandLine)
{
    d->CheckActive();
    BusyScope inFlight(d->busy);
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
    BusyScope inFlight(d->busy);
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
    BusyScope inFlight(d->busy);
    d->requestText = Packet("k", name);
    d->replyText.clear();
    d->Exchange();
    return d->replyText;
}

QByteArray TOskConnect::ExecuteTerminal(const QByteArray &commandLine)
{
    d->CheckActive();
    BusyScope inFlight(d->busy);
    d->requestText = Packet("t", commandLine);
    d->SendRequest();
    d->TerminalPhase();
    d->ReadMessage();
    d->replyText = d->Message();
    return d->replyText;
}

void TOskConnect::ClearResult() { d->replyText.clear(); }
QByteArray TOskConnect::ReplyText() const { return d->replyText; }
