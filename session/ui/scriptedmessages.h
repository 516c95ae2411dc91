#pragma once
// A message layer for tests: it records every message and dialog and answers
// from a script.
//
// Messages with a single button (OK boxes) are answered with that button and
// need no script. Every other message (a question) and every modal dialog takes
// the next scripted entry; a question or dialog that finds none, an entry of the
// wrong kind, or an answer that is not one of the message's buttons is a
// failure: it is recorded, reported through OnFailure and answered with Cancel
// (or No, or the first button) / QDialog::Rejected. Entries left over when the
// layer is destroyed are reported the same way.
//
// OnFailure defaults to qFatal, which stops the test program with the text; a
// GoogleTest suite sets it to ADD_FAILURE so the test fails and goes on:
//   messages.OnFailure = [](const QString &s) { ADD_FAILURE() << s.toStdString(); };

#include "session/ui/messages.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>

class TScriptedMessages : public TMessageLayer {
public:
    using DialogScript = std::function<int(QDialog &)>;

    TScriptedMessages();
    ~TScriptedMessages() override;

    // The next question is answered with `answer`.
    void Answer(TMsgButton answer);
    // The next modal dialog is handed to `script` instead of being run; its
    // result is the dialog's result. The script may fill the dialog's fields and
    // call its slots (accept() included) before returning.
    void OnDialog(DialogScript script);

    // Everything shown so far, in order.
    const QList<TMessage> &Shown() const { return m_shown; }
    QStringList Texts() const;
    // Number of dialogs run.
    int DialogCount() const { return m_dialogs; }
    // Failures so far (unscripted questions, ...).
    const QStringList &Failures() const { return m_failures; }
    // Scripted entries not used yet.
    int Pending() const { return int(m_script.size()); }
    void Clear();

    std::function<void(const QString &)> OnFailure;

    TMsgButton Show(const TMessage &message) override;
    int ExecDialog(QDialog &dialog) override;

private:
    struct Entry {
        bool isDialog = false;
        TMsgButton answer = mbNone;
        DialogScript script;
    };
    void Fail(const QString &text);

    std::deque<Entry> m_script;
    QList<TMessage> m_shown;
    QStringList m_failures;
    int m_dialogs = 0;
};
