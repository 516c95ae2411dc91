// Random bytes as a ZWR file: the reader must end without crashing or throw
// ETransferError; every node it gives has a literal reference and a literal
// value, and a decoded value written back in ZWR form decodes to the same
// bytes.

#include "transfer/core/globalfile.h"
#include "transfer/core/zwrfile.h"

#include <QBuffer>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer in;
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    try {
        TZwrFileReader reader(in);
        QByteArray ref, value, decoded, again, global;
        QList<QByteArray> subscripts;
        while (reader.Next(ref, value)) {
            if (!IsLiteralGlobalReference(ref) || !Zwr::IsLiteralValue(value))
                std::abort();
            if (!Zwr::SplitReference(ref, false, global, subscripts))
                std::abort();
            for (bool utf8 : {false, true}) {
                if (!Zwr::DecodeValue(value, utf8, decoded))
                    std::abort();
                const QByteArray quoted = utf8 ? Zwr::QuoteValueUtf8(decoded) : Zwr::QuoteValueM(decoded);
                if (!Zwr::DecodeValue(quoted, utf8, again) || again != decoded)
                    std::abort();
            }
        }
    } catch (const ETransferError &) {
    }
    in.seek(0);
    LooksLikeZwrFile(in);
    return 0;
}
