/*
 * Wraps single transaction actions as plain function calls and builds a batched recalculation on
 * top of them. The typed setters make a temporary atom, pair it with a path and all end in
 * SetAtomAtPath, which hands the data to the engine. RecalcAlongPath first collects its work in a
 * read block, then runs it in modify sessions of its own. The installed collector is kept between
 * calls, so SetRecalcCollector must run before a path of two or more steps is recalculated.
 */
#include "model/om/om_qactions.h"

#include <utility>

#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "foundation/startup/long_job.h"
#include "model/atoms/atoms_path.h"
#include "model/declared/decl_attrs.h"
#include "model/session/transaction_engine.h"
#include "model/transactions/actions.h"
#include "model/values/list_values.h"

namespace qx {

namespace {

TRecalcCollector& InstalledCollector() {
  static TRecalcCollector collector;
  return collector;
}

std::unique_ptr<TAtomPath> OneStep(int32_t ida, int32_t element) {
  auto path = std::make_unique<TAtomPath>();
  path->AddStepOf(static_cast<uint32_t>(ida), element);
  return path;
}

// The action receives a pointer and size taken from the atom, so the atom must stay alive until
// ExecuteAction returns; the callers' ownership guards see to that.
bool SetAtomAtPath(const TAtomValue* atom, std::unique_ptr<TAtomPath> path) {
  TActionSetAtomValue action;
  action.SetValue(std::move(path));
  action.SetData(TAtomValue::DataPointer(atom), TAtomValue::DataSize(atom));
  return InstalledTransactionEngine().ExecuteAction(action);
}

}  // namespace

const TSysLog& QActionsLog() {
  static const TSysLog log("omQActions");
  return log;
}

void SetRecalcCollector(TRecalcCollector collector) { InstalledCollector() = std::move(collector); }

std::unique_ptr<TRecalcQueue> CollectRecalcElems(const TAtomDataAddr& start, const TAtomPath& path, int32_t idt) {
  // An empty std::function tests false; without this check the call below would throw
  // std::bad_function_call instead of a readable message.
  if (!InstalledCollector()) RaiseError("Ядро данных не подключено");
  return InstalledCollector()(start, path, idt);
}

void RequireAction(bool done, std::string_view what) {
  if (!done) RaiseError(std::string(what) + ": действие не выполнено");
}

bool CreateObjectAction(TType* type, TIDO& ido) {
  TActionCreateNewObject action;
  action.SetTypeID(DeclEntityID(type));
  const bool done = InstalledTransactionEngine().ExecuteAction(action);
  // Read after execution and written whatever the answer, so ido means something to the caller
  // only when the result is true.
  ido = static_cast<TIDO>(action.IDO);
  return done;
}

std::unique_ptr<TStructVal> NewObjectVal(TType* type) {
  TIDO ido = 0;
  if (!CreateObjectAction(type, ido)) RaiseError("not DoAction_CreateObject");
  return TStructVal::CreateByID(ido);
}

// Later setters write to the session's current object, so check this answer before using them.
bool SetCurrentObjectAction(TIDO ido) {
  TActionDObjSetCurrent action;
  action.SetAddress(TAtomDataAddr::CreateFor(ido));
  return InstalledTransactionEngine().ExecuteAction(action);
}

bool SetValueAtPath(TAtomValue* atom, bool free_atom, std::span<const uint32_t> idas,
                    std::span<const int32_t> elements) {
  // Takes ownership before MakePath can raise, so the atom is freed even when the path is refused.
  // With free_atom false the guard is empty and the atom stays the caller's.
  std::unique_ptr<TAtomValue> owned(free_atom ? atom : nullptr);
  return SetAtomAtPath(atom, MakePath(idas, elements));
}

bool SetAttrValue(int32_t ida, int32_t element, TAtomValue* atom, bool free_atom) {
  std::unique_ptr<TAtomValue> owned(free_atom ? atom : nullptr);
  return SetAtomAtPath(atom, OneStep(ida, element));
}

bool SetAttrFloat(int32_t ida, int32_t element, Extended value) {
  return SetAttrValue(ida, element, TAtomFloat::CreateFrom(value).release(), true);
}

bool SetAttrLogic(int32_t ida, int32_t element, bool value) {
  return SetAttrValue(ida, element, TAtomLogic::CreateFrom(value).release(), true);
}

bool SetAttrDate(int32_t ida, int32_t element, uint32_t day_number) {
  return SetAttrValue(ida, element, TAtomDate::CreateFrom(day_number).release(), true);
}

bool SetAttrString(int32_t ida, int32_t element, const std::string& value) {
  return SetAttrValue(ida, element, TAtomString::CreateFrom(value).release(), true);
}

bool SetStringAtPath(const std::string& text, std::span<const uint32_t> idas, std::span<const int32_t> elements) {
  return SetValueAtPath(TAtomString::CreateFrom(text).release(), true, idas, elements);
}

bool SetRefAtPath(TIDO ido, std::span<const uint32_t> idas, std::span<const int32_t> elements) {
  return SetValueAtPath(TAtomDataAddr::CreateFor(ido).release(), true, idas, elements);
}

bool SetAttrRef(int32_t ida, int32_t element, TIDO ido) {
  return SetAttrValue(ida, element, TAtomDataAddr::CreateFor(ido).release(), true);
}

bool RecalcPathAction(const TAtomPath& path) {
  TActionRecalc action;
  action.SetPath(ClonePath(&path));
  return InstalledTransactionEngine().ExecuteAction(action);
}

// The temporary path lives until the full call ends, and RecalcPathAction copies it for its
// action.
bool RecalcAttrAction(int32_t ida, int32_t element) { return RecalcPathAction(*OneStep(ida, element)); }

bool RecalcObjectPathAction(const TAtomDataAddr& address, const TAtomPath& path) {
  TActionRecalcPath action;
  action.SetObject(CloneDataAddr(&address));
  action.SetPath(ClonePath(&path));
  return InstalledTransactionEngine().ExecuteAction(action);
}

std::unique_ptr<TAtomPath> MakePath(std::span<const uint32_t> idas, std::span<const int32_t> elements) {
  // Two attributes with one element raise (1 < 2); two attributes with three elements pass.
  if (elements.size() < idas.size()) RaiseError("Length(AElements) < Length(AIDAs)");
  return TAtomPath::CreateFromArrays(idas, elements);
}

// Goes from the class's super-object reference to its paired attribute, then reads that attribute
// on object 1, the root.
std::unique_ptr<TListVal> ClassObjectList(TType* type) {
  TAttr* super_ref = type == nullptr ? nullptr : type->SuperObjectAttr();
  TAttr* inverse = super_ref == nullptr ? nullptr : super_ref->PairedAttr;
  if (inverse == nullptr) return nullptr;
  std::unique_ptr<TStructVal> root = TStructVal::CreateByID(1);
  std::unique_ptr<TCustomVal> read = root->ReadAttr(inverse->IDA, 0);
  // Tested before release, so a value that is not a list is still freed by its owner.
  if (dynamic_cast<TListVal*>(read.get()) == nullptr) return nullptr;
  return std::unique_ptr<TListVal>(static_cast<TListVal*>(read.release()));
}

namespace {

// One path step or none: one action in one session.
bool RecalcShortPath(TTransactionEngine& engine, const TAtomDataAddr& address, const TAtomPath& path) {
  TModifyBlock block(engine);
  try {
    RecalcObjectPathAction(address, path);
  } catch (const std::exception& e) {
    QActionsLog().Write(std::string("Внимание! При пересчете произошла ошибка. ") + e.what());
    // The exception is caught while the block is still open, so no unwinding passes through it;
    // without Cancel it would close like a successful session.
    block.Cancel();
    return false;
  }
  return true;
}

// The read block closes on return, before RecalcAlongPath opens its first modify session. The
// queue can outlive it because its elements own their addresses. The last argument, 0, means no
// filter by type.
std::unique_ptr<TRecalcQueue> CollectInReadBlock(TTransactionEngine& engine, const TAtomDataAddr& address,
                                                 const TAtomPath& path) {
  TLongJob job(kRecalcCollectJobID + path.GetText(), "Формирование списка", kJobCounted, 1, 0);
  TReadBlock read(engine);
  return CollectRecalcElems(address, path, 0);
}

}  // namespace

bool RecalcAlongPath(const TAtomDataAddr& address, const TAtomPath& path) {
  TTransactionEngine& engine = InstalledTransactionEngine();
  if (path.StepCount() <= 1) return RecalcShortPath(engine, address, path);

  std::unique_ptr<TRecalcQueue> queue = CollectInReadBlock(engine, address, path);
  const int32_t count = queue->Count();
  TLongJob job(kRecalcProcessJobID + path.GetText(), "Обработка списка", kJobCounted, 0, count);
  // Once lowered to 1 it stays there for the rest of the queue.
  int32_t batch = kRecalcBatchSize;
  bool all_done = true;
  // Each pass is one session over a batch: it ends at a multiple of the batch size or at the last
  // element, and commits when all of it ran.
  for (int32_t first = 1; first <= count;) {
    // The try encloses the whole block, so an exception leaves the session before the handler
    // picks the next step.
    try {
      int32_t i = first;
      {
        TModifyBlock block(engine);
        for (bool last = false; !last; ++i) {
          const TRecalcElem& elem = *queue->Elem(i);
          TActionRecalc2 action;
          action.SetObject(CloneDataAddr(elem.Addr.get()));
          action.SetPath(OneStep(elem.IDA, elem.Element));
          engine.ExecuteAction(action);
          job.Progress(i, {});
          // With 23 elements the sessions cover 1-10, 11-20 and 21-23. The loop still increments i
          // after the last element, so it leaves pointing at the next batch's start.
          last = i % batch == 0 || i == count;
        }
      }
      // Reached after the block has closed; a failure earlier leaves first at the batch's start.
      // If element 14 throws, first is still 11, and 11 to 13 are run again one by one because
      // their session was discarded.
      first = i;
    } catch (const std::exception&) {
      QActionsLog().Write("Внимание! При пересчете произошла ошибка.");
      if (batch > 1) {
        // The same batch again, one element per session.
        batch = 1;
        QActionsLog().Write("Изменен режим пересчета. Теперь по-одному объекту.");
      } else {
        // One element per session: this one is skipped and the walk goes on.
        all_done = false;
        // Without this step the same failing element would be retried forever.
        ++first;
      }
    }
  }
  return all_done;
}

}  // namespace qx
