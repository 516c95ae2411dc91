// Random bytes as a global transfer file in each layout: the reader must end
// without crashing, give only references starting with "^" and values a
// layout can carry; nodes written back in the same layout read back the same.
// References that pass the literal check are also checked not to hold
// anything that could run on the server.

#include "transfer/core/globalfile.h"

#include <QBuffer>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    for (TGlobalLayout layout : {TGlobalLayout::CacheStream, TGlobalLayout::MsmStream, TGlobalLayout::CacheVariable,
                                 TGlobalLayout::MsmVariable}) {
        QBuffer in;
        in.setData(bytes);
        in.open(QIODevice::ReadOnly);
        TGlobalFileReader reader(in, layout);
        QList<std::pair<QByteArray, QByteArray>> nodes;
        try {
            QByteArray h1, h2, ref, value;
            reader.ReadHeader(h1, h2);
            for (;;) {
                const auto item = reader.Next(ref, value);
                if (item == TGlobalFileReader::giEnd)
                    break;
                if (item == TGlobalFileReader::giNode) {
                    if (!ref.startsWith('^'))
                        abort();
                    if (IsLiteralGlobalReference(ref) && (ref.contains("$$") || ref.contains('@') || ref.contains(' ')))
                        if (!ref.contains('"'))
                            abort();
                    nodes.append({ref, value});
                }
            }
        } catch (const ETransferError &) {
            // a cut record or an over-long stream value: refused
        }
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        TGlobalFileWriter writer(out, layout);
        writer.WriteHeader("h", "i");
        QList<std::pair<QByteArray, QByteArray>> written;
        for (const auto &[ref, value] : nodes) {
            try {
                writer.WriteNode(ref, value);
                written.append({ref, value});
            } catch (const ETransferError &) {
            }
        }
        writer.EndFile();
        out.close();
        out.open(QIODevice::ReadOnly);
        TGlobalFileReader again(out, layout);
        QByteArray h1, h2, ref, value;
        again.ReadHeader(h1, h2);
        for (const auto &[r, v] : written) {
            if (again.Next(ref, value) != TGlobalFileReader::giNode || ref != r || value != v)
                abort();
        }
        if (again.Next(ref, value) == TGlobalFileReader::giNode)
            abort();
    }
    return 0;
}
