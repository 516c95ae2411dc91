#include "global-editor/globaltree.h"

#include "global-editor/globalmtext.h"
#include "global-editor/globaltext.h"
#include "session/ui/waitscope.h"

#include "session/mvalue.h"
#include "session/oskconnect.h"
#include "session/textconv.h"
#include "session/ui/messages.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

const char *const TGlobalTree::kIllegalReference =
    "Illegal reference expression.\nEmpty string or not global reference or direct namespace reference.";

// ---------------------------------------------------------------------------
// TGlobalRow

std::vector<std::unique_ptr<TGlobalRow>> *TGlobalRow::Siblings() const
{
    TGlobalRow *owner = Parent ? Parent : m_root;
    return owner ? &owner->Children : nullptr;
}

int TGlobalRow::Index() const
{
    const auto *siblings = Siblings();
    if (!siblings)
        return 0;
    if (m_index >= 0 && size_t(m_index) < siblings->size() && (*siblings)[size_t(m_index)].get() == this)
        return m_index;
    // Rows are mostly asked for from the end (the last batch, the placeholder).
    for (int i = int(siblings->size()) - 1; i >= 0; --i)
        if ((*siblings)[size_t(i)].get() == this)
            return m_index = i;
    return -1;
}

TGlobalRow *TGlobalRow::PreviousSibling() const
{
    const int i = Index();
    return i > 0 ? (*Siblings())[size_t(i - 1)].get() : nullptr;
}

TGlobalRow *TGlobalRow::NextSibling() const
{
    const auto *siblings = Siblings();
    const int i = Index();
    return siblings && i >= 0 && i + 1 < int(siblings->size()) ? (*siblings)[size_t(i + 1)].get() : nullptr;
}

bool TGlobalRow::Contains(const TGlobalRow *row) const
{
    for (; row; row = row->Parent)
        if (row == this)
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// TGlobalTreeModel

TGlobalTreeModel::TGlobalTreeModel(QObject *parent) : QAbstractItemModel(parent) {}
TGlobalTreeModel::~TGlobalTreeModel() = default;

TGlobalRow *TGlobalTreeModel::Append(TGlobalRow *parent, TRowKind kind, const QString &caption, bool hasChildren)
{
    TGlobalRow *owner = parent ? parent : &m_root;
    const int n = owner->ChildCount();
    beginInsertRows(IndexOf(parent), n, n);
    auto row = std::make_unique<TGlobalRow>();
    row->Kind = kind;
    row->Caption = caption;
    row->HasChildren = hasChildren;
    row->Parent = parent;
    row->m_root = &m_root;
    row->m_index = n;
    TGlobalRow *raw = row.get();
    owner->Children.push_back(std::move(row));
    endInsertRows();
    return raw;
}

std::unique_ptr<TGlobalRow> TGlobalTreeModel::MakeRow(TRowKind kind, const QString &caption, bool hasChildren)
{
    auto row = std::make_unique<TGlobalRow>();
    row->Kind = kind;
    row->Caption = caption;
    row->HasChildren = hasChildren;
    return row;
}

void TGlobalTreeModel::AppendRows(TGlobalRow *parent, std::vector<std::unique_ptr<TGlobalRow>> rows)
{
    if (rows.empty())
        return;
    TGlobalRow *owner = parent ? parent : &m_root;
    const int n = owner->ChildCount();
    beginInsertRows(IndexOf(parent), n, n + int(rows.size()) - 1);
    // Not reserve(size + n): a level shown batch by batch would copy all its
    // rows again for every batch; the vector's own growth stays linear.
    for (auto &row : rows) {
        row->Parent = parent;
        row->m_root = &m_root;
        row->m_index = int(owner->Children.size());
        owner->Children.push_back(std::move(row));
    }
    endInsertRows();
}

void TGlobalTreeModel::Remove(TGlobalRow *row)
{
    if (!row)
        return;
    TGlobalRow *owner = row->Parent ? row->Parent : &m_root;
    const int i = row->Index();
    if (i < 0)
        return;
    beginRemoveRows(IndexOf(row->Parent), i, i);
    owner->Children.erase(owner->Children.begin() + i);
    endRemoveRows();
}

void TGlobalTreeModel::Clear()
{
    beginResetModel();
    m_root.Children.clear();
    endResetModel();
}

void TGlobalTreeModel::SetCaption(TGlobalRow *row, const QString &caption)
{
    if (!row || row->Caption == caption)
        return;
    row->Caption = caption;
    const QModelIndex i = IndexOf(row);
    emit dataChanged(i, i, {Qt::DisplayRole, Qt::ToolTipRole});
}

void TGlobalTreeModel::SetHasChildren(TGlobalRow *row, bool on)
{
    if (!row || row->HasChildren == on)
        return;
    row->HasChildren = on;
    const QModelIndex i = IndexOf(row);
    emit dataChanged(i, i);
}

QModelIndex TGlobalTreeModel::IndexOf(const TGlobalRow *row) const
{
    if (!row)
        return {};
    return createIndex(row->Index(), 0, const_cast<TGlobalRow *>(row));
}

TGlobalRow *TGlobalTreeModel::RowOf(const QModelIndex &index)
{
    return index.isValid() ? static_cast<TGlobalRow *>(index.internalPointer()) : nullptr;
}

QModelIndex TGlobalTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    const TGlobalRow *owner = parent.isValid() ? RowOf(parent) : &m_root;
    if (column != 0 || row < 0 || row >= owner->ChildCount())
        return {};
    return createIndex(row, 0, owner->Child(row));
}

