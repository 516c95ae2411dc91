#pragma once
// Socket error codes and their texts. The session reports socket failures
// with the Windows socket codes its users know ("Windows socket error. Code
// 10061: ..."); the errors of Qt's socket layer are mapped onto them here.

#include <QAbstractSocket>

#include <string>

// Text for a Windows socket code ("Connection reset by peer."); "Unknown error
// code." for any code outside the table.
std::string SocketErrorText(int code);

// "Windows socket error. Code %d: %s".
std::string SocketErrorMessage(int code);

// Windows socket code for an error of Qt's socket layer; 0 ("Unknown error
// code.") for those without a counterpart.
int SocketCodeFromQt(QAbstractSocket::SocketError error);

// The code used when the peer closes the connection in an orderly way while a
// reply is still awaited: 10054, "Connection reset by peer.".
constexpr int kPeerClosedCode = 10054;

// Raises ESocketError with SocketErrorMessage(code).
[[noreturn]] void RaiseSocketError(int code);
