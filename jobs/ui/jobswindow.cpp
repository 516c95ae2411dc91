/*
 * The Jobs window reads the process list with ReadJobs into m_jobs and builds one lvJobs row per
 * entry in the same order, so a row index is an index into m_jobs and SelectedJob depends on that.
 * Snapshot asks SnapshotJob for the selected pid's dump, keeps it in m_snapshot and its innermost
 * place in m_places, so the Place column keeps showing it after later refreshes, and fills the
 * four tabs from it. A stack row carries its place as user data only when the frame is in a
 * routine; that datum enables the two frame buttons and is what OpenSelectedFrame hands to oskre.
 * Refresh, Snapshot and Stop do nothing while the session is busy.
 */
#include "jobs/ui/jobswindow.h"

#include "session/connection.h"
#include "session/oskconnect.h"
#include "session/textconv.h"
#include "session/ui/messages.h"
#include "session/ui/named.h"
#include "session/ui/waitscope.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// ServerToLocal turns the server's bytes into local bytes, which are then read as UTF-8.
QString Shown(const QByteArray &serverText) { return QString::fromUtf8(ServerToLocal(serverText)); }

// A flat list: no root decoration and the last column stretching. Pages built with a null parent
// are reparented when they are added as tabs.
QTreeWidget *List(QWidget *parent, const char *objectName, const QString &name, const QStringList &columns)
{
    auto *list = Named(new QTreeWidget(parent), objectName, name);
    list->setColumnCount(int(columns.size()));
    list->setHeaderLabels(columns);
    list->setUniformRowHeights(true);
    list->setRootIsDecorated(false);
    list->header()->setStretchLastSection(true);
    return list;
}

// The order must match the header labels given to lvJobs in the constructor.
enum { colPid, colUser, colStarted, colCpu, colKind, colPlace, colCommand };

}  // namespace

// oskre beside the program wins when it is executable; findExecutable gives an empty path when
// PATH has none, and that empty Program is how callers learn neither was found. Example: profile
// "dev", place "ZLK+4^ZLK", debug false gives --profile dev --goto ZLK+4^ZLK.
TRoutineEditorStart RoutineEditorStart(const QString &programDir, const QString &profile, const QByteArray &place,
                                       bool debug)
{
    TRoutineEditorStart start;
    const QString beside = QDir(programDir).filePath(QStringLiteral("oskre"));
    start.Program = QFileInfo(beside).isExecutable() ? beside : QStandardPaths::findExecutable(QStringLiteral("oskre"));
    if (!profile.isEmpty())
        start.Arguments << QStringLiteral("--profile") << profile;
    start.Arguments << (debug ? QStringLiteral("--debug-from") : QStringLiteral("--goto"))
                    << QString::fromUtf8(ServerToLocal(place));
    return start;
}

// Each stored profile is read and compared on its trimmed server text and its port as an integer;
// the first match is returned. A port that does not parse reads as 0 and so matches only a session
// on port 0.
QString ProfileOfSession(const TOskConnect &session)
{
    const QString server = QString::fromUtf8(session.ServerAddress());
    for (const QString &name : ListConnections()) {
        TConnection profile;
        ReadConnection(name, profile);
        if (profile.Server.trimmed() == server && profile.Port.trimmed().toInt() == session.ServerPort())
            return name;
    }
    return QString();
}

