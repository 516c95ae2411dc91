#pragma once
// The debugger behind the Debug menu and page: starts a run on a session of
// its own, and at every stop shows the place through the host, fetches the
// call stack, the variables and the watch expressions, then waits for the
// user's command. While stopped, the program's event loop runs (a nested
// loop inside the stop), so the editor stays usable; while the program runs,
// the session's wait handler keeps the windows alive.

#include "debugger/debugtext.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QEventLoop;
class TDebugHost;
class TDebugRun;
class TOskConnect;

class TDebugController : public QObject {
    Q_OBJECT
public:
    enum TState { dsIdle, dsRunning, dsStopped };

    explicit TDebugController(TDebugHost &host, QObject *parent = nullptr);
    ~TDebugController() override;

    TState State() const { return m_state; }
    // The place and source of the current stop (empty when not stopped).
    const TDebugMessage &CurrentStop() const { return m_stop; }

    // Runs `command` (an M command line such as D ^DEMO) until it ends: with
    // the marks as breakpoints and break on error when `breaking`, else
    // without stops. Returns when the run has ended.
    void Start(const QString &command, bool breaking);
    bool BreakOnError() const { return m_breakOnError; }
    void SetBreakOnError(bool on) { m_breakOnError = on; }

    // Commands while stopped.
    void Continue();
    void StepInto();
    void StepOver();
    void StepOut();
    // Evaluates `expression` in the stopped frame; the answer comes with
    // evaluated().
    void Evaluate(const QString &expression);
    // Gives the program a line for its READs from the principal device (while
    // a run is on its way; a line typed while stopped waits until it goes
    // on). False, with a message shown, when the line cannot be sent.
    bool SendInput(const QString &line);
    // Ends the run (also while the program runs and never stops).
    void Stop();
    // Ends a run before the host goes away.
    void Shutdown() { Stop(); }

    // Shows a place of the call stack (LABEL+N^ROUTINE) in its routine.
    void ShowPlace(const QByteArray &place);
    // The 1-based source line of a place, 0 when it cannot be told.
    int LineOfPlace(const QByteArray &place);

    // Watch expressions, evaluated at every stop.
    QStringList Watches() const { return m_watches; }
    void AddWatch(const QString &expression);
    void RemoveWatch(int index);

    // Entries run before, most recent first (at most 20).
    QStringList History() const { return m_history; }

signals:
    void stateChanged(TDebugController::TState state);
    void output(const QString &text);
    void stopped(const TDebugMessage &stop);
    void stackChanged(const QList<QByteArray> &places);
    void variablesChanged(const QList<QByteArray> &zwriteLines);
    void watchValue(int index, const QString &expression, const QString &value);
    void evaluated(const QString &expression, const QString &value);
    // Stopped, with every query of the stop answered: waiting for a command.
    void awaitingCommand();
    // The run has ended: "finished", or why it ended otherwise.
    void finished(const QString &message);

private:
    struct Query {
        enum { Stack, Vars, Watch, Evaluate } kind;
        QString expression;
        int index = 0;
    };
    QByteArray Answer(const TDebugMessage &message);
    void Deliver(const Query &query, const TDebugMessage &message);
    void Command(const QByteArray &answer);
    void SetState(TState state);
    void ShowStop();
    QString Local(const QByteArray &bytes) const;
    QByteArray Server(const QString &text) const;

    TDebugHost &m_host;
    TState m_state = dsIdle;
    bool m_breakOnError = true;
    TDebugMessage m_stop;
    TDebugRun *m_run = nullptr;
    TOskConnect *m_session = nullptr;
    QEventLoop *m_wait = nullptr;
    QByteArray m_command;           // the user's command, set while waiting
    QList<Query> m_queries;         // queries still to send at this stop
    bool m_haveQuery = false;
    Query m_current;                // the query whose answer comes next
    bool m_stopRequested = false;
    QStringList m_watches;
    QList<QByteArray> m_sourceNames;         // routines whose source is known
    QList<QList<QByteArray>> m_sources;
    QStringList m_history;
};
