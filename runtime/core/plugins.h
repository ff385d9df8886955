// The plug-in family and its class registry. Plug-ins belong to the application, one of each
// registered class, made by TCustomApplication::CreatePlugins. The network kinds own a named
// connection on the application's transport and exchange numbered commands with their peer: a
// client/server pair of classes with different names, or one class serving both halves under its
// class name.
//
// Creation has two phases, because a C++ constructor cannot reach the derived class: CreateFor
// hands the application to the constructor, then runs AfterConstruction on the whole object, where
// the network kinds register their names. A plug-in class is registered with
// RegisterPluginClass<T>, which records how to make it; T's constructor takes the application.
#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/components/class_list.h"
#include "runtime/core/app_base.h"
#include "runtime/transport/transport.h"

namespace qx {

class TClientApplication;
class TClientSession;
class TCustomSession;
class TServerApplication;

class TCustomPlugin : public TCoreComponent {
  QX_CLASS(TCustomPlugin, TCoreComponent)

public:
  explicit TCustomPlugin(TComponent* owner);

  // By convention the hint of the plug-in's actions.
  std::string Description;
  std::string Category;
  // The image address of the plug-in's main action.
  std::string ImageName;
  // The class name until a constructor sets another.
  std::string Caption() const { return caption_set_ ? caption_ : ClassName(); }
  void SetCaption(std::string caption) {
    caption_ = std::move(caption);
    caption_set_ = true;
  }

private:
  std::string caption_;
  bool caption_set_ = false;
};

class TCoreCustomPlugin : public TCustomPlugin {
  QX_CLASS(TCoreCustomPlugin, TCustomPlugin)

public:
  // No owner component (the application's Plugins own it); connects SessionStarted and
  // SessionStopped to the application's signals.
  explicit TCoreCustomPlugin(TCustomApplication* application);
  ~TCoreCustomPlugin() override;

  TCustomApplication* Application() const { return application_; }

  // Makes a plug-in of a registered class for the application: the constructor, then
  // AfterConstruction. A class registered without a maker raises EAbstractError ("Abstract Error"). The caller owns
  // the plug-in.
  static std::unique_ptr<TCoreCustomPlugin> CreateFor(TClass cls, TCustomApplication* application);

  // The second phase of creation, on the whole object.
  virtual void AfterConstruction() {}
  // Called when the application emits SessionStartedSignal / SessionStoppedSignal; empty here.
  virtual void SessionStarted() {}
  virtual void SessionStopped() {}

private:
  void SessionStartedHandler(TObject* sender, intptr_t param);
  void SessionStoppedHandler(TObject* sender, intptr_t param);

  TCustomApplication* application_;
};

// The accessors of the application's concrete kinds below are checked casts (a failing one raises
// EInvalidCast "Invalid class typecast"); they live with the client application
// (client/plugin_access.cpp), which this floor does not see.

// A plug-in that exists only on the client half.
class TCoreClientPlugin : public TCoreCustomPlugin {
  QX_CLASS(TCoreClientPlugin, TCoreCustomPlugin)

public:
  using TCoreCustomPlugin::TCoreCustomPlugin;
  // Application as the client application.
  TClientApplication* GetClientApp() const;
};

// One half of a pair of classes whose names differ; the derived constructor sets OwnName to its
// own handler name and RemoteName to the peer's.
class TCoreNetworkCustomPlugin : public TCoreCustomPlugin {
  QX_CLASS(TCoreNetworkCustomPlugin, TCoreCustomPlugin)

public:
  using TCoreCustomPlugin::TCoreCustomPlugin;
  // Frees Connection, which takes OwnName off the transport.
  ~TCoreNetworkCustomPlugin() override;

  std::string OwnName;
  std::string RemoteName;
  TTransportConnection* Connection() const { return connection_.get(); }