QModelIndex TGlobalTreeModel::parent(const QModelIndex &child) const
{
    const TGlobalRow *row = RowOf(child);
    return row ? IndexOf(row->Parent) : QModelIndex();
}

int TGlobalTreeModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    const TGlobalRow *owner = parent.isValid() ? RowOf(parent) : &m_root;
    return owner->ChildCount();
}

int TGlobalTreeModel::columnCount(const QModelIndex &) const { return 1; }

bool TGlobalTreeModel::hasChildren(const QModelIndex &parent) const
{
    const TGlobalRow *owner = parent.isValid() ? RowOf(parent) : &m_root;
    return owner->ChildCount() > 0 || owner->HasChildren;
}

QVariant TGlobalTreeModel::data(const QModelIndex &index, int role) const
{
    const TGlobalRow *row = RowOf(index);
    if (!row)
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return row->Caption;
    return {};
}

Qt::ItemFlags TGlobalTreeModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// ---------------------------------------------------------------------------
// TGlobalTree

namespace {

// Joins every value chunk of a reply: the session hands over a long value in
// chunks of 32,000 bytes and returns only the last one by itself.
class TChunkCollector {
public:
    // A batch brings its rows (a bounded budget) and may carry one whole
    // value of up to 1 MiB besides: allow that much for its reply.
    static constexpr qsizetype kBatchReplyLimit = qsizetype(4) * 1024 * 1024;

    explicit TChunkCollector(TOskConnect &session)
        : m_session(session), m_saved(session.OnGroupRead), m_savedLimit(session.ReplyLimit())
    {
        m_session.OnGroupRead = [this](TOskConnect &, const QByteArray &chunk, bool &) { m_data += chunk; };
        if (m_savedLimit < kBatchReplyLimit)
            m_session.SetReplyLimit(kBatchReplyLimit);
    }
    ~TChunkCollector()
    {
        m_session.OnGroupRead = m_saved;
        m_session.SetReplyLimit(m_savedLimit);
    }
    QByteArray &Data() { return m_data; }

private:
    TOskConnect &m_session;
    TOskConnect::TMConnectGroupRead m_saved;
    qsizetype m_savedLimit;
    QByteArray m_data;
};

bool HasValue(QByteArrayView data) { return data == "1" || data == "11"; }

// The last row in tree order at or below `row`.
TGlobalRow *LastDescendant(TGlobalRow *row)
{
    while (row && row->LastChild())
        row = row->LastChild();
    return row;
}

} // namespace

