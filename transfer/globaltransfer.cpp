#include "transfer/globaltransfer.h"

#include "session/mvalue.h"
#include "session/oskconnect.h"
#include "transfer/sessionhelpers.h"
#include "transfer/transferm.h"
#include "transfer/core/zwrfile.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <QFileDevice>
#include <QIODevice>

#ifdef __linux__
#include <fcntl.h>
#endif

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

[[noreturn]] void BadReply()
{
    throw ETransferError("Unexpected reply from the server while exporting a global.");
}

// Cuts the nodes out of a streamed export reply as its chunks arrive:
// "<len>:<ref><len><mark><value>" per node, or "<len>;<subscript>..." for
// the node whose reference is the one before with that last subscript; then
// "." and the end status.
class TNodeStream {
public:
    enum TStep { nsNode, nsMore, nsEnd };
    void Feed(const QByteArray &chunk)
    {
        if (m_pos > 0 && m_pos >= m_data.size() / 2) {
            m_data.remove(0, m_pos);
            m_pos = 0;
        }
        m_data += chunk;
    }
    // nsNode with the next node, nsMore when the data so far ends inside one,
    // nsEnd at the status (then Status() is '1' or '2'). The reference and
    // the value share the stream's bytes (no copy): they are valid until the
    // next Feed.
    TStep Next(QByteArray &ref, QByteArray &value, char &mark)
    {
        if (m_status)
            return nsEnd;
        qsizetype pos = m_pos;
        if (pos >= m_data.size())
            return nsMore;
        if (m_data[pos] == '.') {
            if (pos + 1 >= m_data.size())
                return nsMore;
            m_status = m_data[pos + 1];
            if ((m_status != '1' && m_status != '2') || pos + 2 != m_data.size())
                BadReply();
            m_pos = pos + 2;
            return nsEnd;
        }
        char refMark = 0;
        const qsizetype refLen = TakeLength(pos, refMark);
        if (refLen == -2)
            return nsMore;
        if (refLen < 0 || (refMark != ':' && refMark != ';'))
            BadReply();
        if (pos + refLen > m_data.size())
            return nsMore;
        const qsizetype refAt = pos;
        pos += refLen;
        const qsizetype valueLen = TakeLength(pos, mark);
        if (valueLen == -2)
            return nsMore;
        if (valueLen < 0 || (mark != ':' && mark != '=' && mark != '!'))
            BadReply();
        const qsizetype carried = mark == '!' ? 0 : valueLen;
        if (pos + carried > m_data.size())
            return nsMore;
        const QByteArrayView refText(m_data.constData() + refAt, refLen);
        if (refMark == ':') {
            ref = QByteArray::fromRawData(refText.data(), refText.size());
            // Kept for the nodes given by their last subscript after it.
            m_ref.resize(0);
            m_ref += refText;
            m_prefix = -1;
        } else {
            if (m_prefix < 0)
                m_prefix = LastSubscriptAt(m_ref);
            m_ref.resize(m_prefix);
            m_ref += refText;
            m_ref += ')';
            ref = QByteArray::fromRawData(m_ref.constData(), m_ref.size());
        }
        value = mark == '!' ? QByteArray::number(valueLen) : QByteArray::fromRawData(m_data.constData() + pos, carried);
        m_pos = pos + carried;
        return nsNode;
    }
    char Status() const { return m_status; }

private:
    // "<digits><mark>" at `pos`: the number (pos moved past the mark), -2
    // when the data ends first, -1 when it is no length.
    qsizetype TakeLength(qsizetype &pos, char &mark) const
    {
        qsizetype len = 0;
        qsizetype at = pos;
        while (at < m_data.size() && m_data[at] >= '0' && m_data[at] <= '9') {
            len = len * 10 + (m_data[at] - '0');
            if (len > (1 << 24))
                return -1;
            ++at;
        }
        if (at >= m_data.size())
            return -2;
        if (at == pos)
            return -1;
        mark = m_data[at];
        pos = at + 1;
        return len;
    }
    // Where the last subscript of `ref` (in the form $QUERY writes) starts:
    // after the last comma or opening parenthesis outside quotes and $C(...)
    // lists.
    static qsizetype LastSubscriptAt(const QByteArray &ref)
    {
        qsizetype at = -1;
        int depth = 0;
        bool quoted = false;
        for (qsizetype i = 0; i < ref.size(); ++i) {
            const char c = ref[i];
            if (c == '"')
                quoted = !quoted;
            else if (quoted)
                continue;
            else if (c == '(' && ++depth == 1)
                at = i + 1;
            else if (c == ')')
                --depth;
            else if (c == ',' && depth == 1)
                at = i + 1;
        }
        if (at < 0)
            BadReply();
        return at;
    }
    QByteArray m_data;
    qsizetype m_pos = 0;
    char m_status = 0;
    // The reference of the last node, and where its last subscript starts
    // (-1: not looked up yet).
    QByteArray m_ref;
    qsizetype m_prefix = -1;
};