  // Registers OwnName on the application's transport with HandleMessage as the handler;
  // "Не указано собственное имя или имя удаленного плагина" when either name is empty.
  void AfterConstruction() override;
  // A command of the peer; reply is nil for a post. Empty here.
  virtual void HandleMessage(int32_t command, TObjMaker& params, TObjMaker* reply);

private:
  std::unique_ptr<TTransportConnection> connection_;
};

class TCoreNetworkClientPlugin : public TCoreNetworkCustomPlugin {
  QX_CLASS(TCoreNetworkClientPlugin, TCoreNetworkCustomPlugin)

public:
  using TCoreNetworkCustomPlugin::TCoreNetworkCustomPlugin;
  // Application as the client application; its current session as the client session (nil
  // without one).
  TClientApplication* GetClientApp() const;
  TClientSession* GetClientSession() const;
};

class TCoreNetworkServerPlugin : public TCoreNetworkCustomPlugin {
  QX_CLASS(TCoreNetworkServerPlugin, TCoreNetworkCustomPlugin)

public:
  using TCoreNetworkCustomPlugin::TCoreNetworkCustomPlugin;
};

// One class serving both halves: its connection's own and remote names are both its class name,
// so a message to that name reaches the same class on the other half (or, in one process, itself).
class TCoreNetworkPlugin : public TCoreCustomPlugin {
  QX_CLASS(TCoreNetworkPlugin, TCoreCustomPlugin)

public:
  using TCoreCustomPlugin::TCoreCustomPlugin;
  ~TCoreNetworkPlugin() override;

  TTransportConnection* Connection() const { return connection_.get(); }

  // Registers the class name on the application's transport (the class name is the derived one's
  // only here, after construction).
  void AfterConstruction() override;
  virtual void HandleMessage(int32_t command, TObjMaker& params, TObjMaker* reply);

  // The instance of a client application (the client half), else of a server application.
  bool IsClientSide() const;
  TClientApplication* GetClientApp() const;
  TServerApplication* GetServerApp() const;
  // The server session this half serves: on the client half the in-process one of a local start
  // (nil in a remote start), on the server half the server application's current session.
  TCustomSession* GetSession() const;

private:
  std::unique_ptr<TTransportConnection> connection_;
};

// A plug-in of the server half, one per session: a local start makes one of every class in
// ServerPluginClasses (class_registries.h) after the client session started, and frees them when
// the session ends.
class TServerPlugin : public TCustomPlugin {
  QX_CLASS(TServerPlugin, TCustomPlugin)

public:
  explicit TServerPlugin(TComponent* owner) : TCustomPlugin(owner) {}
  // The logged-in user is a designer.
  bool Designer = false;
  // Called once, right after the plug-in was made.
  virtual void Start() {}
};

// The plug-in class registry: a class list without a base-class restriction, sorted by class name,
// which also knows how to make each class for an application.
class TPluginClassList : public TClassList {
public:
  using TFactory = TCoreCustomPlugin* (*)(TCustomApplication* application);

  // Registers the class as RegisterClass does and keeps its maker.
  void RegisterPlugin(TClass cls, TFactory factory);
  // nil for a class registered without a maker.
  TFactory FactoryOf(TClass cls) const;

private:
  std::vector<std::pair<TClass, TFactory>> factories_;
};

// The registry between the unit's initialization and finalization; nil outside.
TPluginClassList* PluginClasses();
void PluginClassesInitialize();
void PluginClassesFinalize();

// Registers a plug-in class in PluginClasses, which must exist.
void RegisterPluginClass(TClass cls, TPluginClassList::TFactory factory);
template <class T>
void RegisterPluginClass() {
  static_assert(std::is_base_of_v<TCoreCustomPlugin, T>, "plug-ins descend from TCoreCustomPlugin");
  RegisterPluginClass(T::StaticClass(),
                      [](TCustomApplication* application) -> TCoreCustomPlugin* { return new T(application); });
}

}  // namespace qx
