/*
 * Runs the life cycle of the application and its session: starting, stopping, replacing owned
 * parts and announcing each change through a signal. State is stored before the signal goes out,
 * so receivers see the new value. A failed start takes the started bit back and passes the error
 * on. Destructors first mark the component as going away, then free what it holds in a fixed
 * order.
 */
#include "runtime/core/app_base.h"

#include "foundation/cells/errors.h"
#include "platform/ui/forms.h"
#include "runtime/core/plugins.h"
#include "runtime/records/var_list.h"

namespace qx {

// --- TCoreComponent ---

TCoreComponent::TCoreComponent(TComponent* owner) : TComponent(owner) {}

TCoreComponent::~TCoreComponent() {
  Destroying();
  delete connections_;  // an owned component: deleting it takes it out of this one's list
  connections_ = nullptr;
}

TSignalConnections* TCoreComponent::GetConnections() {
  // Once destruction has begun nothing new is made, and the caller gets nil even while the old
  // connections still exist.
  if (connections_ == nullptr && !ComponentState().Contains(csDestroying))
    connections_ = TSignalConnections::CreateFor(this);
  return ComponentState().Contains(csDestroying) ? nullptr : connections_;
}

// --- TCustomApplication ---

TCustomApplication::TCustomApplication(TComponent* owner)
    : TCoreComponent(owner),
      state_signal_(new TSignal(this)),
      session_changed_signal_(new TSignal(this)),
      started_signal_(new TSignal(this)),
      session_started_signal_(new TSignal(this)),
      session_stopped_signal_(new TSignal(this)) {}

TCustomApplication::~TCustomApplication() {
  Destroying();
  // The hooked handler captures this, so it must be removed before the object goes. The flag keeps
  // an application that never ran from clearing a handler it did not set.
  if (exception_hooked_ && Application != nullptr) Application->OnException = nullptr;
  plugins_.Clear();
  // The session goes before the transport, because derived sessions bind their data sources to it
  // and may still need it while stopping.
  delete session_;
  session_ = nullptr;
  delete transport_;
  transport_ = nullptr;
}

void TCustomApplication::SetState(uint8_t value) {
  if (value == state_) return;
  state_ = value;
  DoStateChanged();
}

void TCustomApplication::Start() {
  if ((state_ & kStartedBit) != 0) RaiseError("Приложение уже запущено");
  // Set before DoStarted so that receivers already find the application started. From state 2 it
  // becomes 3, and a failure brings it back to 2; StateSignal is emitted both times.
  SetState(state_ | kStartedBit);
  try {
    DoStarted();
  } catch (...) {
    SetState(state_ & ~kStartedBit);
    throw;
  }
}

void TCustomApplication::SetTransport(TCustomTransport* transport) {
  if (transport == transport_) return;
  delete transport_;
  transport_ = transport;
}

void TCustomApplication::SetSession(TCustomSession* session) {
  // Setting the current session again must not free the object that is being kept.
  if (session == session_) return;
  delete session_;
  session_ = session;
  DoSessionChanged();
}

TCoreCustomPlugin* TCustomApplication::FindPlugin(TClass cls) const {
  for (int i = 0; i < plugins_.Count(); ++i) {
    auto* plugin = ItemAs<TCoreCustomPlugin>(plugins_.Get(i));
    if (ClassTypeOf(plugin) == cls) return plugin;
  }
  return nullptr;
}

TCoreCustomPlugin* TCustomApplication::FindPluginOf(TClass cls) const {
  for (int i = 0; i < plugins_.Count(); ++i) {
    auto* plugin = ItemAs<TCoreCustomPlugin>(plugins_.Get(i));
    if (ObjectInheritsFrom(plugin, cls)) return plugin;
  }
  return nullptr;
}

void TCustomApplication::CreatePlugins(TClass base_class) {
  TPluginClassList* classes = PluginClasses();
  if (classes == nullptr) RaiseAlgorithmError("PluginClasses <> nil");
  for (int i = 0; i < classes->Count(); ++i) {
    const TClass cls = classes->GetClass(i);
    // The exact class is looked up, so a plug-in of a descendant does not stand in for its base,
    // and a second call makes only what is still missing.
    if (!cls->InheritsFrom(base_class) || FindPlugin(cls) != nullptr) continue;
    std::unique_ptr<TCoreCustomPlugin> plugin = TCoreCustomPlugin::CreateFor(cls, this);
    plugins_.Add(AsItem(plugin.get()));
    // Released only after the list has taken the plug-in: if Add raises, the unique_ptr still
    // frees it.
    plugin.release();
  }
}

void TCustomApplication::AppException(TObject*, const Exception& e) { HandleException(e); }

void TCustomApplication::DoStateChanged() { state_signal_->Emit(0); }
void TCustomApplication::DoSessionChanged() { session_changed_signal_->Emit(0); }
void TCustomApplication::DoSessionStarted() { session_started_signal_->Emit(0); }
void TCustomApplication::DoSessionStopped() { session_stopped_signal_->Emit(0); }
void TCustomApplication::DoStarted() { started_signal_->Emit(0); }
void TCustomApplication::HandleException(const Exception&) {}

void TCustomApplication::Run() {
  if (Application == nullptr) return;
  Application->OnException = [this](TObject* sender, const Exception& e) { AppException(sender, e); };
  exception_hooked_ = true;
}

// --- TCustomSession ---

TCustomSession::TCustomSession(TComponent* owner)
    : TCoreComponent(owner), started_signal_(new TSignal(this)), variables_(new TSCVarList(this)) {}

TCustomSession::~TCustomSession() {
  Destroying();
  StopIfStarted();
}

// An error from a receiver of StartedSignal undoes the start just as one from StartSession does.
// StopSession can therefore run after a StartSession that got only partway, and overrides must
// cope with that.
void TCustomSession::Start() {
  try {
    StartSession();
    state_ |= kStartedBit;
    started_signal_->Emit(0);
  } catch (...) {
    state_ &= ~kStartedBit;
    try {
      StopSession();
    } catch (...) {
      // The error that stopped the start is the one to report.
    }
    throw;
  }
}

void TCustomSession::Stop() {
  // If this raises, the started bit stays set; StopIfStarted clears it in its own handler.
  StopSession();
  state_ &= ~kStartedBit;
}

void TCustomSession::StopIfStarted() noexcept {
  // Makes repeated calls harmless: after a derived destructor has stopped the session, the call
  // from the base destructor returns here.
  if ((state_ & kStartedBit) == 0) return;
  try {
    Stop();
  } catch (...) {
    // The session goes away all the same.
    state_ &= ~kStartedBit;
  }
}

}  // namespace qx
