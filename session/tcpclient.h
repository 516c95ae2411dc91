#pragma once
// A thin blocking TCP client over POSIX sockets: IPv4 only, TCP_NODELAY on.
// Every failing call raises ESocketError with the Windows socket code of the
// failure (see socketerror.h) and leaves the socket as it was; the caller
// decides whether to close it.

#include <QByteArray>

class TTcpClient {
public:
    TTcpClient() = default;
    ~TTcpClient();
    TTcpClient(const TTcpClient &) = delete;
    TTcpClient &operator=(const TTcpClient &) = delete;

    void SetRemoteHost(const QByteArray &host) { m_host = host; }
    QByteArray RemoteHost() const { return m_host; }
    // Decimal text of the port, as the owner's setting gives it.
    void SetRemotePort(const QByteArray &port) { m_port = port; }
    QByteArray RemotePort() const { return m_port; }

    // Resolves the host (system resolver, IPv4) and connects, blocking.
    // Closes any earlier connection first.
    void Open();
    void Close();
    bool Connected() const { return m_fd >= 0; }

    // How long one receive waits for bytes before it gives up with 0, in
    // milliseconds (0: no limit). Kept across Open.
    void SetReceiveTimeout(int timeoutMs);
    int ReceiveTimeout() const { return m_timeoutMs; }

    // Receives up to `size` bytes, waiting at most the receive time-out:
    // the number of bytes received, or 0 when the time-out passed without any.
    // An orderly close by the peer (nothing more will ever arrive) raises,
    // like a failing call.
    int ReceiveBuf(char *buffer, int size);
    // Like ReceiveBuf but leaves the bytes queued on the socket.
    int PeekBuf(char *buffer, int size);

    // Writes all bytes; one send call unless the system takes them in parts.
    void SendBuf(const char *data, int size);

    int Handle() const { return m_fd; }

private:
    int Receive(char *buffer, int size, int flags);
    void ApplyTimeout();

    QByteArray m_host;
    QByteArray m_port;
    int m_fd = -1;
    int m_timeoutMs = 0;
};
