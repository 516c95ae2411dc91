#include "routine-editor/aboutform.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TAboutForm::TAboutForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(tr("About Oskel Routine Editor"));
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    auto *picture = new QLabel(this);
    picture->setPixmap(QIcon(QStringLiteral(":/oskre/oskre.svg")).pixmap(64, 64));
    top->addWidget(picture, 0, Qt::AlignTop);
    lblProduct = new QLabel(tr("Oskel Routine Editor\nfor M routines on GT.M servers\nOskel Group"), this);
    lblProduct->setObjectName(QStringLiteral("lblProduct"));
    QFont f = lblProduct->font();
    f.setBold(true);
    lblProduct->setFont(f);
    auto *texts = new QVBoxLayout;
    texts->addWidget(lblProduct);
    lblVersion = new QLabel(tr("Version 1.27"), this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    texts->addWidget(lblVersion);
    texts->addStretch(1);
    top->addLayout(texts, 1);
    layout->addLayout(top);
    btnOK = new QPushButton(tr("OK"), this);
    btnOK->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    layout->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
}
