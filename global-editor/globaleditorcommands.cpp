// The global editor's commands: the File, Data and Help menus' work, the
// start-up connection and the stored settings. The window
// (globaleditorwindow.cpp) builds the controls and the actions and wires
// them here.

#include "global-editor/aboutform.h"
#include "global-editor/dataoptionsform.h"
#include "global-editor/globaleditorwindow.h"
#include "session/opensession.h"
#include "session/settings.h"
#include "session/ui/connectform.h"
#include "session/ui/messages.h"
#include "session/ui/programoptions.h"
#include "session/ui/waitscope.h"

#include <QApplication>
#include <QFontDialog>
#include <QPlainTextEdit>
#include <QTreeView>

namespace {

// Bits of the stored "FontStyle": bold 1, italic 2, underline 4, strike-out 8.
int FontStyleBits(const QFont &f)
{
    // Packs the font's style into the stored bits. For example, a bold italic font gives 1 | 2 =
    // 3. ApplyStoredFont decodes the same bits, so a written style reads back unchanged.
    return (f.bold() ? 1 : 0) | (f.italic() ? 2 : 0) | (f.underline() ? 4 : 0) | (f.strikeOut() ? 8 : 0);
}

}  // namespace

// --- Start, connection -------------------------------------------------------

bool TGlobalEditorWindow::ChooseConnection(TConnection &profile)
{
    TConnectForm chooser(this);
    // A cancelled chooser returns false before any profile is read. An accepted one can still
    // return false when GetSelectedConnection yields no profile.
    if (ExecDialog(chooser) != QDialog::Accepted)
        return false;
    return chooser.GetSelectedConnection(profile);
}

// Returns false without a message when the session came up but OpenSession still reported failure,
// such as a refused login; the failed-connection message below is shown only when the session is
// not active.
bool TGlobalEditorWindow::OpenFromProfile(const TConnection &profile)
{
    // Sets the encoding, namespace, address and port (5000 for a port text
    // that is no number), opens, sets the pass-through switch from $zchset
    // and runs the login.
    bool open = false;
    {
        // The wait cursor lives only inside this block, so it is gone before the error box below
        // appears.
        TWaitCursor wait;
        open = OpenSession(m_session, profile);
    }
    // The message depends on the session being active, not on OpenSession's result.
    if (!m_session.Active()) {
        ShowError(QStringLiteral("Failed to connect to server \"") + QString::fromUtf8(m_session.ServerAddress())
                  + QStringLiteral("\".\nCheck server address and port are correct and server is running."));
        return false;
    }
    return open;
}

bool TGlobalEditorWindow::StartSession(const QString &profileName)
{
    TConnection profile;
    // A profile found under the given name skips the chooser. The user is asked only when none is
    // found, and cancelling ends start-up with false.
    if (!FindStartProfile(profileName, profile) && !ChooseConnection(profile))
        return false;
    return OpenFromProfile(profile);
}

void TGlobalEditorWindow::Reconnect()
{
    // While the session is busy, Reconnect does nothing, not even the chooser.
    if (m_session.Busy())
        return;
    TConnection profile;
    // Cancelling the chooser leaves the current session open and untouched.
    if (!ChooseConnection(profile))
        return;
    // The old session is closed under GuardHandler, as the tree commands are, before the new
    // profile is opened.
    GuardHandler([&] { m_session.SetActive(false); });
    // Once the old session is closed, a failed open ends the program rather than leaving a window
    // with no connection.
    if (!OpenFromProfile(profile))
        Terminate();
}

void TGlobalEditorWindow::Terminate()
{
    // Set before close() so Terminated() already reports it while the window closes; close() runs
    // closeEvent, which stores the settings.
    m_terminated = true;
    close();
    QCoreApplication::exit(0);
}

// --- File: settings, options, font -------------------------------------------

void TGlobalEditorWindow::ApplyStoredFont()
{
    const QFont base = font();
    QFont f = base;
    // Every default comes from the window's own font, so with nothing stored the font keeps its
    // current look.
    const int style = ReadIntSetting(QStringLiteral("FontStyle"), FontStyleBits(base));
    ReadIntSetting(QStringLiteral("FontCharSet"), 1);  // kept for the routine editor; Qt fonts have none
    f.setFamily(ReadSetting(QStringLiteral("FontName"), base.family()));
    const int size = ReadIntSetting(QStringLiteral("FontSize"), base.pointSize());
    // A stored size of zero or less keeps the base size. This includes -1, which Qt reports for a
    // font sized in pixels.
    if (size > 0)
        f.setPointSize(size);
    f.setBold(style & 1);
    f.setItalic(style & 2);
    f.setUnderline(style & 4);
    f.setStrikeOut(style & 8);
    MemoString->setFont(f);
    TreeView->setFont(f);
}

