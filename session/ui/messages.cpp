/*
 * Sends every message box and modal dialog through a replaceable TMessageLayer. Messages() returns
 * the layer set by SetMessages, or the built-in Qt layer when none is set. The Qt layer turns a
 * TMessage into a QMessageBox: it maps the program's button flags to Qt standard buttons through
 * kButtons, chooses the default and escape buttons, and translates the click back into a flag.
 * ShowError, ShowWarning, ShowInformation, AskConfirmation and ExecDialog fill a TMessage or
 * prepare a dialog and hand it to the current layer.
 */
#include "session/ui/messages.h"

#include "session/ui/accessiblenames.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>

namespace {

TQtMessageLayer g_qtLayer;
TMessageLayer *g_layer = nullptr;

struct ButtonMap {
    TMsgButton ours;
    QMessageBox::StandardButton qt;
};
// The table's order is the order in which buttons are added, and also FirstButton's priority: OK,
// Yes, No, Cancel, YesToAll, NoToAll.
const ButtonMap kButtons[] = {
    {mbOK, QMessageBox::Ok},         {mbYes, QMessageBox::Yes},           {mbNo, QMessageBox::No},
    {mbCancel, QMessageBox::Cancel}, {mbYesToAll, QMessageBox::YesToAll}, {mbNoToAll, QMessageBox::NoToAll},
};

TMsgButton FirstButton(TMsgButtons buttons)
{
    for (const ButtonMap &b : kButtons)
        if (buttons & b.ours)
            return b.ours;
    // If none of the table's flags is set, the answer is OK.
    return mbOK;
}

QString CaptionOf(const TMessage &message)
{
    if (!message.Caption.isEmpty())
        return message.Caption;
    const QString app = QApplication::applicationDisplayName();
    // With no caption given, the application's display name is used, or its plain name when the
    // display name is empty.
    return app.isEmpty() ? QApplication::applicationName() : app;
}

}  // namespace

TMsgButton TQtMessageLayer::Show(const TMessage &message)
{
    QMessageBox::Icon icon = QMessageBox::Information;
    switch (message.Icon) {
    case miError: icon = QMessageBox::Critical; break;
    case miWarning: icon = QMessageBox::Warning; break;
    case miInformation: icon = QMessageBox::Information; break;
    case miConfirmation: icon = QMessageBox::Question; break;
    }
    // A zero set of buttons means OK alone.
    TMsgButtons buttons = message.Buttons ? message.Buttons : int(mbOK);
    // The active window is the parent, so the box is modal to it.
    QMessageBox box(icon, CaptionOf(message), message.Text, QMessageBox::NoButton, QApplication::activeWindow());
    for (const ButtonMap &b : kButtons)
        if (buttons & b.ours)
            box.addButton(b.qt);
    // "Compare" has no standard button: it is an action beside the answers.
    QPushButton *compare = (buttons & mbCompare)
        ? box.addButton(QApplication::translate("TQtMessageLayer", "Compare"), QMessageBox::ActionRole)
        : nullptr;
    // The requested default counts only if it is among the shown buttons. Example: Yes|No with
    // Default mbCancel gives Yes, the first in table order.
    const TMsgButton def = message.Default != mbNone && (buttons & message.Default) ? message.Default
                                                                                      : FirstButton(buttons);
    for (const ButtonMap &b : kButtons)
        if (b.ours == def)
            box.setDefaultButton(b.qt);
    // Escape and the close box: Cancel, else No, else OK.
    const TMsgButton escape = (buttons & mbCancel) ? mbCancel : (buttons & mbNo) ? mbNo : FirstButton(buttons);
    for (const ButtonMap &b : kButtons)
        if (b.ours == escape)
            box.setEscapeButton(b.qt);
    box.exec();
    // Compare is checked first because it has no standard button, so the mapping below could not
    // recognise it.
    if (compare && box.clickedButton() == compare)
        return mbCompare;
    const QMessageBox::StandardButton clicked = box.standardButton(box.clickedButton());
    for (const ButtonMap &b : kButtons)
        if (b.qt == clicked && (buttons & b.ours))
            return b.ours;
    // A click that maps to none of the requested buttons returns the escape answer.
    return escape;
}

int TQtMessageLayer::ExecDialog(QDialog &dialog) { return dialog.exec(); }

TMessageLayer &Messages() { return g_layer ? *g_layer : g_qtLayer; }

TMessageLayer *SetMessages(TMessageLayer *layer)
{
    // Returns the previous layer so the caller can put it back; passing nullptr returns to the Qt
    // layer.
    TMessageLayer *previous = g_layer;
    g_layer = layer;
    return previous;
}

TMsgButton ShowMessageBox(TMsgIcon icon, const QString &text, TMsgButtons buttons, const QString &caption,
                          TMsgButton defaultButton)
{
    TMessage message;
    message.Icon = icon;
    message.Text = text;
    message.Buttons = buttons;
    message.Caption = caption;
    message.Default = defaultButton;
    return Messages().Show(message);
}

void ShowError(const QString &text, const QString &caption) { ShowMessageBox(miError, text, mbOK, caption); }
void ShowWarning(const QString &text, const QString &caption) { ShowMessageBox(miWarning, text, mbOK, caption); }
void ShowInformation(const QString &text, const QString &caption)
{
    ShowMessageBox(miInformation, text, mbOK, caption);
}

TMsgButton AskConfirmation(const QString &text, TMsgButtons buttons, const QString &caption,
                           TMsgButton defaultButton)
{
    return ShowMessageBox(miConfirmation, text, buttons, caption, defaultButton);
}

int ExecDialog(QDialog &dialog)
{
    // Controls added after a dialog's constructor (pages, rows) are named here.
    PrepareDialogForAssistiveTools(dialog);
    return Messages().ExecDialog(dialog);
}

void ShowException(const std::exception &error)
{
    // what() of the session's errors is their message; other texts are
    // shown as they come (UTF-8).
    ShowError(QString::fromUtf8(error.what()));
}

void ShowCurrentException()
{
    try {
        // Rethrows the exception currently being handled. Call this only inside a catch block,
        // because with no active exception the rethrow calls std::terminate.
        throw;
    } catch (const std::exception &error) {
        ShowException(error);
    } catch (...) {
        ShowError(QStringLiteral("Unknown error."));
    }
}