// The window is its own top-level window; the jobs list, buttons and status sit above a splitter,
// the snapshot tabs below it.
TJobsWindow::TJobsWindow(TOskConnect &session, QWidget *parent) : QWidget(parent, Qt::Window), m_session(session)
{
    setObjectName(QStringLiteral("JobsWindow"));
    setWindowTitle(tr("Jobs"));
    resize(760, 560);
    ProgramDir = QCoreApplication::applicationDirPath();
    // StartProgram is false when no program was found, so OpenSelectedFrame can report a launch
    // that did not happen.
    StartProgram = [](const TRoutineEditorStart &start) {
        return !start.Program.isEmpty() && QProcess::startDetached(start.Program, start.Arguments);
    };

    lvJobs = List(this, "lvJobs", tr("Jobs"),
                  {tr("Process"), tr("User"), tr("Started"), tr("CPU Time"), tr("Kind"), tr("Place"),
                   tr("Command Line")});
    lvJobs->setSelectionMode(QAbstractItemView::SingleSelection);
    btnRefresh = Named(new QPushButton(tr("&Refresh"), this), "btnRefresh", tr("Refresh"));
    btnSnapshot = Named(new QPushButton(tr("&Snapshot"), this), "btnSnapshot", tr("Snapshot"));
    btnStop = Named(new QPushButton(tr("S&top Job..."), this), "btnStop", tr("Stop Job..."));
    lblStatus = Named(new QLabel(this), "lblStatus", tr("Status"));
    lblStatus->setWordWrap(true);
    lblStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);

    pcSnapshot = Named(new QTabWidget(this), "pcSnapshot", tr("Snapshot"));
    auto *stackPage = Named(new QWidget, "tsStack", tr("Stack"));
    tvStack = List(stackPage, "tvStack", tr("Stack"), {tr("Place"), tr("Note")});
    btnOpenRoutine = Named(new QPushButton(tr("&Open Routine"), stackPage), "btnOpenRoutine", tr("Open Routine"));
    btnDebugFromHere =
        Named(new QPushButton(tr("&Debug From Here"), stackPage), "btnDebugFromHere", tr("Debug From Here"));
    auto *stackButtons = new QHBoxLayout;
    stackButtons->addWidget(btnOpenRoutine);
    stackButtons->addWidget(btnDebugFromHere);
    stackButtons->addStretch(1);
    auto *stackLayout = new QVBoxLayout(stackPage);
    stackLayout->addWidget(tvStack, 1);
    stackLayout->addLayout(stackButtons);
    tvVariables = List(nullptr, "tvVariables", tr("Variables"), {tr("Name"), tr("Value")});
    // Variables are a tree: a top row per name with its subscripted nodes as children.
    tvVariables->setRootIsDecorated(true);
    tvVariables->setColumnWidth(0, 220);
    lvHeldLocks = List(nullptr, "lvHeldLocks", tr("Locks"), {tr("Lock")});
    lvDevices = List(nullptr, "lvDevices", tr("Devices"), {tr("Device")});
    pcSnapshot->addTab(stackPage, tr("Stack"));
    pcSnapshot->addTab(tvVariables, tr("Variables"));
    pcSnapshot->addTab(lvHeldLocks, tr("Locks"));
    pcSnapshot->addTab(lvDevices, tr("Devices"));

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnRefresh);
    buttons->addWidget(btnSnapshot);
    buttons->addWidget(btnStop);
    buttons->addStretch(1);
    auto *top = new QWidget;
    auto *topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->addWidget(lvJobs, 1);
    topLayout->addLayout(buttons);
    topLayout->addWidget(lblStatus);
    auto *split = Named(new QSplitter(Qt::Vertical, this), "splJobsSnapshot", tr("Jobs and snapshot"));
    split->addWidget(top);
    split->addWidget(pcSnapshot);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(split);

    connect(btnRefresh, &QPushButton::clicked, this, &TJobsWindow::Refresh);
    connect(btnSnapshot, &QPushButton::clicked, this, &TJobsWindow::SnapshotSelected);
    connect(btnStop, &QPushButton::clicked, this, &TJobsWindow::StopSelected);
    // Selecting another job or another frame changes which buttons apply, so both re-run
    // UpdateActions.
    connect(lvJobs, &QTreeWidget::currentItemChanged, this, &TJobsWindow::UpdateActions);
    connect(tvStack, &QTreeWidget::currentItemChanged, this, &TJobsWindow::UpdateActions);
    // Activating a frame opens its routine at its line, never the Debug dialog.
    connect(tvStack, &QTreeWidget::itemActivated, this, [this] { OpenSelectedFrame(false); });
    connect(btnOpenRoutine, &QPushButton::clicked, this, [this] { OpenSelectedFrame(false); });
    connect(btnDebugFromHere, &QPushButton::clicked, this, [this] { OpenSelectedFrame(true); });
    // Nothing is selected yet, so every action button starts disabled.
    UpdateActions();
}

void TJobsWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only a show started by the program refreshes; spontaneous shows come from the window system,
    // for example a restore, and keep the list as it was.
    if (!event->spontaneous())
        Refresh();
}

