#pragma once
// The cancellable progress window of the import and export commands: caption
// "Data Transfer", a word-wrapped message and "&Cancel", which sets the
// Cancelled flag (cleared when the window is created). The running command
// polls the flag between items; Progress() does that polling and processes
// pending window messages first, so the button stays usable.

#include "transfer/transferprogress.h"

#include <QDialog>

class QLabel;
class QPushButton;

class TWaitForm : public QDialog {
    Q_OBJECT
public:
    explicit TWaitForm(const QString &message, QWidget *parent = nullptr);
    bool Cancelled() const { return m_cancelled; }
    TTransferProgress Progress();

    QLabel *lbMessage;
    QPushButton *btnCancel;

public slots:
    // Escape and the window's close box cancel too; the command closes the window.
    void reject() override;

private:
    bool m_cancelled = false;
};
