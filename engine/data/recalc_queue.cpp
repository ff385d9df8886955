// Actions that address values by a path: recalculating or clearing a value, re-sending an unchanged
// value through its wave (blinking), and the same for every value a path reaches through
// references. The walk over the references is finished into a queue before any value changes.
#include <memory>
#include <string>

#include "engine/data/data_engine.h"
#include "engine/data/route_access.h"
#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "model/om/om_qactions.h"
#include "model/session/transaction_engine.h"
#include "model/values/store_methods.h"
#include "model/values/transact_errors.h"
#include "platform/format.h"

namespace qx {

namespace {

// BlinkValue refuses a value in this state, because it stands under a modifier that has not
// finished with it.
constexpr uint8_t kStatePending = 3;

// States 0 and 2 both count as nothing stored; ClearIfEditable and BlinkValue then return false
// and start no set.
bool NoValue(uint8_t state) { return state == 0 || state == 2; }

// Raises both when the thread has no session and when the session has no object, so callers may
// use the reference without a test of their own.
TStructVal& TransactObjectOrRaise() {
  TSessionContext* session = ThreadContext();
  TStructVal* current = session == nullptr ? nullptr : session->TransactObject();
  if (current == nullptr) RaiseError("not assigned(TransactObject)");
  return *current;
}

// Walks the steps from the object at depth, appending the values of the last step.
void Walk(TStructVal& obj, int32_t depth, const TAtomPath& path, const TType* filter, TRecalcQueue& queue) {
  const uint32_t ida = path.StepAttr(depth);
  const int32_t element = path.StepElement(depth);
  // Steps count from 1. On a path of three steps the attributes of steps 1 and 2 are read and
  // followed, while step 3 is only queued and its value is not read here.
  if (depth == path.StepCount()) {
    // The filter tests the object that holds the last attribute, not the value found there. With a
    // filter given, an object without a type is left out.
    if (filter == nullptr || (obj.Type() != nullptr && obj.Type()->ISA(filter)))
      queue.Append(std::make_unique<TRecalcElem>(AddressOf(obj), element, static_cast<int32_t>(ida)));
    return;
  }
  // This local must outlive the iterator below, which only borrows it. A nil value ends this
  // branch without an error.
  std::unique_ptr<TCustomVal> value = obj.ReadAttr(static_cast<int32_t>(ida), element);
  if (value == nullptr) return;
  // The iterator may reuse one object for successive references, so the recursion has to finish
  // with the current object before Next is called again.
  TDObjIterator objects(std::make_unique<TValueValsIterator>(value.get()));
  while (objects.Next()) Walk(*objects.Current(), depth + 1, path, filter, queue);
  if (auto* list = dynamic_cast<TListVal*>(value.get())) list->Release();
}

}  // namespace

// Only reads and collects. An empty path gives an empty queue before the start object is even
// made; otherwise the walk begins at step 1, and idt 0 means no type filter.
std::unique_ptr<TRecalcQueue> TDataEngine::CollectRecalcElems(const TAtomDataAddr& start, const TAtomPath& path,
                                                              int32_t idt) {
  const TType* filter = idt == 0 ? nullptr : TypeByIDOrNil(idt);
  auto queue = std::make_unique<TRecalcQueue>();
  if (path.StepCount() == 0) return queue;
  std::unique_ptr<TStructVal> obj = TStructVal::CreateFor(start);
  Walk(*obj, 1, path, filter, *queue);
  return queue;
}

namespace {

// Calls each(object, attribute, element) for every value the queue along the path names.
template <class F>
void ForEachAlongPath(std::unique_ptr<TRecalcQueue> queue, F&& each) {
  // Queue positions count from 1. An entry holds an address and not an object, so the object is
  // made anew for each turn.
  for (int32_t i = 1; i <= queue->Count(); ++i) {
    const TRecalcElem& elem = *queue->Elem(i);
    std::unique_ptr<TStructVal> obj = TStructVal::CreateFor(*elem.Addr);
    TAttr* attr = obj->AttrByID(elem.IDA);
    // Raising here ends the run in the middle: the entries before this one have already been
    // handled, the ones after it are not reached.
    if (attr == nullptr) RaiseError("not assigned(Attr)");
    each(*obj, *attr, elem.Element);
  }
}

}  // namespace

// The pointers are tested first because both are dereferenced to build the queue. The results of
// the single recalculations are dropped.
void TDataEngine::RecalcAlongPath(const TAtomDataAddr* address, const TAtomPath* path, int32_t idt) {
  if (address == nullptr || path == nullptr) RaiseError("not assigned(Path)");
  ForEachAlongPath(CollectRecalcElems(*address, *path, idt),
                   [this](TStructVal& obj, TAttr& attr, int32_t element) { RecalcAttr(obj, attr, element); });
}

// Values that are not editable or hold nothing are passed over by ClearIfEditable; its result is
// ignored, so they do not stop the run.
void TDataEngine::ClearAlongPath(const TAtomDataAddr* address, const TAtomPath* path, int32_t idt) {
  if (address == nullptr || path == nullptr) RaiseError("not assigned(Path)");
  ForEachAlongPath(CollectRecalcElems(*address, *path, idt), [this](TStructVal& obj, TAttr& attr, int32_t element) {
    ClearIfEditable(obj, attr, 1, element);
  });
}

// The path starts at the session's transaction object. ResolvedCopy returns the object at its end
// and fills in the attribute and element, and a nil object or attribute raises.
bool TDataEngine::RecalcPath(const TAtomPath* path) {
  if (path == nullptr) RaiseError("not assigned(Path)");
  TAttr* attr = nullptr;
  int32_t element = 0;
  std::unique_ptr<TStructVal> target = TransactObjectOrRaise().ResolvedCopy(*path, attr, element);
  if (target == nullptr || attr == nullptr) RaiseError("not assigned(Attr)");
  return RecalcAttr(*target, *attr, element);
}

// Does the same from an explicit address, so it needs no transaction object. The attribute
// ResolvePath returns is then recalculated on obj itself.
bool TDataEngine::RecalcOf(const TAtomDataAddr* address, const TAtomPath* path) {
  if (address == nullptr || path == nullptr) RaiseError("not assigned(Path)");
  std::unique_ptr<TStructVal> obj = TStructVal::CreateFor(*address);
  int32_t element = 0;
  TAttr* attr = obj->ResolvePath(*path, element);
  if (attr == nullptr) RaiseError("not assigned(Attr)");
  return RecalcAttr(*obj, *attr, element);
}

// True means that a set to nil was issued; false means the value was not editable for this kind or
// there was nothing to clear. The kind matters only to the editability test.
bool TDataEngine::ClearIfEditable(TStructVal& obj, TAttr& attr, int32_t kind, int32_t element) {
  if (!IsEditable(&obj, attr, kind, element)) return false;
  if (NoValue(StoreOf(attr).GetState(obj, attr.IDA, element))) return false;
  // The seventh argument is the value to set: nil here, the kept copy in BlinkValue.
  SetValue(obj, attr, nullptr, 0, 0, nullptr, nullptr, element);
  return true;
}

// An unresolved path raises, while a value that cannot be cleared gives false, so callers can tell
// the two apart.
bool TDataEngine::ClearAtPath(const TAtomCustomPath& path, int32_t kind) {
  TAttr* attr = nullptr;
  int32_t element = 0;
  std::unique_ptr<TStructVal> target = TransactObjectOrRaise().ResolvedCopy(path, attr, element);
  if (target == nullptr || attr == nullptr) RaiseError("not assigned(Attr)");
  return ClearIfEditable(*target, *attr, kind, element);
}

// The mode is handed on as the kind that IsEditable is asked about.
bool TDataEngine::ClearValue(const TAtomPath* path, int32_t mode) {
  if (path == nullptr) RaiseError("not assigned(Path)");
  return ClearAtPath(*path, mode);
}

// The order matters: look at the state, copy the value, clear it, set the copy again. False means
// there was no value to send.
bool TDataEngine::BlinkValue(const TAtomDataAddr* address, const TAtomPath* path) {
  if (address == nullptr || path == nullptr) RaiseError("not assigned(Path)");
  std::unique_ptr<TStructVal> obj = TStructVal::CreateFor(*address);
  int32_t element = 0;
  TAttr* attr = obj->ResolvePath(*path, element);
  if (attr == nullptr) RaiseError("not assigned(Attr)");
  const uint8_t state = StoreOf(*attr).GetState(*obj, attr->IDA, element);
  if (NoValue(state)) return false;
  // Tested before the copy and the clear, so a refused call leaves the value as it was.
  if (state == kStatePending)
    throw ETransactError("Реинициализация над модификатором", false, element, attr, AddressOf(*obj));
  std::unique_ptr<TCustomVal> value = obj->ReadAttr(attr->IDA, element);
  // Copied before the clear, after which the value could no longer be read back. The copy must
  // live until SetValue returns.
  std::unique_ptr<TAtomValue> kept = TAtomValue::Clone(ValAtom(value.get()));
  ClearIfEditable(*obj, *attr, 2, element);
  SetValue(*obj, *attr, nullptr, 0, 0, nullptr, kept.get(), element);
  return true;
}

// Writes the object, the attribute and the value as separate log entries, so a failure halfway
// still leaves the earlier ones. The error text goes to the log and not to the caller.
void TDataEngine::DumpValue(TIDO obj_id, int32_t ida, int32_t element) {
  try {
    std::unique_ptr<TStructVal> obj = TStructVal::CreateByID(obj_id);
    TType* type = obj->Type();
    TransactionEngineLog().Write(Format("%s.%s", AddressOf(*obj)->GetText(), type == nullptr ? "" : type->Name));
    TAttr* attr = obj->AttrByID(ida);
    TransactionEngineLog().Write(Format("Attr = %s", attr == nullptr ? std::string() : attr->FullName()));
    // Stands before the read, so a secret value is not even fetched.
    if (IsSecretAttr(attr)) {
      TransactionEngineLog().Write("***");  // a password never reaches the log
      return;
    }
    std::unique_ptr<TCustomVal> value = obj->ReadAttr(ida, element);
    TransactionEngineLog().Write(TCustomVal::DebugText(value.get()));
  } catch (const std::exception& e) {
    TransactionEngineLog().Write(e.what());
  }
}

// Evaluates the place and drops the result at once. The caller learns nothing of the outcome; a
// failure shows only in the log.
void TDataEngine::EvaluateAndDiscard(TIDO obj_id, int32_t ida, int32_t element) {
  try {
    std::unique_ptr<TStructVal> obj = TStructVal::CreateByID(obj_id);
    TAttr* attr = obj->AttrByID(ida);
    if (attr == nullptr) RaiseError("not assigned(Attr)");
    EvaluatePlace(*obj, *attr, element).reset();
  } catch (const std::exception& e) {
    TransactionEngineLog().Write(e.what());
  }
}

}  // namespace qx
