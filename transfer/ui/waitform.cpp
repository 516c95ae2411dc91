#include "transfer/ui/waitform.h"

#include "session/ui/accessiblenames.h"

#include <algorithm>

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QIODevice>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The bar counts in these units when the work is counted in bytes, so that a
// file over 2 GB still fits the bar's int range.
constexpr int kBarSteps = 1000;

QString Elapsed(qint64 ms)
{
    const qint64 s = ms / 1000;
    return QStringLiteral("Elapsed: %1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

TWaitForm::TWaitForm(const QString &message, QWidget *parent, const QString &unit) : QDialog(parent), m_unit(unit)
{
    m_clock.start();
    setWindowTitle(QStringLiteral("Data Transfer"));
    auto *layout = new QVBoxLayout(this);
    lbMessage = new QLabel(message, this);
    lbMessage->setWordWrap(true);
    lbMessage->setMinimumWidth(320);
    layout->addWidget(lbMessage);
    pbProgress = new QProgressBar(this);
    pbProgress->setObjectName(QStringLiteral("pbProgress"));
    pbProgress->setAccessibleName(QStringLiteral("Progress"));
    pbProgress->setRange(0, 0);  // busy until a total is known
    pbProgress->setTextVisible(false);
    layout->addWidget(pbProgress);
    auto *counts = new QHBoxLayout;
    lbCount = new QLabel(this);
    lbCount->setObjectName(QStringLiteral("lbCount"));
    lbElapsed = new QLabel(this);
    lbElapsed->setObjectName(QStringLiteral("lbElapsed"));
    counts->addWidget(lbCount);
    counts->addStretch();
    counts->addWidget(lbElapsed);
    layout->addLayout(counts);
    btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    // Escape and the button cancel; Enter does not (a transfer stopped by a
    // key meant for another window).
    btnCancel->setAutoDefault(false);
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(btnCancel);
    row->addStretch();
    layout->addLayout(row);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(btnCancel, &QPushButton::clicked, this, [this] { m_cancelled = true; });
    Update();
    NameControlsForAssistiveTools(*this);
}

void TWaitForm::reject()
{
    m_cancelled = true;
}

void TWaitForm::TrackFile(QIODevice *file)
{
    m_file = file;
    m_fileSize = file && !file->isSequential() ? file->size() : -1;
    if (m_fileSize > 0)
        pbProgress->setRange(0, kBarSteps);
    Update();
}

void TWaitForm::SetTotal(qint64 items)
{
    m_total = items;
    if (m_fileSize <= 0 && items > 0)
        pbProgress->setRange(0, int(std::min<qint64>(items, kBarSteps)));
    Update();
}

void TWaitForm::Finish(qint64 done)
{
    m_done = done;
    m_file = nullptr;
    if (pbProgress->maximum() == 0)
        pbProgress->setRange(0, 1);
    lbCount->setText(QStringLiteral("%1 %2 done").arg(m_done).arg(m_unit));
    lbElapsed->setText(Elapsed(m_clock.elapsed()));
    pbProgress->setValue(pbProgress->maximum());
}

void TWaitForm::Update()
{
    lbCount->setText(QStringLiteral("%1 %2 done").arg(m_done).arg(m_unit));
    lbElapsed->setText(Elapsed(m_clock.elapsed()));
    if (pbProgress->maximum() == 0)
        return;
    qint64 part = 0, whole = 0;
    if (m_file && m_fileSize > 0) {
        part = m_file->pos();
        whole = m_fileSize;
    } else if (m_total > 0) {
        part = m_done;
        whole = m_total;
    }
    // Full only once Finish says the work is done: the last bytes read may
    // still be on their way to the server.
    if (whole > 0)
        pbProgress->setValue(int(std::clamp<qint64>(part * pbProgress->maximum() / whole, 0, pbProgress->maximum() - 1)));
}

TTransferProgress TWaitForm::Progress()
{
    TTransferProgress p;
    p.Cancelled = [this] {
        Update();
        QCoreApplication::processEvents();
        return m_cancelled;
    };
    p.Step = [this](const QByteArray &, qint64 done) {
        m_done = std::max(m_done, done);
        Update();
    };
    return p;
}
