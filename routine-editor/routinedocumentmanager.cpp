/*
 * Owns the open TRoutineDocuments and runs the server side of opening, reading, writing, saving,
 * closing and change checking, leaving dialogs and window work to a TDocumentChoices object (a
 * default instance until SetChoices replaces it). Documents are created by Add and announced with
 * documentAdded. Drop announces documentClosing while the document is still listed, then removes
 * it and deletes it later. Each command suspends timers through the choices for its duration.
 * m_namesChanged records that naming a document changed it, and TakeNamesChanged reads and clears
 * the flag.
 */
#include "routine-editor/routinedocumentmanager.h"

#include "routine-core/routinefiles.h"
#include "session/oskconnect.h"
#include "session/ui/messages.h"
#include "session/ui/waitscope.h"

namespace {

QByteArray Bytes(const QString &text) { return text.toUtf8(); }

QStringList LinesAsText(const QList<QByteArray> &lines)
{
    QStringList out;
    out.reserve(lines.size());
    for (const QByteArray &l : lines)
        out.append(QString::fromUtf8(l));
    return out;
}

const QString kSaveQuestion = QStringLiteral("Routine text has been changed. Save routine?");

}  // namespace

// Used to hand a document's lines to WriteRoutineText as UTF-8.
QList<QByteArray> LinesAsBytes(const QStringList &lines)
{
    QList<QByteArray> out;
    out.reserve(lines.size());
    for (const QString &l : lines)
        out.append(l.toUtf8());
    return out;
}

TRoutineDocumentManager::TRoutineDocumentManager(TOskConnect &session, QObject *parent)
    : QObject(parent), m_session(session), m_choices(std::make_unique<TDocumentChoices>())
{
}

TRoutineDocumentManager::~TRoutineDocumentManager() = default;

void TRoutineDocumentManager::SetChoices(std::unique_ptr<TDocumentChoices> choices)
{
    // A null argument installs a default instance, so m_choices is never null.
    m_choices = choices ? std::move(choices) : std::make_unique<TDocumentChoices>();
}

QString TRoutineDocumentManager::NameSpaceUpper() const
{
    return QString::fromUtf8(m_session.NameSpace()).toUpper();
}

TRoutineDocument *TRoutineDocumentManager::Find(const QString &name) const
{
    // The first document with exactly this name, whatever its type.
    for (TRoutineDocument *d : m_documents)
        if (d->Name() == name)
            return d;
    return nullptr;
}

TRoutineDocument *TRoutineDocumentManager::Add()
{
    auto *document = new TRoutineDocument(this);
    m_documents.append(document);
    emit documentAdded(document);
    return document;
}

TRoutineDocument *TRoutineDocumentManager::New() { return Add(); }

TRoutineDocument *TRoutineDocumentManager::NewNamed(const QString &name, const QString &type)
{
    // The namespace location is not a directory, so the first Write asks for one; the document
    // starts modified, so closing it asks to save.
    const QString location = NameSpaceUpper();
    TRoutineDocument *document = Add();
    document->Rename(name, type, location);
    document->SetModified(true);
    return document;
}

TRoutineDocument *TRoutineDocumentManager::Open(const QString &name, const QString &type)
{
    // An open document with the same name is returned even if the type differs.
    if (TRoutineDocument *open = Find(name))
        return open;
    TTimerSuspension timers(*m_choices);
    // A routine missing on the server returns nullptr without adding a document.
    if (!RoutineExists(m_session, Bytes(name)))
        return nullptr;
    TRoutineDocument *document = Add();
    try {
        document->Rename(name, type, QString::fromUtf8(GetRoutineDirectory(m_session, Bytes(name))));
        Read(*document);
    } catch (...) {
        // A document whose text was not read must not stay: saving it would
        // replace the routine with an empty or partial text.
        Drop(*document);
        throw;
    }
    return document;
}

void TRoutineDocumentManager::Read(TRoutineDocument &document)
{
    TTimerSuspension timers(*m_choices);
    TWaitCursor cursor;
    const TRoutineText text = ReadRoutineSource(m_session, Bytes(document.Name()), Bytes(document.Location()));
    document.SetLines(LinesAsText(text.Lines));
    // A failed stamp query keeps the stamp the document had.
    document.MarkReloaded(text.Stamp.isEmpty() ? document.ModStamp() : QString::fromUtf8(text.Stamp));
    // A location is replaced only when the document had no directory and the read reported one.
    if (!IsDirectoryLocation(Bytes(document.Location())) && IsDirectoryLocation(text.Location))
        document.SetLocation(QString::fromUtf8(text.Location));
}

bool TRoutineDocumentManager::Write(TRoutineDocument &document)
{
    TTimerSuspension timers(*m_choices);
    TWaitCursor cursor;
    // Saving runs before the directory question, so the host's current type is updated even if the
    // question is then cancelled.
    m_choices->Saving(document);
    // A namespace or an empty location is no place for a file: ask.
    if (!IsDirectoryLocation(Bytes(document.Location()))) {
        const QString directory = m_choices->ChooseDirectory(document);
        // A cancelled choice returns false, and the document stays modified.
        if (!IsDirectoryLocation(Bytes(directory)))
            return false;
        document.SetLocation(directory);
    }
    m_choices->BeforeWrite(document);
    const QByteArray stamp = WriteRoutineText(m_session, Bytes(document.Name()), Bytes(document.Location()),
                                              LinesAsBytes(document.Lines()));
    document.MarkSaved(QString::fromUtf8(stamp));
    m_choices->Written(document);
    return true;
}

