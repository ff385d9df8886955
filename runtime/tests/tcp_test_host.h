// The server build of the remote tests as a child process (tests/tcp_host/tcp_test_host.cpp): a
// private folder with a personal store whose built-in "user" has the password kRemotePassword, the
// host started there, its port read from its output; killed at any moment the test chooses. And a
// client of it that writes whatever messages a test asks for (TRawHostClient).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <fstream>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/sockets.h"
#include "runtime/tests/tcp_peer.h"
#include "runtime/transport/transport.h"

namespace qx::test {

inline constexpr char kRemoteUser[] = "user";
inline constexpr char kRemotePassword[] = "Remote5";

class TTcpTestHost {
public:
  TTcpTestHost() = default;
  ~TTcpTestHost() {
    Kill();
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }
  TTcpTestHost(const TTcpTestHost&) = delete;
  TTcpTestHost& operator=(const TTcpTestHost&) = delete;

  // False when the host did not come up within ms.
  bool Start(int32_t ms = 60000) {
    folder_ = MakePrivateTempDir("qxhost");
    {
      std::ofstream config(folder_ + "config.ini", std::ios::binary);
      config << "[object_service]\r\nPersonal=1\r\nArchiveDeep=0\r\n[users]\r\nPasswordHashLimits=min\r\n"
             << "userpassword=" << kRemotePassword << "\r\ndesignerpassword=Secret7\r\n";
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    TSpawnOptions options;
    options.fds.push_back({fds[1], 1});
    pid_ = SpawnProcess(QX_TCP_TEST_HOST, {QX_TCP_TEST_HOST, folder_}, options);
    ::close(fds[1]);
    std::string line;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
      if (SocketWaitReadable(fds[0], 200) != 1) continue;
      char buffer[64];
      const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
      if (got <= 0) break;
      line.append(buffer, static_cast<size_t>(got));
    }
    ::close(fds[0]);
    if (line.rfind("port ", 0) != 0) return false;
    port_ = std::stoi(line.substr(5));
    return port_ > 0;
  }

  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  uint16_t Port() const { return static_cast<uint16_t>(port_); }
  const std::string& Folder() const { return folder_; }
  bool Running() const { return pid_ > 0; }

  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // The host's exit code once it ended by itself; -1 when it still ran after ms.
  int WaitExit(int32_t ms = 10000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (pid_ > 0 && std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

private:
  std::string folder_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// A client of the test host that writes whatever messages the test asks for.
class TRawHostClient {
public:
  bool Connect(uint16_t port) {
    if (!peer_.ConnectTo(port)) return false;
    TCellHolder hello(StrCell("client"));
    return peer_.SendCell(hello.get());
  }
  void Send(const char* handler, int32_t command, std::initializer_list<TMakerValue> params, int32_t call_id,
            bool is_reply) {
    TObjHolder message(BuildTransportMessage(handler, command, params, call_id, is_reply, {}, false));
    ASSERT_TRUE(peer_.SendCell(message.get()));
  }
  // The next message the host sends; its fields in info, its result record readable from result.
  bool Next(TTransportMessageInfo& info, TObjHolder& result) {
    result.reset(peer_.ReadCell(20000));
    if (result.get() == nullptr) return false;
    info = ReadTransportMessage(result.get());
    return true;
  }
  // A call: sent, then the next message must be its reply (the host serves in order, so every
  // message sent before it has been dealt with by then). The reply's error text; "" when none.
  std::string Call(const char* handler, int32_t command, std::initializer_list<TMakerValue> params, int32_t call_id,
                   TObjHolder* result = nullptr) {
    Send(handler, command, params, call_id, false);
    TTransportMessageInfo info;
    TObjHolder reply;
    if (!Next(info, reply)) return "<no reply>";
    EXPECT_TRUE(info.IsReply);
    EXPECT_EQ(info.CallId, call_id) << "the first answer since the messages before it";
    if (result != nullptr) *result = std::move(reply);
    return info.ErrorText;
  }
  // Commands 2 and 3 of the login plug-in for the built-in user: the connection is logged in.
  // The identifiers used are first_id and the next one.
  std::string LogIn(int32_t first_id) {
    TObjHolder authorized;
    std::string error = Call("TAppLoginPlugin", 2,
                             {TMakerValue(kRemoteUser), TMakerValue(kRemotePassword), TMakerValue(int32_t{1})}, first_id, &authorized);
    if (!error.empty()) return error;
    TObjMaker reader(authorized.get(), false);
    reader.Down(tfParams);
    const int32_t ido = reader.GetInt(1);
    return Call("TAppLoginPlugin", 3,
                {TMakerValue(kRemoteUser), TMakerValue(kRemotePassword), TMakerValue(int32_t{1}), TMakerValue(ido)}, first_id + 1);
  }
  void Close() { peer_.Close(); }

private:
  TTcpPeer peer_;
};

}  // namespace qx::test
