/*
 * TByteSource buffers a device 64 KiB at a time and lets readers look at the unread bytes through
 * Data and Available before taking them with Consume. TLineReader scans that buffer for LF, and
 * TRecordReader takes a two-byte length and then that many bytes. Both give an empty item at the
 * end.
 */
#include "transfer/core/linereader.h"

#include <QIODevice>
#include <cstring>

namespace {
constexpr qsizetype ReadChunk = 64 * 1024;
}

bool TByteSource::Fill()
{
    if (m_eof)
        return false;
    // Consumed bytes are dropped once they fill half the buffer; this moves the data, so a pointer
    // from Data is stale after Fill.
    if (m_pos > 0 && m_pos >= m_buffer.size() / 2) {
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
    const qsizetype old = m_buffer.size();
    m_buffer.resize(old + ReadChunk);
    const qint64 got = m_device.read(m_buffer.data() + old, ReadChunk);
    if (got < 0)
        throw ETransferError("Cannot read the file: " + m_device.errorString().toStdString());
    m_buffer.resize(old + got);
    // The end of the data is sticky: later calls return false without reading again.
    if (got == 0)
        m_eof = true;
    return got > 0;
}

qsizetype TByteSource::Ensure(qsizetype count)
{
    while (Available() < count && Fill()) {
    }
    return Available();
}

bool TByteSource::AtEnd()
{
    return Ensure(1) == 0;
}

QByteArray TLineReader::ReadLine()
{
    m_cut = false;
    qsizetype searched = 0;
    for (;;) {
        const qsizetype avail = m_source.Available();
        const char *data = m_source.Data();
        const void *lf = avail > searched ? std::memchr(data + searched, '\n', size_t(avail - searched)) : nullptr;
        if (lf) {
            const qsizetype at = static_cast<const char *>(lf) - data;
            const qsizetype len = (at > 0 && data[at - 1] == '\r') ? at - 1 : at;
            // For example, with m_max 5 and "abcdefg\r\n", "abcde" is returned and marked cut, and
            // the next call gives "fg".
            if (len > m_max) {
                QByteArray line(data, m_max);
                m_source.Consume(m_max);
                m_cut = true;
                return line;
            }
            QByteArray line(data, len);
            m_source.Consume(at + 1);
            return line;
        }
        // Without an LF in sight, m_max + 2 bytes make a line too long
        // whatever follows (at most one of them can be a dropped CR).
        if (avail >= m_max + 2) {
            QByteArray line(data, m_max);
            m_source.Consume(m_max);
            m_cut = true;
            return line;
        }
        searched = avail;
        // At the end the remainder is the last line, with no CR dropped because no LF follows;
        // when nothing is left it is empty.
        if (!m_source.Fill()) {
            const qsizetype rest = m_source.Available();
            const qsizetype len = rest > m_max ? m_max : rest;
            QByteArray line(m_source.Data(), len);
            m_source.Consume(len);
            m_cut = rest > m_max;
            return line;
        }
    }
}

QByteArray TRecordReader::ReadRecord()
{
    const qsizetype avail = m_source.Ensure(2);
    if (avail == 0)
        return {};
    if (avail < 2)
        throw ETransferError("The file ends inside a record length.");
    const unsigned char *p = reinterpret_cast<const unsigned char *>(m_source.Data());
    // Low byte first: the bytes 0x2C 0x01 give 300. A zero length gives an empty record, the same
    // value the end of the data gives.
    const qsizetype len = qsizetype(p[0]) | (qsizetype(p[1]) << 8);
    m_source.Consume(2);
    if (m_source.Ensure(len) < len)
        throw ETransferError("The file ends inside a record of " + std::to_string(len) + " bytes.");
    QByteArray record(m_source.Data(), len);
    m_source.Consume(len);
    return record;
}
