/*
 * Builds a tree of requested values, evaluates it against an object into one tuple blob, and later
 * finds single values in that blob again. AddFunc fills the query tree, SetQuery hands it to a
 * reader, and Read walks it through ReadTupleAttrs. ReadValue then asks TupleFuncRoute where a
 * value lies, which works only because both follow the same numbering of attributes, elements and
 * functions. ReadPathValue and ReadShared evaluate one path directly, without query or tuple.
 */
#include "model/om/om_data_reader.h"

#include "foundation/cells/errors.h"
#include "foundation/files/syslog.h"
#include "model/declared/decl_attrs.h"
#include "model/om/om_users.h"
#include "model/transactions/data_engine_intf.h"
#include "platform/format.h"

namespace qx {

namespace {

// The two fields of a tuple node, where a node is an attribute or one of its elements: field 1
// holds function results by their position in Funcs, field 2 the nodes of nested attributes.
constexpr int32_t kTupleFuncs = 1;
constexpr int32_t kTupleAttrs = 2;
constexpr char kBadRouteIndex[] = "некорректный индекс для маршрута (для Route)";

// Callers rule out 0 and negatives first; 0 would wrap to a huge index.
size_t Slot(int32_t one_based) { return static_cast<size_t>(one_based - 1); }

}  // namespace

const TSysLog& DataReaderLog() {
  static const TSysLog log("omDataReader");
  return log;
}

// --- the query ---

int32_t TCFuncs::IndexOf(int32_t func_id, intptr_t key) const {
  // The 1-based position is also the function's field number in the tuple, so reordering items_
  // would misplace the values of tuples already read.
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i]->FuncID == func_id && items_[i]->Key == key) return static_cast<int32_t>(i + 1);
  return 0;
}

// A repeated pair of func_id and key replaces the arguments in place, so positions already given
// out do not shift.
void TCFuncs::AddOrUpdate(int32_t func_id, intptr_t key, std::unique_ptr<TCustomVal> far_value,
                          std::unique_ptr<TCustomVal> near_value) {
  const int32_t at = IndexOf(func_id, key);
  TCFunc* func = nullptr;
  if (at != 0) {
    func = items_[Slot(at)].get();
  } else {
    items_.push_back(std::make_unique<TCFunc>());
    func = items_.back().get();
    func->FuncID = func_id;
    func->Key = key;
  }
  func->FarValue = std::move(far_value);
  func->NearValue = std::move(near_value);
}

// Null both for an id outside the list and for a gap that Get left below a higher id.
TCAttr* TCAttrs::Find(int32_t ida) const {
  if (ida < 1 || ida > Count()) return nullptr;
  return items_[Slot(ida)].get();
}

TCAttr& TCAttrs::Get(int32_t ida) {
  if (ida < 1) RaiseError(kBadRouteIndex);
  // The list is indexed by IDA itself: asking for 7 in an empty list makes seven slots, six of
  // them null.
  if (ida > Count()) items_.resize(static_cast<size_t>(ida));
  std::unique_ptr<TCAttr>& slot = items_[Slot(ida)];
  if (slot == nullptr) slot = std::make_unique<TCAttr>();
  return *slot;
}

TCElem::TCElem() : Attrs(std::make_unique<TCAttrs>()) {}
TCElem::~TCElem() = default;

TCElem* TCAttr::FindElem(int32_t element) {
  // Element 0 is the attribute as a whole, so the TCAttr serves as its own element.
  if (element == 0) return this;
  if (element < 0 || element > ElemCount()) return nullptr;
  return elems_[Slot(element)].get();
}

TCElem& TCAttr::GetElem(int32_t element) {
  if (element == 0) return *this;
  if (element < 0) RaiseError(kBadRouteIndex);
  if (element > ElemCount()) elems_.resize(static_cast<size_t>(element));
  std::unique_ptr<TCElem>& slot = elems_[Slot(element)];
  if (slot == nullptr) slot = std::make_unique<TCElem>();
  return *slot;
}

