// Random bytes as a routine transfer file: the reader must end, every line it
// gives must be one the line reader can give (no LF, at most 32,767 bytes),
// and writing the entries back and reading them again must give them back.

#include "transfer/core/routinefile.h"

#include <QBuffer>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QBuffer in;
    in.setData(reinterpret_cast<const char *>(data), qsizetype(size));
    in.open(QIODevice::ReadOnly);
    TRoutineFileReader reader(in);
    QList<TRoutineEntry> entries;
    TRoutineEntry entry;
    while (reader.NextEntry(entry)) {
        if (entry.HeaderLine.isEmpty() || entry.HeaderLine.contains('\n'))
            abort();
        for (const QByteArray &line : entry.Lines)
            if (line.isEmpty() || line.contains('\n') || line.size() > TLineReader::MaxItem)
                abort();
        entries.append(entry);
    }
    // Round trip of what was read, for entries whose name is a plain header.
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    TRoutineFileWriter writer(out, reader.Format());
    writer.WriteHeader(reader.Line1(), reader.Line2());
    QList<TRoutineEntry> written;
    for (const TRoutineEntry &e : entries) {
        if (e.Name.isEmpty() || e.Name.contains('.') || e.Name.contains('^') || e.Name.contains('\r'))
            continue;
        try {
            writer.WriteEntry(e.Name, e.Type, "1,2", e.Lines);
            written.append(e);
        } catch (const ETransferError &) {
            // a closing "." of the Caché flavour: refused, nothing written
        }
    }
    writer.Finish();
    out.close();
    out.open(QIODevice::ReadOnly);
    TRoutineFileReader again(out);
    if (again.Format() != reader.Format())
        abort();
    for (const TRoutineEntry &e : written) {
        TRoutineEntry back;
        if (!again.NextEntry(back) || back.Name != e.Name || back.Lines != e.Lines)
            abort();
    }
    if (again.NextEntry(entry))
        abort();
    return 0;
}