const TJobEntry *TJobsWindow::SelectedJob() const
{
    // The row index is used directly as the index into m_jobs; a row outside its bounds gives
    // null.
    QTreeWidgetItem *item = lvJobs->currentItem();
    const int row = item ? lvJobs->indexOfTopLevelItem(item) : -1;
    return row >= 0 && row < m_jobs.size() ? &m_jobs[row] : nullptr;
}

void TJobsWindow::UpdateActions()
{
    const TJobEntry *job = SelectedJob();
    btnSnapshot->setEnabled(job != nullptr);
    // The session's own server job can be snapshot but never stopped.
    btnStop->setEnabled(job && job->Kind != TJobEntry::jkSession);
    const QTreeWidgetItem *frame = tvStack->currentItem();
    // A frame outside any routine has empty user data, so it has nothing to open.
    const bool inRoutine = frame && !frame->data(0, Qt::UserRole).toByteArray().isEmpty();
    btnOpenRoutine->setEnabled(inRoutine);
    btnDebugFromHere->setEnabled(inRoutine);
}

void TJobsWindow::Refresh()
{
    if (!m_session.Active() || m_session.Busy())
        return;
    try {
        TWaitCursor wait;
        // When ReadJobs throws, m_jobs keeps its previous list and FillJobs below redraws it, with
        // the error in the status line.
        m_jobs = ReadJobs(m_session);
        lblStatus->setText(m_jobs.size() == 1 ? tr("1 GT.M process") : tr("%1 GT.M processes").arg(m_jobs.size()));
    } catch (const std::exception &e) {
        lblStatus->setText(QString::fromStdString(e.what()));
    }
    FillJobs();
}

void TJobsWindow::FillJobs()
{
    const TJobEntry *before = SelectedJob();
    // The row to select again is the current row's job, or else the last snapshot's pid when no
    // row is current.
    const qint64 selected = before ? before->Pid : m_snapshotPid;
    lvJobs->clear();
    QTreeWidgetItem *current = nullptr;
    for (const TJobEntry &job : std::as_const(m_jobs)) {
        auto *item = new QTreeWidgetItem(lvJobs);
        item->setText(colPid, QString::number(job.Pid));
        item->setText(colUser, Shown(job.User));
        item->setText(colStarted, QString::fromLatin1(job.Started));
        item->setText(colCpu, QString::fromLatin1(job.CpuTime));
        item->setText(colKind, JobKindText(job.Kind));
        item->setText(colPlace, Shown(m_places.value(job.Pid)));
        item->setText(colCommand, Shown(job.CommandLine));
        // Jobs of the session server itself are set in italics across every column.
        if (job.Kind == TJobEntry::jkSession || job.Kind == TJobEntry::jkServer) {
            QFont f = item->font(colKind);
            f.setItalic(true);
            for (int c = 0; c < lvJobs->columnCount(); ++c)
                item->setFont(c, f);
        }
        if (job.Pid == selected)
            current = item;
    }
    // A null item clears the selection when no row matched.
    lvJobs->setCurrentItem(current);
    UpdateActions();
}

void TJobsWindow::SnapshotSelected()
{
    const TJobEntry *job = SelectedJob();
    if (!job || m_session.Busy())
        return;
    // The pid is copied out before the call because SnapshotJob may take a while and job points
    // into m_jobs.
    const qint64 pid = job->Pid;
    GuardHandler([&] {
        try {
            TWaitCursor wait;
            m_snapshot = SnapshotJob(m_session, pid);
            m_snapshotPid = pid;
            // Stored per pid so the Place column still shows it after a later Refresh rebuilds the
            // rows.
            m_places.insert(pid, m_snapshot.Dump.Place());
            QString status = tr("Process %1 was at %2.").arg(pid).arg(Shown(m_snapshot.Dump.Place()));
            // A dump larger than kSnapshotBytes was read as its start and end, so variables from
            // its middle are missing.
            if (m_snapshot.Size > kSnapshotBytes)
                status += tr(" Its dump had %1 bytes: variables from its middle are left out.").arg(m_snapshot.Size);
            lblStatus->setText(status);
        } catch (const EJobError &e) {
            ShowError(e.Message());
            // Returning from the lambda skips ShowSnapshot and FillJobs, so a failed snapshot
            // leaves the previous one on screen.
            return;
        }
        ShowSnapshot();
        // Rebuilt so the new place appears in the Place column of this job's row.
        FillJobs();
    });
}

