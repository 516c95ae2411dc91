#pragma once
// Cuts the server's messages out of the bytes received so far. It holds the
// fixed receive buffer and knows nothing of sockets: the session feeds it
// whatever a receive returned and asks for the next complete message.
//
// A message is a header up to and including the first NUL. The tags
// "<GO ON>" and "<CALLBACK>" carry a byte count after the first ":" that
// follows the tag; exactly that many payload bytes follow the NUL. A taken
// message is the header without its NUL, one NUL, then the payload.

#include <QByteArray>
#include <memory>

class TMessageFramer {
public:
    static constexpr int kCapacity = 32768;

    enum class TakeResult {
        Incomplete, // more bytes are needed
        Complete,   // Reply() holds the whole message
        Overflow,   // the message can never fit into the buffer
    };

    TMessageFramer();

    // Drops every buffered byte and any half-taken message.
    void Clear();

    // Starts a new message: empties the reply and leaves payload mode. Bytes
    // already buffered stay.
    void BeginMessage();

    // Room left at the end of the buffer, and where a receive may write it;
    // Commit(n) adds the n bytes written there.
    int FreeSpace() const { return kCapacity - m_count; }
    char *WritePointer() { return m_buffer.get() + m_count; }
    void Commit(int n);
    // Copies up to FreeSpace() bytes in; returns how many were taken.
    int Feed(const char *data, int size);
    int Feed(const QByteArray &bytes) { return Feed(bytes.constData(), int(bytes.size())); }

    int BufferedCount() const { return m_count; }
    QByteArray Buffered() const { return QByteArray(m_buffer.get(), m_count); }

    // Tries to complete the current message from the buffer.
    TakeResult TakeMessage();

    // The message taken since BeginMessage: header, NUL, payload.
    QByteArray Reply() const;
    QByteArray TakeReply();
    // Its parts: the header without its NUL, and the payload (empty for
    // messages without one). Taking the payload leaves it empty here.
    const QByteArray &Header() const { return m_header; }
    QByteArray TakePayload() { return std::move(m_payload); }

    // Helpers on a taken message or a header.
    // Tag: from the first "<" through the first ">" after it; empty if none.
    static QByteArray Tag(const QByteArray &message);
    // True for the tags whose header carries a payload byte count.
    static bool IsCountedTag(const QByteArray &tag);
    // Byte count of a header: the digits after the first ":" following the
    // tag, up to the header's end. Anything but plain digits there (a sign,
    // letters, nothing) counts 0. Counts beyond the buffer are capped at
    // kCapacity + 1, which can never fit.
    static int PayloadCount(const QByteArray &header);
    // Everything after the message's first NUL.
    static QByteArray Payload(const QByteArray &message);

private:
    void Consume(int n);

    std::unique_ptr<char[]> m_buffer;
    int m_count = 0;
    bool m_payloadPending = false;
    int m_payloadCount = 0;
    QByteArray m_header;
    QByteArray m_payload;
};
