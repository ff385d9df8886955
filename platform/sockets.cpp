/*
 * Wraps blocking IPv4 TCP sockets and reports failures as Windows Sockets codes. A failing system
 * call usually goes through Failed, which translates errno into the thread's last error;
 * CheckSocket then turns that code into an ESocketError. A client goes through SocketResolve,
 * SocketCreateTcp and SocketConnect, a host through SocketListen and SocketAccept, and both then
 * send, receive and close. Success does not clear the last error, so it means something only right
 * after a call has failed.
 */
#include "platform/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qx {

namespace {

// One value per thread, so a failure on one thread cannot replace the code another is about to
// read. The code must be fetched on the thread that made the failing call.
thread_local int32_t t_last_error = 0;

// Text goes into the messages as it stands: the symbolic name for most codes, a full sentence for
// 10049 and 10061.
struct TWSAErrInfo {
  int32_t Code;
  const char* Text;
};

// Searched in this order.
constexpr TWSAErrInfo kErrors[] = {
    {10000, "WSABASEERR"},
    {10004, "WSAEINTR"},
    {10009, "WSAEBADF"},
    {10013, "WSAEACCES"},
    {10014, "WSAEFAULT"},
    {10022, "WSAEINVAL"},
    {10024, "WSAEMFILE"},
    {10035, "WSAEWOULDBLOCK"},
    {10036, "WSAEINPROGRESS"},
    {10037, "WSAEALREADY"},
    {10038, "WSAENOTSOCK"},
    {10039, "WSAEDESTADDRREQ"},
    {10040, "WSAEMSGSIZE"},
    {10041, "WSAEPROTOTYPE"},
    {10042, "WSAENOPROTOOPT"},
    {10043, "WSAEPROTONOSUPPORT"},
    {10044, "WSAESOCKTNOSUPPORT"},
    {10045, "WSAEOPNOTSUPP"},
    {10046, "WSAEPFNOSUPPORT"},
    {10047, "WSAEAFNOSUPPORT"},
    {10048, "WSAEADDRINUSE"},
    {10049, "Адрес не доступен"},
    {10050, "WSAENETDOWN"},
    {10051, "WSAENETUNREACH"},
    {10052, "WSAENETRESET"},
    {10053, "WSAECONNABORTED"},
    {10054, "WSAECONNRESET"},
    {10055, "WSAENOBUFS"},
    {10056, "WSAEISCONN"},
    {10057, "WSAENOTCONN"},
    {10058, "WSAESHUTDOWN"},
    {10059, "WSAETOOMANYREFS"},
    {10060, "WSAETIMEDOUT"},
    {10061, "Сервер по указанному адресу не доступен"},
    {10062, "WSAELOOP"},
    {10063, "WSAENAMETOOLONG"},
    {10064, "WSAEHOSTDOWN"},
    {10065, "WSAEHOSTUNREACH"},
    {10066, "WSAENOTEMPTY"},
    {10067, "WSAEPROCLIM"},
    {10068, "WSAEUSERS"},
    {10069, "WSAEDQUOT"},
    {10070, "WSAESTALE"},
    {10071, "WSAEREMOTE"},
    {10101, "WSAEDISCON"},
    {10091, "WSASYSNOTREADY"},
    {10092, "WSAVERNOTSUPPORTED"},
    {10093, "WSANOTINITIALISED"},
    {11001, "WSAHOST_NOT_FOUND"},
    {11002, "WSATRY_AGAIN"},
    {11003, "WSANO_RECOVERY"},
    {11004, "WSANO_DATA"},
};
// Stops the build when an entry is added or lost without this count being changed too.
static_assert(sizeof kErrors / sizeof kErrors[0] == 52);

// Leaves errno's code as the last error and answers false.
bool Failed() {
  // Has to run before any other call that may change errno.
  t_last_error = WSAErrorFromErrno(errno);
  return false;
}

sockaddr_in ToSockaddr(const TSockAddr& address) {
  sockaddr_in result{};
  result.sin_family = AF_INET;
  // Host is already in network byte order and is copied as it is; only the port is converted, here
  // and in FromSockaddr.
  result.sin_addr.s_addr = address.Host;
  result.sin_port = htons(address.Port);
  return result;
}

TSockAddr FromSockaddr(const sockaddr_in& address) {
  TSockAddr result;
  result.Host = address.sin_addr.s_addr;
  result.Port = ntohs(address.sin_port);
  return result;
}

}  // namespace

