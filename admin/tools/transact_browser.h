// The transaction browser: designers and administrators read the store's transaction journal as
// text, one line per action.
//
// The server half TTransactBrowserSrvPlugin (handler "TransactBrowserSrv", peer "TransactBrowserCl")
// answers two commands:
//   1 -> 1 INT the number of the journal's last transaction
//   2 1 INT number, 2 BOOL detailed (absent: false) -> 1 the transaction's text record, packed (a
//     ctPacked cell), or nothing when the journal has no such transaction
// The text record's fields 1..n are one sub-record per rendered line, in the order of the actions:
// 1 FLOAT the transaction's time, 2 STR the login name of its user ("system" for none), 3 STR the
// line. Actions that render to no text give no line. Other command numbers are ignored.
//
// Rendering keeps the current object (the one the actions address) only during one request. In the
// detailed form an action that fails to render gives the line "Error: <class name>" and rendering
// goes on; in the short form the first failure ends the request as an error reply. The value of the
// users' password attribute is never rendered: "***" stands in its place.
//
// The server half checks what the client's gate promised: only a session whose user is a designer
// or an administrator is served; anyone else gets kTransactBrowserRefused as the error reply.
//
// The client half TTransactBrowserPlugin (handler "TransactBrowserCl") puts the action "Список
// транзакций" on the session's tool bar, enabled for designers and administrators only, and keeps
// the detailed texts it fetched for the rest of the session (each number is asked once).
//
// Main thread (the thread that dispatches the transport's messages).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/blob.h"
#include "runtime/core/plugins.h"

namespace qx {

class TAtomDataAddr;
class TQXAction;
class TStructVal;
class TTransactListDialog;

// "Просмотр транзакций доступен только дизайнеру и администратору"
extern const char* const kTransactBrowserRefused;

class TTransactBrowserSrvPlugin : public TCoreNetworkServerPlugin {
  QX_CLASS(TTransactBrowserSrvPlugin, TCoreNetworkServerPlugin)

public:
  static constexpr int32_t kCmdLastNumber = 1;
  static constexpr int32_t kCmdText = 2;

  explicit TTransactBrowserSrvPlugin(TCustomApplication* application);
  ~TTransactBrowserSrvPlugin() override;

  void HandleMessage(int32_t command, TObjMaker& params, TObjMaker* reply) override;

  // The text record of the journal's transaction (an object blob, the caller's); nil when
  // the journal has no transaction of that number.
  PObj TransactionText(int32_t number, bool detailed);

private:
  // The user of the server session this half serves; raises kTransactBrowserRefused unless a
  // designer or an administrator.
  void CheckUser() const;
  // The line of one action; the current data object's address is kept across the actions.
  std::string DetailedLine(const class TCustomTransactionAction& action, const TAtomDataAddr* current);
  std::string ShortLine(const class TCustomTransactionAction& action, const TAtomDataAddr* current);
  // Makes the address the current object (rebinding it when it names another datum).
  TStructVal& MakeCurrent(const TAtomDataAddr& address);
  void FreeCurrent();

  std::unique_ptr<TStructVal> current_;
  std::unique_ptr<TAtomDataAddr> current_addr_;
};

class TTransactBrowserPlugin : public TCoreNetworkClientPlugin {
  QX_CLASS(TTransactBrowserPlugin, TCoreNetworkClientPlugin)

public:
  explicit TTransactBrowserPlugin(TCustomApplication* application);
  ~TTransactBrowserPlugin() override;

  // The action on the session's tool bar, enabled for designers and administrators.
  void SessionStarted() override;
  // The cache emptied, the action disabled.
  void SessionStopped() override;
  TQXAction* Action() const { return action_; }

  // Command 1.
  int32_t LastTransactionNumber();
  // The text record of the transaction, still owned by the plug-in (nil when the journal has none).
  // Detailed texts come from the cache when fetched before, else command 2 and then the cache.
  // A short text is fetched each time and kept until the next call.
  PObj GetTransactionText(int32_t number, bool detailed);
  // How many times command 2 was sent (what the cache saves).
  int32_t TextRequests() const { return text_requests_; }

  // Opens a new list window (non-modal) in the main panel; the plug-in owns it.
  TTransactListDialog* OpenList();
  // The client application's one instance (nil before it is made).
  static TTransactBrowserPlugin* Instance();

private:
  TQXAction* action_ = nullptr;  // owned component
  std::vector<TObjHolder> cache_;  // index: transaction number; empty holder: not fetched
  std::vector<bool> fetched_;
  TObjHolder short_text_;
  int32_t text_requests_ = 0;
};

// Registers both halves (PluginClasses must exist).
void TransactBrowserInitialize();

}  // namespace qx
