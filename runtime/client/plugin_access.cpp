// The plug-ins' access to the concrete application and session kinds, which the plug-in bases'
// floor declares and cannot see.
#include "platform/exceptions.h"
#include "runtime/client/client_app.h"
#include "runtime/client/client_session.h"
#include "runtime/client/server_session.h"
#include "runtime/core/plugins.h"

namespace qx {

namespace {

// A null object passes through as null, while an object of another class raises, so a null result
// means only that there was nothing to cast.
template <class T>
T* CheckedCast(TObject* object) {
  auto* cast = dynamic_cast<T*>(object);
  if (object != nullptr && cast == nullptr) RaiseInvalidCast();
  return cast;
}

}  // namespace

TClientApplication* TCoreClientPlugin::GetClientApp() const { return CheckedCast<TClientApplication>(Application()); }

TClientApplication* TCoreNetworkClientPlugin::GetClientApp() const {
  return CheckedCast<TClientApplication>(Application());
}

TClientSession* TCoreNetworkClientPlugin::GetClientSession() const {
  TClientApplication* app = GetClientApp();
  // A missing application gives null, but a session of another class still raises in the cast.
  return app != nullptr ? CheckedCast<TClientSession>(app->GetSession()) : nullptr;
}

// A plain dynamic_cast is used because a server application must answer false here, not raise.
bool TCoreNetworkPlugin::IsClientSide() const { return dynamic_cast<TClientApplication*>(Application()) != nullptr; }

TClientApplication* TCoreNetworkPlugin::GetClientApp() const { return CheckedCast<TClientApplication>(Application()); }

TServerApplication* TCoreNetworkPlugin::GetServerApp() const { return CheckedCast<TServerApplication>(Application()); }

TCustomSession* TCoreNetworkPlugin::GetSession() const {
  // IsClientSide has just shown that the application exists and has the client class, so
  // GetClientApp can neither raise nor return null on this path.
  if (IsClientSide()) return GetClientApp()->ServerSession();
  TServerApplication* server = GetServerApp();
  return server != nullptr ? server->GetSession() : nullptr;
}

}  // namespace qx
