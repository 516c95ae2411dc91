#pragma once
// Socket error codes and their texts. The session reports socket failures
// with the Windows socket codes its users know ("Windows socket error. Code
// 10061: ..."); errno and getaddrinfo codes of this platform are mapped onto
// them here.

#include <string>

// Text for a Windows socket code ("Connection reset by peer."); "Unknown error
// code." for any code outside the table.
std::string SocketErrorText(int code);

// "Windows socket error. Code %d: %s".
std::string SocketErrorMessage(int code);

// Windows socket code for a POSIX errno value. Values without a counterpart
// are returned unchanged (and so read as "Unknown error code.").
int SocketCodeFromErrno(int err);

// Windows socket code for a getaddrinfo() result (EAI_*).
int SocketCodeFromResolver(int gaiError, int savedErrno);

// The code used when the peer closes the connection in an orderly way while a
// reply is still awaited: 10054, "Connection reset by peer.".
constexpr int kPeerClosedCode = 10054;

// Raises ESocketError with SocketErrorMessage(code).
[[noreturn]] void RaiseSocketError(int code);
