// Shared by the job manager's tests: messages as the parent writes them, the log read back, and a
// window fixture on the offscreen platform with the fake clock, a private start-up folder holding
// the registry file and the log.
#pragma once

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "controls/controls_units.h"
#include "controls/core/actions.h"
#include "controls/core/desktop.h"
#include "controls/images/image_manager.h"
#include "foundation/cells/blob.h"
#include "foundation/cells/cells.h"
#include "foundation/components/obj_maker.h"
#include "foundation/files/syslog.h"
#include "foundation/registry/app_config.h"
#include "foundation/registry/qx_registry.h"
#include "foundation/startup/long_job.h"
#include "foundation/startup/mm_bridge.h"
#include "foundation/tests/test_support.h"
#include "jobman/job_images.h"
#include "jobman/main_form.h"
#include "platform/byte_order.h"
#include "platform/files.h"
#include "platform/ui/test_support.h"

namespace qx::jobman::testing {

// One message as the parent writes it: a packed blob of the command and its parameter record.
inline std::string Message(int32_t command, std::initializer_list<TMakerValue> values = {}) {
  const TObjHolder blob = MakeJobMessage(command, std::span<const TMakerValue>(values.begin(), values.size()));
  return std::string(reinterpret_cast<const char*>(blob.get()), static_cast<size_t>(CellSize(blob.get())));
}

inline std::string AddJobMessage(const std::string& id, const std::string& caption, uint8_t kind, uint8_t flags,
                                 int32_t max = 0) {
  return Message(kCmdAddJob, {id, caption, nullptr, static_cast<int32_t>(kind), FlagsCell(&flags, 1), int32_t{77}, max});
}

// A JobControl as the job manager writes it.
struct TReply {
  int32_t Command = -1;
  std::string Id;
  int32_t Action = -1;
  bool operator==(const TReply&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const TReply& r) {
  return out << "{" << r.Command << ", " << r.Id << ", " << r.Action << "}";
}

// The next message from fd, waiting up to timeout_ms; Command -1 when none came.
inline TReply ReadReply(int fd, int timeout_ms = 10000) {
  std::string bytes;
  auto read_some = [&](size_t want) {
    while (bytes.size() < want) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, timeout_ms) <= 0) return false;
      char buffer[256];
      const ssize_t n = ::read(fd, buffer, std::min(sizeof(buffer), want - bytes.size()));
      if (n <= 0) return false;
      bytes.append(buffer, static_cast<size_t>(n));
    }
    return true;
  };
  if (!read_some(4)) return {};
  const size_t length = GetLE32(bytes.data()) & 0xFFFFFF;
  if (length < 12 || !read_some(length)) return {};
  TCellHolder cell(CellCreate(static_cast<uint8_t>(bytes[3]), bytes.data() + 4, static_cast<int32_t>(length) - 4));
  ObjValidate(cell.get());
  TObjHolder blob(cell.release());
  TObjMaker maker(blob.get(), false);
  TReply reply;
  reply.Command = maker.GetInt(1);
  TMakerLevel level(maker, 2);
  reply.Id = maker.GetStr(1);
  reply.Action = maker.GetInt(2);
  return reply;
}

// The whole file, empty when it cannot be read.
inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class JobWindowFixture : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    StartUIForTests();
    IgnoreSigPipe();  // as the program does: a write to a closed pipe fails
  }
  void SetUp() override {
    old_startup_ = StartupDir();
    dir_ = MakePrivateTempDir("qxjobman");
    SetStartupDir(dir_);
    CloseRegistryFile();
    DoneAppConfig();
    ASSERT_TRUE(OpenRegistryFile(dir_ + "qxjobman.qxr"));
    if (!SysLogStarted()) {
      SysLogInit(kSysLogToFile, dir_ + "test.log", "");
      own_log_ = true;
    }
    ImageManInitialize();
    InstallJobManImages();
    ActionsInitialize();
    ControlsInitialize();
    SetScreenMetrics({0, 0, 1024, 768}, {0, 0, 1024, 740});
    clock_ = std::make_unique<TUITestClock>();
    form = std::make_unique<TMainForm>(nullptr);
  }
  void TearDown() override {
    form.reset();
    Application->ProcessMessages();
    clock_.reset();
    ResetScreenMetrics();
    ControlsFinalize();
    ActionsFinalize();
    ImageManFinalize();
    if (own_log_) SysLogShutdown();
    DoneAppConfig();
    CloseRegistryFile();
    SetStartupDir(old_startup_);
    std::filesystem::remove_all(dir_);
  }

  // Hands the form one message as the reader does.
  void Deliver(const std::string& message) {
    TCellHolder cell(CellCreate(static_cast<uint8_t>(message[3]), message.data() + 4,
                                static_cast<int32_t>(message.size()) - 4));
    ObjValidate(cell.get());
    TObjHolder blob(cell.release());
    TObjMaker maker(blob.get(), false);
    const int32_t command = maker.GetInt(1);
    TMakerLevel level(maker, 2);
    form->DoCommand(command, maker);
  }
  void AddJob(const std::string& id, const std::string& caption, uint8_t kind, uint8_t flags, int32_t max = 0) {
    Deliver(AddJobMessage(id, caption, kind, flags, max));
  }
  void UpdateJob(const std::string& id, int32_t position, const std::string& text = "") {
    Deliver(Message(kCmdUpdateJob, {id, text, position}));
  }
  void RemoveJob(const std::string& id) { Deliver(Message(kCmdRemoveJob, {id})); }
  // Moves the fake clock; the timer ticks on the way.
  void Advance(uint32_t ms) { clock_->Advance(ms); }
  std::string Log() const { return ReadText(dir_ + "test.log"); }

  std::unique_ptr<TMainForm> form;
  std::string dir_;

private:
  std::string old_startup_;
  bool own_log_ = false;
  std::unique_ptr<TUITestClock> clock_;
};

}  // namespace qx::jobman::testing
