/*
 * The Locks window reads lke's lock list through ReadLocks into m_locks and keeps one lvLocks row
 * per lock in the same order, so a row index is an index into m_locks. A timer calls Refresh every
 * kRefreshMs, but only while the window is visible and not minimised: show, hide and window-state
 * changes all go through FollowVisibility, which starts the timer with an immediate refresh or
 * stops it. Fill leaves the rows untouched when nothing changed, so polling does not disturb the
 * selection; otherwise the selection follows the lock's reference. Clear Lock asks for
 * confirmation, calls ClearLock and refreshes.
 */
#include "jobs/ui/lockswindow.h"

#include "jobs/jobqueries.h"
#include "session/oskconnect.h"
#include "session/textconv.h"
#include "session/ui/messages.h"
#include "session/ui/named.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QString Shown(const QByteArray &serverText) { return QString::fromUtf8(ServerToLocal(serverText)); }

enum { colRegion, colReference, colProcess, colState, colWaiters };

}  // namespace

TLocksWindow::TLocksWindow(TOskConnect &session, QWidget *parent) : QWidget(parent, Qt::Window), m_session(session)
{
    setObjectName(QStringLiteral("LocksWindow"));
    setWindowTitle(tr("Locks"));
    resize(640, 360);
    lvLocks = Named(new QTreeWidget(this), "lvLocks", tr("Locks"));
    lvLocks->setColumnCount(5);
    lvLocks->setHeaderLabels({tr("Region"), tr("Reference"), tr("Process"), tr("Process State"), tr("Waiting")});
    lvLocks->setRootIsDecorated(false);
    lvLocks->setUniformRowHeights(true);
    lvLocks->setSelectionMode(QAbstractItemView::SingleSelection);
    lvLocks->header()->setStretchLastSection(true);
    lvLocks->setColumnWidth(colReference, 260);
    btnRefresh = Named(new QPushButton(tr("&Refresh"), this), "btnRefresh", tr("Refresh"));
    btnClear = Named(new QPushButton(tr("&Clear Lock..."), this), "btnClear", tr("Clear Lock..."));
    lblStatus = Named(new QLabel(this), "lblStatus", tr("Status"));
    lblStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnRefresh);
    buttons->addWidget(btnClear);
    buttons->addWidget(lblStatus, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lvLocks, 1);
    layout->addLayout(buttons);

    // Only the interval is set here; FollowVisibility starts the timer once the window is on the
    // screen.
    m_timer.setInterval(kRefreshMs);
    connect(&m_timer, &QTimer::timeout, this, &TLocksWindow::Refresh);
    connect(btnRefresh, &QPushButton::clicked, this, &TLocksWindow::Refresh);
    connect(btnClear, &QPushButton::clicked, this, &TLocksWindow::ClearSelected);
    connect(lvLocks, &QTreeWidget::currentItemChanged, this, &TLocksWindow::UpdateActions);
    UpdateActions();
}

void TLocksWindow::Refresh()
{
    if (!m_session.Active() || m_session.Busy())
        return;
    try {
        Fill(ReadLocks(m_session));
        // Errors go to the status line because the timer calls this too and a message box every
        // few seconds would pile up.
        lblStatus->setText(m_locks.size() == 1 ? tr("1 lock") : tr("%1 locks").arg(m_locks.size()));
    } catch (const std::exception &e) {
        lblStatus->setText(QString::fromStdString(e.what()));
    }
}

void TLocksWindow::Fill(const QList<TLockEntry> &locks)
{
    // The list compare uses TLockEntry's member-wise equality; the row count check makes the first
    // fill draw even an empty list consistently.
    if (locks == m_locks && lvLocks->topLevelItemCount() == locks.size())
        return;  // nothing changed: the rows and the selection stay
    QByteArray selected;
    if (QTreeWidgetItem *item = lvLocks->currentItem())
        selected = m_locks.value(lvLocks->indexOfTopLevelItem(item)).Reference;
    m_locks = locks;
    // Updates are held off so the tree repaints once after all rows are rewritten, not once per
    // cell.
    lvLocks->setUpdatesEnabled(false);
    // Rows are reused; only their texts change.
    while (lvLocks->topLevelItemCount() > locks.size())
        delete lvLocks->takeTopLevelItem(lvLocks->topLevelItemCount() - 1);
    while (lvLocks->topLevelItemCount() < locks.size())
        lvLocks->addTopLevelItem(new QTreeWidgetItem);
    QTreeWidgetItem *current = nullptr;
    for (int i = 0; i < locks.size(); ++i) {
        const TLockEntry &lock = locks[i];
        QTreeWidgetItem *item = lvLocks->topLevelItem(i);
        QStringList waiters;
        for (const qint64 pid : lock.Waiters)
            waiters << QString::number(pid);
        item->setText(colRegion, Shown(lock.Region));
        item->setText(colReference, Shown(lock.Reference));
        item->setText(colProcess, QString::number(lock.Pid));
        item->setText(colState, lock.Alive ? tr("alive") : tr("gone"));
        item->setText(colWaiters, waiters.join(QStringLiteral(", ")));
        // With two locks of the same reference the later row ends up current.
        if (!selected.isEmpty() && lock.Reference == selected)
            current = item;
    }
    lvLocks->setCurrentItem(current);
    lvLocks->setUpdatesEnabled(true);
    UpdateActions();
}

void TLocksWindow::UpdateActions() { btnClear->setEnabled(lvLocks->currentItem() != nullptr); }

void TLocksWindow::ClearSelected()
{
    QTreeWidgetItem *item = lvLocks->currentItem();
    if (!item || m_session.Busy())
        return;
    // Copied by value because the Refresh below replaces m_locks.
    const TLockEntry lock = m_locks.value(lvLocks->indexOfTopLevelItem(item));
    const QString text = tr("Clear the lock %1 held by process %2 (%3)?\nThe process is not told; it goes on as if "
                            "it held the lock.")
                             .arg(Shown(lock.Reference))
                             .arg(lock.Pid)
                             .arg(lock.Alive ? tr("alive") : tr("gone"));
    // No is the default, as clearing takes the lock from a process that is not told.
    if (AskConfirmation(text, mbYes | mbNo, tr("Clear Lock"), mbNo) != mbYes)
        return;
    GuardHandler([&] {
        try {
            ClearLock(m_session, lock.Reference);
        } catch (const EJobError &e) {
            ShowError(e.Message());
        }
    });
    // Refreshed after the attempt whether it succeeded or not, so the list shows what lke now
    // reports.
    Refresh();
}

// --- Polling only while the window is on the screen ------------------------

void TLocksWindow::FollowVisibility()
{
    // The timer starts only when it is not already running, so repeated show events do not add
    // refreshes; the immediate Refresh fills the list without waiting a full period.
    const bool onScreen = isVisible() && !isMinimized();
    if (onScreen && !m_timer.isActive()) {
        m_timer.start();
        Refresh();
    } else if (!onScreen) {
        m_timer.stop();
    }
}

void TLocksWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Showing the window may start polling.
    FollowVisibility();
}

void TLocksWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Hiding the window stops polling.
    FollowVisibility();
}

void TLocksWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Minimising and restoring change the window state, so they are checked here as well as in
    // show and hide.
    if (event->type() == QEvent::WindowStateChange)
        FollowVisibility();
}
