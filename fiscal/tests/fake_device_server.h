// A loopback device-access server for the tests: listens on 127.0.0.1 on a port the system picks,
// and for each connection reads one request, runs its commands through a Shtrih-M adapter over
// whatever register the fiscal port makes (the simulated one), and answers. Variants answer
// otherwise: a code of another kind, two commands for one, another class, bytes that are no blob,
// a close without a reply, or no answer at all (until the client goes).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "fiscal/adapters.h"
#include "platform/sockets.h"

namespace qx::test {

enum class TServerMode { Answer, Code2, TwoForOne, OtherClass, NotABlob, CloseWithoutReply, NeverAnswer };

class TFakeDeviceServer {
public:
  explicit TFakeDeviceServer(TServerMode mode = TServerMode::Answer);
  ~TFakeDeviceServer();
  TFakeDeviceServer(const TFakeDeviceServer&) = delete;
  TFakeDeviceServer& operator=(const TFakeDeviceServer&) = delete;

  int32_t Port() const { return port_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  TServerMode Mode;
  // What the last request asked: its device name and its command classes (comma-separated).
  std::string DeviceName() const;
  std::string Classes() const;
  int32_t Requests() const { return requests_.load(); }
  // The adapter the server runs commands on (made at the first request, kept).
  TqxShtrihMFrkAdapter& Adapter() { return adapter_; }

private:
  void Serve();
  void Answer(TSocketHandle sock);

  TSocketHandle listener_ = INVALID_SOCKET;
  int32_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int32_t> requests_{0};
  std::string device_name_;
  std::string classes_;
  TqxShtrihMFrkAdapter adapter_;
  std::thread thread_;
};

}  // namespace qx::test
