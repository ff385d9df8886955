// The listener of the data starter's re-execution signals: writes the progress on its log channel
// "omtStarterManager" and decides how a failing transaction is handled: a user's start (kind 3)
// cancels the re-execution at it, every other start skips it.
#pragma once

#include <cstdint>

#include "foundation/components/signals.h"
#include "platform/classes.h"

namespace qx {

class TSysLog;
class TDataStarter;

// The log channel "omtStarterManager".
const TSysLog& StarterManagerLog();

class TStarterManager : public TComponent {
public:
  explicit TStarterManager(TComponent* owner = nullptr);

  // Connects the four handlers to the global starter's signals.
  void Connect();
  // The same for a given starter.
  void ConnectTo(TDataStarter& starter);

  void ReexecStart(TObject* sender, intptr_t param);
  void ReexecProgress(TObject* sender, intptr_t param);
  void ReexecError(TObject* sender, intptr_t param);
  void ReexecEnd(TObject* sender, intptr_t param);

  TSignalConnections* Connections() const { return connections_; }

private:
  TSignalConnections* connections_;  // owned as a component
};

// The unit "omtStarterManager": its log channel.
void StarterManagerInitialize();

}  // namespace qx