TGlobalTree::TGlobalTree(TOskConnect &session, QObject *parent) : QObject(parent), m_session(session) {}
TGlobalTree::~TGlobalTree()
{
    // A read sent for this tree's rows is nobody's once the tree goes.
    if (m_sentFor)
        m_session.DropReply();
}

QByteArray TGlobalTree::ExecuteCollect(const QByteArray &command)
{
    ++m_requests;
    TChunkCollector collector(m_session);
    // Execute passes every chunk, the last one included, to the handler.
    m_session.Execute(command);
    return collector.Data();
}

QByteArray TGlobalTree::EvaluateCollect(const QByteArray &expression)
{
    ++m_requests;
    TChunkCollector collector(m_session);
    // Evaluate passes all chunks but the last to the handler and returns that.
    const QByteArray last = m_session.Evaluate(expression);
    return collector.Data() + last;
}

QString TGlobalTree::ToLocal(const QByteArray &text) const { return QString::fromUtf8(ServerToLocal(text)); }

int TGlobalTree::ValueBytes() const
{
    // A caption shows MaxLen characters and needs one more to know whether the
    // value goes on; a UTF-8 character takes up to four bytes.
    const qint64 chars = qint64(std::max(MaxLen, 0)) + 1;
    const qint64 bytes = ServerTextIsUtf8() ? chars * 4 : chars;
    return bytes > GlobalM::kBatchValueLimit ? -1 : int(bytes);
}

QByteArray TGlobalTree::ValueCaption(const QByteArray &reference, const QByteArray &value, bool hasValue)
{
    QByteArray caption;
    ValueCaption(caption, reference, {}, value, hasValue, ServerTextIsUtf8());
    return caption;
}

void TGlobalTree::ValueCaption(QByteArray &caption, QByteArrayView reference, QByteArrayView referenceEnd,
                               QByteArrayView value, bool hasValue, bool utf8) const
{
    // Room for MaxLen characters of up to four bytes and "...".
    const qsizetype valueBytes = std::min(value.size(), qsizetype(std::max(MaxLen, 0)) * 4) + 3;
    caption.resize(0);
    caption.reserve(reference.size() + referenceEnd.size() + (hasValue ? valueBytes + 1 : 0));
    AppendDisplayText(caption, reference, false, MaxLen, utf8);
    AppendDisplayText(caption, referenceEnd, false, MaxLen, utf8);
    if (hasValue) {
        caption += '=';
        AppendDisplayText(caption, value, true, MaxLen, utf8);
    }
}

TGlobalTree::NodeState TGlobalTree::ReadNode(const QByteArray &reference, bool whole)
{
    const QByteArray reply = ExecuteCollect(GlobalM::NodeState(reference, whole ? -1 : ValueBytes()));
    const qsizetype comma = reply.indexOf(',');
    if (comma < 0)
        throw std::runtime_error("Malformed reply from the server.");
    return {reply.left(comma), reply.mid(comma + 1)};
}

void TGlobalTree::Select(TGlobalRow *row)
{
    m_selected = row;
    emit SelectRow(row);
}

void TGlobalTree::SetSelected(TGlobalRow *row) { m_selected = row; }

void TGlobalTree::SetName(const QString &text)
{
    m_nameText = text;
    emit NameTextChanged(text);
}

void TGlobalTree::SetMemo(const QString &text)
{
    m_memoText = text;
    emit MemoTextChanged(text);
}

void TGlobalTree::RemoveRow(TGlobalRow *row)
{
    if (!row)
        return;
    if (row->Contains(m_selected))
        m_selected = nullptr;
    m_model.Remove(row);
}

