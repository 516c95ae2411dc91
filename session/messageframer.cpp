#include "session/messageframer.h"

#include <cstring>

TMessageFramer::TMessageFramer()
    : m_buffer(new char[kCapacity])
{
}

void TMessageFramer::Clear()
{
    m_count = 0;
    BeginMessage();
}

void TMessageFramer::BeginMessage()
{
    m_header.clear();
    m_payload.clear();
    m_payloadPending = false;
    m_payloadCount = 0;
}

void TMessageFramer::Commit(int n)
{
    if (n > 0)
        m_count += qMin(n, FreeSpace());
}

int TMessageFramer::Feed(const char *data, int size)
{
    const int n = qMin(size, FreeSpace());
    if (n > 0) {
        std::memcpy(WritePointer(), data, size_t(n));
        m_count += n;
    }
    return n;
}

void TMessageFramer::Consume(int n)
{
    m_count -= n;
    if (m_count > 0)
        std::memmove(m_buffer.get(), m_buffer.get() + n, size_t(m_count));
}

TMessageFramer::TakeResult TMessageFramer::TakeMessage()
{
    if (!m_payloadPending) {
        const char *nul = m_count > 0
            ? static_cast<const char *>(std::memchr(m_buffer.get(), 0, size_t(m_count)))
            : nullptr;
        if (!nul)
            return m_count >= kCapacity ? TakeResult::Overflow : TakeResult::Incomplete;

        const int headerLength = int(nul - m_buffer.get());
        m_header = QByteArray(m_buffer.get(), headerLength);
        const bool counted = IsCountedTag(Tag(m_header));
        const int count = counted ? PayloadCount(m_header) : 0;
        Consume(headerLength + 1);
        if (!counted)
            return TakeResult::Complete;
        m_payloadPending = true;
        m_payloadCount = count;
    }

    // The payload must fit the whole buffer, as the header is gone from it.
    if (m_payloadCount > kCapacity)
        return TakeResult::Overflow;
    if (m_count < m_payloadCount)
        return TakeResult::Incomplete;
    m_payload = QByteArray(m_buffer.get(), m_payloadCount);
    Consume(m_payloadCount);
    m_payloadPending = false;
    m_payloadCount = 0;
    return TakeResult::Complete;
}

QByteArray TMessageFramer::Reply() const
{
    QByteArray reply;
    reply.reserve(m_header.size() + 1 + m_payload.size());
    reply += m_header;
    reply += '\0';
    reply += m_payload;
    return reply;
}

QByteArray TMessageFramer::TakeReply()
{
    QByteArray reply = Reply();
    m_header.clear();
    m_payload.clear();
    return reply;
}

QByteArray TMessageFramer::Tag(const QByteArray &message)
{
    const qsizetype open = message.indexOf('<');
    if (open < 0)
        return QByteArray();
    const qsizetype close = message.indexOf('>', open);
    if (close < 0)
        return QByteArray();
    return message.mid(open, close - open + 1);
}

bool TMessageFramer::IsCountedTag(const QByteArray &tag)
{
    return tag == "<GO ON>" || tag == "<CALLBACK>";
}

int TMessageFramer::PayloadCount(const QByteArray &header)
{
    qsizetype end = header.indexOf('\0');
    if (end < 0)
        end = header.size();
    const qsizetype open = header.indexOf('<');
    const qsizetype close = open < 0 ? -1 : header.indexOf('>', open);
    if (close < 0 || close >= end)
        return 0;
    const qsizetype colon = header.indexOf(':', close);
    if (colon < 0 || colon >= end || colon + 1 == end)
        return 0;
    long long count = 0;
    for (qsizetype i = colon + 1; i < end; ++i) {
        const char c = header[i];
        if (c < '0' || c > '9')
            return 0;
        if (count <= kCapacity)
            count = count * 10 + (c - '0');
    }
    return count > kCapacity ? kCapacity + 1 : int(count);
}

QByteArray TMessageFramer::Payload(const QByteArray &message)
{
    const qsizetype nul = message.indexOf('\0');
    return nul < 0 ? QByteArray() : message.mid(nul + 1);
}
