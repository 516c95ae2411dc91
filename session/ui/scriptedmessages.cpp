/*
 * Implements the test message layer. Answer and OnDialog add entries to one shared first-in,
 * first-out script, and Show and ExecDialog take them from the front, so questions and dialogs
 * must be scripted in the exact order the code under test raises them. Every message is recorded
 * before anything else is decided, so Shown and Texts include it even when it fails. Each failure
 * goes through Fail, which records it and then calls OnFailure. The destructor reports any entries
 * left unused.
 */
#include "session/ui/scriptedmessages.h"

#include <QtGlobal>

namespace {

// Gives the label used in failure texts. A value that is not exactly one known button, such as an
// or-combination, falls through to "?".
QString ButtonName(TMsgButton b)
{
    switch (b) {
    case mbNone: return QStringLiteral("none");
    case mbOK: return QStringLiteral("OK");
    case mbYes: return QStringLiteral("Yes");
    case mbNo: return QStringLiteral("No");
    case mbCancel: return QStringLiteral("Cancel");
    case mbYesToAll: return QStringLiteral("Yes to all");
    case mbNoToAll: return QStringLiteral("No to all");
    case mbCompare: return QStringLiteral("Compare");
    }
    return QStringLiteral("?");
}

// True when exactly one bit is set, because buttons & (buttons - 1) clears the lowest set bit. For
// mbOK|mbNo (0x05) that leaves 0x04, so the result is false; for mbOK (0x01) it leaves 0, so the
// result is true.
bool IsSingleButton(TMsgButtons buttons) { return buttons != 0 && (buttons & (buttons - 1)) == 0; }

// Picks the answer a box closed without a button gets: Cancel, then No, then the lowest set bit
// from mbOK upward. For mbYes|mbCompare (0x42) that gives mbYes. A set with none of the known bits
// gives mbOK.
TMsgButton FallbackAnswer(TMsgButtons buttons)
{
    if (buttons & mbCancel)
        return mbCancel;
    if (buttons & mbNo)
        return mbNo;
    for (int b = mbOK; b <= mbCompare; b <<= 1)
        if (buttons & b)
            return TMsgButton(b);
    return mbOK;
}

}  // namespace

// By default any failure ends the test program through qFatal with the failure text.
TScriptedMessages::TScriptedMessages()
    : OnFailure([](const QString &text) { qFatal("%s", qPrintable(text)); })
{
}

TScriptedMessages::~TScriptedMessages()
{
    // Leftover entries mean more was scripted than the code asked for. With the default handler,
    // this stops the program while the layer is destroyed.
    if (!m_script.empty())
        Fail(QStringLiteral("%1 scripted answer(s) were not used").arg(m_script.size()));
}

void TScriptedMessages::Answer(TMsgButton answer)
{
    Entry e;
    e.answer = answer;
    m_script.push_back(std::move(e));
}

void TScriptedMessages::OnDialog(DialogScript script)
{
    Entry e;
    e.isDialog = true;
    e.script = std::move(script);
    m_script.push_back(std::move(e));
}

QStringList TScriptedMessages::Texts() const
{
    QStringList texts;
    for (const TMessage &m : m_shown)
        texts << m.Text;
    return texts;
}

void TScriptedMessages::Clear()
{
    m_script.clear();
    m_shown.clear();
    m_failures.clear();
    m_dialogs = 0;
}

void TScriptedMessages::Fail(const QString &text)
{
    m_failures << text;
    if (OnFailure)
        OnFailure(text);
}

TMsgButton TScriptedMessages::Show(const TMessage &message)
{
    m_shown << message;
    // An empty button set counts as OK alone, so it is answered without taking a script entry.
    const TMsgButtons buttons = message.Buttons ? message.Buttons : int(mbOK);
    if (IsSingleButton(buttons))
        return TMsgButton(buttons);
    // A dialog entry at the front is not taken here. It stays for the next ExecDialog, and the
    // question gets the fallback answer.
    if (m_script.empty() || m_script.front().isDialog) {
        Fail(QStringLiteral("unscripted question: \"%1\"").arg(message.Text));
        return FallbackAnswer(buttons);
    }
    const TMsgButton answer = m_script.front().answer;
    m_script.pop_front();
    // The entry has already been removed, so a wrong answer still uses up its place in the script.
    if (!(buttons & answer)) {
        Fail(QStringLiteral("scripted answer %1 is not a button of \"%2\"").arg(ButtonName(answer), message.Text));
        return FallbackAnswer(buttons);
    }
    return answer;
}

int TScriptedMessages::ExecDialog(QDialog &dialog)
{
    ++m_dialogs;
    // The dialog counter has already been raised, so DialogCount includes unscripted dialogs too.
    if (m_script.empty() || !m_script.front().isDialog) {
        Fail(QStringLiteral("unscripted dialog \"%1\"").arg(dialog.windowTitle()));
        return QDialog::Rejected;
    }
    DialogScript script = std::move(m_script.front().script);
    m_script.pop_front();
    // The dialog is shown (not run modally) so its show handling happens as
    // it would in exec(); the script then plays the user.
    dialog.setResult(QDialog::Rejected);
    dialog.show();
    const int result = script(dialog);
    dialog.hide();
    return result;
}