void TGlobalTree::ClearTree()
{
    m_selected = nullptr;
    if (m_sentFor) {
        m_sentFor = 0;
        m_session.DropReply();
    }
    m_fetched.clear();
    m_fetchedTexts.clear();
    m_model.Clear();
}

int TGlobalTree::NextReadBatches(int batches) { return std::min(batches * 4, kReadAheadBatches); }

void TGlobalTree::ReadLevel(TGlobalRow *parent, const QByteArray &after, int valueBytes)
{
    std::unique_ptr<TReadAhead> &ahead = parent->ReadAhead;
    QByteArray entries;
    int batches = 0;
    if (ahead && m_sentFor == ahead->serial && m_sentAfter == after && m_session.ReplyOutstanding()) {
        // The read sent for these rows: its error, if any, is this batch's.
        m_sentFor = 0;
        batches = m_sentBatches;
        entries = m_session.TakeReply();
    } else {
        batches = ahead ? NextReadBatches(ahead->batches) : 2;
        const qint64 rounds =
            std::min<qint64>((qint64(FetchTimes) + 1) * batches, std::numeric_limits<int>::max());
        entries = ExecuteCollect(
            GlobalM::FetchBatch(FullReference(parent->Node->Reference), after, int(rounds), valueBytes));
    }
    // The entries, then "." and the end flag.
    if (entries.size() < 2 || entries[entries.size() - 2] != '.')
        throw std::runtime_error("Malformed reply from the server.");
    const bool atEnd = entries.back() == '1';
    entries.chop(2);
    auto fresh = std::make_unique<TReadAhead>();
    fresh->start = after;
    fresh->atEnd = atEnd;
    fresh->batches = batches;
    fresh->generation = ahead ? ahead->generation : m_generation;
    fresh->valueBytes = valueBytes;
    fresh->serial = ++m_lastSerial;
    // The entries are parts of the reply, which stays as it is from here on.
    fresh->reply = std::move(entries);
    const QByteArray &reply = fresh->reply;
    // An entry takes at least 7 bytes ("1,x1,0,").
    fresh->entries.reserve(size_t(reply.size() / 7 + 1));
    TFieldReader reader(reply);
    while (!reader.AtEnd()) {
        TReadAhead::Entry &e = fresh->entries.emplace_back();
        e.subscript = reader.CountedView();
        e.data = reader.UpToCommaView();
        e.value = reader.CountedView();
    }
    fresh->entries.shrink_to_fit();
    // A reply without entries that does not end the level would read the
    // same again: take it as the end.
    if (fresh->entries.empty())
        fresh->atEnd = true;
    ahead = std::move(fresh);
}

void TGlobalTree::ReadOnAhead(TGlobalRow *parent)
{
    const TReadAhead *a = parent->ReadAhead.get();
    if (!a || a->atEnd || a->entries.empty() || (m_sentFor == a->serial && m_session.ReplyOutstanding()))
        return;
    const int batches = NextReadBatches(a->batches);
    const qint64 rounds = std::min<qint64>((qint64(FetchTimes) + 1) * batches, std::numeric_limits<int>::max());
    const QByteArray after = a->entries.back().subscript.toByteArray();
    ++m_requests;
    TChunkCollector limit(m_session);  // the reply may grow as long as a batch's
    m_session.SendExecute(GlobalM::FetchBatch(FullReference(parent->Node->Reference), after, int(rounds),
                                              a->valueBytes, kSentReadBytes));
    m_sentFor = a->serial;
    m_sentAfter = after;
    m_sentBatches = batches;
}

void TGlobalTree::ForgetReadAhead(TGlobalRow *parent)
{
    if (parent->ReadAhead && parent->ReadAhead->serial == m_sentFor) {
        m_sentFor = 0;
        m_session.DropReply();
    }
    parent->ReadAhead.reset();
}

