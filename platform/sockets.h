// IPv4 stream sockets over POSIX, with the error codes and texts of Windows Sockets: every failing
// call leaves its Windows Sockets code (errno translated) as the calling thread's last socket
// error, so that WSAErrorText and CheckSocket give the texts the transport shows.
//
// Sockets are blocking and close-on-exec. Sending never raises SIGPIPE (MSG_NOSIGNAL; the process
// also ignores the signal, see SocketStartup of the start-up services) and loops until every byte
// went, since a partial send is normal here. Waiting for data is a poll with a time-out; a hang-up
// or an error of the peer counts as readable, so that the following read reports it.
//
// Any thread may call these; one socket is used by one reader and one sender at a time (the
// transport above keeps its own locks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/exceptions.h"

namespace qx {

using TSocketHandle = int;
constexpr TSocketHandle INVALID_SOCKET = -1;
// The result of a failing receive.
constexpr int32_t SOCKET_ERROR = -1;

// Windows Sockets codes that callers decide on.
constexpr int32_t WSAEINTR = 10004;
constexpr int32_t WSAENOTSOCK = 10038;
constexpr int32_t WSAEADDRNOTAVAIL = 10049;
constexpr int32_t WSAENETDOWN = 10050;
constexpr int32_t WSAENETRESET = 10052;
constexpr int32_t WSAECONNABORTED = 10053;
constexpr int32_t WSAECONNRESET = 10054;
constexpr int32_t WSAENOTCONN = 10057;
constexpr int32_t WSAESHUTDOWN = 10058;
constexpr int32_t WSAETIMEDOUT = 10060;
constexpr int32_t WSAECONNREFUSED = 10061;
constexpr int32_t WSAHOST_NOT_FOUND = 11001;

// The Windows Sockets code of an errno value; an errno without one is answered as it is (no text).
int32_t WSAErrorFromErrno(int error);
// The Windows Sockets code of a getaddrinfo/getnameinfo result (EAI_SYSTEM: of errno).
int32_t WSAErrorFromGai(int result);
// The calling thread's last socket error; 0 before any failure.
int32_t WSAGetLastError();
void WSASetLastError(int32_t code);

// The text of a code from the 52-entry table; empty for a code not in it.
std::string WSAErrorText(int32_t code);

// A socket failure: the message as CheckSocket forms it and the Windows Sockets code.
class ESocketError : public Exception {
public:
  ESocketError(std::string message, int32_t code) : Exception(std::move(message)), code_(code) {}
  int32_t Code() const { return code_; }

private:
  int32_t code_;
};

// Nothing when ok. Else, with the last socket error as code: "<operation>\r<text> (<code>)" when an
// operation is named, "Ошибка транспорта <text> (<code>)" when not.
void CheckSocket(bool ok, std::string_view operation = {});
[[noreturn]] void RaiseSocketError(int32_t code, std::string_view operation = {});

// An IPv4 address and port.
struct TSockAddr {
  uint32_t Host = 0;  // in network byte order
  uint16_t Port = 0;  // in host byte order
};

// A new TCP socket (IPv4, stream); INVALID_SOCKET on failure.
TSocketHandle SocketCreateTcp();
bool SocketClose(TSocketHandle sock);
// Whether the text is a dotted IPv4 address; address, when given, gets its host part.
bool SocketIsDotted(std::string_view host, TSockAddr* address = nullptr);
// A dotted address as it is (nothing is asked), else the host by name; the port as given.
bool SocketResolve(std::string_view host, uint16_t port, TSockAddr& address);
bool SocketConnect(TSocketHandle sock, const TSockAddr& address);
// Shuts both directions down.
bool SocketShutdown(TSocketHandle sock);
bool SocketSetLinger(TSocketHandle sock, bool on, int32_t seconds);
bool SocketSetNoDelay(TSocketHandle sock, bool on);

// Sends all length bytes, however many sends that takes; false on the first failure.
bool SocketSendAll(TSocketHandle sock, const void* data, size_t length);
// At most length bytes: the count read, 0 when the peer closed, SOCKET_ERROR on failure.
int32_t SocketRecv(TSocketHandle sock, void* buffer, int32_t length);
// 1 when data (or the end of the stream, or an error) is there, 0 when ms passed, SOCKET_ERROR on
// failure. ms < 0 waits without limit.
int32_t SocketWaitReadable(TSocketHandle sock, int32_t ms);

// The reverse lookup of the address (a query to the resolver, which may leave the machine); empty
// when it has no name, and for the unset address without asking.
std::string SocketHostName(const TSockAddr& address);
// The dotted text of the address.
std::string SocketAddressText(const TSockAddr& address);

// --- the listening side (a host of server transports) ---
// A socket listening on the address (port 0: one the system picks); INVALID_SOCKET on failure.
TSocketHandle SocketListen(const TSockAddr& address, int32_t backlog);
// The address a socket is bound to (the port a listener got).
bool SocketLocalAddress(TSocketHandle sock, TSockAddr& address);
// The next connection; INVALID_SOCKET on failure. peer may be nil.
TSocketHandle SocketAccept(TSocketHandle listener, TSockAddr* peer);

}  // namespace qx
