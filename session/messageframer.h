#pragma once
// Reads the server's side of the protocol. It is fed the bytes received, in
// any split, and hands back complete items; it knows nothing of sockets.
//
// In message mode an item is one message: a header up to the first NUL, and
// for the tags "<GO ON>" and "<CALLBACK>" exactly as many payload bytes after
// the NUL as the header's count says. After StartTerminal() the bytes up to
// the next NUL are terminal output, handed back raw as they arrive; the NUL
// ends the output and the reader is back in message mode.
//
// A message that can never fit the 32768-byte receive window of the protocol
// (a header without its NUL that long, or a larger payload count) puts the
// reader in error: Take() then gives nothing until Clear().
//
//   TMessageFramer reader;
//   reader.Feed(received);
//   TMessageFramer::Item item;
//   while (reader.Take(item)) { ... }
//   if (reader.Failed()) ... reader.Error() ...

#include <QByteArray>
#include <QByteArrayView>

#include <string>

class TMessageFramer {
public:
    static constexpr qsizetype kCapacity = 32768;

    struct Item {
        enum Kind {
            Message,   // header (without its NUL) and payload
            Output,    // terminal output bytes, in `payload`
            OutputEnd, // the NUL that ends terminal output
        } kind = Message;
        QByteArray header;
        QByteArray payload;
    };

    // Appends received bytes.
    void Feed(QByteArrayView bytes);
    // The bytes from here up to the next NUL are terminal output.
    void StartTerminal() { m_terminal = true; }
    bool InTerminal() const { return m_terminal; }

    // Takes the next complete item; false when more bytes are needed or the
    // reader has failed.
    bool Take(Item &item);

    bool Failed() const { return !m_error.empty(); }
    const std::string &Error() const { return m_error; }

    // Drops every buffered byte, a half-read message and the error; back in
    // message mode.
    void Clear();
    // Bytes fed and not yet taken.
    qsizetype Pending() const { return m_buffer.size() - m_pos; }

    // Tag of a header: from the first "<" through the first ">" after it;
    // empty if none.
    static QByteArray Tag(const QByteArray &header);
    // True for the tags whose header carries a payload byte count.
    static bool IsCountedTag(const QByteArray &tag);
    // Byte count of a header: the digits after the first ":" following the
    // tag, up to the header's end. Anything but plain digits there (a sign,
    // letters, nothing) counts 0. Counts beyond the window are capped at
    // kCapacity + 1, which can never fit.
    static qsizetype PayloadCount(const QByteArray &header);

private:
    void Fail();
    void Compact();

    QByteArray m_buffer;
    qsizetype m_pos = 0;   // start of the bytes not yet taken
    qsizetype m_scan = 0;  // bytes after m_pos known to hold no NUL
    bool m_terminal = false;
    // A counted message whose header has been taken and whose payload is
    // still arriving.
    bool m_payloadPending = false;
    qsizetype m_payloadCount = 0;
    QByteArray m_header;
    std::string m_error;
};
