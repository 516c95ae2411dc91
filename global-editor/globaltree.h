#pragma once
// The global editor's tree: its rows (an item model any tree view can show)
// and the commands that fill and change them through the session. Nothing
// here needs a window: the main window wires its controls to TGlobalTree and
// follows its signals (select, expand, show a row; name box and value box
// texts).
//
// Rows are of three kinds. Node rows carry a TMNode with the node's reference
// prefix and are made by fetching a level or opening a reference. A
// placeholder "..." is the last child of a level that may go on. Search rows
// show the hits of a wildcard search and react to nothing.

#include <QAbstractItemModel>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class TOskConnect;
class TGlobalRow;

// The record of one node row: its reference prefix (server text, see
// globaltext.h). The row holds it.
class TMNode {
public:
    explicit TMNode(const QByteArray &reference) : Reference(reference) {}
    QByteArray Reference;
};

enum class TRowKind : unsigned char { Node, Placeholder, Search };

// Rows of a level read from the server ahead of the ones shown: kept on the
// level's parent row and shown only when the user continues the level.
struct TReadAhead {
    // Parts of the server's reply, which the read-ahead keeps.
    struct Entry {
        QByteArrayView subscript;
        QByteArrayView data;   // $DATA text
        QByteArrayView value;  // the value, or its first bytes
    };
    QByteArray reply;
    std::vector<Entry> entries;  // in $ORDER order
    size_t next = 0;             // the first entry not shown yet
    QByteArray start;            // the subscript entries[0] follows
    bool atEnd = false;          // the walk reached the end after the last entry
    int batches = 0;             // batches asked for by the last read
    int valueBytes = 0;          // bytes of each value read (-1: none)
    unsigned generation = 0;     // the tree's write generation when read
    quint64 serial = 0;          // tells the read-ahead a sent read belongs to
    size_t Pending() const { return entries.size() - next; }
    // The subscript entries[next] follows.
    QByteArrayView After() const { return next ? entries[next - 1].subscript : QByteArrayView(start); }
};

// A level holds its rows one allocation each: the fields are ordered to
// leave no gaps (a level may hold a million rows).
class TGlobalRow {
public:
    TRowKind Kind = TRowKind::Node;
    bool HasChildren = false;               // shows the expand button before any child exists
private:
    // Where Index found the row last (or where it was appended): rows are
    // appended, so it mostly stays true; checked before it is used.
    mutable int m_index = -1;
public:
    QString Caption;
    std::optional<TMNode> Node;             // node rows only
    QByteArray SearchReference;             // search rows: the node's reference (server text)
    TGlobalRow *Parent = nullptr;           // nullptr for top rows
    std::vector<std::unique_ptr<TGlobalRow>> Children;
    std::unique_ptr<TReadAhead> ReadAhead;  // node rows with a level partly shown

    bool IsPlaceholder() const { return Kind == TRowKind::Placeholder; }
    int Index() const;                       // position among its siblings
    TGlobalRow *PreviousSibling() const;
    TGlobalRow *NextSibling() const;
    TGlobalRow *LastChild() const { return Children.empty() ? nullptr : Children.back().get(); }
    TGlobalRow *Child(int i) const { return Children.at(size_t(i)).get(); }
    int ChildCount() const { return int(Children.size()); }
    // Whether `row` is this row or lies below it.
    bool Contains(const TGlobalRow *row) const;

private:
    friend class TGlobalTreeModel;
    std::vector<std::unique_ptr<TGlobalRow>> *Siblings() const;
    TGlobalRow *m_root = nullptr;  // the invisible root row, for top rows
};

