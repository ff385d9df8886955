// The client of a device-access server (unit "qxCmdServer"): a command list goes to the server in
// one request over its own TCP connection and comes back with the results.
//
// Wire: every message is one packed object blob sent as one transport cell: field 1 INT the code
// (3, "to a device", is the only one sent or accepted), field 2 the body as a nested blob, field 3
// STR a text (empty in requests, unused in replies). The body: field 1 STR the device's name,
// field 2 the command-list packet (adapter_commands.h).
//
// The reply is untrusted: it must be a valid blob of code 3 whose list holds the commands sent, as
// many, of the same classes in the same order ("Команда не выполнена сервером." otherwise); every
// nested blob is validated before it is read. The wait for the reply is bounded by the setting
// common\NetworkTimeout (milliseconds). The server's host must be on the allow-list in the setting
// FR\ServerHosts (names or dotted addresses separated by commas or semicolons; default
// "127.0.0.1", this machine), checked before anything connects; a host may carry its own port
// after a colon, which then wins over the port given; an IPv6 address is refused. Nothing of a
// request or reply is logged: packets carry register passwords and receipts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fiscal/adapter_commands.h"

namespace qx {

class TSysLog;

// The log channel "qxCmdServer" (no line is written on it).
const TSysLog& CmdServerLog();

constexpr int32_t kCmdToDevice = 3;

// A message between the client and the server; owns its body.
class TCmd : public TObject {
public:
  // Takes the body over.
  TCmd(int32_t code, std::string text, PObj body) : Code(code), Text(std::move(text)), body_(body) {}
  // Reads a validated packet: the code, a validated copy of the body, the text.
  static TCmd CreateFromPacket(const PObj packet);
  TCmd(TCmd&&) = default;

  int32_t Code = 0;
  std::string Text;
  PObj Body() const { return body_.get(); }
  // Takes the body over, freeing the one before.
  void SetBody(PObj body) { body_.reset(body); }
  // A new packed blob with a copy of the body, the caller's.
  PObj SaveToPacket() const;

private:
  TObjHolder body_;
};

// The body of a "to a device" message; owns its command-list packet.
class TCmdBodyTodevice : public TObject {
public:
  TCmdBodyTodevice(std::string device_name, PObj commands) : DeviceName(std::move(device_name)), commands_(commands) {}
  static TCmdBodyTodevice CreateFromPacket(const PObj packet);
  TCmdBodyTodevice(TCmdBodyTodevice&&) = default;

  std::string DeviceName;
  PObj Commands() const { return commands_.get(); }
  PObj SaveToPacket() const;

private:
  TObjHolder commands_;
};

// The packed body for a device and a command-list packet (copied).
PObj PackBodyToDevice(std::string_view device_name, const PObj commands_packet);
// A validated copy of the command-list packet inside a body; nil when it has none.
PObj CommandsOfBody(const PObj body_packet);

// Runs the list on the server; on return the list holds the server's commands with their results.
// With check_results the first failed command raises "<code>: <text>". Errors: the transport's,
// the time-out's, "Неизвестный код команды в ответе сервера: <code>" (a connection closed before
// the reply reads as code 0), "Команда не выполнена сервером." for a list other than the one sent,
// the packets' errors, and the allow-list's refusal.
void ExecuteOnServer(std::string_view host, int32_t port, std::string_view device_name, bool check_results,
                     TQXAdapterCommands& commands);
// Runs one command (a clone of it) on the server and assigns the server's command back into it.
void ExecuteOneOnServer(std::string_view host, int32_t port, std::string_view device_name,
                        TQXAdapterCommand& command);

// Reads a reply cell as it came from the server (nil: the connection closed before a reply) into
// commands, when it holds the classes sent in their order; the errors of ExecuteOnServer.
void ReadServerReply(const PCell reply_cell, const std::vector<std::string>& sent, TQXAdapterCommands& commands);

void QXCmdServerInitialize();

}  // namespace qx
