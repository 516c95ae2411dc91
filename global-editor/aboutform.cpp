#include "global-editor/aboutform.h"

#include <QApplication>
#include <QStyle>

TGlobalAboutForm::TGlobalAboutForm(QWidget *parent)
    : TAboutForm(tr("Oskel Global Editor"), tr("M globals"),
                 QApplication::style()->standardIcon(QStyle::SP_DirIcon).pixmap(48, 48), parent)
{
}