// The rows as an item model: one column, the caption as display text and as
// tool tip, the expand button from HasChildren.
class TGlobalTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit TGlobalTreeModel(QObject *parent = nullptr);
    ~TGlobalTreeModel() override;

    int TopCount() const { return m_root.ChildCount(); }
    TGlobalRow *Top(int i) const { return m_root.Child(i); }
    // Appends a row as the last child of `parent` (nullptr: a top row).
    TGlobalRow *Append(TGlobalRow *parent, TRowKind kind, const QString &caption, bool hasChildren = false);
    // A row not in the tree yet, for AppendRows.
    static std::unique_ptr<TGlobalRow> MakeRow(TRowKind kind, const QString &caption, bool hasChildren = false);
    // Appends rows made by MakeRow as the last children of `parent`, in one
    // insertion.
    void AppendRows(TGlobalRow *parent, std::vector<std::unique_ptr<TGlobalRow>> rows);
    // Deletes `row` with all its children (and their records).
    void Remove(TGlobalRow *row);
    void Clear();
    void SetCaption(TGlobalRow *row, const QString &caption);
    void SetHasChildren(TGlobalRow *row, bool on);

    QModelIndex IndexOf(const TGlobalRow *row) const;
    static TGlobalRow *RowOf(const QModelIndex &index);

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    TGlobalRow m_root;
};

// The tree's commands. Every server error (EMConnectError, ESocketError,
// std::runtime_error) leaves the command and reaches the caller, which shows
// it; rows added before the error stay. The hourglass cursor is shown while a
// command talks to the server and restored on every path.
class TGlobalTree : public QObject {
    Q_OBJECT
public:
    // `session` must outlive the tree.
    explicit TGlobalTree(TOskConnect &session, QObject *parent = nullptr);
    ~TGlobalTree() override;

    TGlobalTreeModel &Model() { return m_model; }
    TOskConnect &Session() { return m_session; }

    // Data settings (program-wide; the window stores them).
    int FetchTimes = 40;  // a fetch adds at most FetchTimes + 1 rows
    int MaxLen = 200;     // characters of a value shown in a caption

    // Requests sent through this tree since construction (for measurements).
    int RequestCount() const { return m_requests; }

    // --- Selection and the texts the window shows ---
    TGlobalRow *Selected() const { return m_selected; }
    // The view reports the user's selection here (no request is sent).
    void SetSelected(TGlobalRow *row);
    QString NameText() const { return m_nameText; }
    QString MemoText() const { return m_memoText; }

    // --- Commands of the tree ---
    // Appends the next batch of Parent's children after `after` (nullptr:
    // from the start), and a placeholder when the level may go on. Returns
    // the number of rows appended, placeholder included.
    int FetchLevel(TGlobalRow *parent, TGlobalRow *after);
    // Opens the name box text (local text): one top row for a reference, or
    // the wildcard search's rows.
    void OpenReference(const QString &text);
    // Fills `list` with the names of all globals; never fails (names found
    // before an error stay).
    void ListGlobalNames(QStringList &list);
    // Refreshes the selected node row and shows its value.
    void ShowRow();
    // A row is about to expand: its first batch when it has none yet.
    void Expanding(TGlobalRow *row);
    // Double click: continues the level of a placeholder.
    void ContinueLevel(TGlobalRow *row);
    // Fetch Next: continues the level of the selected row, or of `topVisible`
    // when nothing is selected.
    void FetchNext(TGlobalRow *topVisible);
    // The value of expression `expression` (server text), or empty text on any
    // error. `repair`: run RepairQuotes first (for typed text; references the
    // program built are already valid and are not repaired again).
    QByteArray EvaluateTolerant(const QByteArray &expression, bool repair = true);

    // --- Commands of the window ---
    // Stores the value of the M expression `valueText` at the name box
    // reference `nameText` (both local text). No confirmation.
    void WriteData(const QString &nameText, const QString &valueText);
    // Kills the node named in the name box with all its descendants.
    void KillData(const QString &nameText);
    // Empties the tree.
    void ClearTree();

    static const char *const kIllegalReference;

