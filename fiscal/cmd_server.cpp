#include "fiscal/cmd_server.h"

#include <vector>

#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "foundation/registry/app_config.h"
#include "foundation/registry/global_info.h"
#include "platform/format.h"
#include "platform/sysutils.h"
#include "runtime/transport/sock_transport.h"

namespace qx {

const TSysLog& CmdServerLog() {
  static const TSysLog log("qxCmdServer");
  return log;
}

namespace {

constexpr char kReplyDamaged[] = "Неверный ответ сервера доступа к устройствам";
constexpr char kNotExecuted[] = "Команда не выполнена сервером.";
constexpr char kHostsSection[] = "FR";
constexpr char kHostsKey[] = "ServerHosts";
constexpr char kDefaultHosts[] = "127.0.0.1";

// A copy of the cell as a valid blob.
PObj ValidatedCopy(const PCell cell, std::string_view what) {
  if (cell == nullptr || CellType(cell) != ctObject) RaiseErrorFmt("%s: нет пакета", what);
  TCellHolder bytes(CellClone(cell));
  try {
    ObjValidate(bytes.get());
  } catch (const Exception& e) {
    RaiseErrorFmt("%s: %s", what, e.Message());
  }
  return bytes.release();
}

// The host part of "host[:port]", refused unless it is an IPv4 address or a name on the
// allow-list.
void CheckServerHost(std::string_view address) {
  if (address.find('[') != std::string_view::npos || address.find(':') != address.rfind(':'))
    RaiseErrorFmt("Адрес IPv6 сервера доступа к устройствам не поддерживается: %s", address);
  const std::string host = Trim(address.substr(0, address.find(':')));
  const std::string allowed = ACValueAsStr(GetConfigValue(kHostsSection, kHostsKey), kDefaultHosts);
  size_t from = 0;
  while (from <= allowed.size()) {
    size_t to = allowed.find_first_of(",;", from);
    if (to == std::string::npos) to = allowed.size();
    const std::string item = Trim(std::string_view(allowed).substr(from, to - from));
    if (!item.empty() && LowerCase(item) == LowerCase(host)) return;
    from = to + 1;
  }
  RaiseErrorFmt("Сервер доступа к устройствам \"%s\" не разрешён: добавьте его в настройку %s\\%s", host, kHostsSection,
                kHostsKey);
}

}  // namespace

// --- Messages ---

TCmd TCmd::CreateFromPacket(const PObj packet) {
  TObjMaker maker = TObjMaker::CreateOn(packet, false);
  const int32_t code = maker.GetInt(1);
  std::string text = maker.GetStr(3);
  // Everything that can fail is read before the holder lets the body go.
  TObjHolder body(NestedPacketCopy(maker, 2, kReplyDamaged));
  return TCmd(code, std::move(text), body.release());
}

PObj TCmd::SaveToPacket() const {
  TObjMaker maker = TObjMaker::CreateNew();
  maker.PutInt(1, Code);
  if (Body() != nullptr) maker.PutCell(2, ObjCopy(Body()));
  maker.PutStr(3, Text);
  return maker.ExtractObj(true);
}

TCmdBodyTodevice TCmdBodyTodevice::CreateFromPacket(const PObj packet) {
  TObjMaker maker = TObjMaker::CreateOn(packet, false);
  std::string device_name = maker.GetStr(1);
  TObjHolder commands(NestedPacketCopy(maker, 2, kReplyDamaged));
  return TCmdBodyTodevice(std::move(device_name), commands.release());
}

PObj TCmdBodyTodevice::SaveToPacket() const { return PackBodyToDevice(DeviceName, Commands()); }

PObj PackBodyToDevice(std::string_view device_name, const PObj commands_packet) {
  TObjMaker maker = TObjMaker::CreateNew();
  maker.PutStr(1, device_name);
  if (commands_packet != nullptr) maker.PutCell(2, ObjCopy(commands_packet));
  return maker.ExtractObj(true);
}

PObj CommandsOfBody(const PObj body_packet) {
  TObjMaker maker = TObjMaker::CreateOn(body_packet, false);
  return NestedPacketCopy(maker, 2, kReplyDamaged);
}

// --- Calls ---

void ReadServerReply(const PCell reply_cell, const std::vector<std::string>& sent, TQXAdapterCommands& commands) {
  int32_t code = 0;
  TObjHolder reply_list;
  if (reply_cell != nullptr) {
    TObjHolder reply_packet(ValidatedCopy(reply_cell, kReplyDamaged));
    const TCmd reply = TCmd::CreateFromPacket(reply_packet.get());
    code = reply.Code;
    if (code == kCmdToDevice) {
      if (reply.Body() == nullptr) RaiseError(kNotExecuted);
      reply_list.reset(CommandsOfBody(reply.Body()));
    }
  }
  if (code != kCmdToDevice) RaiseError(Format("Неизвестный код команды в ответе сервера: %d", {code}));
  if (reply_list.get() == nullptr) RaiseError(kNotExecuted);
  // Read apart first: the caller's list is replaced only by the commands it sent.
  TQXAdapterCommands answered;
  answered.LoadFromPacket(reply_list.get());
  bool same = answered.Count() == static_cast<int32_t>(sent.size());
  for (int32_t k = 1; same && k <= answered.Count(); ++k)
    same = ClassNameOf(ClassTypeOf(answered.Items(k))) == sent[static_cast<size_t>(k - 1)];
  if (!same) RaiseError(kNotExecuted);
  commands.LoadFromPacket(reply_list.get());
}

void ExecuteOnServer(std::string_view host, int32_t port, std::string_view device_name, bool check_results,
                     TQXAdapterCommands& commands) {
  CheckServerHost(host);
  std::vector<std::string> sent;
  for (int32_t k = 1; k <= commands.Count(); ++k) sent.push_back(ClassNameOf(ClassTypeOf(commands.Items(k))));
  {
    TTransportClient client;
    // Outside 1..65535 the address refuses the port rather than wrapping it to another one.
    client.Port = port;
    client.Connect(host);
    TObjHolder list(commands.SaveToPacket());
    const TCmd request(kCmdToDevice, "", PackBodyToDevice(device_name, list.get()));
    TObjHolder request_packet(request.SaveToPacket());
    client.SendCell(request_packet.get());
    client.SetReadTimeout(QXGlobalInfo().NetworkTimeout());
    TCellHolder reply_cell(client.ReceiveCell());
    client.Disconnect();
    ReadServerReply(reply_cell.get(), sent, commands);
  }
  if (!check_results) return;
  for (int32_t k = 1; k <= commands.Count(); ++k) {
    const TQXAdapterCommand& command = commands.Items(k);
    if (command.ResultCode != 0) RaiseError(Format("%d: %s", {command.ResultCode, command.ResultText}));
  }
}

void ExecuteOneOnServer(std::string_view host, int32_t port, std::string_view device_name,
                        TQXAdapterCommand& command) {
  TQXAdapterCommands list;
  list.Add(command.Clone());
  ExecuteOnServer(host, port, device_name, false, list);
  if (list.Count() != 1) RaiseError(kNotExecuted);
  command.Assign(list.Items(1));
}

void QXCmdServerInitialize() { CmdServerLog(); }

}  // namespace qx
