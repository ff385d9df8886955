/*
 * Steps through levels of lists to choose an object for one reference attribute, and decides which
 * candidates are acceptable. Position 1 lists objects the reference itself can take, each call
 * path step adds a level above it, and position 0 ends the choice. Exec_Begin picks the first
 * list; Select_Exec and Up_Exec compute a move, store it and, if it leads to a list, rebuild the
 * filters for the new position. A list is kept as an owner object plus a one-step path. CanChoose
 * separately follows the functional sockets around the reference to see whether its value is
 * already determined. The last part registers the selector behind interfaces.
 */
#include "forms/selector/ref_val_selector.h"

#include <algorithm>
#include <functional>

#include "engine/data/data_engine.h"
#include "engine/data/route_access.h"
#include "engine/functionals/func_services.h"
#include "engine/incoming/ref_in_funcs.h"
#include "engine/outgoing/simplest_out_funcs.h"
#include "foundation/cells/errors.h"
#include "metaedit/constructor/meta_constructor.h"
#include "metaedit/constructor/sortings.h"
#include "platform/format.h"
#include "runtime/dataread/ref_choice.h"
#include "storage/hds_point.h"

namespace qx {

namespace {

// The attribute that stands in for a call path step above the last level: its opposite on the
// super object lists a type's objects.
constexpr int32_t kSuperObjectIDA = 4;
// The incoming functional's place and its parameters the selector reads.
constexpr uint8_t kIncomingPlace = 2;
// These three are compared with a socket's Code1, while kIncomingPlace is compared with Code2.
constexpr int32_t kDirectParam = 2;
constexpr int32_t kBackParam = 3;
constexpr int32_t kRulesParam = 4;
// Chains of inputs deeper than this count as not fixed.
constexpr int32_t kFixedDepthLimit = 15;
// A route of set links longer than this is a broken model, not a dependency.
constexpr int32_t kRouteLimit = 64;

std::unique_ptr<TAtomPath> StepPath(uint32_t ida, int32_t element) {
  const uint32_t ids[] = {ida};
  const int32_t elements[] = {element};
  return TAtomPath::CreateFromArrays(ids, elements);
}

// The object a value names; nil for no value, another kind of value and an empty reference.
const TAtomDataAddr* AddressIn(const TCustomVal* value) {
  // The returned pointer points into the value passed in, so that value must outlive it.
  const auto* address = dynamic_cast<const TAtomDataAddr*>(ValAtom(value));
  return address == nullptr || address->IsNull() || address->ObjectID() == 0 ? nullptr : address;
}

bool IsEmptyValue(const TCustomVal* value) { return value == nullptr || value->IsEmpty(); }

// A socket with element 0 serves all elements. One bound to element 2 is skipped while element 1,
// or element 0, is processed.
bool AppliesTo(const TSocket& socket, int32_t element) { return socket.Element == 0 || socket.Element == element; }

// With this flag the element comes from the processing context, and the socket's own Element field
// is not used.
bool HasPerElem(const TSocket* socket) { return socket != nullptr && socket->Flag(kSockSameElement); }

bool IsDirectFunc(const TFunctional* func) { return dynamic_cast<const TInFunc_Direct*>(func) != nullptr; }

// Sockets created together carry one conglomerate number, which the alteration stamps in Revision.
uint32_t LinkID(const TSocket& socket) { return socket.Revision; }

// Raises instead of returning nil, so callers dereference the result directly.
TAttr* RequireAttrOf(const TType* type, uint32_t ida) {
  TAttr* attr = AttrOfType(type, static_cast<int32_t>(ida));
  if (attr == nullptr) RaiseErrorFmt("Атрибут IDA=%d отсутствует в типе %s", static_cast<int32_t>(ida), EntityName(type));
  return attr;
}

int32_t OppositeIDA(const TType* type, int32_t ida) {
  TType* opposite_type = nullptr;
  return RequireMetaConstructor().GetOppositeAttr(type, ida, opposite_type)->IDA;
}

std::string TextOf(const TAtomValue* atom) { return atom == nullptr ? std::string("nil") : atom->GetText(); }

// The elements a socket's source is read at, for the element being processed.
std::vector<int32_t> SourceElements(const TSocket& socket, int32_t processed) {
  // Without a further socket the source is read at element 0, and without the per-element flag at
  // the socket's own element. If both sockets carry the flag, the processed element is used. If
  // just the source side carries it, all elements count: an ElementCount of 3 gives 1, 2, 3, and a
  // count of 0 gives an empty list, so the caller checks nothing.
  const TSocket* next = socket.GetS;
  if (next == nullptr) return {0};
  if (!HasPerElem(next)) return {next->Element};
  if (HasPerElem(&socket)) return {processed};
  std::vector<int32_t> elements;
  const int32_t count = socket.GetA == nullptr ? 0 : socket.GetA->ElementCount;
  for (int32_t e = 1; e <= count; ++e) elements.push_back(e);
  return elements;
}

// The object hierarchy's children list of the type: the opposite of its hierarchy attribute.
int32_t HierChildrenIDA(const TType* type) { return OppositeIDA(type, type->HierarchyAttr->IDA); }

// HierChildrenIDA dereferences the type's HierarchyAttr, so HasHierarchy must have been checked
// before this is called.
bool IsHierarchyLeaf(TStructVal& value) {
  return value.IsAttrEmpty(HierChildrenIDA(value.Type()), 0);
}

}  // namespace

// Leaves the prime address and path unset. Both must be set before a move, since ResolvePrime
// raises without them, while CanChoose just answers false.
TRefValSelector::TRefValSelector() = default;

// Takes ownership of the address and both paths. A null call path is allowed and means there are
// no levels above the reference's own list.
TRefValSelector::TRefValSelector(std::unique_ptr<TAtomDataAddr> prime_obj_addr, std::unique_ptr<TAtomPath> prime_ref_path,
                                 std::unique_ptr<TAtomPath> call_path, bool direction)
    : prime_obj_addr_(std::move(prime_obj_addr)),
      call_path_(std::move(call_path)),
      prime_ref_path_(std::move(prime_ref_path)),
      direction_(direction) {}

TRefValSelector::~TRefValSelector() = default;

// --- the prime object and the levels ---

TRefValSelector::TPrime TRefValSelector::ResolvePrime() const {
  // Builds the holder anew on each call, so a move does not depend on a holder kept from an
  // earlier one. After ResolvePath the holder's type is the one that owns the last attribute of
  // the path, which AttrAtLevel relies on, and Element is the element to read there.
  if (prime_obj_addr_ == nullptr) RaiseError("not assigned(PrimeObjAddr)");
  if (prime_ref_path_ == nullptr || prime_ref_path_->StepCount() == 0) RaiseError("not assigned(PrimeRefPath)");
  TPrime prime;
  prime.Holder = TStructVal::CreateFor(*prime_obj_addr_);
  prime.Ref = prime.Holder->ResolvePath(*prime_ref_path_, prime.Element);
  if (prime.Ref == nullptr)
    RaiseErrorFmt("Атрибут IDA=%d отсутствует в типе %s", static_cast<int32_t>(prime_ref_path_->LastAttr()),
                  EntityName(prime.Holder->Type()));
  return prime;
}

bool TRefValSelector::IsPrimeMulti() const {
  // Answers false for a missing address or path rather than raising, because it runs ahead of
  // ResolvePrime in the moves. When the first path step is a multi attribute, the levels come from
  // the steps of the reference path and the call path is not used.
  if (prime_obj_addr_ == nullptr || prime_ref_path_ == nullptr || prime_ref_path_->StepCount() == 0) return false;
  std::unique_ptr<TStructVal> prime = TStructVal::CreateFor(*prime_obj_addr_);
  const TAttr* first = prime->AttrByID(static_cast<int32_t>(prime_ref_path_->StepAttr(1)));
  return first != nullptr && first->IsMulti();
}

void TRefValSelector::SetTopList(TMove& move, TType* type) {
  // The list of a type's objects directly under the super object. It fills the owner and path and
  // leaves CurPos and FocusAddr to the caller.
  move.CurOA = FuncServices().SuperObjectAddr();
  move.CurPath = StepPath(static_cast<uint32_t>(OppositeIDA(type, kSuperObjectIDA)), 0);
}

bool TRefValSelector::HierAvailFor(const TType* type) const {
  // The type asked about is that of the object holding the reference, not that of the candidates.
  // A user-defined holder type outside the standard class turns hierarchy moves off even when
  // ObjHierAvail is set.
  if (!ObjHierAvail) return false;
  const TDeclaration* decl = MDecl();
  const TType* standard = decl == nullptr ? nullptr : decl->Types->StandardClassType();
  return !(type != nullptr && type->IsUserDefined() && !type->ISA(standard));
}

// Level 0 is the reference attribute itself, and each further level is the call path's attribute
// in the type the previous one refers to. For a reference to type A and steps a, b, level 1 is a
// in A, and level 2 is b in the type a refers to. The objects shown at position p are therefore of
// the Type found at level p.
TRefValSelector::TLevelAttr TRefValSelector::AttrAtLevel(TType* holder_type, int32_t level) const {
  if (prime_ref_path_ == nullptr || prime_ref_path_->StepCount() == 0) RaiseError("not assigned(PrimeRefPath)");
  TLevelAttr at;
  at.Type = holder_type;
  at.Attr = RequireAttrOf(holder_type, prime_ref_path_->LastAttr());
  at.Element = prime_ref_path_->LastElement();
  for (int32_t i = 1; i <= level; ++i) {
    const TAtomStep step = call_path_ == nullptr ? TAtomStep{} : call_path_->Step(i);
    at.Type = at.Attr->AType;
    at.Attr = RequireAttrOf(at.Type, step.IDA);
    at.Element = step.Element;
  }
  return at;
}

// Returns a position, not a level: a match at level 0 gives 1, and 0 means no level fits. Types
// match when either one inherits from the other, and the lowest matching level wins.
int32_t TRefValSelector::LevelOfType(TType* holder_type, const TType* type) const {
  if (type == nullptr) return 0;
  for (int32_t level = 0; level <= CallCount(); ++level) {
    const TType* declared = AttrAtLevel(holder_type, level).Attr->AType;
    if (declared != nullptr && (declared->ISA(type) || type->ISA(declared))) return level + 1;
  }
  return 0;
}

// The level's attribute points from a lower object to its upper one. Its opposite is the upper
// object's list of lower objects, which a move down has to show.
std::unique_ptr<TAtomPath> TRefValSelector::OppositeAtLevel(TType* holder_type, int32_t level) const {
  const TLevelAttr at = AttrAtLevel(holder_type, level);
  return StepPath(static_cast<uint32_t>(OppositeIDA(at.Type, at.Attr->IDA)), 0);
}

// --- the start ---

bool TRefValSelector::Exec_Begin() {
  // Whatever goes wrong at the start is logged with the selector's inputs and then passed on to
  // the caller unchanged.
  try {
    if (IsPrimeMulti()) {
      cur_oa_ = CloneDataAddr(prime_obj_addr_.get());
      cur_path_ = StepPath(prime_ref_path_->StepAttr(1), prime_ref_path_->StepElement(1));
      focus_addr_.reset();
      // On this branch the position counts the steps of the reference path still to be walked, and
      // SelectMove turns it back into a step index.
      cur_pos_ = prime_ref_path_->StepCount();
      return true;
    }
    TPrime prime = ResolvePrime();
    std::unique_ptr<TCustomVal> current = prime.Holder->ReadAttr(prime.Ref->IDA, prime.Element);
    // This points into current, which therefore has to stay alive until AdjustForDirectFilters has
    // used the value.
    const TAtomDataAddr* value = AddressIn(current.get());
    focus_addr_.reset();
    TMove move;
    const bool answer = BeginStart(prime, value, move);
    Store(move);
    // The order matters: AdjustForDirectFilters reads the filters built here and may change
    // cur_pos_, and ApplyFilterPos must see the final position to enable the right ones.
    BuildFilters();
    AdjustForDirectFilters(prime, value);
    ApplyFilterPos();
    return answer;
  } catch (...) {
    Dump("Exec_Begin");
    throw;
  }
}

// Tries a scenario rule's list first, then a walk from the top level, then the neighbours of the
// current value. The answer is false for a rule's list and for the plain list used when there is
// no call path, and true otherwise.
bool TRefValSelector::BeginStart(TPrime& prime, const TAtomDataAddr* value, TMove& move) {
  if (RuleStart(prime, value, move)) return false;
  // RuleStart can answer false after an earlier rule has already filled the move, so what it left
  // is discarded.
  move = TMove{};
  TType* holder_type = prime.Holder->Type();
  const TAttr& ref = *prime.Ref;
  const bool accordance = TMetaConstructor::RelationKind(&ref) == rkAccordance &&
                          TMetaConstructor::RelationDirection(&ref) == 0;
  if (!direction_ || value == nullptr || accordance) {
    // With two call path steps the top level is position 3. WalkDown then lowers it as far as the
    // holder's own attributes name the upper objects.
    move.CurPos = CallCount() + 1;
    SetTopList(move, AttrAtLevel(holder_type, CallCount()).Attr->AType);
    WalkDown(prime, move);
    return true;
  }
  move.CurPos = 1;
  // A value is already set, so the choice opens at position 1 in the list of that value's upper
  // object, where the value stands among its neighbours. If the value names no upper object, the
  // list holds all objects of its type under the super object.
  if (CallCount() > 0) {
    std::unique_ptr<TStructVal> chosen = TStructVal::CreateFor(*value);
    const TAtomStep step = call_path_->Step(1);
    std::unique_ptr<TCustomVal> upper_value = chosen->ReadAttr(static_cast<int32_t>(step.IDA), step.Element);
    if (const TAtomDataAddr* upper = AddressIn(upper_value.get())) {
      move.CurOA = CloneDataAddr(upper);
      move.CurPath = StepPath(static_cast<uint32_t>(OppositeIDA(chosen->Type(), static_cast<int32_t>(step.IDA))), 0);
    } else {
      SetTopList(move, chosen->Type());
    }
    return true;
  }
  // Without a call path there is a single level: the whole list of the reference's value type,
  // focused on the current value.
  SetTopList(move, ref.ValueType());
  move.FocusAddr = CloneDataAddr(value);
  return false;
}

// Looks for a rule socket on the reference that says which list to open. The rule names either a
// list attribute of the holder itself, or an attribute of the holder whose object owns the list. A
// rule counts only if the listed type fits some level, and that level becomes the position.
bool TRefValSelector::RuleStart(TPrime& prime, const TAtomDataAddr* value, TMove& move) {
  TStructVal& holder = *prime.Holder;
  TType* holder_type = holder.Type();
  bool found = false;
  bool last_succeeded = false;
  for (TSocket* socket = nullptr; prime.Ref->NextSocket(socket, 1);) {
    if (!socket->IsMain() || !socket->IsIn() || socket->Code1 != kRulesParam || !AppliesTo(*socket, prime.Element))
      continue;
    TAttr* start = socket->GetA;
    TSocket* next = socket->GetS;
    TAttr* far = next == nullptr ? nullptr : next->GetA;
    // Without a far attribute the list is the start attribute on the holder. With one, start leads
    // to the object that owns the list.
    TAttr* listed = far != nullptr ? far : start;
    if (start == nullptr || listed == nullptr) continue;
    const int32_t level = LevelOfType(holder_type, listed->AType);
    if (level == 0) continue;
    std::vector<int32_t> elements;
    // Chooses where start is read: the socket's fixed element, the reference's own element when
    // both sockets are per element, or else all elements of start in turn.
    if (far == nullptr || !HasPerElem(next)) {
      elements.push_back(next == nullptr ? 0 : next->Element);
    } else if (HasPerElem(socket)) {
      elements.push_back(prime.Element);
    } else {
      for (int32_t e = 1; e <= start->ElementCount; ++e) elements.push_back(e);
    }
    for (const int32_t element : elements) {
      TMove attempt;
      attempt.CurPos = level;
      if (far == nullptr) {
        attempt.CurOA = AddressOf(holder);
        attempt.CurPath = StepPath(static_cast<uint32_t>(start->IDA), element);
      } else {
        std::unique_ptr<TCustomVal> upper_value = holder.ReadAttr(start->IDA, element);
        const TAtomDataAddr* upper = AddressIn(upper_value.get());
        // The latest attempt decides the answer, so an empty source seen after a successful rule
        // turns it back to false.
        last_succeeded = upper != nullptr;
        if (upper == nullptr) continue;
        attempt.CurOA = CloneDataAddr(upper);
        attempt.CurPath = StepPath(static_cast<uint32_t>(far->IDA), 0);
        // If the owner of the list is itself of a type found among the levels, the search ends
        // here. Otherwise later rules may still replace this move.
        if (LevelOfType(holder_type, start->AType) != 0) found = true;
      }
      // Focusing on the current value makes sense just at position 1, where the list shows objects
      // of the reference's own type.
      if (level == 1 && value != nullptr) attempt.FocusAddr = CloneDataAddr(value);
      last_succeeded = true;
      move = std::move(attempt);
      if (found) return true;
    }
  }
  return last_succeeded;
}

// From the top down while the holder names the upper object of a level: a holder's attribute that
// a direct-reference functional copies from the level's attribute of the listed class names it.
// The first such attribute with a value takes the walk one level down; the next level is tried
// from there.
void TRefValSelector::WalkDown(TPrime& prime, TMove& move) {
  TStructVal& holder = *prime.Holder;
  TType* holder_type = holder.Type();
  // Each hit lowers the position by one and the first miss ends the walk, so the loop is finite.
  // From position 3, a hit leads to 2 and a second one to 1. If nothing is named at 3, the top
  // list stays.
  while (move.CurPos > 1) {
    std::unique_ptr<TStructVal> list_owner = TStructVal::CreateFor(*move.CurOA);
    const TAttr* listed = list_owner->AttrByID(static_cast<int32_t>(move.CurPath->StepAttr(1)));
    // The class of the objects now listed. It is used to accept an attribute of the holder only if
    // that attribute can hold one of them.
    const TType* listed_class = listed == nullptr ? nullptr : listed->AType;
    const TLevelAttr level = AttrAtLevel(holder_type, move.CurPos - 1);
    bool stepped = false;
    for (TSocket* socket = nullptr; !stepped && level.Attr->NextSocket(socket, 1);) {
      if (!socket->IsMain() || !socket->IsOut()) continue;
      const TSocket* link = socket->SetS;
      // The value leaves the level's attribute through link, whose SetA is the holder's copying
      // attribute, and arrives at target, the incoming socket that has to be the direct parameter.
      const TSocket* target = link == nullptr ? nullptr : link->SetS;
      if (target == nullptr || target->Code1 != kDirectParam || link->SetA == nullptr || socket->SetA == nullptr)
        continue;
      if (listed_class == nullptr || !listed_class->ISA(link->SetA->AType)) continue;
      if (!holder_type->ISA(socket->SetA->AType)) continue;
      std::unique_ptr<TCustomVal> named = holder.ReadAttr(link->SetA->IDA, target->Element);
      const TAtomDataAddr* upper = AddressIn(named.get());
      if (upper == nullptr) continue;
      move.CurPos -= 1;
      move.CurOA = CloneDataAddr(upper);
      // The new list is the named object's list of lower objects, found as the opposite of the
      // attribute with which those lower objects point to it.
      move.CurPath = StepPath(static_cast<uint32_t>(OppositeIDA(level.Type, level.Attr->IDA)), 0);
      stepped = true;
    }
    if (!stepped) return;
  }
}

// Moves the start to the level of the shortest direct filter path, because such a filter pins a
// value that many steps away from the candidate. With three call path steps and filter paths of 2
// and 3 steps, the start becomes position 2 with all objects of that level's type. A filter
// without a path counts as 0 and leaves the start alone.
void TRefValSelector::AdjustForDirectFilters(TPrime& prime, const TAtomDataAddr* value) {
  if (filters_ == nullptr) return;
  bool any = false;
  // Starting from CallCount caps the result, so a filter path longer than the call path cannot
  // lift the position above the last step.
  int32_t shortest = CallCount();
  for (int32_t i = 1; i <= filters_->Count(); ++i) {
    const auto* direct = dynamic_cast<const TRVSFilterDirect*>(filters_->Items(i));
    if (direct == nullptr) continue;
    any = true;
    shortest = std::min(shortest, direct->Path == nullptr ? 0 : direct->Path->StepCount());
  }
  if (!any || shortest == 0 || shortest == cur_pos_) return;
  cur_pos_ = shortest;
  TMove move;
  if (shortest == 1) {
    SetTopList(move, prime.Ref->ValueType());
    if (value != nullptr) focus_addr_ = CloneDataAddr(value);
  } else {
    SetTopList(move, AttrAtLevel(prime.Holder->Type(), shortest).Type);
  }
  cur_oa_ = std::move(move.CurOA);
  cur_path_ = std::move(move.CurPath);
}

// --- moves ---

void TRefValSelector::Store(TMove& move) {
  // Empties the move into the selector. A refused move is stored too, so its position and object
  // can be read afterwards.
  cur_pos_ = move.CurPos;
  cur_oa_ = std::move(move.CurOA);
  cur_path_ = std::move(move.CurPath);
  focus_addr_ = std::move(move.FocusAddr);
}

void TRefValSelector::ApplyFilterPos() {
  if (filters_ == nullptr) return;
  // IsActive receives the whole filter set, so the position has to be written there before the
  // filters are asked.
  filters_->CurCallPos = cur_pos_;
  for (int32_t i = 1; i <= filters_->Count(); ++i) {
    TRVSFilterCustom* filter = filters_->Items(i);
    filter->Enabled = filter->IsActive(*filters_);
  }
}

// Computes a move down without touching the stored state, which lets Select_Avail share it with
// Select_Exec. False with a position of 0 or less means cur_oa is the final choice.
bool TRefValSelector::SelectMove(const TAtomDataAddr& cur_oa, int32_t cur_pos, TMove& move) {
  if (IsPrimeMulti()) {
    move.CurPos = cur_pos - 1;
    move.CurOA = CloneDataAddr(&cur_oa);
    if (move.CurPos <= 0) return false;
    // Maps the position back to the next step of the reference path. In a path of three steps,
    // position 3 gives step 2 and position 2 gives step 3. Position 1 has already returned above.
    const int32_t index = prime_ref_path_->StepCount() - cur_pos + 2;
    move.CurPath = StepPath(prime_ref_path_->StepAttr(index), prime_ref_path_->StepElement(index));
    return true;
  }
  TPrime prime = ResolvePrime();
  TType* holder_type = prime.Holder->Type();
  move.CurOA = CloneDataAddr(&cur_oa);
  std::unique_ptr<TStructVal> chosen = TStructVal::CreateFor(cur_oa);
  // An object with children in its hierarchy opens those children at the same position. Just a
  // leaf, or a type without a hierarchy, leads to the level below.
  if (HierAvailFor(holder_type) && chosen->HasHierarchy() && !IsHierarchyLeaf(*chosen)) {
    move.CurPos = cur_pos;
    move.CurPath = StepPath(static_cast<uint32_t>(HierChildrenIDA(chosen->Type())), 0);
    return true;
  }
  move.CurPos = cur_pos - 1;
  if (move.CurPos <= 0) return false;
  // The test reads the stored position, not the argument. While the stored one is 0 the move
  // carries no path.
  if (cur_pos_ != 0) move.CurPath = OppositeAtLevel(holder_type, move.CurPos);
  return true;
}

// Computes the list one step above the one that contains cur_oa, also without changing the
// selector. The parent in the object hierarchy comes first, then the call path. For a multi prime
// attribute there is no way up.
bool TRefValSelector::UpMove(const TAtomDataAddr& cur_oa, int32_t cur_pos, TMove& move) {
  if (IsPrimeMulti()) return false;
  std::unique_ptr<TStructVal> current = TStructVal::CreateFor(cur_oa);
  TPrime prime = ResolvePrime();
  // X's parent P in its object hierarchy (a root has none).
  std::unique_ptr<TCustomVal> parent_value;
  const TAtomDataAddr* parent_addr = nullptr;
  if (HierAvailFor(prime.Holder->Type()) && current->HasHierarchy()) {
    parent_value = current->ReadAttr(current->Type()->HierarchyAttr->IDA, 0);
    parent_addr = AddressIn(parent_value.get());
  }
  if (parent_addr != nullptr) {
    move.CurPos = cur_pos;
    const int32_t hierarchy = current->Type()->HierarchyAttr->IDA;
    std::unique_ptr<TStructVal> parent = TStructVal::CreateFor(*parent_addr);
    std::unique_ptr<TCustomVal> above = parent->ReadAttr(hierarchy, 0);
    // The parent has a parent of its own, so the list to show is that one's children, with the
    // parent in focus.
    if (AddressIn(above.get()) != nullptr) {
      move.CurPath = StepPath(static_cast<uint32_t>(HierChildrenIDA(current->Type())), 0);
    } else if (cur_pos >= CallCount()) {
      above = parent->ReadAttr(kSuperObjectIDA, 0);
      move.CurPath = StepPath(static_cast<uint32_t>(OppositeIDA(current->Type(), kSuperObjectIDA)), 0);
    } else {
      // The roots of a level below the top: the level's list under the parent's upper object,
      // the list a move down from that object shows.
      const TAtomStep step = call_path_->Step(cur_pos);
      above = parent->ReadAttr(static_cast<int32_t>(step.IDA), step.Element);
      if (AddressIn(above.get()) != nullptr)
        move.CurPath = StepPath(static_cast<uint32_t>(OppositeIDA(parent->Type(), static_cast<int32_t>(step.IDA))), 0);
    }
    // Points into above, whichever branch filled it last. If no upper object was found, control
    // goes on to the call path step taken from the object itself.
    const TAtomDataAddr* upper = AddressIn(above.get());
    move.CurOA = upper == nullptr ? nullptr : CloneDataAddr(upper);
    move.FocusAddr = AddressOf(*parent);
    if (upper != nullptr) return true;
  }
  // Above the last call path step there is no further level to go to.
  if (cur_pos > CallCount()) return false;
  const TAtomStep step = call_path_->Step(cur_pos);
  std::unique_ptr<TCustomVal> upper_value = current->ReadAttr(static_cast<int32_t>(step.IDA), step.Element);
  const TAtomDataAddr* upper = AddressIn(upper_value.get());
  move.CurPos = cur_pos + 1;
  // The attribute by which the upper object names its own owner. With two steps, going up from
  // position 1 uses step 2, while from position 2 the super object attribute takes its place.
  const TAtomStep up_step = cur_pos + 1 <= CallCount() ? call_path_->Step(cur_pos + 1)
                                                       : TAtomStep{static_cast<uint32_t>(kSuperObjectIDA), 0};
  if (upper != nullptr) {
    std::unique_ptr<TStructVal> upper_obj = TStructVal::CreateFor(*upper);
    std::unique_ptr<TCustomVal> top_value = upper_obj->ReadAttr(static_cast<int32_t>(up_step.IDA), up_step.Element);
    // Shows the list in which the upper object itself stands, and focuses on it, so the user sees
    // where the previous list came from.
    if (const TAtomDataAddr* top = AddressIn(top_value.get())) {
      move.CurOA = CloneDataAddr(top);
      move.CurPath =
          StepPath(static_cast<uint32_t>(OppositeIDA(upper_obj->Type(), static_cast<int32_t>(up_step.IDA))), 0);
      move.FocusAddr = CloneDataAddr(upper);
      return true;
    }
  }
  // Either the object names no upper one, or that one has no owner. The move then shows all
  // objects of the upper level's type, without a focus.
  SetTopList(move, RequireAttrOf(current->Type(), step.IDA)->ValueType());
  return true;
}

bool TRefValSelector::ExecMove(bool up, const TAtomDataAddr& cur_oa, int32_t cur_pos) {
  // The old list is dropped before the move is computed, so a failing move does not leave it
  // behind. cur_pos_ is kept until Store, because SelectMove still reads it.
  focus_addr_.reset();
  cur_path_.reset();
  cur_oa_.reset();
  TMove move;
  const bool answer = up ? UpMove(cur_oa, cur_pos, move) : SelectMove(cur_oa, cur_pos, move);
  Store(move);
  // A refused move has no new list, so the filters of the previous position stay as they were.
  if (answer) {
    BuildFilters();
    ApplyFilterPos();
  }
  return answer;
}

bool TRefValSelector::Select_Exec(const TAtomDataAddr& cur_oa, int32_t cur_pos) {
  try {
    return ExecMove(false, cur_oa, cur_pos);
  } catch (...) {
    Dump(Format("Select_Exec ACurOA=%s ACurPos=%d", cur_oa.GetText(), cur_pos));
    throw;
  }
}

bool TRefValSelector::Up_Exec(const TAtomDataAddr& cur_oa, int32_t cur_pos) {
  try {
    return ExecMove(true, cur_oa, cur_pos);
  } catch (...) {
    Dump(Format("Up_Exec ACurOA=%s ACurPos=%d", cur_oa.GetText(), cur_pos));
    throw;
  }
}

bool TRefValSelector::Select_Avail(const TAtomDataAddr& cur_oa, int32_t cur_pos) {
  try {
    // The move goes into a local that is thrown away, so asking whether a step is possible changes
    // neither the position nor the filters.
    TMove move;
    return SelectMove(cur_oa, cur_pos, move);
  } catch (...) {
    Dump(Format("Select_Avail ACurOA=%s ACurPos=%d", cur_oa.GetText(), cur_pos));
    throw;
  }
}

bool TRefValSelector::Up_Avail(const TAtomDataAddr& cur_oa, int32_t cur_pos) {
  try {
    TMove move;
    return UpMove(cur_oa, cur_pos, move);
  } catch (...) {
    Dump(Format("Up_Avail ACurOA=%s ACurPos=%d", cur_oa.GetText(), cur_pos));
    throw;
  }
}

// --- filters ---

void TRefValSelector::BuildFilters() {
  // The same filter set object is refilled on each rebuild, so a holder of its pointer sees the
  // new content. Anyone who needs a lasting set has to clone it, as CopyFilters does.
  if (filters_ == nullptr)
    filters_ = std::make_unique<TRVSFilters>();
  else
    filters_->Clear();
  // A multi prime attribute ends up with an empty set, because its lists follow the reference path
  // and none of the rules below are applied.
  if (IsPrimeMulti()) return;
  filters_->SetCallPath(call_path_ == nullptr ? nullptr : ClonePath(call_path_.get()));
  TPrime prime = ResolvePrime();
  TStructVal& holder = *prime.Holder;
  TAttr& ref = *prime.Ref;
  const int32_t element = prime.Element;

  const TAtomPath no_steps;
  // The reference itself is entered first, so a chain of copies that leads back to it stops there.
  walked_direct_.clear();
  walked_direct_.insert({ref.IDA, element});
  CollectDirect(prime, no_steps, ref, element, false);

  // The filter names the candidate's attribute that points back to the holder's side and pairs it
  // with an empty address. Its path has one step, so at the start AdjustForDirectFilters brings
  // the choice to position 1 when there is a call path.
  if (TMetaConstructor::RelationKind(&ref) == rkAccordance && TMetaConstructor::RelationDirection(&ref) == 0) {
    auto counterpart = std::make_unique<TRVSFilterDirect>();
    counterpart->Path = StepPath(static_cast<uint32_t>(OppositeIDA(holder.Type(), ref.IDA)), 0);
    counterpart->Value = std::make_unique<TAtomDataAddr>();
    filters_->Add(std::move(counterpart));
  }

  // The locker is added next to the other filters and does not replace them.
  if (!CanChoose()) filters_->Add(std::make_unique<TRVSFilterLocker>());

  CollectListKeys(prime);

  // Looked up again in the holder's type, since a type may narrow the reference. The first
  // VTL_LEGAL entry is the type handed to the filter.
  const TAttr* declared = AttrOfType(holder.Type(), ref.IDA);
  if (declared != nullptr && declared->VTL_LEGAL.Count() > 0) {
    auto narrowed = std::make_unique<TRVSFilterRedefinedReference>();
    narrowed->RedefinedType = declared->VTL_LEGAL.First();
    filters_->Add(std::move(narrowed));
  }

  if (TMetaConstructor::RelationKind(&ref) == rkTransfer) {
    if (element == 0) {
      RefValSelectorLog().Write("ссылка передаточная, а элемент не указан !!!");
    } else {
      // A transfer reference has two sides, elements 1 and 2. When element 1 is being chosen, the
      // object held in element 2 is excluded, and the other way round, so both sides cannot name
      // the same object.
      const int32_t other = element == 1 ? 2 : element == 2 ? 1 : 0;
      std::unique_ptr<TCustomVal> held = holder.ReadAttr(ref.IDA, other);
      if (const TAtomDataAddr* address = AddressIn(held.get())) {
        auto excluded = std::make_unique<TRVSFilterConcreteObject>();
        excluded->Obj = CloneDataAddr(address);
        excluded->Equal = false;
        filters_->Add(std::move(excluded));
      }
    }
  }

  TIDO fixed_ido = 0;
  // If attributes that copy the reference already determine its value, the candidates shrink to
  // that one object. CanChoose lets an empty reference be filled in this case, and this filter
  // limits what it can be filled with.
  if (IsFixedDownstream(holder, ref.IDA, element, &fixed_ido)) {
    // The walk found a determining value that is not an object, so no filter can be made from it.
    if (fixed_ido == 0) RaiseError("FixedIDO = ni");
    auto only = std::make_unique<TRVSFilterConcreteObject>();
    only->Obj = TAtomDataAddr::CreateFor(fixed_ido);
    only->Equal = true;
    filters_->Add(std::move(only));
  }
}

// A direct filter for every attribute of the holder that a direct-reference functional copies
// from attr along the path (and on, from that attribute), when the copy is fixed. An attribute
// already on the chain is not followed again: copies that run in a circle end.
void TRefValSelector::CollectDirect(TPrime& prime, const TAtomPath& path, TAttr& attr, int32_t element, bool fixed) {
  // Suppose attribute C of the holder copies x of the referenced object, and C is fixed at v. A
  // candidate then fits only if its x is v, so the filter gets path x and value v. If D copies y
  // of the object in C, the recursion continues with path x, y.
  TStructVal& holder = *prime.Holder;
  for (TSocket* socket = nullptr; attr.NextSocket(socket, 1);) {
    if (!socket->IsTrpGet() || !AppliesTo(*socket, element)) continue;
    const TSocket* target = socket->SetS;
    if (target == nullptr || target->Code2 != kIncomingPlace || target->Code1 != kDirectParam) continue;
    if (socket->SetA == nullptr || socket->GetA == nullptr || !IsDirectFunc(socket->SetA->FunctionalOfKind(kIncomingPlace)))
      continue;
    TAttr* copy = holder.AttrByID(socket->SetA->IDA);
    if (copy == nullptr) continue;
    const int32_t copy_element = target->Element;
    // Keyed by attribute and element together, so another element of the same attribute is still
    // followed.
    if (!walked_direct_.insert({copy->IDA, copy_element}).second) continue;
    std::unique_ptr<TAtomPath> longer = ClonePath(&path);
    longer->AddStepOf(static_cast<uint32_t>(socket->GetA->IDA), socket->GetS == nullptr ? 0 : socket->GetS->Element);
    std::unique_ptr<TCustomVal> value = holder.ReadAttr(copy->IDA, copy_element);
    // Once a copy is fixed, whatever is copied from it further on is treated as fixed as well.
    bool copy_fixed = fixed;
    if (!copy_fixed)
      copy_fixed = IsFixedByInputs(1, holder, copy->IDA, 0, nullptr, target, kIncomingPlace, copy_element);
    if (!copy_fixed && !IsEmptyValue(value.get())) copy_fixed = IsFixedDownstream(holder, copy->IDA, copy_element, nullptr);
    if (copy_fixed) {
      auto direct = std::make_unique<TRVSFilterDirect>();
      direct->Path = ClonePath(longer.get());
      // Cloned because the value that was read is gone at the end of this iteration, while the
      // filter lives on.
      direct->Value = TAtomValue::Clone(ValAtom(value.get()));
      filters_->Add(std::move(direct));
    }
    // Followed even when this copy is not fixed, since an attribute further along the chain may
    // be.
    CollectDirect(prime, *longer, *copy, copy_element, copy_fixed);
  }
}

std::vector<TRefValSelector::TKeyedList> TRefValSelector::KeyedListsOver(TStructVal& holder, TAttr& relation) const {
  std::vector<TKeyedList> lists;
  TType* holder_type = holder.Type();
  TType* opposite_type = nullptr;
  const TAttr* opposite = RequireMetaConstructor().GetOppositeAttr(holder_type, relation.IDA, opposite_type);
  // Without a multi attribute on the far side there is no list in which a key could collide.
  if (!opposite->IsMulti() || relation.AType == nullptr) return lists;
  // The relation's value type and every type below it, each once.
  std::vector<TType*> types{relation.AType};
  // The vector grows while it is being walked, so it is indexed rather than iterated. The search
  // before adding keeps a type reached through two parents from being listed twice.
  for (size_t i = 0; i < types.size(); ++i)
    for (TType* child = nullptr; NextChildType(types[i], child);)
      if (std::find(types.begin(), types.end(), child) == types.end()) types.push_back(child);
  for (TType* type : types) {
    for (TAttr* list = nullptr; type->NextAttr(list);) {
      if (type->Attrs->StateOf(list->IDA) != amrsBase || !list->Flag(kAttrKeyUnique) || list->IDA == opposite->IDA ||
          !TMetaConstructor::IsSortingAttr(list))
        continue;
      // A sorted list counts only when it belongs to this relation, meaning its back attribute is
      // the relation's opposite.
      const TAttr* back = RequireMetaConstructor().GetBackAttr(type, list->IDA);
      if (back == nullptr || back->IDA != opposite->IDA) continue;
      std::unique_ptr<TSorting> sorting = TSorting::CreateFromAttr(type, list->IDA);
      const TSortingParam key = sorting == nullptr ? TSortingParam{} : sorting->Key();
      // The key has to be an attribute that can be read on the holder, otherwise there is no value
      // to compare.
      if (key.Attr == nullptr || !holder_type->ISA(key.Type)) continue;
      lists.push_back({type, list, key.Attr, key.Element, sorting->ListElement});
    }
  }
  return lists;
}

void TRefValSelector::CollectListKeys(TPrime& prime) {
  TStructVal& holder = *prime.Holder;
  TAttr& ref = *prime.Ref;
  const int32_t element = prime.Element;
  for (const TKeyedList& keyed : KeyedListsOver(holder, ref)) {
    const uint8_t state = holder.AttrValueState(keyed.KeyAttr->IDA, keyed.KeyElement);
    // A key without a value cannot collide with an entry in a candidate's list, so it gives no
    // restriction.
    if (state != dkNone && state != dkNull) {
      std::unique_ptr<TCustomVal> key = holder.ReadAttr(keyed.KeyAttr->IDA, keyed.KeyElement);
      auto restriction = std::make_unique<TRVSFilterListKeyRestriction>();
      restriction->ListIDA = keyed.List->IDA;
      restriction->KeyVal = TAtomValue::Clone(ValAtom(key.get()));
      restriction->DObjType = keyed.Type;
      filters_->Add(std::move(restriction));
    }
    // Here the reference is itself the key, and another element of the same reference names the
    // list's owner. If the key is element 2 and the owner is element 1, choosing element 2 reads
    // the object in element 1 and hands its list to the filter.
    if (keyed.ListElement != 0 && keyed.KeyAttr->IDA == ref.IDA && element == keyed.KeyElement) {
      std::unique_ptr<TCustomVal> other = holder.ReadAttr(ref.IDA, keyed.ListElement);
      if (const TAtomDataAddr* address = AddressIn(other.get())) {
        auto restriction = std::make_unique<TRVSFilterListKeyRestriction2>();
        restriction->ListObj = CloneDataAddr(address);
        restriction->ListIDA = keyed.List->IDA;
        filters_->Add(std::move(restriction));
      }
    }
  }
  // The reference as the key of a unique sorting on the far side of another relation of the
  // holder. A socket bound to another element than the reference's is that element's rule and
  // restricts only its choice.
  for (TSocket* socket = nullptr; ref.NextSocket(socket, 1);) {
    if (!socket->IsParam() || !AppliesTo(*socket, element)) continue;
    const TSocket* end = socket->SetS;
    // Just links that end in an equality context count, because that is how the reference takes
    // part in such a key.
    if (end == nullptr || !end->IsOut() || !end->IsMain() || end->SetS == nullptr ||
        dynamic_cast<const TOutFunc_AtomEqualContext*>(end->OutFunc()) == nullptr)
      continue;
    if (socket->SetA == nullptr || !socket->SetA->IsObjectAttr()) continue;
    TAttr* relation = end->SetA == nullptr ? nullptr : holder.AttrByID(end->SetA->IDA);
    if (relation == nullptr || !TMetaConstructor::IsRelationAttr(relation)) continue;
    for (const TKeyedList& keyed : KeyedListsOver(holder, *relation)) {
      std::unique_ptr<TCustomVal> related = holder.ReadAttr(relation->IDA, socket->Element);
      // An empty relation has no list to check against, so it adds nothing.
      if (const TAtomDataAddr* address = AddressIn(related.get())) {
        auto restriction = std::make_unique<TRVSFilterListKeyRestriction2>();
        restriction->ListObj = CloneDataAddr(address);
        restriction->ListIDA = keyed.List->IDA;
        filters_->Add(std::move(restriction));
      }
    }
  }
}

// --- may the reference be chosen ---

bool TRefValSelector::CanChoose() {
  // Missing inputs mean the reference cannot be chosen. This is an answer rather than an error,
  // unlike in ResolvePrime.
  if (prime_obj_addr_ == nullptr || prime_ref_path_ == nullptr) return false;
  const int32_t steps = prime_ref_path_->StepCount();
  // The objects on the way to the reference must be reachable. A path of three steps descends
  // through steps 1 and 2, and the last step is the reference itself. If a descent fails there is
  // no place to write the choice.
  if (steps >= 2) {
    std::unique_ptr<TStructVal> walker = TStructVal::CreateFor(*prime_obj_addr_);
    for (int32_t i = 1; i < steps; ++i)
      if (!TryDescend(*walker, static_cast<int32_t>(prime_ref_path_->StepAttr(i)), prime_ref_path_->StepElement(i)))
        return false;
  }
  TPrime prime = ResolvePrime();
  TStructVal& holder = *prime.Holder;
  TAttr& ref = *prime.Ref;
  const int32_t element = prime.Element;
  // An input that already supplies the reference's value leaves nothing for the user to choose.
  if (IsFixedByInputs(1, holder, ref.IDA, 0, nullptr, nullptr, kIncomingPlace, element)) return false;
  TIDO fixed_ido = 0;
  // Attributes that copy the reference may determine it from the other end. An empty reference may
  // then still be filled with that object, but one that has a value may not be changed. With no
  // object known, the choice is refused.
  if (IsFixedDownstream(holder, ref.IDA, element, &fixed_ido)) {
    if (fixed_ido == 0) return false;
    std::unique_ptr<TCustomVal> current = holder.ReadAttr(ref.IDA, element);
    if (!IsEmptyValue(current.get())) return false;
  }

  // Scenario rules: a source whose object is of a type the rule does not take refuses, unless the
  // same source is taken by another rule.
  struct TRuleRecord {
    // One record per rule and source element. Two records describe the same source when both the
    // attribute and the element agree.
    int32_t IDA;
    int32_t Element;
    bool Refused;
  };
  std::vector<TRuleRecord> records;
  for (TSocket* socket = nullptr; ref.NextSocket(socket, 1);) {
    if (!socket->IsMain() || !socket->IsIn() || socket->Code1 != kRulesParam || socket->GetA == nullptr) continue;
    if (socket->GetS == nullptr || socket->GetS->SocketType == nullptr || !AppliesTo(*socket, element)) continue;
    for (const int32_t source_element : SourceElements(*socket, element)) {
      std::unique_ptr<TCustomVal> source = holder.ReadAttr(socket->GetA->IDA, source_element);
      const TAtomDataAddr* address = AddressIn(source.get());
      bool refused = false;
      // An empty source does not refuse here. It is dealt with in the last loop of this method.
      if (address != nullptr) {
        const TType* type = TStructVal::CreateFor(*address)->Type();
        refused = type == nullptr || !type->ISA(socket->GetS->SocketType);
      }
      records.push_back({socket->GetA->IDA, source_element, refused});
    }
  }
  for (const TRuleRecord& record : records) {
    if (!record.Refused) continue;
    // Several rules may read the same source, each for its own type. If the source holds a B, a
    // rule for A refuses it and a rule for B takes it, so the reference stays available. With the
    // rule for A alone the answer is false.
    const bool taken = std::any_of(records.begin(), records.end(), [&](const TRuleRecord& other) {
      return !other.Refused && other.IDA == record.IDA && other.Element == record.Element;
    });
    if (!taken) return false;
  }

  // Scenario rules whose empty source is about to be given a value elsewhere.
  for (TSocket* socket = nullptr; ref.NextSocket(socket, 1);) {
    if (!socket->IsMain() || !socket->IsIn() || socket->Code1 != kRulesParam || socket->GetA == nullptr ||
        !AppliesTo(*socket, element))
      continue;
    // Finds the first socket of the rule's link by its shared number, at the latest the rule
    // socket itself. It is passed on as the input to leave out of the check below.
    const TSocket* first_of_link = nullptr;
    for (TSocket* other = nullptr; first_of_link == nullptr && ref.NextSocket(other, 1);)
      if (LinkID(*other) == LinkID(*socket)) first_of_link = other;
    for (const int32_t source_element : SourceElements(*socket, element)) {
      // A source with a value was already judged by type above. Here it matters whether an empty
      // one will be filled by its own inputs or by attributes that copy it.
      if (!holder.IsAttrEmpty(socket->GetA->IDA, source_element)) continue;
      if (IsFixedByInputs(1, holder, socket->GetA->IDA, 0, nullptr, first_of_link, kIncomingPlace, source_element) ||
          IsFixedDownstream(holder, socket->GetA->IDA, source_element, nullptr))
        return false;
    }
  }
  return true;
}

// --- fixed values ---

bool TRefValSelector::IsFixedByInputs(int32_t fix_by_count, TStructVal& holder, int32_t ida, int32_t depth,
                                      TIDO* fixed_ido, const TSocket* excluded, uint8_t func_kind, int32_t element) {
  // Counts the direct and back inputs of the attribute that carry a value and answers true once
  // fix_by_count of them are found. An empty source also counts when it is itself fixed by its
  // inputs, which is checked by recursion.
  if (fix_by_count != 1 && fix_by_count != 2) RaiseError("not (AFixByCount in [1, 2])");
  // Raised on entry, so a call that starts at 0 runs as depth 1, and the sixteenth nested call
  // answers false. This is what ends inputs that run in a circle.
  if (++depth > kFixedDepthLimit) return false;
  if (fixed_ido != nullptr) *fixed_ido = 0;
  TAttr* attr = holder.AttrByID(ida);
  if (attr == nullptr) return false;
  int32_t left = fix_by_count;
  for (TSocket* socket = nullptr; attr->NextSocket(socket, 1);) {
    // The caller names the socket through which its own value arrives, so that value is not taken
    // as an independent input.
    if (socket == excluded || !socket->IsIn() || !socket->IsMain()) continue;
    if ((socket->Code1 != kDirectParam && socket->Code1 != kBackParam) || socket->Code2 != func_kind) continue;
    if (!AppliesTo(*socket, element) || socket->GetS == nullptr || socket->GetA == nullptr) continue;
    TAttr* start = holder.MapAttr(socket->GetA);
    if (start == nullptr) continue;
    TGetIterator sources(&holder, nullptr, nullptr, &holder, element, socket->GetS, start);
    while (sources.Next()) {
      const TCustomVal* value = TValRef::Val(sources.Value.get());
      bool counts = false;
      if (!IsEmptyValue(value)) {
        counts = true;
        if (fixed_ido != nullptr) {
          // A counted value that is not an object reports 0. So does an empty source found fixed
          // by recursion when one input is enough, because the nested call gets no place to return
          // an object.
          const TAtomDataAddr* address = AddressIn(value);
          *fixed_ido = address == nullptr ? 0 : address->ObjectID();
        }
      } else if (sources.CurObj != nullptr && sources.CurAttr != nullptr) {
        // The recursion needs the element of the source attribute, which may differ from the one
        // processed here, so it is derived from the socket the iterator stands on.
        const int32_t source_element =
            sources.CurSocket == nullptr ? element : TDataEngine::SocketElement(*sources.CurSocket, element);
        counts = IsFixedByInputs(1, *sources.CurObj, sources.CurAttr->IDA, depth, nullptr, nullptr, kIncomingPlace,
                                 source_element);
      }
      if (counts && --left == 0) return true;
    }
  }
  return false;
}

bool TRefValSelector::IsFixedDownstream(TStructVal& holder, int32_t ida, int32_t element, TIDO* fixed_ido) {
  // A fresh set for each question, since steps visited for one attribute say nothing about
  // another.
  std::set<TDownstreamStep> walked;
  return IsFixedDownstreamWalk(holder, ida, element, fixed_ido, walked);
}

bool TRefValSelector::IsFixedDownstreamWalk(TStructVal& holder, int32_t ida, int32_t element, TIDO* fixed_ido,
                                            std::set<TDownstreamStep>& walked) {
  if (fixed_ido != nullptr) *fixed_ido = 0;
  const TAtomDataAddr* address = holder.Address();
  // The key holds the object, the path within it, the attribute and the element, so parts of one
  // object are kept apart. Meeting a step again answers false: a circle of copies alone does not
  // fix a value.
  if (!walked.insert({holder.ObjectID(), address == nullptr ? std::string() : address->PathText(), ida, element}).second)
    return false;
  TAttr* attr = holder.AttrByID(ida);
  if (attr == nullptr) return false;
  // If a reader copies both this attribute and another one that holds object 7, this attribute has
  // to be 7 as well. The loop follows the attribute's outgoing sockets to such readers and reports
  // 7 in fixed_ido.
  for (TSocket* socket = nullptr; attr->NextSocket(socket, 1);) {
    if (!socket->IsMain() || !socket->IsOut() || (element != 0 && element != socket->Element)) continue;
    // The socket the route feeds: the end of its set links.
    const TSocket* fed = socket->SetS;
    const TAttr* fed_attr = socket->SetA;
    // Passes over the intermediate links to the main socket at the end of the route. If the limit
    // is reached first, fed is not a main socket and the check below skips the route.
    for (int32_t hops = 0; fed != nullptr && !fed->IsMain() && hops < kRouteLimit; ++hops) {
      fed_attr = fed->SetA;
      fed = fed->SetS;
    }
    if (fed == nullptr || !fed->IsMain() || fed_attr == nullptr || fed->Code1 != kDirectParam ||
        !IsDirectFunc(fed_attr->FunctionalOfKind(fed->Code2)))
      continue;
    TAttr* link_attr = holder.MapAttr(socket->SetA);
    if (link_attr == nullptr) continue;
    TSetIterator readers(&holder, element, socket->SetS, link_attr);
    while (readers.Next()) {
      if (readers.CurObj == nullptr || readers.CurAttr == nullptr) continue;
      const int32_t reader_element = readers.SocketElementOf();
      const TSocket* reader_socket = readers.CurSocket;
      // Goes further along the copies before looking at this reader's inputs, so a value fixed at
      // the far end of a chain is found too.
      if (IsFixedDownstreamWalk(*readers.CurObj, readers.CurAttr->IDA, reader_element, fixed_ido, walked)) return true;
      // The reader's socket fed by this attribute is left out, so just values from its other
      // inputs can fix it.
      if (IsFixedByInputs(1, *readers.CurObj, readers.CurAttr->IDA, 0, fixed_ido, reader_socket,
                          reader_socket == nullptr ? kIncomingPlace : reader_socket->Code2, reader_element))
        return true;
    }
  }
  return false;
}

// Lists the attributes that the given one is copied from, directly or through further copies, as
// one-step paths. The order is depth first: if A copies B and C, and B copies D, the result is B,
// D, C. The third parameter is not used.
std::vector<std::unique_ptr<TAtomPath>> TRefValSelector::DirectSources(int32_t idt, int32_t ida, int32_t) {
  std::vector<std::unique_ptr<TAtomPath>> paths;
  const TType* type = TypeByIDOrNil(idt);
  // Stops repeats by attribute and element. It also ends circular copies, because a source already
  // listed is not visited again.
  const auto listed = [&paths](uint32_t source, int32_t element) {
    return std::any_of(paths.begin(), paths.end(), [&](const std::unique_ptr<TAtomPath>& path) {
      return path->LastAttr() == source && path->LastElement() == element;
    });
  };
  const std::function<void(int32_t)> visit = [&](int32_t visited) {
    const TAttr* attr = AttrOfType(type, visited);
    if (attr == nullptr || !IsDirectFunc(attr->FunctionalOfKind(kIncomingPlace))) return;
    for (TSocket* socket = nullptr; attr->NextSocket(socket, 1);) {
      if (!socket->IsIn() || !socket->IsMain() || socket->Code2 != kIncomingPlace) continue;
      if (socket->Code1 != 1 && socket->Code1 != kDirectParam) continue;
      const TAttr* source = socket->GetA;
      if (source == nullptr) continue;
      std::vector<int32_t> elements;
      // A per-element source contributes one path for each of its elements, any other source just
      // the element named by the socket.
      if (!HasPerElem(socket->GetS)) {
        elements.push_back(socket->GetS == nullptr ? 0 : socket->GetS->Element);
      } else {
        for (int32_t e = 1; e <= source->ElementCount; ++e) elements.push_back(e);
      }
      for (const int32_t element : elements) {
        const auto source_ida = static_cast<uint32_t>(source->IDA);
        if (listed(source_ida, element)) continue;
        paths.push_back(StepPath(source_ida, element));
        visit(source->IDA);
      }
    }
  };
  visit(ida);
  return paths;
}

// Writes the inputs of the selection but not the current list or position. The arguments of the
// failing call come in text.
void TRefValSelector::Dump(const std::string& text) const {
  try {
    const TSysLog& log = RefValSelectorLog();
    log.Write("================ TRefValSelector ======================= ");
    if (!text.empty()) log.Write(text);
    log.WriteFmt("PrimeObjAddr: %s", TextOf(prime_obj_addr_.get()));
    log.WriteFmt("PrimeRefPath: %s", TextOf(prime_ref_path_.get()));
    log.WriteFmt("CallPath: %s", TextOf(call_path_.get()));
    log.WriteFmt("Direction: %d", direction_ ? 1 : 0);
    log.WriteFmt("ObjHierAvail: %d", ObjHierAvail ? 1 : 0);
  } catch (...) {
    // The exception being dumped is the one that passes on.
  }
}

namespace {

// Answers a single question with a temporary selector. It has no call path, which is enough
// because CanChoose works from the address and the reference path alone.
class TRefValChoice : public IRefChoice {
public:
  bool CanChoose(const TAtomDataAddr& object, const TAtomPath& ref_path) override {
    TRefValSelector selector;
    selector.SetPrimeObjAddr(CloneDataAddr(&object));
    // Clone returns a pointer to the base type, so ownership is released and taken again under the
    // derived type, which a copy of a path has.
    selector.SetPrimeRefPath(std::unique_ptr<TAtomPath>(static_cast<TAtomPath*>(ref_path.Clone().release())));
    return selector.CanChoose();
  }
};

// Registered by plain pointer, so it lives for the whole program. It holds no data of its own.
TRefValChoice ref_val_choice;

// A level's filters as the server half of a selection setting keeps them.
class TRefFiltersCopy : public IRefFilters {
public:
  // Takes over a set already separated from the selector, so later moves there do not alter it.
  explicit TRefFiltersCopy(std::unique_ptr<TRVSFilters> filters) : filters_(std::move(filters)) {}
  std::unique_ptr<IRefFilters> Clone() const override {
    return std::make_unique<TRefFiltersCopy>(TRVSFilters::Clone(filters_.get()));
  }
  bool Accept(TStructVal& candidate) const override { return filters_->Accept(candidate); }
  void AddTexts(std::vector<std::string>& texts) const override {
    // Filter positions start at 1, as in the other loops over the set.
    for (int32_t i = 1; i <= filters_->Count(); ++i) texts.push_back(filters_->Items(i)->GetText());
  }

private:
  std::unique_ptr<TRVSFilters> filters_;
};

// The selector behind the seam the server half of a selection setting uses.
class TRefSelectorSeam : public IRefSelector {
public:
  // Owns the selector and forwards calls to it. Addresses and paths returned by the accessors
  // belong to the selector, and the next Select_Exec or Up_Exec replaces them.
  explicit TRefSelectorSeam(std::unique_ptr<TRefValSelector> selector) : selector_(std::move(selector)) {}
  void SetPrimeObjAddr(std::unique_ptr<TAtomDataAddr> address) override { selector_->SetPrimeObjAddr(std::move(address)); }
  bool Exec_Begin() override { return selector_->Exec_Begin(); }
  bool Select_Exec(const TAtomDataAddr& cur_oa, int32_t cur_pos) override { return selector_->Select_Exec(cur_oa, cur_pos); }
  bool Up_Exec(const TAtomDataAddr& cur_oa, int32_t cur_pos) override { return selector_->Up_Exec(cur_oa, cur_pos); }
  bool Select_Avail(const TAtomDataAddr& cur_oa, int32_t cur_pos) override {
    return selector_->Select_Avail(cur_oa, cur_pos);
  }
  bool Up_Avail(const TAtomDataAddr& cur_oa, int32_t cur_pos) override { return selector_->Up_Avail(cur_oa, cur_pos); }
  int32_t CurPos() const override { return selector_->CurPos(); }
  const TAtomDataAddr* CurOA() const override { return selector_->CurOA(); }
  const TAtomPath* CurPath() const override { return selector_->CurPath(); }
  const TAtomDataAddr* FocusAddr() const override { return selector_->FocusAddr(); }
  std::unique_ptr<IRefFilters> CopyFilters() const override {
    // Having no filters is reported as null, so the receiver must check before calling Accept.
    if (!TRVSFilters::HasFilters(selector_->Filters())) return nullptr;
    // A copy is needed because the selector clears and refills its own set on the next successful
    // move.
    return std::make_unique<TRefFiltersCopy>(TRVSFilters::Clone(selector_->Filters()));
  }

private:
  std::unique_ptr<TRefValSelector> selector_;
};

std::unique_ptr<IRefSelector> MakeRefSelector(std::unique_ptr<TAtomDataAddr> prime_obj_addr,
                                              std::unique_ptr<TAtomPath> prime_ref_path,
                                              std::unique_ptr<TAtomPath> call_path, bool direction, bool hier_avail) {
  auto selector = std::make_unique<TRefValSelector>(std::move(prime_obj_addr), std::move(prime_ref_path),
                                                    std::move(call_path), direction);
  // The constructor does not take this setting, so it is set here, before the first move reads it
  // through HierAvailFor.
  selector->ObjHierAvail = hier_avail;
  return std::make_unique<TRefSelectorSeam>(std::move(selector));
}

}  // namespace

// Until this runs, neither the choice check nor the selector maker is installed by this code.
void RefValChoiceInitialize() {
  SetRefChoice(&ref_val_choice);
  SetRefSelectorMaker(&MakeRefSelector);
}
void RefValChoiceFinalize() {
  // Removed in the reverse order of installation, which also drops the pointer to the static
  // object above.
  SetRefSelectorMaker(nullptr);
  SetRefChoice(nullptr);
}

}  // namespace qx