int TGlobalTree::FetchLevel(TGlobalRow *parent, TGlobalRow *after)
{
    m_fetched.clear();
    m_fetchedTexts.clear();
    if (!parent || !parent->Node)
        return 0;
    // The hourglass only while the server is asked: most batches of a long
    // level come from the rows read ahead.
    TWaitCursor wait(TWaitCursor::Deferred);
    const QByteArray prefix = parent->Node->Reference;
    QByteArray s = after && after->Node ? SubscriptOf(prefix, after->Node->Reference) : QByteArray();
    const int valueBytes = ValueBytes();
    const bool utf8 = ServerTextIsUtf8();

    // Rows read ahead serve the batch when they continue right after `after`
    // and nothing was written or killed since.
    if (const TReadAhead *a = parent->ReadAhead.get();
        a && (a->generation != m_generation || a->valueBytes != valueBytes || a->After() != s))
        ForgetReadAhead(parent);
    // A level continued: the read after the rows at hand goes out now.
    if (after)
        ReadOnAhead(parent);

    // Rounds 0 .. FetchTimes: FetchTimes + 1 $ORDER steps at most. A subscript
    // whose node is gone by the time it is read makes no row; its round counts.
    const qint64 rounds = qint64(FetchTimes) + 1;
    qint64 done = 0;
    std::vector<std::unique_ptr<TGlobalRow>> rows;
    QByteArray caption;
    while (done < rounds) {
        TReadAhead *a = parent->ReadAhead.get();
        if (!a || a->Pending() == 0) {
            if (a && a->atEnd)
                break;
            if (a)
                s = a->After().toByteArray();
            wait.Start();
            ReadLevel(parent, s, valueBytes);
            a = parent->ReadAhead.get();
            if (a->Pending() == 0)
                break;
            if (after)
                ReadOnAhead(parent);
        }
        // The rows' states point into the reply they came with.
        if (m_fetchedTexts.empty() || !m_fetchedTexts.back().isSharedWith(a->reply))
            m_fetchedTexts.push_back(a->reply);
        const TReadAhead::Entry &e = a->entries[a->next++];
        ++done;
        const bool hasValue = HasValue(e.data);
        if (!hasValue && e.data != "10")
            continue;
        QByteArray childPrefix = ChildPrefix(prefix, e.subscript);
        QByteArrayView value = e.value;
        bool whole = valueBytes >= 0 && value.size() < valueBytes;
        if (valueBytes < 0 && hasValue) {
            wait.Start();
            m_fetchedTexts.push_back(ReadNode(childPrefix + ')', true).value);
            value = m_fetchedTexts.back();
            whole = true;
        }
        // A node with a value shows its whole reference: the prefix and ")"
        // go into the caption without a reference of their own.
        if (hasValue)
            ValueCaption(caption, childPrefix, ")", value, true, utf8);
        else
            caption = DisplayText(childPrefix + ')', true, MaxLen, utf8);
        auto row = TGlobalTreeModel::MakeRow(TRowKind::Node, ToLocal(caption), e.data != "1");
        row->Node.emplace(std::move(childPrefix));
        if (whole || !hasValue)
            m_fetched.push_back({row.get(), e.data, hasValue ? value : QByteArrayView()});
        rows.push_back(std::move(row));
    }
    // A full batch ends with a placeholder, also when nothing follows it.
    const bool full = done == rounds;
    if (full)
        rows.push_back(TGlobalTreeModel::MakeRow(TRowKind::Placeholder, QStringLiteral("...")));
    else
        ForgetReadAhead(parent);  // the level is shown to its end
    const int added = int(rows.size());
    m_model.AppendRows(parent, std::move(rows));
    return added;
}

std::optional<TGlobalTree::NodeState> TGlobalTree::FetchedState(const TGlobalRow *row) const
{
    for (const FetchedRow &fetched : m_fetched)
        if (fetched.row == row)
            return NodeState{fetched.data.toByteArray(), fetched.value.toByteArray()};
    return std::nullopt;
}