// With create, missing nodes are made along the way; without it the first missing node ends the
// search with null. A path without steps gives null in both modes.
TCElem* TCQuery::FindElem(const TAtomCustomPath& path, bool create) {
  TCAttrs* attrs = &Attrs;
  TCElem* elem = nullptr;
  for (int32_t i = 1; i <= path.StepCount(); ++i) {
    const TAtomStep step = path.Step(i);
    const int32_t ida = static_cast<int32_t>(step.IDA);
    if (create) {
      elem = &attrs->Get(ida).GetElem(step.Element);
    } else {
      TCAttr* attr = attrs->Find(ida);
      elem = attr == nullptr ? nullptr : attr->FindElem(step.Element);
      if (elem == nullptr) return nullptr;
    }
    attrs = elem->Attrs.get();
  }
  return elem;
}

// Elements 1 and 2 of an attribute sit at the routes of fields 1 and 2 of the attribute as a whole,
// so one query never asks for both: the tuple would mix their values.
void TCQuery::CheckNoOverlap(const TAtomCustomPath& path) {
  TCAttrs* attrs = &Attrs;
  for (int32_t i = 1; i <= path.StepCount(); ++i) {
    const TAtomStep step = path.Step(i);
    TCAttr* attr = attrs->Find(static_cast<int32_t>(step.IDA));
    if (attr == nullptr) return;  // everything below is new
    for (int32_t e = kTupleFuncs; e <= kTupleAttrs; ++e) {
      TCElem* elem = attr->FindElem(e);
      // Example: function 1 of attribute 5 as a whole lies at route 5,1,1, and function 1 of its
      // element 1 at 5,1,1,1, inside that value. Element 3 starts at 5,3 and cannot collide.
      const bool clash = step.Element == 0 ? elem != nullptr && elem->IsUsed() : step.Element == e && attr->IsUsed();
      if (clash) RaiseError(Format("запрос кортежа: атрибут %d запрошен и целиком, и по элементу %d", step.IDA, e));
    }
    TCElem* elem = attr->FindElem(step.Element);
    if (elem == nullptr) return;
    attrs = elem->Attrs.get();
  }
}

void TCQuery::AddFunc(const TAtomCustomPath& path, int32_t func_id, std::unique_ptr<TCustomVal> far_value,
                      std::unique_ptr<TCustomVal> near_value, intptr_t key) {
  // Runs before FindElem creates anything, so a clash leaves the query as it was.
  CheckNoOverlap(path);
  TCElem* elem = FindElem(path, true);
  if (elem == nullptr) RaiseError(kBadRouteIndex);  // a path without steps
  elem->Funcs.AddOrUpdate(func_id, key, std::move(far_value), std::move(near_value));
}

bool TCQuery::HasFunc(const TAtomCustomPath& path, int32_t func_id, intptr_t key) {
  TCElem* elem = FindElem(path, false);
  return elem != nullptr && elem->Funcs.IndexOf(func_id, key) != 0;
}

void TCQuery::AddKeyPath(const TAtomCustomPath& path) {
  auto copy = std::make_unique<TAtomPath>();
  for (int32_t i = 1; i <= path.StepCount(); ++i) copy->AddStep(path.Step(i));
  // Paths are compared by their text, and a duplicate is dropped with its copy.
  for (const std::unique_ptr<TAtomPath>& known : KeyPaths)
    if (known->PathText() == copy->PathText()) return;
  KeyPaths.push_back(std::move(copy));
}

// Does nothing when the path is not in the query yet, so the function has to be added first.
void TCQuery::SetUseCurrentElem(const TAtomCustomPath& path, bool flag) {
  if (TCElem* elem = FindElem(path, false)) elem->UseCurrentElem = flag;
}

// --- the reader ---

TCortegeReader::TCortegeReader() : point_(std::make_unique<HDSPPtr>(nullptr, false)) {}

TCortegeReader::~TCortegeReader() = default;

// Leaves point_ alone; Read and SetResult aim it at the new blob themselves.
void TCortegeReader::FreeResult() {
  owned_.reset();  // empty when the tuple is not the reader's
  result_ = nullptr;
}

