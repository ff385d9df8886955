/*
 * Moves one packed read request from the client half to the server half and brings the result
 * packet back in a single network call. Read packs and sends it. On the other side HandleMessage
 * passes the command to ServeRead, which rebuilds the tasks, runs them and fills the reply field
 * that Read then unpacks.
 */
#include "views/map/direct_selection.h"

#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "model/session/transaction_engine.h"
#include "runtime/client/server_session.h"
#include "runtime/dataread/seance.h"
#include "views/map/list_data_reader.h"

namespace qx {

namespace {

TDirectSelectionPlugin* g_instance = nullptr;

// The user of the server session the plug-in's half serves.
int32_t SessionUser(TCustomSession* session) {
  auto* server = dynamic_cast<TServerSession*>(session);
  if (server == nullptr || server->Seance() == nullptr) RaiseError("Сессия сервера не запущена");
  return server->Seance()->User;
}

}  // namespace

const TSysLog& DirectSelectionLog() {
  static const TSysLog log("DP_DirectSelection");
  return log;
}

TDirectSelectionPlugin::TDirectSelectionPlugin(TCustomApplication* application) : TCoreNetworkPlugin(application) {
  g_instance = this;
}

TDirectSelectionPlugin::~TDirectSelectionPlugin() {
  // With two instances the later one is current, so destroying the earlier must leave the pointer
  // alone.
  if (g_instance == this) g_instance = nullptr;
}

TDirectSelectionPlugin* TDirectSelectionPlugin::Instance() { return g_instance; }

void TDirectSelectionPlugin::Read(TListDataReader& reader) {
  if (Connection() == nullptr) RaiseAlgorithmError("Connection <> nil");
  TObjMaker& reply = Connection()->Call(kCmdRead, {TMakerValue(reader.PackRequest())});
  reader.UnpackResults(reply.GetCell(1));
}

void TDirectSelectionPlugin::HandleMessage(int32_t command, TObjMaker& params, TObjMaker* reply) {
  TCoreNetworkPlugin::HandleMessage(command, params, reply);
  if (command != kCmdRead) {
    DirectSelectionLog().Write("неизвестная команда");
    return;
  }
  // A post has no reply to carry the results.
  if (reply != nullptr) ServeRead(params, reply);
}

void TDirectSelectionPlugin::ServeRead(TObjMaker& params, TObjMaker* reply) {
  TListDataReader reader(true);
  reader.LoadRequest(params.GetCell(1));
  // Resolved before the read block opens, so a session that is not running raises with no block to
  // close.
  const int32_t user = SessionUser(GetSession());
  // Declared outside the block's scope: the packet outlives the read block, which is already
  // closed when the reply is filled.
  TObjHolder results;
  {
    TReadBlock read(InstalledTransactionEngine(), user);
    results.reset(reader.Execute());
  }
  reply->PutCell(1, results.release());
}

void DirectSelectionInitialize() { RegisterPluginClass<TDirectSelectionPlugin>(); }

}  // namespace qx
