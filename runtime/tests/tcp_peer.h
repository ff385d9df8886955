// The far end of a TCP connection for the transport tests: a loopback listener that accepts one
// connection (or a client that connects to a port on loopback) and sends and reads raw bytes and
// cells on it, with time-outs, so that a test can play any server or client, a broken one included.
#pragma once

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/cells/cells.h"
#include "platform/byte_order.h"
#include "platform/sockets.h"

namespace qx::test {

class TTcpPeer {
public:
  TTcpPeer() {
    TSockAddr any;
    SocketResolve("127.0.0.1", 0, any);
    listener_ = SocketListen(any, 4);
    TSockAddr bound;
    SocketLocalAddress(listener_, bound);
    port_ = bound.Port;
  }
  ~TTcpPeer() {
    Close();
    if (listener_ != INVALID_SOCKET) SocketClose(listener_);
  }
  TTcpPeer(const TTcpPeer&) = delete;
  TTcpPeer& operator=(const TTcpPeer&) = delete;

  uint16_t Port() const { return port_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

  // The next connection; false when none came within ms.
  bool Accept(int32_t ms = 5000) {
    if (SocketWaitReadable(listener_, ms) != 1) return false;
    Close();
    sock_ = SocketAccept(listener_, nullptr);
    return sock_ != INVALID_SOCKET;
  }
  // Plays a client instead: connects to 127.0.0.1 on the port; false when that failed.
  bool ConnectTo(uint16_t port) {
    Close();
    TSockAddr target;
    SocketResolve("127.0.0.1", port, target);
    sock_ = SocketCreateTcp();
    if (sock_ != INVALID_SOCKET && SocketConnect(sock_, target)) return true;
    Close();
    return false;
  }
  void Close() {
    if (sock_ != INVALID_SOCKET) SocketClose(sock_);
    sock_ = INVALID_SOCKET;
  }
  bool Connected() const { return sock_ != INVALID_SOCKET; }

  bool Send(const std::vector<uint8_t>& bytes) { return SocketSendAll(sock_, bytes.data(), bytes.size()); }
  bool SendCell(const PCell cell) { return SocketSendAll(sock_, cell, static_cast<size_t>(CellSize(cell))); }
  // A header of the given type and total size, little-endian.
  static std::vector<uint8_t> Header(uint8_t type, uint32_t size) {
    std::vector<uint8_t> bytes(4);
    PutLE32(bytes.data(), (static_cast<uint32_t>(type) << 24) | (size & 0xFFFFFF));
    return bytes;
  }

  // Up to count bytes, fewer when ms passed or the connection ended first.
  std::vector<uint8_t> Read(size_t count, int32_t ms = 5000) {
    std::vector<uint8_t> bytes;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (bytes.size() < count) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0 || SocketWaitReadable(sock_, static_cast<int32_t>(left.count())) != 1) break;
      uint8_t buffer[65536];
      const size_t want = std::min(count - bytes.size(), sizeof buffer);
      const int32_t got = SocketRecv(sock_, buffer, static_cast<int32_t>(want));
      if (got <= 0) break;
      bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return bytes;
  }
  // The next whole cell, keep-alives skipped and counted; nil when none came within ms.
  PCell ReadCell(int32_t ms = 5000) {
    for (;;) {
      std::vector<uint8_t> header = Read(4, ms);
      if (header.size() < 4) return nullptr;
      const uint32_t word = GetLE32(header.data());
      if (word == 0) {
        ++KeepAlives;
        continue;
      }
      const int32_t size = static_cast<int32_t>(word & 0xFFFFFF);
      if (size < 4) return nullptr;
      std::vector<uint8_t> rest = Read(static_cast<size_t>(size - 4), ms);
      if (rest.size() != static_cast<size_t>(size - 4)) return nullptr;
      return CellCreate(static_cast<uint8_t>(word >> 24), rest.data(), size - 4);
    }
  }

  int KeepAlives = 0;

private:
  TSocketHandle listener_ = INVALID_SOCKET;
  TSocketHandle sock_ = INVALID_SOCKET;
  uint16_t port_ = 0;
};

}  // namespace qx::test
