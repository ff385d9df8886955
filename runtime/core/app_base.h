// The spine of the runtime: the base component with its signal connections, the application (the
// owner of the plug-ins, the transport and the current session, which announces its changes through
// signals) and one user's session. The client and server applications and sessions derive from
// these. Everything here runs on the main thread: signals are emitted synchronously, no locks.
//
// C++ runs a derived destructor before its bases': a class whose destruction must reach a derived
// operation (a session's StopSession) does that step in its own destructor, and each destructor
// here marks the component as going away before anything else.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/components/signals.h"
#include "foundation/containers/containers.h"
#include "platform/classes.h"
#include "runtime/transport/transport.h"

namespace qx {

class TCustomSession;
class TCoreCustomPlugin;
class TDSGroup;
class TSCVarList;

class TCoreComponent : public TComponent {
  QX_CLASS(TCoreComponent, TComponent)

public:
  explicit TCoreComponent(TComponent* owner);
  // Frees Connections first (every method of this component leaves every signal), then the rest.
  ~TCoreComponent() override;

  // The component's connections as a receiver, made on first use; nil, and nothing made, once the
  // component is going away. Every connection of its methods to a signal goes through it.
  TSignalConnections* GetConnections();
  TSignalConnections* Connections() const { return connections_; }

private:
  TSignalConnections* connections_ = nullptr;
};

// Bit 0 of an application's or a session's State.
constexpr uint8_t kStartedBit = 1;

class TCustomApplication : public TCoreComponent {
  QX_CLASS(TCustomApplication, TCoreComponent)

public:
  // The signals in the order StateSignal, SessionChangedSignal, StartedSignal, SessionStartedSignal,
  // SessionStoppedSignal; then Plugins. No transport, no session.
  explicit TCustomApplication(TComponent* owner);
  // Frees the plug-ins (the last made first), then a session still held, the transport, the rest.
  ~TCustomApplication() override;

  uint8_t State() const { return state_; }
  // When the value differs: stores it and calls DoStateChanged.
  void SetState(uint8_t value);
  // "Приложение уже запущено" when started; else sets the started bit and calls DoStarted, clearing
  // the bit again when that raises.
  void Start();

  TCustomTransport* Transport() const { return transport_; }
  // Frees the current transport and keeps the new one.
  void SetTransport(TCustomTransport* transport);
  TCustomSession* Session() const { return session_; }
  // Nothing for the current session; else frees it, keeps the new one (nil allowed) and calls
  // DoSessionChanged.
  void SetSession(TCustomSession* session);

  // The plug-ins in creation order (TCoreCustomPlugin objects, owned).
  const TObjList& Plugins() const { return plugins_; }
  // The first plug-in whose class is exactly cls; nil when none.
  TCoreCustomPlugin* FindPlugin(TClass cls) const;
  // The first plug-in of cls or a descendant; nil when none.
  TCoreCustomPlugin* FindPluginOf(TClass cls) const;
  // Makes, in class-name order, one plug-in of every registered class that is base_class or a
  // descendant and has none yet. A failing plug-in leaves those made so far and goes on.
  void CreatePlugins(TClass base_class);

  // The target of the platform application's exception event: HandleException.
  void AppException(TObject* sender, const Exception& e);

  TSignal* StateSignal() const { return state_signal_; }
  TSignal* SessionChangedSignal() const { return session_changed_signal_; }
  TSignal* StartedSignal() const { return started_signal_; }
  TSignal* SessionStartedSignal() const { return session_started_signal_; }
  TSignal* SessionStoppedSignal() const { return session_stopped_signal_; }

  // Each Do... emits its signal with parameter 0.
  virtual void DoStateChanged();
  virtual void DoSessionChanged();
  virtual void DoSessionStarted();
  virtual void DoSessionStopped();
  virtual void DoStarted();
  // The handler of exceptions that reach the message loop; empty here.
  virtual void HandleException(const Exception& e);
  // True when the data layer runs in this process.
  virtual bool IsLocal() const { return false; }
  // Makes AppException the platform application's exception event; derived applications call it
  // first and then build themselves.
  virtual void Run();

private:
  uint8_t state_ = 0;
  TSignal* state_signal_;
  TSignal* session_changed_signal_;
  TSignal* started_signal_;
  TSignal* session_started_signal_;
  TSignal* session_stopped_signal_;
  TObjList plugins_{okObject};
  TCustomTransport* transport_ = nullptr;
  TCustomSession* session_ = nullptr;
  bool exception_hooked_ = false;  // Run made AppException the platform's exception event
};

// One login, copied by value into sessions. The password stays in memory only.
struct TUserLoginInfo {
  std::string UserName;
  std::string Password;
  uint8_t UserKind = 0;  // kUserKindDesigner (2): the designer
};

// The group of data sources lives on a higher floor than this one: the derived sessions make it,
// and each binds it to the application's transport as the first step of its StartSession.
class TCustomSession : public TCoreComponent {
  QX_CLASS(TCustomSession, TCoreComponent)

public:
  // StartedSignal, then Variables.
  explicit TCustomSession(TComponent* owner);
  // Stops a started session, swallowing the error of the stop.
  ~TCustomSession() override;

  TUserLoginInfo LoginInfo;
  // Set by whoever makes the session, right after construction.
  TCustomApplication* Application = nullptr;

  uint8_t State() const { return state_; }
  TSignal* StartedSignal() const { return started_signal_; }
  // The session's variables (owned component).
  TSCVarList* Variables() const { return variables_; }
  // The derived session's group of data sources (owned component); nil in the base.
  TDSGroup* DSGroup() const { return ds_group_; }

  // StartSession, then the started bit and StartedSignal; when any of it raises, StopSession and
  // the exception goes on with the bit clear.
  void Start();
  // StopSession, then the bit cleared.
  void Stop();

  virtual void StartSession() {}
  virtual void StopSession() {}
  // Called by the application after it has announced the started session; empty here.
  virtual void AfterStart() {}

protected:
  // Stop when started, swallowing its error: a derived session whose StopSession does work calls
  // it first in its own destructor, while its StopSession is still its own.
  void StopIfStarted() noexcept;
  // The derived constructor's group, owned as a component.
  void SetDSGroup(TDSGroup* group) { ds_group_ = group; }

private:
  uint8_t state_ = 0;
  TSignal* started_signal_;
  TSCVarList* variables_;
  TDSGroup* ds_group_ = nullptr;
};

}  // namespace qx
