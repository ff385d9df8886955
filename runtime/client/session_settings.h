// Session settings: one running choice of a reference value along a route of forms, made of two
// components joined by a connection of their own on the session's transport: TClientSetting on the
// client half and TServerSetting on the server half, both numbered by the identifier that the client
// session gave the pair. Each half's connection is named after its class and the identifier
// ("TClientSetting3", "TServerSetting3"), so the peer's name follows from its own.
//
// Main thread only, in the transport handlers of the two sessions.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "runtime/core/app_base.h"
#include "runtime/core/runtime_types.h"
#include "runtime/transport/transport.h"

namespace qx {

class TDSGroup;

class TCustomSetting : public TCoreComponent {
  QX_CLASS(TCustomSetting, TCoreComponent)

public:
  explicit TCustomSetting(TComponent* owner);
  // Frees Connection (its name leaves the transport).
  ~TCustomSetting() override;

  // The identifier shared by the pair.
  int32_t SettingId() const { return setting_id_; }
  // When different: the connection dropped, the identifier changed, the connection made again.
  void SetSettingId(int32_t id);
  // Not owned.
  TCustomTransport* Transport() const { return transport_; }
  // When different: stores it and calls TransportChanged (old, new).
  void SetTransport(TCustomTransport* transport);
  // The session's group of data sources; not owned.
  TDSGroup* Group = nullptr;
  // Owned; nil without a transport.
  TTransportConnection* Connection() const { return connection_.get(); }

  // The name of the peer's connection; empty here.
  virtual std::string PeerName() const { return std::string(); }
  // Frees Connection; with a new transport makes one on it, own name the class name followed by the
  // identifier in decimal, peer PeerName, handler HandleMessage. A name already taken on the
  // transport raises and leaves the setting without a connection.
  virtual void TransportChanged(TCustomTransport* old_transport, TCustomTransport* new_transport);
  // A command of the peer; reply is nil for a post. Empty here.
  virtual void HandleMessage(int32_t command, TObjMaker& params, TObjMaker* reply);

private:
  int32_t setting_id_ = 0;
  TCustomTransport* transport_ = nullptr;
  std::unique_ptr<TTransportConnection> connection_;
};

// The client half: opens the forms of the route through OnLoadForm. The source, the reference
// attribute, the route and the signals join it with the choice itself.
class TClientSetting : public TCustomSetting {
  QX_CLASS(TClientSetting, TCustomSetting)

public:
  explicit TClientSetting(TComponent* owner) : TCustomSetting(owner) {}

  // "TServerSetting" followed by the identifier.
  std::string PeerName() const override;
  // Loads a form as an entity: the client session's form loader.
  std::function<void(TFormLoadParams& params)> OnLoadForm;
};

// The server half, made by the server session when the client session announces a setting.
class TServerSetting : public TCustomSetting {
  QX_CLASS(TServerSetting, TCustomSetting)

public:
  explicit TServerSetting(TComponent* owner) : TCustomSetting(owner) {}

  // "TClientSetting" followed by the identifier.
  std::string PeerName() const override;
};

}  // namespace qx
