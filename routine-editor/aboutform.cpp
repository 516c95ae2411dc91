#include "routine-editor/aboutform.h"
#include "routine-editor/accessiblenames.h"

#include <QIcon>

TRoutineAboutForm::TRoutineAboutForm(QWidget *parent)
    : TAboutForm(tr("Oskel Routine Editor"), tr("M routines"),
                 QIcon(QStringLiteral(":/oskre/oskre.svg")).pixmap(64, 64), parent)
{
    NameControlsForAssistiveTools(*this);
}
