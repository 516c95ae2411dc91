/*
 * Builds what the transfer dialogs share: a bottom row with accept and Cancel buttons, and
 * accessible names for combo boxes.
 */
#include "transfer/ui/dialogbuttons.h"

#include <QAbstractItemView>
#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

void AddAcceptCancelRow(QDialog *dialog, QBoxLayout *layout, const QString &acceptText, QPushButton *&accept,
                        QPushButton *&cancel)
{
    // The leading stretch pushes both buttons to the right edge of the row.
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

void NameComboBox(QComboBox *box, const QString &name)
{
    box->setAccessibleName(name);
    box->view()->setAccessibleName(name);
    // Only an editable combo box has a line edit, so a non-editable one gets no edit name.
    if (box->lineEdit())
        box->lineEdit()->setAccessibleName(name);
}
