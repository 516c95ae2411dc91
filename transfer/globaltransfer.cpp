#include "transfer/globaltransfer.h"

#include "session/mvalue.h"
#include "session/oskconnect.h"
#include "transfer/sessionhelpers.h"
#include "transfer/transferm.h"

#include <QIODevice>

QByteArray NormalizeGlobalName(const QByteArray &name)
{
    const QByteArray bare = name.startsWith('^') ? name.mid(1) : name;
    if (bare.isEmpty() || bare.size() > 31)
        return {};
    for (qsizetype i = 0; i < bare.size(); ++i) {
        const char c = bare[i];
        const bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool ok = alpha || (i == 0 ? c == '%' : (c >= '0' && c <= '9'));
        if (!ok)
            return {};
    }
    return "^" + bare;
}

QList<QByteArray> ListGlobalNames(TOskConnect &session, const QByteArray &mask)
{
    const QByteArray bareMask = mask.startsWith('^') ? mask.mid(1) : mask;
    const bool filter = bareMask.contains('*') || bareMask.contains('?');
    QList<QByteArray> names;
    session.Execute(TransferM::FirstGlobalName());
    for (;;) {
        session.Execute(TransferM::CollectGlobalNames(30000));
        const QByteArray reply = EvaluateWhole(session, TransferM::GlobalNamesReply());
        if (reply.size() < 2 || reply[1] != ',')
            throw ETransferError("Unexpected reply from the server while listing globals.");
        for (const QByteArray &name : reply.mid(2).split(',')) {
            if (name.isEmpty())
                continue;
            if (!filter || WildcardMatch(name.mid(1), bareMask))
                names.append(name);
        }
        if (reply[0] != '1')
            break;
    }
    return names;
}

namespace {

// Cuts "<len>:" at `pos`; returns the length or -1.
qsizetype TakeLength(const QByteArray &data, qsizetype &pos, char &mark)
{
    qsizetype len = 0;
    const qsizetype start = pos;
    while (pos < data.size() && data[pos] >= '0' && data[pos] <= '9') {
        len = len * 10 + (data[pos] - '0');
        if (len > (1 << 24))
            return -1;
        ++pos;
    }
    if (pos == start || pos >= data.size())
        return -1;
    mark = data[pos++];
    return len;
}

[[noreturn]] void BadReply()
{
    throw ETransferError("Unexpected reply from the server while exporting a global.");
}

} // namespace

TTransferResult ExportGlobals(TOskConnect &session, QIODevice &file, const QList<QByteArray> &names,
                              const TGlobalExportOptions &options, const TTransferProgress &progress)
{
    QList<QByteArray> refs;
    for (const QByteArray &entry : names) {
        const QByteArray trimmed = entry.trimmed();
        if (trimmed.isEmpty())
            continue;
        const QByteArray ref = NormalizeGlobalName(trimmed);
        if (ref.isEmpty())
            throw ETransferError("Invalid global name: " + trimmed.toStdString());
        refs.append(ref);
    }

    TTransferResult result;
    TGlobalFileWriter writer(file, options.Layout);
    const QByteArray info = session.Evaluate(TransferM::ExportInfo());
    ++result.Requests;
    if (options.Autoload)
        writer.WriteAutoloadHeader(info);
    else
        writer.WriteHeader(options.Header, info);

    const int maxValue = TLineReader::MaxItem;
    for (const QByteArray &ref : refs) {
        if (progress.IsCancelled()) {
            result.Cancelled = true;
            return result;
        }
        session.SetVariable("name", ref);
        session.Execute(TransferM::StartGlobal());
        result.Requests += 2;
        bool more = true;
        while (more) {
            session.Execute(TransferM::CollectNodes(ref, options.BatchBytes, maxValue));
            const QByteArray reply = EvaluateWhole(session, TransferM::NodesReply());
            result.Requests += 2;
            if (reply.isEmpty() || (reply[0] != '1' && reply[0] != '2'))
                BadReply();
            more = reply[0] == '2';
            qsizetype pos = 1;
            QByteArray nodeRef;
            while (pos < reply.size()) {
                char mark = 0;
                const qsizetype refLen = TakeLength(reply, pos, mark);
                if (refLen < 0 || mark != ':' || pos + refLen > reply.size())
                    BadReply();
                nodeRef = reply.mid(pos, refLen);
                pos += refLen;
                const qsizetype valueLen = TakeLength(reply, pos, mark);
                if (valueLen < 0)
                    BadReply();
                if (mark == '!')
                    throw ETransferError("Cannot export the value of " + nodeRef.toStdString() + ": it is " +
                                         std::to_string(valueLen) + " bytes long and the " +
                                         GlobalLayoutName(options.Layout).toStdString() +
                                         " layout carries at most 32,767 bytes.");
                if (mark != ':' || pos + valueLen > reply.size())
                    BadReply();
                if (progress.IsCancelled()) {
                    result.Cancelled = true;
                    return result;
                }
                writer.WriteNode(nodeRef, reply.mid(pos, valueLen));
                pos += valueLen;
                ++result.Nodes;
            }
            progress.Report(nodeRef.isEmpty() ? ref : nodeRef, result.Nodes);
        }
        writer.EndGlobal();
        ++result.Globals;
    }
    writer.EndFile();
    return result;
}

