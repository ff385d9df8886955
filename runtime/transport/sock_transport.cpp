#include "runtime/transport/sock_transport.h"

#include <algorithm>
#include <mutex>

#include "foundation/cells/errors.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/sysutils.h"

namespace qx {

namespace {

// Codes after which the connection counts as lost rather than failed.
bool IsDisconnectCode(int32_t code) {
  switch (code) {
    case WSAEINTR:
    // Also what recv gives for a handle that is already gone; WaitReadable relies on it to turn
    // that case into a plain end of connection.
    case WSAENOTSOCK:
    case WSAENETDOWN:
    case WSAENETRESET:
    case WSAECONNABORTED:
    case WSAECONNRESET:
    case WSAENOTCONN:
    case WSAESHUTDOWN:
      return true;
    default:
      return false;
  }
}

// Holds a critical section for a scope; lets it go early.
class TSectionHold {
public:
  explicit TSectionHold(TCriticalSection& section) : section_(&section) { section.Enter(); }
  ~TSectionHold() { Leave(); }
  TSectionHold(const TSectionHold&) = delete;
  TSectionHold& operator=(const TSectionHold&) = delete;
  // Clearing the pointer makes a second call harmless, so the destructor does not release the
  // section twice after an early Leave.
  void Leave() {
    if (section_ != nullptr) section_->Leave();
    section_ = nullptr;
  }

private:
  TCriticalSection* section_;
};

}  // namespace

// --- TCustomSockTransport ---

TCustomSockTransport::~TCustomSockTransport() {
  // The result is not checked, because raising from a destructor would end the program.
  if (sock_ != INVALID_SOCKET) SocketClose(sock_);
}

// Expects no socket to be held, since the old handle would be overwritten without being closed.
// The new one is stored before SetOptions runs, so if that raises, the destructor still closes it.
void TCustomSockTransport::CreateSocket() {
  const TSocketHandle sock = SocketCreateTcp();
  CheckSocket(sock != INVALID_SOCKET, "Создание сокета");
  sock_ = sock;
  SetOptions();
}

void TCustomSockTransport::EnsureSocket() {
  if (sock_ == INVALID_SOCKET) CreateSocket();
}

void TCustomSockTransport::SetSocket(TSocketHandle sock) {
  if (sock == sock_) return;
  if (sock_ != INVALID_SOCKET) {
    const TSocketHandle old = sock_;
    // Forgotten before the close is checked: if CheckSocket raises, the destructor does not close
    // the same handle again. The new socket is then not stored and stays with the caller.
    sock_ = INVALID_SOCKET;
    CheckSocket(SocketClose(old), "CloseSocket");
  }
  sock_ = sock;
  if (sock_ != INVALID_SOCKET) SetOptions();
}

void TCustomSockTransport::SetNoDelay(bool on) { CheckSocket(SocketSetNoDelay(sock_, on), "setsockopt"); }

void TCustomSockTransport::MakeAddress(std::string_view host, TSockAddr& address) const {
  // Checked before the cast to 16 bits, which would turn 65537 into port 1.
  if (Port < 1 || Port > 65535) RaiseErrorFmt("Неверный номер порта %d", Port);
  CheckSocket(SocketResolve(host, static_cast<uint16_t>(Port), address), "Connect");
}

std::string TCustomSockTransport::HostName(const TSockAddr& address) { return SocketHostName(address); }

std::string TCustomSockTransport::AddressText(const TSockAddr& address) { return SocketAddressText(address); }

THostInfo TCustomSockTransport::HostInfo(const TSockAddr& address, std::string_view name) {
  std::string dotted = AddressText(address);
  return THostInfo{name.empty() ? dotted : std::string(name), dotted};
}

// --- TTransportClient ---

TTransportClient::~TTransportClient() {
  // Disconnect skips a socket that was created but never connected; the base destructor closes
  // that one.
  try {
    Disconnect();
  } catch (const std::exception&) {
    // Closing a socket that is going anyway: nothing to tell.
  }
}

void TTransportClient::SetOptions() { CheckSocket(SocketSetLinger(Sock(), true, 1), "SetSockOpt(LINGER)"); }

void TTransportClient::Connect(std::string_view address) {
  if (Connected()) RaiseError("Соединение уже установлено");
  // A socket left by a failed attempt is used again here.
  EnsureSocket();
  std::string_view host = address;
  // "srv:8080" gives host "srv" and Port 8080. Without a colon Port keeps its value, which may
  // come from an earlier Connect.
  if (const size_t colon = address.find(':'); colon != std::string_view::npos) {
    host = address.substr(0, colon);
    Port = StrToInt(address.substr(colon + 1));
  }
  TSockAddr target;
  MakeAddress(host, target);
  CheckSocket(SocketConnect(Sock(), target), "Connect");
  PeerInfo = HostInfo(target, SocketIsDotted(host) ? std::string_view() : host);
  last_send_tick_.store(GetTickCount());
  disconnecting_.store(false);
  // Set last, so a thread that sees it true also finds PeerInfo and the send tick filled in.
  connected_.store(true);
}

void TTransportClient::Attach(TSocketHandle sock, const TSockAddr& peer) {
  // Raised before the socket is taken, so the caller still owns it in that case.
  if (Connected()) RaiseError("Соединение уже установлено");
  SetSocket(sock);
  PeerInfo = HostInfo(peer);
  last_send_tick_.store(GetTickCount());
  disconnecting_.store(false);
  connected_.store(true);
}

void TTransportClient::CheckConnected() const {
  if (!Connected()) RaiseError("Соединение не установлено");
}

THostInfo TTransportClient::GetPeerInfo() const {
  CheckConnected();
  return PeerInfo;
}

void TTransportClient::Disconnect() {
  // A reader sees the flag after its current step and lets the mutex go instead of taking it again.
  const bool outer = !disconnecting_.exchange(true);
  {
    TLockGuard read(ReadMutex);
    TLockGuard lock(Lock);
    // Tested under both mutexes, so of two overlapping calls only one closes the socket and the
    // other does nothing.
    if (connected_.load()) {
      connected_.store(false);
      SocketShutdown(Sock());
      SetSocket(INVALID_SOCKET);
    }
  }
  if (outer) disconnecting_.store(false);
}

bool TTransportClient::SendBuffer(const void* data, size_t length) {
  TLockGuard lock(Lock);
  CheckConnected();
  const bool sent = SocketSendAll(Sock(), data, length);
  last_send_tick_.store(GetTickCount());
  return sent;
}

void TTransportClient::SendCell(const PCell cell) {
  {
    // SendBuffer enters Lock again, which works because it is recursive. OnSend runs after this
    // scope, so a slow callback does not hold up other senders or a disconnect.
    TLockGuard lock(Lock);
    CheckSocket(SendBuffer(cell, static_cast<size_t>(CellSize(cell))));
  }
  if (OnSend) OnSend(cell);
}

bool TTransportClient::KeepAlive() {
  TLockGuard lock(Lock);
  // With steps of 500 ms, a check at exactly 20,000 ms still answers true and the next one, near
  // 20,500 ms, sends.
  if (TicksElapsed(last_send_tick_.load(), GetTickCount()) <= kKeepAliveMs) return true;
  const uint8_t zeros[4] = {0, 0, 0, 0};
  return SendBuffer(zeros, sizeof zeros);
}

bool TTransportClient::WaitReadable(int32_t ms) {
  const int32_t result = SocketWaitReadable(Sock(), ms);
  if (result == SOCKET_ERROR) {
    if (WSAGetLastError() == WSAENOTSOCK) return true;
    CheckSocket(false);
  }
  return result > 0;
}

bool TTransportClient::ReadExact(void* buffer, int32_t count, int32_t* got_count) {
  CheckConnected();
  auto* bytes = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  struct TTell {
    const int32_t& done;
    int32_t* got_count;
    ~TTell() {
      if (got_count != nullptr) *got_count = done;
    }
  } tell{done, got_count};
  while (done < count) {
    if (disconnecting_.load()) return false;
    TSectionHold read(ReadMutex);
    // Disconnected while this thread waited for the mutex: the socket is gone.
    if (!Connected()) return false;
    if (!WaitReadable(read_timeout_ms_ > 0 ? std::min(kReadSliceMs, read_timeout_ms_) : kReadSliceMs)) {
      if (read_timeout_ms_ > 0 && GetTickCount() - read_from_tick_ >= static_cast<uint32_t>(read_timeout_ms_)) {
        read.Leave();
        Disconnect();
        RaiseErrorFmt("Истекло время ожидания ответа (%d мс)", read_timeout_ms_);
      }
      const bool alive = KeepAlive();
      read.Leave();
      if (!alive) return false;
      continue;
    }
    const int32_t got = SocketRecv(Sock(), bytes + done, count - done);
    if (got == 0) {
      Disconnect();
      return false;
    }
    if (got == SOCKET_ERROR) {
      const int32_t code = WSAGetLastError();
      if (!IsDisconnectCode(code)) RaiseSocketError(code);
      Disconnect();
      return false;
    }
    if (got < 0) RaiseErrorFmt("Неизвестный код возврата recv %d", got);
    done += got;
  }
  return true;
}

void TTransportClient::SetReadTimeout(int32_t ms) {
  read_timeout_ms_ = ms > 0 ? ms : 0;
  read_from_tick_ = GetTickCount();
}

PCell TTransportClient::ReceiveCell() {
  for (;;) {
    uint8_t header[4];
    int32_t header_read = 0;
    if (!ReadExact(header, sizeof header, &header_read)) {
      if (!Connected() || disconnecting_.load()) return nullptr;
      // A header that stopped part-way (a keep-alive could not go meanwhile) leaves no known cell
      // boundary: what follows would be read from the middle of a header.
      if (header_read > 0) {
        Disconnect();
        return nullptr;
      }
      // No header byte was taken, so the stream still stands at a cell boundary and reading can
      // start over.
      continue;
    }
    const uint32_t word = GetLE32(header);
    if (word == 0) continue;  // a keep-alive
    // The word 0x05000010 means type 5 and size 16, so 12 data bytes follow the header.
    const int32_t size = static_cast<int32_t>(word & 0xFFFFFF);
    if (size < 4) {
      Disconnect();
      RaiseErrorFmt("Нарушен формат потока транспорта: размер ячейки %d", size);
    }
    // The holder frees the cell if the data is cut short or ReadExact raises; release hands it to
    // the caller only when complete.
    TCellHolder cell(CellCreate(static_cast<uint8_t>(word >> 24), nullptr, size - 4));
    if (size == 4 || ReadExact(CellData(cell.get()), size - 4)) return cell.release();
    // The next bytes are somewhere inside this cell: no header can be found in them.
    Disconnect();
    return nullptr;
  }
}

}  // namespace qx
