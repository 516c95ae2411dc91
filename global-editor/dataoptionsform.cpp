/*
 * Builds the "Data Options" dialog: two free-text number fields, each with a TUpDown pair of arrow
 * buttons, and OK and Cancel. EditDataOptions fills the fields from the caller's values, runs the
 * dialog through ExecDialog, and on OK parses the trimmed text back into the caller's ints.
 * TUpDown holds no number of its own. It reads and writes its line edit on every step, so typed
 * text and arrow clicks act on the same value.
 */
#include "global-editor/dataoptionsform.h"

#include "session/ui/messages.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

TUpDown::TUpDown(QLineEdit *associate, const QString &name, QWidget *parent) : QWidget(parent), m_associate(associate)
{
    setAccessibleName(name);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    btnUp = new QToolButton(this);
    btnUp->setArrowType(Qt::UpArrow);
    // With auto-repeat, holding an arrow keeps emitting clicked, and each click steps once.
    btnUp->setAutoRepeat(true);
    btnUp->setAccessibleName(name + QStringLiteral(" up"));
    btnDown = new QToolButton(this);
    btnDown->setArrowType(Qt::DownArrow);
    btnDown->setAutoRepeat(true);
    btnDown->setAccessibleName(name + QStringLiteral(" down"));
    for (QToolButton *b : {btnUp, btnDown}) {
        // Each arrow is 18 by 11 pixels, so the pair stacks to 22 pixels with no spacing or
        // margins.
        b->setFixedSize(18, 11);
        layout->addWidget(b);
    }
    connect(btnUp, &QToolButton::clicked, this, &TUpDown::StepUp);
    connect(btnDown, &QToolButton::clicked, this, &TUpDown::StepDown);
}

int TUpDown::Position() const
{
    bool ok = false;
    const int n = m_associate->text().toInt(&ok);
    // Text that is not a number gives Min, and numbers are clamped: "abc" gives 0, and "40000"
    // gives 32767.
    return ok ? std::clamp(n, Min, Max) : Min;
}

void TUpDown::SetPosition(int position)
{
    // The number is written without clamping, so SetPosition(-5) shows "-5". Position() then reads
    // it back as Min.
    m_associate->setText(QString::number(position));
}

void TUpDown::Step(int delta)
{
    // The step starts from the clamped Position(). With Min 0, "abc" steps up to 1 and down to 0,
    // and 32767 stepped up stays 32767.
    m_associate->setText(QString::number(std::clamp(Position() + delta, Min, Max)));
}

TDataOptionsForm::TDataOptionsForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DataOptionsForm"));
    setWindowTitle(tr("Data Options"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto *grid = new QGridLayout;
    lblFetchCount = new QLabel(tr("Fetch Count:"), this);
    lblFetchCount->setObjectName(QStringLiteral("lblFetchCount"));
    FetchEdit = new QLineEdit(this);
    FetchEdit->setObjectName(QStringLiteral("FetchEdit"));
    FetchEdit->setAccessibleName(tr("Fetch Count:"));
    // The arrows take this name with " up" and " down" added.
    udFetchCount = new TUpDown(FetchEdit, tr("Fetch Count:"), this);
    lblFetchCount->setBuddy(FetchEdit);
    lblMaxLen = new QLabel(tr("Limit Strings in Tree up to:"), this);
    lblMaxLen->setObjectName(QStringLiteral("lblMaxLen"));
    LenEdit = new QLineEdit(this);
    LenEdit->setObjectName(QStringLiteral("LenEdit"));
    LenEdit->setAccessibleName(tr("Limit Strings in Tree up to:"));
    udMaxLen = new TUpDown(LenEdit, tr("Limit Strings in Tree up to:"), this);
    lblMaxLen->setBuddy(LenEdit);
    grid->addWidget(lblFetchCount, 0, 0, 1, 2);
    grid->addWidget(FetchEdit, 1, 0);
    grid->addWidget(udFetchCount, 1, 1);
    grid->addWidget(lblMaxLen, 2, 0, 1, 2);
    grid->addWidget(LenEdit, 3, 0);
    grid->addWidget(udMaxLen, 3, 1);

    btnOK = new QPushButton(tr("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(tr("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    // With SetFixedSize the dialog takes the layout's size hint and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

bool EditDataOptions(int &fetchTimes, int &maxLen, QWidget *parent)
{
    TDataOptionsForm form(parent);
    form.udFetchCount->SetPosition(fetchTimes);
    form.udMaxLen->SetPosition(maxLen);
    // On Cancel the caller's ints are left untouched.
    if (ExecDialog(form) != QDialog::Accepted)
        return false;
    // Taken as typed, without a range check.
    bool ok = false;
    const int fetch = form.FetchEdit->text().trimmed().toInt(&ok);
    // Unlike Position(), nothing is clamped: "-3" stores -3 and "99999" stores 99999. Only text
    // that toInt rejects, such as "" or "x", falls back to 40.
    fetchTimes = ok ? fetch : 40;
    const int len = form.LenEdit->text().trimmed().toInt(&ok);
    maxLen = ok ? len : 200;
    return true;
}