// Starts writing what a file on disk holds so far, without waiting for it:
// the sync when the file is committed then finds little left to write. Does
// nothing for other devices.
class TEarlyWriteback {
public:
    explicit TEarlyWriteback(QIODevice &device) : m_file(qobject_cast<QFileDevice *>(&device)) {}
    // `bytes` more were written.
    void Wrote(qsizetype bytes)
    {
        m_pending += bytes;
        if (m_pending < Step || !m_file)
            return;
        m_pending = 0;
#ifdef __linux__
        if (m_file->flush() && m_file->handle() >= 0)
            ::sync_file_range(m_file->handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    }

private:
    static constexpr qsizetype Step = 4 * 1024 * 1024;
    QFileDevice *m_file;
    qsizetype m_pending = 0;
};

// The longest value a server holds (GT.M's longest string).
constexpr qsizetype LongestValue = 1024 * 1024;

struct TExportName {
    QByteArray Global;  // "^NAME"
    QByteArray Top;     // the reference the export starts at (Global for a whole global)
};

} // namespace

TTransferResult ExportGlobals(TOskConnect &session, QIODevice &file, const QList<QByteArray> &names,
                              const TGlobalExportOptions &options, const TTransferProgress &progress)
{
    const bool zwr = options.Layout == TGlobalLayout::Zwr;
    TTransferResult result;
    QList<TExportName> exports;
    for (const QByteArray &entry : names) {
        const QByteArray trimmed = entry.trimmed();
        if (trimmed.isEmpty())
            continue;
        const qsizetype paren = trimmed.indexOf('(');
        if (zwr && paren > 0) {
            const QByteArray ref = trimmed.startsWith('^') ? trimmed : "^" + trimmed;
            if (!IsLiteralGlobalReference(ref))
                throw ETransferError("Invalid global reference: " + trimmed.toStdString());
            // The server's canonical form, which its $QUERY answers start with.
            const QByteArray canonical = session.Evaluate(TransferM::CanonicalName(ref));
            ++result.Requests;
            if (!IsLiteralGlobalReference(canonical))
                BadReply();
            exports.append({NormalizeGlobalName(ref.left(ref.indexOf('('))), canonical});
            continue;
        }
        const QByteArray global = NormalizeGlobalName(trimmed);
        if (global.isEmpty())
            throw ETransferError("Invalid global name: " + trimmed.toStdString());
        exports.append({global, global});
    }

    TGlobalFileWriter writer(file, options.Layout);
    TEarlyWriteback writeback(file);
    bool utf8 = false;
    if (zwr) {
        const QByteArray info = session.Evaluate(TransferM::ZwrHeaderInfo());
        const qsizetype tab = info.indexOf('\t');
        if (tab < 0)
            BadReply();
        utf8 = info.left(tab) == "UTF-8";
        writer.WriteZwrHeader(utf8, info.mid(tab + 1));
    } else {
        const QByteArray info = session.Evaluate(TransferM::ExportInfo());
        if (options.Autoload)
            writer.WriteAutoloadHeader(info);
        else
            writer.WriteHeader(options.Header, info);
    }
    ++result.Requests;

    const TransferM::TValueForm form = zwr && utf8 ? TransferM::TValueForm::ZwrUtf8 : TransferM::TValueForm::Raw;
    const int maxValue = zwr ? int(LongestValue) : TLineReader::MaxItem;
    for (const TExportName &name : exports) {
        if (progress.IsCancelled()) {
            result.Cancelled = true;
            return result;
        }
        session.SetVariable("name", name.Top);
        session.SetVariable(TransferM::SiblingRunsVariable(),
                            TransferM::SiblingRuns(name.Global, name.Top, options.BatchBytes, form, maxValue));
        session.Execute(TransferM::StartGlobal());
        result.Requests += 3;
        bool more = true;
        while (more) {
            TNodeStream stream;
            QByteArray ref, value, lastRef;
            std::exception_ptr failure;
            // Runs inside the request: it must not throw, so a failure is
            // kept, the rest of the reply dropped, and the failure raised after.
            const auto onChunk = [&](const QByteArray &chunk) {
                try {
                    writeback.Wrote(chunk.size());
                    stream.Feed(chunk);
                    char mark = 0;
                    bool took = false;
                    while (stream.Next(ref, value, mark) == TNodeStream::nsNode) {
                        if (mark == '!')
                            throw ETransferError("Cannot export the value of " + ref.toStdString() + ": it is " +
                                                 value.toStdString() + " bytes long and the " +
                                                 GlobalLayoutName(options.Layout).toStdString() +
                                                 " layout carries at most 32,767 bytes.");
                        if (progress.IsCancelled()) {
                            result.Cancelled = true;
                            return false;
                        }
                        if (!zwr)
                            writer.WriteNode(ref, value);
                        else if (mark == '=')
                            writer.WriteZwrNode(ref, Zwr::AlwaysQuoted(value));
                        else
                            writer.WriteZwrNode(ref, utf8 ? Zwr::QuoteValueUtf8(value) : Zwr::QuoteValueM(value));
                        ++result.Nodes;
                        took = true;
                    }
                    if (took)
                        lastRef = QByteArray(ref.constData(), ref.size());
                    return true;
                } catch (...) {
                    failure = std::current_exception();
                    return false;
                }
            };
            {
                TReplyLimitScope limit(session, options.BatchBytes + LongestValue + 64 * 1024);
                ExecuteStreamed(session,
                                TransferM::CollectNodes(name.Global, name.Top, options.BatchBytes, form, maxValue),
                                onChunk);
            }
            ++result.Requests;
            if (failure)
                std::rethrow_exception(failure);
            if (result.Cancelled)
                return result;
            if (!stream.Status())
                BadReply();
            more = stream.Status() == '2';
            progress.Report(lastRef.isEmpty() ? name.Top : lastRef, result.Nodes);
        }
        writer.EndGlobal();
        ++result.Globals;
    }
    writer.EndFile();
    return result;
}

