#include "transfer/ui/dialogbuttons.h"

#include <QBoxLayout>
#include <QDialog>
#include <QPushButton>

void AddAcceptCancelRow(QDialog *dialog, QBoxLayout *layout, const QString &acceptText, QPushButton *&accept,
                        QPushButton *&cancel)
{
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    accept = new QPushButton(acceptText, dialog);
    accept->setDefault(true);
    cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    buttons->addWidget(accept);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
}