bool TGlobalTree::CheckReference(const QString &text, QByteArray &reference)
{
    reference = LocalToServer(text.toUtf8());
    if (reference.startsWith('^') && (reference.size() <= 2 || reference[1] != '|'))
        return true;
    if (!reference.isEmpty())
        ShowError(QString::fromLatin1(kIllegalReference));
    return false;
}

void TGlobalTree::OpenReference(const QString &text)
{
    QByteArray t;
    if (!CheckReference(text, t)) {
        ClearTree();
        return;
    }
    TWaitCursor wait;
    if (HasWildcard(t)) {
        RunSearch(t);
        return;
    }
    QByteArray prefix;
    if (t.endsWith(')'))
        prefix = t.left(t.size() - 1);
    else if (t.contains('('))
        return;  // an opening parenthesis without its closing one
    else
        prefix = t + '(';

    ClearTree();
    const NodeState node = ReadNode(t, ValueBytes() < 0);
    const bool hasValue = HasValue(node.data);
    if (!hasValue && node.data != "10")
        return;
    TGlobalRow *row = m_model.Append(nullptr, TRowKind::Node, ToLocal(ValueCaption(t, node.value, hasValue)));
    row->Node.emplace(prefix);
    if (node.data == "10" || node.data == "11") {
        FetchLevel(row, nullptr);
        m_model.SetHasChildren(row, true);
        emit ExpandRow(row);
    }
}

void TGlobalTree::RunSearch(const QByteArray &text)
{
    const qsizetype paren = text.indexOf('(');
    const QByteArray name = paren < 0 ? QByteArray() : text.left(paren);
    ++m_requests;
    m_session.Execute(GlobalM::SearchStart(name));
    ClearTree();
    for (;;) {
        const QByteArray reply = ExecuteCollect(GlobalM::SearchChunk());
        if (reply.isEmpty())
            throw std::runtime_error("Malformed reply from the server.");
        const bool atEnd = reply[0] == '1';
        QList<QByteArray> hits;
        TFieldReader reader(reply, 1);
        while (!reader.AtEnd()) {
            const QByteArray reference = reader.Counted();
            if (MatchPattern(reference, text))
                hits.append(reference);
        }
        for (const QByteArray &hit : hits)
            AddSearchRows(hit);
        if (atEnd)
            break;
    }
}

void TGlobalTree::AddSearchRows(const QByteArray &hit)
{
    const bool utf8 = ServerTextIsUtf8();
    const int valueBytes = ValueBytes();
    const QByteArray reply = ExecuteCollect(GlobalM::SearchHit(hit, valueBytes));
    TFieldReader reader(reply);
    const TMList list(reader.Counted());
    const int n = list.Count();
    if (n < 1)
        throw std::runtime_error("Malformed reply from the server.");
    const QByteArray name = list.GetItem(1);
    TGlobalRow *row = m_model.Append(nullptr, TRowKind::Search, ToLocal(name));
    row->SearchReference = name;

    // Q, the caption, shows the subscripts quoted as the tree does; the node
    // itself is addressed by a reference with M literals for its subscripts,
    // so quotes and control characters in them address the right node.
    QByteArray shown = DisplayText(name, false, MaxLen, utf8) + "(";
    QByteArray node = name + "(";
    for (int k = 2; k <= n; ++k) {
        const QByteArray subscript = list.GetItem(k);
        if (k > 2) {
            shown += ',';
            node += ',';
        }
        shown += '"' + DisplayText(DoubleQuotes(subscript), false, MaxLen, utf8) + '"';
        node += QuoteMString(subscript);
        const QByteArray q = shown + ")";
        const QByteArray nodeReference = node + ")";
        bool numeric = false;
        const int data = reader.UpToComma().toInt(&numeric);
        QByteArray value = reader.Counted();
        const bool hasValue = numeric && (data == 1 || data == 11);
        if (hasValue && valueBytes < 0)
            value = ReadNode(nodeReference, true).value;
        const QByteArray caption = hasValue ? q + "=" + DisplayText(value, true, MaxLen, utf8) : q;
        row = m_model.Append(row, TRowKind::Search, ToLocal(caption));
        row->SearchReference = nodeReference;
    }
}

