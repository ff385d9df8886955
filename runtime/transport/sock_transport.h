// The socket under a remote start's transport: TCustomSockTransport (one TCP socket and its port)
// and TTransportClient, which connects to the server program, sends whole cells and reads them back.
//
// Framing on the stream, both directions: every message is one whole cell (a 4-byte little-endian
// header, the type in the top byte and the total size, header included, in the low 24 bits, then
// the data). Four zero bytes are a keep-alive: no cell follows and the reader skips them. While the
// reader waits, the client sends a keep-alive when more than 20,000 ms passed since its last send.
//
// The stream is trusted no further than its framing: a header whose size is below 4 (other than
// the keep-alive) is a protocol error, and a read that stops inside a cell or inside a header leaves
// the stream without a known cell boundary; each closes the connection, and the reader answers nil.
//
// Threads: one thread reads (ReadExact, ReceiveCell, with keep-alives) while another sends and
// disconnects. The reader holds ReadMutex for each wait-and-read step of at most 500 ms; every send,
// keep-alives included, holds Lock for the whole cell, so that four zero bytes never fall inside a
// message; Disconnect takes ReadMutex and then Lock, so the socket is never closed under a running
// poll or recv. Lock order: ReadMutex, then Lock. Both are recursive (the reader disconnects while
// it holds ReadMutex).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "foundation/cells/cells.h"
#include "platform/object.h"
#include "platform/sockets.h"
#include "platform/sync.h"

namespace qx {

// The port a transport uses until it is told otherwise.
constexpr int32_t kDefaultNetworkPort = 11000;
// Milliseconds without a send after which a waiting reader sends a keep-alive.
constexpr uint32_t kKeepAliveMs = 20000;
// One wait-and-read step of the reader.
constexpr int32_t kReadSliceMs = 500;

struct THostInfo {
  std::string Name;     // the host name given to Connect; else the dotted address (no lookup)
  std::string Address;  // dotted
};

class TCustomSockTransport : public TObject {
public:
  TCustomSockTransport() = default;
  // SetSocket (none).
  ~TCustomSockTransport() override;
  TCustomSockTransport(const TCustomSockTransport&) = delete;
  TCustomSockTransport& operator=(const TCustomSockTransport&) = delete;

  TSocketHandle Sock() const { return sock_; }
  int32_t Port = kDefaultNetworkPort;

  // A new IPv4 stream socket ("Создание сокета" on failure), then SetOptions.
  virtual void CreateSocket();
  virtual void SetOptions() {}

  // CreateSocket when there is none.
  void EnsureSocket();
  // Nothing for the current one; else the current one is closed ("CloseSocket" on failure) and
  // the new one kept; SetOptions runs when it is valid.
  void SetSocket(TSocketHandle sock);
  // "setsockopt" on failure.
  void SetNoDelay(bool on);
  // The host by name, else as a dotted address, with Port; "Connect" with the lookup's code on
  // failure. A port outside 1 to 65535 raises "Неверный номер порта %d".
  void MakeAddress(std::string_view host, TSockAddr& address) const;

  // The reverse lookup of the address, empty when none. The transport never asks it itself: a
  // query to the resolver for every connection would leave the machine and could hang the caller.
  static std::string HostName(const TSockAddr& address);
  static std::string AddressText(const TSockAddr& address);
  // The name (the dotted address when empty) and the dotted address; nothing is looked up.
  static THostInfo HostInfo(const TSockAddr& address, std::string_view name = {});

private:
  TSocketHandle sock_ = INVALID_SOCKET;
};

class TTransportClient : public TCustomSockTransport {
public:
  TTransportClient() = default;
  // Disconnect, then the socket is closed.
  ~TTransportClient() override;

  // Linger on, 1 second ("SetSockOpt(LINGER)" on failure).
  void SetOptions() override;

  // "Соединение уже установлено" when connected. The address is a host name or dotted address,
  // optionally followed by ":" and the port, which then becomes Port (a non-numeric port raises the
  // platform's conversion error); "Connect" on failure. A host name is looked up once, here, and
  // kept as PeerInfo's name; a dotted address is asked of nobody.
  void Connect(std::string_view address);
  // Takes over a connection accepted by a listener: connected from now on. PeerInfo holds the
  // peer's dotted address as its name too (nothing is looked up).
  void Attach(TSocketHandle sock, const TSockAddr& peer);
  bool Connected() const { return connected_.load(); }
  // "Соединение не установлено" unless connected.
  void CheckConnected() const;
  THostInfo GetPeerInfo() const;
  // Under ReadMutex and then Lock: when connected, both directions are shut down and the socket
  // closed. Prompt: a reader gives its mutex up within one step of 500 ms.
  void Disconnect();

  // CheckConnected; all bytes, under Lock; LastSendTick := now; answers whether all went.
  bool SendBuffer(const void* data, size_t length);
  // The whole cell, under Lock ("Ошибка транспорта ..." when not all went), then OnSend.
  void SendCell(const PCell cell);
  // True when less than 20,001 ms passed since the last send; else four zero bytes, answering
  // whether they went.
  bool KeepAlive();
  // A poll for reading; true when data or the end of the stream is there, and after a failure on
  // a socket that is gone (the following read reports it); other failures raise.
  bool WaitReadable(int32_t ms);
  // Count bytes; false when the connection ended (it is then disconnected) or a keep-alive could
  // not be sent. Socket errors that mean a lost connection disconnect; others raise. got_count,
  // when given, gets the number of bytes read, also when it answers false or raises.
  bool ReadExact(void* buffer, int32_t count, int32_t* got_count = nullptr);
  // The next cell, the caller's; keep-alives skipped; nil when the connection ended. A header below
  // 4 bytes, a header that stopped part-way and a cell cut short disconnect: the first raises
  // "Нарушен формат потока транспорта: размер ячейки %d" after closing, the others answer nil.
  PCell ReceiveCell();
  // A bound on the reader's waits from now on (0 ms: none, the default): once the time has passed
  // while a read waits, the read disconnects and raises "Истекло время ожидания ответа (%d мс)".
  // Only the reading thread sets it.
  void SetReadTimeout(int32_t ms);

  THostInfo PeerInfo;
  TCriticalSection Lock;
  TCriticalSection ReadMutex;
  // Called after each cell was sent, on the sending thread.
  std::function<void(const PCell cell)> OnSend;
  uint32_t LastSendTick() const { return last_send_tick_.load(); }

private:
  std::atomic<bool> connected_{false};
  // Set while Disconnect waits for the reader: the reader answers false instead of waiting on.
  std::atomic<bool> disconnecting_{false};
  std::atomic<uint32_t> last_send_tick_{0};
  int32_t read_timeout_ms_ = 0;
  uint32_t read_from_tick_ = 0;
};

}  // namespace qx
