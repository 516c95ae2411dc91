#pragma once
// TRoutineDocumentManager: owns the open routine documents and runs the
// commands on them that talk to the server: new, open, find, read again,
// save, save all, close, close all and the check for changes on the server.
//
// It needs no window. What a command leaves to the user or to the window
// around it (naming a new routine, choosing a directory, the local history
// copy, compile on save, showing the document asked about, comparing with
// the server, the timer bracket) goes through TDocumentChoices; questions go
// through the message layer. Views follow the signals: documentAdded when a
// document opens (before its text is read), documentClosing before it goes.

#include "routine-editor/routinedocument.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class TOskConnect;

// A document's lines as the local UTF-8 bytes the routine core reads and writes.
QList<QByteArray> LinesAsBytes(const QStringList &lines);

// The commands that name a routine; each has its own texts in the naming dialog.
enum class TNaming { Save, SaveAs, SaveAll, Close, CloseAll };

class TDocumentChoices {
public:
    virtual ~TDocumentChoices() = default;
    // A counted bracket around every command that talks to the server.
    virtual void SuspendTimers() {}
    virtual void RestoreTimers() {}
    // Gives an unnamed document its name, type and location (the Save As
    // dialog) for `command`; false when the user gave up.
    virtual bool NameDocument(TRoutineDocument &, TNaming) { return false; }
    // A source directory for the document's file; empty when the user gave up.
    virtual QString ChooseDirectory(const TRoutineDocument &) { return {}; }
    // A save turns to the document (the window takes its type as the one
    // its dialogs preselect).
    virtual void Saving(TRoutineDocument &) {}
    // Just before the document's text replaces the server's file, and after.
    virtual void BeforeWrite(TRoutineDocument &) {}
    virtual void Written(TRoutineDocument &) {}
    // The server's text is about to replace the document's (the change
    // check's "Yes"): the window keeps the document's text first.
    virtual void BeforeReload(TRoutineDocument &) {}
    // The user closes the document (the recently-used list takes its name).
    virtual void Closing(TRoutineDocument &) {}
    // The user is about to be asked about the document: show it.
    virtual void ShowDocument(TRoutineDocument &) {}
    // "Compare" answered to the change check; `stamp` is the server file's.
    virtual void CompareWithServer(TRoutineDocument &, const QString & /*stamp*/) {}
};

class TRoutineDocumentManager : public QObject {
    Q_OBJECT
public:
    explicit TRoutineDocumentManager(TOskConnect &session, QObject *parent = nullptr);
    ~TRoutineDocumentManager() override;

    // nullptr: no choices (nothing is named, no directory chosen).
    void SetChoices(std::unique_ptr<TDocumentChoices> choices);
    TOskConnect &Session() const { return m_session; }

    // The open documents, oldest first.
    const QList<TRoutineDocument *> &Documents() const { return m_documents; }
    // The first document whose name equals `name` exactly, or nullptr.
    TRoutineDocument *Find(const QString &name) const;

    // An empty unnamed document.
    TRoutineDocument *New();
    // A document for a routine not yet on the server: named, typed, located in
    // the session's namespace, and modified.
    TRoutineDocument *NewNamed(const QString &name, const QString &type);
    // The routine's document: the open one of that name as it is, or a new one
    // read from the server; nullptr when the server has no such routine.
    TRoutineDocument *Open(const QString &name, const QString &type);
    // Reads the document's text again from its location (not modified after).
    void Read(TRoutineDocument &document);

    // Writes the text to its directory (chosen first when the location is no
    // directory); false when the directory choice was abandoned.
    bool Write(TRoutineDocument &document);
    // Names an unnamed document first, then writes it.
    bool Save(TRoutineDocument &document);
    // Writes every document changed here or on the server, naming unnamed
    // ones; false at the first one abandoned.
    bool SaveAll();
    // Closes the document, asking first when it was modified ("Yes" saves,
    // "No" drops the changes, "Cancel" keeps it open); false when it stays.
    bool Close(TRoutineDocument &document);
    // Closes every document the same way; false at the first one that stays.
    bool CloseAll();
    // Asks about every document whose file changed on the server since it was
    // read or written: reload, keep, compare, or stop asking. The question's
    // default (Enter) keeps the text; a reload keeps the replaced text first.
    void CheckForChanges();
    // Takes the document out without asking (its view is gone).
    void Remove(TRoutineDocument &document);

    // Whether a command since the last call gave a document another name,
    // type or location (the routine list needs a reload).
    bool TakeNamesChanged();

signals:
    void documentAdded(TRoutineDocument *document);
    void documentClosing(TRoutineDocument *document);

private:
    QString NameSpaceUpper() const;
    TRoutineDocument *Add();
    bool NameIfNeeded(TRoutineDocument &document, TNaming command);
    bool SaveBeforeClose(TRoutineDocument &document, TNaming command);
    void Drop(TRoutineDocument &document);

    TOskConnect &m_session;
    std::unique_ptr<TDocumentChoices> m_choices;
    QList<TRoutineDocument *> m_documents;
    bool m_namesChanged = false;
};