void TGlobalTree::ListGlobalNames(QStringList &list)
{
    list.clear();
    TWaitCursor wait;
    try {
        QByteArray command = GlobalM::GlobalNamesStart() + " " + GlobalM::GlobalNamesChunk();
        for (;;) {
            const QByteArray reply = ExecuteCollect(command);
            if (reply.isEmpty())
                return;
            TFieldReader reader(reply, 1);
            while (!reader.AtEnd())
                list.append(ToLocal(reader.Counted()));
            if (reply[0] == '1')
                return;
            command = GlobalM::GlobalNamesChunk();
        }
    } catch (...) {
        // The names found so far stay; the listing never reports errors.
    }
}

void TGlobalTree::ShowRow() { ShowRowFrom(std::nullopt); }

void TGlobalTree::ShowRowFrom(const std::optional<NodeState> &known)
{
    TGlobalRow *row = m_selected;
    if (!row || !row->Node)
        return;
    const QByteArray reference = FullReference(row->Node->Reference);
    SetName(ToLocal(reference));
    TWaitCursor wait(TWaitCursor::Deferred);
    if (!known)
        wait.Start();
    const NodeState node = known ? *known : ReadNode(reference, true);
    const bool utf8 = ServerTextIsUtf8();
    // Control characters of a subscript show as "." in every caption.
    const QByteArray shown = DisplayText(reference, false, MaxLen, utf8);
    if (node.data != "0" && node.data != "10") {
        SetMemo(MemoTextOf(node.value));
        m_model.SetCaption(row, ToLocal(shown + "=" + DisplayText(node.value, true, MaxLen, utf8)));
    } else {
        SetMemo(QString());
        m_model.SetCaption(row, ToLocal(shown));
    }
}

void TGlobalTree::Expanding(TGlobalRow *row)
{
    if (row && row->Node && row->ChildCount() == 0)
        FetchLevel(row, nullptr);
}

void TGlobalTree::ContinueLevel(TGlobalRow *row)
{
    if (!row || !row->IsPlaceholder() || !row->Parent)
        return;
    TWaitCursor wait;
    TGlobalRow *parent = row->Parent;
    TGlobalRow *previous = row->PreviousSibling();
    FetchLevel(parent, previous);
    if (TGlobalRow *first = row->NextSibling()) {
        Select(first);
        emit ScrollToRow(first);
    } else if (m_selected == row) {
        // Nothing followed: the selection stays on the level's last row.
        Select(previous ? previous : parent);
    }
    RemoveRow(row);
    ShowRowFrom(FetchedState(m_selected));
}

void TGlobalTree::FetchNext(TGlobalRow *topVisible)
{
    TGlobalRow *x = m_selected ? m_selected : topVisible;
    if (!x)
        return;
    if (x->Parent)
        x = x->Parent;
    TGlobalRow *last = x->LastChild();
    if (!last || !last->IsPlaceholder())
        return;
    // FetchLevel and ShowRowFrom show the hourglass when they ask the server.
    FetchLevel(x, last->PreviousSibling());
    RemoveRow(last);
    TGlobalRow *m = x->LastChild();
    TGlobalRow *before = m && m->PreviousSibling() ? LastDescendant(m->PreviousSibling()) : x;
    Select(before);
    ShowRowFrom(FetchedState(before));
    if (m)
        emit ScrollToRow(m);
}