void TGlobalEditorWindow::LoadStoredSettings()
{
    m_tree.FetchTimes = ReadIntSetting(QStringLiteral("FetchTimes"), m_tree.FetchTimes);
    m_tree.MaxLen = ReadIntSetting(QStringLiteral("MaxLen"), m_tree.MaxLen);
    // The state codes are 0 normal, 1 minimized and 2 maximized, as in StoreSettings.
    const int state = isMaximized() ? 2 : isMinimized() ? 1 : 0;
    const int newState = ReadIntSetting(QStringLiteral("WindowState"), state);
    // When the window is maximized or minimized, geometry() is the current one, so the restore
    // bounds come from normalGeometry().
    const QRect normal = isMaximized() || isMinimized() ? normalGeometry() : geometry();
    const QPoint framePos = pos();
    const int left = ReadIntSetting(QStringLiteral("Left"), framePos.x());
    const int topPos = ReadIntSetting(QStringLiteral("Top"), framePos.y());
    const int width = ReadIntSetting(QStringLiteral("Width"), normal.width());
    const int height = ReadIntSetting(QStringLiteral("Height"), normal.height());
    // The bounds are those of the normal window; the state applies over them.
    if (newState == 0 && state != 0)
        showNormal();
    // Each value defaults to the current one, so the window moves or resizes only when a stored
    // value differs.
    if (left != framePos.x() || topPos != framePos.y())
        move(left, topPos);
    if (width != normal.width() || height != normal.height())
        resize(width, height);
    // Applied after the bounds. For example, with stored state 2 on a normal window, the normal
    // bounds are set first and then maximized, so restoring returns to them.
    if (newState == 2 && state != 2)
        showMaximized();
    else if (newState == 1 && state != 1)
        showMinimized();
}

void TGlobalEditorWindow::StoreSettings()
{
    WriteIntSetting(QStringLiteral("FetchTimes"), m_tree.FetchTimes);
    WriteIntSetting(QStringLiteral("MaxLen"), m_tree.MaxLen);
    WriteIntSetting(QStringLiteral("WindowState"), isMaximized() ? 2 : isMinimized() ? 1 : 0);
    const QRect normal = isMaximized() || isMinimized() ? normalGeometry() : geometry();
    // A normal window stores its frame position, matching move() in LoadStoredSettings. Otherwise
    // the x and y of normalGeometry() are stored.
    WriteIntSetting(QStringLiteral("Left"), isMaximized() || isMinimized() ? normal.x() : pos().x());
    WriteIntSetting(QStringLiteral("Top"), isMaximized() || isMinimized() ? normal.y() : pos().y());
    WriteIntSetting(QStringLiteral("Width"), normal.width());
    WriteIntSetting(QStringLiteral("Height"), normal.height());
}

void TGlobalEditorWindow::ShowDataOptions()
{
    // The dialog edits copies, so cancelling leaves the tree's limits unchanged.
    int fetchTimes = m_tree.FetchTimes;
    int maxLen = m_tree.MaxLen;
    if (EditDataOptions(fetchTimes, maxLen, this)) {
        m_tree.FetchTimes = fetchTimes;
        m_tree.MaxLen = maxLen;
    }
}

void TGlobalEditorWindow::ChooseFont()
{
    QFontDialog dialog(MemoString->font(), this);
    dialog.setWindowTitle(tr("Select Font"));
    if (ExecDialog(dialog) != QDialog::Accepted)
        return;
    const QFont f = dialog.currentFont();
    MemoString->setFont(f);
    TreeView->setFont(f);
    WriteSetting(QStringLiteral("FontName"), f.family());
    WriteIntSetting(QStringLiteral("FontStyle"), FontStyleBits(f));
    WriteIntSetting(QStringLiteral("FontSize"), f.pointSize());
    // FontCharSet is written back as its stored value, or 1 when nothing is stored.
    WriteIntSetting(QStringLiteral("FontCharSet"), ReadIntSetting(QStringLiteral("FontCharSet"), 1));
}

// --- Data --------------------------------------------------------------------

void TGlobalEditorWindow::FillNameList()
{
    // While the session is busy, the list keeps its old items.
    if (m_session.Busy())
        return;
    QStringList names;
    m_tree.ListGlobalNames(names);
    const QString text = cbGlobals->currentText();
    // Blocks the box's signals for the rest of the refill, so clearing and refilling emit no
    // change signals.
    const QSignalBlocker block(cbGlobals);
    cbGlobals->clear();
    cbGlobals->addItems(names);
    // Typed text that names no listed global gives index -1, so no item is selected. setEditText
    // then restores the text that clear() wiped.
    cbGlobals->setCurrentIndex(int(names.indexOf(text)));
    cbGlobals->setEditText(text);
}

void TGlobalEditorWindow::Reload()
{
    const QString text = cbGlobals->currentText();
    // Enter, the button, the menu and a picked list item all open whatever text the box shows.
    Run([&] { m_tree.OpenReference(text); });
}

void TGlobalEditorWindow::OpenListedName(int index)
{
    // A negative index reopens the text already in the box.
    if (index >= 0)
        cbGlobals->setEditText(cbGlobals->itemText(index));
    Reload();
}

void TGlobalEditorWindow::FetchNext()
{
    // The top visible row makes the view lay out its rows: only when it is
    // needed.
    TGlobalRow *top = m_tree.Selected() ? nullptr : TopVisibleRow();
    Run([&] { m_tree.FetchNext(top); });
}

void TGlobalEditorWindow::WriteData()
{
    // The name and value are taken from the boxes when the command runs.
    const QString name = cbGlobals->currentText();
    const QString value = MemoString->toPlainText();
    Run([&] { m_tree.WriteData(name, value); });
}

void TGlobalEditorWindow::KillData()
{
    const QString name = cbGlobals->currentText();
    Run([&] { m_tree.KillData(name); });
}

// --- Help --------------------------------------------------------------------

void TGlobalEditorWindow::ShowHelp()
{
    // An empty OpenHelp makes F1 do nothing. Whether the document opened is ignored.
    if (OpenHelp)
        OpenHelp();
}

void TGlobalEditorWindow::ShowAbout()
{
    TGlobalAboutForm about(this);
    ExecDialog(about);
}