    // Rows a level reads ahead of the ones it shows: up to this many batches
    // of FetchTimes + 1 rows (fewer when the reply would grow too long). The
    // first read of a level takes two batches (a level looked at once stays
    // cheap). Once the user continues the level, the next read is sent at
    // once and its reply taken when its rows are needed, so the server walks
    // on while the rows of the read before are made; each such read asks
    // for more batches than the one before, up to this limit.
    static constexpr int kReadAheadBatches = 256;
    // A read sent ahead stops after about this many bytes of reply: the
    // server sends while the program is busy with other rows, and a reply
    // the connection's buffers cannot hold would stop the server's walk
    // until the program reads it.
    static constexpr int kSentReadBytes = 60000;

signals:
    // The window follows these.
    void SelectRow(TGlobalRow *row);       // make `row` (or none) the selected row
    void ExpandRow(TGlobalRow *row);       // show `row` expanded
    void ScrollToRow(TGlobalRow *row);     // scroll `row` into view
    void NameTextChanged(const QString &text);
    void MemoTextChanged(const QString &text);

private:
    struct NodeState {
        QByteArray data;   // $DATA text
        QByteArray value;  // the value, or its first bytes
    };
    // A row made by the last FetchLevel with its node's state: views into
    // a reply or value kept in m_fetchedTexts.
    struct FetchedRow {
        const TGlobalRow *row;
        QByteArrayView data;
        QByteArrayView value;
    };
    // Refreshes the selected row as ShowRow does; `known` (when not null) is
    // the node's state read by the batch that made the row a moment ago.
    void ShowRowFrom(const std::optional<NodeState> &known);
    // The state of `row` when the last FetchLevel made it and read its whole
    // value, else nothing.
    std::optional<NodeState> FetchedState(const TGlobalRow *row) const;
    // Reads the next entries of `parent`'s level after `after` into its
    // read-ahead buffer.
    void ReadLevel(TGlobalRow *parent, const QByteArray &after, int valueBytes);
    // Sends the read of the entries after `parent`'s read-ahead, whose reply
    // ReadLevel takes when they are needed.
    void ReadOnAhead(TGlobalRow *parent);
    // Drops `parent`'s read-ahead and the reply of a read sent for it.
    void ForgetReadAhead(TGlobalRow *parent);
    // The next read's batches after a read of `batches`.
    static int NextReadBatches(int batches);
    // Reference check of the name box: the server text when it is a global
    // reference, else nothing (after the message for non-empty text).
    bool CheckReference(const QString &text, QByteArray &reference);
    void Select(TGlobalRow *row);
    void SetName(const QString &text);
    void SetMemo(const QString &text);
    void RemoveRow(TGlobalRow *row);
    void RunSearch(const QByteArray &text);
    void AddSearchRows(const QByteArray &hit);
    NodeState ReadNode(const QByteArray &reference, bool whole);
    QByteArray ValueCaption(const QByteArray &reference, const QByteArray &value, bool hasValue);
    // The same into `caption` (emptied first; its room is used again), with
    // the reference given in two parts (a prefix and its ")").
    void ValueCaption(QByteArray &caption, QByteArrayView reference, QByteArrayView referenceEnd,
                      QByteArrayView value, bool hasValue, bool utf8) const;
    int ValueBytes() const;
    QString ToLocal(const QByteArray &text) const;
    // Execute / Evaluate with every value chunk of the reply joined.
    QByteArray ExecuteCollect(const QByteArray &command);
    QByteArray EvaluateCollect(const QByteArray &expression);

    TOskConnect &m_session;
    TGlobalTreeModel m_model;
    TGlobalRow *m_selected = nullptr;
    // Rows made by the last FetchLevel whose whole value came with the batch,
    // and the texts their states are parts of.
    std::vector<FetchedRow> m_fetched;
    std::vector<QByteArray> m_fetchedTexts;
    // Counts writes and kills: read-ahead from before one is not shown.
    unsigned m_generation = 0;
    // Serial numbers of read-aheads; the one whose next read was sent and
    // whose reply the session holds for it (0: none), and where it starts.
    quint64 m_lastSerial = 0;
    quint64 m_sentFor = 0;
    QByteArray m_sentAfter;
    int m_sentBatches = 0;
    QString m_nameText;
    QString m_memoText;
    int m_requests = 0;
};

// The text of the value box for a value: the M literal of the value.
QString MemoTextOf(const QByteArray &serverValue);