QByteArray TGlobalTree::EvaluateTolerant(const QByteArray &expression, bool repair)
{
    try {
        return EvaluateCollect(repair ? RepairQuotes(expression) : expression);
    } catch (...) {
        return QByteArray();
    }
}

void TGlobalTree::WriteData(const QString &nameText, const QString &valueText)
{
    QByteArray reference;
    if (!CheckReference(nameText, reference))
        return;
    // The text goes into an M command: it must be one expression and
    // nothing after it.
    const QByteArray expression = LocalToServer(valueText.trimmed().toUtf8());
    if (const QString fault = ValueExpressionFault(expression); !fault.isEmpty()) {
        ShowError(fault);
        return;
    }
    TWaitCursor wait;
    ++m_requests;
    m_session.SetVariable("getmp", reference);
    ++m_requests;
    ++m_generation;
    m_session.Execute(GlobalM::WriteValue(expression));
    // The selected row is refreshed in place when it is the node written
    // (ShowRow reads the new value and sets the caption); any other reference
    // rebuilds the tree. A whole global's row never matches: its prefix ends
    // with "(".
    if (m_selected && m_selected->Node && m_selected->Node->Reference + ")" == reference)
        ShowRow();
    else
        OpenReference(nameText);
}

namespace {

// Whether the node of full reference `row` (as the tree writes it) is the
// node `killed` or lies below it.
bool AtOrBelow(const QByteArray &row, const QByteArray &killed)
{
    if (row == killed)
        return true;
    if (killed.endsWith(')'))
        return row.startsWith(killed.left(killed.size() - 1) + ',');
    return !killed.contains('(') && row.startsWith(killed + '(');
}

QByteArray RowReference(const TGlobalRow &row)
{
    if (row.Node)
        return FullReference(row.Node->Reference);
    return row.Kind == TRowKind::Search ? row.SearchReference : QByteArray();
}

// The highest rows below `owner` that stand for `killed` or a node below it.
void CollectKilledRows(const TGlobalRow &owner, const QByteArray &killed, std::vector<TGlobalRow *> &out)
{
    for (const auto &child : owner.Children) {
        const QByteArray reference = RowReference(*child);
        if (!reference.isEmpty() && AtOrBelow(reference, killed))
            out.push_back(child.get());
        else
            CollectKilledRows(*child, killed, out);
    }
}

} // namespace

void TGlobalTree::KillData(const QString &nameText)
{
    QByteArray reference;
    if (!CheckReference(nameText, reference))
        return;
    TWaitCursor wait;
    ++m_requests;
    ++m_generation;
    m_session.KillVariable(reference);
    TGlobalRow *row = m_selected;
    // Rows of the killed node and of nodes below it go; the selected row
    // goes when the name box names it (or a node above it).
    std::vector<TGlobalRow *> killed;
    for (int i = 0; i < m_model.TopCount(); ++i) {
        TGlobalRow *top = m_model.Top(i);
        const QByteArray topReference = RowReference(*top);
        if (!topReference.isEmpty() && AtOrBelow(topReference, reference))
            killed.push_back(top);
        else
            CollectKilledRows(*top, reference, killed);
    }
    TGlobalRow *selectedKilled = nullptr;
    for (TGlobalRow *k : killed) {
        if (row && k->Contains(row))
            selectedKilled = k;
        else
            RemoveRow(k);
    }
    if (!row) {
        SetMemo(QString());
        return;
    }
    if (!selectedKilled) {
        // The name box names another node than the selected row: the row
        // stays and shows what is left of its node.
        ShowRow();
        return;
    }
    row = selectedKilled;
    TGlobalRow *next = row->NextSibling();
    if (!next)
        next = row->PreviousSibling();
    if (!next)
        next = row->Parent;
    Select(next);
    RemoveRow(row);
    SetMemo(QString());
    ShowRow();
}

QString MemoTextOf(const QByteArray &serverValue)
{
    return QString::fromUtf8(ServerToLocal(QuoteMString(serverValue)));
}
