#pragma once
// The message layer: every message box, modal question and modal dialog of
// the programs goes through the one layer installed here, so tests can answer
// them and read their texts.
//
//   ShowError(tr("Routine not found."));                     // OK only
//   if (AskConfirmation(text, mbYes | mbNo) == mbYes) ...     // a question
//   if (ExecDialog(form) == QDialog::Accepted) ...            // own dialogs
//
// Programs use the QMessageBox layer (the default). Tests install a
// TScriptedMessages (scriptedmessages.h) with TScopedMessageLayer.

#include <QList>
#include <QString>
#include <exception>

class QDialog;
class QWidget;

enum TMsgIcon { miError, miWarning, miInformation, miConfirmation };

// Buttons of a message; a set is an or-combination, an answer is one of them.
enum TMsgButton {
    mbNone = 0,
    mbOK = 0x01,
    mbYes = 0x02,
    mbNo = 0x04,
    mbCancel = 0x08,
    mbYesToAll = 0x10,
    mbNoToAll = 0x20,
    mbCompare = 0x40,  // "Compare": show the two versions before deciding
};
using TMsgButtons = int;

struct TMessage {
    TMsgIcon Icon = miInformation;
    QString Caption;      // window title; empty: the application's name
    QString Text;
    TMsgButtons Buttons = mbOK;
    TMsgButton Default = mbNone;  // mbNone: the first of the set (OK, Yes, ...)
};

class TMessageLayer {
public:
    virtual ~TMessageLayer() = default;
    // Shows the message modally and returns the button chosen. Closing the box
    // without a button answers mbCancel when Cancel is offered, else mbNo
    // when No is, else mbOK.
    virtual TMsgButton Show(const TMessage &message) = 0;
    // Runs `dialog` modally and returns its result (QDialog::Accepted/Rejected).
    virtual int ExecDialog(QDialog &dialog) = 0;
};

// The real one: QMessageBox and QDialog::exec().
class TQtMessageLayer : public TMessageLayer {
public:
    TMsgButton Show(const TMessage &message) override;
    int ExecDialog(QDialog &dialog) override;
};

// The layer in use (the Qt one unless another has been installed).
TMessageLayer &Messages();
// Installs `layer` (not owned; nullptr restores the Qt one) and returns the previous.
TMessageLayer *SetMessages(TMessageLayer *layer);

// Installs a layer for the length of a scope and puts the previous one back.
class TScopedMessageLayer {
public:
    explicit TScopedMessageLayer(TMessageLayer &layer) : m_previous(SetMessages(&layer)) {}
    ~TScopedMessageLayer() { SetMessages(m_previous); }
    TScopedMessageLayer(const TScopedMessageLayer &) = delete;
    TScopedMessageLayer &operator=(const TScopedMessageLayer &) = delete;

private:
    TMessageLayer *m_previous;
};

// Shorthands on Messages(). The caption is the application's name unless given.
TMsgButton ShowMessageBox(TMsgIcon icon, const QString &text, TMsgButtons buttons = mbOK,
                          const QString &caption = QString(), TMsgButton defaultButton = mbNone);
void ShowError(const QString &text, const QString &caption = QString());
void ShowWarning(const QString &text, const QString &caption = QString());
void ShowInformation(const QString &text, const QString &caption = QString());
// A confirmation (question icon); returns the button chosen.
TMsgButton AskConfirmation(const QString &text, TMsgButtons buttons = mbYes | mbNo,
                           const QString &caption = QString(), TMsgButton defaultButton = mbNone);
// Runs a modal dialog through the layer.
int ExecDialog(QDialog &dialog);

// The standard message for an exception that reached the top of an event
// handler: its text as an error box. The session's errors (EMConnectError,
// ESocketError) and any std::exception show their what() text; anything else
// "Unknown error.".
void ShowException(const std::exception &error);
void ShowCurrentException();  // call inside a catch (...) block

// Runs `handler` and shows any exception it throws with ShowException: the
// wiring point for event handlers that let errors reach "the framework".
template <class F>
void GuardHandler(F &&handler)
{
    try {
        handler();
    } catch (...) {
        ShowCurrentException();
    }
}
