/*
 * Commands behind the View, Window and Help menus; each takes the main window and reaches its
 * widgets, settings and open editors through it. The Set functions change the main window's state
 * at once, and three of them also store the setting; EditOptions and ShowWindowList run a modal
 * dialog and act only when it is accepted.
 */
#include "routine-editor/viewcommands.h"

#include "routine-editor/aboutform.h"
#include "routine-editor/childform.h"
#include "routine-editor/editorsettings.h"
#include "routine-editor/mainform.h"
#include "routine-editor/optionsform.h"
#include "routine-editor/routinecommands.h"
#include "routine-editor/windowsform.h"
#include "session/settings.h"
#include "session/ui/messages.h"
#include "session/ui/waitscope.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QTabWidget>

void SetOutputAreaVisible(TMainForm &form, bool on)
{
    // The menu check, the toolbar button and the area are set together, so both controls match the
    // area after the call.
    form.miOutputWindow->setChecked(on);
    form.sbTools->setChecked(on);
    form.OutputPages->setVisible(on);
}

void SetRoutineListVisible(TMainForm &form, bool on)
{
    form.RouListPanel->setVisible(on);
    form.Settings().ShowRoutineList = on;
    WriteBoolSetting(QStringLiteral("ShowRoutineList"), on);
}

void SetSpecialCharsVisible(TMainForm &form, bool on)
{
    form.Settings().ShowSpecialChars = on;
    WriteBoolSetting(QStringLiteral("ShowSpecialChars"), on);
    // Editors already open are updated here; the stored setting covers ones opened later.
    for (TChildForm *w : Editors(form))
        w->Editor().setWhitespaceVisibility(on ? QsciScintilla::WsVisible : QsciScintilla::WsInvisible);
}

void SetHintsShown(TMainForm &form, bool on)
{
    form.Settings().ShowHints = on;
    WriteBoolSetting(QStringLiteral("ShowHints"), on);
}

void EditOptions(TMainForm &form)
{
    TTimerSuspension guard(form);
    TOptionsForm options(&form);
    TEditorSettings &settings = form.Settings();
    options.Fill(settings, form.ColourScheme());
    if (ExecDialog(options) != QDialog::Accepted)
        return;
    // Take writes straight into the live settings and colour scheme; storing and applying follow,
    // so what is stored and what is shown agree.
    options.Take(settings, form.ColourScheme());
    settings.WriteOptions();
    form.ApplyHistoryLimit();
    form.ApplyListFonts(settings.FontStyle);
    StoreColourScheme(form.ColourScheme());
    for (TChildForm *w : Editors(form)) {
        // The special-characters flag comes from the form, not from the options dialog, so that
        // toggle keeps its state.
        ApplyEditorSettings(w->Editor(), settings, form.ShowSpecialChars());
        w->ApplyColours();
    }
}

void ShowWindowList(TMainForm &form)
{
    QTabWidget &pages = form.EditorPages();
    if (pages.count() == 0)
        return;
    TWindowsForm list(&form);
    QStringList captions;
    for (int i = 0; i < pages.count(); ++i)
        captions.append(pages.tabText(i));
    list.SetWindows(captions, pages.currentIndex());
    if (ExecDialog(list) != QDialog::Accepted)
        return;
    const int index = list.SelectedIndex();
    // A negative or out-of-range index leaves the pages as they were.
    if (index < 0 || index >= pages.count())
        return;
    // WindowClose is given only the form, so the chosen page is made current first for both
    // actions.
    pages.setCurrentIndex(index);
    if (list.Action() == TWindowsForm::waActivate) {
        if (TChildForm *w = form.Window(index))
            w->Editor().setFocus();
    } else if (list.Action() == TWindowsForm::waClose) {
        GuardHandler([&] { WindowClose(form); });
    }
}

void ShowAbout(TMainForm &form)
{
    TTimerSuspension guard(form);
    TRoutineAboutForm about(&form);
    ExecDialog(about);
}
