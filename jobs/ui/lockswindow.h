#pragma once
// The Locks window: every M lock of the environment's regions (region,
// reference, owner, whether the owner exists, waiters), refreshed on request
// and every few seconds while the window is on the screen (never while it is
// hidden or minimised, nor while the session is busy), and Clear Lock...
// for the selected lock after a confirmation.

#include "jobs/jobtext.h"

#include <QTimer>
#include <QWidget>

class QLabel;
class QPushButton;
class QTreeWidget;
class TOskConnect;

class TLocksWindow : public QWidget {
    Q_OBJECT
public:
    // The refresh period while shown, in milliseconds.
    static constexpr int kRefreshMs = 3000;

    explicit TLocksWindow(TOskConnect &session, QWidget *parent = nullptr);

    QTreeWidget *lvLocks;
    QPushButton *btnRefresh;
    QPushButton *btnClear;
    QLabel *lblStatus;

    // Reads the locks again (nothing while the session is busy or closed);
    // a failure shows in the status line, not in a message box, since it
    // comes from the timer too.
    void Refresh();
    // Clears the selected lock after the confirmation; the errors go to
    // the message layer.
    void ClearSelected();

    const QList<TLockEntry> &Locks() const { return m_locks; }
    bool Polling() const { return m_timer.isActive(); }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void Fill(const QList<TLockEntry> &locks);
    void UpdateActions();
    void FollowVisibility();

    TOskConnect &m_session;
    QTimer m_timer;
    QList<TLockEntry> m_locks;
};