void ReadGlobalFileHeader(QIODevice &file, TGlobalLayout layout, QByteArray &item1, QByteArray &item2)
{
    TGlobalFileReader reader(file, layout);
    reader.ReadHeader(item1, item2);
}

QByteArray ServerErrorText(const char *message)
{
    const QByteArray text(message);
    const QByteArray head = "Internal server error: '";
    const qsizetype start = text.indexOf(head);
    const qsizetype end = text.lastIndexOf("' while executing");
    if (start < 0 || end < start + head.size())
        return text;
    QByteArray inner = text.mid(start + head.size(), end - start - head.size());
    if (inner.startsWith("<ERROR>:"))
        inner = inner.mid(8);
    return inner;
}

TTransferResult ImportGlobals(TOskConnect &session, QIODevice &file, TGlobalLayout layout,
                              const TTransferProgress &progress, int batchBytes)
{
    TTransferResult result;
    TGlobalFileReader reader(file, layout);
    QByteArray item1, item2;
    reader.ReadHeader(item1, item2);

    QByteArray packed;
    qint64 packedNodes = 0;
    QByteArray lastRef;
    auto flush = [&] {
        if (packed.isEmpty())
            return;
        session.SetVariable(TransferM::ImportBatchVariable(), packed);
        ++result.Requests;
        try {
            ++result.Requests;
            session.Execute(TransferM::SetBatchNodes());
        } catch (const EMConnectError &e) {
            const QByteArray failed = session.Evaluate(TransferM::FailedReference());
            throw ETransferError("Cannot set " + failed.toStdString() + ": " + ServerErrorText(e.what()).toStdString());
        }
        result.Nodes += packedNodes;
        packed.clear();
        packedNodes = 0;
        progress.Report(lastRef, result.Nodes);
    };

    QByteArray ref, value;
    for (;;) {
        if (progress.IsCancelled()) {
            result.Cancelled = true;
            break;
        }
        const auto item = reader.Next(ref, value);
        if (item == TGlobalFileReader::giEnd)
            break;
        if (item == TGlobalFileReader::giGlobalEnd)
            continue;
        if (!IsLiteralGlobalReference(ref))
            throw ETransferError("The file holds the reference " + ref.left(200).toStdString() +
                                 ", which is not a global reference with literal subscripts: import stopped.");
        packed += QByteArray::number(ref.size()) + ":" + ref + QByteArray::number(value.size()) + ":" + value;
        ++packedNodes;
        lastRef = ref;
        if (packed.size() >= batchBytes)
            flush();
    }
    flush();
    return result;
}
