/*
 * Builds the routine editor's About dialog on the shared about form, with a 64-pixel program
 * picture from the editor resources, then names its controls for assistive tools.
 */
#include "routine-editor/aboutform.h"
#include "session/ui/accessiblenames.h"
#include "routine-editor/editoricons.h"

#include <QIcon>

namespace {

QPixmap ProgramPicture()
{
    RegisterEditorResources();
    return QIcon(QStringLiteral(":/oskre/oskre.svg")).pixmap(64, 64);
}

}  // namespace

TRoutineAboutForm::TRoutineAboutForm(QWidget *parent)
    : TAboutForm(tr("Oskel Routine Editor"), tr("M routines"), ProgramPicture(), parent)
{
    NameControlsForAssistiveTools(*this);
}
