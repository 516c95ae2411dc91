#pragma once
// The Jobs window: the GT.M processes the server's user may see (pid, user,
// start, CPU time, kind, the place of the last snapshot, the command line),
// and for the selected one Snapshot (the job dumps its state and goes on:
// stack, variables as a tree, locks, devices) and Stop Job... after a
// confirmation (never the session's own job). A stack frame opens its
// routine at its line in the routine editor, or starts "Debug From Here":
// the routine editor's Debug dialog with the frame's entry and a breakpoint
// mark on its line.

#include "jobs/jobqueries.h"

#include <QHash>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TOskConnect;

// How a stack frame reaches the routine editor: the oskre program with the
// same profile and --goto PLACE or --debug-from PLACE.
struct TRoutineEditorStart {
    QString Program;       // path of oskre
    QStringList Arguments;
};
// oskre beside `programDir` when it is there, else the one on PATH (empty
// when neither); the arguments for `place` with `profile` (none: no
// --profile, so oskre asks).
TRoutineEditorStart RoutineEditorStart(const QString &programDir, const QString &profile, const QByteArray &place,
                                       bool debug);
// The stored connection profile whose server and port are those of
// `session`, or empty.
QString ProfileOfSession(const TOskConnect &session);

class TJobsWindow : public QWidget {
    Q_OBJECT
public:
    explicit TJobsWindow(TOskConnect &session, QWidget *parent = nullptr);

    QTreeWidget *lvJobs;
    QPushButton *btnRefresh;
    QPushButton *btnSnapshot;
    QPushButton *btnStop;
    QLabel *lblStatus;
    QTabWidget *pcSnapshot;
    QTreeWidget *tvStack;
    QTreeWidget *tvVariables;
    QTreeWidget *lvHeldLocks;
    QTreeWidget *lvDevices;
    QPushButton *btnOpenRoutine;
    QPushButton *btnDebugFromHere;

    // Where oskre is looked for first (this program's folder).
    QString ProgramDir;
    // Starts a program detached; replaceable for tests. False when it did
    // not start.
    std::function<bool(const TRoutineEditorStart &)> StartProgram;

    void Refresh();
    void SnapshotSelected();
    void StopSelected();
    // The selected stack frame in the routine editor: at its line, or with
    // the Debug dialog (debug).
    void OpenSelectedFrame(bool debug);

    const QList<TJobEntry> &Jobs() const { return m_jobs; }
    const TJobSnapshot &Snapshot() const { return m_snapshot; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FillJobs();
    void ShowSnapshot();
    void UpdateActions();
    const TJobEntry *SelectedJob() const;

    TOskConnect &m_session;
    QList<TJobEntry> m_jobs;
    QHash<qint64, QByteArray> m_places;  // pid: the place of its last snapshot
    TJobSnapshot m_snapshot;
    qint64 m_snapshotPid = 0;
};
