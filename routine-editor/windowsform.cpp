/*
 * Builds the Window List dialog and records which button ended it. The caller fills the list with
 * SetWindows, runs the dialog, then reads Action and SelectedIndex, the list's current row.
 * Activate, a double-click and Close Window accept only while a row is selected; Cancel rejects
 * and leaves the action waNone.
 */
#include "routine-editor/windowsform.h"
#include "session/ui/accessiblenames.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TWindowsForm::TWindowsForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("WindowsForm"));
    setWindowTitle(tr("Window List"));
    auto *layout = new QHBoxLayout(this);
    lbWindows = new QListWidget(this);
    lbWindows->setObjectName(QStringLiteral("lbWindows"));
    lbWindows->setAccessibleName(tr("Windows"));
    layout->addWidget(lbWindows, 1);
    auto *buttons = new QVBoxLayout;
    btnActivate = new QPushButton(tr("Activate"), this);
    btnClose = new QPushButton(tr("Close Window"), this);
    btnCancel = new QPushButton(tr("Cancel"), this);
    btnActivate->setDefault(true);
    buttons->addWidget(btnActivate);
    buttons->addWidget(btnClose);
    buttons->addWidget(btnCancel);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(btnActivate, &QPushButton::clicked, this, &TWindowsForm::btnActivateClick);
    connect(btnClose, &QPushButton::clicked, this, &TWindowsForm::btnCloseClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // A double-click runs the same slot as Activate, so it also sets waActivate and accepts.
    connect(lbWindows, &QListWidget::itemDoubleClicked, this, &TWindowsForm::btnActivateClick);
    resize(360, 260);
    NameControlsForAssistiveTools(*this);
}

void TWindowsForm::SetWindows(const QStringList &captions, int current)
{
    lbWindows->clear();
    lbWindows->addItems(captions);
    // A current outside 0..count-1 (for example -1, or 3 with three captions) is ignored rather
    // than passed to setCurrentRow.
    if (current >= 0 && current < lbWindows->count())
        lbWindows->setCurrentRow(current);
}

int TWindowsForm::SelectedIndex() const { return lbWindows->currentRow(); }

void TWindowsForm::btnActivateClick()
{
    // With no selected row there is nothing to act on, so the dialog stays open and m_action keeps
    // its value.
    if (SelectedIndex() < 0)
        return;
    m_action = waActivate;
    accept();
}

void TWindowsForm::btnCloseClick()
{
    if (SelectedIndex() < 0)
        return;
    m_action = waClose;
    accept();
}
