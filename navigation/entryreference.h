#pragma once
// Entry references in M code: the LABEL+N^ROUTINE forms that DO, GOTO, JOB,
// ZBREAK, $TEXT and extrinsic functions ($$LABEL^ROUTINE) name, found in a
// line with the M tokenizer (so comments and strings never count), and their
// resolution to a routine and a line.
//
// Texts are byte strings; the reference characters are ASCII, so a line may
// be in the server's encoding or local UTF-8. Routine lines here are local
// text, as the routine core reads them. A host that only has an editor line
// and a caret uses the QString overload of EntryReferenceAt.
//
// What a host provides for "go to definition":
//   1. the line under the caret and the caret column -> EntryReferenceAt;
//   2. the name and lines of the routine the caret is in (a reference
//      without "^ROUTINE" stays in it) and the session -> ResolveOnServer;
//   3. on success it opens TEntryTarget::Routine and puts the caret on
//      TEntryTarget::Line (1-based); otherwise it shows
//      UnresolvedMessage(reference, target), which names the missing part.

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class TOskConnect;
class TGTMTokenizer;

struct TEntryReference {
    QByteArray Label;        // empty: "^ROUTINE" or "+N^ROUTINE"
    int Offset = 0;          // the N of "+N"
    bool HasOffset = false;
    QByteArray Routine;      // empty: the routine the reference is written in
    bool Extrinsic = false;  // written "$$..."

    // The reference as M writes it: "$$LABEL^ROUTINE", "LABEL+2^ROUTINE", "^ROUTINE".
    QByteArray Text() const;
    bool operator==(const TEntryReference &) const = default;
};

// A typed reference: "$$"? LABEL? ("+" N)? ("^" ROUTINE)?, with at least a
// label, an offset or a routine. Labels and routine names are "%" or a
// letter or digit followed by letters and digits; an extrinsic takes no
// offset. Blanks around the text are ignored. std::nullopt when it is not one.
std::optional<TEntryReference> ParseEntryReference(const QByteArray &text);

// One entry reference found in a line: its bytes [Start, End) and what it says.
struct TFoundReference {
    int Start = 0;
    int End = 0;
    TEntryReference Reference;
};

// Finds the entry references of M lines. Holds one tokenizer, so a caller
// that scans many lines makes one scanner.
class TEntryReferenceScanner {
public:
    TEntryReferenceScanner();
    ~TEntryReferenceScanner();
    TEntryReferenceScanner(const TEntryReferenceScanner &) = delete;
    TEntryReferenceScanner &operator=(const TEntryReferenceScanner &) = delete;

    // Every entry reference of `line`, left to right: the arguments of DO,
    // GOTO, JOB and ZBREAK (any abbreviation, any case, with postconditions
    // and dot levels), the first argument of $TEXT/$T, and every extrinsic
    // function ($$...). Global references (S X=^G), names in comments and in
    // strings, and indirect arguments (D @X) are not entry references.
    std::vector<TFoundReference> References(const QByteArray &line);

private:
    std::unique_ptr<TGTMTokenizer> m_tokenizer;
};

// The entry reference the caret stands on or touches (0-based `column`
// between characters; the reference's last character is touched from its
// right), or std::nullopt.
std::optional<TEntryReference> EntryReferenceAt(const QByteArray &line, int column);
// The same for an editor line, the column counted in QString characters.
std::optional<TEntryReference> EntryReferenceAt(const QString &line, int column);

// Which part of a reference did not resolve.
enum class TMissingPart {
    None,
    Routine,  // no routine named (and none to stay in), or not on the server
    Label,    // the routine has no line with that label
    Offset,   // the label + offset lies past the routine's end
};

struct TEntryTarget {
    QByteArray Routine;  // the routine the reference leads to
    int Line = 0;        // 1-based; 0 when unresolved
    QByteArray Text;     // that line's text (local text)
    TMissingPart Missing = TMissingPart::None;
    bool Resolved() const { return Missing == TMissingPart::None; }
};

// Resolves `reference` in the text of `routine` (its lines as the editor
// splits them). A label goes to its first line (exact case) plus the
// offset, as the label box does; "^ROUTINE" and "+0^ROUTINE" go to the first
// line, "+N^ROUTINE" to line N. An empty `routine` (a reference without
// "^ROUTINE" and nowhere to stay) is a missing routine.
TEntryTarget ResolveInLines(const TEntryReference &reference, const QByteArray &routine,
                            const QList<QByteArray> &lines);

// Resolves against the server: a reference without "^ROUTINE" (or naming
// `currentRoutine`) uses `currentLines` (the editor's own text, local); any
// other routine is read from the server with the routine core's reader. A routine name GT.M refuses, or one the
// server does not have, is a missing routine; no request is sent for it.
TEntryTarget ResolveOnServer(TOskConnect &session, const TEntryReference &reference,
                             const QByteArray &currentRoutine, const QList<QByteArray> &currentLines);

// The message for an unresolved target, naming the missing part:
//   No routine in "TOTAL".
//   Routine "NOSUCH" not found.
//   Label "NOSUCH" not found in DEMO.
//   "TOTAL+50^DEMO" is past the end of DEMO.
QString UnresolvedMessage(const TEntryReference &reference, const TEntryTarget &target);
