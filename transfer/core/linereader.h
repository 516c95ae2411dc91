#pragma once
// Readers of the two item forms of the transfer files.
//
// Lines: a line ends at LF and a CR directly before the LF is dropped; any
// other byte belongs to the line. A line longer than MaxItem bytes is cut after
// MaxItem bytes and the rest is read as the next line. At the end of the data
// every read yields the empty line.
//
// Records: a 16-bit little-endian byte count followed by that many bytes. At
// the end of the data every read yields the empty record; data that ends inside
// a record is refused, so a cut file never yields a cut value.

#include <QByteArray>
#include <stdexcept>

class QIODevice;

// A transfer file that cannot be read or written as its format says. The
// message names the item (routine, node) where it happened.
class ETransferError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Buffered byte source over a device opened for reading.
class TByteSource {
public:
    explicit TByteSource(QIODevice &device) : m_device(device) {}
    // Makes at least `count` bytes available unless the data ends first;
    // returns the number available.
    qsizetype Ensure(qsizetype count);
    qsizetype Available() const { return m_buffer.size() - m_pos; }
    const char *Data() const { return m_buffer.constData() + m_pos; }
    void Consume(qsizetype count) { m_pos += count; }
    bool AtEnd();
    // Reads more data; false at the end of the data.
    bool Fill();

private:
    QIODevice &m_device;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    bool m_eof = false;
};

class TLineReader {
public:
    static constexpr int MaxItem = 32767;
    // `maxLine`: the longest line given whole (the transfer layouts' 32,767
    // bytes unless a format allows more).
    explicit TLineReader(QIODevice &device, qsizetype maxLine = MaxItem) : m_source(device), m_max(maxLine) {}
    QByteArray ReadLine();
    // True when the line last read was cut after the longest line's bytes.
    bool LastLineCut() const { return m_cut; }
    bool AtEnd() { return m_source.AtEnd(); }

private:
    TByteSource m_source;
    qsizetype m_max;
    bool m_cut = false;
};

class TRecordReader {
public:
    explicit TRecordReader(QIODevice &device) : m_source(device) {}
    // Throws ETransferError when the data ends inside a record.
    QByteArray ReadRecord();
    bool AtEnd() { return m_source.AtEnd(); }

private:
    TByteSource m_source;
};
