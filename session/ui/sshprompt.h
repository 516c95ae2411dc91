#pragma once
// ssh's questions in the programs' own dialogs: an unknown host key (its
// fingerprint, Yes or No) as a confirmation, a password or a key's
// passphrase in "SSH" with a hidden field. Both go through the message layer.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TSshPromptForm : public QDialog {
    Q_OBJECT
public:
    explicit TSshPromptForm(const QString &prompt, QWidget *parent = nullptr);

    // Controls, with objectNames equal to these member names.
    QLabel *lblPrompt;    // ssh's prompt, as ssh words it
    QLineEdit *edtAnswer; // hidden input
    QPushButton *btnOK;
    QPushButton *btnCancel;
};

// Answers one prompt of ssh: a yes/no question as a confirmation ("yes" or
// "no"), anything else through TSshPromptForm. False when the user cancels.
bool AnswerSshPrompt(const QString &prompt, QString &answer);

// Lets ssh ask through AnswerSshPrompt (the program is ssh's askpass helper).
void InstallSshPrompts();