int32_t WSAErrorFromErrno(int error) {
  switch (error) {
    case EINTR: return 10004;
    // A closed descriptor counts as "not a socket", the same code SocketWaitReadable sets for one,
    // so 10009 does not come out of this translation.
    case EBADF: return 10038;
    case ENOTSOCK: return 10038;
    case EACCES: return 10013;
    case EPERM: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE: return 10024;
    case ENFILE: return 10024;
    case EAGAIN: return 10035;
#if EWOULDBLOCK != EAGAIN
    // Compiled only where the two values differ, since a repeated case label would not build.
    case EWOULDBLOCK: return 10035;
#endif
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;
    case EPFNOSUPPORT: return 10046;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET: return 10054;
    // Sending to a peer that has gone gives EPIPE here, which is reported like a reset connection.
    case EPIPE: return 10054;
    case ENOBUFS: return 10055;
    case ENOMEM: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case ETOOMANYREFS: return 10059;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case ELOOP: return 10062;
    case ENAMETOOLONG: return 10063;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    case ENOTEMPTY: return 10066;
    case EDQUOT: return 10069;
    case ESTALE: return 10070;
    case EREMOTE: return 10071;
    // ENOENT, for example, stays 2, for which WSAErrorText finds no text, so the message carries
    // just the number.
    default: return error;
  }
}

int32_t WSAErrorFromGai(int result) {
  switch (result) {
    case 0: return 0;
    case EAI_NONAME: return 11001;
    case EAI_AGAIN: return 11002;
    case EAI_FAIL: return 11003;
#ifdef EAI_NODATA
    case EAI_NODATA: return 11004;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return 11004;
#endif
    case EAI_MEMORY: return 10055;
    // The resolver leaves the real cause in errno, so the result must be translated before errno
    // changes.
    case EAI_SYSTEM: return WSAErrorFromErrno(errno);
    default: return 11003;
  }
}

int32_t WSAGetLastError() { return t_last_error; }
void WSASetLastError(int32_t code) { t_last_error = code; }

std::string WSAErrorText(int32_t code) {
  for (const TWSAErrInfo& info : kErrors)
    if (info.Code == code) return info.Text;
  return {};
}

void RaiseSocketError(int32_t code, std::string_view operation) {
  // Code 10054 with the operation "read" gives "read", a carriage return, then "WSAECONNRESET
  // (10054)".
  const std::string tail = WSAErrorText(code) + " (" + std::to_string(code) + ")";
  if (!operation.empty()) throw ESocketError(std::string(operation) + "\r" + tail, code);
  throw ESocketError("Ошибка транспорта " + tail, code);
}

void CheckSocket(bool ok, std::string_view operation) {
  if (!ok) RaiseSocketError(WSAGetLastError(), operation);
}

TSocketHandle SocketCreateTcp() {
  // The close-on-exec flag is set together with the creation, so a program started by another
  // thread at that moment cannot inherit the socket.
  const TSocketHandle sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (sock < 0) {
    Failed();
    return INVALID_SOCKET;
  }
  return sock;
}

// Failed runs only when the call before it fails; the setters below use the same form. A close
// interrupted by a signal is not repeated: Linux has released the descriptor by then, and its
// number may already belong to another thread.
bool SocketClose(TSocketHandle sock) { return ::close(sock) == 0 || Failed(); }

