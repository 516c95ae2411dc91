#include "routine-editor/sessioncommands.h"

#include "routine-editor/childform.h"
#include "routine-editor/mainform.h"
#include "routine-editor/routinecommands.h"
#include "session/connection.h"
#include "session/opensession.h"
#include "session/oskconnect.h"
#include "session/ui/connectform.h"
#include "session/ui/messages.h"

#include <QTabWidget>

namespace {

bool AnyModified(TMainForm &form)
{
    for (TChildForm *w : Editors(form)) {
        if (w->Modified())
            return true;
    }
    return false;
}

// Reconnect on a session that is gone: the windows and their texts stay.
void ReconnectKeepingWindows(TMainForm &form)
{
    if (ChooseAndConnect(form, false))
        return;
    // Still offline: a modified routine keeps the window open, so its text is
    // not lost to the closing questions of a session that cannot save.
    if (!AnyModified(form))
        form.close();
}

}  // namespace

void Reconnect(TMainForm &form)
{
    TOskConnect &session = form.Session();
    // Without a session nothing can be saved or closed with a save: connect
    // first and keep every window and its text, so the user saves afterwards.
    if (!session.Active()) {
        ReconnectKeepingWindows(form);
        return;
    }
    // A routine still modified after Save All (declined, failed or an error)
    // stops the reconnect: the pages are freed below without further questions.
    GuardHandler([&] { FileSaveAll(form); });
    // The save found the connection gone: nothing more can be saved on it.
    if (!session.Active()) {
        ReconnectKeepingWindows(form);
        return;
    }
    if (AnyModified(form))
        return;
    GuardHandler([&] { WindowCloseAll(form); });
    if (AnyModified(form))
        return;

    if (!ChooseAndConnect(form, true))
        form.close();
}

bool ChooseAndConnect(TMainForm &form, bool freePages)
{
    TOskConnect &session = form.Session();
    QTabWidget &pages = form.EditorPages();
    TConnectForm chooser(&form);
    TConnection profile;
    while (ExecDialog(chooser) == QDialog::Accepted) {
        while (freePages && pages.count() > 0) {
            QWidget *page = pages.widget(0);
            pages.removeTab(0);
            delete page;
        }
        session.SetActive(false);
        if (!chooser.GetSelectedConnection(profile))
            break;
        if (OpenSession(session, profile)) {
            form.SetConnectedCaption();
            // Kept windows show their titles for the new namespace.
            for (TChildForm *w : Editors(form))
                w->UpdateCaptions();
            form.StartListLoading();
            form.StartChangeCheck();
            break;
        }
        ShowError(QStringLiteral("Failed to connect to \"") + profile.Name + QStringLiteral("\"")
                  + QString::fromLatin1(kLicenceHint));
    }
    return session.Active();
}