// ReadValue computes routes from the current query, so a held tuple must have been read with a
// query of the same layout.
void TCortegeReader::SetQuery(std::unique_ptr<TCQuery> query) { query_ = std::move(query); }

// Recurses into nested attributes, with every Enter matched by a Leave on the normal path. An
// exception that escapes leaves the point deep in the tuple, and Read puts it back.
void TCortegeReader::ReadTupleAttrs(TStructVal& value, TCAttrs& attrs) {
  THDSPoint& point = *point_;
  for (int32_t ida = 1; ida <= attrs.Count(); ++ida) {
    TCAttr* attr = attrs.Find(ida);
    // The password never goes into a tuple (om_users.h): its field stays empty.
    if (attr == nullptr || IsSecretAttr(value.AttrByID(ida))) continue;
    for (int32_t e = 0; e <= attr->ElemCount(); ++e) {
      TCElem* elem = attr->FindElem(e);
      if (elem == nullptr || !elem->IsUsed()) continue;
      // Only the source changes: with CurrentElem 3, a request for element 0 reads element 3 but
      // is still stored under e = 0, where TupleFuncRoute looks for it.
      const int32_t element = elem->UseCurrentElem ? CurrentElem : e;
      point.Enter(ida, e);
      if (elem->Funcs.Count() > 0) {
        point.Enter(kTupleFuncs);
        for (int32_t k = 1; k <= elem->Funcs.Count(); ++k) {
          TCFunc& func = elem->Funcs.Item(k);
          std::unique_ptr<TCustomVal> result;
          try {
            result = DataEngine().EvaluateOutFunc(value, ida, func.FarValue.get(), func.NearValue.get(), func.FuncID,
                                                  element);
          } catch (const std::exception&) {
            // One failing column leaves its field empty and the rest of the tuple goes on.
            DataReaderLog().Write("Ошибка при получении значения");
            result.reset();
          }
          // The field stays empty but k still counts it, so later functions keep their numbers.
          if (result == nullptr) continue;
          point.Enter(k);
          result->SaveTo(point);
          point.Leave();
        }
        point.Leave();
      }
      if (elem->Attrs->Count() > 0) {
        point.Enter(kTupleAttrs);
        // Without an object there the nested fields simply stay empty.
        if (value.HasObjectAt(ida, element)) {
          std::unique_ptr<TStructVal> nested = value.DescendCopy(ida, element);
          ReadTupleAttrs(*nested, *elem->Attrs);
        }
        point.Leave();
      }
      point.Leave();
    }
  }
}

void TCortegeReader::Read(TStructVal& value) {
  if (query_ == nullptr) RaiseError("Query = nil");
  // The new tuple is built aside, and the previous result is freed only after the whole read
  // succeeds.
  TObjHolder tuple(ObjNew(0));
  point_->SetBlob(tuple.get());
  point_->ToRoot();
  try {
    ReadTupleAttrs(value, query_->Attrs);
  } catch (...) {
    // The holder frees the unfinished tuple on the way out, so the point must return to the old
    // result first.
    point_->SetBlob(result_);
    point_->ToRoot();
    throw;
  }
  FreeResult();
  owned_ = std::move(tuple);
  result_ = owned_.get();
  owns_result_ = true;
  point_->ToRoot();
}

// Ownership passes to the caller, and the point is detached so that the reader no longer touches
// the blob. A second call gives null.
PObj TCortegeReader::ExtractResult() {
  PObj result = result_;
  (void)owned_.release();
  result_ = nullptr;
  point_->SetBlob(nullptr);
  return result;
}

PObj TCortegeReader::ReadTuple(TStructVal& value) {
  Read(value);
  return ExtractResult();
}

void TCortegeReader::SetResult(PObj blob) {
  // Setting the held blob again must stop here, or FreeResult could free the very blob being set.
  if (blob == result_) return;
  FreeResult();
  result_ = blob;
  // Ownership is taken only while owns_result_ is set, and Read sets it.
  if (owns_result_) owned_.reset(blob);
  point_->SetBlob(blob);
  point_->ToRoot();
}

