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

TUpDown::TUpDown(QLineEdit *associate, QWidget *parent) : QWidget(parent), m_associate(associate)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    btnUp = new QToolButton(this);
    btnUp->setArrowType(Qt::UpArrow);
    btnUp->setAutoRepeat(true);
    btnDown = new QToolButton(this);
    btnDown->setArrowType(Qt::DownArrow);
    btnDown->setAutoRepeat(true);
    for (QToolButton *b : {btnUp, btnDown}) {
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
    return ok ? std::clamp(n, Min, Max) : Min;
}

void TUpDown::SetPosition(int position)
{
    m_associate->setText(QString::number(position));
}

void TUpDown::Step(int delta)
{
    m_associate->setText(QString::number(std::clamp(Position() + delta, Min, Max)));
}

TDataOptionsForm::TDataOptionsForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DataOptionsForm"));
    setWindowTitle(tr("Data Options"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto *grid = new QGridLayout;
    Label1 = new QLabel(tr("Fetch Count:"), this);
    FetchEdit = new QLineEdit(this);
    FetchEdit->setObjectName(QStringLiteral("FetchEdit"));
    UpDown1 = new TUpDown(FetchEdit, this);
    Label1->setBuddy(FetchEdit);
    Label2 = new QLabel(tr("Limit Strings in Tree up to:"), this);
    LenEdit = new QLineEdit(this);
    LenEdit->setObjectName(QStringLiteral("LenEdit"));
    UpDown2 = new TUpDown(LenEdit, this);
    Label2->setBuddy(LenEdit);
    grid->addWidget(Label1, 0, 0, 1, 2);
    grid->addWidget(FetchEdit, 1, 0);
    grid->addWidget(UpDown1, 1, 1);
    grid->addWidget(Label2, 2, 0, 1, 2);
    grid->addWidget(LenEdit, 3, 0);
    grid->addWidget(UpDown2, 3, 1);

    Button1 = new QPushButton(tr("OK"), this);
    Button1->setDefault(true);
    Button2 = new QPushButton(tr("Cancel"), this);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

bool EditDataOptions(int &fetchTimes, int &maxLen, QWidget *parent)
{
    TDataOptionsForm form(parent);
    form.UpDown1->SetPosition(fetchTimes);
    form.UpDown2->SetPosition(maxLen);
    if (ExecDialog(form) != QDialog::Accepted)
        return false;
    // Taken as typed, without a range check.
    bool ok = false;
    const int fetch = form.FetchEdit->text().trimmed().toInt(&ok);
    fetchTimes = ok ? fetch : 40;
    const int len = form.LenEdit->text().trimmed().toInt(&ok);
    maxLen = ok ? len : 200;
    return true;
}
