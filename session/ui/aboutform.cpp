/*
 * Builds the About dialog: the picture at the top left, a column on its right with the bold
 * product label and the version label, and below them a right-aligned OK button that accepts the
 * dialog.
 */
#include "session/ui/aboutform.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TAboutForm::TAboutForm(const QString &programName, const QString &subject, const QPixmap &picture, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(tr("About %1").arg(programName));
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    auto *pictureLabel = new QLabel(this);
    pictureLabel->setPixmap(picture);
    top->addWidget(pictureLabel, 0, Qt::AlignTop);
    // The two line breaks split the text into the three product lines.
    lblProduct = new QLabel(tr("%1\nfor %2 on GT.M servers\nOskel Group").arg(programName, subject), this);
    lblProduct->setObjectName(QStringLiteral("lblProduct"));
    QFont f = lblProduct->font();
    f.setBold(true);
    lblProduct->setFont(f);
    auto *texts = new QVBoxLayout;
    texts->addWidget(lblProduct);
    lblVersion = new QLabel(tr("Version 1.27"), this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    texts->addWidget(lblVersion);
    // The stretch keeps both labels at the top when the picture is taller than they are.
    texts->addStretch(1);
    // Stretch factor 1 gives the text column all the spare width, so the picture keeps its own
    // size.
    top->addLayout(texts, 1);
    layout->addLayout(top);
    btnOK = new QPushButton(tr("OK"), this);
    // Default, so Enter presses OK.
    btnOK->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    layout->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
}