void ReadGlobalFileHeader(QIODevice &file, TGlobalLayout layout, QByteArray &item1, QByteArray &item2)
{
    if (layout == TGlobalLayout::Zwr) {
        TZwrFileReader reader(file);
        item1 = reader.Label();
        item2 = reader.Date();
        return;
    }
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

EGlobalImportError::EGlobalImportError(const std::string &cause, qint64 nodes)
    : ETransferError(cause + "\n" + std::to_string(nodes) + " node(s) were set before the import stopped."),
      Nodes(nodes)
{
}

QString GlobalImportDoneMessage(const TTransferResult &result)
{
    if (result.Cancelled)
        return QStringLiteral("Global's import cancelled.\n%1 node(s) were set before the cancel.").arg(result.Nodes);
    return QStringLiteral("Global's import done.\n%1 node(s) set.").arg(result.Nodes);
}

namespace {

// Sends nodes in batches of one global: the subscripts and values as bytes,
// set on the server through literal references (never indirection on text
// from the file). A node deeper than a batch carries or too long for one
// goes alone through a variable. result.Nodes counts the nodes the server
// has set.
class TSetBatcher {
public:
    TSetBatcher(TOskConnect &session, bool utf8, int batchBytes, TTransferResult &result,
                const TTransferProgress &progress)
        : m_session(session), m_utf8(utf8), m_batchBytes(batchBytes), m_result(result), m_progress(progress)
    {
    }

    // A node: its reference (checked literal) and its value's bytes.
    void Add(const QByteArray &ref, const QByteArray &value)
    {
        QByteArray global;
        if (!Zwr::SplitReference(ref, m_utf8, global, m_subscripts))
            throw ETransferError("The file holds the reference " + ref.left(200).toStdString() +
                                 ", which is not a global reference with literal subscripts: import stopped.");
        if (m_subscripts.size() > TransferM::DeepestBatchNode || value.size() > LongestBatchValue) {
            SetAlone(ref, value);
            return;
        }
        if (global != m_global)
            Flush();
        m_global = global;
        const int depth = int(m_subscripts.size());
        m_depth = m_refs.isEmpty() || m_depth == depth ? depth : -1;
        if (m_refs.isEmpty())
            m_numeric = ~0u;
        for (int d = 1; d <= depth; ++d)
            if ((m_numeric & (1u << d)) && !TransferM::IsPlainInteger(m_subscripts[d - 1]))
                m_numeric &= ~(1u << d);
        if (m_batch.isEmpty())
            m_batch.reserve(m_batchBytes + 1024);
        AppendCount(depth);
        for (const QByteArray &sub : m_subscripts)
            AppendField(sub);
        AppendField(value);
        m_refs.append(ref);
        if (m_batch.size() >= m_batchBytes)
            Flush();
    }
    // A node with its value as a literal M text (checked).
    void AddLiteral(const QByteArray &ref, const QByteArray &literal)
    {
        if (!Zwr::DecodeValue(literal, m_utf8, m_value))
            throw ETransferError("The value of " + ref.left(200).toStdString() + " is not a literal.");
        Add(ref, m_value);
    }

    void Flush()
    {
        if (m_batch.isEmpty())
            return;
        const QByteArray batch = std::exchange(m_batch, {});
        const QList<QByteArray> refs = std::exchange(m_refs, {});
        m_session.SetVariable(TransferM::ImportBatchVariable(), batch);
        ++m_result.Requests;
        try {
            ++m_result.Requests;
            m_session.Execute(TransferM::SetBatchNodes(m_global, m_depth, m_numeric));
        } catch (const EMConnectError &e) {
            const qsizetype done = m_session.Evaluate(TransferM::BatchNodesDone()).toLongLong();
            ++m_result.Requests;
            m_result.Nodes += std::clamp<qsizetype>(done, 0, refs.size());
            Failed(done >= 0 && done < refs.size() ? refs[done] : QByteArray("a node"), e);
        }
        m_result.Nodes += refs.size();
        m_progress.Report(refs.last(), m_result.Nodes);
    }

private:
    // A batch is sent through SetVariable, which takes 1 MiB: a longer value
    // goes alone.
    static constexpr qsizetype LongestBatchValue = 512 * 1024;

    [[noreturn]] void Failed(const QByteArray &ref, const EMConnectError &e) const
    {
        throw EGlobalImportError("Cannot set " + ref.left(200).toStdString() + ": " +
                                     ServerErrorText(e.what()).toStdString(),
                                 m_result.Nodes);
    }
    // "<n>:" (the batch's digits are written here: QByteArray::number
    // allocates a string a field).
    void AppendCount(qsizetype n)
    {
        char digits[24];
        char *end = digits + sizeof digits, *p = end;
        *--p = ':';
        do {
            *--p = char('0' + n % 10);
            n /= 10;
        } while (n > 0);
        m_batch.append(p, end - p);
    }
    void AppendField(const QByteArray &bytes)
    {
        AppendCount(bytes.size());
        m_batch.append(bytes.constData(), bytes.size());
    }
    void SetAlone(const QByteArray &ref, const QByteArray &value)
    {
        Flush();
        m_session.SetVariable(TransferM::LongValueVariable(), value);
        ++m_result.Requests;
        try {
            ++m_result.Requests;
            m_session.Execute(TransferM::SetFromLongValue(ref));
        } catch (const EMConnectError &e) {
            Failed(ref, e);
        }
        ++m_result.Nodes;
        m_progress.Report(ref, m_result.Nodes);
    }

    TOskConnect &m_session;
    bool m_utf8;
    qsizetype m_batchBytes;
    TTransferResult &m_result;
    const TTransferProgress &m_progress;
    QByteArray m_global, m_batch, m_value;
    int m_depth = -1;  // the depth of every node of the batch, -1 when mixed
    unsigned m_numeric = 0;  // bit d: every subscript at level d is a plain integer
    QList<QByteArray> m_refs, m_subscripts;
};

// Reads the nodes of a file of the four item layouts into `sets`.
void ReadItemLayout(QIODevice &file, TGlobalLayout layout, TSetBatcher &sets, TTransferResult &result,
                    const TTransferProgress &progress)
{
    TGlobalFileReader reader(file, layout);
    QByteArray item1, item2, ref, value;
    reader.ReadHeader(item1, item2);
    for (;;) {
        if (progress.IsCancelled()) {
            result.Cancelled = true;
            return;
        }
        const auto item = reader.Next(ref, value);
        if (item == TGlobalFileReader::giEnd)
            return;
        if (item == TGlobalFileReader::giGlobalEnd)
            continue;
        sets.Add(ref, value);
    }
}

void ReadZwr(QIODevice &file, TSetBatcher &sets, TTransferResult &result, const TTransferProgress &progress)
{
    TZwrFileReader reader(file);
    QByteArray ref, value;
    for (;;) {
        if (progress.IsCancelled()) {
            result.Cancelled = true;
            return;
        }
        if (!reader.Next(ref, value))
            return;
        sets.AddLiteral(ref, value);
    }
}

} // namespace

TTransferResult ImportGlobals(TOskConnect &session, QIODevice &file, TGlobalLayout layout,
                              const TTransferProgress &progress, int batchBytes)
{
    TTransferResult result;
    try {
        const bool utf8 = session.Evaluate(TransferM::IsUtf8Server()) == "1";
        ++result.Requests;
        TSetBatcher sets(session, utf8, batchBytes, result, progress);
        try {
            if (layout == TGlobalLayout::Zwr)
                ReadZwr(file, sets, result, progress);
            else
                ReadItemLayout(file, layout, sets, result, progress);
        } catch (const EGlobalImportError &) {
            throw;
        } catch (const ETransferError &e) {
            // The file went wrong: what was read before it is set first.
            const std::string cause = e.what();
            sets.Flush();
            throw EGlobalImportError(cause, result.Nodes);
        }
        sets.Flush();
    } catch (const EGlobalImportError &) {
        throw;
    } catch (const std::exception &e) {
        // The session's errors, a lost connection among them.
        throw EGlobalImportError(e.what(), result.Nodes);
    }
    return result;
}