// Accepts only the full form of four decimal parts; anything shorter is left to the resolver in
// SocketResolve. Only Host is written, and only on success, so the port stays the caller's task.
bool SocketIsDotted(std::string_view host, TSockAddr* address) {
  const std::string text(host);
  in_addr dotted{};
  if (::inet_pton(AF_INET, text.c_str(), &dotted) != 1) return false;
  if (address != nullptr) address->Host = dotted.s_addr;
  return true;
}

bool SocketResolve(std::string_view host, uint16_t port, TSockAddr& address) {
  // A dotted address is read as it is: asking the resolver would only answer the same.
  if (SocketIsDotted(host, &address)) {
    address.Port = port;
    return true;
  }
  const std::string name(host);
  addrinfo hints{};
  // Restricting the family to IPv4 is what lets the first result be copied as a sockaddr_in below.
  // Further addresses of the host are not tried.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int result = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
  if (result == 0 && found != nullptr) {
    sockaddr_in first{};
    std::memcpy(&first, found->ai_addr, sizeof first);
    ::freeaddrinfo(found);
    address.Host = first.sin_addr.s_addr;
    address.Port = port;
    return true;
  }
  if (found != nullptr) ::freeaddrinfo(found);
  in_addr dotted{};
  if (::inet_pton(AF_INET, name.c_str(), &dotted) == 1) {
    address.Host = dotted.s_addr;
    address.Port = port;
    return true;
  }
  // An empty result without an error code counts as an unknown host, 11001.
  t_last_error = WSAErrorFromGai(result != 0 ? result : EAI_NONAME);
  return false;
}

bool SocketConnect(TSocketHandle sock, const TSockAddr& address) {
  const sockaddr_in target = ToSockaddr(address);
  for (;;) {
    if (::connect(sock, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) return true;
    // Calling connect again after an interruption would report that an attempt is already under
    // way, so the code waits for the outcome instead. Every path below returns; the loop never
    // comes round.
    if (errno != EINTR) return Failed();
    // An interrupted connect goes on in the background: wait until it is decided.
    pollfd entry{sock, POLLOUT, 0};
    while (::poll(&entry, 1, -1) < 0)
      if (errno != EINTR) return Failed();
    int error = 0;
    socklen_t size = sizeof error;
    // The socket turns writable on failure as well as on success, so only SO_ERROR tells the two
    // apart. The value goes into errno because Failed reads it from there.
    if (::getsockopt(sock, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return Failed();
    if (error == 0) return true;
    errno = error;
    return Failed();
  }
}

// The descriptor stays open and still needs SocketClose. On Linux a thread blocked in SocketRecv
// on this socket wakes up and sees the end of the stream.
bool SocketShutdown(TSocketHandle sock) { return ::shutdown(sock, SHUT_RDWR) == 0 || Failed(); }

// Switched on with 0 seconds, closing drops unsent data and resets the connection instead of
// ending it in order.
bool SocketSetLinger(TSocketHandle sock, bool on, int32_t seconds) {
  linger value{};
  value.l_onoff = on ? 1 : 0;
  value.l_linger = seconds;
  return ::setsockopt(sock, SOL_SOCKET, SO_LINGER, &value, sizeof value) == 0 || Failed();
}

// Switching it on sends small writes at once instead of gathering them while earlier data is
// unacknowledged.
bool SocketSetNoDelay(TSocketHandle sock, bool on) {
  const int value = on ? 1 : 0;
  return ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) == 0 || Failed();
}

bool SocketSendAll(TSocketHandle sock, const void* data, size_t length) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (length > 0) {
    // If 6000 of 10000 bytes go out, the next round sends the remaining 4000. After a failure the
    // peer may hold part of the data, and the caller is not told how much. A length of 0 succeeds
    // without a call.
    const ssize_t sent = ::send(sock, bytes, length, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return Failed();
    }
    bytes += sent;
    length -= static_cast<size_t>(sent);
  }
  return true;
}

// length must not be negative. A length of 0 also gives 0, which looks the same as a closed peer.
int32_t SocketRecv(TSocketHandle sock, void* buffer, int32_t length) {
  for (;;) {
    const ssize_t got = ::recv(sock, buffer, static_cast<size_t>(length), 0);
    if (got >= 0) return static_cast<int32_t>(got);
    if (errno == EINTR) continue;
    Failed();
    return SOCKET_ERROR;
  }
}

int32_t SocketWaitReadable(TSocketHandle sock, int32_t ms) {
  pollfd entry{sock, POLLIN, 0};
  const int result = ::poll(&entry, 1, ms);
  // An interrupted wait is not resumed: the caller gets SOCKET_ERROR with code 10004 and decides
  // whether to wait again.
  if (result < 0) {
    Failed();
    return SOCKET_ERROR;
  }
  // poll reports a closed descriptor as an event, not as a failure. This check must come before
  // the final return, which would otherwise call the socket readable.
  if (result > 0 && (entry.revents & POLLNVAL) != 0) {
    t_last_error = WSAENOTSOCK;
    return SOCKET_ERROR;
  }
  return result > 0 ? 1 : 0;
}

std::string SocketHostName(const TSockAddr& address) {
  if (address.Host == 0) return {};  // unset: no name to ask anybody for
  const sockaddr_in target = ToSockaddr(address);
  char name[NI_MAXHOST];
  // NI_NAMEREQD makes a missing name a failure; without it the dotted address would come back as
  // if it were a name. The last socket error is not touched here.
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&target), sizeof target, name, sizeof name, nullptr, 0,
                    NI_NAMEREQD) != 0)
    return {};
  return name;
}

