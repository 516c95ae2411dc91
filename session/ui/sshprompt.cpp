/*
 * Answers ssh's prompts through the message layer. InstallSshPrompts registers AnswerSshPrompt as
 * ssh's ask handler and selects the askpass way of prompting. AnswerSshPrompt turns a yes/no
 * host-key question into a confirmation and any other prompt into a TSshPromptForm run with
 * ExecDialog, so tests can script both.
 */
#include "session/ui/sshprompt.h"
#include "session/ui/named.h"

#include "session/transport.h"
#include "session/ui/messages.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TSshPromptForm::TSshPromptForm(const QString &prompt, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SshPromptForm"));
    setWindowTitle(QStringLiteral("SSH"));
    lblPrompt = Named(new QLabel(prompt), "lblPrompt");
    lblPrompt->setWordWrap(true);
    // The prompt is plain text, so ssh's wording is never read as rich-text markup.
    lblPrompt->setTextFormat(Qt::PlainText);
    edtAnswer = Named(new QLineEdit, "edtAnswer");
    edtAnswer->setEchoMode(QLineEdit::Password);
    lblPrompt->setBuddy(edtAnswer);
    btnOK = Named(new QPushButton(QStringLiteral("OK")), "btnOK");
    btnCancel = Named(new QPushButton(QStringLiteral("Cancel")), "btnCancel");
    // OK is the default button, so Enter in the hidden field accepts the answer.
    btnOK->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto *main = new QVBoxLayout(this);
    main->addWidget(lblPrompt);
    main->addWidget(edtAnswer);
    main->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool AnswerSshPrompt(const QString &prompt, QString &answer)
{
    // "Are you sure you want to continue connecting (yes/no/[fingerprint])?"
    if (prompt.contains(QLatin1String("(yes/no"))) {
        // No is the default button, and a box closed without a button also answers mbNo because
        // Cancel is not offered. Both cases give "no".
        answer = AskConfirmation(prompt, mbYes | mbNo, QStringLiteral("SSH"), mbNo) == mbYes ? QStringLiteral("yes")
                                                                                          : QStringLiteral("no");
        return true;
    }
    TSshPromptForm form(prompt);
    // A rejected or closed form leaves answer unchanged and returns false, which stands for the
    // user cancelling.
    if (ExecDialog(form) != QDialog::Accepted)
        return false;
    answer = form.edtAnswer->text();
    return true;
}

void InstallSshPrompts()
{
    SetSshAskHandler(AnswerSshPrompt);
    SetSshPrompting(TSshPrompting::Askpass);
}
