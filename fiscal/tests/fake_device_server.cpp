/*
 * Accepts loopback connections on one background thread and answers each with a single reply cell,
 * or with none, as the mode selects. The constructor binds and records the port before it starts
 * the thread, so a test can connect once it has the object; the destructor raises the stop flag,
 * joins the thread and only then closes the listener the loop polls. Each request is decoded, its
 * commands run on one adapter kept between connections, and the list with their results is packed
 * into the reply.
 */
#include "fiscal/tests/fake_device_server.h"

#include "fiscal/cmd_server.h"
#include "foundation/cells/cells.h"
#include "runtime/transport/sock_transport.h"

namespace qx::test {

TFakeDeviceServer::TFakeDeviceServer(TServerMode mode) : Mode(mode) {
  TSockAddr address;
  SocketIsDotted("127.0.0.1", &address);
  address.Port = 0;
  listener_ = SocketListen(address, 4);
  CheckSocket(listener_ != INVALID_SOCKET, "listen");
  TSockAddr bound;
  SocketLocalAddress(listener_, bound);
  port_ = bound.Port;
  thread_ = std::thread([this] { Serve(); });
}

TFakeDeviceServer::~TFakeDeviceServer() {
  stop_.store(true);
  thread_.join();
  SocketClose(listener_);
}

std::string TFakeDeviceServer::DeviceName() const { return device_name_; }
std::string TFakeDeviceServer::Classes() const { return classes_; }

void TFakeDeviceServer::Serve() {
  while (!stop_.load()) {
    // The 50 ms wait lets the loop see stop_ soon, so the destructor's join does not hang on an
    // idle listener.
    if (SocketWaitReadable(listener_, 50) <= 0) continue;
    const TSocketHandle sock = SocketAccept(listener_, nullptr);
    if (sock == INVALID_SOCKET) continue;
    // An exception leaving the thread function would end the whole test program, so a failure
    // costs only its own connection.
    try {
      Answer(sock);
    } catch (const std::exception&) {
    }
  }
}

void TFakeDeviceServer::Answer(TSocketHandle sock) {
  TTransportClient peer;
  peer.Attach(sock, TSockAddr{});
  TCellHolder request(peer.ReceiveCell());
  // An exchange without a cell ends before requests_ is raised and is not counted.
  if (request.get() == nullptr) return;
  if (requests_++ == 0) adapter_.Configure(TIniFile(""), "device");  // port 1, rate 6, time-out 100
  ObjValidate(request.get());
  const TCmd message = TCmd::CreateFromPacket(request.get());
  const TCmdBodyTodevice body = TCmdBodyTodevice::CreateFromPacket(message.Body());
  device_name_ = body.DeviceName;
  TQXAdapterCommands commands;
  commands.LoadFromPacket(body.Commands());
  classes_.clear();
  for (int32_t k = 1; k <= commands.Count(); ++k) {
    if (k > 1) classes_ += ",";
    classes_ += ClassNameOf(ClassTypeOf(commands.Items(k)));
    adapter_.Execute(commands.Items(k));
  }
  // The commands have already run, so a spoiled or withheld reply still leaves their effect on the
  // register.
  switch (Mode) {
    case TServerMode::CloseWithoutReply:
      return;
    case TServerMode::NeverAnswer:
      // Until the client gives up and closes.
      while (!stop_.load() && peer.Connected() && SocketWaitReadable(sock, 50) == 0) {
      }
      return;
    case TServerMode::NotABlob: {
      TCellHolder junk(CellCreate(ctObject, "\x01\x02\x03\x04\x05\x06\x07\x08", 8));
      peer.SendCell(junk.get());
      return;
    }
    case TServerMode::TwoForOne:
      commands.Add(commands.Items(1).Clone());
      break;
    case TServerMode::OtherClass:
      commands.Clear();
      commands.Add(std::make_unique<pkt::TFRDC_Beep>());
      break;
    default:
      break;
  }
  TObjHolder list(commands.SaveToPacket());
  const TCmd reply(Mode == TServerMode::Code2 ? 2 : kCmdToDevice, "", PackBodyToDevice(body.DeviceName, list.get()));
  TObjHolder packet(reply.SaveToPacket());
  peer.SendCell(packet.get());
}

}  // namespace qx::test
