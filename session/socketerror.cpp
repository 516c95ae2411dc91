/*
 * Turns Windows socket error codes into readable text and raises them as ESocketError.
 * SocketCodeFromQt maps Qt socket errors onto those codes. SocketErrorText looks a code up in a
 * fixed table, and SocketErrorMessage puts the code in front of that text. RaiseSocketError throws
 * the message together with the code, so every socket failure ends in the same text form.
 */
#include "session/socketerror.h"

#include "session/oskconnect.h"


std::string SocketErrorText(int code)
{
    // Any code not listed here, 0 included, gets the default text, so the 0 that SocketCodeFromQt
    // returns for unmatched errors still reads sensibly.
    switch (code) {
    case 10004: return "Interrupted function call.";
    case 10013: return "Permission denied.";
    case 10014: return "Bad address.";
    case 10022: return "Invalid argument.";
    case 10024: return "Too many open files.";
    case 10035: return "Resource temporarily unavailable.";
    case 10036: return "Operation now in progress.";
    case 10037: return "Operation already in progress.";
    case 10038: return "Socket operation on non-socket.";
    case 10039: return "Destination address required.";
    case 10040: return "Message too long.";
    case 10041: return "Protocol wrong type for socket.";
    case 10042: return "Bad protocol option.";
    case 10043: return "Protocol not supported.";
    case 10044: return "Socket type not supported.";
    case 10045: return "Operation not supported.";
    case 10046: return "Protocol family not supported.";
    case 10047: return "Address family not supported by protocol family.";
    case 10048: return "Address already in use.";
    case 10049: return "Cannot assign requested address.";
    case 10050: return "Network is down.";
    case 10051: return "Network is unreachable.";
    case 10052: return "Network dropped connection on reset.";
    case 10053: return "Software caused connection abort.";
    case 10054: return "Connection reset by peer.";
    case 10055: return "No buffer space available.";
    case 10056: return "Socket is already connected.";
    case 10057: return "Socket is not connected.";
    case 10058: return "Cannot send after socket shutdown.";
    case 10060: return "Connection timed out.";
    // This is the only entry with two sentences, joined by a carriage return. Refused TCP and
    // local connections, a missing local server and an ssh that fails to start all report this
    // code.
    case 10061: return "Connection refused. Can't establish connection with database.\rCheck server is running.";
    case 10064: return "Host is down.";
    case 10065: return "No route to host.";
    case 10067: return "Too many processes.";
    case 10091: return "Network subsystem is unavailable.";
    case 10092: return "WINSOCK.DLL version out of range.";
    case 11001: return "Host not found.";
    case 11002: return "Non-authoritative host not found.";
    default: return "Unknown error code.";
    }
}

std::string SocketErrorMessage(int code)
{
    // For example, code 10054 gives "Windows socket error. Code 10054: Connection reset by peer.",
    // and code 0 gives "Windows socket error. Code 0: Unknown error code.".
    return "Windows socket error. Code " + std::to_string(code) + ": " + SocketErrorText(code);
}

// Each Qt error listed here gets the Windows code whose table text describes the same failure, for
// example a general NetworkError gets 10051, "Network is unreachable.".
int SocketCodeFromQt(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return 10061;
    // A remote close gets the same code that the POSIX client and the local transport use for an
    // orderly close by the peer.
    case QAbstractSocket::RemoteHostClosedError: return kPeerClosedCode;
    case QAbstractSocket::HostNotFoundError: return 11001;
    case QAbstractSocket::SocketAccessError: return 10013;
    case QAbstractSocket::SocketResourceError: return 10055;
    case QAbstractSocket::SocketTimeoutError: return 10060;
    case QAbstractSocket::DatagramTooLargeError: return 10040;
    case QAbstractSocket::NetworkError: return 10051;
    case QAbstractSocket::AddressInUseError: return 10048;
    case QAbstractSocket::SocketAddressNotAvailableError: return 10049;
    case QAbstractSocket::UnsupportedSocketOperationError: return 10045;
    case QAbstractSocket::UnfinishedSocketOperationError: return 10036;
    case QAbstractSocket::OperationError: return 10022;
    case QAbstractSocket::TemporaryError: return 10035;
    default: return 0; // proxy and unknown errors: "Unknown error code."
    }
}

void RaiseSocketError(int code)
{
    // The code is passed beside the text, so a catcher can branch on the number without parsing
    // the message.
    throw ESocketError(SocketErrorMessage(code), code);
}
