/*
 * Asks for the routine export format and a header text. The caller reads Format and Header once
 * the dialog is accepted.
 */
#include "transfer/ui/rouoptionsform.h"
#include "transfer/ui/dialogbuttons.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TROUOptionsForm::TROUOptionsForm(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Select Routine Export Options"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("File Format:"), this));
    cbFormat = new QComboBox(this);
    // The order here is ANSI, Cache, MSM. Format works from the item text, not the index.
    cbFormat->addItems({QStringLiteral("ANSI"), QStringLiteral("Cache"), QStringLiteral("MSM")});
    cbFormat->setCurrentIndex(0);
    NameComboBox(cbFormat, QStringLiteral("File Format"));
    layout->addWidget(cbFormat);
    layout->addWidget(new QLabel(QStringLiteral("Export With Header:"), this));
    edtHeader = new QLineEdit(this);
    edtHeader->setMinimumWidth(300);
    edtHeader->setAccessibleName(QStringLiteral("Export With Header"));
    layout->addWidget(edtHeader);
    AddAcceptCancelRow(this, layout, QStringLiteral("OK"), btnOK, btnCancel);
    // The dialog is fixed to its layout's size hint and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
}

TRoutineFormat TROUOptionsForm::Format() const
{
    TRoutineFormat format = TRoutineFormat::Ansi;
    // If the text does not parse, the Ansi default stands.
    ParseRoutineFormat(cbFormat->currentText(), format);
    return format;
}

QString TROUOptionsForm::Header() const
{
    return edtHeader->text();
}
