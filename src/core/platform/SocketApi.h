#pragma once

// The system's socket interface, and the parts of a TCP connect that Windows
// and POSIX each do their own way: TcpSocket.cpp resolves the name, tries its
// addresses and reads how a connect ended for both; TcpSocket_win.cpp and
// TcpSocket_posix.cpp define the rest of what is declared here. For the
// platform layer's own files only.

#include <QString>
#include <QtGlobal>

#ifdef Q_OS_WIN
// Winsock's headers go before <windows.h>, which would bring in the old Winsock.
#include <winsock2.h>
#include <ws2tcpip.h>
using NativeSocket = SOCKET;
#else
#include <netdb.h>
#include <sys/socket.h>
using NativeSocket = int;
#endif

// Readies the system's sockets before a connect (Winsock must be started
// once); false when they cannot be, and last_socket_error() says why.
bool start_sockets();

int last_socket_error();
QString socket_error_text(int code);
// Why getaddrinfo() failed, from what it returned; read at once, while the
// system's error is still the resolver's.
QString resolver_error_text(int code);

// Starts a non-blocking connect to one address and waits for it within
// `timeoutMs`. Returns the socket, or invalid with *code set.
qintptr connect_one(const addrinfo *address, int timeoutMs, int *code);
// How a connect that was under way ended, once the socket is writable or
// failed: the socket, or invalid and closed with *code set.
qintptr connect_outcome(qintptr handle, int *code);

void close_socket(qintptr handle);