bool TRoutineDocumentManager::NameIfNeeded(TRoutineDocument &document, TNaming command)
{
    // Named documents pass straight through.
    if (!document.Name().isEmpty())
        return true;
    const QString before = document.Name() + QLatin1Char('\n') + document.Type() + QLatin1Char('\n') + document.Location();
    if (!m_choices->NameDocument(document, command))
        return false;
    // The flag is set only when name, type or location differ after a naming that was accepted.
    if (before != document.Name() + QLatin1Char('\n') + document.Type() + QLatin1Char('\n') + document.Location())
        m_namesChanged = true;
    return true;
}

bool TRoutineDocumentManager::Save(TRoutineDocument &document)
{
    TTimerSuspension timers(*m_choices);
    return NameIfNeeded(document, TNaming::Save) && Write(document);
}

bool TRoutineDocumentManager::SaveAll()
{
    TTimerSuspension timers(*m_choices);
    // Iterates over a copy, because naming and writing go through callbacks that can change the
    // list.
    for (TRoutineDocument *document : QList<TRoutineDocument *>(m_documents)) {
        if (document->Name().isEmpty()) {
            if (!NameIfNeeded(*document, TNaming::SaveAll) || !Write(*document))
                return false;
            continue;
        }
        m_choices->Saving(*document);
        const QString stamp =
            QString::fromUtf8(GetModStamp(m_session, Bytes(document->Name()), Bytes(document->Location())));
        // A named document is written when it is modified or when the server's stamp differs from
        // its own. The first failure stops the loop, and earlier writes remain.
        if (document->IsModified() || stamp != document->ModStamp()) {
            if (!Write(*document))
                return false;
        } else {
            document->MarkSaved(document->ModStamp());  // the server holds this text
        }
    }
    return true;
}

bool TRoutineDocumentManager::SaveBeforeClose(TRoutineDocument &document, TNaming command)
{
    if (!document.IsModified())
        return true;
    m_choices->ShowDocument(document);
    const TMsgButton answer = AskConfirmation(kSaveQuestion, mbYes | mbNo | mbCancel);
    // No discards the change flag, so the document closes without writing.
    if (answer == mbNo) {
        document.SetModified(false);
        return true;
    }
    if (answer == mbYes)
        return NameIfNeeded(document, command) && Write(document);
    // Cancel, or any answer other than Yes or No, stops the close.
    return false;
}

bool TRoutineDocumentManager::Close(TRoutineDocument &document)
{
    TTimerSuspension timers(*m_choices);
    if (!SaveBeforeClose(document, TNaming::Close))
        return false;
    m_choices->Closing(document);
    Drop(document);
    return true;
}

bool TRoutineDocumentManager::CloseAll()
{
    TTimerSuspension timers(*m_choices);
    // The first cancelled save stops the loop, and documents already closed stay closed.
    for (TRoutineDocument *document : QList<TRoutineDocument *>(m_documents)) {
        if (!SaveBeforeClose(*document, TNaming::CloseAll))
            return false;
        m_choices->Closing(*document);
        Drop(*document);
    }
    return true;
}

void TRoutineDocumentManager::CheckForChanges()
{
    TTimerSuspension timers(*m_choices);
    for (TRoutineDocument *document : QList<TRoutineDocument *>(m_documents)) {
        // The copy and the contains check allow callbacks (compare, reload) to close documents
        // during the loop. Unnamed or unstamped documents are never checked.
        if (!m_documents.contains(document) || document->Name().isEmpty() || document->ModStamp().isEmpty())
            continue;
        const QByteArray s = GetModStamp(m_session, Bytes(document->Name()), Bytes(document->Location()));
        // A failed reading (file gone, stat error) asks nothing.
        if (!IsValidModStamp(s) || QString::fromUtf8(s) == document->ModStamp())
            continue;
        const QString stamp = QString::fromUtf8(s);
        const TMsgButton answer =
            AskConfirmation(QStringLiteral("Routine \"") + document->Name()
                                + QStringLiteral("\" has been changed.\nReload from database?"),
                            mbYes | mbNo | mbCompare | mbCancel, QString(), mbNo);
        // Compare leaves the stamp unchanged, so the same change is asked about again on the next
        // check.
        if (answer == mbCompare) {
            m_choices->CompareWithServer(*document, stamp);
            continue;
        }
        if (answer == mbYes) {
            m_choices->ShowDocument(*document);
            if (document->ModStamp() != stamp) {
                m_choices->BeforeReload(*document);
                Read(*document);
            }
            document->SetModStamp(stamp);
        } else {
            // No adopts the new stamp, so the user is not asked again until the file changes
            // again; Cancel adopts it too and stops checking the remaining documents.
            document->SetModStamp(stamp);
            if (answer != mbNo)
                break;
        }
    }
}

void TRoutineDocumentManager::Drop(TRoutineDocument &document)
{
    // A document not in the list, for example one already dropped, is ignored.
    if (!m_documents.contains(&document))
        return;
    emit documentClosing(&document);
    Remove(document);
}

void TRoutineDocumentManager::Remove(TRoutineDocument &document)
{
    // deleteLater keeps the object alive until control returns to the event loop, so handlers
    // still holding the pointer can use it.
    if (m_documents.removeOne(&document))
        document.deleteLater();
}

bool TRoutineDocumentManager::TakeNamesChanged()
{
    const bool changed = m_namesChanged;
    m_namesChanged = false;
    return changed;
}
