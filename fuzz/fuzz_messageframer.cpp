// Random server bytes through the protocol reader. The first byte chooses
// how the rest is split into feeds (piece sizes 1 to 64, varying along the
// stream) and whether the reader starts in terminal output; every split must
// give the same items as one feed of the whole stream, and a failed reader
// must fail the same way.

#include "session/messageframer.h"

#include <QList>

#include <cstdint>
#include <cstdlib>

namespace {

struct Items {
    QList<QByteArray> taken; // kind byte + header + NUL + payload
    std::string error;
    bool operator==(const Items &o) const { return taken == o.taken && error == o.error; }
};

// Takes every item after each feed; after a callback message the reader goes
// back to terminal output, as the session does inside a terminal request.
Items Run(const QByteArray &stream, bool terminal, uint8_t seed, bool whole)
{
    TMessageFramer reader;
    if (terminal)
        reader.StartTerminal();
    Items out;
    QByteArray output; // terminal output joined between ends, as splits differ
    qsizetype at = 0;
    uint32_t state = seed;
    while (at < stream.size()) {
        qsizetype size = stream.size() - at;
        if (!whole) {
            state = state * 1103515245u + 12345u;
            size = qMin<qsizetype>(size, 1 + ((state >> 16) & 63));
        }
        reader.Feed(QByteArrayView(stream.constData() + at, size));
        at += size;
        TMessageFramer::Item item;
        while (reader.Take(item)) {
            if (item.kind == TMessageFramer::Item::Output) {
                if (item.payload.isEmpty())
                    std::abort(); // output items are never empty
                output += item.payload;
                continue;
            }
            if (item.kind == TMessageFramer::Item::OutputEnd) {
                out.taken.append("O" + output);
                output.clear();
                continue;
            }
            if (item.payload.size() > TMessageFramer::kCapacity || item.header.contains('\0'))
                std::abort();
            out.taken.append("M" + item.header + '\0' + item.payload);
            if (terminal && TMessageFramer::Tag(item.header) == "<CALLBACK>")
                reader.StartTerminal();
        }
    }
    if (!output.isEmpty())
        out.taken.append("P" + output);
    out.error = reader.Error();
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t control = data[0];
    const QByteArray stream(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const bool terminal = control & 0x80;
    if (!(Run(stream, terminal, control, true) == Run(stream, terminal, control, false)))
        std::abort();
    return 0;
}
