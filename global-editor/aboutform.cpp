#include "global-editor/aboutform.h"

#include <QApplication>
#include <QIcon>
#include <QStyle>

namespace {

// The program's own icon (the window icon main() sets), the generic one
// where the program has none (a test without the program's resources).
QPixmap ProgramPicture()
{
    const QIcon icon = QApplication::windowIcon();
    const QPixmap picture = icon.isNull() ? QPixmap() : icon.pixmap(64, 64);
    return picture.isNull() ? QApplication::style()->standardIcon(QStyle::SP_DirIcon).pixmap(48, 48) : picture;
}

}  // namespace

TGlobalAboutForm::TGlobalAboutForm(QWidget *parent)
    : TAboutForm(tr("Oskel Global Editor"), tr("M globals"), ProgramPicture(), parent)
{
}
