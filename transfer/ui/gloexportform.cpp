/*
 * Builds the global export options dialog: five layout radio buttons, a choice between a typed
 * header and the autoload header, and OK and Cancel. The two slots keep the controls consistent.
 * Choosing the autoload header selects the third layout and disables the layout group. Choosing
 * ZWR disables both header choices. Layout, Header and UseAutoload read the choices after the
 * dialog closes.
 */
#include "transfer/ui/gloexportform.h"
#include "transfer/ui/dialogbuttons.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TGloExportForm::TGloExportForm(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Global Export Options"));
    auto *layout = new QVBoxLayout(this);
    rgFormat = new QGroupBox(QStringLiteral("File Format:"), this);
    auto *items = new QVBoxLayout(rgFormat);
    rgFormatItems = new QButtonGroup(this);
    // Group IDs are the list indexes, so ID 2 is the third caption. Layout maps the checked
    // caption back through ParseGlobalLayout, and a caption it does not parse leaves the
    // CacheVariable default.
    const QStringList names = {QStringLiteral("Cache Stream"), QStringLiteral("MSM Stream"),
                               QStringLiteral("Cache Variabe Length"), QStringLiteral("MSM Variable Length"),
                               GlobalLayoutName(TGlobalLayout::Zwr)};
    for (int i = 0; i < names.size(); ++i) {
        auto *rb = new QRadioButton(names[i], rgFormat);
        rgFormatItems->addButton(rb, i);
        items->addWidget(rb);
    }
    rgFormatItems->button(2)->setChecked(true);
    layout->addWidget(rgFormat);
    // Both header radio buttons have the dialog as parent, so Qt makes them one exclusive pair,
    // separate from the layout buttons inside rgFormat.
    rbUseHeader = new QRadioButton(QStringLiteral("Export With Header:"), this);
    rbUseHeader->setChecked(true);
    layout->addWidget(rbUseHeader);
    edtHeader = new QLineEdit(this);
    edtHeader->setMinimumWidth(300);
    edtHeader->setAccessibleName(QStringLiteral("Export With Header"));
    layout->addWidget(edtHeader);
    rbUseAuto = new QRadioButton(QStringLiteral("Make Autoload Header"), this);
    layout->addWidget(rbUseAuto);
    AddAcceptCancelRow(this, layout, QStringLiteral("OK"), btnOK, btnCancel);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(rbUseHeader, &QRadioButton::clicked, this, &TGloExportForm::rbUseHeaderClick);
    connect(rbUseAuto, &QRadioButton::clicked, this, &TGloExportForm::rbUseHeaderClick);
    // idClicked fires only on user clicks, so the setChecked in rbUseHeaderClick does not run this
    // slot.
    connect(rgFormatItems, &QButtonGroup::idClicked, this, [this](int) { rgFormatClick(); });
}

void TGloExportForm::rgFormatClick()
{
    // A ZWR file has GT.M's own header lines: no header of ours.
    const bool zwr = Layout() == TGlobalLayout::Zwr;
    rbUseHeader->setEnabled(!zwr);
    rbUseAuto->setEnabled(!zwr);
    edtHeader->setEnabled(!zwr && rbUseHeader->isChecked());
}

void TGloExportForm::rbUseHeaderClick()
{
    const bool header = rbUseHeader->isChecked();
    QPalette pal = edtHeader->palette();
    // A disabled header edit takes the button colour as its background.
    pal.setColor(QPalette::Base, header ? palette().color(QPalette::Base) : palette().color(QPalette::Button));
    edtHeader->setPalette(pal);
    edtHeader->setEnabled(header);
    if (!header)
        rgFormatItems->button(2)->setChecked(true);
    rgFormat->setEnabled(header);
}

TGlobalLayout TGloExportForm::Layout() const
{
    TGlobalLayout layout = TGlobalLayout::CacheVariable;
    if (auto *b = rgFormatItems->checkedButton())
        ParseGlobalLayout(b->text(), layout);
    return layout;
}

QString TGloExportForm::Header() const
{
    return edtHeader->text();
}

bool TGloExportForm::UseAutoload() const
{
    // ZWR is tested here too, because rgFormatClick only disables rbUseAuto and leaves it checked.
    return rbUseAuto->isChecked() && Layout() != TGlobalLayout::Zwr;
}