void TCortegeReader::ReadValue(TType* type, TCustomVal& value, intptr_t key, int32_t func_id,
                               const TAtomCustomPath& path) {
  if (query_ == nullptr) RaiseError(kBadRouteIndex);
  PRoute route = TupleFuncRoute(*query_, type, path, func_id, key);
  point_->MoveTo(route);
  std::unique_ptr<THDSPoint> at = point_->Clone();
  value.LoadFromPoint(at, true);
}

// Example: attribute 5, then element 2 of attribute 7, with the function second in its list, gives
// 5,2,7,2,1,2. Any change to the layout in ReadTupleAttrs must be made here too.
PRoute TupleFuncRoute(TCQuery& query, TType* type, const TAtomCustomPath& path, int32_t func_id, intptr_t key) {
  std::vector<int32_t> indexes;
  auto append = [&](int32_t index) {
    // Index 0 stands for "not found" here, so an unknown attribute raises before current is taken
    // from a null attr.
    if (index == 0) RaiseError(kBadRouteIndex);
    indexes.push_back(index);
  };
  TType* current = type;
  for (int32_t i = 1; i <= path.StepCount(); ++i) {
    const TAtomStep step = path.Step(i);
    if (i > 1) append(kTupleAttrs);
    TAttr* attr = AttrOfType(current, static_cast<int32_t>(step.IDA));
    append(attr == nullptr ? 0 : static_cast<int32_t>(step.IDA));
    if (step.Element != 0) append(step.Element);
    current = attr->ValueType();
  }
  TCElem* elem = query.FindElem(path, false);
  append(kTupleFuncs);
  append(elem == nullptr ? 0 : elem->Funcs.IndexOf(func_id, key));
  return MakeRoute(indexes.data(), static_cast<int>(indexes.size()));
}

std::unique_ptr<TCustomVal> ReadPathValue(TStructVal& value, const TAtomCustomPath& path, int32_t func_id,
                                          const TCustomVal* far_value, const TCustomVal* near_value) {
  try {
    const int32_t steps = path.StepCount();
    // Checks the path up to the last step's holder; a missing object on the way gives null, not an
    // error. With one step the value itself is the holder.
    if (steps >= 2 && !value.PathExists(path, steps - 1)) return nullptr;
    TAttr* attr = nullptr;
    int32_t element = 0;
    std::unique_ptr<TStructVal> holder = value.ResolvedCopy(path, attr, element);
    if (attr == nullptr) RaiseError("Attr = nil");
    // The password reaches no reader but TOMUsers (om_users.h).
    if (IsSecretAttr(attr)) return nullptr;
    return DataEngine().EvaluateOutFunc(*holder, attr->IDA, far_value, near_value, func_id, element);
  } catch (...) {
    std::string object_text;
    try {
      // GetText may fail on the same broken object; catching that here lets the final throw pass
      // on the original error.
      object_text = value.GetText();
    } catch (const std::exception&) {
      object_text = "<error>";
    }
    TSysLog::WriteTo(" ", Format("Obj=%s Path=%s", object_text, TAtomValue::DebugText(&path)));
    throw;
  }
}

// The pointer is borrowed: results_ keeps the object alive. Each call evaluates anew and adds an
// entry, even for the same address and path; a null result adds none.
TSharedObj* TCachedReader::ReadShared(const TAtomDataAddr& address, const TAtomCustomPath& path,
                                      const TCustomVal* far_value, const TCustomVal* near_value, int32_t func_id) {
  std::unique_ptr<TStructVal> object = TStructVal::CreateFor(address);
  std::unique_ptr<TCustomVal> result = ReadPathValue(*object, path, func_id, far_value, near_value);
  if (result == nullptr) return nullptr;
  results_.push_back(TSharedObj::CreateFor(std::move(result)));
  return results_.back().get();
}

}  // namespace qx
