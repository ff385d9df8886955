/*
 * Creates plug-ins, ties them to their application's session signals and transport, and keeps the
 * registry of makers. RegisterPluginClass stores a factory per class; CreateFor looks it up,
 * constructs the plug-in and then runs AfterConstruction, where the network kinds open their
 * connection. The registry must be initialized before a class is registered or created.
 */
#include "runtime/core/plugins.h"

#include "foundation/cells/errors.h"

namespace qx {

namespace {

std::unique_ptr<TPluginClassList> g_plugin_classes;

}  // namespace

// --- TCustomPlugin ---

TCustomPlugin::TCustomPlugin(TComponent* owner) : TCoreComponent(owner) {}

// --- TCoreCustomPlugin ---

TCoreCustomPlugin::TCoreCustomPlugin(TCustomApplication* application)
    : TCustomPlugin(nullptr), application_(application) {
  // Checked before the signals of the application are used below.
  if (application_ == nullptr) RaiseAlgorithmError("Application <> nil");
  TSignalConnections* connections = GetConnections();
  connections->Connect(application_->SessionStartedSignal(),
                       SignalMethod<&TCoreCustomPlugin::SessionStartedHandler>(this));
  connections->Connect(application_->SessionStoppedSignal(),
                       SignalMethod<&TCoreCustomPlugin::SessionStoppedHandler>(this));
}

// A network plug-in's own destructor has already called Destroying by now, so it runs more than
// once for the same object.
TCoreCustomPlugin::~TCoreCustomPlugin() { Destroying(); }

std::unique_ptr<TCoreCustomPlugin> TCoreCustomPlugin::CreateFor(TClass cls, TCustomApplication* application) {
  const TPluginClassList* classes = PluginClasses();
  const TPluginClassList::TFactory factory = classes != nullptr ? classes->FactoryOf(cls) : nullptr;
  // Reached both when there is no registry and when the class has no maker in it.
  if (factory == nullptr) AbstractError();
  // Owned before the second phase runs, so a plug-in whose AfterConstruction raises is freed.
  std::unique_ptr<TCoreCustomPlugin> plugin(factory(application));
  plugin->AfterConstruction();
  return plugin;
}

// Drops the signal's arguments and calls the virtual method, so an override in the derived class
// is reached.
void TCoreCustomPlugin::SessionStartedHandler(TObject*, intptr_t) { SessionStarted(); }
void TCoreCustomPlugin::SessionStoppedHandler(TObject*, intptr_t) { SessionStopped(); }

// --- TCoreNetworkCustomPlugin ---

TCoreNetworkCustomPlugin::~TCoreNetworkCustomPlugin() {
  Destroying();
  // The connection's handler is bound to this object, so it goes before the base parts do.
  connection_.reset();
}

void TCoreNetworkCustomPlugin::AfterConstruction() {
  TCoreCustomPlugin::AfterConstruction();
  if (OwnName.empty() || RemoteName.empty())
    RaiseError("Не указано собственное имя или имя удаленного плагина");
  connection_ = std::make_unique<TTransportConnection>(
      Application()->Transport(), MessageHandler<&TCoreNetworkCustomPlugin::HandleMessage>(this), RemoteName, OwnName);
}

void TCoreNetworkCustomPlugin::HandleMessage(int32_t, TObjMaker&, TObjMaker*) {}

// --- TCoreNetworkPlugin ---

TCoreNetworkPlugin::~TCoreNetworkPlugin() {
  Destroying();
  connection_.reset();
}

void TCoreNetworkPlugin::AfterConstruction() {
  TCoreCustomPlugin::AfterConstruction();
  const std::string name = ClassName();
  connection_ = std::make_unique<TTransportConnection>(
      Application()->Transport(), MessageHandler<&TCoreNetworkPlugin::HandleMessage>(this), name, name);
}

void TCoreNetworkPlugin::HandleMessage(int32_t, TObjMaker&, TObjMaker*) {}

// --- the registry ---

void TPluginClassList::RegisterPlugin(TClass cls, TFactory factory) {
  // Goes first, so that no maker is kept if the list refuses the class.
  RegisterClass(cls);
  factories_.emplace_back(cls, factory);
}

TPluginClassList::TFactory TPluginClassList::FactoryOf(TClass cls) const {
  // The first entry wins: a second maker recorded for the same class would not be found.
  for (const auto& [registered, factory] : factories_)
    if (registered == cls) return factory;
  return nullptr;
}

TPluginClassList* PluginClasses() { return g_plugin_classes.get(); }

void PluginClassesInitialize() { g_plugin_classes = std::make_unique<TPluginClassList>(); }

void PluginClassesFinalize() { g_plugin_classes.reset(); }

void RegisterPluginClass(TClass cls, TPluginClassList::TFactory factory) {
  if (g_plugin_classes == nullptr) RaiseAlgorithmError("PluginClasses <> nil");
  g_plugin_classes->RegisterPlugin(cls, factory);
}

}  // namespace qx
