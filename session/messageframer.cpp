/*
 * Buffers received bytes in m_buffer and takes items off the front by advancing m_pos, so each
 * item copies only its own bytes; Feed compacts the consumed prefix before it appends. Take is a
 * small state machine: terminal mode hands out output up to a NUL, and message mode finds a
 * header's NUL within the window. A counted header sets m_payloadPending and is held in m_header
 * until its whole payload has arrived. m_scan remembers how far a header search got, so repeated
 * calls on a growing buffer do not search again.
 */
#include "session/messageframer.h"

#include <cstring>

void TMessageFramer::Feed(QByteArrayView bytes)
{
    Compact();
    m_buffer.append(bytes);
}

void TMessageFramer::Compact()
{
    if (m_pos == 0)
        return;
    // Everything has been taken, so the buffer is emptied without moving any bytes.
    if (m_pos == m_buffer.size()) {
        m_buffer.truncate(0); // keeps the allocation for the next feed
        m_pos = 0;
    } else if (m_pos >= kCapacity && m_pos * 2 >= m_buffer.size()) {
        // m_scan counts from m_pos, so it stays correct when the prefix is removed.
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
}

void TMessageFramer::Clear()
{
    m_buffer.clear();
    m_pos = 0;
    m_scan = 0;
    m_terminal = false;
    m_payloadPending = false;
    m_payloadCount = 0;
    m_header.clear();
    m_error.clear();
}

void TMessageFramer::Fail()
{
    m_error = "Server message does not fit into the receive buffer of " + std::to_string(kCapacity) + " bytes.";
}

bool TMessageFramer::Take(Item &item)
{
    if (Failed())
        return false;
    const char *begin = m_buffer.constData() + m_pos;
    const qsizetype pending = Pending();

    if (m_terminal) {
        if (pending == 0)
            return false;
        // Output is returned as it arrives, so one terminal stretch can come back as several
        // items: "ab", then later "c\0", gives Output "ab", Output "c", then OutputEnd.
        const auto *nul = static_cast<const char *>(std::memchr(begin, 0, size_t(pending)));
        const qsizetype length = nul ? nul - begin : pending;
        item.header.clear();
        if (length > 0) {
            item.kind = Item::Output;
            item.payload = QByteArray(begin, length);
            m_pos += length;
        } else {
            item.kind = Item::OutputEnd;
            item.payload.clear();
            // Steps past the NUL itself and returns to message mode.
            m_pos += 1;
            m_terminal = false;
        }
        return true;
    }

    if (!m_payloadPending) {
        // A header and its NUL must fit the window; bytes already searched
        // are not searched again when more arrive.
        const qsizetype window = qMin(pending, kCapacity);
        const auto *nul = m_scan < window
            ? static_cast<const char *>(std::memchr(begin + m_scan, 0, size_t(window - m_scan)))
            : nullptr;
        // For example, 32768 pending bytes with no NUL puts the reader in error, while fewer bytes
        // just wait for more, with m_scan saving the point reached.
        if (!nul) {
            m_scan = window;
            if (window >= kCapacity)
                Fail();
            return false;
        }
        const qsizetype length = nul - begin;
        m_header = QByteArray(begin, length);
        m_pos += length + 1;
        m_scan = 0;
        // For example, the header "<GO ON>:5" has the counted tag "<GO ON>", and PayloadCount
        // gives 5.
        if (!IsCountedTag(Tag(m_header))) {
            item.kind = Item::Message;
            item.header = std::move(m_header);
            item.payload.clear();
            m_header = QByteArray();
            return true;
        }
        m_payloadCount = PayloadCount(m_header);
        // PayloadCount caps large counts at kCapacity + 1, which can never fit, so the reader
        // fails here with the header already consumed.
        if (m_payloadCount > kCapacity) {
            Fail();
            return false;
        }
        m_payloadPending = true;
    }

    // Later calls with m_payloadPending set skip the header search and come straight here until
    // the count is available.
    if (Pending() < m_payloadCount)
        return false;
    item.kind = Item::Message;
    item.header = std::move(m_header);
    item.payload = QByteArray(m_buffer.constData() + m_pos, m_payloadCount);
    m_header = QByteArray();
    m_pos += m_payloadCount;
    m_payloadPending = false;
    m_payloadCount = 0;
    return true;
}

QByteArray TMessageFramer::Tag(const QByteArray &header)
{
    const qsizetype open = header.indexOf('<');
    if (open < 0)
        return QByteArray();
    const qsizetype close = header.indexOf('>', open);
    if (close < 0)
        return QByteArray();
    // The tag keeps both brackets, as the comparisons in IsCountedTag expect.
    return header.mid(open, close - open + 1);
}

bool TMessageFramer::IsCountedTag(const QByteArray &tag)
{
    return tag == "<GO ON>" || tag == "<CALLBACK>";
}

qsizetype TMessageFramer::PayloadCount(const QByteArray &header)
{
    // Take's headers end before their NUL, so end is normally the header's size.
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
    qsizetype count = 0;
    for (qsizetype i = colon + 1; i < end; ++i) {
        const char c = header[i];
        if (c < '0' || c > '9')
            return 0;
        // The count stops growing once it passes kCapacity, so long digit strings cannot overflow,
        // but every character is still checked. For example, "<GO ON>:99999999999999999999" gives
        // kCapacity + 1, and "<GO ON>:12x" gives 0.
        if (count <= kCapacity)
            count = count * 10 + (c - '0');
    }
    return count > kCapacity ? kCapacity + 1 : count;
}
