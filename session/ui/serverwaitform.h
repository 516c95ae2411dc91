#pragma once
// The "Waiting for the server..." window. While a request of the program's
// session waits for the server, the session calls the installed handler every
// few milliseconds; after about a second it shows this small modal window with
// a Cancel button and keeps the program's windows painting. Cancel closes the
// connection, and the request raises the usual lost-connection error.
//
// Each program calls InstallServerWaitWindow() once, after creating its
// QApplication. Timers and other code that may run
// during the wait must leave the session alone while TOskConnect::Busy() is
// true.

#include "session/oskconnect.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QPushButton;

class TServerWaitForm : public QDialog {
public:
    explicit TServerWaitForm(QWidget *parent = nullptr);
    bool Cancelled() const { return m_cancelled; }
    // Shows the window for a new wait.
    void StartWaiting();
    // Cancel, Escape and closing the window all give the wait up; the window
    // stays until the session has closed and the request has ended.
    void reject() override;

    QLabel *lblWaiting;
    QPushButton *btnCancel;

private:
    bool m_cancelled = false;
};

class TServerWaitWindow : public TServerWaitHandler {
public:
    // How long a request waits before the window shows, in milliseconds.
    static constexpr qint64 kShowAfterMs = 1000;

    bool Waiting(TOskConnect &session, qint64 elapsedMs) override;
    void WaitEnded(TOskConnect &session) override;
    // The window while it exists (tests look at it).
    TServerWaitForm *Form() const { return m_form; }

private:
    QPointer<TServerWaitForm> m_form;
};

// Installs the window above as the wait handler of every session, and ssh's
// questions as the program's dialogs (sshprompt.h).
void InstallServerWaitWindow();
