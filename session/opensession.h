#pragma once
// Opening a session from a connection profile: the sequence both programs run
// at start and on reconnect. The owners show their own messages.

#include "session/connection.h"

#include <QString>

class TOskConnect;

// The TCP port of a profile's port text: the text read as a decimal integer,
// or 5000 when it is not one or is no valid port (1..65535).
int PortFromText(const QString &portText);

// Sets ConnectionEncoding from the profile, the session's NameSpace, address
// and port, activates it, evaluates $zchset to set PassThroughText (true when
// the server's character set is not "M") and runs CheckLogin. Returns whether
// the session is open at the end. Never throws: a session that cannot be
// opened, or whose $zchset request fails, is left inactive.
bool OpenSession(TOskConnect &session, const TConnection &profile);

// The same sequence for a caller that reports failures itself (osk): false,
// with the session inactive, when it could not be activated (OpenError says
// why); an error of a request after that (the $zchset question) is thrown as
// the session throws it, with the session closed.
bool OpenSessionOrThrow(TOskConnect &session, const TConnection &profile);

// The server's character-set mode, asked on an open session: sets
// PassThroughText (true when $zchset is not "M"). Throws what the session throws.
void ReadServerCharacterSet(TOskConnect &session);

// The login step after a session has been opened. It accepts at once: it shows
// nothing, sends nothing and returns true.
bool CheckLogin(TOskConnect &session, const QString &database);
