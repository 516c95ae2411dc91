#include "transfer/ui/waitform.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TWaitForm::TWaitForm(const QString &message, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Data Transfer"));
    auto *layout = new QVBoxLayout(this);
    lbMessage = new QLabel(message, this);
    lbMessage->setWordWrap(true);
    lbMessage->setMinimumWidth(320);
    layout->addWidget(lbMessage);
    btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(btnCancel);
    row->addStretch();
    layout->addLayout(row);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(btnCancel, &QPushButton::clicked, this, [this] { m_cancelled = true; });
}

void TWaitForm::reject()
{
    m_cancelled = true;
}

TTransferProgress TWaitForm::Progress()
{
    TTransferProgress p;
    p.Cancelled = [this] {
        QCoreApplication::processEvents();
        return m_cancelled;
    };
    return p;
}
