#include "runtime/client/session_settings.h"

#include "platform/sysutils.h"

namespace qx {

// --- TCustomSetting ---

TCustomSetting::TCustomSetting(TComponent* owner) : TCoreComponent(owner) {}

TCustomSetting::~TCustomSetting() {
  Destroying();
  connection_.reset();
}

void TCustomSetting::SetSettingId(int32_t id) {
  if (id == setting_id_) return;
  TransportChanged(transport_, nullptr);
  setting_id_ = id;
  TransportChanged(nullptr, transport_);
}

void TCustomSetting::SetTransport(TCustomTransport* transport) {
  if (transport == transport_) return;
  TCustomTransport* old_transport = transport_;
  transport_ = transport;
  TransportChanged(old_transport, transport);
}

void TCustomSetting::TransportChanged(TCustomTransport*, TCustomTransport* new_transport) {
  connection_.reset();
  if (new_transport == nullptr) return;
  connection_ = std::make_unique<TTransportConnection>(
      new_transport, MessageHandler<&TCustomSetting::HandleMessage>(this), PeerName(),
      ClassName() + IntToStr(setting_id_));
}

void TCustomSetting::HandleMessage(int32_t, TObjMaker&, TObjMaker*) {}

// --- the halves ---

std::string TClientSetting::PeerName() const { return "TServerSetting" + IntToStr(SettingId()); }

std::string TServerSetting::PeerName() const { return "TClientSetting" + IntToStr(SettingId()); }

}  // namespace qx
