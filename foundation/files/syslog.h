// The system log: named channels that every unit writes its diagnostic lines to. Until SysLogInit
// starts the log, writing does nothing. The writer is built in: each line goes to the log file (the
// program's name with ".log" in the start-up folder unless another file is given) and, when a server
// address is given, as one UDP datagram to that address. Lines of all threads are written whole.
//
// A line in the file reads "yyyy-mm-dd hh:nn:ss.zzz [thread] channel: text". A text of several lines
// is written as several lines with the same head, so no text can forge a line of another channel.
// Callers never pass passwords or other secrets: the log keeps whatever it is given.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "platform/format.h"
#include "platform/object.h"

namespace qx {

// SysLogInit options.
constexpr int32_t kSysLogToFile = 1;    // write the log file
constexpr int32_t kSysLogToServer = 2;  // send each line to the log server
constexpr int32_t kSysLogOption4 = 4;   // accepted for callers that pass it; it means nothing here

class TSysLog : public TObject {
public:
  explicit TSysLog(std::string channel) : channel_(std::move(channel)) {}

  const std::string& Channel() const { return channel_; }

  // One line on the channel; nothing when the log is not started.
  void Write(std::string_view text) const { WriteTo(channel_, text); }
  void WriteFmt(std::string_view fmt, std::initializer_list<TVarRec> args) const {
    WriteFmtToV(channel_, fmt, std::span<const TVarRec>(args.begin(), args.size()));
  }
  template <class... A>
  void WriteFmt(std::string_view fmt, const A&... args) const {
    if constexpr (sizeof...(A) == 0) {
      WriteFmtToV(channel_, fmt, {});
    } else {
      const TVarRec list[] = {TVarRec(args)...};
      WriteFmtToV(channel_, fmt, std::span<const TVarRec>(list, sizeof...(A)));
    }
  }

  static void WriteTo(std::string_view channel, std::string_view text);
  static void WriteFmtTo(std::string_view channel, std::string_view fmt, std::initializer_list<TVarRec> args) {
    WriteFmtToV(channel, fmt, std::span<const TVarRec>(args.begin(), args.size()));
  }
  // Format (which raises for a format that does not fit its arguments), then WriteTo.
  static void WriteFmtToV(std::string_view channel, std::string_view fmt, std::span<const TVarRec> args);

private:
  std::string channel_;
};

// Starts the log. options: kSysLogToFile | kSysLogToServer (the start-up passes 3). An empty
// file_name means the program file's name without folder and extension, followed by ".log", in the
// start-up folder. server_address is "host:port" ("127.0.0.1:10000", "[::1]:10000", "localhost:10000");
// an empty or unusable address sends nothing. Raises Exception "Лог уже инициализирован" when the log
// is already started and "Не удалось инициализировать системный журнал" when the log file cannot be
// opened for appending.
void SysLogInit(int32_t options, const std::string& file_name, const std::string& server_address);

// The log file's name once the log is started, else "".
std::string SysLogFileName();
bool SysLogStarted();

// The unit's finalization: closes the file and the server socket, clears SysLogFileName and marks
// the log not started (so that a later SysLogInit may start it again).
void SysLogShutdown();

}  // namespace qx
