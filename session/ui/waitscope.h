#pragma once
// Scopes that a long operation of a window opens and that close on every exit
// path, exceptions included:
//
//   TWaitCursor wait;                 // the hourglass until the scope ends
//   TTimerSuspension timers(window);  // window.SuspendTimers() ... RestoreTimers()
//
// TTimerSuspension works with any owner that has SuspendTimers() and
// RestoreTimers() (a counted bracket: nested scopes restore only at the
// outermost end). TWaitCursor does nothing in a program without a GUI
// application, so command functions stay usable from console tools and tests.

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>

class TWaitCursor {
public:
    TWaitCursor() { Start(); }
    // A scope that shows the hourglass only from Start() on, if it comes
    // (e.g. only when a request is actually sent).
    enum TDeferred { Deferred };
    explicit TWaitCursor(TDeferred) {}
    void Start()
    {
        if (m_on || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            return;
        m_on = true;
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~TWaitCursor()
    {
        if (m_on)
            QGuiApplication::restoreOverrideCursor();
    }
    TWaitCursor(const TWaitCursor &) = delete;
    TWaitCursor &operator=(const TWaitCursor &) = delete;

private:
    bool m_on = false;
};

template <class Owner>
class TTimerSuspension {
public:
    explicit TTimerSuspension(Owner &owner) : m_owner(owner) { m_owner.SuspendTimers(); }
    ~TTimerSuspension() { m_owner.RestoreTimers(); }
    TTimerSuspension(const TTimerSuspension &) = delete;
    TTimerSuspension &operator=(const TTimerSuspension &) = delete;

private:
    Owner &m_owner;
};