std::string SocketAddressText(const TSockAddr& address) {
  in_addr host{};
  host.s_addr = address.Host;
  char text[INET_ADDRSTRLEN];
  if (::inet_ntop(AF_INET, &host, text, sizeof text) == nullptr) return {};
  return text;
}

TSocketHandle SocketListen(const TSockAddr& address, int32_t backlog) {
  const TSocketHandle sock = SocketCreateTcp();
  if (sock == INVALID_SOCKET) return INVALID_SOCKET;
  // Lets a restarted host bind its port again while connections of the previous run are still in
  // TIME_WAIT.
  const int reuse = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  const sockaddr_in local = ToSockaddr(address);
  if (::bind(sock, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 || ::listen(sock, backlog) != 0) {
    // Comes before the close, which could change errno. listen is tried only after bind has
    // succeeded, so errno belongs to whichever of the two failed.
    Failed();
    const int32_t code = t_last_error;
    ::close(sock);
    t_last_error = code;
    return INVALID_SOCKET;
  }
  return sock;
}

bool SocketLocalAddress(TSocketHandle sock, TSockAddr& address) {
  sockaddr_in local{};
  socklen_t size = sizeof local;
  if (::getsockname(sock, reinterpret_cast<sockaddr*>(&local), &size) != 0) return Failed();
  address = FromSockaddr(local);
  return true;
}

TSocketHandle SocketAccept(TSocketHandle listener, TSockAddr* peer) {
  sockaddr_in from{};
  socklen_t size = sizeof from;
  for (;;) {
    // An accepted socket does not take close-on-exec over from the listener on Linux, so the flag
    // is given again.
    const TSocketHandle sock = ::accept4(listener, reinterpret_cast<sockaddr*>(&from), &size, SOCK_CLOEXEC);
    if (sock >= 0) {
      if (peer != nullptr) *peer = FromSockaddr(from);
      return sock;
    }
    if (errno == EINTR) continue;
    // Only an interruption is retried. Other failures, such as a connection aborted while queued,
    // go to the caller with the listener still open and peer unwritten.
    Failed();
    return INVALID_SOCKET;
  }
}

}  // namespace qx
