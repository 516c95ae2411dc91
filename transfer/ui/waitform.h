#pragma once
// The cancellable progress window of the import and export commands: caption
// "Data Transfer", a word-wrapped message and "&Cancel", which sets the
// Cancelled flag (cleared when the window is created). The running command
// polls the flag between items; Progress() does that polling and processes
// pending window messages first, so the button stays usable.
//
// Under the message a bar shows how far the work is: the bytes of the file
// read so far against its size (TrackFile), else the items done against
// their number (SetTotal), else a busy bar; beside it the number of items
// done and the time since the window was created.

#include "transfer/transferprogress.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>

class QIODevice;
class QLabel;
class QProgressBar;
class QPushButton;

class TWaitForm : public QDialog {
    Q_OBJECT
public:
    // `unit` names the items counted, as "routine(s)" or "node(s)".
    explicit TWaitForm(const QString &message, QWidget *parent = nullptr,
                       const QString &unit = QStringLiteral("item(s)"));
    bool Cancelled() const { return m_cancelled; }
    TTransferProgress Progress();

    // The bar follows the read position of `file` against its size (when the
    // size is known: not for a pipe or a device).
    void TrackFile(QIODevice *file);
    // The bar follows the items done against `items`.
    void SetTotal(qint64 items);
    // The work ended with `done` items: the bar is full and the count final.
    void Finish(qint64 done);
    qint64 Done() const { return m_done; }

    QLabel *lbMessage;
    QProgressBar *pbProgress;
    QLabel *lbCount;
    QLabel *lbElapsed;
    QPushButton *btnCancel;

public slots:
    // Escape and the window's close box cancel too; the command closes the window.
    void reject() override;

private:
    void Update();

    bool m_cancelled = false;
    QString m_unit;
    qint64 m_done = 0;
    qint64 m_total = -1;
    QPointer<QIODevice> m_file;
    qint64 m_fileSize = -1;
    QElapsedTimer m_clock;
};
