/*
 * Brackets edits of the global declaration with depth counters: sessions, the activity lock, the
 * new-socket batch and conglomerates each do their real work at the outermost level. The outermost
 * session open quiets the save thread before it takes the metadata lock; the outermost close
 * either requests a save or reloads the stored image, and gives the lock back last. A reload
 * replaces the whole declaration object, so pointers into the old one must not outlive it. The
 * functions at the end create the single instance and install it in the model.
 */
#include "metaedit/alteration/struct_alteration.h"

#include <string>
#include <utility>

#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "foundation/identifiers/guid_text.h"
#include "model/declared/decl_keeper.h"
#include "model/editing/meta_manager_intf.h"
#include "model/meta/props_reduction.h"
#include "platform/clock.h"
#include "platform/datetime.h"
#include "platform/scope_close.h"

namespace qx {

namespace {

const TSysLog& AlterationLog() { return MetaStructAlterationLog(); }

std::unique_ptr<TMetaStructAlteration> g_alteration;

// The metadata editing owns the global declaration: replacing it frees the old one.
void FreeGlobalDeclaration() {
  // The old object is destroyed at the closing brace, after the global pointer is cleared, so its
  // destructor cannot reach it through MDecl.
  std::unique_ptr<TDeclaration> old(MDecl());
  SetMDecl(nullptr);
}

// Leaves the metadata lock when the outermost session ends, however it ends.
class TLeaveOnExit {
public:
  TLeaveOnExit() = default;
  ~TLeaveOnExit() { MetadataLock().Leave(); }
  TLeaveOnExit(const TLeaveOnExit&) = delete;
  TLeaveOnExit& operator=(const TLeaveOnExit&) = delete;
};

}  // namespace

TMetaStructAlteration::TMetaStructAlteration()
    : on_loaded_(std::make_unique<TSignal>(nullptr)),
      on_restored_(std::make_unique<TSignal>(nullptr)),
      on_changed_(std::make_unique<TSignal>(nullptr)),
      save_thread_(std::make_unique<TMetaSaveThread>()) {
  save_thread_->Start();
  CreatePropTables();
  LoadPropsReduction("");
}

TMetaStructAlteration::~TMetaStructAlteration() {
  // Stop only tells the thread to end; WaitFor sees it finished, so that reset does not destroy an
  // object whose Execute still runs.
  save_thread_->Stop();
  save_thread_->WaitFor();
  save_thread_.reset();
  FreePropTables();
}

// --- sessions ---

void TMetaStructAlteration::BeginAlteration() {
  if (alteration_deep_++ > 0) return;
  try {
    // This wait must come before Enter: a running save needs the metadata lock for its copy, and
    // waiting for it with the lock held would never end.
    save_thread_->Pause();
  } catch (...) {
    // The lock is not taken yet, so the depth goes back to 0 and the caller owes no EndAlteration.
    --alteration_deep_;
    throw;
  }
  TDeclaration* d = MDecl();
  if (d != nullptr) d->CachesReady = false;
  session_start_tick_ = GetTickCount();
  MetadataLock().Enter();
  // Read again because LoadDeclaration swaps the declaration under this lock and may have done so
  // while Enter waited.
  d = MDecl();
  if (d != nullptr) {
    d->MetaUID = NewGUIDString();
    ++d->MetaNumber;
    d->LastChange = DateTimeToStr(Now());
  }
}

void TMetaStructAlteration::EndAlteration(bool save) {
  if (alteration_deep_ == 0) RaiseError("Лишнее закрытие сесии модификации метаданных (AlterationDeep = 0)", false);
  // From here the depth is 0 although the lock is still held, so handlers of the signals below see
  // InAlteration false.
  if (--alteration_deep_ > 0) return;
  TLeaveOnExit leave;
  if (ActivityLocked()) AlterationLog().Write("ERROR: автоматический расчет активности остался заблокированным");
  if (!save) {
    RestoreDeclaration(true);
    return;
  }
  try {
    save_tick_ = GetTickCount();
    CheckPlacement();
    NotifyChanged();
    // The save thread copies under the metadata lock, so its copy waits until the guard above
    // leaves it at the end of this call.
    RequestSave();
  } catch (...) {
    // If the failure came after the changed signal, the reload's own signals tell listeners that
    // the declaration was replaced.
    RestoreDeclaration(true);
    throw;
  }
}

void TMetaStructAlteration::CheckAlteration() const {
  if (!InAlteration()) RaiseError("Сесиия модификации метаданных должна быть открыта (not hvAlteration)", false);
}

TDeclaration& TMetaStructAlteration::Decl() {
  TDeclaration* d = MDecl();
  if (d == nullptr) RaiseError("not assigned(MDecl)", false);
  return *d;
}

void TMetaStructAlteration::CheckPlacement() {
  const TDeclaration* d = MDecl();
  if (d == nullptr) return;
  int32_t count = 0;
  // This pass fetches the count; the second runs between the two log rules only when the count is
  // not 0. Findings are logged but do not stop the commit.
  d->CheckConsistency(false, &count);
  if (count == 0) return;
  const std::string rule(62, '-');
  const TSysLog& log = AlterationLog();
  log.Write("");
  log.Write(rule);
  log.Write("INF    : сессия изменения метаданных завершена");
  log.Write("DANGER : метаданные в некорректном состоянии ... ");
  log.Write("ERROR  : найдены несоответствия в картах размещений сущностей в количестве = " + std::to_string(count));
  d->CheckConsistency(true, nullptr);
  log.Write(rule);
}

// --- the declaration ---

void TMetaStructAlteration::RestoreDeclaration(bool restored) {
  std::unique_ptr<TCustomIndexKeeper> keeper = RequireMetaManager().StoredKeeper();
  LoadDeclaration(*keeper, restored);
}

void TMetaStructAlteration::LoadDeclaration(TCustomIndexKeeper& keeper, bool restored) {
  {
    TLockGuard lock(MetadataLock());
    FreeGlobalDeclaration();
    // Owned here until it has been read: a failed read frees it, which leaves no global one.
    auto fresh = std::make_unique<TDeclaration>();
    // Load is given only the keeper, so the empty declaration has to be the global one before the
    // call.
    SetMDecl(fresh.get());
    DeclarationKeeper().Load(keeper);
    static_cast<void>(fresh.release());
  }
  TDeclaration* d = MDecl();
  d->CachesReady = false;
  // Revision holds conglomerate numbers, so numbering resumes from the stored maximum: with 41
  // here, the next BeginConglomerate(0) takes 42.
  last_conglomerate_ = static_cast<int32_t>(d->MaxRevision());
  if (restored)
    NotifyRestored();
  else
    NotifyLoaded();
  // Passing true sets a missing GUID without opening a session, which would be a new outermost one
  // when EndAlteration led here. Handlers of the signals above still see the empty TaskUID.
  EnsureDeclarationGUID(true);
}

void TMetaStructAlteration::CreateEmptyDeclaration() {
  if (MDecl() != nullptr) RaiseError("assigned(MDecl)", false);
  SetMDecl(std::make_unique<TDeclaration>().release());
  EnsureDeclarationGUID(true);
}

void TMetaStructAlteration::EnsureDeclarationGUID(bool in_session) {
  TDeclaration* d = MDecl();
  if (d == nullptr || !d->TaskUID.empty()) return;
  if (in_session) {
    d->TaskUID = NewGUIDString();
    return;
  }
  TAlterationBlock session(*this);
  MDecl()->TaskUID = NewGUIDString();
}

// --- signals ---

void TMetaStructAlteration::NotifyLoaded() {
  on_loaded_->EmitTo(this, nullptr, reinterpret_cast<intptr_t>(this));
  NotifyChanged();
}

void TMetaStructAlteration::NotifyRestored() {
  on_restored_->EmitTo(this, nullptr, reinterpret_cast<intptr_t>(this));
  NotifyChanged();
}

void TMetaStructAlteration::NotifyChanged() { on_changed_->EmitTo(this, nullptr, reinterpret_cast<intptr_t>(this)); }

// --- activity lock ---

void TMetaStructAlteration::UnlockActivity() {
  // The depth is already 0 when the loop runs, so RecalcSocketActivity calculates at once instead
  // of queueing the address again.
  if (--activity_lock_deep_ != 0) return;
  // Read in place and emptied at the end, whatever happens: taking each address off the front
  // would cost the length of the queue each time.
  try {
    for (int32_t i = 1; i <= deferred_sockets_.Count(); ++i) {
      const TSocketAddr& addr = deferred_sockets_.Items(i);
      RecalcSocketActivity(addr.ResolveType(), addr.AttrKey(), addr.SocketKey());
    }
  } catch (...) {
    deferred_sockets_.Clear();
    throw;
  }
  deferred_sockets_.Clear();
}

void TMetaStructAlteration::RecalcSocketActivity(TType* type, int32_t ida, int32_t ids) {
  if (ActivityLocked()) {
    // Identifiers are queued rather than pointers, because copy-on-write may replace the attribute
    // object before the unlock; an address that no longer leads to a socket is passed over then.
    deferred_sockets_.Add(TSocketAddr::Create(DeclEntityID(type), ida, ids));
    return;
  }
  RecalcSocketActivityNow(type, ida, ids);
}

// --- new-socket batch ---

void TMetaStructAlteration::BeginNewSockets() {
  if (new_socket_deep_++ == 0) new_sockets_.clear();
}

void TMetaStructAlteration::EndNewSockets() {
  if (--new_socket_deep_ != 0) return;
  // The list keeps its pointers until the next first-level BeginNewSockets; registered sockets
  // must stay alive up to this loop.
  for (TSocket* s : new_sockets_) s->NewMark = false;
}

void TMetaStructAlteration::RegisterNewSocket(TSocket* socket) {
  new_sockets_.push_back(socket);
  socket->NewMark = true;
}

// --- conglomerates ---

void TMetaStructAlteration::BeginConglomerate(int32_t number) {
  if (conglomerate_lock_deep_++ > 0) return;
  // An explicit number leaves the counter alone: with the counter at 7, BeginConglomerate(3) uses
  // 3 and keeps 7, while BeginConglomerate(0) uses 8 and moves it to 8. A nested call's number is
  // ignored.
  current_conglomerate_ = number != 0 ? number : ++last_conglomerate_;
}

void TMetaStructAlteration::EndConglomerate() {
  if (conglomerate_lock_deep_ == 0) RaiseError("ConglomerateLockDeep = 0", false);
  if (--conglomerate_lock_deep_ == 0) current_conglomerate_ = 0;
}

// The count of exceptions in flight is kept so that the destructor can tell an exception raised
// inside the scope from one already unwinding when the block was made.
TConglomerateBlock::TConglomerateBlock(TMetaStructAlteration& alteration, int32_t number)
    : alteration_(alteration), exceptions_(ExceptionsInFlight()) {
  alteration_.BeginConglomerate(number);
}

TConglomerateBlock::~TConglomerateBlock() noexcept(false) {
  CloseOnScopeExit(exceptions_, [this] { alteration_.EndConglomerate(); }, [](const std::exception& e) {
    AlterationLog().WriteFmt("EndConglomerate при выходе по ошибке: %s", e.what());
  });
}

void TMetaStructAlteration::StampConglomerate(TDeclEntity* entity) const {
  entity->Revision = static_cast<uint32_t>(InConglomerate() ? current_conglomerate_ : 0);
}

TType* ModelTypeOrNil(int32_t idt) {
  const TDeclaration* decl = MDecl();
  // Type numbers start at 1 and include Count: in a table of 5, both 0 and 6 give nil.
  if (decl == nullptr || idt < 1 || idt > decl->Types->Count()) return nullptr;
  return decl->TypeByID(idt);
}

// --- the unit ---

const TSysLog& MetaStructAlterationLog() {
  static const TSysLog log("omMetaStructAlteration");
  return log;
}

TMetaStructAlteration* GetMetaStructAlteration() { return g_alteration.get(); }

void MetaStructAlterationInitialize() {
  MetaStructAlterationLog();
  g_alteration = std::make_unique<TMetaStructAlteration>();
  SetMetaAlteration(g_alteration.get());
}

void MetaStructAlterationFinalize() {
  // The model's pointer is cleared first, since destroying the instance may wait for a running
  // save and must not leave the model holding a dead object.
  SetMetaAlteration(nullptr);
  g_alteration.reset();
}

}  // namespace qx
