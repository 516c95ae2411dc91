#pragma once
// The routine list loader: a small state machine that fills the routine list
// one step per timer tick, so the window stays responsive while the server
// enumerates routine sources in batches of at most 1000 names.
//
// Steps: 0 idle, 1 start (split the mask into patterns), 2 next pattern,
// 4 fetch one batch (repeated while the server reports more), 6 collect,
// 7 fill the view. The loader knows no widgets: Tick() says what the view has
// to do (show "Loading...", fill itself from Result(), show "Routine Name").
//
// A failing step throws the session's exception; the caller stops the loader
// with Stop() and shows the error, so a broken request is not retried forever.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class TOskConnect;

// The items of a comma text (see CommaTextItems), and the comma text of a
// list: items holding blanks, commas or quotes are quoted.
QStringList SplitCommaText(const QString &text);
QString JoinCommaText(const QStringList &items);

// The mask history of the mask box: most recent first, at most 11 entries.
// Moves an existing equal entry to the top, or drops the 11th entry before
// inserting a new one. Returns the trimmed mask that is now at the top.
QString UpdateMaskHistory(QStringList &history, const QString &maskText);
inline constexpr int kMaskHistoryMax = 11;

class TRoutineListLoader {
public:
    enum TStep { lsIdle = 0, lsStart = 1, lsNextPattern = 2, lsFetchBatch = 4, lsCollect = 6, lsFill = 7 };
    // What the view does after a tick.
    enum TEvent {
        leNone,     // nothing visible changed
        leStarted,  // the header shows "Loading..."
        leFill,     // fill the view from Result(), in order
        leIdle,     // the header shows "Routine Name"; the timer stops
    };
    static constexpr int kBatchSize = 1000;

    explicit TRoutineListLoader(TOskConnect &session) : m_session(session) {}

    TStep Step() const { return m_step; }
    bool Running() const { return m_step != lsIdle; }

    // Restarts from step 1 with cleared lists.
    void Start();
    // Back to idle (after a failed step); the lists are kept.
    void Stop() { m_step = lsIdle; }

    // Runs exactly one step. `mask` is the mask box text (local text), read by
    // step 1. Throws the session's exceptions; the group-read event is cleared
    // on every path.
    TEvent Tick(const QString &mask);

    const QList<QByteArray> &Patterns() const { return m_patterns; }
    const QList<QByteArray> &Batch() const { return m_batch; }
    const QList<QByteArray> &Result() const { return m_result; }
    const QByteArray &ResumeName() const { return m_resume; }
    // Number of batch requests made since Start().
    int BatchCount() const { return m_batches; }

private:
    TOskConnect &m_session;
    TStep m_step = lsIdle;
    QList<QByteArray> m_patterns;
    QList<QByteArray> m_batch;
    QList<QByteArray> m_result;
    QByteArray m_resume;
    int m_batches = 0;
};

// Removes the source file of routine `name` from its directory on the server
// (the directory SILENT^%RSEL reports for it). Returns false, without sending
// anything, when the name is not a routine name; throws the session's errors.
bool DeleteRoutineSource(TOskConnect &session, const QString &name);
