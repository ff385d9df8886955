// TSCSeance: what the server half of a session needs to act for its logged-in user: the user, the
// server's identifier and a read session of the object service opened and closed in nested pairs.
// The first Begin opens a read state in the seance's own session context; the last End closes it,
// with that context made the thread's context only for the time of closing (the previous one is
// put back afterwards, also on failure). The context lives until the seance is freed.
//
// Used on the thread that runs its server session; nothing is locked.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/object.h"

namespace qx {

class TSessionContext;
class TState2;

class TSCSeance : public TObject {
public:
  TSCSeance();
  ~TSCSeance() override;
  TSCSeance(const TSCSeance&) = delete;
  TSCSeance& operator=(const TSCSeance&) = delete;

  // The read state while a read is open; nil otherwise.
  TState2* State() const;
  // The depth of open reads.
  int32_t Count() const { return count_; }
  // The session's user (its object identifier), set after the login.
  int32_t User = 0;
  // The server's identifier (1 under a client application).
  int32_t ServerId = 1;
  // Made by the first read; nil before.
  TSessionContext* Context() const { return context_.get(); }

  // Opens a read level. Modify raises "попытка нетранзакционного открытия сессии модификации..."
  // at the first level and "Недопустимо модифицировать в состоянии чтения" inside an open read.
  void Begin(bool modify);
  // End(false).
  void EndRead();
  // Closes a level; the last one closes the block (running the engine's pending work) and frees
  // the state. Without an open level raises "Ошибка счетчика". Commit means nothing to a read.
  void End(bool commit);

private:
  int32_t count_ = 0;
  std::unique_ptr<TSessionContext> context_;
};

// A read level of a seance for the length of a scope: Begin(false) when made, EndRead when the
// scope is left, however it is left. An EndRead that fails while an exception is already on its
// way is logged and the first exception passes on; on a normal exit its failure is raised.
class TSeanceRead {
public:
  explicit TSeanceRead(TSCSeance& seance);
  ~TSeanceRead() noexcept(false);
  TSeanceRead(const TSeanceRead&) = delete;
  TSeanceRead& operator=(const TSeanceRead&) = delete;

private:
  TSCSeance& seance_;
  int exceptions_ = 0;
};

}  // namespace qx
