#include "session/ui/serverwaitform.h"
#include "session/ui/sshprompt.h"

#include "session/ui/named.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TServerWaitForm::TServerWaitForm(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ServerWaitForm"));
    setWindowTitle(QApplication::applicationDisplayName());
    setAccessibleName(QStringLiteral("Waiting for the server"));
    setWindowModality(Qt::ApplicationModal);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    lblWaiting = Named(new QLabel(QStringLiteral("Waiting for the server...")), "lblWaiting");
    lblWaiting->setAccessibleName(QStringLiteral("Waiting for the server"));
    auto *buttons = new QDialogButtonBox;
    btnCancel = Named(buttons->addButton(QDialogButtonBox::Cancel), "btnCancel");
    btnCancel->setAccessibleName(QStringLiteral("Cancel"));
    // Escape and the button cancel; a stray Enter does not.
    btnCancel->setAutoDefault(false);
    connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblWaiting);
    layout->addWidget(buttons);
    setSizeGripEnabled(false);
}

void TServerWaitForm::StartWaiting()
{
    m_cancelled = false;
    btnCancel->setEnabled(true);
    show();
    raise();
}

void TServerWaitForm::reject()
{
    m_cancelled = true;
    btnCancel->setEnabled(false);
}

bool TServerWaitWindow::Waiting(TOskConnect &, qint64 elapsedMs)
{
    if (elapsedMs < kShowAfterMs)
        return true;
    if (!m_form) {
        // Over the window the user works in; it goes with that window.
        m_form = new TServerWaitForm(QApplication::activeWindow());
    }
    if (!m_form->isVisible())
        m_form->StartWaiting();
    // Paint, run timers and take the click on Cancel; the modal window keeps
    // every other window from taking input meanwhile.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return m_form && !m_form->Cancelled();
}

void TServerWaitWindow::WaitEnded(TOskConnect &)
{
    if (m_form)
        m_form->hide();
}

void InstallServerWaitWindow()
{
    static TServerWaitWindow window;
    TOskConnect::SetWaitHandler(&window);
    // ssh's questions (host key, password) come as the program's dialogs.
    InstallSshPrompts();
}