void TJobsWindow::ShowSnapshot()
{
    const TJobDump &d = m_snapshot.Dump;
    tvStack->clear();
    // Frames arrive innermost first, so the first row is where the job was and is selected below.
    for (const TJobFrame &frame : d.Stack) {
        auto *item = new QTreeWidgetItem(tvStack, {Shown(frame.Place), Shown(frame.Note)});
        // Only frames in a routine keep their place as data; OpenSelectedFrame and UpdateActions
        // read it.
        item->setData(0, Qt::UserRole, frame.Routine.isEmpty() ? QByteArray() : frame.Place);
    }
    if (tvStack->topLevelItemCount() > 0)
        tvStack->setCurrentItem(tvStack->topLevelItem(0));
    // One top row a variable; its subscripted nodes below it.
    tvVariables->clear();
    QTreeWidgetItem *top = nullptr;
    QByteArray topName;
    for (const TJobVariable &v : d.Variables) {
        // Consecutive entries with the same name share one top row. Example: X=1 then X(1)="a"
        // gives row X with value 1 and a child X(1) with "a".
        if (!top || v.Name != topName) {
            top = new QTreeWidgetItem(tvVariables, {Shown(v.Name)});
            topName = v.Name;
        }
        // The unsubscripted value goes on the top row itself; subscripted nodes become children
        // labelled with name and subscripts.
        if (v.Node.isEmpty())
            top->setText(1, Shown(v.Value));
        else
            new QTreeWidgetItem(top, {Shown(v.Name + v.Node), Shown(v.Value)});
    }
    lvHeldLocks->clear();
    for (const QByteArray &lock : d.Locks)
        new QTreeWidgetItem(lvHeldLocks, {Shown(lock)});
    lvDevices->clear();
    for (const QByteArray &device : d.Devices)
        new QTreeWidgetItem(lvDevices, {Shown(device)});
    // The first tab names the process whose stack is shown.
    pcSnapshot->setTabText(0, tr("Stack of %1").arg(m_snapshotPid));
    UpdateActions();
}

void TJobsWindow::StopSelected()
{
    const TJobEntry *job = SelectedJob();
    if (!job || m_session.Busy())
        return;
    // A copy, since Refresh replaces m_jobs and would leave a pointer into the old list.
    const TJobEntry target = *job;
    // Checked here as well as by the disabled button, since StopSelected is public and callable
    // directly.
    if (target.Kind == TJobEntry::jkSession) {
        ShowError(tr("Process %1 is this session's own server job; it is not stopped.").arg(target.Pid));
        return;
    }
    const QString text = tr("Stop process %1 (%2, %3)?\nIt ends as mupip stop ends a job: what it has not "
                            "committed is rolled back, and its locks are released.")
                             .arg(target.Pid)
                             .arg(Shown(target.CommandLine), Shown(target.User));
    // No is the default button, so a stray Enter does not stop a process.
    if (AskConfirmation(text, mbYes | mbNo, tr("Stop Job"), mbNo) != mbYes)
        return;
    GuardHandler([&] {
        try {
            TWaitCursor wait;
            StopJob(m_session, target.Pid);
        } catch (const EJobError &e) {
            ShowError(e.Message());
        }
    });
    // The list is read again after the attempt whether or not the stop succeeded.
    Refresh();
}

void TJobsWindow::OpenSelectedFrame(bool debug)
{
    const QTreeWidgetItem *frame = tvStack->currentItem();
    // Empty user data means no frame is selected or the frame is not in a routine; there is
    // nothing to open then.
    const QByteArray place = frame ? frame->data(0, Qt::UserRole).toByteArray() : QByteArray();
    if (place.isEmpty())
        return;
    const TRoutineEditorStart start =
        RoutineEditorStart(ProgramDir, ProfileOfSession(m_session), place, debug);
    if (start.Program.isEmpty()) {
        ShowError(tr("The routine editor oskre was found neither beside this program nor on PATH."));
        return;
    }
    // StartProgram can be replaced or left empty; both an empty function and a false result are
    // reported as a failed start.
    if (!StartProgram || !StartProgram(start))
        ShowError(tr("The routine editor %1 did not start.").arg(start.Program));
}
